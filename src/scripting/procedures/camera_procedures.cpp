/*
 * Carries out four kinds of map action: camera control, particle system settings, orders to pick
 * up objects, and the showing or hiding of items. Camera control keeps a record here between
 * calls: observer_mode_action_proc sets the mode through take_camera, which for a flight stores
 * start, goal and step count in camera_move. After that, step_scripted_camera_move places the
 * observer from this record, once per call, until the steps are used up. The other three read
 * their parameters and finish within one call.
 */
#include "scripting/procedures/camera_procedures.h"

#include "base/world_math.h"
#include "game/game_data.h"
#include "render/camera_modes.h"
#include "render/observer.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"
#include "scripting/procedures/unit_order_procedures.h"
#include "units/monster_commands.h"
#include "units/monsters.h"
#include "world/objects.h"
#include "world/particle_systems.h"
#include "world/projectiles.h"

#include <algorithm>

namespace {

// The one scripted flight, kept between ticks.
struct scripted_camera_move
{
    world_point2d start;
    int32_t       start_height;
    // Set to 0 at each start, so z blends from start_height to 0 over the flight.
    int32_t       end_height;
    angle         start_facing;
    world_point2d destination;
    angle         destination_facing;
    // The divisor of the flight. counter runs from 0 to steps inclusive, so a flight takes steps +
    // 1 calls, and a counter above steps means it is over.
    int32_t       steps;
    int32_t       counter;
    // When set, the end of the flight leaves the camera mode as it is.
    bool          keep_control;
};

// Zeroed, so steps is 0 and nothing moves before the first flight. A new flight overwrites one
// under way and starts from where the camera is then.
scripted_camera_move camera_move = {};

constexpr int16_t        maximum_subjects = 400;
constexpr int16_t        maximum_picked_objects = 20;
constexpr int16_t        maximum_revealed_items = 16;
constexpr world_distance default_step_distance = 32;
// Multiplied by 64 before use, so the default turn is 512 angle units a step.
constexpr int32_t        default_step_turn = 8;
constexpr world_distance subject_view_distance = 5120;
// Beyond this distance (in eighths) a flight counts its steps in eighths,
// keeping the step count small.
constexpr int32_t long_flight_distance = 1920;
// Modes past 14 would shift beyond the 16-bit mode bits.
constexpr int32_t highest_camera_mode = 14;

// Zero and negative values fall back to the default too, because the callers divide by the result.
int32_t read_positive(int16_t action_index, tag name, int16_t type, int32_t otherwise)
{
    int32_t value = otherwise;
    get_map_action_parameter_long(action_index, name, type, &value, 0);
    return value > 0 ? value : otherwise;
}

// Seconds in 16.16 to ticks, truncated; otherwise when absent.
int32_t read_seconds_as_ticks(int16_t action_index, tag name, int32_t otherwise)
{
    int32_t seconds = 0;
    if (!get_map_action_parameter_long(action_index, name, map_action_parameter_fixed, &seconds,
                                       0))
        return otherwise;
    // 2.5 seconds is 163840, and 163840 × 30 >> 16 gives 75 ticks. The 64-bit product keeps long
    // times from overflowing.
    return int32_t((int64_t{seconds} * 30) >> 16);
}

void start_scripted_camera_move(int16_t action_index, world_point2d destination,
                                angle destination_facing)
{
    const observer_position* position = get_observer_position();
    scripted_camera_move&    move = camera_move;
    move.start = {position->location.x, position->location.y};
    move.start_height = position->location.z;
    move.end_height = 0;
    move.start_facing = position->facing;
    move.destination = destination;
    move.destination_facing = destination_facing;
    int32_t line = read_positive(action_index, 'line', map_action_parameter_world_distance,
                                 default_step_distance);
    const int64_t turn = int64_t{read_positive(action_index, 'angu', map_action_parameter_integer,
                                               default_step_turn)} *
                         64;
    int32_t             distance = distance2d(&move.start, &destination);
    const world_point2d small_start = {move.start.x / 8, move.start.y / 8};
    const world_point2d small_destination = {destination.x / 8, destination.y / 8};
    const int32_t       small_distance = distance2d(&small_start, &small_destination);
    // In full units this means flights of more than about 15360. Distance and line shrink
    // together: 16000 at 32 becomes 2000 at 4, still 500 steps. A line below 8 would become zero,
    // a bad divisor, and is held at 1.
    if (small_distance > long_flight_distance) {
        distance = small_distance;
        line = std::max(line / 8, 1);
    }
    const int64_t by_angle = angle_difference(move.start_facing, destination_facing) / turn;
    // Whichever needs more steps decides. 3200 units at 32 need 100 steps and a turn of 16384 at
    // 512 needs 32, so the flight has 100. The 1 covers a camera already at its goal.
    move.steps = int32_t(std::max<int64_t>({distance / line, by_angle, 1}));
    const int32_t ticks = read_seconds_as_ticks(action_index, 'time', -1);
    // A 'time' too short for the steps turns the flight into a cut: one call at the start, the
    // next at the destination. A longer 'time' leaves the steps as computed.
    if (ticks != -1 && ticks < move.steps)
        move.steps = 1;
    move.counter = 0;
}

// The destination and facing of a flight to the subject, false unless
// 'subj' names exactly one unit.
bool aim_at_subject(int16_t action_index, world_point2d* destination, angle* facing)
{
    int16_t units[maximum_subjects];
    if (get_map_action_units(action_index, 'subj', units, maximum_subjects) != 1)
        return false;
    const world_point3d& unit = get_object(get_monster(units[0])->object)->position;
    const world_point3d& camera = get_observer_position()->location;
    world_point3d        seen_from;
    // The point lies on the line between unit and camera, so the facing taken from the camera's
    // present place still looks at the unit on arrival. Its height is not used.
    point_at_distance_toward(&unit, subject_view_distance, &camera, &seen_from);
    *destination = clamp_to_map(seen_from.x, seen_from.y);
    *facing = arctangent(int32_t(int64_t{unit.x} - camera.x), int32_t(int64_t{unit.y} - camera.y));
    return true;
}

// Takes the camera into the mode (scripted: a flight); false when the
// parameters do not allow it and the player has the camera back.
bool take_camera(int16_t action_index)
{
    int32_t mode = 0;
    if (!get_map_action_parameter_long(action_index, 'mode', map_action_parameter_integer, &mode,
                                       0) ||
        mode < 0 || mode > highest_camera_mode) {
        set_camera_mode(0);
        return false;
    }
    // The parameter is a bit number: mode 1 gives 2, and that one alone goes on to set up a
    // flight. The mode is set before the flight is known to be possible, so a failure below has to
    // undo it.
    set_camera_mode(int16_t(1 << mode));
    if (mode != 1)
        return true;
    camera_move.keep_control = map_action_flag_present(action_index, 'drco');
    world_point2d destination = {};
    angle         facing = 0;
    int16_t       given_facing = 0;
    bool          aimed = false;
    // The presence of 'subj' settles the source: if it does not name exactly one unit, 'dest' and
    // 'faci' are not tried. Without 'subj' both of those are required.
    if (find_map_action_parameter(nullptr, action_index, 0, 'subj',
                                  map_action_parameter_monster_identifier)) {
        aimed = aim_at_subject(action_index, &destination, &facing);
    } else {
        aimed = get_map_action_parameter_point2d(action_index, 'dest', &destination, 0) &&
                get_map_action_parameter_short(action_index, 'faci', map_action_parameter_angle,
                                               &given_facing, 0);
        facing = angle(given_facing);
    }
    if (!aimed) {
        set_camera_mode(0);
        return false;
    }
    start_scripted_camera_move(action_index, destination, facing);
    return true;
}

// The item kind an object on the ground stands for, NONE_TAG for others.
tag get_item_tag(const object_data* object)
{
    return get_definition_tag(&projectile_definition_group,
                              get_object_projectile_definition(object));
}

} // namespace

