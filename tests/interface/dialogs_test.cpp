/*
 * Checks how dialogs are built from stored tags and how they answer snapshots, focus changes and
 * presses. Bytes are put into local tags and opened through the fixture; the tests then read the
 * control list, the messages recorded by the test kind and the hits from the item-hit procedure.
 * Snapshots go straight to process_dialog_events, without a main loop, so each step can be checked
 * by itself. The answers of the test kind are shared globals, and they have to be set before a
 * dialog is opened when its first focus matters.
 */
#include "interface/dialogs.h"

#include "dialog_test_fixture.h"

#include <gmock/gmock.h>

namespace dialog_tests {
namespace {

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using tag_tests::big_endian_16;
using tag_tests::big_endian_32;

// ---- Stored records ----

// A dialog of two controls laid out field by field.
const std::string hand_written_dialog =
    // header
    big_endian_16(1) +                                        // version
    big_endian_16(2) +                                        // control count
    big_endian_16(10) + big_endian_16(20) +                   // rectangle top, left
    big_endian_16(110) + big_endian_16(220) +                 // bottom, right
    // first definition
    big_endian_32(test_kind) +                                // kind
    big_endian_16(0x1234) +                                   // kind-specific word at +4
    big_endian_16(1) +                                        // id
    big_endian_16(-3) +                                       // word at +8
    big_endian_16(7) +                                        // word at +10
    big_endian_16(0x21) +                                     // options
    big_endian_16(1) +                                        // hilite
    big_endian_16(5) + big_endian_16(6) +                     // rectangle top, left
    big_endian_16(25) + big_endian_16(86) +                   // bottom, right
    // second definition
    big_endian_32(test_kind) + big_endian_16(0) + big_endian_16(2) + big_endian_16(0) +
    big_endian_16(0) + big_endian_16(0) + big_endian_16(0) +  // kind ... hilite
    big_endian_16(30) + big_endian_16(6) + big_endian_16(50) + big_endian_16(86) +
    // names
    std::string("OK\0Cancel\0", 10);

// The sizes follow from the layout above: a header of two words and a rectangle is 4 + 8 = 12
// bytes, a definition of a 32-bit kind, six words and a rectangle is 4 + 12 + 8 = 24.
TEST(DialogRecords, ByteSwapProgramsCoverTheRecords)
{
    EXPECT_EQ(byte_swap_program_size(dialog_header_byte_swap.codes), 12);
    EXPECT_EQ(dialog_header_byte_swap.size, 12);
    EXPECT_STREQ(dialog_header_byte_swap.name, "dialog header");
    EXPECT_EQ(byte_swap_program_size(control_definition_byte_swap.codes), 24);
    EXPECT_EQ(control_definition_byte_swap.size, 24);
    EXPECT_STREQ(control_definition_byte_swap.name, "control definition");
}

TEST(DialogRecords, TheWriterWritesTheHandWrittenBytes)
{
    // After the name come options, hilite and the kind's three words, in another order than in the
    // stored record. The second control leaves them out and they are written as zeros.
    written_dialog dialog = {{10, 20, 110, 220},
                             {{test_kind, 1, {5, 6, 25, 86}, "OK", 0x21, 1, 0x1234, -3, 7},
                              {test_kind, 2, {30, 6, 50, 86}, "Cancel"}}};
    std::vector<uint8_t> bytes = write_dialog(dialog);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), hand_written_dialog);
    std::vector<uint8_t> list = write_dialog_string_list({"one", "", "three"});
    // Entries are separated by a newline, not ended by one: the empty second entry shows as two
    // newlines in a row, and nothing follows the last.
    EXPECT_EQ(std::string(list.begin(), list.end()), "one\n\nthree");
}

// Adds nothing to the fixture; it groups the tests that open dialogs of their own, unlike
// DialogEvents with its ready-made one.
class DialogLoading : public DialogTest
{};

