// The screen: its device list, the "screen preferences" record with its
// defaults and validation, modes and size classes, and where the world view
// lies in the drawing buffer.
#include "render/screen.h"

#include "support/started_program.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string describe(const screen_preferences& record)
{
    char text[64];
    std::snprintf(text, sizeof text, "%u %d %d %d", record.flags, record.device, record.mode,
                  record.value);
    return text;
}

TEST(ScreenPreferencesRecord, ConvertsItsTwelveStoredBytes)
{
    EXPECT_EQ(byte_swap_program_size(screen_preferences_byte_swap.codes), 12);
    // flags 3, device 0, mode 2, value 300, two reserved bytes kept as they are
    unsigned char      stored[12] = {0, 0, 0, 3, 0, 0, 0, 2, 0x01, 0x2C, 0xAB, 0xCD};
    screen_preferences record;
    std::memcpy(&record, stored, sizeof record);
    byte_swap_data(screen_preferences_byte_swap.name, &record, sizeof record, 1,
                   screen_preferences_byte_swap.codes);
    EXPECT_EQ(describe(record), "3 0 2 300");
    EXPECT_EQ(std::memcmp(reinterpret_cast<const unsigned char*>(&record) + 10, stored + 10, 2),
              0);
}

TEST(Screen, TheSoftwareDeviceOffersTheThreeInterfaceSizes)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        std::string          text;
        const screen_device* device = get_screen_device(0);
        text += std::string(device->name) + "\n";
        for (int16_t i = 0; i < device->mode_count; i++)
            text += std::to_string(device->modes[i].width) + "x" +
                    std::to_string(device->modes[i].height) + " flags " +
                    std::to_string(device->modes[i].flags) + " " +
                    std::to_string(device->modes[i].refresh_rate) + " Hz\n";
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

} // namespace
