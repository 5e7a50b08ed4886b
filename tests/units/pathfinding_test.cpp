// Pathfinding on small meshes built in memory: the move masks, the search
// with its window, node cap and partial ends, the corners and their
// smoothing, the passability walk, fire, and bad starts and goals.
#include "base/errors.h"
#include "base/world_math.h"
#include "units/pathfinding.h"
#include "units_fixture.h"
#include "world/fire.h"
#include "world/mesh.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

// Bit n of the mask closes terrain type n, so 1 << 5 closes type 5 alone and leaves types such as
// 4 and 6 open.
constexpr uint16_t wall_mask = 1 << 5; // terrain type 5 is closed to the test units
// Each nibble holds the type of one triangle: 0x50 closes only the first, 0x05 only the second.
constexpr uint16_t wall = 0x55;        // both triangles of type 5
constexpr uint16_t open_ground = 0x00;

// Cells are 512 units wide, so cell (3, 4) gives (1792, 2304); shifting a coordinate right by 9
// leads back to the cell.
world_point2d centre(int32_t x, int32_t y)
{
    return {x * 512 + 256, y * 512 + 256};
}

// Each test starts on one open block and may swap the mesh through make_mesh. That does not start
// pathfinding anew, so paths planned earlier in the same test stay in use.
class Pathfinding : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        initialize_world_math();
        initialize_pathfinding();
    }

    void SetUp() override
    {
        make_mesh(1, 1);
        initialize_pathfinding_for_new_map();
    }

    // The mesh pointers lead into the fixture's own header and cells, which die with it, so they
    // are cleared before the next test can reach them.
    void TearDown() override
    {
        dispose_pathfinding();
        set_mesh_for_writing(nullptr, nullptr, nullptr);
        clear_error();
    }

    // An open mesh of blocks of 32 × 32 cells.
    void make_mesh(int16_t width_blocks, int16_t height_blocks)
    {
        header = {};
        header.width_blocks = width_blocks;
        header.height_blocks = height_blocks;
        // assign may move the storage, so set_mesh_for_writing has to follow it. It also reopens
        // every cell, which lets a loop of cases start clean by calling make_mesh again.
        cells.assign(size_t(width_blocks) * 32 * size_t(height_blocks) * 32,
                     mesh_cell{0, 0, open_ground, -1, 0, -1});
        set_mesh_for_writing(&header, cells.data(), nullptr);
    }

    void set_types(int32_t x, int32_t y, uint16_t types)
    {
        // The whole field is written, so any flags held beside the types are replaced as well.
        get_mesh_cell(x, y)->flags_and_types = types;
    }

    // Closes every cell, then opens the cells listed.
    void close_all_but(const std::vector<std::pair<int32_t, int32_t>>& open)
    {
        for (auto& cell : cells)
            cell.flags_and_types = wall;
        for (auto [x, y] : open)
            set_types(x, y, open_ground);
    }

    // find_path for unit 0 with the wall mask.
    int16_t plan(world_point2d start, world_point2d goal, path_query* query = nullptr)
    {
        // A caller's query is overwritten before the search, so it may be passed uninitialised; it
        // serves only to read back what find_path changes. There is no retry here, so a result of
        // -2 reaches the caller as it is.
        path_query local = {0, wall_mask, 0, start, goal, 0, 0, 0, 0};
        path_query* used = query ? query : &local;
        *used = local;
        return find_path(0, used);
    }

    mesh_header            header = {};
    std::vector<mesh_cell> cells;
};

// Each case is a cell on a fresh 32 × 32 mesh, what is closed around it or in it, and the steps
// that must remain.
struct mask_case
{
    const char*                                name;
    int32_t                                    x, y;
    std::vector<std::pair<int32_t, int32_t>>   closed;     // closed cells (both triangles)
    std::vector<std::pair<int32_t, uint16_t>>  own_types;  // the cell's own types
    // A set bit allows a step. By the cases below, bits 0 to 7 stand for south-east, north-east,
    // north-west, south-west, south, east, north and west, with y growing southwards.
    uint8_t                                    mask;
};

