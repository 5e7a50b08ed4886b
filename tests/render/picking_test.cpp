// Picking in the last frame: round trips on frames of the demo map (a
// sprite, the ground, the hut), and hand-made node lists put in place of a
// frame's list for the walk's rules: nearer first, the slop and near hits,
// stopping and resuming, corners of a rectangle, nodes that never hit, solid
// objects, and queries that outlive their frame.
#include "render/picking.h"

#include "camera_view.h"
#include "demo_map_frames.h"
#include "platform/media_layer.h"
#include "platform/shell_linux.h"
#include "render/observer.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/render_nodes.h"
#include "shapes/bitmaps.h"
#include "support/drawing_bitmaps.h"
#include "support/pushed_events.h"
#include "world/mesh_queries.h"
#include "world/objects.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <deque>
#include <set>
#include <string>

namespace {

// The cameras here are chosen for what their frames hold: this one has the hut's model triangles
// in view, army_ground has units' sprites and open ground. Moving either can leave a test with
// nothing to pick, which it reports as "no sprite", "no model" or "no unit".
const world_point3d foot_hut_camera = {28600, 23300, 1300};
const angle         foot_hut_facing = 0x4000, foot_hut_elevation = 62500;
const world_point2d army_ground = {16500, 28400};

// Draws a 320 × 240 frame (half resolution on request) of the demo map.
struct demo_frame
{
    // Declared before view on purpose: members are built in declaration order, and view is made
    // from bitmap.get().
    owned_bitmap bitmap;
    render_view  view;

    // Drawing happens in the constructor, so making a demo_frame is what makes it the last frame,
    // the one that later picks and project() read.
    demo_frame(world_point3d position, angle facing, angle elevation, uint16_t bitmap_flags = 0)
        : bitmap(make_bitmap(320, 240, pixel_format_16_555, bitmap_flags)),
          view(make_camera_view(bitmap.get(), position, facing, elevation))
    {
        render_frame(&view);
    }
};

// The returned frame is built directly in the caller's variable, so the view that was drawn with
// is the view the caller holds, not a copy of it.
demo_frame frame_over_the_armies(uint16_t bitmap_flags = 0)
{
    // The eye stands 1600 above the ground found at that spot, so it follows the map's height
    // there.
    world_point3d eye = {army_ground.x, army_ground.y,
                         get_mesh_height(&army_ground, mesh_height_ground) + 1600};
    return demo_frame(eye, 0, 61000, bitmap_flags);
}

// Where a world point lands on the last frame's screen; false when it
// cannot be projected.
bool project(world_point3d point, int32_t* x, int32_t* y)
{
    // Runs the point through the renderer's own transform and clip codes, so a comparison with a
    // picked pixel uses the same projection as the drawing. x and y are written even when the
    // result is false; callers must test the result first.
    render_vertex vertex = {};
    transform_point_to_view(get_render_view(), &point, &vertex, false);
    compute_vertex_clip_codes(get_render_view(), &vertex);
    *x = vertex.screen_x;
    *y = vertex.screen_y;
    return !(vertex.flags & vertex_cannot_be_projected);
}

// Turns one hit into a short token: "16@1,0" for a landscape vertex at column 1, row 0, "32@x,y"
// for a ground point, "256:900" for an object, with "~" added when it was only a near hit. Other
// kinds, and the 0 that ends a walk, print as the bare number. Only the fields that belong to the
// kind are read.
std::string describe_hit(const pick_query& query, int32_t kind)
{
    switch (kind) {
    case pick_landscape_vertices:
    case pick_model_vertices:
        return std::to_string(kind) + "@" + std::to_string(query.vertex_column) + "," +
               std::to_string(query.vertex_row);
    case pick_landscape_points:
        return "32@" + std::to_string(query.world_x) + "," + std::to_string(query.world_y);
    case pick_objects:
        return "256:" + std::to_string(query.object_index) + (query.near_hit ? "~" : "");
    default:
        return std::to_string(kind);
    }
}

// The report with the object's own "256:index" written "256:U".
std::string replace_object_index(std::string text, int16_t index)
{
    // A match counts only when no further digit follows. With index 12, "256:12~" becomes
    // "256:U~", while "256:123" is stepped over because it names another object.
    const std::string own = "256:" + std::to_string(index);
    for (size_t at = text.find(own); at != std::string::npos; at = text.find(own, at))
        if (at + own.size() == text.size() || !std::isdigit(static_cast<unsigned char>(text[at + own.size()])))
            text.replace(at, own.size(), "256:U");
        else
            at += own.size();
    return text;
}

// Every hit until the walk ends (at most 20).
std::string walk(pick_query* query)
{
    // The closing 0 is kept in the text, so a report that ends in "0" shows that the walk finished
    // by itself. The limit of 20 keeps a query that never ends from hanging the test; such a
    // report would lack the 0.
    std::string text;
    for (int16_t count = 0; count < 20; count++) {
        int32_t kind = pick_in_view(query);
        text += describe_hit(*query, kind);
        if (!kind)
            break;
        text += " ";
    }
    return text;
}

// Each call starts a fresh query, so two calls on the same point don't continue one another; only
// the calls inside walk() resume.
std::string pick_at(int16_t x, int16_t y, int32_t flags)
{
    pick_query query;
    begin_point_pick(&query, {x, y}, flags);
    return walk(&query);
}

std::string pick_inside(rectangle2d rectangle, int32_t flags)
{
    pick_query query;
    begin_rectangle_pick(&query, &rectangle, flags);
    return walk(&query);
}

// A node list built by hand that takes the place of the last frame's list
// (the frame's view and number stay).
struct hand_made_nodes
{
    // Deques, because nodes and corners are linked by raw pointer: emplace_back on a deque leaves
    // earlier elements where they are, while a growing vector would move them and break the list.
    std::deque<render_vertex>         vertices;
    std::deque<render_triangle_node>  triangles;
    std::deque<render_rectangle_node> rectangles;
    render_node*                      last = nullptr;
    // This initialiser runs before the constructor's body, so the frame's list is saved before it
    // is emptied. Only the list's two end pointers are copied; the frame's nodes stay untouched. A
    // frame must therefore be drawn before this object is made.
    render_node_list                  frame_list = *get_render_node_list();

