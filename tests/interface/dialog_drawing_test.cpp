// Dirty rectangles and drawing of dialogs: which controls are redrawn,
// what is painted under them, the per-frame flags, and a dialog on the
// demo installation's 'baie' background drawn in the three screen formats.
#include "interface/dialogs.h"

#include "dialog_test_fixture.h"
#include "render/drawing_primitives.h"
#include "support/demo_installation.h"
#include "shapes/shading_tables.h"
#include "support/drawing_bitmaps.h"
#include "tags/tag_file_opening.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace dialog_tests {
namespace {

// Fixture for tests that look at dialog state, logged messages and pixels of the shared frame.
// Painting the frame in a known colour before a draw shows afterwards which pixels the draw
// touched.
class DialogDrawing : public DialogTest
{
  protected:
    // Paints the whole frame in one colour and gives the pixel value back.
    uint32_t paint_frame(const rgb_color& color)
    {
        // Rectangles are given as top, left, bottom, right, so this is 480 rows by 640 columns.
        rectangle2d everything = {0, 0, 480, 640};
        fill_rectangle(frame, &color, &everything, nullptr, 0, nullptr);
        // Tests compare against a pixel read back from the frame, so they don't depend on how the
        // frame's format encodes a colour.
        return read_pixel(frame, 0, 0);
    }

