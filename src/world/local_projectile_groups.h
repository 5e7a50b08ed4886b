// Local projectile groups: sets of local projectiles started together
// (weather, ambient effects), stepped and drawn once per frame.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "world/markers.h"

// Advances every group by ticks after the world was fast-forwarded.
void prewarm_local_projectile_groups(int32_t ticks);

// What starts a group: the definition (-1: nothing is created), flags, the
// point, the object followed and the source object (each with its
// identifier, -1 none), opacity, facing and colour table (-1 none).
struct local_projectile_group_request
{
    int16_t       definition;
    uint16_t      flags;
    world_point3d point;
    int16_t       followed_object;
    int16_t       followed_object_identifier;
    int16_t       source_object;
    int16_t       source_object_identifier;
    uint16_t      opacity;
    int16_t       facing;
    int16_t       color_table;
};

// A new group; its index or -1.
int16_t new_local_projectile_group(const local_projectile_group_request* request);

// How many projectiles the group keeps alive; -1: fed by hand.
void set_local_projectile_group_wanted_count(int16_t group_index, int16_t count);

// The "local proj group" definition of an 'lpgr' tag, or -1.
int16_t get_local_projectile_group_definition_index(tag group_tag);

// The local projectile group marker type's procedures.
void    resolve_local_projectile_group_marker(marker_palette_entry* entry);
int16_t new_local_projectile_group_from_marker(marker_data* marker);
void    delete_local_projectile_group(int16_t group_index);

// Adds one projectile to a hand-fed group at a point (media edges, weather
// splashes).
void add_local_projectile_at(int16_t group_index, const world_point3d* point);
