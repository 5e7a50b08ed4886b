/*
 * Keeps the one interface definition loaded for the current map and draws the markers and mouse
 * cursor that depend on it. initialize_interface runs first: it allocates the shared globals
 * block, hands the commands their message and selection procedures, and hooks the drag box into
 * the scene build and the facing arrow in after the render. Each map then resolves a definition,
 * whose postprocess step loads the collection, shading table and required fonts, and the accessors
 * read through its index, giving -1, null or white when nothing is loaded. The cursor takes one of
 * two paths: a picture installed on the window, or a bitmap copied into each frame by draw_cursor.
 */
#include "interface/interface.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/stand_ins.h"
#include "base/world_math.h"
#include "interface/game_preferences.h"
#include "interface/input_controller_linux.h"
#include "interface/interface_messages.h"
#include "interface/overhead_map.h"
#include "interface/selection.h"
#include "interface/status_panel.h"
#include "platform/color_cursor.h"
#include "platform/zorv_config.h"
#include "render/bitmap_copies.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "render/render_nodes.h"
#include "shapes/bitmaps.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"
#include "tags/tag_files.h"
#include "units/monster_commands.h"

static constexpr const char* interface_source = "interface";

// clang-format off
static const byte_swap_code interface_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte,                               // collection tag
    _begin_bs_array, 8, _4byte, _end_bs_array, // six font tags, two reserved tags
    200,                                  // reserved
    16,                                   // run time: font indexes, reserved
    4,                                    // run time: collection and shading table
    _end_bs_array};
// clang-format on

const byte_swap_definition interface_definition_byte_swap = {
    "interface definition", sizeof(interface_definition), interface_definition_codes};

// Declared ahead of its body because the group below stores its address.
static bool postprocess_interface_definition(definition_group* group, int16_t slot,
                                             int32_t tag_index, void* definition);

// With a maximum of one definition, get_interface_definition needs no more than a single index,
// kept in the globals.
static definition_group interface_group = {.name = "interface",
                                           .group_code = 'inte',
                                           .version = 1,
                                           .maximum_count = 1,
                                           .definition_size = sizeof(interface_definition),
                                           .postprocess = postprocess_interface_definition,
                                           .byte_swap = &interface_definition_byte_swap};

// One block, allocated at the first start-up and kept from map to map. The pointer stays null if
// that allocation fails, so the entry points test it before use.
struct interface_globals
{
    int16_t     definition_index; // -1 between maps
    // A shape of -1 means none is chosen, and a collection of -1 keeps draw_cursor from drawing.
    cursor_data cursor;
    // The current picture at two bytes per pixel, in rows of maximum_cursor_size whatever the
    // picture's own width: pixel (x, y) is at y * maximum_cursor_size + x.
    uint16_t    cursor_pixels[maximum_cursor_size * maximum_cursor_size];
    // While set, set_cursor_shape installs no window cursor.
    bool        software_cursor;
};

static interface_globals* globals = nullptr;

// The loaded definition, or null between maps.
static interface_definition* get_interface_definition()
{
    // The test for null globals comes first, so the accessors also work before start-up or after a
    // failed allocation.
    if (!globals || globals->definition_index == -1)
        return nullptr;
    return static_cast<interface_definition*>(
        get_definition(&interface_group, globals->definition_index));
}

