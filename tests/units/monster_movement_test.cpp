// Unit movement: the direction mask over both diagonal parities on a small
// mesh built in memory; which units may pass each other, and the units
// replanned round a changed cell, on units placed from markers.
#include "units/monster_movement.h"
#include "units_fixture.h"
#include "world/mesh.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Points the world's mesh at memory owned by the test, closes one triangle at a time and compares
// the direction mask for a point in or beside it. The second half swaps that mesh for the
// placed-units fixture: it overwrites flags, action and target on two units and asks whether they
// may pass, then closes a cell and reads back what the update wrote. Both halves work on global
// mesh state, so setup has to come before any cell or unit is touched.
class MonsterMovement : public testing::Test
{
  protected:
    void SetUp() override
    {
        // One block each way has to match the 32 * 32 cells allocated below.
        header.width_blocks = header.height_blocks = 1;
        set_mesh_for_writing(&header, cells.data(), nullptr);
    }

    // The mesh holds pointers into this fixture's members, so they are withdrawn before the
    // fixture is destroyed; otherwise the next user of the mesh would find dangling pointers.
    void TearDown() override { set_mesh_for_writing(nullptr, nullptr, nullptr); }

    mesh_header            header = {};
    std::vector<mesh_cell> cells = std::vector<mesh_cell>(32 * 32, mesh_cell{0, 0, 0, -1, 0, -1});
};

struct direction_case
{
    const char* name;
    int32_t     cell_x, cell_y; // the point stands in this cell's middle
    int32_t     closed_x, closed_y;
    bool        closed_high; // the first triangle (high nibble), else the second
    uint8_t     mask;
};

// Parity is that of x + y: (10, 10) is 0, (11, 10) is 1. Bits 0x01 and 0x02 are the cell's own
// triangles, 0x10, 0x20, 0x40 and 0x80 the north, west, south and east neighbours. A neighbour
// counts through the triangle that shares the edge, so the north and south cases switch nibbles
// with the parity while west stays low and east stays high.
TEST_F(MonsterMovement, DirectionMaskOverBothParities)
{
    const direction_case cases[] = {
        {"own first, parity 0", 10, 10, 10, 10, true, 0x01},
        {"own second, parity 0", 10, 10, 10, 10, false, 0x02},
        {"north high, parity 0", 10, 10, 10, 9, true, 0x10},
        {"north low, parity 0", 10, 10, 10, 9, false, 0x00},
        {"west low, parity 0", 10, 10, 9, 10, false, 0x20},
        {"west high, parity 0", 10, 10, 9, 10, true, 0x00},
        {"south low, parity 0", 10, 10, 10, 11, false, 0x40},
        {"south high, parity 0", 10, 10, 10, 11, true, 0x00},
        {"east high, parity 0", 10, 10, 11, 10, true, 0x80},
        {"east low, parity 0", 10, 10, 11, 10, false, 0x00},
        {"own first, parity 1", 11, 10, 11, 10, true, 0x01},
        {"own second, parity 1", 11, 10, 11, 10, false, 0x02},
        {"north low, parity 1", 11, 10, 11, 9, false, 0x10},
        {"north high, parity 1", 11, 10, 11, 9, true, 0x00},
        {"west low, parity 1", 11, 10, 10, 10, false, 0x20},
        {"south high, parity 1", 11, 10, 11, 11, true, 0x40},
        {"south low, parity 1", 11, 10, 11, 11, false, 0x00},
        {"east high, parity 1", 11, 10, 12, 10, true, 0x80},
        {"a diagonal neighbour is not looked at", 10, 10, 11, 11, true, 0x00},
        {"a point off the map is clamped to cell 1", -4000, 1, 1, 1, true, 0x01},
        {"a point past the last cell is clamped to 30", 31, 31, 30, 30, false, 0x02},
    };
    for (const direction_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case closes a single triangle, so the one left by the case before must be opened
        // again.
        for (auto& cell : cells)
            cell.flags_and_types = 0x00;
        get_mesh_cell(c.closed_x, c.closed_y)->flags_and_types = c.closed_high ? 0x50 : 0x05;
        const world_point2d point = {c.cell_x * 512 + 256, c.cell_y * 512 + 256};
        // The first argument is a set of closed terrain types, one bit per type: bit 5 matches the
        // 5 written into the nibble, while bit 4 below matches nothing and gives 0.
        EXPECT_EQ(get_monster_direction_mask(1 << 5, &point), c.mask);
        EXPECT_EQ(get_monster_direction_mask(1 << 4, &point), 0);
    }
}

} // namespace

