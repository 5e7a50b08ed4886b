// The two command queues: "outgoing" holds the commands the local player's
// input built until the tick loop or the network layer stamps them;
// "incoming" holds stamped commands until the tick named by their time comes.
// Both are byte rings of whole commands, taken in the order they were put in;
// a command never wraps across the end of a ring. Headers stay in the
// machine's order inside the queues. Main thread only.
#pragma once

#include <cstdint>

#include "game/commands.h"

constexpr int32_t incoming_command_queue_size = 0x3000;
constexpr int32_t outgoing_command_queue_size = 2048;

// Start-up: allocates both queues (failure is fatal, kind 8).
void allocate_command_queues();
// New map: empties both queues and marks them active.
void reset_command_queues();
// End of map: marks both queues inactive.
void deactivate_command_queues();

// The enqueues take a command's bytes at any alignment (recording blocks and
// packets hold commands back to back) and copy them into the ring; a dequeued
// command is the queue's own aligned copy, valid until the next dequeue from
// the same queue.

// Puts the command on the outgoing queue: false when it does not fit (the
// caller drops it) or is shorter than its header.
bool enqueue_outgoing_command(const void* command);
// The next outgoing command whatever its time, or null.
const command_header* dequeue_outgoing_command();

// Puts a stamped command on the incoming queue. A command that does not fit
// is lost and marks the game out of sync; one shorter than its header is
// refused with a warning. True when queued.
bool enqueue_incoming_command(const void* command);
// The next incoming command when its time is at or before tick, else null; a
// later command stays first and holds back the ones behind it.
const command_header* dequeue_incoming_command(int32_t tick);
// Free bytes of the incoming queue minus a reserve of 4096, never below 0.
int32_t incoming_queue_room();
// Takes and drops every incoming command.
void drain_incoming_commands();