TEST_F(DialogLoading, TheHandWrittenDialogLoadsToTheValuesWritten)
{
    // The bytes go in without the dialog writer, so an error shared by writer and loader cannot
    // hide.
    add_tag(dialog_tag_group, 'hand',
            std::vector<uint8_t>(hand_written_dialog.begin(), hand_written_dialog.end()));
    dialog_record* dialog = open_tag('hand');
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->bounds.top, 10);
    EXPECT_EQ(dialog->bounds.left, 20);
    EXPECT_EQ(dialog->bounds.bottom, 110);
    EXPECT_EQ(dialog->bounds.right, 220);
    // From here to the accent colour the values have no place in the tag; they are what new_dialog
    // fills in for a dialog opened without a background.
    EXPECT_EQ(dialog->signature, static_cast<uint32_t>('DLOG'));
    EXPECT_EQ(dialog->background_collection, -1);
    EXPECT_EQ(dialog->background_sequence, 5);
    EXPECT_EQ(dialog->accent_color.red, 0xef00);
    EXPECT_EQ(dialog->accent_color.green, 0x9200);
    EXPECT_EQ(dialog->accent_color.blue, 0x0e00);
    EXPECT_EQ(dialog->state & dialog_visible, dialog_visible);
    EXPECT_EQ(dialog->drawn, 1);
    // The list runs from the last-defined control to the first.
    EXPECT_EQ(control_ids(dialog), (std::vector<int16_t>{2, 1}));
    dialog_control* first = find_dialog_control(dialog, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->hilite, 1);
    EXPECT_EQ(first->bounds.top, 5);
    EXPECT_EQ(first->bounds.left, 6);
    EXPECT_EQ(first->bounds.bottom, 25);
    EXPECT_EQ(first->bounds.right, 86);
    // The options go to the kind, not the node, which is only marked for
    // drawing.
    EXPECT_EQ(first->flags, control_needs_redraw);
    EXPECT_EQ(first->shortcut_character, -1);
    EXPECT_EQ(first->shortcut_action, -1);
    // The test kind passes the creation of ids above 0 on to the default handler, and the name is
    // then found as the control's data.
    EXPECT_STREQ(static_cast<const char*>(get_dialog_control_data(dialog, 1)), "OK");
    EXPECT_STREQ(static_cast<const char*>(get_dialog_control_data(dialog, 2)), "Cancel");
    // The handler gets the definition in native byte order: options 0x21 print as 33 and the first
    // word 0x1234 as 4660, while -3 keeps its sign.
    EXPECT_EQ(messages_starting("create"),
              "create 1 OK options 33 words 4660,-3,7; create 2 Cancel options 0 words 0,0,0");
    EXPECT_EQ(messages_starting("initialize"), "initialize 1; initialize 2");
}

TEST_F(DialogLoading, NamesComeFromTheDialogStringListWhenOneExists)
{
    // Ids are out of definition order on purpose: the list is indexed by id - 1, so id 3, defined
    // second, must get the third entry and not the second.
    written_dialog dialog = {{0, 0, 100, 100},
                             {test_control(1, {0, 0, 10, 10}, "first"),
                              test_control(3, {0, 0, 10, 10}, "third"),
                              test_control(2, {0, 0, 10, 10}, "second")}};
    add_tag(dialog_tag_group, 'ditd', write_dialog(dialog));
    add_tag(dialog_string_list_group, 'ditd',
            write_dialog_string_list({"list one", "list two", "list three"}));
    dialog_record* with_list = open_tag('ditd');
    ASSERT_NE(with_list, nullptr);
    EXPECT_STREQ(static_cast<const char*>(get_dialog_control_data(with_list, 1)), "list one");
    EXPECT_STREQ(static_cast<const char*>(get_dialog_control_data(with_list, 2)), "list two");
    EXPECT_STREQ(static_cast<const char*>(get_dialog_control_data(with_list, 3)), "list three");

    // Appended controls take ids moved by the count, and their names entry
    // offset + id - 1 of the appended tag's own list.
    add_tag(dialog_tag_group, 'more',
            write_dialog({{0, 0, 1, 1},
                          {test_control(1, {0, 0, 5, 5}, "a"), test_control(2, {0, 0, 5, 5}, "b")}}));
    add_tag(dialog_string_list_group, 'more',
            write_dialog_string_list({"x0", "x1", "x2", "x3", "x4"}));
    // With three controls present, ids 1 and 2 become 4 and 5. Their names are entries 3 + 1 - 1 =
    // 3 and 3 + 2 - 1 = 4, which is why the list needs five entries for two controls.
    append_dialog_controls(with_list, 'more');
    // New controls are put at the head, so the appended ones stand before the older 2, 3, 1.
    EXPECT_EQ(control_ids(with_list), (std::vector<int16_t>{5, 4, 2, 3, 1}));
    EXPECT_STREQ(static_cast<const char*>(get_dialog_control_data(with_list, 4)), "x3");
    EXPECT_STREQ(static_cast<const char*>(get_dialog_control_data(with_list, 5)), "x4");
    EXPECT_EQ(with_list->bounds.bottom, 100); // an appended tag's rectangle is not taken

    // The same dialog under a new tag id has no string list beside it, so the names stored in the
    // dialog tag are used, in definition order.
    dialog_record* without_list = open(dialog);
    EXPECT_STREQ(static_cast<const char*>(get_dialog_control_data(without_list, 3)), "third");
    EXPECT_STREQ(static_cast<const char*>(get_dialog_control_data(without_list, 2)), "second");
}

