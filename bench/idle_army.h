// What the unit benchmarks share: 400 idle units of one kind on team 0 (the
// array's capacity), in a 20 x 20 grid on a flat 4 x 4-block map held in
// memory, with the stand-ins they reach kept quiet.
#pragma once

#include <vector>

#include "flat_world.h"

#include "base/errors.h"
#include "base/machine.h"
#include "base/stand_ins.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "game/players.h"
#include "tags/definitions.h"
#include "tags/tag_files.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "units/unit_definitions.h"
#include "world/explosions.h"
#include "world/markers.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/objects.h"
#include "world/projectiles.h"

namespace idle_units {

constexpr int32_t cells_per_side = 128; // 4 blocks of 32 cells

struct idle_army
{
    mesh_header                       header = {};
    std::vector<mesh_cell>            cells;
    std::vector<uint16_t>             lod;
    std::vector<marker_palette_entry> palette;
    std::vector<marker_data>          markers;
};

inline void ignore_stand_in_call(const char*, const char*) {}

// The game's data and players and the modules of objects, projectiles,
// explosions and units.
inline void initialize_army_modules()
{
    allocate_game_data();
    initialize_players();
    initialize_objects();
    initialize_projectiles();
    initialize_explosions();
    initialize_monsters();
}

// The flat map's header, cells and LOD words.
inline void lay_flat_map(idle_army* army)
{
    army->header.width_blocks = army->header.height_blocks = 4;
    army->header.media_index = -1;
    army->cells.assign(size_t(cells_per_side * cells_per_side), mesh_cell{0, 0, 0, -1, 0, -1});
    army->lod.assign(size_t(64 * 64), 0);
}

inline void start_modules(idle_army* army)
{
    start_world_basics();
    initialize_army_modules();
    lay_flat_map(army);
    set_mesh_for_writing(&army->header, army->cells.data(), army->lod.data());
    recalculate_mesh_cells(0, 0, cells_per_side, cells_per_side);
    // Quiet: the stand-ins the update reaches are called thousands of times.
    set_stand_in_observer_for_testing(ignore_stand_in_call);
}

// A new map's object, projectile, explosion and unit state and the one kind
// of unit every benchmark army is made of; answers the kind's index.
inline int16_t begin_army_map()
{
    initialize_objects_for_new_map();
    initialize_projectiles_for_new_map();
    initialize_explosions_for_new_map();
    initialize_monsters_for_new_map();
    rebuild_cell_object_lists();

    int16_t body = add_definition(&object_definition_group, 'body', get_object_definition(-1));
    mark_definition_ready(&object_definition_group, body);
    monster_definition kind =
        *static_cast<const monster_definition*>(get_default_definition(&monster_definition_group));
    kind.collection_index = -1;
    kind.object_definition_index = body;
    kind.maximum_power = 100;
    kind.power_regeneration = 1;
    int16_t kind_index = add_definition(&monster_definition_group, 'kind', &kind);
    mark_definition_ready(&monster_definition_group, kind_index);
    return kind_index;
}

// 400 units of one kind on team 0, in a 20 × 20 grid.
inline void place_army(idle_army* army)
{
    const int16_t kind_index = begin_army_map();
    unit_definition type = {'kind', NONE_TAG, {}, -1, 'type', kind_index, -1};
    int16_t         type_index = add_definition(&unit_definition_group, 'type', &type);
    mark_definition_ready(&unit_definition_group, type_index);

    army->palette.assign(1, marker_palette_entry{});
    army->palette[0].type = marker_type_unit;
    army->palette[0].definition = 'type';
    army->palette[0].definition_index = type_index;
    army->palette[0].game_type_mask = -1;
    army->markers.assign(maximum_monsters_per_map, marker_data{});
    for (int32_t n = 0; n < maximum_monsters_per_map; ++n) {
        marker_data& marker = army->markers[size_t(n)];
        marker.type = marker_type_unit;
        marker.position = {1024 + 256 * (n % 20), 1024 + 256 * (n / 20), 0};
    }
    set_marker_list(army->palette.data(), 1, army->markers.data(), maximum_monsters_per_map);

    current_game_data->game_mode = game_mode_single_player;
    current_game_data->difficulty = 0;
    current_game_data->winner_team = -1;
    player_information player = {};
    player.player_identifier = 1;
    player.captain_identifier = -1;
    build_players_and_teams(1, &player, 0);
    set_random_seed(7);
    for (marker_data& marker : army->markers)
        new_monster(&marker);
}

inline void end_army()
{
    set_marker_list(nullptr, 0, nullptr, 0);
    dispose_monsters();
    dispose_explosions_for_map();
    dispose_projectiles_for_map();
    dispose_objects();
    dispose_players_for_map();
}

} // namespace idle_units
