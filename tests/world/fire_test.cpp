// Fire and mirror groups on the flat test map: the chances by terrain, the
// guards that draw nothing, the spreading generations, the fixed burning
// time whatever becomes of the flame mirror, the full array, and the mirror
// groups' fades, life, decals and templates.
#include "world/fire.h"

#include "objects_fixture.h"

#include "base/errors.h"
#include "game/game_data.h"
#include "world/local_projectile_groups.h"
#include "world/mirror_groups.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace object_tests {
namespace {

// Gives each test its own zeroed game_data, so game_time starts at 0 and moves only through
// run_tick. The global pointer is borrowed and has to be put back afterwards.
class Fire : public WorldTest
{
  protected:
    game_data  game = {};
    game_data* previous_game = nullptr;

    void SetUp() override
    {
        WorldTest::SetUp();
        previous_game = current_game_data;
        current_game_data = &game;
        // Without this flag new_fire_cell returns -1 and starting a fire does nothing, so each
        // test below would have no fire to look at.
        header.mesh_flags = mesh_flag_fire;
        initialize_fire();
        initialize_fire_for_new_map();
    }

    void TearDown() override
    {
        // The fire state is released while the test's game data and map are still in place, and
        // only then are the pointer and the base fixture undone.
        dispose_fire_for_map();
        current_game_data = previous_game;
        WorldTest::TearDown();
    }

    void set_all_terrain(uint8_t type)
    {
        for (mesh_cell& cell : cells)
            set_mesh_cell_terrain_types(&cell, type);
    }

    static int16_t count_fire_cells()
    {
        int16_t count = 0;
        for (int16_t index = 0; index < maximum_fire_cells; index++)
            count += get_fire_cell(index) != nullptr;
        return count;
    }

