// Visibility: the three sight discs row by row, stamps at the map's edge,
// the swap with limited visibility off and on, and whose units give sight.
#include "units/monster_visibility.h"

#include "units/units_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace unit_tests;

// Half-widths of the discs' rows for |dy| = 0, 1, ... R: the outer disc and
// the inner one (0: the row has no inside).
struct disc_rows
{
    int16_t              inner_radius, outer_radius;
    std::vector<int16_t> outer, inner;
};

const disc_rows golden_discs[number_of_visibility_stamps] = {
    {20, 22,
     {22, 22, 22, 22, 22, 22, 22, 22, 22, 21, 21, 20, 20, 19, 18, 17, 17, 15, 14, 13, 11, 9, 7},
     {20, 20, 20, 20, 20, 20, 20, 20, 19, 19, 18, 18, 17, 16, 16, 15, 14, 12, 11, 9, 0, 0, 0}},
    {26, 28,
     {28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 27, 27, 26, 26, 25,
      25, 24, 23, 23, 22, 21, 20, 19, 18, 16, 15, 13, 11, 8},
     {26, 26, 26, 26, 26, 26, 26, 26, 26, 25, 25, 25, 24, 24, 23,
      22, 22, 21, 20, 19, 18, 17, 16, 14, 12, 10, 0, 0, 0}},
    {10, 12, {12, 12, 12, 12, 12, 12, 12, 11, 10, 9, 8, 7, 5}, {10, 10, 10, 10, 10, 10, 9, 8, 8, 6, 0, 0, 0}},
};

class Visibility : public ListedUnits
{
  protected:
    void SetUp() override
    {
        ListedUnits::SetUp();
        resolve_unit_marker(&palette[1]);
        // The small disc (radius 12), so that units far apart stay apart.
        get_monster_definition(get_unit_definition(palette[0].definition_index)->monster_definition_index)
            ->visibility_stamp = 2;
        allocate_visibility_buffers();
    }
    void TearDown() override
    {
        dispose_visibility_buffers();
        ListedUnits::TearDown();
    }
    static void set_limited(bool limited)
    {
        if (limited)
            current_game_data->game_flags |= game_flag_limited_visibility;
        else
            current_game_data->game_flags &= ~game_flag_limited_visibility;
    }
    // The palette entries of the local team and of the other one (both of
    // the same kind).
    int16_t local_entry() const { return palette[0].team == get_local_team_index() ? 0 : 1; }
    int16_t other_entry() const { return static_cast<int16_t>(1 - local_entry()); }
    static int16_t front(int32_t x, int32_t y)
    {
        return get_visibility_value(get_front_visibility_buffer(), x, y);
    }
};

TEST_F(Visibility, TheDiscsRowsHaveTheirWidthsAndValues)
{
    for (int16_t stamp = 0; stamp < number_of_visibility_stamps; ++stamp) {
        const disc_rows& disc = golden_discs[stamp];
        const int16_t    radius = disc.outer_radius;
        for (int16_t row = 0; row <= 2 * radius; ++row) {
            SCOPED_TRACE(testing::Message() << "stamp " << stamp << " row " << row);
            const int16_t half = disc.outer[size_t(std::abs(row - radius))];
            const int16_t inner = disc.inner[size_t(std::abs(row - radius))];
            int16_t       first = -1;
            uint8_t       values[64] = {};
            ASSERT_EQ(read_visibility_stamp_row(stamp, row, &first, values), 2 * half + 1);
            EXPECT_EQ(first, radius - half);
            for (int16_t column = 0; column <= 2 * half; ++column) {
                int16_t dx = static_cast<int16_t>(std::abs(column - half));
                EXPECT_EQ(values[column], inner > 0 && dx <= inner ? 3 : 1) << column;
            }
        }
        EXPECT_EQ(read_visibility_stamp_row(stamp, static_cast<int16_t>(2 * radius + 1), nullptr,
                                            nullptr),
                  -1);
    }
}

