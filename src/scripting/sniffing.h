// The trigger watch: tutorial steps that wait for the player's input or
// commands.
#pragma once

#include <cstdint>

#include "game/commands.h"

// The interface owns the snapshot record; scripting lies below it and names
// it only.
struct input_snapshot;

// What the 'snif' procedure asks the watch to wait for.
enum : uint16_t
{
    sniff_request_clears_on_match = 0x01, // stop watching at the first match
    sniff_request_keeps_repeats   = 0x02  // repeat checks go on after a match
};

struct sniff_request
{
    uint16_t flags;             // sniff_request_...
    int32_t  action_identifier; // the arming action's
    int32_t  code;              // the sniff code
    int32_t  first_delay;       // ticks before the first repeat check
    int32_t  interval;          // ticks between repeat checks
    int32_t  variance;          // random ticks added to each interval
};

// Arms the watch; true only when what it watches for already holds.
bool arm_sniff(const sniff_request* request);

// New map: allocates the command copy buffer.
void initialize_sniffing();
void dispose_sniffing();

// Per snapshot: triggers the waiting action when the snapshot matches.
void sniff_player_input(const input_snapshot* snapshot);

// A command on its way to execution and the recording: false drops it (a
// tutorial step waits for another).
bool sniff_command(const command_header* command);
