// Map actions: the parameter types, the buffer's invariants under a long run
// of edits, searches through links, the access operations, the records and
// the editor's header, and the module's hooks.
#include "scripting/map_actions.h"
#include "units/attack_ai.h"

#include "base/errors.h"

#include "support/game_modules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Holds the texts the module passes to its debug observer. It sits at namespace scope because the
// observer is a plain function with nothing captured, and SetUp empties it so that no test counts
// the texts of another.
std::vector<std::string> debug_texts;

void keep_debug_text(const char* text)
{
    debug_texts.push_back(text);
}

// Each test begins without actions, so the first one made has index 0 and the next ones follow.
// Several expectations rest on those numbers, such as the "0:1" texts of the search test and the
// reads of records 0 to 2 in the capacity test.
class MapActions : public testing::Test
{
  protected:
    void SetUp() override
    {
        start_game_modules();
        initialize_map_actions();
        initialize_map_actions_for_new_map();
        debug_texts.clear();
        set_map_action_debug_observer_for_testing(keep_debug_text);
    }
    void TearDown() override
    {
        // The observer goes first, so that disposing can't add to debug_texts. The error state is
        // cleared last, so that an error raised by a test doesn't reach the next one.
        set_map_action_debug_observer_for_testing(nullptr);
        dispose_map_actions();
        clear_error();
    }

    // A new action named so, its index.
    static int16_t make_action(const char* name)
    {
        // Passing -1 asks for a fresh action, while an existing index asks for a copy of that
        // action. The checks are EXPECT because ASSERT can't stand in a function that returns a
        // value.
        int16_t action = new_map_action(-1);
        EXPECT_NE(action, -1);
        EXPECT_TRUE(set_map_action_name(action, name));
        return action;
    }
    static void add_integers(int16_t action, tag name, std::vector<int32_t> values)
    {
        map_action_parameter_reference parameter;
        ASSERT_TRUE(new_map_action_parameter(&parameter, action, name, map_action_parameter_integer));
        ASSERT_TRUE(append_map_action_parameter_elements(&parameter, int16_t(values.size()),
                                                         values.data()));
    }
    static void add_links(int16_t action, std::vector<int16_t> linked)
    {
        std::vector<int16_t> identifiers;
        // Links are stored as 16-bit identifiers and not as indexes, so each index is translated
        // first. A raw index in the list would be looked up as an identifier and could miss its
        // action.
        for (int16_t index : linked)
            identifiers.push_back(int16_t(get_map_action_identifier(index)));
        map_action_parameter_reference parameter;
        ASSERT_TRUE(new_map_action_parameter(&parameter, action, 'link',
                                             map_action_parameter_action_identifier));
        ASSERT_TRUE(append_map_action_parameter_elements(&parameter, int16_t(identifiers.size()),
                                                         identifiers.data()));
    }
    // The parameters a search finds, as "action:parameter" texts.
    static std::string search(int16_t action, uint16_t flags, tag name, int16_t type)
    {
        map_action_parameter_search    search;
        map_action_parameter_reference parameter;
        std::string                    found;
        begin_map_action_parameter_search(&search, action, flags, name, type);
        while (next_map_action_parameter(&search, &parameter))
            found += std::to_string(parameter.action_index) + ":" +
                     std::to_string(parameter.parameter_index) + " ";
        return found;
    }
};

