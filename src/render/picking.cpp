/*
 * Finds the terrain, model surfaces, triangle corners and objects under a screen point or
 * rectangle by walking the render nodes of the last frame. A begin function stores the request and
 * the head of the node list in the query. Each call of pick_in_view then returns at most one hit
 * and leaves in the query the node and corner where the next call goes on, until it returns 0. The
 * query holds pointers into the frame's node list, so it is good only while the frame number it
 * recorded is current. pick_terrain_point wraps one such query for a caller that wants just the
 * ground.
 */
#include "render/picking.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/geometry.h"
#include "render/render.h"
#include "render/render_nodes.h"
#include "render/screen.h"
#include "world/objects.h"

namespace {

// How far outside an object a point may fall and still count as near it. At half resolution a view
// pixel covers two screen pixels, so 15 becomes 7.
constexpr int16_t slop_pixels = 15;
constexpr int16_t half_resolution_slop_pixels = 7;
constexpr int32_t corner_reach = 5;
constexpr int32_t landscape_cell_size = 512;
// The object index fills the upper 16 bits of a node's flags; this value is -1 in those bits.
constexpr uint32_t no_object = 0xffff;

// The last frame's view when the query's walk still belongs to it.
const render_view* get_view_of_query(const pick_query* query)
{
    // A new frame rebuilds the list, so a query from an earlier one must not follow its stored
    // node.
    if (query->frame_number != get_render_frame_number() || !get_render_node_list())
        return nullptr;
    return get_render_view();
}

void begin_pick(pick_query* query, int32_t flags, int32_t mode)
{
    // Both mode bits are cleared from the caller's flags first, so a query is in exactly one mode.
    query->flags = (flags & ~(pick_point | pick_rectangle | pick_cleared_mode)) | mode;
    query->kind = 0;
    query->resume_corner = 0;
    query->frame_number = get_render_frame_number();
    render_node_list* list = get_render_node_list();
    query->resume_node = list ? list->first : nullptr;
}

// Where a point lies in a triangle on the screen: the weights of its three
// corners, taken through each corner's depth so that the point found is the
// one drawn there (weights straight from the screen drift off the surface
// by several pixels across a near triangle). Culling removed the triangles
// of no area and those reaching behind the eye, so nothing divides by 0.
struct triangle_weights
{
    double corner[3];
};

// Dividing each screen weight by its corner's depth and scaling the sum back to 1 corrects for
// perspective. Halfway on the screen between corners at z -100 and -300, the parts are -0.005 and
// -0.00167, giving weights 0.75 and 0.25: the point is much closer to the near corner. The
// negative signs cancel in the scaling.
triangle_weights weigh_point_in_triangle(const render_vertex* const corners[3], point2d point)
{
    double x0 = corners[0]->screen_x, y0 = corners[0]->screen_y;
    double x1 = corners[1]->screen_x - x0, y1 = corners[1]->screen_y - y0;
    double x2 = corners[2]->screen_x - x0, y2 = corners[2]->screen_y - y0;
    double px = point.x - x0, py = point.y - y0;
    double area = x1 * y2 - x2 * y1;
    double first = (px * y2 - x2 * py) / area, second = (x1 * py - px * y1) / area;
    double screen[3] = {1 - first - second, first, second};
    triangle_weights weights;
    double sum = 0;
    for (int16_t index = 0; index < 3; index++) {
        weights.corner[index] = screen[index] / corners[index]->z;
        sum += weights.corner[index];
    }
    for (double& weight : weights.corner)
        weight /= sum;
    return weights;
}

double interpolate(triangle_weights weights, double a, double b, double c)
{
    return weights.corner[0] * a + weights.corner[1] * b + weights.corner[2] * c;
}

// Not right of any edge, in the corners' order (the order culling keeps).
bool point_in_triangle(const render_vertex* const corners[3], point2d point)
{
    for (int16_t corner = 0; corner < 3; corner++) {
        const render_vertex* a = corners[corner];
        const render_vertex* b = corners[(corner + 1) % 3];
        // For corners (0,0), (10,0), (0,10) and point (2,3) the products are 30, 50 and 20, so it
        // is inside; (-1,3) gives -10 on the last edge. A product of 0 counts as inside, so a
        // point on a shared edge belongs to both triangles and leaves no gap. The 64-bit factors
        // keep large screen coordinates from overflowing.
        int64_t cross = int64_t(point.y - a->screen_y) * (b->screen_x - a->screen_x) -
                        int64_t(point.x - a->screen_x) * (b->screen_y - a->screen_y);
        if (cross < 0)
            return false;
    }
    return true;
}

bool corner_is_hit(const pick_query* query, const render_vertex* vertex)
{
    // A point takes corners in a square of 5 pixels to every side. A rectangle includes its left,
    // right and top edges but not its bottom one.
    if (query->flags & pick_point)
        return std::abs(vertex->screen_x - query->point.x) <= corner_reach &&
               std::abs(vertex->screen_y - query->point.y) <= corner_reach;
    const rectangle2d& r = query->rectangle;
    return vertex->screen_x >= r.left && vertex->screen_x <= r.right &&
           vertex->screen_y >= r.top && vertex->screen_y < r.bottom;
}

void solve_landscape_point(pick_query* query, const render_vertex* const corners[3])
{
    // The vertices carry grid columns and rows, so the weights give a position within the cell:
    // columns 10, 11 and 10 weighted 0.5, 0.25 and 0.25 make 10.25 * 512 = 5248.
    triangle_weights weights = weigh_point_in_triangle(corners, query->point);
    auto world = [&](int16_t render_vertex::*grid) {
        return static_cast<int32_t>(interpolate(weights, double(corners[0]->*grid) * landscape_cell_size,
                                                double(corners[1]->*grid) * landscape_cell_size,
                                                double(corners[2]->*grid) * landscape_cell_size));
    };
    query->world_x = world(&render_vertex::column);
    query->world_y = world(&render_vertex::row);
}

// The view-space point turned back into the world by the inverse of the
// view's rotation, applied the way the view's own rotation is.
void solve_model_point(pick_query* query, const render_view* view, const render_triangle_node* node,
                       const render_vertex* const corners[3])
{
    triangle_weights weights = weigh_point_in_triangle(corners, query->point);
    auto at = [&](int16_t render_vertex::*axis) {
        return int64_t(interpolate(weights, corners[0]->*axis, corners[1]->*axis, corners[2]->*axis));
    };
    int64_t in_view[3] = {at(&render_vertex::x), at(&render_vertex::y), at(&render_vertex::z)};
    rotation_matrix inverse;
    build_inverse_rotation_matrix(&inverse, view->facing, view->elevation);
    // The matrix entries have 14 fraction bits, which the shift removes after the 64-bit sum. View
    // space has its origin at the camera, so the camera's position is added afterwards.
    int64_t world[3];
    for (int16_t axis = 0; axis < 3; axis++)
        world[axis] = (inverse.rows[0][axis] * in_view[0] + inverse.rows[1][axis] * in_view[1] +
                       inverse.rows[2][axis] * in_view[2]) >> 14;
    query->model_point = {static_cast<int32_t>(view->camera_position.x + world[0]),
                          static_cast<int32_t>(view->camera_position.y + world[1]),
                          static_cast<int32_t>(view->camera_position.z + world[2])};
    // Bits 16 to 22 hold the model and bits 23 and up the surface: upper half 0x185 is model 5,
    // surface 3.
    query->model_index = static_cast<int16_t>((node->flags >> 16) & 0x7f);
    query->surface_index = static_cast<int16_t>(node->flags >> 23);
}

// Steps a and b on a triangle: a corner hit leaves the walk on this node.
int32_t pick_triangle(pick_query* query, const render_view* view, const render_triangle_node* node,
                      bool* stay_on_node)
{
    bool landscape = node->kind == render_node_landscape_triangle;
    if (!landscape && node->kind != render_node_model_triangle)
        return 0;
    const render_vertex* corners[3] = {node->corners[0].vertex, node->corners[1].vertex,
                                       node->corners[2].vertex};
    int32_t vertex_kind = landscape ? pick_landscape_vertices : pick_model_vertices;
    if (query->flags & vertex_kind) {
        // The corner counter moves on before the test, so the next call starts behind the corner
        // just reported. After the third it stands at 3, the loop is skipped and the same triangle
        // can still give its surface point.
        while (query->resume_corner < 3) {
            const render_vertex* vertex = corners[query->resume_corner++];
            if (corner_is_hit(query, vertex)) {
                query->vertex_column = vertex->column;
                query->vertex_row = vertex->row;
                *stay_on_node = true;
                return vertex_kind;
            }
        }
    }
    int32_t point_kind = landscape ? pick_landscape_points : pick_model_surface_points;
    if (!(query->flags & point_kind) ||
        ((query->flags & pick_point) && !point_in_triangle(corners, query->point)))
        return 0;
    if (landscape)
        solve_landscape_point(query, corners);
    else
        solve_model_point(query, view, node, corners);
    return point_kind;
}

// How far the query lies outside a screen box: 0 or less inside (or, for a
// rectangle, overlapping); INT32_MAX when a rectangle misses it.
int32_t measure_distance_to_box(const pick_query* query, int32_t left, int32_t top, int32_t right,
                                int32_t bottom)
{
    if (query->flags & pick_rectangle) {
        const rectangle2d& r = query->rectangle;
        bool overlaps = left <= r.right && right >= r.left && top <= r.bottom && bottom >= r.top;
        return overlaps ? 0 : INT32_MAX;
    }
    int32_t x = query->point.x, y = query->point.y;
    // The largest of the four signed overshoots: for a box from 10 to 20 both ways, the point
    // (25,12) gives 5, -15, -2 and -8, so it lies 5 pixels outside.
    return std::max({x - right, left - x, top - y, y - bottom});
}

// A solid object's box (its radius to either side, its bottom and top)
// projected with the view; false when it lies behind the eye.
bool project_object_box(const render_view* view, const object_data* object, int32_t box[4])
{
    render_vertex at = {};
    transform_point_to_view(view, &object->position, &at, false);
    if (at.z >= 0)
        return false;
    // The radius and heights are added in view space, so the box faces the camera and all its
    // corners share one depth. As z is negative, the minus in screen_x puts positive x right of
    // the centre, while positive y comes out above it.
    double z = at.z;
    auto screen_x = [&](int32_t x) {
        return std::trunc(view->projection_centre_x - double(view->horizontal_projection_scale) * x / z);
    };
    auto screen_y = [&](int32_t y) {
        return std::trunc(double(view->vertical_projection_scale) * y / z + view->projection_centre_y);
    };
    double xs[2] = {screen_x(at.x - object->radius), screen_x(at.x + object->radius)};
    double ys[2] = {screen_y(at.y + object->top), screen_y(at.y + object->bottom)};
    // An object almost at the eye projects to huge values. The limit keeps the conversion to
    // int32_t defined and the later subtractions within range.
    auto clamp = [](double value) {
        return static_cast<int32_t>(std::clamp(value, -1e9, 1e9));
    };
    box[0] = clamp(std::min(xs[0], xs[1]));
    box[1] = clamp(std::min(ys[0], ys[1]));
    box[2] = clamp(std::max(xs[0], xs[1]));
    box[3] = clamp(std::max(ys[0], ys[1]));
    return true;
}

// Step c: how far off an object's sprite the query lies, INT32_MAX when the
// node is no object or out of reach.
int32_t measure_object_node(const pick_query* query, const render_view* view,
                            const render_rectangle_node* node)
{
    uint32_t index = node->flags >> 16;
    if (node->kind == render_node_bar || index == no_object)
        return INT32_MAX;
    const object_data* object = get_object(static_cast<int16_t>(index));
    bool solid = object && (object->flags & object_flag_solid);
    // This also drops nodes whose object no longer exists.
    if ((query->flags & pick_solid_objects_only) && !solid)
        return INT32_MAX;
    int32_t distance = measure_distance_to_box(query, node->left, node->top, node->right, node->bottom);
    if (distance > query->slop)
        return INT32_MAX;
    // A solid object must pass both tests, its sprite's rectangle and then its own projected box,
    // and it is the distance to the box that counts.
    if (solid) {
        int32_t box[4];
        if (!project_object_box(view, object, box))
            return INT32_MAX;
        distance = measure_distance_to_box(query, box[0], box[1], box[2], box[3]);
        if (distance > query->slop)
            return INT32_MAX;
    }
    return distance;
}

bool clip_query_to_view(pick_query* query, const render_view* view)
{
    // A point is only tested, with the far edges included to match the clamp in begin_point_pick.
    // A rectangle is cut down in place, which repeated calls leave unchanged, and fails when no
    // height remains.
    if (query->flags & pick_point)
        return query->point.x >= 0 && query->point.x <= view->width && query->point.y >= 0 &&
               query->point.y <= view->height;
    rectangle2d& r = query->rectangle;
    r.left = std::max<int16_t>(r.left, 0);
    r.top = std::max<int16_t>(r.top, 0);
    r.right = std::min(r.right, view->width);
    r.bottom = std::min(r.bottom, view->height);
    return r.left <= r.right && r.top < r.bottom;
}

} // namespace

