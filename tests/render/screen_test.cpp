// The screen: its device list, the "screen preferences" record with its
// defaults and validation, modes and size classes, and where the world view
// lies in the drawing buffer.
#include "render/screen.h"

#include "base/errors.h"
#include "base/machine.h"
#include "game/shell.h"
#include "interface/input_controller_linux.h"
#include "platform/media_layer.h"
#include "platform/shell_linux.h"
#include "platform/window_system.h"
#include "render/fonts.h"
#include "shapes/shading_tables.h"
#include "support/demo_installation.h"
#include "support/pushed_events.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/xvfb_server.h"
#include "tags/string_lists.h"
#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Xlib's macros (None, Bool, Status) come after every other header.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The colour masks alone tell one 16-bit layout from another; the depths are passed through as
// given, even impossible ones. The display starts zeroed, so its list of sizes is empty, and
// `any_size` says that the list is not to be consulted.
display_information desktop(int32_t bits, int32_t bytes, uint32_t red, uint32_t green,
                            uint32_t blue, int32_t width = 1024, int32_t height = 768)
{
    display_information display = {};
    display.bits_per_pixel = bits;
    display.bytes_per_pixel = bytes;
    display.red_mask = red;
    display.green_mask = green;
    display.blue_mask = blue;
    display.desktop_width = width;
    display.desktop_height = height;
    display.any_size = true;
    return display;
}

// Masks of five, six and five bits; `display_555` gives green five bits and tells its depth as 15
// though a pixel still takes two bytes. `display_xrgb` likewise counts 24 bits in four bytes,
// which the format choice treats differently from 24 bits in three.
const display_information display_565 = desktop(16, 2, 0xF800, 0x07E0, 0x001F);
const display_information display_555 = desktop(15, 2, 0x7C00, 0x03E0, 0x001F);
const display_information display_xrgb = desktop(24, 4, 0xFF0000, 0x00FF00, 0x0000FF);

// A display that lists its sizes instead of taking any.
display_information listing(std::vector<display_size> sizes,
                            const display_information& layout = display_565)
{
    // Everything but the sizes comes from `layout`, so one list can be tried with either pixel
    // format.
    display_information display = layout;
    display.any_size = false;
    display.listed_size_count = static_cast<int32_t>(sizes.size());
    for (size_t i = 0; i < sizes.size() && i < std::size(display.listed_sizes); i++)
        display.listed_sizes[i] = sizes[i];
    return display;
}

// The child's display, set before its start-up.
display_information fake_display;

// The record is copied from the global at each query, not once at start-up. A body can therefore
// assign `fake_display` and have the next mode change meet another display, as the mode change
// test does to go from 16 to 32 bits.
bool answer_fake_display(display_information* information)
{
    *information = fake_display;
    return true;
}

// A display that cannot be asked: the record is left untouched and only the false result counts.
bool refuse_display(display_information*)
{
    return false;
}

// The program started on the fake display, windowed unless told otherwise.
started_program_result run_on_display(const display_information&    display,
                                      const std::string&            home,
                                      const std::function<std::string()>& body,
                                      std::vector<std::string> arguments = {"-s", "-c", "-w"})
{
    // The last lambda runs before start-up, so the very first query already gets the fake display.
    // It holds its own copy of `display`, and storing that in the global belongs there because the
    // callback installed next takes no context of its own.
    return run_in_started_program(arguments, home, body, [display] {
        fake_display = display;
        set_display_query_for_testing(answer_fake_display);
    });
}

std::string describe_rectangle(const rectangle2d& r)
{
    // Top, left, bottom, right is also the order of the brace initializers used here, so {0, 0,
    // 480, 640} reads back as "0 0 480 640".
    return std::to_string(r.top) + " " + std::to_string(r.left) + " " + std::to_string(r.bottom) +
           " " + std::to_string(r.right);
}

void put_pixel(const bitmap_data* bitmap, int32_t x, int32_t y, uint32_t value)
{
    // The row address comes from the bitmap and not from width times depth, because rows may be
    // padded. Any depth other than 16 is taken as four bytes a pixel. The caller must keep x and y
    // inside the bitmap, as nothing here checks them.
    uint8_t* row = bitmap_row_address(bitmap, y);
    if (bitmap->bit_depth == 16) {
        uint16_t narrow = static_cast<uint16_t>(value);
        // Copying bytes asks nothing of the row's alignment and breaks no aliasing rule, which
        // writing through a cast pointer might.
        std::memcpy(row + 2 * x, &narrow, 2);
    } else {
        std::memcpy(row + 4 * x, &value, 4);
    }
}

// Reads what `put_pixel` writes. A 16-bit pixel comes back with its upper half zero, so it
// compares equal to the value that was put only if that fitted in 16 bits.
uint32_t get_pixel(const bitmap_data* bitmap, int32_t x, int32_t y)
{
    const uint8_t* row = bitmap_row_address(bitmap, y);
    if (bitmap->bit_depth == 16) {
        uint16_t narrow;
        std::memcpy(&narrow, row + 2 * x, 2);
        return narrow;
    }
    uint32_t value;
    std::memcpy(&value, row + 4 * x, 4);
    return value;
}

bool file_exists(const std::string& path)
{
    struct stat status;
    // `lstat` looks at the link itself, where `stat` would follow it. A link to a file that does
    // not exist therefore counts as existing, and the link test relies on that for "screen02.ppm".
    return lstat(path.c_str(), &status) == 0;
}

std::string user_directory(const temporary_folder& home)
{
    // Bodies name their screenshots without a folder and the tests look for the same files here
    // once the program has ended, so this must agree with the directory the program works in.
    return home.join(".zorv/vosk2");
}

// Each mode as "WxH flags F R Hz".
std::string describe_modes(const screen_device* device)
{
    std::string text;
    for (int16_t i = 0; i < device->mode_count; i++)
        text += std::to_string(device->modes[i].width) + "x" +
                std::to_string(device->modes[i].height) + " flags " +
                std::to_string(device->modes[i].flags) + " " +
                std::to_string(device->modes[i].refresh_rate) + " Hz\n";
    return text;
}

std::string describe(const screen_preferences& record)
{
    // The longest text has ten digits of flags, three numbers of at most eleven characters and
    // three spaces, 46 in all, so 64 bytes hold it with its terminator. The reserved field is left
    // out; the conversion test compares those bytes itself.
    char text[64];
    std::snprintf(text, sizeof text, "%u %d %d %d", record.flags, record.device, record.mode,
                  record.value);
    return text;
}

TEST(ScreenPreferencesRecord, ConvertsItsTwelveStoredBytes)
{
    // The swap codes must cover exactly the stored size. The copies below also take `sizeof
    // record` bytes from a twelve-byte array, so a record that grew would read past its end.
    EXPECT_EQ(byte_swap_program_size(screen_preferences_byte_swap.codes), 12);
    // flags 3, device 0, mode 2, value 300, two reserved bytes kept as they are
    unsigned char      stored[12] = {0, 0, 0, 3, 0, 0, 0, 2, 0x01, 0x2C, 0xAB, 0xCD};
    screen_preferences record;
    std::memcpy(&record, stored, sizeof record);
    // The stored bytes are big-endian: 0x01 0x2C is 1 × 256 + 44 = 300. The fields take 4 + 2 + 2
    // + 2 bytes, which puts the reserved pair at offset 10, where it must still read 0xAB 0xCD
    // because a swap would turn it round.
    byte_swap_data(screen_preferences_byte_swap.name, &record, sizeof record, 1,
                   screen_preferences_byte_swap.codes);
    EXPECT_EQ(describe(record), "3 0 2 300");
    EXPECT_EQ(std::memcmp(reinterpret_cast<const unsigned char*>(&record) + 10, stored + 10, 2),
              0);
}

