// The demo projectiles: object definitions (an arrow, a bomb, a rock, a
// spark), their artwork collection with its reference, the projectile
// definitions and the bomb's projectile group 'boom'; and the projectile
// markers of the demo map: a rock thrown down the hill, and a cluster of
// bomb items with one bomb among them that goes off on the first tick, so
// that a chain of detonations runs at the start of every game.
#include <cstring>
#include <vector>

#include "collection_writer.h"
#include "demo_data.h"
#include "map_markers.h"
#include "projectile_writer.h"
#include "world/objects.h"
#include "world/projectile_groups.h"
#include "world/projectiles.h"

static constexpr tag projectile_artwork = 'proj';

// Sequences of the projectile collection.
enum : int16_t
{
    arrow_sequence = 0,
    bomb_sequence = 1,
    spark_sequence = 2,
    rock_sequence = 3,
    rolling_mark_sequence = 4
};

// Bitmap n is a small square of colour 1 + n % 3 with a dark rim.
static written_bitmap square(const char* name, int16_t side, int32_t n)
{
    written_bitmap bitmap = {name, side, side, 4, 0, false, {}};
    for (int32_t y = 0; y < side; y++)
        for (int32_t x = 0; x < side; x++) {
            bool rim = x == 0 || y == 0 || x == side - 1 || y == side - 1;
            bitmap.pixels.push_back(rim ? 4u : uint32_t(1 + n % 3));
        }
    return bitmap;
}

// A sequence of one view over frames of the given bitmap instances.
static written_sequence sequence_of(const char* name, int16_t ticks, int32_t radius, int32_t top,
                                    const std::vector<int16_t>& instances)
{
    written_sequence sequence = {};
    sequence.name = name;
    sequence.scale = 0x10000;
    sequence.views = 1;
    sequence.ticks_per_frame = ticks;
    sequence.sounds = {NONE_TAG, NONE_TAG, NONE_TAG};
    sequence.radius = radius;
    sequence.top = top;
    for (int16_t instance : instances)
        sequence.frames.push_back({-1, {instance}});
    return sequence;
}

static bool build_projectile_artwork()
{
    written_collection collection = {};
    collection.colors = {{0, 0, 0, 0},
                         {0xC000, 0x9000, 0x4000, 0},
                         {0x3000, 0x3000, 0x3000, 0},
                         {0xFFFF, 0xE000, 0x2000, 0},
                         {0x1000, 0x0800, 0x0000, 0}};
    const char* names[] = {"arrow", "bomb", "spark", "rock", "mark"};
    const int16_t sides[] = {6, 8, 3, 8, 8};
    for (int32_t n = 0; n < 5; n++) {
        collection.bitmaps.push_back(square(names[n], sides[n], n));
        int16_t middle = static_cast<int16_t>(sides[n] / 2);
        collection.instances.push_back({0, middle, middle, middle, middle, int16_t(n)});
    }
    // A spark flickers between its own bitmap and the arrow's.
    collection.sequences = {sequence_of("arrow flight", 2, 0x10000, 0x10000, {0}),
                            sequence_of("bomb", 3, 0x30000, 0x60000, {1}),
                            sequence_of("spark", 1, 0, 0x10000, {2, 0}),
                            sequence_of("rock", 2, 0x30000, 0x60000, {3}),
                            sequence_of("rolling mark", 1, 0, 0, {4})};
    std::vector<std::array<rgb_color, 8>> permutations(1);
    return add_demo_collection(projectile_artwork, "projectiles", collection) &&
           add_demo_collection_reference(
               projectile_artwork, "projectiles",
               write_collection_reference(projectile_artwork, permutations, 0, {0, 0, 0, 0}));
}

static bool add_object_definition(tag tag_id, const char* name, object_definition definition)
{
    byte_swap_data(object_definition_byte_swap.name, &definition, sizeof definition, 1,
                   object_definition_byte_swap.codes);
    return add_demo_tag('obje', tag_id, name, &definition, sizeof definition);
}

static object_definition body(int16_t vitality, int16_t elasticity)
{
    object_definition definition = {};
    definition.gravity = -2;
    definition.elasticity = elasticity;
    definition.vitality = vitality;
    definition.scale = 256;
    for (int16_t& multiplier : definition.damage_multipliers)
        multiplier = 256;
    return definition;
}

static bool build_object_definitions()
{
    return add_object_definition('arow', "arrow", body(1, 64)) &&
           add_object_definition('bomb', "bomb", body(10, 96)) &&
           add_object_definition('rock', "rock", body(500, 160)) &&
           add_object_definition('sprk', "spark", body(1, 128));
}

static projectile_definition projectile_of(tag object, int16_t sequence)
{
    return unreferenced_projectile_definition(projectile_artwork, sequence, object);
}

static bool add_projectile_definition(tag tag_id, const char* name,
                                      projectile_definition definition)
{
    byte_swap_data(projectile_definition_byte_swap.name, &definition, sizeof definition, 1,
                   projectile_definition_byte_swap.codes);
    return add_demo_tag('proj', tag_id, name, &definition, sizeof definition);
}

