/*
 * Runs timed changes on placed models. new_model_effect fills a slot of the shared
 * model_effect_array from a request, and update_model_effects then advances every slot once per
 * call, through step_model_effect while time remains and end_model_effect on the last tick.
 * Effects know their model by index only and look it up again each tick, so delete_model has to
 * drop them before the model's slot can be reused. The array must have been allocated before
 * effects are started.
 */
#include "world/model_effects.h"

#include "base/data_arrays.h"
#include "scripting/map_actions.h"
#include "world/geometry_definitions.h"
#include "world/models.h"
#include "world/projectiles.h"

static data_array model_effect_array = {"model_effects", maximum_model_effects_per_map,
                                        sizeof(model_effect_data), 0, {}, nullptr, nullptr};

static constexpr int16_t unscaled = 512;

void initialize_model_effects()
{
    if (!model_effect_array.elements)
        allocate_data_array(&model_effect_array);
}

void initialize_model_effects_for_new_map()
{
    initialize_data_array(&model_effect_array);
}

void dispose_model_effects()
{
    dispose_data_array(&model_effect_array);
}

model_effect_data* get_model_effect(int16_t effect_index)
{
    if (effect_index < 0 || effect_index >= maximum_model_effects_per_map ||
        model_effect_array.slots.highest_index < 0)
        return nullptr;
    return static_cast<model_effect_data*>(get_datum_if_used(&model_effect_array, effect_index));
}

static int16_t find_effect_action(int32_t action_identifier)
{
    return action_identifier == -1
               ? int16_t{-1}
               : find_map_action_by_identifier(static_cast<uint16_t>(action_identifier));
}

// The last effect in use on the model, or -1.
static int16_t find_last_model_effect(int16_t model_index)
{
    // The search runs down from the highest slot, so with several effects on one model the highest
    // slot index wins, which need not be the effect started last.
    for (int16_t index = maximum_model_effects_per_map - 1; index >= 0; index--) {
        const model_effect_data* effect = get_model_effect(index);
        if (effect && effect->model_index == model_index)
            return index;
    }
    return -1;
}

// Surfaces with the key are found by their material index; the value is
// their transparency.
static const geometry_blocks* get_model_geometry_blocks(const model_data* model,
                                                        const geometry_definition** geometry)
{
    const model_definition* definition = get_model_definition(model->definition_index);
    *geometry = definition ? get_geometry_definition(definition->geometry_index) : nullptr;
    return *geometry ? get_geometry_blocks(definition->geometry_index) : nullptr;
}

static int16_t find_surface_value(const model_data* model, int16_t key)
{
    const geometry_definition* geometry;
    const geometry_blocks*     blocks = get_model_geometry_blocks(model, &geometry);
    for (int16_t s = 0; blocks && s < geometry->surface_count; s++)
        if (blocks->surfaces[s].material_index == key)
            return blocks->surfaces[s].transparency;
    return 0;
}

// Every model of the geometry changes with it: the surfaces are the
// geometry's.
static void set_surface_values(const model_data* model, int16_t key, int16_t value)
{
    const geometry_definition* geometry;
    const geometry_blocks*     blocks = get_model_geometry_blocks(model, &geometry);
    for (int16_t s = 0; blocks && s < geometry->surface_count; s++)
        if (blocks->surfaces[s].material_index == key)
            blocks->surfaces[s].transparency = value;
}

static void launch_effect_projectile(const model_effect_request* request, int16_t action)
{
    // NONE_TAG becomes -1 without a lookup. When no definition results, only the error is
    // reported: the effect itself is already set up and keeps running.
    const int16_t definition =
        request->projectile == NONE_TAG
            ? int16_t{-1}
            : resolve_definition_reference(&projectile_definition_group, request->projectile);
    if (definition == -1) {
        map_action_error(action);
        return;
    }
    projectile_launch launch = {};
    launch.definition_index = definition;
    launch.flags = 1;
    launch.origin = request->projectile_location;
    launch.launch_scale = 256;
    launch.owner = launch.parent = launch.source_object = launch.target_unit = -1;
    new_projectile(&launch);
}

// A retarget runs the cross-fade back from where it stands.
static void retarget_model_effect(model_effect_data* effect, model_data* model, int16_t target)
{
    // The old target becomes the start, so it has to be copied to the model before it is
    // overwritten. The elapsed time is mirrored: 10 of 30 ticks done becomes 20 of 30, which
    // leaves 10 ticks to go.
    model->permutation = effect->target_permutation;
    effect->target_permutation = model->permutation_drawn = target;
    effect->elapsed = static_cast<int16_t>(effect->duration - effect->elapsed);
}

