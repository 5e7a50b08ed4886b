/*
 * Keeps a short list of candidate objects and steers the observer toward the one with the highest
 * priority, all in one static record. Offered objects fill slots; the tick update expires slots,
 * picks the winner, refreshes the point looked at and decides when to orbit. The frame update
 * turns that into a camera placement, easing from the earlier aim while a glide runs, and does
 * nothing until a first target has set the active flag. The reset must run before the first tick,
 * because in a zero-filled record slot 0 would be current and the slots would seem to hold object
 * 0.
 */
#include "render/auto_camera.h"

#include <algorithm>
#include <cstdlib>

#include "base/world_math.h"
#include "game/game_data.h"
#include "render/camera_modes.h"
#include "render/observer.h"
#include "units/monster_definitions.h"
#include "units/monster_visibility.h"
#include "units/monsters.h"
#include "world/mesh.h"
#include "world/objects.h"

static auto_camera_state camera = {};

// Ticks the current projectile is held while it cannot be watched.
static constexpr int32_t short_lived_countdown = 30;
static constexpr int32_t ordinary_countdown = 120;
// Horizontal distance beyond which the camera cuts to a new target instead of gliding.
static constexpr int32_t farthest_glide = 5119;
// Added per frame, with 0x10000 to the circle: from rest, full speed comes after 16 frames and is
// then 1/256 of a circle a frame.
static constexpr int16_t turn_acceleration = 16;
static constexpr int16_t fastest_turn = 256;

static void free_target(auto_camera_target* target)
{
    *target = {auto_camera_target_ordinary, -1, -1, 0, 0};
}

static bool target_is_free(const auto_camera_target* target)
{
    return target->object == -1;
}

// 120 to 239 ticks.
static int32_t random_ordinary_countdown()
{
    // The largest 16-bit random value, 65535, adds 65535 * 15 >> 13 = 119.
    return ordinary_countdown + ((int32_t{local_random()} * 15) >> 13);
}

void reset_auto_camera()
{
    camera.current_slot = -1;
    camera.followed_object = -1;
    camera.followed_identifier = -1;
    camera.priority = 0;
    camera.turning = auto_camera_not_turning;
    camera.turn_speed = 0;
    // The reset may run without game data; the wait for the first turn then counts from tick 0.
    camera.last_turn_tick = current_game_data ? current_game_data->game_time : 0;
    camera.active = false;
    camera.glide_step = -1;
    for (auto_camera_target& target : camera.targets)
        free_target(&target);
}

void dispose_auto_camera() {}

const auto_camera_state* get_auto_camera_state()
{
    return &camera;
}

// Bit 0x2 of the cell's value in the local team's front buffer: inside a
// sight disc, not at its edge. Without buffers every cell is seen.
static bool cell_is_watched(const world_point3d* point)
{
    const uint32_t* front = get_front_visibility_buffer();
    return !front ||
           (get_visibility_value(front, point->x >> mesh_cell_shift, point->y >> mesh_cell_shift) &
            0x2);
}

bool auto_camera_object_is_interesting(int16_t object_index)
{
    const object_data* object = get_object(object_index);
    if (!object || (object->flags & object_flag_no_shape) || !cell_is_watched(&object->position))
        return false;
    if (object->owner_kind == object_owner_unit) {
        const monster_data*       unit = get_monster(object->owner_index);
        const monster_definition* definition =
            unit ? get_monster_definition(unit->definition) : nullptr;
        // A unit whose record or definition cannot be found is not interesting.
        return definition && definition->monster_class != monster_class_never_allied;
    }
    // Any direction counts, falling and moving toward -x or -y included.
    const vector3d& v = object->velocity;
    return std::abs(v.i) > 4 || std::abs(v.j) > 4 || std::abs(v.k) > 4;
}

// The object a slot holds while it still exists under its identifier.
static object_data* get_target_object(const auto_camera_target* target)
{
    return target_is_free(target) ? nullptr
                                  : get_object_with_identifier(target->object, target->identifier);
}

// The slot a new target goes into: the last free one, else the lowest
// priority (the first of equals) when the new one beats it; -1 none.
static int16_t choose_slot_for(int16_t priority)
{
    int16_t lowest = 0;
    for (int16_t slot = number_of_auto_camera_targets - 1; slot >= 0; --slot)
        if (target_is_free(&camera.targets[slot]))
            return slot;
    for (int16_t slot = 1; slot < number_of_auto_camera_targets; ++slot)
        if (camera.targets[slot].priority < camera.targets[lowest].priority)
            lowest = slot;
    // An equal priority does not displace anyone: with priorities 3, 1, 1, 5, 2 a newcomer of 2
    // takes slot 1, while a newcomer of 1 is refused.
    return priority > camera.targets[lowest].priority ? lowest : int16_t{-1};
}

