// The ambient layers the sound manager's update keeps playing: on channel 7
// the ambient sound around the listener (the one set with set_ambient_sound,
// else the map's own), on channels 5 and 6 the two strongest ambient sources
// near the listener (burning ground, the particle system, the map's sound
// sources), each an 'amso' loop restarted when it ends, with its one-shot
// played now and then at a random point around it.
#pragma once

#include <cstdint>

#include "sound/sound_manager.h"

// One gathered ambient source: its 'amso' index (-1 empty) and parameters
// whose base volume holds its intensity (0-256), volume, left and right its
// loudness, and location its point. Rebuilt at every update.
struct ambient_sound_candidate
{
    int16_t          ambient_definition;
    sound_parameters parameters;
};

constexpr int16_t maximum_nearby_ambient_candidates = 7;

// The candidate list the nearby layer gathers into.
struct ambient_candidate_list
{
    ambient_sound_candidate entries[maximum_nearby_ambient_candidates];
    int16_t                 count;
};

// Channel 7, once per manager update.
void update_listener_ambient_sound();
// Channels 5 and 6, once per manager update, with the ticks since the last.
void update_nearby_ambient_sounds(int32_t ticks);

// Adds an ambient source at location of the given intensity to the nearby
// list: merged into an entry of the same 'amso' (unless its loop sound keeps
// instances apart), else into the first empty entry; nothing when all seven
// are taken.
void add_nearby_ambient_candidate(ambient_candidate_list* list, const world_point3d* location,
                                  int16_t ambient_definition, int16_t intensity);

// The intensity a particle system of intensity 0-256 is heard with: rising
// fast at first, 256 − (256 − i)² / 256.
int16_t particle_sound_intensity(int16_t intensity);
