/*
 * Finds the map cells a frame has to consider by flood-filling from a seed ahead of the camera,
 * inside a window placed over the map. Each popped cell widens its row's span, and its clip-tested
 * grid point decides how the fill goes on. Once the fill ends, the spans become half-open ranges,
 * which the point test reads. The results live in render memory, while the queue is a static
 * buffer reset for each fill.
 */
#include "render/visible_region.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/world_math.h"
#include "world/media.h"
#include "world/mesh.h"

constexpr int16_t fill_queue_size = 512;
// The fill expands only to window cells 0 to 61, so that the triangles of
// every reached cell find their grid points in the window.
constexpr int16_t fill_window_limit = visible_window_size - 3; // the last cell the fill may reach
constexpr int32_t window_ahead_distance = 31;
constexpr int32_t seed_distance_shift = 4; // the seed: 3 × cosine >> 4 = 3072 units ahead

struct fill_queue_entry
{
    int16_t column; // relative to the window
    int16_t row;
    bool    outside; // its parent was outside after an inside cell was found
};

// A ring queue plus a bitmap of cells already queued. Equal head and tail mean empty, so at most
// 511 entries can wait; each bitmap row is one 64-bit word, which limits the window to 64 columns.
struct fill_state
{
    fill_queue_entry queue[fill_queue_size];
    uint64_t         queued[visible_window_size]; // one bit per window cell
    int16_t          head, tail;
};

// The neighbour order of the fill, (column, row).
static const int8_t fill_neighbours[8][2] = {{1, 1},  {1, -1}, {-1, -1}, {-1, 1},
                                             {0, 1},  {1, 0},  {0, -1},  {-1, 0}};

// The window's first cell on one axis: about 31 cells ahead of the camera,
// even, kept inside a map of cells cells (which may be smaller than the
// window).
static int16_t compute_window_origin(int32_t camera, int16_t trig, int16_t cells)
{
    // The trig value is for the direction behind the camera, with 16384 as 1, so subtracting it
    // moves the window forward. For a 64-cell window, camera cell 100 and -16384 give 100 - 32 +
    // 31 = 99, then 98 once made even.
    int32_t origin = (camera >> 9) - visible_window_size / 2 - ((trig * window_ahead_distance) >> 14);
    if (origin < 0)
        origin = 0;
    origin &= ~1;
    origin = std::min<int32_t>(origin, std::max<int32_t>(cells - visible_window_size, 0));
    return static_cast<int16_t>(origin);
}

// The grid point's height, on the media surface (with its waves) where the
// cell is drawn at media height.
static void compute_grid_point(const render_view* view, int16_t x, int16_t y,
                               const media_definition* media, world_point3d* point)
{
    const mesh_cell* cell = get_mesh_cell(x, y);
    uint8_t          flags = get_cell_flags(cell);
    point->x = x * 512;
    point->y = y * 512;
    point->z = cell->height;
    if (view->flags & view_flag_media_at_ground || !(flags & cell_flag_drawn_at_media_height))
        return;
    point->z = cell->media_height;
    if (!(flags & cell_flag_media_waves) || !media)
        return;
    add_media_waves(media, x, y, view->real_ticks, point);
}

// The axes share one phase but have their own frequency and amplitude. Unsigned arithmetic lets
// the phase wrap instead of overflowing. An amplitude of 100 at sine 8192 adds 100 × 8192 >> 14 =
// 50.
void add_media_waves(const media_definition* media, int32_t column, int32_t row,
                     int32_t real_ticks, world_point3d* point)
{
    uint32_t phase = uint32_t(column) * 377 + uint32_t(row) * 211 + uint32_t(real_ticks);
    int32_t* coordinates[3] = {&point->x, &point->y, &point->z};
    for (int16_t axis = 0; axis < 3; axis++) {
        int32_t amplitude = media->wave_amplitudes[axis];
        if (amplitude == 0)
            continue;
        auto wave_angle = static_cast<angle>(uint32_t(media->wave_frequencies[axis]) * phase);
        *coordinates[axis] += (amplitude * sine_of(wave_angle)) >> 14;
    }
}

