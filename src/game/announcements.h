// Announcements: narrated messages (a sound and a text) queued during a
// game and spaced out.
#pragma once

// Start-up.
void initialize_announcements();
void initialize_announcements_for_new_map();
void dispose_announcements_for_map();
