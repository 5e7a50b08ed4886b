// The text editor and the 'edit', 'pass' and 'keyb' controls: editing keys,
// limits, two-byte text, focus and clicks, the caret's blink, key names,
// masking, and texts too long for the buffer.
#include "interface/controls/text_edit.h"

#include "base/text_characters.h"
#include "control_test_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace dialog_tests {
namespace {

// Drives text editors at two levels: bare ones fed key snapshots through text_edit_key, and ones
// owned by dialog controls, where keys and clicks pass through process_dialog_events and may move
// the focus or report a hit. After a step the tests read back text and selection as plain strings,
// so a failure prints both states. Selections are byte offsets, also in two-byte text. The text
// encoding, the clock and the line observer are shared state outside the editors, so tests set
// them before the step that depends on them. The drawing tests need real font widths and take
// their font from the demo fixture.
constexpr int16_t field_id = 1;

// Works on bare editors without a dialog, so return values come straight from the editor. The
// fixture owns what make_edit creates, and a test may make several editors without disposing of
// them.
class TextEditTest : public ControlTest
{
  protected:
    void TearDown() override
    {
        // Editors go first, while what the base fixture set up still exists.
        for (text_edit* edit : edits)
            dispose_text_edit(edit);
        // The encoding is not a property of one editor. Without this reset, a test that chose
        // Shift-JIS would change how later tests step and cut their text.
        set_text_encoding(text_encoding_single_byte);
        ControlTest::TearDown();
    }

    // An editor of unlimited width holding text, selecting start .. end.
    text_edit* make_edit(const std::string& text, int16_t start, int16_t end, uint16_t flags = 0)
    {
        rectangle2d box = {0, 0, 20, 200};
        // The width limit is switched off for these editors, so the 200-pixel box never refuses a
        // character and the length and filter rules can be seen alone.
        text_edit*  edit = new_text_edit(&box, static_cast<uint16_t>(flags | edit_unlimited_width));
        // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns a pointer.
        EXPECT_NE(edit, nullptr);
        edits.push_back(edit);
        // The text has to be in place before the selection, since selection offsets are clamped to
        // the current text.
        set_text_edit_text(edit, text.c_str());
        set_text_edit_selection(edit, start, end);
        return edit;
    }

    static std::string text_of(const text_edit* edit)
    {
        // Large enough for the longest text an editor keeps, 255 bytes and the terminator, so
        // reading back does not shorten it.
        char text[text_edit_buffer_size];
        get_text_edit_text(edit, text, sizeof text);
        return text;
    }

    // Gives the selection as "start..end"; equal numbers, such as "2..2", mean a caret with
    // nothing selected.
    static std::string selection_of(const text_edit* edit)
    {
        int16_t start = 0;
        int16_t end = 0;
        get_text_edit_selection(edit, &start, &end);
        return std::to_string(start) + ".." + std::to_string(end);
    }

