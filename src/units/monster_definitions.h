// Monster definitions ('mons'): what a kind of unit looks like, how it moves
// on each terrain type, what it sees, how it attacks and reacts, and which
// sounds, names and effects it uses. Loaded on first use through the
// "monster" group and dropped with the map; units and unit definitions refer
// to them by slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "tags/definitions.h"

constexpr int16_t maximum_monster_definitions_per_map = 32;
constexpr int16_t maximum_monster_attacks = 4;
constexpr int16_t number_of_monster_sequence_kinds = 32;
constexpr int16_t number_of_checked_monster_sequences = 18; // kinds 0-17 are used
constexpr int16_t number_of_monster_sounds = 10;
constexpr int16_t number_of_terrain_types = 16;

// Sequence kinds.
enum : int16_t
{
    monster_sequence_still = 0,
    monster_sequence_walk = 1,
    monster_sequence_alternative_still = 2,
    monster_sequence_stumble = 3,
    monster_sequence_turn = 4,
    monster_sequence_dodge = 5,
    monster_sequence_hit = 6,
    monster_sequence_pick_up = 7,
    monster_sequence_celebrate = 9,
    monster_sequence_first_fidget = 10, // 10-12
    monster_sequence_run = 13,
    monster_sequence_approach = 15,
    monster_sequence_taunt = 16,
    monster_sequence_alternative_walk = 17
};

// One attack sequence: the elevations it serves (1 level, 2 down, 4 up).
struct monster_attack_sequence
{
    uint16_t elevation_mask;
    int16_t  sequence;
    int16_t  reserved;
    uint8_t  pad[2];
};
static_assert(sizeof(monster_attack_sequence) == 8);

// One attack, 64 bytes ("monster attack").
struct monster_attack
{
    uint16_t                flags;
    uint16_t                skip_threshold; // a shot needs a random value at least this
    tag                     projectile_tag;
    int16_t                 minimum_range;
    int16_t                 maximum_range;
    monster_attack_sequence sequences[4];
    int16_t                 burst_count;
    int16_t                 launch_speed;
    int16_t                 launch_speed_random;
    int16_t                 spread;
    int16_t                 recovery_ticks;
    int16_t                 recovery_reduction; // per experience level
    int16_t                 spread_reduction;   // per experience level
    int16_t                 power_cost;
    uint16_t                second_flags; // bit 0: may hit friends
    int16_t                 projectile_index; // run time
};
static_assert(sizeof(monster_attack) == 64);
static_assert(offsetof(monster_attack, burst_count) == 44);
extern const byte_swap_definition monster_attack_byte_swap;

// Attack flags.
enum : uint16_t
{
    monster_attack_uses_ammunition = 0x10,
    monster_attack_throws_held_object = 0x20,
    monster_attack_unaimed = 0x40, // fires straight ahead, no target needed
    monster_attack_special = 0x80
};

// Definition flags.
enum : uint32_t
{
    monster_flag_turns_freely = 0x1,
    monster_flag_floats = 0x4,
    monster_flag_flies = 0x8,
    monster_flag_does_not_bounce = 0x10,
    monster_flag_wounds_raise_experience = 0x20,
    monster_flag_always_engage = 0x80, // scouting platoons charge it
    monster_flag_can_be_wounded = 0x100,
    monster_flag_switches_targets_on_collision = 0x200,
    monster_flag_killers_use_response_15 = 0x400,
    monster_flag_never_searched = 0x800,
    monster_flag_counts_as_flier = 0x1000,
    monster_flag_solid_object = 0x2000, // absent: object flag 0x4000000
    monster_flag_not_solid_while_moving = 0x4000,
    monster_flag_after_images = 0x8000,
    monster_flag_object_flag_8000000 = 0x10000,
    monster_flag_drops_ammunition_on_special_death = 0x40000,
    monster_flag_no_kill_response = 0x80000
};

// Class 5 is never allied, never celebrates and is never alerted.
constexpr int16_t monster_class_never_allied = 5;

