// What the input tests share: a per-user directory for the "input"
// preferences, the media layer on SDL's dummy drivers with the input
// controller's event hook, the keyboard sets and the action queue started as
// at run time (the queue and the current set are allocated once per test
// program), a 640 x 480 screen for the pointer, and every drained snapshot
// collected.
#pragma once

#include "game/game_data.h"
#include "interface/action_queue.h"
#include "interface/input_controller_linux.h"
#include "interface/keyboard_configurations.h"
#include "platform/media_layer.h"
#include "render/screen.h"
#include "support/environment.h"
#include "support/game_modules.h"
#include "support/pushed_events.h"
#include "tags/tag_test_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace input_tests {

inline std::vector<input_snapshot> drained;

inline void collect_snapshot(const input_snapshot* snapshot)
{
    drained.push_back(*snapshot);
}

// Drains the queue into drained (cleared first); returns the count.
inline int32_t drain()
{
    drained.clear();
    return process_action_queue();
}

class InputTest : public tag_tests::TagFilesTest
{
  protected:
    void SetUp() override
    {
        TagFilesTest::SetUp();
        start_game_modules();
        ASSERT_TRUE(start_media_layer()) << get_media_layer_error();
        set_post_event_hook(handle_input_event);
        get_screen_globals()->width = 640;
        get_screen_globals()->height = 480;
        initialize_keyboard_configurations();
        static bool queue_started = false;
        if (queue_started)
            initialize_input_controller();
        else
            initialize_action_queue();
        queue_started = true;
        // Whatever an earlier test left: the window has the focus, nothing is
        // typed, the derivation counters have run down.
        push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
        enable_input_sampling(false);
        current_game_data->real_ticks = 0;
        current_game_data->runtime_flags = 0;
        set_input_snapshot_observer_for_testing(collect_snapshot);
        settle_derivation();
        drained.clear();
    }

    void TearDown() override
    {
        set_input_snapshot_observer_for_testing(nullptr);
        enable_input_sampling(false);
        stop_input_timer();
        shut_down_media_layer();
        TagFilesTest::TearDown();
    }

    // Empty snapshots until every press and double-click counter is back at
    // 0 (they count down from 15).
    static void settle_derivation()
    {
        flush_action_queue();
        for (int i = 0; i < 16; i++) {
            input_snapshot empty = {0, {0, 0}, 0, 0, -1, -1};
            enqueue_input_snapshot(&empty);
            process_action_queue();
        }
    }

    // Sampling on without the real timer: the test calls input_timer_tick
    // itself, one real tick at a time, from real tick 0 and an empty queue.
    static void sample_by_hand()
    {
        enable_input_sampling(true);
        stop_input_timer();
        flush_action_queue();
        current_game_data->real_ticks = 0;
    }

    scoped_environment_variable video{"SDL_VIDEODRIVER", "dummy"};
    scoped_environment_variable audio{"SDL_AUDIODRIVER", "dummy"};
};

} // namespace input_tests
