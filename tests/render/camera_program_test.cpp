// The follow camera in the running program: the main menu's background game
// starts in follow mode and draws its first frames, the first before any
// view was built, with the camera following what it was offered; and in a
// replay on a real X server, F12 pressed through X sets the camera gliding
// after the armies and, pressed again, leaves it where it is.
#include "game/game_data.h"
#include "game/main_menu.h"
#include "game/recording.h"
#include "game/shell.h"
#include "interface/game_controls.h"
#include "interface/game_preferences.h"
#include "interface/input_controller_linux.h"
#include "interface/interface_messages.h"
#include "platform/media_layer.h"
#include "render/auto_camera.h"
#include "render/camera_modes.h"
#include "render/observer.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/window_dumps.h"
#include "support/xvfb_server.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"
#include "world/objects.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Enters the menu as the main loop does.
void open_main_menu()
{
    register_game_dialog_controls();
    initialize_game_shell();
    set_next_shell_state(shell_state_main_menu);
    apply_shell_state_changes();
}

// The "game" preference's validation turns the background game off; the
// test turns it back on before opening the menu.
TEST(FollowCameraProgram, TheMenusBackgroundGameFollowsItsUnitsFromTheFirstFrame)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        get_game_preferences()->flags &= ~game_preferences_no_background_game;
        open_main_menu();
        std::string text = "mode " + std::to_string(get_camera_mode()) + "\n";
        // The menu's map holds no units; a thrown object gives the camera
        // its first target before any view was built.
        object_placement placement = {};
        placement.definition_index = -1;
        placement.owner_kind = object_owner_scenery;
        placement.owner_index = -1;
        placement.scale = 256;
        placement.position = {8000, 8000, 600};
        placement.collection = -1;
        const int16_t thrown = create_object(&placement);
        object_data*  object = get_object(thrown);
        object->flags &= ~object_flag_no_shape;
        object->velocity = {20, 20, 30};
        object->camera_priority = 10;
        add_auto_camera_target(thrown);
        text += "view elevation " + std::to_string(get_observer_position()->view_elevation) + "\n";
        std::set<std::pair<int32_t, int32_t>> places;
        for (int32_t frame = 0; frame < 60; ++frame) {
            update_and_draw_frame(2, false);
            places.insert({get_observer_position()->location.x,
                           get_observer_position()->location.y});
        }
        text += std::string("active ") + (get_auto_camera_state()->active ? "yes" : "no") + "\n";
        text += std::string("moved ") + (places.size() > 1 ? "yes" : "no") + "\n";
        text += std::string("view built ") +
                (get_observer_position()->view_elevation != 0 ? "yes" : "no") + "\n";
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error.find("runtime error"), std::string::npos)
        << result.standard_error;
    EXPECT_EQ(result.body_result, "mode 4\nview elevation 0\nactive yes\nmoved yes\nview built yes\n")
        << result.standard_error;
}

// A film of the demo level with no commands, ten minutes long: its armies
// find each other by themselves. Its tag id, or NONE_TAG.
tag save_film_without_commands()
{
    game_setup setup = {};
    if (!setup_single_player_game(&setup, 'thkm'))
        return NONE_TAG;
    int32_t index = create_local_tag('reco', "camera film", recording_version);
    const uint8_t last_block[8] = {0, 0, 0, 1, // flags: the last block
                                   0, 0,       // no command bytes
                                   0, 0};      // no commands
    bool written = index != -1 &&
                   write_recording_header(&index, recording_kind_film, &setup, 30 * 600, 0, 0, 0) &&
                   tag_file_write(&index, sizeof(recording_header), sizeof last_block, last_block);
    close_local_tag_file();
    return written ? get_tag_id(index) : NONE_TAG;
}

// The shell's turns for the time given, as the main loop would run them.
void run_shell_for(std::chrono::milliseconds time)
{
    auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end)
        update_game_shell();
}

// The largest share (per mille) of pixels that differ between pictures of
// the window taken one after another, time apart, while the game runs: at
// most count pictures, fewer once a change above enough was seen; -1 when a
// picture could not be taken.
int32_t most_changed_per_mille(int32_t count, std::chrono::milliseconds apart, int32_t enough,
                               const std::string& folder)
{
    const char*           title = "Vosk II: Greyharrower";
    const std::string     path = folder + "/window.xwd";
    uint32_t              width = 0, height = 0;
    std::vector<uint32_t> before = read_dump_pixels(dump_named_window(title, path), &width, &height);
    int32_t               most = 0;
    for (int32_t taken = 1; taken < count && most <= enough; taken++) {
        run_shell_for(apart);
        std::vector<uint32_t> after = read_dump_pixels(dump_named_window(title, path), &width, &height);
        if (before.empty() || before.size() != after.size())
            return -1;
        size_t changed = 0;
        for (size_t i = 0; i < before.size(); i++)
            changed += before[i] != after[i];
        most = std::max(most, static_cast<int32_t>(changed * 1000 / before.size()));
        before = std::move(after);
    }
    return most;
}

