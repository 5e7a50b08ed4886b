// Particle systems: the map's weather (rain, snow) and the particles it
// spawns.
#pragma once

#include <cstdint>

#include "base/string_functions.h"

// Start-up.
void initialize_particle_systems();

// New map: the particle system the mesh names (NONE_TAG: none).
void initialize_particle_systems_for_new_map(tag particle_system_id);
void dispose_particle_systems_for_map();

// Per tick: advances the weather state.
void update_particles();

// Per frame after its ticks ran: makes and moves the weather particles.
void spawn_particles(int32_t ticks);

// Map action 'part': a transition begins at once; the multiplier (1/256).
void switch_particle_system_state();
void set_particle_system_multiplier(int16_t value);

struct world_point3d;

// The weather's intensity at a point, 0 to 65535 (0: none).
uint16_t get_weather_intensity(const world_point3d* point);

// The particle system's ambient sound ('amso' index) and its intensity,
// 0-256; false when it has none. No particle system runs yet: false.
bool get_particle_system_sound(int16_t* ambient_definition, int16_t* intensity);
