// The in-game interface definition: the "interface" group of 'inte' tags
// (loaded at every map as 'stin'), which names the interface's artwork
// collection and its six font slots. It hands the collection, its shading
// table, the interface palette colours and the fonts to the rest of the
// interface, and keeps the mouse cursor, whose pictures are views of
// sequence 3 of that collection.
//
// The interface palette: colour n is the entry of the collection's colour
// table 0 named by pixel n of the first row of bitmap 0 (1 the battlefield
// markers, 2-5 selection boxes, 12-55 health-bar ramps, 56 message text).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "render/render.h"
#include "shapes/colors.h"
#include "tags/definitions.h"

constexpr int16_t number_of_interface_fonts = 6;

// Slots 0-2 must be present; 3-5 are looked up on first use.
enum : int16_t
{
    interface_font_dialog = 0,
    interface_font_overlay = 1,     // the overlays at full resolution
    interface_font_half_overlay = 2, // the overlays at half resolution
    interface_font_entry_line = 3,
    interface_font_version = 4,
    number_of_required_interface_fonts = 3
};

// The 'inte' definition, 256 bytes stored big-endian.
struct interface_definition
{
    tag     collection_tag; // '.256'
    tag     font_tags[number_of_interface_fonts]; // 'font', -1 none
    tag     reserved_tags[2];
    uint8_t reserved[200];
    // Run time, written as zero.
    int16_t font_indexes[number_of_interface_fonts];
    uint8_t reserved_248[4];
    int16_t collection_index;
    int16_t shading_table_index;
};
static_assert(sizeof(interface_definition) == 256);
static_assert(offsetof(interface_definition, reserved) == 36);
static_assert(offsetof(interface_definition, font_indexes) == 236);
static_assert(offsetof(interface_definition, collection_index) == 252);

extern const byte_swap_definition interface_definition_byte_swap;

// The cursor: a view of frame `frame` of a collection's sequence.
struct cursor_data
{
    int16_t shape;      // -1 none
    int16_t collection; // -1 none
    int16_t sequence;
    int16_t shading_table;
    int16_t view;
    int16_t frame;
};

constexpr int16_t cursor_sequence = 3;
constexpr int16_t maximum_cursor_size = 16;

// The drag box over the battlefield, a box on the screen cut to the view:
// four edge bars of the line width (1 at half resolution, else 2) in
// interface colour 1, half transparent; a box no wider or taller than two
// lines is one bar at least a line wide each way. The nodes carved from the
// render pool go into nodes (none when the pool is full).
void add_drag_box_bars(const render_view* view, const rectangle2d* box, render_node_list* nodes);

// The facing arrow in world units: a shaft from 32 units either side of its
// point to 768 units further along its direction, and a head whose tip lies
// 896 units ahead with its back corners 256 units from the tip.
struct facing_arrow_outline
{
    world_point3d shaft[4]; // base left, far left, far right, base right
    world_point3d head[3];  // tip, back left, back right
};
void build_facing_arrow_outline(const world_point3d* at, angle direction,
                                facing_arrow_outline* outline);

// Fills one facing arrow at a world point, projected with the view, in
// interface colour 1 into the view's destination; the selection draws one
// at each selected unit.
void draw_facing_arrow(const render_view* view, const world_point3d* at, angle direction);

// Start-up: registers the "interface" group, allocates the cursor record
// and adds the drag box and facing arrow to the renderer's procedures.
void initialize_interface();

// New map: loads the interface definition; false when it is missing or
// unusable (an error kind 11 is then reported). Sets cursor shape 0.
bool initialize_interface_for_new_map(tag interface_id);
// End of map: forgets the cursor's shape and collection, ends the group.
void dispose_interface_for_map();

// The loaded definition's collection and shading table; -1 between maps.
int16_t get_interface_collection();
int16_t get_interface_shading_table();

// Interface colour n; white past bitmap 0's width or without a bitmap 0.
void get_interface_palette_color(int16_t n, rgb_color* color);

// The font of an interface font slot (0 to 5), -1 none. Slots 3-5 are
// looked up on first use; one that cannot be found answers -1 from then on.
int16_t get_interface_font(int16_t slot);

// The dependency procedure of the group: reports the collection (group
// '.256') and the six font tags (group 'font') with their index fields.
void list_interface_dependencies(interface_definition* definition,
                                 definition_dependency_report report);

// Takes view n of frame 0 of the cursor sequence; nothing when n is the
// current shape. A view larger than 16 x 16 is refused with a warning while
// the record still names it. A usable one becomes the window's colour cursor
// unless the software cursor was chosen.
void set_cursor_shape(int16_t shape);
const cursor_data* get_cursor_data();

// The current shape's 16 x 16 values (alpha × 256 + colour index), as the
// colour cursor was built from them.
const uint16_t* get_cursor_pixels();

// Draws the current cursor picture into the frame with its key point on the
// mouse position; nothing without a collection.
void draw_cursor(bitmap_data* frame);

// True when the frames must carry the cursor: no colour cursor is installed
// (the software cursor was chosen, or the window system made none).
bool cursor_is_drawn_into_frames();

// The profile's "sw-cursor" choice (read at start-up): no colour cursor is
// installed, and the game's cursor is drawn into every frame.
void set_software_cursor(bool software);
