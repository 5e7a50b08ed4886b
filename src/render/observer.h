// The observer (camera): its position, motion and physics, the view it
// hands the renderer every frame, and where the sound hears from.
#pragma once

#include "world/markers.h"

#include <cstdint>

#include "base/string_functions.h"
#include "base/world_types.h"
#include "render/render.h"

// Where the camera stands and looks.
struct observer_location
{
    world_point2d point;
    angle         facing;
};

// Start-up: allocates the camera and registers its constants group.
void initialize_observer();

// New map, with the camera's physics constants; false ends the map load.
bool initialize_observer_for_new_map(tag constants_id);
void dispose_observer_for_map();

// Per frame: fills the view from the camera, for the ticks of this turn.
void build_observer_view(render_view* view, int32_t ticks);

// The camera's speed multipliers for this tick, each -1 to 1.
void set_observer_speed_factors(float facing, float forward, float strafe, float orbit,
                                float zoom);

// Places the camera at a point with a facing and a zoom (a restored saved
// game).
void set_observer_position(const observer_location* location, int32_t zoom);

// The resolve procedure of the camera-start marker type.
void resolve_observer_marker(marker_palette_entry* entry);