TEST_F(DialogLoading, UnregisteredKindsAndMissingTagsAreReported)
{
    CaptureStderr();
    dialog_record* dialog =
        open({{0, 0, 50, 50},
              {test_control(1, {0, 0, 5, 5}), {'none', 2, {0, 0, 5, 5}, "x"},
               test_control(3, {0, 0, 5, 5})}});
    // A missing tag still yields a dialog, with no controls and an empty rectangle, so a non-null
    // result does not prove that the tag was found.
    dialog_record* missing = open_tag('gone');
    std::string    warnings = GetCapturedStderr();
    EXPECT_THAT(warnings, HasSubstr("Didn't find handler for type: 0x6e6f6e65\n"));
    EXPECT_THAT(warnings, HasSubstr("Didn't get header...\n"));
    // Only the control of the unknown kind is dropped; the one defined after it still loads.
    EXPECT_EQ(control_ids(dialog), (std::vector<int16_t>{3, 1}));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(count_dialog_controls(missing), 0);
    EXPECT_TRUE(missing->bounds.top == missing->bounds.bottom &&
                missing->bounds.left == missing->bounds.right);
}

// One damaged tag and what loading it must leave behind. A null warning means that nothing at all
// may be written to the error stream.
struct malformed_case
{
    const char*              description;
    std::string              bytes;
    std::vector<int16_t>     ids;   // head first
    std::vector<std::string> names; // in the same order
    const char*              warning;
};

// A header with a 40 by 40 rectangle; the count is free, so that it can disagree with the
// definitions that follow.
std::string header_bytes(int16_t count)
{
    return big_endian_16(1) + big_endian_16(static_cast<uint16_t>(count)) + big_endian_16(0) +
           big_endian_16(0) + big_endian_16(40) + big_endian_16(40);
}

// A full definition of 24 bytes: the eight zero bytes stand for the words at +8 and +10, the
// options and the hilite.
std::string definition_bytes(int16_t id)
{
    return big_endian_32(test_kind) + big_endian_16(0) + big_endian_16(static_cast<uint16_t>(id)) +
           std::string(8, '\0') + big_endian_16(0) + big_endian_16(0) + big_endian_16(10) +
           big_endian_16(10);
}

TEST_F(DialogLoading, MalformedTagsLoadWhatTheyHoldAndNothingPast)
{
    // A count the tag cannot hold loads no control, not even the two that are complete. Short
    // names are milder: in "one", "tw" without a terminator, the second name ends with the tag and
    // the third is empty, without a warning. The header case is cut to 11 bytes, one too few.
    const malformed_case cases[] = {
        {"a negative count", header_bytes(-1) + definition_bytes(1) + "a", {}, {}, "claims -1"},
        {"a count past the tag", header_bytes(3) + definition_bytes(1) + definition_bytes(2),
         {}, {}, "claims 3"},
        {"shorter than its header", header_bytes(1).substr(0, 11), {}, {}, "Didn't read the version"},
        {"names without terminators", header_bytes(3) + definition_bytes(1) + definition_bytes(2) +
                                          definition_bytes(3) + std::string("one\0tw", 6),
         {3, 2, 1}, {"", "tw", "one"}, nullptr},
        {"no names area", header_bytes(2) + definition_bytes(1) + definition_bytes(2),
         {2, 1}, {"", ""}, nullptr},
        {"ids of 0 and -5", header_bytes(3) + definition_bytes(0) + definition_bytes(-5) +
                                definition_bytes(4) + std::string("z\0m\0f\0", 6),
         {4, -5, 0}, {"f", "m", "z"}, nullptr},
    };
    tag tag_id = 'bad0';
    for (const malformed_case& test : cases) {
        SCOPED_TRACE(test.description);
        messages.clear();
        created_names.clear();
        // Each case gets a tag id of its own, counted up before use, so no case finds the tag of
        // an earlier one.
        add_tag(dialog_tag_group, ++tag_id, std::vector<uint8_t>(test.bytes.begin(), test.bytes.end()));
        CaptureStderr();
        dialog_record* dialog = open_tag(tag_id);
        std::string    warnings = GetCapturedStderr();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(control_ids(dialog), test.ids);
        std::vector<std::string> names;
        // Names are taken from what the create message brought, because controls with ids of 0 or
        // less keep no data to ask for later.
        for (int16_t id : test.ids)
            names.push_back(created_names[id]);
        EXPECT_EQ(names, test.names);
        if (test.warning)
            EXPECT_THAT(warnings, HasSubstr(test.warning));
        else
            EXPECT_EQ(warnings, "");
        // Closed within the loop, while the messages of this case are still there to compare; the
        // fixture would dispose it only after the test.
        close(dialog);
        // Only ids above 0 are disposed by their kind; every node is freed
        // (the leak checker sees the rest).
        std::string disposed;
        // The expected order is head first, the same as in the list: ids 3, 2, 1 give "dispose 3;
        // dispose 2; dispose 1", and ids 4, -5, 0 give only "dispose 4".
        for (int16_t id : test.ids)
            if (id > 0)
                disposed += (disposed.empty() ? "" : "; ") + ("dispose " + std::to_string(id));
        EXPECT_EQ(messages_starting("dispose"), disposed);
    }
}