// Turns the definition's tags into run-time indexes. All of them are set to -1 before the first
// step that can fail, so an early return leaves no index from the file's data behind. The
// collection must come before the shading table, which is built on its index.
static bool postprocess_interface_definition(definition_group*, int16_t, int32_t,
                                             void* definition)
{
    auto* interface = static_cast<interface_definition*>(definition);
    for (int16_t& index : interface->font_indexes)
        index = -1;
    interface->shading_table_index = -1;
    interface->collection_index = load_collection(interface->collection_tag);
    if (interface->collection_index == -1)
        return false;
    interface->shading_table_index = add_shading_table(interface->collection_index, nullptr,
                                                       shading_table_five_level, 0, &rgb_black);
    if (interface->shading_table_index == -1)
        return false;
    // Only the required fonts are loaded here, and one that is missing fails the whole definition.
    // Later slots stay at -1 until get_interface_font is asked for them.
    for (int16_t slot = 0; slot < number_of_required_interface_fonts; slot++) {
        interface->font_indexes[slot] = get_font_index(interface->font_tags[slot]);
        if (interface->font_indexes[slot] == -1)
            return false;
    }
    // The dialog font is set tighter than the font itself.
    adjust_font_leading(interface->font_indexes[interface_font_dialog], -2);
    return true;
}

// Goes through all the font slots, including those that postprocessing leaves unloaded, and passes
// each tag along with the address of its index.
void list_interface_dependencies(interface_definition* definition,
                                 definition_dependency_report report)
{
    report('.256', definition->collection_tag, &definition->collection_index, 0);
    for (int16_t slot = 0; slot < number_of_interface_fonts; slot++)
        report('font', definition->font_tags[slot], &definition->font_indexes[slot], 0);
}

// ---- The battlefield markers ----

constexpr int16_t marker_color = 1;
constexpr uint16_t drag_box_transparency = 0x8000;

// One bar of the drag box, cut to the view; nothing when it lies outside or
// the pool is full.
static void add_drag_box_bar(const render_view* view, const rectangle2d& bar,
                             const rgb_color& color, render_node_list* nodes)
{
    // Rectangles are ordered top, left, bottom, right, so the view's height comes before its
    // width.
    const rectangle2d screen = {0, 0, view->height, view->width};
    rectangle2d       clipped;
    if (!intersect_rectangles(&bar, &screen, &clipped))
        return;
    auto* node = static_cast<render_rectangle_node*>(
        allocate_render_memory(sizeof(render_rectangle_node)));
    if (!node)
        return;
    *node = {};
    node->node_class = render_node_class_rectangle;
    node->kind = render_node_bar;
    node->left = clipped.left;
    node->top = clipped.top;
    node->right = clipped.right;
    node->bottom = clipped.bottom;
    // The clip range can span the full height because the bar has already been cut to the view.
    node->top_clip = 0;
    node->bottom_clip = view->height;
    node->transparency = drag_box_transparency;
    node->red = color.red;
    node->green = color.green;
    node->blue = color.blue;
    add_render_node_to_list(nodes, node, false);
}

// Builds the box as a frame of four bars, or as one solid bar when it is too small to have an
// inside.
void add_drag_box_bars(const render_view* view, const rectangle2d* box, render_node_list* nodes)
{
    // Lines are two pixels thick, but one at half resolution.
    int16_t   line = (view->change_flags & view_change_half_resolution) ? 1 : 2;
    rgb_color color;
    get_interface_palette_color(marker_color, &color);
    // The box is cut before its edges are made, so a side dragged past the view is drawn along the
    // view's border instead of disappearing.
    rectangle2d clipped = {std::max<int16_t>(box->top, 0), std::max<int16_t>(box->left, 0),
                           std::min(box->bottom, view->height), std::min(box->right, view->width)};
    int16_t top = clipped.top, left = clipped.left, bottom = clipped.bottom, right = clipped.right;
    // The comparison is strict so that an inside remains. With lines of 2, a box 5 wide keeps one
    // open column between its sides; at 4 the sides would meet, and the single bar below is used.
    if (right - left > 2 * line && bottom - top > 2 * line) {
        // The edges do not overlap, so no corner is darkened twice.
        int16_t inner_top = static_cast<int16_t>(top + line);
        int16_t inner_bottom = static_cast<int16_t>(bottom - line);
        // The top and bottom bars take the full width and the sides fit between them. For top 10,
        // left 20, bottom 50, right 80 and lines of 2, the horizontal bars cover rows 10 to 12 and
        // 48 to 50, and the sides run from 12 to 48.
        const rectangle2d edges[] = {
            {top, left, inner_top, right},
            {inner_bottom, left, bottom, right},
            {inner_top, left, inner_bottom, static_cast<int16_t>(left + line)},
            {inner_top, static_cast<int16_t>(right - line), inner_bottom, right},
        };
        for (const rectangle2d& edge : edges)
            add_drag_box_bar(view, edge, color, nodes);
        return;
    }
    // A thin or empty box grows to at least one line thickness each way, so a drag that has barely
    // begun still shows: left 30 and right 30 become 30 to 32.
    clipped.right = std::max(right, static_cast<int16_t>(left + line));
    clipped.bottom = std::max(bottom, static_cast<int16_t>(top + line));
    add_drag_box_bar(view, clipped, color, nodes);
}

