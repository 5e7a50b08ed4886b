// The trigger watch: tutorial steps that wait for the player's input or
// commands.
#pragma once

#include "interface/action_queue.h"

// New map: allocates the command copy buffer.
void initialize_sniffing();
void dispose_sniffing();

// Per snapshot: triggers the waiting action when the snapshot matches.
void sniff_player_input(const input_snapshot* snapshot);
