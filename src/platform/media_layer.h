// The media layer's own additions to SDL: start-up and shut-down, the window
// the window-system calls act on, the event filter and the hook run as each
// event is queued, and key, typed-key and mouse-button state kept from the
// queued events themselves (so that events pushed by tests count like real
// ones). Called by the shell's event pump, the input controller and the screen.
//
// SDL pumps events on the main thread only; events pushed from other threads
// pass the filter and the hook on the pushing thread. The state arrays are
// relaxed atomics, read from any thread (the 30 Hz timer task included).
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>

// Key symbols in the classic SDL numbering: printable and control characters
// are their own code (letters lower case), Latin-1 keys their code point, and
// keys that type nothing take the numbers below. Both the key state and the
// typed-key state are indexed by them.
enum : int16_t
{
    classic_key_none            = -1,
    classic_key_backspace       = 8,
    classic_key_tab             = 9,
    classic_key_clear           = 12,
    classic_key_return          = 13,
    classic_key_pause           = 19,
    classic_key_escape          = 27,
    classic_key_space           = 32,
    classic_key_delete          = 127,
    classic_key_keypad_0        = 256, // keypad 1 to 9 follow
    classic_key_keypad_period   = 266,
    classic_key_keypad_divide   = 267,
    classic_key_keypad_multiply = 268,
    classic_key_keypad_minus    = 269,
    classic_key_keypad_plus     = 270,
    classic_key_keypad_enter    = 271,
    classic_key_keypad_equals   = 272,
    classic_key_up              = 273,
    classic_key_down            = 274,
    classic_key_right           = 275,
    classic_key_left            = 276,
    classic_key_insert          = 277,
    classic_key_home            = 278,
    classic_key_end             = 279,
    classic_key_page_up         = 280,
    classic_key_page_down       = 281,
    classic_key_f1              = 282, // F2 to F15 follow
    classic_key_num_lock        = 300,
    classic_key_caps_lock       = 301,
    classic_key_scroll_lock     = 302,
    classic_key_right_shift     = 303,
    classic_key_left_shift      = 304,
    classic_key_right_control   = 305,
    classic_key_left_control    = 306,
    classic_key_right_alt       = 307,
    classic_key_left_alt        = 308,
    classic_key_left_super      = 311,
    classic_key_right_super     = 312,
    classic_key_mode            = 313,
    classic_key_help            = 315,
    classic_key_print           = 316,
    classic_key_system_request  = 317,
    classic_key_menu            = 319,
    classic_key_power           = 320,
    classic_key_undo            = 322,
    number_of_classic_keys      = 323
};

// The typed-key array has 322 entries; its callers are told 256.
constexpr int32_t typed_key_state_entries = 322;
constexpr int32_t typed_key_state_told_size = 256;

// Starts SDL's video, timer and event facilities and begins keeping
// the key state. False when SDL refuses (its text: get_media_layer_error).
bool        start_media_layer();
const char* get_media_layer_error();
// Stops the timer task, forgets the hook, the filter and the window, and
// shuts SDL down. An exit handler.
void shut_down_media_layer();

// The window the window-system calls, the pointer warp and the splash picture
// act on; the screen sets it when it creates its window and null when it
// destroys it. Until then the grab is only a wish.
void        set_media_window(SDL_Window* window);
SDL_Window* get_media_window();

// Where the game's picture lies in the window: scaled by a whole factor and
// moved by an offset (full screen), width x height pixels of the picture.
// Mouse positions of queued events, of get_media_mouse_state and of the
// pointer queries are mapped back into the picture's coordinates (minus the
// offset, divided by the factor, clamped to the picture); a pointer warp is
// mapped forward. Factor 1 and offset 0 until the screen sets it.
void set_media_picture_placement(int32_t offset_x, int32_t offset_y, int32_t factor,
                                 int32_t width, int32_t height);
void map_window_point_to_picture(int32_t* x, int32_t* y);
void map_picture_point_to_window(int32_t* x, int32_t* y);

// Called for every event before it is queued; false drops it (it then never
// reaches the key state, the hook or the queue). Null removes the filter.
typedef bool (*media_event_filter)(const SDL_Event* event);
void set_media_event_filter(media_event_filter filter);

// Stores the hook, then takes and drops every event already queued; from then
// on every event is handed to the hook right after the key state has taken it
// in, on the thread that queues it. Null removes the hook.
typedef void (*post_event_hook)(const SDL_Event* event);
void set_post_event_hook(post_event_hook hook);

// Pumps the window system and drops every queued event (main thread).
void drop_media_events();

// The classic symbol of an SDL key, classic_key_none for keys it lacks.
int16_t get_classic_key_symbol(SDL_Keycode key);

// Down state of every key by classic symbol; size out number_of_classic_keys.
const std::atomic<uint8_t>* get_media_key_state(int32_t* size);

// Down state by the character each held key typed (taken from the key and the
// modifiers; keypad keys and keys that type nothing by their classic symbol),
// at (code mod 322). A key's entry is cleared at its release, and the whole
// array when a modifier key is released. Size out 256.
const std::atomic<uint8_t>* get_typed_key_state(int32_t* size);

// The buttons held (SDL_BUTTON masks: left 1, middle 2, right 4) and the
// pointer's last window position; x and y may be null.
uint32_t get_media_mouse_state(int32_t* x, int32_t* y);