// A cell queued by an outside parent is left unmarked, so an inside neighbour can still queue it
// with outside clear. A cell may therefore be popped more than once.
static void queue_fill_cell(fill_state* fill, int16_t column, int16_t row, bool outside)
{
    fill->queue[fill->tail] = {column, row, outside};
    fill->tail = static_cast<int16_t>((fill->tail + 1) % fill_queue_size);
    if (fill->tail == fill->head)
        print_warning("overflowed render fill queue");
    if (!outside)
        fill->queued[row] |= uint64_t(1) << column;
}

// The last visited row and column become exclusive ends: visits to rows 10 to 20 give rows 10 to
// 19, and a single visited cell gives an empty region.
static void scan_row_spans(render_visible_region* region)
{
    int16_t first_index = -1, last_index = -1;
    int16_t first_column = 32767;
    for (int16_t index = 0; index < visible_window_size; index++) {
        visible_row_span* span = &region->spans[index];
        first_column = std::min(first_column, span->first_column);
        // An untouched row still has its negative start value; equal ends make it empty to the
        // column test.
        if (span->last_column < 0) {
            *span = {0, 0};
            continue;
        }
        if (first_index < 0)
            first_index = index;
        last_index = index;
    }
    if (first_index < 0) {
        region->first_row = region->end_row = region->first_column = 0;
        return;
    }
    region->first_column = first_column;
    region->first_row = static_cast<int16_t>(region->origin_row + first_index);
    region->end_row = static_cast<int16_t>(region->origin_row + last_index);
}

// Returns null if one of the three allocations fails. Spans start inverted so that the first visit
// sets both ends, and a null grid entry means no vertex yet.
static render_visible_region* carve_visible_region()
{
    auto* region = static_cast<render_visible_region*>(allocate_render_memory(sizeof(render_visible_region)));
    auto* spans = static_cast<visible_row_span*>(
        allocate_render_memory(reserved_visible_spans * int32_t(sizeof(visible_row_span))));
    auto* grid = static_cast<render_vertex**>(allocate_render_memory(
        visible_window_size * visible_window_size * int32_t(sizeof(render_vertex*))));
    if (!region || !spans || !grid)
        return nullptr;
    *region = {};
    region->spans = spans;
    region->vertex_grid = grid;
    memset(grid, 0, visible_window_size * visible_window_size * sizeof(render_vertex*));
    for (int16_t index = 0; index < reserved_visible_spans; index++)
        spans[index] = {32767, -32768};
    return region;
}

