/*
 * Animates a colour table by calling a type's effect procedure at successive intensities.
 * start_fade records the type, the time and both tables and applies the initial intensity;
 * update_fades applies interpolated ones until the duration has passed, and stop_fade applies the
 * final one. They share one state block, and until initialize_fades has allocated it they do
 * nothing.
 */
#include "render/fades.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"

static const char* const fades_source = "fades";

// Updates start this long after a fade begins.
constexpr uint32_t fade_update_delay = 125;
// A fade of the running type is not restarted sooner than this.
constexpr uint32_t fade_restart_delay = 500;

static fade_state*        state = nullptr;
// Every step is handed these same two pointers, so both tables must stay valid until the fade
// ends.
static const color_table* fade_source_table = nullptr;
static color_table*       fade_destination_table = nullptr;

// The rows' colours, intensities and timings are not part of this build;
// every row is empty until a test fills one.
static fade_type_definition fade_types[number_of_fade_types] = {};

void initialize_fades()
{
    if (!state)
        state = static_cast<fade_state*>(allocate_block(sizeof(fade_state)));
    if (!state) {
        report_error(error_out_of_memory, fades_source, __LINE__,
                     "couldn't allocate #%d bytes for fades", static_cast<int>(sizeof(fade_state)));
        return;
    }
    // A second call reuses the block but clears it, which drops a running fade without applying
    // its final intensity.
    std::memset(state, 0, sizeof(fade_state));
    state->gamma_level = -1;
}

const fade_state* get_fade_state()
{
    return state;
}

static void apply_fade(fixed intensity)
{
    const fade_type_definition& definition = fade_types[state->type];
    definition.effect(fade_source_table, fade_destination_table, &definition.color, intensity);
}

bool start_fade(int16_t type, const color_table* source, color_table* destination, uint32_t now)
{
    if (!state || type < 0 || type >= number_of_fade_types || !fade_types[type].effect || !source ||
        !destination)
        return false;
    if (state->flags & fade_flag_running) {
        // A fade of equal priority replaces the running one.
        if (fade_types[state->type].priority > fade_types[type].priority)
            return false;
        // The unsigned difference stays right when the tick counter wraps.
        if (state->type == type && now - state->start_time < fade_restart_delay)
            return false;
    }
    state->type = type;
    state->start_time = now;
    state->update_time = now;
    fade_source_table = source;
    fade_destination_table = destination;
    apply_fade(fade_types[type].initial_intensity);
    // Without a duration the table keeps the initial intensity, and the flag of a replaced fade is
    // cleared.
    if (fade_types[type].duration > 0)
        state->flags |= fade_flag_running;
    else
        state->flags &= ~fade_flag_running;
    return true;
}

void update_fades(uint32_t now)
{
    if (!fade_running())
        return;
    const fade_type_definition& definition = fade_types[state->type];
    uint32_t                    elapsed = now - state->start_time;
    if (elapsed < fade_update_delay)
        return;
    state->update_time = now;
    // Tested before the division below, so a duration of 0 never reaches it.
    if (elapsed >= static_cast<uint32_t>(definition.duration)) {
        stop_fade();
        return;
    }
    // 64 bits hold both the difference and its product with the elapsed time. From 0x10000 to 0
    // over 1000 ms, 250 ms in: -65536 * 250 / 1000 = -16384, which gives 0xC000.
    int64_t change =
        static_cast<int64_t>(definition.final_intensity) - definition.initial_intensity;
    apply_fade(
        static_cast<fixed>(definition.initial_intensity + change * elapsed / definition.duration));
}

void stop_fade()
{
    if (!fade_running())
        return;
    apply_fade(fade_types[state->type].final_intensity);
    state->flags &= ~fade_flag_running;
}

bool fade_running()
{
    return state && (state->flags & fade_flag_running);
}

static uint16_t tint_component(uint16_t value, uint16_t target, fixed intensity)
{
    // From 0x4000 toward 0x8000 at intensity 0x8000 the value moves by 0x2000 to 0x6000.
    // Intensities outside 0 to 0x10000 can overshoot, hence the clamp.
    int64_t moved = value + ((static_cast<int64_t>(target) - value) * intensity >> 16);
    return static_cast<uint16_t>(std::clamp<int64_t>(moved, 0, 0xffff));
}

void tint_color_table(const color_table* source, color_table* destination, const rgb_color* color,
                      fixed intensity)
{
    // Source and destination may be the same table. Otherwise the copy also carries over the count
    // and the entries past it.
    if (destination != source)
        std::memcpy(destination, source, sizeof(color_table));
    int32_t count = std::clamp<int32_t>(source->count, 0, maximum_color_table_entries);
    for (int32_t i = 0; i < count; i++) {
        rgb_color& entry = destination->colors[i];
        entry.red = tint_component(entry.red, color->red, intensity);
        entry.green = tint_component(entry.green, color->green, intensity);
        entry.blue = tint_component(entry.blue, color->blue, intensity);
    }
}

void set_fade_type_for_testing(int16_t type, const fade_type_definition* definition)
{
    // A null definition empties the row again.
    if (type >= 0 && type < number_of_fade_types)
        fade_types[type] = definition ? *definition : fade_type_definition{};
}
