// Input snapshots and the action queue: the player's keyboard and mouse reach
// the game as input_snapshot records, built by the input controller on SDL's
// event thread and on the 30 Hz timer thread and appended here; the main loop
// drains the queue once per turn, derives the press and double-click flags and
// hands every snapshot to handle_input_action. The number of snapshots a turn
// drains is the number of nominal ticks the world advances in it.
//
// Threads: the producers build the current snapshot and append it while they
// hold the queue's lock; the main thread drains without it. The read index is
// written by the main thread alone, the write index by the producers alone;
// both are atomics.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "game/input_snapshots.h"

// Start-up (once): allocates the queue and its lock, prepares the selection
// and starts the input controller with its 30 Hz timer. Out of memory is a
// fatal error.
void initialize_action_queue();

// The map hooks: the queue keeps nothing per map.
bool initialize_input_for_new_map();
void dispose_input_for_map();

// The producers' lock (a recursive SDL mutex): held while the current
// snapshot or the typed keys are built and while a snapshot is appended.
// Nothing is locked before start-up.
void lock_action_queue();
void unlock_action_queue();

// Stamps the snapshot with the real tick count and appends a copy; with 30
// snapshots pending it is dropped. Nothing happens before start-up.
void enqueue_input_snapshot(input_snapshot* snapshot);
// The 30 Hz timer's append: as enqueue_input_snapshot, then one real tick.
void enqueue_timer_snapshot(input_snapshot* snapshot);

// Main loop: drains the snapshots pending when it starts, deriving their
// flags and handing each to handle_input_action; returns how many there were.
int32_t process_action_queue();

// Drops every pending snapshot and disarms edge scrolling, so that presses
// made before a screen change do not act after it.
void flush_action_queue();

// Main loop: returns once a snapshot is pending (at once when one is, or when
// the 30 Hz sampling is off and none will come), or after milliseconds.
void wait_for_input_snapshot(uint32_t milliseconds);

// The camera motion of one snapshot: each value -1 to 1.
struct input_motion
{
    float facing;
    float forward;
    float strafe;
    float orbit;
    float zoom;
};

// The forward, strafe, facing and orbit motion of a pointer at (x, y) near
// the edges of the input screen rectangle, for the flags of the keyboard
// set's mouse controls (mouse_invert_edge_motion and the corner flags).
void get_edge_scroll_motion(const rectangle2d* input_screen, int16_t x, int16_t y,
                            int32_t mouse_flags, input_motion* motion);

// The camera motion of a snapshot in a game (handle_input_action): clamps
// and warps the pointer to the input screen, scrolls at the screen's edge,
// hands the motion to the camera and makes the snapshot's mouse point
// relative to the world view (halved at half resolution). With camera mode
// bits set the camera is not the player's: the camera flags are cleared.
void apply_input_motion(input_snapshot* snapshot, const rectangle2d* world_view,
                        const rectangle2d* input_screen, bool full_resolution,
                        int16_t camera_mode);

// Tests see every drained snapshot, after its derivation; null stops
// watching.
typedef void (*input_snapshot_observer)(const input_snapshot* snapshot);
void set_input_snapshot_observer_for_testing(input_snapshot_observer observer);
