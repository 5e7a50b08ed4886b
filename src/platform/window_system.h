// Calls on the game's window beyond drawing: sizes and positions, the frame,
// raising, the pointer grab, iconifying, the splash picture and the X11
// clipboard (primary selection and cut buffer 0). They act on the media
// layer's window (set_media_window) and answer false while there is none.
// Main thread only. Called by the shell, the screen and the input code.
#pragma once

#include <SDL.h>

#include <cstdint>

// Size of the display the window is on (the first display without a window).
bool get_screen_size(int16_t* width, int16_t* height);
// The window's position on the screen.
bool get_window_position(int16_t* x, int16_t* y);
// The pointer relative to the window, asked of the window system, so it is
// right even while the window lacks the mouse focus.
bool get_pointer_position(int16_t* x, int16_t* y);

bool remove_window_decorations();
bool restore_window_decorations();
// Shows the window raised and gives it the input focus.
bool raise_and_focus_window();

// The pointer grab (confined to the window). Before the window exists a
// remembered change only sets the wish; in full-screen mode nothing changes.
bool get_input_grab();
void set_input_grab(bool on, bool remember);
void toggle_input_grab(); // set_input_grab(not the wish, true)

bool get_window_iconified();
// Iconifies or restores the window and remembers the state.
bool set_window_iconified(bool on);

// Draws the BMP file centred on surface (the window's surface) and presents
// that rectangle; false when the file cannot be loaded.
bool show_splash_bitmap(const char* path, SDL_Surface* surface);

// The clipboard's text, in a buffer the next call reuses, with its length;
// null (length 0) when there is none. Another client's primary selection
// comes first (converted from UTF-8 to Latin-1, '?' for what Latin-1 lacks);
// without an owner, cut buffer 0 as it is stored.
const char* get_clipboard_text(int32_t* length);
// Stores text (without its NUL) in cut buffer 0; false without an X11 window.
bool put_clipboard_text(const char* text);
