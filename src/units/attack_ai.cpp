#include "units/attack_ai.h"

#include "base/stand_ins.h"

void initialize_attack_ai()
{
    announce_stand_in_call("attack_ai", "initialize_attack_ai");
}

void initialize_attack_ai_for_new_map()
{
    announce_stand_in_call("attack_ai", "initialize_attack_ai_for_new_map");
}

void dispose_attack_ai()
{
    announce_stand_in_call("attack_ai", "dispose_attack_ai");
}

void clear_attack_ai_groups()
{
    announce_stand_in_call("attack_ai", "clear_attack_ai_groups");
}

void add_player_units_to_attack_ai(int16_t)
{
    announce_stand_in_call("attack_ai", "add_player_units_to_attack_ai");
}

void update_attack_ai()
{
    announce_stand_in_call("attack_ai", "update_attack_ai");
}

void add_attack_ai_group(const int16_t*, int16_t, int16_t)
{
    announce_stand_in_call("attack_ai", "add_attack_ai_group");
}

void initialize_attack_area(const world_rectangle2d*)
{
    announce_stand_in_call("attack_ai", "initialize_attack_area");
}

void initialize_attack_area_from_action(world_rectangle2d*, int16_t)
{
    announce_stand_in_call("attack_ai", "initialize_attack_area_from_action");
}
