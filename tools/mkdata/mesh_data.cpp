// The demo map 'thkm' of 2 × 2 blocks (64 × 64 cells): a gentle hill, a wall
// of impassable terrain with one gap, and a pond whose cells lie under media,
// with the matching media coverage; normals, derived flags and LOD words
// computed by the mesh's own rules; two camera starts, one per team. Beside
// it the map's string list, its landscape collection (a colour and a shadow
// tile per block: grained colours by terrain type, lit from the north-west),
// and the pond's media with its collection and collection reference. The
// benchmark map 'b400' has the same terrain on 4 × 4 blocks and two armies of
// 200 units each. The main menu's background map '85gi' shares the level's
// terrain, landscape and strings, with its camera starts and four small
// armies in the corners, and is never listed. The scripted test level 'scr1' has the level's terrain, landscape
// and armies, no huts, its own names, the prologue in cut-scene slot 0 and map
// actions; the skirmish level 'scr2' the level's terrain and landscape with
// bodies of troops its map actions run. The capture map 'cptf' has the level's terrain, landscape,
// overhead picture and armies with the flags of the flag game types instead of its scenery;
// its game-type bits make it the network games' map.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "collection_writer.h"
#include "demo_data.h"
#include "effects_data.h"
#include "game/main_menu.h"
#include "map_markers.h"
#include "narration_data.h"
#include "world/media.h"
#include "world/mesh_file.h"
#include "world/mesh_queries.h"

static constexpr tag     demo_map = 'thkm';
static constexpr tag     capture_map = 'cptf';
static constexpr tag     pond_artwork = 'pond';
static constexpr tag     demo_overhead_map = 'thko';
static constexpr tag     demo_hints = 'thkh';
static constexpr tag     demo_map_tips = 'thkt';
static constexpr tag     demo_breeze = 'brze'; // an 'amso' of the sounds
static constexpr int16_t ground_height = 256;
static constexpr int16_t pond_media_height = 200;
static constexpr int32_t texels_per_cell = 8;

// Terrain types the demo units will give meaning to.
enum : uint8_t
{
    terrain_grass = 0,
    terrain_dry_grass = 4, // catches fire, and spreads it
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

// The network game types played on the capture map (bit n: game type n of
// 'innn'): damage and the flag games. They list it among the network maps.
static constexpr uint32_t capture_map_game_types = 0x000001FF;

// What differs between the demo map and the benchmark map.
struct demo_map_plan
{
    tag         map; // mesh, landscape collection and string list
    const char* name;
    const char* strings;
    int16_t     blocks;
    uint32_t    mesh_flags;
    army_layout armies;
    bool        own_landscape; // else the level's; own strings when strings are given
    bool        with_armies;   // the background game's armies come with its players
    bool        scripted;