TEST_F(Pathfinding, CellMoveMaskOverBordersNeighboursAndOwnTriangles)
{
    // At the west border, west (0x80), south-west (0x08) and north-west (0x04) go, and 0xFF less
    // 0x8C is 0x73. A cell's own closed triangle takes away the three steps on its side. Where x +
    // y is even the first triangle lies south-west, so 0x98 is lost and 0x67 stays; where it is
    // odd the first lies north-west, so 0xC4 is lost and 0x3B stays.
    const mask_case cases[] = {
        {"west border", 0, 5, {}, {}, 0x73},
        {"east border", 31, 5, {}, {}, 0xDC},
        {"north border", 5, 0, {}, {}, 0xB9},
        {"south border", 5, 31, {}, {}, 0xE6},
        {"corner (0, 0)", 0, 0, {}, {}, 0x31},
        {"corner (31, 31)", 31, 31, {}, {}, 0xC4},
        {"open field", 10, 10, {}, {}, 0xFF},
        {"closed east neighbour", 10, 10, {{11, 10}}, {}, 0xDF},
        {"closed south-east neighbour", 10, 10, {{11, 11}}, {}, 0xFE},
        {"closed north neighbour", 10, 10, {{10, 9}}, {}, 0xBF},
        {"closed west and north-west", 10, 10, {{9, 10}, {9, 9}}, {}, 0x7B},
        {"a diagonal step tests its destination only", 10, 10, {{11, 10}, {10, 11}}, {}, 0xCF},
        {"even parity, first triangle closed", 10, 10, {}, {{0, 0x50}}, 0x67},
        {"even parity, second triangle closed", 10, 10, {}, {{0, 0x05}}, 0x9D},
        {"odd parity, first triangle closed", 11, 10, {}, {{0, 0x50}}, 0x3B},
        {"odd parity, second triangle closed", 11, 10, {}, {{0, 0x05}}, 0xCE},
        {"a type outside the mask is open", 10, 10, {}, {{0, 0x46}}, 0xFF},
    };
    for (const mask_case& c : cases) {
        SCOPED_TRACE(c.name);
        make_mesh(1, 1);
        for (auto [x, y] : c.closed)
            set_types(x, y, wall);
        for (auto [unused, types] : c.own_types)
            set_types(c.x, c.y, types);
        EXPECT_EQ(cell_move_mask(c.x, c.y, wall_mask), c.mask);
    }
    // The map ends at cell 31, so these three cells lie outside it and have no steps at all.
    EXPECT_EQ(cell_move_mask(32, 0, wall_mask), 0);
    EXPECT_EQ(cell_move_mask(-1, 3, wall_mask), 0);
    EXPECT_EQ(cell_move_mask(3, 32, wall_mask), 0);
}

TEST_F(Pathfinding, StartAndGoalInOneCellGiveTheGoalWithoutASearch)
{
    // A real search comes first so that the node count holds its result; the plan within cell (5,
    // 5) must then leave that count as it was.
    ASSERT_GE(plan(centre(2, 2), centre(9, 2)), 0);
    const int16_t nodes_before = get_path_node_count();
    const int16_t index = plan({5 * 512 + 10, 5 * 512 + 20}, {5 * 512 + 400, 5 * 512 + 500});
    ASSERT_GE(index, 0);
    EXPECT_EQ(get_path(index)->flags, 0);
    EXPECT_EQ(get_path(index)->next_point.x, 5 * 512 + 400);
    EXPECT_EQ(get_path(index)->next_point.y, 5 * 512 + 500);
    EXPECT_EQ(get_path(index)->unit_index, 0);
    EXPECT_EQ(get_path_node_count(), nodes_before);
}

TEST_F(Pathfinding, AnOpenFieldLeadsStraightToTheGoal)
{
    // The goal is off its cell's centre to show that the exact point comes back. Going 17 cells
    // across and 21 down needs both diagonal and straight steps, so the single point also shows
    // the bends being smoothed away.
    const int16_t index = plan(centre(3, 4), {20 * 512 + 100, 25 * 512 + 7});
    ASSERT_GE(index, 0);
    EXPECT_EQ(get_path(index)->flags, 0);
    EXPECT_EQ(get_path(index)->next_point.x, 20 * 512 + 100);
    EXPECT_EQ(get_path(index)->next_point.y, 25 * 512 + 7);
    EXPECT_EQ(count_paths_in_use(), 1);
    // delete_path writes -1 through its pointer, so the second call gets an index that names no
    // path and must change nothing.
    int16_t kept = index;
    delete_path(&kept);
    EXPECT_EQ(kept, -1);
    EXPECT_EQ(count_paths_in_use(), 0);
    delete_path(&kept);
    EXPECT_EQ(kept, -1);
}

