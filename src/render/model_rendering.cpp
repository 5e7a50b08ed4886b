/*
 * Turns the models in the visible region into triangle nodes in the view's depth buckets, and
 * separately applies model animations' shadow maps to the landscape. For a model, the permutation
 * is first written into its geometry's material states, and the geometry pass that follows at once
 * reads them back. Those states are shared by every model using the geometry, so the two steps
 * have to stay together. A pass transforms all vertices, picks and builds the surfaces, settles
 * their depths and then inserts them. Working memory comes from the frame's pool, and a failed
 * allocation drops the pass or the surface.
 */
#include "render/model_rendering.h"

#include <algorithm>
#include <cstring>

#include "base/geometry.h"
#include "render/render_nodes.h"
#include "render/visible_region.h"
#include "shapes/collections.h"
#include "world/geometry_definitions.h"
#include "world/media.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/model_animations.h"
#include "world/models.h"

// A vertex nearer than this in front of the eye does not count as visible.
constexpr int32_t nearest_visible_depth = -35;
// Farther-drawn surfaces sort this much behind their depth.
constexpr int32_t drawn_farther_depth = 512;
// Nodes of a mirrored pass take this shade; those of the upright pass take shade 0.
constexpr uint8_t reflected_shade = 3;
// Means that a material has no view to show; materials past the end of a permutation's view bytes
// are given it too.
constexpr uint8_t no_view_byte = 255;

// Indexed by model index and cleared at the start of add_model_render_nodes, so a model found
// again from another cell is not drawn a second time.
static bool models_drawn_this_frame[maximum_models_per_map];

// ---- Scratch tables of one geometry pass ----

enum : uint16_t
{
    scratch_vertex_transformed = 0x1, // inside the 16-bit reach of the camera
    scratch_vertex_in_region = 0x2
};

struct scratch_vertex
{
    // Zero when the vertex was rejected; x, y and z then hold no position and must not be used.
    uint16_t flags;
    int16_t  x, y, z; // view space
};

// Carved from the frame's pool for each pass: a vertex record and a lazily
// made render vertex per geometry vertex, a node per surface.
struct geometry_scratch
{
    scratch_vertex*        vertices;
    // An entry stays null until a surface first asks for that vertex; later surfaces then share
    // the same render vertex.
    render_vertex**        render_vertices;
    // Null for a surface that is not drawn, which both the ordering and the insertion skip.
    render_triangle_node** nodes;
};

// Returns false when any of the three tables cannot be had, leaving scratch untouched. At least
// one byte is requested for each, so a geometry without vertices or surfaces makes no zero-sized
// request.
static bool carve_geometry_scratch(int16_t vertex_count, int16_t surface_count,
                                   geometry_scratch* scratch)
{
    int32_t vertex_bytes = vertex_count * int32_t(sizeof(scratch_vertex));
    int32_t pointer_bytes = vertex_count * int32_t(sizeof(render_vertex*));
    int32_t node_bytes = surface_count * int32_t(sizeof(render_triangle_node*));
    auto*   vertices = static_cast<scratch_vertex*>(allocate_render_memory(std::max(vertex_bytes, 1)));
    auto*   pointers = static_cast<render_vertex**>(allocate_render_memory(std::max(pointer_bytes, 1)));
    auto*   nodes = static_cast<render_triangle_node**>(allocate_render_memory(std::max(node_bytes, 1)));
    if (!vertices || !pointers || !nodes)
        return false;
    // The zeroes carry meaning: a rejected vertex is left unwritten, get_render_vertex takes null
    // as not yet made, and skipped surfaces leave their node entry alone.
    memset(vertices, 0, size_t(vertex_bytes));
    memset(pointers, 0, size_t(pointer_bytes));
    memset(nodes, 0, size_t(node_bytes));
    *scratch = {vertices, pointers, nodes};
    return true;
}

// ---- Vertices ----

static bool fits_16_bits(int64_t value)
{
    // Takes 64 bits so that the difference of two 32-bit world coordinates can be tested without
    // overflowing first.
    return value >= INT16_MIN && value <= INT16_MAX;
}

// Whether the cell's column lies in the span of any row the fill reached;
// the cell's own row is not asked for.
static bool column_in_any_span(const render_visible_region* region, int32_t column)
{
    for (int32_t row = region->first_row; row < region->end_row; row++) {
        // Spans are indexed from origin_row, not from first_row, and last_column is exclusive.
        const visible_row_span& span = region->spans[row - region->origin_row];
        if (column >= span.first_column && column < span.last_column)
            return true;
    }
    return false;
}

