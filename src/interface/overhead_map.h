// The overhead map: a small picture of the whole battlefield in the top right
// corner of the 3D view, with blips for units, the flags, the camera's arrow
// and view outline, and the lines team-mates draw on it. The picture is the
// map's own 8-bit artwork; a few of its palette entries are taken over as the
// blip colours (slots). A click moves the camera, a right click gives the
// selection a target point. Drawn by a post-render procedure (priority 1).
#pragma once

#include "base/world_types.h"
#include "interface/action_queue.h"

struct overhead_map_point;

// overhead_map_state
enum : int16_t
{
    overhead_map_closed = 0,
    overhead_map_opening = 1,
    overhead_map_open = 2,
    overhead_map_closing = 3
};

constexpr int16_t maximum_overhead_map_picture_size = 384;
constexpr int16_t maximum_overhead_map_drawing = 200;
constexpr int16_t maximum_overhead_map_stroke = 19;
constexpr int16_t maximum_overhead_map_slots = 20;

// Start-up: allocates the state, registers the drawing procedure and reads
// the "alt-colors" option.
void initialize_overhead_map();

// New map: prepares the picture and its colour slots for the loaded mesh;
// a missing or unusable picture leaves the map invalid (never drawn).
void preprocess_overhead_map();
void dispose_overhead_map_for_map();

// Opens or closes the map with its fade.
void    set_overhead_map_open(bool open);
int16_t get_overhead_map_state();
// True while the map is fully open (the tutorial waits for it).
bool    overhead_map_is_open();

// Before the battlefield input: true when the snapshot was used.
bool handle_overhead_map_click(const input_snapshot* snapshot);
// The point a right click picked for an order (cleared by the next
// snapshot); false for none.
bool get_overhead_map_target(world_point2d* target);

// Switches between relation and team colours and shows a caption.
void cycle_overhead_map_mode();

// The drawing tool, and the lines on the map.
void set_drawing_tool(bool on);
// Clears the drawing; with send, tells the team-mates.
void clear_overhead_map_drawing(bool send);
// A team-mate's stroke points.
void add_overhead_map_drawing(int16_t player, int16_t count, const overhead_map_point* points);

// The outline of the ground a camera at point with that facing sees: the far
// corners 15360 units ahead and 7680 to each side, the near corners 3072
// ahead and 3584 to each side; in the order far left, far right, near right,
// near left.
void get_view_trapezoid(const world_point2d* point, angle facing, world_point2d corners[4]);

// Between world points and picture pixels of a picture of width × height
// for a map of world_width × world_height units: the picture shows the world
// mirrored left to right. The products are 64-bit (maps may be 32767 cells
// wide).
point2d       world_to_overhead_pixel(const world_point2d* point, int32_t width, int32_t height,
                                      int32_t world_width, int32_t world_height);
world_point2d overhead_pixel_to_world(int32_t x, int32_t y, int32_t width, int32_t height,
                                      int32_t world_width, int32_t world_height);

// For the tests: the slots (palette indexes) of a colour mode and the
// prepared picture's pixels (null when invalid), the working bitmap, and the
// drawing's points.
struct bitmap_data;
int16_t            get_overhead_map_slots(int16_t mode, uint8_t* slots);
const uint8_t*     get_overhead_map_source_pixels(int16_t mode);
const bitmap_data* get_overhead_map_picture();
int16_t            get_overhead_map_drawing(overhead_map_point* points);
