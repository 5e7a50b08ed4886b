#include "interface/input_controller_linux.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "base/accelerated_device.h"
#include "base/machine.h"
#include "base/stand_ins.h"
#include "game/game_data.h"
#include "interface/keyboard_configurations.h"
#include "platform/media_layer.h"
#include "platform/window_system.h"
#include "render/screen.h"

constexpr int32_t input_sampling_rate = 30; // snapshots a second

// The key table by key code: the classic symbol the key is found at, then the
// characters it types plain, with Shift, with Super and with Super and Shift.
// Character keys type themselves with and without Shift (the keys of shifted
// characters have codes of their own); Super gives what Option and
// Shift-Option type on a US keyboard in the fonts' character set.
static const key_code_definition key_table[number_of_key_codes] = {
    {classic_key_escape,            -1,   -1,  -1,  -1, key_does_not_repeat}, // 0 Escape
    {classic_key_f1,                -1,   -1,  -1,  -1, 0}, // 1 F1
    {classic_key_f1 + 1,            -1,   -1,  -1,  -1, 0}, // 2 F2
    {classic_key_f1 + 2,            -1,   -1,  -1,  -1, 0}, // 3 F3
    {classic_key_f1 + 3,            -1,   -1,  -1,  -1, 0}, // 4 F4
    {classic_key_f1 + 4,            -1,   -1,  -1,  -1, 0}, // 5 F5
    {classic_key_f1 + 5,            -1,   -1,  -1,  -1, 0}, // 6 F6
    {classic_key_f1 + 6,            -1,   -1,  -1,  -1, 0}, // 7 F7
    {classic_key_f1 + 7,            -1,   -1,  -1,  -1, 0}, // 8 F8
    {classic_key_f1 + 8,            -1,   -1,  -1,  -1, 0}, // 9 F9
    {classic_key_f1 + 9,            -1,   -1,  -1,  -1, 0}, // 10 F10
    {classic_key_f1 + 10,           -1,   -1,  -1,  -1, 0}, // 11 F11
    {classic_key_f1 + 11,           -1,   -1,  -1,  -1, 0}, // 12 F12
    {classic_key_f1 + 12,           -1,   -1,  -1,  -1, 0}, // 13 F13
    {classic_key_f1 + 13,           -1,   -1,  -1,  -1, 0}, // 14 F14
    {classic_key_f1 + 14,           -1,   -1,  -1,  -1, 0}, // 15 F15
    {'`',                          '`',  '`',  96,  96, 0}, // 16 backquote
    {'1',                          '1',  '1', 193, 218, 0}, // 17 1
    {'2',                          '2',  '2', 170, 219, 0}, // 18 2
    {'3',                          '3',  '3', 163, 220, 0}, // 19 3
    {'4',                          '4',  '4', 162, 221, 0}, // 20 4
    {'5',                          '5',  '5', 176, 222, 0}, // 21 5
    {'6',                          '6',  '6', 164, 223, 0}, // 22 6
    {'7',                          '7',  '7', 166, 224, 0}, // 23 7
    {'8',                          '8',  '8', 165, 161, 0}, // 24 8
    {'9',                          '9',  '9', 187, 225, 0}, // 25 9
    {'0',                          '0',  '0', 188, 226, 0}, // 26 0
    {'-',                          '-',  '-', 208, 209, 0}, // 27 minus
    {'+',                          '+',  '+', 177, 177, 0}, // 28 plus
    {classic_key_backspace,         -1,   -1,  -1,  -1, 0}, // 29 Backspace
    {classic_key_tab,               -1,   -1,  -1,  -1, 0}, // 30 Tab
    {'q',                          'q',  'Q', 207, 206, 0}, // 31 q
    {'w',                          'w',  'W', 183, 227, 0}, // 32 w
    {'e',                          'e',  'E', 171, 171, 0}, // 33 e
    {'r',                          'r',  'R', 168, 228, 0}, // 34 r
    {'t',                          't',  'T', 160, 255, 0}, // 35 t
    {'y',                          'y',  'Y', 180, 231, 0}, // 36 y
    {'u',                          'u',  'U', 172, 172, 0}, // 37 u
    {'i',                          'i',  'I', 246, 246, 0}, // 38 i
    {'o',                          'o',  'O', 191, 175, 0}, // 39 o
    {'p',                          'p',  'P', 185, 184, 0}, // 40 p
    {'{',                          '{',  '{', 211, 211, 0}, // 41 left brace
    {'}',                          '}',  '}', 213, 213, 0}, // 42 right brace
    {'\\',                        '\\', '\\', 199, 200, 0}, // 43 backslash
    {classic_key_caps_lock,         -1,   -1,  -1,  -1, key_does_not_repeat}, // 44 Caps Lock
    {'a',                          'a',  'A', 140, 129, 0}, // 45 a
    {'s',                          's',  'S', 167, 234, 0}, // 46 s
    {'d',                          'd',  'D', 182, 235, 0}, // 47 d
    {'f',                          'f',  'F', 196, 236, 0}, // 48 f
    {'g',                          'g',  'G', 169, 253, 0}, // 49 g
    {'h',                          'h',  'H', 250, 238, 0}, // 50 h
    {'j',                          'j',  'J', 198, 239, 0}, // 51 j
    {'k',                          'k',  'K', 251, 240, 0}, // 52 k
    {'l',                          'l',  'L', 194, 241, 0}, // 53 l
    {';',                          ';',  ';', 201, 242, 0}, // 54 semicolon
    {'\'',                        '\'', '\'', 190, 174, 0}, // 55 quote
    {classic_key_return,            -1,   -1,  -1,  -1, key_does_not_repeat}, // 56 Return
    {classic_key_left_shift,        -1,   -1,  -1,  -1, key_does_not_repeat}, // 57 Shift
    {'z',                          'z',  'Z', 189, 252, 0}, // 58 z
    {'x',                          'x',  'X', 197, 254, 0}, // 59 x
    {'c',                          'c',  'C', 141, 130, 0}, // 60 c
    {'v',                          'v',  'V', 195, 215, 0}, // 61 v
    {'b',                          'b',  'B', 186, 245, 0}, // 62 b
    {'n',                          'n',  'N', 247, 247, 0}, // 63 n
    {'m',                          'm',  'M', 181, 229, 0}, // 64 m
    {'<',                          '<',  '<', 248, 248, 0}, // 65 less
    {'>',                          '>',  '>', 249, 249, 0}, // 66 greater
    {'?',                          '?',  '?', 192, 192, 0}, // 67 question mark
    {classic_key_left_control,      -1,   -1,  -1,  -1, key_does_not_repeat}, // 68 Control
    {classic_key_left_super,        -1,   -1,  -1,  -1, key_does_not_repeat}, // 69 Super
    {classic_key_menu,              -1,   -1,  -1,  -1, key_does_not_repeat}, // 70 Alt (at Menu)
    {classic_key_space,            ' ',  ' ', 202, 202, 0}, // 71 Space
    {classic_key_up,                -1,   -1,  -1,  -1, 0}, // 72 Up
    {classic_key_down,              -1,   -1,  -1,  -1, 0}, // 73 Down
    {classic_key_left,              -1,   -1,  -1,  -1, 0}, // 74 Left
    {classic_key_right,             -1,   -1,  -1,  -1, 0}, // 75 Right
    {classic_key_help,              -1,   -1,  -1,  -1, 0}, // 76 Help
    {classic_key_home,              -1,   -1,  -1,  -1, 0}, // 77 Home
    {classic_key_page_up,           -1,   -1,  -1,  -1, 0}, // 78 Page Up
    {classic_key_delete,            -1,   -1,  -1,  -1, 0}, // 79 Delete
    {classic_key_end,               -1,   -1,  -1,  -1, 0}, // 80 End
    {classic_key_page_down,         -1,   -1,  -1,  -1, 0}, // 81 Page Down
    {classic_key_num_lock,          -1,   -1,  -1,  -1, 0}, // 82 Num Lock
    {classic_key_keypad_equals,    '=',  '=', '=', '=', 0}, // 83 keypad equals
    {classic_key_keypad_divide,    '/',  '/', '/', '/', 0}, // 84 keypad divide
    {classic_key_keypad_multiply,  '*',  '*', '*', '*', 0}, // 85 keypad multiply
    {classic_key_keypad_0,         '0',  '0', '0', '0', 0}, // 86 keypad 0
    {classic_key_keypad_0 + 1,     '1',  '1', '1', '1', 0}, // 87 keypad 1
    {classic_key_keypad_0 + 2,     '2',  '2', '2', '2', 0}, // 88 keypad 2
    {classic_key_keypad_0 + 3,     '3',  '3', '3', '3', 0}, // 89 keypad 3
    {classic_key_keypad_0 + 4,     '4',  '4', '4', '4', 0}, // 90 keypad 4
    {classic_key_keypad_0 + 5,     '5',  '5', '5', '5', 0}, // 91 keypad 5
    {classic_key_keypad_0 + 6,     '6',  '6', '6', '6', 0}, // 92 keypad 6
    {classic_key_keypad_0 + 7,     '7',  '7', '7', '7', 0}, // 93 keypad 7
    {classic_key_keypad_0 + 8,     '8',  '8', '8', '8', 0}, // 94 keypad 8
    {classic_key_keypad_0 + 9,     '9',  '9', '9', '9', 0}, // 95 keypad 9
    {classic_key_keypad_minus,     '-',  '-', '-', '-', 0}, // 96 keypad minus
    {classic_key_keypad_plus,      '+',  '+', '+', '+', 0}, // 97 keypad plus
    {classic_key_keypad_enter,      -1,   -1,  -1,  -1, 0}, // 98 keypad Enter
    {classic_key_keypad_period,    '.',  '.', '.', '.', 0}, // 99 keypad period
    {'A',                          'A',  'A', 129, 129, 0}, // 100 A
    {'B',                          'B',  'B', 245, 245, 0}, // 101 B
    {'C',                          'C',  'C', 130, 130, 0}, // 102 C
    {'D',                          'D',  'D', 235, 235, 0}, // 103 D
    {'E',                          'E',  'E', 171, 171, 0}, // 104 E
    {'F',                          'F',  'F', 236, 236, 0}, // 105 F
    {'G',                          'G',  'G', 253, 253, 0}, // 106 G
    {'H',                          'H',  'H', 238, 238, 0}, // 107 H
    {'I',                          'I',  'I', 246, 246, 0}, // 108 I
    {'J',                          'J',  'J', 239, 239, 0}, // 109 J
    {'K',                          'K',  'K', 240, 240, 0}, // 110 K
    {'L',                          'L',  'L', 241, 241, 0}, // 111 L
    {'M',                          'M',  'M', 229, 229, 0}, // 112 M
    {'N',                          'N',  'N', 247, 247, 0}, // 113 N
    {'O',                          'O',  'O', 175, 175, 0}, // 114 O
    {'P',                          'P',  'P', 184, 184, 0}, // 115 P
    {'Q',                          'Q',  'Q', 206, 206, 0}, // 116 Q
    {'R',                          'R',  'R', 228, 228, 0}, // 117 R
    {'S',                          'S',  'S', 234, 234, 0}, // 118 S
    {'T',                          'T',  'T', 255, 255, 0}, // 119 T
    {'U',                          'U',  'U', 172, 172, 0}, // 120 U
    {'V',                          'V',  'V', 215, 215, 0}, // 121 V
    {'W',                          'W',  'W', 227, 227, 0}, // 122 W
    {'X',                          'X',  'X', 254, 254, 0}, // 123 X
    {'Y',                          'Y',  'Y', 231, 231, 0}, // 124 Y
    {'Z',                          'Z',  'Z', 252, 252, 0}, // 125 Z
    {':',                          ':',  ':', 242, 242, 0}, // 126 colon
    {'(',                          '(',  '(', 225, 225, 0}, // 127 left parenthesis
    {')',                          ')',  ')', 226, 226, 0}, // 128 right parenthesis
    {'!',                          '!',  '!', 218, 218, 0}, // 129 exclamation mark
    {'$',                          '$',  '$', 221, 221, 0}, // 130 dollar
    {'@',                          '@',  '@', 219, 219, 0}, // 131 at
    {'/',                          '/',  '/', 214, 192, 0}, // 132 slash
    {'%',                          '%',  '%', 222, 222, 0}, // 133 percent
    {'"',                          '"',  '"', 174, 174, 0}, // 134 double quote
    {'.',                          '.',  '.', 179, 249, 0}, // 135 period
    {'[',                          '[',  '[', 210, 211, 0}, // 136 left bracket
    {']',                          ']',  ']', 212, 213, 0}, // 137 right bracket
    {'~',                          '~',  '~',  96,  96, 0}, // 138 tilde
    {'|',                          '|',  '|', 200, 200, 0}, // 139 bar
    {'_',                          '_',  '_', 209, 209, 0}, // 140 underscore
    {'=',                          '=',  '=', 173, 177, 0}, // 141 equals
    {',',                          ',',  ',', 178, 248, 0}, // 142 comma
    {'#',                          '#',  '#', 220, 220, 0}, // 143 hash
    {'&',                          '&',  '&', 224, 224, 0}, // 144 ampersand
    {'^',                          '^',  '^', 223, 223, 0}, // 145 caret
    {'*',                          '*',  '*', 161, 161, 0}, // 146 asterisk
};

