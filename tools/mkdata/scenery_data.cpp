// The demo scenery: the collection 'tree' (a tree of one fixed view swaying
// over four frames and its stump, a rock, a barrel, a lever and its broken
// stump) with a reference of two colour permutations, an object definition
// and a 'scen' definition for each, and the map's wind 'brez' with the
// default values. On the demo map: two groves of trees away from the armies
// (one more tree only above the usual difficulty), two blocking rocks two
// cells apart, the barrel on a cell of the first hut and the lever on a cell
// of the closed gate; the near rock, the barrel and the lever lie within the
// bomb chain's reach.
#include <vector>

#include "collection_writer.h"
#include "demo_data.h"
#include "map_markers.h"
#include "shapes/bitmaps.h"
#include "shapes/collections.h"
#include "world/objects.h"
#include "world/scenery.h"
#include "world/wind.h"

static constexpr tag scenery_artwork = 'tree';

// Sequences of the scenery collection.
enum : int16_t
{
    tree_sequence = 0,
    stump_sequence = 1,
    rock_sequence = 2,
    barrel_sequence = 3,
    lever_sequence = 4,
    broken_lever_sequence = 5
};

// Colours: 0 transparent; leaves (recoloured per permutation), trunk, rock,
// barrel, lever.
static constexpr uint32_t leaf_color = 1, dark_leaf_color = 2, trunk_color = 3, rock_color = 4,
                          barrel_color = 5, lever_color = 6;

// A run-length bitmap of transparent colour 0, its pixels still to come.
static written_bitmap empty_bitmap(const char* name, int16_t width, int16_t height)
{
    return {name, width, height, pixel_format_8_index, bitmap_flag_transparent, true, {}};
}

// The tree's crown leans sway pixels to the right at its top.
static uint32_t tree_pixel(int32_t x, int32_t y, int32_t sway)
{
    const int32_t lean = sway * (20 - y) / 20;
    if (y >= 16)
        return x >= 5 && x <= 6 ? trunk_color : 0;
    const int32_t dx = x - 6 - lean, dy = y - 8;
    if (dx * dx + dy * dy > 30)
        return 0;
    return (dx + dy) % 3 == 0 ? dark_leaf_color : leaf_color;
}

static written_bitmap tree_bitmap(const char* name, int32_t sway)
{
    written_bitmap bitmap = empty_bitmap(name, 12, 20);
    for (int32_t y = 0; y < bitmap.height; y++)
        for (int32_t x = 0; x < bitmap.width; x++)
            bitmap.pixels.push_back(tree_pixel(x, y, sway));
    return bitmap;
}

// A small solid shape: a filled ellipse of the colour over width × height.
static written_bitmap blob_bitmap(const char* name, int16_t width, int16_t height,
                                  uint32_t color)
{
    written_bitmap bitmap = empty_bitmap(name, width, height);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            const int32_t dx = 2 * x + 1 - width, dy = 2 * y + 1 - height;
            bitmap.pixels.push_back(dx * dx * height * height + dy * dy * width * width <=
                                            width * width * height * height
                                        ? color
                                        : 0);
        }
    return bitmap;
}

// A sequence of one fixed view over the given instances; radius and top in
// world units (a pixel is 10 at scale 1).
static written_sequence scenery_sequence(const char* name, int16_t ticks, int32_t radius,
                                         int32_t top, const std::vector<int16_t>& instances,
                                         int16_t shadow_map = -1)
{
    written_sequence sequence = {};
    sequence.name = name;
    sequence.flags = sequence_flag_no_rotation;
    sequence.scale = 0x10000;
    sequence.views = 1;
    sequence.ticks_per_frame = ticks;
    sequence.sounds = {NONE_TAG, NONE_TAG, NONE_TAG};
    sequence.radius = radius * 0x10000 / 10;
    sequence.top = top * 0x10000 / 10;
    for (int16_t instance : instances)
        sequence.frames.push_back({shadow_map, {instance}});
    return sequence;
}

