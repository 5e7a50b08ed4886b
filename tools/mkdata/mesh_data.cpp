// The demo map 'thkm' of 2 × 2 blocks (64 × 64 cells): a gentle hill, a wall
// of impassable terrain with one gap, and a pond whose cells lie under media,
// with the matching media coverage; normals, derived flags and LOD words
// computed by the mesh's own rules; two camera starts, one per team. Beside
// it the map's string list and its media definition.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "demo_data.h"
#include "world/media.h"
#include "world/mesh_file.h"
#include "world/mesh_queries.h"

static constexpr tag     demo_map = 'thkm';
static constexpr int16_t map_blocks = 2;
static constexpr int32_t map_cells = map_blocks * mesh_block_cells;
static constexpr int16_t ground_height = 256;
static constexpr int16_t pond_media_height = 200;
static constexpr int32_t texels_per_cell = 8;

// Terrain types the demo units will give meaning to.
enum : uint8_t
{
    terrain_grass = 0,
    terrain_shallow_water = 2,
    terrain_deep_water = 3,
    terrain_wall = 14
};

struct circle
{
    int32_t x, y, radius;

    int32_t distance_squared(int32_t cx, int32_t cy) const
    {
        return (cx - x) * (cx - x) + (cy - y) * (cy - y);
    }
    bool contains(int32_t cx, int32_t cy) const
    {
        return distance_squared(cx, cy) <= radius * radius;
    }
};

static constexpr circle hill = {44, 44, 14};
static constexpr circle pond = {18, 18, 7};
static constexpr circle pond_deep_middle = {18, 18, 4};
static constexpr int32_t wall_x = 28, wall_top = 4, wall_bottom = 60;
static constexpr int32_t gap_top = 30, gap_bottom = 34;

static const char demo_map_names[] =
    "Hill and Pond\nA gentle hill, a walled field with one gap and a pond.\n";

static void set_terrain_type(mesh_cell* cell, uint8_t type)
{
    cell->flags_and_types = static_cast<uint16_t>((cell->flags_and_types & 0xFF00) | type << 4 | type);
}

static void build_cells(std::vector<mesh_cell>& cells)
{
    for (int32_t y = 0; y < map_cells; y++)
        for (int32_t x = 0; x < map_cells; x++) {
            mesh_cell* cell = &cells[size_t(x + y * map_cells)];
            *cell = {ground_height, 0, 0, -1, 0, -1};
            set_terrain_type(cell, terrain_grass);
            if (hill.contains(x, y))
                cell->height = static_cast<int16_t>(
                    ground_height + (hill.radius * hill.radius - hill.distance_squared(x, y)) * 4);
            if (pond.contains(x, y)) {
                cell->height = static_cast<int16_t>(
                    180 - (pond.radius * pond.radius - pond.distance_squared(x, y)) * 8);
                cell->media_height = pond_media_height;
                set_cell_flags(cell, cell_flags_under_media);
                set_terrain_type(cell, pond_deep_middle.contains(x, y) ? terrain_deep_water
                                                                       : terrain_shallow_water);
            }
            bool in_gap = y >= gap_top && y < gap_bottom;
            if (x == wall_x && y >= wall_top && y < wall_bottom && !in_gap)
                set_terrain_type(cell, terrain_wall);
        }
}

// One list of toggling texel columns per texel row, each ended by the map's
// width in texels: the pond's cells are covered.
static std::vector<int16_t> build_media_coverage_region()
{
    std::vector<int16_t> region;
    for (int32_t row = 0; row < map_cells * texels_per_cell; row++) {
        int32_t cell_y = row / texels_per_cell;
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < map_cells; x++)
            if (pond.contains(x, cell_y)) {
                first = first == -1 ? x : first;
                last = x;
            }
        if (first != -1) {
            region.push_back(static_cast<int16_t>(first * texels_per_cell));
            region.push_back(static_cast<int16_t>((last + 1) * texels_per_cell));
        }
        region.push_back(static_cast<int16_t>(map_cells * texels_per_cell));
    }
    return region;
}

