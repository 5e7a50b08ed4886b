#include "world/particle_systems.h"

#include "base/stand_ins.h"

void initialize_particle_systems()
{
    announce_stand_in_call("particle_systems", "initialize_particle_systems");
}

void initialize_particle_systems_for_new_map(tag)
{
    announce_stand_in_call("particle_systems", "initialize_particle_systems_for_new_map");
}

void dispose_particle_systems_for_map()
{
    announce_stand_in_call("particle_systems", "dispose_particle_systems_for_map");
}

void update_particles()
{
    announce_stand_in_call("particle_systems", "update_particles");
}

void spawn_particles(int32_t)
{
    announce_stand_in_call("particle_systems", "spawn_particles");
}

void switch_particle_system_state()
{
    announce_stand_in_call("particle_systems", "switch_particle_system_state");
}

void set_particle_system_multiplier(int16_t)
{
    announce_stand_in_call("particle_systems", "set_particle_system_multiplier");
}

uint16_t get_weather_intensity(const world_point3d*)
{
    announce_stand_in_call("particle_systems", "get_weather_intensity");
    return 0;
}

bool get_particle_system_sound(int16_t*, int16_t*)
{
    announce_stand_in_call("particle_systems", "get_particle_system_sound");
    return false;
}