static bool build_scenery_artwork()
{
    written_collection collection = {};
    collection.colors = {{0, 0, 0, 0},
                         {0x3000, 0x8000, 0x2000, 0},
                         {0x2000, 0x5800, 0x1800, 0},
                         {0x6000, 0x4000, 0x2000, 0},
                         {0x7000, 0x7000, 0x6800, 0},
                         {0x8000, 0x5000, 0x2800, 0},
                         {0x5000, 0x3000, 0x1000, 0}};
    written_hue_change leaves = {};
    leaves.hue_start = 0x1C00;
    leaves.hue_end = 0x3C00;
    leaves.color_set[0] = 0x06; // colours 1 and 2
    collection.hue_changes = {leaves};
    // Bitmaps 0-3 the tree leaning -1, 0, 1, 0; then the stump, the rock, the
    // barrel, the lever and its broken stump.
    collection.bitmaps = {tree_bitmap("tree left", -1),
                          tree_bitmap("tree", 0),
                          tree_bitmap("tree right", 1),
                          tree_bitmap("tree again", 0),
                          blob_bitmap("stump", 4, 3, trunk_color),
                          blob_bitmap("rock", 16, 10, rock_color),
                          blob_bitmap("barrel", 6, 8, barrel_color),
                          blob_bitmap("lever", 2, 10, lever_color),
                          blob_bitmap("broken lever", 2, 3, lever_color)};
    const int16_t bottoms[] = {20, 20, 20, 20, 3, 10, 8, 10, 3};
    for (int16_t n = 0; n < 9; n++) {
        const int16_t middle = static_cast<int16_t>(collection.bitmaps[size_t(n)].width / 2);
        collection.instances.push_back({0, middle, bottoms[n], middle, 0, n});
    }
    // The tree's shadow, bitmap 9: a round blob of 5 × 5 landscape texels
    // registered at its centre.
    written_bitmap shadow = {"tree shadow", 5, 5, pixel_format_8_index, 0, false, {}};
    for (int32_t y = 0; y < 5; y++)
        for (int32_t x = 0; x < 5; x++) {
            const int32_t distance = (x - 2) * (x - 2) + (y - 2) * (y - 2);
            shadow.pixels.push_back(distance > 5 ? 0u : 230u - 40u * uint32_t(distance));
        }
    collection.bitmaps.push_back(shadow);
    collection.shadow_maps.push_back({0, 5 << 15, 5 << 15, 9});
    collection.sequences = {scenery_sequence("tree", 8, 60, 200, {0, 1, 2, 3}, 0),
                            scenery_sequence("stump", 1, 20, 30, {4}),
                            scenery_sequence("rock", 1, 400, 100, {5}),
                            scenery_sequence("barrel", 1, 30, 80, {6}),
                            scenery_sequence("lever", 1, 10, 100, {7}),
                            scenery_sequence("broken lever", 1, 10, 30, {8})};
    std::array<rgb_color, 8> summer, autumn;
    summer.fill({0x3000, 0x8000, 0x2000, 0});
    autumn.fill({0xA000, 0x6000, 0x1000, 0});
    return add_demo_collection(scenery_artwork, "scenery", collection) &&
           add_demo_collection_reference(
               scenery_artwork, "scenery",
               write_collection_reference(scenery_artwork, {summer, autumn}, 0, {0, 0, 0, 0}));
}

static bool add_object_definition(tag tag_id, const char* name, int16_t vitality,
                                  int16_t scale_random)
{
    object_definition definition = {};
    definition.vitality = vitality;
    definition.scale = 256;
    definition.scale_random = scale_random;
    for (int16_t& multiplier : definition.damage_multipliers)
        multiplier = 256;
    byte_swap_data(object_definition_byte_swap.name, &definition, sizeof definition, 1,
                   object_definition_byte_swap.codes);
    return add_demo_tag('obje', tag_id, name, &definition, sizeof definition);
}

// A bomb deals at most 120 at its centre and less farther out: the rock,
// the barrel and the lever near the chain go, trees stand.
static bool build_scenery_objects()
{
    return add_object_definition('tree', "tree", 400, 64) &&
           add_object_definition('bldr', "boulder", 20, 0) &&
           add_object_definition('barl', "barrel", 20, 0) &&
           add_object_definition('levr', "lever", 20, 0);
}

bool add_demo_scenery_definition(tag tag_id, const char* name, int32_t flags, tag artwork,
                                 tag object, int16_t intact, int16_t destroyed,
                                 tag destroyed_group, int16_t permutation_step)
{
    scenery_definition definition = *static_cast<const scenery_definition*>(
        get_default_definition(&scenery_definition_group));
    definition.flags = flags;
    definition.collection_reference = artwork;
    definition.object_definition = object;
    definition.destroyed_group = destroyed_group;
    definition.intact_sequence = intact;
    definition.destroyed_sequence = destroyed;
    definition.permutation_step = permutation_step;
    definition.hit_group_index = definition.destroyed_group_index = 0;
    definition.collection_reference_index = definition.object_definition_index = 0;
    definition.projectile_definition_index = 0;
    byte_swap_data(scenery_definition_byte_swap.name, &definition, sizeof definition, 1,
                   scenery_definition_byte_swap.codes);
    return add_demo_tag('scen', tag_id, name, &definition, sizeof definition);
}

