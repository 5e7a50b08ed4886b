/*
 * Answers point and line questions about the loaded mesh and rebuilds the data derived from its
 * cells. Point queries shift world coordinates down to a cell, pick one of its two triangles with
 * get_triangle_selector, then read that triangle's part of the packed cell fields. Two pieces of
 * shared state must be ready first: the normal table and neighbour_offsets, which depend on the
 * mesh width. Rebuilding runs in a fixed order, normals and cleared links, then derived flags,
 * then LOD words, because the last step reads the flags and model links. Landscape reads and
 * scorching reach bitmap bytes through get_landscape_texel, while decals are passed on as requests
 * in texel coordinates.
 */
#include "world/mesh_queries.h"

#include <cstdlib>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "shapes/bitmaps.h"
#include "shapes/collections.h"
#include "shapes/media_coverage.h"
#include "shapes/shading_tables.h"
#include "world/local_projectile_groups.h"
#include "world/media.h"

static constexpr const char* mesh_queries_source = "mesh_queries";
// An angle with 0x10000 to the full circle, so about 6 degrees. It sets both the drop between
// rings and the rough spacing of points along a ring.
static constexpr int32_t     normal_ring_step = 1092;
// Compared with twice the midpoint's distance from the chord, so a midpoint may sit up to 64
// height units off before it counts as bent.
static constexpr int32_t     lod_bend_limit = 128;

static precalculated_normal* normal_table = nullptr;
static int32_t               media_effect_countdown = -1;
static int16_t               media_effect_group_identifier = -1;
// Cell index steps for the nine directions. They hold for one grid width only and are zero until
// set_mesh_neighbour_offsets runs, in which case get_mesh_height would read the same cell for all
// three corners.
static int16_t               neighbour_offsets[9];

// The three corners of each triangle selector as neighbour directions: the
// interpolation origin L, then H and G.
static const int16_t triangle_corners[4][3] = {{4, 0, 8}, {5, 8, 0}, {8, 5, 4}, {0, 4, 5}};

// Must have succeeded before get_precalculated_normal or find_nearest_normal is used, since both
// index the table without checking it. A repeated call keeps the block and fills it again with the
// same values.
void build_precalculated_normal_table()
{
    if (!normal_table)
        normal_table = static_cast<precalculated_normal*>(
            allocate_block(number_of_precalculated_normals * int32_t{sizeof(precalculated_normal)}));
    if (!normal_table) {
        report_error(error_out_of_memory, mesh_queries_source, __LINE__,
                     "couldn't allocate #%d bytes for precalculated normal table.",
                     static_cast<int>(number_of_precalculated_normals * sizeof(precalculated_normal)));
        return;
    }
    int32_t count = 0;
    // Starts straight up, where the cosine is 0 and the ring is a single point. One step down the
    // cosine is about 1712, giving 4 * 1712 / 1092 + 1 = 7 points. The 256 entries run out in
    // about the tenth ring, which is cut short, so the flattest normals still rise some 36 degrees
    // above the horizon and steeper triangles share them.
    for (int32_t elevation = 0x4000; count < number_of_precalculated_normals;
         elevation -= normal_ring_step) {
        int32_t ring_cosine = cosine_of(static_cast<angle>(elevation));
        int32_t points = 4 * ring_cosine / normal_ring_step + 1;
        int32_t step = 0x10000 / points;
        for (int32_t i = 0; i < points && count < number_of_precalculated_normals; i++) {
            angle                 azimuth = static_cast<angle>(i * step);
            precalculated_normal* normal = &normal_table[count++];
            // Both factors are 1.14 numbers, so the shift brings their product back to 1.14. The z
            // below needs no product because it depends on the elevation alone.
            normal->x = static_cast<int16_t>(ring_cosine * cosine_of(azimuth) >> TRIG_SHIFT);
            normal->y = static_cast<int16_t>(ring_cosine * sine_of(azimuth) >> TRIG_SHIFT);
            normal->z = sine_of(static_cast<angle>(elevation));
            // Facing and elevation are taken back from the rounded vector rather than copied from
            // the loop angles, so they agree with the stored x, y and z.
            normal->facing = arctangent(normal->x, normal->y);
            normal->elevation = arctangent(
                isqrt(static_cast<uint32_t>(normal->x * normal->x + normal->y * normal->y)),
                normal->z);
            normal->unused[0] = normal->unused[1] = normal->unused[2] = 0;
        }
    }
}

