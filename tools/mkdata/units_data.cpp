// The demo units: two kinds, a swordsman whose blow strikes at arm's length
// and an archer who shoots the demo arrow, each with its artwork collection and
// colour reference, a shared body, its monster and unit definitions and its
// type names; and on the demo map two armies of four of each, teams 0 and 1,
// facing each other across the open ground east of the wall.
#include <cstring>
#include <vector>

#include "base/world_math.h"
#include "collection_writer.h"
#include "demo_data.h"
#include "effects_data.h"
#include "map_markers.h"
#include "projectile_writer.h"
#include "units/monster_definitions.h"
#include "units/unit_definitions.h"
#include "world/objects.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/projectiles.h"

namespace {

constexpr tag unit_body = 'ubdy';
constexpr tag melee_blow = 'blow';

struct demo_unit_kind
{
    tag         artwork; // collection, reference and monster share it
    tag         unit;
    tag         names;
    const char* name;
    const char* type_names;
    tag         projectile;
    int16_t     minimum_range;
    int16_t     maximum_range;
    uint16_t    color; // the body's red component
};

const demo_unit_kind demo_unit_kinds[] = {
    {'usw0', 'swrd', 'nswd', "swordsman", "swordsman\nswordsmen\n", melee_blow, 0, 256, 0xC000},
    {'uar0', 'arch', 'narc', "archer", "archer\narchers\n", 'arow', 512, 3072, 0x6000},
};

// Sequences of a unit collection, the kind each serves.
enum : int16_t
{
    still_sequence = 0,
    walk_sequence,
    turn_sequence,
    stumble_sequence,
    hit_sequence,
    pick_up_sequence,
    celebrate_sequence,
    first_fidget_sequence, // three fidgets
    taunt_sequence = first_fidget_sequence + 3,
    attack_sequence,
    unit_sequence_count
};

// Every frame casts the one shadow: a blob of 4 × 3 landscape texels whose
// registration is its centre, stored after the two figures.
constexpr int16_t unit_shadow_map = 0;
constexpr int16_t unit_shadow_bitmap = 2;

written_bitmap unit_shadow()
{
    written_bitmap shadow = {"shadow", 4, 3, 4, 0, false, {}};
    for (uint32_t value : {60u, 140u, 140u, 60u, 140u, 220u, 220u, 140u, 60u, 140u, 140u, 60u})
        shadow.pixels.push_back(value);
    return shadow;
}

written_sequence unit_sequence(const char* name, int16_t frames, int16_t key_frame)
{
    written_sequence sequence = {};
    sequence.name = name;
    sequence.scale = 0x10000;
    sequence.views = 1;
    sequence.ticks_per_frame = 3;
    sequence.key_frame = key_frame;
    sequence.sounds = {NONE_TAG, NONE_TAG, NONE_TAG};
    sequence.radius = 0x40000;
    sequence.top = 0x100000;
    for (int16_t frame = 0; frame < frames; frame++)
        sequence.frames.push_back({unit_shadow_map, {static_cast<int16_t>(frame % 2)}});
    return sequence;
}

// Two 8 × 16 figures (standing, striding) in colour 1, which the hue change
// recolours per player, with a dark outline; run-length rows, as sprites are
// drawn from.
written_collection unit_artwork(uint16_t red)
{
    written_collection collection = {};
    collection.colors = {{0, 0, 0, 0}, {red, 0x4000, 0x2000, 0}, {0x1000, 0x1000, 0x1000, 0}};
    written_hue_change change = {};
    change.hue_start = 0;
    change.hue_end = 0x2000;
    change.color_set[0] = 0x02; // colour 1
    collection.hue_changes = {change};
    for (int16_t pose = 0; pose < 2; pose++) {
        written_bitmap bitmap = {pose ? "stride" : "stand", 8, 16, 4, 0, true, {}};
        for (int32_t y = 0; y < 16; y++)
            for (int32_t x = 0; x < 8; x++) {
                bool outline = x == 0 || x == 7 || y == 0 || y == 15;
                bitmap.pixels.push_back(outline ? 2u : 1u);
            }
        collection.bitmaps.push_back(bitmap);
        // Registration at the feet, key point at the raised hand.
        collection.instances.push_back({0, 4, 15, static_cast<int16_t>(6 + pose), 4, pose});
    }
    collection.bitmaps.push_back(unit_shadow());
    collection.shadow_maps.push_back({0, 2 << 16, 3 << 15, unit_shadow_bitmap});
    const char* names[unit_sequence_count] = {"still", "walk",   "turn",   "stumble",
                                              "hit",   "pick up", "celebrate", "fidget 1",
                                              "fidget 2", "fidget 3", "taunt", "attack"};
    for (int16_t sequence = 0; sequence < unit_sequence_count; sequence++)
        collection.sequences.push_back(unit_sequence(
            names[sequence], sequence == attack_sequence ? 3 : 2,
            sequence == attack_sequence ? int16_t{1} : int16_t{0}));
    return collection;
}

bool add_unit_artwork(const demo_unit_kind& kind)
{
    std::array<rgb_color, 8> first, second;
    first.fill({0xC000, 0x2000, 0x2000, 0});
    second.fill({0x2000, 0x2000, 0xC000, 0});
    return add_demo_collection(kind.artwork, kind.name, unit_artwork(kind.color)) &&
           add_demo_collection_reference(
               kind.artwork, kind.name,
               write_collection_reference(kind.artwork, {first, second}, 0, {0, 0, 0, 0}));
}

monster_definition demo_monster(const demo_unit_kind& kind)
{
    monster_definition definition;
    build_default_monster_definition(&definition);
    definition.flags = monster_flag_solid_object;
    definition.collection_tag = kind.artwork;
    const int16_t kinds[][2] = {{monster_sequence_still, still_sequence},
                                {monster_sequence_walk, walk_sequence},
                                {monster_sequence_turn, turn_sequence},
                                {monster_sequence_stumble, stumble_sequence},
                                {monster_sequence_hit, hit_sequence},
                                {monster_sequence_pick_up, pick_up_sequence},
                                {monster_sequence_celebrate, celebrate_sequence},
                                {monster_sequence_first_fidget, first_fidget_sequence},
                                {monster_sequence_first_fidget + 1, first_fidget_sequence + 1},
                                {monster_sequence_first_fidget + 2, first_fidget_sequence + 2},
                                {monster_sequence_taunt, taunt_sequence}};
    for (const auto& pair : kinds)
        definition.sequences[pair[0]] = pair[1];
    // Units keep out of the wall and the pond's deep water.
    definition.passability[3] = -1;
    definition.passability[14] = -1;
    definition.vision_range = 3072;
    definition.alert_radius = 2048;
    definition.turning_speed = 1024;
    definition.walking_speed = kind.projectile == melee_blow ? 24 : 20;
    definition.collision_layer = 1;
    definition.object_tag = unit_body;
    // Archers (class 1) stand, turn to their target and shoot; swordsmen
    // are of a class that is never wary of the enemy and walks up to it.
    // The attack is theirs whatever the alternate-attack request.
    definition.monster_class = kind.projectile == melee_blow ? 7 : 1;
    definition.visibility_stamp = kind.projectile == melee_blow ? 2 : 0;
    definition.attack_count = 1;
    monster_attack& attack = definition.attacks[0];
    attack.flags = 0x200;
    attack.projectile_tag = kind.projectile;
    attack.minimum_range = kind.minimum_range;
    attack.maximum_range = kind.maximum_range;
    attack.sequences[0] = {1, attack_sequence, 0, {}};
    // The arrow falls at 2 per tick squared: at 80 its longest shot (80² / 2,
    // 3200) lies beyond the archers' range.
    attack.launch_speed = 80;
    attack.recovery_ticks = 30;
    definition.type_name_list_tag = kind.names;
    // The archers scatter sparks as they fall.
    if (kind.projectile != melee_blow)
        definition.death_group_tag = 'boom';
    else
        definition.creation_local_group_tag = demo_arrival_group; // arrives among motes
    definition.strength = kind.projectile == melee_blow ? 3 : 2;
    definition.cost = kind.projectile == melee_blow ? 4 : 5;
    return definition;
}

bool add_monster(const demo_unit_kind& kind)
{
    monster_definition definition = demo_monster(kind);
    // The attacks go with their own codes; the record's codes leave them as
    // they are.
    for (monster_attack& attack : definition.attacks)
        byte_swap_data(monster_attack_byte_swap.name, &attack, sizeof attack, 1,
                       monster_attack_byte_swap.codes);
    byte_swap_data(monster_definition_byte_swap.name, &definition, sizeof definition, 1,
                   monster_definition_byte_swap.codes);
    return add_demo_tag('mons', kind.artwork, kind.name, &definition, sizeof definition);
}

bool add_unit(const demo_unit_kind& kind)
{
    unit_definition definition = {};
    definition.monster_tag = kind.artwork;
    definition.collection_reference_tag = kind.artwork;
    byte_swap_data(unit_definition_byte_swap.name, &definition, sizeof definition, 1,
                   unit_definition_byte_swap.codes);
    return add_demo_tag('unit', kind.unit, kind.name, &definition, sizeof definition);
}

// An unseen blow that strikes where it is launched and is gone.
bool add_melee_blow()
{
    projectile_definition blow = unreferenced_projectile_definition(NONE_TAG, -1, 'arow');
    blow.flags = projectile_strikes_at_launch | projectile_removed_at_end_of_life;
    blow.lifetime = 1;
    blow.damage = {0, 0, 12, 4, 0, 0, 0, 512};
    byte_swap_data(projectile_definition_byte_swap.name, &blow, sizeof blow, 1,
                   projectile_definition_byte_swap.codes);
    return add_demo_tag('proj', melee_blow, "melee blow", &blow, sizeof blow);
}

// Wild animals: the swordsman's artwork in colours of their own, a body
// that never fights, and the ambient-life kind that drives each.
struct demo_wildlife_kind
{
    tag         reference; // the collection reference and monster share it
    tag         unit;
    const char* name;
    tag         ambient_life_kind;
    int16_t     walking_speed;
    rgb_color   color;
};

const demo_wildlife_kind demo_wildlife_kinds[] = {
    {'achi', 'wchi', "chicken", 'chic', 14, {0xF000, 0xF000, 0xE000, 0}},
    {'adee', 'wdee', "deer", 'deer', 30, {0x9000, 0x6000, 0x3000, 0}},
    {'apea', 'wpea', "peasant", 'peas', 12, {0x7000, 0x5000, 0x2000, 0}},
    {'abir', 'wbir', "bird", 'soar', 40, {0x3000, 0x3000, 0x3000, 0}},
};

bool add_wildlife(const demo_wildlife_kind& kind)
{
    std::array<rgb_color, 8> colors;
    colors.fill(kind.color);
    monster_definition definition = demo_monster(demo_unit_kinds[0]);
    // Wild animals are everybody's quarry and nobody's ally, and form no
    // groups; they walk, run and fly with the walk sequence.
    definition.monster_class = monster_class_never_allied;
    definition.attack_count = 0;
    definition.attacks[0] = {};
    definition.walking_speed = kind.walking_speed;
    definition.ambient_life_kind = kind.ambient_life_kind;
    definition.type_name_list_tag = NONE_TAG;
    for (int16_t sequence : {18, 19, 20})
        definition.sequences[sequence] = walk_sequence;
    definition.strength = 0;
    for (monster_attack& attack : definition.attacks)
        byte_swap_data(monster_attack_byte_swap.name, &attack, sizeof attack, 1,
                       monster_attack_byte_swap.codes);
    byte_swap_data(monster_definition_byte_swap.name, &definition, sizeof definition, 1,
                   monster_definition_byte_swap.codes);
    unit_definition unit = {};
    unit.monster_tag = kind.reference;
    unit.collection_reference_tag = kind.reference;
    byte_swap_data(unit_definition_byte_swap.name, &unit, sizeof unit, 1,
                   unit_definition_byte_swap.codes);
    return add_demo_collection_reference(
               kind.reference, kind.name,
               write_collection_reference(demo_unit_kinds[0].artwork, {colors, colors}, 0,
                                          {0, 0, 0, 0})) &&
           add_demo_tag('mons', kind.reference, kind.name, &definition, sizeof definition) &&
           add_demo_tag('unit', kind.unit, kind.name, &unit, sizeof unit);
}

bool build_units()
{
    object_definition body = {};
    body.flags = object_definition_health_bar;
    body.gravity = -2;
    body.vitality = 60;
    body.scale = 256;
    for (int16_t& multiplier : body.damage_multipliers)
        multiplier = 256;
    byte_swap_data(object_definition_byte_swap.name, &body, sizeof body, 1,
                   object_definition_byte_swap.codes);
    if (!add_demo_tag('obje', unit_body, "unit body", &body, sizeof body) || !add_melee_blow())
        return false;
    for (const demo_unit_kind& kind : demo_unit_kinds)
        if (!add_unit_artwork(kind) || !add_monster(kind) || !add_unit(kind) ||
            !add_demo_tag('stli', kind.names, kind.name, kind.type_names,
                          static_cast<int32_t>(std::strlen(kind.type_names))))
            return false;
    for (const demo_wildlife_kind& kind : demo_wildlife_kinds)
        if (!add_wildlife(kind))
            return false;
    return true;
}

const bool registered = register_demo_data_builder("units", build_units);

} // namespace

