/*
 * Finds ways across the map for units in two layers. find_path searches a window of cells around
 * the start, straightens the route it finds and stores a single next point in a path record.
 * follow_path then takes that point, lists the obstacles near the unit and bends the goal round
 * them before writing it to the unit. Both layers keep their working state in file statics (node
 * pool, visited bitmap, obstacle list, tangents), so one search or one steering must finish before
 * another starts. initialize_pathfinding has to run first, and obstacles must be collected before
 * the goal is pulled or steered.
 */
#include "units/pathfinding.h"

#include <cstring>

#include "base/data_arrays.h"
#include "base/errors.h"
#include "base/geometry.h"
#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "game/players.h"
#include "units/monster_definitions.h"
#include "units/monster_movement.h"
#include "units/monsters.h"
#include "world/fire.h"
#include "world/mesh.h"
#include "world/models.h"
#include "world/objects.h"

static constexpr const char* pathfinding_source = "pathfinding";

static data_array path_array = {"path", maximum_paths, sizeof(path_data), 0, {}, nullptr, nullptr};

// Costs and estimates are 32-bit: 16 bits wrap on large maps or with fire
// surcharges and would break the open list's order.
struct path_node
{
    int16_t  next; // in the open list, -1 end
    int16_t  parent;
    int16_t  direction; // taken from the parent, -1 for the root
    // Bit n is set when a step in direction n may leave this cell, as cell_move_mask answers.
    uint16_t directions_mask;
    int16_t  x, y; // within the search window
    // g is the cost from the start and f is g plus the estimate to the goal, so f - g gives the
    // estimate back without storing it.
    int32_t  g, f;
    int16_t  depth;
};

// One bit per window cell. The assertion pins the window at 128 cells a side: 4 words a row, 128 *
// 4 * 4 = 2048 bytes.
static constexpr int32_t visited_words_per_row = path_window_size / 32;
static constexpr int32_t visited_bitmap_size = path_window_size * visited_words_per_row * 4;
static_assert(visited_bitmap_size == 2048);

static path_node* nodes = nullptr;
static uint32_t*  visited = nullptr;
// Nodes of the last search that ran. A request whose start and goal share a cell does not search
// and leaves the old count.
static int16_t    node_count = 0;
static int32_t    window_x = 0, window_y = 0; // world cell of window position (0, 0)

// Corners of the last route built, before straightening. They outlive the search so that
// get_last_path_corners can copy them out.
static world_point2d last_corners[maximum_path_corners];
static int32_t       last_corner_count = 0;

// Directions 0-3 are the diagonals and 4-7 the straight steps. The step cost in search_path and
// the mask constants in cell_move_mask depend on this order, so the three must change together.
static const int8_t direction_dx[8] = {1, 1, -1, -1, 0, 1, 0, -1};
static const int8_t direction_dy[8] = {1, -1, -1, 1, 1, 0, -1, 0};

// What pathfinding reads of a unit: the multiplier of damage index 4 of its
// object definition (fire; 0 = fire-proof), its object's radius, and the
// goal it writes. An index without a unit (tools and tests) reads the
// built-in object definition and radius 0.
static const object_data* get_unit_object(int16_t unit_index)
{
    const monster_data* monster = get_monster(unit_index);
    return monster ? get_object(monster->object) : nullptr;
}

static int16_t get_monster_fire_damage_multiplier(int16_t unit_index)
{
    const object_data* object = get_unit_object(unit_index);
    return get_object_definition(object ? int16_t{object->definition_index} : int16_t{-1})
        ->damage_multipliers[4];
}

static int16_t get_monster_object_radius(int16_t unit_index)
{
    const object_data* object = get_unit_object(unit_index);
    return object ? object->radius : int16_t{0};
}

// Without a unit at the index nothing is written; the caller still has the point in the path
// record.
static void set_monster_goal(int16_t unit_index, const world_point2d* goal)
{
    if (monster_data* monster = get_monster(unit_index))
        monster->goal = *goal;
}

// Start-up may run again (tests bring the units up per case): what exists
// is kept.
void initialize_pathfinding()
{
    if (nodes)
        return;
    const int32_t node_bytes = maximum_path_nodes * static_cast<int32_t>(sizeof(path_node));
    nodes = static_cast<path_node*>(allocate_block(node_bytes));
    if (!nodes)
        report_error(error_out_of_memory, pathfinding_source, __LINE__,
                     "couldn't allocate #%d bytes for pathfinding nodes.", node_bytes);
    visited = static_cast<uint32_t*>(allocate_block(visited_bitmap_size));
    if (!visited)
        report_error(error_out_of_memory, pathfinding_source, __LINE__,
                     "couldn't allocate #%d bytes for pathfinding visited list.",
                     visited_bitmap_size);
    allocate_data_array(&path_array);
}

void initialize_pathfinding_for_new_map()
{
    // Only the path array is touched here. The visited bitmap and the node count are reset at the
    // start of each search instead.
    initialize_data_array(&path_array);
}

void dispose_pathfinding()
{
    dispose_data_array(&path_array);
}

path_data* get_path(int16_t path_index)
{
    // Range check first, since a unit without a path may pass -1. A free slot also gives null.
    if (path_index < 0 || path_index >= maximum_paths)
        return nullptr;
    return static_cast<path_data*>(get_datum_if_used(&path_array, path_index));
}

int16_t count_paths_in_use()
{
    return path_array.slots.highest_index < 0 ? 0 : path_array.slots.count;
}

int16_t get_path_slot_limit()
{
    return path_array.slots.highest_index < 0 ? 0 : path_array.slots.highest_index;
}

int16_t get_path_node_count()
{
    return node_count;
}

int32_t get_last_path_corners(world_point2d* corners)
{
    // Copies the whole array whatever the count, so the caller's buffer needs maximum_path_corners
    // entries. Entries from the returned count on are leftovers.
    std::memcpy(corners, last_corners, sizeof(last_corners));
    return last_corner_count;
}

// The caller's index becomes -1 whether or not a path was there, so a second call with the same
// variable finds nothing to delete.
void delete_path(int16_t* path_index)
{
    if (get_path(*path_index))
        delete_datum(&path_array, *path_index);
    *path_index = -1;
}

