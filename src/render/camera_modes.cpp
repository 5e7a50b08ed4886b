#include "render/camera_modes.h"

#include "base/stand_ins.h"

int16_t get_camera_mode()
{
    announce_stand_in_call("camera_modes", "get_camera_mode");
    return 0;
}

void set_camera_mode(int16_t)
{
    announce_stand_in_call("camera_modes", "set_camera_mode");
}

void initialize_camera_for_new_map()
{
    announce_stand_in_call("camera_modes", "initialize_camera_for_new_map");
}

void dispose_camera_for_map()
{
    announce_stand_in_call("camera_modes", "dispose_camera_for_map");
}

void move_camera_with_tracked_object()
{
    announce_stand_in_call("camera_modes", "move_camera_with_tracked_object");
}

void update_camera_tracking()
{
    announce_stand_in_call("camera_modes", "update_camera_tracking");
}

void update_scripted_camera()
{
    announce_stand_in_call("camera_modes", "update_scripted_camera");
}

void add_auto_camera_target(int16_t, int16_t)
{
    announce_stand_in_call("camera_modes", "add_auto_camera_target");
}
