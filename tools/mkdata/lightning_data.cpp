// Lightning, shock waves and the staff of the demo: their sequences in the
// effects collection (bolt and branch strands, the ground mark, the wave's
// ring, the staff's icon), the lightning system 'zap ', the shock wave
// 'wave' that the bombs' 'boom' sends, the bolt projectile riding
// 'zap ' on a hovering body, the staff artifact 'staf' with its names, the
// staff item lying on the ground and its marker near army 0 of the demo map.
#include <cstring>
#include <vector>

#include "demo_data.h"
#include "effects_data.h"
#include "map_markers.h"
#include "projectile_writer.h"
#include "shapes/bitmaps.h"
#include "units/monster_definitions.h"
#include "world/artifacts.h"
#include "world/explosions.h"
#include "world/lightning.h"
#include "world/mesh.h"
#include "world/mesh_effects.h"
#include "world/mesh_queries.h"
#include "world/objects.h"
#include "world/projectiles.h"

// Sequences of this range, from first_lightning_effect_sequence.
enum : int16_t
{
    bolt_strand_sequence = first_lightning_effect_sequence,
    branch_strand_sequence,
    ground_mark_sequence,
    wave_ring_sequence,
    staff_icon_sequence
};

constexpr tag lightning_system = 'zap ';
constexpr tag shock_wave = 'wave';
constexpr tag bolt_projectile = 'bolt';
constexpr tag bolt_body = 'bolt';
constexpr tag staff_artifact = 'staf';
constexpr tag staff_item = 'stfi';
constexpr tag staff_body = 'rock';
constexpr tag staff_names = 'stfn';
// The unit collection's "attack" sequence, which both demo kinds swing.
constexpr int16_t melee_attack_sequence = 11;

// Strands and rings are drawn as textured quads, which read plain rows
// with sides that are powers of two (colour 0 still shows nothing).
template <typename Shape>
static written_bitmap quad_bitmap(const char* name, int16_t width, int16_t height, Shape shape)
{
    written_bitmap bitmap = shaped_bitmap(name, width, height, shape);
    bitmap.run_length = false;
    return bitmap;
}

void add_lightning_effect_sequences(written_collection* collection)
{
    const uint8_t white = add_effect_color(collection, {0xFFFF, 0xFFFF, 0xFFFF, 0});
    const uint8_t blue = add_effect_color(collection, {0x8000, 0xB000, 0xFFFF, 0});
    const uint8_t soot = add_effect_color(collection, {0x1800, 0x1400, 0x1000, 0});
    const uint8_t dust = add_effect_color(collection, {0xA000, 0x8800, 0x6000, 0});
    const uint8_t wood = add_effect_color(collection, {0x6000, 0x3800, 0x1000, 0});

    // Strands: a white core in a blue glow, four pixels across.
    auto strand = [&](int32_t, int32_t y) { return uint32_t(y == 1 || y == 2 ? white : blue); };
    const int16_t bolt = add_effect_instance(
        collection, quad_bitmap("bolt strand", 8, 4, strand), 0, 4, 2);
    const int16_t branch = add_effect_instance(
        collection, quad_bitmap("branch strand", 4, 2, [&](int32_t, int32_t) { return uint32_t(blue); }),
        0, 2, 1);
    // A scorched star where the bolt struck.
    auto mark = [&](int32_t x, int32_t y) {
        const int32_t dx = 2 * x - 7, dy = 2 * y - 7;
        return uint32_t(dx * dx + dy * dy <= 49 && (dx == dy || dx == -dy || dx * dy == 0 ||
                                                     dx * dx + dy * dy <= 9)
                            ? soot
                            : 0u);
    };
    const int16_t ground = add_effect_instance(collection, shaped_bitmap("bolt mark", 8, 8, mark),
                                               0, 4, 4);
    // The wave's ring: dust thrown up along the front, in two flickers.
    auto ring = [&](uint32_t phase) {
        return [=](int32_t x, int32_t y) {
            return uint32_t((x + y + phase) % 3 == 0 ? 0u : dust);
        };
    };
    const int16_t ring_a = add_effect_instance(collection, quad_bitmap("ring a", 16, 4, ring(0)),
                                               0, 8, 2);
    const int16_t ring_b = add_effect_instance(collection, quad_bitmap("ring b", 16, 4, ring(1)),
                                               0, 8, 2);
    // The staff: a shaft with a blue stone at its head.
    auto staff = [&](int32_t x, int32_t y) {
        if (y < 3)
            return uint32_t(x >= 1 && x <= 3 ? blue : 0u);
        return uint32_t(x == 2 ? wood : 0u);
    };
    const int16_t icon = add_effect_instance(collection, shaped_bitmap("staff", 5, 14, staff), 0,
                                             2, 13);

    set_effect_sequence(collection, bolt_strand_sequence, effect_sequence("bolt", 1, {bolt}));
    set_effect_sequence(collection, branch_strand_sequence,
                        effect_sequence("branch", 1, {branch}));
    set_effect_sequence(collection, ground_mark_sequence, effect_sequence("bolt mark", 1, {ground}));
    set_effect_sequence(collection, wave_ring_sequence,
                        effect_sequence("wave ring", 2, {ring_a, ring_b}));
    set_effect_sequence(collection, staff_icon_sequence, effect_sequence("staff", 1, {icon}));
}

template <typename Record>
static bool add_swapped_tag(tag group, tag tag_id, const char* name, Record record,
                            const byte_swap_definition& codes)
{
    byte_swap_data(codes.name, &record, sizeof record, 1, codes.codes);
    return add_demo_tag(group, tag_id, name, &record, sizeof record);
}