    const rgb_color red = {0xffff, 0, 0, 0};
    const rgb_color green = {0, 0xffff, 0, 0};
    const rgb_color blue = {0, 0, 0xffff, 0};
};

// Gives top,left,bottom,right as text, so that one comparison covers all four edges and a failure
// prints them.
std::string rectangle_text(const rectangle2d& rectangle)
{
    return std::to_string(rectangle.top) + "," + std::to_string(rectangle.left) + "," +
           std::to_string(rectangle.bottom) + "," + std::to_string(rectangle.right);
}

TEST_F(DialogDrawing, DirtyAreasGrowOverTheControlsTheyTouchUntilNothingIsAdded)
{
    // A chain of overlapping controls 1 -> 2 -> 3, and 4 apart from it.
    dialog_record* dialog = open({{0, 0, 200, 200},
                                  {test_control(1, {10, 10, 30, 30}), test_control(2, {25, 25, 50, 50}),
                                   test_control(3, {45, 45, 60, 60}),
                                   test_control(4, {100, 100, 120, 120})}});
    // Opening a dialog leaves it to be drawn. This first draw uses that up, so the state checked
    // below comes from the invalidation alone.
    draw_dialogs(frame);
    messages.clear();
    // Lies inside control 1 only. The area grows to 10,10,30,30, which meets control 2 and becomes
    // 10,10,50,50, which meets control 3 and becomes 10,10,60,60. Control 4 starts at 100 and
    // stays out.
    rectangle2d touched = {12, 12, 14, 14};
    invalidate_screen_rect(&touched);
    EXPECT_EQ(rectangle_text(dialog->dirty_bounds), "10,10,60,60");
    for (int16_t id : {1, 2, 3})
        EXPECT_EQ(find_dialog_control(dialog, id)->flags, control_needs_redraw) << id;
    EXPECT_EQ(find_dialog_control(dialog, 4)->flags, 0);
    EXPECT_TRUE(draw_dialogs(frame));
    // Controls are drawn from the last in the dialog to the first, so control 1 ends up on top.
    EXPECT_EQ(messages_starting("draw"), "draw 3 0; draw 2 0; draw 1 0");
    EXPECT_TRUE(dialog_dirty_bounds_empty(dialog));
    // The draw above emptied the dirty bounds, so a second one has nothing to do and says so.
    EXPECT_FALSE(draw_dialogs(frame));
}

TEST_F(DialogDrawing, OnlyMarkedControlsAreRedrawnWithTheirBackground)
{
    answers.accepts_focus = {1};
    dialog_record* dialog = open({{100, 200, 300, 400},
                                  {test_control(1, {10, 10, 30, 30}), test_control(2, {100, 100, 120, 130})}});
    set_dialog_fill_color(dialog, &red);
    uint32_t green_pixel = paint_frame(green);
    messages.clear();
    EXPECT_TRUE(draw_dialogs(frame));
    // The second number is 1 for control 1, the one that accepts the focus here, and 0 for the
    // other.
    EXPECT_EQ(messages_starting("draw"), "draw 2 0; draw 1 1");
    uint32_t red_pixel = read_pixel(frame, 250, 150);
    EXPECT_NE(red_pixel, green_pixel);
    EXPECT_EQ(read_pixel(frame, 199, 150), green_pixel); // outside the dialog

    // Green again everywhere, so any red found after the next draw was painted by that draw.
    paint_frame(green);
    messages.clear();
    invalidate_dialog_control(dialog, 2);
    EXPECT_EQ(find_dialog_control(dialog, 2)->flags,
              control_needs_redraw | control_erase_background);
    EXPECT_TRUE(draw_dialogs(frame));
    EXPECT_EQ(messages_starting("draw"), "draw 2 0");
    // Control rectangles are relative to the dialog, whose corner is at x 200, y 100. Control 2
    // thus covers x 300 to 329 and y 200 to 219; its right and bottom edges are exclusive, which
    // the next two checks pin down.
    EXPECT_EQ(read_pixel(frame, 200 + 100, 100 + 100), red_pixel); // the control's background
    EXPECT_EQ(read_pixel(frame, 200 + 129, 100 + 119), red_pixel);
    EXPECT_EQ(read_pixel(frame, 200 + 130, 100 + 119), green_pixel); // just right of it
    EXPECT_EQ(read_pixel(frame, 250, 150), green_pixel);            // not redrawn
}

// A picture under buttons: redrawing either paints the background under
// it, so the other is drawn again too, whichever was invalidated.
TEST_F(DialogDrawing, AControlRedrawnOverAnotherDrawsBothAgain)
{
    // Controls 2 and 3 don't touch each other, but both lie on control 1. Invalidating 2 therefore
    // reaches 3 by way of 1.
    dialog_record* dialog = open({{0, 0, 200, 200},
                                  {test_control(1, {0, 0, 200, 200}), test_control(2, {150, 10, 170, 90}),
                                   test_control(3, {150, 100, 170, 180})}});
    draw_dialogs(frame);
    for (int16_t id : {1, 2}) {
        messages.clear();
        invalidate_dialog_control(dialog, id);
        EXPECT_TRUE(draw_dialogs(frame));
        EXPECT_EQ(messages_starting("draw"), "draw 3 0; draw 2 0; draw 1 0") << id;
    }
}

TEST_F(DialogDrawing, AControlInvalidatedUnderAnotherDialogDirtiesTheOneAbove)
{
    dialog_record* lower = open({{0, 0, 200, 200}, {test_control(1, {10, 10, 50, 50})}});
    dialog_record* upper = open({{40, 40, 100, 100}, {test_control(1, {0, 0, 60, 60})}});
    draw_dialogs(frame);
    // The control covers 10,10,50,50 on the screen and meets the upper dialog in 40,40,50,50. The
    // upper dialog's dirty area then grows over its own control, which fills it, to 40,40,100,100.
    // The lower dialog notes its redraw in its state, and its dirty bounds stay empty.
    invalidate_dialog_control(lower, 1);
    EXPECT_EQ(rectangle_text(upper->dirty_bounds), "40,40,100,100");
    EXPECT_TRUE(dialog_dirty_bounds_empty(lower));
    EXPECT_TRUE(lower->state & dialog_needs_drawing);
}

TEST_F(DialogDrawing, RedrawEveryFrameHoldsOnlyWhileNoModalDialogRuns)
{
    open({{0, 0, 100, 100}, {test_control(1, {10, 10, 20, 20})}},
         dialog_no_background | dialog_redraw_every_frame);
    // The second pass is the one that matters: the first draw has left nothing invalidated, yet
    // the dialog still asks for its whole rectangle.
    for (int frame_number = 0; frame_number < 2; frame_number++) {
        messages.clear();
        rectangle2d dirty;
        // Starts as the opposite of the expected answer, so the check proves that the call wrote
        // it.
        bool        clear = true;
        EXPECT_TRUE(get_dialogs_dirty_rect(&dirty, &clear));
        EXPECT_EQ(rectangle_text(dirty), "0,0,100,100");
        EXPECT_FALSE(clear);
        EXPECT_TRUE(draw_dialogs(frame));
        EXPECT_EQ(messages_starting("draw"), "draw 1 0");
    }
}

TEST_F(DialogDrawing, FillingTheInterfaceBlackHappensOnce)
{
    dialog_record* dialog =
        open({{100, 100, 200, 200}, {}}, dialog_no_background | dialog_fills_interface_black);
    uint32_t black_pixel = paint_frame(rgb_black);
    // White has to be painted last, so that black found after the draw came from the dialog. Both
    // points checked lie outside the dialog's own 100,100,200,200.
    uint32_t white_pixel = paint_frame(rgb_white);
    draw_dialogs(frame);
    EXPECT_EQ(read_pixel(frame, 5, 5), black_pixel);
    EXPECT_EQ(read_pixel(frame, 639, 479), black_pixel);
    // The draw removes the flag from the dialog, which is why the later redraw leaves the white
    // frame around the dialog alone.
    EXPECT_EQ(dialog->flags & dialog_fills_interface_black, 0);
    paint_frame(rgb_white);
    invalidate_dialog(dialog);
    draw_dialogs(frame);
    EXPECT_EQ(read_pixel(frame, 5, 5), white_pixel);
}

TEST_F(DialogDrawing, TheDirtyRectangleCoversTheDialogsToDrawAndAsksForClearing)
{
    dialog_record* clean = open({{0, 0, 50, 50}, {}});
    dialog_record* hidden_clearing =
        open({{0, 0, 10, 10}, {}},
             dialog_no_background | dialog_created_hidden | dialog_clears_drawing_area);
    // Draws the first dialog, after which neither counts: one is up to date, the other hidden. The
    // hidden one's request for clearing is ignored too.
    draw_dialogs(frame);
    rectangle2d dirty;
    bool        clear = true;
    EXPECT_FALSE(get_dialogs_dirty_rect(&dirty, &clear));
    EXPECT_FALSE(clear);
    open({{100, 100, 150, 300}, {}});
    EXPECT_TRUE(get_dialogs_dirty_rect(&dirty, &clear));
    EXPECT_EQ(rectangle_text(dirty), "100,100,150,300");
    EXPECT_FALSE(clear);
    // Once shown, its 0,0,10,10 joins the third dialog's 100,100,150,300 to give 0,0,150,300, and
    // its clearing flag takes effect.
    show_dialog(hidden_clearing, true);
    EXPECT_TRUE(get_dialogs_dirty_rect(&dirty, &clear));
    EXPECT_EQ(rectangle_text(dirty), "0,0,150,300");
    EXPECT_TRUE(clear);
    // Touches the first dialog only: the second ends at 10 and the third starts at 100. Hiding the
    // first is what makes the last check false.
    rectangle2d probe = {20, 20, 30, 30};
    EXPECT_TRUE(dialogs_overlap_rect(&probe));
    show_dialog(clean, false);
    show_dialog(hidden_clearing, false);
    EXPECT_FALSE(dialogs_overlap_rect(&probe));
}

TEST_F(DialogDrawing, IdleMessagesGoToTheControlsThatAskAndMayRedrawThem)
{
    answers.wants_idle = {1, 2};
    answers.redraws_on_idle = {2};
    dialog_record* dialog = open({{0, 0, 100, 100},
                                  {test_control(1, {0, 0, 10, 10}), test_control(2, {20, 20, 30, 30}),
                                   test_control(3, {40, 40, 50, 50})}});
    draw_dialogs(frame);
    messages.clear();
    idle_dialogs();
    // Control 3 didn't ask for idle messages and gets none; the others are served last to first,
    // as in drawing.
    EXPECT_EQ(messages_starting("idle"), "idle 2; idle 1");
    EXPECT_EQ(find_dialog_control(dialog, 2)->flags & control_needs_redraw, control_needs_redraw);
    EXPECT_EQ(find_dialog_control(dialog, 1)->flags & control_needs_redraw, 0);
}

TEST_F(DialogDrawing, NoDialogHasAnAcceleratedSurface)
{
    dialog_record*          dialog = open({{0, 0, 10, 10}, {}});
    dialog_surface_iterator iterator = {dialog, 1, 2, nullptr, 3};
    EXPECT_FALSE(next_dialog_with_surface(&iterator));
    EXPECT_EQ(get_dialog_surface_info(dialog, &iterator), nullptr);
    EXPECT_EQ(dialog->accelerated_surface, nullptr);
}

// ---- The demo installation's dialog art ----

constexpr int16_t picture_width = 96;
// With the width of 96, leaves a margin around the dialog at 4,8,60,90, so painting outside its
// bounds would show in the picture.
constexpr int16_t picture_height = 64;

const char* const golden_path = VOSK2_SOURCE_DIR "/tests/data/interface/dialog.ppm";

class DialogArt : public DialogTest
{
  protected:
    // The tag file has to be in the test's folder before open_tag_files looks for it. If opening
    // fails, the fatal assertion keeps the test body from running.
    void SetUp() override
    {
        DialogTest::SetUp();
        folder.write_file("data/tags/large install",
                          read_file(get_demo_installation() + "/tags/large install"));
        ASSERT_TRUE(open_tag_files(-1));
    }