TEST(Screen, TheSoftwareDeviceOffersTheThreeInterfaceSizes)
{
    temporary_folder       home;
    // What the body finds comes back as its returned string. The exit status is asserted first,
    // with the program's error output as the message, because after a failed start the string
    // would tell nothing.
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        std::string          text;
        const screen_device* device = get_screen_device(0);
        text += std::string(device->name) + "\n" + describe_modes(device);
        // An index past the last device gives null, so this line adds text only if a second device
        // turned up.
        text += get_screen_device(1) ? "a second device\n" : "";
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "Software X11 Screen\n"
                                  "640x480 flags 1 70 Hz\n"
                                  "800x600 flags 0 70 Hz\n"
                                  "1024x768 flags 0 70 Hz\n");
    EXPECT_NE(result.standard_error.find("Scanning for software devices...\n\tFound 1 to use\n"),
              std::string::npos)
        << result.standard_error;
}

TEST(Screen, PreferencesOutsideTheDevicesOrTheValueRangeAreReplacedByTheDefaults)
{
    // The accepted range of `value` ends at 341, since 342 is refused; at the lower end 128 passes
    // and 100 does not. One bad field is enough to replace the whole record: flags 1 become 3 even
    // where only the mode was wrong.
    const struct
    {
        screen_preferences stored;
        bool               valid;
        std::string        kept;
    } cases[] = {
        {{1, 0, 2, 300, 0}, true, "1 0 2 300"},
        {{0, 0, 0, 128, 0}, true, "0 0 0 128"},
        {{0, 0, 1, 341, 0}, true, "0 0 1 341"},
        {{1, 1, 0, 256, 0}, false, "3 0 0 256"},  // no second device
        {{1, 0, 3, 256, 0}, false, "3 0 0 256"},  // no fourth mode
        {{1, 0, -1, 256, 0}, false, "3 0 0 256"},
        {{1, 0, 0, 100, 0}, false, "3 0 0 256"},
        {{1, 0, 0, 342, 0}, false, "3 0 0 256"},
    };
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [&] {
        std::string text;
        for (const auto& c : cases) {
            // Validation rewrites the record in place, so each case works on a copy and the text
            // shows both the answer and what was left in the record. A valid record must come
            // through unchanged.
            screen_preferences record = c.stored;
            bool               valid = validate_screen_preferences(&record);
            text += (valid ? "valid " : "invalid ") + describe(record) + "\n";
        }
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    std::string expected;
    for (const auto& c : cases)
        expected += (c.valid ? "valid " : "invalid ") + c.kept + "\n";
    EXPECT_EQ(result.body_result, expected);
}

TEST(Screen, ModesSetTheSizeClassAndHalfResolutionHalvesTheWorldView)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        std::string     text;
        screen_globals* screen = get_screen_globals();
        // The order matters: -1 comes last and falls back to 640 x 480, the size on which the two
        // view rectangles below are then measured.
        for (int16_t mode : {1, 2, -1}) {
            set_screen_device_and_mode(mode == -1 ? -1 : 0, mode);
            text += std::to_string(screen->width) + "x" + std::to_string(screen->height) +
                    " class " + std::to_string(screen->size_class) + "\n";
        }
        rectangle2d view;
        screen->flags = screen_full_resolution;
        get_world_view_buffer_rectangle(&view);
        text += std::to_string(view.top) + " " + std::to_string(view.left) + " " +
                std::to_string(view.bottom) + " " + std::to_string(view.right) + "\n";
        // Without the full resolution flag the world is drawn into the bottom right quarter of the
        // buffer: the top moves to 480 / 2 = 240 and the left to 640 / 2 = 320, while the bottom
        // and right stay.
        screen->flags = 0;
        get_world_view_buffer_rectangle(&view);
        text += std::to_string(view.top) + " " + std::to_string(view.left) + " " +
                std::to_string(view.bottom) + " " + std::to_string(view.right) + "\n";
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "800x600 class 1\n"
                                  "1024x768 class 2\n"
                                  "640x480 class 0\n"
                                  "0 0 480 640\n"
                                  "240 320 480 640\n");
}


TEST(ScreenPixelFormat, FollowsTheLayoutOfTheDisplaysPixels)
{
    const char* warning_24 = "You are running a 24 bpp display. If possible, try to switch either "
                             "to a\n16bpp or 32bpp display to drastically improve game "
                             "performance.\n";
    const char* warning_8 = "You are running a 8 bpp display. If possible, try to switch either "
                            "to a\n16bpp or 32bpp display to drastically improve game "
                            "performance.\n";
    // Of the two-byte layouts only 5-6-5 is recognised as itself; 4-4-4 and 6-5-5 are both drawn
    // as 5-5-5. With 24 bits it is the bytes that decide: three give the warning, four do not. An
    // 8-bit display still gets a format, 5-6-5, along with its warning.
    const struct
    {
        const char*         name;
        display_information display;
        int16_t             format;
        const char*         warning;
    } cases[] = {
        {"5-6-5", display_565, pixel_format_16_565, ""},
        {"5-5-5 told as 15 bits", display_555, pixel_format_16_555, ""},
        {"4-4-4 in 16 bits", desktop(12, 2, 0x0F00, 0x00F0, 0x000F), pixel_format_16_555, ""},
        {"6-5-5 in 16 bits", desktop(16, 2, 0xFC00, 0x03E0, 0x001F), pixel_format_16_555, ""},
        {"24 bits in 3 bytes", desktop(24, 3, 0xFF0000, 0xFF00, 0xFF), pixel_format_32, warning_24},
        {"24 bits in 4 bytes", display_xrgb, pixel_format_32, ""},
        {"32 bits", desktop(32, 4, 0xFF0000, 0xFF00, 0xFF), pixel_format_32, ""},
        {"8 bits", desktop(8, 1, 0xE0, 0x1C, 0x03), pixel_format_16_565, warning_8},
    };
    for (const auto& c : cases) {
        // Capture starts afresh for each case, so one case's warning cannot be counted for the
        // next. Comparing with an empty string also proves that the ordinary layouts print nothing
        // at all.
        testing::internal::CaptureStderr();
        int16_t format = choose_pixel_format(&c.display);
        EXPECT_EQ(format, c.format) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.name;
    }
}

TEST(Screen, TheDemoInstallationHasTheWindowIcon)
{
    SDL_Surface* icon = SDL_LoadBMP((get_demo_installation() + "/icon.bmp").c_str());
    // `SDL_LoadBMP` answers null on failure, so this has to stop the test before the size is read
    // through the pointer.
    ASSERT_NE(icon, nullptr) << SDL_GetError();
    EXPECT_EQ(icon->w, 32);
    EXPECT_EQ(icon->h, 32);
    SDL_FreeSurface(icon);
}

