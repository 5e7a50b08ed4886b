#include "render/render_shadows.h"

#include <algorithm>
#include <cstdio>

#include "interface/interface_messages.h"
#include "render/landscape.h"
#include "shapes/bitmaps.h"
#include "shapes/collections.h"

constexpr int32_t darkest_shadowed_light = 64;

// The bitmap's 8-bit values, or null when it is not a plain 8-bit picture.
static const bitmap_data* get_shadow_bitmap(const render_shadow* shadow)
{
    const bitmap_data* bitmap = get_collection_bitmap(shadow->collection, int16_t(shadow->bitmap_index));
    if (!bitmap || bitmap->bit_depth != 8 || (bitmap->flags & bitmap_flag_run_length))
        return nullptr;
    return bitmap;
}

// One shadow, clipped to the map: each destination texel takes its source
// texel weighted by 63 - fraction and the left and upper neighbours by the
// fraction, in one multiply chain per texel carried along the row and down
// the columns. What would spill past the last column and row is dropped.
static void composite_render_shadow(uint8_t* map, const render_shadow* shadow, int16_t mode)
{
    const bitmap_data* bitmap = get_shadow_bitmap(shadow);
    if (!bitmap)
        return;
    int32_t width = bitmap->width, height = bitmap->height;
    int32_t column = shadow->x >> 6, row = shadow->y >> 6;
    int32_t skipped_columns = 0, skipped_rows = 0;
    if (column < 0) {
        skipped_columns = -column;
        width += column;
        column = 0;
    }
    if (row < 0) {
        skipped_rows = -row;
        height += row;
        row = 0;
    }
    width = std::min(width, volatile_map_size - column);
    height = std::min(height, volatile_map_size - row);
    if (width <= 0 || height <= 0)
        return;
    if (width > maximum_render_shadow_width) {
        post_interface_message("### %s shadow width #%d not in [#%d,#%d]",
                               get_collection_name(shadow->collection), static_cast<int>(width), 0,
                               maximum_render_shadow_width + 1);
        return;
    }
    uint32_t wx = 63 - (uint32_t(shadow->x) & 63), wy = 63 - (uint32_t(shadow->y) & 63);
    uint32_t accumulator[maximum_render_shadow_width] = {};
    for (int32_t y = 0; y < height; y++) {
        const uint8_t* source = bitmap_row_address(bitmap, skipped_rows + y) + skipped_columns;
        uint8_t*       light = map + (row + y) * volatile_map_size + column;
        uint32_t       carry = 0;
        for (int32_t x = 0; x < width; x++) {
            uint32_t v = (source[x] * uint32_t(shadow->intensity)) >> 16;
            uint32_t t = v * wx;
            uint32_t hv = t + carry;
            uint32_t tv = hv * wy;
            uint32_t out = (tv + accumulator[x]) >> 12;
            carry = v * 63 - t;
            accumulator[x] = hv * 63 - tv;
            if (mode == shadow_composite_darken) {
                if (v == 0)
                    continue;
                uint32_t darkened = ((255 - std::min<uint32_t>(out, 255)) * light[x]) >> 8;
                light[x] = static_cast<uint8_t>(std::max<uint32_t>(darkened, darkest_shadowed_light));
            } else {
                light[x] = static_cast<uint8_t>(std::min<uint32_t>(light[x] + out, 255));
            }
        }
    }
}

void composite_render_shadows(const render_shadow* list, int16_t mode)
{
    uint8_t* map = get_volatile_shadow_map();
    if (!map)
        return;
    for (const render_shadow* shadow = list; shadow; shadow = shadow->next)
        composite_render_shadow(map, shadow, mode);
}
