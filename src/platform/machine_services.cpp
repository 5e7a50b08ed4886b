// The machine services that need SDL: the millisecond clock, waiting for a
// click, the pointer warp, the cursor and the timer task.
#include "base/machine.h"

#include "base/errors.h"
#include "platform/media_layer.h"
#include "platform/zorv_config.h"

#include <SDL.h>

#include <mutex>

static uint32_t (*machine_clock_for_testing)() = nullptr;

uint32_t machine_tick_count()
{
    return machine_clock_for_testing ? machine_clock_for_testing() : SDL_GetTicks();
}

void set_machine_tick_count_for_testing(uint32_t (*clock)())
{
    machine_clock_for_testing = clock;
}

// Nothing else pumps events while a caller waits here, so the wait pumps
// them itself (SDL_PollEvent does).
int32_t wait_for_click(uint32_t milliseconds)
{
    uint32_t start = 0;
    for (bool first = true;; first = false)
    {
        SDL_Event event;
        while (SDL_PollEvent(&event))
        {
            switch (event.type)
            {
            case SDL_KEYDOWN:
            {
                int16_t symbol = get_classic_key_symbol(event.key.keysym.sym);
                return symbol == classic_key_none ? 0 : symbol;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_JOYBUTTONDOWN:
            case SDL_CONTROLLERBUTTONDOWN: return 0;
            case SDL_QUIT:
                // The wait ends, and the main loop still has to see the quit.
                SDL_PushEvent(&event);
                return 0;
            default: break;
            }
        }
        if (first)
            start = machine_tick_count();
        if (machine_tick_count() - start >= milliseconds)
            return 0;
        SDL_Delay(1);
    }
}

void set_mouse_position(int32_t x, int32_t y)
{
    map_picture_point_to_window(&x, &y);
    SDL_WarpMouseInWindow(get_media_window(), x, y);
}

void hide_cursor() { SDL_ShowCursor(SDL_DISABLE); }

// With the software cursor the game draws its cursor into the frames, and
// the system pointer stays hidden over the window.
void show_cursor() { SDL_ShowCursor(zorv_getconfig_bool("sw-cursor") ? SDL_DISABLE : SDL_ENABLE); }

// The procedure is called under the mutex, so that once stop_timer_task has
// returned no call is still running or yet to come.
static std::mutex           timer_mutex;
static timer_task_procedure timer_procedure;
static SDL_TimerID          timer_id;

static Uint32 run_timer_task(Uint32 interval, void*)
{
    std::lock_guard<std::mutex> lock(timer_mutex);
    if (timer_procedure)
        timer_procedure();
    return interval;
}

bool start_timer_task(int32_t rate, timer_task_procedure procedure)
{
    if (rate <= 0 || rate > 1000)
    {
        print_warning("the timer task cannot run %d times a second", rate);
        return false;
    }
    stop_timer_task();
    {
        std::lock_guard<std::mutex> lock(timer_mutex);
        timer_procedure = procedure;
    }
    timer_id = SDL_AddTimer(static_cast<Uint32>(1000 / rate), run_timer_task, nullptr);
    if (!timer_id)
    {
        print_warning("couldn't start the timer task: %s", SDL_GetError());
        return false;
    }
    return true;
}

void stop_timer_task()
{
    if (timer_id)
        SDL_RemoveTimer(timer_id);
    timer_id = 0;
    std::lock_guard<std::mutex> lock(timer_mutex);
    timer_procedure = nullptr;
}