namespace {

// The unit entries the palette holds: the index the next one gets.
int16_t count_unit_palette_entries(const std::vector<marker_palette_entry>& palette)
{
    int16_t count = 0;
    for (const marker_palette_entry& entry : palette)
        count = static_cast<int16_t>(count + (entry.type == marker_type_unit));
    return count;
}

void add_unit_palette_entry(std::vector<marker_palette_entry>* palette, tag unit, int16_t team,
                            int16_t game_type)
{
    marker_palette_entry entry = {};
    entry.type = marker_type_unit;
    entry.definition = unit;
    entry.team = team;
    entry.game_type_mask = 1 << game_type;
    palette->push_back(entry);
}

} // namespace

int16_t add_unit_palette_entries(std::vector<marker_palette_entry>* palette, int16_t teams,
                                 int16_t game_type)
{
    const int16_t first_entry = count_unit_palette_entries(*palette);
    for (int16_t team = 0; team < teams; team++)
        for (const demo_unit_kind& kind : demo_unit_kinds)
            add_unit_palette_entry(palette, kind.unit, team, game_type);
    return first_entry;
}

int16_t add_wildlife_palette_entries(std::vector<marker_palette_entry>* palette, int16_t team,
                                     int16_t game_type)
{
    const int16_t first_entry = count_unit_palette_entries(*palette);
    for (const demo_wildlife_kind& kind : demo_wildlife_kinds)
        add_unit_palette_entry(palette, kind.unit, team, game_type);
    return first_entry;
}

