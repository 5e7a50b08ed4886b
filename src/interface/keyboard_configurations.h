// Keyboard sets: the bindings of keys and mouse buttons to the action flags
// of the input snapshots. Five sets live in the "input" preferences; the
// current one is copied into current_settings at start-up and whenever the
// player chooses another. The input controller reads its bindings for every
// snapshot, the camera motion its mouse controls, the battlefield its option
// flags. While F8 is held an overlay lists the bindings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/world_types.h"
#include "game/preferences.h"

constexpr int16_t number_of_keyboard_sets = 5;
constexpr int16_t maximum_input_bindings = 52;

// Devices of a binding.
enum : int16_t
{
    input_device_none     = 0,
    input_device_keyboard = 1,
    input_device_mouse    = 2
};

// Mouse buttons of a binding.
enum : int16_t
{
    mouse_button_left   = 3,
    mouse_button_right  = 4,
    mouse_button_middle = 5
};

// Flags of a binding.
enum : uint16_t
{
    binding_value_mask = 0x000F, // the value of a binding with binding_has_value
    binding_has_value  = 0x0020, // the value is stored after the action flag
    binding_listed     = 0x0080  // shown in the dialog and the key reference overlay
};

// Option flags of a set.
enum : int32_t
{
    keyboard_set_standard_option       = 0x2, // in every standard set, not interpreted
    keyboard_set_right_click_deselects = 0x4
};

// Flags of a set's mouse controls.
enum : int32_t
{
    mouse_edge_scrolling       = 0x1,
    mouse_invert_edge_motion   = 0x2,
    mouse_top_corners_turn     = 0x4,
    mouse_bottom_corners_orbit = 0x8
};

struct input_binding
{
    int16_t  device; // input_device_...
    int16_t  code;   // key_code, or a mouse button
    int16_t  action; // action flag
    uint16_t flags;  // binding_...
};
static_assert(sizeof(input_binding) == 8);

// One keyboard set, 512 bytes.
struct input_definition
{
    char          name[64];     // NUL-terminated
    int32_t       option_flags; // keyboard_set_...
    uint8_t       reserved[26];
    int16_t       index;        // the set's own index 0 to 4, rewritten at every load
    input_binding bindings[maximum_input_bindings];
};
static_assert(sizeof(input_definition) == 512);
static_assert(offsetof(input_definition, option_flags) == 64);
static_assert(offsetof(input_definition, index) == 94);
static_assert(offsetof(input_definition, bindings) == 96);

// A set's mouse controls, 20 bytes; the eight values are kept with the set
// and not otherwise interpreted.
struct mouse_controls
{
    int32_t flags; // mouse_...
    int16_t values[8];
};
static_assert(sizeof(mouse_controls) == 20);

// The "input" preference record, 2664 bytes, version 2, stored big-endian
// except each set's index field.
struct input_preferences
{
    int16_t          current_set; // 0 to 4
    int16_t          unused;
    input_definition sets[number_of_keyboard_sets];
    mouse_controls   mouse[number_of_keyboard_sets];
};
static_assert(sizeof(input_preferences) == 2664);
static_assert(offsetof(input_preferences, sets) == 4);
static_assert(offsetof(input_preferences, mouse) == 2564);

extern const byte_swap_definition input_preferences_byte_swap;
extern preferences_definition     input_preferences_definition;

// Start-up: allocates current_settings and loads the set the "input"
// preferences name. Out of memory is a fatal error.
void initialize_keyboard_configurations();

// Loads the "input" record and copies set index (0 outside 0 to 4) with its
// mouse controls into current_settings.
void load_keyboard_set(int16_t index);

// The current set's index field.
int16_t get_keyboard_set_index();

// current_settings: the current set and its mouse controls; null before
// start-up.
const input_definition* get_current_input_definition();
const mouse_controls*   get_current_mouse_controls();

// The standard set of that index ("Right Handed", "Left Handed", "User 1" to
// "User 3", the user sets binding as "Right Handed") with the standard mouse
// controls.
void get_standard_keyboard_set(input_definition* definition, mouse_controls* mouse,
                               int16_t index);

// The record's default and validate procedures.
void set_input_preferences_defaults(void* record);
bool validate_input_preferences(void* record);

// Start-up: registers the overlay that lists the current set's bindings
// while F8 is held, drawn after every frame.
void initialize_key_reference_overlay();

// One line of the key reference overlay.
struct key_reference_entry
{
    int16_t     key_code;
    int16_t     action;
    rectangle2d rectangle; // on the frame
};

// The overlay's lines for the current set (its listed keyboard bindings in
// binding order, in two columns), sized for full or half resolution; returns
// their number.
int16_t build_key_reference_entries(bool half_resolution,
                                    key_reference_entry entries[maximum_input_bindings]);