render_visible_region* build_render_fill_queue(const render_view* view)
{
    render_visible_region* region = carve_visible_region();
    if (!region)
        return nullptr;
    int16_t map_width = get_mesh_width();
    int16_t map_height = get_mesh_height_in_cells();
    const world_point3d& camera = view->camera_position;
    angle behind = static_cast<angle>(view->facing + 0x8000);
    region->origin_column = compute_window_origin(camera.x, cosine_of(behind), map_width);
    region->origin_row = compute_window_origin(camera.y, sine_of(behind), map_height);

    // The fill stays inside both the window and the map.
    int16_t column_limit = static_cast<int16_t>(
        std::min<int32_t>(fill_window_limit, map_width - 1 - region->origin_column));
    int16_t row_limit = static_cast<int16_t>(
        std::min<int32_t>(fill_window_limit, map_height - 1 - region->origin_row));
    // A map without cells on an axis gives a limit of -1; scanning the untouched spans then yields
    // an empty region rather than null.
    if (column_limit < 0 || row_limit < 0) {
        scan_row_spans(region);
        return region;
    }

    // Being static, it must not be shared by overlapping calls. Queue entries are written before
    // they are read, so only the bits and indices need resetting.
    static fill_state fill;
    memset(fill.queued, 0, sizeof fill.queued);
    fill.head = fill.tail = 0;
    int64_t seed_x = ((cosine_of(view->facing) * 3) >> seed_distance_shift) + int64_t(camera.x);
    int64_t seed_y = ((sine_of(view->facing) * 3) >> seed_distance_shift) + int64_t(camera.y);
    auto seed_column = static_cast<int16_t>(
        std::clamp<int64_t>((seed_x >> 9) - region->origin_column, 0, column_limit));
    auto seed_row = static_cast<int16_t>(
        std::clamp<int64_t>((seed_y >> 9) - region->origin_row, 0, row_limit));
    queue_fill_cell(&fill, seed_column, seed_row, false);

    const media_definition* media = get_media_definition(get_mesh_header()->media_index);
    bool found_inside = false;
    for (;;) {
        // This must precede the empty test: popping entry 511 leaves head at 512 while tail has
        // wrapped to 0, so an empty queue would look filled and be read past its end.
        if (fill.head == fill_queue_size) {
            // Wrapping before anything was seen: the region is what was visited.
            if (!found_inside)
                break;
            fill.head = 0;
        }
        if (fill.head == fill.tail)
            break;
        fill_queue_entry entry = fill.queue[fill.head++];
        auto x = static_cast<int16_t>(entry.column + region->origin_column);
        auto y = static_cast<int16_t>(entry.row + region->origin_row);
        visible_row_span* span = &region->spans[entry.row];
        // Recorded before the clip test, so visited outside cells widen the span too.
        span->first_column = std::min(span->first_column, x);
        span->last_column = std::max(span->last_column, x);

        bool inside = true;
        // Cells with another model_index skip the clip test and count as inside, and no vertex is
        // made for them here.
        if (get_mesh_cell(x, y)->model_index == -1) {
            render_vertex** slot = &region->vertex_grid[entry.row * visible_window_size + entry.column];
            if (!*slot) {
                *slot = static_cast<render_vertex*>(allocate_render_memory(sizeof(render_vertex)));
                if (*slot) {
                    world_point3d point;
                    compute_grid_point(view, x, y, media, &point);
                    **slot = {0, x, y, 0, 0, 0, 0, 0};
                    transform_point_to_view(view, &point, *slot, false);
                    compute_vertex_clip_codes(view, *slot);
                }
            }
            // A vertex the pool could not hold leaves its cell outside.
            inside = *slot && !((*slot)->flags & 0x115);
        }
        bool outside_flag = false;
        if (inside)
            found_inside = true;
        else
            outside_flag = found_inside;
        // Until an inside cell turns up, no entry is flagged and the fill spreads freely. After
        // that, an outside cell still expands if its own entry is unflagged, but its neighbours
        // are flagged and stop here unless they are inside.
        if (!inside && outside_flag && entry.outside)
            continue;
        for (const int8_t* offset : fill_neighbours) {
            int32_t column = entry.column + offset[0];
            int32_t row = entry.row + offset[1];
            if (column < 0 || column > column_limit || row < 0 || row > row_limit)
                continue;
            if (fill.queued[row] & uint64_t(1) << column)
                continue;
            queue_fill_cell(&fill, static_cast<int16_t>(column), static_cast<int16_t>(row),
                            outside_flag);
        }
    }
    scan_row_spans(region);
    return region;
}

// The shift rounds down to 512-unit cells, so -1 falls in cell -1, not 0. The row check comes
// first because it keeps the span index in range; an empty region has equal row bounds and rejects
// every point.
bool point_in_visible_region(const world_point2d* point, const render_visible_region* region)
{
    int32_t row = point->y >> 9;
    int32_t column = point->x >> 9;
    if (row < region->first_row || row >= region->end_row)
        return false;
    const visible_row_span& span = region->spans[row - region->origin_row];
    return column >= span.first_column && column < span.last_column;
}
