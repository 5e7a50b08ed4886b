// Scenery: trees, rocks, buildings and other placed objects that do not
// move by themselves, some of them animated or destructible.
#pragma once

#include "world/markers.h"

// Start-up: registers the "scenery" group.
void initialize_scenery();
void initialize_scenery_for_new_map();
void dispose_scenery();

// Per tick: advances the animated scenery.
void update_animated_scenery();

// The scenery marker type's procedures: the palette entry's definition, and
// the object a marker places (-1 none).
void    resolve_scenery_marker(marker_palette_entry* entry);
int16_t place_scenery(marker_data* marker);

struct damage_definition;
struct damage_request;

// The damage step of a scenery object.
void damage_scenery(const damage_definition* definition, damage_request* request, int16_t object);

// Scenery definition flags read by others.
enum : uint16_t
{
    scenery_flag_blocks_cells = 0x80 // walkers never collide with it
};

// The flags of the scenery definition of a scenery object; 0 for none.
uint16_t get_scenery_object_flags(int16_t object);
