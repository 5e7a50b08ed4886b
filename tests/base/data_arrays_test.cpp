/*
 * Exercises a fixed-capacity array whose slots are named by an index plus a 16-bit identifier.
 * Claiming a slot stamps its element with the next identifier, and freeing it makes the old pair
 * of index and identifier stop matching, which is how stale references are caught. The slots
 * record holds the bookkeeping that these operations share: where to look for a free slot, one
 * past the last used slot, the number in use and the next identifier. An array must be allocated
 * and then initialized before slots are claimed.
 */
#include "base/data_arrays.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/memory_blocks.h"

namespace {
// The array reads and writes the identifier at the start of each element itself, so it has to be
// the first field. Zero there marks a free slot.
struct test_datum
{
    datum_identifier identifier;
    int16_t          value;
    int32_t          payload;
};
static_assert(sizeof(test_datum) == 8);

class DataArrayTest : public testing::Test
{
  protected:
    // Four slots and 12 bytes of globals; the two null pointers are filled in by
    // allocate_data_array.
    data_array array{"test datums", 4, sizeof(test_datum), 12, {}, nullptr, nullptr};

    void SetUp() override
    {
        allocate_data_array(&array);
        initialize_data_array(&array);
    }
    void TearDown() override
    {
        free_and_clear_block(&array.elements);
        free_and_clear_block(&array.globals);
    }

    test_datum* datum(int16_t index)
    {
        return static_cast<test_datum*>(get_datum_address(&array, index));
    }
    // Claims a slot and gives it a recognisable value.
    int16_t add(int16_t value)
    {
        int16_t index = new_datum(&array);
        // A full array answers -1, which must not be used to reach an element.
        if (index != -1)
            datum(index)->value = value;
        return index;
    }
    // highest is one past the last used slot, so an empty array has 0 and a full one here has 4.
    void expect_slots(int16_t first_free, int16_t highest, int16_t count)
    {
        EXPECT_EQ(array.slots.first_free_index, first_free);
        EXPECT_EQ(array.slots.highest_index, highest);
        EXPECT_EQ(array.slots.count, count);
    }
};
} // namespace

TEST_F(DataArrayTest, AllocationGivesGlobalsOnlyWhenAsked)
{
    EXPECT_EQ(get_block_size(array.elements), 4 * 8);
    ASSERT_NE(get_data_array_globals(&array), nullptr);
    EXPECT_EQ(get_block_size(get_data_array_globals(&array)), 12);

    data_array plain{"plain", 2, 4, 0, {}, nullptr, nullptr};
    allocate_data_array(&plain);
    EXPECT_EQ(plain.globals, nullptr);
    // Until initialize_data_array runs, highest_index is -1 rather than 0, and lookups find
    // nothing.
    EXPECT_EQ(plain.slots.highest_index, -1);
    EXPECT_EQ(get_datum_if_used(&plain, 0), nullptr);
    free_and_clear_block(&plain.elements);
}

TEST_F(DataArrayTest, NewDatumsTakeSuccessiveIdentifiersAndZeroedElements)
{
    // Filling the elements with a nonzero pattern makes the zeros expected below prove that they
    // were really cleared.
    std::memset(array.elements, 0x5A, 4 * sizeof(test_datum));
    initialize_data_array(&array);
    for (int16_t expected = 0; expected < 3; expected++) {
        ASSERT_EQ(new_datum(&array), expected);
        // Identifiers start at 0x8000, so a used slot can't carry 0, the mark of a free one.
        EXPECT_EQ(datum(expected)->identifier, 0x8000 + expected);
        EXPECT_EQ(datum(expected)->value, 0);
        EXPECT_EQ(datum(expected)->payload, 0);
    }
    expect_slots(3, 3, 3);
}

