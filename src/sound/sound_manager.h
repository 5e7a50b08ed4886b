// The sound manager: turns the game's requests (play this sound here, one
// more tick passed) into the settings of the mixer's eight channels; owns the
// master volume and the "sound" preferences.
#pragma once

#include <cstdint>

// Start-up: registers the "sound" and "ambient sound" groups.
void initialize_sound_manager();
void initialize_sound_manager_for_new_map();
void dispose_sound_manager_for_map();

// Told when a map's mesh is loaded.
void notify_sound_device_map_loaded();

// Mutes or unmutes; answers the value given.
bool set_sound_muted(bool muted);

// Once per main-loop turn.
void update_sound_manager(int32_t ticks);

// The volume keys: mode 0 up a step, 1 down a step, 2 silent, 3 full.
void adjust_sound_volume(int16_t mode);

// The master volume, 0 to 256; 256 while there is no sound manager.
int16_t get_master_sound_volume();

// True once the sound manager runs; the memory budget gives sounds a pool
// only then.
bool sound_manager_available();
