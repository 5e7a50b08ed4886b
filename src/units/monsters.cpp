/*
 * Keeps the units of a map in one array of slots and carries them from creation to removal. A map
 * marker becomes a slot plus a world object in new_monster, and update_monsters then drives both
 * each tick: a staggered pass for sight and targets, then a pass for movement and actions. Units
 * are addressed by slot, looked up through get_monster, or by a 16-bit identifier; markers keep
 * both, so that a reused slot is noticed. delete_monster frees the slot, while
 * deactivate_unit_marker only hides the unit for activate_unit_marker to bring back, and both run
 * the removal callbacks. initialize_monsters comes first, then initialize_monsters_for_new_map
 * before units are made.
 */
#include "units/monsters.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "base/data_arrays.h"
#include "base/stand_ins.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "game/game_results.h"
#include "game/players.h"
#include "shapes/collection_references.h"
#include "tags/string_lists.h"
#include "units/formations.h"
#include "units/monster_actions.h"
#include "units/monster_attacks.h"
#include "units/monster_damage.h"
#include "units/monster_movement.h"
#include "units/monster_ambient_life.h"
#include "units/monster_visibility.h"
#include "units/pathfinding.h"
#include "world/artifacts.h"
#include "world/explosions.h"
#include "world/local_projectile_groups.h"
#include "world/objects.h"
#include "world/projectile_groups.h"
#include "world/projectiles.h"
#include "units/monster_definitions.h"
#include "units/monster_initializers.h"
#include "units/unit_definitions.h"

// The elements pointer starts null, which is how initialize_monsters knows that the storage has
// still to be allocated.
static data_array monster_array = {
    "monster", maximum_monsters_per_map, sizeof(monster_data), 0, {}, nullptr, nullptr};

// A callback beyond the eighth is dropped without a report, so raise this when more modules need
// to hear of removals.
constexpr int16_t maximum_removal_callbacks = 8;
static monster_removal_callback removal_callbacks[maximum_removal_callbacks];
static int16_t                  removal_callback_count = 0;
// Describes the removal in progress while the callbacks run; call_monster_removal_callbacks sets
// it and puts the old value back.
static int16_t                  removal_reason = 0;

// Sets up what outlives a single map. The slots themselves are cleared for each map by
// initialize_monsters_for_new_map.
void initialize_monsters()
{
    // A second start-up keeps the storage it already has instead of allocating over the pointer.
    if (!monster_array.elements)
        allocate_data_array(&monster_array);
    register_monster_definitions();
    register_artifact_definitions();
    register_unit_definitions();
    initialize_pathfinding();
    initialize_visibility();
    initialize_monster_ambient_life();
    add_monster_removal_callback(forget_removed_monster);
    allocate_monster_initializers();
}

// Empties the unit slots and opens the three definition groups before the reaction and effect
// groups are resolved. The visibility buffers are not made here, although dispose_monsters
// releases them.
void initialize_monsters_for_new_map()
{
    initialize_data_array(&monster_array);
    begin_definition_group(&monster_definition_group);
    begin_definition_group(&artifact_definition_group);
    begin_definition_group(&unit_definition_group);
    initialize_pathfinding_for_new_map();
    resolve_reaction_projectile_groups();
    resolve_monster_effect_groups();
    clear_monster_initializer_marks();
    initialize_monster_ambient_life_for_new_map();
}

// Ends the definition groups in the reverse of the order in which initialize_monsters_for_new_map
// began them.
void dispose_monsters()
{
    dispose_data_array(&monster_array);
    end_definition_group(&unit_definition_group);
    end_definition_group(&artifact_definition_group);
    end_definition_group(&monster_definition_group);
    dispose_pathfinding();
    dispose_visibility_buffers();
}

// Gives null for a slot that is not in use. Code that takes a slot from elsewhere tests for this,
// because units can vanish between two ticks.
monster_data* get_monster(int16_t unit)
{
    return static_cast<monster_data*>(get_datum_if_used(&monster_array, unit));
}

// An exclusive bound for loops over the slots, never negative. Slots below it may be unused, so a
// loop still has to test what get_monster returns.
int16_t get_monster_slot_count()
{
    return monster_array.slots.highest_index > 0 ? monster_array.slots.highest_index : 0;
}

// Drops the target together with the orders and attack state that depend on it, so that no flag
// goes on describing a target that is gone. The current action and the path stay as they are, and
// the unit is marked ready to choose again.
void clear_monster_target(monster_data* monster)
{
    monster->flags &= ~(monster_flag_has_target | monster_flag_ordered_target |
                        monster_flag_ordered_attack | monster_flag_target_is_unit |
                        monster_flag_target_is_point | monster_flag_target_near |
                        monster_flag_no_firing_solution | monster_flag_special_ability |
                        monster_flag_final_attack_used | monster_flag_script_target);
    monster->flags |= monster_flag_idle_ready;
    monster->target_unit = -1;
    monster->flags2 &= static_cast<uint16_t>(~(monster_flag2_no_usable_attack |
                                               monster_flag2_skips_models |
                                               monster_flag2_attack_under_way));
}

// Random below n: one draw, made only when n > 0.
static int32_t random_below(int32_t n)
{
    // Scales a 16-bit draw instead of taking a remainder: with n = 10, a draw of 0x8000 gives 10 *
    // 32768 >> 16 = 5. The 64-bit product cannot overflow. Since n <= 0 makes no draw, a
    // definition with a zero random part leaves the random sequence where it was.
    return n > 0 ? static_cast<int32_t>((int64_t{n} * global_random()) >> 16) : 0;
}

// Searches the slots in order and returns -1 when no unit has the identifier. The comparison is
// unsigned, so an identifier above 0x7fff that arrives as a negative int16_t still matches.
static int16_t find_monster_by_identifier(int16_t identifier)
{
    for (int16_t index = 0; index < get_monster_slot_count(); ++index) {
        const monster_data* monster = get_monster(index);
        if (monster && monster->identifier == static_cast<uint16_t>(identifier))
            return index;
    }
    return -1;
}

// Whether the marker places a unit in this game at all: out of play only
// for an entry that takes veterans there, and only in its game types.
static bool monster_marker_wanted(const marker_data* marker, const marker_palette_entry* entry,
                                  uint32_t palette_flags)
{
    // An ordinary marker that is out of play makes no unit. activate_unit_marker therefore clears
    // this flag before it calls new_monster.
    if ((marker->flags & unit_marker_flag_out_of_play) &&
        !(palette_flags & unit_palette_flag_out_of_play_carried))
        return false;
    return is_marker_palette_entry_in_game_type(entry);
}