// ---- Registry ----

intptr_t other_handler(int16_t, dialog_record*, int16_t, void*)
{
    // Serves only as a second, different address for the registry test; no dialog is opened with
    // it.
    return 0;
}

TEST_F(DialogLoading, RegisteringACodeTwiceKeepsTheFirstHandler)
{
    // The second call also returns true, so the result does not tell a caller whether its handler
    // is the one in use.
    EXPECT_TRUE(register_dialog_control_type('butt', recording_handler));
    EXPECT_TRUE(register_dialog_control_type('butt', other_handler));
    EXPECT_EQ(find_dialog_control_handler('butt'), recording_handler);
    EXPECT_EQ(find_dialog_control_handler('nope'), nullptr);
}

// ---- Creation ----

TEST_F(DialogLoading, FocusGoesToTheLastDefinedControlThatAcceptsIt)
{
    written_dialog dialog = {{0, 0, 100, 100},
                             {test_control(1, {0, 0, 5, 5}), test_control(2, {0, 0, 5, 5}),
                              test_control(3, {0, 0, 5, 5})}};
    // No control accepts yet, so the search asks all three, from the last defined to the first,
    // and the focus stays at -1.
    dialog_record* none = open(dialog);
    EXPECT_EQ(get_dialog_focus(none), -1);
    EXPECT_EQ(messages_starting("focus"), "focus 3 1; focus 2 1; focus 1 1");
    answers.accepts_focus = {1, 2};
    messages.clear();
    dialog_record* some = open(dialog);
    EXPECT_EQ(get_dialog_focus(some), 2);
    // One message serves as both question and notice. Control 3 refuses, control 2 accepts, which
    // ends the search before 1, and then 2 is told again as the focus is really set.
    EXPECT_EQ(messages_starting("focus"), "focus 3 1; focus 2 1; focus 2 1");
}

TEST_F(DialogLoading, CentredDialogsSitInTheMiddleOfTheInterface)
{
    // The stored position is dropped and only the size, 100 high and 200 wide, is kept: top is
    // (480 - 100) / 2 = 190 and left is (640 - 200) / 2 = 220.
    dialog_record* dialog = open({{7, 9, 107, 209}, {}}, dialog_no_background | dialog_centred);
    EXPECT_EQ(dialog->bounds.top, 190);
    EXPECT_EQ(dialog->bounds.left, 220);
    EXPECT_EQ(dialog->bounds.bottom, 290);
    EXPECT_EQ(dialog->bounds.right, 420);
}

TEST_F(DialogLoading, HiddenDialogsAndBackgroundsFollowTheFlags)
{
    dialog_record* hidden = open({{0, 0, 10, 10}, {}}, dialog_no_background | dialog_created_hidden);
    EXPECT_EQ(hidden->state & dialog_visible, 0);
    dialog_record* with_art = open({{0, 0, 10, 10}, {}}, dialog_modal_kind);
    // No 'baie' in this fixture's tags: the load fails and leaves -1.
    EXPECT_EQ(with_art->background_collection, -1);
    // The flags stay as they were passed even though the background could not be loaded.
    EXPECT_EQ(with_art->flags, dialog_modal_kind);
}

TEST_F(DialogLoading, DisposingADialogDirtiesWhatLayUnderIt)
{
    dialog_record* lower = open({{0, 0, 200, 200}, {test_control(1, {150, 150, 190, 190})}});
    dialog_record* upper = open({{50, 60, 100, 120}, {}});
    // Opening leaves dialogs dirty. They have to be drawn once, so that the dirty bounds seen
    // after closing come from the disposal alone.
    draw_dialogs(frame);
    EXPECT_TRUE(dialog_dirty_bounds_empty(lower));
    close(upper);
    // The dirty part is the rectangle the upper dialog covered, not the whole lower dialog.
    EXPECT_EQ(lower->dirty_bounds.top, 50);
    EXPECT_EQ(lower->dirty_bounds.left, 60);
    EXPECT_EQ(lower->dirty_bounds.bottom, 100);
    EXPECT_EQ(lower->dirty_bounds.right, 120);
}

