// The map editor's operations: the action list's lines, each type's element
// text, parsing, choices, marker and point lists, moving points with the map
// and moving actions.
#include "scripting/map_action_editing.h"

#include "base/errors.h"
#include "support/game_modules.h"
#include "world/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds small sets of actions in an empty map, runs the editor's functions on them and compares
// the texts, return values and stored elements that come back. Functions that report through a
// callback are given keep_text, which gathers their lines in the shared vector declared here; the
// fixture empties it before each test. The fixture also sets up the action storage and disposes of
// it, and its helpers turn one element into a parameter index and a parameter index into its text.
// Actions and parameters are addressed by index, so a test that moves or removes an action has to
// look up again what an index holds.
std::vector<std::string> texts;

// The callback's user pointer goes unused because the texts land in the file's own vector. Each
// text is copied into a string, so the caller may reuse its buffer for the next line.
void keep_text(const char* text, void*)
{
    texts.push_back(text);
}

class MapActionEditing : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The modules start first, then the action storage, then its state for a new map, so every
        // test begins without actions of an earlier one.
        start_game_modules();
        initialize_map_actions();
        initialize_map_actions_for_new_map();
        texts.clear();
    }
    void TearDown() override
    {
        dispose_map_actions();
        // An error raised during one test would otherwise still be set when the next begins.
        clear_error();
    }
    // A parameter of one element; its index.
    static int16_t add(int16_t action, tag name, int16_t type, const void* element)
    {
        // The call fills in this reference, and the append below needs it to find the new
        // parameter. EXPECT is used because ASSERT returns without a value, which a function
        // returning an index can't do.
        map_action_parameter_reference parameter;
        EXPECT_TRUE(new_map_action_parameter(&parameter, action, name, type));
        // A null element leaves the parameter empty, which the string, marker and point tests need
        // to start from.
        if (element) {
            EXPECT_TRUE(append_map_action_parameter_elements(&parameter, 1, element));
        }
        return parameter.parameter_index;
    }
    static std::string text_of(int16_t action, int16_t parameter, int16_t element = 0)
    {
        char text[256];
        get_map_action_parameter_element_text(action, parameter, element, text, sizeof text);
        return text;
    }
};

TEST_F(MapActionEditing, TheActionListShowsMarkProcTagAndName)
{
    // The expected lines follow from the indent: two spaces for each level plus one, so 5 gives 12
    // spaces and 0 gives 2. For the initially active action one mark byte stands for each pair of
    // spaces, so indent 2 gives three marks.
    int16_t first = new_map_action(-1), second = new_map_action(-1), third = new_map_action(-1);
    set_map_action_name(first, "first");
    get_map_action(first)->flags = map_action_flag_initially_active;
    get_map_action(first)->indent = 2;
    get_map_action(first)->proc_tag = 'acli';
    set_map_action_name(second, "second");
    get_map_action(second)->indent = 7; // taken as 5
    get_map_action(second)->proc_tag = 'guar';
    // Parameter 0 of a new action holds its name, so removing it leaves the action unnamed. No
    // procedure tag was set either, and its line has no tag prefix.
    remove_map_action_parameter(third, 0);
    list_map_actions(keep_text, nullptr);
    ASSERT_EQ(texts.size(), 3u);
    // The literal is split because a hex escape takes in all hex digits that follow: unsplit, the
    // A and C of the tag would become part of the last mark.
    EXPECT_EQ(texts[0], "\xA5\xA5\xA5" "ACLI.first");
    EXPECT_EQ(texts[1], std::string(12, ' ') + "GUAR.second");
    EXPECT_EQ(texts[2], "  <unnamed action>");
}

