// Recordings: every single-player and network game is written, as it runs,
// to the last recording (the 'reco' tag named by entry 0 of string list
// 'inrf'): the game setup, the carried units and every command in the order
// it executed. A replay loads the same setup and feeds the recorded commands
// back into the incoming queue. The map load and dispose hooks, the tick
// loop and the film dialogs call it.
//
// A tag holds a recording_header, in a saved game the saved-game section,
// the carried units, then command blocks: each a recording_block_header and
// at most 2048 bytes of whole commands, headers and payloads big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "game/game_data.h"
#include "interface/interface_messages.h"
#include "render/observer.h"

struct bitmap_data;
struct shell_globals;

constexpr int16_t recording_version = 3;
constexpr int32_t maximum_recording_block_size = 2048;

enum recording_kind : int16_t
{
    recording_kind_film       = 0,
    recording_kind_saved_game = 1
};

// 2600 bytes, stored big-endian.
struct recording_header
{
    int16_t    version;
    int16_t    kind;                 // recording_kind
    int32_t    command_start;        // where the first command block lies
    int32_t    end_time;             // game time at the end; 0 while being written
    int32_t    saved_game_offset;    // 2600
    int32_t    saved_game_size;      // 0 in a film
    int32_t    carried_units_offset; // 2600 + saved_game_size
    int32_t    carried_units_size;
    int32_t    command_data_offset;  // carried_units_offset + carried_units_size
    int32_t    command_data_size;    // written as 0
    game_setup setup;
    int32_t    unused[2];
};
static_assert(sizeof(recording_header) == 2600);
static_assert(offsetof(recording_header, setup) == 36);

// The header's conversion program; the setup inside it is converted by
// byte_swap_game_setup.
extern const byte_swap_definition recording_header_definition;

enum : uint32_t
{
    recording_block_last = 0x1
};

// 8 bytes, stored big-endian, in front of each block of commands.
struct recording_block_header
{
    uint32_t flags;         // recording_block_last
    int16_t  size;          // bytes of commands that follow, at most 2048
    int16_t  command_count;
};
static_assert(sizeof(recording_block_header) == 8);

extern const byte_swap_definition recording_block_header_definition;

enum recording_state : int16_t
{
    recording_idle            = 0,
    recording_in_progress     = 1, // commands are buffered and written
    recording_replay_opened   = 2, // setup read, map not loaded yet
    recording_replaying       = 3, // blocks are read as the game runs
    recording_last_block_read = 4, // waiting for the end time
    recording_replay_finished = 5
};

// Start-up: allocates the globals and the block buffer (failure is fatal,
// kind 8) and flushes a recording in progress when the program exits.
void initialize_recording();

// Map load: starts recording network and single-player games (not the
// tutorial, replays or the background game); nothing for a null setup.
void start_new_recording(const game_setup* setup);

// While recording: appends a stamped command (machine-order header, at any
// alignment), writing a full block out first.
void record_command(const void* command);

// Writes the buffered commands as one block; with last, flagged as the last
// block, and the header's end time becomes the current game time.
void flush_recording_block(bool last);

// End of map: finishes a recording; an opened replay starts running.
void dispose_recording_for_map();

// Exit handler: finishes a recording in progress.
void finish_recording_at_exit();

// Opens the film (is_replay) or saved game tag_id, reads its setup into
// setup adjusted for watching, and restores its carried units. A film that
// does not hold what its header claims is refused with kind 10. True when
// all succeeded.
bool open_recording(tag tag_id, game_setup* setup, bool is_replay);

// Reads and converts the header at the start of the tag; versions above 3
// are refused.
bool read_recording_header(int32_t tag_index, recording_header* header);

// Writes a header laid out from these sizes.
bool write_recording_header(int32_t* tag_index, int16_t kind, const game_setup* setup,
                            int32_t game_time, int32_t carried_units_size,
                            int32_t command_data_size, int32_t saved_game_size);

// The replay's part of gathering commands: moves the horizon, never past
// the commands read so far, and reads the next block while the incoming
// queue has room. A damaged block ends the replay (kind 10) and leaves the
// game for the menu.
void read_replay_commands(int32_t ticks);