// A golden copy of the type table on purpose: stored map actions name their
// parameters' types by these numbers, the sizes and defaults decide how the
// stored bytes are read, and the marker types tie stored identifiers to the
// map's markers. An entry changed here is a change of the stored format.
TEST_F(MapActions, EachTypeHasItsSizeDefaultEditorKindNameAndMarkerType)
{
    const struct
    {
        const char* name;
        int16_t     size;
        int32_t     default_value;
        int16_t     editor_kind;
        int16_t     marker_type;
    } types[] = {
        {"flag", 1, 0, 0, -1},
        {"string", 1, 0, 1, -1},
        {"monster_identifier", 2, 0, 4, 3},
        {"action_identifier", 2, -1, 2, -1},
        {"angle", 2, 0, 5, -1},
        {"integer", 4, 0, 0, -1},
        {"world_distance", 4, 0, 0, -1},
        {"field name", 4, 0x6E756C6C, 0, -1},
        {"fixed", 4, 0, 0, -1},
        {"projectile", 4, -1, 2, -1},
        {"string list", 4, -1, 2, -1},
        {"sound", 4, -1, 2, -1},
        {"projectile", 4, -1, 2, -1},
        {"world_point2d", 8, 0, 3, -1},
        {"world_rectangle2d", 16, 0, -1, -1},
        {"object_identifier", 2, 0, 4, 9},
        {"model_identifier", 2, 0, 6, 6},
        {"sound_source_identifier", 2, 0, 4, 5},
        {"world_point3d", 12, 0, 8, -1},
        {"local_projectile_group_identifier", 2, 0, 4, 10},
        {"model_animation_identifier", 2, 0, 7, 11},
    };
    // The array takes its length from its rows, and this ties that length to the module's count.
    // Otherwise the loop could read past the table or leave types untested.
    static_assert(std::size(types) == number_of_map_action_parameter_types);
    for (int16_t type = 0; type < number_of_map_action_parameter_types; type++) {
        SCOPED_TRACE(type);
        const map_action_parameter_type_definition* definition =
            get_map_action_parameter_type_definition(type);
        ASSERT_NE(definition, nullptr);
        EXPECT_STREQ(definition->name, types[type].name);
        EXPECT_EQ(definition->element_size, types[type].size);
        EXPECT_EQ(definition->default_value, types[type].default_value);
        EXPECT_EQ(definition->editor_kind, types[type].editor_kind);
        EXPECT_EQ(definition->marker_type, types[type].marker_type);
    }
    EXPECT_EQ(get_map_action_parameter_type_definition(21), nullptr);
    EXPECT_EQ(get_map_action_parameter_type_definition(-1), nullptr);

    // The size is count times element size, rounded up to a multiple of four when padding is asked
    // for: 5 string bytes become 8, 3 identifiers of 2 bytes make 6 and become 8, one point of 12
    // bytes stays 12, and an empty parameter takes nothing.
    const struct
    {
        int16_t type;
        int32_t count;
        bool    pad;
        int32_t size;
    } sizes[] = {{map_action_parameter_string, 5, true, 8},
                 {map_action_parameter_string, 5, false, 5},
                 {map_action_parameter_monster_identifier, 3, true, 8},
                 {map_action_parameter_world_point3d, 1, true, 12},
                 {map_action_parameter_flag, 0, true, 0}};
    for (const auto& c : sizes)
        EXPECT_EQ(map_action_parameter_size(c.type, c.count, c.pad), c.size) << c.type;
}