TEST_F(DialogLoading, RemovingControlsDisposesThoseAboveTheId)
{
    dialog_record* dialog = open({{0, 0, 100, 100},
                                  {test_control(1, {0, 0, 5, 5}), test_control(2, {0, 0, 5, 5}),
                                   test_control(3, {0, 0, 5, 5})}});
    // The limit itself stays: above 1 means 2 and 3, disposed from the head of the list.
    remove_dialog_controls_above(dialog, 1);
    EXPECT_EQ(control_ids(dialog), (std::vector<int16_t>{1}));
    EXPECT_EQ(messages_starting("dispose"), "dispose 3; dispose 2");
    rectangle2d bounds = {1, 2, 3, 4};
    EXPECT_TRUE(add_dialog_control(dialog, test_kind, 7, &bounds, "late"));
    // An unregistered kind is refused and leaves no node behind, as the list below shows.
    EXPECT_FALSE(add_dialog_control(dialog, 'none', 8, &bounds, "late"));
    EXPECT_EQ(control_ids(dialog), (std::vector<int16_t>{7, 1}));
    bring_dialog_control_to_front(dialog, 1);
    EXPECT_EQ(control_ids(dialog), (std::vector<int16_t>{1, 7}));
    set_dialog_control_user_data(dialog, 7, 0xfeed);
    EXPECT_EQ(get_dialog_control_user_data(dialog, 7), 0xfeedu);
    // An id that is not in the dialog reads as 0, the same as a control whose user data is 0.
    EXPECT_EQ(get_dialog_control_user_data(dialog, 9), 0u);
    dispose_dialog_controls(dialog);
    EXPECT_EQ(count_dialog_controls(dialog), 0);
}

TEST_F(DialogLoading, ANewDefaultControlLosesItsShortcutOnlyWhenOneExisted)
{
    dialog_record* dialog = open({{0, 0, 100, 100},
                                  {test_control(1, {0, 0, 5, 5}), test_control(2, {0, 0, 5, 5})}});
    set_dialog_control_shortcut(dialog, 1, 'a', -1);
    set_dialog_control_shortcut(dialog, 2, 'b', -1);
    // No default control exists yet, so 1 keeps its 'a'. The next call finds 1 as the default, and
    // then the new one, 2, loses its 'b'.
    set_dialog_default_control(dialog, 1);
    EXPECT_EQ(find_dialog_control(dialog, 1)->shortcut_character, 'a');
    set_dialog_default_control(dialog, 2);
    EXPECT_EQ(find_dialog_control(dialog, 2)->shortcut_character, -1);
    EXPECT_EQ(get_dialog_default_control(dialog), 2);
}

// ---- Events ----

// The standard dialog of the event scripts, at (100, 100) in the interface:
// 1 default, 2 cancel, 3 an edit-like control with the focus, 4 with the
// shortcut 's', 5 with 'x' while Alt is held.
class DialogEvents : public DialogTest
{
  protected:
    // The answers come before the dialog, since control 3 is offered the focus while it is being
    // created. The messages of creation are cleared last, so that each test sees only its own.
    void SetUp() override
    {
        DialogTest::SetUp();
        answers.accepts_focus = {3};
        answers.uses_keys = {3};
        dialog = open({{100, 100, 300, 400},
                       {test_control(1, {10, 10, 30, 110}), test_control(2, {40, 10, 60, 110}),
                        test_control(3, {70, 10, 90, 110}), test_control(4, {100, 10, 120, 110}),
                        test_control(5, {130, 10, 150, 110})}});
        set_dialog_default_control(dialog, 1);
        set_dialog_cancel_control(dialog, 2);
        set_dialog_control_shortcut(dialog, 4, 's', -1);
        set_dialog_control_shortcut(dialog, 5, 'x', alt_action);
        messages.clear();
    }

    // Feeds the snapshots; "U" for a used one, "." otherwise, then each hit
    // with the step it came in.
    std::string run_script(const std::vector<input_snapshot>& script)
    {
        // A hit is stored as "owner id" and only the id goes into the trace. Hits are compared by
        // their number before and after each step, so earlier ones in the list do no harm.
        std::string trace;
        for (size_t step = 0; step < script.size(); step++) {
            size_t before = hits.size();
            trace += process_dialog_events(&script[step]) ? "U" : ".";
            for (size_t hit = before; hit < hits.size(); hit++)
                trace += "[" + hits[hit].substr(hits[hit].find(' ') + 1) + "]";
        }
        return trace;
    }

    dialog_record* dialog = nullptr;
};

constexpr int16_t period_key = 47; // a key that types "."
constexpr int16_t tab = 30;

// An empty keys field states that the focus control was not offered the key, because a button or
// shortcut took it first.
struct script_case
{
    const char*                 description;
    std::vector<input_snapshot> script;
    std::string                 trace;
    std::string                 keys; // the key messages sent
};

