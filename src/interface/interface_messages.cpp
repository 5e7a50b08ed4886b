#include "interface/interface_messages.h"

#include "base/errors.h"
#include "base/stand_ins.h"

void initialize_interface_messages()
{
    announce_stand_in_call("interface_messages", "initialize_interface_messages");
}

void initialize_interface_messages_for_new_map()
{
    announce_stand_in_call("interface_messages", "initialize_interface_messages_for_new_map");
}

void dispose_interface_messages_for_map()
{
    announce_stand_in_call("interface_messages", "dispose_interface_messages_for_map");
}

void show_caption(const char*, const char*, int32_t)
{
    announce_stand_in_call("interface_messages", "show_caption");
}

void set_hint_shown(bool)
{
    announce_stand_in_call("interface_messages", "set_hint_shown");
}

void set_game_end_state(int16_t)
{
    announce_stand_in_call("interface_messages", "set_game_end_state");
}

void set_message_history(const void*, int16_t)
{
    announce_stand_in_call("interface_messages", "set_message_history");
}

// Until the message log exists the line goes to the log on standard error.
void post_interface_message(int16_t, const char* text)
{
    announce_stand_in_call("interface_messages", "post_interface_message");
    print_warning("%s", text);
}

void post_player_message(int16_t, int16_t, const char*)
{
    announce_stand_in_call("interface_messages", "post_player_message");
}

void step_hint_forward()
{
    announce_stand_in_call("interface_messages", "step_hint");
}
