#include "units/pathfinding.h"

#include <cstring>

#include "base/data_arrays.h"
#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/stand_ins.h"
#include "world/fire.h"
#include "world/mesh.h"
#include "world/models.h"

static constexpr const char* pathfinding_source = "pathfinding";

static data_array path_array = {"path", maximum_paths, sizeof(path_data), 0, {}, nullptr, nullptr};

// Costs and estimates are 32-bit: 16 bits wrap on large maps or with fire
// surcharges and would break the open list's order.
struct path_node
{
    int16_t  next; // in the open list, -1 end
    int16_t  parent;
    int16_t  direction; // taken from the parent, -1 for the root
    uint16_t directions_mask;
    int16_t  x, y; // within the search window
    int32_t  g, f;
    int16_t  depth;
};

static constexpr int32_t visited_words_per_row = path_window_size / 32;
static constexpr int32_t visited_bitmap_size = path_window_size * visited_words_per_row * 4;
static_assert(visited_bitmap_size == 2048);

static path_node* nodes = nullptr;
static uint32_t*  visited = nullptr;
static int16_t    node_count = 0;
static int32_t    window_x = 0, window_y = 0; // world cell of window position (0, 0)

static world_point2d last_corners[maximum_path_corners];
static int32_t       last_corner_count = 0;

static const int8_t direction_dx[8] = {1, 1, -1, -1, 0, 1, 0, -1};
static const int8_t direction_dy[8] = {1, -1, -1, 1, 1, 0, -1, 0};

// Until unit records exist, what pathfinding reads of a unit comes through
// these stand-ins: the multiplier of damage index 4 of its object definition
// (fire; 0 = fire-proof), chosen by tests, and the goal it writes.
static int16_t stand_in_fire_damage_multiplier = 0x100;

void set_monster_fire_damage_multiplier_for_testing(int16_t multiplier)
{
    stand_in_fire_damage_multiplier = multiplier;
}

static int16_t get_monster_fire_damage_multiplier(int16_t)
{
    announce_stand_in_call("monsters", "get_monster_fire_damage_multiplier");
    return stand_in_fire_damage_multiplier;
}

static void set_monster_goal(int16_t, const world_point2d*)
{
    announce_stand_in_call("monsters", "set_monster_goal");
}

static int16_t get_monster_object_radius(int16_t)
{
    announce_stand_in_call("monsters", "get_monster_object_radius");
    return 0;
}

void initialize_pathfinding()
{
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
    initialize_data_array(&path_array);
}

void dispose_pathfinding()
{
    dispose_data_array(&path_array);
}

path_data* get_path(int16_t path_index)
{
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
    std::memcpy(corners, last_corners, sizeof(last_corners));
    return last_corner_count;
}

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
    return (terrain_mask >> type & 1) != 0;
}

