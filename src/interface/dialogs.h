// The dialog manager: dialogs built from 'bina' tags with their controls,
// the list of open dialogs, their events, modal loops and drawing. Every
// screen of the game is a dialog; the main loop offers them each input
// snapshot and draws the dirty ones every frame.
#pragma once

#include <cstdint>

#include "base/string_functions.h"
#include "base/world_types.h"
#include "interface/action_queue.h"
#include "render/render.h"

struct dialog_record; // a run-time dialog, built from its 'bina' tag

// Told of a hit control (-1: the idle call).
typedef void (*dialog_item_hit_procedure)(dialog_record* dialog, int16_t item);
// Sees a snapshot before the dialog; true takes it.
typedef bool (*dialog_filter_procedure)(dialog_record* dialog, const input_snapshot* snapshot);

// A new dialog from its tag, appended to the list; null when it cannot be
// made (the caller then skips the dialog).
dialog_record* new_dialog(tag dialog_id, dialog_item_hit_procedure item_hit,
                          dialog_filter_procedure filter, int32_t period, uint32_t flags);

// Unlinks the dialog and marks its rectangle for redraw.
void dispose_dialog(dialog_record* dialog);

// True when a dialog took the snapshot.
bool process_dialog_events(const input_snapshot* snapshot);

// Sends the idle message to the controls that asked for it.
void idle_dialogs();

// Whether a visible dialog needs drawing: the union of their rectangles,
// and whether one asks for the whole frame to be cleared.
bool get_dialogs_dirty_rect(rectangle2d* dirty, bool* wants_full_redraw);

// Draws every visible dirty dialog into the frame; true when any was drawn.
bool draw_dialogs(bitmap_data* frame);

// Marks the part of every dialog under the rectangle for redraw.
void invalidate_screen_rect(const rectangle2d* rectangle);

// True when the rectangle overlaps a visible dialog.
bool dialogs_overlap_rect(const rectangle2d* rectangle);

// The map hook; dialogs live on from map to map.
void dispose_dialogs_for_map();
