// The input controller: connects SDL to the input snapshots. It defines the
// program's own key codes and their SDL keys, answers whether a key is down,
// runs the event hook on SDL's event thread and the 30 Hz sampling task.
#pragma once

#include <cstdint>

// The program's key codes (0 to 146) that the game shell uses.
enum key_code : int16_t
{
    key_code_escape        = 0,
    key_code_f1            = 1, // F2 to F15 follow
    key_code_f2            = 2,
    key_code_f3            = 3,
    key_code_f4            = 4,
    key_code_f5            = 5,
    key_code_f6            = 6,
    key_code_f9            = 9,
    key_code_f10           = 10,
    key_code_f11           = 11,
    key_code_f12           = 12,
    key_code_f15           = 15,
    key_code_q             = 31,
    key_code_question_mark = 67,
    key_code_control       = 68,
    key_code_space         = 71,
    key_code_delete        = 79,
    key_code_keypad_minus  = 96,
    key_code_keypad_plus   = 97
};

// Whether the key of that key_code is held now.
bool key_down(int16_t code);

// Turns the 30 Hz sampling of the input on or off.
void enable_input_sampling(bool on);
