// Cut-scene movies and CD audio: movies played full-screen between the
// screens of the game, and the CD drive opened at start-up.
#pragma once

#include <cstdint>

// Plays a movie of the "cutscenes" folders (a name ending ".smk" is changed
// to ".mpg" in place); false when it cannot be played.
bool play_cutscene(char* name, bool skippable, int16_t volume);

// Whether the movie (".smk" read as ".mpg") is in either "cutscenes" folder.
bool cutscene_exists(const char* name);

// Start-up: opens the first CD drive when it holds a disc.
void initialize_cd_audio();
void fade_out_cd_audio();