TEST_F(DataArrayTest, IdentifiersWrapFrom0xFFFFTo0x8000)
{
    data_array single{"single", 1, sizeof(test_datum), 0, {}, nullptr, nullptr};
    allocate_data_array(&single);
    initialize_data_array(&single);
    auto* element = static_cast<test_datum*>(get_datum_address(&single, 0));
    bool  in_order = true;
    // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and never end
    // the loop. With a single slot, each of the 32768 rounds reuses slot 0.
    for (uint32_t expected = 0x8000; expected <= 0xFFFF; expected++) {
        in_order = in_order && new_datum(&single) == 0 && element->identifier == expected;
        delete_datum(&single, 0);
    }
    EXPECT_TRUE(in_order);
    EXPECT_EQ(new_datum(&single), 0);
    EXPECT_EQ(element->identifier, 0x8000);
    free_and_clear_block(&single.elements);
}

TEST_F(DataArrayTest, FullArrayReturnsMinusOneSilentlyAndChangesNothing)
{
    for (int16_t i = 0; i < 4; i++)
        add(i);
    testing::internal::CaptureStderr();
    EXPECT_EQ(new_datum(&array), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expect_slots(4, 4, 4);
    // Four claims used 0x8000 to 0x8003, and the refused fifth claim used up no identifier.
    EXPECT_EQ(array.slots.next_identifier, 0x8004);
    for (int16_t i = 0; i < 4; i++)
        EXPECT_EQ(datum(i)->value, i);
}

TEST_F(DataArrayTest, StaleReferenceIsNotFoundAfterTheSlotIsReused)
{
    int16_t          index = add(1);
    datum_identifier old = datum(index)->identifier;
    EXPECT_EQ(get_datum(&array, index, old), datum(index));
    delete_datum(&array, index);
    EXPECT_EQ(get_datum(&array, index, old), nullptr);
    ASSERT_EQ(add(2), index);
    EXPECT_EQ(get_datum(&array, index, old), nullptr);
    // The second claim of the slot drew 0x8001, one more than the old identifier, so only the new
    // reference matches.
    EXPECT_EQ(get_datum(&array, index, old + 1), datum(index));
}

TEST_F(DataArrayTest, LookupsRefuseFreeAndOutOfRangeSlots)
{
    add(1);
    datum_identifier identifier = datum(0)->identifier;
    EXPECT_EQ(get_datum_if_used(&array, 0), datum(0));
    EXPECT_EQ(get_datum_if_used(&array, 1), nullptr);
    EXPECT_EQ(get_datum_if_used(&array, -1), nullptr);
    EXPECT_EQ(get_datum_if_used(&array, 4), nullptr);
    // The slot is in use, but identifier 0 doesn't match the 0x8000 it carries.
    EXPECT_EQ(get_datum(&array, 0, 0), nullptr);
    EXPECT_EQ(get_datum(&array, -1, identifier), nullptr);
    // After disposal even a pair of index and identifier that matched before finds nothing.
    dispose_data_array(&array);
    EXPECT_EQ(get_datum(&array, 0, identifier), nullptr);
}

TEST_F(DataArrayTest, DeletingTheLastUsedSlotLowersHighestPastFreeSlots)
{
    for (int16_t i = 0; i < 4; i++)
        add(i);
    delete_datum(&array, 1);
    expect_slots(1, 4, 3); // a middle slot: highest stays
    delete_datum(&array, 2);
    expect_slots(1, 4, 2);
    delete_datum(&array, 3);
    expect_slots(1, 1, 1); // past the free slots 2 and 1
    delete_datum(&array, 0);
    expect_slots(0, 0, 0);
}

TEST_F(DataArrayTest, NewDatumFillsTheLowestFreeSlot)
{
    for (int16_t i = 0; i < 3; i++)
        add(i);
    delete_datum(&array, 1);
    EXPECT_EQ(add(9), 1);
    // first_free_index is where the next search starts, not a promise that the slot is free: it is
    // 2 here while slot 2 is in use, and the next claim therefore lands in slot 3.
    expect_slots(2, 3, 3);
    EXPECT_EQ(add(9), 3);
}

TEST_F(DataArrayTest, InitializeEmptiesAUsedArrayAndRestartsIdentifiers)
{
    for (int16_t i = 0; i < 3; i++)
        add(i);
    initialize_data_array(&array);
    expect_slots(0, 0, 0);
    for (int16_t i = 0; i < 4; i++)
        EXPECT_EQ(datum(i)->identifier, 0);
    EXPECT_EQ(add(5), 0);
    EXPECT_EQ(datum(0)->identifier, 0x8000);

    // The claim above moved next_identifier to 0x8001; reinitializing frees the slot and puts it
    // back to 0x8000.
    reinitialize_data_array(&array);
    EXPECT_EQ(get_datum_if_used(&array, 0), nullptr);
    EXPECT_EQ(array.slots.next_identifier, 0x8000);
}

TEST_F(DataArrayTest, CompactMovesUsedElementsToTheFrontInOrder)
{
    for (int16_t i = 0; i < 3; i++)
        add(static_cast<int16_t>(10 + i));
    delete_datum(&array, 1);
    // The element in slot 2 moves to slot 1 and keeps its identifier 0x8002, so code holding index
    // 2 must look up the new index. The slot it left is zeroed, and next_identifier stays at
    // 0x8003.
    compact_data_array(&array);
    expect_slots(2, 2, 2);
    EXPECT_EQ(datum(0)->identifier, 0x8000);
    EXPECT_EQ(datum(0)->value, 10);
    EXPECT_EQ(datum(1)->identifier, 0x8002);
    EXPECT_EQ(datum(1)->value, 12);
    EXPECT_EQ(datum(2)->identifier, 0);
    EXPECT_EQ(datum(2)->value, 0);
    EXPECT_EQ(array.slots.next_identifier, 0x8003);
}

TEST_F(DataArrayTest, SetDatumIdentifierAvoidsIdentifiersInUse)
{
    add(0);
    add(1); // 0x8000 and 0x8001
    // No other slot carries 0x9000, so it is stored as given and next_identifier stays at 0x8002.
    set_datum_identifier(&array, 1, 0x9000);
    EXPECT_EQ(datum(1)->identifier, 0x9000);
    set_datum_identifier(&array, 1, 0x8000); // carried by slot 0
    EXPECT_EQ(datum(1)->identifier, 0x8002);
    // The clash was settled with the next identifier, but that did not advance it; only claiming a
    // slot does.
    EXPECT_EQ(array.slots.next_identifier, 0x8002);
    set_datum_identifier(&array, 1, 0x8002); // its own value is no conflict
    EXPECT_EQ(datum(1)->identifier, 0x8002);
    // Zero would mark the slot as free, so it is not stored.
    set_datum_identifier(&array, 1, 0);
    EXPECT_EQ(datum(1)->identifier, 0x8002);
}

TEST_F(DataArrayTest, RecalculateHighestFollowsSlotsFilledDirectly)
{
    // Writing the identifier directly bypasses new_datum, so highest_index knows nothing of slot 2
    // until it is recalculated to 3, one past it.
    datum(2)->identifier = 0x8100;
    recalculate_highest_datum_index(&array);
    EXPECT_EQ(array.slots.highest_index, 3);
    datum(2)->identifier = 0;
    recalculate_highest_datum_index(&array);
    EXPECT_EQ(array.slots.highest_index, 0);
}

TEST_F(DataArrayTest, AppendDatumsCopiesStoredElementsAndRenamesClashes)
{
    add(7); // slot 0, 0x8000
    const test_datum stored[] = {
        {0x8000, 1, 11}, // clashes with slot 0: takes the next identifier 0x8002
        {0x9000, 2, 22}, // kept
        {0x0000, 3, 33}, // no identifier: keeps the one its slot was given, 0x8003
        {0x9001, 4, 44}, // no room left: dropped
    };
    append_datums(&array, stored, 4);
    expect_slots(4, 4, 4);
    EXPECT_EQ(datum(1)->identifier, 0x8002);
    EXPECT_EQ(datum(1)->payload, 11);
    EXPECT_EQ(datum(2)->identifier, 0x9000);
    EXPECT_EQ(datum(2)->payload, 22);
    EXPECT_EQ(datum(3)->identifier, 0x8003);
    EXPECT_EQ(datum(3)->payload, 33);
    // Slots 0 to 3 were claimed once each, drawing 0x8000 to 0x8003, so the next one is 0x8004
    // whatever identifiers the elements ended up with.
    EXPECT_EQ(array.slots.next_identifier, 0x8004);
}
