// The scenery of the demo map as vosk2-mkdata writes it: groves of swaying
// trees, two blocking rocks, the barrel in the first hut, the lever at the
// gate and the map's wind; the bomb chain on the first tick destroys the
// near rock, the barrel and the lever.
#include "demo_map_fixture.h"

#include "game/game_data.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace object_tests {
namespace {

using cell_set = std::set<std::pair<int32_t, int32_t>>;

class DemoScenery : public DemoMapTest
{
  protected:
    static int32_t count_scenery(tag definition)
    {
        const int16_t index = find_definition_index(&scenery_definition_group, definition);
        int32_t       count = 0;
        for (int16_t n = 0; n < maximum_objects; n++)
            if (const object_data* object = get_object(n))
                count += object->owner_kind == object_owner_scenery && object->owner_index == index;
        return count;
    }

    // The blocked cells around the rocks, north of the bombs (the map's
    // wall, the huts' and the gate's lie elsewhere).
    static cell_set blocked_cells()
    {
        cell_set blocked;
        for (int32_t y = 44; y < 53; y++)
            for (int32_t x = 57; x < 60; x++)
                if ((get_mesh_cell(x, y)->flags_and_types & 0xFF) == 0xEE)
                    blocked.insert({x, y});
        return blocked;
    }

    static cell_set square(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        cell_set cells;
        for (int32_t y = y0; y <= y1; y++)
            for (int32_t x = x0; x <= x1; x++)
                cells.insert({x, y});
        return cells;
    }

    static void run_ticks(int32_t ticks)
    {
        for (int32_t tick = 0; tick < ticks; tick++) {
            update_projectiles();
            update_explosions();
            update_model_effects();
            update_animated_scenery();
            update_wind();
            update_model_animations();
            current_game_data->game_time++;
        }
    }
};

TEST_F(DemoScenery, TheMarkersPlaceGrovesRocksTheBarrelAndTheLever)
{
    EXPECT_EQ(count_scenery('tree'), 10); // the eleventh only in harder games
    EXPECT_EQ(count_scenery('rock'), 2);
    EXPECT_EQ(count_scenery('barl'), 1);
    EXPECT_EQ(count_scenery('levr'), 1);
    int32_t entries = 0;
    for (int16_t n = 0; n < maximum_animated_scenery; n++)
        entries += get_animated_scenery(n) != nullptr;
    EXPECT_EQ(entries, 10);
    cell_set rocks = square(57, 50, 59, 52);
    const cell_set far_rock = square(57, 48, 59, 50);
    rocks.insert(far_rock.begin(), far_rock.end());
    EXPECT_EQ(blocked_cells(), rocks);
    ASSERT_NE(get_wind_vector(), nullptr);
    EXPECT_EQ(get_wind_vector()->k, 0);
}

TEST_F(DemoScenery, TheBombChainOpensTheNearRocksCellsRecoloursTheHutAndOpensTheGate)
{
    const int16_t hut = get_cell_model(56, 51);
    ASSERT_NE(hut, -1);
    EXPECT_EQ(get_model(hut)->permutation, 0);
    const model_data* closed = get_model(get_cell_model(59, 53)); // the lever's cell
    ASSERT_NE(closed, nullptr);
    const int16_t         gate = closed->animation_index;
    model_animation_data* animated = get_model_animation(gate);
    ASSERT_NE(animated, nullptr);
    EXPECT_EQ(animated->playing, 0);
    EXPECT_EQ(get_mesh_cell(59, 53)->flags_and_types & 0xFF, 0xEE);
    run_ticks(1);
    // The broken lever set the gate going: open at once, its cells walkable.
    EXPECT_EQ(animated->frame, 1);
    EXPECT_EQ(get_model(animated->model_index)->definition_index,
              find_definition_index(&model_definition_group, 'gato'));
    for (const auto& [x, y] : square(59, 53, 60, 54))
        EXPECT_NE(get_mesh_cell(x, y)->flags_and_types & 0xFF, 0xEE) << x << "," << y;
    EXPECT_EQ(count_scenery('rock'), 1);
    EXPECT_EQ(count_scenery('barl'), 0);
    EXPECT_EQ(count_scenery('levr'), 0); // a broken stump, no longer scenery
    EXPECT_EQ(count_scenery('tree'), 10);
    EXPECT_EQ(blocked_cells(), square(57, 48, 59, 50)); // the shared row stays
    for (const auto& [x, y] : square(57, 51, 59, 52))
        EXPECT_EQ(get_mesh_cell(x, y)->flags_and_types & 0xFF, 0x66) << x << "," << y;
    EXPECT_EQ(get_model(hut)->permutation, 1);
    EXPECT_EQ(get_model(hut)->permutation_drawn, 1);
    run_ticks(1);
    EXPECT_EQ(get_model_effect(0), nullptr); // the zero-length effect is over
    EXPECT_EQ(get_model(hut)->permutation, 1);
}

TEST_F(DemoScenery, TreesSwayAndSparksDriftWithTheWind)
{
    std::set<int32_t> frames;
    for (int32_t tick = 0; tick < 40; tick++) {
        int16_t sequence, frame;
        ASSERT_TRUE(get_animated_scenery_frame(0, &sequence, &frame));
        frames.insert(frame);
        run_ticks(1);
    }
    EXPECT_EQ(frames.size(), 4u);
    const projectile_definition* spark =
        get_projectile_definition(find_definition_index(&projectile_definition_group, 'sprk'));
    ASSERT_NE(spark, nullptr);
    EXPECT_TRUE(spark->flags & projectile_carried_by_wind);
}

} // namespace
} // namespace object_tests