    // Editors made by make_edit, owned here until TearDown disposes of them.
    std::vector<text_edit*> edits;
};

// ---- Keys ----

TEST_F(TextEditTest, EditingKeys)
{
    // One key press on an editor holding "abc": the selection and flags before it, the key, and
    // the state expected afterwards.
    struct key_case
    {
        const char*          name;
        int16_t              start, end;
        uint16_t             flags;
        // The key code, -1 for no key. Typed characters in this table share code 45, because the
        // character is taken from typed and not from the code.
        int16_t              key;
        // The character the key produces, -1 for none.
        int16_t              typed;
        std::vector<int16_t> held;
        const char*          text; // afterwards, from "abc"
        const char*          selection;
        // What text_edit_key returns. It does not mean that something changed: right at the end of
        // the text is used yet moves nothing, while backspace at the start is not used.
        bool                 used;
    };
    // Arrows move an end of the selection first and collapse afterwards: left on 1..3 moves the
    // start to 0 and gives 0..0, not 1..1, and right on 1..2 gives 3..3. Control letters act as
    // editing commands, but one without a command, such as x, is typed. Control c with nothing
    // selected is neither a command nor typed text.
    const key_case cases[] = {
        {"backspace at the start is not used", 0, 0, 0, 29, -1, {}, "abc", "0..0", false},
        {"backspace deletes the character before", 2, 2, 0, 29, -1, {}, "ac", "1..1", true},
        {"backspace deletes the selection", 1, 3, 0, 29, -1, {}, "a", "1..1", true},
        {"delete deletes the character at the caret", 1, 1, 0, 79, -1, {}, "ac", "1..1", true},
        {"delete at the end is not used", 3, 3, 0, 79, -1, {}, "abc", "3..3", false},
        {"left collapses to the moved start", 1, 3, 0, 74, -1, {}, "abc", "0..0", true},
        {"right collapses to the moved end", 1, 2, 0, 75, -1, {}, "abc", "3..3", true},
        {"shift right extends", 1, 1, 0, 75, -1, {shift_action}, "abc", "1..2", true},
        {"right stops at the end", 3, 3, 0, 75, -1, {}, "abc", "3..3", true},
        {"shift home extends", 2, 2, 0, 77, -1, {shift_action}, "abc", "0..2", true},
        {"end", 1, 1, 0, 80, -1, {}, "abc", "3..3", true},
        {"tab is not used", 1, 1, 0, 30, '\t', {}, "abc", "1..1", false},
        {"caret keys are off with 0x01", 1, 1, edit_no_caret_keys, 74, -1, {}, "abc", "1..1", false},
        {"control a is home", 2, 2, 0, 45, 'a', {control_action}, "abc", "0..0", true},
        {"control A too", 2, 2, 0, 45, 'A', {control_action}, "abc", "0..0", true},
        {"control a is off with 0x01", 2, 2, edit_no_caret_keys, 45, 'a', {control_action}, "abc",
         "2..2", false},
        {"control b is left", 2, 2, 0, 45, 'b', {control_action}, "abc", "1..1", true},
        {"control d is delete", 0, 0, 0, 45, 'd', {control_action}, "bc", "0..0", true},
        {"control e is end", 0, 0, 0, 45, 'e', {control_action}, "abc", "3..3", true},
        {"control f is right", 0, 0, 0, 45, 'f', {control_action}, "abc", "1..1", true},
        {"control u empties the field", 1, 1, 0, 45, 'u', {control_action}, "", "0..0", true},
        {"control c without a selection is not used", 1, 1, 0, 45, 'c', {control_action}, "abc",
         "1..1", false},
        {"another control letter types", 1, 1, 0, 45, 'x', {control_action}, "axbc", "2..2", true},
        {"a character replaces the selection", 0, 3, 0, 45, 'z', {}, "z", "1..1", true},
        {"digits only: a letter is not used", 3, 3, edit_digits_only, 45, 'a', {}, "abc", "3..3",
         false},
        {"digits only: a digit", 3, 3, edit_digits_only, 45, '7', {}, "abc7", "4..4", true},
        {"digits only: a minus", 0, 0, edit_digits_only, 45, '-', {}, "-abc", "1..1", true},
        {"a key that types nothing", 1, 1, 0, 1, -1, {}, "abc", "1..1", false},
        {"no key at all", 1, 1, 0, -1, 'q', {}, "abc", "1..1", false},
    };
    // A fresh editor per case, so no text, selection or flag carries over from the case before.
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        text_edit*     edit = make_edit("abc", c.start, c.end, c.flags);
        input_snapshot key = key_snapshot(c.key, c.typed, c.held);
        EXPECT_EQ(text_edit_key(edit, &key), c.used);
        EXPECT_EQ(text_of(edit), c.text);
        EXPECT_EQ(selection_of(edit), c.selection);
    }
}