static bool is_cell_in_grid(int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && x < get_mesh_width() && y < get_mesh_height_in_cells();
}

static bool terrain_type_is_closed(uint16_t terrain_mask, int32_t type)
{
    // Bit n of the mask closes terrain type n: a mask of 0x0005 closes types 0 and 2.
    return (terrain_mask >> type & 1) != 0;
}

// Either triangle of the cell has a terrain type in the mask.
static bool cell_is_closed(int32_t x, int32_t y, uint16_t terrain_mask)
{
    // The two triangles' types sit in the low byte, one in each nibble. One closed triangle closes
    // the whole cell to anyone entering it. The cell must lie in the grid.
    const uint16_t types = get_mesh_cell(x, y)->flags_and_types;
    return terrain_type_is_closed(terrain_mask, types >> 4 & 0xF) ||
           terrain_type_is_closed(terrain_mask, types & 0xF);
}

// Missing (outside the grid) or closed.
static bool cell_is_missing_or_closed(int32_t x, int32_t y, uint16_t terrain_mask)
{
    return !is_cell_in_grid(x, y) || cell_is_closed(x, y, terrain_mask);
}

static uint8_t without(uint8_t mask, int32_t direction)
{
    return static_cast<uint8_t>(mask & ~(1 << direction));
}

// Starts with all eight directions and takes away those whose neighbour is off the grid or closed,
// then those that would cross a closed triangle of the cell itself. A diagonal depends on the cell
// it leads to, not on the two straight neighbours beside it. No bit left set leads off the map,
// which search_path relies on.
uint8_t cell_move_mask(int32_t x, int32_t y, uint16_t terrain_mask)
{
    if (!is_cell_in_grid(x, y))
        return 0;
    uint8_t mask = 0xFF;
    if (x - 1 < 0) {
        // Column 0 has no west side: 0x73 drops bits 2, 3 and 7, the three directions with dx -1.
        mask = 0x73;
    } else {
        if (cell_is_missing_or_closed(x - 1, y - 1, terrain_mask))
            mask = without(mask, 2);
        // No grid test is needed straight to the side, because x - 1 was checked above and y is
        // the cell's own row.
        if (cell_is_closed(x - 1, y, terrain_mask))
            mask = without(mask, 7);
        if (cell_is_missing_or_closed(x - 1, y + 1, terrain_mask))
            mask = without(mask, 3);
    }
    // Rows have no branch for the map edge: a missing row counts as closed in this test and in the
    // diagonal ones.
    if (cell_is_missing_or_closed(x, y - 1, terrain_mask))
        mask = without(mask, 6);
    if (cell_is_missing_or_closed(x, y + 1, terrain_mask))
        mask = without(mask, 4);
    if (x + 1 == get_mesh_width()) {
        // The last column drops bits 0, 1 and 5, the directions with dx +1. On a map one cell wide
        // both edge cases apply.
        mask &= static_cast<uint8_t>(~0x23);
    } else {
        if (cell_is_missing_or_closed(x + 1, y - 1, terrain_mask))
            mask = without(mask, 1);
        if (cell_is_closed(x + 1, y, terrain_mask))
            mask = without(mask, 5);
        if (cell_is_missing_or_closed(x + 1, y + 1, terrain_mask))
            mask = without(mask, 0);
    }
    // The diagonal of a cell alternates with the parity of x + y.
    const uint16_t types = get_mesh_cell(x, y)->flags_and_types;
    // This matters for the start cell alone, since a cell with a closed triangle is not entered
    // from a neighbour. On an even cell a closed high triangle drops 3, 4 and 7 and a closed low
    // one drops 1, 5 and 6. With both closed, directions 0 and 2 along the cell's diagonal remain,
    // so a unit standing there can still get out; on odd cells 1 and 3 remain.
    const bool     high_closed = terrain_type_is_closed(terrain_mask, types >> 4 & 0xF);
    const bool     low_closed = terrain_type_is_closed(terrain_mask, types & 0xF);
    const bool     even = ((x + y) & 1) == 0;
    if (high_closed)
        mask &= static_cast<uint8_t>(even ? ~0x98 : ~0xC4);
    if (low_closed)
        mask &= static_cast<uint8_t>(even ? ~0x62 : ~0x31);
    return mask;
}

// A fire on the cell stops a unit that is not fire-proof.
static bool cell_is_on_fire(int32_t x, int32_t y)
{
    // The cell's flag is tested first, so the fire itself is asked about flagged cells only; both
    // must agree.
    return (get_cell_flags(get_mesh_cell(x, y)) & cell_flag_burning) != 0 &&
           cell_is_burning(static_cast<int16_t>(x), static_cast<int16_t>(y));
}

// Fire is absolute here: a straight line may not cross it unless the unit is fire-proof. The
// search treats fire more mildly and only makes it dearer. The grid test comes first because the
// later ones read the cell.
static bool cell_passes(int32_t x, int32_t y, uint16_t terrain_mask, bool fire_proof)
{
    if (!is_cell_in_grid(x, y) || cell_is_closed(x, y, terrain_mask))
        return false;
    return fire_proof || !cell_is_on_fire(x, y);
}

static int32_t clamp_cell(int32_t value, int32_t size)
{
    return value < 0 ? 0 : value >= size ? size - 1 : value;
}