// The veteran a marker asks for, when it asks for one; its unit definition
// becomes the veteran's own type. False when the marker places only
// veterans and none is left.
static bool choose_carried_unit(const marker_data* marker, const marker_palette_entry* entry,
                                uint32_t palette_flags, const monster_initializer** veteran,
                                int16_t* unit_definition_index)
{
    *veteran = nullptr;
    *unit_definition_index = entry->definition_index;
    // A veteran is asked for in two ways: by the palette entry for its markers in general, or,
    // with this flag, just for those markers that are out of play.
    const bool only_carried = palette_flags & unit_palette_flag_out_of_play_carried;
    if (!(palette_flags & unit_palette_flag_carried) &&
        !(only_carried && (marker->flags & unit_marker_flag_out_of_play)))
        return true;
    *veteran = claim_carried_unit(entry->definition_index);
    // With no veteran left, an entry that insists on veterans places nothing. Another entry goes
    // on with a null veteran and places an ordinary unit of its own type.
    if (!*veteran)
        return !only_carried;
    const unit_definition* unit_type = get_unit_definition(entry->definition_index);
    // The veteran may be of another type than the palette entry. The type is resolved on a copy of
    // the entry, which keeps the entry's team and flags but leaves the shared entry unchanged for
    // its other markers.
    if ((*veteran)->unit_tag != unit_type->tag_id) {
        marker_palette_entry own_type = *entry;
        own_type.definition = (*veteran)->unit_tag;
        resolve_unit_marker(&own_type);
        *unit_definition_index = own_type.definition_index;
    }
    return true;
}

// Hands out names in turn from a random start, so that units of one kind differ until the list has
// gone round. With a list of 5 names a counter of 32767 gives index 2, then wraps to 0 and gives
// index 0.
static int16_t next_monster_name_index(monster_definition* definition)
{
    // A negative counter means that the definition has not named a unit yet.
    if (definition->name_counter < 0)
        definition->name_counter = static_cast<int16_t>(random_below(32768));
    // A list without entries counts as none.
    int16_t size = count_string_list(definition->unit_name_list);
    // Without a list the index still runs through 0 to 127, so units get differing numbers.
    int16_t index = static_cast<int16_t>(definition->name_counter % (size > 0 ? size : 128));
    definition->name_counter = static_cast<int16_t>((definition->name_counter + 1) & 0x7fff);
    return index;
}

// A veteran keeps its colours; a position its reference lacks counts as none.
static int16_t create_monster_object(int16_t unit, const marker_data* marker,
                                     const unit_definition*     unit_type,
                                     const monster_definition*  definition,
                                     const monster_initializer* veteran)
{
    // A unit type may lack a collection reference; the object then gets collection -1 and
    // permutation 0.
    const collection_reference_definition* reference =
        get_collection_reference(unit_type->collection_reference_index);
    const object_definition* object_type =
        get_object_definition(definition->object_definition_index);
    object_placement placement = {};
    placement.flags = placement_at_rest;
    placement.definition_index = definition->object_definition_index;
    // The object points back at its unit, and new_monster stores the object in the unit, so each
    // can be found from the other.
    placement.owner_kind = object_owner_unit;
    placement.owner_index = unit;
    placement.camera_priority = 25;
    placement.position = marker->position;
    placement.velocity = {marker->velocity[0], marker->velocity[1], marker->velocity[2]};
    placement.facing = marker->facing;
    placement.elevation = marker->elevation;
    placement.collection = reference ? reference->collection_index : int16_t{-1};
    int16_t permutations = reference ? reference->permutation_count : int16_t{0};
    // Comparing with the number of permutations keeps a veteran's stored value from pointing past
    // the end of this reference.
    if (veteran && veteran->permutation < permutations)
        placement.permutation = veteran->permutation;
    else
        placement.permutation =
            permutations > 0 ? static_cast<uint8_t>(global_random() % permutations) : uint8_t{0};
    // The size varies upwards from the base: a scale of 200 with a random part of 20 gives 200 to
    // 219.
    placement.scale =
        static_cast<int16_t>(object_type->scale + random_below(object_type->scale_random));
    return create_object(&placement);
}

// Translates flags of the definition into flags of the object, and into one of the unit.
// monster->object must already be valid.
static void set_monster_object_flags(monster_data* monster, const monster_definition* definition)
{
    object_data* object = get_object(monster->object);
    object->flags |= object_flag_solid | object_flag_explosion_precedence;
    if (definition->flags & monster_flag_object_flag_8000000)
        object->flags |= 0x8000000;
    // This test is the reverse of its neighbours: the object flag is set when the definition lacks
    // its flag.
    if (!(definition->flags & monster_flag_solid_object))
        object->flags |= 0x4000000;
    if (definition->flags & monster_flag_does_not_bounce)
        object->flags |= object_flag_no_bounce;
    if (definition->flags & monster_flag_floats)
        object->flags |= object_flag_floats | 0x800;
    if (definition->flags & monster_flag_never_searched)
        monster->flags2 |= monster_flag2_never_searched;
    // A unit is mirrored unless the draw is 0. A value of 4 mirrors on 1, 2 and 3 but not on 0, a
    // value of 1 never mirrors, and a value of 0 makes no draw at all.
    if (random_below(definition->mirroring_probability) != 0)
        object->flags |= object_flag_mirrored;
}

// Fills a fresh slot from its definitions. The caller must have stored monster->object first,
// because the position and the vitality are read from that object.
static void fill_new_monster(int16_t unit, const marker_palette_entry* entry,
                             int16_t unit_definition_index, monster_definition* definition)
{
    const unit_definition* unit_type = get_unit_definition(unit_definition_index);
    monster_data*          monster = get_monster(unit);
    monster->definition = static_cast<int8_t>(unit_type->monster_definition_index);
    monster->unit_definition = unit_definition_index;
    // Slot 0 is a real index in these arrays, so "none" has to be written as -1 explicitly.
    monster->path = -1;
    monster->held_artifact = -1;
    monster->target_unit = -1;
    monster->last_attacker = -1;
    monster->succeeded_action = -1;
    monster->pick_up_object = -1;
    // Every bit is set, so that the new unit counts as changed in full; later changes set single
    // bits.
    monster->display_change_flags = 0xff;
    monster->ammunition =
        static_cast<int8_t>(definition->ammunition + random_below(definition->ammunition_random));
    monster->held_object = -1;
    monster->terrain_mask = definition->impassable_terrain_mask;
    const object_data*  object = get_object(monster->object);
    const world_point2d position = {object->position.x, object->position.y};
    // The mask depends on the terrain mask set above and on the place where the unit stands.
    monster->direction_mask = get_monster_direction_mask(monster->terrain_mask, &position);
    monster->power = definition->maximum_power;
    // Gives units of one kind slightly different speeds. For a walking speed of 256 the spread is
    // 7, and the result is 249 + random_below(14), so 249 to 262. A speed too low to have a spread
    // is used as it is and makes no draw.
    int32_t speed = definition->walking_speed, spread = speed * 7 / 256;
    monster->speed = static_cast<int16_t>(
        2 * spread < 1 ? speed - spread : speed - spread + random_below(2 * spread));
    monster->team = static_cast<int8_t>(entry->team);
    // A new unit belongs to the captain of its team, whichever player's unit definition it uses.
    monster->player = static_cast<int8_t>(get_team_captain(entry->team));
    monster->formation = get_default_formation_index();
    monster->formation_group = new_formation_group_identifier();
    monster->effect_group = monster->effect_group_identifier = -1;
    adjust_player_unit_totals(monster->unit_definition, 1, object->vitality);
    // The counter advances for a veteran as well, although new_monster then writes the veteran's
    // own name index over this one.
    monster->name_index = static_cast<uint8_t>(next_monster_name_index(definition));
}