TEST_F(Pathfinding, AFarGoalEndsPartialAtTheWindowEdge)
{
    // The mesh is 256 cells wide, so the goal at x = 200 is on the map, yet the search from x = 10
    // gets no further than column 127. The path ends there, in the goal's row.
    make_mesh(8, 1);
    const int16_t index = plan(centre(10, 10), centre(200, 10));
    ASSERT_GE(index, 0);
    EXPECT_EQ(get_path(index)->flags, path_partial);
    EXPECT_EQ(get_path(index)->next_point.x, centre(127, 10).x);
    EXPECT_EQ(get_path(index)->next_point.y, centre(127, 10).y);
}

TEST_F(Pathfinding, AnEnclosedGoalEndsAtTheEarliestNodeOfSmallestEstimate)
{
    // Closes the eight cells around (20, 10) and leaves the goal cell itself open, so the goal is
    // valid but cannot be entered.
    for (int32_t y = 9; y <= 11; y++)
        for (int32_t x = 19; x <= 21; x++)
            if (x != 20 || y != 10)
                set_types(x, y, wall);
    path_query    query;
    const int16_t index = plan(centre(10, 10), centre(20, 10), &query);
    ASSERT_GE(index, 0);
    // (18, 10), (20, 8), (22, 10) and (20, 12) share the smallest estimate;
    // the search heading east makes (18, 10) first.
    EXPECT_EQ(get_path(index)->flags, path_partial);
    EXPECT_EQ(get_path(index)->next_point.x, centre(18, 10).x);
    EXPECT_EQ(get_path(index)->next_point.y, centre(18, 10).y);
    // The flag is also written back to the query, so a caller can tell a partial result without
    // looking up the path.
    EXPECT_EQ(query.flags, path_partial);
}

TEST_F(Pathfinding, AnUnreachableGoalMovesTheGoalToTheStartAndTheRetryFindsIt)
{
    for (int32_t y = 9; y <= 11; y++)
        for (int32_t x = 9; x <= 11; x++)
            if (x != 10 || y != 10)
                set_types(x, y, wall);
    const world_point2d start = {10 * 512 + 30, 10 * 512 + 40};
    // The query is built here because plan would restore the old goal on each call. The first call
    // returns -2 and moves the goal to the start; the second then has both in one cell and
    // succeeds.
    path_query          query = {0, wall_mask, 0, start, centre(25, 25), 0, 0, 0, 0};
    int32_t             calls = 0;
    int16_t             index;
    do {
        index = find_path(0, &query);
        // The limit of 5 keeps a search that goes on refusing from hanging the test.
        calls++;
    } while (index == -2 && calls < 5);
    EXPECT_EQ(calls, 2);
    ASSERT_GE(index, 0);
    EXPECT_EQ(get_path(index)->next_point.x, start.x);
    EXPECT_EQ(get_path(index)->next_point.y, start.y);
    EXPECT_EQ(count_paths_in_use(), 1); // the refused search freed its element
}

TEST_F(Pathfinding, OnANarrowMapTheWindowOriginIsNegativeAndTheSearchStaysInTheMap)
{
    make_mesh(3, 1);
    // Rows 0 to 30 of column 80 are closed, so the only way east is through (80, 31). From (70,
    // 10) the line to that cell's centre reaches column 80 at a height of 30.45 cells, still in
    // the closed row 30. The corner before it, (79, 30), is therefore the furthest one in plain
    // view.
    for (int32_t y = 0; y < 31; y++)
        set_types(80, y, wall);
    const int16_t index = plan(centre(70, 10), centre(90, 5));
    ASSERT_GE(index, 0);
    EXPECT_EQ(get_path(index)->flags, 0);
    // Round the wall's end in the last row: the last corner seen is beside it.
    EXPECT_EQ(get_path(index)->next_point.x, centre(79, 0).x);
    EXPECT_EQ(get_path(index)->next_point.y, centre(0, 30).y);
}

