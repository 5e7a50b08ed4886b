// The film and saved-game dialogs: the list of films ('serd') a replay is
// chosen from and where the last recording is kept, renamed or deleted; the
// list of saved games the player loads from, and the dialog naming a new
// saved game over its thumbnail; with the film names and the filter that
// decides which tags such lists show. The main menu's Films and Load and the
// game menu's Save reach them.
#pragma once

#include <cstdint>

#include "base/string_functions.h"
#include "game/game_data.h"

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

// The index of the 'reco' or 'save' tag of the group with the name (any
// case), or -1.
int32_t find_named_recording(tag group, const char* name);

// True when the name, as a tag would be named by it, is the last
// recording's (any case): a film of that name would replace the recording.
bool is_last_recording_name(const char* name);

// Copies the whole last recording over the start of the film ('reco' tag)
// film_id. False, with nothing written, when either is missing or the
// recording cannot be held in memory at once.
bool copy_last_recording(tag film_id);

// Asks for a film's name (name, or with none film name entry 2) and copies
// the last recording into the new film. True when a film was made.
bool save_last_recording_as(const char* name);

// Runs the list of films; true when one was opened for playback into setup.
bool run_replay_dialog(game_setup* setup);