TEST_F(DialogEvents, SnapshotScripts)
{
    const input_snapshot idle = snapshot_at();
    // A press is reported with the snapshot after it: "U.[1]" is a used key, then an idle snapshot
    // that brings the hit. A key used by the focus control is reported at once, as in "U[3].".
    // Control 4 covers x 110 to 210 and y 200 to 220 in the interface, so (115, 205) lies on it.
    const script_case    cases[] = {
        {"Return presses the default control, not the focus", {key_snapshot(56), idle}, "U.[1]", ""},
        {"keypad Enter too", {key_snapshot(98), idle}, "U.[1]", ""},
        {"Escape presses the cancel control", {key_snapshot(0), idle}, "U.[2]", ""},
        {"Alt+. presses the cancel control", {key_snapshot(period_key, '.', {alt_action}), idle},
         "U.[2]", ""},
        {"a plain . goes to the focus control", {key_snapshot(period_key, '.'), idle}, "U[3].",
         "key 3 47"},
        {"shortcuts ignore case", {key_snapshot(40, 'S'), idle}, "U.[4]", ""},
        {"a shortcut needs its action held", {key_snapshot(41, 'x'), key_snapshot(41, 'x', {alt_action}), idle},
         "U[3]U.[5]", "key 3 41"},
        {"a press and release on a control hits it",
         {mouse_snapshot(115, 205, {left_press_action, left_button_action}),
          mouse_snapshot(115, 205, {left_button_action}), mouse_snapshot(115, 205, {}), idle},
         "UUU.[4]", ""},
        {"a release off the control is no hit",
         {mouse_snapshot(115, 205, {left_press_action, left_button_action}),
          mouse_snapshot(300, 205, {}), idle},
         "UU.", ""},
        {"a middle-button snapshot hits at once", {mouse_snapshot(115, 205, {middle_button_action}), idle},
         "U.[4]", ""},
        {"a press on no control is used up", {mouse_snapshot(350, 250, {left_press_action, left_button_action}), idle},
         "U.", ""},
        {"a press outside the dialog is not", {mouse_snapshot(50, 50, {left_press_action, left_button_action})},
         ".", ""},
    };
    // All cases share one dialog, so a script that presses a control ends with an idle snapshot to
    // deliver the hit before the next case starts.
    for (const script_case& test : cases) {
        SCOPED_TRACE(test.description);
        hits.clear();
        messages.clear();
        EXPECT_EQ(run_script(test.script), test.trace);
        EXPECT_EQ(messages_starting("key"), test.keys);
    }
}

TEST_F(DialogEvents, InactiveAndHiddenControlsTakeNoKeysNorPresses)
{
    // Otherwise control 3, which has the focus, would use the keys and hide that the shortcut and
    // the default control did not take them.
    answers.uses_keys.clear();
    set_dialog_control_active(dialog, 4, false);
    set_dialog_control_visible(dialog, 1, false);
    // A state message carries both values, with -1 for the one that did not change: 4 becomes
    // inactive, 1 becomes hidden.
    EXPECT_EQ(messages_starting("state"), "state 4 0 -1; state 1 -1 0");
    EXPECT_FALSE(dialog_control_is_active(dialog, 4));
    EXPECT_FALSE(dialog_control_is_visible(dialog, 1));
    // Both keys go unused. The middle button over the inactive control 4 is still used up, since
    // the point lies in the dialog, but no hit follows.
    EXPECT_EQ(run_script({key_snapshot(40, 's'), key_snapshot(56), snapshot_at(),
                          mouse_snapshot(115, 205, {middle_button_action}), snapshot_at()}),
              "...U.");
    EXPECT_EQ(hits, std::vector<std::string>{});
}

TEST_F(DialogEvents, AFlashingControlIsLitFiveSnapshotsUnlitThreeAndReportedWithTheNinth)
{
    find_dialog_control(dialog, 4)->flags |= control_flashes_when_hit;
    input_snapshot shortcut = key_snapshot(40, 's');
    ASSERT_TRUE(process_dialog_events(&shortcut));
    input_snapshot idle = snapshot_at();
    std::string    trace;
    for (int step = 1; step <= 9; step++) {
        // Each step adds the result and then the hilite, so ".1" is an unused snapshot with the
        // control lit. Five of these, three of ".0" and the ninth with the hit make up the flash.
        trace += process_dialog_events(&idle) ? "U" : ".";
        trace += std::to_string(find_dialog_control(dialog, 4)->hilite);
        if (!hits.empty())
            trace += "[" + hits.back() + "]";
    }
    EXPECT_EQ(trace, ".1.1.1.1.1.0.0.0.0[1 4]");
    // With the hit reported the dialog is free again: -1 stands for no press pending.
    EXPECT_EQ(dialog->flash_control, -1);
}

