// Flags: the flags of the capture and defend game types, placed on the map
// and carried by units.
#pragma once

// Start-up.
void initialize_flags();
void initialize_flags_for_new_map();
void dispose_flags_for_map();
