// The scrolling text 'prol' on the demo installation's dialog font: the
// scroll limit and the step that finishes it, the faded rows, the pixels a
// mask writes in each screen format, text cut at the mask's rows, and a
// click or a key dismissing it.
#include "interface/controls/scrolling_text_control.h"

#include "control_test_fixture.h"
#include "interface/controls/standard_controls.h"
#include "render/pixel_blending.h"
#include "shapes/table_builders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace dialog_tests;

constexpr int16_t text_id = 3;
constexpr int16_t text_height = 100;
constexpr int16_t text_width = 200;
const rgb_color   yellow = {0xffff, 0xffff, 0, 0};

class ScrollingText : public DemoControlTest
{
  protected:
    dialog_record* open_text(const std::string& name = "")
    {
        return open({{0, 0, 300, 300},
                     {{scrolling_text_control_kind, text_id, {50, 20, 50 + text_height, 20 + text_width},
                       name},
                      {'stat', 4, {0, 0, 20, 100}, "other"}}});
    }
};

TEST_F(ScrollingText, TheLimitLiesBelowTheTextAndItFinishes60PixelsPastIt)
{
    dialog_record* dialog = open_text();
    ASSERT_NE(dialog, nullptr);
    const int16_t line = get_font_line_height(font);
    ASSERT_GT(line, 0);
    // One line: its bottom is one line height down the mask.
    EXPECT_EQ(set_scrolling_text(dialog, text_id, -1, &yellow, font, "One line"),
              line - text_height + 20);
    // Three lines, broken by the width of the control.
    std::string long_text;
    for (int word = 0; word < 40; word++)
        long_text += "word ";
    const int16_t limit = set_scrolling_text(dialog, text_id, -1, &yellow, font, long_text.c_str());
    EXPECT_GT(limit, 2 * line - text_height + 20);

    // From minus the height, one pixel a step: finished at the step that
    // finds the position past the limit + 60.
    const int32_t steps = limit + 60 + text_height + 1;
    for (int32_t step = 0; step < steps; step++) {
        ASSERT_FALSE(scrolling_text_finished(dialog, text_id)) << step;
        scroll_text_step(dialog, text_id);
    }
    EXPECT_FALSE(scrolling_text_finished(dialog, text_id));
    scroll_text_step(dialog, text_id);
    EXPECT_TRUE(scrolling_text_finished(dialog, text_id));
}

TEST_F(ScrollingText, TextPastTheMasksRowsIsCut)
{
    dialog_record* dialog = open_text();
    std::string    huge(100 * 1024, 'x');
    for (size_t i = 5; i < huge.size(); i += 6)
        huge[i] = ' ';
    EXPECT_EQ(set_scrolling_text(dialog, text_id, -1, &yellow, font, huge.c_str()),
              scrolling_text_mask_rows - text_height + 20);
    invalidate_dialog(dialog);
    draw_dialog(frame, dialog); // reads no row past the mask (ASan)
}

TEST_F(ScrollingText, RowsFadeAtTheEdgesAndWithTheBrightness)
{
    struct
    {
        int32_t y, height, brightness, fade;
    } cases[] = {
        {0, 100, 256, 12},    // (y + 1) × 256 / 20 at the top
        {18, 100, 256, 243},  //
        {19, 100, 256, 256},  // the middle is whole
        {79, 100, 256, 256},  //
        {80, 100, 256, 256},  // (height - y) × 256 / 20 at the bottom
        {81, 100, 256, 243},  //
        {99, 100, 256, 12},   //
        {50, 100, 255, 255},  // a brightness other than 256 scales it
        {0, 100, 128, 6},     //
        {50, 100, 0, 0},      //
        {5, 10, 256, 64},     // a window shorter than both edges: the fainter
    };
    for (const auto& test : cases)
        EXPECT_EQ(scrolling_text_row_fade(test.y, test.height, test.brightness), test.fade)
            << test.y << " of " << test.height << " at " << test.brightness;
}

