// Popup menus opened and closed by the mouse (the range shown, the border
// under the last item, releases outside, empty and long menus), string lists
// filled from masks and kept sorted, and tabbed buttons: hit ranges, disabled
// tabs, names cut to their buffer and the order they are drawn in.
#include "interface/controls/choice_controls.h"

#include "control_test_fixture.h"
#include "game/game_data.h"
#include "interface/controls/standard_controls.h"
#include "interface/interface.h"
#include "render/drawing_primitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dialog_tests {
namespace {

constexpr int16_t popup_id = 1;

class ChoiceTest : public DemoControlTest
{
  protected:
    void SetUp() override
    {
        DemoControlTest::SetUp();
        // The items are as tall as the interface font's lines, at least 1.
        h = static_cast<int16_t>(std::max<int16_t>(get_font_line_height(get_interface_font(0)), 1));
    }

    // A popup whose closed rectangle starts `above` item heights down a
    // dialog 300 high, holding count items "0", "1", ...
    dialog_record* open_popup_dialog(int16_t above, int count)
    {
        auto           top = static_cast<int16_t>(above * h);
        dialog_record* dialog = open({{0, 0, 300, 200}, {{popup_control_kind, popup_id, {top, 10, top, 150}, "menu"}}});
        for (int item = 0; item < count; item++)
            add_popup_item(dialog, popup_id, std::to_string(item).c_str());
        return dialog;
    }

    static rectangle2d control_rect(dialog_record* dialog, int16_t id)
    {
        rectangle2d bounds;
        get_dialog_control_rect(dialog, id, &bounds);
        return bounds;
    }

