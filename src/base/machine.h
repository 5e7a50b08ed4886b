// Small machine services: the millisecond clock, the memory report, the
// platform messages, the login and machine names, the timer task and the
// cursor. The SDL-backed ones are defined by the media layer (src/platform/).
#pragma once

#include <cstdint>

// System kind set by read_system_version: 5 means Linux.
enum : int16_t { system_kind_linux = 5 };

extern int16_t system_kind;

void initialize_platform();
void platform_alert();
void read_system_version();
const char* get_system_name(int16_t kind); // "Linux" for 5; "" when unknown

// Milliseconds since SDL was started.
uint32_t machine_tick_count();
// Tests step the clock themselves; null restores SDL's.
void set_machine_tick_count_for_testing(uint32_t (*clock)());

// Total and free memory in bytes from "/proc/meminfo" (0 when it cannot be
// read: the message goes to standard error).
int64_t get_total_memory();
int64_t get_free_memory();
// Tests point the memory report at a fixture file; null restores the default.
void set_meminfo_path_for_testing(const char* path);

enum
{
    port_message_out_of_memory          = 0,
    port_message_first_game_name        = 1,
    port_message_replace_saved_game     = 2,
    port_message_delete_saved_game      = 3,
    port_message_replace_film           = 4,
    port_message_delete_film            = 5,
    port_message_first_keyboard_set     = 6,
    number_of_port_messages             = 22
};

// Copies the text of the message into buffer (at most size - 1 characters);
// an index above 21 gives "". Returns buffer.
char* get_port_message(char* buffer, int32_t size, int32_t index);

// The login name of the real user id, "Player" when none matches.
const char* get_login_name();

// The machine's node name, at most length - 1 characters.
void get_machine_name(char* buffer, int32_t length);

// Polls events until milliseconds have passed: a key press returns its symbol,
// a button press or quit ends the wait with 0.
int32_t wait_for_click(uint32_t milliseconds);

void set_mouse_position(int32_t x, int32_t y);
void hide_cursor();
void show_cursor();

// Calls procedure about rate times a second on the timer thread until
// stop_timer_task; a second start replaces the first.
typedef void (*timer_task_procedure)();
bool start_timer_task(int32_t rate, timer_task_procedure procedure);
void stop_timer_task();
