// The list engine and the 'list' control: rows copied in, sorted, dropped
// beyond the maximum; selection rules; the mouse on rows and on the scroll
// bar; keys and type-ahead; drawing; setters given rows that do not exist.
#include "interface/controls/list_control.h"

#include "control_test_fixture.h"
#include "render/drawing_primitives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace dialog_tests {
namespace {

// The ids also show up in the recorded hits, whose text ends in the id of the control: "1 1" comes
// from the list and "1 2" from the OK control.
constexpr int16_t list_id = 1;
constexpr int16_t ok_id = 2;

// Opens dialogs around one list and reads the list back as text or as a scroll position. With the
// default sizes the list is 100 pixels high with 2 pixels of edge above and below the rows, so 96
// are visible, and many expected numbers follow from that.
class ListTest : public ControlTest
{
  protected:
    // A list at the dialog's top left corner (the dialog sits at the
    // interface's origin, so snapshot points are list points).
    dialog_record* open_list(int16_t height = 100, int16_t row_height = 10,
                             std::vector<written_control> others = {})
    {
        written_dialog dialog = {{0, 0, 300, 300},
                                 {{list_control_kind, list_id, {0, 0, height, 200}, "list"}}};
        for (const written_control& other : others)
            dialog.controls.push_back(other);
        // The row height is set while the list is still empty, before a test adds its rows.
        dialog_record* record = open(dialog);
        set_list_row_height(record, list_id, row_height);
        return record;
    }

    // Adds each name with its terminator counted in the size. compare_names, which ignores the
    // sizes, needs that NUL to be part of the row, and record_row cuts it off again.
    static void add_names(dialog_record* dialog, std::vector<const char*> names,
                          bool selectable = true)
    {
        for (const char* name : names)
            add_list_item(dialog, list_id, name, static_cast<int16_t>(std::strlen(name) + 1), 0,
                          selectable);
    }

    static std::string row_text(dialog_record* dialog, int16_t row)
    {
        // The buffer starts zeroed and one byte is held back from the call, so the text is
        // terminated even when a row fills the rest.
        char text[64] = {};
        get_list_item(dialog, list_id, row, text, sizeof text - 1);
        return text;
    }

    static std::string all_rows(dialog_record* dialog)
    {
        std::string joined;
        for (int16_t row = 0; row < count_list_items(dialog, list_id); row++)
            joined += (row ? "," : "") + row_text(dialog, row);
        return joined;
    }

    // Gives the scroll position in pixels: the start of the top row plus how far that row is
    // scrolled out. An empty list answers 0 without touching the row array.
    static int32_t position(dialog_record* dialog)
    {
        list_data* list = get_list_data(dialog, list_id);
        return list->count ? list->rows[list->top_row].y + list->top_offset : 0;
    }