const key_code_definition* get_key_code_definition(int16_t code)
{
    return code >= 0 && code < number_of_key_codes ? &key_table[code] : nullptr;
}

// ---- Keys and buttons ----

// True while the window lacks the keyboard focus (or the pointer, or is
// iconified): no key reads as down then. Written by the event hook.
static std::atomic<bool> window_focus_lost;

// Modifiers are found by either of their two keys in the typed-key state;
// the table's symbol of Alt is Menu, which is not what is tested.
struct modifier_key
{
    int16_t code;
    int16_t left_symbol;
    int16_t right_symbol;
};

static const modifier_key modifier_keys[] = {
    {key_code_shift, classic_key_left_shift, classic_key_right_shift},
    {key_code_control, classic_key_left_control, classic_key_right_control},
    {key_code_super, classic_key_left_super, classic_key_right_super},
    {key_code_alt, classic_key_left_alt, classic_key_right_alt},
};

static bool is_letter_key(int16_t code)
{
    return (code >= 31 && code <= 40) || (code >= 45 && code <= 53) || (code >= 58 && code <= 64) ||
           (code >= 100 && code <= 125);
}

static bool typed_key_held(int16_t symbol)
{
    int32_t                     told_size;
    const std::atomic<uint8_t>* state = get_typed_key_state(&told_size);
    return symbol >= 0 && symbol < typed_key_state_entries &&
           state[symbol].load(std::memory_order_relaxed) != 0;
}

