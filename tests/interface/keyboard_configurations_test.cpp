// Keyboard sets: the "input" record as it is stored (against bytes laid out
// here from its format), its defaults and validation, choosing a set, and
// the lines of the key reference overlay.
#include "interface/keyboard_configurations.h"

#include "input_test_fixture.h"
#include "tags/local_tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace input_tests;
using tag_tests::big_endian_16;
using tag_tests::big_endian_32;
using tag_tests::padded;

// A binding in the order the record stores it: device, code, action and flags, each a big-endian
// 16-bit word, so stored_set turns one row into 8 bytes. The two tables built from it feed
// stored_default_record, whose bytes the tests either compare with a saved record or store,
// sometimes damaged, for the program to load.
struct binding_row
{
    int16_t  device, code, action;
    uint16_t flags;
};

// The bindings of "Right Handed" as the keyboard preferences list them.
std::vector<binding_row> right_handed_rows()
{
    // The place of a row matters, since the tests address bindings by index: rows 0 to 7 have
    // flags 0, rows 8 to 17 are the camera keys that the left-handed table replaces, and rows 8 to
    // 32 carry flag 0x80.
    std::vector<binding_row> rows = {
        {2, 3, 34, 0},     {2, 4, 37, 0},     {2, 5, 49, 0},     {2, 2, 8, 0},
        {1, 70, 40, 0},    {1, 69, 41, 0},    {1, 68, 42, 0},    {1, 57, 43, 0},
        {1, 32, 2, 0x80},  {1, 46, 3, 0x80},  {1, 58, 6, 0x80},  {1, 59, 7, 0x80},
        {1, 45, 4, 0x80},  {1, 47, 5, 0x80},  {1, 31, 0, 0x80},  {1, 33, 1, 0x80},
        {1, 60, 8, 0x80},  {1, 61, 9, 0x80},  {1, 16, 10, 0x80}, {1, 48, 11, 0x80},
        {1, 71, 12, 0x80}, {1, 56, 13, 0x80}, {1, 29, 14, 0x80}, {1, 70, 15, 0x80},
        {1, 50, 16, 0x80}, {1, 62, 17, 0x80}, {1, 34, 18, 0x80}, {1, 68, 19, 0x80},
        {1, 35, 20, 0x80}, {1, 63, 21, 0x80}, {1, 36, 22, 0x80}, {1, 43, 23, 0x80},
        {1, 49, 24, 0x80}, {1, 30, 30, 0},    {1, 0, 31, 0},     {1, 28, 32, 0},
        {1, 27, 33, 0},
    };
    // Rows 37 to 46 share action 25 and carry their number in the low bits of the flags: value 0
    // gives code 17 with 0x20, value 9 gives code 26 with 0x29.
    for (int16_t value = 0; value < 10; value++)
        rows.push_back({1, static_cast<int16_t>(17 + value), 25,
                        static_cast<uint16_t>(0x20 | value)});
    rows.push_back({1, 86, 48, 0});
    rows.push_back({1, 37, 50, 0x80});
    rows.push_back({1, 75, 51, 0x80});
    rows.push_back({1, 74, 52, 0x80});
    // The all-zero row is the 52nd. With it the bindings take 52 x 8 = 416 bytes, which together
    // with the 96 bytes before them make the 512 bytes per set that the offsets in the tests count
    // on.
    rows.push_back({0, 0, 0, 0});
    return rows;
}

// "Left Handed" moves the camera with the keypad.
std::vector<binding_row> left_handed_rows()
{
    std::vector<binding_row> rows = right_handed_rows();
    // One code for each of rows 8 to 17, in the order of the right-handed table. Device, action
    // and flags stay as copied, so row 8 keeps action 2 and goes from code 32 to 94.
    const int16_t keypad_keys[] = {94, 91, 87, 89, 90, 92, 93, 95, 97, 96};
    for (int i = 0; i < 10; i++)
        rows[8 + i].code = keypad_keys[i];
    return rows;
}

// One stored set: name, option flags, the reserved bytes, its index in
// machine order (the record keeps it unconverted), the bindings.
std::string stored_set(const std::string& name, int16_t index,
                       const std::vector<binding_row>& rows)
{
    // 64 bytes of name, 4 of option flags and 26 reserved ones put the index at offset 94 and the
    // bindings at 96.
    std::string bytes = padded(name, 64) + big_endian_32(2) + std::string(26, '\0');
    // Low byte first, as a little-endian machine holds it, while the words around it are
    // big-endian: index 3 is stored as 03 00.
    bytes += static_cast<char>(index & 0xFF);
    bytes += static_cast<char>(index >> 8);
    for (const binding_row& row : rows)
        bytes += big_endian_16(static_cast<uint16_t>(row.device)) +
                 big_endian_16(static_cast<uint16_t>(row.code)) +
                 big_endian_16(static_cast<uint16_t>(row.action)) + big_endian_16(row.flags);
    return bytes;
}

