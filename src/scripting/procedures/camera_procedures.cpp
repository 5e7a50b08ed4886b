#include "scripting/procedures/camera_procedures.h"

#include "base/stand_ins.h"

void step_scripted_camera_move()
{
    announce_stand_in_call("camera_procedures", "step_scripted_camera_move");
}

int16_t observer_mode_action_proc(int16_t)
{
    announce_stand_in_call("camera_procedures", "observer_mode_action_proc");
    return 0;
}

int16_t particle_system_action_proc(int16_t)
{
    announce_stand_in_call("camera_procedures", "particle_system_action_proc");
    return 0;
}

int16_t pick_up_action_proc(int16_t)
{
    announce_stand_in_call("camera_procedures", "pick_up_action_proc");
    return 0;
}

int16_t reveal_objects_action_proc(int16_t)
{
    announce_stand_in_call("camera_procedures", "reveal_objects_action_proc");
    return 0;
}
