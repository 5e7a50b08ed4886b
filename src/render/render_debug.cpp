/*
 * Counts the nodes of the last frame's list, outlines its triangles and draws world-space shapes
 * over a view's bitmap. Statistics and wireframes only read the node list and use the screen
 * positions its vertices already hold. Boxes and ground circles are broken into segments for
 * draw_world_line, which checks distance, transforms, cuts at the near plane and passes two screen
 * points to draw_line. The debug list is static state shared by two steps:
 * collect_debug_flag_objects must refill it before draw_debug_circles runs, or the circles follow
 * the previous collection.
 */
#include "render/render_debug.h"

#include <algorithm>

#include "base/errors.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "render/camera_modes.h"
#include "render/drawing_primitives.h"
#include "render/render_nodes.h"
#include "render/visible_region.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/models.h"
#include "world/objects.h"

const rgb_color red_pen = {65535, 0, 0, 0};
const rgb_color blue_pen = {0, 0, 65535, 0};
const rgb_color yellow_pen = {65535, 65535, 0, 0};

// ---- Statistics ----

static void count_node(render_node_counts* counts, const render_node* node)
{
    const bool reflected = node->flags & node_flag_reflected;
    if (node->node_class == render_node_class_rectangle) {
        ++(reflected ? counts->reflected_rectangles : counts->rectangles);
        return;
    }
    if (node->node_class != render_node_class_triangle)
        return;
    // The total takes in reflected triangles too. A textured quad triangle matches neither kind
    // below, so landscape and model counts can add up to less than the total.
    ++counts->triangles;
    if (node->kind == render_node_landscape_triangle)
        ++(reflected ? counts->reflected_landscape : counts->landscape);
    else if (node->kind == render_node_model_triangle)
        ++(reflected ? counts->reflected_model : counts->model);
}

void get_render_statistics(render_statistics* statistics)
{
    const render_node_list* list = get_render_node_list();
    if (!list)
        return;
    render_memory_statistics memory;
    get_render_memory_statistics(&memory);
    *statistics = {};
    statistics->bytes_used = memory.used;
    statistics->pool_size = get_render_memory_pool_size();
    for (const render_node* node = list->first; node; node = node->next)
        count_node(node->flags & node_flag_culled ? &statistics->culled : &statistics->drawn, node);
}

// ---- Wireframes ----

static constexpr int32_t tile_cells = 32;
static constexpr int16_t outlined_terrain_type = 6;
static constexpr uint16_t terrain_fill_alpha = 0x8000;

static bool vertex_has_screen_position(const render_vertex* vertex)
{
    return vertex && (vertex->flags & vertex_projected) &&
           !(vertex->flags & vertex_cannot_be_projected);
}

static point2d screen_point_of(const render_vertex* vertex)
{
    return {vertex->screen_x, vertex->screen_y};
}

// The indices from and to run from 0 to 2. An edge is skipped when either end has no screen
// position, so one such corner removes two sides while the third is still drawn.
static void draw_triangle_edge(bitmap_data* bitmap, const render_triangle_node* triangle,
                               int16_t from, int16_t to)
{
    const render_vertex* a = triangle->corners[from].vertex;
    const render_vertex* b = triangle->corners[to].vertex;
    if (vertex_has_screen_position(a) && vertex_has_screen_position(b))
        draw_line(bitmap, &red_pen, 0, nullptr, nullptr, screen_point_of(a), screen_point_of(b));
}

static void draw_triangle_edges(bitmap_data* bitmap, const render_triangle_node* triangle)
{
    for (int16_t corner = 0; corner < 3; ++corner)
        draw_triangle_edge(bitmap, triangle, corner, static_cast<int16_t>((corner + 1) % 3));
}

// Borders run along every 32nd grid column and row. A vertex at column 64, row 5 qualifies through
// its column; one at column 33, row 5 does not.
static bool lies_on_tile_border(const render_vertex* vertex)
{
    return vertex->column % tile_cells == 0 || vertex->row % tile_cells == 0;
}