    int16_t h = 1;
};

TEST_F(ChoiceTest, APopupOpensWithinTheDialogAroundItsSelection)
{
    dialog_record* dialog = open_popup_dialog(3, 10);
    set_popup_selection(dialog, popup_id, 8);
    rectangle2d closed = control_rect(dialog, popup_id);
    EXPECT_EQ(rectangle_height(&closed), h + 2);
    send(20, static_cast<int16_t>(closed.top + h / 2), true, true);
    rectangle2d open = control_rect(dialog, popup_id);
    // Three items above (the dialog's top), one below (the last item).
    EXPECT_EQ(open.top, closed.top - 3 * h);
    EXPECT_EQ(open.bottom, closed.bottom + h);
    // The pointer sits on item 8, between the ends of the range.
    EXPECT_EQ(get_popup_selection(dialog, popup_id), 8);
    send(20, static_cast<int16_t>(closed.top + h / 2), false);
    EXPECT_EQ(hits, std::vector<std::string>{"1 1"});
    EXPECT_EQ(get_popup_selection(dialog, popup_id), 8);
    rectangle2d again = control_rect(dialog, popup_id);
    EXPECT_EQ(again.top, closed.top);
    EXPECT_EQ(again.bottom, closed.bottom);
}

TEST_F(ChoiceTest, APopupReleasedOutsideRestoresItsSelectionAndStillHits)
{
    dialog_record* dialog = open_popup_dialog(5, 10);
    set_popup_selection(dialog, popup_id, 4);
    rectangle2d closed = control_rect(dialog, popup_id);
    send(20, closed.top, true, true);
    send(20, static_cast<int16_t>(closed.top - h), true); // item 3 under the pointer
    send(190, 290, true);                                 // outside: nothing highlighted
    EXPECT_EQ(get_popup_selection(dialog, popup_id), -1);
    send(190, 290, false);
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_EQ(get_popup_selection(dialog, popup_id), 4);
}

TEST_F(ChoiceTest, TheShownRangeMovesAtItsEndsAndTheBorderMeansTheLastItem)
{
    dialog_record* dialog = open_popup_dialog(2, 20);
    set_popup_selection(dialog, popup_id, 10);
    rectangle2d closed = control_rect(dialog, popup_id);
    send(20, closed.top, true, true);
    rectangle2d open = control_rect(dialog, popup_id);
    ASSERT_EQ(open.top, closed.top - 2 * h); // items 8 .. 19 shown
    // The first shown item (8) moves the range up by one.
    send(20, open.top, true);
    EXPECT_EQ(get_popup_selection(dialog, popup_id), 8);
    // Now 7 .. 18: the border under the last shown item is that item, and
    // the range moves down.
    send(20, static_cast<int16_t>(open.bottom - 1), true);
    EXPECT_EQ(get_popup_selection(dialog, popup_id), 18);
    send(20, static_cast<int16_t>(open.bottom - 1), true);
    EXPECT_EQ(get_popup_selection(dialog, popup_id), 19);
    send(20, static_cast<int16_t>(open.bottom - 1), true);
    EXPECT_EQ(get_popup_selection(dialog, popup_id), 19);
    send(20, static_cast<int16_t>(open.bottom - 1), false);
    EXPECT_EQ(get_popup_selection(dialog, popup_id), 19);
}

TEST_F(ChoiceTest, DisabledItemsCanBeChosenAndItemsWithoutASelectionOpenAtTheFirst)
{
    dialog_record* dialog = open_popup_dialog(0, 3);
    EXPECT_EQ(get_popup_selection(dialog, popup_id), -1);
    set_popup_item_enabled(dialog, popup_id, 1, false);
    rectangle2d closed = control_rect(dialog, popup_id);
    send(20, closed.top, true, true);
    EXPECT_EQ(get_popup_selection(dialog, popup_id), 0);
    rectangle2d open = control_rect(dialog, popup_id);
    send(20, static_cast<int16_t>(open.top + h + h / 2), true);
    send(20, static_cast<int16_t>(open.top + h + h / 2), false);
    EXPECT_EQ(get_popup_selection(dialog, popup_id), 1);
    char text[8];
    get_popup_item(dialog, popup_id, 1, text, sizeof text);
    EXPECT_STREQ(text, "1");
    // Out of range: kept while there are items, -1 once empty.
    set_popup_selection(dialog, popup_id, 7);
    EXPECT_EQ(get_popup_selection(dialog, popup_id), 1);
    clear_popup(dialog, popup_id);
    EXPECT_EQ(count_popup_items(dialog, popup_id), 0);
    EXPECT_EQ(get_popup_selection(dialog, popup_id), -1);
    // An empty menu ignores the mouse.
    send(20, closed.top, true, true);
    send(20, closed.top, false);
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_EQ(count_popup_items(dialog, 99), -1);
}

TEST_F(ChoiceTest, PopupsFillFromStringListsAndLongMenusDraw)
{
    add_tag('stli', 'pops', {'a', '\n', 'b', '\n', 'c'});
    dialog_record* dialog = open_popup_dialog(1, 0);
    EXPECT_EQ(fill_popup_from_string_list_masked(dialog, popup_id, 'pops', 0b101), 0);
    EXPECT_EQ(count_popup_items(dialog, popup_id), 3);
    EXPECT_EQ(get_popup_selection(dialog, popup_id), 0);
    EXPECT_EQ(fill_popup_from_string_list(dialog, popup_id, 'none'), -1);
    for (int item = 0; item < 300; item++)
        add_popup_item(dialog, popup_id, std::string(400, 'x').c_str());
    EXPECT_EQ(count_popup_items(dialog, popup_id), 303);
    set_popup_selection(dialog, popup_id, 150);
    send(20, control_rect(dialog, popup_id).top, true, true);
    draw_dialogs(frame);
    send(20, 5, true);
    draw_dialogs(frame);
    send(20, 5, false);
    EXPECT_EQ(hits.size(), 1u);
}

constexpr int16_t list_id = 2;

TEST_F(ChoiceTest, AStringListTakesTheMaskedStringsSortedByText)
{
    add_tag('stli', 'strs', {'z', 'e', 'r', 'o', '\n', 'o', 'n', 'e', '\n', 'T', 'w', 'o'});
    dialog_record* dialog = open({{0, 0, 300, 300}, {{string_list_control_kind, list_id, {0, 0, 100, 200}, "list"}}});
    fill_string_list_control(dialog, list_id, 'strs', 0b101, false);
    ASSERT_EQ(count_list_items(dialog, list_id), 2);
    char    text[string_list_text_size];
    int16_t position = 0;
    std::vector<std::string> order;
    for (int16_t row = 0; row < 2; row++) {
        string_list_row record;
        get_list_item(dialog, list_id, row, &record, sizeof record);
        order.push_back(std::to_string(record.entry_id) + record.text);
        EXPECT_TRUE(list_item_is_selectable(dialog, list_id, row));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"2Two", "0zero"}));
    EXPECT_TRUE(select_string_list_id(dialog, list_id, 0));
    EXPECT_EQ(get_selected_string_list_id(dialog, list_id), 0);
    EXPECT_TRUE(get_next_selected_string(dialog, list_id, text, &position));
    EXPECT_STREQ(text, "zero");
    EXPECT_FALSE(get_next_selected_string(dialog, list_id, text, &position));
    // All: the string outside the mask comes too, not selectable.
    clear_list(dialog, list_id);
    fill_string_list_control(dialog, list_id, 'strs', 0b101, true);
    EXPECT_EQ(count_list_items(dialog, list_id), 3);
    EXPECT_FALSE(select_string_list_id(dialog, list_id, 1));
    select_first_string_list_item(dialog, list_id);
    EXPECT_EQ(get_selected_string_list_id(dialog, list_id), 2);
    // A missing list adds nothing; a long text is cut.
    fill_string_list_control(dialog, list_id, 'none', 0xffffffff, true);
    EXPECT_EQ(count_list_items(dialog, list_id), 3);
    set_string_list_text(dialog, list_id, 1, std::string(600, 'q').c_str());
    remove_string_list_id(dialog, list_id, 0);
    EXPECT_EQ(count_list_items(dialog, list_id), 2);
    set_string_list_sorted(dialog, list_id, false);
    add_string_list_item(dialog, list_id, "aaa", 9, true);
    string_list_row last;
    get_list_item(dialog, list_id, 2, &last, sizeof last);
    EXPECT_EQ(last.entry_id, 9);
    get_list_item(dialog, list_id, 0, &last, sizeof last);
    EXPECT_EQ(std::string(last.text), std::string(255, 'q'));
    draw_dialogs(frame);
}

