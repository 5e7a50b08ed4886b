// The definition groups a map load uses, registered in the game's order, and
// the mesh started: shared by the fixtures and benchmarks that load a map.
#pragma once

#include "base/world_math.h"
#include "shapes/shapes.h"
#include "sound/sound_definitions.h"
#include "tags/definitions.h"
#include "tags/string_lists.h"
#include "world/connectors.h"
#include "world/local_projectiles.h"
#include "world/media.h"
#include "world/mesh.h"

inline void register_map_groups()
{
    initialize_world_math();
    clear_definition_groups();
    initialize_shapes();
    register_string_definitions();
    register_sound_definitions();
    initialize_local_projectiles();
    initialize_local_projectiles_for_new_map(); // the media's ambient group
    register_definition_group(&media_definition_group);
    initialize_connectors();
    initialize_mesh();
}