void add_unit_markers(std::vector<marker_palette_entry>* palette,
                      std::vector<marker_data>* markers, int16_t ground_height,
                      const army_layout& layout)
{
    const int16_t first_entry = add_unit_palette_entries(palette, 2, demo_game_type);
    // The armies also stand in the network games the tests play, of the
    // type a new network game has.
    constexpr int16_t network_game_type = 2;
    for (size_t entry = palette->size() - 4; entry < palette->size(); entry++)
        (*palette)[entry].game_type_mask |= 1 << network_game_type;
    // Team 0 west of the centre, team 1 east, their fronts four cells apart;
    // swordsmen in front, archers behind; every unit faces the enemy.
    const int32_t per_kind = layout.columns * layout.rows;
    for (int16_t team = 0; team < 2; team++)
        for (int16_t kind = 0; kind < 2; kind++)
            for (int32_t n = 0; n < per_kind; n++) {
                marker_data marker = {};
                marker.type = marker_type_unit;
                marker.palette_index = static_cast<int16_t>(first_entry + team * 2 + kind);
                int32_t depth = 2 + kind * layout.columns + n / layout.rows;
                int32_t column = team == 0 ? layout.centre_column - depth
                                           : layout.centre_column + depth;
                int32_t row = layout.first_row + n % layout.rows;
                // Units stand on the ground, the hill's flank included.
                const world_point2d point = {column * 512 + 256, row * 512 + 256};
                marker.position = {point.x, point.y,
                                   get_mesh_cells() ? get_mesh_height(&point, mesh_height_ground)
                                                    : ground_height};
                marker.facing = static_cast<angle>(team == 0 ? 0 : 0x8000);
                markers->push_back(marker);
            }
}