const precalculated_normal* get_precalculated_normal(int32_t index)
{
    // The mask matches the table size of 256 and the byte-wide indexes packed in a cell; an index
    // of 256 wraps to entry 0. Changing the number of normals means changing this mask and the
    // cell format too.
    return &normal_table[index & 0xFF];
}

// A plain scan of the table by squared distance. The strict comparison below is what makes the
// lowest index win a tie.
int16_t find_nearest_normal(const vector3d* vector)
{
    int16_t nearest = 0;
    int64_t nearest_distance = INT64_MAX;
    for (int16_t i = 0; i < number_of_precalculated_normals; i++) {
        int64_t dx = vector->i - normal_table[i].x;
        int64_t dy = vector->j - normal_table[i].y;
        int64_t dz = vector->k - normal_table[i].z;
        int64_t distance = dx * dx + dy * dy + dz * dz;
        if (distance < nearest_distance) {
            nearest = i;
            nearest_distance = distance;
        }
    }
    return nearest;
}

// Has to run again whenever the mesh width changes. With a width of 64, direction (1, 1) becomes
// 65, (0, -1) becomes -64 and the cell itself 0.
void set_mesh_neighbour_offsets(int16_t width)
{
    // triangle_corners holds positions in this list, and compute_triangle_normal repeats it, so a
    // change of order must be made in all three places.
    static const int16_t directions[9][2] = {{1, 1},  {1, -1}, {-1, -1}, {-1, 1}, {0, 1},
                                             {1, 0}, {0, -1}, {-1, 0},  {0, 0}};
    for (int32_t i = 0; i < 9; i++)
        neighbour_offsets[i] =
            static_cast<int16_t>(width * directions[i][1] + directions[i][0]);
}

const int16_t* get_mesh_neighbour_offsets()
{
    return neighbour_offsets;
}

// ---- Points ----

int16_t get_triangle_selector(world_distance x, world_distance y)
{
    // With 512-unit cells, point (100, 300) lies in cell (0, 0), whose parity is equal, and 100 <
    // 300 gives selector 0. A point exactly on the diagonal goes to the second triangle, 1 or 3,
    // because both comparisons are strict.
    int32_t cx = x >> mesh_cell_shift, cy = y >> mesh_cell_shift;
    int32_t fx = x & (mesh_cell_world_size - 1), fy = y & (mesh_cell_world_size - 1);
    if (((cx ^ cy) & 1) == 0)
        return fx < fy ? 0 : 1;
    return fy < mesh_cell_world_size - fx ? 2 : 3;
}

// No range test is made here, so the functions that take a point rely on their callers to keep it
// inside the grid.
static mesh_cell* get_point_cell(const world_point2d* point)
{
    return get_mesh_cell(point->x >> mesh_cell_shift, point->y >> mesh_cell_shift);
}

// The height of a kind at a cell's corner; 0 for a cell outside the array.
static int32_t get_corner_height(int32_t cell_index, int16_t kind)
{
    int32_t count = int32_t{get_mesh_width()} * get_mesh_height_in_cells();
    if (cell_index < 0 || cell_index >= count)
        return 0;
    const mesh_cell* cell = get_mesh_cells() + cell_index;
    // The surface kind is decided corner by corner from that corner's own cell, and either
    // triangle's media flag is enough. One triangle can therefore slope from media height at one
    // corner to ground height at another.
    bool media = kind == mesh_height_media ||
                 (kind == mesh_height_surface && (get_cell_flags(cell) & cell_flags_under_media));
    return media ? cell->media_height : cell->height;
}

int16_t get_mesh_height(const world_point2d* point, int16_t kind)
{
    const mesh_cell* cell = get_point_cell(point);
    // Tested before the kind is looked at, so a cell without ground gives the no-ground height
    // even when the media height was asked for.
    if (get_cell_flags(cell) & cell_flag_no_ground)
        return mesh_no_ground_height;
    int16_t        selector = get_triangle_selector(point->x, point->y);
    int32_t        fx = point->x & (mesh_cell_world_size - 1);
    int32_t        fy = point->y & (mesh_cell_world_size - 1);
    int32_t        index = static_cast<int32_t>(cell - get_mesh_cells());
    const int16_t* corners = triangle_corners[selector];
    int32_t        low = get_corner_height(index + neighbour_offsets[corners[0]], kind);
    int32_t        high = get_corner_height(index + neighbour_offsets[corners[1]], kind);
    int32_t        g = get_corner_height(index + neighbour_offsets[corners[2]], kind);
    int32_t        u, v;
    // u runs from corner L toward H and v from L toward G, so the offsets are mirrored to start at
    // whichever corner is L. In selector 2 with fx 128, fy 256 and heights L 100, H 200, G 300,
    // the sum is 128 * 100 + 256 * 200 = 64000, which shifted by 9 adds 125 and gives 225.
    switch (selector) {
    case 0: u = fx, v = mesh_cell_world_size - fy; break;
    case 1: u = mesh_cell_world_size - fx, v = fy; break;
    case 2: u = fx, v = fy; break;
    default: u = mesh_cell_world_size - fx, v = mesh_cell_world_size - fy; break;
    }
    return static_cast<int16_t>(low + ((u * (high - low) + v * (g - low)) >> mesh_cell_shift));
}