// Guards both cell lookups of the mirrored pass, whose points and camera may lie off the map.
static bool cell_in_grid(int32_t column, int32_t row)
{
    return column >= 0 && row >= 0 && column < get_mesh_width() && row < get_mesh_height_in_cells();
}

// A world point reflected in the media surface of its cell; a point above
// the surface moves with its waves. False off the grid, where no surface is.
static bool mirror_in_media(const render_view* view, const media_definition* media,
                            world_point3d* point)
{
    // A cell is 512 units wide. The shift rounds downward, so x = -1 gives column -1 and fails the
    // grid test, where a division would give column 0.
    int32_t column = point->x >> 9, row = point->y >> 9;
    if (!cell_in_grid(column, row))
        return false;
    int32_t surface = get_mesh_cell(column, row)->media_height;
    // Has to be taken before z is overwritten. With the surface at 100, a point at 160 moves to 40
    // and gets the waves; one at 70 moves to 130 and does not.
    bool    above = point->z > surface;
    point->z = 2 * surface - point->z;
    if (above && media)
        add_media_waves(media, column, row, view->real_ticks, point);
    return true;
}

// On each early return the scratch vertex keeps its zero flags, which later drops every surface
// that uses it. The steps depend on each other: mirroring comes first, because the reach test and
// the transformation must see the reflected point.
static void transform_geometry_vertex(const render_view* view, const render_visible_region* region,
                                      const media_definition* media, const world_point3d* world,
                                      bool mirrored, scratch_vertex* out)
{
    world_point3d point = *world;
    if (mirrored && !mirror_in_media(view, media, &point))
        return;
    const world_point3d& camera = view->camera_position;
    // View-space positions are stored in 16 bits, so the offset from the camera must fit on each
    // axis: 32767 passes and 32768, which is 64 cells away, does not.
    if (!fits_16_bits(int64_t(point.x) - camera.x) || !fits_16_bits(int64_t(point.y) - camera.y) ||
        !fits_16_bits(int64_t(point.z) - camera.z))
        return;
    render_vertex transformed = {};
    transform_point_to_view(view, &point, &transformed, false);
    out->flags = scratch_vertex_transformed;
    out->x = transformed.x;
    out->y = transformed.y;
    out->z = transformed.z;
    int32_t row = point.y >> 9;
    // Depth is negative in front of the eye, so -35 passes and -34 does not. The column may match
    // the span of another row, which makes this looser than asking for the vertex's exact cell.
    if (out->z <= nearest_visible_depth && row >= region->first_row && row < region->end_row &&
        column_in_any_span(region, point.x >> 9))
        out->flags |= scratch_vertex_in_region;
}

// The render vertex of a geometry vertex, made on first use; null when the
// pool is full.
static render_vertex* get_render_vertex(geometry_scratch* scratch, int16_t vertex_index)
{
    // A reference into the table, so the assignment below also stores the pointer for the next
    // surface. After a failed allocation it is still null and the next request tries again.
    render_vertex*& slot = scratch->render_vertices[vertex_index];
    if (slot)
        return slot;
    slot = static_cast<render_vertex*>(allocate_render_memory(sizeof(render_vertex)));
    if (slot) {
        // The caller has already dropped surfaces with an untransformed corner, so these
        // coordinates are set.
        const scratch_vertex& v = scratch->vertices[vertex_index];
        *slot = {0, vertex_index, 0, v.x, v.y, v.z, 0, 0};
    }
    return slot;
}

// ---- Nodes ----

struct geometry_pass
{
    const render_view*             view;
    // Is -1 for a geometry carried by an object instead of a model.
    int16_t                        model_index;
    bool                           mirrored;
    // Transparency of the whole pass; a surface that is more transparent keeps its own level.
    uint16_t                       level;
    const geometry_material_state* materials;
    geometry_scratch               scratch;
};

