/*
 * Turns local projectiles into render nodes: sprites or billboards, their reflections, and the
 * shadows or lights beneath them. Two entry points feed one path. Live groups are stepped and then
 * drawn at their own position, while mirror groups reuse a template group's projectiles at another
 * place without stepping anything. Both describe the place, opacity and scales in a placement, and
 * a shared walk over the group's linked projectiles decides between normal and mirrored drawing.
 * Each entry point notes the pool's use once before its loop, and the walk stops when the growth
 * since then reaches the effect budget.
 */
#include "render/local_projectile_drawing.h"

#include <algorithm>

#include "base/world_math.h"
#include "render/object_rendering.h"
#include "render/render_nodes.h"
#include "render/visible_region.h"
#include "shapes/collections.h"
#include "world/local_projectile_groups.h"
#include "world/local_projectiles.h"
#include "world/media.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/mirror_groups.h"

// Farther than this from the camera (2D) nothing is drawn.
constexpr int64_t drawing_distance = 30720;
// Depths at or nearer than this lie behind the near plane.
constexpr int32_t nearest_drawn_depth = -34;
// Shade handed to reflected sprites; unreflected ones get 0. Billboards take no shade from here.
constexpr uint8_t reflected_shade = 3;

// Null when there is no mesh header; the reflection then keeps its unreduced opacity.
static const media_definition* get_map_media()
{
    const mesh_header* header = get_mesh_header();
    return header ? get_media_definition(header->media_index) : nullptr;
}

// The view facing the camera, or the fixed view of a sequence without
// rotation; -1 when the sequence has none.
static int16_t select_view(const render_view* view, const sequence_data* sequence,
                           const local_projectile_data* projectile, const world_point3d* at)
{
    // A fixed view past the sequence's count gives -1, which makes the caller draw nothing.
    if (sequence->flags & sequence_flag_no_rotation)
        return projectile->fixed_view < sequence->view_count ? projectile->fixed_view : -1;
    // The vector runs from the projectile to the camera, so subtracting the facing leaves 0 when
    // the projectile faces the camera.
    const int64_t dx = int64_t{view->camera_position.x} - at->x,
                  dy = int64_t{view->camera_position.y} - at->y;
    angle relative = static_cast<angle>(
        arctangent(clamp_wide_to_int32(dx), clamp_wide_to_int32(dy)) - projectile->facing);
    // A left-right flipped image turns the other way, so the angle is negated: with 8 views, 8192
    // picks view 1 and its negative, 57344, picks view 7.
    if (projectile->flags & local_projectile_mirrored_left_right)
        relative = static_cast<angle>(-relative);
    // Adding half a step rounds to the nearest view instead of down. With 8 views, 4096 gives
    // (32768 + 32768) >> 16 = 1.
    const int32_t index = static_cast<int32_t>((uint32_t{relative} * uint32_t(sequence->view_count) + 0x8000) >> 16);
    // Rounding near the full circle can reach the count itself: 61440 with 8 views gives 8, which
    // is view 0 again.
    return static_cast<int16_t>(index >= sequence->view_count ? 0 : index);
}

// Its shadow or light on the ground below, weaker with height.
static void add_local_projectile_shadow(render_view* view, int16_t collection,
                                        const sequence_frame* frame, const world_point3d* at,
                                        int32_t height, uint16_t opacity)
{
    // The caller has already ruled out an index of -1, but the lookup can still yield no map.
    const shadow_map* map = get_shadow_map(collection, frame->shadow_map_index);
    if (!map)
        return;
    int32_t       offset;
    const int32_t factor =
        compute_shadow_intensity(height, map->flags & shadow_map_flag_light, &offset);
    // Scales the height factor by the top 8 bits of the opacity: opacity 65535 and factor 128 give
    // (255 * 128) >> 8 = 127.
    const int32_t intensity = ((opacity >> 8) * factor) >> 8;
    // The same offset goes to x and y, so the shadow shifts diagonally; the sums are 64-bit
    // because the position may already sit at the 32-bit limit.
    add_render_shadow(view, collection, map, int64_t{at->x} + offset, int64_t{at->y} + offset,
                      intensity);
}

