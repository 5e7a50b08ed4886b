// Number fields stepped by their table, by held arrows and by Shift; the
// minutes-and-seconds formatter; sliders placed and dragged, with equal ends
// and no track; gauges and progress bars clamped; the colour picker's disc
// and bar, and pickers too small for them.
#include "interface/controls/value_controls.h"

#include "control_test_fixture.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "interface/controls/standard_controls.h"
#include "render/drawing_primitives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dialog_tests {
namespace {

// Feeds mouse snapshots to value controls and checks the number, colour or pixels that result.
// Dialogs open at 0, 0, so control rectangles, mouse points and bitmap pixels share one coordinate
// system. A press, a drag and a release are separate snapshots, and the button must stay in the
// flags while it is held. Time is the shared real_ticks counter, moved by hand, which decides when
// a held arrow repeats. Expected positions follow from the control's size, so changing a rectangle
// changes the numbers below it.
constexpr int16_t value_id = 1;

class ValueTest : public DemoControlTest
{
  protected:
    void SetUp() override
    {
        DemoControlTest::SetUp();
        initialize_world_math(); // the picker's angles
        // A fixed starting count, so repeat timing does not depend on what ran before.
        current_game_data->real_ticks = 1000;
    }

    dialog_record* open_control(uint32_t kind, rectangle2d bounds)
    {
        return open({{0, 0, 300, 300}, {{kind, value_id, bounds, "value"}}});
    }

