// Colour fades: a fade of one of 32 types animates a colour table over time,
// writing every step into a destination table through the type's effect
// procedure. The screen uses direct-colour formats and nothing starts a fade
// yet; start-up allocates the state. Times are machine ticks (milliseconds);
// intensities are 16.16 (0x10000 full).
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "shapes/colors.h"

constexpr int16_t number_of_fade_types = 32;

enum : uint16_t
{
    fade_flag_running = 0x8000 // a fade with a duration runs
};

// The fade state, allocated at start-up. The source and destination tables
// of the running fade are kept beside it.
struct fade_state
{
    uint16_t flags;       // fade_flag_...
    int16_t  type;        // of the running fade
    int16_t  gamma_level; // -1: none
    int16_t  reserved;
    uint32_t start_time;
    uint32_t update_time;
    uint32_t unused[2];
};
static_assert(sizeof(fade_state) == 24);

// Writes source, changed by colour at the intensity, into destination.
typedef void (*fade_effect_procedure)(const color_table* source, color_table* destination,
                                      const rgb_color* color, fixed intensity);

enum : uint16_t
{
    fade_type_flag_jitter = 0x2 // random jitter on the intensity (not built)
};

// One row of the fade type table; a row without an effect is empty.
struct fade_type_definition
{
    fade_effect_procedure effect;
    rgb_color             color;
    fixed                 initial_intensity;
    fixed                 final_intensity;
    int32_t               duration; // milliseconds; 0 applies the initial intensity only
    uint16_t              flags;    // fade_type_flag_...
    int16_t               priority; // a running fade of higher priority is not replaced
};

// Start-up: allocates the state, flags clear and gamma level -1.
void              initialize_fades();
const fade_state* get_fade_state();

// Starts a fade of type from source into destination at time now, applying
// its initial intensity at once; false when the type is empty or out of
// range, a running fade has a higher priority, or a fade of this type
// started less than 500 ms ago still runs.
bool start_fade(int16_t type, const color_table* source, color_table* destination, uint32_t now);

// From 125 ms after the start: the intensity moved linearly from initial to
// final over the duration; the final intensity at the end, which ends the
// fade.
void update_fades(uint32_t now);

// Applies the running fade's final intensity at once and ends it.
void stop_fade();

bool fade_running();

// The tint effect: every component of the source's colours moved toward the
// colour by the intensity (0x10000 reaches it).
void tint_color_table(const color_table* source, color_table* destination, const rgb_color* color,
                      fixed intensity);

// Tests give a row its values (the table's rows are empty in this build).
void set_fade_type_for_testing(int16_t type, const fade_type_definition* definition);
