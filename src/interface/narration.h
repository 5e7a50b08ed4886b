// The narration screen shown before a single-player level: title, scrolling
// text, pictures and sound, then the level's movie.
#pragma once

#include "base/string_functions.h"

void run_narration_dialog(tag scenario_id);
