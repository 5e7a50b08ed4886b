/*
 * Scatters units around a centre, and runs gates ("knots") that bring waves of units in and send
 * them out. A gate's state lives as raw bytes in its action: a run loads or builds it, takes at
 * most one step and stores it. An idle gate brings in the head of its waves queue once no unit
 * stands in it; after the duration that wave moves to the outgoing queue. Two linked gates then
 * gather the units standing in them and send out together. A wave sent out goes on to its
 * follow-up gate or back to the outgoing queue.
 */
#include "scripting/procedures/wave_procedures.h"

#include "base/world_math.h"
#include "game/game_data.h"
#include "render/camera_modes.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"
#include "scripting/procedures/unit_order_procedures.h"
#include "units/monster_commands.h"
#include "units/monsters.h"
#include "world/markers.h"
#include "world/model_animations.h"
#include "world/model_effects.h"
#include "world/models.h"
#include "world/objects.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace {

constexpr int16_t maximum_wanderers = maximum_command_units;

} // namespace

// Each unit gets an order of its own, as its target is its own random point. A missing centre or
// radius returns 0 before an order is issued.
int16_t wander_action_proc(int16_t action_index)
{
    int16_t       units[maximum_wanderers];
    const int16_t count = get_map_action_units(action_index, 'subj', units, maximum_wanderers);
    if (count == 0)
        return 0;
    world_point2d centre;
    if (!get_map_action_parameter_point2d(action_index, 'cent', &centre, 0)) {
        map_action_debug_message("missing centerpoint");
        return 0;
    }
    int32_t radius = 0;
    if (!get_map_action_parameter_long(action_index, 'radi', map_action_parameter_world_distance,
                                       &radius, 0)) {
        map_action_debug_message("no random radius");
        return 0;
    }
    const int32_t               issuer = get_map_action_issuer(action_index);
    const movement_command_data data = {};
    for (int16_t n = 0; n < count; n++) {
        // Direction and distance are drawn in two statements, which fixes the order of the draws;
        // swapping them would send units elsewhere for the same random sequence.
        const angle   direction = global_random();
        const int32_t r = global_random();
        // A radius of 0 or less sends every unit to the centre itself.
        const int64_t distance = radius > 0 ? r % radius : 0;
        // The products are 64-bit, and the shift removes the scale of the sine and cosine. With a
        // radius of 512, a draw of 1300 gives a distance of 276. The distance is drawn directly
        // and not weighted by area, so points lie denser near the centre.
        const world_point2d point =
            clamp_to_map(centre.x + ((distance * cosine_of(direction)) >> TRIG_SHIFT),
                         centre.y + ((distance * sine_of(direction)) >> TRIG_SHIFT));
        issue_movement_command(issuer, &data, 1, &units[n], 1, &point);
    }
    return map_action_status_succeeded;
}

// ---- 'knot' ----