    // Sends one snapshot; a full click needs a second call without the button to release it.
    static void send(int16_t x, int16_t y, std::vector<int16_t> flags)
    {
        input_snapshot snapshot = mouse_snapshot(x, y, flags);
        process_dialog_events(&snapshot);
    }
};

TEST_F(ValueTest, ANumberFieldStepsByItsTable)
{
    // Each entry is a limit and the step used up to it. The limit itself belongs to the larger
    // step going up and the smaller going down: 60 goes up to 70 but down to 59. Past the last
    // limit its step stays in use, so 600 goes up to 610.
    static const number_step steps[] = {{60, 1}, {600, 10}};
    dialog_record* dialog = open_control(number_control_kind, {100, 100, 120, 160});
    set_number_range(dialog, value_id, 0, 10000, 0);
    set_number_steps(dialog, value_id, 2, steps);
    struct
    {
        int32_t from;
        bool    up;
        int32_t to;
    } cases[] = {{59, true, 60}, {60, true, 70}, {600, true, 610}, {60, false, 59}, {61, false, 51},
                 {9995, true, 10000}, {0, false, 0}};
    for (const auto& test : cases) {
        // -1 leaves that end of the range as it is, so 0 to 10000 still holds and 9995 + 10 stops
        // at 10000.
        set_number_range(dialog, value_id, -1, -1, test.from);
        // The field spans rows 100 to 120: row 101 is on the up arrow, row 118 on the down arrow.
        int16_t y = test.up ? 101 : 118;
        // Moves well past the 16-tick repeat, so each press counts as a new one.
        current_game_data->real_ticks += 100;
        send(150, y, {left_press_action, left_button_action});
        send(150, y, {});
        EXPECT_EQ(get_number_value(dialog, value_id), test.to) << test.from << (test.up ? " up" : " down");
    }
}

TEST_F(ValueTest, AHeldArrowStepsOnceThenEverySixteenTicksAndShiftJumps)
{
    dialog_record* dialog = open_control(number_control_kind, {100, 100, 120, 160});
    set_number_range(dialog, value_id, 5, 100, 50);
    send(150, 101, {left_press_action, left_button_action});
    std::string values;
    for (int tick = 1; tick <= 33; tick++) {
        current_game_data->real_ticks += 1;
        send(150, 101, {left_button_action});
        // The offset from 50 stays a single digit, so the string has one character per tick.
        values += std::to_string(get_number_value(dialog, value_id) - 50);
    }
    // Stepped at the press, then at ticks 16 and 32.
    EXPECT_EQ(values, std::string(15, '1') + std::string(16, '2') + "33");
    // Ends the hold on the up arrow before the down arrow is pressed.
    send(150, 101, {});
    send(150, 118, {left_press_action, left_button_action, shift_action});
    // With Shift the arrow goes straight to the end of the range, from 53 to the minimum of 5.
    EXPECT_EQ(get_number_value(dialog, value_id), 5);
    send(150, 118, {});
    // The range is kept ordered and the value inside it.
    set_number_range(dialog, value_id, 20, 10, -1);
    // The minimum of 20 wins over the smaller maximum of 10, and the kept value 5 is raised to it.
    EXPECT_EQ(get_number_value(dialog, value_id), 20);
}

TEST_F(ValueTest, TicksShowAsMinutesAndSeconds)
{
    // There are 30 ticks to a second: 5430 / 30 is 181 seconds, or 3:01. Parts of a second are
    // dropped, negative counts show as zero, and 179970, which is 5999 seconds, is the first to
    // show the 99:59 cap.
    struct
    {
        int32_t     ticks;
        const char* text;
    } cases[] = {{5430, "3:01"}, {0, "0:00"}, {-5, "0:00"}, {179970, "99:59"}, {179999, "99:59"},
                 {0x7fffffff, "99:59"}};
    for (const auto& test : cases) {
        char text[256];
        format_ticks_as_minutes_seconds(text, test.ticks);
        EXPECT_STREQ(text, test.text) << test.ticks;
    }
}

TEST_F(ValueTest, ASliderPlacesItsThumbByValueAndFollowsTheDrag)
{
    // 116 wide less a 16-pixel thumb leaves 100 pixels of travel, so with a range of 0 to 100 one
    // pixel is one value.
    dialog_record* dialog = open_control(slider_control_kind, {50, 20, 66, 136});
    set_slider_range(dialog, value_id, 0, 100);
    set_slider_value(dialog, value_id, 50);
    owned_bitmap picture = make_bitmap(300, 300, pixel_format_32);
    draw_dialogs(picture.get());
    // The 10-pixel thumb art centred in the 16 pixels from 20 + 50.
    EXPECT_NE(read_pixel(picture.get(), 20 + 50 + 8, 58), 0u);
    EXPECT_EQ(read_pixel(picture.get(), 20 + 50 - 1, 58), 0u);
    EXPECT_EQ(read_pixel(picture.get(), 20 + 66 + 1, 58), 0u);
    // Press on the thumb, drag to the right end, release anywhere.
    send(20 + 58, 58, {left_press_action, left_button_action});
    // Far right of the slider, so the value is clamped to 100.
    send(200, 58, {left_button_action});
    EXPECT_EQ(get_slider_value(dialog, value_id), 100);
    // The pointer holds the thumb by its centre: 8 is half the thumb, which leaves 25 pixels of
    // travel and the value 25.
    send(20 + 8 + 25, 58, {left_button_action});
    EXPECT_EQ(get_slider_value(dialog, value_id), 25);
    send(250, 250, {});
    send(250, 250, {});
    // The whole drag reports one hit, although the value changed twice and the release was outside
    // the control.
    EXPECT_EQ(hits.size(), 1u);
}

TEST_F(ValueTest, SlidersWithEqualEndsOrNoTrackDivideByNothing)
{
    // Two ways to a zero divisor: the first slider's range will be 7 to 7, and the second is as
    // wide as its 16-pixel thumb, leaving no travel.
    dialog_record* dialog = open({{0, 0, 300, 300},
                                  {{slider_control_kind, 1, {10, 10, 26, 126}, "equal"},
                                   {slider_control_kind, 2, {40, 10, 56, 26}, "narrow"}}});
    set_slider_range(dialog, 1, 7, 7);
    set_slider_value(dialog, 1, 7);
    set_slider_range(dialog, 2, 0, 100);
    draw_dialogs(frame);
    send(14, 18, {left_press_action, left_button_action});
    send(100, 18, {left_button_action});
    EXPECT_EQ(get_slider_value(dialog, 1), 7);
    send(100, 18, {});
    send(14, 48, {left_press_action, left_button_action});
    send(20, 48, {left_button_action});
    // With no travel a drag has no position to turn into a value, so the value stays at the
    // minimum.
    EXPECT_EQ(get_slider_value(dialog, 2), 0);
    send(20, 48, {});
}

TEST_F(ValueTest, BarsAreClampedAndNeverHit)
{
    dialog_record* dialog = open({{0, 0, 300, 300},
                                  {{progress_control_kind, 1, {10, 10, 20, 138}, "progress"},
                                   {gauge_control_kind, 2, {30, 10, 40, 138}, "gauge"}}});
    owned_bitmap picture = make_bitmap(300, 300, pixel_format_32);
    struct
    {
        int16_t value;
        // 256 is a full bar, so value 128 fills 64 of the 128 columns; 300 and -5 are held to the
        // ends.
        int32_t filled; // columns of the 128-pixel bar
    } cases[] = {{300, 128}, {-5, 0}, {128, 64}, {256, 128}};
    for (const auto& test : cases) {
        set_progress_value(dialog, 1, test.value);
        fill_pixels(picture.get(), 0);
        // The bitmap was wiped behind the dialog's back, so the dialog is marked for a full
        // redraw.
        invalidate_dialog(dialog);
        draw_dialogs(picture.get());
        int32_t columns = 0;
        for (int16_t x = 10; x < 138; x++)
            columns += read_pixel(picture.get(), x, 15) != 0;
        EXPECT_EQ(columns, test.filled) << test.value;
    }
    // 64 of 256 fills 32 columns, 10 to 41, which is why column 41 is tested as filled and 43 as
    // empty.
    set_gauge_value(dialog, 2, 64);
    set_gauge_second_value(dialog, 2, 500);
    fill_pixels(picture.get(), 0);
    invalidate_dialog(dialog);
    draw_dialogs(picture.get());
    // The bar over the first quarter, the marker at the right end (clipped).
    EXPECT_NE(read_pixel(picture.get(), 41, 35), 0u);
    EXPECT_EQ(read_pixel(picture.get(), 43, 35), 0u);
    EXPECT_EQ(read_pixel(picture.get(), 137, 35), 0u);
    send(50, 15, {left_press_action, left_button_action});
    send(50, 15, {});
    send(50, 35, {left_press_action, left_button_action});
    send(50, 35, {});
    send(50, 35, {});
    // Both bars were pressed and released; neither reported a hit.
    EXPECT_EQ(hits, std::vector<std::string>{});
}

TEST_F(ValueTest, TheColourPickersDiscSetsHueAndSaturationAndItsBarTheValue)
{
    // 103 wide: e = 100, a disc of 75 at the corner, the bar 25 wide from 78.
    dialog_record* dialog = open_control(color_picker_control_kind, {0, 0, 103, 103});
    // A grey has no saturation, so the saturation found below must come from the disc.
    const rgb_color start = {0x8000, 0x8000, 0x8000, 0};
    set_color_control_color(dialog, value_id, &start);
    // Right of the centre (37, 37) at the rim: hue 0 (red), full saturation.
    send(73, 37, {left_press_action, left_button_action});
    rgb_color color;
    get_color_control_color(dialog, value_id, &color);
    hsv_color hsv;
    rgb_to_hsv(&color, &hsv);
    // A bound near the maximum, since a whole pixel need not fall exactly on the rim.
    EXPECT_GT(hsv.saturation, 0xf000);
    EXPECT_GT(color.red, color.green);
    EXPECT_EQ(color.green, color.blue);
    // The bar's bottom is the brightest.
    send(90, 74, {left_button_action});
    get_color_control_color(dialog, value_id, &color);
    rgb_to_hsv(&color, &hsv);
    EXPECT_GT(hsv.value, 0xf000);
    send(90, 0, {left_button_action});
    get_color_control_color(dialog, value_id, &color);
    // The top of the bar is value 0, which makes the colour black whatever its hue.
    EXPECT_EQ(color.red, 0);
    send(90, 0, {});
    draw_dialogs(frame);
}

TEST_F(ValueTest, PickersTooSmallForADiscOrABarDrawAndTakeNothingThere)
{
    // One pixel square, no height at all, and right and bottom before left and top: sizes from
    // which no usable disc or bar can be worked out.
    open({{0, 0, 300, 300},
                                  {{color_picker_control_kind, 1, {10, 10, 11, 11}, "tiny"},
                                   {color_picker_control_kind, 2, {20, 20, 20, 26}, "flat"},
                                   {color_picker_control_kind, 3, {40, 40, 30, 30}, "inverted"}}});
    draw_dialogs(frame);
    // Presses at or near each picker, including 35, 35 between the inverted one's swapped edges.
    for (int16_t x : {10, 22, 35}) {
        send(x, x, {left_press_action, left_button_action});
        send(x, x, {});
    }
    send(0, 0, {});
    EXPECT_EQ(hits, std::vector<std::string>{});
}

} // namespace
} // namespace dialog_tests