    // Ten-pixel rows "0" .. "n - 1".
    static void add_numbered_rows(dialog_record* dialog, int count)
    {
        for (int row = 0; row < count; row++) {
            std::string name = std::to_string(row);
            add_list_item(dialog, list_id, name.c_str(), static_cast<int16_t>(name.size() + 1), 0,
                          true);
        }
    }
};

// Orders rows as C strings and ignores the sizes, so it suits rows stored with their terminator.
int compare_names(const void* a, int16_t, const void* b, int16_t)
{
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// ---- Rows ----

TEST_F(ListTest, TheRowArrayGrowsByTenAndTheMaximumDropsTheOldestRow)
{
    dialog_record* dialog = open_list();
    list_data*     list = get_list_data(dialog, list_id);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->capacity, 10);
    add_numbered_rows(dialog, 9);
    EXPECT_EQ(list->capacity, 10);
    // The tenth row already makes the array grow to 20, not the eleventh: it grows as soon as the
    // count reaches the capacity.
    add_numbered_rows(dialog, 1);
    EXPECT_EQ(list->capacity, 20);

    clear_list(dialog, list_id);
    add_numbered_rows(dialog, 100);
    EXPECT_EQ(count_list_items(dialog, list_id), 100);
    // With 100 rows in place "0" is dropped first, so 99 rows stand before the new one and the
    // answer is 99.
    EXPECT_EQ(add_list_item(dialog, list_id, "new", 4, 0, true), 99);
    EXPECT_EQ(count_list_items(dialog, list_id), 100);
    EXPECT_EQ(row_text(dialog, 0), "1");
    EXPECT_EQ(row_text(dialog, 99), "new");

    // With the maximum lowered to 3, the next row added leaves just the last three, however many
    // have to go from the top.
    set_list_maximum(dialog, list_id, 3);
    add_names(dialog, {"x"});
    EXPECT_EQ(count_list_items(dialog, list_id), 3);
    EXPECT_EQ(all_rows(dialog), "99,new,x");
}

TEST_F(ListTest, RowsAreCopiesInTheCompareOrder)
{
    dialog_record* dialog = open_list();
    char           record[8] = "c";
    add_list_item(dialog, list_id, record, sizeof record, 0, true);
    record[0] = 'z'; // the list keeps its own copy
    EXPECT_EQ(row_text(dialog, 0), "c");
    add_names(dialog, {"a"});
    EXPECT_EQ(all_rows(dialog), "c,a"); // no compare procedure: insertion order

    set_list_compare_proc(dialog, list_id, compare_names);
    EXPECT_EQ(all_rows(dialog), "c,a"); // setting one does not reorder
    sort_list(dialog, list_id);
    EXPECT_EQ(all_rows(dialog), "a,c");
    // b goes before the first row it does not follow; the answer is the
    // number of rows before it was added.
    EXPECT_EQ(add_list_item(dialog, list_id, "b", 2, 0, true), 2);
    EXPECT_EQ(all_rows(dialog), "a,b,c");
    // A second "a" joins the first instead of replacing it, so equal rows may stand side by side.
    add_names(dialog, {"d", "a"});
    EXPECT_EQ(all_rows(dialog), "a,a,b,c,d");
    // After rows were inserted in the middle and at both ends, each stored y must still be the
    // index times the row height of 10.
    list_data* list = get_list_data(dialog, list_id);
    for (int16_t row = 0; row < list->count; row++)
        EXPECT_EQ(list->rows[row].y, row * 10) << row;
}

TEST_F(ListTest, SelectionFollowsTheSelectableRulesWithOneSelectedRow)
{
    struct selection_case
    {
        const char* name;
        uint16_t    flags;
        int16_t     then_select;
        int16_t     expected;
    };
    // Rows 0 and 2 are selectable, 1 is not; row 0 is selected first.
    const selection_case cases[] = {
        {"an unselectable row clears the selection", 0, 1, -1},
        {"unless the list keeps it", list_click_keeps_selection, 1, 0},
        {"every row selectable", list_all_rows_selectable, 1, 1},
        {"a selectable row replaces the selection", 0, 2, 2},
    };
    for (const selection_case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog_record* dialog = open_list();
        // The flag is set before the first selection, so it applies to both of them. Case values
        // of 0 set nothing.
        set_list_flag(dialog, list_id, c.flags, true);
        add_names(dialog, {"a"});
        add_names(dialog, {"b"}, false);
        add_names(dialog, {"c"});
        set_list_selection(dialog, list_id, 0);
        ASSERT_EQ(get_list_selection(dialog, list_id), 0);
        set_list_selection(dialog, list_id, c.then_select);
        EXPECT_EQ(get_list_selection(dialog, list_id), c.expected);
        int16_t selected = 0;
        int16_t found = 0;
        // The call moves the position to the row it found, so the loop has to step past that row
        // or it would find it again without end.
        while (next_selected_list_item(dialog, list_id, &selected)) {
            found++;
            selected++;
        }
        EXPECT_EQ(found, c.expected == -1 ? 0 : 1);
        close(dialog);
    }
}

// 20 rows of 10 pixels in a window of 96 can scroll by 104. When rows go, the position must shrink
// with that limit, or the window would show empty space below the last row.
TEST_F(ListTest, RemovingRowsClampsTheScrollPosition)
{
    dialog_record* dialog = open_list(); // 96 pixels visible
    add_numbered_rows(dialog, 20);
    EXPECT_TRUE(test_list_flag(dialog, list_id, list_rows_overflow));
    // The page keys reach the list through the dialog, so it needs the flag and then the focus
    // before the snapshots are sent.
    set_list_flag(dialog, list_id, list_takes_focus, true);
    set_dialog_focus(dialog, list_id);
    for (int i = 0; i < 10; i++) {
        input_snapshot page_down = key_snapshot(81);
        process_dialog_events(&page_down);
    }
    EXPECT_EQ(position(dialog), 104); // 200 - 96
    for (int i = 0; i < 5; i++)
        remove_list_item(dialog, list_id, 0);
    EXPECT_EQ(position(dialog), 54); // 150 - 96
    EXPECT_EQ(row_text(dialog, 0), "5");
    // Eight rows of 10 pixels are left, 80 in a window of 96, so the list no longer scrolls and
    // the overflow flag goes off.
    for (int i = 0; i < 7; i++)
        remove_list_item(dialog, list_id, 0);
    EXPECT_EQ(position(dialog), 0);
    EXPECT_FALSE(test_list_flag(dialog, list_id, list_rows_overflow));
    clear_list(dialog, list_id);
    EXPECT_EQ(count_list_items(dialog, list_id), 0);
    EXPECT_EQ(position(dialog), 0);
}

// Tries a row before the first, the first one past the end and one far outside on each setter.
// Neither the rows, the selection nor the caller's buffer may change.
TEST_F(ListTest, SettersGivenRowsThatDoNotExistDoNothing)
{
    dialog_record* dialog = open_list();
    add_names(dialog, {"a", "b", "c"});
    set_list_selection(dialog, list_id, 1);
    for (int16_t row : {int16_t{-1}, int16_t{3}, int16_t{1000}}) {
        SCOPED_TRACE(row);
        char record[4] = "zz";
        replace_list_item(dialog, list_id, row, record);
        remove_list_item(dialog, list_id, row);
        EXPECT_EQ(get_list_item(dialog, list_id, row, record, sizeof record), -1);
        EXPECT_STREQ(record, "zz");
        set_list_selection(dialog, list_id, row);
        set_list_item_selectable(dialog, list_id, row, false);
        EXPECT_FALSE(list_item_is_selectable(dialog, list_id, row));
        int16_t position = row;
        // The search is the one call here that accepts a negative row: from -1 it moves on and
        // finds the selected row 1. From 3 or 1000 it finds nothing and leaves the position alone.
        EXPECT_EQ(next_selected_list_item(dialog, list_id, &position), row < 0);
        EXPECT_EQ(position, row < 0 ? 1 : row);
        EXPECT_EQ(all_rows(dialog), "a,b,c");
        EXPECT_EQ(get_list_selection(dialog, list_id), 1);
    }
    // A control that is not a list answers as none.
    dialog_record* other = open({{0, 0, 50, 50}, {test_control(1, {0, 0, 10, 10})}});
    EXPECT_EQ(add_list_item(other, 1, "a", 2, 0, true), -1);
    EXPECT_EQ(count_list_items(other, 1), 0);
    EXPECT_EQ(get_list_selection(other, 1), -1);
    EXPECT_EQ(get_list_data(other, 1), nullptr);
    EXPECT_EQ(get_list_data(dialog, 99), nullptr);
}

// ---- Mouse ----

TEST_F(ListTest, ADoubleClickPressesTheDoubleClickControlWhoseHitFollowsItsFlash)
{
    // OK lies below the list at y 200, so none of the clicks in this test can land on it directly.
    dialog_record* dialog = open_list(100, 10, {test_control(ok_id, {200, 10, 220, 60}, "OK")});
    add_names(dialog, {"a", "b", "c"});
    set_list_double_click_control(dialog, list_id, ok_id);
    // Row 1 lies at y 12 .. 21 (rows start 2 pixels down).
    std::vector<input_snapshot> first = {press_at(20, 15), mouse_snapshot(20, 15, {}), snapshot_at()};
    for (input_snapshot& snapshot : first)
        process_dialog_events(&snapshot);
    EXPECT_EQ(hits, std::vector<std::string>{"1 1"});
    EXPECT_EQ(get_list_selection(dialog, list_id), 1);

    hits.clear();
    input_snapshot second = mouse_snapshot(20, 15, {left_press_action, left_button_action,
                                                    left_double_click_action});
    // The press itself reports nothing, neither for the list nor for OK. The time of the last
    // click is back at 0, and OK's hit arrives with the snapshots that follow.
    process_dialog_events(&second);
    EXPECT_TRUE(hits.empty());
    EXPECT_EQ(get_list_data(dialog, list_id)->last_click_time, 0);
    std::vector<input_snapshot> after = {mouse_snapshot(20, 15, {}), snapshot_at()};
    for (input_snapshot& snapshot : after)
        process_dialog_events(&snapshot);
    EXPECT_EQ(hits, std::vector<std::string>{"1 2"});

    // A double click on another row than the last one is a plain click.
    hits.clear();
    // y 25 lies in row 2, which covers 22 to 31, while the click before was in row 1. The snapshot
    // carries the double click action all the same, so the list has to compare the rows itself.
    input_snapshot other_row =
        mouse_snapshot(20, 25, {left_press_action, left_button_action, left_double_click_action});
    process_dialog_events(&other_row);
    input_snapshot release = mouse_snapshot(20, 25, {});
    process_dialog_events(&release);
    EXPECT_EQ(hits, std::vector<std::string>{"1 1"});
}

TEST_F(ListTest, ClicksSelectDeselectOrKeepAsTheFlagsSay)
{
    struct click_case
    {
        const char* name;
        uint16_t    flags;
        int16_t     y; // of the second click; the first selects row 0
        int16_t     expected;
        bool        hit;
    };
    // The three rows cover y 2 to 31, so 5 is row 0, 25 is row 2 and 80 lies below them. In these
    // cases a hit is reported exactly when the click changes the selection.
    const click_case cases[] = {
        {"another row", 0, 25, 2, true},
        {"below the rows deselects", 0, 80, -1, true},
        {"below the rows keeps with 0x0008", list_click_keeps_selection, 80, 0, false},
        {"the selected row again stays", 0, 5, 0, false},
        {"the selected row again deselects with 0x0080", list_click_deselects, 5, -1, true},
        {"clicks do not select", list_clicks_do_not_select, 25, 0, false},
    };
    for (const click_case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog_record* dialog = open_list();
        add_names(dialog, {"a", "b", "c"});
        set_list_selection(dialog, list_id, 0);
        set_list_flag(dialog, list_id, c.flags, true);
        // Cleared after the setup, so that just the scripted click counts.
        hits.clear();
        std::vector<input_snapshot> script = {press_at(20, c.y), mouse_snapshot(20, c.y, {}),
                                              snapshot_at()};
        for (input_snapshot& snapshot : script)
            process_dialog_events(&snapshot);
        EXPECT_EQ(get_list_selection(dialog, list_id), c.expected);
        EXPECT_EQ(hits.size(), c.hit ? 1u : 0u);
        close(dialog);
    }
}

// x 190 lies in the scroll bar, since the rows end at 183, and y 95 in its lower arrow. The press
// already scrolls 4 pixels and so does each held snapshot, until the limit of 20 x 10 - 96 = 104.
TEST_F(ListTest, HoldingTheDownArrowScrollsFourPixelsASnapshotUntilTheLastRowShows)
{
    dialog_record* dialog = open_list(); // 20 rows of 10 in 96 visible pixels
    add_numbered_rows(dialog, 20);
    input_snapshot press = press_at(190, 95);
    process_dialog_events(&press);
    EXPECT_EQ(position(dialog), 4);
    EXPECT_EQ(get_list_data(dialog, list_id)->tracking, list_tracking_down_arrow);
    // Starts at 2 because the press was the first step. The limit is reached at snapshot 26, and
    // the last four check that the position stays there.
    for (int snapshot = 2; snapshot <= 30; snapshot++) {
        input_snapshot hold = hold_at(190, 95);
        process_dialog_events(&hold);
        EXPECT_EQ(position(dialog), std::min(4 * snapshot, 104)) << snapshot;
    }
    // The rows are not touched while an arrow is held.
    EXPECT_EQ(get_list_selection(dialog, list_id), -1);
    input_snapshot release = mouse_snapshot(190, 95, {});
    process_dialog_events(&release);
    EXPECT_EQ(get_list_data(dialog, list_id)->tracking, list_tracking_none);
    // The up arrow, then a page (96 / 4) above the thumb.
    input_snapshot up = press_at(190, 5);
    process_dialog_events(&up);
    EXPECT_EQ(position(dialog), 100);
    input_snapshot up_release = mouse_snapshot(190, 5, {});
    process_dialog_events(&up_release);
    input_snapshot page = press_at(190, 20);
    process_dialog_events(&page);
    EXPECT_EQ(position(dialog), 76);
}

TEST_F(ListTest, TheThumbSitsByThePositionAndFollowsTheDrag)
{
    dialog_record* dialog = open_list();
    add_numbered_rows(dialog, 20); // the track is 100 - 42 = 58 pixels for 104 of scrolling
    // At the top the thumb covers y 14 .. 27: a press at 27 takes it.
    input_snapshot press = press_at(190, 27);
    process_dialog_events(&press);
    EXPECT_EQ(get_list_data(dialog, list_id)->tracking, list_tracking_thumb);
    // Taking the thumb away from its middle must not move the list: y 27 would stand for a
    // position of 6 x 104 / 58 = 10 if the press counted as a drag.
    EXPECT_EQ(position(dialog), 0);
    struct drag_step
    {
        int16_t y;
        int32_t position;
    };
    // The pointer counts from 21, the middle of the thumb at the top, and the division drops the
    // fraction: y 50 gives 29 x 104 / 58 = 52, y 79 the full 104 and y 36 gives 26. Pointers
    // beyond either end are held to 0 and 104.
    const drag_step steps[] = {{50, (50 - 21) * 104 / 58}, {79, 104}, {300, 104}, {0, 0}, {21, 0},
                               {-50, 0}, {36, 15 * 104 / 58}};
    for (const drag_step& step : steps) {
        input_snapshot hold = hold_at(190, step.y);
        process_dialog_events(&hold);
        EXPECT_EQ(position(dialog), step.position) << step.y;
    }
    input_snapshot release = mouse_snapshot(190, 36, {});
    process_dialog_events(&release);
    // At position 26 the thumb lies at 14 + 58 * 26 / 104 = 28: a press at
    // 27 is a page up now, at 28 the thumb.
    input_snapshot page_up = press_at(190, 27);
    process_dialog_events(&page_up);
    EXPECT_EQ(get_list_data(dialog, list_id)->tracking, list_tracking_page_up);
    // One page of 24 up from position 26.
    EXPECT_EQ(position(dialog), 2);
}

// Of a bar 30 pixels high, the 42 pixels for arrows and thumb leave no track, so a drag has no
// length to scale by. The list still overflows, with 100 pixels of rows in a window of 26.
TEST_F(ListTest, AListTooShortForATrackHasNoThumbToDrag)
{
    dialog_record* dialog = open_list(30); // 26 pixels visible
    add_numbered_rows(dialog, 10);
    // Presses, drags and releases in the middle of the short bar, where the two arrows would meet.
    for (int16_t y : {int16_t{14}, int16_t{15}, int16_t{16}}) {
        input_snapshot press = press_at(190, y);
        process_dialog_events(&press);
        input_snapshot drag = hold_at(190, static_cast<int16_t>(y + 10));
        process_dialog_events(&drag);
        input_snapshot release = mouse_snapshot(190, y, {});
        process_dialog_events(&release);
        EXPECT_NE(get_list_data(dialog, list_id)->tracking, list_tracking_thumb);
    }
    // The arrows still scroll, each a pixel band of the short bar.
    input_snapshot down = press_at(190, 29);
    process_dialog_events(&down);
    EXPECT_GT(position(dialog), 0);
    control_draw_parameters draw = {frame, 0};
    // The result is not looked at; the draw has to get through with a bar that has no room for its
    // thumb.
    list_control_handler(control_message_draw, dialog, list_id, &draw);
}

// ---- Keys ----

TEST_F(ListTest, KeysMoveTheSelectionByTheirOwnRules)
{
    struct key_case
    {
        const char* name;
        uint8_t     selectable; // bit n: row n of five
        int16_t     selected;   // before, -1 none
        int16_t     key;
        int16_t     expected;
        bool        used;
    };
    // The selectable bits read from the right: 0b01010 means rows 1 and 3. Home searches from row
    // 1 down and End from row 3 up, so with 0b00101 Home passes over row 0 and takes row 2. When
    // neither finds a row, they take the first or the last one even though it is not selectable.
    const key_case cases[] = {
        {"up to the nearest selectable row", 0b01010, 3, 72, 1, true},
        {"up stays when none is above", 0b01010, 1, 72, 1, true},
        {"down to the nearest selectable row", 0b01010, 1, 73, 3, true},
        {"down stays when none is below", 0b01010, 3, 73, 3, true},
        {"up without a selection acts as home", 0b01010, -1, 72, 1, true},
        {"down without a selection acts as end", 0b01010, -1, 73, 3, true},
        {"home never looks at row 0", 0b00101, 4, 77, 2, true},
        {"home looks from row 1 on", 0b10001, 4, 77, 4, true},
        {"home falls back to row 0 when nothing is selectable", 0, 4, 77, 0, true},
        {"end never looks at the last row", 0b10100, 0, 80, 2, true},
        {"end falls back to the last row", 0, 0, 80, 4, true},
        {"page down keeps the selection", 0b11111, 2, 81, 2, true},
        {"page up keeps the selection", 0b11111, 2, 78, 2, true},
        {"a key that types nothing is not used", 0b11111, 2, 1, 2, false},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog_record* dialog = open_list();
        for (int16_t row = 0; row < 5; row++)
            add_names(dialog, {"row"}, (c.selectable >> row) & 1);
        // Some cases begin on a row that cannot be selected, such as row 4 with 0b00101. Every row
        // is made selectable for a moment to get there, and the flag goes off again so that the
        // key meets the rules under test.
        if (c.selected != -1) {
            set_list_flag(dialog, list_id, list_all_rows_selectable, true);
            set_list_selection(dialog, list_id, c.selected);
            set_list_flag(dialog, list_id, list_all_rows_selectable, false);
        }
        input_snapshot key = key_snapshot(c.key);
        control_input_parameters parameters = {&key};
        // The handler is called directly, past the dialog, because its return value tells whether
        // the key was used.
        EXPECT_EQ(list_control_handler(control_message_key, dialog, list_id, &parameters) != 0,
                  c.used);
        EXPECT_EQ(get_list_selection(dialog, list_id), c.expected);
        close(dialog);
    }
    dialog_record* empty = open_list();
    input_snapshot home = key_snapshot(77);
    control_input_parameters parameters = {&home};
    // With no rows there is nothing to fall back to, so Home is not used.
    EXPECT_EQ(list_control_handler(control_message_key, empty, list_id, &parameters), 0);
}

// The search takes the first row that does not come before the typed text, without regard to case.
// "e" therefore finds gamma, as alpha and Beta come before it, and "z" finds no row.
TEST_F(ListTest, TypeAheadSearchesWhatWasTypedWithinTwoSeconds)
{
    dialog_record* dialog = open_list();
    add_names(dialog, {"alpha", "Beta", "gamma"});
    set_list_flag(dialog, list_id, list_takes_focus, true);
    set_dialog_focus(dialog, list_id);
    struct typed_case
    {
        uint32_t    after; // milliseconds since the last
        char        character;
        int16_t     expected;
        const char* why;
    };
    // The two seconds are checked at their edge: after 1999 milliseconds the character joins the
    // text, after 2000 it starts a new one.
    const typed_case cases[] = {
        {0, 'b', 1, "b finds Beta without regard to case"},
        {1999, 'e', 1, "be, still Beta"},
        {2000, 'e', 2, "e alone: gamma"},
        {5000, 'z', 2, "z alone follows every row: not used, the selection stays"},
    };
    for (const typed_case& c : cases) {
        SCOPED_TRACE(c.why);
        stepped_clock += c.after;
        hits.clear();
        // The key code is the same for each case, so the character alone decides the search.
        input_snapshot key = key_snapshot(45, c.character);
        process_dialog_events(&key);
        EXPECT_EQ(get_list_selection(dialog, list_id), c.expected);
        // A used key reports a hit even when the selection stays where it was, as with "be", which
        // is still Beta.
        EXPECT_EQ(hits.size(), c.character == 'z' ? 0u : 1u);
    }
}

TEST_F(ListTest, TypeAheadReadsNoFurtherThanARecordWithoutATerminator)
{
    dialog_record* dialog = open_list();
    set_list_flag(dialog, list_id, list_takes_focus, true);
    set_dialog_focus(dialog, list_id);
    // Binary records of odd sizes, none with a NUL, one longer than the text
    // type-ahead reads.
    std::vector<std::string> records = {"aaa", "mmmmmmm", std::string(100, 'q'), "zz"};
    // The size is passed without room for a terminator, unlike in add_names, so the size alone
    // tells where a row ends.
    for (const std::string& record : records)
        add_list_item(dialog, list_id, record.data(), static_cast<int16_t>(record.size()), 0, true);
    // Five seconds apart, each character is a search of its own. The last one, "z", selects row 3.
    for (char typed : {'m', 'q', 'r', 'z'}) {
        stepped_clock += 5000;
        input_snapshot key = key_snapshot(45, typed);
        process_dialog_events(&key);
    }
    EXPECT_EQ(get_list_selection(dialog, list_id), 3);
    // 32 characters typed in a row start the buffer over instead of
    // running past it.
    for (int i = 0; i < 40; i++) {
        input_snapshot key = key_snapshot(45, 'm');
        process_dialog_events(&key);
    }
    // The clock stands still here, so the first "m" joins the "z" typed before, and a text
    // beginning with z would stay on row 3. Ending on row 2 shows that the text started over: it
    // then holds more than seven m's, which come after the seven of row 1.
    EXPECT_EQ(get_list_selection(dialog, list_id), 2);
}

// ---- Drawing ----

std::vector<std::string> drawn_rows;

// Draws nothing but notes each row as text, with its place, clip and flags, so the tests can
// compare whole drawings as lists. It adds to the shared drawn_rows, which has to be cleared
// before each draw. The size less one leaves out the terminator, so rows must be stored with one.
void record_row(bitmap_data*, const rectangle2d* row, const rectangle2d* clip, const void* record,
                int16_t size, int32_t, int16_t flags)
{
    drawn_rows.push_back(std::string(static_cast<const char*>(record), static_cast<size_t>(size - 1)) +
                         " " + std::to_string(row->top) + ".." + std::to_string(row->bottom) +
                         " clip " + std::to_string(clip->top) + ".." + std::to_string(clip->bottom) +
                         " x " + std::to_string(row->left) + ".." + std::to_string(row->right) +
                         " flags " + std::to_string(flags));
}

TEST_F(ListTest, RowsAreDrawnThroughTheProcedureAtTheTopOrAgainstTheBottom)
{
    dialog_record* dialog = open_list();
    add_names(dialog, {"a", "b"});
    add_names(dialog, {"c"}, false);
    set_list_selection(dialog, list_id, 1);
    set_list_draw_proc(dialog, list_id, record_row);
    control_draw_parameters draw = {frame, 0};
    drawn_rows.clear();
    list_control_handler(control_message_draw, dialog, list_id, &draw);
    // Flag 1 marks the selected row and flag 2 a selectable one, so "b" has both and "c" neither.
    // The rows end at x 183 and leave the rest of the 200 pixels to the bar.
    EXPECT_EQ(drawn_rows, (std::vector<std::string>{"a 2..12 clip 2..12 x 1..183 flags 2",
                                                    "b 12..22 clip 12..22 x 1..183 flags 3",
                                                    "c 22..32 clip 22..32 x 1..183 flags 0"}));
    set_list_flag(dialog, list_id, list_rows_at_bottom, true);
    set_dialog_control_active(dialog, list_id, false);
    drawn_rows.clear();
    list_control_handler(control_message_draw, dialog, list_id, &draw);
    // Three rows take 30 pixels and end at 98, 2 above the lower edge, so the first starts at 68.
    // With the control inactive flag 2 is gone from the selectable rows, while "b" keeps its
    // selection flag.
    EXPECT_EQ(drawn_rows, (std::vector<std::string>{"a 68..78 clip 68..78 x 1..183 flags 0",
                                                    "b 78..88 clip 78..88 x 1..183 flags 1",
                                                    "c 88..98 clip 88..98 x 1..183 flags 0"}));
}

TEST_F(ListTest, OnlyRowsMeetingTheVisibleWindowAreDrawnClippedToIt)
{
    dialog_record* dialog = open_list(30); // rows show through y 2 .. 28
    add_numbered_rows(dialog, 5);
    set_list_draw_proc(dialog, list_id, record_row);
    set_list_flag(dialog, list_id, list_takes_focus, true);
    set_dialog_focus(dialog, list_id);
    // Down without a selection acts as End, which never looks at the last
    // row: row 3 (30 .. 40) is selected and scrolled into view.
    input_snapshot key = key_snapshot(73);
    process_dialog_events(&key);
    EXPECT_EQ(get_list_selection(dialog, list_id), 3);
    // Row 3 ends at 40, and 40 - 26 visible pixels = 14 is the smallest scroll that shows it
    // whole.
    EXPECT_EQ(position(dialog), 14);
    control_draw_parameters draw = {frame, 1};
    drawn_rows.clear();
    list_control_handler(control_message_draw, dialog, list_id, &draw);
    // Scrolled by 14, row 1 lies at 2 + 10 - 14 = -2 and is passed with its full rectangle but a
    // clip from 2. Row 0 ends at -2 and row 4 starts at 28, the end of the window, so neither is
    // drawn.
    EXPECT_EQ(drawn_rows, (std::vector<std::string>{"1 -2..8 clip 2..8 x 1..183 flags 2",
                                                    "2 8..18 clip 8..18 x 1..183 flags 2",
                                                    "3 18..28 clip 18..28 x 1..183 flags 3"}));
}

} // namespace
} // namespace dialog_tests