// Starts the effect at the object and lets it follow. The object is given by index and identifier
// together, and there is no source object.
static void start_creation_effect(int16_t object_index, int16_t group)
{
    const object_data*             object = get_object(object_index);
    local_projectile_group_request request = {};
    request.definition = group;
    request.point = object->position;
    request.followed_object = object_index;
    request.followed_object_identifier = object->identifier;
    request.source_object = request.source_object_identifier = -1;
    request.opacity = 0xFFFF;
    request.color_table = -1;
    new_local_projectile_group(&request);
}

// Makes the unit a marker describes and returns its slot, or -1 when the marker places none here
// or something runs out. created_index is set to -1 at once, so an early return never leaves the
// marker pointing at an older unit.
int16_t new_monster(marker_data* marker)
{
    marker->created_index = -1;
    marker_palette_entry* entry = get_marker_palette_entry(marker_type_unit, marker->palette_index);
    if (!entry)
        return -1;
    // Read before the veteran is chosen, because these flags belong to the palette entry and not
    // to the type the veteran may bring along.
    uint32_t palette_flags = get_unit_palette_flags(entry);
    const monster_initializer* veteran = nullptr;
    int16_t                    unit_definition_index = -1;
    if (!monster_marker_wanted(marker, entry, palette_flags) ||
        !choose_carried_unit(marker, entry, palette_flags, &veteran, &unit_definition_index))
        return -1;
    const unit_definition* unit_type = get_unit_definition(unit_definition_index);
    if (!unit_type || entry->team < 0 ||
        marker->minimum_difficulty > current_game_data->difficulty)
        return -1;
    monster_definition* definition = get_monster_definition(unit_type->monster_definition_index);
    // The slot is taken before the object is made, since the object needs the slot as its owner
    // index.
    int16_t unit = definition ? new_datum(&monster_array) : int16_t{-1};
    if (unit == -1)
        return -1;
    // The unit takes over the marker's identifier so that it can be found by it. If that is 0 or
    // already in use, the unit keeps the one new_datum gave it, because find_monster_by_identifier
    // would stop at the first match.
    if (marker->identifier != 0 && find_monster_by_identifier(marker->identifier) == -1)
        set_datum_identifier(&monster_array, unit, static_cast<datum_identifier>(marker->identifier));
    int16_t object_index = create_monster_object(unit, marker, unit_type, definition, veteran);
    if (object_index == -1) {
        // Gives the slot back, as a unit without an object must not stay in the array.
        delete_datum(&monster_array, unit);
        return -1;
    }
    monster_data* monster = get_monster(unit);
    monster->object = object_index;
    fill_new_monster(unit, entry, unit_definition_index, definition);

    // These settings come after fill_new_monster and act on the finished slot.
    if (palette_flags & unit_palette_flag_not_orderable) {
        monster->flags |= monster_flag_not_orderable;
        monster->flags2 |= monster_flag2_no_sight;
    }
    set_monster_sequence(unit, monster_action_idle, 0);
    if (marker->flags & unit_marker_flag_reinforcement)
        monster->flags2 |= monster_flag2_reinforcement;
    if (palette_flags & unit_palette_flag_survives_team)
        monster->flags2 |= monster_flag2_survives_team;
    if (palette_flags & unit_palette_flag_scoring)
        monster->flags2 |= monster_flag2_scoring;
    set_monster_object_flags(monster, definition);
    // Follows fill_new_monster on purpose: the veteran's name index has to replace the one just
    // drawn from the list.
    if (veteran) {
        monster->experience = veteran->experience;
        monster->battles_survived = veteran->levels_survived;
        monster->name_index = veteran->name_index;
        std::memcpy(monster->name, veteran->name, sizeof monster->name);
    }

    // Stored after the identifier is final. get_marker_unit compares it later to tell this unit
    // from another that has taken over the slot.
    marker->created_identifier = static_cast<int16_t>(monster->identifier);
    // The first search for a target is made here, so a new unit need not wait for its turn in the
    // staggered pass.
    int16_t target = find_monster_target(unit, 0);
    if (target != -1)
        set_monster_target(unit, target, 10);
    if (definition->creation_local_group != -1)
        start_creation_effect(object_index, definition->creation_local_group);
    // Units that are created dead are counted too.
    ++entry->count;

    int16_t result = unit;
    // A corpse is made by building a complete unit and then killing it, with no attacker given.
    // The marker and the caller both get -1, so the marker does not treat it as a living unit.
    if (marker->flags & unit_marker_flag_created_dead) {
        damage_request request = {};
        request.attacker_definition = -1;
        request.attacker = -1;
        request.replacement_group = -1;
        request.point = get_object(object_index)->position;
        request.impulse = 40;
        kill_monster(unit, nullptr, &request, death_kind_violent);
        result = -1;
    } else if (definition->ambient_life_kind != NONE_TAG) {
        create_ambient_life_action(unit, definition->ambient_life_kind);
    }
    // Has to be stored before the call below, because deactivate_unit_marker returns at once for a
    // marker whose created_index is -1.
    marker->created_index = result;
    // The unit is created in full and then hidden, with departure kind -1 so that no fade or
    // effect is shown. It can later be brought into play without being made anew.
    if (result != -1 && (marker->flags & unit_marker_flag_starts_out_of_play))
        deactivate_unit_marker(marker->identifier, -1);
    return result;
}

// A module brought up again (tests) does not register twice.
void add_monster_removal_callback(monster_removal_callback callback)
{
    for (int16_t index = 0; index < removal_callback_count; ++index)
        if (removal_callbacks[index] == callback)
            return;
    if (removal_callback_count < maximum_removal_callbacks)
        removal_callbacks[removal_callback_count++] = callback;
}

// Tells the registered modules that a unit is leaving, in the order they registered. The unit and
// its slot still exist during the calls, so a callback may look it up.
void call_monster_removal_callbacks(int16_t unit, int16_t reason)
{
    // A callback may itself remove another unit. Restoring the saved value gives the remaining
    // outer callbacks their own reason back.
    int16_t saved = removal_reason;
    removal_reason = reason;
    for (int16_t index = 0; index < removal_callback_count; ++index)
        removal_callbacks[index](unit);
    removal_reason = saved;
}