// Walks one piece of at most 30720 units a side from cell to cell.
static bool piece_is_passable(world_point2d p0, world_point2d p1, uint16_t terrain_mask,
                              bool fire_proof)
{
    int32_t x = p0.x >> mesh_cell_shift, y = p0.y >> mesh_cell_shift;
    const int32_t end_x = p1.x >> mesh_cell_shift, end_y = p1.y >> mesh_cell_shift;
    if (!cell_passes(x, y, terrain_mask, fire_proof))
        return false;
    const int32_t dx = p1.x - p0.x, dy = p1.y - p0.y;
    // Start and end share a row, a column or the cell itself, where the loop does not run at all.
    // Taking these cases here also means that dx and dy are both nonzero below, so neither slope
    // divides by zero.
    if (x == end_x || y == end_y) {
        const int32_t step_x = end_x > x ? 1 : end_x < x ? -1 : 0;
        const int32_t step_y = end_y > y ? 1 : end_y < y ? -1 : 0;
        while (x != end_x || y != end_y) {
            x += step_x, y += step_y;
            if (!cell_passes(x, y, terrain_mask, fire_proof))
                return false;
        }
        return true;
    }
    // Step along the major axis; the minor cell follows the line through the
    // piece's start with the slope in 1/256.
    const bool    along_x = (dy < 0 ? -dy : dy) < (dx < 0 ? -dx : dx);
    // These point at x and y, so moving along either axis moves the cell that the final test of
    // each step looks at.
    int32_t*      major = along_x ? &x : &y;
    int32_t*      minor = along_x ? &y : &x;
    const int32_t major_end = along_x ? end_x : end_y;
    const int32_t major_step = major_end > *major ? 1 : -1;
    const int32_t minor_size = along_x ? get_mesh_height_in_cells() : get_mesh_width();
    const int64_t major_0 = along_x ? p0.x : p0.y, minor_0 = along_x ? p0.y : p0.x;
    const int16_t slope = static_cast<int16_t>(along_x ? (dy << 8) / dx : (dx << 8) / dy);
    while (*major != major_end) {
        const int32_t previous_major = *major, previous_minor = *minor;
        *major += major_step;
        // The line's minor coordinate at the low edge of the new major cell, with cells of 512
        // units. From (256, 256) to (1280, 768) the slope is 128. Column 1 gives 256 + 256 - 128 =
        // 384, row 0; column 2 gives 512 + 256 - 128 = 640, row 1.
        const int64_t line = ((int64_t{*major} * 512 * slope) >> 8) + minor_0 -
                             ((slope * major_0) >> 8);
        // The low edge can lie beyond the end of the piece, where the line may have left the map;
        // clamping keeps the row or column valid.
        const int32_t new_minor = clamp_cell(static_cast<int32_t>(line >> 9), minor_size);
        if (new_minor != previous_minor) {
            // The corner cell the line cuts through before the new one.
            int32_t corner_major = major_step > 0 ? previous_major : *major;
            // Walking up, the low edge is where the new cell is entered, so the minor change
            // happened in the previous major cell. Walking down it is where the cell is left, so
            // the change happens in the new one. In the example above cell (1, 1) is tested before
            // (2, 1).
            int32_t corner_minor = major_step > 0 ? new_minor : previous_minor;
            const int32_t corner_x = along_x ? corner_major : corner_minor;
            const int32_t corner_y = along_x ? corner_minor : corner_major;
            if (!cell_passes(corner_x, corner_y, terrain_mask, fire_proof))
                return false;
            *minor = new_minor;
        }
        if (!cell_passes(x, y, terrain_mask, fire_proof))
            return false;
    }
    return true;
}

bool segment_is_passable(const world_point2d* from, const world_point2d* to, int16_t unit_index,
                         uint16_t terrain_mask)
{
    // A multiplier of 0 means fire does no harm, so burning cells do not stop this unit.
    const bool    fire_proof = get_monster_fire_damage_multiplier(unit_index) == 0;
    const int64_t dx = int64_t{to->x} - from->x, dy = int64_t{to->y} - from->y;
    const int64_t larger = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy) ? (dx < 0 ? -dx : dx)
                                                                      : (dy < 0 ? -dy : dy);
    // Long lines are cut so that no piece exceeds the limit. A larger side of 61440 gives 61440 /
    // 30720 + 1 = 3 pieces.
    const int64_t pieces = larger <= maximum_passable_piece ? 1 : larger / maximum_passable_piece + 1;
    for (int64_t j = 0; j < pieces; j++) {
        // Ends are fractions in 1/256: three pieces run 0-85, 85-170 and 170-256. Each piece
        // begins where the one before ended, and the last ends exactly on the given point.
        const int64_t t0 = j * 256 / pieces, t1 = (j + 1) * 256 / pieces;
        const world_point2d p0 = {static_cast<int32_t>(from->x + ((dx * t0) >> 8)),
                                  static_cast<int32_t>(from->y + ((dy * t0) >> 8))};
        const world_point2d p1 = {static_cast<int32_t>(from->x + ((dx * t1) >> 8)),
                                  static_cast<int32_t>(from->y + ((dy * t1) >> 8))};
        if (!piece_is_passable(p0, p1, terrain_mask, fire_proof))
            return false;
    }
    return true;
}

// The larger cell distance plus half the smaller, at 16 a cell: 3 across and 1 down give 48 + 8 =
// 56. That can exceed the real cost, here two straight steps and a diagonal, 54, so the route
// found is a good one but not necessarily the cheapest.
static int32_t estimate_to_goal(int32_t cell_x, int32_t cell_y, const path_query* query)
{
    const int32_t a = (cell_x > query->goal_cell_x ? cell_x - query->goal_cell_x
                                                   : query->goal_cell_x - cell_x) * 16;
    const int32_t b = (cell_y > query->goal_cell_y ? cell_y - query->goal_cell_y
                                                   : query->goal_cell_y - cell_y) * 16;
    return a > b ? a + (b >> 1) : b + (a >> 1);
}

static bool is_visited(int32_t x, int32_t y)
{
    // Four words a row: x 37, y 2 is bit 5 of word 2 * 4 + 1 = 9. Coordinates are window
    // positions, not map cells.
    return (visited[y * visited_words_per_row + x / 32] >> (x % 32) & 1) != 0;
}

static void mark_visited(int32_t x, int32_t y)
{
    visited[y * visited_words_per_row + x / 32] |= uint32_t{1} << (x % 32);
}

// Centres the window on the start, then shifts it to stay on the map. With 256 cells, a start at
// 100 puts the origin at 36; a start at 200 would give 136 and is held at 128. A negative origin
// does no harm to the search, as the move masks do not lead to cells off the map.
static int32_t place_window(int32_t start_cell, int32_t size)
{
    const int32_t origin = start_cell - path_window_size / 2;
    if (origin < 0)
        return 0;
    // On maps narrower than the window the origin goes negative.
    return origin > size - path_window_size ? size - path_window_size : origin;
}

// A new node goes ahead of older nodes with the same estimate.
static void insert_open_node(int16_t* open_list, int16_t index)
{
    // Walking by pointer to the link lets the head of the list be replaced like any other entry.
    // The strict comparison stops before equal estimates, so among equals the newest node is
    // expanded first.
    int16_t* link = open_list;
    while (*link != -1 && nodes[*link].f < nodes[index].f)
        link = &nodes[*link].next;
    nodes[index].next = *link;
    *link = index;
}