// Covers a sequence of keys, which the table cannot: the selection grows from 3..3 to 2..3 and
// then 1..3, and x replaces "bc", leaving "ax".
TEST_F(TextEditTest, ShiftLeftTwiceSelectsTheLastTwoAndTypingReplacesThem)
{
    text_edit* edit = make_edit("abc", 3, 3);
    for (int i = 0; i < 2; i++) {
        input_snapshot left = key_snapshot(74, -1, {shift_action});
        EXPECT_TRUE(text_edit_key(edit, &left));
    }
    EXPECT_EQ(selection_of(edit), "1..3");
    input_snapshot x = key_snapshot(45, 'x');
    EXPECT_TRUE(text_edit_key(edit, &x));
    EXPECT_EQ(text_of(edit), "ax");
}

// Typing stops two short of the maximum: 254 characters with the default, 8 with a maximum of 10.
// Setting a text directly follows another limit and can store 255 bytes.
TEST_F(TextEditTest, TheDefaultMaximumTakes254Characters)
{
    text_edit* edit = make_edit("", 0, 0);
    int        used = 0;
    for (int i = 0; i < 300; i++) {
        input_snapshot key = key_snapshot(45, 'x');
        // A refused key returns false, so the sum counts the characters that went in; the
        // remaining 46 of the 300 are refused.
        used += text_edit_key(edit, &key) ? 1 : 0;
    }
    EXPECT_EQ(used, 254);
    EXPECT_EQ(text_of(edit), std::string(254, 'x'));
    set_text_edit_max_length(edit, 10);
    // Emptied first, because the 254 characters already there are beyond the new maximum and would
    // leave no room to type.
    set_text_edit_text(edit, "");
    for (int i = 0; i < 20; i++) {
        input_snapshot key = key_snapshot(45, 'y');
        text_edit_key(edit, &key);
    }
    EXPECT_EQ(text_of(edit), std::string(8, 'y'));
}

TEST_F(TextEditTest, SelectionArgumentsAreKeptInsideTheText)
{
    struct selection_case
    {
        int16_t     start, end;
        const char* expected;
    };
    // Offsets outside "hello" are pulled to its ends, so -3 becomes 0 and 300 becomes 5. When the
    // start lies behind the end, the start gives way: 4, 2 becomes 2..2 and is not swapped to
    // 2..4.
    const selection_case cases[] = {
        {text_edit_selection_first, text_edit_selection_last, "0..5"},
        {text_edit_selection_last, text_edit_selection_last, "5..5"},
        {-3, 2, "0..2"},
        {4, 2, "2..2"},
        {1, 300, "1..5"},
    };
    text_edit* edit = make_edit("hello", 0, 0);
    for (const selection_case& c : cases) {
        set_text_edit_selection(edit, c.start, c.end);
        EXPECT_EQ(selection_of(edit), c.expected) << c.start << " " << c.end;
    }
    // Four bytes hold three characters and the terminator, so the copy is cut to the caller's
    // buffer and still ends properly.
    char small[4];
    get_text_edit_text(edit, small, sizeof small);
    EXPECT_STREQ(small, "hel");
}

TEST_F(TextEditTest, TextsAreCutTo255BytesNeverInsideATwoByteCharacter)
{
    text_edit* edit = make_edit(std::string(300, 'n'), 0, 0);
    EXPECT_EQ(text_of(edit), std::string(255, 'n'));

    // Switched after the editor was made: the cut follows the encoding in force when a text is
    // set.
    set_text_encoding(text_encoding_shift_jis);
    // 254 single bytes, then a two-byte character that would end at 256.
    set_text_edit_text(edit, (std::string(254, 'a') + "\x82\xa0" + "b").c_str());
    // The pair would fill bytes 255 and 256. Keeping its first byte would fit but leave half a
    // character, so the whole pair is dropped.
    EXPECT_EQ(text_of(edit), std::string(254, 'a'));
    set_text_edit_text(edit, (std::string(253, 'a') + "\x82\xa0" + "b").c_str());
    // Here 253 + 2 is exactly 255: the pair fits whole and the "b" behind it is cut.
    EXPECT_EQ(text_of(edit).size(), 255u);
}