// The model index takes bits 16 to 22 and the surface index the nine bits from 23 up. Model 5,
// surface 3 gives 0x50000 | 0x1800000 = 0x1850000. A model index of -1 is stored as 127. The level
// passed in is the combined one, so a surface with its own transparency is flagged as blended even
// in an opaque pass.
static uint32_t compute_model_node_flags(const geometry_pass& pass, int16_t surface_index,
                                         const geometry_surface* surface, uint16_t level)
{
    uint32_t flags = uint32_t(pass.model_index & 0x7f) << 16 | uint32_t(surface_index) << 23;
    if (pass.mirrored && !(pass.view->flags & view_flag_media_at_ground))
        flags |= node_flag_reflected;
    if (level != 0 || surface->flags & geometry_surface_blended)
        flags |= node_flag_blended;
    if (!pass.mirrored && surface->flags & geometry_surface_reflective)
        flags |= node_flag_first_pass;
    return flags;
}

// The node of a surface; null when its depth is not in front of the eye or
// the pool is full.
static render_triangle_node* make_model_triangle_node(geometry_pass* pass, int16_t surface_index,
                                                      const geometry_surface* surface)
{
    const geometry_material_state& material = pass->materials[surface->material_index];
    // The greater transparency wins and the two are not added: a pass at 0x4000 and a surface at
    // 0x8000 give 0x8000.
    auto level = std::max(pass->level, uint16_t(surface->transparency));
    // Mirroring reverses the order of the corners on screen, and so does looking at a double-sided
    // surface from behind. One of them alone swaps corners 0 and 2; both together cancel out. The
    // seen-from-behind flag must be up to date for this pass before the call.
    bool reverse = pass->mirrored != ((surface->flags & (geometry_surface_double_sided |
                                                         geometry_surface_seen_from_behind)) ==
                                      (geometry_surface_double_sided | geometry_surface_seen_from_behind));
    bool    nearest = surface->flags & geometry_surface_nearest_depth;
    int32_t depth = 0;
    render_triangle_corner corners[3];
    for (int16_t corner = 0; corner < 3; corner++) {
        const geometry_corner& source = surface->corners[corner];
        render_vertex*         vertex = get_render_vertex(&pass->scratch, source.vertex_index);
        if (!vertex)
            return nullptr;
        // Texture positions are 16-bit fractions: 0xffff is the far edge.
        corners[reverse ? 2 - corner : corner] = {vertex, uint16_t(source.u), uint16_t(source.v)};
        // View depths are negative, so the minimum is the farthest corner. Corners at -100, -200
        // and -300 give -300, or -100 for a surface that sorts by its nearest depth. The first
        // corner seeds the value, since a start of 0 would win every maximum.
        depth = corner == 0 ? vertex->z
                            : nearest ? std::max<int32_t>(depth, vertex->z) : std::min<int32_t>(depth, vertex->z);
    }
    if (surface->flags & geometry_surface_drawn_farther)
        depth -= drawn_farther_depth;
    // Without the farther offset, a farthest-depth surface needs one corner in front of the eye to
    // pass, and a nearest-depth surface needs all three.
    if (depth >= 0)
        return nullptr;
    auto* node = static_cast<render_triangle_node*>(allocate_render_memory(sizeof(render_triangle_node)));
    if (!node)
        return nullptr;
    *node = {};
    node->flags = compute_model_node_flags(*pass, surface_index, surface, level);
    node->node_class = render_node_class_triangle;
    node->kind = render_node_model_triangle;
    node->depth = depth;
    std::copy(corners, corners + 3, node->corners);
    node->transparency = level;
    node->collection = uint8_t(material.collection_index);
    node->color_table = uint8_t(material.color_table);
    node->shade = pass->mirrored ? reflected_shade : 0;
    node->bitmap_index = uint16_t(material.bitmap_index);
    return node;
}

// Each node is raised in front of the nodes of the surfaces its drawn-after
// list names, once, in surface order.
static void order_drawn_after_nodes(const geometry_definition* definition,
                                    const geometry_blocks* blocks, render_triangle_node** nodes)
{
    // Runs once over the surfaces. A comparison uses the other node's depth as it stands at that
    // moment, so a raise made later in the loop does not lift nodes handled earlier.
    for (int16_t s = 0; s < definition->surface_count; s++) {
        render_triangle_node* node = nodes[s];
        if (!node || blocks->surfaces[s].drawn_after_start < 0)
            continue;
        // A list starts at drawn_after_start and ends at -1 or at the end of the table. Its
        // entries index the node table directly, so they must be surface numbers of this geometry.
        for (int32_t i = blocks->surfaces[s].drawn_after_start;
             i < definition->dependency_count && blocks->dependencies[i] != -1; i++) {
            const render_triangle_node* other = nodes[blocks->dependencies[i]];
            // A larger depth is nearer. A node at -300 that must follow one at -250 moves to -249;
            // equal depths are separated as well.
            if (other && other->depth >= node->depth)
                node->depth = other->depth + 1;
        }
    }
}

