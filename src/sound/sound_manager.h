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

struct world_point3d;

// Starts a sound, at the world location when one is given (source: a key the
// caller uses to move or stop it later, or -1); pitch 256 is normal.
void play_sound(int16_t sound_index, int32_t source, const world_point3d* location, int16_t pitch);

// The muted flag; true while there is no sound manager.
bool sound_is_muted();

// Whether the sound (any sound for -1) plays on one of the channels.
bool sound_is_playing(int16_t sound_index);

// A deleted object's sounds: those that stop with their source stop, the
// others play on without it.
void detach_sounds_from_object(int16_t object_index);