TEST_F(Visibility, AStampAtTheEdgeMarksOnlyCellsOnTheMap)
{
    set_limited(true);
    // Stamp 2 (radius 12) in both corners: the rest of each disc lies off
    // the map, where nothing may be written.
    mark_visibility_at_cell(2, 0, 0);
    mark_visibility_at_cell(2, 31, 31);
    mark_visibility_at_cell(2, -5, 40);
    swap_visibility_buffers();
    EXPECT_EQ(front(0, 0), 3);
    EXPECT_EQ(front(10, 0), 3);
    EXPECT_EQ(front(12, 0), 1);
    EXPECT_EQ(front(13, 0), 0);
    EXPECT_EQ(front(31, 31), 3);
    EXPECT_EQ(front(19, 31), 1);
    EXPECT_EQ(front(18, 31), 0);
    EXPECT_EQ(front(16, 16), 0);
    EXPECT_EQ(get_visibility_value(get_permanent_visibility_buffer(), 31, 20), 1);
    int16_t x = -1, y = -1;
    get_visibility_center(&x, &y);
    EXPECT_EQ(x, (0 + 31 - 5) / 3);
    EXPECT_EQ(y, (0 + 31 + 40) / 3);
}

TEST_F(Visibility, WithLimitedVisibilityOffEveryCellIsSeenOnceTheMapStarts)
{
    set_limited(false);
    initialize_visibility_for_new_map();
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            ASSERT_EQ(front(x, y), 3);
            ASSERT_EQ(get_visibility_value(get_permanent_visibility_buffer(), x, y), 3);
        }
}

TEST_F(Visibility, WithoutAUnitOfTheLocalTeamTheBuffersAndCentreStay)
{
    set_limited(true);
    mark_visibility_at_cell(0, 8, 9);
    swap_visibility_buffers();
    const uint32_t* seen = get_front_visibility_buffer();
    ASSERT_EQ(front(8, 9), 3);
    place_at_cell(other_entry(), 30, 30);
    for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit)
        mark_monster_visibility(unit);
    swap_visibility_buffers();
    EXPECT_EQ(get_front_visibility_buffer(), seen);
    EXPECT_EQ(front(8, 9), 3);
    EXPECT_EQ(front(30, 30), 0);
    int16_t x = -1, y = -1;
    get_visibility_center(&x, &y);
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 9);
}

TEST_F(Visibility, OnlyTheLocalTeamAndMarkersWithFlag8GiveSight)
{
    set_limited(true);
    current_game_data->game_flags |= game_flag_alliances_may_change;
    set_team_alliance(1, 0, 1);
    set_team_alliance(0, 1, 1);
    int16_t ally = place_at_cell(other_entry(), 4, 4);
    int16_t own = place_at_cell(local_entry(), 27, 4);
    place_at_cell(other_entry(), 4, 27, unit_marker_flag_starts_out_of_play);
    ASSERT_NE(ally, -1);
    ASSERT_NE(own, -1);
    ASSERT_NE(markers.back().created_index, -1);
    for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit)
        mark_monster_visibility(unit);
    swap_visibility_buffers();
    EXPECT_EQ(front(4, 4), 0);   // an allied team's unit
    EXPECT_EQ(front(27, 4), 3);  // the local team's
    EXPECT_EQ(front(4, 27), 3);  // out of play, but its marker watches
    // A unit that gives no sight stamps nothing.
    get_monster(own)->flags2 |= monster_flag2_no_sight;
    get_monster(markers.back().created_index)->flags2 |= monster_flag2_no_sight;
    const uint32_t* seen = get_front_visibility_buffer();
    for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit)
        mark_monster_visibility(unit);
    swap_visibility_buffers();
    EXPECT_EQ(get_front_visibility_buffer(), seen); // nothing stamped: nothing swapped
}

} // namespace