static void add_drag_box_nodes(render_view* view, render_visible_region*, render_node_list* nodes)
{
    rectangle2d box;
    if (get_drag_rectangle(&box))
        add_drag_box_bars(view, &box, nodes);
}

// Distances of the arrow in world units, and the spread of its head.
constexpr world_distance arrow_shaft_half_width = 32;
constexpr world_distance arrow_shaft_length = 768;
// The tip lies 128 units beyond the shaft's end. The head's rear corners fall about 237 units
// behind the tip, near 659 along the arrow, so the head overlaps the shaft and leaves no gap
// between them.
constexpr world_distance arrow_tip_distance = 896;
constexpr world_distance arrow_head_side = 256;
// A full turn is 65536 units, so this is 22.5 degrees to each side of the axis. With sides of 256,
// the head is about 98 units wide on either side, against the shaft's 32.
constexpr angle          arrow_head_spread = 4096;
constexpr angle          quarter_turn = 0x4000;
constexpr angle          half_turn = 0x8000;

// Moves in the ground plane only and keeps the height of the starting point, so the whole arrow
// lies flat at the height of its base.
static world_point3d point_along(const world_point3d& from, world_distance distance,
                                 angle direction)
{
    world_point2d point = {from.x, from.y};
    translate_point2d(&point, distance, direction);
    return {point.x, point.y, from.z};
}

void build_facing_arrow_outline(const world_point3d* at, angle direction,
                                facing_arrow_outline* outline)
{
    world_point3d base_left = point_along(*at, arrow_shaft_half_width, static_cast<angle>(direction + quarter_turn));
    world_point3d base_right = point_along(*at, arrow_shaft_half_width, static_cast<angle>(direction - quarter_turn));
    // The corners go round the shaft in order, base left, far left, far right, base right.
    // Swapping two of them would make the polygon cross itself.
    outline->shaft[0] = base_left;
    outline->shaft[1] = point_along(base_left, arrow_shaft_length, direction);
    outline->shaft[2] = point_along(base_right, arrow_shaft_length, direction);
    outline->shaft[3] = base_right;
    world_point3d tip = point_along(*at, arrow_tip_distance, direction);
    // The rear corners are measured from the tip, looking back along the arrow and turning by the
    // spread to either side.
    angle         back = static_cast<angle>(direction + half_turn);
    outline->head[0] = tip;
    outline->head[1] = point_along(tip, arrow_head_side, static_cast<angle>(back + arrow_head_spread));
    outline->head[2] = point_along(tip, arrow_head_side, static_cast<angle>(back - arrow_head_spread));
}

// Projects the corners and fills the polygon; a corner that cannot be
// projected leaves the polygon out.
static void fill_projected_polygon(const render_view* view, const world_point3d* corners,
                                   int16_t count, const rgb_color& color)
{
    // Room for the shaft's four corners; count must not exceed that.
    point2d points[4];
    for (int16_t n = 0; n < count; n++) {
        render_vertex vertex = {};
        transform_point_to_view(view, &corners[n], &vertex, false);
        compute_vertex_clip_codes(view, &vertex);
        // Of the clip codes, just this one is tested. Corners that can be projected but lie beyond
        // the view's edge still go to fill_polygon.
        if (vertex.flags & vertex_cannot_be_projected)
            return;
        points[n] = {vertex.screen_x, vertex.screen_y};
    }
    fill_polygon(view->destination, &color, nullptr, 0, nullptr, points, count);
}

