// The effects collection: an empty table of effects_sequence_count
// sequences that the effect adders fill, each in its own range.
#include "effects_data.h"

#include "demo_data.h"

// One line per effect module, in the order of their ranges. A new module
// adds its adder here and its declaration in effects_data.h.
static void (*const effect_sequence_adders[])(written_collection*) = {
    add_local_effect_sequences, // sequences 0-15
    add_lightning_effect_sequences, // sequences 16-23: lightning, shock waves, artifacts
    add_connector_effect_sequences, // sequences 24-31
    add_fire_weather_effect_sequences, // sequences 32-39: fire and weather
};

uint8_t add_effect_color(written_collection* collection, const rgb_color& color)
{
    collection->colors.push_back(color);
    return static_cast<uint8_t>(collection->colors.size() - 1);
}

int16_t add_effect_instance(written_collection* collection, const written_bitmap& bitmap,
                            int32_t instance_flags, int16_t registration_x,
                            int16_t registration_y)
{
    const int16_t bitmap_index = static_cast<int16_t>(collection->bitmaps.size());
    collection->bitmaps.push_back(bitmap);
    collection->instances.push_back({instance_flags, registration_x, registration_y,
                                     registration_x, registration_y, bitmap_index});
    return static_cast<int16_t>(collection->instances.size() - 1);
}

written_sequence effect_sequence(const char* name, int16_t ticks_per_frame,
                                 const std::vector<int16_t>& instances)
{
    written_sequence sequence = {};
    sequence.name = name;
    sequence.scale = 0x10000;
    sequence.views = 1;
    sequence.ticks_per_frame = ticks_per_frame;
    sequence.sounds = {NONE_TAG, NONE_TAG, NONE_TAG};
    for (int16_t instance : instances)
        sequence.frames.push_back({-1, {instance}});
    return sequence;
}

void set_effect_sequence(written_collection* collection, int16_t index,
                         const written_sequence& sequence)
{
    collection->sequences.at(static_cast<size_t>(index)) = sequence;
}

static bool build_effects_collection()
{
    written_collection collection = {};
    collection.colors = {{0, 0, 0, 0}}; // colour 0 is transparent
    written_sequence unused = effect_sequence("unused", 1, {});
    collection.sequences.assign(effects_sequence_count, unused);
    for (auto adder : effect_sequence_adders)
        adder(&collection);
    std::vector<std::array<rgb_color, 8>> permutations(1);
    return add_demo_collection(demo_effects_collection, "effects", collection) &&
           add_demo_collection_reference(
               demo_effects_collection, "effects",
               write_collection_reference(demo_effects_collection, permutations, 0,
                                          {0, 0, 0, 0}));
}

static const bool registered = register_demo_data_builder("effects", build_effects_collection);
