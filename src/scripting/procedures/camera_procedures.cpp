#include "scripting/procedures/camera_procedures.h"

#include "base/stand_ins.h"

void step_scripted_camera_move()
{
    announce_stand_in_call("camera_procedures", "step_scripted_camera_move");
}
