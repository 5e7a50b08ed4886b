// The modules a map load needs, started the same way by every benchmark that
// loads the demo map: errors, world math, and the definition groups of shapes,
// strings, sounds and media, then the mesh.
#pragma once

#include "base/errors.h"
#include "base/machine.h"
#include "base/world_math.h"
#include "shapes/shapes.h"
#include "sound/sound_definitions.h"
#include "tags/definitions.h"
#include "tags/string_lists.h"
#include "world/media.h"
#include "world/mesh.h"

inline void start_map_modules()
{
    read_system_version();
    initialize_errors("Vosk II");
    initialize_world_math();
    clear_definition_groups();
    initialize_shapes();
    register_string_definitions();
    register_sound_definitions();
    register_definition_group(&media_definition_group);
    initialize_mesh();
}
