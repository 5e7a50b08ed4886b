#include "units/monster_attacks.h"

#include "base/stand_ins.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "world/artifacts.h"

int16_t find_monster_target(int16_t, int16_t)
{
    announce_stand_in_call("monster_attacks", "find_monster_target");
    return -1;
}

bool set_monster_target(int16_t, int16_t, int16_t)
{
    announce_stand_in_call("monster_attacks", "set_monster_target");
    return false;
}

void use_monster_final_attack(int16_t)
{
    announce_stand_in_call("monster_attacks", "use_monster_final_attack");
}

int16_t choose_monster_attack(int16_t, int16_t)
{
    announce_stand_in_call("monster_attacks", "choose_monster_attack");
    return -1;
}

bool monster_try_attack(int16_t)
{
    announce_stand_in_call("monster_attacks", "monster_try_attack");
    return false;
}

void enter_monster_attack(int16_t)
{
    announce_stand_in_call("monster_attacks", "enter_monster_attack");
}

void extend_range_for_height(int32_t, int32_t, int32_t, int32_t*)
{
    announce_stand_in_call("monster_attacks", "extend_range_for_height");
}

const monster_attack* get_monster_attack(int16_t unit, int16_t index)
{
    announce_stand_in_call("monster_attacks", "get_monster_attack");
    const monster_data*       monster = get_monster(unit);
    const monster_definition* definition =
        monster ? get_monster_definition(monster->definition) : nullptr;
    if (definition && index == held_artifact_attack) {
        const artifact_definition* artifact = get_artifact_definition(monster->held_artifact);
        return artifact ? &artifact->attack : nullptr;
    }
    if (!definition || index < 0 || index >= definition->attack_count)
        return nullptr;
    return &definition->attacks[index];
}

int16_t choose_attack_sequence(const monster_attack* attack, angle)
{
    announce_stand_in_call("monster_attacks", "choose_attack_sequence");
    return attack ? attack->sequences[0].sequence : int16_t{-1};
}

bool use_monster_attack(int16_t, int16_t, int16_t)
{
    announce_stand_in_call("monster_attacks", "use_monster_attack");
    return false;
}