    // Both updates see the time before it is advanced, so a cell put out in this call went out at
    // the old game_time. The timing checks below rely on that.
    void run_tick()
    {
        update_fire();
        update_mirror_groups();
        game.game_time++;
    }
};

TEST_F(Fire, ChancesFollowTheTerrainOfBothTriangles)
{
    struct chance_case
    {
        uint8_t  types; // first triangle high nibble
        uint16_t ignition, spread;
    };
    // Two different triangles give the average of their chances: 0x40 pairs 65535 with 0, giving
    // 32767 after truncation, and 32768 with 0, giving 16384. Type 5 catches but does not spread.
    const chance_case cases[] = {
        {0x00, 0, 0},         {0x33, 0, 0},         {0xAA, 0, 0},
        {0x44, 65535, 32768}, {0x55, 65535, 0},     {0x99, 65535, 32768},
        {0xFF, 65535, 32768}, {0x40, 32767, 16384}, {0xE6, 65535, 32768},
    };
    for (const chance_case& c : cases) {
        cells[0].flags_and_types = c.types;
        EXPECT_EQ(get_cell_ignition_chance(0, 0), c.ignition) << int(c.types);
        EXPECT_EQ(get_cell_spread_chance(0, 0), c.spread) << int(c.types);
    }
    // Cells off the map have chance 0 instead of reading outside the array. The map has 32 cells a
    // side, so 32 is the first index past the edge.
    EXPECT_EQ(get_cell_ignition_chance(-1, 0), 0);
    EXPECT_EQ(get_cell_spread_chance(0, 32), 0);
}

TEST_F(Fire, StartingDrawsNothingOnABurningCellNearAModelOffTheMapOrWithoutFire)
{
    set_all_terrain(6);
    // Cells are indexed x + y * cells_per_side, so the model stands at (5, 6). It touches (4, 5)
    // only diagonally, which shows that the guard looks at corner neighbours too.
    cells[size_t(5 + 6 * cells_per_side)].model_index = 0; // beside (4, 5)
    const fire_cell_request burning = {20, 20, 0, -1, -1, -1};
    ASSERT_NE(new_fire_cell(&burning), -1);
    // An unchanged seed shows that a refused start returns before drawing. A stray draw would
    // shift every later random result.
    const uint32_t seed = get_random_seed();
    // In order: next to the model, already burning, then off the map on the low side and at the
    // first index past each high side.
    for (const auto& [x, y] : {std::pair{4, 5}, {20, 20}, {-1, 3}, {32, 3}, {3, 32}}) {
        start_fire_at_cell(-1, -1, -1, int16_t(x), int16_t(y));
        EXPECT_EQ(get_random_seed(), seed) << x << ", " << y;
    }
    EXPECT_EQ(count_fire_cells(), 1);

    // The corner cells have a clamped block and catch.
    start_fire_at_cell(-1, -1, -1, 0, 0);
    start_fire_at_cell(-1, -1, -1, 31, 31);
    EXPECT_TRUE(cell_is_burning(0, 0));
    EXPECT_TRUE(cell_is_burning(31, 31));

    // Stone (type 0) takes its one draw and never catches.
    set_mesh_cell_terrain_types(&cells[size_t(10 + 10 * cells_per_side)], 0);
    // A chance of 0 is still tested against a draw, unlike the guards above, so the seed moves by
    // exactly one step.
    const uint32_t before = get_random_seed();
    start_fire_at_cell(-1, -1, -1, 10, 10);
    EXPECT_EQ(replay_draws(before).draws.size(), 1u);
    EXPECT_FALSE(cell_is_burning(10, 10));

    // A map that does not allow fire does nothing.
    dispose_fire_for_map();
    // The earlier fire was disposed of first, so the cell at (20, 20) must no longer burn once the
    // map is set up again without the flag.
    header.mesh_flags = 0;
    initialize_fire_for_new_map();
    const uint32_t quiet = get_random_seed();
    start_fire_at_cell(-1, -1, -1, 15, 15);
    EXPECT_EQ(new_fire_cell(&burning), -1);
    update_fire();
    EXPECT_EQ(get_random_seed(), quiet);
    EXPECT_FALSE(cell_is_burning(20, 20));
}

TEST_F(Fire, ANewCellDrawsLifeFlameAndSmokeInThatOrder)
{
    const fire_cell_request request = {7, 8, 43690, 3, 4, 5};
    const uint32_t          seed = get_random_seed();
    const int16_t           index = new_fire_cell(&request);
    // Replays the generator from the saved seed up to its present state, which recovers the draws
    // new_fire_cell made and their order.
    const random_replay     replay = replay_draws(seed);
    ASSERT_TRUE(replay.matched);
    ASSERT_EQ(replay.draws.size(), 3u);
    const fire_cell_data* cell = get_fire_cell(index);
    ASSERT_NE(cell, nullptr);
    // The first draw decides the life. It is a 16-bit value, so the added part runs from 0 to 119
    // and the life from 90 to 209; a draw of 32768 adds 60 and gives 150.
    EXPECT_EQ(cell->life, 90 + ((int32_t{replay.draws[0]} * 15) >> 13));
    EXPECT_EQ(cell->intensity, 43690);
    EXPECT_EQ(cell->owner_definition, 3);
    EXPECT_EQ(cell->owner, 4);
    EXPECT_EQ(cell->owner_identifier, 5);
    EXPECT_TRUE(get_cell_flags(get_mesh_cell(7, 8)) & cell_flag_burning);
}

// Every cell of a grass field catches from its neighbours; the fire goes
// at most three generations from where it started and each cell burns for
// 300 ticks and its life, then goes out leaving the flag.
TEST_F(Fire, SpreadsThreeGenerationsAndEachCellBurnsItsFixedTime)
{
    set_all_terrain(6);
    // Each generation loses 21845, so full intensity runs 65535, 43690, 21845, 0, which is three
    // steps away from the start.
    const fire_cell_request start = {16, 16, 65535, -1, -1, -1};
    ASSERT_NE(new_fire_cell(&start), -1);
    std::map<std::pair<int, int>, std::pair<int32_t, int32_t>> burnt; // ignition, life
    std::map<std::pair<int, int>, int32_t>                    out;
    std::map<std::pair<int, int>, uint16_t>                   intensity;
    // A cell burns at most 300 + 209 = 509 ticks, so four generations in a row need about 2036 and
    // 3000 leaves room for all of them to go out.
    for (int32_t tick = 0; tick < 3000; tick++) {
        // Cells are recorded before the tick, since a cell that goes out during it can no longer
        // be read afterwards.
        for (int16_t index = 0; index < maximum_fire_cells; index++)
            if (const fire_cell_data* cell = get_fire_cell(index)) {
                burnt[{cell->cell_x, cell->cell_y}] = {cell->ignition_tick, cell->life};
                intensity[{cell->cell_x, cell->cell_y}] = cell->intensity;
            }
        // Taken before run_tick advances the clock, so it is the time the updates themselves
        // worked with.
        const int32_t time = game.game_time;
        run_tick();
        for (const auto& [cell, when] : burnt)
            if (!out.count(cell) && !cell_is_burning(int16_t(cell.first), int16_t(cell.second)))
                out[cell] = time;
    }
    EXPECT_EQ(count_fire_cells(), 0);
    // Without this the loop below would pass even if the fire never left its first cell.
    ASSERT_GT(burnt.size(), 1u);
    for (const auto& [cell, when] : burnt) {
        const int distance = std::abs(cell.first - 16) + std::abs(cell.second - 16);
        EXPECT_LE(distance, 3);
        // This is an upper bound, not an equality, because a cell may catch by a detour and then
        // starts weaker than its distance suggests.
        EXPECT_LE(intensity[cell], 65535 - 21845 * distance);
        // A cell that never went out has no entry, so operator[] yields 0 and the check fails, as
        // the right side is at least 390.
        EXPECT_EQ(out[cell], when.first + 300 + when.second);
        EXPECT_GE(when.second, 90);
        EXPECT_LE(when.second, 209);
        EXPECT_TRUE(get_cell_flags(get_mesh_cell(cell.first, cell.second)) & cell_flag_burning);
    }
    // A burnt cell never burns again.
    start_fire_at_cell(-1, -1, -1, 16, 16);
    EXPECT_FALSE(cell_is_burning(16, 16));
}

TEST_F(Fire, AFullArrayWarnsAndKeepsTheFlag)
{
    for (int16_t n = 0; n < maximum_fire_cells; n++) {
        // The x values stay below 16, so the cells are distinct and (20, 20) is still unused for
        // the extra request.
        const fire_cell_request request = {int16_t(n % 16), int16_t(n / 16), 0, -1, -1, -1};
        ASSERT_NE(new_fire_cell(&request), -1);
    }
    const fire_cell_request extra = {20, 20, 0, -1, -1, -1};
    testing::internal::CaptureStderr();
    EXPECT_EQ(new_fire_cell(&extra), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("new_fire_cell failed!"),
              std::string::npos);
    // The flag is set even though no slot was found, so a cell can carry cell_flag_burning without
    // burning. Use cell_is_burning to ask whether a fire is active.
    EXPECT_TRUE(get_cell_flags(get_mesh_cell(20, 20)) & cell_flag_burning);
    EXPECT_FALSE(cell_is_burning(20, 20));
    // The failure above leaves an error pending, which is cleared so that it does not outlast this
    // test.
    clear_error();
}

// ---- Mirror groups ----

class MirrorGroups : public Fire
{
  protected:
    // The group that the mirrors refer to. It is made again for each test, and deleting it frees
    // its mirrors.
    int16_t template_group = -1;

