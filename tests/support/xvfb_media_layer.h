// A fixture for tests that need a real X display: a private Xvfb, SDL on its
// X11 driver (audio on the dummy driver), the media layer started and one
// small shown window. Skips when Xvfb cannot be started.
#pragma once

#include "platform/media_layer.h"
#include "support/environment.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <memory>

class XvfbMediaLayer : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!server.started())
            GTEST_SKIP() << "Xvfb is not available";
        video = std::make_unique<scoped_environment_variable>("SDL_VIDEODRIVER", "x11");
        audio = std::make_unique<scoped_environment_variable>("SDL_AUDIODRIVER", "dummy");
        ASSERT_TRUE(start_media_layer()) << get_media_layer_error();
        media_started = true;
        window = SDL_CreateWindow("test", 0, 0, 64, 48, SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    void TearDown() override
    {
        if (window)
            SDL_DestroyWindow(window);
        if (media_started)
            shut_down_media_layer();
    }

    xvfb_server                                  server;
    std::unique_ptr<scoped_environment_variable> video;
    std::unique_ptr<scoped_environment_variable> audio;
    bool                                         media_started = false;
    SDL_Window*                                  window = nullptr;
};