// A mask column of bytes 0, 128 and 255 drawn over grey in each format.
TEST_F(ScrollingText, MaskBytesWriteBlendOrLeaveAndTheFormatsAgree)
{
    owned_bitmap mask = make_bitmap(3, 40, pixel_format_8_index);
    for (int32_t row = 0; row < 40; row++) {
        write_pixel(mask.get(), 0, row, 0);
        write_pixel(mask.get(), 1, row, 128);
        write_pixel(mask.get(), 2, row, 255);
    }
    const uint8_t* table = get_transparency_table(0);
    ASSERT_NE(table, nullptr);
    const rectangle2d bounds = {0, 0, 40, 3};
    uint32_t          seen[3][3][3] = {};
    for (int16_t format : {pixel_format_16_555, pixel_format_16_565, pixel_format_32}) {
        owned_bitmap target = make_bitmap(3, 40, format);
        const uint32_t background = pack_pixel_color(format, 0x8000, 0x8000, 0x8000, true);
        fill_pixels(target.get(), background);
        draw_scrolling_text_mask(target.get(), &bounds, mask.get(), 0, 255, &yellow);
        // Row 20 is whole; row 0 faded to 12 / 256; row 39 likewise.
        for (int32_t column = 0; column < 3; column++) {
            seen[format][0][column] = five_bit_channels(format, read_pixel(target.get(), column, 20));
            seen[format][1][column] = five_bit_channels(format, read_pixel(target.get(), column, 0));
            seen[format][2][column] = five_bit_channels(format, read_pixel(target.get(), column, 39));
        }
        const uint32_t text = five_bit_channels(format, pack_pixel_color(format, 0xffff, 0xffff, 0, true));
        const uint32_t under = five_bit_channels(format, background);
        EXPECT_EQ(seen[format][0][0], text) << format;
        EXPECT_EQ(seen[format][0][2], under) << format;
        // 128 blends at level 8: 8 parts of the pixel to 7 of the colour.
        const uint32_t red = (8 * 16 + 7 * 31 + 7) / 15, blue = (8 * 16 + 7 * 0 + 7) / 15;
        EXPECT_EQ(seen[format][0][1], red << 10 | red << 5 | blue) << format;
        // The faded edges are nearer the grey than the whole row.
        EXPECT_NE(seen[format][1][0], text) << format;
        EXPECT_EQ(seen[format][1][2], under) << format;
        EXPECT_EQ(seen[format][1][0], seen[format][2][0]) << format;
    }
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++) {
            EXPECT_EQ(seen[1][row][column], seen[0][row][column]) << row << "," << column;
            EXPECT_EQ(seen[2][row][column], seen[0][row][column]) << row << "," << column;
        }

    // Faded out entirely (fade 0xffff), nothing is written.
    owned_bitmap target = make_bitmap(3, 40, pixel_format_32);
    draw_scrolling_text_mask(target.get(), &bounds, mask.get(), 0, 0, &yellow);
    EXPECT_EQ(list_pixels_not(target.get(), 0), "");
}

TEST_F(ScrollingText, AClickOrAKeyDismissesItAndAMissingOneCountsAsDone)
{
    dialog_record* dialog = open_text();
    set_scrolling_text(dialog, text_id, -1, &yellow, font, "Text");
    EXPECT_FALSE(scrolling_text_dismissed(dialog, text_id));
    // It takes the focus when the dialog opens: a key goes to it.
    EXPECT_EQ(get_dialog_focus(dialog), text_id);
    input_snapshot key = key_snapshot(40, 'a');
    process_dialog_events(&key);
    EXPECT_TRUE(scrolling_text_dismissed(dialog, text_id));

    dialog_record* clicked = open_text();
    input_snapshot press = press_at(120, 100);
    process_dialog_events(&press);
    EXPECT_TRUE(scrolling_text_dismissed(clicked, text_id));

    // Another kind or a missing id: done, so that nothing waits for it.
    EXPECT_TRUE(scrolling_text_finished(dialog, 4));
    EXPECT_TRUE(scrolling_text_dismissed(dialog, 9));
    EXPECT_EQ(set_scrolling_text(dialog, 4, -1, &yellow, font, "x"), 0);
    char other[32];
    get_static_text(dialog, 4, other, sizeof other);
    EXPECT_STREQ(other, "other");
}

} // namespace