// The geometry's material states must be filled before the call. Nodes are held back until the
// whole geometry is done, because a surface's final depth can depend on surfaces that come after
// it.
void add_geometry_render_nodes(render_view* view, const render_visible_region* region,
                               int16_t model_index, int16_t geometry_index,
                               const world_point3d* position, const vector3d* up,
                               const vector3d* forward, const int16_t scale[3], bool mirrored,
                               uint16_t level)
{
    const geometry_definition* definition = get_geometry_definition(geometry_index);
    const geometry_blocks*     blocks = get_geometry_blocks(geometry_index);
    if (!definition || !blocks || !view->buckets)
        return;
    geometry_pass pass = {view, model_index, mirrored, level, blocks->material_states, {}};
    if (!carve_geometry_scratch(definition->vertex_count, definition->surface_count, &pass.scratch))
        return;
    // The transform takes vertices out to the world; the inverse brings the camera into the
    // geometry's own space for the facing test.
    int16_t transform[9], inverse[9];
    build_geometry_transform(forward, up, scale, transform, inverse);
    const mesh_header*      header = get_mesh_header();
    // May be null even in a mirrored pass for an object's geometry; the vertices are then
    // reflected without waves.
    const media_definition* media = header ? get_media_definition(header->media_index) : nullptr;

    for (int16_t v = 0; v < definition->vertex_count; v++) {
        const short_point3d& vertex = blocks->vertices[v];
        world_point3d        point = {vertex.x, vertex.y, vertex.z}, world;
        geometry_point_to_world(position, &definition->anchor, &point, transform, &world);
        transform_geometry_vertex(view, region, media, &world, mirrored, &pass.scratch.vertices[v]);
    }

    // Facing is tested with the camera in the geometry's space, so the stored normals need no
    // transformation. For a mirrored pass the camera is reflected in the surface of its own cell
    // instead of reflecting each plane; off the grid it stays where it is.
    world_point3d camera = view->camera_position, local_camera;
    if (mirrored) {
        int32_t column = camera.x >> 9, row = camera.y >> 9;
        if (cell_in_grid(column, row))
            camera.z = 2 * get_mesh_cell(column, row)->media_height - camera.z;
    }
    world_point_to_geometry(position, &definition->anchor, &camera, inverse, &local_camera);

    for (int16_t s = 0; s < definition->surface_count; s++) {
        geometry_surface*              surface = &blocks->surfaces[s];
        const geometry_material_state& material = blocks->material_states[surface->material_index];
        // A -1 in any of the three means nothing to draw. It is how add_model_instance_nodes
        // switches off a material without a sequence or a current bitmap.
        if (material.collection_index == -1 || material.color_table == -1 ||
            material.bitmap_index == -1)
            continue;
        // Positive on the front side of the plane. A single-sided surface seen exactly edge-on, at
        // distance 0, is dropped too.
        int64_t distance = distance_to_plane(&local_camera, surface->plane_constant, &surface->normal);
        bool    double_sided = surface->flags & geometry_surface_double_sided;
        if (distance <= 0 && !double_sided)
            continue;
        // A corner left out of the view space has no position to draw at.
        uint16_t all = 0xffff, any = 0;
        // The AND keeps bits common to all three corners, the OR bits found in at least one.
        // Corner flags 3, 1, 1 give all = 1 and any = 3, so the surface is drawn; 1, 1, 1 is out
        // of the region and 3, 3, 0 has a corner without a position.
        for (const geometry_corner& corner : surface->corners) {
            all &= pass.scratch.vertices[corner.vertex_index].flags;
            any |= pass.scratch.vertices[corner.vertex_index].flags;
        }
        if (!(any & scratch_vertex_in_region) || !(all & scratch_vertex_transformed))
            continue;
        // The flag lives in the shared surface record and still holds the answer of the last pass
        // that used it, so it is set or cleared afresh before the node is made.
        if (double_sided) {
            if (distance < 1)
                surface->flags |= geometry_surface_seen_from_behind;
            else
                surface->flags &= ~geometry_surface_seen_from_behind;
        }
        pass.scratch.nodes[s] = make_model_triangle_node(&pass, s, surface);
    }

    // Depths must be final before insertion, since the buckets are sorted by depth.
    order_drawn_after_nodes(definition, blocks, pass.scratch.nodes);
    for (int16_t s = 0; s < definition->surface_count; s++)
        if (pass.scratch.nodes[s])
            insert_render_node(view->buckets, pass.scratch.nodes[s]);
}

