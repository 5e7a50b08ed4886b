/*
 * Computes lookup tables with integer arithmetic into buffers the caller supplies, and keeps no
 * state between calls. Both ramp builders follow one path: a palette colour is mixed in 64-bit
 * integers with tints weighted in 256ths, capped, packed into the pixel format and stored at level
 * * 256 + index. The transparency tables come from arithmetic on 5-bit values alone, while the
 * blend table searches the palette.
 */
#include "shapes/table_builders.h"

#include "shapes/colors.h"

// Mixing may leave the channel range: an amount of 512 takes black towards white to 131070, which
// becomes 65535 here.
static uint32_t cap_channel(int64_t channel)
{
    return static_cast<uint32_t>(channel < 0 ? 0 : channel > 65535 ? 65535 : channel);
}

uint32_t pack_pixel_color(int16_t pixel_format, uint32_t red, uint32_t green, uint32_t blue,
                          bool with_alpha)
{
    // Channels must already be capped, since blue is shifted but not masked and a larger value
    // would spill into green. In format 1, red 65535, green 32768 and blue 0 pack to 0xf800 |
    // 0x400 = 0xfc00.
    switch (pixel_format) {
    case 0:
        return ((red >> 1) & 0x7c00) | ((green >> 6) & 0x3e0) | (blue >> 11);
    case 1:
        return (red & 0xf800) | ((green >> 5) & 0x7e0) | (blue >> 11);
    default:
        return (with_alpha ? 0xff000000u : 0) | (red >> 8) << 16 | (green >> 8) << 8 | blue >> 8;
    }
}

// The entries a table's count asks for, within the 256 a level holds.
static int32_t written_entries(const color_table* table)
{
    return table->count < 0                             ? 0
           : table->count > maximum_color_table_entries ? maximum_color_table_entries
                                                        : table->count;
}

// position counts pixels, not bytes, so the same index works for both depths.
static void store_pixel(void* out, int16_t bits, int64_t position, uint32_t pixel)
{
    if (bits == 32)
        static_cast<uint32_t*>(out)[position] = pixel;
    else
        static_cast<uint16_t*>(out)[position] = static_cast<uint16_t>(pixel);
}

void build_color_table(int16_t bits, int16_t pixel_format, int32_t count, const color_table* table,
                       void* out, int32_t dark_amount, const rgb_color* dark_color,
                       int32_t normal_point, int32_t bright_amount, const rgb_color* bright_color)
{
    int64_t last = count - 1;
    // With 64 levels and normal_point 32768 this is 63 * 32768 >> 16 = 31: level 0 takes the full
    // dark_amount, level 31 is the palette and level 63 takes the full bright_amount.
    int64_t normal = (last * normal_point) >> 16;
    int32_t entries = written_entries(table);
    for (int64_t level = 0; level <= last; level++) {
        int64_t          amount = 0;
        const rgb_color* target = dark_color;
        if (last > 0) {
            // A normal of 0 would divide by zero, so that level keeps the palette. The other
            // branch needs no such test: level is above normal and at most last, so last - normal
            // is positive.
            if (level <= normal)
                amount = normal ? (normal - level) * dark_amount / normal : 0;
            else {
                amount = (level - normal) * bright_amount / (last - normal);
                target = bright_color;
            }
        }
        for (int32_t index = 0; index < entries; index++) {
            const rgb_color* color = &table->colors[index];
            int64_t          red = color->red, green = color->green, blue = color->blue;
            // A target is read only when its amount is not zero, so a ramp with a zero amount
            // never touches that colour.
            if (amount) {
                red = (red * (256 - amount) + target->red * amount) >> 8;
                green = (green * (256 - amount) + target->green * amount) >> 8;
                blue = (blue * (256 - amount) + target->blue * amount) >> 8;
            }
            store_pixel(out, bits, level * 256 + index,
                        pack_pixel_color(pixel_format, cap_channel(red), cap_channel(green),
                                         cap_channel(blue), true));
        }
    }
}