namespace {

constexpr int16_t maximum_knot_models = 5;
// Capacity of each queue. It is part of the stored layout, so changing it shifts the fields behind
// the first queue.
constexpr int16_t maximum_knot_waves = 16;
constexpr int16_t maximum_wave_units = 400;
// Caps both the scan of a gate and the list written into a wave; units beyond the first 32 in slot
// order are not gathered.
constexpr int16_t maximum_gathered_units = 32;
// The permutation a gate's models show while a teleport lasts, above their
// own.
constexpr int16_t teleport_permutation_offset = 4;

// The two busy states work on waves.entries[0], which stays in the queue until the duration is
// over and the state is finished.
enum : int16_t
{
    knot_idle = 0,
    knot_bringing_in = 1,
    knot_sending_out = 2
};

struct knot_wave
{
    int16_t wave_action;   // identifier
    int16_t follow_up;     // identifier, -1 none
    int16_t linked_knot;   // the knot it was gathered for, -1 none
};

// A first-in, first-out queue held flat, so that it can be stored with the state: entries 0 to
// count - 1 are in use, the oldest first.
struct knot_wave_queue
{
    knot_wave entries[maximum_knot_waves];
    int16_t   count;
};

// The gate's private state, 264 bytes in '#glo'.
struct knot_state
{
    int16_t         action_index;
    world_point2d   centre;
    int32_t         radius;
    int16_t         state; // knot_...
    // Nonzero when an idle gate looks for an exchange with its linked gate, 0 when it brings in
    // from waves.
    int32_t         out_mode;
    int32_t         state_start; // game time
    int32_t         duration;    // ticks
    int32_t         model_count;
    int16_t         models[maximum_knot_models];
    int16_t         permutations[maximum_knot_models];
    int16_t         start_action; // identifier, -1 none
    knot_wave_queue waves;
    knot_wave_queue outgoing;
    int16_t         next_knot; // action index, -1 none
    int32_t         centre_by_box;
    int32_t         wave_centre_by_box;
};
// The block is stored as raw bytes, so these checks pin its layout. A queue is 16 entries of 6
// bytes and a 2-byte count, 98 bytes in all: waves at 58 puts outgoing at 156, and next_knot at
// 254 is followed by centre_by_box at 256.
static_assert(sizeof(knot_state) == 264);
static_assert(offsetof(knot_state, waves) == 58);
static_assert(offsetof(knot_state, outgoing) == 156);
static_assert(offsetof(knot_state, centre_by_box) == 256);

// The action an identifier of the state names; -1 for none.
int16_t find_listed_action(int16_t identifier)
{
    // The cast restores identifiers above 32767, which a signed field holds as negative numbers:
    // 40000 is kept as -25536 and looked up as 40000 again.
    return identifier == -1 ? int16_t{-1} : find_map_action_by_identifier(uint16_t(identifier));
}

bool read_knot_state(int16_t action_index, knot_state* state)
{
    // Index -1 reads as "no state", so a result of find_listed_action can be passed straight in.
    return action_index != -1 && get_map_action_private_data(action_index, '#glo', sizeof *state, state);
}

void store_knot_state(const knot_state& state)
{
    // The target is the action named inside the state, so action_index must be right before the
    // call; the action procedure sets it after loading its own state and the linked one.
    set_map_action_parameter(state.action_index, '#glo', map_action_parameter_string,
                             sizeof state, &state);
}

// Appends to a queue; false, nothing written, when it is full.
bool push_wave(knot_wave_queue* queue, const knot_wave& wave)
{
    if (queue->count >= maximum_knot_waves)
        return false;
    queue->entries[queue->count++] = wave;
    return true;
}

// The queue must not be empty, since count is lowered unchecked. Lowering it first makes the last
// step of the loop copy the old last entry and not read beyond it.
knot_wave pop_wave(knot_wave_queue* queue)
{
    const knot_wave first = queue->entries[0];
    queue->count--;
    for (int16_t n = 0; n < queue->count; n++)
        queue->entries[n] = queue->entries[n + 1];
    return first;
}

// Gathers points into a mean or a bounding box.
struct point_gathering
{
    int64_t       sum_x = 0, sum_y = 0;
    int32_t       count = 0;
    world_point2d low = {}, high = {};