constexpr int16_t tabs_id = 3;

class TabsTest : public ChoiceTest
{
  protected:
    // Three named tabs, 60 wide with 8 overlapping: at 10, 62 and 114.
    dialog_record* open_tabs()
    {
        dialog_record* dialog = open({{0, 0, 100, 300}, {{tabs_control_kind, tabs_id, {10, 10, 28, 290}, "tabs"}}});
        set_tab_count(dialog, tabs_id, 3);
        for (int16_t tab = 0; tab < 3; tab++)
            set_tab_name(dialog, tabs_id, tab, ("tab " + std::to_string(tab)).c_str());
        return dialog;
    }

    static void click(int16_t x)
    {
        send(x, 15, true, true);
        send(x, 15, false);
    }
};

TEST_F(TabsTest, HitRangesLoseTheOverlapTowardTheSelectedTab)
{
    dialog_record* dialog = open_tabs();
    set_selected_tab(dialog, tabs_id, 1);
    // Tab 0 spans 10..70 but yields 62..70 to the selected tab 1, which
    // keeps 62..122; tab 2 starts at 114 but yields 114..122 to tab 1.
    struct
    {
        int16_t x;
        int16_t selected;
    } cases[] = {{65, 1}, {61, 0}, {120, 1}, {121, 1}, {122, 2}};
    for (const auto& test : cases) {
        set_selected_tab(dialog, tabs_id, 1);
        click(test.x);
        EXPECT_EQ(get_selected_tab(dialog, tabs_id), test.selected) << test.x;
    }
    EXPECT_EQ(hits.size(), std::size(cases));
}

TEST_F(TabsTest, ADisabledTabKeepsTheSelectionButStillHits)
{
    dialog_record* dialog = open_tabs();
    set_tab_enabled(dialog, tabs_id, 2, false);
    click(140);
    EXPECT_EQ(get_selected_tab(dialog, tabs_id), 0);
    EXPECT_EQ(hits, std::vector<std::string>{"1 3"});
    // A new count drops the names and disables every tab.
    set_tab_count(dialog, tabs_id, 4);
    click(80);
    EXPECT_EQ(get_selected_tab(dialog, tabs_id), 0);
    set_tab_name(dialog, tabs_id, 1, std::string(100, 'n').c_str());
    click(80);
    EXPECT_EQ(get_selected_tab(dialog, tabs_id), 1);
}

// The tab frames in the order they were drawn: "s" selected, "u" not.
TEST_F(TabsTest, TabsRightOfTheSelectedDrawFirstThenTheLeftThenTheSelected)
{
    dialog_record* dialog = open_tabs();
    set_tab_count(dialog, tabs_id, 5);
    for (int16_t tab = 0; tab < 5; tab++)
        set_tab_name(dialog, tabs_id, tab, "t");
    set_selected_tab(dialog, tabs_id, 2);
    owned_bitmap picture = make_bitmap(300, 100, pixel_format_32);
    draw_dialogs(picture.get());
    // Each tab's own left part shows its frame: where tabs overlap, the one
    // drawn later is on top, so the selected tab covers both neighbours'
    // overlap and tab 1 covers tab 0's, tab 3 tab 4's.
    auto column = [&](int16_t x) { return read_pixel(picture.get(), x, 20); };
    uint32_t selected = column(10 + 2 * 52 + 30);
    uint32_t unselected = column(10 + 30);
    EXPECT_NE(selected, unselected);
    EXPECT_NE(column(10), unselected); // a tab's left edge is no face
    EXPECT_EQ(column(10 + 52), column(10));            // tab 1's edge over tab 0's face
    EXPECT_EQ(column(10 + 2 * 52 + 2), selected);        // tab 2 over tab 1
    EXPECT_EQ(column(10 + 3 * 52 + 4), selected);        // tab 2 over tab 3
    EXPECT_EQ(column(10 + 4 * 52), column(10 + 3 * 52 + 30)); // tab 3's face over tab 4's edge
}

} // namespace
} // namespace dialog_tests
