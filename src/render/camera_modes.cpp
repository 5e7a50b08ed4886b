/*
 * Keeps the current camera mode as a set of bits and routes the per-frame and per-tick hooks to
 * the automatic camera or the scripted move according to those bits. Below the dispatch stand
 * point and angle computations that read the observer's position and either answer a question
 * about it, rewrite it, or press action flags that steer it. Positions are handled in the ground
 * plane, and sums and products that could outgrow 32 bits are made in 64.
 */
#include "render/camera_modes.h"

#include <algorithm>
#include <cstdlib>

#include "base/world_math.h"
#include "game/game_data.h"
#include "interface/action_queue.h"
#include "render/auto_camera.h"
#include "render/observer.h"
#include "scripting/procedures/camera_procedures.h"
#include "world/mesh.h"

// Each hook tests its own bit, so both drivers run when both bits are set.
static int16_t camera_mode = 0;

static constexpr int32_t near_distance = 1024;
static constexpr int32_t near_facing = 1024;
// Both reaim limits are exclusive: a camera at 12288 units and 21845 angle units off is still left
// alone.
static constexpr int32_t reaim_distance = 12289;
static constexpr int32_t reaim_facing = 21846;
// Between 4608 and 5632 units, both included, neither movement is pressed. The band of 1024 keeps
// the camera from alternating between forward and backward.
static constexpr int32_t approach_farthest = 5632;
static constexpr int32_t approach_nearest = 4608;

int16_t get_camera_mode()
{
    return camera_mode;
}

void set_camera_mode(int16_t mode)
{
    camera_mode = mode;
}

void initialize_camera_for_new_map()
{
    // Without game data there is no follow mode. The automatic camera is reset in either case, so
    // a later switch to follow mode finds no state of the previous map.
    const bool follows =
        current_game_data && (current_game_data->game_flags & game_flag_camera_follows);
    camera_mode = follows ? camera_mode_follow : 0;
    reset_auto_camera();
}

void dispose_camera_for_map()
{
    camera_mode = 0;
    dispose_auto_camera();
}

void move_camera_with_tracked_object()
{
    if (camera_mode & camera_mode_follow)
        move_auto_camera();
}

void update_camera_tracking()
{
    if (camera_mode & camera_mode_follow)
        update_auto_camera_target();
}

void update_scripted_camera()
{
    if (camera_mode & camera_mode_scripted)
        step_scripted_camera_move();
}

void point_at_distance_toward(const world_point3d* from, world_distance distance,
                              const world_point3d* toward, world_point3d* result)
{
    // Coinciding points give no direction to measure, so the answer is toward itself whatever the
    // distance.
    if (from->x == toward->x && from->y == toward->y) {
        *result = *toward;
        return;
    }
    const angle direction = arctangent(int32_t(int64_t{toward->x} - from->x),
                                       int32_t(int64_t{toward->y} - from->y));
    // The product is formed in 64 bits before the division: with a cosine of half TRIG_ONE, a
    // distance of 1000 moves x by 500. A negative distance goes the opposite way.
    result->x = static_cast<world_distance>(from->x + int64_t{distance} * cosine_of(direction) /
                                                          TRIG_ONE);
    result->y = static_cast<world_distance>(from->y + int64_t{distance} * sine_of(direction) /
                                                          TRIG_ONE);
    result->z = toward->z;
}

world_point2d clamp_to_map(int64_t x, int64_t y)
{
    // The lower bound of 0 keeps the range valid for std::clamp, which requires that its upper
    // limit not be below its lower one, even when the mesh has no cells.
    const int64_t right = std::max(int64_t{get_mesh_width()} * mesh_cell_world_size - 1, int64_t{0});
    const int64_t bottom =
        std::max(int64_t{get_mesh_height_in_cells()} * mesh_cell_world_size - 1, int64_t{0});
    return {static_cast<world_distance>(std::clamp<int64_t>(x, 0, right)),
            static_cast<world_distance>(std::clamp<int64_t>(y, 0, bottom))};
}

// ---- Operations of the scripted moves ----

static world_point2d get_camera_point()
{
    const observer_position* position = get_observer_position();
    return {position->location.x, position->location.y};
}

angle get_camera_facing_toward(const world_point2d* point)
{
    const world_point2d camera = get_camera_point();
    return arctangent(int32_t(int64_t{point->x} - camera.x), int32_t(int64_t{point->y} - camera.y));
}

void aim_camera_at_point(const world_point3d* point)
{
    observer_position* position = get_observer_position_for_writing();
    // The velocities are cleared so that motion left over from before does not carry the camera
    // off its new place.
    position->pitch_velocity = 0;
    position->forward_velocity = 0;
    position->sideways_velocity = 0;
    position->turn_velocity = 0;
    position->orbit_velocity = 0;
    const angle   down = get_camera_look_down_angle();
    // Height above the point times the cotangent of the look-down angle: where sine and cosine are
    // equal, the camera stands as far away as it is high.
    const int64_t distance =
        int64_t{cosine_of(down)} * (int64_t{position->location.z} - point->z) / sine_of(down);
    world_point3d placed;
    point_at_distance_toward(point, static_cast<world_distance>(std::clamp<int64_t>(
                                        distance, -INT32_MAX, INT32_MAX)),
                             &position->location, &placed);
    // Only x and y are taken from the result, so the camera keeps its height.
    const world_point2d kept = clamp_to_map(placed.x, placed.y);
    position->location.x = kept.x;
    position->location.y = kept.y;
    const world_point2d target = {point->x, point->y};
    // Must follow the writes to location, because the facing is measured from the camera's new
    // place.
    position->facing = get_camera_facing_toward(&target);
}

bool camera_is_near_point(const world_point2d* point)
{
    const world_point2d camera = get_camera_point();
    return distance2d(&camera, point) <= near_distance;
}

bool camera_faces_near(angle facing)
{
    return angle_difference(get_observer_position()->facing, facing) <= near_facing;
}

bool reaim_camera_at_point(const world_point3d* point)
{
    const world_point2d camera = get_camera_point();
    const world_point2d target = {point->x, point->y};
    if (distance2d(&camera, &target) < reaim_distance &&
        angle_difference(get_observer_position()->facing, get_camera_facing_toward(&target)) <
            reaim_facing)
        return false;
    aim_camera_at_point(point);
    return true;
}

void press_camera_approach_flags(input_snapshot* snapshot, const world_point2d* point)
{
    const int16_t turn =
        signed_angle_difference(get_observer_position()->facing, get_camera_facing_toward(point));
    // Widened before std::abs, since -32768 has no positive counterpart in 16 bits. A turn and a
    // movement may both be pressed in one call.
    if (std::abs(int32_t{turn}) > near_facing)
        set_action_flag(snapshot, turn > 0 ? turn_left_action : turn_right_action);
    const world_point2d camera = get_camera_point();
    const world_distance distance = distance2d(&camera, point);
    if (distance > approach_farthest)
        set_action_flag(snapshot, move_forward_action);
    else if (distance < approach_nearest)
        set_action_flag(snapshot, move_backward_action);
}