void step_scripted_camera_move()
{
    observer_position*    position = get_observer_position_for_writing();
    scripted_camera_move& move = camera_move;
    // No flight under way (none started, or one ended with the script
    // keeping the camera): the camera stays where it is.
    if (!position || move.steps <= 0 || move.counter > move.steps)
        return;
    // Every position is worked out from the start, so rounding does not add up. From 1000 to 2000
    // in 4 steps, x is 1000, 1250, 1500, 1750 and 2000 over five calls.
    const double          f = double(move.counter) / double(move.steps);
    position->location.x =
        int32_t(move.start.x + int64_t(f * double(int64_t{move.destination.x} - move.start.x)));
    position->location.y =
        int32_t(move.start.y + int64_t(f * double(int64_t{move.destination.y} - move.start.y)));
    position->location.z = int32_t(
        move.start_height + int64_t(f * double(int64_t{move.end_height} - move.start_height)));
    // A signed difference lets the camera turn either way; blending the two raw angles could take
    // it the long way round.
    const int16_t turn = signed_angle_difference(move.start_facing, move.destination_facing);
    position->facing = angle(move.start_facing + int32_t(f * turn));
    move.counter++;
    // With keep_control the counter stays at steps + 1, and the test at the top then holds the
    // camera at its last position.
    if (move.counter > move.steps && !move.keep_control)
        set_camera_mode(0);
}

