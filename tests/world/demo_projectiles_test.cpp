// The projectiles of the demo map as vosk2-mkdata writes them: its markers
// place a rock tossed down the hill and a cluster of bomb items around a live
// bomb; the bomb's chain goes off on the first tick and the rock comes to
// rest as an item.
#include "objects_fixture.h"

#include "game/game_data.h"
#include "game/players.h"
#include "platform/zorv_paths.h"
#include "support/demo_installation.h"
#include "support/environment.h"
#include "tags/string_lists.h"
#include "tags/tag_file_opening.h"
#include "world/markers.h"
#include "world/media.h"

#include <gtest/gtest.h>

namespace object_tests {
namespace {

class DemoProjectiles : public WorldTest
{
  protected:
    scoped_environment_variable demo{"VOSK2_DATA", get_demo_installation().c_str()};

    void SetUp() override
    {
        WorldTest::SetUp();
        set_mesh_for_writing(nullptr, nullptr, nullptr);
        zorv_initpaths("vosk2");
        ASSERT_TRUE(open_tag_files(-1));
        register_string_definitions();
        register_definition_group(&media_definition_group);
        initialize_mesh();
        initialize_markers(nullptr);
        begin_string_definitions();
        begin_definition_group(&media_definition_group);
        set_team_count_for_testing(2);
        ASSERT_TRUE(initialize_mesh_for_new_map('thkm'));
        reset_markers();
        place_markers_for_new_map();
    }

    void TearDown() override
    {
        dispose_mesh();
        end_definition_group(&media_definition_group);
        dispose_string_definitions();
        set_team_count_for_testing(0);
        WorldTest::TearDown();
    }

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