    int32_t cells() const { return blocks * mesh_block_cells; }
};

static const demo_map_plan demo_map_plans[] = {
    {demo_map, "thkm",
     "Hill and Pond\nA gentle hill, a walled field with one gap and a pond.\n", 2,
     mesh_flag_network_map | 0x00010000, // listed as a single-player level
     {1, 4, 54, 39}, true, true, false},
    {'b400', "b400",
     "Four Hundred\nTwo armies of two hundred on a wide field by the hill and the pond.\n", 4,
     mesh_flag_network_map, // the benchmark's: not listed
     {5, 20, 54, 64}, true, true, false},
    {menu_background_map, "85gi", nullptr, 2, 0x00800000, {}, false, false, false},
    {'scr1', "scr1", "Scripted Test Level\nThe hill and the pond with a script to come.\n", 2,
     mesh_flag_network_map | 0x00010000, // listed as a single-player level
     {1, 4, 54, 39}, false, true, true},
    {skirmish_map, "scr2",
     "Skirmish Script Map\nA guard at the ford, a legion, a platoon and a band against your army.\n",
     2, mesh_flag_network_map | 0x00010000, // listed as a single-player level
     {}, false, false, false},
    // Reached only as the demo level's successor: not listed.
    {veterans_map, "thk2",
     "Hill and Pond Again\nThe hill and the pond, where the veterans of the first battle return.\n",
     2, mesh_flag_network_map, {1, 4, 54, 39}, false, true, false},
    {capture_map, "cptf",
     "Capture the Flags\nFlags on the way north, goal flags and a ball between the armies.\n", 2,
     mesh_flag_network_map | capture_map_game_types, {1, 4, 54, 39}, false, true, false},
};

// The landscape palette: colour i + 1 for terrain type i of the table below,
// then the scorched colours the remap table turns them into, then a lighter
// and a darker shade of each terrain colour for the tiles' grain.
static const rgb_color landscape_colors[] = {
    {0, 0, 0, 0},                  // 0: unused
    {0x4000, 0x9000, 0x3000, 0},   // 1: grass
    {0x3000, 0x6000, 0xA000, 0},   // 2: shallow water
    {0x1000, 0x3000, 0x8000, 0},   // 3: deep water
    {0x8000, 0x8000, 0x8000, 0},   // 4: wall
    {0x3000, 0x3000, 0x1000, 0},   // 5: scorched grass
    {0x4000, 0x4000, 0x4000, 0},   // 6: scorched wall
    {0x5000, 0xA000, 0x3800, 0},   // 7: light grass
    {0x3400, 0x7800, 0x2800, 0},   // 8: dark grass
    {0x3800, 0x6C00, 0xB000, 0},   // 9: light shallow water
    {0x2800, 0x5400, 0x9000, 0},   // 10: dark shallow water
    {0x1400, 0x3800, 0x9000, 0},   // 11: light deep water
    {0x0C00, 0x2800, 0x7000, 0},   // 12: dark deep water
    {0x9800, 0x9400, 0x9000, 0},   // 13: light wall
    {0x6800, 0x6800, 0x6C00, 0},   // 14: dark wall
};
constexpr uint8_t first_shade_color = 7;

// A number from a texel's position, the same on every run.
static uint32_t hash_texel(int32_t x, int32_t y)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

static uint8_t get_landscape_color(int16_t terrain_type)
{
    switch (terrain_type) {
    case terrain_shallow_water: return 2;
    case terrain_deep_water: return 3;
    case terrain_wall: return 4;
    default: return 1;
    }
}

// The terrain's colour or one of its two shades, chosen by the texel.
static uint8_t get_grained_landscape_color(int16_t terrain_type, int32_t x, int32_t y)
{
    uint8_t  color = get_landscape_color(terrain_type);
    uint32_t grain = hash_texel(x, y) % 4;
    if (grain < 2)
        return color;
    return static_cast<uint8_t>(first_shade_color + (color - 1) * 2 + (grain - 2));
}

static void set_terrain_type(mesh_cell* cell, uint8_t type)
{
    cell->flags_and_types = static_cast<uint16_t>((cell->flags_and_types & 0xFF00) | type << 4 | type);
}

static void build_cells(std::vector<mesh_cell>& cells, int32_t map_cells)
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
                // The pond reflects what stands or flies over it.
                set_cell_flags(cell, cell_flags_under_media | cell_flag_reflective);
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
static std::vector<int16_t> build_media_coverage_region(int32_t map_cells)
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

static void build_header(mesh_header* header, const demo_map_plan& plan)
{
    std::memset(header, 0, sizeof *header);
    const tag artwork = plan.own_landscape ? plan.map : demo_map;
    header->landscape_collection = artwork;
    header->media = demo_map;
    header->width_blocks = plan.blocks;
    header->height_blocks = plan.blocks;
    header->terrain_code = 'gras';
    header->connector_definitions = NONE_TAG;
    header->mesh_flags = plan.mesh_flags;
    header->particle_system = NONE_TAG;
    set_default_landscape_tints(header);
    header->ceiling_height = 2048;
    for (int16_t& inset : header->camera_insets)
        inset = 2;
    header->ambient_sound = NONE_TAG;
    std::memset(&header->map_strings, 0xFF,
                offsetof(mesh_header, media_coverage_offset) - offsetof(mesh_header, map_strings));
    header->map_strings = plan.strings ? plan.map : demo_map;
    if (plan.scripted)
        copy_string(header->cut_scene_names[0], "prologue.smk", mesh_cut_scene_name_size);
    header->wind = NONE_TAG;
    header->carried3[0] = -1;
    header->unread_values[0] = 0.5f;
    header->unread_values[1] = 1.493f;
    header->unread_values[2] = 0.5f;
    header->hint_strings = NONE_TAG;
    header->version_11_words[0] = header->version_11_words[1] = header->version_11_words[2] = -1;
}

// A camera start for each team, in opposite corners, then (with armies) the
// markers of the other groups.
static void build_markers(std::vector<marker_palette_entry>* palette_list,
                          std::vector<marker_data>* marker_list, const demo_map_plan& plan)
{
    const int32_t map_cells = plan.cells();
    palette_list->resize(2);
    marker_list->resize(2);
    marker_palette_entry* palette = palette_list->data();
    marker_data*          markers = marker_list->data();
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
    // On the capture map team 0 starts looking east along its row, at the
    // single-player flag beside its army, near enough that the flag stands
    // below the status panel: it is seen at once, before the armies meet and
    // contest it.
    if (plan.map == capture_map) {
        markers[0].facing = 0;
        markers[0].position.x = 20 * mesh_cell_world_size + 256;
    }
    if (plan.map == menu_background_map)
        add_corner_army_markers(palette_list, marker_list, ground_height, map_cells);
    if (plan.map == skirmish_map)
        add_skirmish_level_markers(palette_list, marker_list, ground_height);
    if (!plan.with_armies)
        return;
    add_projectile_markers(palette_list, marker_list, ground_height);
    if (plan.map == demo_map) {
        add_sound_source_markers(palette_list, marker_list, ground_height);
        add_scenery_markers(palette_list, marker_list, ground_height);
        add_fence_markers(palette_list, marker_list, ground_height);
    }
    if (plan.map == capture_map)
        add_flag_markers(palette_list, marker_list, ground_height);
    add_unit_markers(palette_list, marker_list, ground_height, plan.armies);
    if (plan.map == demo_map) {
        add_model_markers(palette_list, marker_list);
        add_model_animation_markers(palette_list, marker_list, ground_height);
        add_staff_markers(palette_list, marker_list, ground_height);
        add_local_effect_markers(palette_list, marker_list, ground_height);
        add_fire_markers(palette_list, marker_list, ground_height);
    }
    if (plan.scripted)
        add_scripted_level_markers(palette_list, marker_list, ground_height);
    if (plan.map == veterans_map)
        mark_veterans_level_palette(palette_list, marker_list);
}

// Tile n of the landscape: its colour bitmap 2n and its shadow bitmap 2n + 1,
// read from the mesh as it stands. The light comes low from the north-west
// (the top left of the map) so that slopes facing it are bright and the
// others dark.
static void add_landscape_tile(written_collection* collection, int32_t block_x, int32_t block_y)
{
    constexpr int16_t side = 256;
    written_bitmap    color = {"color", side, side, 4, 0, false, {}};
    written_bitmap    shadow = {"shadow", side, side, 4, 0, false, {}};
    for (int32_t row = 0; row < side; row++)
        for (int32_t column = 0; column < side; column++) {
            int32_t       x = block_x * side + column, y = block_y * side + row;
            world_point2d point = {x * 64 + 32, y * 64 + 32};
            color.pixels.push_back(get_grained_landscape_color(get_terrain_type(&point), x, y));
            const precalculated_normal* normal = get_point_normal(&point);
            int32_t light = 190 - (normal->x + normal->y) * 400 / 16384 + int32_t(hash_texel(y, x) % 13) - 6;
            shadow.pixels.push_back(static_cast<uint32_t>(light < 40 ? 40 : light > 255 ? 255 : light));
        }
    collection->bitmaps.push_back(color);
    collection->bitmaps.push_back(shadow);
}

static bool build_landscape_collection(const demo_map_plan& plan)
{
    written_collection collection = {};
    collection.flags = 0x100;
    collection.colors.assign(std::begin(landscape_colors), std::end(landscape_colors));
    for (int32_t block_y = 0; block_y < plan.blocks; block_y++)
        for (int32_t block_x = 0; block_x < plan.blocks; block_x++)
            add_landscape_tile(&collection, block_x, block_y);
    collection.blend_table = make_blend_table(collection.colors);
    collection.remap_table.resize(256);
    for (int32_t i = 0; i < 256; i++)
        collection.remap_table[size_t(i)] = static_cast<uint8_t>(i);
    collection.remap_table[1] = collection.remap_table[7] = collection.remap_table[8] = 5;
    collection.remap_table[4] = collection.remap_table[13] = collection.remap_table[14] = 6;
    std::string name = std::string(plan.name) + " landscape";
    return add_demo_collection(plan.map, name.c_str(), collection);
}

// The bitmap as the collection's only one, shown by a sequence of one frame
// of one view whose instance has its registration and key point at offset.
static void add_single_frame_sequence(written_collection* collection, const written_bitmap& bitmap,
                                      const char* name, int16_t offset)
{
    collection->bitmaps.push_back(bitmap);
    collection->instances.push_back({0, offset, offset, offset, offset, 0});
    collection->sequences.push_back(single_frame_sequence(name, 0));
}

// The overhead map's picture of the level: two pixels a cell, mirrored left
// to right as the overhead map shows the world, grass shaded by height. The
// table has unused entries past the painted ones (a grey ramp) so that the
// map can take some over for its blips.
static constexpr int32_t overhead_grass_shades = 16;
static constexpr int32_t overhead_color_count = 40;

static uint32_t get_overhead_color(const mesh_cell* cell)
{
    switch (cell->flags_and_types & 0x0F) {
    case terrain_shallow_water: return overhead_grass_shades + 1;
    case terrain_deep_water: return overhead_grass_shades + 2;
    case terrain_wall: return overhead_grass_shades + 3;
    default: break;
    }
    int32_t shade = (cell->height - ground_height) / 48;
    return uint32_t(1 + (shade < 0 ? 0 : shade >= overhead_grass_shades ? overhead_grass_shades - 1 : shade));
}

static bool build_overhead_map_artwork(const mesh_cell* cells, int32_t map_cells)
{
    written_collection collection = {};
    collection.colors.push_back({0, 0, 0, 0});
    for (int32_t shade = 0; shade < overhead_grass_shades; shade++)
        collection.colors.push_back({static_cast<uint16_t>(0x3000 + shade * 0x600),
                                     static_cast<uint16_t>(0x7000 + shade * 0x700),
                                     static_cast<uint16_t>(0x2000 + shade * 0x400), 0});
    collection.colors.push_back({0x3000, 0x6000, 0xA000, 0}); // shallow water
    collection.colors.push_back({0x1000, 0x3000, 0x8000, 0}); // deep water
    collection.colors.push_back({0x8000, 0x8000, 0x8000, 0}); // wall
    while (collection.colors.size() < size_t(overhead_color_count)) {
        uint16_t level = static_cast<uint16_t>(collection.colors.size() * 0x600);
        collection.colors.push_back({level, level, level, 0});
    }
    const int16_t  side = static_cast<int16_t>(map_cells * 2);
    written_bitmap picture = {"overhead map", side, side, 4, 0, false, {}};
    for (int32_t row = 0; row < side; row++)
        for (int32_t column = 0; column < side; column++)
            picture.pixels.push_back(get_overhead_color(
                &cells[size_t((map_cells - 1 - column / 2) + (row / 2) * map_cells)]));
    add_single_frame_sequence(&collection, picture, "overhead map", 0);
    return add_demo_collection(demo_overhead_map, "thkm overhead map", collection);
}

// The pond's artwork: one water texture, its one sequence and the reference
// that colours it.
static bool build_pond_artwork()
{
    written_collection collection = {};
    collection.colors = {{0, 0, 0, 0}, {0x2000, 0x5000, 0xA000, 0}, {0x4000, 0x7000, 0xC000, 0}};
    written_bitmap water = {"water", 16, 16, 4, 0, false, {}};
    for (int32_t i = 0; i < 16 * 16; i++)
        water.pixels.push_back(uint32_t(1 + (i / 16 + i % 16) % 2));
    add_single_frame_sequence(&collection, water, "surface", 8);
    std::vector<std::array<rgb_color, 8>> permutations(1);
    return add_demo_collection(pond_artwork, "pond", collection) &&
           add_demo_collection_reference(
               pond_artwork, "pond",
               write_collection_reference(pond_artwork, permutations, 0, {0, 0, 0, 0}));
}

static bool build_demo_mesh(const demo_map_plan& plan)
{
    initialize_world_math();
    build_precalculated_normal_table();
    const int32_t          map_cells = plan.cells();
    mesh_header            header;
    std::vector<mesh_cell> cells(size_t(map_cells * map_cells));
    std::vector<uint16_t>  lod_words(size_t((map_cells / 2) * (map_cells / 2)));
    build_header(&header, plan);
    // The level's breeze is heard everywhere on it, and its wind blows.
    if (plan.map == demo_map) {
        header.ambient_sound = demo_breeze;
        header.wind = demo_wind;
        header.overhead_map_collection = demo_overhead_map;
        header.hint_strings = demo_hints;
        header.briefing_strings = demo_map_tips;
        header.briefing_picture_collection = demo_briefing_collection;
        header.briefing_text = demo_briefing_text;
        header.connector_definitions = demo_fence;
        // Fire may start on it, and it rains.
        header.mesh_flags |= mesh_flag_fire;
        header.particle_system = demo_weather;
        header.reached_level = veterans_map;
    }
    // The victory and defeat pictures of the level and of its successor,
    // the last level of the data.
    if (plan.map == demo_map || plan.map == veterans_map)
        header.end_picture_collection = demo_end_pictures;
    // The capture map has the level's terrain, so the level's overhead
    // picture shows it as well.
    if (plan.map == capture_map)
        header.overhead_map_collection = demo_overhead_map;
    build_cells(cells, map_cells);
    // Dry grass around the fire pot, which burns where plain grass would not.
    if (plan.map == demo_map)
        for (int32_t y = demo_fire_pot_cell_y - 3; y <= demo_fire_pot_cell_y + 3; y++)
            for (int32_t x = demo_fire_pot_cell_x - 3; x <= demo_fire_pot_cell_x + 3; x++)
                set_terrain_type(&cells[size_t(x + y * map_cells)], terrain_dry_grass);
    if (plan.map == demo_map && !build_overhead_map_artwork(cells.data(), map_cells))
        return false;
    // The huts, the lamp and the gate stand on the level only; the other maps
    // are bare. The LOD words are those of the animations' first frames.
    const bool with_models = plan.map == demo_map;
    auto stand_models = [&](bool standing) {
        stand_demo_huts(cells.data(), map_cells, standing);
        stand_demo_animations(cells.data(), map_cells, ground_height, standing);
    };
    if (with_models)
        stand_models(false);
    set_mesh_for_writing(&header, cells.data(), lod_words.data());
    recalculate_mesh_cells(0, 0, map_cells, map_cells);
    if (with_models) {
        stand_models(true);
        recalculate_mesh_lod(0, 0, map_cells, map_cells);
        stand_models(false);
    }
    bool landscape_built = !plan.own_landscape || build_landscape_collection(plan);
    std::vector<marker_palette_entry> palette;
    std::vector<marker_data>          markers;
    build_markers(&palette, &markers, plan); // on the mesh: markers read its heights
    set_mesh_for_writing(nullptr, nullptr, nullptr);
    if (!landscape_built)
        return false;

    std::vector<uint8_t> actions;
    int32_t              action_count = 0;
    if (plan.scripted && !make_scripted_level_actions(&actions, &action_count))
        return false;
    if (plan.map == skirmish_map && !make_skirmish_level_actions(&actions, &action_count))
        return false;
    std::vector<int16_t> region = build_media_coverage_region(map_cells);
    const mesh_connector fence = get_demo_fence_chain();
    const bool           fenced = plan.map == demo_map;
    mesh_blocks blocks = {cells.data(),
                          palette.data(),
                          static_cast<int32_t>(palette.size()),
                          markers.data(),
                          static_cast<int32_t>(markers.size()),
                          actions.data(),
                          action_count,
                          static_cast<int32_t>(actions.size()),
                          region.data(),
                          static_cast<int32_t>(region.size() * sizeof(int16_t)),
                          lod_words.data(),
                          static_cast<int32_t>(lod_words.size() * sizeof(uint16_t)),
                          fenced ? &fence : nullptr,
                          fenced ? 1 : 0};
    int32_t  size = 0;
    uint8_t* bytes = build_mesh_tag_bytes(&header, &blocks, &size);
    bool     added = bytes && add_demo_tag('mesh', plan.map, plan.name, bytes, size);
    if (bytes)
        free_block(bytes);
    return added;
}

// The pond's media: its artwork, its ripples and nothing that splashes yet.
static bool build_demo_media()
{
    media_definition media = {};
    media.collection_reference = pond_artwork;
    for (tag& group : media.projectile_groups)
        group = NONE_TAG;
    media.tint_amount = 64;
    media.tint_color[0] = 0x2000;
    media.tint_color[1] = 0x5000;
    media.tint_color[2] = 0xA000;
    // Ripples run where the pond meets what the camera sees.
    media.ambient_local_projectile_group = 'ripl';
    media.ambient_effect_probability = 0x1000;
    media.wave_amplitudes[2] = 16;
    media.wave_frequencies[2] = 4;
    media.ambient_effect_attempts_per_cell = 1;
    media.ambient_effect_period = 30;
    media.reflection_transparency = 0x8000;
    byte_swap_data(media_definition_byte_swap.name, &media, sizeof media, 1,
                   media_definition_byte_swap.codes);
    return add_demo_tag('medi', demo_map, "pond", &media, sizeof media);
}

// The level's hints: entry 0 the list's title, then one hint an entry.
static const char demo_hint_list[] =
    "Hints\nDrag a box around your units to select them.\n"
    "Right-click the ground to move the selected units.\n"
    "Click the overhead map to look at that place.\n";

// The level's own tips, which the tips dialog shows on its second tab.
static const char demo_map_tip_list[] =
    "The pond in the middle slows every unit that wades through it.\n"
    "Keep your archers behind the fence.\n";

static bool build_demo_maps()
{
    if (!build_pond_artwork() || !build_demo_media() ||
        !add_demo_tag('stli', demo_hints, "thkm hints", demo_hint_list,
                      static_cast<int32_t>(std::strlen(demo_hint_list))) ||
        !add_demo_tag('stli', demo_map_tips, "thkm tips", demo_map_tip_list,
                      static_cast<int32_t>(std::strlen(demo_map_tip_list))))
        return false;
    for (const demo_map_plan& plan : demo_map_plans) {
        std::string names = std::string(plan.name) + " names";
        if (plan.strings && !add_demo_tag('stli', plan.map, names.c_str(), plan.strings,
                                              static_cast<int32_t>(std::strlen(plan.strings))))
            return false;
        if (!build_demo_mesh(plan))
            return false;
    }
    return true;
}

static const bool registered = register_demo_data_builder("mesh", build_demo_maps);