void add_auto_camera_target(int16_t object_index)
{
    if (!(get_camera_mode() & camera_mode_follow) ||
        !auto_camera_object_is_interesting(object_index))
        return;
    const object_data* object = get_object(object_index);
    // Index and identifier must both match, so a stale slot whose index now belongs to another
    // object does not keep that object out.
    for (const auto_camera_target& target : camera.targets)
        if (target.object == object_index && target.identifier == object->identifier)
            return;
    const int16_t slot = choose_slot_for(object->camera_priority);
    if (slot == -1)
        return;
    auto_camera_target& target = camera.targets[slot];
    target.object = object_index;
    target.identifier = object->identifier;
    target.priority = object->camera_priority;
    if (object->owner_kind == object_owner_projectile) {
        target.state = auto_camera_target_short_lived;
        target.countdown = short_lived_countdown;
    } else {
        target.state = auto_camera_target_ordinary;
        target.countdown = random_ordinary_countdown();
    }
}

static void release_target(int16_t slot)
{
    free_target(&camera.targets[slot]);
    if (camera.current_slot == slot)
        camera.current_slot = -1;
}

// Drops the targets that are gone or no longer worth watching, and times
// out the current one.
static void expire_targets()
{
    int16_t occupied = 0;
    for (const auto_camera_target& target : camera.targets)
        occupied += !target_is_free(&target);
    for (int16_t slot = 0; slot < number_of_auto_camera_targets; ++slot) {
        auto_camera_target& target = camera.targets[slot];
        if (target_is_free(&target))
            continue;
        const bool watchable =
            get_target_object(&target) && auto_camera_object_is_interesting(target.object);
        const bool current = slot == camera.current_slot;
        if (target.state == auto_camera_target_ordinary) {
            // An ordinary target is dropped on the first tick it cannot be watched, current or
            // not.
            if (!watchable)
                release_target(slot);
            else if (current && --target.countdown <= 0) {
                // The countdown runs only while the target is current. When it ends, the slot is
                // given up so that another candidate gets a turn; a lone target gets a fresh
                // countdown instead.
                if (occupied > 1)
                    release_target(slot);
                else
                    target.countdown = random_ordinary_countdown();
            }
        } else if (!watchable && (--target.countdown <= 0 || !current)) {
            // A projectile that is not current goes at once; the current one goes after 30
            // unwatchable ticks. The ticks add up, as the countdown does not restart when the
            // projectile is seen again.
            release_target(slot);
        }
    }
}

static world_point3d get_look_point_of(const object_data* object)
{
    return {object->position.x, object->position.y,
            object->position.z + (int32_t{object->top} - object->bottom)};
}

static void follow_target(int16_t slot, int32_t now)
{
    const auto_camera_target& target = camera.targets[slot];
    // Not null here: the caller passes a slot other than the current one only after finding its
    // object in the same pass.
    const object_data*        object = get_target_object(&target);
    camera.current_slot = slot;
    camera.followed_object = target.object;
    camera.followed_identifier = target.identifier;
    const world_point3d look = get_look_point_of(object);
    const world_point2d from = {camera.look_point.x, camera.look_point.y};
    const world_point2d to = {look.x, look.y};
    // The first target has no earlier aim to glide from, so the camera cuts to it.
    if (!camera.active) {
        camera.active = true;
        camera.glide_step = -1;
    } else if (distance2d(&from, &to) > farthest_glide) {
        camera.glide_step = -1;
    } else {
        // A glide in progress starts the new one from where it had come.
        const bool gliding = camera.glide_step != -1;
        camera.glide_start_point = gliding ? camera.aimed_point : camera.look_point;
        camera.glide_start_angle = gliding ? camera.aimed_angle : camera.orbit_angle;
        camera.glide_step = 0;
    }
    // The look point and orbit angle are replaced only now, after the distance test and the glide
    // start have read the old ones.
    camera.look_point = look;
    // Swings the orbit by up to a quarter turn either way: a random 0 gives -0x4000 and 65535
    // gives +0x3fff.
    camera.orbit_angle = static_cast<angle>(camera.orbit_angle + (local_random() / 2) - 0x4000);
    camera.turning = auto_camera_not_turning;
    // A new target also restarts the wait for the next orbit turn.
    camera.last_turn_tick = now;
}

static void choose_target(int32_t now)
{
    expire_targets();
    int16_t best = camera.current_slot;
    // The current target defends the priority recorded for it, which can rise while it stays
    // current but does not fall. At 3, a rival of 3 changes nothing and a rival of 4 takes over.
    // Without a current target, -1 lets priority 0 win.
    int32_t best_priority = best == -1 ? -1 : camera.priority;
    for (int16_t slot = 0; slot < number_of_auto_camera_targets; ++slot) {
        auto_camera_target& target = camera.targets[slot];
        const object_data*  object = get_target_object(&target);
        // A vanished projectile may still be current here; skipping it leaves it chosen unless a
        // rival beats the recorded priority.
        if (!object)
            continue;
        target.priority = object->camera_priority;
        if (target.priority > best_priority) {
            best = slot;
            best_priority = target.priority;
        }
    }
    if (best == -1)
        return;
    camera.priority = static_cast<int16_t>(best_priority);
    if (best != camera.current_slot)
        follow_target(best, now);
}