// Letters by the key itself; every other key by the character it typed, so
// that Shift+1 reads as the exclamation mark's key, not the digit's.
static bool key_code_down(int16_t code)
{
    const key_code_definition* key = get_key_code_definition(code);
    if (!key || window_focus_lost.load(std::memory_order_relaxed))
        return false;
    for (const modifier_key& modifier : modifier_keys)
        if (modifier.code == code)
            return typed_key_held(modifier.left_symbol) || typed_key_held(modifier.right_symbol);
    if (!is_letter_key(code))
        return typed_key_held(key->symbol);
    int32_t                     size;
    const std::atomic<uint8_t>* state = get_media_key_state(&size);
    return key->symbol < size && state[key->symbol].load(std::memory_order_relaxed) != 0;
}

static bool mouse_button_held(int16_t button)
{
    uint32_t mask;
    switch (button) {
    case mouse_button_left:
        mask = SDL_BUTTON_LMASK;
        break;
    case mouse_button_right:
        mask = SDL_BUTTON_RMASK;
        break;
    case mouse_button_middle:
        mask = SDL_BUTTON_MMASK;
        break;
    default:
        return false;
    }
    return (get_media_mouse_state(nullptr, nullptr) & mask) != 0;
}

bool input_control_down(input_control control)
{
    switch (control.device) {
    case input_device_keyboard:
        return key_code_down(control.code);
    case input_device_mouse:
        return mouse_button_held(control.code);
    default:
        return false;
    }
}