TEST_F(Pathfinding, BadStartsAndGoalsAreClampedIntoTheMap)
{
    // The map spans 0 to 16383 on both axes. The first three points lie outside it, the last two
    // are its extreme corners, and the loops try all 25 pairs, including a start equal to its
    // goal.
    const world_point2d points[] = {{-5000, -7000}, {40000, 3000}, {3000, 99999},
                                    {31 * 512 + 511, 31 * 512 + 511}, {0, 0}};
    for (const world_point2d& start : points)
        for (const world_point2d& goal : points) {
            path_query    query;
            const int16_t index = plan(start, goal, &query);
            ASSERT_GE(index, 0);
            EXPECT_GE(get_path(index)->next_point.x, 0);
            EXPECT_LT(get_path(index)->next_point.x, 32 * 512);
            EXPECT_GE(get_path(index)->next_point.y, 0);
            EXPECT_LT(get_path(index)->next_point.y, 32 * 512);
            EXPECT_LE(get_path_node_count(), maximum_path_nodes);
            // Freeing each path keeps the 25 results from piling up in the path array.
            int16_t kept = index;
            delete_path(&kept);
        }
}

TEST_F(Pathfinding, NoSearchMakesMoreThanItsNodes)
{
    // The goal is walled in on a mesh of 256 × 256 cells, so the search can neither arrive nor
    // soon run out of open ground. The node cap has to end it, and the count must equal the cap
    // exactly.
    make_mesh(8, 8);
    for (int32_t y = 99; y <= 101; y++)
        for (int32_t x = 99; x <= 101; x++)
            if (x != 100 || y != 100)
                set_types(x, y, wall);
    const int16_t index = plan(centre(60, 60), centre(100, 100));
    ASSERT_GE(index, 0);
    EXPECT_EQ(get_path_node_count(), maximum_path_nodes);
    EXPECT_EQ(get_path(index)->flags, path_partial);
}

TEST_F(Pathfinding, TheArrayFullAnswersMinusOne)
{
    // Start and goal share a cell, so no search runs, but each plan still takes an element of the
    // array. A full array gives -1, which differs from the -2 that asks for a retry.
    for (int32_t n = 0; n < maximum_paths; n++)
        ASSERT_GE(plan(centre(1, 1), centre(1, 1)), 0);
    EXPECT_EQ(plan(centre(1, 1), centre(1, 1)), -1);
}

// The corridor from (2, 2) east to (12, 2), south to (12, 12), east to
// (22, 12); the bends are cut diagonally.
TEST_F(Pathfinding, ACorridorGivesOneCornerPerChangeOfDirection)
{
    // The bend cells (12, 2) and (12, 12) are listed twice, which does no harm, since opening a
    // cell again changes nothing.
    std::vector<std::pair<int32_t, int32_t>> open;
    for (int32_t x = 2; x <= 12; x++)
        open.push_back({x, 2});
    for (int32_t y = 2; y <= 12; y++)
        open.push_back({12, y});
    for (int32_t x = 12; x <= 22; x++)
        open.push_back({x, 12});
    close_all_but(open);
    const int16_t index = plan(centre(2, 2), centre(22, 12));
    ASSERT_GE(index, 0);
    world_point2d corners[maximum_path_corners];
    ASSERT_EQ(get_last_path_corners(corners), 5);
    // The headings are east, south-east, south, south-east and east: four changes plus the goal
    // make five corners. The bend cells are never entered, because a diagonal step tests only its
    // destination.
    const std::pair<int32_t, int32_t> expected[] = {{11, 2}, {12, 3}, {12, 11}, {13, 12}, {22, 12}};
    for (int32_t i = 0; i < 5; i++) {
        EXPECT_EQ(corners[i].x, centre(expected[i].first, expected[i].second).x) << i;
        EXPECT_EQ(corners[i].y, centre(expected[i].first, expected[i].second).y) << i;
    }
    EXPECT_EQ(get_path(index)->flags, 0);
    // The line to the second corner, (12, 3), would slip into the closed row 3 about halfway, so
    // smoothing cannot skip (11, 2).
    EXPECT_EQ(get_path(index)->next_point.x, centre(11, 2).x);
    EXPECT_EQ(get_path(index)->next_point.y, centre(11, 2).y);
}