    void add(world_point2d point)
    {
        // The first point seeds the box; comparing it with the zero corners would stretch the box
        // to the map's origin.
        low = count ? world_point2d{std::min(low.x, point.x), std::min(low.y, point.y)} : point;
        high = count ? world_point2d{std::max(high.x, point.x), std::max(high.y, point.y)} : point;
        sum_x += point.x;
        sum_y += point.y;
        count++;
    }
    // The two centres differ for uneven groups: x values of 0, 0 and 90 have a mean of 30 and a
    // box centre of 45. With no points both give 0, 0.
    world_point2d centre(bool by_box) const
    {
        if (by_box)
            return {int32_t((int64_t{low.x} + high.x) / 2), int32_t((int64_t{low.y} + high.y) / 2)};
        return count ? world_point2d{int32_t(sum_x / count), int32_t(sum_y / count)}
                     : world_point2d{0, 0};
    }
};

// The gate's models from 'mode', then the current models of 'anim', at most
// five in all.
int32_t read_knot_models(int16_t action_index, int16_t* models)
{
    int16_t       identifiers[maximum_knot_models];
    const int16_t listed = int16_t(get_map_action_parameter_elements(
        action_index, 'mode', map_action_parameter_model_identifier, identifiers,
        maximum_knot_models));
    int16_t count = model_identifiers_to_indexes(identifiers, models, listed);
    // identifiers can be reused here because the first list has already been turned into indexes.
    const int16_t animations_listed = int16_t(get_map_action_parameter_elements(
        action_index, 'anim', map_action_parameter_model_animation_identifier, identifiers,
        maximum_knot_models));
    int16_t       animations[maximum_knot_models];
    const int16_t animation_count =
        model_animation_identifiers_to_indexes(identifiers, animations, animations_listed);
    for (int16_t n = 0; n < animation_count && count < maximum_knot_models; n++) {
        const int16_t model = get_model_animation(animations[n])->model_index;
        if (get_model(model))
            models[count++] = model;
    }
    return count;
}

// Centre and radius from the models: their mean position or the centre of
// their boxes, and the largest distance from it to the boxes' sides.
void place_knot(knot_state* state)
{
    point_gathering positions;
    world_point2d   low = {}, high = {};
    for (int32_t n = 0; n < state->model_count; n++) {
        world_point2d position;
        get_model_position(state->models[n], &position);
        positions.add(position);
        const model_data* model = get_model(state->models[n]);
        const world_point2d box_low = {model->box[0].x, model->box[0].y};
        const world_point2d box_high = {model->box[1].x, model->box[1].y};
        low = n ? world_point2d{std::min(low.x, box_low.x), std::min(low.y, box_low.y)} : box_low;
        high = n ? world_point2d{std::max(high.x, box_high.x), std::max(high.y, box_high.y)}
                 : box_high;
    }
    state->centre = state->centre_by_box
                        ? world_point2d{int32_t((int64_t{low.x} + high.x) / 2),
                                        int32_t((int64_t{low.y} + high.y) / 2)}
                        : positions.centre(false);
    // Reaches the farthest side along one axis, not the corners: boxes spanning 0 to 200 by 0 to
    // 100 around a centre of (100, 50) give 100. A mean centre at x = 50 would give 150.
    const int64_t extent = std::max({int64_t{state->centre.x} - low.x, int64_t{high.x} - state->centre.x,
                                     int64_t{state->centre.y} - low.y, int64_t{high.y} - state->centre.y});
    state->radius = int32_t(std::clamp<int64_t>(extent, 0, INT32_MAX));
}

// The state of the first run; false (with "no models!") when the gate has
// none.
bool build_knot_state(int16_t action_index, knot_state* state)
{
    *state = {};
    state->action_index = action_index;
    state->model_count = read_knot_models(action_index, state->models);
    if (state->model_count == 0) {
        map_action_debug_warning("no models!");
        return false;
    }
    // Kept so that show_knot_models can work from the original value; taking the permutation shown
    // at the time could add the offset twice.
    for (int32_t n = 0; n < state->model_count; n++)
        state->permutations[n] = get_model(state->models[n])->permutation;
    state->centre_by_box = map_action_flag_present(action_index, 'knce');
    state->wave_centre_by_box = map_action_flag_present(action_index, 'wace');
    place_knot(state);
    // Read after place_knot so that explicit values replace the measured ones. A given centre does
    // not change the radius, which stays as measured from the models' own centre unless 'radi' is
    // given too.
    get_map_action_parameter_long(action_index, 'radi', map_action_parameter_world_distance,
                                  &state->radius, 0);
    get_map_action_parameter_point2d(action_index, 'cent', &state->centre, 0);

    int16_t next = -1;
    state->next_knot = -1;
    if (get_map_action_parameter_short(action_index, 'next', map_action_parameter_action_identifier,
                                       &next, 0)) {
        state->next_knot = find_listed_action(next);
        // A gate linked to itself would exchange with itself: no link.
        if (state->next_knot == action_index) {
            map_action_debug_warning("knot linked to itself");
            state->next_knot = -1;
        }
    }
    state->out_mode = map_action_flag_present(action_index, '_out') || state->next_knot != -1;

    // One slot more than a queue holds, so that a 17th wave shows in the count and can be
    // reported.
    int16_t       waves[maximum_knot_waves + 1], follow_ups[maximum_knot_waves];
    const int16_t wave_count = int16_t(get_map_action_parameter_elements(
        action_index, 'wave', map_action_parameter_action_identifier, waves, maximum_knot_waves + 1));
    const int16_t follow_up_count = int16_t(get_map_action_parameter_elements(
        action_index, 'acow', map_action_parameter_action_identifier, follow_ups,
        maximum_knot_waves));
    if (wave_count > maximum_knot_waves)
        map_action_debug_warning("more than %d waves", maximum_knot_waves);
    // A linked gate starts in out mode, so its waves wait in the outgoing queue for an exchange;
    // an unlinked gate queues them to be brought in.
    knot_wave_queue* queue = state->next_knot == -1 ? &state->waves : &state->outgoing;
    // Follow-ups pair with waves by position: with three waves and two follow-ups, the third wave
    // gets -1. The bound equals the capacity of the still empty queue, so no push fails.
    for (int16_t n = 0; n < std::min(wave_count, maximum_knot_waves); n++)
        push_wave(queue, {waves[n], n < follow_up_count ? follow_ups[n] : int16_t{-1}, -1});
    if (wave_count == 0 && !state->out_mode)
        map_action_debug_message("nothing to bring in!");

    int32_t seconds = 0;
    if (!get_map_action_parameter_long(action_index, 'dura', map_action_parameter_fixed, &seconds, 0))
        map_action_debug_message("no duration");
    // Seconds in 1/65536 become ticks at 30 a second: 2.5 seconds is 163840, and 163840 * 30 /
    // 65536 = 75. A negative duration becomes 0.
    state->duration = int32_t(std::clamp<int64_t>(int64_t{seconds} * 30 / 65536, 0, INT32_MAX));
    state->start_action = -1;
    get_map_action_parameter_short(action_index, 'strt', map_action_parameter_action_identifier,
                                   &state->start_action, 0);
    return true;
}

// Alive units standing within the radius of the centre, at most 32.
int16_t find_units_in_knot(const knot_state& state, int16_t* units)
{
    int16_t       count = 0;
    const int64_t radius = state.radius;
    for (int16_t unit = 0; unit < get_monster_slot_count() && count < maximum_gathered_units; unit++) {
        const monster_data* monster = get_monster(unit);
        const object_data*  object = monster ? get_object(monster->object) : nullptr;
        if (!object || object->vitality <= 0 || (monster->flags & monster_flag_out_of_play))
            continue;
        const int64_t dx = int64_t{object->position.x} - state.centre.x;
        const int64_t dy = int64_t{object->position.y} - state.centre.y;
        // The checks per axis are more than a shortcut: with both differences within a 32-bit
        // radius, the squares and their sum fit in 64 bits. The rim counts as inside, and a
        // negative radius holds no unit.
        if (std::abs(dx) <= radius && std::abs(dy) <= radius && dx * dx + dy * dy <= radius * radius)
            units[count++] = unit;
    }
    return count;
}

// The unit a marker made, else -1. A unit sent out through another gate is
// still the marker's and travels with it.
int16_t get_unit_of_marker(const marker_data* marker)
{
    // The slot may have passed to another unit since the marker recorded it; comparing identifiers
    // tells the two apart.
    const monster_data* monster = get_monster(marker->created_index);
    return monster && monster->identifier == uint16_t(marker->created_identifier)
               ? marker->created_index
               : int16_t{-1};
}

world_point2d move_point(world_point2d point, int64_t dx, int64_t dy)
{
    return clamp_to_map(point.x + dx, point.y + dy);
}

// Moves the wave's markers and units onto the knot and brings them into
// play.
void bring_wave_in(const knot_state& state, int16_t wave_action)
{
    int16_t       identifiers[maximum_wave_units];
    const int16_t count = int16_t(get_map_action_parameter_elements(
        find_listed_action(wave_action), 'subj',
        map_action_parameter_monster_identifier, identifiers, maximum_wave_units));
    // The first pass finds the wave's centre, from the units that exist and from the markers of
    // the others. It must be complete before anything moves, or moved members would distort it.
    point_gathering positions;
    for (int16_t n = 0; n < count; n++)
        if (const marker_data* marker = find_marker(marker_type_unit, identifiers[n])) {
            const int16_t unit = get_unit_of_marker(marker);
            const world_point3d& position =
                unit == -1 ? marker->position : get_object(get_monster(unit)->object)->position;
            positions.add({position.x, position.y});
        }
    if (positions.count == 0)
        return;
    const world_point2d wave_centre = positions.centre(state.wave_centre_by_box);
    // One shift for the whole wave keeps its formation. With a wave centre of (1000, 1000) and a
    // gate at (4000, 2500), a unit at (1100, 950) goes to (4100, 2450); members clamped at the
    // map's edge lose their spacing.
    const int64_t       dx = int64_t{state.centre.x} - wave_centre.x;
    const int64_t       dy = int64_t{state.centre.y} - wave_centre.y;
    for (int16_t n = 0; n < count; n++) {
        marker_data* marker = find_marker(marker_type_unit, identifiers[n]);
        if (!marker)
            continue;
        const int16_t unit = get_unit_of_marker(marker);
        if (unit == -1) {
            const world_point2d moved = move_point({marker->position.x, marker->position.y}, dx, dy);
            marker->position.x = moved.x;
            marker->position.y = moved.y;
        } else {
            const int16_t object_index = get_monster(unit)->object;
            object_data*  object = get_object(object_index);
            // The object leaves its cell while it still has the old position and enters one with
            // the new, so the cell lists agree with where objects stand.
            remove_object_from_cell(object_index);
            const world_point2d moved = move_point({object->position.x, object->position.y}, dx, dy);
            object->position.x = moved.x;
            object->position.y = moved.y;
            add_object_to_cell(object_index);
        }
    }
    // Follows the moves, so that the units come into play at the gate and not at their former
    // places.
    for (int16_t n = 0; n < count; n++)
        activate_unit_marker(identifiers[n], 1);
}

void send_wave_out(int16_t wave_action)
{
    int16_t       identifiers[maximum_wave_units];
    const int16_t count = int16_t(get_map_action_parameter_elements(
        find_listed_action(wave_action), 'subj',
        map_action_parameter_monster_identifier, identifiers, maximum_wave_units));
    for (int16_t n = 0; n < count; n++)
        deactivate_unit_marker(identifiers[n], 1);
}

// The models show their teleport permutation for the duration, or their own
// again.
void show_knot_models(const knot_state& state, bool teleporting)
{
    for (int32_t n = 0; n < state.model_count; n++) {
        model_effect_request request = {};
        // The request's duration has 16 bits, so 40000 ticks are cut to 32767 instead of wrapping;
        // the state itself still lasts the full 40000.
        request.duration = int16_t(std::min(state.duration, int32_t{INT16_MAX}));
        // A model whose own permutation is 2 goes to 6 while the teleport lasts and back to 2
        // afterwards.
        request.target_permutation = int16_t(state.permutations[n] +
                                             (teleporting ? teleport_permutation_offset : 0));
        request.start_permutation = -1;
        request.surface_key = -1;
        request.scale_start = request.scale_end = 512;
        request.projectile = NONE_TAG;
        new_model_effect(state.models[n], -1, &request);
    }
}

// Both busy states act on the head of waves, so that queue must hold an entry before either is
// started.
void start_knot_state(knot_state* state, int16_t next_state)
{
    if (next_state == knot_bringing_in)
        bring_wave_in(*state, state->waves.entries[0].wave_action);
    else if (next_state == knot_sending_out)
        send_wave_out(state->waves.entries[0].wave_action);
    // Reads the old state, so it must come before the assignment that follows; going from idle to
    // idle starts no effect.
    if (next_state != knot_idle || state->state != knot_idle)
        show_knot_models(*state, next_state != knot_idle);
    state->state = next_state;
    state->state_start = current_game_data->game_time;
}

// Gives the wave of the head of a knot's outgoing queue the units standing
// in it and queues it to be sent out.
void gather_outgoing_wave(knot_state* state, const knot_state& linked)
{
    int16_t units[maximum_gathered_units], identifiers[maximum_gathered_units];
    const int16_t count = find_units_in_knot(*state, units);
    for (int16_t n = 0; n < count; n++)
        identifiers[n] = int16_t(get_monster(units[n])->identifier);
    knot_wave wave = pop_wave(&state->outgoing);
    // Replaces the wave action's 'subj' list, so a later send_wave_out or bring_wave_in for this
    // wave works on the units found here. The list is empty when only the other gate holds units.
    set_map_action_parameter(find_listed_action(wave.wave_action), 'subj',
                             map_action_parameter_monster_identifier, count, identifiers);
    wave.linked_knot = linked.action_index;
    push_wave(&state->waves, wave);
}

void exchange_units(knot_state* state, knot_state* linked)
{
    int16_t units[maximum_gathered_units];
    // The conditions for both gates are checked before anything changes, so an exchange happens on
    // both sides or not at all. They also ensure that pop_wave finds an entry and push_wave finds
    // room.
    if (state->state != knot_idle || linked->state != knot_idle || state->outgoing.count == 0 ||
        linked->outgoing.count == 0 || state->waves.count >= maximum_knot_waves ||
        linked->waves.count >= maximum_knot_waves)
        return;
    if (find_units_in_knot(*state, units) == 0 && find_units_in_knot(*linked, units) == 0)
        return;
    // Both gates are gathered before either sends, so both lists are taken before the exchange
    // puts a unit out of play.
    gather_outgoing_wave(state, *linked);
    gather_outgoing_wave(linked, *state);
    start_knot_state(state, knot_sending_out);
    start_knot_state(linked, knot_sending_out);
}

bool has_lasted(const knot_state& state)
{
    // Strictly greater: with a duration of 75, a state begun at tick 1000 ends at 1076, and a
    // duration of 0 still lasts until the next tick.
    return int64_t{current_game_data->game_time} - state.state_start > state.duration;
}

// The wave just brought in leaves for the outgoing queue; a full queue
// drops it rather than write past the state.
void finish_bringing_in(knot_state* state)
{
    activate_map_action(find_listed_action(state->waves.entries[0].wave_action));
    if (!push_wave(&state->outgoing, state->waves.entries[0]))
        map_action_debug_warning("outgoing queue full");
    pop_wave(&state->waves);
    start_knot_state(state, knot_idle);
    // A linked gate turns from bringing in to exchanging; finish_sending_out turns it back.
    if (state->next_knot != -1)
        state->out_mode = 1;
}

// The wave sent out goes on to its follow-up when that is a knot with room,
// else back to this knot's outgoing queue.
void finish_sending_out(knot_state* state)
{
    const knot_wave wave = state->waves.entries[0];
    activate_map_action(find_listed_action(wave.wave_action));
    knot_state    follow_up;
    const int16_t follow_up_index =
        find_listed_action(wave.follow_up);
    // The gate itself is excluded because the caller holds its state in memory and stores it
    // afterwards, which would overwrite a wave added here. push_wave changes a local copy, which
    // is written back only when the push succeeded.
    if (follow_up_index != state->action_index && read_knot_state(follow_up_index, &follow_up) &&
        push_wave(&follow_up.waves, wave))
        store_knot_state(follow_up);
    else if (!push_wave(&state->outgoing, wave))
        map_action_debug_warning("outgoing queue full");
    pop_wave(&state->waves);
    state->out_mode = 0;
    start_knot_state(state, knot_idle);
}

} // namespace

