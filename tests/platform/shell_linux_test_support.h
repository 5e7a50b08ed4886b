// What the shell's tests share: procedures that record the calls the shell
// makes into its neighbour modules, a fixture with the media layer on SDL's
// dummy drivers, a window and those procedures handed in, and the lock file's
// text.
#pragma once

#include "platform/shell_linux.h"
#include "platform/window_system.h"
#include "support/headless_media_layer.h"
#include "support/pushed_events.h"

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// A process id as the lock file holds it.
inline std::string format_process_id(pid_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10d", static_cast<int>(id));
    return text;
}

struct recorded_shell_calls
{
    std::vector<int16_t>                     requested_states;
    int                                      screenshots = 0;
    std::vector<bool>                        audio_pauses;
    std::vector<std::pair<int32_t, int32_t>> scrolls;
    bool                                     network_game = false;
    bool                                     pick_succeeds = true;
    int                                      whole_screen_presentations = 0;
};

inline recorded_shell_calls recorded;

inline void record_next_shell_state(int16_t state)
{
    recorded.requested_states.push_back(state);
}
inline bool answer_network_game()
{
    return recorded.network_game;
}
inline void record_screenshot()
{
    recorded.screenshots++;
}
inline void record_audio_pause(bool paused)
{
    recorded.audio_pauses.push_back(paused);
}
inline void record_whole_screen_presentation()
{
    recorded.whole_screen_presentations++;
}
inline void record_scroll(int32_t dx, int32_t dy)
{
    recorded.scrolls.emplace_back(dx, dy);
}

// The ground under screen point (x, y) lies at (16x, 16y).
inline bool pick_ground(int16_t x, int16_t y, int32_t* world_x, int32_t* world_y)
{
    *world_x = 16 * x;
    *world_y = 16 * y;
    return recorded.pick_succeeds;
}

inline const shell_neighbour_procedures recording_procedures = {
    record_next_shell_state, answer_network_game, record_screenshot,
    record_audio_pause,      pick_ground,         record_scroll,
    record_whole_screen_presentation};

inline void push_key_press(SDL_Keycode key, Uint16 modifiers = KMOD_NONE, Uint8 repeat = 0)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    SDL_PushEvent(&event);
}

inline void push_quit_event()
{
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

class ShellEventPump : public HeadlessMediaLayer
{
  protected:
    void SetUp() override
    {
        HeadlessMediaLayer::SetUp();
        recorded = {};
        set_shell_neighbour_procedures(&recording_procedures);
        window = SDL_CreateWindow("vosk2", 0, 0, 64, 48, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        set_media_window(window);
    }

    void TearDown() override
    {
        // A test that failed while paused leaves the next one unpaused.
        if (system_is_paused()) {
            recorded.network_game = true;
            push_key_press(SDLK_PAUSE);
            process_system_events();
        }
        set_window_iconified(false);
        set_input_grab(false, true);
        set_shell_neighbour_procedures(nullptr);
        SDL_DestroyWindow(window);
        HeadlessMediaLayer::TearDown();
    }

    SDL_Window* window = nullptr;
};