// Speed 102 over paths that mark and burn the ground, with a tail of 2560.
static bool add_lightning_system()
{
    lightning_system_definition system = {};
    system.flags = lightning_has_length | lightning_marks_ground | lightning_damages;
    system.collection_reference = demo_effects_collection;
    system.arrived_ticks = 90;
    system.ending_ticks = 90;
    system.length = 2560;
    system.branch_sequence = branch_strand_sequence;
    system.bolt_sequence = bolt_strand_sequence;
    system.ground_mark_sequence = ground_mark_sequence;
    system.speed = 102;
    system.unused = 255;
    system.branch_segments = 2;
    system.branch_segments_random = 4;
    system.branch_width = 10;
    system.bolt_width = 20;
    system.branch_spread = 12743;
    system.damage = {0, damage_flag_area, 4, 4, 128, 0, 0, 0};
    system.strands = 2;
    return add_swapped_tag('ligh', lightning_system, "lightning", system,
                           lightning_system_definition_byte_swap);
}

// Raises a ring of ground 409 high that runs out to 2048, shaking the
// camera as it goes.
static bool add_shock_wave()
{
    mesh_effect_definition wave = {};
    wave.flags = mesh_effect_ring_visible;
    wave.amplitude = 409;
    wave.radius = 2048;
    wave.sharpness = 256;
    wave.speed = 102;
    wave.start_radius = 0;
    wave.camera_shake = 0; // rising and falling
    wave.collection_reference = demo_effects_collection;
    wave.ring_sequence = wave_ring_sequence;
    wave.ring_segments = 32;
    wave.ring_width = 512;
    wave.ring_height = 512;
    return add_swapped_tag('meef', shock_wave, "shock wave", wave, mesh_effect_definition_byte_swap);
}

// The bolt's carrier hovers, so that aiming at any distance finds a shot;
// it strikes an area where its bolt ends.
static bool add_bolt_projectile()
{
    object_definition body = {};
    body.flags = object_definition_hovers;
    body.vitality = 1;
    body.scale = 256;
    for (int16_t& multiplier : body.damage_multipliers)
        multiplier = 256;
    projectile_definition bolt =
        unreferenced_projectile_definition(demo_effects_collection, bolt_strand_sequence, bolt_body);
    bolt.flags = projectile_rides_lightning;
    bolt.lightning_system = lightning_system;
    bolt.lifetime = 300;
    bolt.damage = {0, damage_flag_area, 40, 20, 384, 0, 0, 0};
    return add_swapped_tag('obje', bolt_body, "bolt", body, object_definition_byte_swap) &&
           add_swapped_tag('proj', bolt_projectile, "bolt", bolt, projectile_definition_byte_swap);
}

// Any kind may take the staff: 3 to 5 bolts, then it is spent; its holder
// takes half the damage of types 1 and 9.
static bool add_staff()
{
    artifact_definition staff = {};
    staff.flags = artifact_attack_usable | artifact_used_up_when_empty;
    staff.monster_tag = NONE_TAG;
    staff.charges = 3;
    staff.charges_random = 3;
    staff.icon_collection_tag = demo_effects_collection;
    staff.icon_sequence = staff_icon_sequence;
    for (int16_t& factor : staff.damage_factors)
        factor = 256;
    staff.damage_factors[4] = 128;
    monster_attack& attack = staff.attack;
    attack.flags = 0x200;
    attack.projectile_tag = bolt_projectile;
    attack.minimum_range = 0;
    attack.maximum_range = 3072;
    attack.sequences[0] = {1, melee_attack_sequence, 0, {}};
    attack.burst_count = 1;
    attack.recovery_ticks = 90;
    staff.name_list_tag = staff_names;
    // The attack goes with the attacks' own codes; the record's leave it.
    byte_swap_data(monster_attack_byte_swap.name, &staff.attack, sizeof staff.attack, 1,
                   monster_attack_byte_swap.codes);

    // The item lies where it lands and names the staff.
    projectile_definition item =
        unreferenced_projectile_definition(demo_effects_collection, staff_icon_sequence, staff_body);
    item.flags = projectile_becomes_item;
    item.contact_detonation_chance = 0;
    item.lifetime = 0; // lasts 65536 ticks
    item.artifact = staff_artifact;
    const char* names = "Staff of Storms\nCall Lightning\n";
    return add_swapped_tag('arti', staff_artifact, "staff", staff, artifact_definition_byte_swap) &&
           add_demo_tag('stli', staff_names, "staff names", names,
                        static_cast<int32_t>(std::strlen(names))) &&
           add_swapped_tag('proj', staff_item, "staff", item, projectile_definition_byte_swap);
}

static bool build_lightning()
{
    return add_lightning_system() && add_shock_wave() && add_bolt_projectile() && add_staff();
}

static const bool registered = register_demo_data_builder("lightning", build_lightning);

void add_staff_markers(std::vector<marker_palette_entry>* palette,
                       std::vector<marker_data>* markers, int16_t ground_height)
{
    int16_t palette_index = 0;
    for (const marker_palette_entry& entry : *palette)
        palette_index = static_cast<int16_t>(palette_index + (entry.type == marker_type_projectile));
    marker_palette_entry entry = {};
    entry.type = marker_type_projectile;
    entry.definition = staff_item;
    entry.game_type_mask = -1;
    palette->push_back(entry);
    // Two cells behind army 0's swordsmen.
    marker_data marker = {};
    marker.type = marker_type_projectile;
    marker.palette_index = palette_index;
    const world_point2d point = {34 * 512 + 256, 55 * 512 + 256};
    marker.position = {point.x, point.y,
                       get_mesh_cells() ? get_mesh_height(&point, mesh_height_ground)
                                        : ground_height};
    markers->push_back(marker);
}
