// What the tests of the camera modes and the follow camera share: the units
// fixture's world (a flat 32 × 32-cell map, one unit kind of class 0), the
// camera at the placement height, follow mode on, and objects made to be
// worth following.
#pragma once

#include "game/game_data.h"
#include "render/auto_camera.h"
#include "render/camera_modes.h"
#include "render/observer.h"
#include "units/units_fixture.h"

namespace camera_tests {

using namespace unit_tests;

class CameraTest : public UnitMarkers
{
  protected:
    void SetUp() override
    {
        UnitMarkers::SetUp();
        resolve_unit_marker(&palette[0]);
        initialize_observer();
        current_game_data->game_time = 0;
        current_game_data->runtime_flags = 0;
        current_game_data->game_flags |= game_flag_camera_follows;
        initialize_camera_for_new_map();
        place_camera({8000, 8000, observer_placed_height}, 0);
    }

    void TearDown() override
    {
        dispose_camera_for_map();
        UnitMarkers::TearDown();
    }

    // The camera at a point with a facing; its last view looked down at the
    // placement pitch.
    static void place_camera(world_point3d location, angle facing,
                             angle view_elevation = observer_placed_pitch)
    {
        observer_position* position = get_observer_position_for_writing();
        position->location = location;
        position->facing = facing;
        position->view_elevation = view_elevation;
    }

    // A scenery object moving toward -x (interesting), with a camera
    // priority; top 100 above its base.
    static int16_t make_mover(world_distance x, world_distance y, int16_t priority,
                              uint8_t owner_kind = object_owner_scenery)
    {
        const int16_t index = place_object(x, y, 0);
        object_data*  object = get_object(index);
        object->velocity = {-5, 0, 0};
        object->camera_priority = static_cast<uint8_t>(priority);
        object->owner_kind = owner_kind;
        return index;
    }

    static const auto_camera_state* camera() { return get_auto_camera_state(); }

    // Runs the follow camera's tick, as the tick loop does, at game time now.
    static void tick(int32_t now)
    {
        current_game_data->game_time = now;
        update_camera_tracking();
    }
};

} // namespace camera_tests
