// Pathfinding: the global layer searches the mesh cells around a unit
// best-first, turns the result into corners and smooths them by line of
// sight, and keeps only the next point to walk to (the unit plans again when
// it gets there). Units plan through find_path and free their path with
// delete_path. Nothing here draws a random number: every machine finds the
// same path.
//
// A cell is closed to a unit when either of its two terrain types (the high
// and low nibble of the low byte of its flags-and-types word) has its bit set
// in the unit's 16-bit terrain mask. Directions, index 0-7, with (dx, dy):
// (+1, +1), (+1, -1), (-1, -1), (-1, +1), (0, +1), (+1, 0), (0, -1), (-1, 0);
// 0-3 are diagonal, 4-7 straight; bit d of a directions mask allows d.
#pragma once

#include <cstdint>

#include "base/world_types.h"

constexpr int16_t maximum_paths = 400;
constexpr int16_t maximum_path_nodes = 1024;
constexpr int32_t path_window_size = 128; // cells on a side of the search window
constexpr int32_t maximum_path_corners = 23;
constexpr int32_t path_corner_buffer_size = 1028;
constexpr int32_t maximum_passable_piece = 30720; // segment_is_passable splits longer pieces

enum : uint16_t
{
    path_partial = 0x1 // the search did not get to the goal
};

// Element of the "path" array, 16 bytes.
struct path_data
{
    int16_t       identifier;
    uint16_t      flags; // path_...
    world_point2d next_point;
    int32_t       unit_index;
};
static_assert(sizeof(path_data) == 16);

// What a caller hands to find_path; find_path clamps the start and the goal
// into the map, fills in their cells, and adds path_partial to the flags.
struct path_query
{
    uint16_t      flags;
    uint16_t      terrain_mask;
    int32_t       object_index;
    world_point2d start;
    world_point2d goal;
    int16_t       start_cell_x, start_cell_y;
    int16_t       goal_cell_x, goal_cell_y;
};

// Start-up (from the units' start-up): allocates the node pool, the visited
// bitmap and the "path" array; a failure is fatal.
void initialize_pathfinding();
// Empties the "path" array for a map, and disposes it at the map's end.
void initialize_pathfinding_for_new_map();
void dispose_pathfinding();

// A path index; -1 when the "path" array is full; -2 when no cell nearer the
// goal than the start is reachable, in which case the query's goal has been
// replaced by its start, so that asking again yields a path to the start
// itself. On success the unit's goal is the path's next point.
int16_t find_path(int16_t unit_index, path_query* query);

// Frees the path (-1 does nothing) and sets the index to -1.
void delete_path(int16_t* path_index);

// The path in a used slot, else null.
path_data* get_path(int16_t path_index);

// Brings a point into the map: 0 .. width × 512 - 1, and the same for y.
void clamp_into_map(world_point2d* point);

// Paths in use, and the highest slot that may be in use (+1), for scans.
int16_t count_paths_in_use();
int16_t get_path_slot_limit();

// The directions (bit d allows direction d) a unit with that terrain mask
// may leave the cell in; 0 for a cell outside the grid.
uint8_t cell_move_mask(int32_t cell_x, int32_t cell_y, uint16_t terrain_mask);

// Whether every cell the segment crosses is open to the unit: no terrain
// type in the mask, and no fire burning unless the unit is fire-proof.
bool segment_is_passable(const world_point2d* from, const world_point2d* to, int16_t unit_index,
                         uint16_t terrain_mask);

// The two halves of find_path, for tests and benchmarks: the search gives
// the node the path ends at (-1 none; it may add path_partial to the query),
// and the waypoint build turns that node into the path's flags and next
// point. Both want a query whose cells find_path has filled in.
int16_t search_path(int16_t unit_index, path_query* query);
void    build_path_waypoints(path_data* path, int16_t node_index, path_query* query);

// Nodes made by the last search, for tests and benchmarks.
int16_t get_path_node_count();

// The corners of the last waypoint build, in path order (room for 23); their
// count.
int32_t get_last_path_corners(world_point2d* corners);

// The local layer: the solid bodies near a unit, and the goal steered round
// them by tangent points. The list is module state, rebuilt for every plan.
constexpr int32_t maximum_path_obstacles = 64;
constexpr int32_t maximum_tangent_depth = 21;
constexpr int32_t maximum_goal_pulls = 10;
constexpr int32_t maximum_steering_distance = 8192;
constexpr int32_t path_obstacle_window = 16; // cells on a side, ahead of the unit

enum : uint16_t
{
    path_obstacle_passing_margin = 0x1, // measured with the passing radius
    path_obstacle_moves = 0x2
};

struct path_obstacle
{
    uint16_t      flags; // path_obstacle_...
    world_point2d position;
    int16_t       radius;
    int16_t       object_index; // -1 empty
};

// Empties the list for a unit with its object radius (margin of plain
// obstacles) and its definition's passing radius (margin of the others).
void begin_path_obstacles(int16_t unit_index, int16_t own_radius, int16_t passing_radius);
// Appends an obstacle; false when 64 are listed already.
bool add_path_obstacle(const path_obstacle* obstacle);
int32_t get_path_obstacle_count();
const path_obstacle* get_path_obstacle(int32_t index);

// Up to 10 times, while a standing obstacle lies within its radius + 95 +
// margin of the goal, moves the goal a tenth of the way further back towards
// the origin; nothing for a unit whose target is a unit. The pulls made.
int32_t pull_goal_from_obstacles(const world_point2d* origin, world_point2d* goal,
                                 bool target_is_unit);

// What steer_around_obstacles did.
enum steering_result : int16_t
{
    steering_unchanged = 0, // no obstacle on the way, or the tangent search gave up
    steering_blocked = 1,   // round an obstacle: the unit has not arrived
    steering_clear = 2      // the way cleared once the origin left an obstacle it stood in
};

// Brings the goal within 8192 of the origin and replaces it by the open
// tangent point round the first obstacle on the way (terrain mask: the
// cells a tangent point may lie in).
steering_result steer_around_obstacles(const world_point2d* origin, world_point2d* goal,
                                       uint16_t terrain_mask);

// The unit side of the local layer: the unit's goal becomes its path's next
// point (its own position without a path), pulled back from standing
// obstacles and steered round the bodies ahead; flag 0x80 tells whether it
// is still steering round one.
void follow_path(int16_t unit_index);

// Lists the solid bodies in the 16 × 16 cells ahead of the unit's facing
// that it must walk round.
void collect_path_obstacles(int16_t unit_index);

// A cell that blocks walkers and paths: a model stands on it and a triangle
// has terrain type 14 or 15; its square grown by the radius. False for any
// other cell, or one outside the grid.
bool add_model_cell_rectangle(int32_t cell_x, int32_t cell_y, int16_t radius,
                              world_rectangle2d* rectangle);
