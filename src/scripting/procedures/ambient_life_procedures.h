// Wild animals of four kinds ('chic', 'deer', 'peas', 'soar'), each driven
// by a map action of its kind whose 'subj' parameter names the animal. The
// ambient-life code of the units calls a kind's initialiser when it places
// an animal.
#pragma once

#include <cstdint>

#include "base/world_types.h"

// Timers count down in ticks; -1 until the animal's action first runs.
struct ambient_chic_data
{
    int32_t       timer;
    world_point2d home; // where the unit was placed
};

struct ambient_deer_data
{
    int32_t       flags; // bit 0: home moves to where the deer stands at its next wander
    int32_t       timer;
    world_point2d home;
    int16_t       last_vitality; // a drop below it means the deer was hurt
    int16_t       unused;
};

struct ambient_peas_data
{
    int32_t       timer;
    world_point2d home;
};

struct ambient_soar_data
{
    int32_t timer;
    int32_t sequence_timer;
};

// The per-unit state of a wild animal. The units allocate only the size of
// the animal's kind, so the union is reached only through that kind's member.
union ambient_life_data
{
    ambient_chic_data chic;
    ambient_deer_data deer;
    ambient_peas_data peas;
    ambient_soar_data soar;
};
static_assert(sizeof(ambient_chic_data) == 12);
static_assert(sizeof(ambient_deer_data) == 20);
static_assert(sizeof(ambient_peas_data) == 12);
static_assert(sizeof(ambient_soar_data) == 8);

// Fill the unit's zeroed ambient_life_data: home, timers, the deer's
// vitality; a 'soar' animal is also lifted to a random height above the
// ground.
void initialize_ambient_chic(int16_t unit_index);
void initialize_ambient_deer(int16_t unit_index);
void initialize_ambient_peas(int16_t unit_index);
void initialize_ambient_soar(int16_t unit_index);

// Map-action procedures: the action's index in, its status out.
int16_t ambient_chic_action_proc(int16_t action_index);
int16_t ambient_deer_action_proc(int16_t action_index);
int16_t ambient_soar_action_proc(int16_t action_index);
int16_t ambient_peas_action_proc(int16_t action_index);
