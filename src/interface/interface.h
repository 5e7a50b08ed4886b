// The in-game interface definition: its collections, fonts, colours and the
// cursor.
#pragma once

#include "base/string_functions.h"
#include "render/render.h"

// Start-up: registers the "interface" group and the cursor.
void initialize_interface();

// New map: loads the interface definition; false when it is missing.
bool initialize_interface_for_new_map(tag interface_id);
void dispose_interface_for_map();

// Draws the software cursor at the pointer into the frame.
void draw_cursor(bitmap_data* frame);
