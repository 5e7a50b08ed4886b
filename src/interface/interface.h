// The in-game interface definition: its collections, fonts, colours and the
// cursor.
#pragma once

#include <cstdint>

#include "base/string_functions.h"
#include "render/render.h"

// Start-up: registers the "interface" group and the cursor.
void initialize_interface();

// New map: loads the interface definition; false when it is missing.
bool initialize_interface_for_new_map(tag interface_id);
void dispose_interface_for_map();

// The font of an interface font slot (0 to 5), -1 none.
int16_t get_interface_font(int16_t slot);

// Draws the software cursor at the pointer into the frame.
void draw_cursor(bitmap_data* frame);
