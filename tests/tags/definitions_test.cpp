/*
 * Exercises loading, converting, removing and registering definitions through real tag files.
 * SetUp registers four file-wide groups and writes a tag file whose entries differ in version and
 * length; the tests then request tags by id and compare slot, contents, pending error kind and
 * collected error text. The postprocess callbacks append to two shared vectors, which show how
 * often and in what order definitions were completed, including those loaded from inside another
 * postprocess. Because the groups and vectors outlive a single test, SetUp has to put them back to
 * a known state before any request is made.
 */
#include "tags/definitions.h"

#include "tag_test_fixture.h"

#include <gmock/gmock.h>

namespace tag_tests {
namespace {

using testing::HasSubstr;

// An 8-byte stored record: a 32-bit value and two 16-bit values.
struct sample_definition
{
    int32_t value;
    int16_t low;
    int16_t high;
};
// The field codes follow the members of sample_definition in order, and 4 + 2 + 2 bytes make up
// its size of 8. A change to the struct has to be made here and in stored_sample too.
const byte_swap_code sample_codes[] = {_begin_bs_array, 1, _4byte, _2byte, _2byte, _end_bs_array};
const byte_swap_definition sample_byte_swap = {"sample", sizeof(sample_definition), sample_codes};

// Builds the record as the tag file holds it, high byte first: 0x11223344, 0x5566, 0x7788 become
// the bytes 11 22 33 44 55 66 77 88.
std::string stored_sample(uint32_t value, uint16_t low, uint16_t high)
{
    return big_endian_32(value) + big_endian_16(low) + big_endian_16(high);
}

// Every postprocess call, as "group:tag id".
std::vector<std::string> postprocessed;

bool record_postprocess(definition_group* group, int16_t, int32_t tag_index, void*)
{
    // The id comes from the tag index, not from the loaded bytes, so an entry such as
    // "object:cur1" names the tag that was really being processed.
    postprocessed.push_back(std::string(group->name) + ":" + tag_to_string(get_tag_id(tag_index)));
    return true;
}

// Version 1 kept the two 16-bit values the other way round; version 0 is
// refused.
bool convert_sample(definition_group*, int32_t, int16_t stored_version, const void* old_bytes,
                    void* definition)
{
    if (stored_version != 1)
        return false;
    const auto* old = static_cast<const sample_definition*>(old_bytes);
    auto*       current = static_cast<sample_definition*>(definition);
    // The stored record and the result must be separate memory: were they the same, this line
    // would overwrite the old low before the next line reads it, and both fields would end up as
    // the old high.
    current->low = old->high;
    current->high = old->low;
    return true;
}

// The only group here with a convert procedure. At version 2 it takes a tag of version 2 as it is,
// passes version 1 through convert_sample, and refuses 0 and 3.
definition_group object_group = {.name = "object",
                                 .group_code = 'obje',
                                 .version = 2,
                                 .maximum_count = 4,
                                 .definition_size = sizeof(sample_definition),
                                 .postprocess = record_postprocess,
                                 .convert = convert_sample,
                                 .byte_swap = &sample_byte_swap};

// A single slot makes the group full after one load, and the missing convert procedure means that
// a version 0 tag has no way in.
definition_group formation_group = {.name = "formations",
                                    .group_code = 'form',
                                    .version = 1,
                                    .maximum_count = 1,
                                    .definition_size = sizeof(sample_definition),
                                    .byte_swap = &sample_byte_swap};

// A unit's postprocess loads its monster, whose postprocess asks for the
// unit again and loads a second unit.
bool postprocess_unit(definition_group* group, int16_t slot, int32_t tag_index, void* definition);
// Declared ahead because the groups below store pointers to these functions, while the function
// bodies refer back to the groups.
bool postprocess_monster(definition_group* group, int16_t slot, int32_t tag_index,
                         void* definition);

definition_group unit_group = {.name = "unit",
                               .group_code = 'unit',
                               .version = 1,
                               .maximum_count = 4,
                               .definition_size = sizeof(sample_definition),
                               .postprocess = postprocess_unit,
                               .byte_swap = &sample_byte_swap};

definition_group monster_group = {.name = "monster",
                                  .group_code = 'mons',
                                  .version = 1,
                                  .maximum_count = 4,
                                  .definition_size = sizeof(sample_definition),
                                  .postprocess = postprocess_monster,
                                  .byte_swap = &sample_byte_swap};

// The answers to requests made from inside a postprocess, in the order they were made.
std::vector<int16_t> nested_unit_slots;

bool postprocess_unit(definition_group* group, int16_t slot, int32_t tag_index, void* definition)
{
    // Recorded before anything nested is loaded, so the outer definition comes first in the list.
    record_postprocess(group, slot, tag_index, definition);
    // Only 'uni1' goes on to load the monster. For any other unit the first test is already true,
    // which ends the chain at 'uni2'. For 'uni1' the result depends on the monster getting a slot.
    return get_tag_id(tag_index) != 'uni1' || get_definition_index(&monster_group, 'mon1') != -1;
}

bool postprocess_monster(definition_group* group, int16_t slot, int32_t tag_index, void* definition)
{
    record_postprocess(group, slot, tag_index, definition);
    // 'uni1' is still inside its own postprocess at this point. The group has to answer with the
    // slot it already holds; starting the postprocess again would recurse without end.
    nested_unit_slots.push_back(get_definition_index(&unit_group, 'uni1'));
    nested_unit_slots.push_back(get_definition_index(&unit_group, 'uni2'));
    return true;
}

// Gives every test four registered, empty groups in use and an open tag file with no error
// pending. Tests that replace a postprocess or end a group rely on the next SetUp to undo it.
class Definitions : public TagFilesTest
{
  protected:
    void SetUp() override
    {
        TagFilesTest::SetUp();
        // Some tests assign another function to this shared group, and it would otherwise stay in
        // place for later tests in the same process.
        unit_group.postprocess = postprocess_unit;
        clear_definition_groups();
        // Registration follows the array order, which the test of registration order compares
        // index by index.
        for (definition_group* group : groups) {
            register_definition_group(group);
            begin_definition_group(group);
        }
        postprocessed.clear();
        nested_unit_slots.clear();

        fixture_file file;
        // The last number is the stored version; entries without one are accepted by the version 1
        // groups. 'long' has 12 bytes where 8 are needed, and 'shrt' only 6.
        file.tags = {{"current", 'obje', 'cur1', stored_sample(0x11223344, 0x5566, 0x7788), 2},
                     {"longer", 'obje', 'long', stored_sample(1, 2, 3) + "tail", 2},
                     {"older", 'obje', 'old1', stored_sample(5, 6, 7), 1},
                     {"oldest", 'obje', 'old0', stored_sample(5, 6, 7), 0},
                     {"newer", 'obje', 'new1', stored_sample(5, 6, 7), 3},
                     {"short", 'obje', 'shrt', stored_sample(5, 6, 7).substr(0, 6), 2},
                     {"first formation", 'form', 'for1', stored_sample(1, 0, 0)},
                     {"second formation", 'form', 'for2', stored_sample(2, 0, 0)},
                     {"old formation", 'form', 'oldf', stored_sample(2, 0, 0), 0},
                     {"first unit", 'unit', 'uni1', stored_sample(1, 0, 0)},
                     {"second unit", 'unit', 'uni2', stored_sample(2, 0, 0)},
                     {"monster", 'mons', 'mon1', stored_sample(3, 0, 0)}};
        write_base_file("small install", file);
        ASSERT_TRUE(open_tag_files(-1));
        // Tests compare the pending error and the collected text, so nothing from opening the
        // files may remain.
        clear_error();
    }