// Shaft and head are filled separately, so when one has a corner that cannot be projected the
// other is still drawn.
void draw_facing_arrow(const render_view* view, const world_point3d* at, angle direction)
{
    facing_arrow_outline outline;
    build_facing_arrow_outline(at, direction, &outline);
    rgb_color color;
    get_interface_palette_color(marker_color, &color);
    fill_projected_polygon(view, outline.shaft, 4, color);
    fill_projected_polygon(view, outline.head, 3, color);
}

// Runs after the render and does nothing unless a facing drag is in progress. The direction runs
// from the point of the press to the mouse.
static void draw_facing_arrows(render_view* view)
{
    world_point3d press, mouse;
    bool          press_on_object;
    if (!get_facing_drag_points(&press, &mouse, &press_on_object))
        return;
    angle direction = arctangent(mouse.x - press.x, mouse.y - press.y);
    // A press on an object turns the markers of the selected units to the new direction; a press
    // elsewhere puts the arrow at that point.
    if (press_on_object)
        draw_selected_unit_markers(view, direction);
    else
        draw_facing_arrow(view, &press, direction);
}

// ---- Start-up, maps and accessors ----

static void forget_cursor()
{
    // Without this, set_cursor_shape would take a request for the same shape as no change and keep
    // the last map's picture and collection.
    globals->cursor.shape = -1;
    globals->cursor.collection = -1;
}

// Leaves software_cursor alone; initialize_interface sets it right afterwards.
static void initialize_cursor()
{
    forget_cursor();
    globals->cursor.sequence = cursor_sequence;
    globals->cursor.shading_table = -1;
    globals->cursor.view = -1;
    globals->cursor.frame = 0;
    std::memset(globals->cursor_pixels, 0, sizeof globals->cursor_pixels);
}

// Missing preferences count as captions off.
static bool sound_captions_wanted()
{
    const game_preferences* preferences = get_game_preferences();
    return preferences && (preferences->flags & game_preferences_captions);
}

// The simulation's lines are plain text, never a format; the kind and flags
// its callers pass are always 0.
static void post_command_message(int16_t, const char* text)
{
    post_interface_message("%s", text);
}

static void post_command_chat_message(int16_t, int16_t player, const char* text)
{
    post_player_message(player, text);
}

// What the commands and sounds show through the interface.
static const command_interface_procedures command_services = {
    post_command_message,     post_command_chat_message, set_unit_group,
    add_overhead_map_drawing, press_overhead_map_button, clear_overhead_map_drawing,
    show_caption,             sound_captions_wanted,     overhead_map_is_open,
    step_hint_forward,        remove_unit_from_selection};

// May run again: the block and the two callbacks are set up only while globals is null, so the
// markers are not hooked in twice, while the cursor and the definition index are reset each time.
void initialize_interface()
{
    register_definition_group(&interface_group);
    set_command_interface_procedures(&command_services);
    if (!globals) {
        globals = static_cast<interface_globals*>(allocate_block(sizeof(interface_globals)));
        if (!globals) {
            report_error(error_out_of_memory, interface_source, __LINE__,
                         "couldn't allocate interface globals");
            return;
        }
        add_scene_build_callback(0, add_drag_box_nodes);
        add_post_render_callback(0, draw_facing_arrows);
    }
    globals->definition_index = -1;
    initialize_cursor();
    // Must follow the allocation, since set_software_cursor does nothing without the globals.
    set_software_cursor(zorv_getconfig_bool("sw-cursor"));
}