namespace unit_tests {
namespace {

// Two allies of team 0 and an enemy of team 1 on the fixture's flat mesh.
class UnitPassing : public PlacedUnits
{
  protected:
    void SetUp() override
    {
        // The base setup builds the world that place() needs, so it runs first.
        PlacedUnits::SetUp();
        ally = place(0, 5000, 6000);
        other_ally = place(2, 5600, 6000);
        enemy = place(1, 9000, 9000);
    }
    int16_t ally = -1, other_ally = -1, enemy = -1;
};

TEST_F(UnitPassing, AlliesPassUnlessAttackingOrClosingOnEachOther)
{
    struct passing_case
    {
        const char* name;
        uint32_t    first_flags;
        int8_t      first_action;
        // -1 is no target and -2 stands for the second unit, whose index is not known until it has
        // been placed.
        int16_t     first_target;
        int8_t      second_action;
        bool        enemy_second;
        bool        may_pass;
    };
    const passing_case cases[] = {
        {"idle allies", 0, 1, -1, 1, false, true},
        {"an enemy", 0, 1, -1, 1, true, false},
        {"the first attacks a point", 0x11, 1, -1, 1, false, false},
        {"the first approaches with no target unit", 0, 6, -1, 1, false, false},
        {"the second attacks; the first targets a third unit", 0x8, 1, 40, 8, false, true},
        {"the second attacks; the first targets it", 0x8, 1, -2, 8, false, false},
        {"walking allies", 0, 4, -1, 4, false, true},
    };
    for (const passing_case& c : cases) {
        SCOPED_TRACE(c.name);
        const int16_t second = c.enemy_second ? enemy : other_ally;
        // The units are placed once for all cases, so every field a case depends on is written
        // again here.
        monster_data* first = get_monster(ally);
        first->flags = c.first_flags;
        first->action = c.first_action;
        first->target_unit = c.first_target == -2 ? second : c.first_target;
        get_monster(second)->action = c.second_action;
        get_monster(second)->flags = 0;
        EXPECT_EQ(monsters_may_pass(ally, second), c.may_pass);
    }
    EXPECT_FALSE(monsters_may_pass(ally, -1));
}

TEST_F(UnitPassing, AChangedCellReplansTheUnitsAroundIt)
{
    // Terrain 3 is closed to the fixture's kind: close the cell east of the
    // first unit (5000, 6000 lies in cell 9, 11).
    get_mesh_cell(10, 11)->flags_and_types = 0x33;
    // Cleared so that whatever the checks below find was set by the update and not left over from
    // placement.
    for (int16_t unit : {ally, other_ally, enemy}) {
        get_monster(unit)->flags = 0;
        get_monster(unit)->direction_mask = 0;
    }
    update_monster_move_masks_near_cell(10, 11);
    EXPECT_EQ(get_monster(ally)->flags & monster_flag_plan_movement, monster_flag_plan_movement);
    EXPECT_EQ(get_monster(ally)->direction_mask, 0x80); // the east neighbour
    EXPECT_EQ(get_monster(other_ally)->flags & monster_flag_plan_movement,
              monster_flag_plan_movement); // in (10, 11) itself
    // Both nibbles of 0x33 are closed, giving 0x01 | 0x02; the open neighbours add nothing.
    EXPECT_EQ(get_monster(other_ally)->direction_mask, 0x03);
    // (9000, 9000) lies in cell (17, 17), too far from (10, 11) to be replanned.
    EXPECT_EQ(get_monster(enemy)->flags, 0u);
}

} // namespace
} // namespace unit_tests