// The change between two pictures two seconds apart while the camera holds
// still. Bombs going off (the chain at the start, or one the battle sets
// off) send shock waves that shake the camera for some seconds: the
// pictures wait for the shaking to end, and are taken again when it began
// between them.
int32_t measure_still_camera(const std::string& folder)
{
    int32_t changed = -1;
    for (int32_t attempt = 0; attempt < 3; attempt++) {
        const auto shaken_until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (is_camera_shaking() && std::chrono::steady_clock::now() < shaken_until)
            run_shell_for(std::chrono::milliseconds(100));
        changed = most_changed_per_mille(2, std::chrono::seconds(2), 1000, folder);
        if (!is_camera_shaking())
            break;
    }
    return changed;
}

// F12 typed through X, a press and a release, until the camera is in the
// mode wanted (at most twenty seconds). The game samples the keyboard 30
// times a second: on a loaded machine a quick tap may fall between two
// samples and a longer one be read twice, so the tap is repeated. Then
// "mode M, caption" when a caption was shown on the way.
std::string type_f12_for_mode(const std::string& display, int16_t wanted)
{
    const int32_t captions_before = get_caption_count();
    auto      end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (get_camera_mode() != wanted && std::chrono::steady_clock::now() < end) {
        if (!send_x_key_press(display, get_media_window(), XK_F12))
            return "no X key";
        run_shell_for(std::chrono::milliseconds(50));
        if (!send_x_key_release(display, get_media_window(), XK_F12))
            return "no X key";
        run_shell_for(std::chrono::milliseconds(300));
    }
    return "mode " + std::to_string(get_camera_mode()) +
           (get_caption_count() > captions_before ? ", caption" : ", no caption");
}

// A replay watched on a private X server: the player's camera holds still;
// F12 (allowed in a replay) shows its caption and the follow camera takes the
// view along after the armies, so pictures a few seconds apart show the
// ground shifted; F12 again stops it and the ground holds still, the armies
// moving on it alone.
TEST(FollowCameraProgram, F12InAReplayGlidesTheViewAfterTheArmiesAndAgainStopsIt)
{
    xvfb_server server;
    if (std::string missing = find_why_windows_cannot_be_dumped(server.started()); !missing.empty())
        GTEST_SKIP() << missing;
    std::string            display = server.display_name();
    temporary_folder       home;
    std::string            folder = home.path();
    started_program_result result = run_in_started_program(
        {"-s", "-c", "-w"}, home.path(),
        [display, folder] {
            open_main_menu_with_input();
            // What the film dialog does once a film is chosen; leaving the
            // menu must dispose its map once only, or the film is dropped
            // before its map loads.
            tag film = save_film_without_commands();
            if (film == NONE_TAG || !open_recording(film, get_game_setup(), true))
                return std::string("no film");
            set_next_shell_state(shell_state_game);
            run_shell_until_state(shell_state_game);
            run_shell_for(std::chrono::seconds(1));
            std::string text = "replay " + std::to_string(current_game_data->game_mode) + "\n";
            // Still: two pictures two seconds apart. Following: a picture
            // every two seconds until one shows the ground shifted; the
            // camera holds on a target that stands and turns about it every
            // ten seconds or so.
            const auto apart = std::chrono::seconds(2);
            text += "player's camera " + std::to_string(measure_still_camera(folder)) + "\n";
            text += "F12: " + type_f12_for_mode(display, camera_mode_follow) + "\n";
            text += "following " + std::to_string(most_changed_per_mille(12, apart, 300, folder)) + "\n";
            text += "F12: " + type_f12_for_mode(display, 0) + "\n";
            text += "stopped " + std::to_string(measure_still_camera(folder)) + "\n";
            enable_input_sampling(false);
            return text;
        },
        [] { set_started_program_video_driver("x11"); },
        // Half a minute of pictures, more on a loaded machine.
        180000);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    std::vector<std::string> lines = split_lines(result.body_result);
    ASSERT_EQ(lines.size(), 6u) << result.body_result << result.standard_error;
    EXPECT_EQ(lines[0], "replay 0");
    EXPECT_EQ(lines[2], "F12: mode 4, caption");
    EXPECT_EQ(lines[4], "F12: mode 0, caption");
    // Per mille of the window changed between pictures two seconds apart:
    // the armies alone change little of it, the ground shifting under a
    // moving camera most.
    auto changed = [&](size_t line) {
        return std::atoi(lines[line].substr(lines[line].rfind(' ') + 1).c_str());
    };
    EXPECT_GE(changed(1), 0) << result.body_result;
    EXPECT_LT(changed(1), 100) << result.body_result;
    EXPECT_GT(changed(3), 300) << result.body_result;
    EXPECT_GE(changed(5), 0) << result.body_result;
    EXPECT_LT(changed(5), 100) << result.body_result;
}

} // namespace