// Meant to be read inside a removal callback, which is passed the unit but not the reason. Outside
// one it returns 0.
int16_t get_monster_removal_reason()
{
    return removal_reason;
}

// Removes a unit for good; a slot that is not in use is ignored. The callbacks come first, while
// the unit, its object and its path can still be read, and the slot is freed last.
void delete_monster(int16_t unit, int16_t reason)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    call_monster_removal_callbacks(unit, reason);
    if (get_object(monster->object))
        delete_object(monster->object);
    delete_path(monster->path);
    delete_datum(&monster_array, unit);
}

// Translates slots into identifiers, which still name the same units after slots have been reused.
// Units that are gone are skipped, so the result may be shorter than count and positions in the
// two lists need not correspond.
int16_t monster_indexes_to_identifiers(const int16_t* units, int16_t* identifiers, int16_t count)
{
    int16_t kept = 0;
    for (int16_t index = 0; index < count; ++index)
        if (const monster_data* monster = get_monster(units[index]))
            identifiers[kept++] = static_cast<int16_t>(monster->identifier);
    return kept;
}

// The way back: identifiers without a living unit are dropped and the order of the rest is kept.
// Each one costs a search through the slots.
int16_t monster_identifiers_to_indexes(const int16_t* identifiers, int16_t* units, int16_t count)
{
    int16_t kept = 0;
    for (int16_t index = 0; index < count; ++index) {
        int16_t unit = find_monster_by_identifier(identifiers[index]);
        if (unit != -1)
            units[kept++] = unit;
    }
    return kept;
}

// Keeps the units for which keep holds.
template <typename test>
static int16_t filter_monsters(int16_t* units, int16_t count, test keep)
{
    // Works in place: kept never passes index, so a value is read before its place can be
    // overwritten. The order is preserved, and slots no longer in use drop out whatever the test
    // says.
    int16_t kept = 0;
    for (int16_t index = 0; index < count; ++index) {
        const monster_data* monster = get_monster(units[index]);
        if (monster && keep(*monster))
            units[kept++] = units[index];
    }
    return kept;
}

// Returns the new count; the entries of the array beyond it are left over and must not be used.
int16_t remove_user_controlled_monsters(int16_t* units, int16_t count)
{
    return filter_monsters(units, count, [](const monster_data& monster) {
        return !(monster.flags & monster_flag_player_controlled);
    });
}

int16_t remove_inactive_monsters(int16_t* units, int16_t count)
{
    return filter_monsters(units, count, [](const monster_data& monster) {
        return !(monster.flags & monster_flag_out_of_play);
    });
}

// Goes by the action under way and not by vitality, so a damaged unit that is doing something else
// stays in the list.
int16_t remove_wounded_monsters(int16_t* units, int16_t count)
{
    return filter_monsters(units, count, [](const monster_data& monster) {
        return monster.action != monster_action_wounded;
    });
}

// Averages the positions and returns how far the group reaches from that centre along the x or y
// axis, whichever is more. For units at x = 0, 10 and 50 with equal y the centre is 20 and the
// result is max(20, 30) = 30. Units without an object are left out.
int32_t get_monsters_center(int16_t count, const int16_t* units, world_point2d* center)
{
    // Sums of 64 bits, so that many large coordinates cannot overflow before the division.
    int64_t sum_x = 0, sum_y = 0;
    int32_t found = 0, low_x = 0, high_x = 0, low_y = 0, high_y = 0;
    for (int16_t index = 0; index < count; ++index) {
        const monster_data* monster = get_monster(units[index]);
        const object_data*  object = monster ? get_object(monster->object) : nullptr;
        if (!object)
            continue;
        int32_t x = object->position.x, y = object->position.y;
        // The first unit found sets the limits; starting from 0 would pull the origin into the
        // box.
        low_x = found == 0 ? x : std::min(low_x, x);
        high_x = found == 0 ? x : std::max(high_x, x);
        low_y = found == 0 ? y : std::min(low_y, y);
        high_y = found == 0 ? y : std::max(high_y, y);
        sum_x += x;
        sum_y += y;
        ++found;
    }
    // Avoids a division by zero and marks the centre as not valid.
    if (found == 0) {
        *center = {-1, -1};
        return 0;
    }
    center->x = static_cast<world_distance>(sum_x / found);
    center->y = static_cast<world_distance>(sum_y / found);
    return std::max({center->x - low_x, high_x - center->x, center->y - low_y,
                     high_y - center->y});
}

// Entry 0 of the list is the name for one unit and entry 1 the name for several. A list with one
// entry serves for both, and a count of 0 takes the second form.
const char* get_monster_type_name(int16_t definition, int16_t count)
{
    const monster_definition* kind = get_monster_definition(definition);
    if (!kind)
        return "";
    int16_t list = kind->type_name_list;
    return get_string_list_text(list, count == 1 || count_string_list(list) == 1 ? 0 : 1);
}

// Both flag bits have to be on the same attack; one bit on each of two attacks does not count.
bool monster_has_friendly_attack(int16_t unit)
{
    const monster_data*       monster = get_monster(unit);
    const monster_definition* kind = monster ? get_monster_definition(monster->definition) : nullptr;
    if (!kind)
        return false;
    for (int16_t attack = 0; attack < kind->attack_count; ++attack)
        if ((kind->attacks[attack].flags & 0x80) && (kind->attacks[attack].second_flags & 1))
            return true;
    return false;
}

// The unit's own text, such as a veteran brings along, goes before the shared list. If the
// definition or the list is missing, that text is returned even when it is empty.
const char* get_monster_name(int16_t unit)
{
    const monster_data* monster = get_monster(unit);
    if (!monster)
        return "";
    const monster_definition* kind = get_monster_definition(monster->definition);
    if (monster->name[0] || !kind || count_string_list(kind->unit_name_list) == 0)
        return monster->name;
    return get_string_list_text(kind->unit_name_list, monster->name_index);
}

// Gives the unit the lowest identifier that no unit uses. Its present one counts as used, so the
// unit ends up with a different one, or keeps the old one when none is free.
void reassign_monster_identifier(int16_t unit)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    // The counter has 32 bits because a 16-bit one could never exceed 0xffff and end the loop.
    for (int32_t identifier = first_datum_identifier; identifier <= 0xffff; ++identifier)
        if (find_monster_by_identifier(static_cast<int16_t>(identifier)) == -1) {
            monster->identifier = static_cast<uint16_t>(identifier);
            return;
        }
}

// Action 5 counts as walking for the celebration, but update_monster_targets follows paths for 4
// and 6 alone.
static bool is_walking_action(int8_t action)
{
    return action == 4 || action == 5 || action == 6;
}