void draw_local_projectile(render_view* view, const render_visible_region* region, bool mirrored,
                           const local_projectile_group_data*       group,
                           int16_t                                  projectile_index,
                           const world_point3d*                     base,
                           const local_projectile_group_definition* definition, uint16_t opacity,
                           int16_t width_scale, int16_t height_scale)
{
    const local_projectile_data* projectile = get_local_projectile(projectile_index);
    if (!projectile)
        return;
    // 1. The cell must be in the visible region.
    world_point3d at = {clamp_wide_to_int32(int64_t{base->x} + projectile->offset.x),
                        clamp_wide_to_int32(int64_t{base->y} + projectile->offset.y),
                        clamp_wide_to_int32(int64_t{base->z} + projectile->offset.z)};
    // The region test uses the projectile's own place, not the group's, since offsets can carry it
    // into another cell. It comes before the cell lookup, whose result is read below. Cells are
    // 512 units wide, so x 1023 lies in cell 1.
    const world_point2d flat = {at.x, at.y};
    if (!point_in_visible_region(&flat, region))
        return;
    // 2. The height above the ground.
    const mesh_cell* cell = get_mesh_cell(at.x >> 9, at.y >> 9);
    int32_t          height = 0;
    // On the media surface the offset's z is discarded and the height stays 0. Without a ground
    // test it also stays 0, so such a projectile is not rejected below ground and its shadow is
    // computed as if at ground level.
    if (definition->flags & local_group_on_media_surface)
        at.z = cell->media_height;
    else if (!(definition->flags & local_group_no_ground_test))
        height = at.z - get_mesh_height(&flat, mesh_height_surface);
    if (height < 0)
        return;
    // 3. The distance.
    const int64_t dx = int64_t{at.x} - view->camera_position.x,
                  dy = int64_t{at.y} - view->camera_position.y;
    // Comparing squares needs no root. The limit is 60 cells, and a projectile exactly that far
    // away is already dropped.
    if (dx * dx + dy * dy >= drawing_distance * drawing_distance)
        return;
    // 4. The view of the frame.
    const int16_t        collection = definition->collection_index;
    const sequence_data* sequence = get_sequence_data(collection, projectile->sequence);
    // Both counts are checked before the frame is fetched, so select_view always gets a sequence
    // with at least one view.
    const sequence_frame* frame = sequence && sequence->frame_count > 0 && sequence->view_count > 0
                                      ? get_sequence_frame(sequence, projectile->frame)
                                      : nullptr;
    if (!frame)
        return;
    const int16_t view_index = select_view(view, sequence, projectile, &at);
    const bitmap_instance* instance =
        view_index == -1 ? nullptr
                         : get_bitmap_instance(collection, get_frame_instance_index(frame, view_index));
    if (!instance || instance->bitmap_index == -1)
        return;
    // 5. Into the view, in front of the camera.
    render_vertex position = {};
    // The cell's media height is the plane the point is mirrored in, so a reflection follows the
    // media level of the cell it lies over.
    if (mirrored)
        transform_point_to_mirrored_view(view, &at, &position, cell->media_height);
    else
        transform_point_to_view(view, &at, &position, false);
    if (position.z >= nearest_drawn_depth)
        return;
    // 6. Opacity and colour.
    uint32_t drawn = (uint32_t{get_local_projectile_opacity(projectile, definition)} * opacity) >> 16;
    const media_definition* media = get_map_media();
    // The media takes its share of the reflection: drawn 40000 with a transparency of 32768 leaves
    // (40000 * 32767) >> 16 = 19999.
    if (mirrored && media)
        drawn = (drawn * (65535u - media->reflection_transparency)) >> 16;
    // A projectile lying on the surface is its own mirror image in height, so it is not turned
    // over.
    const bool upside_down = mirrored && !(definition->flags & local_group_on_media_surface);
    uint8_t    color_table = static_cast<uint8_t>(projectile->permutation);
    // The group's colour table replaces the projectile's permutation only when the definition
    // allows it and the group has one set; -1 means none.
    if ((definition->flags & local_group_uses_color_table) && group->color_table != -1)
        color_table = static_cast<uint8_t>(group->color_table);
    uint32_t flags = mirrored ? uint32_t{node_flag_reflected} : 0u;
    if (projectile->flags & local_projectile_mirrored_left_right)
        flags ^= node_flag_mirrored_horizontal;
    if (projectile->flags & local_projectile_mirrored_top_bottom)
        flags ^= node_flag_mirrored_vertical;
    // Each axis falls back on its own, so a caller may override the width and keep the
    // projectile's height.
    const int16_t scale_x = width_scale == -1 ? projectile->scale : width_scale;
    const int16_t scale_y = height_scale == -1 ? projectile->scale : height_scale;
    // Nodes take transparency, the inverse of opacity: drawn 19999 becomes level 45536. The
    // minimum keeps the subtraction from going below zero.
    const uint16_t level = static_cast<uint16_t>(65535 - std::min<uint32_t>(drawn, 65535));
    // 7. A billboard, oriented by the flight of linear physics, or a sprite.
    if (instance->flags & 0x10) {
        const local_physics_definition* physics =
            get_local_physics_definition(definition->local_physics_index);
        // Used when there is no physics definition or its kind is not linear.
        vector3d direction = {1, 0, 0};
        if (physics && physics->common.kind == local_physics_linear)
            direction = {clamp_wide_to_int16(projectile->motion.velocity[0] >> 16),
                         clamp_wide_to_int16(projectile->motion.velocity[1] >> 16),
                         clamp_wide_to_int16(projectile->motion.velocity[2] >> 16)};
        // The reflection reaches a billboard through its request flags; the node flags gathered
        // above go only to sprites.
        const billboard_request request = {
            uint16_t(billboard_spread | (mirrored ? billboard_reflected : 0)),
            static_cast<uint8_t>(collection),
            color_table,
            level,
            scale_x,
            scale_y,
            0};
        add_billboard_render_nodes(instance, &position, &direction, view, nullptr, &request);
    } else {
        const effect_sprite sprite = {instance,  &position,   scale_x,
                                      scale_y,   upside_down, flags,
                                      static_cast<uint8_t>(collection), color_table, level,
                                      mirrored ? reflected_shade : uint8_t{0}};
        add_effect_sprite_node(view, &sprite);
    }
    // 8. Its shadow or light, not for the reflection.
    if (!mirrored && frame->shadow_map_index != -1)
        add_local_projectile_shadow(view, collection, frame, &at, height, static_cast<uint16_t>(std::min<uint32_t>(drawn, 65535)));
}

