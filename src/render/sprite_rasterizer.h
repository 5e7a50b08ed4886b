// Slots 3 and 4 of the rasterizer sets: sprites (a run-length bitmap scaled
// into a screen rectangle, mirrored as the node asks) and bars (a flat
// colour blended over the picture), one procedure per screen pixel format.
// A sprite's runs skip its transparent columns, so no pixel is tested for a
// colour key; its rows are clipped to the node's water line.
//
// Scale steps are 16.16 source pixels per screen pixel, formed in 64 bits: a
// bitmap of a few pixels stretched across the screen, or one of thousands
// squeezed into a pixel, stays exact.
#pragma once

#include <cstdint>

#include "render/render_nodes.h"

// The slots, instantiated for pixel_format_16_555, pixel_format_16_565 and
// pixel_format_32.
template <int16_t pixel_format>
void rasterize_sprite(bitmap_data* destination, const render_node* node);
template <int16_t pixel_format>
void rasterize_rectangle(bitmap_data* destination, const render_node* node);

// What the sprite slots do once they have looked up the node's bitmap and
// shading table (256 pixels of the destination's format): draws the sprite
// into a destination of a screen format. A bitmap without run-length rows is
// not drawn.
void draw_sprite_bitmap(bitmap_data* destination, const render_rectangle_node* node,
                        const bitmap_data* bitmap, const void* shading_table);
