#include "platform/shell_linux.h"

#include "platform/media_layer.h"
#include "platform/window_system.h"

#include "shell_linux_test_support.h"
#include "support/environment.h"
#include "support/xvfb_media_layer.h"

// Before the X11 headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

// Outside a network game the pump waits until the player comes back; events
// that end the wait come from another thread here, as the window system's
// would. The alarm ends the test program should the wait never end.
class PauseOutsideANetworkGame : public ShellEventPump
{
  protected:
    void SetUp() override
    {
        ShellEventPump::SetUp();
        alarm(20);
    }
    void TearDown() override
    {
        alarm(0);
        ShellEventPump::TearDown();
    }

    // Loses the focus with a screenshot key queued behind it, and pushes the
    // echoes of iconifying and then the given event from another thread.
    void pause_until(void (*push_last_event)())
    {
        push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
        push_key_press(SDLK_PRINTSCREEN);
        // The clock starts before the player does, so that a main thread held
        // up under load never counts less than the player's two sleeps.
        auto        started = std::chrono::steady_clock::now();
        std::thread player([push_last_event] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
            push_window_event(SDL_WINDOWEVENT_MINIMIZED);
            push_window_event(SDL_WINDOWEVENT_HIDDEN);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            push_last_event();
        });
        process_system_events();
        waited = std::chrono::steady_clock::now() - started;
        player.join();
    }

    std::chrono::steady_clock::duration waited{};
};

TEST_F(PauseOutsideANetworkGame, WaitsForThePlayerAndTheEventsThatEndIt)
{
    const struct
    {
        const char* name;
        void (*push)();
        bool                 window_stays_iconified;
        std::vector<int16_t> requested_states;
    } cases[] = {
        {"a key press", [] { push_key_press(SDLK_a); }, false, {}},
        {"the quit event", push_quit_event, false, {shell_state_quit}},
        // The window manager restored the window itself.
        {"the window restored", [] { push_window_event(SDL_WINDOWEVENT_RESTORED); }, true, {}},
    };
    for (const auto& c : cases) {
        recorded = {};
        pause_until(c.push);
        EXPECT_GE(waited, std::chrono::milliseconds(190)) << c.name;
        EXPECT_FALSE(system_is_paused()) << c.name;
        EXPECT_EQ(get_window_iconified(), c.window_stays_iconified) << c.name;
        EXPECT_EQ(recorded.audio_pauses, (std::vector<bool>{true, false})) << c.name;
        EXPECT_EQ(recorded.requested_states, c.requested_states) << c.name;
        EXPECT_EQ(recorded.screenshots, 0) << c.name << ": queued before the pause";
        set_window_iconified(false);
    }
}

// Iconifying lets the pointer go; the wish brings the grab back.
TEST_F(PauseOutsideANetworkGame, ReappliesTheGrabWish)
{
    set_input_grab(true, true);
    set_input_grab(false, false);
    pause_until([] { push_key_press(SDLK_a); });
    EXPECT_TRUE(get_input_grab());
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_GRABBED);
}

// A key pressed on a real X server reaches the queue only when someone pumps
// the window system: while paused, nothing but the wait itself does.
using PauseOnAnXServer = XvfbMediaLayer;

TEST_F(PauseOnAnXServer, TheWaitPumpsTheWindowSystemItself)
{
    set_media_window(window);
    recorded = {};
    set_shell_neighbour_procedures(&recording_procedures);
    alarm(20);

    push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    // The press is sent again each second until the wait ends: a loaded
    // machine's X server now and then loses the first one.
    std::atomic<bool> waiting{true};
    std::thread       player([this, &waiting] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (int32_t tries = 0; tries < 15 && waiting; tries++) {
            send_x_key_press(server.display_name(), window, XK_a);
            for (int32_t slept = 0; slept < 10 && waiting; slept++)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    process_system_events();
    waiting = false;
    player.join();
    alarm(0);
    EXPECT_FALSE(system_is_paused());
    EXPECT_EQ(recorded.audio_pauses, (std::vector<bool>{true, false}));

    set_shell_neighbour_procedures(nullptr);
}

} // namespace
