/*
 * Checks the salted array, whose handles pack an identifier into the upper 16 bits and a slot
 * index into the lower 16. The fixture gives each test a fresh, activated array of eight records
 * and frees it afterwards. The tests add, look up, delete and clear through handles, and compare
 * the pointers they get with those of record(), which goes by index alone.
 */
#include "base/salted_arrays.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/memory_blocks.h"

namespace {
struct test_record
{
    datum_identifier identifier;
    int16_t          number;
    int32_t          value;
};
// Record and block sizes are compared with a literal 8 below, so a field added to the record must
// change those numbers too.
static_assert(sizeof(test_record) == 8);

class SaltedArrayTest : public testing::Test
{
  protected:
    salted_array* array = nullptr;

    void SetUp() override
    {
        array = new_salted_array("test records", 8, sizeof(test_record));
        ASSERT_NE(array, nullptr);
        activate_salted_array(array);
    }
    // One free is enough, because the records lie in the same block as the header.
    void TearDown() override { free_and_clear_block(&array); }

    test_record* record(int16_t index) { return static_cast<test_record*>(array->records) + index; }
};
} // namespace

TEST_F(SaltedArrayTest, NewArrayHoldsItsDescriptionAndRecordsInOneBlock)
{
    EXPECT_STREQ(array->name, "test records");
    EXPECT_EQ(array->maximum_count, 8);
    EXPECT_EQ(array->record_size, 8);
    EXPECT_EQ(array->signature, 0x64407440u);
    EXPECT_NE(array->valid, 0);
    EXPECT_EQ(array->records, static_cast<void*>(array + 1));
    EXPECT_EQ(get_block_size(array), static_cast<int64_t>(sizeof(salted_array)) + 8 * 8);
}

TEST_F(SaltedArrayTest, HandleCarriesIndexAndIdentifier)
{
    // Junk in every slot ensures that the zeros read below are not just those of a fresh block.
    std::memset(array->records, 0x77, 8 * sizeof(test_record));
    clear_salted_array(array);
    salted_array_handle first = new_salted_array_element(array);
    EXPECT_EQ(static_cast<uint32_t>(first), 0x80000000u);
    EXPECT_EQ(get_salted_array_element(array, first), record(0));
    EXPECT_EQ(record(0)->number, 0);
    EXPECT_EQ(record(0)->value, 0);
    EXPECT_EQ(static_cast<uint32_t>(new_salted_array_element(array)), 0x80010001u);
}

TEST_F(SaltedArrayTest, DeletedHandleDoesNotFindTheSlotsNextRecord)
{
    salted_array_handle old = new_salted_array_element(array);
    delete_salted_array_element(array, old);
    EXPECT_EQ(get_salted_array_element(array, old), nullptr);
    salted_array_handle reused = new_salted_array_element(array);
    EXPECT_EQ(static_cast<uint32_t>(reused), 0x80010000u);
    // Both handles name slot 0, but the slot now holds 0x8001 where the old handle carries 0x8000.
    EXPECT_EQ(get_salted_array_element(array, old), nullptr);
    EXPECT_EQ(get_salted_array_element(array, reused), record(0));
}

TEST_F(SaltedArrayTest, HandlesWithoutIdentifierOrIndexLookUpAsTheyShould)
{
    for (int i = 0; i < 6; i++)
        new_salted_array_element(array);
    // A bare index has 0 for its identifier and matches whichever record is live in the slot, here
    // the one with 0x8005.
    EXPECT_EQ(get_salted_array_element(array, 5), record(5));
    delete_salted_array_element(array, 5);
    EXPECT_EQ(get_salted_array_element(array, 5), nullptr);
    EXPECT_EQ(get_salted_array_element(array, 6), nullptr);  // never used
    EXPECT_EQ(get_salted_array_element(array, -1), nullptr); // names nothing
    EXPECT_EQ(get_salted_array_element(array, static_cast<salted_array_handle>(0x8000FFFFu)),
              nullptr);
    EXPECT_EQ(get_salted_array_element(array, 0x12340001), nullptr); // another identifier
}

TEST_F(SaltedArrayTest, FullArrayAndClearing)
{
    for (int i = 0; i < 8; i++)
        ASSERT_NE(new_salted_array_element(array), -1);
    EXPECT_EQ(new_salted_array_element(array), -1);
    EXPECT_EQ(array->slots.count, 8);

    delete_salted_array_element(array, static_cast<salted_array_handle>(0x80070007u));
    EXPECT_EQ(array->slots.highest_index, 7);
    EXPECT_EQ(array->slots.count, 7);

    clear_salted_array(array);
    EXPECT_EQ(get_salted_array_element(array, 0), nullptr);
    // Clearing restarts the identifiers at 0x8000, so a handle kept from before the clearing can
    // match a new record.
    EXPECT_EQ(static_cast<uint32_t>(new_salted_array_element(array)), 0x80000000u);
}
