// Queries on the cells: triangle selectors, heights of every kind, terrain
// types, the segment walk, the normal table, LOD words and decals. Each test
// points the queries at a small mesh built in memory.
#include "base/world_math.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// One block of 32 × 32 cells: ground 100x + 10y, media 1000 + x, terrain
// types 0xAB (first triangle 10, second 11).
class MeshQueries : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The normal table has to exist before the tests run, because cells store indexes into it
        // and several tests compare pointers to its entries.
        initialize_world_math();
        build_precalculated_normal_table();
        // One block a side is 32 cells a side, which must agree with the 32 × 32 vector, since the
        // queries get a bare pointer without a length.
        header.width_blocks = header.height_blocks = 1;
        for (int32_t y = 0; y < 32; y++)
            for (int32_t x = 0; x < 32; x++)
                cells[size_t(x + 32 * y)] = {static_cast<int16_t>(100 * x + 10 * y), 0, 0xAB, -1,
                                             static_cast<int16_t>(1000 + x), -1};
        // The queries work on the fixture's own vectors from here on, so a test can change `cells`
        // directly or through `get_mesh_cell` and both see the same data.
        set_mesh_for_writing(&header, cells.data(), lod_words.data());
    }

    // The mesh pointers outlive a test while the vectors do not, so they are cleared before the
    // fixture is destroyed.
    void TearDown() override { set_mesh_for_writing(nullptr, nullptr, nullptr); }

    mesh_header            header = {};
    std::vector<mesh_cell> cells = std::vector<mesh_cell>(32 * 32);
    // One word covers 2 × 2 cells, so 32 cells a side need 16 words a side; word (x, y) is at x +
    // 16 * y.
    std::vector<uint16_t>  lod_words = std::vector<uint16_t>(16 * 16);
};

struct point_case
{
    const char*   name;
    world_point2d point;
    // Bit 0 tells the second triangle from the first. Bit 1 is set when the cell's x and y differ
    // in parity, because the diagonal then runs the other way.
    int16_t       selector;
    int16_t       ground; // kind 1
};

TEST_F(MeshQueries, HeightsInterpolateOverTheTriangleOfEachSelector)
{
    // A cell is 512 units wide. The ground is one plane, so the height is (100 * x + 10 * y) / 512
    // without the fraction: the first point is (1124, 1324), which gives 125640 / 512 = 245. In an
    // equal-parity cell selector 0 needs the offset in y to exceed that in x. In the others
    // selector 2 needs the two offsets to add up to less than 512. A point on the diagonal belongs
    // to the second triangle. In the last case the point lies midway between 3410 at cell (31, 31)
    // and 0 outside, hence 1705.
    const point_case cases[] = {
        {"equal parity, above the diagonal", {1024 + 100, 1024 + 300}, 0, 245},
        {"equal parity, below it", {1024 + 400, 1024 + 100}, 1, 300},
        {"equal parity, on it", {1024 + 100, 1024 + 100}, 1, 241},
        {"unequal parity, toward the corner", {1536 + 100, 1024 + 300}, 2, 345},
        {"unequal parity, away from it", {1536 + 400, 1024 + 300}, 3, 403},
        {"unequal parity, on the diagonal", {1536 + 200, 1024 + 312}, 3, 365},
        {"an equal-parity corner", {1024, 1024}, 1, 220},
        {"an unequal-parity corner", {1536, 2048}, 2, 340},
        {"the last row and column: corners outside count 0", {31 * 512 + 256, 31 * 512 + 256}, 1,
         1705},
    };
    for (const point_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get_triangle_selector(c.point.x, c.point.y), c.selector);
        EXPECT_EQ(get_mesh_height(&c.point, mesh_height_ground), c.ground);
        // Without media the surface is the ground.
        EXPECT_EQ(get_mesh_height(&c.point, mesh_height_surface), c.ground);
        // The types 0xAB hold the first triangle in the high nibble and the second in the low one,
        // so an odd selector must give 11.
        EXPECT_EQ(get_terrain_type(&c.point), c.selector & 1 ? 11 : 10);
    }
}

