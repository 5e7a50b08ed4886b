// The end-of-level screen of a single-player level: the result, the
// survivors and the choice of what follows.
#pragma once

#include "base/string_functions.h"

// Shows the screen and requests the shell state that follows itself.
void run_end_of_level_sequence(tag scenario_id);