static void time_turns(int32_t now)
{
    if (camera.turning != auto_camera_not_turning) {
        if (camera.turn_end_tick < now) {
            camera.turning = auto_camera_not_turning;
            camera.last_turn_tick = now;
        }
        return;
    }
    // The wait is 300 to 599 ticks, but its random part is drawn anew on each call, so a turn can
    // start from tick 301 on and starts by tick 600 at the latest.
    const int32_t due = camera.last_turn_tick + 300 + ((int32_t{local_random()} * 75) >> 14);
    if (due < now) {
        camera.turning = static_cast<int16_t>((local_random() & 1) + 1);
        // A turn is set to end 60 to 89 ticks from now.
        camera.turn_end_tick = now + 60 + ((int32_t{local_random()} * 15) >> 15);
    }
}

void update_auto_camera_target()
{
    const int32_t now = current_game_data->game_time;
    choose_target(now);
    // Follows a moving object between target changes. If the object is gone, the last look point
    // stays.
    if (const object_data* followed =
            get_object_with_identifier(camera.followed_object, camera.followed_identifier);
        followed)
        camera.look_point = get_look_point_of(followed);
    time_turns(now);
}

static void step_turn()
{
    if (camera.turning == auto_camera_not_turning) {
        // Between turns the orbit angle stands still and only the speed runs down, so a new turn
        // starts from whatever speed is left.
        camera.turn_speed = static_cast<int16_t>(std::max(camera.turn_speed - turn_acceleration, 0));
        return;
    }
    camera.turn_speed =
        static_cast<int16_t>(std::min(camera.turn_speed + turn_acceleration, int{fastest_turn}));
    const int32_t turn = camera.turning == auto_camera_turning_up ? camera.turn_speed
                                                                  : -camera.turn_speed;
    camera.orbit_angle = static_cast<angle>(camera.orbit_angle + turn);
}

static world_distance interpolate(world_distance from, world_distance to, int32_t t)
{
    // Here t runs from 0 to 256. From 100 to 40 at t = 128 gives 100 + (-60 * 128 >> 8) = 70; the
    // product is 64-bit so that far-apart points do not overflow it.
    return static_cast<world_distance>(from + ((int64_t{to} - from) * t >> 8));
}

// The glide's point and angle at its current step, then the next step.
static void step_glide(world_point3d* point, angle* facing)
{
    // Step 0 gives 0, step 15 gives 128 and step 30 gives 256, which lands exactly on the target,
    // even one that moved during the glide.
    const int32_t t = camera.glide_step * 256 / auto_camera_glide_steps;
    const world_point3d& start = camera.glide_start_point;
    *point = {interpolate(start.x, point->x, t), interpolate(start.y, point->y, t),
              interpolate(start.z, point->z, t)};
    // Half a turn apart, the glide turns toward increasing angles.
    int32_t difference = int32_t{*facing} - camera.glide_start_angle;
    // Takes the shorter way round: from 0xf000 to 0x1000 the difference -0xe000 becomes +0x2000.
    if (difference > 0x8000)
        difference -= 0x10000;
    else if (difference <= -0x8000)
        difference += 0x10000;
    // Shifting the magnitude and restoring the sign afterwards rounds both directions toward zero.
    const int32_t turned = (std::abs(difference) * t) >> 8;
    *facing = static_cast<angle>(camera.glide_start_angle + (difference < 0 ? -turned : turned));
    if (++camera.glide_step > auto_camera_glide_steps)
        camera.glide_step = -1;
}

angle get_camera_look_down_angle()
{
    const observer_position* position = get_observer_position();
    const angle              down = static_cast<angle>(-position->view_elevation);
    // The caller divides by this sine, so a zero or negative one must not get through.
    return sine_of(down) > 0 ? down : static_cast<angle>(-observer_placed_pitch);
}

void move_auto_camera()
{
    if (!camera.active)
        return;
    step_turn();
    // With the object gone or the game paused, the observer keeps its last placement.
    if (!get_object_with_identifier(camera.followed_object, camera.followed_identifier) ||
        (current_game_data->runtime_flags & runtime_flag_paused))
        return;
    world_point3d target = camera.look_point;
    angle         facing = camera.orbit_angle;
    if (camera.glide_step != -1)
        step_glide(&target, &facing);
    // Kept so that a target change in the middle of a glide can start from what is on screen.
    camera.aimed_point = target;
    camera.aimed_angle = facing;

    observer_position* position = get_observer_position_for_writing();
    // The camera keeps its height and moves only horizontally. At an eighth of a turn downward,
    // sine and cosine are equal, so a camera 2000 above the target stands 2000 away from it.
    const angle        down = get_camera_look_down_angle();
    // Wide: the height difference times a cotangent outgrows 32 bits when
    // the camera looks nearly level.
    const int64_t distance =
        (int64_t{position->location.z} - target.z) * cosine_of(down) / sine_of(down);
    const world_point2d placed = clamp_to_map(target.x + distance * cosine_of(facing) / TRIG_ONE,
                                              target.y + distance * sine_of(facing) / TRIG_ONE);
    position->location.x = placed.x;
    position->location.y = placed.y;
    // The camera stands in the direction of the orbit angle from the target, so it looks back half
    // a turn round.
    position->facing = static_cast<angle>(facing - 0x8000);
}