// The search hands out the matching parameters of one action, puts the actions its links name at
// the end of the waiting ones, and moves on. For integers from a, that gives 0:1 and adds b and c,
// then gives 1:1 and adds c once more, and then gives 2:2 twice.
TEST_F(MapActions, SearchesVisitOwnParametersThenLinkedActionsInPushOrder)
{
    // 0 links to 1 and 2; 1 links back to 0 (searched before: skipped) and
    // to 2 (still waiting: pushed again); 2 has an empty flag and a single.
    int16_t a = make_action("a"), b = make_action("b"), c = make_action("c");
    add_integers(a, 'inta', {1, 2});
    add_links(a, {b, c});
    add_integers(b, 'intb', {3});
    add_links(b, {a, c});
    map_action_parameter_reference flag;
    ASSERT_TRUE(new_map_action_parameter(&flag, c, 'flag', map_action_parameter_flag));
    add_integers(c, 'intc', {4});

    // A type of -1 matches any type and NONE_TAG any name. In the last row the links 0:2 and 1:2
    // are followed but not handed out. Asking for them with map_action_search_returns_links gives
    // 0:2 and ends there, so a returned link isn't followed. Skipping single elements leaves 0:1,
    // the one integer parameter with two values.
    const struct
    {
        uint16_t    flags;
        tag         name;
        int16_t     type;
        std::string expected;
    } cases[] = {
        // Names: 0 = 'name', then parameters in order.
        {0, NONE_TAG, map_action_parameter_integer, "0:1 1:1 2:2 2:2 "},
        {0, 'intb', -1, "1:1 "},
        {0, NONE_TAG, map_action_parameter_flag, ""},
        {map_action_search_includes_empty, 'flag', map_action_parameter_flag, "2:1 2:1 "},
        {map_action_search_returns_links, NONE_TAG, map_action_parameter_action_identifier,
         "0:2 "},
        {map_action_search_skips_single, NONE_TAG, map_action_parameter_integer, "0:1 "},
        {0, NONE_TAG, -1, "0:0 0:1 1:0 1:1 2:0 2:2 2:0 2:2 "},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.expected);
        EXPECT_EQ(search(a, test.flags, test.name, test.type), test.expected);
    }
    EXPECT_TRUE(find_map_action_parameter(nullptr, a, map_action_search_includes_empty, 'flag',
                                          map_action_parameter_flag));
    EXPECT_FALSE(find_map_action_parameter(nullptr, a, 0, 'flag', map_action_parameter_flag));
}

TEST_F(MapActions, ASearchStackOf64WarnsForEveryFurtherLink)
{
    // A chain of 70 actions, each linking to the next.
    std::vector<int16_t> chain;
    for (int n = 0; n < 70; n++)
        chain.push_back(make_action(("chain " + std::to_string(n)).c_str()));
    for (int n = 0; n < 69; n++) {
        add_links(chain[size_t(n)], {chain[size_t(n + 1)]});
        add_integers(chain[size_t(n)], 'valu', {n});
    }
    // The stack holds chain 0 to 63; the link to 64 warns with its name.
    testing::internal::CaptureStderr();
    // Places in the stack aren't given back once an action has been visited: in this chain just
    // one action waits at a time, and still the search ends after 64. Chain 63 is visited, its
    // link to 64 finds no place, and 65 is out of reach because only 64 links to it.
    std::string found = search(chain[0], 0, 'valu', map_action_parameter_integer);
    std::string warnings = testing::internal::GetCapturedStderr();
    int visited = 0;
    for (char ch : found)
        visited += ch == ' ';
    EXPECT_EQ(visited, 64);
    EXPECT_NE(warnings.find("### couldn't search into chain 64"), std::string::npos);
    EXPECT_EQ(warnings.find("chain 65"), std::string::npos); // never reached
}

