// Unit action states: the sequence, playback rate and countdown each action
// starts with, what follows when one ends, and the per-tick handler of every
// action; and the reaction effects (projectile groups the map may hold)
// shown at a unit as it is afflicted, stunned, wounded or knocked down.
#pragma once

#include <cstdint>

constexpr int16_t number_of_reaction_groups = 14;

// Idle stages of the action parameter.
enum : int8_t
{
    idle_stage_still = 26,
    idle_stage_back_to_still = 27,
    idle_stage_second_fidget = 28,
    idle_stage_first_fidget = 29
};

// Enters an action with its parameter (idle always starts at stage 26).
void set_monster_sequence(int16_t unit, int8_t action, int8_t parameter);

// Leaves a finished action for the next one.
void choose_next_monster_action(int16_t unit);

// The handler of the unit's action, once per tick.
void update_monster_action(int16_t unit);

// A fading copy of the unit's object (replacing one attached before) shows
// the change to a new shading kind (the low three bits of its colour byte).
void attach_monster_fade_effect(int16_t unit, int16_t shading_kind, int16_t ticks);

// A confused idle unit wanders off: 512 units in a random direction, walking,
// or, half the time when one of its attacks strikes at launch, shooting at
// the ground there.
void start_monster_confused_wander(int16_t unit);

// New map: the reaction groups the map holds; a missing one is -1.
void resolve_reaction_projectile_groups();
int16_t get_reaction_projectile_group(int16_t reaction);

// Carries out reaction group n at the unit's object, when the map has it.
void start_monster_reaction_effect(int16_t unit, int16_t reaction);

// Orders: taunt (3-5 repeats) and celebrate (30-49), refused while
// afflicted, stunned, wounded or knocked down.
void order_monster_taunt(int16_t unit);
void order_monster_celebrate(int16_t unit);
