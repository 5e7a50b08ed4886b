// The text drawn over the 3D view during a game: the message log (notices
// and chat lines that scroll up from the bottom and fade), the history of the
// last ten lines kept with saved games, the prompt bar with its entry line,
// the choice list of team-mates or teams, captions and the end banner. It
// also keeps the map's hint position. One post-render procedure (priority 2)
// draws it all; sizes halve at half resolution.
#pragma once

#include <cstdint>

#include "base/byte_swapping.h"
#include "game/input_snapshots.h"

constexpr int16_t message_history_length = 10;
constexpr int32_t message_history_text_size = 256; // 255 characters and a terminator

// One line of the stored history: 258 bytes, 10 of them (2580 bytes) go
// into a saved game, oldest first.
struct message_history_entry
{
    int16_t player; // -1 none
    char    text[message_history_text_size];
};
static_assert(sizeof(message_history_entry) == 258);
extern const byte_swap_definition message_history_byte_swap; // the 10 entries

// entry_line_state
enum : int16_t
{
    entry_line_closed = 0,
    entry_line_typing = 1,
    entry_line_accepted = 2,
    entry_line_cancelled = 3
};

// choice_list kinds
enum : int16_t
{
    choice_list_hidden = -1,
    choice_list_team_mates = 0,
    choice_list_teams = 1
};

// Start-up: allocates the records and registers the drawing procedure; also
// routes the artwork library's notices into the log.
void initialize_interface_messages();
// New map: empties the log and the history, creates the entry line, loads
// the end texts ('ince') and shows hint 0.
void initialize_interface_messages_for_new_map();
void dispose_interface_messages_for_map();

// A notice with no player. The format comes from code only; data (peer text
// included) is always an argument. At most 1023 characters are kept.
void post_interface_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line attributed to the player (-1 none), cut at 1023 characters.
void post_player_message(int16_t player, const char* text);

// The history for a saved game: 10 entries into destination (machine order)
// and how many are used; and back when the game is restored (the count is
// clamped to 0-10, texts cut at 255 characters, unknown players become -1).
void get_message_history(message_history_entry* destination, int16_t* count);
void set_message_history(const void* source, int16_t count);

// The prompt bar's title and right-hand text; null clears either. At most
// 128 characters of each are kept.
void set_prompt(const char* title, const char* text);

// The entry line in the prompt bar.
void    open_entry_line(const char* text, int16_t maximum_length);
void    close_entry_line();
// Copies the text out (unless the line is closed) and answers the state.
int16_t read_entry_line(char* buffer, int16_t size);
// The state alone.
int16_t get_entry_line_state();
// Typing while the line is open: Return or Enter accepts (true), a held
// mouse button cancels (false); everything else goes to the editor (true).
bool    handle_entry_line_input(const input_snapshot* snapshot);

// How the game ended for the local player: an entry of 'ince'; the first
// value stands. -1 none.
void    set_game_end_state(int16_t state);
int16_t get_game_end_state();

// choice_list_hidden, choice_list_team_mates or choice_list_teams.
void set_choice_list_display(int16_t kind);

// Hints: hint n is entry n + 1 of the map's hint list.
void        show_hint(int16_t index);
void        step_hint(bool forward);
void        step_hint_forward();
int16_t     get_hint_index();
// The hint in single-player games and replays, the game type's description
// otherwise.
const char* get_hint_text();
bool        hint_available();
bool        get_new_hint_flag();
void        set_new_hint_flag(bool on);
// Whether the hint is showing now (shown and its time not over).
bool        hint_is_shown();
// On: shows the hint again for its full time when less than 16 ticks are
// left; off: ends it within 15 ticks.
void        set_hint_shown(bool on);

// A caption of up to two lines (either may be null) held for ticks, then
// faded out over 7 ticks.
void show_caption(const char* title, const char* subtitle, int32_t ticks);
// For the tests: how many captions were shown since start-up.
int32_t get_caption_count();
