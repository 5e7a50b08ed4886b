// Units: the records of every unit on the map, their creation from markers
// and their per-tick update. Each unit is tied to one object (owner kind
// unit) that carries its position, facing and vitality; the record holds its
// definitions, owner, action, orders, target and timers. The costly per-unit
// work (target search, sight) runs for one sixty-fourth of the slots each
// tick; animation and the action handler run for every unit every tick.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "world/markers.h"

constexpr int16_t maximum_monsters_per_map = 400;
constexpr int16_t monster_target_pass_period = 64;

// A unit's actions.
enum : int8_t
{
    monster_action_idle = 1,
    monster_action_celebrating = 2,
    monster_action_taunting = 3,
    monster_action_first_movement = 4, // 4-7
    monster_action_last_movement = 7,
    monster_action_attacking = 8,
    monster_action_dodging = 9,
    monster_action_picking_up = 10,
    monster_action_afflicted = 11,
    monster_action_stunned = 12,
    monster_action_wounded = 13,
    monster_action_knocked_down = 14,
    monster_action_staggered = 15
};

// A unit's flags.
enum : uint32_t
{
    monster_flag_has_target = 0x1,
    monster_flag_ordered_target = 0x2,
    monster_flag_ordered_attack = 0x4,
    monster_flag_target_is_unit = 0x8,
    monster_flag_target_is_point = 0x10,
    monster_flag_plan_movement = 0x20,
    monster_flag_stop = 0x40,
    monster_flag_walking_to_range = 0x80,
    monster_flag_target_near = 0x100,
    monster_flag_waypoints_loop = 0x200,
    monster_flag_waypoints_back_and_forth = 0x400,
    monster_flag_walking_backwards = 0x800,
    monster_flag_final_facing = 0x1000,
    monster_flag_shot_fired = 0x2000, // this sequence's shot of the burst is gone
    monster_flag_pick_up_on_arrival = 0x4000,
    monster_flag_idle_ready = 0x8000,
    monster_flag_no_firing_solution = 0x10000,
    monster_flag_side_stepping = 0x20000,
    monster_flag_side_step_walk = 0x40000,
    monster_flag_wary = 0x80000,
    monster_flag_backing_off = 0x100000,
    monster_flag_holding = 0x400000,
    monster_flag_special_ability = 0x800000,
    monster_flag_final_attack_used = 0x1000000,
    monster_flag_celebrating = 0x2000000,
    monster_flag_drains = 0x4000000,
    monster_flag_player_controlled = 0x8000000,
    monster_flag_not_orderable = 0x10000000,
    monster_flag_script_target = 0x20000000,
    monster_flag_out_of_play = 0x40000000,
    monster_flag_cannot_walk = 0x80000000
};

// A unit's second flags.
enum : uint16_t
{
    monster_flag2_moved = 0x1,
    monster_flag2_no_sight = 0x2,
    monster_flag2_marked = 0x4,
    monster_flag2_no_target_search = 0x8,
    monster_flag2_never_searched = 0x10,
    monster_flag2_no_usable_attack = 0x20,
    monster_flag2_side_steps_left = 0x40,
    monster_flag2_timed_effect = 0x100,
    monster_flag2_skips_models = 0x200,
    monster_flag2_runs = 0x400,
    monster_flag2_reinforcement = 0x800,
    monster_flag2_survives_team = 0x1000,
    monster_flag2_scoring = 0x2000,
    monster_flag2_attack_under_way = 0x8000
};

