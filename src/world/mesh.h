// The terrain of a map: the 'mesh' tag with its header, cells, markers,
// map actions and the other blocks of one map, loaded for each new map and
// disposed at its end. Exactly one mesh is loaded at a time; the world, the
// units and the renderer query its cells (mesh_queries.h).
//
// The tag is the 1024-byte header followed by the data block at tag offset
// 1024; every block (cells, marker palette, markers, map actions, media
// coverage region, LOD words, connectors) lies at an offset from the start
// of the data block. Cells are 12 bytes, stored row by row; the cell (x, y)
// owns the grid corner at world point (x × 512, y × 512).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "tags/definitions.h"

constexpr int32_t mesh_version = 11;
constexpr int32_t mesh_header_size = 1024;
constexpr int32_t mesh_block_cells = 32; // a block is 32 × 32 cells
constexpr int32_t mesh_cell_world_size = 512;
constexpr int32_t mesh_cell_shift = 9;
constexpr int32_t maximum_mesh_cells_per_side = 32767;
constexpr int16_t mesh_no_ground_height = -4096;
constexpr int32_t mesh_cut_scene_count = 3;
constexpr int32_t mesh_cut_scene_name_size = 64;

// Flags of the map header that the game tests.
enum : uint32_t
{
    mesh_flag_camera_stays_over_seen_cells = 0x00080000,
    mesh_flag_network_map = 0x00100000,
    mesh_flag_no_overhead_map_at_start = 0x00400000,
    mesh_flag_fixed_game_speed = 0x00800000, // the game speed cannot be changed
    mesh_flag_fire = 0x01000000,
    mesh_flag_ceiling = 0x02000000, // objects bounce off the ceiling; segment walk for sight
    mesh_flag_camera_follows_terrain = 0x04000000
};

// Cell flags: the high byte of a cell's flags-and-types word.
enum : uint8_t
{
    cell_flag_drawn_at_media_height = 0x01,
    cell_flag_burning = 0x02,
    cell_flag_media_waves = 0x04,
    cell_flag_first_triangle_under_media = 0x08,
    cell_flag_second_triangle_under_media = 0x10,
    cell_flag_reflective = 0x20,
    cell_flag_no_ground = 0x40,
    cell_flags_under_media = 0x18
};

// The 1024-byte header of a 'mesh' tag. The run-time slots are never read
// from the file and are written as zero; addresses live in the module, not
// in their 4-byte slots.
struct mesh_header
{
    tag      landscape_collection; // '.256'
    tag      media;                // 'medi'
    int16_t  width_blocks;
    int16_t  height_blocks;
    int32_t  cells_offset;
    int32_t  cells_size; // width × height × 12
    uint32_t cells_address_slot; // run time
    int32_t  data_offset; // from the start of the tag: 1024
    int32_t  data_size;
    uint32_t data_address_slot; // run time
    int32_t  marker_palette_count;
    int32_t  marker_palette_offset;
    int32_t  marker_palette_size;
    uint32_t marker_palette_address_slot; // run time
    int32_t  marker_count;
    int32_t  markers_offset;
    int32_t  markers_size;
    uint32_t markers_address_slot; // run time
    tag      terrain_code;          // 'gras' in a blank mesh; not read
    tag      connector_definitions; // 'conn'
    uint32_t mesh_flags;
    tag      particle_system; // 'part'
    int32_t  team_count;      // teams in use when the mesh was saved
    int16_t  landscape_dark_tint_amount;  // 0-256
    int16_t  landscape_light_tint_amount; // 0-256
    uint16_t landscape_dark_tint_color[3];
    int16_t  spare0;
    uint16_t landscape_light_tint_color[3];
    int16_t  spare1;
    int32_t  landscape_tint_split_point; // 16.16 fraction of the shading levels
    int16_t  ceiling_height;
    uint8_t  raw0[2];
    int16_t  camera_insets[4]; // cells from the top, left, bottom and right edge
    tag      ambient_sound;    // 'amso'
    int32_t  map_action_count;
    int32_t  map_actions_offset;
    int32_t  map_actions_size;
    tag      map_strings;            // 'stli': name, description
    tag      end_picture_collection; // '.256'
    tag      briefing_picture_collection;
    tag      overhead_map_collection;
    tag      reached_level;
    tag      tested_level;
    tag      winning_network_mesh;
    tag      other_network_mesh;
    int32_t  carried0;
    tag      briefing_text; // 'text'
    int32_t  carried1[3];
    int32_t  media_coverage_offset;
    int32_t  media_coverage_size;
    uint32_t media_coverage_address_slot; // run time
    int32_t  lod_offset;
    int32_t  lod_size;
    uint32_t lod_address_slot; // run time
    uint16_t sprite_tint_color[4]; // red, green, blue, spare
    int16_t  sprite_tint_amount;
    uint8_t  raw1[2];
    tag      wind; // 'wind'
    int32_t  carried2[3];
    int16_t  carried3[4];
    tag      briefing_strings;
    tag      briefing_narration; // 'soun'
    int32_t  carried4[3];
    float    unread_values[3]; // 0.5, 1.493, 0.5 in a blank mesh
    int32_t  connector_count;
    int32_t  connectors_offset;
    int32_t  connectors_size;
    uint32_t connectors_address_slot; // run time
    char     cut_scene_names[mesh_cut_scene_count][mesh_cut_scene_name_size];
    tag      hint_strings; // 'stli'
    int16_t  version_11_words[4];
    int32_t  version_11_longs[2];
    uint8_t  raw2[482];

