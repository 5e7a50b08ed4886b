// Model effects: changes of a placed model over time on behalf of the map
// actions (a bridge that falls, a door that opens): turning it at a constant
// rate, cross-fading it to another permutation, fading it, scaling it,
// animating a value of some of its geometry's surfaces, deleting it at the
// end and launching a projectile at the start. An effect that ends reports
// success to the map action that started it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/string_functions.h"
#include "base/world_types.h"

constexpr int16_t maximum_model_effects_per_map = 16;

// Effect flags.
enum : int16_t
{
    model_effect_fade_out = 0x1, // the model vanishes: transparency follows the progress
    model_effect_fade_in = 0x2,  // the model appears
    model_effect_delete_at_end = 0x4,
    model_effect_scale = 0x8,
    model_effect_launch_projectile = 0x10,
    model_effect_retarget = 0x20 // only retarget a running effect
};

// The request a map action builds, 44 bytes.
struct model_effect_request
{
    int16_t       flags;
    int16_t       duration; // ticks, -1 endless
    angle         yaw_change;   // per tick
    angle         pitch_change; // per tick
    int16_t       target_permutation; // -1 keep
    uint8_t       raw0[2];
    int16_t       start_permutation; // -1 the model's current one
    uint8_t       raw1[2];
    int16_t       surface_key; // -1 none
    uint8_t       raw2[2];
    int16_t       surface_end_value;
    int16_t       scale_start; // 512 = 1
    int16_t       scale_end;
    uint8_t       raw3[2];
    world_point3d projectile_location;
    tag           projectile;
};
static_assert(sizeof(model_effect_request) == 44);
static_assert(offsetof(model_effect_request, start_permutation) == 12);
static_assert(offsetof(model_effect_request, surface_end_value) == 20);
static_assert(offsetof(model_effect_request, projectile_location) == 28);

struct model_effect_data
{
    int16_t identifier; // 0 free
    int16_t model_index;
    int32_t action_identifier; // -1 none
    int16_t elapsed;
    int16_t flags;
    int16_t duration; // -1 endless
    angle   yaw_change;
    angle   pitch_change;
    int16_t target_permutation;
    int16_t surface_key; // -1 none
    int16_t surface_start_value;
    int16_t surface_end_value;
    int16_t scale_start;
    int16_t scale_end;
};

// Start-up allocates the array; a new map and dispose empty it.
void initialize_model_effects();
void initialize_model_effects_for_new_map();
void dispose_model_effects();

// Starts an effect on a model for a map action (its identifier, -1 none);
// 1 when one was started, 0 else (a retarget of a running effect answers 0).
int16_t new_model_effect(int16_t model_index, int32_t action_identifier,
                         const model_effect_request* request);

// Per tick: advances the effects.
void update_model_effects();

// An effect in use, or null.
model_effect_data* get_model_effect(int16_t effect_index);

// Called by delete_model: the model's effects go without a report.
void forget_model_effects_of_model(int16_t model_index);