static bool build_projectile_definitions()
{
    // Detonates on contact; removed when its lifetime ends.
    projectile_definition arrow = projectile_of('arow', arrow_sequence);
    arrow.flags = projectile_removed_at_end_of_life;
    arrow.lifetime = 90;
    arrow.damage = {0, 0, 20, 5, 0, 0, 0, 512};

    // Detonates at rest with area damage, throwing 'boom' and scorching the
    // ground; hidden, and leaving no scorch, under the local preference.
    projectile_definition bomb = projectile_of('bomb', bomb_sequence);
    bomb.flags = projectile_detonates_at_rest | projectile_scorches |
                 projectile_hidden_by_preference;
    bomb.detonation_group = 'boom';
    bomb.local_projectile_group = 'fuse'; // its fuse sparks
    bomb.contact_detonation_chance = 0;
    bomb.lifetime = 300;
    bomb.minimum_detonation_force = 12;
    bomb.damage = {0, damage_flag_area, 100, 20, 700, 0, 0, 0};

    // Flies out of a detonation, drifting with the wind, and fades away.
    projectile_definition spark = projectile_of('sprk', spark_sequence);
    spark.flags = projectile_removed_at_end_of_life | projectile_moves_without_collisions |
                  projectile_hidden_by_preference | projectile_carried_by_wind;
    spark.contact_detonation_chance = 0;
    spark.velocity_spread = 4;
    spark.lifetime = 20;
    spark.lifetime_random = 10;

    // Rolls, marking the ground, and lies where it comes to rest.
    projectile_definition rock = projectile_of('rock', rock_sequence);
    rock.flags = projectile_becomes_item;
    rock.rolling_mark_sequence = rolling_mark_sequence;
    rock.contact_detonation_chance = 0;
    rock.lifetime = 0; // lasts 65536 ticks

    // A pot of oil: breaks at rest with a little area damage and sets the
    // ground on fire.
    projectile_definition pot = projectile_of('bomb', bomb_sequence);
    pot.flags = projectile_detonates_at_rest | projectile_sets_fire;
    pot.contact_detonation_chance = 0;
    pot.lifetime = 300;
    pot.minimum_detonation_force = 12;
    pot.damage = {0, damage_flag_area, 10, 5, 256, 0, 0, 0};

    return add_projectile_definition(demo_fire_pot, "fire pot", pot) &&
           add_projectile_definition('arow', "arrow", arrow) &&
           add_projectile_definition('bomb', "bomb", bomb) &&
           add_projectile_definition('sprk', "spark", spark) &&
           add_projectile_definition('rock', "rock", rock);
}

// 'boom': four to five sparks from the middle of the bomb, dust, and a shock
// wave through the ground.
static bool build_projectile_groups()
{
    projectile_group_definition group = {};
    group.part_count = 1;
    group.sound = NONE_TAG;
    group.local_projectile_group = 'dust';
    group.mesh_effect = 'wave';
    group.parts[0].projectile = 'sprk';
    group.parts[0].count = 4;
    group.parts[0].count_random = 2;
    group.parts[0].height_fraction = 128;
    group.parts[0].chance = 0xFFFF;
    byte_swap_data(projectile_group_definition_byte_swap.name, &group, sizeof group, 1,
                   projectile_group_definition_byte_swap.codes);
    return add_demo_tag('prgr', 'boom', "boom", &group, sizeof group);
}

static bool build_projectiles()
{
    return build_projectile_artwork() && build_object_definitions() &&
           build_projectile_definitions() && build_projectile_groups();
}

static const bool registered = register_demo_data_builder("projectiles", build_projectiles);

static marker_palette_entry projectile_entry(tag definition)
{
    marker_palette_entry entry = {};
    entry.type = marker_type_projectile;
    entry.definition = definition;
    entry.game_type_mask = -1;
    return entry;
}

static marker_data projectile_marker(int16_t palette_index, world_point3d position)
{
    marker_data marker = {};
    marker.type = marker_type_projectile;
    marker.palette_index = palette_index;
    marker.position = position;
    return marker;
}

void add_projectile_markers(std::vector<marker_palette_entry>* palette,
                            std::vector<marker_data>* markers, int16_t ground_height)
{
    palette->push_back(projectile_entry('rock'));
    palette->push_back(projectile_entry('bomb'));
    // The rock starts on the hill's slope, tossed down toward the hut at its
    // foot.
    marker_data rock = projectile_marker(0, {53 * 512 + 128, 49 * 512 + 128, 700});
    rock.velocity[0] = 40;
    rock.velocity[1] = 24;
    rock.velocity[2] = 16;
    markers->push_back(rock);
    // Six bomb items beside the hut at the hill's foot and a live bomb in
    // their midst, whose blast reaches the hut's cells.
    for (int32_t n = 0; n < 6; n++)
        markers->push_back(projectile_marker(
            1, {57 * 512 + 100 + (n % 3) * 300, 52 * 512 + 100 + (n / 3) * 400, ground_height}));
    marker_data live =
        projectile_marker(1, {57 * 512 + 400, 52 * 512 + 300, ground_height});
    live.flags = 0x4; // detonates on its first update
    markers->push_back(live);
}

void add_fire_markers(std::vector<marker_palette_entry>* palette,
                      std::vector<marker_data>* markers, int16_t ground_height)
{
    const int16_t entry_index = count_palette_entries_of_type(*palette, marker_type_projectile);
    palette->push_back(projectile_entry(demo_fire_pot));
    marker_data pot = projectile_marker(entry_index, {demo_fire_pot_cell_x * 512 + 256,
                                                      demo_fire_pot_cell_y * 512 + 256,
                                                      ground_height});
    pot.flags = 0x4; // breaks on its first update
    markers->push_back(pot);
}