    void TearDown() override
    {
        // A test may have ended its group already, so this also calls end_definition_group on a
        // group no longer in use.
        for (definition_group* group : groups)
            end_definition_group(group);
        TagFilesTest::TearDown();
    }

    // Gives null when the slot has no definition, so a test must know that the slot is filled
    // before it reads a member.
    static const sample_definition* sample(const definition_group& group, int16_t slot)
    {
        return static_cast<const sample_definition*>(get_definition(&group, slot));
    }

    definition_group* const groups[4] = {&object_group, &formation_group, &unit_group,
                                         &monster_group};
};

TEST_F(Definitions, ADefinitionIsReadOnceInMachineOrderAndPostprocessedOnce)
{
    int16_t slot = get_definition_index(&object_group, 'cur1');
    ASSERT_EQ(slot, 0);
    ASSERT_TRUE(is_definition_ready(&object_group, slot));
    EXPECT_EQ(sample(object_group, slot)->value, 0x11223344);
    EXPECT_EQ(sample(object_group, slot)->low, 0x5566);
    EXPECT_EQ(sample(object_group, slot)->high, 0x7788);

    // Changing the tag's data now shows that the second request reads nothing.
    int32_t index = find_tag('obje', 'cur1');
    // Replaces the stored value with 99; a second read of the tag would show that number instead
    // of 0x11223344.
    ASSERT_TRUE(tag_file_write(&index, 0, 4, big_endian_32(99).data()));
    EXPECT_EQ(get_definition_index(&object_group, 'cur1'), slot);
    EXPECT_EQ(sample(object_group, slot)->value, 0x11223344);
    EXPECT_EQ(postprocessed, std::vector<std::string>{"object:cur1"});
    EXPECT_EQ(get_pending_error_kind(), error_none);

    // The four bytes after the record are ignored: only a tag shorter than the definition is
    // refused.
    EXPECT_EQ(get_definition_index(&object_group, 'long'), 1);
    EXPECT_EQ(sample(object_group, 1)->high, 3);
    EXPECT_EQ(find_definition_index(&object_group, 'cur1'), 0);
    EXPECT_EQ(get_definition_tag(&object_group, 1), 'long');
    EXPECT_EQ(get_definition_tag_index(&object_group, 1), find_tag('obje', 'long'));
    EXPECT_STREQ(get_definition_name(&object_group, 1), "longer");
}

struct version_case
{
    tag         tag_id;
    bool        ready;
    int16_t     kind;
    const char* message;
};

TEST_F(Definitions, StoredVersionsAreConvertedOrRefusedWithTheSlotKept)
{
    // Measured against the object group's version 2: 1 is converted, 3 is too new and 0 is turned
    // down by convert_sample.
    const version_case cases[] = {{'old1', true, error_none, ""},
                                  {'new1', false, error_version_mismatch,
                                   "object definition for 'newer' is too new (#3>#2)."},
                                  {'old0', false, error_version_mismatch,
                                   "object definition for 'oldest' is too old (#0<#2)."}};
    for (const version_case& test : cases) {
        SCOPED_TRACE(tag_to_string(test.tag_id));
        clear_error();
        int16_t slot = get_definition_index(&object_group, test.tag_id);
        // A refused version still occupies a slot, so a slot other than -1 does not mean usable
        // contents; is_definition_ready tells the two apart.
        ASSERT_NE(slot, -1);
        EXPECT_EQ(is_definition_ready(&object_group, slot), test.ready);
        EXPECT_EQ(get_pending_error_kind(), test.kind);
        EXPECT_THAT(collected_errors(), HasSubstr(test.message));
    }
    // Slot 0 is 'old1', stored with low 6 and high 7, which the conversion exchanges.
    EXPECT_EQ(sample(object_group, 0)->low, 7);
    EXPECT_EQ(sample(object_group, 0)->high, 6);
    EXPECT_EQ(postprocessed, std::vector<std::string>{"object:old1"});

    // A later request checks again.
    clear_error();
    // The request finds the slot kept from the first refusal, yet the version error is raised
    // again.
    EXPECT_EQ(get_definition_index(&object_group, 'new1'), 1);
    EXPECT_THAT(collected_errors(), HasSubstr("is too new (#3>#2)."));

    // A group without a convert procedure accepts no older version.
    clear_error();
    EXPECT_EQ(get_definition_index(&formation_group, 'oldf'), 0);
    EXPECT_THAT(collected_errors(),
                HasSubstr("formations definition for 'old formation' is too old (#0<#1)."));
}

struct refusal_case
{
    tag         tag_id;
    int16_t     kind;
    const char* message;
};

TEST_F(Definitions, RequestsThatCannotBeMetAreRefused)
{
    // Unlike a wrong version, these failures give -1 and use up no slot. 'none' is an ordinary id
    // that no tag in the file has, as distinct from NONE_TAG.
    const refusal_case cases[] = {
        {NONE_TAG, error_data_corrupted,
         "tried to read non-existant (i.e., NONE) object definition"},
        {'none', error_file_open, "couldn't read header for object definition 'none'."},
        {'shrt', error_data_corrupted,
         "object definition for 'short' is too short (#6<#8 bytes)."}};
    for (const refusal_case& test : cases) {
        SCOPED_TRACE(test.message);
        clear_error();
        EXPECT_EQ(get_definition_index(&object_group, test.tag_id), -1);
        EXPECT_EQ(get_pending_error_kind(), test.kind);
        EXPECT_THAT(collected_errors(), HasSubstr(test.message));
    }
    // Checked after all the cases, so a slot taken by any one of them would show.
    EXPECT_EQ(object_group.loaded_count, 0);
    EXPECT_TRUE(postprocessed.empty());
}

TEST_F(Definitions, AFullGroupRefusesAnotherDefinition)
{
    ASSERT_EQ(get_definition_index(&formation_group, 'for1'), 0);
    EXPECT_EQ(get_definition_index(&formation_group, 'for2'), -1);
    EXPECT_EQ(get_pending_error_kind(), error_array_full);
    EXPECT_THAT(collected_errors(),
                HasSubstr("there are no more free formations definitions for 'second formation'."));

    clear_error();
    const sample_definition built = {1, 2, 3};
    // A definition without a tag has no name to report, so the message falls back to '<unknown>'.
    EXPECT_EQ(add_definition(&formation_group, NONE_TAG, &built), -1);
    EXPECT_THAT(collected_errors(),
                HasSubstr("there are no more free formations definitions for '<unknown>'."));
    // 'for2' stores the value 2, so a 1 here shows that its refused load did not overwrite slot 0.
    EXPECT_EQ(sample(formation_group, 0)->value, 1);
}

TEST_F(Definitions, AGroupNotInUseLoadsNothing)
{
    end_definition_group(&object_group);
    EXPECT_FALSE(is_definition_group_in_use(&object_group));
    EXPECT_EQ(get_definition_index(&object_group, 'cur1'), -1);
    EXPECT_EQ(get_pending_error_kind(), error_out_of_bounds);
    const sample_definition built = {1, 2, 3};
    // Adding a ready-made definition is refused as well, not just loading from a tag.
    EXPECT_EQ(add_definition(&object_group, 'cur1', &built), -1);
    EXPECT_EQ(get_definition(&object_group, 0), nullptr);
}

TEST_F(Definitions, ANewMapReadsDefinitionsAgainFromSlotZero)
{
    ASSERT_EQ(get_definition_index(&object_group, 'cur1'), 0);
    ASSERT_EQ(get_definition_index(&object_group, 'old1'), 1);
    end_definition_group(&object_group);
    begin_definition_group(&object_group);
    // find_definition_index only searches what is loaded: 'cur1' is still in the tag file, but the
    // lookup does not read it.
    EXPECT_EQ(find_definition_index(&object_group, 'cur1'), -1);
    // 'old1' was in slot 1 before the restart. Slot numbers are therefore valid only until the
    // group is ended.
    EXPECT_EQ(get_definition_index(&object_group, 'old1'), 0);
    EXPECT_TRUE(is_definition_ready(&object_group, 0));
    EXPECT_EQ(sample(object_group, 0)->low, 7);
    EXPECT_EQ(postprocessed,
              (std::vector<std::string>{"object:cur1", "object:old1", "object:old1"}));
}

TEST_F(Definitions, RemovingTheLastSlotShrinksTheGroupAndAnEarlierOneLeavesAHole)
{
    for (tag tag_id : {'cur1', 'long', 'old1'})
        ASSERT_NE(get_definition_index(&object_group, tag_id), -1);
    // False means that the group did not shrink. Slot 2 keeps its number, so indexes held
    // elsewhere still fit.
    EXPECT_FALSE(remove_definition(&object_group, 1));
    // loaded_count is the end of the used range, holes included, and not the number of definitions
    // present.
    EXPECT_EQ(object_group.loaded_count, 3);
    EXPECT_EQ(get_definition(&object_group, 1), nullptr);
    EXPECT_EQ(get_definition_tag(&object_group, 1), NONE_TAG);
    EXPECT_EQ(get_definition_tag_index(&object_group, 1), -1);
    EXPECT_STREQ(get_definition_name(&object_group, 1), "<unknown>");
    EXPECT_EQ(find_definition_index(&object_group, 'long'), -1);

    EXPECT_TRUE(remove_definition(&object_group, 2));
    // The count drops by one only, from 3 to 2, although slot 1 below it is already empty.
    EXPECT_EQ(object_group.loaded_count, 2);
    EXPECT_FALSE(remove_definition(&object_group, 2));

    // The slot given back is filled afresh: checked and postprocessed again.
    postprocessed.clear();
    // The new definition goes to the end of the range, slot 2, and not into the hole at slot 1.
    EXPECT_EQ(get_definition_index(&object_group, 'new1'), 2);
    EXPECT_FALSE(is_definition_ready(&object_group, 2));
    clear_error();
    EXPECT_TRUE(remove_definition(&object_group, 2));
    EXPECT_EQ(get_definition_index(&object_group, 'old1'), 2);
    EXPECT_TRUE(is_definition_ready(&object_group, 2));
    // 'new1' is absent because a definition refused for its version does not reach the
    // postprocess.
    EXPECT_EQ(postprocessed, std::vector<std::string>{"object:old1"});
}

TEST_F(Definitions, ADetachedDefinitionStaysAndItsTagIsReadAfresh)
{
    ASSERT_EQ(get_definition_index(&object_group, 'cur1'), 0);
    detach_definition(&object_group, 0);
    // Detaching replaces the slot's tag, so a search for 'cur1' no longer matches slot 0 and the
    // next request loads a second copy into slot 1.
    EXPECT_EQ(get_definition_tag(&object_group, 0), 0x3F3F3F3F);
    EXPECT_EQ(get_definition_index(&object_group, 'cur1'), 1);
    EXPECT_EQ(sample(object_group, 0)->value, 0x11223344);
    EXPECT_EQ(sample(object_group, 1)->value, 0x11223344);
}

TEST_F(Definitions, PostprocessesThatLoadDefinitionsRunOncePerDefinition)
{
    int16_t slot = get_definition_index(&unit_group, 'uni1');
    ASSERT_EQ(slot, 0);
    // Asked from the monster's postprocess: 'uni1' answers with slot 0 while its own postprocess
    // is unfinished, and 'uni2' is loaded into slot 1.
    EXPECT_EQ(nested_unit_slots, (std::vector<int16_t>{0, 1}));
    EXPECT_EQ(postprocessed, (std::vector<std::string>{"unit:uni1", "monster:mon1", "unit:uni2"}));
    EXPECT_EQ(get_definition_index(&monster_group, 'mon1'), 0);
    // The monster was loaded by the first unit, so asking for it directly adds no fourth entry.
    EXPECT_EQ(postprocessed.size(), 3u);
    EXPECT_EQ(get_pending_error_kind(), error_none);
}

TEST_F(Definitions, AFailedPostprocessIsReportedAndTheSlotKept)
{
    unit_group.postprocess = [](definition_group*, int16_t, int32_t, void*) { return false; };
    EXPECT_EQ(get_definition_index(&unit_group, 'uni2'), 0);
    EXPECT_EQ(get_pending_error_kind(), error_unknown);
    EXPECT_THAT(collected_errors(),
                HasSubstr("unit definition postprocess failed on 'second unit'."));
    clear_error();
    // The second request returns the same slot without an error: a failed postprocess is reported
    // once, whereas a version mismatch is reported at each request.
    EXPECT_EQ(get_definition_index(&unit_group, 'uni2'), 0);
    EXPECT_EQ(get_pending_error_kind(), error_none);
}

// The unit that asks for itself while it is postprocessed, then fails.
bool postprocess_failing_self_reference(definition_group* group, int16_t slot, int32_t tag_index,
                                        void* definition)
{
    record_postprocess(group, slot, tag_index, definition);
    nested_unit_slots.push_back(is_definition_ready(group, slot) ? slot : -1);
    // resolve_definition_index gives a slot only when the definition is ready. Here it answers 0
    // during the postprocess, and -1 once that has failed.
    nested_unit_slots.push_back(resolve_definition_index(group, 'uni2'));
    return false;
}

TEST_F(Definitions, AFailedDefinitionIsNeverReadyNorPostprocessedAgain)
{
    unit_group.postprocess = postprocess_failing_self_reference;
    int16_t slot = get_definition_index(&unit_group, 'uni2');
    ASSERT_EQ(slot, 0);
    // While its postprocess ran it answered as ready.
    EXPECT_EQ(nested_unit_slots, (std::vector<int16_t>{0, 0}));
    EXPECT_FALSE(is_definition_ready(&unit_group, slot));
    // get_definition_index would still return slot 0 for this tag, so callers that need usable
    // contents have to resolve it instead.
    EXPECT_EQ(resolve_definition_index(&unit_group, 'uni2'), -1);
    EXPECT_EQ(postprocessed, std::vector<std::string>{"unit:uni2"});

    // A definition its caller completed is ready.
    const sample_definition built = {7, 8, 9};
    int16_t added = add_definition(&unit_group, 'made', &built);
    // Adding only copies the bytes in; the definition is not ready until the caller says that it
    // is complete.
    EXPECT_FALSE(is_definition_ready(&unit_group, added));
    mark_definition_ready(&unit_group, added);
    EXPECT_TRUE(is_definition_ready(&unit_group, added));
}

TEST_F(Definitions, AddedDefinitionsAreCopiedAsTheyAre)
{
    const sample_definition built = {7, 8, 9};
    ASSERT_EQ(add_definition(&object_group, 'made', &built), 0);
    // The bytes are taken to be in machine order already. Had the group's byte swap been applied,
    // a little-endian machine would show 0x07000000 instead of 7.
    EXPECT_EQ(sample(object_group, 0)->value, 7);
    EXPECT_EQ(find_definition_index(&object_group, 'made'), 0);
    EXPECT_EQ(get_default_definition(&object_group), nullptr);
}

TEST_F(Definitions, GroupsAreKeptInRegistrationOrder)
{
    ASSERT_EQ(get_definition_group_count(), 4);
    for (int16_t index = 0; index < 4; index++)
        EXPECT_EQ(get_registered_definition_group(index), groups[index]);
    EXPECT_EQ(get_registered_definition_group(4), nullptr);
}

// Fills the group table past its end.
void register_too_many_groups()
{
    // Static because the table keeps pointers to the groups it is given. With the four from SetUp,
    // 60 of these fit and the 61st is number 65.
    static definition_group extra[maximum_definition_groups];
    for (definition_group& group : extra) {
        copy_string(group.name, "extra", sizeof group.name);
        // All share one code, so registration must not turn down duplicates before the table is
        // full.
        group.group_code = 'extr';
        group.maximum_count = 1;
        group.definition_size = 4;
        register_definition_group(&group);
    }
}

TEST_F(Definitions, MoreThanSixtyFourGroupsEndTheProgram)
{
    // The statement runs in a child process, so neither the exit nor the extra registrations reach
    // the other tests.
    EXPECT_EXIT(register_too_many_groups(), testing::ExitedWithCode(error_assertion_failure),
                "no room for #65 definition groups; couldn't register extra definitions.");
}

} // namespace
} // namespace tag_tests