int16_t new_model_effect(int16_t model_index, int32_t action_identifier,
                         const model_effect_request* request)
{
    const int16_t action = find_effect_action(action_identifier);
    model_data*   model = get_model(model_index);
    // The flag matters only while the model has an effect. With none running, the request goes on
    // and starts a new effect like any other. A target of -1 leaves the running effect as it is.
    if (model && (request->flags & model_effect_retarget)) {
        const int16_t running = find_last_model_effect(model_index);
        if (running != -1) {
            if (request->target_permutation != -1)
                retarget_model_effect(get_model_effect(running), model,
                                      request->target_permutation);
            return 0;
        }
    }
    // -1 is an endless effect; other negative durations are refused.
    const int16_t index =
        model && request->duration >= -1 ? new_datum(&model_effect_array) : int16_t{-1};
    // A missing model, a refused duration and a full array all end here. new_datum is reached only
    // after the first two have passed, so a refused request uses up no slot.
    if (index == -1) {
        map_action_error(action);
        return 0;
    }
    model_effect_data* effect = get_model_effect(index);
    effect->model_index = model_index;
    effect->action_identifier = action_identifier;
    effect->flags = request->flags;
    effect->duration = request->duration;
    effect->yaw_change = request->yaw_change;
    effect->pitch_change = request->pitch_change;
    const int16_t start =
        request->start_permutation != -1 ? request->start_permutation : model->permutation;
    model->permutation = start;
    effect->target_permutation =
        request->target_permutation != -1 ? request->target_permutation : start;
    model->permutation_drawn = effect->target_permutation;
    effect->surface_key = request->surface_key;
    effect->surface_start_value = find_surface_value(model, request->surface_key);
    effect->surface_end_value = request->surface_end_value;
    const bool scaled = request->flags & model_effect_scale;
    effect->scale_start = scaled ? request->scale_start : unscaled;
    effect->scale_end = scaled ? request->scale_end : unscaled;
    if (request->flags & model_effect_launch_projectile)
        launch_effect_projectile(request, action);
    return 1;
}

// start + (end - start) × elapsed / duration, in range for both ends.
static int16_t interpolate(int16_t start, int16_t end, int16_t elapsed, int16_t duration)
{
    // Scale 512 to 1024 at tick 5 of 10 gives 512 + 512 × 5 / 10 = 768. The product fits 32 bits
    // for any int16_t values, since 65535 × 32767 is below 2^31. duration must not be 0.
    return static_cast<int16_t>(start + (int32_t{end} - start) * elapsed / duration);
}

static void set_model_scale(model_data* model, int16_t scale)
{
    model->scale[0] = model->scale[1] = model->scale[2] = scale;
}

// One tick of a running effect; true when the orientation or scale changed.
static bool step_model_effect(const model_effect_data* effect, model_data* model)
{
    bool changed = false;
    if (effect->yaw_change || effect->pitch_change) {
        model->yaw = static_cast<angle>(model->yaw + effect->yaw_change);
        model->pitch = static_cast<angle>(model->pitch + effect->pitch_change);
        changed = true;
    }
    // An endless effect has no progress, so it only turns the model: the fades, the surface value
    // and the scale below are not applied to it.
    if (effect->duration == -1)
        return changed;
    // Progress is the elapsed share of 0xFFFF: tick 15 of 30 gives 32767.
    const uint16_t progress =
        static_cast<uint16_t>(int32_t{effect->elapsed} * 0xFFFF / effect->duration);
    model->effect_progress = progress;
    // Transparency: 0 opaque, 0xFFFF invisible.
    if (effect->flags & model_effect_fade_out)
        model->transparency = static_cast<int16_t>(progress);
    // ~progress is 0xFFFF - progress, so the model goes from invisible to opaque. Being tested
    // second, this wins when both fade flags are set, as it does in end_model_effect.
    if (effect->flags & model_effect_fade_in)
        model->transparency = static_cast<int16_t>(~progress);
    if (effect->surface_key != -1)
        set_surface_values(model, effect->surface_key,
                           interpolate(effect->surface_start_value, effect->surface_end_value,
                                       effect->elapsed, effect->duration));
    if (effect->flags & model_effect_scale) {
        set_model_scale(model, interpolate(effect->scale_start, effect->scale_end,
                                           effect->elapsed, effect->duration));
        changed = true;
    }
    return changed;
}

// The end of an effect: its final state, its report, and its slot freed.
static void end_model_effect(int16_t effect_index, model_effect_data* effect, model_data* model)
{
    // The last step stops short of the full duration, so the end values are written outright here.
    map_action_succeeded(find_effect_action(effect->action_identifier));
    if (effect->flags & model_effect_fade_out)
        model->transparency = static_cast<int16_t>(0xFFFF);
    if (effect->flags & model_effect_fade_in)
        model->transparency = 0;
    model->permutation = model->permutation_drawn = effect->target_permutation;
    model->effect_progress = 0;
    if (effect->surface_key != -1)
        set_surface_values(model, effect->surface_key, effect->surface_end_value);
    if (effect->flags & model_effect_scale) {
        set_model_scale(model, effect->scale_end);
        rebuild_model_transform(model);
    }
    // The index and the flag are copied out because effect points into the slot that delete_datum
    // frees. The slot goes first, so that delete_model, which drops the model's remaining effects,
    // does not meet this one again.
    const int16_t model_index = effect->model_index;
    const bool    deleting = effect->flags & model_effect_delete_at_end;
    delete_datum(&model_effect_array, effect_index);
    if (deleting)
        delete_model(model_index);
}

void update_model_effects()
{
    for (int16_t index = 0; index < maximum_model_effects_per_map; index++) {
        model_effect_data* effect = get_model_effect(index);
        model_data*        model = effect ? get_model(effect->model_index) : nullptr;
        if (!model)
            continue;
        // Time is counted before the test: with duration 3, ticks 1 and 2 step the effect and tick
        // 3 ends it. Duration 0 ends on its first tick and never reaches the divisions.
        effect->elapsed++;
        if (effect->duration == -1 || effect->elapsed < effect->duration) {
            if (step_model_effect(effect, model))
                rebuild_model_transform(model);
        } else {
            end_model_effect(index, effect, model);
        }
    }
}

void forget_model_effects_of_model(int16_t model_index)
{
    // The whole array is scanned, because a model may have several effects at once. An effect left
    // behind would act on the next model given the same index.
    for (int16_t index = 0; index < maximum_model_effects_per_map; index++) {
        const model_effect_data* effect = get_model_effect(index);
        if (effect && effect->model_index == model_index)
            delete_datum(&model_effect_array, index);
    }
}
