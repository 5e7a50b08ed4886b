// Drawing the local projectile groups: once per frame the scene build asks
// every group, in index order, to take its world step (following, fog,
// state, spawning and advancing) and then draws its projectiles as sprites
// or billboards, mirrored over reflective cells, with their shadows and
// lights. Reads world data only; the world never calls the renderer.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "render/render.h"

struct local_projectile_group_data;
struct local_projectile_group_definition;
struct render_visible_region;

// The per-frame step and drawing of every group; the elapsed ticks are the
// view's since the previous one, clamped to 0..6.
void render_local_projectile_groups(render_view* view, const render_visible_region* region);

// Adds one projectile's nodes: at base plus its offset, with opacity (65535
// full) and width and height scales (-1: the projectile's own); mirrored
// draws its reflection in the media of its cell.
void draw_local_projectile(render_view* view, const render_visible_region* region, bool mirrored,
                           const local_projectile_group_data*       group,
                           int16_t                                  projectile_index,
                           const world_point3d*                     base,
                           const local_projectile_group_definition* definition, uint16_t opacity,
                           int16_t width_scale, int16_t height_scale);

// Whether an effect producer that started when the pool held start bytes
// still has room in its share of the frame's pool.
bool within_effect_budget(int32_t start);

// Every mirror group draws its template's projectiles at its own place and
// opacity: normally unless they lie on the media surface, mirrored over
// reflective cells when the template's definition asks for reflections.
void render_mirror_groups(render_view* view, const render_visible_region* region);