// One unit, the element of the "monster" array. Never stored.
struct monster_data
{
    uint16_t      identifier;
    uint8_t       battles_survived;
    uint8_t       name_index;
    uint32_t      flags; // monster_flag_...
    int8_t        definition;
    int16_t       unit_definition;
    uint8_t       direction_mask;
    int8_t        facing_countdown;
    uint16_t      terrain_mask;
    int8_t        team;
    int8_t        player;
    int8_t        action;
    int8_t        action_parameter;
    int8_t        ammunition;
    uint8_t       display_change_flags;
    angle         wanted_facing;
    int16_t       counter;
    int16_t       path;
    int16_t       distance_to_goal;
    int8_t        waypoint_count;
    int8_t        current_waypoint;
    world_point2d waypoints[4];
    world_point2d goal;
    uint16_t      flags2; // monster_flag2_...
    angle         final_facing;
    int16_t       target_unit;
    int16_t       countdown;
    int16_t       flight_time;
    angle         launch_elevation;
    int16_t       launch_speed;
    int16_t       held_object;
    world_point2d target_point;
    int16_t       target_height;
    char          name[18];
    int16_t       pick_up_object;
    int16_t       pick_up_identifier;
    int8_t        experience;
    int16_t       last_attacker;
    int32_t       succeeded_action; // identifier of the map action to credit, -1 none
    int16_t       object;
    int16_t       held_artifact;
    void*         ambient_life;
    int16_t       power;
    int16_t       speed;
    int16_t       formation_group;
    int16_t       formation_slot;
    int16_t       formation;
    angle         formation_facing;
    int16_t       effect_timer;
    int16_t       effect_group; // local projectile group, with its identifier (-1 none)
    int16_t       effect_group_identifier;
};

// Flags of a unit marker.
enum : uint32_t
{
    unit_marker_flag_out_of_play = 0x1,
    unit_marker_flag_created_dead = 0x4,
    unit_marker_flag_starts_out_of_play = 0x8, // and without arrival effects
    unit_marker_flag_reinforcement = 0x10
};

// Clearing a unit's target: every target flag, the target unit and the
// attack's state go; the unit is ready to idle.
void clear_monster_target(monster_data* monster);

// Brings the unit of the marker with that identifier into play (creating it
// when it has none) with an arrival effect: -1 none, 0 the kind's arrival
// group, 1 and 2 a fade-in that carries the unit back when it ends. The
// unit, or -1.
int16_t activate_unit_marker(int16_t marker_identifier, int16_t arrival_kind);

// A copy of the unit's object that fades in (mode 0) or out (mode 1) and,
// fading in, carries the unit back into play when it ends. The carrier shows
// the reaction group (-1 none) when its delay ends. False when the copy or
// its carrier cannot be made.
bool start_monster_fade(int16_t unit, int16_t mode, int16_t delay, int16_t period,
                        int16_t reaction);

struct object_data;

// The projectile definition an object on the ground stands for: a
// projectile's, or an item's; -1 for anything else.
int16_t get_object_projectile_definition(const object_data* object);

// How a unit may take an object from the ground.
enum : uint16_t
{
    pick_up_possible = 0x1,
    pick_up_already_held = 0x2,
    pick_up_as_ammunition = 0x4,
    pick_up_as_remains = 0x8 // the object first turns into its remains projectile
};

// Whether the unit may take the object (index and identifier; an index
// outside the array is no object), and how.
uint16_t get_object_pick_up_flags(int16_t unit, int16_t object_index, int16_t identifier);

// Takes the object: ammunition deletes it, anything else becomes the unit's
// held object and is hidden. The flags it was taken with, 0 when it was not.
uint16_t monster_pick_up_object(int16_t unit, int16_t object_index);

// Takes the marker's unit out of play with a departure effect (-1 none, 0
// the departure group, 1-3 fades); the marker is marked out of play even
// when its unit is gone.
void deactivate_unit_marker(int16_t marker_identifier, int16_t departure_kind);

// The marker's unit while it still exists with the identifier it was
// created with, else -1.
int16_t get_marker_unit(const marker_data* marker);

// A unit in a used slot, else null.
monster_data* get_monster(int16_t unit);

// One past the highest used slot.
int16_t get_monster_slot_count();

// Start-up: registers the unit groups and allocates the unit array.
void initialize_monsters();
void initialize_monsters_for_new_map();
void dispose_monsters();

// Per tick: every unit's update.
void update_monsters();

// Flags of a unit palette entry, read only through get_unit_palette_flags.
enum : uint32_t
{
    unit_palette_flag_shared_in_game_type_13 = 0x1,
    unit_palette_flag_tradeable = 0x2,
    unit_palette_flag_not_traded = 0x8,
    unit_palette_flag_player_0 = 0x10,
    unit_palette_flag_survives_team = 0x1000, // does not respawn, outlives its team
    unit_palette_flag_scoring = 0x2000,
    unit_palette_flag_not_orderable = 0x10000,
    unit_palette_flag_carried = 0x40000,
    unit_palette_flag_out_of_play_carried = 0x80000
};

