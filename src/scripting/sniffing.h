// The trigger watch: tutorial steps that wait for the player's input or
// commands.
#pragma once

#include "game/commands.h"

// The interface owns the snapshot record; scripting lies below it and names
// it only.
struct input_snapshot;

// New map: allocates the command copy buffer.
void initialize_sniffing();
void dispose_sniffing();

// Per snapshot: triggers the waiting action when the snapshot matches.
void sniff_player_input(const input_snapshot* snapshot);

// A command on its way to execution and the recording: false drops it (a
// tutorial step waits for another).
bool sniff_command(const command_header* command);
