#include "scripting/map_actions.h"

#include "base/stand_ins.h"

spatial_group* first_spatial_group = nullptr;

void initialize_map_actions()
{
    announce_stand_in_call("map_actions", "initialize_map_actions");
}

void initialize_map_actions_for_new_map()
{
    announce_stand_in_call("map_actions", "initialize_map_actions_for_new_map");
}

void dispose_map_actions()
{
    announce_stand_in_call("map_actions", "dispose_map_actions");
}

void update_map_actions()
{
    announce_stand_in_call("map_actions", "update_map_actions");
}

void* pack_map_actions(int32_t* action_count, int32_t* block_size)
{
    announce_stand_in_call("map_actions", "pack_map_actions");
    *action_count = 0;
    *block_size = 0;
    return nullptr;
}

void unpack_map_actions(int32_t, int32_t, void*, bool)
{
    announce_stand_in_call("map_actions", "unpack_map_actions");
}

void resolve_map_action_parameters()
{
    announce_stand_in_call("map_actions", "resolve_map_action_parameters");
}

int16_t get_map_action_count()
{
    announce_stand_in_call("map_actions", "get_map_action_count");
    return 0;
}

map_action* get_map_action(int16_t)
{
    announce_stand_in_call("map_actions", "get_map_action");
    return nullptr;
}

int16_t find_map_action_by_identifier(int16_t)
{
    announce_stand_in_call("map_actions", "find_map_action_by_identifier");
    return -1;
}

int16_t new_map_action(int16_t)
{
    announce_stand_in_call("map_actions", "new_map_action");
    return -1;
}

void get_map_action_header(int16_t, map_action_editor_header*)
{
    announce_stand_in_call("map_actions", "get_map_action_header");
}

void set_map_action_header(int16_t, const map_action_editor_header*)
{
    announce_stand_in_call("map_actions", "set_map_action_header");
}

void map_action_succeeded(int16_t)
{
    announce_stand_in_call("map_actions", "map_action_succeeded");
}

void map_action_error(int16_t)
{
    announce_stand_in_call("map_actions", "map_action_error");
}

void begin_map_action_parameter_search(map_action_parameter_search*, int16_t, uint16_t, tag,
                                       int16_t)
{
    announce_stand_in_call("map_actions", "begin_map_action_parameter_search");
}

bool next_map_action_parameter(map_action_parameter_search*, map_action_parameter_reference*)
{
    announce_stand_in_call("map_actions", "next_map_action_parameter");
    return false;
}

bool find_map_action_parameter(map_action_parameter_reference*, int16_t, uint16_t, tag, int16_t)
{
    announce_stand_in_call("map_actions", "find_map_action_parameter");
    return false;
}

void* get_map_action_parameter_data(const map_action_parameter_reference*)
{
    announce_stand_in_call("map_actions", "get_map_action_parameter_data");
    return nullptr;
}

bool new_map_action_parameter(map_action_parameter_reference*, int16_t, tag, int16_t)
{
    announce_stand_in_call("map_actions", "new_map_action_parameter");
    return false;
}

bool append_map_action_parameter_elements(map_action_parameter_reference*, int16_t, const void*)
{
    announce_stand_in_call("map_actions", "append_map_action_parameter_elements");
    return false;
}

void build_spatial_groups()
{
    announce_stand_in_call("map_actions", "build_spatial_groups");
}
