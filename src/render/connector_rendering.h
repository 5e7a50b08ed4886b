// The drawing of connectors (world/connectors.h): every segment between two
// linked objects becomes a row of upright textured pieces, and again
// mirrored over reflective cells. The scene build calls it once per frame;
// it reads the world and changes nothing there.
#pragma once

#include "render/render.h"

struct render_visible_region;

// Adds the pieces of every connector in view to the view's buckets, within
// the connectors' share of the frame's pool.
void render_connectors(render_view* view, const render_visible_region* region);
