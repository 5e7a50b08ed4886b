/*
 * Converts colours between RGB and HSV, searches a colour table for the nearest entry, and
 * describes the stored table for byte swapping. Recolouring in shading_tables.cpp takes palette
 * entries through both conversions, changing the components in between. Divisions truncate, so a
 * round trip may come back a few units off. No state is kept between calls.
 */
#include "shapes/colors.h"

const rgb_color rgb_white = {65535, 65535, 65535, 0};
const rgb_color rgb_black = {0, 0, 0, 0};

// clang-format off
static const byte_swap_code color_table_codes[] = {
    _begin_bs_array, 1,
    _4byte, _4byte, _4byte,        // count, two values carried along
    20,                            // reserved
    _begin_bs_array, maximum_color_table_entries,
    _2byte, _2byte, _2byte, _2byte, // red, green, blue, flags
    _end_bs_array,
    _end_bs_array};
// clang-format on

const byte_swap_definition color_table_definition = {"color table", sizeof(color_table),
                                                     color_table_codes};

int32_t color_table_size(int32_t count)
{
    // The 32 is the offset of colors: 4 bytes of count, 8 unused and 20 reserved. One entry gives
    // 40 bytes, 256 give 2080.
    return count * int32_t{sizeof(rgb_color)} + 32;
}

void set_rgb_color(rgb_color* color, uint16_t red, uint16_t green, uint16_t blue)
{
    *color = {red, green, blue, 0};
}

void set_hsv_color(hsv_color* color, uint16_t hue, uint16_t saturation, uint16_t value)
{
    *color = {hue, saturation, value, 0};
}

// Integer arithmetic throughout, so that recolouring gives the same tables
// everywhere: the hue is the sector (0, 2 or 4 sixths) plus the offset within
// it, as a fraction of a turn × 65536.
void rgb_to_hsv(const rgb_color* rgb, hsv_color* hsv)
{
    // The products need 64 bits: 4 * delta * 65536 alone can pass 17 billion.
    int64_t red = rgb->red, green = rgb->green, blue = rgb->blue;
    int64_t maximum = red > green ? (red > blue ? red : blue) : (green > blue ? green : blue);
    int64_t minimum = red < green ? (red < blue ? red : blue) : (green < blue ? green : blue);
    int64_t delta = maximum - minimum;
    int64_t hue = 0;
    if (delta > 0) {
        int64_t sixths;
        if (maximum == red)
            sixths = green - blue;
        else if (maximum == green)
            sixths = 2 * delta + blue - red;
        else
            sixths = 4 * delta + red - green;
        // Negative only when red is the maximum and blue exceeds green. Magenta (65535, 0, 65535)
        // gives -delta, which becomes 5 * delta and a hue of 54613.
        if (sixths < 0)
            sixths += 6 * delta;
        hue = sixths * 65536 / (6 * delta);
        if (hue > 65535)
            hue = 65535;
    }
    hsv->hue = static_cast<uint16_t>(hue);
    // Black has a maximum of 0, so its saturation is set to 0 without dividing.
    hsv->saturation = static_cast<uint16_t>(maximum ? delta * 65535 / maximum : 0);
    hsv->value = static_cast<uint16_t>(maximum);
    hsv->flags = rgb->flags;
}

// Pure blue has hue 43690; times 6 that is 262140, sector 3 with fraction 65532. Then p is 0 and q
// is 4, so it returns as (0, 4, 65535). With saturation 0, p, q and t all equal value, giving a
// grey whatever the hue.
void hsv_to_rgb(const hsv_color* hsv, rgb_color* rgb)
{
    int64_t value = hsv->value;
    int64_t saturation = hsv->saturation;
    int64_t scaled_hue = int64_t{hsv->hue} * 6;
    int64_t sector = scaled_hue >> 16;
    int64_t fraction = scaled_hue & 0xffff;
    int64_t p = value * (65535 - saturation) / 65535;
    int64_t q = value * (65535 - saturation * fraction / 65536) / 65535;
    int64_t t = value * (65535 - saturation * (65536 - fraction) / 65536) / 65535;
    int64_t red, green, blue;
    switch (sector) {
    case 0:
        red = value, green = t, blue = p;
        break;
    case 1:
        red = q, green = value, blue = p;
        break;
    case 2:
        red = p, green = value, blue = t;
        break;
    case 3:
        red = p, green = q, blue = value;
        break;
    case 4:
        red = t, green = p, blue = value;
        break;
    // The largest scaled hue is 393210, so this case is sector 5.
    default:
        red = value, green = p, blue = q;
        break;
    }
    rgb->red = static_cast<uint16_t>(red);
    rgb->green = static_cast<uint16_t>(green);
    rgb->blue = static_cast<uint16_t>(blue);
    rgb->flags = hsv->flags;
}

int16_t find_closest_color(const color_table* table, const rgb_color* color)
{
    // A count of zero or less skips the loop and leaves -1.
    int32_t count =
        table->count < maximum_color_table_entries ? table->count : maximum_color_table_entries;
    int16_t best = -1;
    int64_t best_distance = 0;
    for (int32_t index = 0; index < count; index++) {
        const rgb_color* entry = &table->colors[index];
        int64_t          red = (entry->red >> 4) - (color->red >> 4);
        int64_t          green = (entry->green >> 4) - (color->green >> 4);
        int64_t          blue = (entry->blue >> 4) - (color->blue >> 4);
        int64_t          distance = 2 * red * red + 5 * green * green + blue * blue;
        // The strict comparison keeps the earlier entry on a tie; testing best for -1 lets the
        // first entry in at whatever distance.
        if (best == -1 || distance < best_distance) {
            best = static_cast<int16_t>(index);
            best_distance = distance;
        }
    }
    return best;
}
