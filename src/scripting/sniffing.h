// The trigger watch: a tutorial step armed by the 'snif' procedure waits for
// one thing the player does (a camera key, the overhead map, an order). The
// game shell hands it every input snapshot and the command dispatcher every
// command of the local player; while the awaited thing has not happened the
// watch swallows other key input, drops other commands and, at intervals,
// runs the arming action's error lists so that the map repeats its hint.
//
// The watch changes the shared world only inside the tick: it judges a
// command when the command runs, and its verdict on a snapshot travels as a
// command of type 17 that runs like any other and is recorded with them.
#pragma once

#include <cstdint>

#include "game/commands.h"
#include "game/input_snapshots.h"

// What the 'snif' procedure asks the watch to wait for, and the watch's own
// flags beside them.
enum : uint16_t
{
    sniff_request_clears_on_match = 0x01, // stop watching at the first match
    sniff_request_keeps_repeats   = 0x02, // repeat checks go on after a match
    sniff_watch_matched           = 0x04, // the arming action has been credited
    sniff_watch_repeat_checks     = 0x08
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

// The watch as it stands. Code 0 watches nothing; 50 to 55 watch camera and
// map keys, 100 to 162 commands.
struct sniff_watch
{
    int32_t  flags;             // sniff_request_... | sniff_watch_...
    uint16_t action_identifier; // of the arming action
    int32_t  code;
    int32_t  interval;          // ticks between repeat checks
    int32_t  variance;          // random ticks added to each interval
    int32_t  next_check;        // game time of the next repeat check
};

const sniff_watch* get_sniff_watch();

// Code 1 arms nothing and answers whether the overhead map is fully open;
// any other code replaces the watch (its first repeat check first_delay
// ticks from now) and answers false.
bool arm_sniff(const sniff_request* request);

// New map: an empty watch, and the command copy buffer (out of memory is a
// fatal error). The end of the map frees the buffer.
void initialize_sniffing();
void dispose_sniffing();

// Per snapshot of a single-player or background game, after its camera
// motion: with a camera or map key watched, a snapshot of other player input
// is emptied (the handlers after the watch see nothing); the verdict, a match
// or a repeat check that has come due, goes out as a type-17 command.
void sniff_player_input(input_snapshot* snapshot);

// Per command the dispatcher is about to run, length bytes of which lie at
// command: false drops it (a tutorial step waits for another order, or the
// command cannot be read). Judged in single-player and background games and
// in replays of single-player films; everything passes elsewhere.
bool sniff_command(const command_header* command, int32_t length);

// Type 17: applies a verdict on a snapshot, judged again against the watch
// as it now stands, so that a verdict the watch has moved past does nothing.
void handle_sniff_command(const command_header* command, int32_t issuer);