TEST_F(MapActions, AccessOperationsCollectCheckBoundsAndReplace)
{
    int16_t a = make_action("a"), b = make_action("b");
    add_integers(a, 'list', {1, 2});
    add_links(a, {b});
    add_integers(b, 'list', {3, 4, 5});
    int32_t values[8] = {};
    // The elements of the matching parameters are joined in search order: 1 and 2 from a, then 3,
    // 4 and 5 through the link. The last argument is the room in values, so with room for 3 the
    // collection stops at 3.
    EXPECT_EQ(get_map_action_parameter_elements(a, 'list', map_action_parameter_integer, values, 8), 5);
    EXPECT_EQ(values[4], 5);
    EXPECT_EQ(get_map_action_parameter_elements(a, 'list', map_action_parameter_integer, values, 3), 3);
    // Unlike in a search, -1 isn't a wildcard here and finds nothing.
    EXPECT_EQ(get_map_action_parameter_elements(a, 'list', -1, values, 8), 0);

    int32_t value = 77;
    EXPECT_TRUE(get_map_action_parameter_long(a, 'list', map_action_parameter_integer, &value, 1));
    EXPECT_EQ(value, 2);
    value = 77;
    // The index counts within the first parameter found and doesn't run on into the linked action:
    // a's list has indexes 0 and 1, so 2 fails although b holds three more values.
    EXPECT_FALSE(get_map_action_parameter_long(a, 'list', map_action_parameter_integer, &value, 2));
    EXPECT_FALSE(get_map_action_parameter_long(a, 'list', map_action_parameter_integer, &value, -1));
    EXPECT_FALSE(get_map_action_parameter_long(a, 'none', map_action_parameter_integer, &value, 0));
    EXPECT_EQ(value, 77);

    // Five letters and the zero make 6 elements. Private data is read only when the asked size
    // equals the stored one, so both 5 and 7 fail, and a smaller size doesn't give a shortened
    // copy.
    const char state[6] = "state";
    ASSERT_TRUE(set_map_action_parameter(a, '#sta', map_action_parameter_string, 6, state));
    char read[6] = {};
    EXPECT_TRUE(get_map_action_private_data(a, '#sta', 6, read));
    EXPECT_STREQ(read, "state");
    EXPECT_FALSE(get_map_action_private_data(a, '#sta', 5, read));
    EXPECT_FALSE(get_map_action_private_data(a, '#sta', 7, read));

    // Replacing deletes every own parameter of the name and type, empty
    // ones and links too, and nothing of the linked action.
    map_action_parameter_reference empty;
    // Now a has two parameters named 'list', one of them empty. Replacing has to remove both, and
    // the total of 4 afterwards is the single 9 plus b's 3, 4 and 5.
    ASSERT_TRUE(new_map_action_parameter(&empty, a, 'list', map_action_parameter_integer));
    int32_t nine = 9;
    ASSERT_TRUE(set_map_action_parameter(a, 'list', map_action_parameter_integer, 1, &nine));
    EXPECT_EQ(get_map_action_parameter_elements(a, 'list', map_action_parameter_integer, values, 8), 4);
    EXPECT_EQ(values[0], 9);
    EXPECT_EQ(values[1], 3);
    ASSERT_TRUE(set_map_action_parameter(a, 'link', map_action_parameter_action_identifier, 0, nullptr));
    EXPECT_EQ(get_map_action_parameter_elements(a, 'list', map_action_parameter_integer, values, 8), 1);
}

std::vector<int16_t> listed_indexes;

TEST_F(MapActions, ListWalksHandAtMost30IndexesAndSurviveBufferChanges)
{
    int16_t a = make_action("a"), b = make_action("b");
    std::vector<int16_t> identifiers(40, int16_t(get_map_action_identifier(b)));
    identifiers[1] = 0x7FFF; // no action has it
    map_action_parameter_reference list;
    ASSERT_TRUE(new_map_action_parameter(&list, a, 'acot', map_action_parameter_action_identifier));
    ASSERT_TRUE(append_map_action_parameter_elements(&list, 40, identifiers.data()));
    listed_indexes.clear();
    // The first call empties the list being walked, and 29 further calls still follow with the old
    // entries, so the walk must work from what it read before the first call. The entry at place 1
    // resolves to no action and is handed out as -1, not skipped, so a procedure has to expect -1.
    EXPECT_TRUE(for_each_map_action_in_parameter(
        [](int16_t index) {
            listed_indexes.push_back(index);
            // The procedure may change the buffer under the walk.
            set_map_action_parameter(0, 'acot', map_action_parameter_action_identifier, 0, nullptr);
        },
        a, 'acot'));
    ASSERT_EQ(listed_indexes.size(), 30u);
    EXPECT_EQ(listed_indexes[0], b);
    EXPECT_EQ(listed_indexes[1], -1);
    EXPECT_EQ(listed_indexes[29], b);
    EXPECT_FALSE(for_each_map_action_in_parameter([](int16_t) {}, a, 'acot'));
}