TEST_F(DialogEvents, KeysTypedDuringAFlashAreLostAndANewFlashDropsTheOldHit)
{
    find_dialog_control(dialog, 4)->flags |= control_flashes_when_hit;
    input_snapshot shortcut = key_snapshot(40, 's');
    ASSERT_TRUE(process_dialog_events(&shortcut));
    input_snapshot escape = key_snapshot(0);
    // Escape is neither used nor kept for later: the cancel control is not pressed once the flash
    // is over.
    EXPECT_FALSE(process_dialog_events(&escape));
    // Pressing 5 in the middle of the flash replaces the pending 4. Its highlight goes off at
    // once, or it would stay lit with no flash left to end it.
    EXPECT_TRUE(press_dialog_control(dialog, nullptr, 5));
    EXPECT_EQ(find_dialog_control(dialog, 4)->hilite, 0);
    input_snapshot idle = snapshot_at();
    // Ten snapshots are more than a whole flash of nine, so a hit of 4 that had survived would
    // show up by now.
    for (int step = 0; step < 10; step++)
        process_dialog_events(&idle);
    EXPECT_EQ(hits, std::vector<std::string>{"1 5"});
}

// Stands in for a dialog's filter procedure: a false result refuses the press of that control.
bool refuse_four(dialog_record*, int16_t id)
{
    return id != 4;
}

TEST_F(DialogEvents, TheFilterRefusesPressesButTheKeyIsUsed)
{
    dialog->filter_proc = refuse_four;
    // The shortcut counts as used although the press is refused, so the key does not move on to
    // the focus control. No click message is sent either.
    EXPECT_EQ(run_script({key_snapshot(40, 's'), snapshot_at()}), "U.");
    EXPECT_EQ(messages_starting("click"), "");
    // Direct presses pass through the same filter and report the refusal by returning false. They
    // need no snapshot.
    EXPECT_FALSE(press_dialog_control(dialog, nullptr, 4));
    EXPECT_TRUE(press_dialog_control(dialog, nullptr, 5));
}

TEST_F(DialogEvents, TabMovesTheFocusUnlessTheDialogTakesItAsAKey)
{
    // Control 4 lies between the two and refuses, so Tab goes from 3 to 5 and Shift+Tab back past
    // it.
    answers.accepts_focus = {3, 5};
    EXPECT_EQ(run_script({key_snapshot(tab)}), "U");
    EXPECT_EQ(get_dialog_focus(dialog), 5);
    EXPECT_EQ(run_script({key_snapshot(tab, -1, {shift_action})}), "U");
    EXPECT_EQ(get_dialog_focus(dialog), 3);
    // With this flag Tab is sent to the focus control like any other key; 3 uses it, which gives a
    // hit at once, and the focus does not move.
    dialog->flags |= dialog_tab_is_a_key;
    messages.clear();
    EXPECT_EQ(run_script({key_snapshot(tab)}), "U[3]");
    EXPECT_EQ(messages_starting("key"), "key 3 30");
    EXPECT_EQ(get_dialog_focus(dialog), 3);
}

TEST_F(DialogEvents, WithNoControlTakingTheFocusTabFallsThroughToTheMouse)
{
    // The focus was given in SetUp under the earlier answers, so it has to be taken away as well.
    answers.accepts_focus = {};
    set_dialog_focus(dialog, -1);
    messages.clear();
    // Tab and a press share one snapshot: as no control takes the focus, Tab does not use it up
    // and the press still reaches control 4.
    input_snapshot tab_and_press = mouse_snapshot(115, 205, {left_press_action, left_button_action});
    tab_and_press.key_code = tab;
    EXPECT_EQ(run_script({tab_and_press}), "U");
    EXPECT_EQ(get_dialog_focus(dialog), -1);
    EXPECT_EQ(messages_starting("click"), "click 4");
}

TEST_F(DialogEvents, HidingTheTrackedControlEndsTracking)
{
    EXPECT_EQ(run_script({mouse_snapshot(115, 205, {left_press_action, left_button_action})}), "U");
    EXPECT_EQ(dialog->tracking_control, 4);
    set_dialog_control_visible(dialog, 4, false);
    EXPECT_EQ(dialog->tracking_control, -1);
    // Shown again before the release, so that the missing hit is due to the ended tracking and not
    // to the control being hidden.
    set_dialog_control_visible(dialog, 4, true);
    messages.clear();
    EXPECT_EQ(run_script({mouse_snapshot(115, 205, {}), snapshot_at()}), "..");
    EXPECT_EQ(messages_starting("click"), "");
    EXPECT_EQ(hits, std::vector<std::string>{});
}

