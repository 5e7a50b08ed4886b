/*
 * Keeps the ambient sounds placed on a map and works out how loud each one is for a listener.
 * Creation fills an array slot that borrows the marker's position pointer, so that point must
 * outlive the slot. A volume change only records a target, a start tick and a duration; nothing
 * advances a fade in the background. collect_audible_sound_sources computes the faded volume from
 * the clock when it is asked, then reduces it by distance. Allocation has to come first, and the
 * array is initialized again for each map, while the decompression buffer lasts for the run.
 */
#include "sound/sound_sources.h"

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "sound/sound_definitions.h"

static constexpr const char* sound_sources_source = "sound_sources";

static data_array sound_source_array = {
    "sound source", maximum_sound_sources, sizeof(sound_source), 0, {}, nullptr, nullptr};

static uint8_t* decompression_buffer = nullptr;

void allocate_sound_sources()
{
    // The buffer pointer doubles as the mark that allocation has been done, for the array too.
    if (decompression_buffer)
        return; // kept for the run
    allocate_data_array(&sound_source_array);
    decompression_buffer = static_cast<uint8_t*>(allocate_block(sound_decompression_buffer_size));
    if (!decompression_buffer)
        report_error(error_out_of_memory, sound_sources_source, __LINE__,
                     "couldn't allocate #%d bytes for decompression buffer",
                     static_cast<int>(sound_decompression_buffer_size));
}

void initialize_sound_sources_for_new_map()
{
    initialize_data_array(&sound_source_array);
}

// Leaves the decompression buffer allocated; clearing its pointer would make
// allocate_sound_sources allocate the array again.
void dispose_sound_sources()
{
    dispose_data_array(&sound_source_array);
}

uint8_t* get_sound_decompression_buffer()
{
    return decompression_buffer;
}

int16_t resolve_sound_source_marker(tag ambient_sound_tag)
{
    // Until the sound manager begins the sound groups for a map, a source
    // has no sound to play: none rather than a failed load.
    if (!is_definition_group_in_use(&ambient_sound_definition_group))
        return -1;
    return resolve_definition_index(&ambient_sound_definition_group, ambient_sound_tag);
}

static sound_source* get_sound_source(int16_t index)
{
    return static_cast<sound_source*>(get_datum_if_used(&sound_source_array, index));
}

int16_t create_sound_source_marker(const sound_source_marker* marker)
{
    int16_t index = marker->ambient_definition == -1 ? -1 : new_datum(&sound_source_array);
    if (index != -1) {
        sound_source* source = get_sound_source(index);
        source->ambient_definition = marker->ambient_definition;
        source->position = marker->position;
        // With -1 here target_volume and fade_duration are not read, so they stay unset until
        // set_sound_source_volume writes them.
        source->fade_start = -1;
        source->current_volume = (marker->flags & 0x1) ? 0 : 256;
        set_datum_identifier(&sound_source_array, index,
                             static_cast<datum_identifier>(marker->identifier));
        // The marker keeps the identifier the source ends up with, so that
        // its index and identifier name the source together.
        *marker->created_identifier = static_cast<int16_t>(source->identifier);
    }
    *marker->created_index = index;
    return index;
}

// The first source with that identifier, or null.
static sound_source* find_sound_source(int16_t identifier)
{
    // Free slots come back as null and are passed over, since the array may have gaps.
    for (int16_t index = 0; index < sound_source_array.slots.highest_index; index++) {
        sound_source* source = get_sound_source(index);
        if (source && source->identifier == static_cast<datum_identifier>(identifier))
            return source;
    }
    return nullptr;
}

static int32_t get_real_ticks()
{
    return current_game_data->real_ticks.load(std::memory_order_relaxed);
}

void set_sound_source_volume(int16_t identifier, int16_t volume, int32_t ticks)
{
    sound_source* source = find_sound_source(identifier);
    if (!source)
        return;
    // While a fade runs the request is compared with its target, not with current_volume, which
    // still holds the starting value. Repeating the same request therefore doesn't restart the
    // clock, which would hold the fade at its beginning.
    bool fading = source->fade_start != -1;
    if ((!fading && volume != source->current_volume) ||
        (fading && volume != source->target_volume)) {
        source->target_volume = volume;
        source->fade_start = get_real_ticks();
        source->fade_duration = ticks;
    }
}

void get_sound_source_location(int16_t identifier, world_point3d* location)
{
    const sound_source* source = find_sound_source(identifier);
    *location = source ? *source->position : world_point3d{0, 0, 0};
}

// The volume in effect, ending a fade that has run its time. The current
// volume stays put while a fade runs, so a fade replaced before its end
// starts again from where the replaced one began.
static int16_t update_sound_source_fade(sound_source* source)
{
    if (source->fade_start == -1)
        return source->current_volume;
    int64_t elapsed = int64_t{get_real_ticks()} - source->fade_start;
    // From 0 to 256 over 30 ticks, 15 ticks in gives 0 + 256 * 15 / 30 = 128. With a duration of 0
    // and no time elapsed the test fails, so the target applies at once and the division by zero
    // is skipped.
    if (elapsed < source->fade_duration)
        return static_cast<int16_t>(source->current_volume +
                                    (source->target_volume - source->current_volume) * elapsed /
                                        source->fade_duration);
    source->current_volume = source->target_volume;
    source->fade_start = -1;
    return source->current_volume;
}

static bool within_hearing_range(const world_point3d* point, const world_point3d* listener)
{
    // Widened before subtracting, so that points far apart can't overflow. The test is a square
    // around the listener and ignores height.
    int64_t dx = int64_t{point->x} - listener->x;
    int64_t dy = int64_t{point->y} - listener->y;
    return dx >= -sound_source_hearing_range && dx <= sound_source_hearing_range &&
           dy >= -sound_source_hearing_range && dy <= sound_source_hearing_range;
}

// The faded volume at distance from the source: full within the inner
// radius, falling linearly to nothing at the outer radius.
static int32_t attenuate_sound_source_volume(int32_t volume, world_distance distance,
                                             const ambient_sound_definition* ambient)
{
    int32_t inner = ambient->inner_radius;
    int32_t outer = ambient->outer_radius;
    // These two tests leave only inner <= distance < outer for the division, so its divisor is
    // positive even when the radii are equal.
    if (distance >= outer)
        return 0;
    if (distance < inner)
        return volume;
    // Volume 256 with radii 1000 and 3000 at distance 2000 gives 256 * 1000 / 2000 = 128.
    return volume * (outer - distance) / (outer - inner);
}

void collect_audible_sound_sources(const world_point3d*           listener,
                                   audible_sound_source_procedure add, void* context)
{
    const world_point2d listener2d = {listener->x, listener->y};
    for (int16_t index = 0; index < sound_source_array.slots.highest_index; index++) {
        sound_source* source = get_sound_source(index);
        if (!source || !within_hearing_range(source->position, listener))
            continue;
        // Reached only for sources in range. A fade that runs out while the listener is away stays
        // marked as running, and jumps to its target at the first call that finds the source in
        // range again.
        int16_t                         faded = update_sound_source_fade(source);
        const ambient_sound_definition* ambient =
            get_ambient_sound_definition(source->ambient_definition);
        if (!ambient)
            continue;
        const world_point2d position = {source->position->x, source->position->y};
        int32_t             volume =
            attenuate_sound_source_volume(faded, distance2d(&position, &listener2d), ambient);
        if (volume > 0)
            add(source->position, source->ambient_definition, static_cast<int16_t>(volume),
                context);
    }
}