// Either triangle of the cell has a terrain type in the mask.
static bool cell_is_closed(int32_t x, int32_t y, uint16_t terrain_mask)
{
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

uint8_t cell_move_mask(int32_t x, int32_t y, uint16_t terrain_mask)
{
    if (!is_cell_in_grid(x, y))
        return 0;
    uint8_t mask = 0xFF;
    if (x - 1 < 0) {
        mask = 0x73;
    } else {
        if (cell_is_missing_or_closed(x - 1, y - 1, terrain_mask))
            mask = without(mask, 2);
        if (cell_is_closed(x - 1, y, terrain_mask))
            mask = without(mask, 7);
        if (cell_is_missing_or_closed(x - 1, y + 1, terrain_mask))
            mask = without(mask, 3);
    }
    if (cell_is_missing_or_closed(x, y - 1, terrain_mask))
        mask = without(mask, 6);
    if (cell_is_missing_or_closed(x, y + 1, terrain_mask))
        mask = without(mask, 4);
    if (x + 1 == get_mesh_width()) {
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
    return (get_cell_flags(get_mesh_cell(x, y)) & cell_flag_burning) != 0 &&
           cell_is_burning(static_cast<int16_t>(x), static_cast<int16_t>(y));
}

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
        const int64_t line = ((int64_t{*major} * 512 * slope) >> 8) + minor_0 -
                             ((slope * major_0) >> 8);
        const int32_t new_minor = clamp_cell(static_cast<int32_t>(line >> 9), minor_size);
        if (new_minor != previous_minor) {
            // The corner cell the line cuts through before the new one.
            int32_t corner_major = major_step > 0 ? previous_major : *major;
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
    const bool    fire_proof = get_monster_fire_damage_multiplier(unit_index) == 0;
    const int64_t dx = int64_t{to->x} - from->x, dy = int64_t{to->y} - from->y;
    const int64_t larger = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy) ? (dx < 0 ? -dx : dx)
                                                                      : (dy < 0 ? -dy : dy);
    const int64_t pieces = larger <= maximum_passable_piece ? 1 : larger / maximum_passable_piece + 1;
    for (int64_t j = 0; j < pieces; j++) {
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
    return (visited[y * visited_words_per_row + x / 32] >> (x % 32) & 1) != 0;
}

static void mark_visited(int32_t x, int32_t y)
{
    visited[y * visited_words_per_row + x / 32] |= uint32_t{1} << (x % 32);
}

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
    int16_t* link = open_list;
    while (*link != -1 && nodes[*link].f < nodes[index].f)
        link = &nodes[*link].next;
    nodes[index].next = *link;
    *link = index;
}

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
        open_list = node.next;
        for (int16_t direction = 0; direction < 8; direction++) {
            if (!(node.directions_mask >> direction & 1))
                continue;
            const int32_t x = node.x + direction_dx[direction];
            const int32_t y = node.y + direction_dy[direction];
            if (x < 0 || y < 0 || x >= path_window_size || y >= path_window_size) {
                query->flags |= path_partial;
                return current;
            }
            if (is_visited(x, y))
                continue;
            const int32_t cell_x = window_x + x, cell_y = window_y + y;
            int32_t       cost = direction < 4 ? 22 : 16;
            if (cell_is_on_fire(cell_x, cell_y))
                cost += (cost * 5 * fire_multiplier) >> 8;
            const int32_t g = node.g + cost;
            const int32_t f = g + estimate_to_goal(cell_x, cell_y, query);
            mark_visited(x, y);
            if (node_count >= maximum_path_nodes)
                continue;
            const int16_t index = node_count++;
            nodes[index] = {-1, current, direction,
                            cell_move_mask(cell_x, cell_y, query->terrain_mask),
                            static_cast<int16_t>(x), static_cast<int16_t>(y), g, f,
                            static_cast<int16_t>(node.depth + 1)};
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
    if (!buffer) {
        report_error(error_out_of_memory, pathfinding_source, __LINE__,
                     "couldn't allocate #%d bytes for path data.", path_corner_buffer_size);
        return 0;
    }
    uint8_t* directions = buffer + 4;
    int32_t  steps = 0;
    for (int16_t index = node_index; nodes[index].parent != -1; index = nodes[index].parent)
        steps++;
    int32_t fill = steps;
    for (int16_t index = node_index; nodes[index].parent != -1; index = nodes[index].parent)
        directions[--fill] = static_cast<uint8_t>(nodes[index].direction);

    int32_t count = 0, x = query->start_cell_x, y = query->start_cell_y, previous = -1;
    for (int32_t step = 0; step < steps; step++) {
        const int32_t direction = directions[step];
        x += direction_dx[direction], y += direction_dy[direction];
        if (direction == previous)
            corners[count - 1] = cell_centre(x, y);
        else if (count < maximum_path_corners)
            corners[count++] = cell_centre(x, y);
        previous = direction;
    }
    free_block(buffer);
    return count;
}

// Blocking model cells: a model and a triangle of terrain type 14 or 15; the
// cell's square grown by the radius.
static bool find_model_cell_rectangle(int32_t x, int32_t y, int16_t radius,
                                      world_rectangle2d* rectangle)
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

static void clip_to_model_cells(int16_t unit_index, const path_query* query, world_point2d* point)
{
    const int16_t radius = get_monster_object_radius(unit_index);
    const int32_t x = point->x >> mesh_cell_shift, y = point->y >> mesh_cell_shift;
    const int32_t neighbours[4][2] = {{x, y - 1}, {x + 1, y}, {x, y + 1}, {x - 1, y}};
    for (const auto& neighbour : neighbours) {
        world_rectangle2d rectangle;
        if (!find_model_cell_rectangle(neighbour[0], neighbour[1], radius, &rectangle))
            continue;
        world_point2d cut;
        if (clip_segment_to_rectangle(rectangle.corner0.x, rectangle.corner1.x,
                                      rectangle.corner0.y, rectangle.corner1.y, &query->start,
                                      point, &cut) != -1)
            *point = cut;
    }
}

void build_path_waypoints(path_data* path, int16_t node_index, path_query* query)
{
    const int32_t count = collect_path_corners(node_index, query, last_corners);
    last_corner_count = count;
    const bool    partial = (query->flags & path_partial) != 0;
    const int16_t unit_index = static_cast<int16_t>(path->unit_index);

    // Keep the corner before the first one that cannot be seen from the last
    // kept point.
    world_point2d kept[maximum_path_corners + 1];
    int32_t       kept_count = 0;
    world_point2d line_start = query->start;
    for (int32_t k = 1; k <= count; k++) {
        if (k == count && partial) {
            kept[kept_count++] = last_corners[count - 1];
            break;
        }
        const world_point2d line_end = k == count ? query->goal : last_corners[k];
        if (!segment_is_passable(&line_start, &line_end, unit_index, query->terrain_mask)) {
            kept[kept_count++] = last_corners[k - 1];
            line_start = last_corners[k - 1];
        }
    }
    if (!partial)
        kept[kept_count++] = query->goal;
    if (kept_count == 1 && !partial)
        clip_to_model_cells(unit_index, query, &kept[0]);
    path->flags = query->flags;
    path->next_point = kept_count > 0 ? kept[0] : query->start;
}

static void clamp_into_map(world_point2d* point)
{
    const int32_t width = get_mesh_width() * mesh_cell_world_size;
    const int32_t height = get_mesh_height_in_cells() * mesh_cell_world_size;
    point->x = point->x < 0 ? 0 : point->x >= width ? width - 1 : point->x;
    point->y = point->y < 0 ? 0 : point->y >= height ? height - 1 : point->y;
}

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
    if (query->start_cell_x == query->goal_cell_x && query->start_cell_y == query->goal_cell_y) {
        path->flags = 0;
        path->next_point = query->goal;
    } else {
        const int16_t node_index = search_path(unit_index, query);
        if (node_index == -1) {
            query->goal = query->start;
            delete_datum(&path_array, path_index);
            return -2;
        }
        build_path_waypoints(path, node_index, query);
    }
    set_monster_goal(unit_index, &path->next_point);
    return path_index;
}