static void build_header(mesh_header* header)
{
    std::memset(header, 0, sizeof *header);
    header->landscape_collection = demo_map;
    header->media = demo_map;
    header->width_blocks = map_blocks;
    header->height_blocks = map_blocks;
    header->terrain_code = 'gras';
    header->connector_definitions = NONE_TAG;
    header->mesh_flags = mesh_flag_network_map | 0x00010000; // listed as a single-player level
    header->particle_system = NONE_TAG;
    set_default_landscape_tints(header);
    header->ceiling_height = 2048;
    for (int16_t& inset : header->camera_insets)
        inset = 2;
    header->ambient_sound = NONE_TAG;
    std::memset(&header->map_strings, 0xFF,
                offsetof(mesh_header, media_coverage_offset) - offsetof(mesh_header, map_strings));
    header->map_strings = demo_map;
    header->wind = NONE_TAG;
    header->carried3[0] = -1;
    header->unread_values[0] = 0.5f;
    header->unread_values[1] = 1.493f;
    header->unread_values[2] = 0.5f;
    header->hint_strings = NONE_TAG;
    header->version_11_words[0] = header->version_11_words[1] = header->version_11_words[2] = -1;
}

// A camera start for each team, in opposite corners.
static void build_markers(marker_palette_entry palette[2], marker_data markers[2])
{
    for (int16_t team = 0; team < 2; team++) {
        palette[team] = {};
        palette[team].type = marker_type_observer;
        palette[team].definition = NONE_TAG;
        palette[team].team = team;
        palette[team].game_type_mask = -1;
        int32_t cell = team == 0 ? 8 : map_cells - 8;
        markers[team] = {};
        markers[team].type = marker_type_observer;
        markers[team].palette_index = team;
        markers[team].position = {cell * mesh_cell_world_size + 256,
                                  (map_cells - cell) * mesh_cell_world_size + 256, ground_height};
        markers[team].facing = static_cast<angle>(team == 0 ? 0xE000 : 0x6000);
    }
}

static bool build_demo_mesh()
{
    initialize_world_math();
    build_precalculated_normal_table();
    mesh_header          header;
    std::vector<mesh_cell> cells(size_t(map_cells * map_cells));
    std::vector<uint16_t>  lod_words(size_t((map_cells / 2) * (map_cells / 2)));
    build_header(&header);
    build_cells(cells);
    set_mesh_for_writing(&header, cells.data(), lod_words.data());
    recalculate_mesh_cells(0, 0, map_cells, map_cells);
    set_mesh_for_writing(nullptr, nullptr, nullptr);

    std::vector<int16_t> region = build_media_coverage_region();
    marker_palette_entry palette[2];
    marker_data          markers[2];
    build_markers(palette, markers);
    mesh_blocks blocks = {cells.data(),
                          palette,
                          2,
                          markers,
                          2,
                          nullptr,
                          0,
                          0,
                          region.data(),
                          static_cast<int32_t>(region.size() * sizeof(int16_t)),
                          lod_words.data(),
                          static_cast<int32_t>(lod_words.size() * sizeof(uint16_t)),
                          nullptr,
                          0};
    int32_t  size = 0;
    uint8_t* bytes = build_mesh_tag_bytes(&header, &blocks, &size);
    bool     added = bytes && add_demo_tag('mesh', demo_map, "thkm", bytes, size);
    if (bytes)
        free_block(bytes);
    return added;
}

// The pond's media: its artwork and nothing that splashes or rises yet.
static bool build_demo_media()
{
    media_definition media = {};
    media.collection_reference = demo_map;
    for (tag& group : media.projectile_groups)
        group = NONE_TAG;
    media.tint_amount = 64;
    media.tint_color[0] = 0x2000;
    media.tint_color[1] = 0x5000;
    media.tint_color[2] = 0xA000;
    media.ambient_local_projectile_group = NONE_TAG;
    media.wave_amplitudes[2] = 16;
    media.wave_frequencies[2] = 4;
    media.ambient_effect_attempts_per_cell = 1;
    media.ambient_effect_period = 30;
    media.reflection_transparency = 0x8000;
    byte_swap_data(media_definition_byte_swap.name, &media, sizeof media, 1,
                   media_definition_byte_swap.codes);
    return add_demo_tag('medi', demo_map, "pond", &media, sizeof media);
}

static bool build_demo_map()
{
    return add_demo_tag('stli', demo_map, "thkm names", demo_map_names,
                        static_cast<int32_t>(std::strlen(demo_map_names))) &&
           build_demo_media() && build_demo_mesh();
}

static const bool registered = register_demo_data_builder("mesh", build_demo_map);
