// The demo effects collection as vosk2-mkdata writes it: a table of sequences
// in ranges for the effect modules, the local effects' sequences filled.
#include "demo_map_fixture.h"

#include "base/world_math.h"
#include "shapes/collection_references.h"
#include "shapes/collections.h"
#include "world/local_projectile_groups.h"
#include "world/local_projectiles.h"

#include <gtest/gtest.h>

namespace object_tests {
namespace {

class DemoEffects : public DemoMapTest
{
  protected:
    static int16_t effects_collection()
    {
        const int16_t reference = load_collection_reference('efct');
        return reference == -1 ? -1 : get_collection_reference(reference)->collection_index;
    }
};

TEST_F(DemoEffects, TheCollectionHoldsTheLocalEffectsAndRoomForTheOthers)
{
    const int16_t collection = effects_collection();
    ASSERT_NE(collection, -1);
    EXPECT_EQ(get_collection_sequence_count(collection), 40);
    // The local effects' seven, then flames, smoke, burnt patch, raindrop
    // and splash.
    for (int16_t sequence : {0, 1, 2, 3, 4, 5, 6, 32, 33, 34, 35, 36})
        EXPECT_GT(get_sequence_counts(collection, sequence, sequence_count_frames), 0)
            << "sequence " << sequence;
    // The firefly glows: its frames carry a light.
    const sequence_data* firefly = get_sequence_data(collection, 4);
    ASSERT_NE(firefly, nullptr);
    const sequence_frame* frame = get_sequence_frame(firefly, 0);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->shadow_map_index, -1);
    EXPECT_TRUE(get_shadow_map(collection, frame->shadow_map_index)->flags & shadow_map_flag_light);
}

// The demo's groups (the effects the map will place, the bomb's fuse and
// dust, the units' stars, the arrival and the pond's ripples) load, spawn,
// step and prewarm without ever drawing from the synchronised stream.
TEST_F(DemoEffects, TheGroupsRunWithoutTouchingTheWorldsRandomStream)
{
    const uint32_t seed = get_random_seed();
    for (tag group : {'smok', 'swrl', 'mote', 'ffly', 'fuse', 'dust', 'nobd', 'coef', 'arrv', 'ripl'}) {
        const int16_t definition = get_local_projectile_group_definition_index(group);
        ASSERT_NE(get_local_projectile_group_definition(definition), nullptr);
        local_projectile_group_request request = {};
        request.definition = definition;
        request.point = {20 * 512, 40 * 512, 0};
        request.followed_object = request.source_object = -1;
        request.opacity = 0xFFFF;
        request.color_table = -1;
        EXPECT_NE(new_local_projectile_group(&request), -1);
    }
    for (int frame = 0; frame < 30; frame++)
        for (int16_t index = 0; index < maximum_local_projectile_groups; index++) {
            if (!get_local_projectile_group(index))
                continue;
            local_projectile_group_step step;
            bool                        hidden;
            step_local_projectile_group(index, 6, &step, &hidden);
        }
    prewarm_local_projectile_groups(6);
    EXPECT_EQ(get_random_seed(), seed);
    EXPECT_GT(get_local_projectile_array()->slots.count, 40);
}

} // namespace
} // namespace object_tests