// A serpentine of rows 2, 6, ... 26 joined at alternate ends: more than 23
// changes of direction.
TEST_F(Pathfinding, CornersStopAt23AndTheLastFollowsItsStraightRun)
{
    std::vector<std::pair<int32_t, int32_t>> open;
    for (int32_t row = 2; row <= 26; row += 4) {
        for (int32_t x = 2; x <= 29; x++)
            open.push_back({x, row});
        if (row < 26) {
            // Row 2 gives 0 and joins at x = 29, row 6 gives 1 and joins at x = 2, and so on in
            // turn. Row 26 is the last and has no join below it.
            const int32_t end = (row / 4) % 2 == 0 ? 29 : 2;
            for (int32_t y = row + 1; y < row + 4; y++)
                open.push_back({end, y});
        }
    }
    close_all_but(open);
    const int16_t index = plan(centre(2, 2), centre(29, 26));
    ASSERT_GE(index, 0);
    EXPECT_EQ(get_path(index)->flags, 0);
    world_point2d corners[maximum_path_corners];
    // Each of the six joins turns the route four times, which with the goal would make 25 corners,
    // two more than the array holds. The capped list must still end at the goal.
    ASSERT_EQ(get_last_path_corners(corners), maximum_path_corners);
    EXPECT_EQ(corners[22].x, centre(29, 26).x);
    EXPECT_EQ(corners[22].y, centre(29, 26).y);
    EXPECT_EQ(get_path(index)->next_point.x, centre(28, 2).x);
    EXPECT_EQ(get_path(index)->next_point.y, centre(28, 2).y);
}

// Two routes of equal cost round a wall: the open list's order decides.
TEST_F(Pathfinding, ANewNodeGoesAheadOfOlderNodesOfTheSameEstimate)
{
    // The wall reaches five cells above and below row 10, so both ways round cost the same and
    // only the handling of ties picks one. The expected corners take the southern way, through
    // (10, 16).
    for (int32_t y = 5; y <= 15; y++)
        set_types(10, y, wall);
    const int16_t index = plan(centre(5, 10), centre(15, 10));
    ASSERT_GE(index, 0);
    world_point2d corners[maximum_path_corners];
    const int32_t count = get_last_path_corners(corners);
    std::vector<std::pair<int32_t, int32_t>> cells;
    for (int32_t i = 0; i < count; i++)
        cells.push_back({corners[i].x >> 9, corners[i].y >> 9});
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {8, 10}, {9, 11}, {9, 15}, {10, 16}, {15, 11}, {15, 10}};
    EXPECT_EQ(cells, expected);
}

TEST_F(Pathfinding, SegmentsTestEveryCellTheyCrossAndTheCornersCut)
{
    struct segment_case
    {
        const char*                    name;
        world_point2d                  from, to;
        std::pair<int32_t, int32_t>    closed;
        bool                           passable;
    };
    // From (5, 5) to (7, 6) the line enters column 6 at height 5.75 and row 6 at x = 6.5. It thus
    // crosses (5, 5), (6, 5), (6, 6) and (7, 6), but not (7, 5). The vertical cases mirror this,
    // and the backward ones must meet the same cells.
    const segment_case cases[] = {
        {"corner cell cut", centre(5, 5), centre(7, 6), {6, 6}, false},
        {"the other corner is not crossed", centre(5, 5), centre(7, 6), {7, 5}, true},
        {"along a row", centre(3, 8), centre(20, 8), {12, 8}, false},
        {"along a column, backwards", centre(8, 20), centre(8, 3), {8, 4}, false},
        {"mostly vertical, corner cell", centre(5, 5), centre(6, 7), {6, 6}, false},
        {"mostly vertical, clear", centre(5, 5), centre(6, 7), {4, 6}, true},
        {"towards smaller coordinates", centre(7, 6), centre(5, 5), {6, 5}, false},
        {"the start cell", centre(3, 3), centre(9, 9), {3, 3}, false},
        {"the end cell", centre(3, 3), centre(9, 9), {9, 9}, false},
    };
    for (const segment_case& c : cases) {
        SCOPED_TRACE(c.name);
        make_mesh(1, 1);
        set_types(c.closed.first, c.closed.second, wall);
        EXPECT_EQ(segment_is_passable(&c.from, &c.to, 0, wall_mask), c.passable);
    }
}