TEST(Screen, ListedSizesBecomeModesAndThoseNoSizeClassFitsAreUnusable)
{
    temporary_folder       home;
    // Three of the six sizes never become modes: 40000 is too wide, 0 x 0 is empty and -600 is
    // negative. 320 x 200 stays in the list, marked by flags 2, so the modes after it keep their
    // places and 640 x 480 has index 1.
    started_program_result result = run_on_display(
        listing({{320, 200}, {640, 480}, {40000, 480}, {0, 0}, {1280, 1024}, {800, -600}}),
        home.path(), [] {
            std::string        text = describe_modes(get_screen_device(0));
            // Device 0, mode 0 and value 256 are all within range, so only the unusable size can
            // get this record refused. The default then names mode 1, the first usable one,
            // instead of the usual 0.
            screen_preferences naming_320 = {1, 0, 0, 256, 0};
            text += validate_screen_preferences(&naming_320) ? "kept " : "replaced ";
            text += describe(naming_320) + "\n";
            return text;
        });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "320x200 flags 2 70 Hz\n"
                                  "640x480 flags 0 70 Hz\n"
                                  "1280x1024 flags 0 70 Hz\n"
                                  "replaced 3 0 1 256\n");
}

TEST(Screen, AModeOfNoClassSizeShowsTheLargestClassThatFitsCentred)
{
    temporary_folder       home;
    started_program_result result =
        run_on_display(listing({{640, 480}, {1280, 1024}}, display_xrgb), home.path(), [] {
            screen_globals* screen = get_screen_globals();
            screen->device_index = 0;
            screen->mode_index = 1;
            // The globals already name the wanted mode; the arguments are the device and mode
            // being left. A pair of -1 matches no mode, so the change is carried out in full. The
            // later tests pass a real pair to see what is kept.
            change_screen_mode(-1, -1);
            rectangle2d interface, view;
            get_interface_rectangle(&interface);
            get_world_view_rectangle(&view);
            save_screenshot();
            std::string shot = read_file("screen00.ppm");
            // Cutting before "255" leaves the magic number and the size. The screenshot has the
            // size of the class, 1024 x 768, not that of the 1280 x 1024 surface.
            return "class " + std::to_string(screen->size_class) + "\n" +
                   describe_rectangle(interface) + "\n" + describe_rectangle(view) + "\n" +
                   shot.substr(0, shot.find("255\n"));
        });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // Class 2 is 1024 x 768. The margins are (1280 - 1024) / 2 = 128 and (1024 - 768) / 2 = 128,
    // so the bottom is 128 + 768 = 896 and the right 128 + 1024 = 1152.
    EXPECT_EQ(result.body_result, "class 2\n"
                                  "128 128 896 1152\n"
                                  "128 128 896 1152\n"
                                  "P6\n1024 768\n");
}

TEST(Screen, WithoutAUsableModeTheProgramEndsWithStatus255)
{
    // The sizes out of range must be judged before they are narrowed: 70000 cut to 16 bits would
    // be 70000 - 65536 = 4464 and look like a good size. In the first case the layout is of no
    // account, since the query is refused.
    const struct
    {
        const char*         name;
        display_information display;
        bool                answers;
    } cases[] = {
        {"no answer", display_565, false},
        {"an empty list", listing({}), true},
        {"only sizes below 640 x 480", listing({{320, 200}, {512, 384}}), true},
        {"only sizes out of range", listing({{-640, 480}, {70000, 70000}}), true},
    };
    for (const auto& c : cases) {
        temporary_folder home;
        // The block runs in a process of its own, so the display set in it does not touch the
        // later cases. Status 3 is reached only when `start_program` returns, which makes a
        // program that starts without a usable mode fail the check for 255.
        EXPECT_EXIT(
            {
                fake_display = c.display;
                set_display_query_for_testing(c.answers ? answer_fake_display : refuse_display);
                start_program({"-s", "-c", "-w"}, home.path());
                std::_Exit(3);
            },
            testing::ExitedWithCode(255), "No valid screen devices were found!")
            << c.name;
    }
}

TEST(Screen, OddDepthsAndDesktopsStillGiveAUsableMode)
{
    // Neither a depth the format choice cannot know nor a desktop without size may stop the
    // program; each must still come to 640 x 480.
    const struct
    {
        const char*         name;
        display_information display;
    } cases[] = {
        {"zero depth", desktop(0, 0, 0, 0, 0)},
        {"huge depth", desktop(4096, 512, 0, 0, 0)},
        {"a zero desktop", desktop(16, 2, 0xF800, 0x07E0, 0x001F, 0, 0)},
    };
    for (const auto& c : cases) {
        temporary_folder       home;
        started_program_result result = run_on_display(c.display, home.path(), [] {
            rectangle2d  whole = {0, 0, 480, 640};
            bitmap_data* frame = get_screen_drawing_bitmap(&whole);
            // A missing bitmap is told as "none", so that the failure shows as a plain mismatch
            // with the case's name and not as a crash in the child.
            return frame ? std::to_string(frame->width) + "x" + std::to_string(frame->height)
                         : std::string("none");
        });
        EXPECT_EQ(result.exit_status, 0) << c.name << "\n" << result.standard_error;
        EXPECT_EQ(result.body_result, "640x480") << c.name;
    }
}

TEST(Screen, ASeventeenthDeviceIsRefusedWithAWarning)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        std::string   text;
        screen_device device = *get_screen_device(0);
        // The software device is already the first, so the counting starts at 2. Numbers 2 to 16
        // are accepted, fifteen plus signs, and number 17 is refused. Index 15 must then be the
        // last one that answers.
        for (int i = 2; i <= 17; i++)
            text += add_screen_device(&device) ? "+" : "refused";
        return text + (get_screen_device(15) && !get_screen_device(16) ? " 16 kept" : "");
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "+++++++++++++++refused 16 kept");
    EXPECT_NE(result.standard_error.find("Found too many screen devices!"), std::string::npos);
}

