// What the renderer's headless tests start once per program: the math tables,
// the normals and the renderer with its pool and volatile maps.
#pragma once

#include "base/geometry.h"
#include "base/world_math.h"
#include "render/render.h"
#include "world/mesh_queries.h"

inline void start_headless_renderer()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    initialize_world_math();
    initialize_pi_constants();
    build_precalculated_normal_table();
    initialize_render();
}