TEST_F(Pathfinding, LongSegmentsAreWalkedPieceByPiece)
{
    // The segment spans 125 cells, or 64000 units, in x. At the middle of column 96 it stands at
    // height 92.4, so it crosses the cell closed below. That cell is 95 columns from the start,
    // while a piece of 30720 units covers 60 cells.
    make_mesh(4, 4);
    const world_point2d from = centre(1, 3), to = centre(126, 120);
    EXPECT_TRUE(segment_is_passable(&from, &to, 0, wall_mask));
    // A cell on the line beyond the first piece of 30720.
    set_types(96, 92, wall);
    EXPECT_FALSE(segment_is_passable(&from, &to, 0, wall_mask));
}

} // namespace

namespace {

// With flags left at 0 the obstacle lacks path_obstacle_moves and so counts as standing.
path_obstacle standing_obstacle(int32_t x, int32_t y, int16_t radius, uint16_t flags = 0)
{
    return {flags, {x, y}, radius, 7};
}

// Steers from origin to goal and compares the result and the goal.
void expect_steered(world_point2d origin, world_point2d goal, steering_result result,
                    world_point2d expected)
{
    // Steering rewrites the goal in place; here that is this function's own copy, so the caller's
    // point is untouched.
    EXPECT_EQ(steer_around_obstacles(&origin, &goal, wall_mask), result);
    EXPECT_EQ(goal.x, expected.x);
    EXPECT_EQ(goal.y, expected.y);
}

TEST_F(Pathfinding, GoalsArePulledBackFromStandingObstaclesAtMostTenTimes)
{
    struct pull_case
    {
        const char* name;
        int16_t     radius;
        uint16_t    flags;
        bool        target_is_unit;
        int32_t     pulls;
        int32_t     goal_x;
    };
    // Each pull here moves the goal 400 units towards the origin. After one it is 400 from the
    // obstacle, which is beyond 100 + 50 but within 100 + 400, so the passing margin costs a
    // second pull. A radius of 20000 covers the whole way, and only the limit of ten stops the
    // goal, at 5000 - 4000 = 1000.
    const pull_case cases[] = {
        {"one pull clears a small obstacle", 100, 0, false, 1, 4600},
        {"the passing margin reaches further", 100, path_obstacle_passing_margin, false, 2, 4200},
        {"a moving obstacle does not pull", 100, path_obstacle_moves, false, 0, 5000},
        {"a unit with a target unit is not pulled", 100, 0, true, 0, 5000},
        {"ten pulls at most, back to the origin", 20000, 0, false, 10, 1000},
    };
    for (const pull_case& c : cases) {
        SCOPED_TRACE(c.name);
        // This empties the list. An obstacle left from an earlier case would go on pulling the
        // goal in the cases that expect no pull.
        begin_path_obstacles(0, 50, 400);
        const path_obstacle obstacle = standing_obstacle(5000, 1000, c.radius, c.flags);
        ASSERT_TRUE(add_path_obstacle(&obstacle));
        const world_point2d origin = {1000, 1000};
        world_point2d       goal = {5000, 1000};
        EXPECT_EQ(pull_goal_from_obstacles(&origin, &goal, c.target_is_unit), c.pulls);
        EXPECT_EQ(goal.x, c.goal_x);
        EXPECT_EQ(goal.y, 1000);
    }
}

TEST_F(Pathfinding, TheObstacleListHolds64)
{
    begin_path_obstacles(0, 50, 50);
    const path_obstacle obstacle = standing_obstacle(100, 100, 10);
    // The same obstacle is added each time, so duplicates take a place of their own. One more is
    // refused with false and leaves the count unchanged.
    for (int32_t n = 0; n < maximum_path_obstacles; n++)
        ASSERT_TRUE(add_path_obstacle(&obstacle));
    EXPECT_FALSE(add_path_obstacle(&obstacle));
    EXPECT_EQ(get_path_obstacle_count(), maximum_path_obstacles);
}

TEST_F(Pathfinding, SteeringWithoutObstaclesOnlyShortensTheGoal)
{
    begin_path_obstacles(0, 50, 50);
    const world_point2d origin = {1000, 1000};
    // The goal lies 20000 units away and is brought in along the same line. The shortening alone
    // does not alter the result, which stays steering_unchanged.
    expect_steered(origin, {21000, 1000}, steering_unchanged,
                   {1000 + maximum_steering_distance, 1000});
}

// Distance from the obstacle to the segment origin-goal, in world units.
double clearance(world_point2d origin, world_point2d goal, world_point2d obstacle)
{
    // The value returned is the squared distance, so callers compare it with a squared radius. t
    // is not limited to 0..1, so the line is taken as endless, and origin and goal must differ or
    // the division is by zero.
    const double dx = goal.x - origin.x, dy = goal.y - origin.y;
    const double t = ((obstacle.x - origin.x) * dx + (obstacle.y - origin.y) * dy) / (dx * dx + dy * dy);
    const double px = origin.x + t * dx - obstacle.x, py = origin.y + t * dy - obstacle.y;
    return px * px + py * py;
}

TEST_F(Pathfinding, AStandingObstacleOnTheLineIsPassedOnItsOpenSide)
{
    const world_point2d origin = {2000, 8000};
    const world_point2d obstacle_at = {5000, 8100}; // a little left of the line
    // The obstacle's centre is 100 off the line, and 200 + 50 is more than that, so the straight
    // way is blocked. Its centre has the larger y, so passing on the side of smaller y takes the
    // smaller turn.
    begin_path_obstacles(0, 50, 50);
    path_obstacle obstacle = standing_obstacle(obstacle_at.x, obstacle_at.y, 200);
    add_path_obstacle(&obstacle);
    world_point2d goal = {8000, 8000};
    EXPECT_EQ(steer_around_obstacles(&origin, &goal, wall_mask), steering_blocked);
    EXPECT_LT(goal.y, 8000); // the right side turns less
    EXPECT_GE(clearance(origin, goal, obstacle_at), 250.0 * 250.0);
    const world_point2d right_tangent = goal;

    // With the right tangent's cell closed, the left one.
    set_types(right_tangent.x >> 9, right_tangent.y >> 9, wall);
    // The first call left its tangent in goal, so the true goal has to be set again before
    // steering once more.
    goal = {8000, 8000};
    EXPECT_EQ(steer_around_obstacles(&origin, &goal, wall_mask), steering_blocked);
    EXPECT_GT(goal.y, 8100);

    // Both closed: the goal stays.
    set_types(goal.x >> 9, goal.y >> 9, wall);
    expect_steered(origin, {8000, 8000}, steering_blocked, {8000, 8000});
}

TEST_F(Pathfinding, TheTangentSearchGivesUpInARing)
{
    const world_point2d origin = {8000, 8000};
    begin_path_obstacles(0, 50, 50);
    for (int32_t n = 0; n < maximum_path_obstacles; n++) {
        // 64 steps of 1024 make 65536, one full turn. On a circle of radius 1000 the obstacles
        // stand about 98 units apart, less than their radius of 100, so they overlap and leave no
        // gap for a tangent.
        const angle         a = static_cast<angle>(n * 1024);
        // The sine and cosine carry 14 fraction bits; multiplying before the shift keeps the
        // precision.
        const path_obstacle obstacle = standing_obstacle(origin.x + (1000 * cosine_of(a) >> 14),
                                                         origin.y + (1000 * sine_of(a) >> 14), 100);
        add_path_obstacle(&obstacle);
    }
    expect_steered(origin, {12000, 8000}, steering_unchanged, {12000, 8000});
}

// A unit standing in an obstacle: its radius is zeroed, and the second search
// then finds the way to the goal clear.
TEST_F(Pathfinding, AnObstacleTheUnitStandsInStopsCounting)
{
    const world_point2d origin = {8000, 8000};
    begin_path_obstacles(0, 0, 0);
    const path_obstacle obstacle = standing_obstacle(8150, 8000, 100);
    add_path_obstacle(&obstacle);
    // About 80 degrees off the obstacle's direction.
    expect_steered(origin, {8520, 10954}, steering_clear, {8520, 10954});
    // The radius is read from the list because steering changes the stored entry, while the local
    // obstacle is const and keeps its 100.
    EXPECT_EQ(get_path_obstacle(0)->radius, 0);
}

} // namespace

