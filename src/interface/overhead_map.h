// The overhead map: the small map of the whole battlefield with the units,
// the camera's view and the players' drawings.
#pragma once

#include "base/world_types.h"
#include "interface/action_queue.h"

// Start-up: allocates the overhead map's state.
void initialize_overhead_map();

// New map: prepares the picture and its scale for the loaded mesh.
void preprocess_overhead_map();
void dispose_overhead_map_for_map();

// True when the snapshot's pointer acted on the overhead map.
bool handle_overhead_map_click(const input_snapshot* snapshot);

// Steps the display mode and shows its caption.
void cycle_overhead_map_mode();

// The outline of the ground a camera at point with that facing sees: the far
// corners 15360 units ahead and 7680 to each side, the near corners 3072
// ahead and 3584 to each side; in the order far left, far right, near right,
// near left.
void get_view_trapezoid(const world_point2d* point, angle facing, world_point2d corners[4]);

struct overhead_map_point;

// Another player's strokes, drawn on the map.
void add_overhead_map_drawing(int16_t player, int16_t count, const overhead_map_point* points);
// Clears the drawing; with send, tells the other players.
void clear_overhead_map_drawing(bool send);
// Acts as the overhead map's button (1 opens the map).
void press_overhead_map_button(int16_t button);
// True while the map is fully open (the tutorial waits for it).
bool overhead_map_is_open();