// Selectors 1 and 3 are the second triangle of their cell.
static bool is_second_triangle(int16_t selector)
{
    return selector & 1;
}

int16_t get_terrain_type(const world_point2d* point)
{
    // The low four bits belong to the second triangle and the next four to the first, so a low
    // byte of 0x35 means type 3 for the first and 5 for the second.
    uint16_t types = get_point_cell(point)->flags_and_types;
    return is_second_triangle(get_triangle_selector(point->x, point->y)) ? types & 0x0F
                                                                         : (types >> 4) & 0x0F;
}

const precalculated_normal* get_cell_triangle_normal(const mesh_cell* cell, bool second)
{
    // The high byte is the first triangle's index and the low byte the second's, the same packing
    // recalculate_mesh_cells writes.
    return get_precalculated_normal(second ? cell->normal_indexes & 0xFF
                                           : cell->normal_indexes >> 8);
}

const precalculated_normal* get_point_normal(const world_point2d* point)
{
    return get_cell_triangle_normal(get_point_cell(point),
                                    is_second_triangle(get_triangle_selector(point->x, point->y)));
}

uint8_t get_point_media_bit(const world_point2d* point)
{
    uint8_t bit = is_second_triangle(get_triangle_selector(point->x, point->y))
                      ? cell_flag_second_triangle_under_media
                      : cell_flag_first_triangle_under_media;
    return get_cell_flags(get_point_cell(point)) & bit;
}

// ---- Segment walk ----

namespace {
// One walk: the test, the segment, and whether a cell left the grid.
struct cell_walk
{
    mesh_cell_test       test;
    const world_point2d* start;
    const world_point2d* end;
    // visit answers true both for a hit and for leaving the grid; this flag tells them apart,
    // which is why the walks return its negation when they stop.
    bool                 left_grid = false;

    // True when the walk ends here: the test answered true, or the cell lies
    // outside the grid (a straight segment that left it does not come back).
    bool visit(int64_t x, int64_t y)
    {
        // Checked on the 64-bit values, before they are narrowed to the int16_t arguments of the
        // test, so a far-off cell cannot wrap round into the grid.
        if (x < 0 || y < 0 || x >= get_mesh_width() || y >= get_mesh_height_in_cells()) {
            left_grid = true;
            return true;
        }
        return test(static_cast<int16_t>(x), static_cast<int16_t>(y), start, end);
    }
};
} // namespace

// Walks along the major axis (columns when x_major) from the start cell to
// the end cell, computing the minor cell coordinate from the line and visiting
// the corner cell wherever it changes, so that visited cells touch edge to
// edge.
static bool walk_major_axis(cell_walk* walk, bool x_major)
{
    int64_t major0 = x_major ? walk->start->x : walk->start->y;
    int64_t minor0 = x_major ? walk->start->y : walk->start->x;
    int64_t major_difference = (x_major ? walk->end->x : walk->end->y) - major0;
    int64_t minor_difference = (x_major ? walk->end->y : walk->end->x) - minor0;
    // The slope has 8 fraction bits and stays within -256 to 256, as the minor difference is never
    // longer than the major one. The division needs a nonzero major difference, which the caller
    // ensures by handling walks within one row or column itself.
    int16_t slope = static_cast<int16_t>(static_cast<int16_t>(minor_difference) * 256 /
                                         major_difference);
    int64_t intercept = minor0 - ((major0 * slope) >> 8);
    int64_t major_cell = major0 >> mesh_cell_shift;
    int64_t minor_cell = minor0 >> mesh_cell_shift;
    int64_t major_end = (x_major ? walk->end->x : walk->end->y) >> mesh_cell_shift;
    int64_t step = major_end > major_cell ? 1 : -1;
    while (major_cell != major_end) {
        int64_t next = major_cell + step;
        // The line is sampled at the low edge of the next major cell. Going up, that edge is where
        // the walk enters the cell; going down, it is where it leaves it, hence the two corner
        // choices below. From (100, 100) to (1500, 900) the slope is 146 and the intercept 43, and
        // the cells visited are (0, 0), (1, 0), (1, 1), (2, 1).
        int64_t minor = (((next * mesh_cell_world_size * slope) >> 8) + intercept) >>
                        mesh_cell_shift;
        if (minor != minor_cell) {
            // Toward +: the old major cell at the new minor; toward -: the new
            // major cell at the old minor.
            int64_t corner_major = step > 0 ? major_cell : next;
            int64_t corner_minor = step > 0 ? minor : minor_cell;
            if (x_major ? walk->visit(corner_major, corner_minor)
                        : walk->visit(corner_minor, corner_major))
                return !walk->left_grid;
        }
        major_cell = next;
        minor_cell = minor;
        if (x_major ? walk->visit(major_cell, minor_cell) : walk->visit(minor_cell, major_cell))
            return !walk->left_grid;
    }
    return false;
}

