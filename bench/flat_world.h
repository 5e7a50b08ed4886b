// A flat 64 × 64-cell world held in memory for the benchmarks of the world's
// per-tick steps: the mesh at height 0 without media or models, and the
// objects, projectiles and explosions begun on it.
#pragma once

#include <vector>

#include "base/errors.h"
#include "base/machine.h"
#include "base/world_math.h"
#include "tags/definitions.h"
#include "tags/tag_files.h"
#include "world/explosions.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/objects.h"
#include "world/projectiles.h"

constexpr int32_t flat_world_cells_per_side = 64;

struct flat_mesh
{
    mesh_header            header = {};
    std::vector<mesh_cell> cells;
    std::vector<uint16_t>  lod;
};

// What every world benchmark starts with: the machine, the error reporter,
// the tag files, the world's maths and empty definition groups.
inline void start_world_basics()
{
    read_system_version();
    initialize_errors("Vosk II");
    initialize_tag_files(); // definitions built in memory still name their tags
    initialize_world_math();
    build_precalculated_normal_table();
    clear_definition_groups();
}

// The world's modules started once per program; each call empties the
// world as a new map would and answers its mesh.
inline flat_mesh& start_flat_world()
{
    static flat_mesh mesh;
    static bool      started = false;
    if (!started) {
        started = true;
        start_world_basics();
        initialize_objects();
        initialize_projectiles();
        initialize_explosions();
        mesh.header.width_blocks = mesh.header.height_blocks = 2;
        mesh.header.media_index = -1;
        mesh.cells.assign(size_t(flat_world_cells_per_side * flat_world_cells_per_side),
                          mesh_cell{0, 0, 0, -1, 0, -1});
        mesh.lod.assign(size_t(32 * 32), 0);
        set_mesh_for_writing(&mesh.header, mesh.cells.data(), mesh.lod.data());
        recalculate_mesh_cells(0, 0, flat_world_cells_per_side, flat_world_cells_per_side);
    }
    initialize_objects_for_new_map();
    initialize_projectiles_for_new_map();
    initialize_explosions_for_new_map();
    rebuild_cell_object_lists();
    return mesh;
}

inline void end_flat_world()
{
    dispose_explosions_for_map();
    dispose_projectiles_for_map();
    dispose_objects();
}