int16_t monster_waves_action_proc(int16_t action_index)
{
    knot_state state;
    if (!read_knot_state(action_index, &state) && !build_knot_state(action_index, &state))
        return map_action_status_done;
    // The state names its own action: a copied action keeps its own.
    state.action_index = action_index;
    const datum_identifier own = get_map_action_identifier(action_index);
    int16_t                status = 0;
    knot_state             linked;
    if (state.state == knot_idle && !state.out_mode) {
        int16_t units[maximum_gathered_units];
        if (state.waves.count == 0) {
            map_action_debug_message("no waves queued");
            // An unlinked gate with an empty queue is finished. A linked one returns 0 instead,
            // since another gate may still hand it a wave as a follow-up.
            if (state.next_knot == -1)
                status = map_action_status_succeeded | map_action_status_done;
        } else if (find_units_in_knot(state, units) == 0) {
            start_knot_state(&state, knot_bringing_in);
            trigger_map_action(find_listed_action(state.start_action));
        }
    } else if (state.state == knot_idle && state.next_knot != -1 &&
               read_knot_state(state.next_knot, &linked)) {
        // Set before storing, because store_knot_state writes to the action named in the state.
        // Until the linked gate has a stored state of its own, this branch is not entered and the
        // gate waits.
        linked.action_index = state.next_knot;
        exchange_units(&state, &linked);
        store_knot_state(linked);
    } else if (state.state == knot_bringing_in && has_lasted(state)) {
        finish_bringing_in(&state);
    } else if (state.state == knot_sending_out && has_lasted(state)) {
        finish_sending_out(&state);
    }
    // The start action may delete the gate itself.
    if (get_map_action_identifier(action_index) == own)
        store_knot_state(state);
    return status;
}