bool within_effect_budget(int32_t start)
{
    render_memory_statistics statistics;
    get_render_memory_statistics(&statistics);
    // Measures growth since start, so nodes that other producers added earlier do not count
    // against this share.
    return statistics.used - start < render_effect_budget;
}

// Where and how a group's projectiles are drawn: at base (the group's
// place or a mirror group's) with an opacity and scales. A group on the
// media surface always draws its reflection; a mirror group only over
// reflective cells, as it does for any group asking for reflections.
struct projectile_placement
{
    // Borrowed from the group or mirror group, which must stay in place while its projectiles are
    // drawn.
    const world_point3d* base;
    uint16_t             opacity;
    int16_t              width_scale;
    int16_t              height_scale;
    // False for a group drawn at its own place, true for a mirror group.
    bool                 surface_needs_reflective_cell;
};

static void draw_group_projectiles(render_view* view, const render_visible_region* region,
                                   const local_projectile_group_data*       group,
                                   const local_projectile_group_definition* definition,
                                   const projectile_placement& placement, int32_t start)
{
    const bool reflections = !(view->flags & view_flag_no_reflections);
    const bool on_surface = definition->flags & local_group_on_media_surface;
    // Such a group has no normal image, so its mirrored one is drawn even when the view turns
    // reflections off.
    const bool always_mirrored = on_surface && !placement.surface_needs_reflective_cell;
    const bool mirrored_when_reflective =
        reflections && ((definition->flags & local_group_also_mirrored) ||
                        (on_surface && placement.surface_needs_reflective_cell));
    // Follows the chain of next indexes until -1.
    for (int16_t index = group->first_projectile; index != -1;) {
        const local_projectile_data* projectile = get_local_projectile(index);
        // The budget is tested before each projectile, not within one, so the last one drawn may
        // run past it. A broken link also ends the walk.
        if (!projectile || !within_effect_budget(start))
            return;
        // The same clamped sums as in draw_local_projectile, so both functions test the same point
        // and cell.
        const world_point2d at = {
            clamp_wide_to_int32(int64_t{placement.base->x} + projectile->offset.x),
            clamp_wide_to_int32(int64_t{placement.base->y} + projectile->offset.y)};
        if (point_in_visible_region(&at, region)) {
            // Not exclusive with the mirrored draw below: a projectile off the surface over a
            // reflective cell can be added twice, once upright and once reflected.
            if (!on_surface)
                draw_local_projectile(view, region, false, group, index, placement.base,
                                      definition, placement.opacity, placement.width_scale,
                                      placement.height_scale);
            const bool reflective =
                get_cell_flags(get_mesh_cell(at.x >> 9, at.y >> 9)) & cell_flag_reflective;
            if (always_mirrored || (mirrored_when_reflective && reflective))
                draw_local_projectile(view, region, true, group, index, placement.base,
                                      definition, placement.opacity, placement.width_scale,
                                      placement.height_scale);
        }
        index = projectile->next;
    }
}