    hand_made_nodes() { *get_render_node_list() = {nullptr, nullptr}; }
    // Puts the frame's list back at the end of the scope, so each block in a test starts from the
    // real list and no pointer to a destroyed hand-made node remains in it.
    ~hand_made_nodes() { *get_render_node_list() = frame_list; }

    void link(render_node* node)
    {
        // Appends at the end, so the order of the calls is the order of the walk: what is added
        // first counts as nearest. The node's next pointer isn't set here; it stays null from
        // emplace_back() until another node follows.
        render_node_list* list = get_render_node_list();
        node->previous = last;
        (last ? last->next : list->first) = node;
        list->last = last = node;
    }

    render_vertex* vertex(int16_t x, int16_t y, int16_t column, int16_t row)
    {
        // Marked as transformed and projected already, since x and y are given as screen
        // positions. Every vertex gets the same three values between row and x, so positions
        // inside a triangle interpolate linearly on the screen.
        return &vertices.emplace_back(
            render_vertex{uint16_t(vertex_transformed | vertex_projected), column, row, 0, 0, -128, x, y});
    }

    // Corners in the order culling keeps (clockwise on the screen).
    void landscape_triangle(render_vertex* a, render_vertex* b, render_vertex* c, uint32_t flags = 0)
    {
        render_triangle_node& node = triangles.emplace_back();
        node.flags = flags;
        node.node_class = render_node_class_triangle;
        node.kind = render_node_landscape_triangle;
        node.corners[0].vertex = a;
        node.corners[1].vertex = b;
        node.corners[2].vertex = c;
        link(&node);
    }