TEST_F(DialogLoading, OfNineDialogsTheNinthNeverReceivesASnapshot)
{
    std::vector<dialog_record*> dialogs;
    // The dialogs lie exactly on top of each other, each with one control over its whole area, so
    // only the order of delivery decides which one gets a press.
    for (int n = 0; n < 9; n++)
        dialogs.push_back(open({{0, 0, 100, 100}, {test_control(1, {0, 0, 100, 100})}},
                               dialog_no_background, 1));
    input_snapshot idle = snapshot_at();
    for (int step = 0; step < 2; step++)
        EXPECT_FALSE(process_dialog_events(&idle));
    // Every period of 1 elapses with each snapshot a dialog receives.
    std::vector<std::string> expected;
    // Owner values count from 1 in opening order. Each snapshot goes through the eighth down to
    // the first dialog, and the -1 marks an elapsed period instead of a control.
    for (int step = 0; step < 2; step++)
        for (int n = 8; n >= 1; n--)
            expected.push_back(std::to_string(n) + " -1");
    EXPECT_EQ(hits, expected);
    // A press on the ninth, which lies on top, reaches the eighth.
    input_snapshot press = mouse_snapshot(50, 50, {middle_button_action});
    EXPECT_TRUE(process_dialog_events(&press));
    EXPECT_EQ(messages_starting("click"), "click 1");
    // Every dialog here has a control 1, so the click message cannot tell them apart. The press
    // waiting to be reported can: it is held in flash_control even for a control that does not
    // flash.
    EXPECT_EQ(dialogs[7]->flash_control, 1);
    EXPECT_EQ(dialogs[8]->flash_control, -1);
}

TEST_F(DialogLoading, APeriodCountsTheSnapshotsADialogReceives)
{
    open({{0, 0, 100, 100}, {}}, dialog_no_background, 30);
    input_snapshot idle = snapshot_at();
    std::string    steps;
    // The count starts over after each report, so 90 snapshots with a period of 30 give three hits
    // and not one.
    for (int step = 1; step <= 90; step++) {
        size_t before = hits.size();
        process_dialog_events(&idle);
        if (hits.size() > before)
            steps += std::to_string(step) + ":" + hits.back() + " ";
    }
    EXPECT_EQ(steps, "30:1 -1 60:1 -1 90:1 -1 ");
}

// ---- Focus ----

TEST_F(DialogLoading, CyclingTheFocusFollowsDefinitionOrderAndAsksEveryControl)
{
    answers.accepts_focus = {1, 2, 4};
    dialog_record* dialog = open({{0, 0, 100, 100},
                                  {test_control(1, {0, 0, 5, 5}), test_control(2, {0, 0, 5, 5}),
                                   test_control(3, {0, 0, 5, 5}), test_control(4, {0, 0, 5, 5})}});
    // Being inactive or hidden does not take a control out of the cycle. Control 2 still gets the
    // focus, and 3 is passed over only because it refuses.
    set_dialog_control_active(dialog, 2, false);
    set_dialog_control_visible(dialog, 3, false);
    EXPECT_EQ(get_dialog_focus(dialog), 4);
    std::string order;
    for (int step = 0; step < 4; step++) {
        EXPECT_TRUE(cycle_dialog_focus(dialog, true));
        order += std::to_string(get_dialog_focus(dialog));
    }
    // Forward from 4 wraps to 1, goes on to 2, passes 3 to reach 4 and wraps to 1 again.
    EXPECT_EQ(order, "1241");
    messages.clear();
    EXPECT_TRUE(cycle_dialog_focus(dialog, false));
    EXPECT_EQ(get_dialog_focus(dialog), 4);
    // The new control is asked first, then the old one is told of its loss and the new one of its
    // gain, so a refusal never costs the old one the focus.
    EXPECT_EQ(messages_starting("focus"), "focus 4 1; focus 1 0; focus 4 1");
    messages.clear();
    EXPECT_TRUE(cycle_dialog_focus(dialog, false));
    EXPECT_EQ(get_dialog_focus(dialog), 2);
    // Going back from 4, the hidden control 3 is asked and refuses; 2 accepts, and only then does
    // 4 lose the focus.
    EXPECT_EQ(messages_starting("focus"), "focus 3 1; focus 2 1; focus 4 0; focus 2 1");
    // From no focus the step is toward the first defined, whichever way.
    for (bool forward : {true, false}) {
        set_dialog_focus(dialog, -1);
        EXPECT_TRUE(cycle_dialog_focus(dialog, forward));
        // Both directions end at 4, the head of the control list.
        EXPECT_EQ(get_dialog_focus(dialog), 4);
    }
    answers.accepts_focus = {};
    // When no control accepts, the call fails and leaves the focus where it was, although 4 would
    // now refuse it too.
    EXPECT_FALSE(cycle_dialog_focus(dialog, true));
    EXPECT_EQ(get_dialog_focus(dialog), 4);
}

} // namespace
} // namespace dialog_tests
