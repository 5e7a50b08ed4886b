// The shadows and lights of a frame, stamped onto the volatile shadow map
// after it is copied: each an 8-bit bitmap (0 nothing to 255 full) placed
// at a sub-texel position, filtered bilinearly by its fraction and darkening
// (shadows) or brightening (lights) the map's light values. The objects and
// models make the records; the scene build composites both lists.
#pragma once

#include <cstdint>

// Carved from the render pool for one frame.
struct render_shadow
{
    int16_t        x, y; // world units from the maps' origin: texel = value >> 6
    uint8_t        collection;
    uint16_t       bitmap_index;
    uint16_t       intensity; // 65535 full strength
    render_shadow* next;
};

enum : int16_t
{
    shadow_composite_darken = 0,
    shadow_composite_brighten = 1
};

// Shadows wider than this many texels after clipping are refused.
constexpr int32_t maximum_render_shadow_width = 31;

// Stamps every shadow of the list onto the volatile shadow map.
void composite_render_shadows(const render_shadow* list, int16_t mode);