    void SetUp() override
    {
        Fire::SetUp();
        local_projectile_group_definition definition = local_group_record();
        definition.count = 0;
        local_projectile_group_request request = {};
        request.definition = add_local_group_definition('tmpl', definition);
        request.flags = local_group_request_invisible;
        request.point = {8192, 8192, 0};
        request.followed_object = request.source_object = -1;
        request.opacity = 0xFFFF;
        request.color_table = -1;
        template_group = new_local_projectile_group(&request);
        ASSERT_NE(template_group, -1);
    }

    // A life of -1 lasts until the mirror is stopped or its template deleted. The fades are given
    // in ticks.
    int16_t mirror(int32_t life, int16_t fade_in, int16_t fade_out)
    {
        const mirror_group_request request = {template_group, {1000, 1000, 0}, life, fade_in,
                                              fade_out};
        return new_mirror_group(&request);
    }
};

TEST_F(MirrorGroups, FadeInLiveFadeOutAndEnd)
{
    struct fade_case
    {
        int32_t                life;
        int16_t                fade_in, fade_out;
        std::vector<int16_t>   states;    // after each tick
        std::vector<uint16_t>  opacities; // after each tick
    };
    // State 0 fades in, 1 is live, 2 fades out and -1 means freed. In the first case life 1 gives
    // two live ticks, a third enters state 2 at full opacity, the fourth drops 65534 by 32768 to
    // 32766, and the fifth frees the mirror. With no fade-out, state 2 still lasts one tick.
    const fade_case cases[] = {
        {1, 0, 2, {1, 1, 2, 2, -1}, {65534, 65534, 65534, 32766, 0}},
        {0, 2, 0, {0, 1, 2, -1}, {32767, 65534, 65534, 0}},
        {-1, 1, 1, {1, 1, 1, 1, 1}, {65534, 65534, 65534, 65534, 65534}},
    };
    for (const fade_case& c : cases) {
        const int16_t index = mirror(c.life, c.fade_in, c.fade_out);
        ASSERT_NE(index, -1);
        for (size_t tick = 0; tick < c.states.size(); tick++) {
            update_mirror_groups();
            const mirror_group_data* group = get_mirror_group(index);
            // A freed mirror has no state or opacity to read, so the loop moves on; the 0 in the
            // opacity column just fills the row.
            if (c.states[tick] == -1) {
                EXPECT_EQ(group, nullptr) << c.life << " tick " << tick;
                continue;
            }
            ASSERT_NE(group, nullptr) << c.life << " tick " << tick;
            EXPECT_EQ(group->state, c.states[tick]) << c.life << " tick " << tick;
            EXPECT_EQ(group->opacity, c.opacities[tick]) << c.life << " tick " << tick;
        }
        // Only the endless case still has a mirror here. Deleting by template removes it at once,
        // so the next case starts with none.
        stop_mirror_group(index);
        delete_mirror_groups_of(template_group);
    }
}

TEST_F(MirrorGroups, StoppingFadesOutAndDeletingTheTemplateFreesItsMirrors)
{
    const int16_t stopped = mirror(-1, 0, 3);
    const int16_t kept = mirror(-1, 0, 3);
    update_mirror_groups();
    stop_mirror_group(stopped);
    for (int tick = 0; tick < 3; tick++)
        update_mirror_groups();
    EXPECT_EQ(get_mirror_group(stopped), nullptr);
    ASSERT_NE(get_mirror_group(kept), nullptr);
    // No tick follows, so the mirror is freed immediately, without going through its three-tick
    // fade-out.
    delete_local_projectile_group(template_group);
    EXPECT_EQ(get_mirror_group(kept), nullptr);

    // A mirror of no template lives on harmlessly and stamps nothing.
    const mirror_group_request orphan = {-1, {0, 0, 0}, 2, 0, 0};
    const int16_t index = new_mirror_group(&orphan);
    ASSERT_NE(index, -1);
    const world_point3d offset = {0, 0, 0};
    stamp_mirror_group_decals(-1, &offset);
    // Life 2 without fades takes exactly five ticks: three live, one in state 2, and one that
    // frees the mirror.
    for (int tick = 0; tick < 5; tick++)
        update_mirror_groups();
    EXPECT_EQ(get_mirror_group(index), nullptr);
}

TEST_F(MirrorGroups, EachStampsAtMostSevenDecalsOnlyWithADecalSequence)
{
    const int16_t index = mirror(-1, 0, 0);
    const world_point3d offset = {10, 20, 0};
    stamp_mirror_group_decals(template_group, &offset);
    EXPECT_EQ(get_mirror_group(index)->decals_left, mirror_group_decals); // no decal sequence

    // The sequence is changed in the shared definition after the mirror was made, and the next
    // stamp already sees it. It is therefore looked up when stamping, not copied into the mirror.
    get_local_projectile_group_definition(get_local_projectile_group(template_group)->definition)
        ->decal_sequence = fade_sequence;
    // Ten stamps exceed the allowance of seven, so the counter has to stop at 0 instead of going
    // negative.
    for (int n = 0; n < 10; n++)
        stamp_mirror_group_decals(template_group, &offset);
    EXPECT_EQ(get_mirror_group(index)->decals_left, 0);
}

// Whatever happens to the flame mirror (none made for want of a template,
// or its template deleted early), the cell goes out on its own tick.
TEST_F(MirrorGroups, AFireCellGoesOutOnTimeWithOrWithoutItsFlame)
{
    const fire_cell_request request = {5, 5, 0, -1, -1, -1};
    const int16_t           index = new_fire_cell(&request);
    ASSERT_NE(index, -1);
    const int32_t end = get_fire_cell(index)->ignition_tick + 300 + get_fire_cell(index)->life;
    // The loop leaves game_time equal to end with the cell still burning. The cell goes out in the
    // update that runs at time end, which is the extra run_tick below.
    while (game.game_time < end) {
        run_tick();
        ASSERT_TRUE(cell_is_burning(5, 5)) << game.game_time;
    }
    run_tick();
    EXPECT_FALSE(cell_is_burning(5, 5));
}

} // namespace
} // namespace object_tests
