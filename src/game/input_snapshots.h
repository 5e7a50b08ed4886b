// Input snapshots: the record of one 1/30 s sample of the player's keyboard
// and mouse, and its action flags. The interface builds and dispatches them;
// the trigger watch, below the interface, judges them, so the record lives
// here, under both.
#pragma once

#include <cstdint>

// The 64 action flags of a snapshot. Held flags come from the keyboard set's
// bindings; press and double flags are derived as the main loop drains.
enum : int16_t
{
    orbit_left_action            = 0,  // held
    orbit_right_action           = 1,  // held
    move_forward_action          = 2,  // held
    move_backward_action         = 3,  // held
    turn_left_action             = 4,  // held
    turn_right_action            = 5,  // held
    slide_left_action            = 6,  // held
    slide_right_action           = 7,  // held
    zoom_in_action               = 8,  // held
    zoom_out_action              = 9,  // held
    deselect_all_action          = 10, // press
    next_group_action            = 11, // press (Shift: the previous group)
    stop_action                  = 12, // press
    select_visible_action        = 13, // press
    dissolve_group_action        = 14, // held
    group_mode_action            = 15, // held
    center_selection_action      = 16, // press
    scatter_action               = 17, // press
    retreat_action               = 18, // press
    attack_location_mode_action  = 19, // held
    special_ability_action       = 20, // press
    rename_units_action          = 21, // press
    send_message_action          = 22, // press
    detach_units_action          = 23, // held
    stand_ground_action          = 24, // press
    number_key_action            = 25, // held; its value (0 for key 1 ... 9 for key 0) in 26 to 29
    overhead_map_action          = 30, // press
    escape_action                = 31, // press
    alliance_action              = 32, // press
    minus_action                 = 33, // held
    left_button_action           = 34, // held
    left_press_action            = 35, // press
    left_double_click_action     = 36, // double
    right_button_action          = 37, // held
    right_press_action           = 38, // press
    right_double_click_action    = 39, // double
    alt_action                   = 40, // held
    super_action                 = 41, // held
    control_action               = 42, // held
    shift_action                 = 43, // held
    number_press_action          = 44, // press of number_key_action
    group_mode_press_action      = 45, // press of group_mode_action
    attack_location_press_action = 46, // press of attack_location_mode_action
    camera_alternate_action      = 48, // held: forward and backward zoom, turning orbits
    middle_button_action         = 49, // held
    taunt_action                 = 50, // held
    rotate_right_action          = 51, // press
    rotate_left_action           = 52, // press
    number_of_action_flags       = 64
};

// The width of the value that number_key_action keeps in the flags after it.
constexpr int16_t number_key_value_width = 4;

// The input state of one 1/30 s sample, in machine order, never stored.
struct input_snapshot
{
    int32_t  tick;            // real ticks when it was queued
    uint32_t action_flags[2]; // flag n is bit n % 32 of word n / 32
    int16_t  mouse_x;         // drawing coordinates; apply_input_motion makes
    int16_t  mouse_y;         // them relative to the world view
    int16_t  typed_character; // -1 none (also for a key that types nothing)
    int16_t  key_code;        // key_code of the key pressed or repeated, -1 none
};
static_assert(sizeof(input_snapshot) == 20);

// Set, clear or test action flag n (0 to 63; other numbers are ignored and
// test as clear).
void set_action_flag(input_snapshot* snapshot, int16_t flag);
void clear_action_flag(input_snapshot* snapshot, int16_t flag);
bool test_action_flag(const input_snapshot* snapshot, int16_t flag);

// The value kept in the width bits after flag n, or -1 when flag n is clear.
int32_t get_action_flag_value(const input_snapshot* snapshot, int16_t flag, int16_t width);
// Sets flag n and ORs the value into the bits after it, unless flag n is
// already set (the first binding found wins).
void set_action_flag_value(input_snapshot* snapshot, int16_t flag, uint32_t value);

// Escape and the function keys F1 to F15 are key codes 0 to 15: keys that
// work the program rather than the battle.
constexpr int16_t number_of_program_key_codes = 16;