// The luminance tint: the colour's brightness, scaled by amount, carries the
// tint colour in.
static void apply_luminance_tint(int64_t channels[3], int64_t amount, const rgb_color* tint)
{
    // The weights add up to 6 over a divisor of 5, so white reaches 78642 and relies on the later
    // cap. A grey of 32768 gives 39321, which at amount 256 makes a weight of 153; black gives 0
    // and takes no tint.
    int64_t       luminance = (3 * channels[1] + 2 * channels[0] + channels[2]) / 5;
    int64_t       weight = (amount * luminance) >> 16;
    const int64_t tints[3] = {tint->red, tint->green, tint->blue};
    for (int channel = 0; channel < 3; channel++)
        channels[channel] = (channels[channel] * (256 - amount) + weight * tints[channel]) >> 8;
}

void build_tinted_color_table(int16_t bits, int16_t pixel_format, int32_t count,
                              const color_table* table, void* out, int16_t mode, int32_t amount,
                              const rgb_color* tint, int32_t second_amount,
                              const rgb_color* second_tint)
{
    int32_t entries = written_entries(table);
    for (int64_t level = 0; level < count; level++) {
        for (int32_t index = 0; index < entries; index++) {
            const rgb_color* color = &table->colors[index];
            int64_t          channels[3] = {color->red, color->green, color->blue};
            // Adding half the divisor rounds to nearest: with 5 levels, level 2 turns 1001 into
            // (2002 + 2) / 4 = 501. A single level skips this, as count - 1 would be a zero
            // divisor.
            if (count > 1)
                for (int64_t& channel : channels)
                    channel = (level * channel + (count - 1) / 2) / (count - 1);
            if (amount && mode == 0)
                apply_luminance_tint(channels, amount, tint);
            else if (amount && mode == 1) {
                // The plain tint ignores brightness, so even the black level takes it: amount 128
                // with a tint channel of 65535 gives 32767.
                const int64_t tints[3] = {tint->red, tint->green, tint->blue};
                for (int channel = 0; channel < 3; channel++)
                    channels[channel] =
                        (channels[channel] * (256 - amount) + amount * tints[channel]) >> 8;
            }
            // The second tint measures the luminance of the already tinted, still uncapped colour,
            // so the order of the two matters.
            if (second_amount)
                apply_luminance_tint(channels, second_amount, second_tint);
            store_pixel(out, bits, level * 256 + index,
                        pack_pixel_color(pixel_format, cap_channel(channels[0]),
                                         cap_channel(channels[1]), cap_channel(channels[2]),
                                         false));
        }
    }
}

void build_transparency_table(int16_t kind, uint8_t* out)
{
    for (int32_t level = 0; level < 16; level++)
        for (int32_t destination = 0; destination < 32; destination++)
            for (int32_t source = 0; source < 32; source++) {
                int32_t value;
                // Adding 7 rounds the division by 15: level 5, destination 31 and source 1 give
                // (155 + 10 + 7) / 15 = 11.
                if (kind == 0)
                    value = (level * destination + (15 - level) * source + 7) / 15;
                else {
                    // The weight runs from 0 to 15 * 31 = 465, the divisor. At level 0, source 31
                    // replaces the destination, source 0 leaves it, and source 16 over 0 gives
                    // (240 * 16 + 232) / 465 = 8.
                    int32_t weight = (15 - level) * source;
                    value = (weight * source + (465 - weight) * destination + 232) / 465;
                }
                out[level * 1024 + destination * 32 + source] = static_cast<uint8_t>(value);
            }
}

void build_blend_table(const color_table* table, uint8_t* out)
{
    for (int32_t second = 0; second < 256; second++)
        for (int32_t first = 0; first < 256; first++) {
            uint8_t value;
            if (first == 0)
                value = static_cast<uint8_t>(second);
            else if (second == 0)
                value = static_cast<uint8_t>(first);
            else {
                // Both indexes run to 255 whatever the table's count, so all 256 colours must be
                // readable. The sums are made in int and cannot overflow 16 bits.
                const rgb_color* a = &table->colors[first];
                const rgb_color* b = &table->colors[second];
                rgb_color        mean = {static_cast<uint16_t>((a->red + b->red) / 2),
                                         static_cast<uint16_t>((a->green + b->green) / 2),
                                         static_cast<uint16_t>((a->blue + b->blue) / 2), 0};
                int16_t          closest = find_closest_color(table, &mean);
                // A negative search result is stored as entry 0.
                value = static_cast<uint8_t>(closest < 0 ? 0 : closest);
            }
            out[first | second << 8] = value;
        }
}
