// Unit movement on small meshes built in memory: the direction mask over
// both diagonal parities.
#include "units/monster_movement.h"
#include "world/mesh.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class MonsterMovement : public testing::Test
{
  protected:
    void SetUp() override
    {
        header.width_blocks = header.height_blocks = 1;
        set_mesh_for_writing(&header, cells.data(), nullptr);
    }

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
        for (auto& cell : cells)
            cell.flags_and_types = 0x00;
        get_mesh_cell(c.closed_x, c.closed_y)->flags_and_types = c.closed_high ? 0x50 : 0x05;
        const world_point2d point = {c.cell_x * 512 + 256, c.cell_y * 512 + 256};
        EXPECT_EQ(get_monster_direction_mask(1 << 5, &point), c.mask);
        EXPECT_EQ(get_monster_direction_mask(1 << 4, &point), 0);
    }
}

} // namespace