TEST_F(MeshQueries, ACornerGivesItsOwnHeightOfEveryKind)
{
    // One flagged triangle is enough to lift the corner of its cell to the media height; cell (6,
    // 5) stays unflagged for comparison.
    set_cell_flags(get_mesh_cell(5, 5), cell_flag_first_triangle_under_media);
    const world_point2d corners[] = {{5 * 512, 5 * 512}, {6 * 512, 5 * 512}};
    for (const world_point2d& corner : corners) {
        const mesh_cell* cell = get_mesh_cell(corner.x / 512, corner.y / 512);
        bool             media = get_cell_flags(cell) & cell_flags_under_media;
        EXPECT_EQ(get_mesh_height(&corner, mesh_height_ground), cell->height);
        EXPECT_EQ(get_mesh_height(&corner, mesh_height_media), cell->media_height);
        EXPECT_EQ(get_mesh_height(&corner, mesh_height_surface),
                  media ? cell->media_height : cell->height);
    }
    // Between the two, the surface runs from the media height to the ground.
    world_point2d between = {5 * 512 + 256, 5 * 512};
    // Corner (5, 5) counts as 1005, its media height, and corner (6, 5) as 650, its ground. The
    // point lies halfway, and 827.5 is cut to 827.
    EXPECT_EQ(get_mesh_height(&between, mesh_height_surface), (1005 + 650) / 2);
}

TEST_F(MeshQueries, ACellWithoutGroundIsFarBelowForEveryKind)
{
    // The flag overrides stored heights: this cell still has ground 780 and media 1007, yet each
    // kind must answer -4096.
    set_cell_flags(get_mesh_cell(7, 8), cell_flag_no_ground);
    world_point2d point = {7 * 512 + 100, 8 * 512 + 50};
    for (int16_t kind : {mesh_height_surface, mesh_height_ground, mesh_height_media})
        EXPECT_EQ(get_mesh_height(&point, kind), -4096);
}

TEST_F(MeshQueries, TheNormalAndMediaBitOfAPointAreThoseOfItsTriangle)
{
    mesh_cell* cell = get_mesh_cell(2, 2);
    // The high byte is the table index for the first triangle and the low byte that for the
    // second, so 0x0305 means entries 3 and 5.
    cell->normal_indexes = 0x0305;
    set_cell_flags(cell, cell_flag_second_triangle_under_media);
    world_point2d first = {1024 + 100, 1024 + 300}, second = {1024 + 400, 1024 + 100};
    // These compare addresses, so the query must return the table's own entry and not an equal
    // vector elsewhere.
    EXPECT_EQ(get_point_normal(&first), get_precalculated_normal(3));
    EXPECT_EQ(get_point_normal(&second), get_precalculated_normal(5));
    EXPECT_EQ(get_cell_triangle_normal(cell, true), get_precalculated_normal(5));
    EXPECT_EQ(get_point_media_bit(&first), 0);
    // The answer is the flag bit itself, 0x10 for the second triangle, and not a plain 0 or 1.
    EXPECT_EQ(get_point_media_bit(&second), 0x10);
}

// ---- Segment walk ----

std::vector<std::pair<int, int>> walked;
// No cell has negative coordinates, so (-1, -1) lets a walk run to its end.
std::pair<int, int>              stop_at = {-1, -1};

// The callback has no context parameter, so it reports through `walked` and takes its stopping
// cell from `stop_at`. It records the cell before comparing, which is why the stopping cell is
// also in the list.
bool record_cell(int16_t x, int16_t y, const world_point2d*, const world_point2d*)
{
    walked.emplace_back(x, y);
    return std::make_pair(int(x), int(y)) == stop_at;
}

struct walk_case
{
    const char*                      name;
    world_point2d                    start, end;
    std::vector<std::pair<int, int>> cells;
};

