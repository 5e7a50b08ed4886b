// The tutorial's opening in the running game under a private X server: the
// orbit key pressed once the first repeat check is due orbits the camera and
// is swallowed with a repeat check; the forward key answers "look around".
// Both verdicts run as type-17 commands, so the film replays to the same
// state in the headless driver.
#include "game/game_data.h"
#include "game/shell.h"
#include "interface/game_controls.h"
#include "interface/input_controller_linux.h"
#include "platform/media_layer.h"
#include "render/observer.h"
#include "units/monster_commands.h"
#include "support/child_process.h"
#include "support/demo_installation.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/xvfb_server.h"

#include <SDL.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The outcomes of the type-17 commands the game ran, in order.
std::string verdicts;

void watch_verdicts(const command_header* command, int32_t)
{
    if (command->type == monster_command_sniff)
        verdicts += reinterpret_cast<const uint8_t*>(command)[9] == sniff_outcome_match
                        ? " match"
                        : " repeat check";
}

// Shell turns 15 ms apart until the test holds, at most turns of them.
bool turn_until(const std::function<bool()>& done, int turns)
{
    for (int turn = 0; turn < turns && !done(); turn++) {
        SDL_Delay(15);
        update_game_shell();
    }
    return done();
}

bool press_key(const std::string& display, unsigned long keysym)
{
    if (!send_x_key_press(display, get_media_window(), keysym))
        return false;
    turn_until([] { return false; }, 10);
    return send_x_key_release(display, get_media_window(), keysym);
}

TEST(SniffingProgram, TheOrbitKeyIsSwallowedTheForwardKeyAnswersAndTheFilmReplaysIt)
{
    xvfb_server server;
    if (!server.started())
        GTEST_SKIP() << "Xvfb could not be started";
    const std::string display = server.display_name();
    temporary_folder  home;
    started_program_result result = run_in_started_program(
        {"-w", "-s", "-c", "--", "-mesh", "scr1"}, home.path(),
        [display] {
            register_game_dialog_controls();
            initialize_game_shell();
            enable_input_sampling(true);
            set_monster_command_observer_for_testing(watch_verdicts);
            if (!turn_until([] { return current_game_data->shell_state == shell_state_game; }, 600))
                return std::string("no game");
            // "look around" checks first at 150 ticks.
            if (!turn_until([] { return current_game_data->game_time > 160; }, 2000))
                return std::string("no time");
            const angle facing = get_observer_position()->facing;
            const world_point3d place = get_observer_position()->location;
            if (!press_key(display, XK_q))
                return std::string("no X key");
            turn_until([] { return verdicts.find("repeat") != std::string::npos; }, 200);
            const bool orbited = get_observer_position()->facing != facing ||
                                 get_observer_position()->location.x != place.x ||
                                 get_observer_position()->location.y != place.y;
            if (!press_key(display, XK_w))
                return std::string("no X key");
            turn_until([] { return verdicts.find("match") != std::string::npos; }, 200);
            // "watch move" arms at the next pass.
            const int32_t matched_at = current_game_data->game_time;
            turn_until([&] { return current_game_data->game_time > matched_at + 40; }, 400);
            enable_input_sampling(false);
            set_monster_command_observer_for_testing(nullptr);
            quit_current_game();
            turn_until([] { return current_game_data->shell_state != shell_state_game; }, 200);
            return std::string(orbited ? "orbited," : "still,") + verdicts;
        },
        [] { set_started_program_video_driver("x11"); });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result.substr(0, 22), "orbited, repeat check ") << result.body_result;
    EXPECT_NE(result.body_result.find(" match"), std::string::npos) << result.body_result;

    child_process_options options;
    options.program = VOSK2_BINARY_DIR "/tools/vosk2-sim";
    options.arguments = {"vosk2-sim", "--replay", "--actions", "--digest-every=0"};
    // SDL may load libdbus, whose allocations outlive it.
    options.environment = {"HOME=" + home.path(), "VOSK2_DATA=" + get_demo_installation(),
                           "LSAN_OPTIONS=suppressions=" + home.write_file("leaks", "leak:libdbus-1.so\n")};
    options.timeout_milliseconds = 120000;
    child_process_result replay = run_child_process(options);
    ASSERT_EQ(replay.exit_status, 0) << replay.standard_error;
    const std::string& out = replay.standard_output;
    // The film's repeat check ran "hint" (its hint step succeeds), its match
    // credited "look around".
    EXPECT_NE(out.find("\naction hint 64\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\naction look around 61\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nwatch 105 09 "), std::string::npos) << out;
}

} // namespace