bool walk_mesh_cells_along_line(const world_point2d* start, const world_point2d* end,
                                mesh_cell_test test)
{
    cell_walk walk{test, start, end};
    // Cell coordinates round toward minus infinity, so an end off the map's
    // low edges still lies in its true direction.
    int64_t x = start->x >> mesh_cell_shift, y = start->y >> mesh_cell_shift;
    int64_t end_x = end->x >> mesh_cell_shift, end_y = end->y >> mesh_cell_shift;
    // The start cell is tested before any stepping, so a segment that stays in one cell gets
    // exactly one call.
    if (walk.visit(x, y))
        return !walk.left_grid;
    // Walks within a single row or column step straight along it. What passes this test differs in
    // both cell coordinates, so neither world difference is zero in walk_major_axis.
    if (y == end_y || x == end_x) {
        bool    along_row = y == end_y;
        int64_t step = along_row ? (end_x > x ? 1 : -1) : (end_y > y ? 1 : -1);
        while (along_row ? x != end_x : y != end_y) {
            (along_row ? x : y) += step;
            if (walk.visit(x, y))
                return !walk.left_grid;
        }
        return false;
    }
    int64_t dx = int64_t{end->x} - start->x, dy = int64_t{end->y} - start->y;
    // When both differences are equally long, y becomes the major axis.
    return walk_major_axis(&walk, std::llabs(dy) < std::llabs(dx));
}

// ---- LOD words ----

namespace {
struct lod_corner
{
    int32_t x, y;
};
} // namespace

static int32_t get_lod_height(lod_corner corner)
{
    return get_mesh_cell(corner.x, corner.y)->height;
}

// Twice the distance of m from the middle of p and q. Heights 0, 64, 0 give 128 and count as
// straight; 0, 70, 0 give 140 and count as bent.
static bool is_bent(lod_corner p, lod_corner m, lod_corner q)
{
    return std::abs(get_lod_height(p) + get_lod_height(q) - 2 * get_lod_height(m)) >
           lod_bend_limit;
}