// Begins the group even when the globals are missing, which matches dispose_interface_for_map
// ending it in either case.
bool initialize_interface_for_new_map(tag interface_id)
{
    begin_definition_group(&interface_group);
    if (!globals)
        return false;
    // A missing tag is reported here, not by the group, so that the pending
    // error says what the player lacks.
    globals->definition_index = find_tag('inte', interface_id) == -1
                                    ? -1
                                    : resolve_definition_index(&interface_group, interface_id);
    // Reached both when the tag does not exist and when it exists but its definition could not be
    // resolved.
    if (globals->definition_index == -1) {
        report_error(error_data_missing, interface_source, __LINE__,
                     "interface appearance missing.");
        return false;
    }
    // Needs the definition index set above, because the cursor takes its collection and shading
    // table from it.
    set_cursor_shape(0);
    return true;
}

// The cursor and the index are dropped before the group ends, so the accessors no longer reach for
// a definition that is going away.
void dispose_interface_for_map()
{
    if (globals) {
        forget_cursor();
        globals->definition_index = -1;
    }
    end_definition_group(&interface_group);
}

int16_t get_interface_collection()
{
    const interface_definition* interface = get_interface_definition();
    return interface ? interface->collection_index : -1;
}

int16_t get_interface_shading_table()
{
    const interface_definition* interface = get_interface_definition();
    return interface ? interface->shading_table_index : -1;
}

// The palette is a picture: column n in the first row of the collection's bitmap 0 holds an index
// into its colour table. For n = 1, two pixels are unpacked, and if the second is 37 the result is
// colour 37. White is stored first and remains the answer on each early return.
void get_interface_palette_color(int16_t n, rgb_color* color)
{
    *color = rgb_white;
    int16_t            collection = get_interface_collection();
    const bitmap_data* bitmap = get_collection_bitmap(collection, 0);
    const color_table* table = get_collection_color_table(collection);
    if (!bitmap || !table || n < 0 || n >= bitmap->width || bitmap->height <= 0)
        return;
    // Unpacking the first row up to column n reads it through its encoding
    // (a column no run-length span covers is 0) and never past it.
    int16_t  columns = static_cast<int16_t>(n + 1);
    uint8_t* row = static_cast<uint8_t*>(allocate_block(columns));
    if (!row)
        return;
    // The last argument is 0 for one byte per pixel, matching the row buffer; the cursor passes 1
    // for two-byte values.
    unpack_bitmap_pixels(table, bitmap, row, columns, 1, columns, 0);
    *color = table->colors[row[n]];
    free_block(row);
}

// Loads optional fonts at their first request and keeps the index in the definition, so later
// calls return it directly.
int16_t get_interface_font(int16_t slot)
{
    interface_definition* interface = get_interface_definition();
    if (!interface || slot < 0 || slot >= number_of_interface_fonts)
        return -1;
    int16_t& index = interface->font_indexes[slot];
    tag&     font_tag = interface->font_tags[slot];
    if (index != -1 || font_tag == NONE_TAG)
        return index;
    index = get_font_index(font_tag);
    // Clearing the tag records the failure: the next call returns -1 at once instead of searching
    // again.
    if (index == -1)
        font_tag = NONE_TAG;
    return index;
}

// ---- The cursor ----

const cursor_data* get_cursor_data() { return globals ? &globals->cursor : nullptr; }

const uint16_t* get_cursor_pixels() { return globals ? globals->cursor_pixels : nullptr; }

// Turning it on removes the window's cursor at once. Turning it off installs nothing by itself;
// the window gets a picture at the next change of shape.
void set_software_cursor(bool software)
{
    if (!globals)
        return;
    globals->software_cursor = software;
    if (software)
        remove_color_cursor();
}

// Asks what is really installed instead of reading software_cursor, so frames also carry the
// cursor when no picture has reached the window.
bool cursor_is_drawn_into_frames() { return !color_cursor_installed(); }