// The mouse controls: edge scrolling with both corner bands, and the eight
// values kept with each set.
std::string stored_mouse_controls()
{
    std::string bytes = big_endian_32(13);
    for (uint16_t value : {2, 3, 6, 7, 2, 3, 0, 1})
        bytes += big_endian_16(value);
    return bytes;
}

// Builds the whole record: the current set and a zero word (4 bytes), five sets of 512 bytes, then
// five mouse blocks of 20, so 4 + 2560 + 100 = 2664 bytes. The mouse blocks come after the last
// set, not each behind its own set.
std::string stored_default_record(int16_t current_set)
{
    std::string bytes = big_endian_16(static_cast<uint16_t>(current_set)) + big_endian_16(0) +
                        stored_set("Right Handed", 0, right_handed_rows()) +
                        stored_set("Left Handed", 1, left_handed_rows()) +
                        stored_set("User 1", 2, right_handed_rows()) +
                        stored_set("User 2", 3, right_handed_rows()) +
                        stored_set("User 3", 4, right_handed_rows());
    for (int set = 0; set < 5; set++)
        bytes += stored_mouse_controls();
    return bytes;
}

// Carries records between the tests and the stored file, so that a test can check what the program
// wrote or prepare what it is going to read.
class KeyboardSets : public InputTest
{
  protected:
    // The data of the stored "input" record, without its tag header.
    std::string read_stored_record() const
    {
        close_local_tag_file();
        std::string file = read_file(user("preferences/input"));
        // A file shorter than the 64-byte header gives an empty string, which fails the comparison
        // instead of making substr throw.
        return file.size() >= 64 ? file.substr(64) : "";
    }

    // Stores the record's data as an earlier run would have.
    void store_record(const std::string& data)
    {
        // A failed ASSERT leaves this helper, not the test that called it, so the test would go on
        // without the record.
        ASSERT_EQ(data.size(), sizeof(input_preferences));
        int32_t tag_index = create_local_tag_with_id('pref', "input", 2, string_to_tag("input"));
        ASSERT_NE(tag_index, -1);
        ASSERT_TRUE(
            tag_file_write(&tag_index, 0, static_cast<int32_t>(data.size()), data.data()));
        close_local_tag_file();
    }
};

// The record is created, saved and disposed of before the file is compared byte for byte with the
// one laid out by hand, so the defaults and the byte order are checked together.
TEST_F(KeyboardSets, AFreshRecordHoldsTheFiveStandardSetsAsStored)
{
    EXPECT_EQ(byte_swap_program_size(input_preferences_byte_swap.codes), 2664);
    ASSERT_NE(load_preferences(&input_preferences_definition), nullptr);
    ASSERT_TRUE(save_preferences(&input_preferences_definition));
    dispose_preferences(&input_preferences_definition);
    EXPECT_EQ(read_stored_record(), stored_default_record(0));
}

TEST_F(KeyboardSets, TheStoredRecordChoosesTheCurrentSet)
{
    std::string record = stored_default_record(1);
    // Set 1 starts at 4 + 512, and its first 64 bytes are the name.
    record.replace(4 + 512, 64, padded("Mine", 64));
    store_record(record);
    initialize_keyboard_configurations();
    const input_definition* set = get_current_input_definition();
    EXPECT_STREQ(set->name, "Mine");
    EXPECT_EQ(get_keyboard_set_index(), 1);
    EXPECT_EQ(set->option_flags, 2);
    EXPECT_EQ(set->bindings[8].code, 94);
    EXPECT_EQ(set->bindings[37].flags, 0x20);
    EXPECT_EQ(get_current_mouse_controls()->flags, 13);
    EXPECT_EQ(get_current_mouse_controls()->values[7], 1);

    load_keyboard_set(3);
    EXPECT_STREQ(get_current_input_definition()->name, "User 2");
    EXPECT_EQ(get_keyboard_set_index(), 3);
}

// 5 is the first index past the end, and -1 goes into the record as FF FF. The call after the loop
// passes the bad index as an argument instead of through the record.
TEST_F(KeyboardSets, ASetIndexOutsideTheFiveLoadsTheFirstSet)
{
    for (int16_t stored : {7, 5, -1}) {
        SCOPED_TRACE(stored);
        store_record(stored_default_record(stored));
        initialize_keyboard_configurations();
        EXPECT_EQ(get_keyboard_set_index(), 0);
        EXPECT_STREQ(get_current_input_definition()->name, "Right Handed");
    }
    load_keyboard_set(9);
    EXPECT_EQ(get_keyboard_set_index(), 0);
}

