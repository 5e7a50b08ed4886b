#include "units/monster_actions.h"

#include "base/stand_ins.h"
#include "units/monsters.h"

// Until the actions have their sequences and countdowns, entering one
// records the action and its parameter, which the update relies on.
void set_monster_sequence(int16_t unit, int8_t action, int8_t parameter)
{
    announce_stand_in_call("monster_actions", "set_monster_sequence");
    if (monster_data* monster = get_monster(unit)) {
        monster->action = action;
        monster->action_parameter = parameter;
    }
}

void update_monster_action(int16_t)
{
    announce_stand_in_call("monster_actions", "update_monster_action");
}

void choose_next_monster_action(int16_t)
{
    announce_stand_in_call("monster_actions", "choose_next_monster_action");
}

void start_monster_confused_wander(int16_t)
{
    announce_stand_in_call("monster_actions", "start_monster_confused_wander");
}