// With a two-byte character at offsets 1 and 2, the caret may stand at 0, 1, 3 and 4. Left from 3
// must land on 1, as offset 2 would split the character.
TEST_F(TextEditTest, TwoByteCharactersAreSteppedWhole)
{
    set_text_encoding(text_encoding_shift_jis);
    // The literal is split before the b because a hexadecimal escape takes every hex digit that
    // follows, and b is one.
    const std::string text = "a\x82\xa0" "b"; // a, one two-byte character, b
    struct step_case
    {
        const char* name;
        int16_t     start, end;
        int16_t     key;
        const char* expected_text;
        const char* selection;
    };
    const step_case cases[] = {
        {"left over the b", 4, 4, 74, "a\x82\xa0" "b", "3..3"},
        {"left over the character", 3, 3, 74, "a\x82\xa0" "b", "1..1"},
        {"right over the character", 1, 1, 75, "a\x82\xa0" "b", "3..3"},
        {"backspace deletes both bytes", 3, 3, 29, "ab", "1..1"},
        {"delete deletes both bytes", 1, 1, 79, "ab", "1..1"},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.name);
        text_edit*     edit = make_edit(text, c.start, c.end);
        input_snapshot key = key_snapshot(c.key);
        EXPECT_TRUE(text_edit_key(edit, &key));
        EXPECT_EQ(text_of(edit), c.expected_text);
        EXPECT_EQ(selection_of(edit), c.selection);
    }
    // Half a character at the end: the steps stay inside the text.
    text_edit*     half = make_edit("a\x82", 1, 1);
    // The lead byte at offset 1 has only the terminator behind it. A full two-byte step would
    // reach 3, beyond the text's length of 2, so the caret stops at 2.
    input_snapshot right = key_snapshot(75);
    EXPECT_TRUE(text_edit_key(half, &right));
    EXPECT_EQ(selection_of(half), "2..2");
    set_text_edit_selection(half, 1, 1);
    input_snapshot del = key_snapshot(79);
    // Delete likewise removes just the one byte that is left and does not reach past the
    // terminator.
    EXPECT_TRUE(text_edit_key(half, &del));
    EXPECT_EQ(text_of(half), "a");
}

TEST_F(TextEditTest, AMaskedFieldGivesNothingToTheClipboard)
{
    // The whole text is selected, so the refusal comes from the mask and not from an empty
    // selection, which would also leave control c unused.
    text_edit*     edit = make_edit("secret", 0, 6, edit_password);
    input_snapshot copy = key_snapshot(45, 'c', {control_action});
    EXPECT_FALSE(text_edit_key(edit, &copy));
}

// ---- Controls ----

class EditControlTest : public ControlTest
{
  protected:
    // Opens a dialog with the field as item 1 and a plain test control as item 2, which gives the
    // focus somewhere to go. Rectangles are top, left, bottom, right.
    dialog_record* open_field(uint32_t kind, int16_t options = 0, const std::string& name = "abc")
    {
        answers.accepts_focus = {2};
        return open({{0, 0, 200, 300},
                     {{kind, field_id, {10, 10, 30, 210}, name, options},
                      test_control(2, {100, 10, 120, 60})}});
    }

    static std::string field_text(dialog_record* dialog)
    {
        char text[text_edit_buffer_size];
        get_edit_text(dialog, field_id, text, sizeof text);
        return text;
    }

    static std::string field_selection(dialog_record* dialog)
    {
        // Reads the editor behind the control directly. The pointer is null for an item that is
        // not an edit control, so this helper is for field_id alone.
        text_edit* edit = get_edit_control_data(dialog, field_id);
        return std::to_string(edit->selection_start) + ".." + std::to_string(edit->selection_end);
    }