    // draw_picture changes the shapes' screen format, which outlasts a test, so the 32-bit format
    // is put back here for whatever runs next.
    void TearDown() override
    {
        set_shapes_screen_format(pixel_format_32);
        DialogTest::TearDown();
    }

    // A file that can't be opened gives an empty string, not an error, so callers have to check
    // for that themselves.
    static std::string read_file(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // A dialog on the 'baie' background at (8, 4) in a small interface
    // bitmap of the format, with one control redrawn over it in interface
    // colour 2; every pixel reduced to its 5-bit channels.
    std::vector<uint32_t> draw_picture(int16_t format)
    {
        // Set before the dialog is opened and drawn, so that the shapes are in the same format as
        // the bitmap they are drawn into.
        set_shapes_screen_format(format);
        owned_bitmap picture = make_bitmap(picture_width, picture_height, format);
        dialog_record* dialog = open({{4, 8, 60, 90}, {test_control(1, {20, 20, 36, 50})}}, 0);
        EXPECT_NE(dialog->background_collection, -1);
        draw_dialogs(picture.get());
        rgb_color accent;
        get_interface_color(2, &accent);
        // The control's rectangle moved by the dialog's corner: 20 + 4 = 24 and 20 + 8 = 28 for
        // top and left, 36 + 4 = 40 and 50 + 8 = 58 for bottom and right.
        rectangle2d control = {24, 28, 40, 58};
        fill_rectangle(picture.get(), &accent, &control, nullptr, 0, nullptr);
        // Each call opens its own dialog, so this one must be gone before the next format is
        // drawn.
        close(dialog);
        std::vector<uint32_t> reduced;
        // Five bits is the most that all three formats can hold in every channel; without the
        // reduction the 565 green and the 32-bit channels would differ from the 555 ones.
        for (uint32_t pixel : read_all_pixels(picture.get()))
            reduced.push_back(five_bit_channels(format, pixel));
        return reduced;
    }
};

TEST_F(DialogArt, TheInterfaceColoursComeFromThePaletteStrip)
{
    rgb_color accent;
    get_interface_color(2, &accent);
    EXPECT_EQ(accent.red, 0xEFEF);
    EXPECT_EQ(accent.green, 0x9292);
    EXPECT_EQ(accent.blue, 0x0E0E);
    rgb_color last;
    get_interface_color(15, &last);
    EXPECT_EQ(last.red, 0xFFFF);
}

TEST_F(DialogArt, TheBackgroundAgreesInTheThreeFormatsAndMatchesTheGoldenPicture)
{
    std::vector<uint32_t> reference = draw_picture(pixel_format_32);
    for (int16_t format : {pixel_format_16_555, pixel_format_16_565})
        EXPECT_EQ(draw_picture(format), reference) << "format " << format;

    std::string actual = "P6\n" + std::to_string(picture_width) + " " +
                         std::to_string(picture_height) + "\n255\n";
    for (uint32_t pixel : reference)
        for (int shift : {10, 5, 0}) {
            // Shifts 10, 5 and 0 give red, green and blue, the order P6 wants. Repeating the top
            // bits below widens 5 bits to the full 8-bit range: 31 becomes 248 | 7 = 255, and 16
            // becomes 128 | 4 = 132.
            uint32_t channel = pixel >> shift & 31;
            actual.push_back(static_cast<char>(channel << 3 | channel >> 2));
        }
    const char* update = std::getenv("VOSK2_UPDATE_GOLDEN");
    // Only the value 1 rewrites the picture. The test then reports itself skipped, since nothing
    // was compared with the old picture; the comparison of the formats above has already run.
    if (update && std::string(update) == "1") {
        std::ofstream(golden_path, std::ios::binary) << actual;
        GTEST_SKIP() << "golden picture rewritten: " << golden_path;
    }
    std::string golden = read_file(golden_path);
    // Catches a missing golden picture, which read_file returns as an empty string.
    ASSERT_FALSE(golden.empty()) << golden_path;
    if (golden != actual) {
        // The temporary stream is closed at the end of this statement, so the picture is on disk
        // before the failure message points to it.
        std::ofstream(VOSK2_BINARY_DIR "/dialog_actual.ppm", std::ios::binary) << actual;
        FAIL() << "the dialog differs from " << golden_path
               << "; see " VOSK2_BINARY_DIR "/dialog_actual.ppm";
    }
}

} // namespace
} // namespace dialog_tests