// The winners celebrate; walking units follow their path or check their
// target's range; units free to choose look for a target.
static void update_monster_targets(int16_t unit)
{
    monster_data* monster = get_monster(unit);
    // Comes before the test for being out of play, so hidden units reach the sight stamping as
    // well.
    mark_monster_visibility(unit);
    if (monster->flags & monster_flag_out_of_play)
        return;
    // The mark is taken off in every pass, so it lasts only if something sets it again.
    if (object_data* object = get_object(monster->object))
        object->flags &= ~object_flag_projectile_target;

    const monster_definition* definition = get_monster_definition(monster->definition);
    int16_t                   winner = current_game_data->winner_team;
    // Only idle or walking units join in, so an attack or another action is not cut short. The
    // countdown is 30 plus a random part: a draw of 0x8000 adds 32768 * 5 >> 14 = 10, giving 40.
    if (winner != -1 && winner == monster->team && definition &&
        definition->monster_class != monster_class_never_allied &&
        !(monster->flags & monster_flag_celebrating) &&
        (monster->action == monster_action_idle || is_walking_action(monster->action)))
        set_monster_sequence(unit, monster_action_celebrating,
                             static_cast<int8_t>(30 + ((int32_t{global_random()} * 5) >> 14)));

    if (monster->action == 4 || monster->action == 6) {
        // Without a target the unit follows its path, or asks for a new plan if it is to pick
        // something up on arrival. With a target, a nonzero answer from the range check asks for a
        // new plan. update_monster_actions carries the plan out.
        if (!(monster->flags & monster_flag_has_target)) {
            if (monster->flags & monster_flag_pick_up_on_arrival) {
                monster->flags |= monster_flag_plan_movement;
            } else {
                follow_path(unit);
                aim_monster_at_goal(unit);
            }
        } else if (check_monster_target_range(unit) != 0) {
            monster->flags |= monster_flag_plan_movement;
        }
    }

    // Each of these flags means that the unit is bound by an order or a special attack, which a
    // target found on its own must not replace.
    const uint32_t blocked = monster_flag_ordered_target | monster_flag_ordered_attack |
                             monster_flag_backing_off | monster_flag_holding |
                             monster_flag_special_ability | monster_flag_final_attack_used;
    // Read again because a celebration may have started above, and such a unit must not be sent
    // after a target.
    int8_t action = monster->action;
    if (action != monster_action_celebrating && action != monster_action_taunting &&
        action != monster_action_last_movement && !(monster->flags & blocked) &&
        !(monster->flags2 & monster_flag2_no_target_search)) {
        int16_t target = find_monster_target(unit, 0);
        if (target != -1)
            set_monster_target(unit, target, 10);
    }
}

// For the other actions, such as 7, 8 and 10, update_monster_actions leaves the countdown alone.
static bool action_counts_down(int8_t action)
{
    return (action >= 1 && action <= 6) || action == 9 || (action >= 11 && action <= 15);
}

// One tick of the effect. At its end the flags are cleared before the next action is chosen, so
// that the choice is no longer held back by them. Until then an idle unit is set wandering.
static void update_monster_timed_effect(int16_t unit, monster_data* monster)
{
    // Ends at 0 or below: a timer that starts at 0 would otherwise run on
    // for some 65000 ticks.
    if (--monster->effect_timer <= 0) {
        monster->flags &= ~monster_flag_not_orderable;
        monster->flags2 &= static_cast<uint16_t>(
            ~(monster_flag2_timed_effect | monster_flag2_no_target_search));
        choose_next_monster_action(unit);
        stop_monster_effect_group(monster);
    } else if (monster->action == monster_action_idle) {
        start_monster_confused_wander(unit);
    }
}

static void update_monster_actions(int16_t unit)
{
    monster_data* monster = get_monster(unit);
    // Keeps the flag in step with the target slot, which may have been emptied since the last
    // tick.
    if (monster->target_unit == -1)
        monster->flags &= ~monster_flag_target_is_unit;
    animate_object(monster->object);
    // Plans and stops wait while a unit attacks or does something of a higher number; the flags
    // stay set until it is done.
    if (monster->action < monster_action_attacking) {
        if (monster->flags & monster_flag_plan_movement)
            plan_monster_movement(unit);
        // Tested after the planning, so a stop requested by the plan takes effect in the same
        // tick.
        if (monster->flags & monster_flag_stop) {
            // Remembered before the change to idle and set again after it, so the final attack
            // finds the flag whatever the change of sequence did to it.
            bool special = monster->flags & monster_flag_special_ability;
            set_monster_sequence(unit, monster_action_idle, 0);
            if (special) {
                monster->flags |= monster_flag_special_ability;
                use_monster_final_attack(unit);
            }
            // Only a stop ends the orders: a walk keeps its waypoints.
            monster->flags &= ~(monster_flag_stop | monster_flag_final_facing);
            monster->waypoint_count = 0;
        }
    }
    // The countdown comes to rest at -1, one below zero, and does not run on from there.
    if (action_counts_down(monster->action) && monster->countdown >= 0)
        --monster->countdown;
    // Runs before the action step, so an action chosen when the effect ends already gets its first
    // step in this tick.
    if (monster->flags2 & monster_flag2_timed_effect)
        update_monster_timed_effect(unit, monster);
    update_monster_action(unit);
    const monster_definition* definition = get_monster_definition(monster->definition);
    // Added in 32 bits and then capped: 95 of 100 with a regeneration of 10 becomes 100. Units
    // whose maximum is 0 have no power to regain.
    if (definition && definition->maximum_power != 0 && monster->power < definition->maximum_power)
        monster->power = static_cast<int16_t>(std::min<int32_t>(
            definition->maximum_power, int32_t{monster->power} + definition->power_regeneration));
}

// Advances the units by one tick. The search for targets is spread over a whole period, while
// movement and actions run in every tick for units in play.
void update_monsters()
{
    // Picks the slots whose turn it is. With a period of 64, game time 130 gives first = 2, so
    // slots 2, 66, 130 and so on are handled, and each slot comes up once in 64 ticks.
    int32_t first = current_game_data->game_time % monster_target_pass_period;
    // The swap has to come before slot 0 is stamped: at this moment the back buffer holds one full
    // round of the slots and nothing of the next.
    if (first == 0)
        swap_visibility_buffers();
    for (int32_t unit = first; unit < get_monster_slot_count(); unit += monster_target_pass_period)
        if (get_monster(static_cast<int16_t>(unit)))
            update_monster_targets(static_cast<int16_t>(unit));
    // The bound and the slot are read anew for each turn, because an earlier unit's step may
    // create or delete others.
    for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit) {
        const monster_data* monster = get_monster(unit);
        if (monster && !(monster->flags & monster_flag_out_of_play))
            update_monster_actions(unit);
    }
}

