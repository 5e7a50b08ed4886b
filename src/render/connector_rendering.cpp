#include "render/connector_rendering.h"

#include <algorithm>

#include "base/world_math.h"
#include "render/object_rendering.h"
#include "render/render_nodes.h"
#include "render/visible_region.h"
#include "shapes/collections.h"
#include "world/connectors.h"
#include "world/media.h"
#include "world/mesh.h"
#include "world/objects.h"

// A piece is drawn only when all four corners lie this far in front of the
// camera.
constexpr int32_t nearest_piece_depth = -34;

constexpr int32_t round_to_pool_piece(int32_t size)
{
    return (size + 15) & ~15;
}

// What one drawn piece carves: four vertices and two triangles.
constexpr int32_t piece_pool_bytes = 4 * round_to_pool_piece(int32_t(sizeof(render_vertex))) +
                                     2 * round_to_pool_piece(int32_t(sizeof(render_triangle_node)));

// What every piece of one connector shares.
struct connector_drawing
{
    render_view*            view;
    const bitmap_instance*  instance;
    uint8_t                 collection;
    uint8_t                 color_table;
    uint16_t                reflection; // the media's, for the mirrored pieces
    int32_t                 pool_start; // the pool's use when the connectors began
};

static int32_t get_render_pool_use()
{
    render_memory_statistics statistics;
    get_render_memory_statistics(&statistics);
    return statistics.used;
}

static bool piece_fits_budget(const connector_drawing* drawing)
{
    return get_render_pool_use() - drawing->pool_start + piece_pool_bytes <= render_effect_budget;
}

// The first bitmap of the piece sequence; null when there is none.
static const bitmap_instance* get_piece_instance(const connector_definition* definition)
{
    const sequence_data* sequence = get_sequence_data(definition->collection, definition->piece_sequence);
    const sequence_frame* frame = sequence ? get_sequence_frame(sequence, 0) : nullptr;
    if (!frame || sequence->view_count <= 0)
        return nullptr;
    const bitmap_instance* instance =
        get_bitmap_instance(definition->collection, get_frame_instance_index(frame, 0));
    return instance && instance->bitmap_index != -1 ? instance : nullptr;
}

// The object's position raised to the line's height on it.
static bool get_link_point(const connector_link* link, int16_t height, world_point3d* point)
{
    const object_data* object = get_object_with_identifier(link->object, link->object_identifier);
    if (!object)
        return false;
    *point = object->position;
    point->z = clamp_wide_to_int32(int64_t{point->z} +
                                   ((int64_t{object->bottom} + object->top) * height >> 8));
    return true;
}

static world_point3d interpolate(const world_point3d& a, const world_point3d& b, int32_t fraction)
{
    auto along = [fraction](int32_t from, int32_t to) {
        return clamp_wide_to_int32(from + ((int64_t{to} - from) * fraction >> 8));
    };
    return {along(a.x, b.x), along(a.y, b.y), along(a.z, b.z)};
}

static const mesh_cell* get_point_cell(const world_point3d& point)
{
    const int32_t x = point.x >> mesh_cell_shift, y = point.y >> mesh_cell_shift;
    return is_mesh_cell_in_grid(x, y) ? get_mesh_cell(x, y) : nullptr;
}

static bool point_is_visible(const world_point3d& point, const render_visible_region* region)
{
    const world_point2d flat = {point.x, point.y};
    return point_in_visible_region(&flat, region);
}