// ---- Models ----

uint16_t compute_reflected_level(uint16_t level, uint16_t reflection_transparency)
{
    // The product of two 16-bit values still fits 32 unsigned bits. Level 0 under a reflection
    // transparency of 0x8000 gives 0x8001. Because of the shift even 0 and 0 give 1, so a
    // reflection never comes out as level 0.
    uint32_t seen = (uint32_t(0xffff - level) * uint32_t(0xffff - reflection_transparency)) >> 16;
    return uint16_t(0xffff - seen);
}

// The bitmap a material shows now: the permutation's view of its sequence at
// the frame (model index + real ticks + material) / the frame's ticks,
// counted round the sequence's frames; -1 for no view.
static int16_t find_material_bitmap(int16_t collection, int16_t sequence, uint8_t view_byte,
                                    uint32_t frame_clock)
{
    if (view_byte == no_view_byte || !sequence_index_valid(collection, sequence))
        return -1;
    const sequence_data* data = get_sequence_data(collection, sequence);
    if (!data || data->frame_count <= 0)
        return -1;
    // A tick count of zero or less counts as one, which keeps the division below defined. With
    // clock 130, 4 ticks a frame and 10 frames the material shows frame 32 % 10 = 2.
    uint32_t ticks = data->ticks_per_frame > 0 ? uint32_t(data->ticks_per_frame) : 1;
    auto     frame = int16_t((frame_clock / ticks) % uint32_t(data->frame_count));
    return get_sequence_bitmap_index(collection, sequence, view_byte, frame, nullptr, nullptr);
}

// Writes the permutation into the geometry's shared material states and draws before anything else
// can overwrite them. The mirrored pass reuses the same states.
void add_model_instance_nodes(render_view* view, const render_visible_region* region,
                              int16_t model_index, int16_t permutation, uint16_t level)
{
    const model_data*              model = get_model(model_index);
    const model_definition*        definition = model ? get_model_definition(model->definition_index) : nullptr;
    const model_definition_blocks* model_blocks = model ? get_model_definition_blocks(model->definition_index) : nullptr;
    // A definition without permutations has nothing to draw with.
    if (!definition || !model_blocks || definition->permutation_count <= 0)
        return;
    const geometry_definition* geometry = get_geometry_definition(definition->geometry_index);
    const geometry_blocks*     blocks = get_geometry_blocks(definition->geometry_index);
    if (!geometry || !blocks)
        return;
    int32_t count = definition->permutation_count;
    // The double modulo brings negative numbers into range as well: with four permutations, -1
    // becomes 3 and 5 becomes 1.
    const model_permutation& chosen = model_blocks->permutations[((permutation % count) + count) % count];
    for (int16_t i = 0; i < geometry->material_count; i++) {
        geometry_material_state& state = blocks->material_states[i];
        int16_t                  sequence = blocks->materials[i].sequence;
        if (sequence == -1) {
            // One field at -1 is enough for the geometry pass to skip the material; the others
            // keep their old values.
            state.color_table = -1;
            continue;
        }
        state.collection_index = chosen.collection_index;
        state.color_table = chosen.color_table;
        uint8_t view_byte = i < maximum_model_materials ? chosen.view_bytes[i] : no_view_byte;
        // Model index and material number shift the clock by one tick each, so models sharing a
        // sequence run out of phase.
        state.bitmap_index = find_material_bitmap(chosen.collection_index, sequence, view_byte,
                                                  uint32_t(model_index) + uint32_t(view->real_ticks) + uint32_t(i));
    }
    add_geometry_render_nodes(view, region, model_index, definition->geometry_index, &model->position,
                              &model->up, &model->forward, model->scale, false, level);
    if (view->flags & view_flag_no_reflections || !(model->flags & model_flag_reflective))
        return;
    const mesh_header*      header = get_mesh_header();
    const media_definition* media = header ? get_media_definition(header->media_index) : nullptr;
    // Without a media there is no surface to reflect in.
    if (!media)
        return;
    // Comes after the upright pass, with the level raised by the media's own reflection
    // transparency.
    add_geometry_render_nodes(view, region, model_index, definition->geometry_index, &model->position,
                              &model->up, &model->forward, model->scale, true,
                              compute_reflected_level(level, media->reflection_transparency));
}