static bool build_scenery_definitions()
{
    return add_demo_scenery_definition('tree', "tree",
                                  scenery_flag_solid | scenery_flag_random_facing | scenery_flag_animated, scenery_artwork, 'tree',
                                  tree_sequence, stump_sequence, NONE_TAG, 0) &&
           add_demo_scenery_definition('rock', "rock", scenery_flag_solid | scenery_flag_blocks_cells, scenery_artwork, 'bldr',
                                  rock_sequence, -1, 'boom', 0) &&
           add_demo_scenery_definition('barl', "barrel", scenery_flag_solid | scenery_flag_steps_model_permutation,
                                  scenery_artwork, 'barl', barrel_sequence, -1, 'boom', 1) &&
           add_demo_scenery_definition('levr', "lever",
                                  scenery_flag_solid | scenery_flag_starts_model_animation, scenery_artwork, 'levr',
                                  lever_sequence, broken_lever_sequence, NONE_TAG, 0);
}

static bool build_demo_wind()
{
    wind_definition wind = *static_cast<const wind_definition*>(
        get_default_definition(&wind_definition_group));
    byte_swap_data(wind_definition_byte_swap.name, &wind, sizeof wind, 1,
                   wind_definition_byte_swap.codes);
    return add_demo_tag('wind', demo_wind, "breeze", &wind, sizeof wind);
}

static bool build_scenery()
{
    return build_scenery_artwork() && build_scenery_objects() && build_scenery_definitions() &&
           build_demo_wind();
}

static const bool registered = register_demo_data_builder("scenery", build_scenery);

// ---- The demo map ----

struct placed_scenery
{
    int16_t palette; // of the entries below
    int32_t x, y;    // world units
    int16_t minimum_difficulty;
};

static constexpr tag scenery_kinds[] = {'tree', 'rock', 'barl', 'levr'};

static constexpr placed_scenery demo_scenery[] = {
    // A grove west of the wall, north of the armies.
    {0, 10 * 512 + 200, 38 * 512 + 300, 0},
    {0, 12 * 512 + 100, 39 * 512 + 250, 0},
    {0, 11 * 512 + 350, 41 * 512 + 100, 0},
    {0, 13 * 512 + 300, 42 * 512 + 400, 0},
    {0, 14 * 512 + 150, 40 * 512 + 200, 0},
    // A grove in the north-east, beyond the hill.
    {0, 48 * 512 + 250, 12 * 512 + 250, 0},
    {0, 50 * 512 + 100, 13 * 512 + 400, 0},
    {0, 52 * 512 + 300, 12 * 512 + 150, 0},
    {0, 49 * 512 + 400, 15 * 512 + 300, 0},
    {0, 51 * 512 + 200, 16 * 512 + 100, 0},
    // Only in harder games.
    {0, 20 * 512 + 256, 48 * 512 + 256, 3},
    // The near rock north of the bombs, within their reach; the far one two
    // cells farther north, the row of cells between them blocked by both.
    {1, 58 * 512 + 256, 51 * 512 + 256, 0},
    {1, 58 * 512 + 256, 49 * 512 + 256, 0},
    // The barrel on a cell of the first hut, beside the bombs.
    {2, 56 * 512 + 400, 51 * 512 + 400, 0},
    // The lever on a cell of the closed gate, whose floor's centre is the
    // grid corner (60, 54), east of the bombs.
    {3, 59 * 512 + 100, 53 * 512 + 100, 0},
};

void add_scenery_markers(std::vector<marker_palette_entry>* palette,
                         std::vector<marker_data>* markers, int16_t ground_height)
{
    int16_t first_entry = 0;
    for (const marker_palette_entry& entry : *palette)
        first_entry = static_cast<int16_t>(first_entry + (entry.type == marker_type_scenery));
    for (tag kind : scenery_kinds) {
        marker_palette_entry entry = {};
        entry.type = marker_type_scenery;
        entry.definition = kind;
        entry.game_type_mask = -1;
        palette->push_back(entry);
    }
    for (const placed_scenery& placed : demo_scenery) {
        marker_data marker = {};
        marker.type = marker_type_scenery;
        marker.palette_index = static_cast<int16_t>(first_entry + placed.palette);
        marker.minimum_difficulty = placed.minimum_difficulty;
        marker.position = {placed.x, placed.y, ground_height};
        markers->push_back(marker);
    }
}
