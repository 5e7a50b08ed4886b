// The projectiles of the demo map as vosk2-mkdata writes them: its markers
// place a rock tossed down the hill and a cluster of bomb items around a live
// bomb; the bomb's chain goes off on the first tick and the rock comes to
// rest as an item.
#include "demo_map_fixture.h"

#include "game/game_data.h"

#include <gtest/gtest.h>

namespace object_tests {
namespace {

class DemoProjectiles : public DemoMapTest
{
  protected:
    static int16_t definition_of(tag tag_id)
    {
        return find_definition_index(&projectile_definition_group, tag_id);
    }

    static int32_t count_items(int16_t definition)
    {
        int32_t count = 0;
        for (int16_t index = 0; index < maximum_objects; index++)
            if (const object_data* object = get_object(index))
                count += object->owner_kind == object_owner_item &&
                         object->owner_index == definition;
        return count;
    }

    static void run_ticks(int32_t ticks)
    {
        for (int32_t tick = 0; tick < ticks; tick++) {
            update_projectiles();
            update_explosions();
            current_game_data->game_time++;
        }
    }
};

TEST_F(DemoProjectiles, TheBombChainGoesOffAndTheRockComesToRest)
{
    int16_t bomb = definition_of('bomb'), rock = definition_of('rock'),
            spark = definition_of('sprk');
    ASSERT_NE(bomb, -1);
    ASSERT_NE(rock, -1);
    EXPECT_EQ(count_items(bomb), 6);
    EXPECT_EQ(count_projectiles(bomb), 1);
    EXPECT_EQ(count_projectiles(rock), 1);
    const marker_data* rock_marker = nullptr;
    marker_iterator    iterator;
    begin_marker_iteration(&iterator, marker_type_projectile, 0, -1);
    rock_marker = next_marker(&iterator);
    ASSERT_NE(rock_marker, nullptr);
    const int16_t       rock_object = rock_marker->created_index;
    const world_point3d start = get_object(rock_object)->position;
    EXPECT_EQ(get_object(rock_object)->identifier, rock_marker->identifier);

    run_ticks(1);
    EXPECT_EQ(count_items(bomb), 0);
    EXPECT_EQ(count_projectiles(bomb), 0);
    ASSERT_NE(spark, -1);
    EXPECT_GE(count_projectiles(spark), 7 * 4);

    run_ticks(300);
    EXPECT_EQ(count_projectiles(spark), 0);
    const object_data* object = get_object(rock_object);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->owner_kind, object_owner_item);
    EXPECT_EQ(object->owner_index, rock);
    EXPECT_GT(object->position.x, start.x + 300);
    EXPECT_LT(object->position.z, start.z);
}

} // namespace
} // namespace object_tests