// Looks at a 3 × 3 set of cells, in rows A B E, D C F and I H G, where the last row and column
// belong to the next words. The caller keeps (a, b) inside the LOD grid.
uint16_t compute_mesh_lod_word(int32_t a, int32_t b)
{
    // The last word has no next column to borrow, so it reuses the mesh's last one: in a mesh 64
    // wide, word 31 would want column 64 and takes 63, making E the same cell as B.
    int32_t    x2 = 2 * a + 2 < get_mesh_width() - 1 ? 2 * a + 2 : get_mesh_width() - 1;
    int32_t    y2 = 2 * b + 2 < get_mesh_height_in_cells() - 1 ? 2 * b + 2
                                                               : get_mesh_height_in_cells() - 1;
    lod_corner A{2 * a, 2 * b}, B{2 * a + 1, 2 * b}, C{2 * a + 1, 2 * b + 1}, D{2 * a, 2 * b + 1};
    lod_corner E{x2, 2 * b}, F{x2, 2 * b + 1}, G{x2, y2}, H{2 * a + 1, y2}, I{2 * a, y2};
    uint16_t   word = 0;
    if (is_bent(A, B, E))
        word |= 0x1;
    if (is_bent(E, F, G))
        word |= 0x2;
    if (is_bent(G, H, I))
        word |= 0x4;
    if (is_bent(I, D, A))
        word |= 0x8;
    // A bend through the middle cannot be put down to one side, so it splits all four.
    if (is_bent(B, C, H) || is_bent(D, C, F))
        word |= 0xF;
    // The corner cells A, B, C, D: the sides they touch, their ground bit, and
    // where their two media bits go in the high byte.
    struct corner_rule
    {
        lod_corner cell;
        uint16_t   sides, ground, first_media, second_media;
    };
    // Cells A and C have equal parity and B and D unequal, so their diagonals differ. The media
    // bits are dealt out so that the two triangles along each side of the square get neighbouring
    // bits, which the side masks below depend on.
    const corner_rule rules[4] = {{A, 0x9, 0x10, 0x8000, 0x0100},
                                  {B, 0x3, 0x20, 0x0200, 0x0400},
                                  {C, 0x6, 0x40, 0x1000, 0x0800},
                                  {D, 0xC, 0x80, 0x4000, 0x2000}};
    for (const corner_rule& rule : rules) {
        const mesh_cell* cell = get_mesh_cell(rule.cell.x, rule.cell.y);
        uint8_t          flags = get_cell_flags(cell);
        // A model or a hole in the ground forces detail on the two sides its cell touches. Ground
        // that is present sets the cell's ground bit instead.
        if (cell->model_index != -1)
            word |= rule.sides;
        word |= flags & cell_flag_no_ground ? rule.sides : rule.ground;
        if (flags & cell_flag_first_triangle_under_media)
            word |= rule.first_media;
        if (flags & cell_flag_second_triangle_under_media)
            word |= rule.second_media;
    }
    static const uint16_t media_sides[4][2] = {{0x0300, 0x1}, {0x0C00, 0x2}, {0x3000, 0x4},
                                               {0xC000, 0x8}};
    // Media along a side splits that side, so a square partly under media keeps its detail where
    // the media lies.
    for (const auto& [media, side] : media_sides)
        if (word & media)
            word |= side;
    // When all four cells have ground and all eight triangles are under media, the side flags are
    // dropped, including those set by bends or models. This must come last, since each earlier
    // step may set sides.
    if ((word & 0xFFF0) == 0xFFF0)
        word &= 0xFFF0;
    return word;
}

static int32_t get_lod_width()
{
    return get_mesh_width() / 2;
}

static int32_t get_lod_height_in_words()
{
    return get_mesh_height_in_cells() / 2;
}

// A word's side flags, 0 outside the LOD grid.
static uint16_t get_lod_sides(int32_t a, int32_t b)
{
    // Answering 0 outside the grid keeps the border words from gaining sides from neighbours that
    // do not exist.
    if (a < 0 || b < 0 || a >= get_lod_width() || b >= get_lod_height_in_words())
        return 0;
    return get_mesh_lod_words()[a + b * get_lod_width()] & 0xF;
}

// Two words share each inner side, so a side split in the neighbour is split here as well. Flags
// are added and never cleared, and each one copied is already set in the neighbour, so a single
// pass is enough in any order.
static void make_lod_sides_consistent(int32_t a, int32_t b)
{
    uint16_t* word = &get_mesh_lod_words()[a + b * get_lod_width()];
    if (get_lod_sides(a, b - 1) & 0x4)
        *word |= 0x1;
    if (get_lod_sides(a + 1, b) & 0x8)
        *word |= 0x2;
    if (get_lod_sides(a, b + 1) & 0x1)
        *word |= 0x4;
    if (get_lod_sides(a - 1, b) & 0x2)
        *word |= 0x8;
}

// Needs a count of at least 1; with 0 it could answer -1. That is why callers leave early when the
// LOD grid is empty.
static int32_t clamp_lod(int32_t value, int32_t count)
{
    return value < 0 ? 0 : value >= count ? count - 1 : value;
}

// The words from (a0, b0) to (a1, b1) inclusive, clamped to the LOD grid.
template <typename visit_word>
static void for_each_lod_word(int32_t a0, int32_t b0, int32_t a1, int32_t b1, visit_word visit)
{
    // Both ends are clamped rather than skipped, so a range lying wholly outside still visits the
    // nearest border words.
    int32_t width = get_lod_width(), height = get_lod_height_in_words();
    for (int32_t b = clamp_lod(b0, height); b <= clamp_lod(b1, height); b++)
        for (int32_t a = clamp_lod(a0, width); a <= clamp_lod(a1, width); a++)
            visit(a, b);
}