// Best-first search from the start cell. Answers the node where the route ends, or -1 when it gets
// no nearer than the start; path_partial is set when that node is not the goal. The start cell
// must lie on the map and differ from the goal cell, which find_path sees to. The nodes stay valid
// until the next search, so the route must be read out before then.
int16_t search_path(int16_t unit_index, path_query* query)
{
    window_x = place_window(query->start_cell_x, get_mesh_width());
    window_y = place_window(query->start_cell_y, get_mesh_height_in_cells());
    std::memset(visited, 0, visited_bitmap_size);
    const int32_t fire_multiplier = get_monster_fire_damage_multiplier(unit_index);

    path_node* root = &nodes[0];
    *root = {-1, -1, -1, cell_move_mask(query->start_cell_x, query->start_cell_y,
                                        query->terrain_mask),
             static_cast<int16_t>(query->start_cell_x - window_x),
             static_cast<int16_t>(query->start_cell_y - window_y), 0,
             estimate_to_goal(query->start_cell_x, query->start_cell_y, query), 0};
    node_count = 1;
    int16_t open_list = 0;
    while (open_list != -1) {
        const int16_t   current = open_list;
        const path_node node = nodes[current];
        // The node leaves the list before its neighbours are added, because insertion may put one
        // of them at the head.
        open_list = node.next;
        for (int16_t direction = 0; direction < 8; direction++) {
            if (!(node.directions_mask >> direction & 1))
                continue;
            const int32_t x = node.x + direction_dx[direction];
            const int32_t y = node.y + direction_dy[direction];
            // The masks do not lead off the map, so this step leaves the window for ground that is
            // open but cannot be recorded. The search ends with the route so far, at the node that
            // was most promising when it was taken.
            if (x < 0 || y < 0 || x >= path_window_size || y >= path_window_size) {
                query->flags |= path_partial;
                return current;
            }
            if (is_visited(x, y))
                continue;
            const int32_t cell_x = window_x + x, cell_y = window_y + y;
            // 22 to 16 is close to the ratio of a cell's diagonal to its side.
            int32_t       cost = direction < 4 ? 22 : 16;
            // The multiplier is in 1/256: at 256 a straight step into fire costs 16 + 80 = 96, so
            // up to a fairly long detour is preferred. At 0 nothing is added.
            if (cell_is_on_fire(cell_x, cell_y))
                cost += (cost * 5 * fire_multiplier) >> 8;
            const int32_t g = node.g + cost;
            const int32_t f = g + estimate_to_goal(cell_x, cell_y, query);
            // Marked when first reached, not when expanded, so the first parent found stands even
            // if a cheaper one turns up later. The mark also comes before the pool test: once the
            // nodes run out, further cells are dropped and the loop just drains the open list.
            mark_visited(x, y);
            if (node_count >= maximum_path_nodes)
                continue;
            const int16_t index = node_count++;
            nodes[index] = {-1, current, direction,
                            cell_move_mask(cell_x, cell_y, query->terrain_mask),
                            static_cast<int16_t>(x), static_cast<int16_t>(y), g, f,
                            static_cast<int16_t>(node.depth + 1)};
            // The goal is accepted as soon as it is reached, without waiting for its turn in the
            // open list.
            if (cell_x == query->goal_cell_x && cell_y == query->goal_cell_y)
                return index;
            insert_open_node(&open_list, index);
        }
    }
    // Nothing reached the goal: the node nearest it by estimate, the earliest
    // made on a tie; the root itself means no cell nearer than the start.
    int16_t best = 0;
    for (int16_t index = 1; index < node_count; index++)
        if (nodes[index].f - nodes[index].g < nodes[best].f - nodes[best].g)
            best = index;
    // find_path turns this into its own answer for no way at all.
    if (best == 0)
        return -1;
    query->flags |= path_partial;
    return best;
}

static world_point2d cell_centre(int32_t x, int32_t y)
{
    return {x * mesh_cell_world_size + mesh_cell_world_size / 2,
            y * mesh_cell_world_size + mesh_cell_world_size / 2};
}

// Replays the steps from the start cell: one corner per change of direction
// at the cell reached, at most 23.
static int32_t collect_path_corners(int16_t node_index, const path_query* query,
                                    world_point2d* corners)
{
    uint8_t* buffer = static_cast<uint8_t*>(allocate_block(path_corner_buffer_size));
    // Without the buffer there are no corners: a full route then falls back on the goal itself and
    // a partial one on the start.
    if (!buffer) {
        report_error(error_out_of_memory, pathfinding_source, __LINE__,
                     "couldn't allocate #%d bytes for path data.", path_corner_buffer_size);
        return 0;
    }
    uint8_t* directions = buffer + 4;
    int32_t  steps = 0;
    // Parents lead from the end back to the start, so the steps are counted first and then written
    // from the back to come out in walking order.
    for (int16_t index = node_index; nodes[index].parent != -1; index = nodes[index].parent)
        steps++;
    int32_t fill = steps;
    for (int16_t index = node_index; nodes[index].parent != -1; index = nodes[index].parent)
        directions[--fill] = static_cast<uint8_t>(nodes[index].direction);

    // previous starts at -1, which matches no direction, so the first step makes a corner before
    // any step can move one.
    int32_t count = 0, x = query->start_cell_x, y = query->start_cell_y, previous = -1;
    for (int32_t step = 0; step < steps; step++) {
        const int32_t direction = directions[step];
        x += direction_dx[direction], y += direction_dy[direction];
        // Going straight on moves the last corner ahead instead of adding one. From (10, 10), the
        // steps 5, 5, 0 give two corners, the centres of (12, 10) and (13, 11).
        if (direction == previous)
            corners[count - 1] = cell_centre(x, y);
        else if (count < maximum_path_corners)
            corners[count++] = cell_centre(x, y);
        previous = direction;
    }
    free_block(buffer);
    return count;
}

