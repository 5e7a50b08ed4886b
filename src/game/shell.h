// The main loop and the shell states: the turn of the main loop that
// everything (every modal dialog too) keeps calling, the shell state that says
// what the application is doing, the order in which a frame is advanced and
// drawn, the first dispatch of every input snapshot and the application-wide
// keys. main starts it; the tick loop, the dialogs, the menus and the system
// event pump request states through it.
#pragma once

#include <cstdint>

#include "base/string_functions.h"
#include "base/world_types.h"
#include "game/game_data.h"
#include "interface/action_queue.h"
#include "interface/dialogs.h"
#include "render/observer.h"

// Values of game_data's shell state. Only enter_shell_state writes it, except
// that the dialog manager's modal loop sets 6 and restores the state it
// interrupted; everybody else requests the next state.
enum : int16_t
{
    shell_state_none               = -1, // before the first state is entered
    shell_state_splash_picture     = 0,
    shell_state_main_menu          = 1,  // with the background game
    shell_state_game               = 2,
    shell_state_information_screen = 3,
    shell_state_closing_picture    = 4,
    // 5, quit, is shell_state_quit, which the system event pump requests
    // (platform/shell_linux.h).
    shell_state_modal_dialog       = 6,
    shell_state_network_setup      = 7,
    shell_state_preferences_dialog = 9,
    shell_state_network_game_over  = 10,
    shell_state_new_level          = 11, // the briefing of a single-player game or level
    shell_state_next_level         = 12, // the end-of-level screen
    shell_state_prologue_movie     = 13,
    number_of_shell_states         = 14
};

// Launch flags (get_shell_flags); every other bit is always 0.
enum : uint16_t
{
    shell_flag_launched_with_map     = 0x01, // "-mesh <tag>"
    shell_flag_launched_with_network = 0x02, // "-ten <number>"
    shell_flag_launch_keywords_read  = 0x40
};

// The shell's state, cleared by initialize_game_shell. The main menu and the
// picture sequences keep their dialog and pages here.
struct shell_globals
{
    int32_t           sequence_collection;   // collection of the sequence on screen, -1 none
    int32_t           sequence_page_count;
    int32_t           sequence_page;
    int32_t           sequence_next_state;   // requested when the sequence ends
    int32_t           sequence_idle_count;   // also the main menu's idle counter
    int32_t           sequence_auto_advance; // idle calls before a page moves on, -1 never
    int32_t           sequence_page_time;
    int32_t           next_shell_state;      // requested state, -1 none
    game_setup        setup;                 // the next or current game
    int32_t           restore_pending;       // a saved game waits to be re-simulated
    int32_t           restore_game_time;     // ticks at which it was saved
    observer_location restore_camera_location;
    int32_t           restore_camera_zoom;
    uint8_t           restore_message_history[2580];
    int16_t           restore_message_count;
    int16_t           network_launch_flag;   // 1 with "-ten"
    int16_t           network_launch_number; // the number after it, -1 none
    uint16_t          shell_flags;           // shell_flag_...
    tag               launch_map;            // the mesh tag after "-mesh"
    dialog_record*    shell_dialog;          // the main menu or sequence dialog, null none
};

shell_globals* get_shell_globals();

// Clears the shell's state, reads the launch keywords of the command line
// and requests the first state: 11 with a map to play, 7 with the network
// keyword, else 0.
void initialize_game_shell();

// One turn of the main loop.
void update_game_shell();

// Requests a state, entered at the next turn; the last request wins.
void set_next_shell_state(int16_t state);

// Pumps the system events once more, then enters the requested states one
// after another (a state may request another on entry). While a modal dialog
// runs, requests wait until it ends.
void apply_shell_state_changes();

// Leaves the current state and enters the new one.
void enter_shell_state(int16_t state);

// True in the main menu (with its background game) and in a game, while a
// game is loaded.
bool game_in_progress();

// Advances the world by the nominal ticks and draws the frame; redraw_only
// draws without running the world.
void update_and_draw_frame(int32_t ticks, bool redraw_only);
// A frame drawn without running a tick (progress dialogs).
void redraw_screen();

// The first dispatch of an input snapshot: the global keys, the dialogs, then
// the camera, the trigger watch, the overhead map and the battlefield.
void handle_input_action(input_snapshot* snapshot);

// The application-wide keys; true when the snapshot was used up.
bool handle_global_key(const input_snapshot* snapshot);

// Leaves the running game the way its game mode leaves.
void quit_current_game();

// From the tick loop when a game has ended.
void finish_game();

// Closes the main menu or sequence dialog when one is open.
void close_shell_dialog();

// Brings every module to its no-map state for a screen without a game; when
// that fails the program ends with status 1.
void load_empty_map_or_exit();

uint16_t get_shell_flags();

// The player counts entry-point lists are filtered by: all of them.
void get_entry_point_player_range(int16_t* minimum, int16_t* maximum);

// Copies the name of the series' first game into buffer (128 bytes).
char* get_first_game_name(char* buffer);

// Called by the screen after a mode change.
void note_screen_mode_change();

// Marks a rectangle of the world view for redraw in every dialog it touches.
void invalidate_view_rectangle(const rectangle2d* rectangle);

// The setup of the next or current game.
game_setup* get_game_setup();

// Whether a saved game waits to be re-simulated on entering the game.
bool restore_is_pending();

// With the saved game's map loaded: runs its ticks in frames of 1800 behind
// a progress bar, then makes it a single-player game with the camera and
// the messages restored. The game's state and the headless driver use it.
void resimulate_saved_game();

// Tests see every state entered; null stops watching.
typedef void (*shell_state_observer)(int16_t state);
void set_shell_state_observer_for_testing(shell_state_observer observer);
