// The one progress dialog that shows something long is under way (the
// plug-in scan, a map load, the re-simulation of a saved game, a network
// wait, a download), driven by operation number through the tag files'
// update_progress_dialog, and three families of wrappers that keep a step
// count: map loading (its length estimated from the previous load, kept in
// the "progress" preferences), saved-game restoring and transfers. Main
// thread only.
//
// Dialogs: 'prdb' with a bar (background collection 'inbp') and 'prdn'
// without (background 'innb'); controls 1 the main line, 2 the cancel
// button, 3 the bar (0 to 256), 4 a second line. Strings: 'in05' 0 the
// map-loading line (one %s, the map's name), 1 the saved-game line (one %s,
// the recording's name), 2 the line shown while the tag cache is written.
#pragma once

#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"

struct dialog_record;

enum : int16_t
{
    progress_open = 0,              // 'prdb', text (null: "Loading...")
    progress_open_without_bar = 1,  // 'prdn'
    progress_open_delayed = 2,      // 'prdb', no cancel button, drawn after 5 s
    progress_close = 3,
    progress_poll = 4,              // one modal pass; 1 when cancel was hit
    progress_set_value = 5,         // the bar, 0 to 256
    progress_set_text = 6,          // the main line
    progress_redraw = 7             // a frame when a dialog needs drawing
};

// The "progress" preferences: 8 bytes, version 1, stored big-endian.
struct progress_preferences
{
    int16_t steps;        // the last map load's step count
    int16_t reserved;     // 0
    int32_t milliseconds; // the last map load's duration
};
static_assert(sizeof(progress_preferences) == 8);
extern const byte_swap_definition progress_preferences_byte_swap;
void set_default_progress_preferences(void* record);

// Start-up: hands the dialog and the map-loading step to the tag files,
// whose update_progress_dialog and step_loading_progress every caller uses.
void initialize_progress_dialog();

// The tag files' forwarders (declared here too for this module's callers).
int32_t update_progress_dialog(int16_t operation, const char* text, int32_t value);
void    step_loading_progress();

// Opens the loading bar titled with the map's name; show_cache_line adds the
// tag-cache line.
void begin_loading_progress(tag map_id, bool show_cache_line);
// Empties the second line and starts the bar again (after the tag cache).
void clear_loading_progress_text();
// Closes the bar and keeps this load's step count and duration.
void end_loading_progress();

void begin_saved_game_progress(int32_t chunk_count);
void step_saved_game_progress();
void end_saved_game_progress();

void begin_transfer_progress(const char* text, int32_t total);
// True when the cancel button was hit in this pass; false with no dialog.
bool update_transfer_progress(int32_t done, const char* text);
void end_transfer_progress();

// The open progress dialog, or null (tests look at it).
dialog_record* get_progress_dialog();