// The buffer's invariants: the blocks tile the bytes in use, each walks to
// its count, padding is zero.
void expect_buffer_invariants()
{
    // The ASSERTs return from this function only, so a caller that wants to stop on a broken
    // buffer has to ask HasFatalFailure itself.
    const uint8_t* buffer = get_map_action_parameter_buffer();
    const int32_t  in_use = get_map_action_parameter_bytes_in_use();
    // One counter for each byte in use: a byte no action claims stays 0, and a byte two actions
    // claim reaches 2. Equal sums alone would let through an overlap that is as long as a gap.
    std::vector<int> owners(size_t(in_use), 0);
    int64_t sum = 0;
    for (int16_t index = 0; index < get_map_action_count(); index++) {
        const map_action* action = get_map_action(index);
        if (!action)
            continue;
        sum += action->parameter_bytes;
        ASSERT_GE(action->parameter_offset, 0);
        ASSERT_LE(action->parameter_offset + action->parameter_bytes, in_use);
        for (int32_t byte = 0; byte < action->parameter_bytes; byte++)
            owners[size_t(action->parameter_offset + byte)]++;
        // A block is a run of parameters, each an 8-byte header followed by its padded elements. A
        // string of 5 takes 8 + 8 = 16 bytes, and its last 3 must be zero.
        int32_t at = action->parameter_offset;
        for (int16_t n = 0; n < action->parameter_count; n++) {
            map_action_parameter_header header;
            std::memcpy(&header, buffer + at, sizeof header);
            int32_t elements = map_action_parameter_size(header.type, header.count, false);
            int32_t padded = map_action_parameter_size(header.type, header.count, true);
            for (int32_t pad = elements; pad < padded; pad++)
                ASSERT_EQ(buffer[at + 8 + pad], 0) << "padding of action " << index;
            at += 8 + padded;
        }
        ASSERT_EQ(at, action->parameter_offset + action->parameter_bytes) << "action " << index;
    }
    ASSERT_EQ(sum, in_use);
    for (int owner : owners)
        ASSERT_EQ(owner, 1);
}

TEST_F(MapActions, TheBufferKeepsItsInvariantsThrough2000SeededEdits)
{
    std::mt19937 random(49);
    auto pick = [&random](int32_t n) { return int32_t(random() % uint32_t(n)); };
    std::vector<int16_t> actions;
    for (int step = 0; step < 2000; step++) {
        SCOPED_TRACE(step);
        const int32_t operation = actions.empty() ? 0 : pick(10);
        const int16_t action = actions.empty() ? -1 : actions[size_t(pick(int32_t(actions.size())))];
        const map_action* record = get_map_action(action);
        map_action_parameter_reference parameter = {};
        bool has_parameter = record && record->parameter_count > 0;
        if (has_parameter) {
            int16_t index = int16_t(pick(record->parameter_count));
            // The reference is built anew from the stored header in each step, because the edits
            // before it may have moved, renamed or removed the parameters.
            map_action_parameter_header* header = get_map_action_parameter(action, index);
            parameter = {header->name, header->type, header->count, action, index};
        }
        // The 64 bytes cover the largest use: 4 elements of the largest type, a rectangle of 16
        // bytes.
        uint8_t data[64];
        for (uint8_t& byte : data)
            byte = uint8_t(random());
        const int16_t type = int16_t(pick(number_of_map_action_parameter_types));
        switch (operation) {
        case 0: {
            int16_t made = new_map_action(-1);
            if (made != -1)
                actions.push_back(made);
            break;
        }
        case 1: {
            int16_t made = new_map_action(action);
            if (made != -1)
                actions.push_back(made);
            break;
        }
        case 2:
            delete_map_action(action);
            actions.erase(std::find(actions.begin(), actions.end(), action));
            break;
        case 3: new_map_action_parameter(nullptr, action, 'p' << 24 | pick(4), type); break;
        case 4:
            set_map_action_parameter(action, 'p' << 24 | pick(4), type, int16_t(pick(5)), data);
            break;
        case 5:
            if (has_parameter)
                append_map_action_parameter_elements(&parameter, int16_t(pick(3)), data);
            break;
        case 6:
            if (has_parameter)
                set_map_action_parameter_elements(
                    &parameter, int16_t(pick(4)),
                    map_action_parameter_size(parameter.type, 4, false) <= 64 ? data : nullptr);
            break;
        case 7:
            if (has_parameter) {
                map_action_parameter_reference destination;
                // The new parameter may lie in the very action that owns the source, and making it
                // can move the source's bytes. The reference holds an action and an index, not an
                // address, so it can still be used afterwards.
                if (new_map_action_parameter(&destination, actions[0], 'copy', parameter.type))
                    copy_map_action_parameter(&parameter, &destination);
            }
            break;
        case 8:
            if (has_parameter) {
                set_map_action_parameter_name(&parameter, 'renm');
                set_map_action_parameter_type(&parameter, type);
            }
            break;
        case 9:
            if (has_parameter)
                delete_map_action_parameter(&parameter);
            break;
        }
        SCOPED_TRACE(operation);
        expect_buffer_invariants();
        if (HasFatalFailure())
            return;
    }
}