    static void click(int16_t x, int16_t y)
    {
        // A click takes several snapshots: the press with the button down, the release at the same
        // point, and one further snapshot without input for anything handled after the release.
        std::vector<input_snapshot> script = {mouse_snapshot(x, y, {left_press_action, left_button_action}),
                                              mouse_snapshot(x, y, {}), snapshot_at()};
        for (input_snapshot& snapshot : script)
            process_dialog_events(&snapshot);
    }
};

TEST_F(EditControlTest, TheFieldHoldsItsNameCutToTheBufferAndFramesItsFocus)
{
    dialog_record* dialog = open_field(edit_control_kind, 0, std::string(300, 'n'));
    EXPECT_EQ(field_text(dialog), std::string(255, 'n'));
    text_edit* edit = get_edit_control_data(dialog, field_id);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->edit_flags, edit_focus_frame);
    EXPECT_EQ(edit->maximum, 256);
    EXPECT_EQ(edit->text_flags, 34);
    EXPECT_EQ(get_edit_control_data(dialog, 2), nullptr);
    // Filled beforehand, so the empty string below proves that the call wrote a terminator for an
    // item with no text, and did not leave the buffer as it was.
    char untouched[4] = "xyz";
    get_edit_text(dialog, 2, untouched, sizeof untouched);
    EXPECT_STREQ(untouched, "");
}

TEST_F(EditControlTest, ClickingAnUnfocusedFieldSelectsAllAndAgainPutsTheCaretAtTheEnd)
{
    dialog_record* dialog = open_field(edit_control_kind);
    // The first click both gives the focus and selects the text, 0..3. The second finds the field
    // focused and collapses the selection to 3..3.
    click(50, 20);
    EXPECT_EQ(get_dialog_focus(dialog), field_id);
    EXPECT_EQ(field_selection(dialog), "0..3");
    click(50, 20);
    EXPECT_EQ(field_selection(dialog), "3..3");
    // Clicking into a field moves the focus and selection without reporting a hit; a hit comes
    // from a key the field uses.
    EXPECT_TRUE(hits.empty());
    // Losing the focus leaves the caret at the end.
    select_edit_text(dialog, field_id, 0, 1);
    set_dialog_focus(dialog, 2);
    EXPECT_EQ(field_selection(dialog), "3..3");
    // A hidden field refuses the focus.
    set_dialog_control_visible(dialog, field_id, false);
    // A parameter of 1 offers the focus, and a result of 0 turns it down. The handler is called
    // directly to see that answer.
    control_focus_parameters gain = {1};
    EXPECT_EQ(edit_control_handler(control_message_focus, dialog, field_id, &gain), 0);
}

TEST_F(EditControlTest, AKeyTheFieldDoesNotUseReportsNoHit)
{
    dialog_record* dialog = open_field(edit_control_kind, edit_digits_only);
    set_dialog_focus(dialog, field_id);
    // Gaining the focus selects the whole text, and a digit would then replace "abc". With the
    // caret at the end it is appended, giving "abc5".
    select_edit_text(dialog, field_id, text_edit_selection_last, text_edit_selection_last);
    input_snapshot letter = key_snapshot(45, 'q');
    process_dialog_events(&letter);
    EXPECT_TRUE(hits.empty());
    input_snapshot digit = key_snapshot(45, '5');
    process_dialog_events(&digit);
    // One hit after two keys: the refused letter added none.
    EXPECT_EQ(hits, std::vector<std::string>{"1 1"});
    EXPECT_EQ(field_text(dialog), "abc5");
}

TEST_F(EditControlTest, ThePasswordFieldIsAFieldThatMasks)
{
    dialog_record* dialog = open_field(password_control_kind, 0, "");
    set_dialog_focus(dialog, field_id);
    for (char typed : {'p', 'a', 's', 's'}) {
        input_snapshot key = key_snapshot(45, typed);
        process_dialog_events(&key);
    }
    // Masking does not touch the stored text; reading it back gives the characters typed.
    EXPECT_EQ(field_text(dialog), "pass");
    EXPECT_EQ(get_edit_control_data(dialog, field_id)->edit_flags, edit_focus_frame | edit_password);
}

