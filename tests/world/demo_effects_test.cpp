// The demo effects collection as vosk2-mkdata writes it: a table of sequences
// in ranges for the effect modules, the local effects' sequences filled.
#include "demo_map_fixture.h"

#include "shapes/collection_references.h"
#include "shapes/collections.h"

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
    EXPECT_EQ(get_collection_sequence_count(collection), 32);
    for (int16_t sequence = 0; sequence < 7; sequence++)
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

} // namespace
} // namespace object_tests