TEST_F(MapActions, GrowingPastTheCapacityFailsAndChangesNothing)
{
    std::vector<map_action_parameter_reference> strings(3);
    // Each action takes 20020 bytes: 12 for its name (8 of header and 4 for "big" with a zero) and
    // 20008 for the string. Three of them use 60060 bytes, and 6000 more would make 66060.
    for (auto& parameter : strings) {
        int16_t action = make_action("big");
        ASSERT_TRUE(new_map_action_parameter(&parameter, action, 'big ', map_action_parameter_string));
        ASSERT_TRUE(append_map_action_parameter_elements(&parameter, 20000, nullptr));
    }
    const int32_t        in_use = get_map_action_parameter_bytes_in_use();
    const uint8_t*       buffer = get_map_action_parameter_buffer();
    std::vector<uint8_t> before(buffer, buffer + map_action_parameter_buffer_size);
    std::vector<map_action> records;
    for (int16_t index = 0; index < 3; index++)
        records.push_back(*get_map_action(index));
    debug_texts.clear();
    EXPECT_FALSE(append_map_action_parameter_elements(&strings[0], 6000, nullptr));
    EXPECT_EQ(get_map_action_parameter_bytes_in_use(), in_use);
    EXPECT_EQ(std::memcmp(before.data(), buffer, before.size()), 0);
    for (int16_t index = 0; index < 3; index++)
        EXPECT_EQ(std::memcmp(&records[size_t(index)], get_map_action(index), sizeof(map_action)), 0);
    ASSERT_EQ(debug_texts.size(), 1u);
    EXPECT_EQ(debug_texts[0], "adjust parameters #20020==>#26020 failed");
    // Shrinking needs no room; an action's bytes are counted in 16 bits, so
    // none grows past 32767 even with room to spare.
    EXPECT_TRUE(set_map_action_parameter_elements(&strings[1], 0, nullptr));
    EXPECT_TRUE(set_map_action_parameter_elements(&strings[2], 0, nullptr));
    // After the two shrinks only 20060 bytes are in use, so 13000 more would fit where 60060 did.
    // The refusal comes from the action's own limit: 20020 + 13000 = 33020 is above 32767. The
    // reference keeps its count of 20000 as well.
    EXPECT_FALSE(append_map_action_parameter_elements(&strings[0], 13000, nullptr));
    EXPECT_EQ(strings[0].count, 20000);
    expect_buffer_invariants();
}