namespace unit_tests {
namespace {

// Fire on the fixture's map, for a unit whose body has a chosen fire damage
// multiplier (damage index 4).
class PathfindingThroughFire : public PlacedUnits
{
  protected:
    void SetUp() override
    {
        // The base fixture comes first, since the header and place used below belong to it.
        PlacedUnits::SetUp();
        header.mesh_flags |= mesh_flag_fire;
        initialize_fire();
        initialize_fire_for_new_map();
        unit = place(0, 2 * 512 + 256, 2 * 512 + 256);
    }
    void TearDown() override
    {
        // The fire goes before the base class takes down the map it was set up on.
        dispose_fire_for_map();
        PlacedUnits::TearDown();
    }
    static void set_burning(int32_t x, int32_t y)
    {
        // The casts are needed because braces do not accept a narrowing from int32_t to int16_t.
        const fire_cell_request request = {int16_t(x), int16_t(y), 0, -1, -1, -1};
        ASSERT_NE(new_fire_cell(&request), -1);
    }
    void set_fire_multiplier(tag body_tag, int16_t multiplier)
    {
        // A new definition is added on every call and the unit's object is pointed at it, so the
        // definition used before stays as it was. Each call in these tests brings its own tag.
        object_definition body = default_object_definition();
        body.damage_multipliers[4] = multiplier;
        get_object(get_monster(unit)->object)->definition_index =
            static_cast<int8_t>(add_object_definition(body_tag, body));
    }
    int16_t plan(world_point2d start, world_point2d goal)
    {
        // The search runs for the placed unit, whose body decides what fire costs. The query is
        // local, so only the returned index reaches the caller.
        path_query query = {0, wall_mask, 0, start, goal, 0, 0, 0, 0};
        return find_path(unit, &query);
    }
    int16_t unit = -1;
};

TEST_F(PathfindingThroughFire, FireCostsExtraAndClosesSegmentsUnlessTheUnitIsFireProof)
{
    // The burning cell lies in the middle of the straight line along row 10, so both the segment
    // test and the search have to deal with it.
    set_burning(10, 10);
    const world_point2d from = centre(5, 10), to = centre(15, 10);
    EXPECT_FALSE(segment_is_passable(&from, &to, unit, wall_mask));
    int16_t index = plan(from, to);
    ASSERT_GE(index, 0);
    EXPECT_NE(get_path(index)->next_point.y, to.y); // round the fire
    EXPECT_EQ(get_monster(unit)->goal.x, get_path(index)->next_point.x); // the unit's goal
    EXPECT_EQ(get_monster(unit)->goal.y, get_path(index)->next_point.y);

    // With a multiplier of 0 the same fire neither blocks the segment nor bends the path, which
    // now leads straight to the goal.
    set_fire_multiplier('fprf', 0);
    EXPECT_TRUE(segment_is_passable(&from, &to, unit, wall_mask));
    index = plan(from, to);
    ASSERT_GE(index, 0);
    EXPECT_EQ(get_path(index)->next_point.x, to.x);
    EXPECT_EQ(get_path(index)->next_point.y, to.y);

    // The flag without a fire burning on the cell costs nothing.
    set_fire_multiplier('fnot', 0x100);
    // The multiplier has just been set to a value other than 0, so the segment opens because the
    // fire is out and not because the unit is fire-proof.
    extinguish_fire_cell(10, 10);
    EXPECT_TRUE(segment_is_passable(&from, &to, unit, wall_mask));
}

// Costs of thousands per step would wrap 16 bits within a few cells and
// scramble the open list; the search still goes round the burning field.
TEST_F(PathfindingThroughFire, LargeFireSurchargesKeepTheOpenListInOrder)
{
    // The field covers columns 8 to 12 and rows 4 to 20. From row 12 the way round is nine rows
    // off on either side, through row 3 or row 21.
    for (int32_t y = 4; y <= 20; y++)
        for (int32_t x = 8; x <= 12; x++)
            set_burning(x, y);
    set_fire_multiplier('fbig', 0x7FFF);
    const int16_t index = plan(centre(5, 12), centre(15, 12));
    ASSERT_GE(index, 0);
    world_point2d corners[maximum_path_corners];
    const int32_t count = get_last_path_corners(corners);
    // Corners outside the field are not proof enough: a straight crossing would have the goal as
    // its only corner, and that lies outside too. One corner must therefore be above row 4 or
    // below row 20.
    bool round_the_field = false;
    for (int32_t i = 0; i < count; i++) {
        const int32_t x = corners[i].x >> 9, y = corners[i].y >> 9;
        EXPECT_FALSE(x >= 8 && x <= 12 && y >= 4 && y <= 20) << x << ", " << y;
        round_the_field |= y <= 3 || y >= 21;
    }
    EXPECT_TRUE(round_the_field);
}

} // namespace
} // namespace unit_tests
