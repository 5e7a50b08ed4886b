#include "world/wind.h"

#include <algorithm>

#include "base/errors.h"
#include "base/world_math.h"
#include "tags/tag_files.h"

static constexpr const char* wind_source = "wind";

static const byte_swap_code wind_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte, _4byte, _4byte, _4byte, // flags, period, extra period, change per tick
    _4byte, _4byte, _4byte,         // minimum
    _4byte, _4byte, _4byte,         // range
    _4byte,                         // run time: ticks until a new target
    _4byte, _4byte, _4byte,         // run time: current
    _4byte, _4byte, _4byte,         // run time: target
    60,                             // raw
    _end_bs_array};

const byte_swap_definition wind_definition_byte_swap = {"wind definition",
                                                        sizeof(wind_definition),
                                                        wind_definition_codes};

// A breeze of up to 10 units either way in x and y, turning every 2 to 7
// seconds.
static constexpr wind_definition default_wind_definition = {
    .flags = 0,
    .period = 60,
    .random_extra_period = 150,
    .change_per_tick = 0x2000,
    .minimum = {-0xA0000, -0xA0000, 0},
    .range = {0x140000, 0x140000, 0},
    .ticks_until_new_target = 0,
    .current = {},
    .target = {},
    .raw = {}};

definition_group wind_definition_group = {.name = "wind",
                                          .group_code = 'wind',
                                          .version = 1,
                                          .maximum_count = 1,
                                          .definition_size = sizeof(wind_definition),
                                          .default_definition = &default_wind_definition,
                                          .byte_swap = &wind_definition_byte_swap};

// The map's definition slot, -1 while there is no wind.
static int16_t wind_slot = -1;

static wind_definition* get_wind()
{
    if (wind_slot == -1 || !is_definition_ready(&wind_definition_group, wind_slot))
        return nullptr;
    return static_cast<wind_definition*>(get_definition(&wind_definition_group, wind_slot));
}

static int32_t clamp_to_32_bits(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Data may ask for any range and period: products are formed in 64 bits and
// the results kept in 32.
static void draw_new_period(wind_definition* wind)
{
    int64_t period = wind->period;
    if (wind->random_extra_period > 0)
        period += (int64_t{global_random()} * wind->random_extra_period) >> 16;
    wind->ticks_until_new_target = clamp_to_32_bits(period);
}

static fixed draw_target_component(fixed minimum, fixed range)
{
    if (range < 256)
        return minimum & ~0xFF;
    int64_t steps = (int64_t{global_random()} * (range >> 8)) >> 16;
    return clamp_to_32_bits(((int64_t{minimum} >> 8) + steps) * 256);
}

// The period first, then x, y and z.
static void draw_new_target(wind_definition* wind)
{
    draw_new_period(wind);
    wind->target.i = draw_target_component(wind->minimum.i, wind->range.i);
    wind->target.j = draw_target_component(wind->minimum.j, wind->range.j);
    wind->target.k = draw_target_component(wind->minimum.k, wind->range.k);
}

// At most change away from current toward target, never past it.
static fixed ease_component(fixed current, fixed target, fixed change)
{
    const int64_t step = std::clamp(int64_t{target} - current, -int64_t{change}, int64_t{change});
    return static_cast<fixed>(current + step);
}

void initialize_wind()
{
    register_definition_group(&wind_definition_group);
    wind_slot = -1;
}

bool initialize_wind_for_new_map(tag wind_id)
{
    wind_slot = -1;
    if (wind_id == 0 || wind_id == NONE_TAG)
        return false;
    begin_definition_group(&wind_definition_group);
    // The map names a wind it must have: its absence is this map's fault.
    int16_t slot = find_tag('wind', wind_id) == -1
                       ? int16_t{-1}
                       : resolve_definition_index(&wind_definition_group, wind_id);
    if (slot == -1) {
        report_error(error_data_missing, wind_source, __LINE__, "wind definition missing.");
        end_definition_group(&wind_definition_group);
        return false;
    }
    wind_slot = slot;
    wind_definition* wind = get_wind();
    draw_new_target(wind);
    wind->current = wind->target;
    return true;
}

void dispose_wind_for_map()
{
    if (wind_slot != -1)
        end_definition_group(&wind_definition_group);
    wind_slot = -1;
}

void update_wind()
{
    wind_definition* wind = get_wind();
    if (!wind)
        return;
    // Counted down without passing below zero, whatever period data gave.
    if (wind->ticks_until_new_target <= 1)
        draw_new_target(wind);
    else
        wind->ticks_until_new_target--;
    const fixed change = std::max(wind->change_per_tick, 0);
    wind->current.i = ease_component(wind->current.i, wind->target.i, change);
    wind->current.j = ease_component(wind->current.j, wind->target.j, change);
    wind->current.k = ease_component(wind->current.k, wind->target.k, change);
}

const fixed_vector3d* get_wind_vector()
{
    const wind_definition* wind = get_wind();
    return wind ? &wind->current : nullptr;
}

const wind_definition* get_wind_definition()
{
    return get_wind();
}