TEST_F(MeshQueries, TheSegmentWalkVisitsTheCellsCrossedInOrder)
{
    // Neighbours in each list share a side, even where the line passes exactly through a corner:
    // the diagonal from (0, 0) steps along x to (1, 0) before it steps along y to (1, 1).
    const walk_case cases[] = {
        {"the diagonal", {0, 0}, {1536, 1536},
         {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}}},
        {"mostly vertical toward -y", {1000, 3000}, {1300, 100},
         {{1, 5}, {1, 4}, {2, 4}, {2, 3}, {2, 2}, {2, 1}, {2, 0}}},
        {"one cell", {100, 100}, {400, 300}, {{0, 0}}},
        {"same row toward +x", {100, 100}, {2000, 300}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"same column toward -y", {100, 2000}, {300, 100}, {{0, 3}, {0, 2}, {0, 1}, {0, 0}}},
    };
    for (const walk_case& c : cases) {
        SCOPED_TRACE(c.name);
        walked.clear();
        EXPECT_FALSE(walk_mesh_cells_along_line(&c.start, &c.end, record_cell));
        EXPECT_EQ(walked, c.cells);
    }
    // The first cell whose test answers true ends the walk.
    walked.clear();
    // Cell (2, 1) is the fourth on this diagonal, so four cells are recorded and the remaining
    // three are not visited.
    stop_at = {2, 1};
    world_point2d start = {0, 0}, end = {1536, 1536};
    EXPECT_TRUE(walk_mesh_cells_along_line(&start, &end, record_cell));
    EXPECT_EQ(walked.back(), stop_at);
    EXPECT_EQ(walked.size(), 4u);
    // `stop_at` lasts beyond this test, and a walk in a later test would end early if it stayed
    // set.
    stop_at = {-1, -1};
}

TEST_F(MeshQueries, AWalkTowardAPointFarOffTheMapStaysOnTheGrid)
{
    const world_point2d centre = {8192, 8192};
    // The map ends at 32 * 512 = 16384, while the first end lies at x = 67584, which would be cell
    // 132. The ends leave the map across single sides and also toward two corners.
    const world_point2d ends[] = {{8192 + 116 * 512, 9000},  {9000, 8192 + 116 * 512},
                                  {-100 * 512, 7000},         {7000, -100 * 512},
                                  {8192 + 116 * 512, -50 * 512}, {-60 * 512, 8192 + 90 * 512}};
    for (const world_point2d& end : ends) {
        SCOPED_TRACE(testing::Message() << end.x << ", " << end.y);
        walked.clear();
        EXPECT_FALSE(walk_mesh_cells_along_line(&centre, &end, record_cell));
        // An empty list would let the range checks below pass without checking anything.
        ASSERT_FALSE(walked.empty());
        for (const auto& [x, y] : walked) {
            ASSERT_GE(x, 0);
            ASSERT_GE(y, 0);
            ASSERT_LT(x, 32);
            ASSERT_LT(y, 32);
        }
        // The start is in cell (16, 16). Cells 16 to 31 make 16 steps to the far edge, and 16 down
        // to 0 make 17.
        EXPECT_GE(walked.size(), 16u); // it reaches the edge
    }
}

// ---- Normals ----

TEST_F(MeshQueries, TheNormalTableStartsStraightUpAndHoldsUnitVectors)
{
    const precalculated_normal* up = get_precalculated_normal(0);
    EXPECT_EQ(up->x, 0);
    EXPECT_EQ(up->y, 0);
    EXPECT_EQ(up->z, 16384);
    EXPECT_EQ(up->elevation, 0x4000);
    // The loop starts at 1 because each entry is compared with the one before it.
    for (int32_t i = 1; i < number_of_precalculated_normals; i++) {
        const precalculated_normal* normal = get_precalculated_normal(i);
        // A unit vector has length 16384, so the sum of squares is about 2^28 and fits in 32 bits.
        int32_t length = isqrt(static_cast<uint32_t>(normal->x * normal->x + normal->y * normal->y +
                                                     normal->z * normal->z));
        EXPECT_NEAR(length, 16384, 64) << i;
        // The allowance of 1 absorbs rounding between entries of the same ring, which should share
        // one z.
        EXPECT_LE(normal->z, get_precalculated_normal(i - 1)->z + 1) << i; // ring by ring down
        // The cast relies on an entry beginning with x, y and z laid out as in `vector3d`. An
        // exact entry must find its own index.
        EXPECT_EQ(find_nearest_normal(reinterpret_cast<const vector3d*>(normal)), i);
    }
    // The last entry's ring is cut off: the table ends well above the horizon.
    EXPECT_GT(get_precalculated_normal(255)->z, 8000);
}