// One upright quad from p to q; mirrored in the media surface at
// media_height. Its corners face the camera whichever side it is seen from.
static void draw_piece(const connector_drawing* drawing, const world_point3d& p,
                       const world_point3d& q, bool mirrored, int32_t media_height)
{
    int32_t top = drawing->instance->top, bottom = drawing->instance->bottom;
    // A reflection turns the extents over so that the screen winding stays.
    if (mirrored) {
        top = -top;
        bottom = -bottom;
    }
    render_vertex corners[4] = {}; // p above, p below, q above, q below
    const world_point3d points[4] = {{p.x, p.y, p.z + top},
                                     {p.x, p.y, p.z + bottom},
                                     {q.x, q.y, q.z + top},
                                     {q.x, q.y, q.z + bottom}};
    for (int16_t k = 0; k < 4; k++) {
        if (mirrored)
            transform_point_to_mirrored_view(drawing->view, &points[k], &corners[k], media_height);
        else
            transform_point_to_view(drawing->view, &points[k], &corners[k], false);
        if (corners[k].z >= nearest_piece_depth)
            return;
    }
    if (!piece_fits_budget(drawing))
        return;
    // The end further left on the screen (smaller x over distance) takes
    // corners 0 (top) and 1 (bottom), the other end 3 and 2, so that the
    // quad's triangles run clockwise from whichever side it is seen.
    const bool p_left = int64_t{corners[1].x} * -corners[3].z < int64_t{corners[3].x} * -corners[1].z;
    textured_quad_request quad = {};
    quad.node_flags = mirrored ? node_flag_reflected | node_flag_mirrored_vertical | node_flag_blended : 0;
    quad.reflected = mirrored;
    quad.collection = drawing->collection;
    quad.color_table = drawing->color_table;
    quad.level = mirrored ? drawing->reflection : 0;
    quad.instance = drawing->instance;
    quad.depth = (int32_t{corners[1].z} + corners[3].z) / 2;
    const int16_t order[4] = {p_left ? int16_t(0) : int16_t(2), p_left ? int16_t(1) : int16_t(3),
                              p_left ? int16_t(3) : int16_t(1), p_left ? int16_t(2) : int16_t(0)};
    for (int16_t slot = 0; slot < 4; slot++) {
        auto* vertex = static_cast<render_vertex*>(allocate_render_memory(sizeof(render_vertex)));
        if (!vertex)
            return;
        *vertex = corners[order[slot]];
        quad.corners[slot] = vertex;
    }
    add_textured_quad_render_nodes(drawing->view, &quad, nullptr);
}

static void draw_segment(const connector_drawing* drawing, const render_visible_region* region,
                         const world_point3d& a, const world_point3d& b, int16_t piece_length)
{
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y, dz = int64_t{b.z} - a.z;
    const int64_t distance = int64_t(isqrt_wide(uint64_t(dx * dx + dy * dy + dz * dz)));
    // A piece length of 0 or less would divide by nothing: one piece.
    const int64_t pieces = piece_length > 0 ? std::max<int64_t>(1, distance / piece_length) : 1;
    for (int64_t k = 1; k <= pieces; k++) {
        const world_point3d p = interpolate(a, b, int32_t(((k - 1) << 8) / pieces));
        const world_point3d q = interpolate(a, b, int32_t((k << 8) / pieces));
        if (!point_is_visible(p, region) && !point_is_visible(q, region))
            continue;
        draw_piece(drawing, p, q, false, 0);
        if (drawing->view->flags & view_flag_no_reflections)
            continue;
        const mesh_cell* p_cell = get_point_cell(p);
        const mesh_cell* q_cell = get_point_cell(q);
        const bool p_reflects = p_cell && (get_cell_flags(p_cell) & cell_flag_reflective);
        const bool q_reflects = q_cell && (get_cell_flags(q_cell) & cell_flag_reflective);
        if (p_reflects || q_reflects)
            draw_piece(drawing, p, q, true, (p_reflects ? p_cell : q_cell)->media_height);
    }
}

static void draw_connector(connector_drawing* drawing, const render_visible_region* region,
                           const connector_data* connector)
{
    const connector_definition* definition = get_connector_definition(connector->definition);
    drawing->instance = definition ? get_piece_instance(definition) : nullptr;
    if (!drawing->instance)
        return;
    drawing->collection = uint8_t(definition->collection);
    drawing->color_table = uint8_t(connector->color_table);
    for (int16_t link = 0; link < connector->link_count; link++) {
        const connector_link* entry = &connector->links[link];
        const connector_link* next = &connector->links[link + 1 < connector->link_count ? link + 1 : 0];
        world_point3d a, b;
        if (!(entry->flags & connector_link_has_segment) ||
            !get_link_point(entry, definition->height, &a) ||
            !get_link_point(next, definition->height, &b))
            continue;
        draw_segment(drawing, region, a, b, definition->piece_length);
    }
}

void render_connectors(render_view* view, const render_visible_region* region)
{
    const mesh_header*      header = get_mesh_header();
    const media_definition* media = header ? get_media_definition(header->media_index) : nullptr;
    connector_drawing drawing = {view, nullptr, 0, 0,
                                 uint16_t(media ? media->reflection_transparency : 0),
                                 get_render_pool_use()};
    for (int16_t index = 0; index < maximum_connectors; index++)
        if (const connector_data* connector = get_connector(index))
            draw_connector(&drawing, region, connector);
}
