// The saved-game dialogs: the list of saved games the player loads from,
// and the dialog naming a new saved game over its thumbnail; with the film
// names and the filter that decides which tags such lists show. The game
// menu's Save and the main menu's Load reach them through the recording.
#pragma once

#include <cstdint>

#include "base/string_functions.h"

// Names from string list 'inrf'.
enum : int16_t
{
    film_name_last_recording = 0,
    film_name_default_saved_game = 1,
    film_name_default_film = 2
};

// The film name n; entry 2 is "Untitled Replay" when the list is shorter.
const char* get_film_name(int16_t n);

// Accepts 'reco' and 'save' tags of tag version 3 or lower whose header
// reads with version 3 or lower (the reason of a refusal is reported).
int32_t recording_list_filter(int32_t tag_index, int32_t argument);

// The saved game chosen ('opsg'): its tag index, or -1.
int32_t run_saved_game_list_dialog();

// Asks for the name of a new saved game ('sagd') over its thumbnail (pixels
// big-endian, in pixel format format). True when a name was accepted and the
// 'save' tag created (its index in *tag_index); *tag_index is -1 when
// cancelled.
bool run_save_game_dialog(const void* pixels, int16_t width, int16_t height, int16_t format,
                          int32_t* tag_index);
