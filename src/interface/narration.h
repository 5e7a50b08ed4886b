// The narration screen shown before a single-player level: title, scrolling
// text, pictures and sound, then the level's movie.
//
// The map's header names the screen's collection (sequence 0 the
// background, 2 the slides, whose name lists each slide's seconds as
// "3,4,5", 3 two pixels with the title's and the text's colours, 4 the
// first picture), its text, its title list and its sound. The dialog 'prdi'
// holds the black panel (1), the scrolling text (3), the title (4), the
// slide (5) and the first picture's copy (6).
#pragma once

#include <cstdint>

#include "base/string_functions.h"

constexpr int32_t maximum_narration_change_times = 19;

// Shows the narration of the map (nothing when the map names none), marks
// the map reached and plays its opening movie.
void run_narration_dialog(tag scenario_id);

// The slides' change times in milliseconds from the start, the running sums
// of the seconds a sequence name lists: read within size bytes, at most 19
// numbers, a negative or non-numeric one counting 0, sums kept below 2^31.
// Answers the count.
int32_t read_narration_change_times(const char* name, int32_t size,
                                    int32_t times[maximum_narration_change_times]);

// Tests follow the screen's phases ("title", "cross-fade", "main", "fade
// out", "movie"); null stops watching.
void set_narration_phase_observer_for_testing(void (*observer)(const char* phase));