void render_local_projectile_groups(render_view* view, const render_visible_region* region)
{
    // A negative tick count steps nothing, and after a long gap the groups advance by the maximum
    // only instead of catching up.
    const int16_t ticks = static_cast<int16_t>(std::clamp<int32_t>(
        view->ticks_since_previous_view, 0, maximum_local_projectile_group_ticks));
    // Taken once before the loop, so all groups share one allowance and lower indexes are served
    // first.
    render_memory_statistics statistics;
    get_render_memory_statistics(&statistics);
    for (int16_t index = 0; index < maximum_local_projectile_groups; index++) {
        if (!get_local_projectile_group(index))
            continue;
        local_projectile_group_step step;
        bool                        hidden;
        // Stepping comes before any drawing test, so hidden groups, and those reached after the
        // budget is spent, still advance.
        step_local_projectile_group(index, ticks, &step, &hidden);
        // Fetched again because the step may have ended the group; a pointer taken before it must
        // not be used here.
        const local_projectile_group_data* group = get_local_projectile_group(index);
        if (step.ended || hidden || !group || (group->flags & local_group_request_invisible))
            continue;
        const projectile_placement placement = {&group->position, step.opacity, step.width_scale,
                                                step.height_scale, false};
        draw_group_projectiles(view, region, group,
                               get_local_projectile_group_definition(group->definition),
                               placement, statistics.used);
    }
}

void render_mirror_groups(render_view* view, const render_visible_region* region)
{
    // A fresh starting point: what the live groups added does not reduce the mirror groups'
    // allowance.
    render_memory_statistics statistics;
    get_render_memory_statistics(&statistics);
    for (int16_t index = 0; index < maximum_mirror_groups; index++) {
        const mirror_group_data*           mirror = get_mirror_group(index);
        const local_projectile_group_data* group =
            mirror ? get_local_projectile_group(mirror->template_group) : nullptr;
        // Each lookup depends on the one before, so an empty slot, a lost template or a missing
        // definition all end in the single test below.
        const local_projectile_group_definition* definition =
            group ? get_local_projectile_group_definition(group->definition) : nullptr;
        if (!definition)
            continue;
        // Opacity comes from the mirror group and both scales are -1, so the template's stepped
        // opacity and scales have no effect here.
        const projectile_placement placement = {&mirror->position, mirror->opacity, -1, -1, true};
        draw_group_projectiles(view, region, group, definition, placement, statistics.used);
    }
}
