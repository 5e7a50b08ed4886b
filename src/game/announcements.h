// Announcements: narrated messages (a sound and a text) queued during a
// game and spaced out.
#pragma once

#include <cstdint>

// Start-up.
void initialize_announcements();
void initialize_announcements_for_new_map();
void dispose_announcements_for_map();

// Queues the narrated message id.
void queue_announcement(int16_t id);

// Tests see every id queued; null stops it.
typedef void (*announcement_recorder)(int16_t id);
void set_announcement_recorder_for_testing(announcement_recorder procedure);

// Per frame with its ticks: plays the next message when the pause is over.
void update_announcements(int32_t ticks);