// A 'mons' definition, 1024 bytes stored big-endian.
struct monster_definition
{
    uint32_t       flags;
    tag            collection_tag;
    int16_t        sequences[number_of_monster_sequence_kinds]; // by kind, -1 none
    int8_t         passability[number_of_terrain_types];        // negative: impassable
    uint16_t       impassable_terrain_mask;                     // run time
    int16_t        passing_radius;
    uint8_t        speed_factors[number_of_terrain_types]; // (factor + 1) / 256
    int16_t        armour;
    int16_t        alert_radius;
    int16_t        preference_distance;
    int16_t        restoration_level; // of 256; 0 drains
    int16_t        ammunition;
    int16_t        ammunition_random;
    int16_t        vision_range;
    uint8_t        reserved0[2];
    uint16_t       turning_speed;
    int16_t        walking_speed;
    uint16_t       mirroring_probability; // of 65536
    int16_t        collision_layer;
    tag            object_tag;
    int16_t        attack_count; // 0-4
    int16_t        held_object_kind;
    monster_attack attacks[maximum_monster_attacks];
    tag            ambient_life_kind;
    int16_t        value_400;
    int16_t        value_402;
    tag            violent_death_group_tag;
    uint8_t        reserved1[2];
    int16_t        maximum_ammunition;
    uint16_t       violent_death_threshold; // of 65536 of the maximum vitality
    uint16_t       stagger_threshold;       // of 65536 of the maximum vitality
    tag            hit_group_tag;
    tag            death_group_tag;
    tag            type_name_list_tag;
    tag            unit_name_list_tag;
    tag            third_list_tag;
    uint8_t        reserved2[2];
    int16_t        monster_class;
    int16_t        interface_value;
    int16_t        experience_value;
    tag            sound_tags[number_of_monster_sounds];
    tag            dodge_group_tag;
    tag            special_hit_group_tag;
    tag            ammunition_projectile_tag;
    int16_t        visibility_stamp; // 0-2, -1 none
    int16_t        strength;
    int16_t        threat_distance;
    int16_t        cost;
    int8_t         sound_responses[number_of_monster_sounds];
    uint8_t        reserved3[2];
    tag            arrival_group_tag;         // 0 or -1 none
    tag            creation_local_group_tag;  // 0 or -1 none
    tag            special_ability_list_tag;  // 0 or -1 none
    tag            departure_group_tag;       // 0 or -1 none
    int16_t        maximum_power;
    int16_t        power_regeneration;
    uint16_t       panic_fraction;
    uint16_t       panic_level;
    uint8_t        reserved4[432];

    // Run time.
    int16_t name_counter; // -1 not started
    int16_t ammunition_projectile;
    int16_t sounds[number_of_monster_sounds];
    int16_t type_name_list;
    int16_t unit_name_list;
    int16_t third_list;
    int16_t special_ability_list;
    int16_t violent_death_group;
    int16_t hit_group;
    int16_t death_group;
    int16_t dodge_group;
    int16_t special_hit_group;
    int16_t arrival_group;
    int16_t departure_group;
    int16_t creation_local_group;
    int16_t collection_index;
    int16_t object_definition_index;
};
static_assert(sizeof(monster_definition) == 1024);
static_assert(offsetof(monster_definition, impassable_terrain_mask) == 88);
static_assert(offsetof(monster_definition, attacks) == 140);
static_assert(offsetof(monster_definition, ambient_life_kind) == 396);
static_assert(offsetof(monster_definition, monster_class) == 438);
static_assert(offsetof(monster_definition, sound_tags) == 444);
static_assert(offsetof(monster_definition, visibility_stamp) == 496);
static_assert(offsetof(monster_definition, sound_responses) == 504);
static_assert(offsetof(monster_definition, arrival_group_tag) == 516);
static_assert(offsetof(monster_definition, maximum_power) == 532);
static_assert(offsetof(monster_definition, name_counter) == 972);
static_assert(offsetof(monster_definition, collection_index) == 1020);
extern const byte_swap_definition monster_definition_byte_swap;

// The "monster" group ('mons', version 1, 32 per map).
extern definition_group monster_definition_group;

// Start-up: registers the group.
void register_monster_definitions();

// The built-in definition, the one a group without the tag answers with.
void build_default_monster_definition(monster_definition* definition);

// The group's postprocess: loads what the definition names; false refuses it.
bool postprocess_monster_definition(definition_group* group, int16_t slot, int32_t tag_index,
                                    void* definition);

// A ready definition, else null.
monster_definition* get_monster_definition(int16_t index);

// The group's dependency procedure (nothing calls it while loading): the
// collection, the object definition, each attack's projectile, then with
// flags monster_dependency_optional the violent-death, death and hit groups
// and the type-name, unit-name and third string lists.
constexpr int32_t monster_dependency_optional = 0x1;
void list_monster_dependencies(monster_definition* definition, definition_dependency_report report);

// New map: makes the artwork of every loaded kind of unit ready (still,
// walk, turn and two fidgets).
void preload_monster_shapes();