// Writes the cell's square grown by the radius on each side, but only for a cell that has a model
// and a terrain type of 14 or more in at least one triangle. On false the rectangle is left as it
// was.
bool add_model_cell_rectangle(int32_t x, int32_t y, int16_t radius, world_rectangle2d* rectangle)
{
    if (!is_cell_in_grid(x, y))
        return false;
    const mesh_cell* cell = get_mesh_cell(x, y);
    const int32_t    high = cell->flags_and_types >> 4 & 0xF, low = cell->flags_and_types & 0xF;
    if (cell->model_index == -1 || (high < 14 && low < 14))
        return false;
    *rectangle = {{x * mesh_cell_world_size - radius, y * mesh_cell_world_size - radius},
                  {(x + 1) * mesh_cell_world_size + radius, (y + 1) * mesh_cell_world_size + radius}};
    return true;
}

// Shortens the line from the start to the point where it enters the grown square of one of the
// four straight neighbours of the point's cell, which leaves room for the unit's radius. Each cut
// replaces the point, so later neighbours are tested against the shortened line, while the
// neighbours themselves stay those of the first cell.
static void clip_to_model_cells(int16_t unit_index, const path_query* query, world_point2d* point)
{
    const int16_t radius = get_monster_object_radius(unit_index);
    const int32_t x = point->x >> mesh_cell_shift, y = point->y >> mesh_cell_shift;
    const int32_t neighbours[4][2] = {{x, y - 1}, {x + 1, y}, {x, y + 1}, {x - 1, y}};
    for (const auto& neighbour : neighbours) {
        world_rectangle2d rectangle;
        if (!add_model_cell_rectangle(neighbour[0], neighbour[1], radius, &rectangle))
            continue;
        world_point2d cut;
        if (clip_segment_to_rectangle(rectangle.corner0.x, rectangle.corner1.x,
                                      rectangle.corner0.y, rectangle.corner1.y, &query->start,
                                      point, &cut) != -1)
            *point = cut;
    }
}

// Straightens the corners into as few points as can be walked between directly and stores the
// first as the path's next point. With corners c0, c1, c2 and a full route, if the start reaches
// c1 but not c2, c1 is kept and the line starts again there; if c1 then reaches the goal, the
// points are c1 and the goal.
void build_path_waypoints(path_data* path, int16_t node_index, path_query* query)
{
    const int32_t count = collect_path_corners(node_index, query, last_corners);
    last_corner_count = count;
    const bool    partial = (query->flags & path_partial) != 0;
    const int16_t unit_index = static_cast<int16_t>(path->unit_index);

    // Keep the corner before the first one that cannot be seen from the last
    // kept point.
    world_point2d kept[maximum_path_corners + 1];
    // Each corner adds at most one point and the goal one more, which is why the array has one
    // entry beyond the corner limit.
    int32_t       kept_count = 0;
    world_point2d line_start = query->start;
    for (int32_t k = 1; k <= count; k++) {
        // A partial route ends at its last corner; the goal was not reached, so no line is tried
        // to it.
        if (k == count && partial) {
            kept[kept_count++] = last_corners[count - 1];
            break;
        }
        // The last corner is only the centre of the goal's cell, so the final line is tested to
        // the exact goal.
        const world_point2d line_end = k == count ? query->goal : last_corners[k];
        if (!segment_is_passable(&line_start, &line_end, unit_index, query->terrain_mask)) {
            kept[kept_count++] = last_corners[k - 1];
            line_start = last_corners[k - 1];
        }
    }
    if (!partial)
        kept[kept_count++] = query->goal;
    // One point on a full route means a straight walk from the start to the goal, the line that
    // the clipping measures along.
    if (kept_count == 1 && !partial)
        clip_to_model_cells(unit_index, query, &kept[0]);
    path->flags = query->flags;
    path->next_point = kept_count > 0 ? kept[0] : query->start;
}

void clamp_into_map(world_point2d* point)
{
    // The far edge is one unit short of the full size, as a coordinate equal to it would already
    // fall in a cell off the map.
    const int32_t width = get_mesh_width() * mesh_cell_world_size;
    const int32_t height = get_mesh_height_in_cells() * mesh_cell_world_size;
    point->x = point->x < 0 ? 0 : point->x >= width ? width - 1 : point->x;
    point->y = point->y < 0 ? 0 : point->y >= height ? height - 1 : point->y;
}

// Answers a new path's index, -1 when no record is free and -2 when there is no way. The query is
// changed: both points are clamped, their cells are filled in, and on -2 the goal becomes the
// start. The unit's goal is written on success alone. The unit's earlier path is not released
// here, and the new one lasts until delete_path.
int16_t find_path(int16_t unit_index, path_query* query)
{
    clamp_into_map(&query->start);
    clamp_into_map(&query->goal);
    query->start_cell_x = static_cast<int16_t>(query->start.x >> mesh_cell_shift);
    query->start_cell_y = static_cast<int16_t>(query->start.y >> mesh_cell_shift);
    query->goal_cell_x = static_cast<int16_t>(query->goal.x >> mesh_cell_shift);
    query->goal_cell_y = static_cast<int16_t>(query->goal.y >> mesh_cell_shift);

    const int16_t path_index = new_datum(&path_array);
    if (path_index == -1)
        return -1;
    path_data* path = static_cast<path_data*>(get_datum_address(&path_array, path_index));
    path->unit_index = unit_index;
    // Within one cell there is nothing to search: the goal itself is the next point.
    if (query->start_cell_x == query->goal_cell_x && query->start_cell_y == query->goal_cell_y) {
        path->flags = 0;
        path->next_point = query->goal;
    } else {
        const int16_t node_index = search_path(unit_index, query);
        if (node_index == -1) {
            query->goal = query->start;
            // The record was taken before the search, so it has to be given back here.
            delete_datum(&path_array, path_index);
            return -2;
        }
        build_path_waypoints(path, node_index, query);
    }
    set_monster_goal(unit_index, &path->next_point);
    return path_index;
}

// The obstacle list of the local layer and the state of one steering.
static path_obstacle obstacles[maximum_path_obstacles];
static int32_t       obstacle_count = 0;
static int16_t       obstacle_unit = -1;
static int16_t       obstacle_margins[2] = {0, 0}; // own radius, passing radius
// Set by steer_around_obstacles before anything else; the tangent functions below measure from it
// without being passed it.
static world_point2d steering_origin = {0, 0};
static world_point2d tangents[2] = {}; // left, right
static bool          tangent_found[2] = {false, false};
static int32_t       tangent_depth = 0;