static void draw_tile_border_edges(bitmap_data* bitmap, const render_triangle_node* triangle)
{
    for (int16_t corner = 0; corner < 3; ++corner) {
        const int16_t next = static_cast<int16_t>((corner + 1) % 3);
        const render_vertex* a = triangle->corners[corner].vertex;
        const render_vertex* b = triangle->corners[next].vertex;
        if (a && b && lies_on_tile_border(a) && lies_on_tile_border(b))
            draw_triangle_edge(bitmap, triangle, corner, next);
    }
}

// The upper limits are inclusive because grid points bound the cells: a mesh 128 cells wide has
// grid columns 0 to 128.
static bool grid_point_on_map(const render_vertex* vertex)
{
    return vertex->column >= 0 && vertex->row >= 0 && vertex->column <= get_mesh_width() &&
           vertex->row <= get_mesh_height_in_cells();
}

// Red over the landscape, except where the terrain under the centre is of
// type 6, which is only outlined.
static void draw_terrain_triangle(bitmap_data* bitmap, const render_triangle_node* triangle)
{
    point2d points[3];
    int64_t column_sum = 0, row_sum = 0;
    for (int16_t corner = 0; corner < 3; ++corner) {
        const render_vertex* vertex = triangle->corners[corner].vertex;
        // One unusable corner drops the whole triangle, unlike in the edge modes, because both the
        // fill and the centre need all three corners.
        if (!vertex || !grid_point_on_map(vertex) || !vertex_has_screen_position(vertex))
            return;
        points[corner] = screen_point_of(vertex);
        column_sum += vertex->column;
        row_sum += vertex->row;
    }
    // The centre is the average of the corners. Multiplying before dividing by 3 keeps the
    // fraction of a cell: columns 10, 10 and 11 sum to 31 and land a third of a cell past column
    // 10, where dividing first would give 10.
    const world_point2d centre =
        clamp_to_map(column_sum * mesh_cell_world_size / 3, row_sum * mesh_cell_world_size / 3);
    if (get_mesh_cells() && get_terrain_type(&centre) == outlined_terrain_type)
        draw_triangle_edges(bitmap, triangle);
    else
        fill_polygon(bitmap, &red_pen, nullptr, terrain_fill_alpha, nullptr, points, 3);
}

void render_wireframe(bitmap_data* bitmap, uint32_t excluded_flags, int16_t mode)
{
    const render_node_list* list = get_render_node_list();
    if (!list)
        return;
    excluded_flags |= node_flag_culled | node_flag_reflected;
    for (const render_node* node = list->first; node; node = node->next) {
        // The class test must come before the cast below, since a rectangle node has no corners
        // array.
        if (node->node_class != render_node_class_triangle || (node->flags & excluded_flags))
            continue;
        const auto* triangle = static_cast<const render_triangle_node*>(node);
        const bool  landscape = node->kind == render_node_landscape_triangle;
        switch (mode) {
        case wireframe_all_triangles:
            draw_triangle_edges(bitmap, triangle);
            break;
        case wireframe_landscape_two_edges:
            if (landscape) {
                draw_triangle_edge(bitmap, triangle, 0, 1);
                draw_triangle_edge(bitmap, triangle, 1, 2);
            }
            break;
        case wireframe_landscape_tile_borders:
            if (landscape)
                draw_tile_border_edges(bitmap, triangle);
            break;
        case wireframe_landscape_terrain:
            if (landscape)
                draw_terrain_triangle(bitmap, triangle);
            break;
        case wireframe_landscape:
            if (landscape)
                draw_triangle_edges(bitmap, triangle);
            break;
        case wireframe_models:
            if (node->kind == render_node_model_triangle)
                draw_triangle_edges(bitmap, triangle);
            break;
        case 6:
        case 7:
            break;
        default:
            print_warning("What is wireframe_mode: %d", mode);
            break;
        }
    }
}

// ---- World drawing ----

static constexpr int64_t farthest_world_line_end = 30719;
// View z is negative in front of the camera, so a point is behind this plane when its z is greater
// than -35.
static constexpr int16_t near_plane = -35;

// Compares squared lengths, which needs no root but does need 64 bits, as the squares of large
// offsets pass the 32-bit range. The limit stays below 32767, the top of the int16_t range
// clip_to_near_plane casts to.
static bool lies_within_reach(const render_view* view, const world_point3d* point)
{
    const world_point3d& camera = view->camera_position;
    const int64_t dx = int64_t{point->x} - camera.x;
    const int64_t dy = int64_t{point->y} - camera.y;
    const int64_t dz = int64_t{point->z} - camera.z;
    return dx * dx + dy * dy + dz * dz <= farthest_world_line_end * farthest_world_line_end;
}