// Like the two functions after it, this answers -1 for a slot not in use, so callers need not test
// the unit first.
int16_t get_monster_object(int16_t unit)
{
    const monster_data* monster = get_monster(unit);
    return monster ? monster->object : int16_t{-1};
}

int16_t get_monster_definition_index(int16_t unit)
{
    const monster_data* monster = get_monster(unit);
    return monster ? int16_t{monster->definition} : int16_t{-1};
}

int16_t get_monster_identifier(int16_t unit)
{
    const monster_data* monster = get_monster(unit);
    return monster ? static_cast<int16_t>(monster->identifier) : int16_t{-1};
}

// Takes the whole store at once and leaves the unit at 0, from where it regenerates in
// update_monster_actions.
int16_t take_monster_power(int16_t unit)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return 0;
    int16_t power = monster->power;
    monster->power = 0;
    return power;
}

// Joins two 16-bit fields into one set of flags, with flags in the lower half and the big-endian
// raw0 in the upper. The cast keeps bit 15 of flags from spreading upwards: 0x8000 with a raw0 of
// 1 gives 0x00018000.
uint32_t get_unit_palette_flags(const marker_palette_entry* entry)
{
    return static_cast<uint16_t>(entry->flags) | uint32_t{read_big_endian_16(entry->raw0)} << 16;
}

// The copy of a unit definition made for a player; -1 when none is made yet.
static int16_t find_player_unit_definition(tag tag_id, int16_t player)
{
    // The tag alone is not enough, since several players may have their own copy of the same
    // definition.
    for (int16_t slot = 0; slot < unit_definition_group.loaded_count; ++slot) {
        const unit_definition* definition = get_unit_definition(slot);
        if (definition && definition->tag_id == tag_id && definition->player == player)
            return slot;
    }
    return -1;
}

// Only background-game players wear their own colours on their copies.
static int16_t make_player_unit_definition(tag tag_id, int16_t player)
{
    // The player must exist; resolve_unit_marker has checked that before it calls.
    const player_data* data = get_player_data(player);
    bool               coloured = data->flags & player_flag_background_game;
    int16_t            slot = load_unit_definition(
        tag_id, coloured ? &data->appearance.primary_color : nullptr,
        coloured ? &data->appearance.secondary_color : nullptr);
    // Without this mark find_player_unit_definition would not find the copy, and the next marker
    // entry would load it again.
    if (slot != -1)
        get_unit_definition(slot)->player = player;
    return slot;
}

// Finds the unit definition for a palette entry and writes its index, or -1, into the entry. It
// reads the entry's team and may change it, so the team has to be filled in beforehand.
void resolve_unit_marker(marker_palette_entry* entry)
{
    uint32_t flags = get_unit_palette_flags(entry);
    entry->definition_index = -1;
    // Such an entry belongs to player 0 whatever team it names: it uses one shared definition and
    // takes over that player's team, or -1 if there is no such player.
    if (flags & unit_palette_flag_player_0) {
        entry->definition_index = resolve_definition_index(&unit_definition_group, entry->definition);
        if (unit_definition* shared = get_unit_definition(entry->definition_index))
            shared->player = 0;
        const player_data* first = get_player_data(0);
        entry->team = first ? first->team : int16_t{-1};
        return;
    }
    const team_data* team = get_team_data(entry->team);
    if (!team)
        return;
    // Prepares a copy for each player of the team, not just for the one needed now. The entry
    // itself points at the captain's copy, in line with fill_new_monster, which gives new units to
    // the captain.
    for (int16_t player = 0; player < get_player_count(); ++player) {
        const player_data* data = get_player_data(player);
        if (!data || data->team != entry->team)
            continue;
        int16_t slot = find_player_unit_definition(entry->definition, player);
        if (slot == -1)
            slot = make_player_unit_definition(entry->definition, player);
        if (player == team->captain)
            entry->definition_index = slot;
    }
    // Comes last because it replaces the captain's copy chosen in the loop with the shared
    // definition.
    if (current_game_data->game_type == 13 && (flags & unit_palette_flag_shared_in_game_type_13))
        entry->definition_index = resolve_definition_index(&unit_definition_group, entry->definition);
}

// Undoes the hiding done by activate_unit_marker, which sets both unit flags for the time of the
// arrival, and makes the object visible again.
void return_monster_to_play(int16_t unit)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    monster->flags &= ~(monster_flag_out_of_play | monster_flag_celebrating);
    if (object_data* object = get_object(monster->object))
        object->flags &= ~object_flag_no_shape;
}

// Slots are reused, so created_index alone could name a stranger. When the identifier no longer
// matches, the marker's unit is gone and the answer is -1.
int16_t get_marker_unit(const marker_data* marker)
{
    const monster_data* monster = get_monster(marker->created_index);
    return monster && monster->identifier == static_cast<uint16_t>(marker->created_identifier)
               ? marker->created_index
               : int16_t{-1};
}

// Shows a fade on a copy of the unit's object, carried by a projectile, so the unit and its own
// object stay untouched and the caller decides when to hide them. The unit must exist. Returns
// false when the copy or its carrier cannot be made.
bool start_monster_fade(int16_t unit, int16_t mode, int16_t delay, int16_t period,
                        int16_t reaction)
{
    monster_data* monster = get_monster(unit);
    int16_t       copy = duplicate_object(monster->object);
    if (copy == -1)
        return false;
    int16_t carrier = new_object_fade(mode, copy, delay, period);
    if (carrier == -1) {
        // The copy has no carrier to look after it, so it is deleted here.
        delete_object(copy);
        return false;
    }
    projectile_data* projectile = get_projectile(carrier);
    projectile->delayed_group = get_reaction_projectile_group(reaction);
    // Mode 0 is used for arrivals, where the carrier has to know which unit it stands for. A
    // departure leaves the owner as it was.
    if (mode == 0)
        projectile->owner = unit;
    return true;
}

// The unit is both source and owner of the detonation, but the place is the given point and not
// the object's position. The unit must exist.
static void detonate_monster_group(int16_t unit, int16_t group, const world_point3d& point)
{
    const monster_data*         monster = get_monster(unit);
    projectile_group_detonation request = {};
    request.flags = detonation_point_given;
    request.group = group;
    request.source_object = monster->object;
    request.place_object = monster->object;
    request.owner = unit;
    request.point = point;
    detonate_projectile_group(&request);
}