void add_corner_army_markers(std::vector<marker_palette_entry>* palette,
                             std::vector<marker_data>* markers, int16_t ground_height,
                             int32_t map_cells)
{
    constexpr int16_t corner_teams = 4;
    const int16_t     first_entry = add_unit_palette_entries(palette, corner_teams, 0);
    // Team n in corner n (west-north, east-north, west-south, east-south),
    // six cells in from both edges: a row of three swordsmen towards the
    // centre and three archers behind them, all facing the centre. The
    // corners lie far beyond the units' sight of each other.
    const int32_t inner = 6, outer = map_cells - 1 - inner;
    for (int16_t team = 0; team < corner_teams; team++) {
        const int32_t x = team % 2 == 0 ? inner : outer, y = team < 2 ? inner : outer;
        const int32_t towards_x = team % 2 == 0 ? 1 : -1, towards_y = team < 2 ? 1 : -1;
        for (int16_t kind = 0; kind < 2; kind++)
            for (int32_t n = 0; n < 3; n++) {
                marker_data marker = {};
                marker.type = marker_type_unit;
                marker.palette_index = static_cast<int16_t>(first_entry + team * 2 + kind);
                // Swordsmen one cell nearer the centre along the diagonal.
                const int32_t       step = 1 - kind;
                const world_point2d point = {
                    (x + step * towards_x + (n - 1) * towards_x) * 512 + 256,
                    (y + step * towards_y - (n - 1) * towards_y) * 512 + 256};
                marker.position = {point.x, point.y,
                                   get_mesh_cells() ? get_mesh_height(&point, mesh_height_ground)
                                                    : ground_height};
                marker.facing = arctangent(map_cells * 256 - point.x, map_cells * 256 - point.y);
                markers->push_back(marker);
            }
    }
}
