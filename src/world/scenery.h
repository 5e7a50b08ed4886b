// Scenery: trees, rocks, buildings and other placed objects that do not
// move by themselves, some of them animated or destructible.
#pragma once

// Start-up: registers the "scenery" group.
void initialize_scenery();
void initialize_scenery_for_new_map();
void dispose_scenery();

// Per tick: advances the animated scenery.
void update_animated_scenery();