    // Run time.
    int16_t connector_definitions_index;
    int16_t map_strings_index;
    int16_t overhead_map_collection_index;
    int16_t landscape_collection_index;
    int16_t ambient_sound_index;
    int16_t media_index;
    int16_t hint_strings_index;
    uint8_t raw3[16];
};
static_assert(sizeof(mesh_header) == mesh_header_size);
static_assert(offsetof(mesh_header, terrain_code) == 68);
static_assert(offsetof(mesh_header, team_count) == 84);
static_assert(offsetof(mesh_header, landscape_tint_split_point) == 108);
static_assert(offsetof(mesh_header, camera_insets) == 116);
static_assert(offsetof(mesh_header, map_strings) == 140);
static_assert(offsetof(mesh_header, media_coverage_offset) == 192);
static_assert(offsetof(mesh_header, sprite_tint_color) == 216);
static_assert(offsetof(mesh_header, wind) == 228);
static_assert(offsetof(mesh_header, carried3) == 244);
static_assert(offsetof(mesh_header, unread_values) == 272);
static_assert(offsetof(mesh_header, connector_count) == 284);
static_assert(offsetof(mesh_header, cut_scene_names) == 300);
static_assert(offsetof(mesh_header, hint_strings) == 492);
static_assert(offsetof(mesh_header, raw2) == 512);
static_assert(offsetof(mesh_header, connector_definitions_index) == 994);
static_assert(offsetof(mesh_header, landscape_collection_index) == 1000);
static_assert(offsetof(mesh_header, media_index) == 1004);
extern const byte_swap_definition mesh_header_byte_swap;

// One terrain cell, 12 bytes.
struct mesh_cell
{
    int16_t  height;          // ground height at the cell's corner
    uint16_t normal_indexes;  // high byte the first triangle's, low byte the second's
    uint16_t flags_and_types; // high byte cell_flag_..., low byte terrain types (first high)
    int16_t  first_object;    // run time, -1 none
    int16_t  media_height;    // media surface height at the corner
    int16_t  model_index;     // run time, -1 none
};
static_assert(sizeof(mesh_cell) == 12);
extern const byte_swap_definition mesh_cell_byte_swap;

// A chain of scenery markers, 64 bytes: 31 marker identifiers and the count
// of those used.
struct mesh_connector
{
    int16_t marker_identifiers[31];
    int16_t count;
};
static_assert(sizeof(mesh_connector) == 64);
extern const byte_swap_definition mesh_connector_byte_swap;

inline uint8_t get_cell_flags(const mesh_cell* cell)
{
    return static_cast<uint8_t>(cell->flags_and_types >> 8);
}

inline void set_cell_flags(mesh_cell* cell, uint8_t flags)
{
    cell->flags_and_types = static_cast<uint16_t>(flags << 8 | (cell->flags_and_types & 0xFF));
}

// The "mesh" group ('mesh', version 11, one definition per map).
extern definition_group mesh_definition_group;

// Start-up: registers the "mesh" group, builds the normal table and installs
// the header reader through which the tag files read map titles.
void initialize_mesh();