TEST(Screen, AModeChangeRemakesTheBitmapsTheGreyRampAndTheArtworkFormat)
{
    temporary_folder       home;
    started_program_result result = run_on_display(display_565, home.path(), [] {
        std::string text;
        // Each step reports the surface, the drawing bitmap and the artwork together, because all
        // three must change at once: artwork in another format than the bitmap would be drawn in
        // wrong colours. A missing bitmap shows as format -1.
        auto        note = [&text](const char* step) {
            rectangle2d  whole = {0, 0, 480, 640};
            bitmap_data* frame = get_screen_drawing_bitmap(&whole);
            int16_t      width, height;
            get_video_surface_size(&width, &height);
            text += std::string(step) + ": surface " + std::to_string(width) + "x" +
                    std::to_string(height) + " format " +
                    std::to_string(frame ? frame->pixel_format : -1) + " artwork " +
                    std::to_string(get_shapes_pixel_format()) + "\n";
        };
        note("start");
        const color_table* world = get_world_color_table();
        // The ramp spreads 0 to 65535 over 32 entries: entry 1 is 65535 / 31 = 2114 and entry 16
        // is 16 × 65535 / 31 = 33824, both rounded down. The last entry tells whether the rounding
        // adds up, since 31 × 2114 would be only 65534.
        text += "ramp " + std::to_string(world->count) + " " +
                std::to_string(world->colors[0].red) + " " +
                std::to_string(world->colors[1].green) + " " +
                std::to_string(world->colors[16].blue) + " " +
                std::to_string(world->colors[31].red) + " same " +
                std::to_string(std::memcmp(world, get_visible_color_table(), sizeof *world) == 0) +
                "\n";
        // The display changes under the running program. The next mode change asks again, and the
        // formats go from 1 to 2 with it.
        fake_display = display_xrgb;
        screen_globals* screen = get_screen_globals();
        screen->device_index = 0;
        screen->mode_index = 1;
        change_screen_mode(-1, -1);
        note("800 x 600 on a 32-bit display");
        SDL_Surface* surface = get_video_surface();
        screen->flags &= ~screen_full_resolution;
        // The pair passed is the one already in use, so only the resolution flag differs. That
        // needs no new surface, and the pointer must be the same as before.
        change_screen_mode(0, 1);
        text += get_video_surface() == surface ? "kept\n" : "remade\n";
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "start: surface 640x480 format 1 artwork 1\n"
                                  "ramp 32 0 2114 33824 65535 same 1\n"
                                  "800 x 600 on a 32-bit display: surface 800x600 format 2 "
                                  "artwork 2\n"
                                  "kept\n");
}

TEST(Screen, DrawingBitmapsFollowTheSurfacesRowsAndTheResolution)
{
    temporary_folder home;
    // 641 pixels of 2 bytes: SDL pads each row to 1284 bytes.
    started_program_result result =
        run_on_display(listing({{641, 481}}), home.path(), [] {
            std::string     text;
            SDL_Surface*    surface = get_video_surface();
            screen_globals* screen = get_screen_globals();
            screen->device_index = 0;
            screen->mode_index = 0;
            change_screen_mode(-1, -1);
            // A mode change can replace the surface, so a pointer taken earlier must not be used
            // after it. The pitch and the row offsets below are read through this one.
            surface = get_video_surface();
            text += "pitch " + std::to_string(surface->pitch) + "\n";
            rectangle2d  view = {80, 320, 480, 640};
            // Both resolutions must give the same size and the same rows for one rectangle; only
            // the half resolution flag, 256, differs. The bitmap is a window into the surface,
            // which is why its rows can be measured from `pixels`.
            for (uint32_t flags : {uint32_t{screen_full_resolution}, 0u}) {
                screen->flags = flags;
                bitmap_data* bitmap = get_world_drawing_bitmap(&view);
                auto* pixels = static_cast<uint8_t*>(surface->pixels);
                text += "flags " + std::to_string(bitmap->flags & bitmap_flag_half_resolution) +
                        " size " + std::to_string(bitmap->width) + "x" +
                        std::to_string(bitmap->height) + " rows";
                // Row 399 is the last of the view's 400 and lies on surface row 479: 479 × 1284 +
                // 640 = 615676. A bitmap that took 1282 bytes a row would already be off at row 1.
                for (int32_t row : {0, 1, 399})
                    text += " " + std::to_string(bitmap_row_address(bitmap, row) - pixels);
                text += "\n";
            }
            return text;
        });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // Row r of the view starts at (80 + r) × 1284 + 320 × 2.
    EXPECT_EQ(result.body_result, "pitch 1284\n"
                                  "flags 0 size 320x400 rows 103360 104644 615676\n"
                                  "flags 256 size 320x400 rows 103360 104644 615676\n");
}

TEST(Screen, FullScreenScalesByTheLargestWholeFactorAndMapsTheMouseBack)
{
    temporary_folder       home;
    // 1920 / 640 is 3 but 1080 / 480 is only 2.25, so the factor is 2. The picture is 1280 x 960
    // and starts at ((1920 - 1280) / 2, (1080 - 960) / 2) = (320, 60).
    started_program_result result = run_on_display(
        desktop(24, 4, 0xFF0000, 0xFF00, 0xFF, 1920, 1080), home.path(),
        [] {
            std::string text;
            auto        mouse = [&text] {
                int16_t x, y;
                get_mouse_position(&x, &y);
                text += std::to_string(x) + " " + std::to_string(y) + "\n";
            };
            // One pixel inside the picture's corner: (321 - 320) / 2 and (61 - 60) / 2 both round
            // down to 0.
            push_mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 321, 61);
            mouse();
            // Beyond the picture's right and bottom edges. The sums give 790 and 505, which are
            // held to the last pixel, 639 and 479.
            push_mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1900, 1070);
            mouse();
            // Setting the position takes picture coordinates, not desktop ones, so reading it back
            // must give the same numbers despite the scale and the margins.
            set_mouse_position(100, 50);
            mouse();
            return text;
        },
        {"-s", "-c"});
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "0 0\n639 479\n100 50\n");
}

// Filled by the observer in the order of the presentations and emptied by `describe_presented`, so
// each description covers only what happened since the one before.
std::vector<rectangle2d> presented;

void record_presentation(const rectangle2d* rectangle)
{
    // The rectangle is copied, as nothing says how long the caller's lives.
    presented.push_back(*rectangle);
}

std::string describe_presented()
{
    std::string text;
    for (const rectangle2d& r : presented)
        text += "[" + describe_rectangle(r) + "]";
    presented.clear();
    return text;
}

