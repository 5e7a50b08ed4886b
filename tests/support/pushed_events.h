// Input events pushed onto SDL's queue as the window system would queue
// them: the media layer's state and its hooks take them in as they are
// pushed, on the pushing thread.
#pragma once

#include <SDL.h>

#include <cstdint>

inline void push_key(Uint32 type, SDL_Keycode key, SDL_Scancode scancode,
                     Uint16 modifiers = KMOD_NONE)
{
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = modifiers;
    SDL_PushEvent(&event);
}

inline void push_mouse_button(Uint32 type, Uint8 button, int32_t x = 0, int32_t y = 0)
{
    SDL_Event event{};
    event.type = type;
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}

inline void push_mouse_motion(int32_t x, int32_t y)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    SDL_PushEvent(&event);
}

inline void push_window_event(SDL_WindowEventID window_event)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = static_cast<Uint8>(window_event);
    SDL_PushEvent(&event);
}
