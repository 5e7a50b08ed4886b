#include "interface/keyboard_configurations.h"

#include "base/stand_ins.h"

void initialize_keyboard_configurations()
{
    announce_stand_in_call("keyboard_configurations", "initialize_keyboard_configurations");
}

void initialize_key_reference_overlay()
{
    announce_stand_in_call("keyboard_configurations", "initialize_key_reference_overlay");
}