// True when no replay is running or it has no more commands (idle,
// recording, finished).
bool replay_finished();

// While replaying: whether the game was recorded as a single-player game.
bool replay_recorded_single_player();
// Whether the replay keeps single-player rules (a single-player game or a
// campaign level).
bool replay_is_single_player();

// The name of the tag being recorded or replayed; "" when none.
const char* get_current_recording_name();

// Forgets the saved game remembered as the last one saved or loaded.
void forget_last_saved_game();

// ---- Saved games ----
//
// A saved game is a recording of kind 1 whose header is followed by a
// saved_game_header and a thumbnail of 160 x 120 big-endian pixels, 2 bytes
// each (4 with pixel format 2), rows top to bottom.

constexpr int16_t saved_game_snapshot_width = 160;
constexpr int16_t saved_game_snapshot_height = 120;

// 2608 bytes, stored big-endian at offset 2600.
struct saved_game_header
{
    int16_t               snapshot_width;
    int16_t               snapshot_height;
    int32_t               camera_x;
    int32_t               camera_y;
    angle                 camera_facing;
    uint8_t               unused_14[2];
    int16_t               snapshot_format; // pixel format 0, 1 (16-bit) or 2 (32-bit)
    uint8_t               unused_18[2];
    int32_t               camera_zoom;
    message_history_entry history[message_history_length];
    int16_t               history_count;
    uint8_t               unused_2606[2];
};
static_assert(sizeof(saved_game_header) == 2608);
static_assert(offsetof(saved_game_header, history) == 24);
static_assert(offsetof(saved_game_header, history_count) == 2604);

extern const byte_swap_definition saved_game_header_definition;

// Single-player games off the tutorial map can be saved.
bool can_save_game();
// Whether a game was saved or loaded since the program started.
bool last_saved_game_exists();

// The game menu's Save: takes the thumbnail, asks for a name and writes the
// saved game. True when saved or cancelled, false when refused or failed.
bool save_game();

// Writes the game so far into the new 'save' tag tag_index: the header, the
// camera and message state, the thumbnail (big-endian, pixel format
// format), the carried units and blocks written so far, and the buffered
// commands as a last block; recording goes on. The tag becomes the last
// saved game. On failure the tag is deleted and false comes back.
bool write_saved_game(int32_t tag_index, const void* pixels, int16_t format);

// Draws the camera's view into a width x height picture and hands back its
// pixels (allocate_block; the caller frees them) as stored, with their
// format; false when memory runs out.
bool take_snapshot(int16_t width, int16_t height, void** pixels, int16_t* format);

// The thumbnail's pixels from a drawn picture of the same size: a 32-bit
// picture becomes format 1, a 16-bit one keeps its format; big-endian.
void copy_snapshot_pixels(const bitmap_data* picture, void* pixels, int16_t* format);

// Converts each pixel between stored and machine order: 4 bytes with
// format 2, else 2.
void byte_swap_snapshot(void* pixels, int16_t width, int16_t height, int16_t format);

// The thumbnail of a saved game (allocate_block, big-endian; the caller
// frees it) with its size and format, or null for a film and for anything
// that does not hold a sound thumbnail.
void* read_saved_game_preview(int32_t tag_index, int16_t* width, int16_t* height,
                              int16_t* format);

// Opens the saved game tag_id for re-simulation: finishes a recording in
// progress, opens the tag as a recording and fills the setup and the
// shell's restore fields (time, camera, history). False when it cannot be
// read.
bool open_saved_game_tag(tag tag_id, game_setup* setup, shell_globals* restore);

// The saved game the player chooses from the list, or the one remembered
// as the last; without one remembered, a new single-player game is asked
// for and false comes back.
bool load_saved_game_chosen(game_setup* setup, shell_globals* restore);
bool open_last_saved_game(game_setup* setup, shell_globals* restore);

// The name of the game saved or loaded last; "" when none.
const char* get_last_saved_game_name();
