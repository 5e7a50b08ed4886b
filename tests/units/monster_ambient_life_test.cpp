// Ambient life: the state records carved from the 4096-byte pool by kind,
// its overflow, a new map emptying it, and the action a wildlife unit asks
// for when it is placed.
#include "units/monster_ambient_life.h"

#include "scripting/map_actions.h"

#include "units/units_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace unit_tests;

// Places units from palette entry 0 on one spot. The allocation tests reuse a single unit, since
// each allocation overwrites the pointer in its record while the pool keeps filling.
class AmbientLife : public ListedUnits
{
  protected:
    int16_t place_wildlife(uint32_t flags = 0) { return place(0, 1000, 1000, flags); }
};

TEST_F(AmbientLife, EachKindTakesItsSizeFrontToBack)
{
    const struct
    {
        tag     kind;
        int32_t size;
        // The first four bytes of a new record, read as an integer: -1 for chic, peas and soar, 0
        // for deer.
        int32_t first_field; // the timer, the deer's flags
    } kinds[] = {
        {'chic', 12, -1}, {'deer', 20, 0}, {'peas', 12, -1}, {'soar', 8, -1}, {'cows', 0, 0}};
    int16_t unit = place_wildlife();
    ASSERT_NE(unit, -1);
    const uint8_t* first = nullptr;
    // Bytes handed out so far, which is where the next record must begin: chic at 0, deer at 12,
    // peas at 32, soar at 44.
    int32_t        used = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(tag_to_string(kind.kind));
        EXPECT_EQ(get_ambient_life_data_size(kind.kind), kind.size);
        allocate_ambient_life_data(kind.kind, unit);
        const uint8_t* state = static_cast<const uint8_t*>(get_monster(unit)->ambient_life);
        // A kind without state gets a null pointer, even though the unit held the soar record just
        // before.
        if (kind.size == 0) {
            EXPECT_EQ(state, nullptr);
            continue;
        }
        ASSERT_NE(state, nullptr);
        if (!first)
            first = state;
        EXPECT_EQ(state - first, used);
        EXPECT_EQ(*reinterpret_cast<const int32_t*>(state), kind.first_field);
        used += kind.size;
    }
}

TEST_F(AmbientLife, ThePoolHolds341ChickensAndANewMapEmptiesIt)
{
    int16_t unit = place_wildlife();
    ASSERT_NE(unit, -1);
    allocate_ambient_life_data('chic', unit);
    const uint8_t* first = static_cast<const uint8_t*>(get_monster(unit)->ambient_life);
    // Starts at 2 because the first record is already taken. 341 records use 4092 of the 4096
    // bytes.
    for (int32_t count = 2; count <= 341; ++count)
        allocate_ambient_life_data('chic', unit);
    // The last record that fits begins at 340 * 12 = 4080.
    EXPECT_EQ(static_cast<const uint8_t*>(get_monster(unit)->ambient_life) - first, 340 * 12);
    testing::internal::CaptureStderr();
    allocate_ambient_life_data('chic', unit);
    std::string warning = testing::internal::GetCapturedStderr();
    // A failed allocation clears the pointer and does not leave the unit with its previous record.
    EXPECT_EQ(get_monster(unit)->ambient_life, nullptr);
    EXPECT_NE(warning.find("overflowed monster map action memory pool"), std::string::npos);
    allocate_ambient_life_data('soar', unit); // 8 bytes: still too many for the 4 left
    EXPECT_EQ(get_monster(unit)->ambient_life, nullptr);

    // The pool starts again from the front, so the next record lands at the address of the very
    // first one.
    initialize_monster_ambient_life_for_new_map();
    allocate_ambient_life_data('deer', unit);
    EXPECT_EQ(get_monster(unit)->ambient_life, first);
}

TEST_F(AmbientLife, AWildlifeUnitGetsItsActionUnlessCreatedDeadOrTheArrayIsFull)
{
    // Set on the definition before the unit is placed, because placing it is what creates the
    // action and the state.
    get_monster_definition(
        get_unit_definition(palette[0].definition_index)->monster_definition_index)
        ->ambient_life_kind = 'deer';
    initialize_map_actions();
    initialize_map_actions_for_new_map();
    int16_t unit = place_wildlife();
    ASSERT_NE(unit, -1);
    ASSERT_EQ(get_map_action_count(), 1);
    const map_action* action = get_map_action(0);
    char              name[64];
    get_map_action_name(0, name, sizeof name);
    EXPECT_EQ(std::string(name), "monster " + std::to_string(unit) + " ambient action");
    EXPECT_EQ(action->proc_tag, 'deer');
    EXPECT_EQ(action->expiration_mode, map_action_expires_on_successful_execution);
    EXPECT_EQ(action->flags, map_action_flag_initially_active);
    int16_t subject = 0;
    EXPECT_TRUE(get_map_action_parameter_short(0, 'subj', map_action_parameter_monster_identifier,
                                               &subject, 0));
    // The action stores the unit's identifier, not its index.
    EXPECT_EQ(subject, get_monster_identifier(unit));
    EXPECT_NE(get_monster(unit)->ambient_life, nullptr);

    // A unit created dead yields no index and leaves the action count at 1.
    EXPECT_EQ(place_wildlife(unit_marker_flag_created_dead), -1);
    EXPECT_EQ(get_map_action_count(), 1);

    // Uses up the remaining actions until -1 reports a full array, so the next wildlife unit finds
    // none.
    while (new_map_action(-1) != -1) {
    }
    testing::internal::CaptureStderr();
    int16_t     late = place_wildlife();
    std::string warnings = testing::internal::GetCapturedStderr();
    ASSERT_NE(late, -1);
    EXPECT_NE(warnings.find("couldn't create new map action for ambient life monster " +
                            std::to_string(late)),
              std::string::npos);
    // The unit is still placed, but without an action it gets no state record.
    EXPECT_EQ(get_monster(late)->ambient_life, nullptr);
    dispose_map_actions();
}

} // namespace
