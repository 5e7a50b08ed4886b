// The input controller: connects SDL to the input snapshots. It defines the
// program's own key codes with their SDL keys and typed characters, answers
// whether a key or mouse button is down, reads the pointer, and keeps the
// current snapshot: the post-queue event hook builds and queues it on the
// thread that queues each event, the 30 Hz task on SDL's timer thread.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "interface/action_queue.h"

// The program's key codes, 0 to 146 (the key table lists them all); the ones
// other modules name.
enum key_code : int16_t
{
    key_code_escape        = 0,
    key_code_f1            = 1, // F2 to F15 follow
    key_code_f2            = 2,
    key_code_f3            = 3,
    key_code_f4            = 4,
    key_code_f5            = 5,
    key_code_f6            = 6,
    key_code_f8            = 8,
    key_code_f9            = 9,
    key_code_f10           = 10,
    key_code_f11           = 11,
    key_code_f12           = 12,
    key_code_f15           = 15,
    key_code_q             = 31,
    key_code_shift         = 57,
    key_code_question_mark = 67,
    key_code_control       = 68,
    key_code_super         = 69,
    key_code_alt           = 70,
    key_code_space         = 71,
    key_code_delete        = 79,
    key_code_keypad_minus  = 96,
    key_code_keypad_plus   = 97,
    number_of_key_codes    = 147
};

// Flags of a key.
enum : int32_t
{
    key_does_not_repeat = 0x1
};

// A key of the table: its classic SDL key symbol (media_layer.h) and the
// character it types plain, with Shift, with Super and with Super and Shift
// (-1 none; Super types the Option characters of the fonts' character set).
struct key_code_definition
{
    int16_t symbol;
    int16_t plain;
    int16_t shift;
    int16_t super;
    int16_t super_shift;
    int32_t flags; // key_does_not_repeat
};

// The key's entry, null outside 0 to 146.
const key_code_definition* get_key_code_definition(int16_t code);

// A key (device 1) or mouse button (device 2: 3 left, 4 right, 5 middle).
struct input_control
{
    int16_t device;
    int16_t code;
};

// Whether that key or button is down; false for any other device or code.
// No key is down while the window lacks the keyboard focus.
bool input_control_down(input_control control);
bool key_down(int16_t code);          // a key_code
bool mouse_button_down(int16_t code); // 3, 4 or 5

// The pointer in window coordinates, clamped to the drawing size.
void get_mouse_position(int16_t* x, int16_t* y);
// As get_mouse_position, scaled to the drawing size on an accelerated device.
void get_screen_mouse_position(int16_t* x, int16_t* y);

// Fills the snapshot's flags from the current set's bindings, notes the keys
// newly pressed since the last build as typed keys and takes one typed key.
// The caller holds the queue's lock.
void build_input_snapshot(input_snapshot* snapshot);
// Stores get_screen_mouse_position as the snapshot's mouse point.
void read_mouse_position_into_snapshot(input_snapshot* snapshot);

// The post-queue event hook (set_post_event_hook): focus changes, keys and
// buttons build and queue the current snapshot; motion only moves its mouse
// point, which the 30 Hz task carries.
void handle_input_event(const SDL_Event* event);

// The 30 Hz task: while sampling is on, takes a typed key into the current
// snapshot and queues it, which counts one real tick.
void input_timer_tick();

// Start-up, from initialize_action_queue: builds the first snapshot and
// starts the 30 Hz task, stopped at exit.
void initialize_input_controller();

// Turns the 30 Hz sampling on or off (only while the task exists), forgetting
// the typed keys. The shell turns it on at the start and off at the end.
void enable_input_sampling(bool on);
bool input_sampling_enabled();

// Exit handler: stops the 30 Hz task and forgets it.
void stop_input_timer();

// Nothing to pause on this platform; says so once and succeeds.
bool pause_system_input_device();