    void rectangle(int16_t object, int16_t left, int16_t top, int16_t right, int16_t bottom,
                   int16_t kind = render_node_sprite, uint32_t flags = 0)
    {
        // Screen edges come in the order left, top, right, bottom, unlike a rectangle2d, which
        // starts with top.
        render_rectangle_node& node = rectangles.emplace_back();
        // The object's index fills the upper 16 bits and the node flags the lower ones: 900 gives
        // 0x03840000. An object of -1 gives 0xffff there, which marks a node that belongs to no
        // object.
        node.flags = uint32_t(uint16_t(object)) << 16 | flags;
        node.node_class = render_node_class_rectangle;
        node.kind = kind;
        node.left = left;
        node.top = top;
        node.right = right;
        node.bottom = bottom;
        link(&node);
    }
};

// Object indexes of the hand-made sprites: no object exists there, so none
// of them is solid.
constexpr int16_t near_sprite = 900, far_sprite = 901, other_sprite = 902;

TEST(Picking, HandMadeNodesFollowTheWalksRules)
{
    // The lambda only gathers text and the comparison follows it, so one mismatch shows the
    // results of all cases side by side. Each block's node list lasts until its closing brace.
    std::string result = run_on_demo_map(pixel_format_16_555, [] {
        std::string text;
        demo_frame  frame = frame_over_the_armies();
        {
            hand_made_nodes nodes;
            // The point (110, 110) lies in both rectangles, so the smaller one, linked first, must
            // be reported first and the larger one on resuming.
            nodes.rectangle(near_sprite, 100, 100, 120, 130);
            nodes.rectangle(far_sprite, 90, 90, 140, 140);
            text += "overlap " + pick_at(110, 110, pick_objects) + "\n";
        }
        {
            hand_made_nodes nodes;
            nodes.rectangle(near_sprite, 100, 100, 120, 130);
            // The labels give the distance beyond the right edge at 120: x = 130 is 10 pixels out
            // and still a near hit, x = 136 is 16 out and a miss. Without the slop flag even 10 is
            // a miss.
            text += "slop 10 " + pick_at(130, 110, pick_objects | pick_with_slop) + "\n";
            text += "no slop " + pick_at(130, 110, pick_objects) + "\n";
            text += "slop 16 " + pick_at(136, 110, pick_objects | pick_with_slop) + "\n";
        }
        {
            demo_frame      half = frame_over_the_armies(bitmap_flag_half_resolution);
            // Made after the half-resolution frame, since drawing fills the list that this object
            // replaces.
            hand_made_nodes nodes;
            nodes.rectangle(near_sprite, 100, 100, 120, 130);
            // At half resolution the slop is smaller: 127 is 7 pixels past the edge and hits, 128
            // is 8 past and misses. The line holds two walks, hence "256:900~ 0" followed by "0".
            text += "half slop " + pick_at(127, 110, pick_objects | pick_with_slop) + " " +
                    pick_at(128, 110, pick_objects | pick_with_slop) + "\n";
        }
        {
            // A sprite just missed, then one holding the point: the exact one wins.
            hand_made_nodes nodes;
            nodes.rectangle(near_sprite, 100, 100, 120, 130);
            nodes.rectangle(far_sprite, 125, 100, 140, 130);
            text += "exact later " + pick_at(130, 110, pick_objects | pick_with_slop) + "\n";
        }
        {
            // Near sprite before the ground under the point: the object, then the ground.
            hand_made_nodes nodes;
            nodes.rectangle(near_sprite, 100, 100, 120, 130);
            // The corners are cells (10, 20), (11, 20) and (10, 21), and a cell is 512 world units
            // wide. Pixel (125, 125) lies a quarter of the way along both edges, so the ground
            // point is 10.25 * 512 = 5248 and 20.25 * 512 = 10368. It also lies 5 pixels right of
            // the sprite, which makes the object a near hit.
            nodes.landscape_triangle(nodes.vertex(100, 100, 10, 20), nodes.vertex(200, 100, 11, 20),
                                     nodes.vertex(100, 200, 10, 21));
            text += "near then ground " +
                    pick_at(125, 125, pick_objects | pick_landscape_points | pick_with_slop) + "\n";
        }
        {
            // Culled and reflected nodes, bars and nodes of no object never hit.
            hand_made_nodes nodes;
            // Each node that must be skipped covers the point and comes before other_sprite, so a
            // wrong hit would show up ahead of 902 in the report.
            nodes.rectangle(near_sprite, 0, 0, 320, 240, render_node_sprite, node_flag_culled);
            nodes.rectangle(near_sprite, 0, 0, 320, 240, render_node_sprite, node_flag_reflected);
            nodes.rectangle(near_sprite, 0, 0, 320, 240, render_node_bar);
            nodes.rectangle(-1, 0, 0, 320, 240);
            nodes.landscape_triangle(nodes.vertex(0, 0, 1, 1), nodes.vertex(320, 0, 2, 1),
                                     nodes.vertex(0, 240, 1, 2), node_flag_culled);
            // The one node here that may hit. Finding it proves that the walk passes over the
            // skipped nodes instead of stopping at them.
            nodes.rectangle(other_sprite, 0, 0, 320, 240);
            text += "skipped " +
                    pick_at(50, 50, pick_objects | pick_landscape_points | pick_landscape_vertices) +
                    "\n";
        }
        {
            // Two triangles sharing an edge: every corner inside, once per triangle.
            hand_made_nodes nodes;
            render_vertex* a = nodes.vertex(10, 10, 0, 0);
            render_vertex* b = nodes.vertex(60, 10, 1, 0);
            render_vertex* c = nodes.vertex(10, 60, 0, 1);
            render_vertex* d = nodes.vertex(60, 60, 1, 1);
            // Lies outside the rectangle picked below, so the third triangle adds only its corners
            // b and d. The walk gives 3 + 3 + 2 = 8 hits, with b reported three times.
            render_vertex* far = nodes.vertex(300, 60, 5, 1);
            nodes.landscape_triangle(a, b, c);
            nodes.landscape_triangle(b, d, c);
            nodes.landscape_triangle(b, far, d);
            text += "corners " + pick_inside({0, 0, 100, 100}, pick_landscape_vertices) + "\n";
            // The point is 3 pixels from d on both axes and far from the other corners. Two
            // triangles use d, so it is reported twice.
            text += "corner near " + pick_at(63, 57, pick_landscape_vertices) + "\n";
        }
        return text;
    });
    EXPECT_EQ(result, "overlap 256:900 256:901 0\n"
                      "slop 10 256:900~ 0\n"
                      "no slop 0\n"
                      "slop 16 0\n"
                      "half slop 256:900~ 0 0\n"
                      "exact later 256:901 0\n"
                      "near then ground 256:900~ 32@5248,10368 0\n"
                      "skipped 256:902 0\n"
                      "corners 16@0,0 16@1,0 16@0,1 16@1,0 16@1,1 16@0,1 16@1,0 16@1,1 0\n"
                      "corner near 16@1,1 16@1,1 0\n");
}

// A query outlives neither its frame nor its map; out-of-view points are
// clamped, rectangles clipped, and inverted or empty ones find nothing.
TEST(Picking, QueriesStayInsideTheLastFrame)
{
    std::string result = run_on_demo_map(pixel_format_16_555, [] {
        std::string text;
        pick_query  query;
        // The point lies inside a 320 × 240 view, so the 0 comes from there being no frame yet,
        // not from the position.
        begin_point_pick(&query, {160, 200}, pick_landscape_points);
        text += "before a frame " + std::to_string(pick_in_view(&query)) + "\n";
        demo_frame frame = frame_over_the_armies();
        {
            hand_made_nodes nodes;
            // One sprite in the top left corner, one in the bottom right and one between them, so
            // each clamped point can land on just one of them.
            nodes.rectangle(near_sprite, 0, 0, 10, 10);
            nodes.rectangle(far_sprite, 310, 230, 320, 240);
            nodes.rectangle(other_sprite, 100, 100, 110, 110);
            // (-300, -5) is pulled to the top left corner and hits 900; (32000, 32000) is pulled
            // to the last pixel of the view and hits 901.
            text += "clamped " + pick_at(-300, -5, pick_objects) + " " +
                    pick_at(32000, 32000, pick_objects) + "\n";
            begin_point_pick(&query, {0, 0}, pick_objects | pick_cleared_mode | pick_rectangle);
            // 257 is pick_objects, 256, plus a single bit of value 1. A caller can't turn a point
            // query into a rectangle query by passing pick_rectangle.
            text += "flags " + std::to_string(query.flags) + "\n";
            // The extreme 16-bit values make a rectangle 65535 wide, more than an int16_t can
            // hold. It is clipped to the view and finds all three sprites in list order.
            text += "huge " + pick_inside({-32768, -32768, 32767, 32767}, pick_objects) + "\n";
            text += "inverted " + pick_inside({200, 200, 100, 100}, pick_objects) + "\n";
            // Top and bottom are both 105, at a height that crosses other_sprite, so it is the
            // lack of any height that makes this find nothing.
            text += "empty " + pick_inside({105, 105, 105, 200}, pick_objects) + "\n";
            text += "outside " + pick_inside({300, 400, 400, 500}, pick_objects) + "\n";
            // Written straight into the query to get past the clamping in begin_point_pick:
            // pick_in_view must refuse a point outside the view by itself. The walk is set to the
            // first node so that the 0 can't come from a list already used up.
            query.point = {-1, 10};
            query.resume_node = get_render_node_list()->first;
            text += "point outside " + std::to_string(pick_in_view(&query)) + "\n";
        }
        // A rectangle2d is given as top, left, bottom, right, so this is the full 320 × 240 view.
        const rectangle2d whole_view = {0, 0, 240, 320};
        begin_rectangle_pick(&query, &whole_view, pick_landscape_vertices);
        text += "first " + std::to_string(pick_in_view(&query));
        // Draws the very same view again. The picture is unchanged, yet the old query must end,
        // because its nodes belong to the earlier frame.
        render_frame(&frame.view);
        text += ", after the next frame " + std::to_string(pick_in_view(&query));
        // A new query on the new frame, advanced by one hit, so that it is in the middle of its
        // walk when the map's render data goes away. This has to come last: afterwards there is no
        // frame left to pick in.
        begin_rectangle_pick(&query, &whole_view, pick_landscape_vertices);
        pick_in_view(&query);
        dispose_render_for_map();
        text += ", after the map " + std::to_string(pick_in_view(&query)) + "\n";
        int32_t x = 0, y = 0;
        text += "terrain point after the map " +
                std::to_string(pick_terrain_point(160, 120, &x, &y)) + "\n";
        return text;
    });
    EXPECT_EQ(result, "before a frame 0\n"
                      "clamped 256:900 0 256:901 0\n"
                      "flags 257\n"
                      "huge 256:900 256:901 256:902 0\n"
                      "inverted 0\n"
                      "empty 0\n"
                      "outside 0\n"
                      "point outside 0\n"
                      "first 16, after the next frame 0, after the map 0\n"
                      "terrain point after the map 0\n");
}


// The nearest sprite of an object and the nearest model triangle of a
// frame, neither culled nor reflected.
const render_node* find_first_node(int16_t kind)
{
    // The list runs from near to far, so the first match is the nearest. Sprites whose upper flag
    // bits are 0xffff belong to no object and are passed over. The caller casts the result to the
    // node type that goes with the kind it asked for.
    for (const render_node* node = get_render_node_list()->first; node; node = node->next)
        if (node->kind == kind && !(node->flags & (node_flag_culled | node_flag_reflected)) &&
            (kind != render_node_sprite || node->flags >> 16 != 0xffff))
            return node;
    return nullptr;
}

// Allows one pixel either way on each axis, since going from a pixel to the world and back
// involves rounding.
std::string describe_projection_error(world_point3d point, int16_t x, int16_t y)
{
    int32_t screen_x, screen_y;
    if (!project(point, &screen_x, &screen_y))
        return "not projected";
    return std::abs(screen_x - x) <= 1 && std::abs(screen_y - y) <= 1
               ? "back"
               : "off by " + std::to_string(screen_x - x) + "," + std::to_string(screen_y - y);
}

TEST(Picking, PixelsOfDemoFramesPickWhatWasDrawnThere)
{
    std::string result = run_on_demo_map(pixel_format_16_555, [] {
        std::string text;
        demo_frame  armies = frame_over_the_armies();
        const auto* sprite = static_cast<const render_rectangle_node*>(find_first_node(render_node_sprite));
        if (!sprite)
            return std::string("no sprite");
        pick_query query;
        // The middle of the nearest object sprite: it lies inside the rectangle, so near_hit must
        // be 0, and the index must match the one packed into the node's flags.
        begin_point_pick(&query,
                         {int16_t((sprite->left + sprite->right) / 2), int16_t((sprite->top + sprite->bottom) / 2)},
                         pick_objects);
        int32_t kind = pick_in_view(&query);
        text += "sprite " + std::to_string(kind) + " " +
                std::to_string(query.object_index == int16_t(sprite->flags >> 16)) + " " +
                std::to_string(query.near_hit) + "\n";

        // Far triangles span two cells: these pixels lie where the drawn
        // surface and the mesh's own heights agree.
        for (point2d pixel : {point2d{100, 225}, point2d{40, 230}, point2d{300, 150}, point2d{10, 120}}) {
            begin_point_pick(&query, pixel, pick_landscape_points);
            kind = pick_in_view(&query);
            // The picked x and y get their height from the mesh, not from the query, so projecting
            // them back checks the pick against independent data.
            world_point2d ground = {query.world_x, query.world_y};
            text += "ground " + std::to_string(kind) + " " +
                    describe_projection_error({ground.x, ground.y, get_mesh_height(&ground, mesh_height_ground)},
                                              pixel.x, pixel.y) +
                    "\n";
        }
        int32_t terrain_x = 0, terrain_y = 0;
        // Point queries clamp a position outside the view, but pick_terrain_point must return
        // false for one.
        text += "terrain point outside " +
                std::to_string(pick_terrain_point(-1, -1, &terrain_x, &terrain_y)) + "\n";

        // From here on picks read the hut's frame; the armies' sprite node is not used again.
        demo_frame  hut(foot_hut_camera, foot_hut_facing, foot_hut_elevation);
        const auto* triangle =
            static_cast<const render_triangle_node*>(find_first_node(render_node_model_triangle));
        if (!triangle)
            return text + "no model";
        // The average of three corners always lies inside their triangle, and the sums are kept in
        // 32 bits so that three 16-bit positions can't overflow.
        int32_t sx = 0, sy = 0;
        for (const render_triangle_corner& corner : triangle->corners) {
            sx += corner.vertex->screen_x;
            sy += corner.vertex->screen_y;
        }
        point2d centre = {int16_t(sx / 3), int16_t(sy / 3)};
        begin_point_pick(&query, centre, pick_model_surface_points);
        kind = pick_in_view(&query);
        // The surface's index sits in the triangle's flags from bit 23 up. The model point is
        // projected back to the pixel, as with the ground.
        text += "model " + std::to_string(kind) + " " + std::to_string(query.model_index) + " " +
                std::to_string(query.surface_index == int16_t(triangle->flags >> 23)) + " " +
                describe_projection_error(query.model_point, centre.x, centre.y) + "\n";

        // The triangle's first corner: its vertex comes first, then every
        // other drawn model corner within five pixels, once per triangle.
        const render_vertex* corner = triangle->corners[0].vertex;
        begin_point_pick(&query, {corner->screen_x, corner->screen_y}, pick_model_vertices);
        kind = pick_in_view(&query);
        text += "vertex " + std::to_string(kind) + " " +
                std::to_string(query.vertex_column == corner->column) + " " +
                std::to_string(query.vertex_row) + "\n";
        // hit_count starts at 1 and found holds one column because the first hit was already taken
        // above.
        int32_t             expected_count = 0, hit_count = 1;
        std::set<int16_t>   expected, found = {query.vertex_column};
        // Counts the corners by going through the whole list, independently of the pick's own walk
        // but with the same exclusions. The set compares which vertices were found, the count how
        // often, since shared corners repeat.
        for (const render_node* node = get_render_node_list()->first; node; node = node->next) {
            if (node->kind != render_node_model_triangle ||
                (node->flags & (node_flag_culled | node_flag_reflected)))
                continue;
            for (const render_triangle_corner& each : static_cast<const render_triangle_node*>(node)->corners)
                if (std::abs(each.vertex->screen_x - corner->screen_x) <= 5 &&
                    std::abs(each.vertex->screen_y - corner->screen_y) <= 5) {
                    expected.insert(each.vertex->column);
                    expected_count++;
                }
        }
        // The bound lets one hit too many through on purpose: with 6 expected, a seventh raises
        // hit_count to 7 and the comparison fails. It also keeps the loop finite.
        while (hit_count <= expected_count && pick_in_view(&query) == pick_model_vertices) {
            found.insert(query.vertex_column);
            hit_count++;
        }
        text += "vertices " + std::to_string(found == expected) + " " +
                std::to_string(hit_count == expected_count) + "\n";
        return text;
    });
    EXPECT_EQ(result, "sprite 256 1 0\n"
                      "ground 32 back\n"
                      "ground 32 back\n"
                      "ground 32 back\n"
                      "ground 32 back\n"
                      "terrain point outside 0\n"
                      "model 128 0 1 back\n"
                      "vertex 64 1 0\n"
                      "vertices 1 1\n");
}


// A solid object counts where its box, projected, holds the point, not
// wherever its sprite does; with flag 0x8 only solid objects count.
TEST(Picking, SolidObjectsAreDecidedByTheirProjectedBox)
{
    std::string result = run_on_demo_map(pixel_format_16_555, [] {
        std::string text;
        demo_frame  frame = frame_over_the_armies();
        int16_t     index = -1;
        // Takes the first object owned by a unit; the search ends as soon as index is set.
        for (int16_t candidate = 0; candidate < maximum_objects && index == -1; candidate++)
            if (const object_data* object = get_object(candidate);
                object && object->owner_kind == object_owner_unit)
                index = candidate;
        if (index == -1)
            return std::string("no unit");
        object_data*  unit = get_object(index);
        world_point3d middle = unit->position;
        // Half way between the box's bottom and top, so the projected point falls well inside the
        // box rather than at the unit's feet.
        middle.z += (unit->bottom + unit->top) / 2;
        int32_t x = 0, y = 0;
        // Also keeps the middle at least 15 pixels from (5, 5) on both axes, as that pixel serves
        // below as the point outside the box.
        if (!project(middle, &x, &y) || x < 20 || y < 20)
            return std::string("unit not in view");
        hand_made_nodes nodes;
        // The sprite covers the entire view, so a test of the rectangle alone would hit at both
        // points. A miss at (5, 5) can come only from the box.
        nodes.rectangle(index, 0, 0, 320, 240);
        for (bool solid : {true, false}) {
            // Changes the live object's flags, leaving its other bits alone; the pick reads them
            // from the object, not from the node.
            unit->flags = solid ? unit->flags | object_flag_solid : unit->flags & ~uint32_t(object_flag_solid);
            text += solid ? "solid:" : "not solid:";
            // Each pair is the middle / the corner. Solid hits only in the middle with either flag
            // set; not solid hits at both points, or at neither when only solid objects count.
            for (int32_t flags : {int32_t(pick_objects), int32_t(pick_objects | pick_solid_objects_only)})
                text += " " + pick_at(int16_t(x), int16_t(y), flags) + " / " + pick_at(5, 5, flags);
            text += "\n";
        }
        // The index depends on what the map placed first, so it is replaced before comparing.
        return replace_object_index(text, index);
    });
    EXPECT_EQ(result, "solid: 256:U 0 / 0 256:U 0 / 0\n"
                      "not solid: 256:U 0 / 256:U 0 0 / 0\n");
}

// The shell's middle-button drag picks the ground through the last frame:
// the camera moves by the ground between the pixels pressed and reached.
TEST(Picking, MiddleButtonDragMovesTheCameraOverThePickedGround)
{
    std::string result = run_on_demo_map(pixel_format_16_555, [] {
        demo_frame  frame = frame_over_the_armies();
        rectangle2d world_view;
        get_world_view_rectangle(&world_view);
        // pick_terrain_point takes positions on the whole screen, so the frame's own pixels are
        // shifted by the world view's corner.
        auto    window_x = [&](int16_t x) { return int16_t(world_view.left + x); };
        auto    window_y = [&](int16_t y) { return int16_t(world_view.top + y); };
        int32_t origin_x, origin_y, latest_x, latest_y;
        // Both ground points are picked before the drag, because they give the distance that the
        // camera is expected to move.
        if (!pick_terrain_point(window_x(100), window_y(225), &origin_x, &origin_y) ||
            !pick_terrain_point(window_x(40), window_y(230), &latest_x, &latest_y))
            return std::string("no ground under the pixels");
        world_point2d origin = {origin_x, origin_y};
        std::string   text = "origin " +
                           describe_projection_error(
                               {origin_x, origin_y, get_mesh_height(&origin, mesh_height_ground)}, 100, 225) +
                           "\n";
        // The pointer's events come in window pixels, placed like the picture.
        auto push_at = [&](Uint32 type, int16_t x, int16_t y) {
            int32_t wx = window_x(x), wy = window_y(y);
            // Converts in place from picture to window pixels, so the drag still lands on the
            // intended pixels when the picture is scaled or shifted in the window.
            map_picture_point_to_window(&wx, &wy);
            if (type == SDL_MOUSEMOTION)
                push_mouse_motion(wx, wy);
            else
                push_mouse_button(type, SDL_BUTTON_MIDDLE, wx, wy);
        };
        observer_location before, after;
        // Taken before any event is pushed, so the difference below holds the whole drag.
        get_observer_location(&before);
        push_at(SDL_MOUSEBUTTONDOWN, 100, 225);
        push_at(SDL_MOUSEMOTION, 40, 230);
        // What the game shell hands the shell at start-up (no game shell
        // runs in this program).
        shell_neighbour_procedures neighbours = {};
        // The other procedures stay null. These two are the ones a drag needs: one finds the
        // ground under the pointer, the other moves the camera.
        neighbours.pick_terrain_point = pick_terrain_point;
        neighbours.scroll_observer = scroll_observer;
        set_shell_neighbour_procedures(&neighbours);
        // The press and the motion are both waiting by now, and the procedures are installed, so
        // this single call carries out the drag.
        update_middle_button_scroll();
        push_at(SDL_MOUSEBUTTONUP, 40, 230);
        // neighbours is local to this lambda, so its procedures are withdrawn before it goes away.
        set_shell_neighbour_procedures(nullptr);
        get_observer_location(&after);
        // The camera moves by origin minus latest, against the pointer, which keeps the pressed
        // ground under it. "moved 11" is two separate results, x and y both equal, not the number
        // eleven.
        text += "moved " + std::to_string(after.point.x - before.point.x == origin_x - latest_x) +
                std::to_string(after.point.y - before.point.y == origin_y - latest_y) + "\n";
        return text;
    });
    EXPECT_EQ(result, "origin back\nmoved 11\n");
}

} // namespace