bool key_down(int16_t code)
{
    return input_control_down({input_device_keyboard, code});
}

bool mouse_button_down(int16_t code)
{
    return input_control_down({input_device_mouse, code});
}

// ---- The pointer ----

// The accelerated device kind whose pointer needs no scaling.
constexpr int16_t unscaled_accelerated_device = 3;

// 0 to size - 1; 0 for a size of 0 (no screen yet).
static int16_t clamp_to_size(int32_t value, int32_t size)
{
    return static_cast<int16_t>(std::clamp(value, 0, std::max(size - 1, 0)));
}

static bool window_has_mouse_focus()
{
    SDL_Window* window = get_media_window();
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_MOUSE_FOCUS) != 0;
}

void get_mouse_position(int16_t* x, int16_t* y)
{
    int32_t window_x, window_y;
    int16_t pointer_x, pointer_y;
    // Outside the window only the X server knows where the pointer is; the
    // media layer's state serves inside it and where no server answers.
    if (!window_has_mouse_focus() && get_pointer_position(&pointer_x, &pointer_y)) {
        window_x = pointer_x;
        window_y = pointer_y;
    } else {
        get_media_mouse_state(&window_x, &window_y);
    }
    const screen_globals* screen = get_screen_globals();
    *x = clamp_to_size(window_x, screen->width);
    *y = clamp_to_size(window_y, screen->height);
}

