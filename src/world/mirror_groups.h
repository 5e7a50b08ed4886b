// Mirror groups: a local projectile group (the template) shown at another
// place with an opacity and a life of its own, so that one simulated flame
// or smoke serves every burning cell. They fade in, live, fade out and end
// in the game tick; the renderer draws them (render_mirror_groups). The fire
// module allocates and empties their array, only on maps that allow fire.
#pragma once

#include <cstdint>

#include "base/data_arrays.h"
#include "base/world_types.h"

constexpr int16_t maximum_mirror_groups = 256;
constexpr int16_t mirror_group_decals = 7;

// The states of a mirror group.
enum : int16_t
{
    mirror_group_fading_in = 0,
    mirror_group_alive = 1,
    mirror_group_fading_out = 2
};

// An element of "mirror groups".
struct mirror_group_data
{
    datum_identifier identifier;
    int16_t          template_group; // the local projectile group shown
    world_point3d    position;
    int32_t          life; // ticks, -1 unlimited
    int16_t          fade_in_ticks;
    int16_t          fade_out_ticks;
    int16_t          decals_left;
    uint16_t         opacity;
    int16_t          state; // mirror_group_...
    int16_t          state_ticks;
};

struct mirror_group_request
{
    int16_t       template_group;
    world_point3d position;
    int32_t       life;
    int16_t       fade_in_ticks;
    int16_t       fade_out_ticks;
};

// Start-up, new map (empties) and end of map; the fire module calls them.
void initialize_mirror_groups();
void initialize_mirror_groups_for_new_map();
void dispose_mirror_groups();

// The group in a used slot, else null.
mirror_group_data* get_mirror_group(int16_t index);
// The group in a used slot carrying the identifier, else null.
mirror_group_data* get_mirror_group_with_identifier(int16_t index, int16_t identifier);

// A new mirror group fading in with 7 decals; its index, or -1 (array full,
// or not on a map that allows fire).
int16_t new_mirror_group(const mirror_group_request* request);

// Per tick: fades every mirror group in, ages it and ends it; a group of a
// template that burns (request flag 0x2) puts out the fire cell under it
// when it ends.
void update_mirror_groups();

// Fading out from now, unless it already is.
void stop_mirror_group(int16_t index);

// A new projectile of the template group at offset: each mirror group of it
// with decals left stamps the template's decal there.
void stamp_mirror_group_decals(int16_t template_group, const world_point3d* offset);

// Frees every mirror group showing the template (when it is deleted).
void delete_mirror_groups_of(int16_t template_group);