TEST_F(EditControlTest, TheCaretBlinksOnForHalfOfEverySecondAfterTheLastKey)
{
    dialog_record* dialog = open_field(edit_control_kind);
    set_dialog_focus(dialog, field_id);
    // With the whole text selected there is no caret to blink.
    EXPECT_EQ(edit_control_handler(control_message_idle, dialog, field_id, nullptr), 0);
    // The end key collapses the selection, which gives the field a caret.
    input_snapshot end = key_snapshot(80);
    process_dialog_events(&end); // the blink counts from this key
    struct blink_step
    {
        uint32_t at; // milliseconds after the key
        bool     shown;
        // Whether the idle message returns nonzero, which happens when the caret's state differs
        // from the step before.
        bool     redraw;
    };
    // The caret is shown while the time since the key, modulo 1000, is below 500. For 7250 that
    // leaves 250, so it is shown, and since 1500 had hidden it a redraw is due. The steps must
    // stay in this order, as redraw depends on the previous one.
    const blink_step steps[] = {{0, true, true},      {100, true, false},  {499, true, false},
                                {500, false, true},   {999, false, false}, {1000, true, true},
                                {1499, true, false},  {1500, false, true}, {7250, true, true}};
    uint32_t key_time = stepped_clock;
    for (const blink_step& step : steps) {
        // Time is set outright from the key's time, so a step can jump several seconds without
        // waiting.
        stepped_clock = key_time + step.at;
        EXPECT_EQ(edit_control_handler(control_message_idle, dialog, field_id, nullptr) != 0,
                  step.redraw)
            << step.at;
        EXPECT_EQ(test_text_edit_flags(get_edit_control_data(dialog, field_id), edit_caret_shown),
                  step.shown)
            << step.at;
    }
    EXPECT_EQ(edit_control_handler(control_message_wants_idle, dialog, field_id, nullptr), 1);
}

TEST_F(EditControlTest, AKeyFieldShowsTheKeysNameAndMovesTheFocusOn)
{
    // The names are one text split at newlines and indexed by key code: 0 is Esc, 1 is F1, 2 is
    // F2.
    add_tag('stli', 'inkn', {'E', 's', 'c', '\n', 'F', '1', '\n', 'F', '2'});
    dialog_record* dialog = open_field(key_field_control_kind, 0, "");
    set_dialog_focus(dialog, field_id);
    input_snapshot f2 = key_snapshot(2);
    process_dialog_events(&f2);
    EXPECT_EQ(field_text(dialog), "F2");
    // Unlike an ordinary field, a key field gives up the focus after one key, so it must be
    // focused again before the next.
    EXPECT_EQ(get_dialog_focus(dialog), 2);
    EXPECT_EQ(hits, std::vector<std::string>{"1 1"});

    set_dialog_focus(dialog, field_id);
    // Code 100 lies beyond the three names. The field is emptied, so the "F2" from before does not
    // remain as a wrong answer.
    input_snapshot unnamed = key_snapshot(100);
    process_dialog_events(&unnamed);
    EXPECT_EQ(field_text(dialog), "");
    set_key_field_code(dialog, field_id, 1);
    EXPECT_EQ(field_text(dialog), "F1");
    // -1 stands for no key and clears the name.
    set_key_field_code(dialog, field_id, -1);
    EXPECT_EQ(field_text(dialog), "");
}

// ---- With the demo installation's fonts ----

class EditDrawingTest : public DemoControlTest
{};

// Filled by observe_line, a plain function that has no fixture to write to. It outlives a test, so
// it is cleared before use.
std::vector<std::string> observed_lines;

// Records the lines as they are drawn. Shadow passes are skipped so that they do not add entries,
// and the given length is used instead of looking for a terminator.
void observe_line(const char* text, int32_t length, int32_t, int32_t, bool shadow)
{
    if (!shadow)
        observed_lines.emplace_back(text, static_cast<size_t>(length));
}