TEST(Presentation, SameBitmapsDoubleInPlaceAndOthersPresent)
{
    temporary_folder       home;
    started_program_result result = run_on_display(display_xrgb, home.path(), [] {
        std::string  text;
        rectangle2d  whole = {0, 0, 480, 640};
        bitmap_data* frame = get_screen_drawing_bitmap(&whole);
        rectangle2d  half = {280, 320, 480, 640};
        rectangle2d  full = {80, 0, 480, 640};
        // Each source pixel gets a value of its own: y stands above the low twelve bits, which are
        // more than any x up to 639 needs. The largest, 479 × 4096 + 639, fits in 24 bits, so the
        // unused top byte plays no part.
        for (int32_t y = half.top; y < half.bottom; y++)
            for (int32_t x = half.left; x < half.right; x++)
                put_pixel(frame, x, y, static_cast<uint32_t>(y << 12 | x));
        set_presentation_observer_for_testing(record_presentation);
        // Source and destination are one bitmap and the destination covers the source, so a copy
        // in the wrong order would overwrite pixels before they are read. Nothing is presented,
        // which leaves the description empty.
        copy_drawing_bitmap_to_screen(frame, frame, &half, &full);
        text += "in place: " + describe_presented() + "\n";
        int32_t wrong = 0;
        // Every pixel is traced back to its source: (639, 479) comes from (320 + 319, 280 + 199),
        // which is itself, while (0, 80) comes from (320, 280). Each source pixel must fill a
        // block of two by two.
        for (int32_t y = full.top; y < full.bottom; y++)
            for (int32_t x = full.left; x < full.right; x++)
                wrong += get_pixel(frame, x, y) !=
                         static_cast<uint32_t>((280 + (y - 80) / 2) << 12 | (320 + x / 2));
        text += "wrong pixels " + std::to_string(wrong) + "\n";
        // Null for both bitmaps asks for the presentation itself, from the surface to the window.
        copy_drawing_bitmap_to_screen(nullptr, nullptr, &whole, &whole);
        text += "presented: " + describe_presented() + "\n";
        set_presentation_observer_for_testing(nullptr);
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "in place: \n"
                                  "wrong pixels 0\n"
                                  "presented: [0 0 480 640]\n");
}

bool network_game_running_for_testing()
{
    return true;
}

TEST(Presentation, AnUncoveredWindowIsPresentedWholeAndAPausedOneNotAtAll)
{
    temporary_folder       home;
    started_program_result result = run_on_display(display_xrgb, home.path(), [] {
        std::string text;
        // The shell has to be ready before the pump hands it window events, and the observer has
        // to be in place before the pump runs, or the presentation of the uncovered window would
        // go unrecorded.
        initialize_game_shell();
        set_presentation_observer_for_testing(record_presentation);
        SDL_Event exposed = {};
        exposed.type = SDL_WINDOWEVENT;
        exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
        SDL_PushEvent(&exposed);
        process_system_events();
        text += "exposed: " + describe_presented() + "\n";

        // In a network game a lost focus pauses without waiting in the pump.
        shell_neighbour_procedures neighbours = {};
        // The table is zeroed but for this one procedure, whose answer makes the shell take a
        // network game to be running.
        neighbours.network_game_running = network_game_running_for_testing;
        set_shell_neighbour_procedures(&neighbours);
        SDL_Event lost = exposed;
        lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        SDL_PushEvent(&lost);
        process_system_events();
        rectangle2d whole = {0, 0, 480, 640};
        // A paused program must give time back instead of spinning through its frames, so the call
        // that presents nothing is expected to take at least 15 ms. The steady clock keeps a
        // change of the system time out of the measurement.
        auto        start = std::chrono::steady_clock::now();
        copy_drawing_bitmap_to_screen(nullptr, nullptr, &whole, &whole);
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
        text += std::string(system_is_paused() ? "paused" : "running") + ": " +
                describe_presented() + (waited >= 15 ? " waited\n" : " did not wait\n");
        set_presentation_observer_for_testing(nullptr);
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // The two spaces after "paused:" enclose the empty list of presentations.
    EXPECT_EQ(result.body_result, "exposed: [0 0 480 640]\n"
                                  "paused:  waited\n");
}

uint32_t stepped_clock_now = 0;

// Every frame takes 10 ms.
uint32_t stepped_clock()
{
    // Time moves with each reading and not with real time, so the expected rate holds only while
    // the overlay reads the clock once a frame.
    return stepped_clock_now += 10;
}

uint32_t frozen_clock()
{
    // The value does not matter, only that two readings never differ: the time over any number of
    // frames is then zero, and no rate can be made of it.
    return 5000;
}

std::vector<std::string> overlay_lines;

void record_overlay_line(const char* text, int32_t length, int32_t, int32_t, bool)
{
    // The text is taken by its length and not up to a terminator. The place and the flag are
    // ignored here; where the line stands is checked from the pixels.
    overlay_lines.emplace_back(text, static_cast<size_t>(length));
}

TEST(FrameRateOverlay, ShowsDashesForTwentyFramesThenTheRateOverThem)
{
    temporary_folder       home;
    started_program_result result = run_on_display(display_xrgb, home.path(), [] {
        std::string text;
        begin_string_definitions();
        // The fonts are set up before the index is looked up, and the index is handed to the
        // overlay before the first frame is drawn.
        initialize_fonts_for_new_map();
        int16_t font = get_font_index('smal');
        set_frame_rate_font_for_testing(font);
        set_frame_rate_clock_for_testing(stepped_clock);
        set_text_line_observer_for_testing(record_overlay_line);
        rectangle2d  whole = {0, 0, 480, 640};
        render_view  view = {};
        view.destination = get_world_drawing_bitmap(&whole);
        auto frames = [&](int count) {
            // Clearing first makes the result cover just these frames. With the display switched
            // off no line is recorded and the result is empty.
            overlay_lines.clear();
            for (int i = 0; i < count; i++)
                draw_debug_overlay(&view);
            std::string lines;
            for (const std::string& line : overlay_lines)
                lines += (lines.empty() ? "" : ",") + line;
            return lines;
        };
        text += "off: [" + frames(3) + "]\n";
        toggle_frame_rate_display();
        std::string dashes = "--";
        // One "--" to begin with and nineteen more make the twenty lines that have no full history
        // behind them.
        for (int i = 1; i < 20; i++)
            dashes += ",--";
        text += "first 20 all dashes: " + std::to_string(frames(20) == dashes) + "\n";
        // Twenty frames of 10 ms take 200 ms, and 20 / 0.2 s gives 100.00.
        text += "21st: " + frames(1) + "\n";
        // The pair is the current one, so the surface stays and the view's bitmap can still be
        // drawn into. The frame history starts again all the same, which the dashes show.
        change_screen_mode(get_screen_globals()->device_index, get_screen_globals()->mode_index);
        text += "after a mode change: " + frames(1) + "\n";
        set_frame_rate_clock_for_testing(frozen_clock);
        // These twenty frames push the reading made on the stepped clock out of the history. The
        // next frame then spans no time at all and must show dashes instead of dividing by zero.
        frames(20);
        text += "no time: " + frames(1) + "\n";

        // The text stands in white (grey where a glyph's edge covers a pixel
        // in part) at the right edge of the black view.
        int32_t white = 0, leftmost = 640, other = 0;
        for (int32_t y = 0; y < 480; y++)
            for (int32_t x = 0; x < 640; x++) {
                // The top byte is masked away because it carries no colour. After that, shifting
                // by 16 leaves red alone, and a pixel is grey when all three channels agree.
                uint32_t pixel = get_pixel(view.destination, x, y) & 0xFFFFFF;
                bool     grey = (pixel & 0xFF) == ((pixel >> 8) & 0xFF) &&
                            (pixel & 0xFF) == (pixel >> 16);
                if (pixel != 0 && grey) {
                    white++;
                    leftmost = std::min(leftmost, x);
                } else if (pixel != 0) {
                    other++;
                }
            }
        // `leftmost` starts at 640 and would pass for "beyond 560" with nothing drawn, so the
        // white pixels are counted and judged separately.
        text += "white " + std::string(white > 5 ? "drawn" : "missing") + ", from x " +
                std::string(leftmost > 560 ? "beyond 560" : std::to_string(leftmost)) +
                ", coloured " + std::to_string(other) + "\n";
        // The clock, the observer and the font are all put back, so that nothing the program still
        // draws before it ends goes through the test's hooks.
        set_text_line_observer_for_testing(nullptr);
        set_frame_rate_clock_for_testing(nullptr);
        set_frame_rate_font_for_testing(-1);
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "off: []\n"
                                  "first 20 all dashes: 1\n"
                                  "21st: 100.00 fps\n"
                                  "after a mode change: --\n"
                                  "no time: --\n"
                                  "white drawn, from x beyond 560, coloured 0\n");
}

// The two empty procedures only fill places in the lists; their signatures are what the two kinds
// of callback require.
void do_nothing_in_view(render_view*) {}
void add_nothing_to_scene(render_view*, render_visible_region*, render_node_list*) {}

TEST(RenderCallbacks, AreKeptInDescendingPriorityAndRefusedPastTheirCapacity)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        std::string text;
        int16_t     count;
        // Seven callbacks are there at start-up and the list holds eight, so of the seven added
        // below only the first, priority 2, finds a place.
        const post_render_callback* post = get_post_render_callbacks(&count);
        text += "at start-up:";
        for (int16_t i = 0; i < count; i++)
            text += " " + std::to_string(post[i].priority) +
                    (post[i].procedure == draw_debug_overlay ? " overlay" : "");
        text += "\n";
        for (int32_t priority : {2, 2, 1, 1, 0, 7, 3})
            text += add_post_render_callback(priority, do_nothing_in_view) ? "+" : "refused";
        // The list and its count are fetched again, since `count` is the caller's own variable and
        // still holds the number from before the additions.
        post = get_post_render_callbacks(&count);
        text += "\npost-render:";
        for (int16_t i = 0; i < count; i++)
            text += " " + std::to_string(post[i].priority);
        text += "\n";
        // 7 and 17 share no factor, so the priorities run through each of -8 to 8 once in a
        // scattered order: -8, -1, 6, -4 and so on. Added in rising or falling order they would
        // not show whether the list sorts.
        for (int32_t priority = 0; priority < 17; priority++)
            text += add_scene_build_callback((priority * 7) % 17 - 8, add_nothing_to_scene)
                        ? "+"
                        : "refused";
        const scene_build_callback* scene = get_scene_build_callbacks(&count);
        bool descending = true;
        // Neighbours may be equal; it is enough that no entry stands before one of higher
        // priority.
        for (int16_t i = 1; i < count; i++)
            descending &= scene[i - 1].priority >= scene[i].priority;
        // The refusals must also leave a pending error behind. Sixteen places less the two already
        // taken accept fourteen, and the last three are refused.
        text += "\nscene-build: " + std::to_string(count) + (descending ? " descending" : "") +
                "\n" + (get_pending_error_kind() == error_array_full ? "reported\n" : "");
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result,
              // 2: the game status and the messages, 1: debug circles and
              // the overhead map, 0: the facing arrow
              "at start-up: 100 overlay 2 2 1 1 0 -500\n"
              "+refusedrefusedrefusedrefusedrefusedrefused\n"
              "post-render: 100 2 2 2 1 1 0 -500\n"
              // the drag box and the weather's particles took a place each
              "++++++++++++++refusedrefusedrefused\n"
              "scene-build: 16 descending\n"
              "reported\n");
}

// Gives the first `count` bytes after the header as decimal numbers, then the number of all bytes
// after it. A file with another header gives its first sixteen bytes instead, so a failed
// comparison shows what was written.
std::string screenshot_bytes(const std::string& path, size_t count)
{
    std::string file = read_file(path);
    const std::string header = "P6\n640 480\n255\n";
    if (file.compare(0, header.size(), header) != 0)
        return "header " + file.substr(0, 16);
    std::string text;
    for (size_t i = 0; i < count && header.size() + i < file.size(); i++)
        text += std::to_string(static_cast<uint8_t>(file[header.size() + i])) + " ";
    return text + "of " + std::to_string(file.size() - header.size());
}

TEST(Screenshots, WriteTheSurfacesPixelsOfEachFormat)
{
    // Each channel is shifted up to eight bits with zeros below, so full red of five bits gives 31
    // × 8 = 248 and not 255. In 5-6-5 the second pixel gives 2 × 8 = 16, 17 × 4 = 68 and 20 × 8 =
    // 160. The total is 640 × 480 × 3 = 921600.
    const struct
    {
        const char*         name;
        display_information display;
        uint32_t            first, second;
        const char*         bytes;
    } cases[] = {
        // 0xFFFF; 0x1234 = red 00010, green 010001, blue 10100
        {"5-6-5", display_565, 0xFFFF, 0x1234, "248 252 248 16 68 160 of 921600"},
        // 0x7FFF; 0x1234 = red 00100, green 10001, blue 10100
        {"5-5-5", display_555, 0x7FFF, 0x1234, "248 248 248 32 136 160 of 921600"},
        {"32-bit", display_xrgb, 0x00123456, 0x00FEDCBA, "18 52 86 254 220 186 of 921600"},
    };
    for (const auto& c : cases) {
        temporary_folder       home;
        started_program_result result = run_on_display(c.display, home.path(), [&c] {
            rectangle2d  whole = {0, 0, 480, 640};
            bitmap_data* frame = get_screen_drawing_bitmap(&whole);
            // The pixels go into the drawing bitmap and nothing is presented before the
            // screenshot, so the file must have been made from the surface and not from the
            // window.
            put_pixel(frame, 0, 0, c.first);
            put_pixel(frame, 1, 0, c.second);
            save_screenshot();
            return std::string();
        });
        ASSERT_EQ(result.exit_status, 0) << c.name << result.standard_error;
        EXPECT_EQ(screenshot_bytes(user_directory(home) + "/screen00.ppm", 6), c.bytes) << c.name;
    }
}

TEST(Screenshots, TakeTheFirstFreeNumberAndNeverWriteThroughALink)
{
    temporary_folder       home;
    std::string            victim = home.join("victim");
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [&] {
        std::string text;
        // The first eight digits show which low numbers are taken, and the count covers all
        // hundred. A link counts as taken even when its target is missing.
        auto        listing = [] {
            std::string names;
            for (int n = 0; n < 100; n++) {
                char name[32];
                std::snprintf(name, sizeof name, "screen%02d.ppm", n);
                names += file_exists(name) ? "1" : "0";
            }
            return names.substr(0, 8) + " " + std::to_string(std::count(names.begin(), names.end(), '1'));
        };
        // Opening for writing and closing at once leaves empty files. Number 2 is passed over here
        // and becomes a link to a file that does not exist, so the first free number is 5.
        for (const char* name : {"screen00.ppm", "screen01.ppm", "screen03.ppm", "screen04.ppm"})
            std::fclose(std::fopen(name, "w"));
        if (symlink(victim.c_str(), "screen02.ppm") != 0)
            return std::string("no link");
        save_screenshot();
        text += listing() + "\n";
        // With 6 to 99 filled as well no number is left. The second screenshot must then write
        // nothing: the count stays at 100 and "screen99.ppm" keeps its 0 bytes.
        for (int n = 6; n < 100; n++) {
            char name[32];
            std::snprintf(name, sizeof name, "screen%02d.ppm", n);
            std::fclose(std::fopen(name, "w"));
        }
        save_screenshot();
        text += listing() + " " + std::to_string(read_file("screen99.ppm").size()) + "\n";
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "11111100 6\n"
                                  "11111111 100 0\n");
    // Opening the link for writing would have created its target, so the target's absence shows
    // that the link was not followed.
    EXPECT_FALSE(file_exists(victim));
    EXPECT_EQ(read_file(user_directory(home) + "/screen05.ppm").substr(0, 15),
              "P6\n640 480\n255\n");
}


// ---- The whole program draws, presents and saves a test card ----

struct card_color
{
    uint32_t red, green, blue;
};

// Gradients across and down, and a chequer in blue, so that a swapped
// channel, a shifted row or a lost bit shows.
card_color get_card_color(int32_t x, int32_t y)
{
    // Dividing by 639 and 479, the last column and row, makes both gradients run from exactly 0 to
    // 255. The chequer's squares are 80 by 60 pixels: the one at (0, 0) is 0x20 and the one at
    // (80, 0) is 0xFF. Blue is never 0, so a pixel left black shows as a difference.
    return {static_cast<uint32_t>(x * 255 / 639), static_cast<uint32_t>(y * 255 / 479),
            (x / 80 + y / 60) % 2 ? 0xFFu : 0x20u};
}

uint32_t encode_card_pixel(int16_t format, card_color c)
{
    // Channels must be at most 255, or they would spill into their neighbours. White becomes 31 <<
    // 11 | 63 << 5 | 31 = 0xFFFF in 5-6-5 and 0x7FFF in 5-5-5.
    switch (format) {
    case pixel_format_16_565: return (c.red >> 3) << 11 | (c.green >> 2) << 5 | c.blue >> 3;
    case pixel_format_16_555: return (c.red >> 3) << 10 | (c.green >> 3) << 5 | c.blue >> 3;
    default: return c.red << 16 | c.green << 8 | c.blue;
    }
}

// What a screenshot keeps of the card's colour.
card_color reduce_card_color(int16_t format, card_color c)
{
    // The masks clear the same low bits that `encode_card_pixel` shifts out, so 255 is expected
    // back as 248, or as 252 for six-bit green. The two functions must be changed together.
    switch (format) {
    case pixel_format_16_565: return {c.red & 0xF8, c.green & 0xFC, c.blue & 0xF8};
    case pixel_format_16_555: return {c.red & 0xF8, c.green & 0xF8, c.blue & 0xF8};
    default: return c;
    }
}

// Draws the card into the screen drawing bitmap, presents it and presses
// Print through the event pump; answers the pixel format.
int16_t draw_and_print_card()
{
    initialize_game_shell();
    rectangle2d  whole = {0, 0, 480, 640};
    bitmap_data* frame = get_screen_drawing_bitmap(&whole);
    // -1 is no format of the card's, so the caller's comparison with the expected format fails.
    if (!frame)
        return -1;
    for (int32_t y = 0; y < 480; y++)
        for (int32_t x = 0; x < 640; x++)
            put_pixel(frame, x, y, encode_card_pixel(frame->pixel_format, get_card_color(x, y)));
    // The card is presented before the key is pressed, so both the window and the screenshot hold
    // it when the pump returns.
    copy_drawing_bitmap_to_screen(nullptr, nullptr, &whole, &whole);
    push_key(SDL_KEYDOWN, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN);
    // The release follows the press so that the key is not left held. Both wait in the queue until
    // the pump below handles them.
    push_key(SDL_KEYUP, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN);
    process_system_events();
    return frame->pixel_format;
}

// The number of the card's pixels the screenshot holds otherwise.
int32_t count_screenshot_differences(const std::string& path, int16_t format)
{
    std::string       file = read_file(path);
    const std::string header = "P6\n640 480\n255\n";
    // The exact size is demanded, 15 + 921600 bytes, so the loop below cannot run past the end of
    // the data. A wrong size or header gives -1, which no count of differences can equal.
    if (file.size() != header.size() + 640 * 480 * 3 || file.compare(0, header.size(), header))
        return -1;
    const auto* pixel = reinterpret_cast<const uint8_t*>(file.data() + header.size());
    int32_t     differences = 0;
    for (int32_t y = 0; y < 480; y++)
        for (int32_t x = 0; x < 640; x++, pixel += 3) {
            card_color c = reduce_card_color(format, get_card_color(x, y));
            // The three comparisons are joined first, so a pixel counts once however many of its
            // channels differ.
            differences += pixel[0] != c.red || pixel[1] != c.green || pixel[2] != c.blue;
        }
    return differences;
}

// The last frame the dummy driver saved in the folder, or "".
std::string find_last_saved_frame(const std::string& folder)
{
    std::string last;
    if (DIR* directory = opendir(folder.c_str())) {
        // Entries come in no set order, so the largest name is kept. SDL pads the frame number in
        // the name with zeros, which makes the largest name the latest frame of a window.
        while (dirent* entry = readdir(directory)) {
            std::string name = entry->d_name;
            if (name.rfind("SDL_window", 0) == 0 && name > last)
                last = name;
        }
        closedir(directory);
    }
    return last.empty() ? last : folder + "/" + last;
}

// The card drawn and printed by the program started with SDL's dummy driver
// saving every frame it receives into the per-user directory; on the fake
// display unless it is null.
void run_card_program(const std::vector<std::string>& arguments, const temporary_folder& home,
                      const display_information* display)
{
    started_program_result result = run_in_started_program(
        arguments, home.path(), [] { return std::to_string(draw_and_print_card()); },
        [display] {
            // The variable is set before start-up because SDL has to find it when it opens its
            // video driver. Without a fake display the program takes what the dummy driver itself
            // reports.
            setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
            if (display) {
                fake_display = *display;
                set_display_query_for_testing(answer_fake_display);
            }
        });
    // An assertion that fails here leaves only this function, and the calling test goes on to
    // compare the saved frame.
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    ASSERT_EQ(result.body_result, std::to_string(pixel_format_32));
    EXPECT_EQ(count_screenshot_differences(user_directory(home) + "/screen00.ppm",
                                           pixel_format_32),
              0);
}

// The pixels of the last frame SDL received that differ from wanted(x, y);
// -1 without a frame of that size.
int32_t count_saved_frame_differences(const temporary_folder& home, int32_t width, int32_t height,
                                      const std::function<card_color(int32_t, int32_t)>& wanted)
{
    std::string  path = find_last_saved_frame(user_directory(home));
    SDL_Surface* frame = path.empty() ? nullptr : SDL_LoadBMP(path.c_str());
    if (!frame || frame->w != width || frame->h != height) {
        // `SDL_FreeSurface` accepts null, so one path serves both a missing frame and one of the
        // wrong size.
        SDL_FreeSurface(frame);
        return -1;
    }
    int32_t differences = 0;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            // Saved frames may have three bytes a pixel, so the value starts at zero and only the
            // bytes there are get copied in. Rows are found by the pitch, which may be larger than
            // the width needs.
            uint32_t pixel = 0;
            std::memcpy(&pixel,
                        static_cast<uint8_t*>(frame->pixels) + y * frame->pitch +
                            x * frame->format->BytesPerPixel,
                        frame->format->BytesPerPixel);
            uint8_t    red, green, blue;
            card_color c = wanted(x, y);
            // SDL takes the channels apart by the frame's own format, so the order in which the
            // file keeps them does not matter.
            SDL_GetRGB(pixel, frame->format, &red, &green, &blue);
            differences += red != c.red || green != c.green || blue != c.blue;
        }
    SDL_FreeSurface(frame);
    return differences;
}

TEST(ScreenProgram, HeadlessTheCardReachesTheScreenshotAndTheWindow)
{
    temporary_folder home;
    run_card_program({"-s", "-c", "-w"}, home, nullptr);
    EXPECT_EQ(count_saved_frame_differences(home, 640, 480, get_card_color), 0);
}

// Full screen on a desktop of 1300 x 1000: the 640 x 480 picture doubled at
// (10, 20) with black around it. The dummy driver's window keeps 1024 x 768,
// so the frame SDL receives shows the top left of that.
TEST(ScreenProgram, FullScreenShowsThePictureDoubledAndCentredOnBlack)
{
    temporary_folder home;
    // Twice 640 x 480 is 1280 x 960, which leaves (1300 - 1280) / 2 = 10 at the sides and (1000 -
    // 960) / 2 = 20 above and below. The last pixel compared, (1023, 767), still lies in the
    // picture, so only the left and top borders are tested.
    const display_information wide = desktop(24, 4, 0xFF0000, 0xFF00, 0xFF, 1300, 1000);
    run_card_program({"-s", "-c"}, home, &wide);
    EXPECT_EQ(count_saved_frame_differences(home, 1024, 768,
                                            [](int32_t x, int32_t y) {
                                                return x < 10 || y < 20
                                                           ? card_color{0, 0, 0}
                                                           : get_card_color((x - 10) / 2,
                                                                            (y - 20) / 2);
                                            }),
              0);
}

int32_t channel_shift(unsigned long mask)
{
    int32_t shift = 0;
    // The test for zero ends the loop for an empty mask, which would otherwise never show a set
    // bit. For 0x07E0 the answer is 5.
    while (mask && !(mask & 1)) {
        mask >>= 1;
        shift++;
    }
    return shift;
}

int32_t channel_width(unsigned long mask)
{
    int32_t width = 0;
    // Counts the set bits that follow each other from the lowest one, so 0x07E0 gives 6 and an
    // empty mask gives 0.
    for (mask >>= channel_shift(mask); mask & 1; mask >>= 1)
        width++;
    return width;
}

// The top five bits of a channel of the X server's pixel.
uint32_t top_five_bits(unsigned long pixel, unsigned long mask)
{
    // The channel must be at least five bits wide, as a narrower one would make the last shift
    // negative. Six-bit green loses one bit, 63 >> 1 = 31, and an eight-bit channel loses three.
    return static_cast<uint32_t>(((pixel & mask) >> channel_shift(mask)) >>
                                 (channel_width(mask) - 5));
}

// The card's pixels that the X server shows otherwise in the window, at five
// bits a channel; -1 when the picture cannot be had.
int32_t count_window_differences()
{
    SDL_SysWMinfo information;
    // SDL wants the version filled in before the call and answers false otherwise. The X11 members
    // used below have a meaning only when the program runs on the x11 driver.
    SDL_VERSION(&information.version);
    if (!SDL_GetWindowWMInfo(get_media_window(), &information))
        return -1;
    Display* display = information.info.x11.display;
    // Waits until the server has carried out the requests sent so far, so that the image holds the
    // presented picture and not an earlier state.
    XSync(display, False);
    XImage* image =
        XGetImage(display, information.info.x11.window, 0, 0, 640, 480, AllPlanes, ZPixmap);
    if (!image)
        return -1;
    int32_t differences = 0;
    for (int32_t y = 0; y < 480; y++)
        for (int32_t x = 0; x < 640; x++) {
            unsigned long pixel = XGetPixel(image, x, y);
            card_color    c = get_card_color(x, y);
            // Five bits is the most that the narrowest channels of the three depths keep, so the
            // card's colour is cut to its top five as well. One comparison then serves all the
            // servers.
            differences += top_five_bits(pixel, image->red_mask) != c.red >> 3 ||
                           top_five_bits(pixel, image->green_mask) != c.green >> 3 ||
                           top_five_bits(pixel, image->blue_mask) != c.blue >> 3;
        }
    XDestroyImage(image);
    return differences;
}

TEST(ScreenProgram, OnAnXServerOfEachDepthTheCardIsShownAndSaved)
{
    const struct
    {
        int     depth;
        int16_t format;
    } cases[] = {{16, pixel_format_16_565}, {15, pixel_format_16_555}, {24, pixel_format_32}};
    for (const auto& c : cases) {
        // The server lives for one round of the loop and must be running before the program
        // connects to it. Each round has a new home as well, so the screenshot is number 0 again.
        xvfb_server server(c.depth);
        if (!server.started())
            GTEST_SKIP() << "Xvfb is not available";
        temporary_folder       home;
        started_program_result result = run_in_started_program(
            {"-s", "-c", "-w"}, home.path(),
            [] {
                int16_t format = draw_and_print_card();
                // The card is drawn in a statement of its own because the window must hold it
                // before it is read. The expected text is the format followed by 0 differences; -1
                // would mean that the window gave no picture.
                return std::to_string(format) + " " + std::to_string(count_window_differences());
            },
            [] { set_started_program_video_driver("x11"); });
        ASSERT_EQ(result.exit_status, 0) << c.depth << "\n" << result.standard_error;
        EXPECT_EQ(result.body_result, std::to_string(c.format) + " 0") << c.depth;
        EXPECT_EQ(count_screenshot_differences(user_directory(home) + "/screen00.ppm", c.format),
                  0)
            << c.depth;
        // None of the three depths may bring the warning about slow displays, not even the 24-bit
        // one, whose pixels take four bytes.
        EXPECT_EQ(result.standard_error.find("bpp display"), std::string::npos) << c.depth;
    }
}


TEST(ScreenProgram, AWindowAsLargeAsTheXScreenLosesItsFrameAndHoldsThePointer)
{
    xvfb_server server(24); // a 1024 x 768 screen
    if (!server.started())
        GTEST_SKIP() << "Xvfb is not available";
    temporary_folder       home;
    started_program_result result = run_in_started_program(
        {"-s", "-c", "-w"}, home.path(),
        [] {
            std::string text;
            auto        note = [&text](const char* step) {
                // The frame and the grab are noted side by side because they do not change
                // together: going back to 640 x 480 brings the frame back, but the pointer stays
                // grabbed.
                bool frameless = SDL_GetWindowFlags(get_media_window()) & SDL_WINDOW_BORDERLESS;
                text += std::string(step) + (frameless ? ": frameless" : ": framed") +
                        (get_input_grab() ? " grabbed\n" : " free\n");
            };
            note("640 x 480");
            screen_globals* screen = get_screen_globals();
            screen->device_index = 0;
            screen->mode_index = 2;
            change_screen_mode(-1, -1);
            note("1024 x 768");
            screen->mode_index = 0;
            // Mode 2 is passed as the one being left, so the change to mode 0 is seen as a real
            // one and the window is fitted anew.
            change_screen_mode(0, 2);
            note("640 x 480 again");
            return text;
        },
        [] { set_started_program_video_driver("x11"); });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "640 x 480: framed free\n"
                                  "1024 x 768: frameless grabbed\n"
                                  "640 x 480 again: framed grabbed\n");
}

} // namespace