// Puts one field out of range in each of five neighbouring bindings of set 0. The bad ones are
// expected to have device and action zeroed in place, so the bindings after them keep their index.
TEST_F(KeyboardSets, BindingsOutsideTheKeyAndActionTablesAreDroppedOnLoad)
{
    std::string record = stored_default_record(0);
    const size_t bindings = 4 + 96;
    const struct
    {
        size_t   binding;
        uint16_t device, code, action;
    } damaged[] = {
        {8, 1, 147, 2},     // no such key
        {9, 1, 0xFFFB, 3},  // a negative key
        {10, 1, 58, 64},    // no such action
        {11, 2, 3, 0xFFFF}, // a negative action
        {12, 3, 45, 4},     // no such device
    };
    // Six of the eight bytes are replaced, so the flags stay. Binding 8 starts at 100 + 8 x 8 =
    // 164.
    for (const auto& binding : damaged)
        record.replace(bindings + 8 * binding.binding, 6,
                       big_endian_16(binding.device) + big_endian_16(binding.code) +
                           big_endian_16(binding.action));
    store_record(record);
    load_keyboard_set(0);
    const input_definition* set = get_current_input_definition();
    for (const auto& binding : damaged) {
        const input_binding& loaded = set->bindings[binding.binding];
        EXPECT_EQ(loaded.device, 0) << binding.binding;
        EXPECT_EQ(loaded.action, 0) << binding.binding;
    }
    EXPECT_EQ(set->bindings[13].code, 47) << "the bindings around them stay";
    EXPECT_EQ(set->bindings[7].code, 57);
}

TEST(KeyboardSetRecord, ValidationTerminatesNamesAndRenumbersTheSets)
{
    input_preferences record;
    set_input_preferences_defaults(&record);
    // Fills the whole field and leaves no terminator. Validation has to give up the last of the 64
    // characters for it, hence the length of 63.
    std::memset(record.sets[2].name, 'x', sizeof record.sets[2].name);
    for (input_definition& set : record.sets)
        set.index = 77;
    record.current_set = 4;
    EXPECT_TRUE(validate_input_preferences(&record));
    EXPECT_EQ(std::strlen(record.sets[2].name), 63u);
    for (int16_t index = 0; index < number_of_keyboard_sets; index++)
        EXPECT_EQ(record.sets[index].index, index);
    EXPECT_EQ(record.current_set, 4);
}

TEST(KeyboardSetRecord, StandardSetsDifferOnlyInNameAndCameraKeys)
{
    input_definition right, left, user;
    mouse_controls   mouse;
    get_standard_keyboard_set(&right, &mouse, 0);
    get_standard_keyboard_set(&left, &mouse, 1);
    get_standard_keyboard_set(&user, &mouse, 4);
    EXPECT_STREQ(user.name, "User 3");
    EXPECT_EQ(std::memcmp(right.bindings, user.bindings, sizeof right.bindings), 0);
    for (int binding = 0; binding < maximum_input_bindings; binding++) {
        bool camera_key = binding >= 8 && binding <= 17;
        // Comparing the inequality with camera_key demands both things at once: a different code
        // in rows 8 to 17 and the same code in the other rows.
        EXPECT_EQ(right.bindings[binding].code != left.bindings[binding].code, camera_key)
            << binding;
    }
}

// The standard set has 28 rows with flag 0x80, and the checked entries follow their order: entry 0
// is binding 8, entry 13 binding 21, entry 14 binding 22 and entry 27 binding 50. The first column
// takes 14 lines of 310 by 25 pixels before the second begins, 10 pixels to its right.
TEST_F(KeyboardSets, TheKeyReferenceListsTheListedKeysInTwoColumns)
{
    key_reference_entry entries[maximum_input_bindings];
    ASSERT_EQ(build_key_reference_entries(false, entries), 28);
    const struct
    {
        int         entry;
        int16_t     key_code, action;
        rectangle2d rectangle;
    } expected[] = {
        {0, 32, 2, {3, 3, 28, 313}},         // w, first line of the first column
        {13, 56, 13, {328, 3, 353, 313}},    // Return, its last line
        {14, 29, 14, {3, 323, 28, 633}},     // Backspace, first of the second
        {27, 74, 52, {328, 323, 353, 633}},  // Left, last of all
    };
    for (const auto& line : expected) {
        SCOPED_TRACE(line.entry);
        const key_reference_entry& entry = entries[line.entry];
        EXPECT_EQ(entry.key_code, line.key_code);
        EXPECT_EQ(entry.action, line.action);
        EXPECT_EQ(entry.rectangle.top, line.rectangle.top);
        EXPECT_EQ(entry.rectangle.left, line.rectangle.left);
        EXPECT_EQ(entry.rectangle.bottom, line.rectangle.bottom);
        EXPECT_EQ(entry.rectangle.right, line.rectangle.right);
    }

    ASSERT_EQ(build_key_reference_entries(true, entries), 28);
    EXPECT_EQ(entries[27].rectangle.top, 3 + 13 * 10);
    EXPECT_EQ(entries[27].rectangle.left, 3 + 155 + 5);
    EXPECT_EQ(entries[27].rectangle.right, 3 + 155 + 5 + 155);
}

} // namespace