// Brings a marker's unit into play, creating it if it is not there, and returns its slot or -1.
// Arrival kind 0 uses the definition's arrival group, 1 and 2 fade the unit in, and other kinds
// put it in play at once.
int16_t activate_unit_marker(int16_t marker_identifier, int16_t arrival_kind)
{
    marker_data* marker = find_marker(marker_type_unit, marker_identifier);
    if (!marker)
        return -1;
    // Must be cleared before new_monster runs, which would otherwise refuse an ordinary marker.
    marker->flags &= ~unit_marker_flag_out_of_play;
    int16_t unit = get_marker_unit(marker);
    if (unit == -1)
        unit = new_monster(marker);
    else
        return_monster_to_play(unit);
    if (unit == -1 || arrival_kind == -1 || (marker->flags & unit_marker_flag_starts_out_of_play))
        return unit;

    monster_data*             monster = get_monster(unit);
    const monster_definition* definition = get_monster_definition(monster->definition);
    if (arrival_kind == 1 || arrival_kind == 2) {
        // Spreads the arrivals of a group: a draw of 0x8000 gives a delay of 32768 * 15 >> 14 =
        // 30.
        int16_t delay = static_cast<int16_t>((int32_t{global_random()} * 15) >> 14);
        // If the fade cannot start, the unit stays in play and visible, as there would be no
        // carrier to bring it back.
        if (!start_monster_fade(unit, 0, delay, arrival_kind == 1 ? 30 : 60,
                                arrival_kind == 1 ? 9 : 11))
            return unit;
    } else if (arrival_kind == 0) {
        if (definition && definition->arrival_group != -1)
            detonate_monster_group(unit, definition->arrival_group, marker->position);
    } else {
        return unit;
    }
    // Out of sight until the fade or a releasing piece brings it back.
    object_data* object = get_object(monster->object);
    // The hidden object is kept still where it stands, with no vertical speed left over, so that
    // it does not move off before it appears.
    object->flags |= object_flag_no_shape | object_flag_at_rest;
    object->velocity.k = 0;
    monster->flags |= monster_flag_out_of_play | monster_flag_celebrating;
    return unit;
}

// Takes a marker's unit out of play but keeps its slot, its object and the marker's created_index,
// so activate_unit_marker can return the same unit. Departure kinds 1 to 3 fade it out, 0 uses the
// departure group, and others hide it without a show.
void deactivate_unit_marker(int16_t marker_identifier, int16_t departure_kind)
{
    marker_data* marker = find_marker(marker_type_unit, marker_identifier);
    if (!marker || marker->created_index == -1)
        return;
    // Set even if the unit turns out to be gone, so the marker itself still counts as out of play.
    marker->flags |= unit_marker_flag_out_of_play;
    int16_t unit = get_marker_unit(marker);
    if (unit == -1)
        return;
    monster_data*             monster = get_monster(unit);
    const monster_definition* definition = get_monster_definition(monster->definition);
    // The fade or detonation starts before the object is hidden below, so the copy is taken from
    // the object as it was seen.
    if (departure_kind == 1 || departure_kind == 2) {
        start_monster_fade(unit, 1, static_cast<int16_t>((int32_t{global_random()} * 15) >> 15),
                           departure_kind == 1 ? 30 : 60, departure_kind == 1 ? 10 : 12);
    } else if (departure_kind == 3) {
        // This kind has no delay but a random period: a draw of 0x8000 gives 30 + 15 = 45. It has
        // no reaction group.
        start_monster_fade(unit, 1, 0,
                           static_cast<int16_t>(30 + ((int32_t{global_random()} * 15) >> 15)), -1);
    } else if (departure_kind == 0 && definition && definition->departure_group != -1) {
        detonate_monster_group(unit, definition->departure_group, marker->position);
    }
    stop_monster_effect_group(monster);
    monster->flags &= ~(monster_flag_has_target | monster_flag_target_is_unit);
    monster->flags |= monster_flag_out_of_play;
    if (object_data* object = get_object(monster->object))
        object->flags |= object_flag_no_shape;
    // The unit still exists, but the other modules are told with reason 0 that it is leaving, as
    // they would be for a deletion.
    call_monster_removal_callbacks(unit, 0);
}

// The owner index means different things: for an item it is the projectile definition itself, for
// a projectile in the world it is a slot that leads to one. Other owners have no such definition
// and give -1.
int16_t get_object_projectile_definition(const object_data* object)
{
    if (object->owner_kind == object_owner_item)
        return object->owner_index;
    if (object->owner_kind == object_owner_projectile) {
        const projectile_data* projectile = get_projectile(object->owner_index);
        return projectile ? projectile->definition_index : int16_t{-1};
    }
    return -1;
}

// Whether the artifact (-1 none) may be held by units of that kind.
static bool artifact_fits_monster(int16_t artifact_index, int16_t definition)
{
    // An artifact without a monster tag fits any kind of unit; otherwise the tag must be that of
    // the given definition slot.
    const artifact_definition* artifact = get_artifact_definition(artifact_index);
    return artifact && (artifact->monster_tag == NONE_TAG ||
                        artifact->monster_tag == monster_definition_group.slot_tags[definition]);
}

// Tells whether and how a unit may pick up an object, without changing anything; 0 means that it
// may not. The identifier guards against an index whose object has been replaced since the order
// was given.
uint16_t get_object_pick_up_flags(int16_t unit, int16_t object_index, int16_t identifier)
{
    const monster_data* monster = get_monster(unit);
    // Indexes come from units and commands: only the checked lookup reads them.
    const object_data* object = get_object(object_index);
    if (!monster || !object || object->identifier != identifier ||
        (object->flags & object_flag_no_shape))
        return 0;
    if (object->flags & object_flag_held)
        return pick_up_possible | pick_up_already_held;
    const monster_definition* definition = get_monster_definition(monster->definition);
    int16_t                   kind = get_object_projectile_definition(object);
    if (!definition || kind == -1)
        return 0;
    uint16_t bits = 0;
    // The first pass judges the object as it is, the second judges what it leaves as remains. The
    // remains of remains are not considered.
    for (int16_t pass = 0; pass < 2; ++pass) {
        const projectile_definition* projectile = get_projectile_definition(kind);
        if (!projectile)
            break;
        // Ammunition is tested before holding, so a unit with room for it adds to its store even
        // when its hands are free.
        if (kind == definition->ammunition_projectile && (object->color_byte & 7) != 1 &&
            monster->ammunition < definition->maximum_ammunition)
            return bits | pick_up_possible | pick_up_as_ammunition;
        // Needs empty hands, and then either the kind of item this unit holds or an artifact that
        // fits it.
        if (monster->held_object == -1 &&
            ((projectile->item_kind != -1 && projectile->item_kind == definition->held_object_kind) ||
             artifact_fits_monster(projectile->artifact_index, monster->definition)))
            return bits | pick_up_possible;
        kind = projectile->remains_index;
        bits = pick_up_as_remains;
        if (kind == -1)
            break;
    }
    return 0;
}