void add_model_render_nodes(render_view* view, const render_visible_region* region)
{
    memset(models_drawn_this_frame, 0, sizeof models_drawn_this_frame);
    for (int32_t row = region->first_row; row < region->end_row; row++) {
        const visible_row_span& span = region->spans[row - region->origin_row];
        for (int32_t column = span.first_column; column < span.last_column; column++) {
            int16_t model_index = get_cell_model(column, row);
            if (model_index < 0 || model_index >= maximum_models_per_map ||
                models_drawn_this_frame[model_index])
                continue;
            // Marked before the lookup, so an index without a model is not looked up again from
            // its other cells.
            models_drawn_this_frame[model_index] = true;
            const model_data* model = get_model(model_index);
            if (!model)
                continue;
            add_model_instance_nodes(view, region, model_index, model->permutation_drawn,
                                     uint16_t(model->transparency));
            // A model effect cross-fades from the drawn permutation to this one.
            if (model->permutation != model->permutation_drawn)
                add_model_instance_nodes(view, region, model_index, model->permutation,
                                         model->effect_progress);
        }
    }
}

// ---- Model animations' shadows ----

constexpr int32_t shadow_texels_per_cell_shift = 3; // 64-unit texels, 512-unit cells

// Some row of the rectangle is visible with its left or right edge inside
// that row's span.
static bool shadow_rectangle_touches_region(const render_visible_region* region, int32_t texel_x,
                                            int32_t texel_y, int32_t width, int32_t height)
{
    // Eight texels make a cell. A rectangle from texel 10, 20 wide, ends at texel 29 and covers
    // columns 1 to 3; the -1 keeps one that ends on a cell border out of the next cell.
    int32_t left = texel_x >> shadow_texels_per_cell_shift;
    int32_t right = (texel_x + width - 1) >> shadow_texels_per_cell_shift;
    // Rows are cut to the region first, because the spans are read only for rows between first_row
    // and end_row.
    int32_t first = std::max<int32_t>(texel_y >> shadow_texels_per_cell_shift, region->first_row);
    int32_t end = std::min<int32_t>(((texel_y + height - 1) >> shadow_texels_per_cell_shift) + 1,
                                    region->end_row);
    for (int32_t row = first; row < end; row++) {
        const visible_row_span& span = region->spans[row - region->origin_row];
        if ((left >= span.first_column && left < span.last_column) ||
            (right >= span.first_column && right < span.last_column))
            return true;
    }
    return false;
}

void apply_model_animation_shadow_maps(const render_visible_region* region)
{
    for (int16_t index = 0; index < maximum_model_animations_per_map; index++) {
        model_animation_shadow_state state;
        // The frame must be in range before it is used as an offset into the shadow maps below.
        if (!get_model_animation_shadow_state(index, &state) || !state.saved_texels ||
            state.frame < 0 || state.frame >= state.definition->frame_count)
            continue;
        const model_animation_definition* definition = state.definition;
        int32_t width = definition->shadow_map_width, height = definition->shadow_map_height;
        int32_t stride = definition->shadow_map_stride;
        if (width <= 0 || height <= 0 ||
            !shadow_rectangle_touches_region(region, state.texel_x, state.texel_y, width, height))
            continue;
        // The maps lie one after another, height × stride bytes each: frame 2 of a map 16 rows
        // high with stride 32 starts at byte 1024.
        const uint8_t* map = state.shadow_maps + int32_t(state.frame) * height * stride;
        for (int32_t row = 0; row < height; row++)
            for (int32_t column = 0; column < width; column++) {
                int32_t x = state.texel_x + column, y = state.texel_y + row;
                int16_t current = get_landscape_shadow_texel(x, y);
                // A negative value means that there is no texel at this position.
                if (current < 0)
                    continue;
                // The minimum is taken with the saved texel, not the current one, so ground
                // brightens again when the shadow moves on. With 200 saved, a map value of 120
                // gives 120, and a later 255 gives 200 again.
                auto wanted = std::min(state.saved_texels[row * stride + column], map[row * stride + column]);
                // Only a change makes the landscape copy its textures again.
                if (current != wanted)
                    set_landscape_shadow_texel(x, y, wanted);
            }
    }
}