// New map: loads the map's mesh; false ends the map load.
bool initialize_mesh_for_new_map(tag map_id);

// End of map: frees the data block, the media coverage and the map actions,
// forgets the cells and ends the group.
void dispose_mesh();

// Reads the first 1024 bytes of the 'mesh' tag with that id into header, in
// machine order; false when the tag does not exist or cannot be read.
bool read_mesh_header(tag mesh_id, mesh_header* header);

// The map string list tag of the 'mesh' tag with that id (the map titles of
// the tag files read it through this); false when the header cannot be read.
bool read_mesh_map_strings(tag mesh_id, tag* map_strings);

// The landscape tints a mesh without its own gets (dark blue below, warm
// light above).
void set_default_landscape_tints(mesh_header* header);

// Allocates and reads the data block of the loaded header's mesh, through the
// tag files or, when from_open_file, through the preload's open file.
bool read_mesh_data(tag mesh_id, bool from_open_file);

// Checks that every block the header names lies inside the data block and
// has the size its count asks; false after a kind-10 report naming the tag.
bool validate_mesh_layout(const mesh_header* header, int32_t tag_size, const char* tag_name);

// Converts the blocks of a data block laid out by a valid header between
// stored and machine order (to_file: machine to stored). The map actions are
// left to their own module.
void byte_swap_mesh_blocks(const mesh_header* header, void* data, bool to_file);

// Derives cell flags 0x01 and 0x04 over the cells [x0, x1) × [y0, y1) and
// clears 0x02 and 0x40; row 0 and column 0 are never visited.
void derive_mesh_cell_flags(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// The group's procedures.
bool postprocess_mesh_definition(definition_group* group, int16_t slot, int32_t tag_index,
                                 void* definition);
bool upgrade_mesh_definition(definition_group* group, int32_t tag_index, int16_t stored_version,
                             const void* old_definition, void* definition);
typedef void (*mesh_dependency_report)(tag group, tag tag_id, int16_t* definition_index);
void list_mesh_dependencies(mesh_header* header, mesh_dependency_report report);

// The loaded mesh: its header (null while none is loaded), the data block and
// its blocks, and the grid size in cells and blocks.
mesh_header* get_mesh_header();
uint8_t*     get_mesh_data();
mesh_cell*   get_mesh_cells();
int16_t      get_mesh_width();
int16_t      get_mesh_height_in_cells();
int16_t      get_mesh_width_blocks();
int16_t      get_mesh_height_blocks();
int16_t*     get_mesh_media_coverage();
uint16_t*    get_mesh_lod_words();
mesh_connector* get_mesh_connectors();

// Tools that build a mesh in memory (the demo data builder) point the
// queries at its header, cells and LOD words (null: none) as if it were
// loaded; a null header forgets them.
void set_mesh_for_writing(mesh_header* header, mesh_cell* cells, uint16_t* lod_words);

// Cell x + y × width; the caller keeps x and y inside the grid.
inline mesh_cell* get_mesh_cell(int32_t x, int32_t y)
{
    return get_mesh_cells() + x + y * get_mesh_width();
}

// Whether a map is set up and the cell lies on it.
inline bool is_mesh_cell_in_grid(int32_t x, int32_t y)
{
    return get_mesh_cells() && x >= 0 && y >= 0 && x < get_mesh_width() &&
           y < get_mesh_height_in_cells();
}

// Both 4-bit terrain types of the cell (type 0-15).
inline void set_mesh_cell_terrain_types(mesh_cell* cell, uint8_t type)
{
    cell->flags_and_types =
        static_cast<uint16_t>((cell->flags_and_types & 0xFF00) | type << 4 | type);
}

// The wind and particle system tags the loaded map's header names (NONE_TAG
// when it names none, or while no mesh is loaded).
tag get_mesh_wind_tag();
tag get_mesh_particle_system_tag();

// The loaded map header's flags (mesh_flag_...); 0 while no mesh is loaded.
uint32_t get_mesh_flags();

// Cut-scene name n (0-2) of the loaded map, read up to a NUL inside its 64
// bytes (into 64 bytes); "" when it has no NUL, for none, or while no mesh is
// loaded. It becomes a file name only through reduce_to_file_name.
void get_mesh_cut_scene_name(int16_t n, char* name_out);
