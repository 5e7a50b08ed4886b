// Input snapshots and the action queue: the player's keyboard and mouse reach
// the game as input_snapshot records, built on SDL's threads and queued here;
// the main loop drains the queue once per turn and hands every snapshot to
// handle_input_action. The number of snapshots a turn drains is the number of
// nominal ticks the world advances in it.
#pragma once

#include <cstdint>

#include "base/world_types.h"

// The actions of a snapshot that the game shell reads; the keyboard set binds
// the others.
enum : int16_t
{
    alt_action     = 40,
    control_action = 42,
    shift_action   = 43,
    number_of_action_flags = 64
};

// The input state of one 1/30 s sample, in machine order, never stored.
struct input_snapshot
{
    int32_t  tick;            // real ticks when it was queued
    uint32_t action_flags[2]; // flag n is bit n % 32 of word n / 32
    int16_t  mouse_x;
    int16_t  mouse_y;
    int16_t  typed_character; // -1 none
    int16_t  key_code;        // key_code of the key pressed or repeated, -1 none
};
static_assert(sizeof(input_snapshot) == 20);

// Whether action flag n (0 to 63) is set in the snapshot.
bool test_action_flag(const input_snapshot* snapshot, int16_t flag);

// Start-up: allocates the queue with its lock and starts the input controller.
void initialize_action_queue();

// Drops every pending snapshot.
void flush_action_queue();

// Hands every queued snapshot, in order, to handle_input_action; answers how
// many there were.
int32_t process_action_queue();

// Turns the snapshot's camera actions, and the pointer at the screen's edge,
// into camera motion.
void apply_input_motion(const input_snapshot* snapshot, const rectangle2d* world_view,
                        const rectangle2d* input_screen, bool full_resolution,
                        int16_t camera_mode);

// The input layer's map hooks: it keeps nothing per map.
bool initialize_input_for_new_map();
void dispose_input_for_map();
