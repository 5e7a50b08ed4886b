// The demo map's fence as vosk2-mkdata writes it: five posts south of the
// bomb cluster joined by a chain, their row of cells impassable from the
// start; the bomb chain on the first ticks knocks the nearest post down and
// opens the two segments at it, the rest of the fence standing.
#include "demo_map_fixture.h"

#include "game/game_data.h"
#include "world/connectors.h"

#include <gtest/gtest.h>

namespace object_tests {
namespace {

class DemoFence : public DemoMapTest
{
  protected:
    static uint8_t terrain(int32_t x, int32_t y)
    {
        return uint8_t(get_mesh_cell(x, y)->flags_and_types & 0xFF);
    }

    static void run_ticks(int32_t ticks)
    {
        for (int32_t tick = 0; tick < ticks; tick++) {
            update_projectiles();
            update_explosions();
            update_model_effects();
            update_connectors();
            update_animated_scenery();
            current_game_data->game_time++;
        }
    }
};

TEST_F(DemoFence, TheFenceBlocksItsRowUntilTheBombsFellItsNearestPost)
{
    const connector_data* fence = get_connector(0);
    ASSERT_NE(fence, nullptr);
    EXPECT_EQ(get_connector(1), nullptr);
    ASSERT_EQ(fence->link_count, 5);
    for (int16_t link = 0; link < 5; link++) {
        const object_data* post = get_object(fence->links[link].object);
        ASSERT_NE(post, nullptr) << link;
        EXPECT_EQ(post->owner_kind, object_owner_scenery) << link;
        EXPECT_EQ(post->identifier, fence->links[link].object_identifier) << link;
        EXPECT_EQ(bool(fence->links[link].flags & connector_link_has_segment), link < 4) << link;
    }
    const int16_t nearest = fence->links[3].object;
    for (int32_t x = 52; x <= 58; x++) // the gate's cells lie east
        EXPECT_EQ(terrain(x, 54), x >= 53 && x <= 58 ? 0xEE : 0x00) << x;
    run_ticks(60);
    ASSERT_EQ(fence->link_count, 4);
    EXPECT_EQ(get_object(nearest), nullptr);
    int32_t segments = 0;
    for (int16_t link = 0; link < fence->link_count; link++)
        segments += bool(fence->links[link].flags & connector_link_has_segment);
    EXPECT_EQ(segments, 2); // first to second, second to third
    // The cells between the third and the fifth post open; the third
    // post's cell stays blocked by the segment west of it.
    for (int32_t x = 53; x <= 58; x++)
        EXPECT_EQ(terrain(x, 54), x >= 57 ? 0x66 : 0xEE) << x;
}

} // namespace
} // namespace object_tests