enum tangent_side
{
    left_side = 0,
    right_side = 1
};

void begin_path_obstacles(int16_t unit_index, int16_t own_radius, int16_t passing_radius)
{
    // Starts a new list for one unit. Steering can change the entries, so a list should be
    // gathered afresh for each steering.
    obstacle_unit = unit_index;
    obstacle_margins[0] = own_radius;
    obstacle_margins[1] = passing_radius;
    obstacle_count = 0;
}

bool add_path_obstacle(const path_obstacle* obstacle)
{
    if (obstacle_count >= maximum_path_obstacles)
        return false;
    obstacles[obstacle_count++] = *obstacle;
    return true;
}

int32_t get_path_obstacle_count()
{
    return obstacle_count;
}

const path_obstacle* get_path_obstacle(int32_t index)
{
    return index >= 0 && index < obstacle_count ? &obstacles[index] : nullptr;
}

// The room the walker itself needs beside the obstacle: its passing radius for flagged units, else
// its own radius. Callers add it to the obstacle's radius.
static int32_t obstacle_margin(const path_obstacle* obstacle)
{
    return obstacle_margins[(obstacle->flags & path_obstacle_passing_margin) ? 1 : 0];
}

// Distances in 64 bits: offsets may reach 0x7FFF and beyond.
static int64_t distance_between(const world_point2d* p, const world_point2d* q)
{
    const int64_t dx = int64_t{p->x} - q->x, dy = int64_t{p->y} - q->y;
    return static_cast<int64_t>(isqrt_wide(static_cast<uint64_t>(dx * dx + dy * dy)));
}

// Draws a goal that lies too near a standing obstacle back towards the origin, a tenth of the way
// at a time. Each try is measured from the goal as given, so with the origin at 0 and a goal at
// 1000 the tries are 900, 800 and so on. Moving obstacles are ignored, and a goal that is a unit
// is not moved. Answers the number of pulls.
int32_t pull_goal_from_obstacles(const world_point2d* origin, world_point2d* goal,
                                 bool target_is_unit)
{
    const world_point2d given = *goal;
    int32_t             pulls = 0;
    for (int32_t i = 0; i < maximum_goal_pulls && !target_is_unit; i++) {
        bool near_goal = false;
        for (int32_t n = 0; n < obstacle_count && !near_goal; n++) {
            const path_obstacle* obstacle = &obstacles[n];
            near_goal = !(obstacle->flags & path_obstacle_moves) &&
                        distance_between(&obstacle->position, goal) <
                            obstacle->radius + 95 + obstacle_margin(obstacle);
        }
        if (!near_goal)
            break;
        goal->x = static_cast<int32_t>(origin->x + (int64_t{given.x} - origin->x) * (9 - i) / 10);
        goal->y = static_cast<int32_t>(origin->y + (int64_t{given.y} - origin->y) * (9 - i) / 10);
        pulls++;
    }
    return pulls;
}

static world_point2d point_along(angle direction, int64_t length)
{
    // Sine and cosine are in 1/16384, hence the shift by 14.
    return {static_cast<int32_t>(steering_origin.x + ((length * cosine_of(direction)) >> 14)),
            static_cast<int32_t>(steering_origin.y + ((length * sine_of(direction)) >> 14))};
}

// The obstacle on the way from the origin to the point that spans the widest
// angle (the first on a tie; at once one the origin stands in), with the
// tangent points on both sides; -1 none.
static int32_t find_first_obstacle_on_segment(const world_point2d* point, world_point2d* left,
                                              world_point2d* right)
{
    const int64_t d = distance_between(&steering_origin, point);
    int32_t       kept = -1;
    int32_t       kept_half_angle = -1;
    angle         kept_direction = 0;
    int64_t       kept_distance = 0;
    bool          inside = false;
    for (int32_t n = 0; n < obstacle_count && !inside; n++) {
        const path_obstacle* obstacle = &obstacles[n];
        const int64_t        r = obstacle->radius + obstacle_margin(obstacle);
        // Lengthens the line past the point by r + 85, so an obstacle just behind the point still
        // counts. The factor is in 1/65536: with d 1000 and r 200 it is 1.285. A point on the
        // origin gives 0, which avoids the division.
        const int64_t        scale = d == 0 ? 0 : ((r + 85 + d) << 16) / d;
        const world_point2d  end = {
            static_cast<int32_t>(steering_origin.x + (((point->x - int64_t{steering_origin.x}) * scale) >> 16)),
            static_cast<int32_t>(steering_origin.y + (((point->y - int64_t{steering_origin.y}) * scale) >> 16))};
        world_point2d projection;
        if (!project_point_onto_segment2d(&obstacle->position, &steering_origin, &end, &projection) ||
            distance_between(&projection, &obstacle->position) >= r + 85)
            continue;
        const int64_t e = distance_between(&steering_origin, &obstacle->position);
        int32_t       half_angle;
        // Nearer than r + 95 the origin counts as inside, and the tangents go off a quarter turn
        // to each side. Farther out the half angle is the arcsine of the clearance over the
        // distance: with r 200 and e 910 it is 455 / 910, or 30 degrees. The clearance drops from
        // 255 to 95 when e is under r + 255, which keeps the ratio at 1 or less.
        if (e < r + 255 && e < r + 95) {
            half_angle = 0x4000;
            inside = true;
        } else {
            half_angle = arcsine(static_cast<int32_t>(((e >= r + 255 ? r + 255 : r + 95) << 14) / e));
        }
        if (inside || half_angle > kept_half_angle) {
            kept = n, kept_half_angle = half_angle, kept_distance = e;
            kept_direction = arctangent(obstacle->position.x - steering_origin.x,
                                        obstacle->position.y - steering_origin.y);
        }
    }
    if (kept == -1)
        return -1;
    path_obstacle* obstacle = &obstacles[kept];
    const int64_t  m = obstacle_margin(obstacle), r = obstacle->radius + m, e = kept_distance;
    int64_t        length;
    // The distance to where the tangent touches the clearance circle, by Pythagoras: r 200 and e
    // 910 give 788. Within r + 85 there is no such point, so the margin is used. The 256 added
    // below carries the point past the contact, here to 1044.
    if (e <= r + 85)
        length = m;
    else if (e < r + 255)
        length = static_cast<int64_t>(isqrt_wide(static_cast<uint64_t>(e * e - (r + 85) * (r + 85))));
    else
        length = static_cast<int64_t>(isqrt_wide(static_cast<uint64_t>(e * e - (r + 255) * (r + 255))));
    length += 256;
    *left = point_along(static_cast<angle>(kept_direction + kept_half_angle), length);
    *right = point_along(static_cast<angle>(kept_direction - kept_half_angle), length);
    // Shrinks the obstacle in the list itself, so deeper levels and the pass for the other side
    // see only its margin and can find a way out of it.
    if (inside)
        obstacle->radius = 0;
    return kept;
}

