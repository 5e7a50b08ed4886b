/*
 * Runs the life cycle of the sound definitions and sound sources: registered and allocated once,
 * then begun and disposed around each map. The playback calls keep no state and only announce
 * themselves, and the queries describe a silent game.
 */
#include "sound/sound_manager.h"

#include "base/memory_budget.h"
#include "base/stand_ins.h"
#include "sound/sound_definitions.h"
#include "sound/sound_sources.h"

void initialize_sound_manager()
{
    // Passes the function itself, so the budget code gets its answer by calling it.
    set_memory_budget_sound_procedure(sound_manager_available);
    announce_stand_in_call("sound_manager", "initialize_sound_manager");
    // Definitions name sounds (a model animation's start sound): the groups
    // are there to resolve them even without a manager.
    register_sound_definitions();
    allocate_sound_sources();
}

void initialize_sound_manager_for_new_map()
{
    announce_stand_in_call("sound_manager", "initialize_sound_manager_for_new_map");
    begin_sound_definitions();
    initialize_sound_sources_for_new_map();
}

void dispose_sound_manager_for_map()
{
    announce_stand_in_call("sound_manager", "dispose_sound_manager_for_map");
    // Reverse of the map start: sources go first, because the next call frees the loaded samples.
    dispose_sound_sources();
    dispose_sound_definitions();
}

void notify_sound_device_map_loaded()
{
    announce_stand_in_call("sound_manager", "notify_sound_device_map_loaded");
}

bool set_sound_muted(bool muted)
{
    announce_stand_in_call("sound_manager", "set_sound_muted");
    // Echoes the request without storing it: after false, sound_is_muted still returns true.
    return muted;
}

void update_sound_manager(int32_t)
{
    announce_stand_in_call("sound_manager", "update_sound_manager");
}

void adjust_sound_volume(int16_t)
{
    announce_stand_in_call("sound_manager", "adjust_sound_volume");
}

int16_t get_master_sound_volume()
{
    announce_stand_in_call("sound_manager", "get_master_sound_volume");
    // Full volume on the 0-256 scale, whatever adjust_sound_volume was given.
    return 256;
}

bool sound_manager_available()
{
    announce_stand_in_call("sound_manager", "sound_manager_available");
    return false;
}

void play_sound(int16_t, int32_t, const world_point3d*, int16_t)
{
    announce_stand_in_call("sound_manager", "play_sound");
}

bool sound_is_muted()
{
    announce_stand_in_call("sound_manager", "sound_is_muted");
    return true;
}

bool sound_is_playing(int16_t)
{
    announce_stand_in_call("sound_manager", "sound_is_playing");
    // Holds for any index, -1 included.
    return false;
}

void detach_sounds_from_object(int16_t)
{
    announce_stand_in_call("sound_manager", "detach_sounds_from_object");
}