// The window's colour cursor from the unpacked values, its hotspot the key
// point that draw_cursor puts on the mouse position.
static void install_cursor_picture(int16_t collection, const int16_t key_point[2])
{
    color_table palette;
    recolor_color_table(collection, nullptr, &palette);
    color_cursor_image image;
    build_color_cursor_image(globals->cursor_pixels, palette.colors, key_point[0], key_point[1],
                             &image);
    install_color_cursor(&image);
}

// Records the new shape before loading its picture. Repeated calls with one shape therefore cost
// nothing, and a shape whose picture fails is not tried again until another is set or the cursor
// is forgotten.
void set_cursor_shape(int16_t shape)
{
    if (!globals || shape == globals->cursor.shape)
        return;
    cursor_data& cursor = globals->cursor;
    cursor.shape = shape;
    cursor.collection = get_interface_collection();
    cursor.sequence = cursor_sequence;
    cursor.shading_table = get_interface_shading_table();
    // The shape number selects the view within the one cursor sequence.
    cursor.view = shape;
    cursor.frame = 0;
    int16_t      key_point[2] = {0, 0};
    bitmap_data* bitmap = get_sequence_bitmap(cursor.collection, cursor.sequence, cursor.view,
                                              cursor.frame, nullptr, key_point);
    if (!bitmap)
        return;
    // A larger picture would not fit cursor_pixels. The former pixels and window cursor stay,
    // though draw_cursor can still draw this shape because it reads the bitmap directly.
    if (bitmap->width > maximum_cursor_size || bitmap->height > maximum_cursor_size) {
        print_warning("mouse cursor larger than #%dx#%d", int{maximum_cursor_size},
                      int{maximum_cursor_size});
        return;
    }
    unpack_bitmap_pixels(get_collection_color_table(cursor.collection), bitmap,
                         globals->cursor_pixels, maximum_cursor_size, maximum_cursor_size,
                         maximum_cursor_size * int32_t{sizeof(uint16_t)}, 1);
    if (!globals->software_cursor)
        install_cursor_picture(cursor.collection, key_point);
}

// The 256 entries copy_bitmap looks indexes up in: the shading table's
// normal level, widened to four bytes per entry for the 16-bit formats.
static bool build_cursor_color_table(const cursor_data& cursor, uint32_t table[256])
{
    const void* shading = get_shading_table(cursor.collection, cursor.shading_table, 0);
    if (!shading)
        return false;
    // At 32 bits the level already has four-byte entries and is copied whole, 1024 bytes;
    // otherwise its two-byte entries are widened one by one.
    if (get_shapes_bit_depth() == 32) {
        std::memcpy(table, shading, 256 * sizeof(uint32_t));
        return true;
    }
    const auto* entries = static_cast<const uint16_t*>(shading);
    for (int32_t n = 0; n < 256; n++)
        table[n] = entries[n];
    return true;
}

// Looks the bitmap up anew on each call and does not use cursor_pixels. It does not check for a
// window cursor, so a caller has to ask cursor_is_drawn_into_frames to avoid showing two.
void draw_cursor(bitmap_data* frame)
{
    if (!globals || globals->cursor.collection == -1 || !frame)
        return;
    const cursor_data& cursor = globals->cursor;
    int16_t            key_point[2] = {0, 0};
    const bitmap_data* bitmap = get_sequence_bitmap(cursor.collection, cursor.sequence, cursor.view,
                                                    cursor.frame, nullptr, key_point);
    uint32_t table[256];
    if (!bitmap || !build_cursor_color_table(cursor, table))
        return;
    int16_t mouse_x, mouse_y;
    get_screen_mouse_position(&mouse_x, &mouse_y);
    // Shifts the bitmap so that its key point lands on the mouse: with the mouse at (200, 150) and
    // a key point of (5, 3), the top left corner goes to (195, 147).
    point2d point = {static_cast<int16_t>(mouse_x - key_point[0]),
                     static_cast<int16_t>(mouse_y - key_point[1])};
    copy_bitmap(frame, point, bitmap, nullptr, table, 0, get_transparency_table(0));
}
