#include "base/machine.h"

// Before the X11 headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "platform/media_layer.h"
#include "support/environment.h"
#include "support/headless_media_layer.h"
#include "support/xvfb_media_layer.h"

#include <X11/keysym.h>

namespace
{

using WaitForClick = HeadlessMediaLayer;

struct pending_event_case
{
    const char* name;
    Uint32      type;
    SDL_Keycode key;
    int32_t     expected;
};

TEST_F(WaitForClick, APendingPressEndsTheWaitAtOnce)
{
    const pending_event_case cases[] = {
        {"letter key", SDL_KEYDOWN, SDLK_q, 'q'},
        {"function key gives its classic symbol", SDL_KEYDOWN, SDLK_F3, 284},
        {"key without a symbol", SDL_KEYDOWN, SDLK_AUDIOPLAY, 0},
        {"mouse button", SDL_MOUSEBUTTONDOWN, 0, 0},
        {"joystick button", SDL_JOYBUTTONDOWN, 0, 0},
        {"quit", SDL_QUIT, 0, 0},
    };
    for (const pending_event_case& test : cases)
    {
        SCOPED_TRACE(test.name);
        SDL_Event event{};
        event.type           = test.type;
        event.key.keysym.sym = test.key;
        SDL_PushEvent(&event);
        uint32_t start = machine_tick_count();
        EXPECT_EQ(wait_for_click(10000), test.expected);
        EXPECT_LT(machine_tick_count() - start, 2000u);
    }
}

// A quit ends the wait and stays queued for the main loop.
TEST_F(WaitForClick, AQuitIsLeftForTheMainLoop)
{
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
    EXPECT_EQ(wait_for_click(10000), 0);
    // A poll stops at SDL's sentinel of the previous pump: look twice.
    bool quit_seen = false;
    for (int poll = 0; poll < 2 && !quit_seen; poll++)
        while (SDL_PollEvent(&event))
            quit_seen |= event.type == SDL_QUIT;
    EXPECT_TRUE(quit_seen);
}

TEST_F(WaitForClick, OtherEventsAreTakenAndIgnored)
{
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    SDL_PushEvent(&event);
    event.type = SDL_KEYUP;
    SDL_PushEvent(&event);
    EXPECT_EQ(wait_for_click(0), 0);
    EXPECT_FALSE(SDL_PollEvent(&event));
}

TEST_F(WaitForClick, WaitsTheTimeWhenNothingHappens)
{
    uint32_t start = machine_tick_count();
    EXPECT_EQ(wait_for_click(60), 0);
    EXPECT_GE(machine_tick_count() - start, 60u);
}

// A key pressed on a real X server reaches the queue only when someone pumps
// the window system: the wait must do it itself.
using WaitForClickOnAnXServer = XvfbMediaLayer;

TEST_F(WaitForClickOnAnXServer, PumpsTheWindowSystemItself)
{
    drop_media_events();
    ASSERT_TRUE(send_x_key_press(server.display_name(), window, XK_w));

    EXPECT_EQ(wait_for_click(5000), 'w');
}

} // namespace