// Carries out a pick-up and returns the flags that applied, or 0 when it is refused. The check is
// made again here with the object's current identifier.
uint16_t monster_pick_up_object(int16_t unit, int16_t object_index)
{
    object_data* object = get_object(object_index);
    uint16_t     flags =
        object ? get_object_pick_up_flags(unit, object_index, object->identifier) : uint16_t{0};
    if (!(flags & pick_up_possible))
        return 0;
    monster_data* monster = get_monster(unit);
    // One object has one holder: whoever held it lets go.
    for (int16_t other = 0; other < get_monster_slot_count(); ++other) {
        monster_data* holder = get_monster(other);
        if (holder && holder->held_object == object_index) {
            holder->held_object = holder->held_artifact = -1;
            holder->display_change_flags |= 0x08;
        }
    }
    // Has to come before the lines below, which read owner_index as a projectile definition; for a
    // projectile in flight it is a projectile slot.
    if (object->owner_kind == object_owner_projectile)
        settle_projectile(object->owner_index);
    // The object becomes its remains before the artifact is looked up, so that the artifact found
    // is the one the unit will really hold.
    if (flags & pick_up_as_remains)
        object->owner_index = get_projectile_definition(object->owner_index)->remains_index;
    // Ammunition is used up by the pick-up: the count rises, the object is deleted, and what the
    // unit holds does not change.
    if (flags & pick_up_as_ammunition) {
        ++monster->ammunition;
        monster->display_change_flags |= 0x80;
        delete_object(object_index);
        return flags;
    }
    monster->held_object = object_index;
    monster->display_change_flags |= 0x08;
    const projectile_definition* item = object->owner_kind == object_owner_item
                                            ? get_projectile_definition(object->owner_index)
                                            : nullptr;
    const artifact_definition*   artifact =
        get_artifact_definition(item ? item->artifact_index : int16_t{-1});
    monster->held_artifact = artifact ? item->artifact_index : int16_t{-1};
    // Charges of -1 mean that they have not been drawn yet. They are drawn once and stay with the
    // object, so passing it to another unit does not refill it. With 3 charges and a random part
    // of 4 the result is 3 to 6.
    if (artifact && object->charges == -1)
        object->charges =
            static_cast<int16_t>(artifact->charges + random_below(artifact->charges_random));
    object->flags |= object_flag_no_shape;
    object->flags &= ~object_flag_bars_drawn;
    return flags;
}

// Works out what the local player may do with a unit. It is 0 for a missing unit, a missing local
// team or a team that is not allied.
uint16_t get_monster_control_flags(int16_t unit)
{
    const monster_data* monster = get_monster(unit);
    int16_t             local_team = get_local_team_index();
    if (!monster || local_team == -1 || !are_teams_allied(monster->team, local_team))
        return 0;
    uint16_t flags = monster_control_allied;
    if (monster->player != -1 && monster->player == get_local_player_index())
        flags |= monster_control_commands | monster_control_owned;
    // The leader of the team may command allied units that belong to other players too, but they
    // are not marked as owned.
    if (local_player_leads_team())
        flags |= monster_control_commands;
    // Comes last so that it overrides both grants above. The allied and owned bits stay, since
    // they describe the unit and not what may be done with it.
    if ((monster->flags & monster_flag_not_orderable) ||
        current_game_data->game_mode == game_mode_replay)
        flags &= ~monster_control_commands;
    return flags;
}

// The first slot with the response decides. If it has no sound the unit stays silent, even when a
// later slot has the same response.
void play_monster_response(int16_t unit, int16_t response)
{
    const monster_data*       monster = get_monster(unit);
    const monster_definition* definition =
        monster ? get_monster_definition(monster->definition) : nullptr;
    if (!definition)
        return;
    for (int16_t slot = 0; slot < number_of_monster_sounds; ++slot) {
        if (definition->sound_responses[slot] != response)
            continue;
        if (definition->sounds[slot] != -1)
            play_object_sound(monster->object, definition->sounds[slot]);
        return;
    }
}

// Lets the most numerous kind in a selection speak for the group. With three units of definition 2
// and two of definition 5, the three answer, and response 3 becomes 4 because more than two of
// them speak.
void play_monster_order_response(const int16_t* units, int16_t count, int16_t response)
{
    int16_t counts[maximum_monster_definitions_per_map] = {};
    for (int16_t index = 0; index < count; ++index)
        if (const monster_data* monster = get_monster(units[index]))
            if (get_monster_definition(monster->definition))
                ++counts[monster->definition];
    int16_t chosen = 0;
    for (int16_t definition = 1; definition < maximum_monster_definitions_per_map; ++definition)
        if (counts[definition] > counts[chosen])
            chosen = definition;
    // With no valid unit, chosen is still 0 and its count is 0.
    if (counts[chosen] == 0)
        return;
    // A group answers with the group variant of the response.
    if (counts[chosen] > 2 && (response == 0 || response == 3 || response == 5))
        ++response;
    for (int16_t index = 0; index < count; ++index) {
        const monster_data* monster = get_monster(units[index]);
        if (monster && monster->definition == chosen)
            play_monster_response(units[index], response);
    }
}

// Answers -1 when the unit has no special ability it can use now, 0 when the ability needs no aim
// and 1 when it does. name_list may be null and is written only along with 0 or 1.
int16_t get_monster_special_ability_status(int16_t unit, int16_t* name_list)
{
    const monster_data*       monster = get_monster(unit);
    const monster_definition* definition =
        monster ? get_monster_definition(monster->definition) : nullptr;
    if (!definition)
        return -1;
    // The artifact's attack counts while it may be used and has charges.
    const artifact_definition* artifact = get_artifact_definition(monster->held_artifact);
    const object_data*         held = get_object(monster->held_object);
    // A definition with 0 charges puts no limit on the use; otherwise the held object must have a
    // charge left.
    bool usable = artifact && (artifact->flags & artifact_attack_usable) &&
                  (artifact->charges == 0 || (held && held->charges > 0));
    // A usable artifact attack is looked at first, and the step of the loop then goes from it to
    // attack 0 and on through the unit's own attacks.
    int16_t first = usable ? held_artifact_attack : int16_t{0};
    for (int16_t index = first; index < definition->attack_count;
         index = index == held_artifact_attack ? int16_t{0} : int16_t(index + 1)) {
        const monster_attack* attack = get_monster_attack(unit, index);
        if (!attack || !(attack->flags & monster_attack_special))
            continue;
        // The first special attack found decides. If its object, ammunition or power is lacking,
        // the answer is -1 and later attacks are not tried.
        if (((attack->flags & monster_attack_throws_held_object) && monster->held_object == -1) ||
            ((attack->flags & monster_attack_uses_ammunition) && monster->ammunition <= 0) ||
            attack->power_cost > monster->power)
            return -1;
        if (name_list)
            *name_list = index == held_artifact_attack ? artifact->name_list
                                                       : definition->special_ability_list;
        return attack->flags & monster_attack_unaimed ? 0 : 1;
    }
    return -1;
}