void recalculate_mesh_lod(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (!get_mesh_lod_words() || get_lod_width() < 1 || get_lod_height_in_words() < 1)
        return;
    // Cells become words by halving, widened by one word because a word also reads the first row
    // and column of the next. Cells 10 to 13 give words 4 to 7. The corners may come in either
    // order.
    int32_t a0 = (x0 < x1 ? x0 : x1) / 2 - 1, a1 = (x0 < x1 ? x1 : x0) / 2 + 1;
    int32_t b0 = (y0 < y1 ? y0 : y1) / 2 - 1, b1 = (y0 < y1 ? y1 : y0) / 2 + 1;
    for_each_lod_word(a0, b0, a1, b1, [](int32_t a, int32_t b) {
        get_mesh_lod_words()[a + b * get_lod_width()] = compute_mesh_lod_word(a, b);
    });
    // A second pass is required: computing a word overwrites its sides, so copying them during the
    // first pass would use stale neighbours and lose flags already added.
    for_each_lod_word(a0, b0, a1, b1, make_lod_sides_consistent);
}

// Takes word coordinates, unlike the two functions around it, which take cells. Side and media
// bits stay as they are.
void update_mesh_lod_ground_bits(int32_t a0, int32_t b0, int32_t a1, int32_t b1)
{
    uint16_t* words = get_mesh_lod_words();
    if (!words)
        return;
    const int32_t width = get_lod_width(), height = get_lod_height_in_words();
    static const int32_t corners[4][3] = {{0, 0, 0x10}, {1, 0, 0x20}, {1, 1, 0x40}, {0, 1, 0x80}};
    for (int32_t b = b0 < 0 ? 0 : b0; b <= b1 && b < height; b++)
        for (int32_t a = a0 < 0 ? 0 : a0; a <= a1 && a < width; a++) {
            // The four ground bits are cleared first so that a corner which has lost its ground
            // also loses its bit.
            uint16_t word = words[a + b * width] & ~0xF0;
            for (const auto& corner : corners)
                if (!(get_cell_flags(get_mesh_cell(2 * a + corner[0], 2 * b + corner[1])) &
                      cell_flag_no_ground))
                    word |= static_cast<uint16_t>(corner[2]);
            words[a + b * width] = word;
        }
}

// Both corners are inclusive and no margin is added. The forced sides last until
// recalculate_mesh_lod computes these words afresh.
void force_mesh_lod_detail(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (!get_mesh_lod_words() || get_lod_width() < 1 || get_lod_height_in_words() < 1)
        return;
    for_each_lod_word((x0 < x1 ? x0 : x1) / 2, (y0 < y1 ? y0 : y1) / 2,
                      (x0 < x1 ? x1 : x0) / 2, (y0 < y1 ? y1 : y0) / 2,
                      [](int32_t a, int32_t b) {
                          get_mesh_lod_words()[a + b * get_lod_width()] |= 0xF;
                      });
}

// ---- Recomputing cells ----

