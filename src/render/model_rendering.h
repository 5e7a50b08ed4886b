// Models on screen: every model standing on a cell of the visible region is
// transformed once per frame and its visible surfaces become model-triangle
// nodes (kind 0) in the depth buckets; a reflective model is drawn a second
// time mirrored in the media surface, a cross-fading one twice. Objects
// that carry a geometry use add_geometry_render_nodes as well. The scene
// build calls add_model_render_nodes and apply_model_animation_shadow_maps.
//
// Surfaces face the camera or are dropped (double-sided ones seen from
// behind are turned round); a node's depth is its farthest vertex (or
// nearest) and is then raised in front of the nodes of the surfaces its
// drawn-after list names.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "render/render.h"

// All visible models of the frame, each once.
void add_model_render_nodes(render_view* view, const render_visible_region* region);

// One pass of one model: its materials take the permutation's collection,
// colour table and current bitmaps, then its geometry is drawn at level
// (0 opaque, 0xffff fully transparent); a reflective model again mirrored
// unless the view has no reflections.
void add_model_instance_nodes(render_view* view, const render_visible_region* region,
                              int16_t model_index, int16_t permutation, uint16_t level);

// Transforms a geometry placed at position with the up, forward and scale
// vectors and inserts its visible surfaces' nodes into the view's buckets.
// Mirrored: reflected in the media surface of each vertex's cell, with the
// media's waves, flagged for the reflections' pass and drawn in the
// reflected shade. The geometry's material states say what each surface is
// drawn with. The model index goes into the nodes' flags for picking.
void add_geometry_render_nodes(render_view* view, const render_visible_region* region,
                               int16_t model_index, int16_t geometry_index,
                               const world_point3d* position, const vector3d* up,
                               const vector3d* forward, const int16_t scale[3], bool mirrored,
                               uint16_t level);

// The level of a model's reflection: its level L seen through the media's
// reflection transparency R, 0xffff − (((0xffff − L) × (0xffff − R)) >> 16).
uint16_t compute_reflected_level(uint16_t level, uint16_t reflection_transparency);

// Darkens the landscape under each model animation with shadow maps whose
// rectangle touches the region: every shadow texel of the rectangle becomes
// the smaller of the one saved at its creation and its current frame's map.
void apply_model_animation_shadow_maps(const render_visible_region* region);