// True when an obstacle lies on the way to the point; follows the tangent on
// its side round each obstacle met, at most 21 levels deep.
static bool find_tangent_point(const world_point2d* point, tangent_side side)
{
    // Out of depth, the side is left without a tangent point, and steering then makes no detour.
    if (++tangent_depth > maximum_tangent_depth)
        return false;
    world_point2d left, right;
    if (find_first_obstacle_on_segment(point, &left, &right) == -1) {
        tangents[side] = *point;
        tangent_found[side] = true;
        return false;
    }
    // Positive when the point lies beyond the left tangent, counter-clockwise of it. Normally each
    // side follows its own tangent; in that case they change over, the left side taking the right
    // tangent and the right side the left.
    const int64_t cross = (int64_t{left.x} - steering_origin.x) * (int64_t{point->y} - steering_origin.y) -
                          (int64_t{left.y} - steering_origin.y) * (int64_t{point->x} - steering_origin.x);
    if ((side == left_side && cross <= 0) || (side == right_side && cross > 0))
        find_tangent_point(&left, side);
    else
        find_tangent_point(&right, side);
    // Reports the obstacle met at this level, whatever the deeper levels found.
    return true;
}

static bool point_cell_is_open(world_point2d* point, uint16_t terrain_mask)
{
    // The clamp changes the caller's point, so the tangent that steering may choose is already on
    // the map. Fire is not looked at here.
    clamp_into_map(point);
    return !cell_is_closed(point->x >> mesh_cell_shift, point->y >> mesh_cell_shift, terrain_mask);
}

// Replaces the goal with a point beside the obstacles in the way, or leaves it. A goal beyond
// maximum_steering_distance is first brought in along its line, and that stays so even when the
// answer is steering_unchanged.
steering_result steer_around_obstacles(const world_point2d* origin, world_point2d* goal,
                                       uint16_t terrain_mask)
{
    steering_origin = *origin;
    const int64_t d = distance_between(origin, goal);
    if (d > maximum_steering_distance) {
        goal->x = static_cast<int32_t>(origin->x + (int64_t{goal->x} - origin->x) * maximum_steering_distance / d);
        goal->y = static_cast<int32_t>(origin->y + (int64_t{goal->y} - origin->y) * maximum_steering_distance / d);
    }
    tangent_found[left_side] = tangent_found[right_side] = false;
    if (obstacle_count == 0)
        return steering_unchanged;
    tangent_depth = 0;
    // With nothing in the way the right side is not tried and its tangent stays unfound, so a free
    // way ends at the test below as unchanged. steering_clear therefore needs a first pass that
    // met an obstacle and a second that did not, which happens when the first shrank one the unit
    // stands in.
    bool blocked = find_tangent_point(goal, left_side);
    if (blocked) {
        tangent_depth = 0;
        blocked = find_tangent_point(goal, right_side);
    }
    if (!tangent_found[left_side] || !tangent_found[right_side])
        return steering_unchanged;
    const bool left_open = point_cell_is_open(&tangents[left_side], terrain_mask);
    const bool right_open = point_cell_is_open(&tangents[right_side], terrain_mask);
    // With both sides open the smaller turn away from the goal's direction wins, the right side on
    // a tie. With one open it is taken, and with neither the goal stays and the answer is blocked.
    if (left_open && right_open) {
        const angle goal_direction = arctangent(goal->x - origin->x, goal->y - origin->y);
        const int32_t left_turn = angle_difference(
            arctangent(tangents[left_side].x - origin->x, tangents[left_side].y - origin->y), goal_direction);
        const int32_t right_turn = angle_difference(
            arctangent(tangents[right_side].x - origin->x, tangents[right_side].y - origin->y), goal_direction);
        *goal = tangents[left_turn < right_turn ? left_side : right_side];
    } else if (left_open || right_open) {
        *goal = tangents[left_open ? left_side : right_side];
    } else {
        blocked = true;
    }
    return blocked ? steering_blocked : steering_clear;
}

static bool is_held_in_place(const object_data* object)
{
    return (object->flags & object_flag_held_in_place) != 0;
}

// What another unit in the window is to the walker: nothing, a plain
// obstacle, or one measured with the passing radius; flag 2 when it moves.
static bool describe_unit_obstacle(int16_t unit_index, const monster_data* monster,
                                   const object_data* own_object, const object_data* object,
                                   path_obstacle* obstacle)
{
    const int16_t       other_index = object->owner_index;
    const monster_data* other = get_monster(other_index);
    // An object whose unit is gone remains a plain obstacle.
    if (!other)
        return true;
    if (monsters_never_collide(unit_index, other_index))
        return false;
    // Units that may pass each other are measured with both passing radii, replacing the object's
    // radius here and the walker's own through the flag.
    if (monsters_may_pass(unit_index, other_index)) {
        const monster_definition* other_definition = get_monster_definition(other->definition);
        obstacle->radius = other_definition ? other_definition->passing_radius : int16_t{0};
        obstacle->flags = path_obstacle_passing_margin;
    }
    const bool          allied = are_monsters_allied(unit_index, other_index);
    const world_point2d own_position = {own_object->position.x, own_object->position.y};
    // An ally walking within a quarter turn of the same way is ignored when it is at least as fast
    // as the walker or more than 1024 away. A slower one close ahead still has to be walked round.
    if (other->action == 4 && allied && !is_held_in_place(object) &&
        angle_difference(object->facing, own_object->facing) <= 0x4000 &&
        (monster->speed <= other->speed ||
         distance_between(&obstacle->position, &own_position) > 1024))
        return false;
    const monster_data* target = get_monster(monster->target_unit);
    // These are no obstacle either: units held in place, marked ones, idle ones about to move, and
    // enemies of the same kind as the walker's target.
    if (is_held_in_place(object) || (other->flags2 & monster_flag2_marked) ||
        (other->action == monster_action_idle && (other->flags & monster_flag_plan_movement)) ||
        (!allied && target && target->definition == other->definition))
        return false;
    if (other->action == 4 || other->action == 5 || (other->flags & monster_flag_plan_movement))
        obstacle->flags |= path_obstacle_moves;
    return true;
}

