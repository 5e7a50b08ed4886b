// A fixture with the media layer started on SDL's dummy video and audio
// drivers, so that no display is needed; shut down after each test. Events
// pushed with SDL_PushEvent reach the key state and the hooks as real ones do.
#pragma once

#include "platform/media_layer.h"
#include "support/environment.h"

#include <gtest/gtest.h>

class HeadlessMediaLayer : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(start_media_layer()) << get_media_layer_error(); }
    void TearDown() override { shut_down_media_layer(); }

    scoped_environment_variable video{"SDL_VIDEODRIVER", "dummy"};
    scoped_environment_variable audio{"SDL_AUDIODRIVER", "dummy"};
};