// Moves the end behind the near plane along the segment onto it.
static void clip_to_near_plane(render_vertex* behind, const render_vertex* front)
{
    // Needs front->z at most -35 and behind->z above it, so dz is negative and never 0. The ratio
    // cut / dz is the share of the segment to move along: with behind->z 65 and front->z -235, dz
    // is -300 and cut is -100, a third of the way, so an x running from 0 to 90 becomes 30.
    const int64_t dz = int64_t{front->z} - behind->z;
    const int64_t cut = int64_t{near_plane} - behind->z;
    behind->x = static_cast<int16_t>(behind->x + (int64_t{front->x} - behind->x) * cut / dz);
    behind->y = static_cast<int16_t>(behind->y + (int64_t{front->y} - behind->y) * cut / dz);
    behind->z = near_plane;
}

static bool lies_on_bitmap(const render_vertex* vertex, const bitmap_data* bitmap)
{
    return vertex->screen_x >= 0 && vertex->screen_x <= bitmap->width && vertex->screen_y >= 0 &&
           vertex->screen_y <= bitmap->height;
}

void draw_world_line(const render_view* view, const world_point3d* a, const world_point3d* b,
                     const rgb_color* pen)
{
    if (!view->destination || !lies_within_reach(view, a) || !lies_within_reach(view, b))
        return;
    render_vertex ends[2] = {};
    transform_point_to_view(view, a, &ends[0], false);
    transform_point_to_view(view, b, &ends[1], false);
    // After the early return at most one end is behind, which gives clip_to_near_plane the end in
    // front that it needs.
    const bool behind[2] = {ends[0].z > near_plane, ends[1].z > near_plane};
    if (behind[0] && behind[1])
        return;
    if (behind[0])
        clip_to_near_plane(&ends[0], &ends[1]);
    else if (behind[1])
        clip_to_near_plane(&ends[1], &ends[0]);
    for (render_vertex& end : ends) {
        // The flags are worked out afresh after the cut, because a moved end no longer matches
        // anything computed for its old position.
        end.flags = 0;
        compute_vertex_clip_codes(view, &end);
        if (end.flags & vertex_cannot_be_projected)
            return;
    }
    // One end on the bitmap is enough. A line with both ends outside is dropped, even when its
    // middle crosses the picture.
    if (lies_on_bitmap(&ends[0], view->destination) || lies_on_bitmap(&ends[1], view->destination))
        draw_line(view->destination, pen, 0, nullptr, nullptr, screen_point_of(&ends[0]),
                  screen_point_of(&ends[1]));
}

void draw_world_box(const render_view* view, const world_point3d* a, const world_point3d* b,
                    const rgb_color* pen)
{
    // Corner n takes x from b when bit 0 is set, y with bit 1, z with bit 2.
    world_point3d corners[8];
    for (int16_t n = 0; n < 8; ++n)
        corners[n] = {(n & 1) ? b->x : a->x, (n & 2) ? b->y : a->y, (n & 4) ? b->z : a->z};
    // Two corners share an edge when their numbers differ in one bit. Starting only from the
    // corner with that bit clear draws each edge once: corner 0 joins 1, 2 and 4, corner 5 joins
    // only 7, and corner 7 starts none.
    for (int16_t n = 0; n < 8; ++n)
        for (int16_t bit = 1; bit < 8; bit <<= 1)
            if (!(n & bit))
                draw_world_line(view, &corners[n], &corners[n | bit], pen);
}

static constexpr int64_t fewest_circle_segments = 16;

static world_point3d ground_point_around(const world_point3d* centre, world_distance radius,
                                         int64_t segment, int64_t segments)
{
    // A full turn is 65536 units, so segment 4 of 16 gives 16384, a quarter turn. A segment equal
    // to segments comes back to the starting direction and closes the circle.
    const angle         direction = static_cast<angle>(65536 * segment / segments);
    const world_point2d point =
        clamp_to_map(centre->x + int64_t{radius} * cosine_of(direction) / TRIG_ONE,
                     centre->y + int64_t{radius} * sine_of(direction) / TRIG_ONE);
    return {point.x, point.y, get_mesh_height(&point, mesh_height_ground)};
}

