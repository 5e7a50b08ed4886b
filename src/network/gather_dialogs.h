// The gather dialog, where the players of a network game meet before it
// starts, and the post-game dialog that may lead to the next game of the same
// session. The network game calls them.
#pragma once

#include <cstdint>
#include <ctime>

struct dialog_record;
struct game_setup;
struct network_game_description;

// Controls of the gather dialog 'ne#1' (network_players.h names the ones the
// packet handlers touch too).
enum : int16_t
{
    gather_description_control = 2,
    gather_parameters_button   = 3,
    gather_leave_button        = 4,
    gather_chat_edit           = 9,
    gather_send_button         = 10,
    gather_team_button         = 11,
    gather_remove_player_button = 12,
    gather_accepting_button    = 13,
    gather_hidden_control      = 7,
    gather_team_closed_button  = 15
};

// Controls of the post-game dialog 'endi' that differ from the gather
// dialog's.
enum : int16_t
{
    post_game_spare_control      = 1,
    post_game_save_button        = 3,
    post_game_next_game_button   = 5,
    post_game_statistics_header  = 11,
    post_game_statistics_list    = 12,
    post_game_score_graph        = 13,
    post_game_first_page_button  = 14, // list pages 0 and 1, then graph pages 0-4
    post_game_last_page_button   = 20
};

// True when the game starts; the setup is then built and the description's
// parameters updated. next_game: gathered from the post-game dialog.
bool gather_network_game(game_setup* setup, network_game_description* description,
                         bool next_game);

// True when the next game of the session is to be gathered.
bool run_network_game_end_dialog(network_game_description* description, bool connected);

// Tests make the host's description block fail to come: the program then
// ends with an out-of-memory error. Null restores the heap.
typedef void* (*description_allocator)(int64_t size);
void set_description_allocator_for_testing(description_allocator allocator);

// The enabling rules of the team buttons, from the player list's selection
// and the local player's record.
void update_team_button(dialog_record* dialog);
void update_remove_player_button(dialog_record* dialog);
void update_member_button(dialog_record* dialog);
void update_team_closed_button(dialog_record* dialog);

// Sends the chat edit's text (at most 255 characters) through the host: to
// the selected team, the selected player, or everybody; empties the edit.
void send_chat_from_dialog(dialog_record* dialog);

// The film's name for a game saved at that local time: 'inmn' 8 with the
// date ("Dec 17 05.14.05 2026"), made a safe file name and cut to what a tag
// name holds. False when no name can be made.
bool make_network_recording_name(const std::tm* local_time, char* name, int32_t size);

// Copies the last recording into a new local film named for now; the save
// button is disabled once the film is made.
bool save_network_recording(dialog_record* dialog);
