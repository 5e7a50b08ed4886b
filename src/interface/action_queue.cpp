#include "interface/action_queue.h"

#include "base/stand_ins.h"

bool test_action_flag(const input_snapshot* snapshot, int16_t flag)
{
    return flag >= 0 && flag < number_of_action_flags &&
           (snapshot->action_flags[flag / 32] & (uint32_t{1} << (flag % 32))) != 0;
}

void initialize_action_queue()
{
    announce_stand_in_call("action_queue", "initialize_action_queue");
}

void flush_action_queue()
{
    announce_stand_in_call("action_queue", "flush_action_queue");
}

int32_t process_action_queue()
{
    announce_stand_in_call("action_queue", "process_action_queue");
    return 0;
}

void apply_input_motion(const input_snapshot*, const rectangle2d*, const rectangle2d*, bool,
                        int16_t)
{
    announce_stand_in_call("action_queue", "apply_input_motion");
}

bool initialize_input_for_new_map()
{
    return true;
}

void dispose_input_for_map()
{
    announce_stand_in_call("action_queue", "dispose_input_for_map");
}
