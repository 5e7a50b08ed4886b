// Unit damage, death and change of owner.
#pragma once

#include <cstdint>

struct damage_request;

// Kills the unit with a kind of death.
void kill_monster(int16_t unit, int16_t death_kind, const damage_request* request);

// Hands the unit to another player (flags: how it changes sides).
void change_monster_owner(int16_t unit, int16_t player, int16_t flags);
