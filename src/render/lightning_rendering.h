// Drawing the lightning bolts and the shock-wave rings of the world: each
// bolt as flickering strands of jittered segments with side branches,
// mirrored over reflective cells; each wave's visible ring as a closed band
// of textured quads at its front. They only read the world's bolts and
// waves and draw from local_random. The scene build calls both while it
// adds the effects' nodes; each stops at its share of the frame's pool.
#pragma once

#include <cstdint>

#include "base/world_types.h"

struct render_view;
struct render_visible_region;

// Strand segments and branches of every bolt with segments.
void render_lightning(render_view* view, const render_visible_region* region);

// The ring quads of every wave with a visible ring whose centre the region
// holds.
void render_mesh_effects(render_view* view, const render_visible_region* region);

// The ring's blend value handed to its quads: 32768 at the start rising to
// 65535 as the front reaches the radius.
uint16_t get_mesh_effect_ring_blend(int32_t front, int32_t radius);
