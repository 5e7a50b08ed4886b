// The picture-based standard kinds on the demo installation's dialog art:
// button pictures by width and the control rectangle they give, hits and
// state moves of push buttons, check boxes and radio buttons, text buffers
// fed more than they hold, drawing (inactive, across the three formats),
// pictures and their cross-fade, the banner's steps, and the registration.
#include "interface/controls/standard_controls.h"

#include "control_test_fixture.h"
#include "game/game_data.h"
#include "render/bitmap_copies.h"
#include "render/drawing_primitives.h"
#include "shapes/collections.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace dialog_tests {
namespace {

// Plays made-up input snapshots into dialogs opened from written definitions, then checks the hits
// reported, the states left behind and the pixels drawn. Two helpers form the input path: click
// builds a press, a release and idle snapshots, and run_script feeds them on and turns the answers
// and new hits into a string. Time is whatever a test writes into real_ticks, starting from 1000,
// so animation is stepped by hand. Drawing tests compare whole pictures, brought to a common
// colour depth where formats or shades matter.
class StandardControlTest : public DemoControlTest
{
  protected:
    void SetUp() override
    {
        DemoControlTest::SetUp();
        // Nothing in these tests advances the clock by itself; the banner and cross-fade tests
        // count their ticks from this value.
        current_game_data->real_ticks = 1000;
        art = load_collection('baie');
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use art
        // without checking it.
        ASSERT_NE(art, -1);
    }

    // Hits and snapshots as the dialog tests trace them: "U" used, "." not,
    // "[id]" a hit reported at that snapshot.
    static std::string run_script(const std::vector<input_snapshot>& script)
    {
        std::string trace;
        for (const input_snapshot& snapshot : script) {
            // Hits pile up in a shared list, so the size beforehand tells which of them this
            // snapshot caused.
            size_t before = hits.size();
            trace += process_dialog_events(&snapshot) ? "U" : ".";
            for (size_t hit = before; hit < hits.size(); hit++)
                trace += "[" + hits[hit].substr(hits[hit].find(' ') + 1) + "]";
        }
        return trace;
    }

    // A press and release at the point, then idle snapshots.
    static std::vector<input_snapshot> click(int16_t x, int16_t y, int idle, bool shift = false)
    {
        // The button flag means held and the press flag means just gone down: the first snapshot
        // carries both and the release carries neither. Shift stays on through the release, so it
        // counts whichever of the two the control looks at.
        std::vector<int16_t> held = {left_button_action};
        if (shift)
            held.push_back(shift_action);
        std::vector<int16_t> pressed = held;
        pressed.push_back(left_press_action);
        std::vector<int16_t> released;
        if (shift)
            released.push_back(shift_action);
        // The script is 2 + idle snapshots long, and a trace has one "U" or "." for each: idle 2
        // gives four, as in "UU.[2].".
        std::vector<input_snapshot> script = {mouse_snapshot(x, y, pressed), mouse_snapshot(x, y, released)};
        for (int step = 0; step < idle; step++)
            script.push_back(snapshot_at());
        return script;
    }

    // The control drawn again alone on black.
    static std::vector<uint32_t> redraw_control(dialog_record* dialog, int16_t id, bitmap_data* picture)
    {
        // Clearing wipes what earlier draws left, so the control has to be marked for drawing
        // again; the pixels returned then come from this draw alone.
        fill_pixels(picture, 0);
        invalidate_dialog_control(dialog, id);
        draw_dialogs(picture);
        return read_all_pixels(picture);
    }

