// Markers that builders of other groups place on the demo map: each appends
// its palette entries and its markers (palette indexes count the entries of
// the same type) to the map's own.
#pragma once

#include <cstdint>
#include <vector>

#include "base/string_functions.h"
#include "world/markers.h"

// How many entries of the type the palette holds: the palette index the
// next entry of that type gets.
inline int16_t count_palette_entries_of_type(const std::vector<marker_palette_entry>& palette,
                                             int16_t                                  type)
{
    int16_t count = 0;
    for (const marker_palette_entry& entry : palette)
        count = static_cast<int16_t>(count + (entry.type == type));
    return count;
}

// The fire pot ('proj') and its cell on the demo map: on dry grass in the
// near half of team 0's starting view, away from the armies, the pond, the
// lamp, the grove and the gap's walking routes (the view leaves no room for
// eight cells from the tree of harder games: its fire stays 3 cells off it).
constexpr tag     demo_fire_pot = 'fpot';
constexpr int32_t demo_fire_pot_cell_x = 15, demo_fire_pot_cell_y = 52;
// The pot, breaking on its first update.
void add_fire_markers(std::vector<marker_palette_entry>* palette,
                      std::vector<marker_data>* markers, int16_t ground_height);
void add_projectile_markers(std::vector<marker_palette_entry>* palette,
                            std::vector<marker_data>* markers, int16_t ground_height);
// The installation's wind by the pond, as a sound source.
void add_sound_source_markers(std::vector<marker_palette_entry>* palette,
                              std::vector<marker_data>* markers, int16_t ground_height);
// Two armies facing each other across a centre column: per kind of unit a
// block `columns` deep and `rows` wide from first_row.
struct army_layout
{
    int32_t columns, rows, first_row, centre_column;
};
void add_unit_markers(std::vector<marker_palette_entry>* palette,
                      std::vector<marker_data>* markers, int16_t ground_height,
                      const army_layout& layout);
// The background game's four armies, one in each corner of a square map of
// map_cells cells: a swordsman and an archer palette entry for each of teams
// 0 to 3, in game type 0.
void add_corner_army_markers(std::vector<marker_palette_entry>* palette,
                             std::vector<marker_data>* markers, int16_t ground_height,
                             int32_t map_cells);
void add_scenery_markers(std::vector<marker_palette_entry>* palette,
                         std::vector<marker_data>* markers, int16_t ground_height);
// The local effects on type-10 markers: smoke, a swirl, converging motes
// and fireflies over the pond (local_effects_data.cpp).
void add_local_effect_markers(std::vector<marker_palette_entry>* palette,
                              std::vector<marker_data>* markers, int16_t ground_height);
void add_model_markers(std::vector<marker_palette_entry>* palette,
                       std::vector<marker_data>* markers);
// The staff item lying near army 0 (lightning_data.cpp).
void add_staff_markers(std::vector<marker_palette_entry>* palette,
                       std::vector<marker_data>* markers, int16_t ground_height);
// The capture map's flags of each game type (flags_data.cpp).
void add_flag_markers(std::vector<marker_palette_entry>* palette,
                      std::vector<marker_data>* markers, int16_t ground_height);

// The wind the demo level names.
constexpr tag demo_wind = 'brez';

void add_model_animation_markers(std::vector<marker_palette_entry>* palette,
                                 std::vector<marker_data>* markers, int16_t ground_height);

// The gate's models ('mode' and 'geom'), closed and open.
constexpr tag demo_closed_gate = 'gatc';
constexpr tag demo_open_gate = 'gato';

// A model of 2 × 2 cells whose floor's centre is the grid corner position, on
// the map's cells as a map saved with its models has it: the ground at its
// floor's corners when it shapes the ground (a hut), the pond's cells under it
// reflective, and while standing its box cells claimed (for the LOD words).
struct mesh_cell;
void stand_demo_model(mesh_cell* cells, int32_t width, const world_point3d& position,
                      bool shapes_ground, bool standing);
// The demo huts and the first frames of the model animations.
void stand_demo_huts(mesh_cell* cells, int32_t width, bool standing);
void stand_demo_animations(mesh_cell* cells, int32_t width, int16_t ground_height,
                           bool standing);

// The scripted test level's reserve and wind source, and its map actions in
// stored order with their count; false when they cannot be made.
void add_scripted_level_markers(std::vector<marker_palette_entry>* palette,
                                std::vector<marker_data>* markers, int16_t ground_height);
bool make_scripted_level_actions(std::vector<uint8_t>* block, int32_t* action_count);

// The demo fence ('conn') and the five posts of its chain south of the bomb
// cluster, their markers numbered from first_demo_fence_marker; the chain
// record that joins them.
constexpr tag     demo_fence = 'fenc';
constexpr int16_t first_demo_fence_marker = 1100;
void add_fence_markers(std::vector<marker_palette_entry>* palette,
                       std::vector<marker_data>* markers, int16_t ground_height);
struct mesh_connector;
mesh_connector get_demo_fence_chain();
// What the scripted levels' actions are made with: a parameter of count
// elements, an action (its index, -1 when it cannot be made), a list of one
// action, and "victory" and "defeat" ending the level when team 1 or team 0
// is wiped out.
bool    add_parameter(int16_t action, tag name, int16_t type, int16_t count, const void* data);
int16_t make_level_action(const char* name, tag proc_tag, uint32_t flags, int16_t mode);
bool    add_action_list(int16_t action, tag name, int16_t listed);
bool    add_level_end();
// Fresh map actions made by add_actions, packed in stored order with their
// count; false when they cannot be made.
bool make_level_actions(bool (*add_actions)(), std::vector<uint8_t>* block, int32_t* action_count);

// The skirmish level 'scr2': its armies and its map actions in stored order.
constexpr tag skirmish_map = 'scr2';
void add_skirmish_level_markers(std::vector<marker_palette_entry>* palette,
                                std::vector<marker_data>* markers, int16_t ground_height);
bool make_skirmish_level_actions(std::vector<uint8_t>* block, int32_t* action_count);

// A palette entry of each demo kind (swordsman, archer) for each of the first
// teams, in one game type; the unit palette index of the first.
int16_t add_unit_palette_entries(std::vector<marker_palette_entry>* palette, int16_t teams,
                                 int16_t game_type);
// A palette entry of each wild animal (chicken, deer, peasant, bird) for the
// team, in one game type; the unit palette index of the first.
int16_t add_wildlife_palette_entries(std::vector<marker_palette_entry>* palette, int16_t team,
                                     int16_t game_type);
// The game type of the headless driver's single-player game.
constexpr int16_t demo_game_type = 13;

// The level after the demo level, 'thk2': its team 0 takes veterans, one
// more archer of team 0 stands out of play for a veteran only, and both
// teams' swordsmen may be traded (unit_trading_data.cpp).
constexpr tag veterans_map = 'thk2';
void mark_veterans_level_palette(std::vector<marker_palette_entry>* palette,
                                 std::vector<marker_data>* markers);
