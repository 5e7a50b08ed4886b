// The local effects of the demo: their sequences in the effects collection
// (sparks, dust, smoke puffs, motes, a glowing firefly, ripples, stars).
#include <vector>

#include "effects_data.h"
#include "shapes/bitmaps.h"
#include "shapes/collections.h"

// Sequences of the local effects, from first_local_effect_sequence.
enum : int16_t
{
    sparks_sequence = first_local_effect_sequence,
    dust_sequence,
    smoke_sequence,
    motes_sequence,
    firefly_sequence,
    ripples_sequence,
    stars_sequence
};

// A round blob of the given diameter in one colour, transparent outside.
static written_bitmap blob(const char* name, int16_t diameter, uint8_t color)
{
    written_bitmap bitmap = {name,  diameter, diameter, pixel_format_8_index,
                             bitmap_flag_transparent, true, {}};
    const int32_t twice_radius = diameter;
    for (int32_t y = 0; y < diameter; y++)
        for (int32_t x = 0; x < diameter; x++) {
            const int32_t dx = 2 * x + 1 - twice_radius, dy = 2 * y + 1 - twice_radius;
            bitmap.pixels.push_back(dx * dx + dy * dy <= twice_radius * twice_radius ? color : 0u);
        }
    return bitmap;
}

// A blob's instance registered at its centre.
static int16_t blob_instance(written_collection* collection, const char* name, int16_t diameter,
                             uint8_t color, int32_t instance_flags = 0)
{
    const int16_t middle = static_cast<int16_t>(diameter / 2);
    return add_effect_instance(collection, blob(name, diameter, color), instance_flags, middle,
                               middle);
}

// A flat ring (a ripple on the water) of the given width, two pixels high.
static int16_t ring_instance(written_collection* collection, const char* name, int16_t width,
                             uint8_t color)
{
    written_bitmap bitmap = {name, width, 3, pixel_format_8_index, bitmap_flag_transparent,
                             true, {}};
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < width; x++) {
            const bool edge = x == 0 || x == width - 1;
            bitmap.pixels.push_back(y == 1 ? (edge ? color : 0u) : (edge ? 0u : color));
        }
    return add_effect_instance(collection, bitmap, 0, static_cast<int16_t>(width / 2), 1);
}

// A five-pixel star.
static int16_t star_instance(written_collection* collection, uint8_t color)
{
    written_bitmap bitmap = {"star", 5, 5, pixel_format_8_index, bitmap_flag_transparent, true,
                             {}};
    for (int32_t y = 0; y < 5; y++)
        for (int32_t x = 0; x < 5; x++)
            bitmap.pixels.push_back(x == 2 || y == 2 || (x - 2) * (x - 2) == (y - 2) * (y - 2)
                                        ? color
                                        : 0u);
    return add_effect_instance(collection, bitmap, 0, 2, 2);
}

// The firefly's glow on the ground: a light shadow map of a soft disc.
static int16_t firefly_light(written_collection* collection)
{
    written_bitmap glow = {"firefly glow", 7, 7, pixel_format_8_index, 0, false, {}};
    for (int32_t y = 0; y < 7; y++)
        for (int32_t x = 0; x < 7; x++) {
            const int32_t distance = (x - 3) * (x - 3) + (y - 3) * (y - 3);
            glow.pixels.push_back(distance > 9 ? 0u : 240u - 24u * uint32_t(distance));
        }
    const int16_t bitmap_index = static_cast<int16_t>(collection->bitmaps.size());
    collection->bitmaps.push_back(glow);
    collection->shadow_maps.push_back({shadow_map_flag_light, 7 << 15, 7 << 15, bitmap_index});
    return static_cast<int16_t>(collection->shadow_maps.size() - 1);
}

void add_local_effect_sequences(written_collection* collection)
{
    const uint8_t spark = add_effect_color(collection, {0xFFFF, 0xE000, 0x4000, 0});
    const uint8_t ember = add_effect_color(collection, {0xFFFF, 0x8000, 0x1000, 0});
    const uint8_t dust = add_effect_color(collection, {0x9000, 0x7800, 0x5000, 0});
    const uint8_t smoke = add_effect_color(collection, {0x8000, 0x8000, 0x8800, 0});
    const uint8_t mote = add_effect_color(collection, {0xB000, 0xD000, 0xFFFF, 0});
    const uint8_t glow = add_effect_color(collection, {0xD000, 0xFFFF, 0x4000, 0});
    const uint8_t dim = add_effect_color(collection, {0x6000, 0x9000, 0x2000, 0});
    const uint8_t water = add_effect_color(collection, {0xC000, 0xE000, 0xFFFF, 0});
    const uint8_t star = add_effect_color(collection, {0xFFFF, 0xFFFF, 0x6000, 0});

    // Sparks are billboards stretched along their flight.
    const int16_t billboard = 0x10;
    set_effect_sequence(collection, sparks_sequence,
                        effect_sequence("sparks", 2,
                                        {blob_instance(collection, "spark", 2, spark, billboard),
                                         blob_instance(collection, "ember", 2, ember, billboard)}));
    set_effect_sequence(collection, dust_sequence,
                        effect_sequence("dust", 4,
                                        {blob_instance(collection, "dust 1", 6, dust),
                                         blob_instance(collection, "dust 2", 5, dust),
                                         blob_instance(collection, "dust 3", 3, dust)}));
    set_effect_sequence(collection, smoke_sequence,
                        effect_sequence("smoke puff", 10,
                                        {blob_instance(collection, "smoke 1", 6, smoke),
                                         blob_instance(collection, "smoke 2", 8, smoke),
                                         blob_instance(collection, "smoke 3", 10, smoke)}));
    set_effect_sequence(collection, motes_sequence,
                        effect_sequence("motes", 3,
                                        {blob_instance(collection, "mote", 2, mote),
                                         blob_instance(collection, "small mote", 1, mote)}));
    written_sequence firefly =
        effect_sequence("firefly", 6,
                        {blob_instance(collection, "firefly", 3, glow),
                         blob_instance(collection, "dim firefly", 2, dim)});
    const int16_t light = firefly_light(collection);
    for (written_frame& frame : firefly.frames)
        frame.shadow_map_index = light;
    set_effect_sequence(collection, firefly_sequence, firefly);
    written_sequence ripples = effect_sequence("ripples", 5,
                                               {ring_instance(collection, "ripple 1", 4, water),
                                                ring_instance(collection, "ripple 2", 8, water),
                                                ring_instance(collection, "ripple 3", 12, water)});
    ripples.flags = sequence_flag_no_rotation;
    set_effect_sequence(collection, ripples_sequence, ripples);
    set_effect_sequence(collection, stars_sequence,
                        effect_sequence("stars", 4, {star_instance(collection, star)}));
}