// The normal index of a triangle of cell (x, y) from its corners' ground
// heights: the cross product of its two edges, turned up and scaled to 1.14.
static uint16_t compute_triangle_normal(int32_t x, int32_t y, int16_t selector)
{
    static const int16_t directions[9][2] = {{1, 1},  {1, -1}, {-1, -1}, {-1, 1}, {0, 1},
                                             {1, 0}, {0, -1}, {-1, 0},  {0, 0}};
    int64_t corner[3][3];
    for (int32_t i = 0; i < 3; i++) {
        const int16_t* direction = directions[triangle_corners[selector][i]];
        int32_t        cx = x + direction[0], cy = y + direction[1];
        // Only the upper limits need testing, since the directions a triangle uses are 0 or 1 on
        // each axis. A corner beyond the far edge counts as height 0, so the outermost triangles
        // slope toward it.
        bool inside = cx < get_mesh_width() && cy < get_mesh_height_in_cells();
        corner[i][0] = int64_t{direction[0]} * mesh_cell_world_size;
        corner[i][1] = int64_t{direction[1]} * mesh_cell_world_size;
        corner[i][2] = inside ? get_mesh_cell(cx, cy)->height : 0;
    }
    int64_t e1[3], e2[3];
    for (int32_t k = 0; k < 3; k++) {
        e1[k] = corner[1][k] - corner[0][k];
        e2[k] = corner[2][k] - corner[0][k];
    }
    int64_t n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                    e1[0] * e2[1] - e1[1] * e2[0]};
    // The corner order of selectors 0 and 1 yields a downward vector and that of 2 and 3 an upward
    // one; the flip makes them agree. The z part is 512 * 512 in size, so it is never zero here.
    if (n[2] < 0)
        for (int64_t& component : n)
            component = -component;
    // Scaled down until the squared length fits 32 bits.
    while (std::llabs(n[0]) > 0x7FFF || std::llabs(n[1]) > 0x7FFF || std::llabs(n[2]) > 0x7FFF)
        for (int64_t& component : n)
            component /= 2;
    int64_t length = isqrt(static_cast<uint32_t>(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
    vector3d unit = {0, 0, TRIG_ONE};
    if (length > 0)
        unit = {static_cast<int16_t>(n[0] * TRIG_ONE / length),
                static_cast<int16_t>(n[1] * TRIG_ONE / length),
                static_cast<int16_t>(n[2] * TRIG_ONE / length)};
    return static_cast<uint16_t>(find_nearest_normal(&unit));
}

// The range must lie inside the grid. Triangles read heights one cell to the right and below, so
// after changing the height at (x, y) the range should start at (x - 1, y - 1).
void recalculate_mesh_cells(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    for (int32_t y = y0; y < y1; y++)
        for (int32_t x = x0; x < x1; x++) {
            mesh_cell* cell = get_mesh_cell(x, y);
            bool       equal_parity = ((x ^ y) & 1) == 0;
            cell->first_object = -1;
            cell->model_index = -1;
            // Selector 0 or 2, the first triangle, goes into the high byte and 1 or 3 into the low
            // one. An index is below 256, so the halves do not overlap.
            cell->normal_indexes = static_cast<uint16_t>(
                compute_triangle_normal(x, y, equal_parity ? 0 : 2) << 8 |
                compute_triangle_normal(x, y, equal_parity ? 1 : 3));
        }
    // The flags have to be derived before the LOD words, which read the ground and media flags.
    // The LOD call takes inclusive corners, hence the subtraction of 1.
    derive_mesh_cell_flags(x0, y0, x1, y1);
    recalculate_mesh_lod(x0, y0, x1 - 1, y1 - 1);
}

void reset_mesh_terrain_types(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    for (int32_t y = y0; y < y1; y++)
        for (int32_t x = x0; x < x1; x++) {
            mesh_cell* cell = get_mesh_cell(x, y);
            // The high byte is kept; the low byte holds one type per triangle.
            cell->flags_and_types = static_cast<uint16_t>((cell->flags_and_types & 0xFF00) | 0x66);
        }
}

// ---- Landscape blocks ----

static constexpr int32_t texel_shift = 6;             // 64 world units
static constexpr int32_t texels_per_block_side = 256; // 32 cells of 8 texels
// Shadow texels at or below this value are not darkened further. One scorch takes off 6 to 13, so
// the lowest it can leave is 41 - 13 = 28, and the byte cannot wrap.
static constexpr int32_t scorch_shadow_floor = 40;

static int16_t get_landscape_collection()
{
    const mesh_header* header = get_mesh_header();
    return header ? header->landscape_collection_index : int16_t{-1};
}

static bitmap_data* get_landscape_bitmap(int32_t bitmap_index)
{
    int16_t collection = get_landscape_collection();
    if (collection == -1 || bitmap_index < 0 ||
        bitmap_index >= get_collection_bitmap_count(collection))
        return nullptr;
    return get_collection_bitmap(collection, static_cast<int16_t>(bitmap_index));
}

bitmap_data* get_submesh_texture(int32_t block, bool)
{
    return get_landscape_bitmap(2 * block);
}

bitmap_data* get_submesh_shadow_texture(int32_t block, bool)
{
    return get_landscape_bitmap(2 * block + 1);
}

// The address of a texel in the colour (shadow false) or shadow texture of
// its block; null outside the map or past a texture that is smaller or not
// plain.
static uint8_t* get_landscape_texel(int32_t texel_x, int32_t texel_y, bool shadow)
{
    int32_t block_x = texel_x / texels_per_block_side, block_y = texel_y / texels_per_block_side;
    // Negative texels need their own test because division rounds toward zero: -1 / 256 is block
    // 0. Inside the map, texel 300 falls in block 1 at column 44.
    if (texel_x < 0 || texel_y < 0 || block_x >= get_mesh_width_blocks() ||
        block_y >= get_mesh_height_blocks())
        return nullptr;
    int32_t      block = block_x + block_y * get_mesh_width_blocks();
    bitmap_data* texture = shadow ? get_submesh_shadow_texture(block, true)
                                  : get_submesh_texture(block, true);
    int32_t      column = texel_x % texels_per_block_side, row = texel_y % texels_per_block_side;
    // The address is the row start plus the column, which holds only for uncompressed bitmaps with
    // one byte per texel.
    if (!texture || (texture->flags & bitmap_flag_run_length) || texture->bit_depth != 8 ||
        column >= texture->width || row >= texture->height)
        return nullptr;
    return bitmap_row_address(texture, row) + column;
}

int16_t get_landscape_color_texel(int32_t texel_x, int32_t texel_y)
{
    const uint8_t* texel = get_landscape_texel(texel_x, texel_y, false);
    // A texel is 0 to 255, so -1 cannot be mistaken for one.
    return texel ? *texel : int16_t{-1};
}

int16_t get_landscape_shadow_texel(int32_t texel_x, int32_t texel_y)
{
    const uint8_t* texel = get_landscape_texel(texel_x, texel_y, true);
    return texel ? *texel : int16_t{-1};
}

void set_landscape_shadow_texel(int32_t texel_x, int32_t texel_y, uint8_t value)
{
    if (uint8_t* texel = get_landscape_texel(texel_x, texel_y, true)) {
        *texel = value;
        set_landscape_textures_changed(true);
    }
}

void scorch_landscape_point(const world_point2d* point)
{
    int16_t        collection = get_landscape_collection();
    const uint8_t* remap = collection == -1 ? nullptr : get_collection_remap_table(collection);
    if (!remap)
        return;
    int32_t texel_x = point->x >> texel_shift, texel_y = point->y >> texel_shift;
    // The media test is given texel coordinates here, not world ones.
    if (!point_under_media(texel_x, texel_y)) {
        uint8_t* color = get_landscape_texel(texel_x, texel_y, false);
        // A colour that maps to itself is left alone and its shadow too, so repeated scorching
        // stops once the colour no longer changes. Otherwise a shadow of 100, for example, drops
        // to between 87 and 94.
        if (color && remap[*color] != *color) {
            *color = remap[*color];
            uint8_t* shadow = get_landscape_texel(texel_x, texel_y, true);
            if (shadow && *shadow > scorch_shadow_floor)
                *shadow = static_cast<uint8_t>(*shadow - ((local_random() & 7) + 6));
        }
    }
    set_landscape_textures_changed(true);
}

static void stamp_decal_with_selector(int16_t kind, int16_t value, const world_point2d* point,
                                      uint16_t selector)
{
    decal_request request = {kind, value, selector,
                             static_cast<int16_t>(point->x >> texel_shift),
                             static_cast<int16_t>(point->y >> texel_shift)};
    stamp_map_decal(&request);
}

void stamp_decal(int16_t kind, int16_t value, const world_point2d* point)
{
    stamp_decal_with_selector(kind, value, point, global_random());
}

void stamp_cosmetic_decal(int16_t kind, int16_t value, const world_point2d* point)
{
    stamp_decal_with_selector(kind, value, point, local_random());
}

// ---- Media effect ----

int32_t* get_media_effect_countdown()
{
    // The caller gets the variable itself and changes it in place; start_media_effect sets it back
    // to -1.
    return &media_effect_countdown;
}

void start_media_effect(media_definition* media)
{
    // A null media leaves the identifier and countdown of the previous one as they were.
    if (!media)
        return;
    int16_t group = -1;
    if (media->ambient_local_projectile_group_definition_index != -1) {
        local_projectile_group_request request = {};
        request.definition = media->ambient_local_projectile_group_definition_index;
        // Half a 512-unit cell is 256, so cells times 256 is the middle of the map: 64 cells give
        // 16384 of 32768 units.
        request.point = {get_mesh_width() * 256, get_mesh_height_in_cells() * 256, 0};
        request.followed_object = -1;
        request.followed_object_identifier = -1;
        request.opacity = 0xFFFF;
        request.color_table = -1;
        group = new_local_projectile_group(&request);
        if (group != -1)
            set_local_projectile_group_wanted_count(group, -1);
    }
    // Stored even when no group was started, so an index left from an earlier load is replaced by
    // -1.
    media->ambient_local_projectile_group_index = group;
    media_effect_group_identifier = get_local_projectile_group_identifier(group);
    media_effect_countdown = -1;
}

int16_t get_media_effect_group(const media_definition* media)
{
    // The index alone is not enough, because its slot may have passed to another group; the lookup
    // must also match the identifier kept at the start.
    return media && get_local_projectile_group_with_identifier(
                        media->ambient_local_projectile_group_index, media_effect_group_identifier)
               ? media->ambient_local_projectile_group_index
               : int16_t{-1};
}
