// Drawing the weather: a scene-build callback that shows the particles of
// the repeating tile over every visible cell, as sprites or as billboards
// along the wind, faded with distance when the system asks. Reads world
// data only.
#pragma once

#include "render/render.h"

// The scene-build callback (registered by the scene at start-up).
void draw_particles(render_view* view, render_visible_region* region, render_node_list* nodes);