// The first cell of the 16 × 16 window: the unit's cell lies 4 cells in
// from the side behind it and 8 across, whatever way it faces.
static int32_t place_obstacle_window(int32_t unit_cell, int32_t offset, int32_t size)
{
    // Offsets are in 1/4096 of a cell: 0x4000 is 4 cells. A unit in cell 50 with that offset gets
    // cells 46 to 61. At the far edge the window is shifted back; on a map smaller than the window
    // it starts at 0 and the collector skips what lies outside.
    const int32_t first = unit_cell - offset / 4096;
    const int32_t last = size - path_obstacle_window;
    return first > last ? (last < 0 ? 0 : last) : first < 0 ? 0 : first;
}

void collect_path_obstacles(int16_t unit_index)
{
    const monster_data* monster = get_monster(unit_index);
    const object_data*  own_object = monster ? get_object(monster->object) : nullptr;
    if (!own_object)
        return;
    const monster_definition* definition = get_monster_definition(monster->definition);
    begin_path_obstacles(unit_index, own_object->radius,
                         definition ? definition->passing_radius : int16_t{0});

    // The eighth of a turn added centres each quadrant on an axis. Facing 0 gives u 0x2000 and t
    // 0x8000, so the unit lies 4 cells in along x and 8 along y. At 0x2000, halfway to the next
    // axis, both are 4. The offsets slide evenly between such cases, so the window does not jump
    // as the unit turns.
    const int32_t u = (own_object->facing + 0x2000) & 0xFFFF;
    const int32_t t = (u % 0x4000) * 2 + 0x4000;
    const int32_t offsets[4][2] = {{0x4000, 0x10000 - t}, {t, 0x4000}, {0xC000, t},
                                   {0x10000 - t, 0xC000}};
    const int32_t quadrant = u >> 14;
    const int32_t first_x = place_obstacle_window(own_object->position.x >> mesh_cell_shift,
                                                  offsets[quadrant][0], get_mesh_width());
    const int32_t first_y = place_obstacle_window(own_object->position.y >> mesh_cell_shift,
                                                  offsets[quadrant][1], get_mesh_height_in_cells());
    for (int32_t y = first_y; y < first_y + path_obstacle_window; y++)
        for (int32_t x = first_x; x < first_x + path_obstacle_window; x++) {
            if (!is_cell_in_grid(x, y))
                continue;
            for (int16_t index = get_mesh_cell(x, y)->first_object; index != -1;) {
                const object_data* object = get_object(index);
                if (!object)
                    break;
                const int16_t next = object->next_object;
                path_obstacle obstacle = {0, {object->position.x, object->position.y},
                                          object->radius, index};
                // Only solid objects with a shape count, and the walker's own object is left out.
                bool listed = (object->flags & (object_flag_no_shape | object_flag_solid)) ==
                                  object_flag_solid &&
                              index != monster->object;
                // The object the unit is on its way to pick up is not an obstacle, or it would be
                // steered away from it. The identifier must match too, as the slot may hold a
                // different object by now.
                if (listed && object->owner_kind == object_owner_unit)
                    listed = describe_unit_obstacle(unit_index, monster, own_object, object,
                                                    &obstacle);
                else if (listed && (monster->flags & monster_flag_pick_up_on_arrival) &&
                         index == monster->pick_up_object &&
                         object->identifier == monster->pick_up_identifier)
                    listed = false;
                // A full list drops whatever comes later. Cells are scanned row by row from the
                // lowest y, so what is dropped depends on its place in the window, not on its
                // distance.
                if (listed && !add_path_obstacle(&obstacle))
                    break;
                index = next;
            }
        }
}

// Sets the unit's goal for its next movement from its path. Steering works on a copy of the path's
// next point, so a detour is not stored in the path and the next call starts from the same point
// again.
void follow_path(int16_t unit_index)
{
    monster_data*      monster = get_monster(unit_index);
    const object_data* object = monster ? get_object(monster->object) : nullptr;
    if (!object)
        return;
    const world_point2d origin = {object->position.x, object->position.y};
    const path_data*    path = get_path(monster->path);
    if (!path) {
        // Without a path the unit's goal is where it stands.
        monster->goal = origin;
        return;
    }
    world_point2d goal = path->next_point;
    // Must come before the pull and the steering, which both read this list.
    collect_path_obstacles(unit_index);
    const bool target_is_unit = (monster->flags & monster_flag_target_is_unit) != 0;
    pull_goal_from_obstacles(&origin, &goal, target_is_unit);
    // Tested along x and y separately, so the reach is a square: for a plain point, offsets of 127
    // and 127 are near enough and 128 is not. Within it the goal is taken without steering, so
    // obstacles no longer divert the last stretch.
    const int32_t reach = target_is_unit ? 512 : 128;
    const int64_t dx = int64_t{goal.x} - origin.x, dy = int64_t{goal.y} - origin.y;
    if (dx > -reach && dx < reach && dy > -reach && dy < reach) {
        monster->flags &= ~monster_flag_walking_to_range;
        monster->goal = goal;
        return;
    }
    switch (steer_around_obstacles(&origin, &goal, monster->terrain_mask)) {
    // The walking-to-range flag keeps its earlier value here; the two other answers clear or set
    // it.
    case steering_unchanged:
        break;
    case steering_clear:
        // Kept as it has always been: a unit that found itself inside an
        // obstacle loses a pending pick-up, since planning then asks for
        // object -1, which cannot be taken.
        monster->pick_up_object = -1;
        monster->flags &= ~monster_flag_walking_to_range;
        break;
    case steering_blocked:
        monster->flags |= monster_flag_walking_to_range;
        break;
    }
    monster->goal = goal;
}
