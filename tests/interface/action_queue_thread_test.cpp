// The action queue with the real 30 Hz timer running on SDL's timer thread:
// sampling on and off, the main loop's wait for the next snapshot, and
// events queued from another thread while the timer appends and the main
// thread drains.
#include "interface/action_queue.h"

#include "input_test_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace input_tests;

// Drains into all until at least count snapshots came or two seconds went by.
bool drain_until(std::vector<input_snapshot>& all, size_t count)
{
    for (int waited = 0; waited < 2000 && all.size() < count; waited += 10) {
        SDL_Delay(10);
        drain();
        all.insert(all.end(), drained.begin(), drained.end());
    }
    return all.size() >= count;
}

TEST_F(InputTest, TheTimerQueuesASnapshotEachRealTickWhileSamplingIsOn)
{
    SDL_Delay(150);
    EXPECT_EQ(drain(), 0) << "sampling is off";
    EXPECT_EQ(current_game_data->real_ticks, 0);

    enable_input_sampling(true);
    std::vector<input_snapshot> all;
    ASSERT_TRUE(drain_until(all, 5));
    enable_input_sampling(false);
    drain();
    all.insert(all.end(), drained.begin(), drained.end());
    // Each tick is queued with the real tick count, then counts one.
    for (size_t i = 0; i < all.size(); i++)
        EXPECT_EQ(all[i].tick, static_cast<int32_t>(i));
    EXPECT_EQ(current_game_data->real_ticks, static_cast<int32_t>(all.size()));

    SDL_Delay(150);
    EXPECT_EQ(drain(), 0) << "sampling is off again";
}

TEST_F(InputTest, TheMainLoopWaitsForTheNextTickOnlyWhileSamplingIsOn)
{
    uint32_t start = SDL_GetTicks();
    wait_for_input_snapshot(1000);
    EXPECT_LT(SDL_GetTicks() - start, 100u) << "nothing will come: no wait";

    enable_input_sampling(true);
    drain();
    start = SDL_GetTicks();
    wait_for_input_snapshot(1000);
    EXPECT_LT(SDL_GetTicks() - start, 500u);
    EXPECT_GE(drain(), 1);
}

TEST_F(InputTest, EventsFromAnotherThreadAndTheTimerShareTheQueue)
{
    enable_input_sampling(true);
    std::atomic<bool> pushed{false};
    std::thread       events([&] {
        for (int i = 0; i < 150; i++) {
            push_key(SDL_KEYDOWN, SDLK_w, SDL_SCANCODE_W);
            push_mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
            push_key(SDL_KEYUP, SDLK_w, SDL_SCANCODE_W);
            push_mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
            if (i % 10 == 0)
                SDL_Delay(5);
        }
        pushed = true;
    });
    std::vector<input_snapshot> all;
    while (!pushed) {
        drain();
        all.insert(all.end(), drained.begin(), drained.end());
        SDL_Delay(1);
    }
    events.join();
    ASSERT_TRUE(drain_until(all, all.size() + 3)) << "the timer goes on";
    enable_input_sampling(false);

    int32_t last_tick = 0;
    int32_t typed_w = 0;
    for (const input_snapshot& snapshot : all) {
        EXPECT_GE(snapshot.tick, last_tick);
        last_tick = snapshot.tick;
        typed_w += snapshot.key_code == 32;
    }
    EXPECT_GT(typed_w, 0);
    EXPECT_LE(typed_w, 150);
}

} // namespace