// The entry's 32 flag bits: bits 0-15 its stored flags, bits 16-31 the two
// bytes stored after its team (read big-endian, kept as stored).
uint32_t get_unit_palette_flags(const marker_palette_entry* entry);

// The unit marker type's procedures: the palette entry's unit definition
// (every player of its team gets a copy of its own, the captain's is the
// entry's), and the unit a marker places (-1 none).
void    resolve_unit_marker(marker_palette_entry* entry);
int16_t new_monster(marker_data* marker);

struct damage_definition;
struct damage_request;

// What projectiles and damage ask of a unit: its object, definition and
// identifier (-1 for a unit that does not exist), its power (taken: the
// unit's becomes 0), its return to play, and the damage it takes.
int16_t get_monster_object(int16_t unit);
int16_t get_monster_definition_index(int16_t unit);
int16_t get_monster_identifier(int16_t unit);
int16_t take_monster_power(int16_t unit);
void    return_monster_to_play(int16_t unit);
void    damage_monster(const damage_definition* definition, damage_request* request, int16_t unit);

// Called with a unit that leaves the game. Start-up appends (projectiles,
// units, then selection); they run in that order. While they run,
// get_monster_removal_reason tells why: 0 removed or taken out of play,
// 1 killed.
enum : int16_t
{
    monster_removal_removed = 0,
    monster_removal_killed = 1
};
typedef void (*monster_removal_callback)(int16_t unit);
void    add_monster_removal_callback(monster_removal_callback callback);
void    call_monster_removal_callbacks(int16_t unit, int16_t reason);
int16_t get_monster_removal_reason();

// Removes a unit: callbacks, its object and path, its slot.
void delete_monster(int16_t unit, int16_t reason);

// Lists of unit indexes, compacted in place; each answers the new count.
// Identifiers that no unit in use holds are dropped.
int16_t monster_indexes_to_identifiers(const int16_t* units, int16_t* identifiers, int16_t count);
int16_t monster_identifiers_to_indexes(const int16_t* identifiers, int16_t* units, int16_t count);
int16_t remove_user_controlled_monsters(int16_t* units, int16_t count);
int16_t remove_inactive_monsters(int16_t* units, int16_t count);
int16_t remove_wounded_monsters(int16_t* units, int16_t count);

// The average object position of the units and the largest distance along
// x or y from it to their bounding rectangle; (-1, -1) and 0 for none.
int32_t get_monsters_center(int16_t count, const int16_t* units, world_point2d* center);

// The kind's name: singular (entry 0) for a count of 1 or a list of one
// entry, else plural (entry 1); "" without a list.
const char* get_monster_type_name(int16_t definition, int16_t count);

// Whether one of the unit's attacks (flag 0x80) may hit friends.
bool monster_has_friendly_attack(int16_t unit);

// The unit's own name, else its entry of the kind's name list.
const char* get_monster_name(int16_t unit);

// The lowest identifier from 0x8000 on that no unit in use holds becomes
// the unit's.
void reassign_monster_identifier(int16_t unit);

// What the local player may do with a unit: nothing unless its team is
// allied to the local team; then allied, plus owned and commandable when the
// local player owns it, commandable when the local player leads his team;
// never commandable when the unit takes no orders or in a replay.
enum : uint16_t
{
    monster_control_commands = 0x1,
    monster_control_allied = 0x2,
    monster_control_owned = 0x4
};
uint16_t get_monster_control_flags(int16_t unit);

// Plays the first sound of the unit's kind that answers with the response
// code, at its object, when the slot names one.
void play_monster_response(int16_t unit, int16_t response);

// The units of the kind most numerous among them (the first kind on a tie)
// answer an order with their sound of that response code; more than 2 of
// them use the group variant (0, 3, 5 become 1, 4, 6).
void play_monster_order_response(const int16_t* units, int16_t count, int16_t response);

// The unit's special attack (its held artifact's first): -1 none, or one it
// lacks the held object, ammunition or power for; 1 aimed, 0 unaimed. Writes
// the special-ability name list (the artifact's for the artifact's attack).
int16_t get_monster_special_ability_status(int16_t unit, int16_t* name_list);