void begin_point_pick(pick_query* query, point2d point, int32_t flags)
{
    begin_pick(query, flags, pick_point);
    // Without a current view there is nothing to clamp to; the point is kept as given and
    // pick_in_view ends the query.
    if (const render_view* view = get_view_of_query(query)) {
        point.x = std::clamp<int16_t>(point.x, 0, view->width);
        point.y = std::clamp<int16_t>(point.y, 0, view->height);
    }
    query->point = point;
}

void begin_rectangle_pick(pick_query* query, const rectangle2d* rectangle, int32_t flags)
{
    begin_pick(query, flags, pick_rectangle);
    query->rectangle = *rectangle;
    if (const render_view* view = get_view_of_query(query))
        clip_query_to_view(query, view);
    // The centre of the clipped rectangle stands in as the point for which surface positions are
    // solved. The sum is taken in 32 bits because two 16-bit edges can exceed their type.
    query->point = {static_cast<int16_t>((int32_t(query->rectangle.left) + query->rectangle.right) / 2),
                    static_cast<int16_t>((int32_t(query->rectangle.top) + query->rectangle.bottom) / 2)};
}

int32_t pick_in_view(pick_query* query)
{
    query->kind = 0;
    const render_view* view = get_view_of_query(query);
    if (!view || !query->resume_node || !(query->flags & (pick_point | pick_rectangle)) ||
        !clip_query_to_view(query, view)) {
        // Dropping the node makes the end final: later calls return 0 as well.
        query->resume_node = nullptr;
        return 0;
    }
    query->slop = 0;
    if (query->flags & pick_with_slop)
        query->slop = view->change_flags & view_change_half_resolution ? half_resolution_slop_pixels
                                                                        : slop_pixels;
    int32_t near_distance = INT32_MAX;
    int16_t near_object = -1;
    int32_t result = 0;
    render_node* node = query->resume_node;
    while (node && !result) {
        bool stay_on_node = false;
        // Skipping culled triangles is also what keeps the weights' divisions away from zero area
        // and zero depth.
        if (!(node->flags & (node_flag_culled | node_flag_reflected))) {
            if (node->node_class == render_node_class_triangle) {
                result = pick_triangle(query, view, static_cast<const render_triangle_node*>(node),
                                       &stay_on_node);
                // A point hit with a near object waiting is found again next call.
                if ((result == pick_landscape_points || result == pick_model_surface_points) &&
                    near_object != -1)
                    stay_on_node = true;
            } else if (node->node_class == render_node_class_rectangle &&
                       (query->flags & pick_objects)) {
                int32_t distance =
                    measure_object_node(query, view, static_cast<const render_rectangle_node*>(node));
                auto index = static_cast<int16_t>(node->flags >> 16);
                // A distance of 0 or less is a direct hit and ends the walk at once. Anything
                // farther is only remembered, the smallest winning and the earlier node on a tie,
                // while the walk looks for something better.
                if (distance < 1) {
                    query->object_index = index;
                    query->near_hit = 0;
                    result = pick_objects;
                } else if (distance != INT32_MAX && distance < near_distance) {
                    near_distance = distance;
                    near_object = index;
                }
            }
        }
        // The corner counter belongs to one triangle and must restart with the next node, or that
        // node's first corners would be skipped.
        if (!stay_on_node) {
            node = node->next;
            query->resume_corner = 0;
        }
    }
    query->resume_node = node;
    // A remembered near object goes ahead of a surface point. With an object 6 pixels off followed
    // by a landscape hit, the first call returns the object with near_hit 1 and the next returns
    // the landscape point from the node kept above. A direct object hit discards the remembered
    // one.
    if (near_object != -1 && result != pick_objects) {
        query->object_index = near_object;
        query->near_hit = 1;
        result = pick_objects;
    }
    query->kind = result;
    return result;
}

bool pick_terrain_point(int16_t x, int16_t y, int32_t* world_x, int32_t* world_y)
{
    const render_view* view = get_render_view();
    if (!view || !get_render_node_list())
        return false;
    rectangle2d world_view;
    get_world_view_rectangle(&world_view);
    // The caller's coordinates are relative to the screen, the nodes' to the world view, which has
    // half as many pixels each way at half resolution.
    int32_t view_x = x - world_view.left, view_y = y - world_view.top;
    if (view->change_flags & view_change_half_resolution) {
        view_x /= 2;
        view_y /= 2;
    }
    // Without this test begin_point_pick would pull a point beyond the view onto its edge and
    // report terrain that is not under it.
    if (view_x < 0 || view_x > view->width || view_y < 0 || view_y > view->height)
        return false;
    pick_query query;
    begin_point_pick(&query, {static_cast<int16_t>(view_x), static_cast<int16_t>(view_y)},
                     pick_landscape_points);
    // One call is enough, as landscape points are the sole kind asked for. The outputs are written
    // only on success, so a caller's values survive a miss.
    if (pick_in_view(&query) != pick_landscape_points)
        return false;
    *world_x = query.world_x;
    *world_y = query.world_y;
    return true;
}