TEST_F(MapActions, NewCopiedAndDeletedActions)
{
    int16_t a = new_map_action(-1);
    ASSERT_NE(a, -1);
    const map_action* record = get_map_action(a);
    EXPECT_EQ(record->proc_tag, NONE_TAG);
    EXPECT_EQ(record->parameter_offset, 0);
    EXPECT_EQ(record->parameter_count, 1);
    char name[64];
    get_map_action_name(a, name, sizeof name);
    EXPECT_STREQ(name, "new action");
    add_integers(a, 'valu', {5, 6});
    int16_t b = new_map_action(a);
    ASSERT_NE(b, -1);
    EXPECT_NE(get_map_action(b)->identifier, get_map_action(a)->identifier);
    EXPECT_EQ(get_map_action(b)->parameter_offset, get_map_action(a)->parameter_bytes);
    int32_t value = 0;
    EXPECT_TRUE(get_map_action_parameter_long(b, 'valu', map_action_parameter_integer, &value, 1));
    EXPECT_EQ(value, 6);
    int16_t c = new_map_action(-1);
    const int32_t c_offset = get_map_action(c)->parameter_offset;
    delete_map_action(a);
    EXPECT_EQ(get_map_action(a), nullptr);
    // Deleting closes the gap, so what lies behind moves down by the size of a. That size is taken
    // from b here, since a's record is gone and b, its copy, has equally many bytes.
    EXPECT_EQ(get_map_action(c)->parameter_offset, c_offset - get_map_action(b)->parameter_bytes);
    EXPECT_EQ(get_map_action(b)->parameter_offset, 0);
    expect_buffer_invariants();

    while (new_map_action(-1) != -1) {
    }
    int16_t used = 0;
    for (int16_t index = 0; index < get_map_action_count(); index++)
        used += get_map_action(index) != nullptr;
    EXPECT_EQ(used, maximum_map_actions);
}

TEST_F(MapActions, IdentifiersFindTheirActionAndNothingElse)
{
    int16_t a = make_action("a");
    const int32_t identifier = get_map_action_identifier(a);
    EXPECT_EQ(find_map_action_by_identifier(identifier), a);
    EXPECT_EQ(find_map_action_record(identifier), get_map_action(a));
    // The values 0x10000 above and below share their low 16 bits with the real identifier, so a
    // lookup that cut its argument to 16 bits would wrongly find the action.
    for (int32_t other : {-1, -2, 0, 0x7FFF, identifier + 1, identifier + 0x10000,
                          identifier - 0x10000})
        EXPECT_EQ(find_map_action_by_identifier(other), -1) << other;
}

TEST_F(MapActions, TheEditorHeaderReadsAndWritesTheRecord)
{
    int16_t a = make_action("header");
    map_action* record = get_map_action(a);
    // The record counts 30 ticks to the second, so 45 reads "1.50". The maximum is delay plus
    // variance, 45 + 15 = 60, hence "2.00".
    record->delay = 45;
    record->variance = 15;
    record->flags = map_action_flag_activate_once | map_action_flag_no_delay_on_repeat;
    record->proc_tag = 'acli';
    map_action_editor_header header = {};
    get_map_action_header(a, &header);
    EXPECT_STREQ(header.delay_text, "1.50");
    EXPECT_STREQ(header.maximum_delay_text, "2.00");
    EXPECT_STREQ(header.name, "header");
    EXPECT_STREQ(header.proc_tag_text, "acli");
    EXPECT_TRUE(header.activate_once);
    EXPECT_FALSE(header.initially_active);
    EXPECT_TRUE(header.no_delay_on_repeat);

    // The way back: "2" and "3.5" give 60 and 105 ticks, so the variance is 45. A maximum below
    // the delay keeps its negative difference, 0 - 30 = -30. The mode is held within 0 to 5, the
    // tag is put into lower case, an empty tag becomes NONE_TAG, text that is no number counts as
    // 0, and a maximum too large for 32 bits ends at INT32_MAX.
    const struct
    {
        int16_t     mode;
        const char* proc;
        const char* delay;
        const char* maximum;
        int16_t     stored_mode;
        tag         stored_proc;
        int32_t     stored_delay;
        int32_t     stored_variance;
    } cases[] = {
        {3, "ACLI", "2", "3.5", 3, 'acli', 60, 45},
        {9, "deer", "0.5", "0.5", 5, 'deer', 15, 0},
        {-4, "Guar", "1", "0", 0, 'guar', 30, -30},
        {2, "", "abc", "1e12", 2, NONE_TAG, 0, INT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proc);
        header.expiration_mode = c.mode;
        std::snprintf(header.proc_tag_text, sizeof header.proc_tag_text, "%s", c.proc);
        std::snprintf(header.delay_text, sizeof header.delay_text, "%s", c.delay);
        std::snprintf(header.maximum_delay_text, sizeof header.maximum_delay_text, "%s", c.maximum);
        header.initially_active = true;
        set_map_action_header(a, &header);
        record = get_map_action(a);
        EXPECT_EQ(record->expiration_mode, c.stored_mode);
        EXPECT_EQ(record->proc_tag, c.stored_proc);
        EXPECT_EQ(record->delay, c.stored_delay);
        EXPECT_EQ(record->variance, c.stored_variance);
        EXPECT_EQ(record->flags & 0x0F, uint32_t(0x0B));
    }
}