    int16_t art = -1;
};

// The picture changes between 65 and 66 and between 94 and 95, so a definition slightly wider than
// a picture still takes it. The rectangle never shrinks to the picture: 65 stays 65 wide over the
// 60 picture, while 20 grows to 60.
TEST_F(StandardControlTest, AButtonTakesItsPictureByWidthAndGrowsToIt)
{
    // Pictures are 60, 88 and 120 pixels wide (sequences 8, 3 and 11), 22
    // high, centred on the definition rectangle.
    struct
    {
        int16_t width;
        int16_t picture_width;
    } cases[] = {{20, 60}, {65, 60}, {66, 88}, {80, 88}, {94, 88}, {95, 120}, {130, 120}};
    int16_t id = 1;
    written_dialog written = {{0, 0, 400, 600}, {}};
    for (const auto& test : cases) {
        // Rows are 30 apart and a grown button spans top - 6 to top + 16, so neighbours don't
        // overlap.
        int16_t top = static_cast<int16_t>(id * 30);
        written.controls.push_back({button_control_kind, id, {top, 200, static_cast<int16_t>(top + 10),
                                                              static_cast<int16_t>(200 + test.width)}, "b"});
        id++;
    }
    dialog_record* dialog = open(written);
    // The ids restart so that the second pass meets the controls in the order the first pass wrote
    // them.
    id = 1;
    for (const auto& test : cases) {
        int16_t     top = static_cast<int16_t>(id * 30);
        rectangle2d bounds;
        get_dialog_control_rect(dialog, id, &bounds);
        int16_t expected_width = std::max(test.width, test.picture_width);
        EXPECT_EQ(rectangle_width(&bounds), expected_width) << "width " << test.width;
        // Halves are cut to whole pixels, so the centres may differ by one: width 95 has its
        // middle at 247.5, which a 120 wide picture can't share exactly.
        EXPECT_NEAR((bounds.left + bounds.right) / 2, (200 + 200 + test.width) / 2, 1) << test.width;
        // The 12 extra rows are split evenly, 6 above and 6 below the 10 of the definition.
        EXPECT_EQ(bounds.top, top - 6) << test.width; // 22 high around 10
        EXPECT_EQ(bounds.bottom, top + 16) << test.width;
        EXPECT_EQ(get_button_state(dialog, id), 0);
        id++;
    }
}

TEST_F(StandardControlTest, AOneStateButtonFlashesBeforeItsHitAndACheckBoxReportsAtOnce)
{
    dialog_record* dialog = open({{0, 0, 200, 300},
                                  {{button_control_kind, 1, {10, 10, 30, 90}, "OK"},
                                   {checkbox_control_kind, 2, {50, 10, 64, 120}, "Sound"}}});
    EXPECT_TRUE(find_dialog_control(dialog, 1)->flags & control_flashes_when_hit);
    EXPECT_FALSE(find_dialog_control(dialog, 2)->flags & control_flashes_when_hit);
    // Nine snapshots after the release for the flash; the next for a box.
    EXPECT_EQ(run_script(click(50, 20, 10)), "UU.........[1].");
    // The hit is reported without moving the state, as a button with a single state has no other
    // to go to.
    EXPECT_EQ(get_button_state(dialog, 1), 0);
    // The box needs only the first idle snapshot to report; the second shows that the hit isn't
    // repeated.
    EXPECT_EQ(run_script(click(15, 57, 2)), "UU.[2].");
    EXPECT_TRUE(get_checkbox_state(dialog, 2));
    EXPECT_EQ(run_script(click(15, 57, 1)), "UU.[2]");
    EXPECT_FALSE(get_checkbox_state(dialog, 2));
}

TEST_F(StandardControlTest, HitsMoveTheStateByKindAndShift)
{
    dialog_record* dialog = open({{0, 0, 200, 300},
                                  {{button_control_kind, 1, {10, 10, 30, 90}, "three"},
                                   {radio_button_control_kind, 2, {50, 10, 64, 120}, "one"},
                                   {radio_button_control_kind, 3, {70, 10, 84, 120}, "two"}}});
    // The scroll bar's three views make a three-state button.
    set_button_picture(dialog, 1, art, 0);
    // With more than one state the flash is dropped, so one idle snapshot after each click is
    // enough below.
    EXPECT_FALSE(find_dialog_control(dialog, 1)->flags & control_flashes_when_hit);
    // Shift steps backwards and wraps, from 0 to 2. The plain clicks that follow step forwards,
    // from 2 round to 0 and then to 1.
    run_script(click(50, 20, 1, true));
    EXPECT_EQ(get_button_state(dialog, 1), 2);
    run_script(click(50, 20, 1));
    EXPECT_EQ(get_button_state(dialog, 1), 0);
    run_script(click(50, 20, 1));
    EXPECT_EQ(get_button_state(dialog, 1), 1);

    EXPECT_EQ(run_script(click(15, 57, 1)), "UU.[2]");
    EXPECT_TRUE(get_radio_button(dialog, 2));
    // A radio button that is already on still reports its hit but isn't switched off, unlike a
    // check box.
    EXPECT_EQ(run_script(click(15, 57, 1)), "UU.[2]");
    EXPECT_TRUE(get_radio_button(dialog, 2));
    // The two ids 2 and 3 bound the group and the last argument is the one chosen, so 2 goes off
    // as 3 comes on.
    select_radio_button(dialog, 2, 3, 3);
    EXPECT_FALSE(get_radio_button(dialog, 2));
    EXPECT_TRUE(get_radio_button(dialog, 3));
}

TEST_F(StandardControlTest, StatesAreClampedToThePictureAndAreMinusOneWithout)
{
    dialog_record* dialog = open({{0, 0, 200, 300},
                                  {{checkbox_control_kind, 1, {10, 10, 24, 120}, "box"},
                                   {static_text_control_kind, 2, {40, 10, 60, 120}, "text"}}});
    struct
    {
        int16_t set;
        // A check box has states 0 and 1. Values outside are pulled to the nearer end, and 0x7fff,
        // the largest the type holds, must not wrap round to a negative one.
        int16_t got;
    } cases[] = {{5, 1}, {1, 1}, {0, 0}, {-3, 0}, {0x7fff, 1}};
    for (const auto& test : cases) {
        set_button_state(dialog, 1, test.set);
        EXPECT_EQ(get_button_state(dialog, 1), test.got) << test.set;
    }
    // Ids that are no button do nothing.
    set_button_state(dialog, 2, 1);
    // Id 9 isn't in the dialog at all, while id 2 exists but is of another kind; both calls have
    // to return quietly.
    set_button_state(dialog, 9, 1);
    EXPECT_EQ(get_button_state(dialog, 2), -1);
    // Taking the picture away leaves no states to choose from, so the set on the next line has no
    // effect and the state reads -1.
    set_button_picture(dialog, 1, -1, -1);
    set_button_state(dialog, 1, 1);
    EXPECT_EQ(get_button_state(dialog, 1), -1);
    // Without a picture nothing is drawn, not even the text.
    owned_bitmap picture = make_bitmap(200, 300, pixel_format_32);
    draw_dialogs(picture.get());
    EXPECT_EQ(list_pixels_not(picture.get(), 0).find("(10,10)"), std::string::npos);
    // Only the box's own rectangle is checked, as the static text in rows 40 to 60 may still draw.
    // The assertion stops at the first wrong pixel instead of reporting up to 1540 of them.
    rectangle2d box = {10, 10, 24, 120};
    for (int16_t y = box.top; y < box.bottom; y++)
        for (int16_t x = box.left; x < box.right; x++)
            ASSERT_EQ(read_pixel(picture.get(), x, y), 0u) << x << "," << y;
}

TEST_F(StandardControlTest, TextsLongerThanTheirBuffersAreCut)
{
    std::string    long_name(400, 'n');
    dialog_record* dialog = open({{0, 0, 200, 300},
                                  {{button_control_kind, 1, {10, 10, 30, 90}, long_name},
                                   {static_text_control_kind, 2, {40, 10, 60, 120}, long_name}}});
    // Larger than either control's buffer, so a cut seen below comes from the control and not from
    // this array.
    char text[600];
    get_button_text(dialog, 1, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(127, 'n'));
    get_static_text(dialog, 2, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(255, 'n'));
    std::string long_text(1000, 'x');
    set_button_text(dialog, 1, long_text.c_str());
    set_static_text(dialog, 2, long_text.c_str());
    get_button_text(dialog, 1, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(127, 'x'));
    // The size given includes the terminator, so 10 bytes hold 9 characters.
    get_static_text(dialog, 2, text, 10);
    EXPECT_EQ(std::string(text), std::string(9, 'x'));
    // A static text never reports a hit.
    hits.clear();
    run_script(click(20, 50, 3));
    EXPECT_EQ(hits, std::vector<std::string>{});
}

// Brings pixels of any of the formats to five bits a channel, red uppermost and blue lowest, so
// that pictures drawn at different depths can be compared for equality.
std::vector<uint32_t> reduced_pixels(const bitmap_data* bitmap, int16_t format)
{
    std::vector<uint32_t> reduced;
    for (uint32_t pixel : read_all_pixels(bitmap))
        reduced.push_back(five_bit_channels(format, pixel));
    return reduced;
}

TEST_F(StandardControlTest, AnInactiveButtonIsDrawnInViewZeroAtHalfIntensity)
{
    // Each call opens a fresh dialog and closes it after drawing, as draw_dialogs would otherwise
    // draw the earlier ones too.
    auto draw_box = [this](bool on, bool active) {
        dialog_record* dialog = open({{0, 0, 40, 40}, {{checkbox_control_kind, 1, {10, 10, 24, 30}, ""}}});
        set_checkbox_state(dialog, 1, on);
        set_dialog_control_active(dialog, 1, active);
        owned_bitmap picture = make_bitmap(40, 40, pixel_format_32);
        draw_dialogs(picture.get());
        close(dialog);
        return reduced_pixels(picture.get(), pixel_format_32);
    };
    std::vector<uint32_t> off = draw_box(false, false);
    // A box that is on looks the same as one that is off once both are inactive; the next check
    // shows that the two do differ while active.
    EXPECT_EQ(draw_box(true, false), off);
    EXPECT_NE(draw_box(true, true), off);
    std::vector<uint32_t> lit = draw_box(false, true);
    // The face (interface colour 4, 0x405060) at about half over black.
    uint32_t face = lit[17 * 40 + 12];
    uint32_t dim = off[17 * 40 + 12];
    EXPECT_EQ(face, (0x40u >> 3) << 10 | (0x50u >> 3) << 5 | (0x60u >> 3));
    // Halving and the cut to five bits may round differently, hence the tolerance: red is 8 of 31
    // when lit and may be 3 to 5 when dim, blue is 12 and may be 5 to 7.
    EXPECT_NEAR(static_cast<int>(dim >> 10), static_cast<int>(face >> 10) / 2, 1);
    EXPECT_NEAR(static_cast<int>(dim & 31), static_cast<int>(face & 31) / 2, 1);
}

// Every kind of this family in one dialog, pressed and set part way.
std::vector<uint32_t> draw_gallery(int16_t format, int16_t font,
                                   const std::function<dialog_record*(const written_dialog&)>& open)
{
    // The shapes must be set to the same format as the bitmap they are drawn into, so this comes
    // before any drawing.
    set_shapes_screen_format(format);
    owned_bitmap   picture = make_bitmap(200, 120, format);
    dialog_record* dialog = open({{0, 0, 120, 200},
                                  {{button_control_kind, 1, {4, 4, 24, 80}, "Go"},
                                   {checkbox_control_kind, 2, {30, 4, 44, 100}, "Box"},
                                   {radio_button_control_kind, 3, {50, 4, 64, 100}, "Radio"},
                                   {static_text_control_kind, 4, {70, 4, 90, 100}, "Static"},
                                   {picture_control_kind, 5, {4, 110, 40, 190}, ""},
                                   {banner_control_kind, 6, {50, 110, 70, 190}, ""},
                                   {picture_control_kind, 7, {80, 110, 110, 190}, ""}}});
    set_checkbox_state(dialog, 2, true);
    set_static_text_style(dialog, 4, font, -1, nullptr, -1);
    set_bitmap_control_picture(dialog, 5, load_collection('baie'), 3, 0);
    const rgb_color fill = {0x8000, 0x2000, 0xc000, 0};
    set_bitmap_control_color(dialog, 7, &fill);
    set_bitmap_control_alpha(dialog, 7, 0x4000);
    // The press falls inside the "Go" button and no release follows, so the button is drawn while
    // held down.
    input_snapshot press = mouse_snapshot(40, 14, {left_press_action, left_button_action});
    process_dialog_events(&press);
    draw_dialogs(picture.get());
    std::vector<uint32_t> reduced = reduced_pixels(picture.get(), format);
    return reduced;
}

TEST_F(StandardControlTest, TheKindsDrawAlikeInTheThreeFormats)
{
    auto open_dialog = [this](const written_dialog& dialog) { return open(dialog); };
    std::vector<uint32_t> reference = draw_gallery(pixel_format_32, font, open_dialog);
    std::set<uint32_t>    colours(reference.begin(), reference.end());
    // Guards against three blank pictures passing as equal.
    EXPECT_GT(colours.size(), 6u);
    for (int16_t format : {pixel_format_16_555, pixel_format_16_565})
        EXPECT_EQ(draw_gallery(format, font, open_dialog), reference) << "format " << format;
}

TEST_F(StandardControlTest, ABannerStepsThroughEverySequenceAndBackToTheFirst)
{
    // 'inmb': sequence 0 has 3 frames of 4 ticks, sequence 1 4 frames of 6.
    dialog_record* dialog = open({{0, 0, 100, 100}, {{banner_control_kind, 1, {0, 0, 20, 60}, ""}}});
    EXPECT_TRUE(find_dialog_control(dialog, 1)->flags & control_wants_idle);
    std::string changes;
    // A frame gives way one tick after its time is up, so frames of 4 ticks last 5 and frames of 6
    // last 7: 3 * 5 = 15 ends sequence 0, and 15 + 4 * 7 = 43 ends sequence 1.
    for (int tick = 1; tick <= 50; tick++) {
        current_game_data->real_ticks = 1000 + tick;
        if (banner_control_handler(control_message_idle, dialog, 1, nullptr))
            changes += std::to_string(tick) + " ";
    }
    // 5, 10: frames 1 and 2; 15: sequence 1; 22, 29, 36: its frames 1-3;
    // 43: sequence 0 again; 48: its frame 1.
    EXPECT_EQ(changes, "5 10 15 22 29 36 43 48 ");
    // A banner without a collection neither changes nor draws.
    set_banner_sequence(dialog, 1, -1, 0);
    // The jump is far longer than any frame lasts, so the 0 below can't merely mean that the next
    // step isn't due.
    current_game_data->real_ticks = 2000;
    EXPECT_EQ(banner_control_handler(control_message_idle, dialog, 1, nullptr), 0);
}

TEST_F(StandardControlTest, APictureCrossFadesForThirtyTicksThenStopsIdling)
{
    dialog_record* dialog = open({{0, 0, 60, 140}, {{picture_control_kind, 1, {0, 0, 30, 130}, ""}}});
    EXPECT_FALSE(find_dialog_control(dialog, 1)->flags & control_wants_idle);
    set_bitmap_control_picture(dialog, 1, art, 3, 1);
    owned_bitmap picture = make_bitmap(140, 60, pixel_format_32);
    auto         draw = [&]() { return redraw_control(dialog, 1, picture.get()); };
    // Both reference pictures are drawn before the animation flag is set, so they show the two
    // frames whole.
    std::vector<uint32_t> pressed = draw();
    set_bitmap_control_picture(dialog, 1, art, 3, 0);
    std::vector<uint32_t> up = draw();
    ASSERT_NE(up, pressed);
    set_bitmap_control_picture(dialog, 1, art, 3, 1);
    set_bitmap_control_flags(dialog, 1, picture_by_registration_point | picture_animates);
    EXPECT_TRUE(find_dialog_control(dialog, 1)->flags & control_wants_idle);
    // The first tick shows the frame before, the new one all but clear;
    // half way both mix.
    EXPECT_NE(draw(), pressed);
    current_game_data->real_ticks = 1015;
    std::vector<uint32_t> half = draw();
    EXPECT_NE(half, up);
    EXPECT_NE(half, pressed);
    // At the thirtieth tick the new frame is fully there but the control still asks for idle time.
    // It takes a draw at a later tick, here 1031, to clear the flag.
    current_game_data->real_ticks = 1030;
    EXPECT_EQ(draw(), pressed);
    EXPECT_TRUE(find_dialog_control(dialog, 1)->flags & control_wants_idle);
    current_game_data->real_ticks = 1031;
    EXPECT_EQ(draw(), pressed);
    EXPECT_FALSE(find_dialog_control(dialog, 1)->flags & control_wants_idle);
}

TEST_F(StandardControlTest, ACapturedPictureDrawsWithoutItsCollectionAndAColourReplacesIt)
{
    // The frame's size: centred, it sits at the top left corner as the copy does.
    dialog_record* dialog = open({{0, 0, 60, 140}, {{picture_control_kind, 1, {0, 0, 22, 88}, ""}}});
    set_bitmap_control_picture(dialog, 1, art, 3, 0);
    // Without the registration point flag the picture is centred, which in a rectangle of its own
    // size leaves no offset.
    set_bitmap_control_flags(dialog, 1, 0);
    owned_bitmap picture = make_bitmap(140, 60, pixel_format_32);
    auto         draw = [&]() { return redraw_control(dialog, 1, picture.get()); };
    std::vector<uint32_t> shown = draw();
    capture_bitmap_control_picture(dialog, 1);
    // Checked before and after the collection is unloaded: first that the copy matches the
    // original, then that it doesn't depend on it.
    EXPECT_EQ(draw(), shown);
    unload_collection(art);
    EXPECT_EQ(draw(), shown);
    const rgb_color red = {0xffff, 0, 0, 0};
    set_bitmap_control_color(dialog, 1, &red);
    std::vector<uint32_t> filled = draw();
    EXPECT_EQ(five_bit_channels(pixel_format_32, filled[5 * 140 + 5]), 0x7c00u);
    // Row 21, column 87 is the last pixel of the 22 by 88 rectangle, so the colour fills it to the
    // corner; row 40 lies below it and stays black.
    EXPECT_EQ(five_bit_channels(pixel_format_32, filled[21 * 140 + 87]), 0x7c00u);
    EXPECT_EQ(filled[40 * 140 + 5], 0u);
    // Removing the colour doesn't bring the captured picture back; the control then draws nothing.
    set_bitmap_control_color(dialog, 1, nullptr);
    draw();
    EXPECT_EQ(list_pixels_not(picture.get(), 0), "");
}

TEST_F(StandardControlTest, EveryStandardAndGameCodeResolvesAndTheFirstHandlerStays)
{
    const uint32_t codes[] = {'butt', 'stat', 'bitm', 'radi', 'chek', 'edit', 'list', 'popu', 'slst',
                              'pass', 'colr', 'prog', 'slid', 'numb', 'tabc', 'sacc', 'bann', 'keyb'};
    for (uint32_t code : codes)
        EXPECT_NE(find_dialog_control_handler(code), nullptr) << tag_to_string(code);
    EXPECT_EQ(find_dialog_control_handler('butt'), button_control_handler);
    // Registering a code that is taken counts as success yet leaves the first handler in place, so
    // registering the standard kinds a second time does no harm.
    EXPECT_TRUE(register_dialog_control_type('butt', picture_control_handler));
    EXPECT_EQ(find_dialog_control_handler('butt'), button_control_handler);
    EXPECT_TRUE(register_standard_controls());
    EXPECT_EQ(find_dialog_control_handler('bann'), banner_control_handler);
}

// No result is compared here; the test passes when every call returns. The rectangles are upside
// down, one pixel large, empty or far beyond the dialog, and the long name exceeds the controls'
// text buffers.
TEST_F(StandardControlTest, BadDefinitionsDrawWhatTheyCanAndNothingPast)
{
    std::string    long_name(5000, 'w');
    dialog_record* dialog = open({{0, 0, 480, 640},
                                  {{button_control_kind, 1, {20, 20, 10, 10}, long_name},
                                   {checkbox_control_kind, 2, {5, 5, 6, 6}, long_name},
                                   {static_text_control_kind, 3, {0, 0, 2000, 2000}, long_name},
                                   {picture_control_kind, 4, {30, 30, 20, 20}, ""},
                                   {banner_control_kind, 5, {0, 0, 0, 0}, ""},
                                   {radio_button_control_kind, 6, {-100, -100, 1900, 1900}, ""}}});
    set_bitmap_control_picture(dialog, 4, 77, 3, 0);
    set_bitmap_control_text(dialog, 4, font, nullptr, long_name.c_str(), 0);
    set_button_picture(dialog, 1, art, 999);
    owned_bitmap picture = make_bitmap(640, 480, pixel_format_32);
    draw_dialogs(picture.get());
    // Each value serves as both x and y. Ten idle snapshots outlast a button's flash, which
    // reports on the ninth, so a hit begun here is also finished.
    for (int16_t x : {0, 5, 15, 300})
        run_script(click(x, x, 10));
    set_bitmap_control_picture(dialog, 4, art, 999, 999);
    // The collection is real this time but the indices are far out of range, so the capture and
    // the full redraw after it must cope with a picture that may not be found.
    capture_bitmap_control_picture(dialog, 4);
    invalidate_dialog(dialog);
    draw_dialogs(picture.get());
}

} // namespace
} // namespace dialog_tests
