// The attack AI: orders the units that map actions hand it against the
// spatial groups of their enemies. The map-action hooks start, reset and
// dispose it.
#pragma once

void initialize_attack_ai();
void initialize_attack_ai_for_new_map();
void dispose_attack_ai();
