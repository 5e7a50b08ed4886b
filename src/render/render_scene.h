// The scene build of a frame: the visible region, then every producer of
// render nodes in a fixed order (the registered callbacks, the effects,
// objects, models, the landscape), merged into the frame list. The
// producers that make pixels come with later modules; here they are named
// stand-ins.
#pragma once

#include "render/render.h"

// Start-up of the scene's own state (the volatile texture maps and the
// debug callback).
void initialize_render_scene();

// Builds the frame's scene into the empty frame list.
void build_render_scene(render_view* view, render_node_list* frame_list);

// The media's ambient effect: when its countdown has run out, projectiles
// rise from the visible cells under media. Draws only local_random.
void spawn_media_edge_effects(const render_view* view, const render_visible_region* region);

// The rain's splashes: when the weather's splash countdown has run out, each
// visible cell under media gets its tries at the intensity there through the
// hand-fed splash group. Draws only local_random.
void spawn_particle_splashes(const render_view* view, const render_visible_region* region);
