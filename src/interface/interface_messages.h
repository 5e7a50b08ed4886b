// The message log and the text overlays of a game: chat, notices, captions
// and how the game ended for the local player.
#pragma once

#include <cstdint>

// Start-up: allocates the message log and its overlays.
void initialize_interface_messages();
void initialize_interface_messages_for_new_map();
void dispose_interface_messages_for_map();

// A two-line caption shown for ticks, then faded out; either line may be
// null.
void show_caption(const char* title, const char* subtitle, int32_t ticks);

// On: shows the hint again for its full time when little of it is left;
// off: ends it soon (a press happened).
void set_hint_shown(bool on);
// Shows the next hint of the map's hint list.
void step_hint_forward();

// Records how the game ended for the local player (the first value
// counts).
void set_game_end_state(int16_t state);

// Restores the message history of a saved game (2580 bytes).
void set_message_history(const void* history, int16_t line_count);

// A line of the given kind in the message log (0 for the game's own notes
// and warnings); callers format it first, so that data never becomes a
// format.
void post_interface_message(int16_t kind, const char* text);
// A chat line attributed to the player.
void post_player_message(int16_t flags, int16_t player, const char* text);
