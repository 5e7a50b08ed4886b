/*
 * Tests the repeating timer task: its rate, its stop, its replacement by a second start and the
 * rates it refuses. Two counting functions serve as tasks, and the tests wait on their counters
 * with a time limit. The fixture sets both counters to zero before each test.
 */
#include "base/machine.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>

namespace
{

// Atomic, so that a test can read the counts while the task runs on another thread.
std::atomic<int> first_task_calls;
std::atomic<int> second_task_calls;

void count_first_task_call() { first_task_calls++; }
void count_second_task_call() { second_task_calls++; }

class TimerTask : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0) << SDL_GetError();
        first_task_calls  = 0;
        second_task_calls = 0;
    }
    void TearDown() override
    {
        // The task is stopped before the timer subsystem it may depend on goes away.
        stop_timer_task();
        SDL_QuitSubSystem(SDL_INIT_TIMER);
    }
};

// Waits at most two seconds for calls to reach count.
bool wait_for_calls(const std::atomic<int>& calls, int count)
{
    for (int waited = 0; waited < 2000 && calls < count; waited += 5)
        SDL_Delay(5);
    return calls >= count;
}

TEST_F(TimerTask, RunsAboutThirtyTimesASecondUntilStopped)
{
    uint32_t start = SDL_GetTicks();
    ASSERT_TRUE(start_timer_task(30, count_first_task_call));
    ASSERT_TRUE(wait_for_calls(first_task_calls, 6));
    // Six calls of a 33 ms interval take at least 198 ms.
    EXPECT_GE(SDL_GetTicks() - start, 190u);
    stop_timer_task();
    int calls = first_task_calls;
    // Time for about four more calls at 33 ms each, if the stop had failed.
    SDL_Delay(150);
    EXPECT_EQ(first_task_calls, calls);
}

TEST_F(TimerTask, ASecondStartReplacesTheFirst)
{
    ASSERT_TRUE(start_timer_task(100, count_first_task_call));
    ASSERT_TRUE(wait_for_calls(first_task_calls, 2));
    ASSERT_TRUE(start_timer_task(100, count_second_task_call));
    // Read after the second start; the five calls awaited next give a surviving first task time to
    // show.
    int calls = first_task_calls;
    ASSERT_TRUE(wait_for_calls(second_task_calls, 5));
    EXPECT_EQ(first_task_calls, calls);
}

TEST_F(TimerTask, ARateWithoutAnIntervalIsRefused)
{
    EXPECT_FALSE(start_timer_task(0, count_first_task_call));
    EXPECT_FALSE(start_timer_task(-30, count_first_task_call));
    // 1000 / 1001 is 0 in whole milliseconds, so this rate has no interval either.
    EXPECT_FALSE(start_timer_task(1001, count_first_task_call));
    SDL_Delay(50);
    EXPECT_EQ(first_task_calls, 0);
}

} // namespace