TEST_F(MapActions, ANameWithoutItsZeroIsReadOnlyUpToItsCount)
{
    int16_t a = new_map_action(-1);
    // The count decides how long a string is. With a count of 3 the zero of "abc" isn't among the
    // stored elements, so get_map_action_name has to end the text itself.
    ASSERT_TRUE(set_map_action_parameter(a, 'name', map_action_parameter_string, 3, "abc"));
    add_integers(a, 'next', {0x41414141});
    char name[64];
    get_map_action_name(a, name, sizeof name);
    EXPECT_STREQ(name, "abc");
}

// A plain TEST and not the fixture, since SetUp would already have run the hooks whose steps are
// checked here one at a time.
TEST(MapActionHooks, StartUpNewMapAndDisposeDoTheirSteps)
{
    initialize_map_actions();
    // A new map empties the spatial groups and the attack AI's groups.
    spatial_group stale = {};
    // The list head points at a local object. The new-map hook has to drop it before this function
    // returns, or later code would follow a pointer to a dead object.
    first_spatial_group = &stale;
    const int16_t unit = 0;
    attack_area   area;
    initialize_attack_area(&area);
    add_attack_ai_group(&unit, 1, &area);
    initialize_map_actions_for_new_map();
    EXPECT_EQ(first_spatial_group, nullptr);
    char groups[64];
    describe_attack_ai_groups(groups, sizeof groups);
    EXPECT_STREQ(groups, "");
    EXPECT_EQ(get_map_action_count(), 0);
    EXPECT_EQ(get_map_action_parameter_bytes_in_use(), 0);
    EXPECT_NE(get_map_action_parameter_buffer(), nullptr);
    set_map_action_debug(map_action_debug_on);
    EXPECT_TRUE(is_map_action_debug_on());
    set_map_action_debug(map_action_debug_toggle);
    EXPECT_FALSE(is_map_action_debug_on());
    set_map_action_debug(map_action_debug_on);
    EXPECT_NE(new_map_action(-1), -1);
    dispose_map_actions();
    EXPECT_EQ(get_map_action_parameter_buffer(), nullptr);
    EXPECT_EQ(get_map_action_count(), 0);
    dispose_map_actions(); // a second dispose does nothing
    EXPECT_EQ(new_map_action(-1), -1);
    // The new-map hook also has to work after a dispose, with no initialize_map_actions in
    // between; debug, left on above, must be off afterwards.
    initialize_map_actions_for_new_map();
    EXPECT_EQ(get_map_action_count(), 0);
    EXPECT_FALSE(is_map_action_debug_on());
    dispose_map_actions();
}

} // namespace
