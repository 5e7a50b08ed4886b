// Keyboard sets: the bindings of keys and buttons to the actions of the
// input snapshots, kept in the "input" preferences, and the overlay listing
// them.
#pragma once

// Start-up: allocates the binding sets and loads the one the player chose.
void initialize_keyboard_configurations();

// Start-up: registers the overlay that lists the bindings while its key is
// held.
void initialize_key_reference_overlay();