int16_t observer_mode_action_proc(int16_t action_index)
{
    // In a replay the camera is not taken, yet the shake below still runs and the action succeeds.
    // Otherwise a refused mode ends the action without a shake.
    if (current_game_data->game_mode != game_mode_replay && !take_camera(action_index))
        return 0;
    if (map_action_flag_present(action_index, 'shak')) {
        int32_t magnitude = -1;
        get_map_action_parameter_long(action_index, 'inte', map_action_parameter_world_distance,
                                      &magnitude, 0);
        start_camera_shake(-1, magnitude, read_seconds_as_ticks(action_index, 'dura', -1));
    }
    return map_action_status_succeeded;
}

int16_t particle_system_action_proc(int16_t action_index)
{
    const bool switched = map_action_flag_present(action_index, 'swit');
    if (switched)
        switch_particle_system_state();
    int32_t multiplier;
    // multiplier has no starting value, so it may be read only when this call reports the
    // parameter present.
    const bool multiplied = get_map_action_parameter_long(action_index, 'mult',
                                                          map_action_parameter_fixed, &multiplier, 0);
    // 16.16 becomes 8.8: 1.5 is 98304 and gives 384. 128.0 would give 32768, one more than int16_t
    // holds, and is clamped to 32767.
    if (multiplied)
        set_particle_system_multiplier(int16_t(std::clamp(multiplier >> 8, INT16_MIN, INT16_MAX)));
    return switched || multiplied ? int16_t{map_action_status_succeeded} : int16_t{0};
}

// The status is 0 even when orders were issued.
int16_t pick_up_action_proc(int16_t action_index)
{
    int16_t       units[maximum_subjects];
    const int16_t unit_count = get_map_action_units(action_index, 'subj', units, maximum_subjects);
    int16_t       objects[maximum_picked_objects];
    const int16_t listed = int16_t(get_map_action_parameter_elements(
        action_index, 'obje', map_action_parameter_object_identifier, objects,
        maximum_picked_objects));
    // Identifiers are replaced by indexes in the same array, and from here object_count, not
    // listed, says how many to use. Zero must leave below, as the loop divides by it.
    const int16_t object_count = object_identifiers_to_indexes(objects, objects, listed);
    if (unit_count == 0 || object_count == 0)
        return 0;
    const int32_t issuer = get_map_action_issuer(action_index);
    for (int16_t n = 0; n < unit_count; n++) {
        // Objects are dealt out in turn: three units and two objects give 0, 1, 0, so units can
        // share an object. Each unit needs its own command because the data differs.
        const int16_t        object = objects[n % object_count];
        pick_up_command_data data = {{0, 0}, object, get_object(object)->identifier};
        issue_pick_up_command(issuer, &data, 1, &units[n]);
    }
    return 0;
}

// 'real' and 'rera' work on the same collected items; with neither, nothing changes and the status
// is 0.
int16_t reveal_objects_action_proc(int16_t action_index)
{
    int32_t kind = 0;
    if (!get_map_action_parameter_long(action_index, 'type', map_action_parameter_field_name,
                                       &kind, 0))
        return 0;
    int16_t items[maximum_revealed_items];
    int16_t count = 0;
    // Stops at 16 matches in index order; later items of the kind are left as they are.
    for (int16_t index = 0; index < maximum_objects && count < maximum_revealed_items; index++) {
        const object_data* object = get_object(index);
        if (object && object->owner_kind == object_owner_item && get_item_tag(object) == tag(kind))
            items[count++] = index;
    }
    if (count == 0)
        return 0;
    int16_t status = 0;
    if (map_action_flag_present(action_index, 'real')) {
        for (int16_t n = 0; n < count; n++) {
            object_data* object = get_object(items[n]);
            // Bit 0 of keep_hidden exempts an item from being shown here.
            if (!(object->keep_hidden & 0x1))
                object->flags &= ~object_flag_no_shape;
        }
        status = map_action_status_succeeded;
    }
    // Runs after 'real', so with both flags the items just shown are hidden again, apart from the
    // chosen one.
    if (map_action_flag_present(action_index, 'rera')) {
        // Scaling the draw keeps chosen below count: 5 items and a draw of 32768 give 2.
        const int16_t chosen = int16_t((int32_t{count} * global_random()) / 65536);
        for (int16_t n = 0; n < count; n++) {
            object_data* object = get_object(items[n]);
            if (n != chosen)
                object->flags |= object_flag_no_shape;
            else if (!(object->flags & object_event_new_frame))
                object->flags &= ~object_flag_no_shape;
        }
        status = map_action_status_succeeded;
    }
    return status;
}
