// Progress bars: the one progress dialog, the loading bar of a map and the
// bar of a saved game being re-simulated.
#pragma once

#include <cstdint>

#include "base/string_functions.h"

// Opens the loading bar titled with the map's name; known when the map's
// load is known from its preload list.
void begin_loading_progress(tag map_id, bool known);

// One step of the loading bar (nothing while none is open). The tag cache
// writer steps the same bar; until the bar exists the tag files hold the
// procedure and the stand-in it calls.
void step_loading_progress();
void clear_loading_progress_text();

// Closes the bar and keeps this load's step count.
void end_loading_progress();
void begin_saved_game_progress(int32_t steps);
void step_saved_game_progress();
void end_saved_game_progress();