void get_screen_mouse_position(int16_t* x, int16_t* y)
{
    get_mouse_position(x, y);
    const screen_globals* screen = get_screen_globals();
    if (!is_accelerated_screen_device(screen->device_kind) ||
        screen->device_kind == unscaled_accelerated_device)
        return;
    int16_t surface_width, surface_height;
    get_video_surface_size(&surface_width, &surface_height);
    *x = clamp_to_size(*x, surface_width);
    *y = clamp_to_size(*y, surface_height);
    if (surface_width > 0 && surface_width < screen->width)
        *x = static_cast<int16_t>(*x * screen->width / surface_width);
    if (surface_height > 0 && surface_height < screen->height)
        *y = static_cast<int16_t>(*y * screen->height / surface_height);
}

void read_mouse_position_into_snapshot(input_snapshot* snapshot)
{
    get_screen_mouse_position(&snapshot->mouse_x, &snapshot->mouse_y);
}

// ---- The current snapshot and the typed keys ----
//
// Everything here is built under the action queue's lock: the event hook and
// the 30 Hz task both write it.

constexpr int16_t typed_key_ring_size = 16;
constexpr int32_t first_repeat_ticks = 11; // with the step below: 13 ticks to the first repeat
constexpr int32_t repeat_offset_ticks = 10;
constexpr int32_t repeat_interval_ticks = 3;

struct typed_key
{
    int32_t character;
    int32_t key_code;
};

static input_snapshot current_snapshot = {0, {0, 0}, 0, 0, -1, -1};
static bool           key_was_down[number_of_key_codes];
static typed_key      typed_keys[typed_key_ring_size];
static int16_t        typed_key_read;
static int16_t        typed_key_write;
static int16_t        repeat_key_code = -1; // -1 none
static int32_t        repeat_key_tick;
static int32_t        repeat_character = -1;

static void forget_typed_keys()
{
    typed_key_read = typed_key_write;
    repeat_key_code = -1;
    repeat_character = -1;
}

static int32_t get_typed_character(const key_code_definition& key, bool shift, bool super)
{
    if (super)
        return shift ? key.super_shift : key.super;
    return shift ? key.shift : key.plain;
}

// Every key down now and not at the last build goes into the ring, which
// overwrites what is not yet taken only when 16 keys go down between two
// snapshots.
static void note_pressed_keys(bool shift, bool super)
{
    for (int16_t code = 0; code < number_of_key_codes; code++) {
        bool down = key_down(code);
        if (down && !key_was_down[code]) {
            int32_t character = get_typed_character(key_table[code], shift, super);
            typed_keys[typed_key_write] = {character, code};
            typed_key_write = static_cast<int16_t>((typed_key_write + 1) % typed_key_ring_size);
        }
        key_was_down[code] = down;
    }
}

// The next typed key, or the held last one again: 13 ticks after its press,
// then every 3 ticks.
static void take_typed_key(input_snapshot* snapshot)
{
    snapshot->typed_character = -1;
    snapshot->key_code = -1;
    int32_t now = current_game_data->real_ticks.load(std::memory_order_relaxed);
    if (typed_key_read != typed_key_write) {
        const typed_key& key = typed_keys[typed_key_read];
        typed_key_read = static_cast<int16_t>((typed_key_read + 1) % typed_key_ring_size);
        snapshot->typed_character = static_cast<int16_t>(key.character);
        snapshot->key_code = static_cast<int16_t>(key.key_code);
        repeat_key_code = static_cast<int16_t>(key.key_code);
        repeat_character = key.character;
        repeat_key_tick = now;
        return;
    }
    if (repeat_key_code == -1)
        return;
    if (!key_down(repeat_key_code) || (key_table[repeat_key_code].flags & key_does_not_repeat)) {
        repeat_key_code = -1;
        repeat_character = -1;
        return;
    }
    int64_t held = int64_t{now} - repeat_key_tick;
    if (held >= first_repeat_ticks && (held - repeat_offset_ticks) % repeat_interval_ticks == 0) {
        snapshot->typed_character = static_cast<int16_t>(repeat_character);
        snapshot->key_code = repeat_key_code;
    }
}