TEST_F(EditDrawingTest, APasswordFieldDrawsOneMaskCharacterPerByte)
{
    answers.accepts_focus = {2};
    dialog_record* dialog =
        open({{0, 0, 200, 300}, {{password_control_kind, field_id, {10, 10, 30, 210}, "word"}}});
    set_text_edit_style(get_edit_control_data(dialog, field_id), font, 34, nullptr);
    observed_lines.clear();
    set_text_line_observer_for_testing(observe_line);
    draw_dialogs(frame);
    // Removed straight after the one drawing, so later drawing does not add lines.
    set_text_line_observer_for_testing(nullptr);
    // "word" has four bytes and gives four mask bytes in a single line.
    EXPECT_EQ(observed_lines, std::vector<std::string>{std::string(4, '\xA5')});
    char text[16];
    get_edit_text(dialog, field_id, text, sizeof text);
    EXPECT_STREQ(text, "word");
}

// Types until the box is full, then checks the limit from both sides: the kept text is narrower
// than 58, and one more m would reach it. 58 is the box width of 60 less 2.
TEST_F(EditDrawingTest, AFieldRefusesACharacterThatWouldReachTheBoxWidth)
{
    rectangle2d box = {0, 0, 20, 60};
    text_edit*  edit = new_text_edit(&box, 0);
    ASSERT_NE(edit, nullptr);
    set_text_edit_style(edit, font, 34, nullptr);
    int used = 0;
    for (int i = 0; i < 100; i++) {
        input_snapshot key = key_snapshot(45, 'm');
        used += text_edit_key(edit, &key) ? 1 : 0;
    }
    char text[text_edit_buffer_size];
    get_text_edit_text(edit, text, sizeof text);
    std::string kept = text;
    // Without this, a field that refused everything could pass the size and upper width checks.
    EXPECT_GT(used, 0);
    EXPECT_EQ(kept.size(), static_cast<size_t>(used));
    EXPECT_LT(get_text_width(font, -1, kept.c_str()), 58);
    EXPECT_GE(get_text_width(font, -1, (kept + "m").c_str()), 58);
    // With 0x80 the width does not count.
    set_text_edit_flags(edit, edit_unlimited_width, true);
    // The same character that was refused for its width now goes in.
    input_snapshot key = key_snapshot(45, 'm');
    EXPECT_TRUE(text_edit_key(edit, &key));
    // This fixture keeps no list of editors, so the test disposes of its own.
    dispose_text_edit(edit);
}

} // namespace
} // namespace dialog_tests

namespace dialog_tests {
namespace {

TEST_F(EditDrawingTest, TheDemoKeyNamesAreOnePerKeyCodeNonEmptyAndUnique)
{
    int16_t list = load_string_list('inkn');
    ASSERT_NE(list, -1);
    // Asserted, so the loop does not ask for names a shorter list lacks.
    ASSERT_EQ(count_string_list(list), 147);
    std::set<std::string> names;
    for (int32_t code = 0; code < 147; code++) {
        const char* name = get_string_list_text(list, code);
        // Must stop the test: building a std::string from a null pointer below is undefined.
        ASSERT_NE(name, nullptr) << code;
        EXPECT_STRNE(name, "") << code;
        names.insert(name);
    }
    // The set drops duplicates, so 147 entries mean that no two codes share a name.
    EXPECT_EQ(names.size(), 147u);
}

TEST_F(EditControlTest, StartUpRegistersTheListAndTextKinds)
{
    const std::pair<uint32_t, control_handler> kinds[] = {
        {'list', list_control_handler},
        {'edit', edit_control_handler},
        {'pass', password_control_handler},
        {'keyb', key_field_control_handler},
    };
    // Handlers are compared by address, so two kinds registered with each other's handler fail as
    // well.
    for (const auto& [code, handler] : kinds)
        EXPECT_EQ(find_dialog_control_handler(code), handler) << tag_to_string(code);
}

} // namespace
} // namespace dialog_tests