namespace dialog_tests {
namespace {

// ---- Drawing with the demo installation's art ----

class ListDrawingTest : public DemoControlTest
{};

// Fills a row in one of two colours, chosen by the selected flag alone. The stored data is not
// read, so it works for the plain numbers that draw_controls adds as rows.
void fill_row(bitmap_data* bitmap, const rectangle2d* row, const rectangle2d* clip, const void*,
              int16_t, int32_t, int16_t flags)
{
    const rgb_color selected = {0xffff, 0x8000, 0, 0};
    const rgb_color plain = {0x2000, 0x6000, 0xc000, 0};
    rectangle2d inside = *row;
    inset_rectangle(&inside, 0, 1);
    fill_rectangle(bitmap, (flags & list_row_selected) ? &selected : &plain, &inside, clip, 0, nullptr);
}

// A focused list with its frame, bar background, rows (one selected,
// scrolled part way) and focus frame, and a field with a selection and one
// with a caret; every pixel reduced to its 5-bit channels.
std::vector<uint32_t> draw_controls(int16_t format, int16_t font, std::vector<dialog_record*>* opened,
                                    const std::function<dialog_record*(const written_dialog&)>& open)
{
    // The format is set before the bitmap is made and before anything is drawn, so that both use
    // the same one.
    set_shapes_screen_format(format);
    owned_bitmap   picture = make_bitmap(160, 120, format);
    dialog_record* dialog = open(
        {{0, 0, 120, 160},
         {{list_control_kind, 1, {8, 8, 70, 120}, "list",
           list_draws_frame | list_draws_bar_background | list_draws_focus_frame},
          {edit_control_kind, 2, {78, 8, 94, 150}, "field"},
          {edit_control_kind, 3, {100, 8, 116, 150}, "caret"}}});
    set_list_flag(dialog, 1, list_takes_focus, true);
    set_list_row_height(dialog, 1, 9);
    set_list_draw_proc(dialog, 1, fill_row);
    // The address of the loop variable is enough, since the list keeps its own copy of each row.
    for (int row = 0; row < 12; row++)
        add_list_item(dialog, 1, &row, sizeof row, 0, true);
    set_list_selection(dialog, 1, 3);
    // The list ends at x 120 and y 70, so this point lies in the lower arrow. Two steps of 4
    // pixels leave the 9-pixel top row partly cut off, and as no release follows, the arrow is
    // still held when the list is drawn.
    input_snapshot press = mouse_snapshot(115, 66, {left_press_action, left_button_action});
    process_dialog_events(&press); // two steps down the arrow, held
    input_snapshot hold = mouse_snapshot(115, 66, {left_button_action});
    process_dialog_events(&hold);
    for (int16_t id : {int16_t{2}, int16_t{3}})
        set_text_edit_style(get_edit_control_data(dialog, id), font, 34, nullptr);
    set_dialog_focus(dialog, 2);
    select_edit_text(dialog, 2, 1, 3);
    // The second field drawn as focused with its caret shown.
    draw_dialogs(picture.get());
    // The focus is on field 2, so field 3 is given its caret by hand and drawn directly, with the
    // last argument standing in for the focus.
    text_edit* caret = get_edit_control_data(dialog, 3);
    set_text_edit_selection(caret, 2, 2);
    set_text_edit_flags(caret, edit_caret_shown, true);
    draw_text_edit(caret, picture.get(), true);
    // A second round of drawing adds the list's focus frame, once the field has been drawn with
    // its selection. The list is marked as changed so that it is drawn again.
    set_dialog_focus(dialog, 1);
    invalidate_dialog_control(dialog, 1);
    draw_dialogs(picture.get());
    opened->push_back(dialog);
    std::vector<uint32_t> reduced;
    // Five bits per channel is what the three formats have in common, so 32-bit and 565 pictures
    // lose their finer steps before they are compared.
    for (uint32_t pixel : read_all_pixels(picture.get()))
        reduced.push_back(five_bit_channels(format, pixel));
    return reduced;
}

// Takes the 32-bit picture as the reference and repeats the same drawing in both 16-bit formats.
// Each dialog is closed before the next is opened, so the pictures do not overlap.
TEST_F(ListDrawingTest, ListsAndFieldsAgreeInTheThreeFormats)
{
    std::vector<dialog_record*> drawn;
    auto open_dialog = [this](const written_dialog& dialog) { return open(dialog); };
    std::vector<uint32_t> reference = draw_controls(pixel_format_32, font, &drawn, open_dialog);
    close(drawn.back());
    // Something of each part was drawn: the frame's dark inside, the rows'
    // colours, the bar's art.
    std::set<uint32_t> colours(reference.begin(), reference.end());
    // Without a count of colours, three equally blank pictures would agree and pass.
    EXPECT_GT(colours.size(), 6u);
    for (int16_t format : {pixel_format_16_555, pixel_format_16_565}) {
        EXPECT_EQ(draw_controls(format, font, &drawn, open_dialog), reference) << "format " << format;
        close(drawn.back());
    }
}

} // namespace
} // namespace dialog_tests