TEST_F(MeshQueries, ANormalHalfwayBetweenTwoEntriesGoesToTheLowerIndex)
{
    bool tested = false;
    for (int32_t i = 1; i + 1 < number_of_precalculated_normals && !tested; i++) {
        const precalculated_normal* a = get_precalculated_normal(i);
        const precalculated_normal* b = get_precalculated_normal(i + 1);
        // An odd sum would have to be rounded, which moves the middle toward one entry and
        // destroys the tie under test.
        if ((a->x + b->x) % 2 || (a->y + b->y) % 2 || (a->z + b->z) % 2)
            continue;
        vector3d middle = {static_cast<int16_t>((a->x + b->x) / 2),
                           static_cast<int16_t>((a->y + b->y) / 2),
                           static_cast<int16_t>((a->z + b->z) / 2)};
        int16_t nearest = find_nearest_normal(&middle);
        if (nearest != i && nearest != i + 1)
            continue; // another entry lies closer still
        EXPECT_EQ(nearest, i);
        tested = true;
    }
    // Without this the test would pass even if each pair had been skipped.
    EXPECT_TRUE(tested);
}

// ---- LOD words ----

struct lod_case
{
    const char* name;
    // Lambdas without captures convert to this plain pointer, so a change reaches the cells
    // through `get_mesh_cell`.
    void (*change)(); // on the 2 × 2 block (1, 1): corners A (2, 2), B (3, 2), C (3, 3), D (2, 3)
    uint16_t    expected;
};

TEST_F(MeshQueries, LodWordsFollowTheirBlocksCorners)
{
    // The low nibble marks split sides: 1 top, 2 right, 4 bottom, 8 left. The next nibble marks
    // corners with ground, from A = 0x10 to D = 0x80, so losing D gives 0x7. The high byte marks
    // triangles under media: A has 0x80 and 0x01, C has 0x10 and 0x08. B is the middle of the top
    // side, so its height counts twice against the two ends: 65 gives a bend of 130 and splits, 64
    // gives 128 and does not.
    const lod_case cases[] = {
        {"flat ground", [] {}, 0x00F0},
        {"bent by 130 along the top", [] { get_mesh_cell(3, 2)->height = 65; }, 0x00F1},
        {"bent by 128 only", [] { get_mesh_cell(3, 2)->height = 64; }, 0x00F0},
        {"bent inside splits every side", [] { get_mesh_cell(3, 3)->height = 200; }, 0x00FF},
        {"a model on C", [] { get_mesh_cell(3, 3)->model_index = 4; }, 0x00F6},
        {"no ground on D", [] { set_cell_flags(get_mesh_cell(2, 3), cell_flag_no_ground); },
         0x007C},
        {"A under its first triangle", [] { set_cell_flags(get_mesh_cell(2, 2), 0x08); }, 0x80F8},
        {"A under its second triangle", [] { set_cell_flags(get_mesh_cell(2, 2), 0x10); }, 0x01F1},
        {"C under both", [] { set_cell_flags(get_mesh_cell(3, 3), 0x18); }, 0x18F6},
        {"every corner under both", [] {
             for (int32_t y = 2; y < 4; y++)
                 for (int32_t x = 2; x < 4; x++)
                     set_cell_flags(get_mesh_cell(x, y), 0x18);
         }, 0xFFF0},
    };
    for (const lod_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from flat, dry cells without models, so that the previous change cannot
        // leak into the next word.
        for (mesh_cell& cell : cells)
            cell = {0, 0, 0, -1, 0, -1};
        c.change();
        EXPECT_EQ(compute_mesh_lod_word(1, 1), c.expected);
    }
}

