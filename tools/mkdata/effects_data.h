// The demo effects collection 'efct' ("effects", in "large install", with its
// 'core' of one permutation): the artwork of the presentation effects. Each
// effect module of the demo fills its own range of sequences through one
// adder listed in effects_data.cpp. Colours, bitmaps, instances and shadow
// maps are appended, so no adder needs to know another's indexes.
#pragma once

#include <cstdint>
#include <vector>

#include "base/string_functions.h"
#include "collection_writer.h"
#include "shapes/bitmaps.h"

constexpr tag demo_effects_collection = 'efct';
// The local projectile group a new swordsman arrives in.
constexpr tag demo_arrival_group = 'arrv';

// The ranges of sequences, one per adder; sequences an adder leaves unset
// stay empty (no frames).
enum : int16_t
{
    first_local_effect_sequence = 0,      // 0-15: local projectile groups
    first_lightning_effect_sequence = 16, // 16-23: lightning, shock waves, artifacts
    first_connector_effect_sequence = 24, // 24-31: connectors
    first_fire_weather_effect_sequence = 32, // 32-39: fire and weather
    effects_sequence_count = 40
};

// A colour of the collection's table; its index.
uint8_t add_effect_color(written_collection* collection, const rgb_color& color);

// The bitmap with one instance of it registered at (x, y); the instance's
// index. instance_flags 0x10 makes the bitmap a billboard.
int16_t add_effect_instance(written_collection* collection, const written_bitmap& bitmap,
                            int32_t instance_flags, int16_t registration_x,
                            int16_t registration_y);

// A bitmap of the given size whose pixels the shape procedure colours (0
// transparent).
template <typename Shape>
written_bitmap shaped_bitmap(const char* name, int16_t width, int16_t height, Shape shape)
{
    written_bitmap bitmap = {name, width, height, pixel_format_8_index, bitmap_flag_transparent,
                             true, {}};
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            bitmap.pixels.push_back(shape(x, y));
    return bitmap;
}

// A sequence of one view, one frame per instance, no sounds.
written_sequence effect_sequence(const char* name, int16_t ticks_per_frame,
                                 const std::vector<int16_t>& instances);

// Puts the sequence at its index (within effects_sequence_count).
void set_effect_sequence(written_collection* collection, int16_t index,
                         const written_sequence& sequence);

// The adders, each filling its range.
void add_local_effect_sequences(written_collection* collection);
void add_lightning_effect_sequences(written_collection* collection);
void add_connector_effect_sequences(written_collection* collection);
void add_fire_weather_effect_sequences(written_collection* collection);
// A test installation's variant: the 'fire' flame group ends after this many
// ticks (0, the default: it lives as long as it is shown).
void set_demo_flame_group_lifetime(int32_t ticks);

// The demo map's weather ('part').
constexpr tag demo_weather = 'rain';

struct local_projectile_group_definition;

// A local projectile group of the effects collection's sequence with its
// physics (NONE_TAG none), and the writer of its 'lpgr' tag.
local_projectile_group_definition local_group(uint32_t flags, int16_t sequence, tag physics,
                                              int16_t count);
bool add_local_group(tag tag_id, const char* name, local_projectile_group_definition group);