void build_input_snapshot(input_snapshot* snapshot)
{
    snapshot->action_flags[0] = 0;
    snapshot->action_flags[1] = 0;
    if (const input_definition* set = get_current_input_definition()) {
        for (const input_binding& binding : set->bindings) {
            if (!input_control_down({binding.device, binding.code}))
                continue;
            if (binding.flags & binding_has_value)
                set_action_flag_value(snapshot, binding.action, binding.flags & binding_value_mask);
            set_action_flag(snapshot, binding.action);
        }
    }
    note_pressed_keys(test_action_flag(snapshot, shift_action),
                      test_action_flag(snapshot, super_action));
    take_typed_key(snapshot);
}

static void queue_current_snapshot()
{
    lock_action_queue();
    build_input_snapshot(&current_snapshot);
    enqueue_input_snapshot(&current_snapshot);
    unlock_action_queue();
}

static void read_mouse_position_into_current_snapshot()
{
    lock_action_queue();
    read_mouse_position_into_snapshot(&current_snapshot);
    unlock_action_queue();
}

// ---- The event hook ----

// The window events that report a focus: input focus, mouse focus and the
// window's activation (iconified or not).
struct focus_change
{
    SDL_WindowEventID event;
    bool              gained;
    bool              releases_pointer; // a loss of the mouse or input focus
};

static const focus_change focus_changes[] = {
    {SDL_WINDOWEVENT_FOCUS_GAINED, true, false}, {SDL_WINDOWEVENT_FOCUS_LOST, false, true},
    {SDL_WINDOWEVENT_ENTER, true, false},        {SDL_WINDOWEVENT_LEAVE, false, true},
    {SDL_WINDOWEVENT_RESTORED, true, false},     {SDL_WINDOWEVENT_MINIMIZED, false, false},
};

// True when the window event reported a focus. A loss makes every key read
// as up, so the snapshot built next holds no modifier.
static bool take_focus_change(uint8_t window_event)
{
    for (const focus_change& change : focus_changes) {
        if (change.event != window_event)
            continue;
        window_focus_lost.store(!change.gained, std::memory_order_relaxed);
        if (change.gained)
            set_input_grab(get_input_grab(), false);
        else if (change.releases_pointer)
            set_input_grab(false, false);
        read_mouse_position_into_current_snapshot();
        return true;
    }
    return false;
}

// Set once the controller has started: events queued before then (the
// game's modules not yet up) find no queue to go to.
static std::atomic<bool> controller_started;

void handle_input_event(const SDL_Event* event)
{
    if (!controller_started.load(std::memory_order_acquire))
        return;
    switch (event->type) {
    case SDL_WINDOWEVENT:
        if (take_focus_change(event->window.event))
            queue_current_snapshot();
        break;
    case SDL_KEYDOWN:
        // SDL repeats held keys itself; the typed keys repeat on the 30 Hz
        // clock instead, and a repeat is no new snapshot.
        if (event->key.repeat)
            break;
        queue_current_snapshot();
        break;
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        queue_current_snapshot();
        break;
    case SDL_MOUSEMOTION:
        read_mouse_position_into_current_snapshot();
        break;
    default:
        break;
    }
}

// ---- The 30 Hz task ----

static std::atomic<bool> sampling;
static std::atomic<bool> timer_task_running;

// Sampling is tested under the lock, so that once enable_input_sampling
// (false) has returned no tick appends any more.
void input_timer_tick()
{
    lock_action_queue();
    if (sampling.load(std::memory_order_relaxed)) {
        take_typed_key(&current_snapshot);
        enqueue_timer_snapshot(&current_snapshot);
    }
    unlock_action_queue();
}

void initialize_input_controller()
{
    static bool exit_handler_registered = false;
    lock_action_queue();
    build_input_snapshot(&current_snapshot);
    unlock_action_queue();
    controller_started.store(true, std::memory_order_release);
    timer_task_running = start_timer_task(input_sampling_rate, input_timer_tick);
    if (!exit_handler_registered)
        std::atexit(stop_input_timer);
    exit_handler_registered = true;
}

void enable_input_sampling(bool on)
{
    if (!timer_task_running)
        return;
    lock_action_queue();
    sampling = on;
    forget_typed_keys();
    unlock_action_queue();
}

bool input_sampling_enabled()
{
    return timer_task_running && sampling;
}

void stop_input_timer()
{
    stop_timer_task();
    timer_task_running = false;
}

bool pause_system_input_device()
{
    announce_stand_in_call("pause_system_input_device", "input/input_controller_linux");
    return true;
}