TEST_F(MeshQueries, RecalculatedLodWordsShareTheirSplitSides)
{
    for (mesh_cell& cell : cells)
        cell = {0, 0, 0, -1, 0, -1};
    // Cell 9 is 2 * 4 + 1 on both axes, which makes it corner C of block (4, 4).
    get_mesh_cell(9, 9)->model_index = 1;
    recalculate_mesh_lod(0, 0, 31, 31);
    EXPECT_EQ(lod_words[3 + 16 * 4] & 0xF, 0x0);
    // A model on C of block (4, 4) splits its right and bottom sides; the
    // neighbours to the right and below take them over.
    EXPECT_EQ(lod_words[4 + 16 * 4] & 0xF, 0x6);
    // The shared side has a different bit in each word: the right side, 2, of one block is the
    // left side, 8, of the next, and the bottom, 4, is the top, 1, of the block below.
    EXPECT_EQ(lod_words[5 + 16 * 4] & 0xF, 0x8);
    EXPECT_EQ(lod_words[4 + 16 * 5] & 0xF, 0x1);
    // Forcing detail sets every side of the words covering the cells.
    force_mesh_lod_detail(20, 20, 23, 21);
    EXPECT_EQ(lod_words[10 + 16 * 10] & 0xF, 0xF);
    EXPECT_EQ(lod_words[11 + 16 * 10] & 0xF, 0xF);
    // Forcing does not pass a shared side on: word 12 borders on word 11, yet its left bit stays
    // clear.
    EXPECT_EQ(lod_words[12 + 16 * 10] & 0xF, 0x0);
}

TEST_F(MeshQueries, WithoutLodDataNothingIsRecalculated)
{
    set_mesh_for_writing(&header, cells.data(), nullptr);
    // The model would split sides if there were words to write, so untouched words show that both
    // calls did nothing.
    get_mesh_cell(9, 9)->model_index = 1;
    recalculate_mesh_lod(0, 0, 31, 31);
    force_mesh_lod_detail(0, 0, 31, 31);
    for (uint16_t word : lod_words)
        ASSERT_EQ(word, 0);
}

// ---- Recomputing cells ----

TEST_F(MeshQueries, RecomputedCellsTakeTheNormalsOfTheirGround)
{
    // A stale object link, which the recomputation must reset to -1.
    cells[5 + 32 * 5].first_object = 9;
    recalculate_mesh_cells(0, 0, 32, 32);
    // Ground rising along +x and +y: both triangles of a cell lie in one
    // plane and lean back toward -x, less toward -y.
    const mesh_cell*            cell = get_mesh_cell(5, 5);
    const precalculated_normal* first = get_cell_triangle_normal(cell, false);
    EXPECT_EQ(first, get_cell_triangle_normal(cell, true));
    // The ground rises 100 per 512 along x and 10 along y, so the exact normal is about (-3140,
    // -314, 16077). The bounds are loose because the cell gets the nearest table entry.
    EXPECT_LT(first->x, -2500);
    EXPECT_LT(first->y, 0);
    EXPECT_GT(first->y, first->x);
    EXPECT_EQ(cell->first_object, -1);
    for (mesh_cell& flat : cells)
        flat.height = 0;
    recalculate_mesh_cells(0, 0, 32, 32);
    // Flat ground takes entry 0, straight up, for both triangles, so both index bytes are 0.
    EXPECT_EQ(get_mesh_cell(7, 9)->normal_indexes, 0);
}

TEST_F(MeshQueries, ARectangleOfTerrainTypesGoesBackToSix)
{
    // The upper bounds are exclusive: cells 2 and 3 change on each axis, while row 4 and column 4
    // keep 0xAB.
    reset_mesh_terrain_types(2, 2, 4, 4);
    EXPECT_EQ(get_mesh_cell(2, 2)->flags_and_types, 0x66);
    EXPECT_EQ(get_mesh_cell(3, 3)->flags_and_types, 0x66);
    EXPECT_EQ(get_mesh_cell(4, 3)->flags_and_types, 0xAB);
    EXPECT_EQ(get_mesh_cell(3, 4)->flags_and_types, 0xAB);
}

// ---- Decals ----

TEST_F(MeshQueries, ADecalDrawsOneSynchronisedNumberAndACosmeticOneNone)
{
    world_point2d point = {3000, 4000};
    set_random_seed(1234);
    global_random();
    // This is the seed one draw after 1234. Equality with it shows that a decal draws exactly
    // once, and the seed is set back before each call so that the calls do not add up.
    uint32_t after_one_draw = get_random_seed();

    set_random_seed(1234);
    stamp_decal(3, 1, &point);
    EXPECT_EQ(get_random_seed(), after_one_draw);
    set_random_seed(1234);
    stamp_cosmetic_decal(3, 1, &point);
    EXPECT_EQ(get_random_seed(), 1234u);
    set_random_seed(1234);
    scorch_landscape_point(&point);
    EXPECT_EQ(get_random_seed(), 1234u);
}

} // namespace