TEST_F(MapActionEditing, EachTypeShowsItsElementsText)
{
    int16_t a = new_map_action(-1), b = new_map_action(-1);
    set_map_action_name(b, "target");
    const uint8_t           yes = 1, no = 0;
    const int16_t           facing = 0x4000, target = int16_t(get_map_action_identifier(b)),
                  gone = 0x7FF0, object = 5;
    const int32_t           integer = -12, distance = 1536, field = 'abcd', fixed_value = 0x18000,
                  none = -1, missing = 'zzzz';
    const world_point2d     point2d = {511, 1023};
    const world_rectangle2d rectangle = {{511, 1536}, {0, 1023}};
    const world_point3d     point3d = {1536, 511, 1023};
    // Distances have 512 units to a cell and show a thousandth more than their value: 1536 is 3
    // cells and reads 3.001, 511 is 0.998 and reads 0.999, 0 reads 0.001. An angle has 0x10000
    // units to the circle, so 0x4000 is 90 degrees; a fixed value has 16 fraction bits, so 0x18000
    // is 1.5. The last text ends in a space that the comparison includes.
    const struct
    {
        int16_t     type;
        const void* element;
        const char* text;
    } cases[] = {
        {map_action_parameter_flag, &yes, "true"},
        {map_action_parameter_flag, &no, "false"},
        {map_action_parameter_action_identifier, &target, "target"},
        {map_action_parameter_action_identifier, &gone, "<deleted action>"},
        {map_action_parameter_angle, &facing, "90.00"},
        {map_action_parameter_integer, &integer, "-12"},
        {map_action_parameter_world_distance, &distance, "3.001"},
        {map_action_parameter_field_name, &field, "abcd"},
        {map_action_parameter_fixed, &fixed_value, "1.50000"},
        {map_action_parameter_string_list, &none, "<none>"},
        {map_action_parameter_sound, &missing, "<invalid>"},
        {map_action_parameter_world_point2d, &point2d, "#1 (0.999,1.999)"},
        {map_action_parameter_world_rectangle2d, &rectangle, "(0.999,3.001,0.001,1.999)"},
        {map_action_parameter_world_point3d, &point3d, "#1 (3.001,0.999,1.999)"},
        {map_action_parameter_object_identifier, &object, "#1 <unknown type>"},
        {map_action_parameter_monster_identifier, &object, "#1 <unknown type> "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // All these parameters share one name on the same action, so only the returned index tells
        // them apart.
        int16_t parameter = add(a, 'test', c.type, c.element);
        EXPECT_EQ(text_of(a, parameter), c.text);
    }
    int16_t name = add(a, 'text', map_action_parameter_string, nullptr);
    map_action_parameter_reference text = {'text', map_action_parameter_string, 0, a, name};
    // The count is 5, the characters without the terminator. They are listed as one text, not
    // five, and element 5 lies just past them and reads as an error.
    ASSERT_TRUE(append_map_action_parameter_elements(&text, 5, "words"));
    get_map_action_parameter_element_texts(a, name, keep_text, nullptr);
    EXPECT_EQ(texts, std::vector<std::string>{"words"});
    EXPECT_EQ(text_of(a, name, 5), "<error>");
    EXPECT_EQ(text_of(a, 99), "<error>");
    EXPECT_STREQ(get_unit_marker_damage_label(3), "(MAJOR DAMAGE)");
    EXPECT_STREQ(get_unit_marker_damage_label(4), "(TOTAL CARNAGE)");
    EXPECT_STREQ(get_unit_marker_damage_label(0), "");
}

TEST_F(MapActionEditing, TextsParseIntoTheirElementsWithinRange)
{
    int16_t a = new_map_action(-1);
    // Large enough for one element of the types below, and zero so that a refused text can be seen
    // to leave the element as it was.
    const uint8_t zero[16] = {};
    const struct
    {
        int16_t     type;
        const char* text;
        bool        parsed;
        // Angles wrap: 450 degrees is 0x14000, whose low 16 bits are 0x4000, the same as 90.
        // Integers and fixed values are clamped to the 32-bit limits instead, and 1.5 cells is 1.5
        // × 512 = 768.
        int32_t     value; // the element as a 32-bit value, or its low 16 or 8 bits
    } cases[] = {
        {map_action_parameter_flag, "T", true, 1},
        {map_action_parameter_flag, "f", true, 0},
        {map_action_parameter_flag, "x", false, 0},
        {map_action_parameter_angle, "90", true, 0x4000},
        {map_action_parameter_angle, "450", true, 0x4000},
        {map_action_parameter_integer, "-5", true, -5},
        {map_action_parameter_integer, "9e99", true, INT32_MAX},
        {map_action_parameter_world_distance, "1.5", true, 768},
        {map_action_parameter_field_name, "abcd", true, 'abcd'},
        {map_action_parameter_fixed, "1e12", true, INT32_MAX},
        {map_action_parameter_fixed, "-1e12", true, INT32_MIN},
        {map_action_parameter_fixed, "nan", false, 0},
        {map_action_parameter_fixed, "words", false, 0},
        {map_action_parameter_world_point2d, "1", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int16_t parameter = add(a, 'test', c.type, zero);
        EXPECT_EQ(parse_map_action_parameter_element(a, parameter, 0, c.text), c.parsed);
        // The elements lie directly behind the parameter's header, so one past the header is the
        // first element.
        const uint8_t* element =
            reinterpret_cast<const uint8_t*>(get_map_action_parameter(a, parameter) + 1);
        int32_t value = 0;
        // An element of one or two bytes fills only part of the value, hence the zero start. The
        // limit of 4 keeps a larger element from running past it.
        std::memcpy(&value, element, size_t(std::min(4, map_action_parameter_size(c.type, 1, false))));
        if (map_action_parameter_size(c.type, 1, false) == 2)
            value = uint16_t(value);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(MapActionEditing, ChoicesCountFromTwoAndBelowZeroMeanNone)
{
    int16_t a = new_map_action(-1), b = new_map_action(-1);
    const int16_t none = -1;
    int16_t       list = add(a, 'acti', map_action_parameter_action_identifier, &none);
    // Choice 1 stands for none, and the actions follow from 2, so a is 2 and b is 3. The return
    // value is the current choice; the callback gets the two actions' names only.
    EXPECT_EQ(list_map_action_parameter_choices(a, list, 0, keep_text, nullptr), 1);
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_TRUE(set_map_action_parameter_choice(a, list, 0, 3));
    int16_t chosen = 0;
    EXPECT_TRUE(get_map_action_parameter_short(a, 'acti', map_action_parameter_action_identifier,
                                               &chosen, 0));
    // The element is read as signed. Without the cast an identifier with its high bit set would
    // turn negative and not match.
    EXPECT_EQ(uint16_t(chosen), get_map_action_identifier(b));
    EXPECT_EQ(list_map_action_parameter_choices(a, list, 0, keep_text, nullptr), 3);
    EXPECT_TRUE(set_map_action_parameter_choice(a, list, 0, 1));
    get_map_action_parameter_short(a, 'acti', map_action_parameter_action_identifier, &chosen, 0);
    EXPECT_EQ(chosen, -1);
    // The action's own list gets its own identifier by default.
    EXPECT_TRUE(append_map_action_parameter_element(a, list, nullptr));
    get_map_action_parameter_short(a, 'acti', map_action_parameter_action_identifier, &chosen, 1);
    EXPECT_EQ(uint16_t(chosen), get_map_action_identifier(a));
}

TEST_F(MapActionEditing, MarkersToggleAndNearPointsAreReplaced)
{
    int16_t a = new_map_action(-1);
    int16_t objects = add(a, 'objs', map_action_parameter_object_identifier, nullptr);
    EXPECT_TRUE(toggle_map_action_parameter_marker(a, objects, 5));
    EXPECT_TRUE(toggle_map_action_parameter_marker(a, objects, 7));
    // Adding a marker already in the list succeeds without storing it twice, while toggling 5
    // again takes it out. That leaves 7 alone.
    EXPECT_TRUE(add_map_action_parameter_marker(a, objects, 7));
    EXPECT_TRUE(toggle_map_action_parameter_marker(a, objects, 5));
    int16_t identifiers[4] = {};
    EXPECT_EQ(get_map_action_parameter_elements(a, 'objs', map_action_parameter_object_identifier,
                                                identifiers, 4),
              1);
    EXPECT_EQ(identifiers[0], 7);
    // Toggling is refused for a parameter that doesn't hold markers.
    EXPECT_FALSE(toggle_map_action_parameter_marker(a, add(a, 'ints', map_action_parameter_integer, nullptr), 5));

    int16_t points = add(a, 'pnts', map_action_parameter_world_point2d, nullptr);
    EXPECT_TRUE(set_map_action_parameter_point(a, points, {1000, 1000}));
    // The offset of 30 and 10 is a distance of about 32, so this point takes the place of the
    // first; the next one is far from it and is appended.
    EXPECT_TRUE(set_map_action_parameter_point(a, points, {1030, 1010})); // within 50: replaced
    EXPECT_TRUE(set_map_action_parameter_point(a, points, {2000, 2000}));
    world_point2d stored[4];
    ASSERT_EQ(get_map_action_parameter_elements(a, 'pnts', map_action_parameter_world_point2d,
                                                stored, 4),
              2);
    EXPECT_EQ(stored[0].x, 1030);
    EXPECT_EQ(stored[1].y, 2000);

    // On a map of 64 × 64 cells points stay within 0 .. 64 × 512 - 513.
    mesh_header header = {};
    // A block is 32 cells wide, so two each way make the 64 × 64 cells allocated below.
    header.width_blocks = header.height_blocks = 2;
    std::vector<mesh_cell> cells(64 * 64);
    set_mesh_for_writing(&header, cells.data(), nullptr);
    // The first point goes to -470, held at 0, and 32010, which fits. The second goes to 500 and
    // 33000, held at 32255.
    offset_map_action_points(-1500, 31000);
    // The mesh points at this test's local header and cells, so it is unset before they go out of
    // scope; the fixture doesn't do it.
    set_mesh_for_writing(nullptr, nullptr, nullptr);
    get_map_action_parameter_elements(a, 'pnts', map_action_parameter_world_point2d, stored, 4);
    EXPECT_EQ(stored[0].x, 0);
    EXPECT_EQ(stored[0].y, 32010);
    EXPECT_EQ(stored[1].x, 500);
    EXPECT_EQ(stored[1].y, 32255);
}

TEST_F(MapActionEditing, ActionsMoveIndentAndGoAway)
{
    int16_t a = new_map_action(-1), b = new_map_action(-1);
    const datum_identifier first = get_map_action_identifier(a), second = get_map_action_identifier(b);
    // The two actions trade places and take their identifiers along, so from here on index a holds
    // the second action and index b the first.
    EXPECT_TRUE(move_map_action(a, 1));
    EXPECT_EQ(get_map_action_identifier(a), second);
    EXPECT_EQ(get_map_action_identifier(b), first);
    EXPECT_FALSE(move_map_action(a, -1)); // nothing above the first
    EXPECT_FALSE(move_map_action(b, 1));
    // The indent is held between 0 and 5: 0 + 9 becomes 5, then 5 - 7 becomes 0.
    change_map_action_indent(a, 9);
    EXPECT_EQ(get_map_action_indent(a), 5);
    change_map_action_indent(a, -7);
    EXPECT_EQ(get_map_action_indent(a), 0);
    int16_t added = add_map_action_parameter(b);
    char type[64], name[64];
    get_map_action_parameter_header_text(b, added, type, name, sizeof type);
    EXPECT_STREQ(type, "flag");
    EXPECT_STREQ(name, "null");
    EXPECT_TRUE(set_map_action_parameter_header_text(b, added, map_action_parameter_fixed, "gain"));
    get_map_action_parameter_header_text(b, added, type, name, sizeof type);
    EXPECT_STREQ(type, "fixed");
    EXPECT_STREQ(name, "gain");
    EXPECT_EQ(get_map_action_parameter_editor_kind(b, added), 0);
    // The two are the name parameter that a new action comes with and the one added above.
    EXPECT_EQ(list_map_action_parameters(b, [](const map_action_parameter_reference*, void*) {}, nullptr), 2);
    // This removes the second action, now at index a. The remaining one moves down to index 0 but
    // keeps its identifier, so index b is no longer valid.
    remove_map_action(a);
    EXPECT_EQ(get_map_action_count(), 1);
    EXPECT_EQ(get_map_action_identifier(0), first);
}

} // namespace
