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

// Records how the game ended for the local player (the first value
// counts).
void set_game_end_state(int16_t state);

// Restores the message history of a saved game (2580 bytes).
void set_message_history(const void* history, int16_t line_count);

// Adds a line of a kind (0 for the game's own notes and warnings) to the
// message log, formatted like printf into at most 1023 characters. Formats
// are the program's own, never data.
void post_interface_message(int16_t kind, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
