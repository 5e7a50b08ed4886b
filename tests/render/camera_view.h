// The view the render tests draw through: the game camera's 50 degrees, the
// projection moved up by a seventh, into a destination of the test's.
#pragma once

#include "render/render.h"

inline render_view make_camera_view(bitmap_data* destination, world_point3d position,
                                    angle facing, angle elevation)
{
    render_view view = {};
    view.destination = destination;
    view.field_of_view = 50;
    view.vertical_scale = view.horizontal_scale = 1;
    view.vertical_projection_offset = -1.0f / 7;
    view.camera_position = position;
    view.facing = facing;
    view.elevation = elevation;
    return view;
}