void draw_ground_circle(const render_view* view, const world_point3d* centre,
                        world_distance radius, const rgb_color* pen)
{
    if (!get_mesh_cells() || get_mesh_width() <= 0 || get_mesh_height_in_cells() <= 0)
        return;
    // Six times the radius approximates the circumference. Longer circles get one segment per 512
    // units, and the two rules meet at 8192 / 512 = 16. A radius of 2560 gives 15360 and 30
    // segments; 2048 gives 12288 and 24.
    const int64_t length = int64_t{radius} * 6;
    const int64_t segments = length < 8192 ? fewest_circle_segments : length / 512;
    world_point3d previous = ground_point_around(centre, radius, 0, segments);
    for (int64_t segment = 1; segment <= segments; ++segment) {
        const world_point3d next = ground_point_around(centre, radius, segment, segments);
        if (previous.z != mesh_no_ground_height && next.z != mesh_no_ground_height)
            draw_world_line(view, &previous, &next, pen);
        // Carried on even when this point has no ground, so the circle resumes after a gap and no
        // line bridges it.
        previous = next;
    }
}

void draw_model_box(const render_view* view, int16_t model_index, const rgb_color* pen)
{
    if (const model_data* model = get_model(model_index))
        draw_world_box(view, &model->box[0], &model->box[1], pen);
}

// ---- The debug list ----

static constexpr uint32_t hidden_flag_object_flags = object_flag_not_drawn | object_flag_no_shape;
static constexpr int16_t  circle_game_type = 10;
static constexpr world_distance circle_radius_in_circle_game = 2048;
static constexpr world_distance circle_radius = 2560;

// Holds object indices, not pointers, and only the first debug_object_count entries are current.
// draw_debug_circles looks each one up again and skips those get_object does not return.
static int16_t debug_objects[maximum_debug_objects];
static int16_t debug_object_count = 0;

// Column and row must lie inside the mesh, which the caller ensures. A cell's objects form a chain
// through next_object ending at -1; the walk also stops when the list is full or an object cannot
// be fetched.
static void collect_cell_flag_objects(int32_t column, int32_t row)
{
    for (int16_t index = get_mesh_cell(column, row)->first_object;
         index != -1 && debug_object_count < maximum_debug_objects;) {
        const object_data* object = get_object(index);
        if (!object)
            break;
        if (object->owner_kind == object_owner_flag && !(object->flags & hidden_flag_object_flags))
            debug_objects[debug_object_count++] = index;
        index = object->next_object;
    }
}

void collect_debug_flag_objects(const render_visible_region* region)
{
    // Reset before the early return, so a missing region or mesh leaves an empty list and not the
    // earlier one.
    debug_object_count = 0;
    if (!region || !get_mesh_cells())
        return;
    const int32_t last_row = std::min<int32_t>(region->end_row, get_mesh_height_in_cells());
    for (int32_t row = std::max<int32_t>(region->first_row, 0); row < last_row; ++row) {
        // Spans are stored from origin_row on: with origin_row 10, row 12 uses spans[2].
        const visible_row_span& span = region->spans[row - region->origin_row];
        const int32_t last_column = std::min<int32_t>(span.last_column, get_mesh_width());
        for (int32_t column = std::max<int32_t>(span.first_column, 0); column < last_column; ++column)
            collect_cell_flag_objects(column, row);
    }
}

int16_t get_debug_object_count()
{
    return debug_object_count;
}

const int16_t* get_debug_objects()
{
    return debug_objects;
}

void draw_debug_circles(render_view* view)
{
    // Frames are drawn without a game too (the renderer's own tools).
    if (debug_object_count == 0 || !current_game_data)
        return;
    const world_distance radius = current_game_data->game_type == circle_game_type
                                      ? circle_radius_in_circle_game
                                      : circle_radius;
    for (int16_t n = 0; n < debug_object_count; ++n)
        if (const object_data* object = get_object(debug_objects[n]))
            draw_ground_circle(view, &object->position, radius, &red_pen);
}
