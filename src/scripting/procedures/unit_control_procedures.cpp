/*
 * Applies a set of optional changes to the units an action names, from marker heights, arrival and
 * departure to carried objects, behaviour bits, vitality, deletion and owner.
 * unit_control_action_proc drives the steps in a fixed order, and the helpers read their own
 * parameters and leave a unit as it is when these are absent. The steps before identifiers are
 * turned into indexes work through markers; the later ones need units in play, so arrivals made by
 * the same action are covered. Deletion ends the action, and otherwise a change of owner comes
 * last.
 */
#include "scripting/procedures/unit_control_procedures.h"

#include "base/world_math.h"
#include "game/announcements.h"
#include "game/game_results.h"
#include "game/players.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"
#include "units/monster_commands.h"
#include "units/monster_damage.h"
#include "units/monsters.h"
#include "world/markers.h"
#include "world/objects.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

constexpr int16_t maximum_subjects = 400;
constexpr int16_t reinforcement_announcement = 20;
constexpr int16_t fade_in_state = 5, fade_out_state = 6, fade_length = 30;

// Bits of the unit's second flags word that the script sets as behaviour.
constexpr uint16_t behaviour_no_sight = 0x02;
constexpr uint16_t behaviour_no_target_search = 0x08;
constexpr uint16_t behaviour_never_targeted = 0x10;
// Bits of the status byte after the ammunition count.
constexpr uint8_t status_renamed = 0x01;
constexpr uint8_t status_held_object_removed = 0x08;
constexpr uint8_t status_ammunition_set = 0x80;
// An action parameter the held object's removal resets.
constexpr uint8_t holding_action_parameter = 0xBB;

// The two lists have separate counts: loops over units must use unit_count, the result of the
// conversion to indexes, and not count.
struct subject_list
{
    int16_t identifiers[maximum_subjects];
    int16_t units[maximum_subjects]; // -1 once deleted
    int16_t count;
    int16_t unit_count;
};

template <typename T>
T saturate(int64_t value)
{
    // Clamped in 64 bits before narrowing, so 40000 as int16_t becomes 32767 rather than a
    // negative number.
    return T(std::clamp<int64_t>(value, std::numeric_limits<T>::min(),
                                 std::numeric_limits<T>::max()));
}

// A "flag" parameter's value (its first element); false when absent.
bool read_flag_value(int16_t action_index, tag name, bool* value)
{
    int8_t element = 0;
    // The return value tells absent from off, so callers leave a unit's bit alone unless the
    // parameter is given, and a zero clears it.
    if (!get_map_action_parameter_byte(action_index, name, map_action_parameter_flag, &element, 0))
        return false;
    *value = element != 0;
    return true;
}

bool read_integer(int16_t action_index, tag name, int32_t* value)
{
    return get_map_action_parameter_long(action_index, name, map_action_parameter_integer, value,
                                         0);
}

// The arrival or departure kind the flags choose, later flags overriding.
int16_t read_effect_kind(int16_t action_index, bool departure)
{
    // Stays -1 when no flag is present. With both 'moen' and 'tain' the result is 2, and 'fade' is
    // looked at only for a departure.
    int16_t kind = -1;
    if (map_action_flag_present(action_index, 'moen'))
        kind = 0;
    if (map_action_flag_present(action_index, 'blam'))
        kind = 1;
    if (map_action_flag_present(action_index, 'tain'))
        kind = 2;
    if (departure && map_action_flag_present(action_index, 'fade'))
        kind = 3;
    return kind;
}

void raise_markers(int16_t action_index, const subject_list& subjects)
{
    int32_t       range[2];
    const int32_t count = get_map_action_parameter_elements(
        action_index, 'heig', map_action_parameter_world_distance, range, 2);
    if (count == 0)
        return;
    for (int16_t n = 0; n < subjects.count; n++) {
        marker_data* marker = find_marker(marker_type_unit, subjects.identifiers[n]);
        if (!marker)
            continue;
        int64_t height = range[0];
        // Each marker draws its own offset: with 100 and 300, a random 450 gives 450 % 200 = 50
        // and a height of 150. Equal values skip the draw, which would otherwise divide by zero.
        if (count == 2 && range[1] != range[0])
            height += global_random() % (int64_t{range[1]} - range[0]);
        marker->position.z = saturate<world_distance>(marker->position.z + height);
        marker->height = saturate<int16_t>(marker->height + height);
    }
}

void bring_into_play(int16_t action_index, const subject_list& subjects)
{
    if (!map_action_flag_present(action_index, 'visi') &&
        !map_action_flag_present(action_index, 'moso'))
        return;
    const int16_t kind = read_effect_kind(action_index, false);
    const bool    announced = map_action_flag_present(action_index, 'rein');
    for (int16_t n = 0; n < subjects.count; n++) {
        const monster_data* monster =
            get_monster(activate_unit_marker(subjects.identifiers[n], kind));
        // The monster is tested before its team is read, as activation may yield none. The
        // announcement is queued once for each arriving unit of the local team.
        if (announced && monster && monster->team == get_local_team_index())
            queue_announcement(reinforcement_announcement);
    }
}

void take_out_of_play(int16_t action_index, const subject_list& subjects)
{
    if (!map_action_flag_present(action_index, 'invi'))
        return;
    const int16_t kind = read_effect_kind(action_index, true);
    for (int16_t n = 0; n < subjects.count; n++)
        deactivate_unit_marker(subjects.identifiers[n], kind);
}

void give_objects(int16_t action_index, const subject_list& subjects)
{
    int16_t       objects[maximum_subjects];
    const int16_t count = int16_t(get_map_action_parameter_elements(
        action_index, 'proj', map_action_parameter_object_identifier, objects, maximum_subjects));
    // Objects and units are paired by position, and the surplus of the longer list is ignored. A
    // failed hand-over is logged and the loop goes on.
    for (int16_t n = 0; n < std::min(count, subjects.unit_count); n++) {
        int16_t object = -1;
        if (object_identifiers_to_indexes(&objects[n], &object, 1) == 0 ||
            !monster_pick_up_object(subjects.units[n], object))
            map_action_debug_message("couldn't give object #%d to monster #%d", objects[n],
                                     get_monster(subjects.units[n])->identifier);
    }
}

void set_bits(uint32_t* word, uint32_t bits, bool on)
{
    *word = on ? *word | bits : *word & ~bits;
}

void set_bits(uint16_t* word, uint16_t bits, bool on)
{
    *word = uint16_t(on ? *word | bits : *word & ~bits);
}

void set_behaviour(int16_t action_index, int16_t unit)
{
    monster_data* monster = get_monster(unit);
    bool          on = false;
    if (read_flag_value(action_index, 'user', &on))
        set_bits(&monster->flags, monster_flag_player_controlled, on);
    if (read_flag_value(action_index, 'dnat', &on))
        set_bits(&monster->flags2, behaviour_no_target_search, on);
    if (read_flag_value(action_index, 'cnba', &on))
        set_bits(&monster->flags2, behaviour_never_targeted, on);
    // Turning 'igno' on also takes the unit out of the selection, if the command interface
    // supplies that procedure. Turning it off also clears the no-sight bit, which turning it on
    // does not set.
    if (read_flag_value(action_index, 'igno', &on)) {
        set_bits(&monster->flags, monster_flag_not_orderable, on);
        if (!on)
            set_bits(&monster->flags2, behaviour_no_sight, false);
        else if (void (*remove)(int16_t) =
                     get_command_interface_procedures()->remove_unit_from_selection)
            remove(unit);
    }
}

void remove_held_object(monster_data* monster)
{
    if (get_object(monster->held_object))
        delete_object(monster->held_object);
    monster->held_object = -1;
    monster->pick_up_object = -1;
    monster->display_change_flags |= status_held_object_removed;
    // The cast matters because a signed byte holding 0xBB reads as -69 and would never equal 187.
    if (uint8_t(monster->action_parameter) == holding_action_parameter)
        monster->action_parameter = int8_t(0xFF);
}

// vitality = maximum × v / 256, v from the one or two raw 16.16 values.
void set_vitality_fraction(int16_t action_index, int16_t unit)
{
    int32_t       range[2];
    const int32_t count = get_map_action_parameter_elements(
        action_index, 'hefr', map_action_parameter_fixed, range, 2);
    if (count == 0)
        return;
    // The raw 16.16 value becomes steps of 1/256: 0x8000 gives 128, and a maximum of 200 then
    // yields 200 × 128 / 256 = 100.
    int64_t fraction = range[0] / 256;
    // A larger second value makes this a random point between the two: 0x4000 and 0xC000 with a
    // random 0x8000 give 64 + 64 = 128. Otherwise the first value is used alone.
    if (count == 2 && range[1] > range[0])
        fraction += (int64_t{global_random()} * ((int64_t{range[1]} - range[0]) / 256)) / 65536;
    object_data* object = get_object(get_monster(unit)->object);
    object->vitality = saturate<int16_t>(object->maximum_vitality * fraction / 256);
}

void start_object_fade(object_data* object, bool in)
{
    const uint8_t target = in ? fade_in_state : fade_out_state;
    const uint8_t opposite = in ? fade_out_state : fade_in_state;
    // An object already fading the wanted way keeps its phase, so repeating the action does not
    // restart the fade.
    if (object->transfer_mode == target)
        return;
    // Reversing a fade mirrors its phase, so it carries on from the same point: 10 of 30 out
    // becomes 20 of 30 in. The floor of 0 covers a phase above 30.
    object->transfer_phase =
        object->transfer_mode == opposite
            ? uint8_t(std::max(0, fade_length - int32_t{object->transfer_phase}))
            : uint8_t{0};
    object->transfer_period = fade_length;
    object->transfer_mode = target;
}

void set_fields(int16_t action_index, int16_t unit)
{
    monster_data* monster = get_monster(unit);
    object_data*  object = get_object(monster->object);
    int32_t       value = 0;
    bool          on = false;
    // Values are cut to bytes without saturation, so 'ammo' and 'expe' need -128..127, and 'nena'
    // and 'lesu' 0..255. Ammunition and name also raise a status bit.
    if (read_integer(action_index, 'ammo', &value)) {
        monster->ammunition = int8_t(value);
        monster->display_change_flags |= status_ammunition_set;
    }
    if (read_integer(action_index, 'nena', &value)) {
        monster->name_index = uint8_t(value);
        monster->display_change_flags |= status_renamed;
    }
    if (read_integer(action_index, 'expe', &value))
        monster->experience = int8_t(value);
    if (read_integer(action_index, 'lesu', &value))
        monster->battles_survived = uint8_t(value);
    if (read_flag_value(action_index, 'majk', &on))
        set_monster_marked(unit, on);
    if (read_flag_value(action_index, 'tran', &on))
        set_bits(&object->flags, object_flag_local_team_mark, on);
    // On starts a fade in and off a fade out; when absent, a fade under way is left to run.
    if (read_flag_value(action_index, 'onii', &on))
        start_object_fade(object, on);
}

void delete_subject(int16_t unit)
{
    const monster_data* monster = get_monster(unit);
    if (!monster) // listed twice, already gone
        return;
    // Recorded before the deletion, while the monster and its object can still be read. The whole
    // remaining vitality is passed, including any change 'hefr' made in the same action.
    record_damage(-1, monster->unit_definition, get_object(monster->object)->vitality, true,
                  monster->flags2 & (monster_flag2_reinforcement | monster_flag2_scoring),
                  monster->flags2 & monster_flag2_survives_team, monster->player);
    delete_monster(unit, monster_removal_killed);
}

// The player of the team the unit goes to: 0 its captain, n the n-th other
// player who has not left; -1 when there is none.
int16_t find_receiving_player(int16_t team, int32_t n)
{
    const int16_t captain = get_team_captain(team);
    if (n == 0)
        return captain;
    // Players are counted in index order. With captain 0 and players 2 and 5 on the team, n = 1
    // gives 2, n = 2 gives 5 and n = 3 ends with -1.
    for (int16_t player = 0; player < get_player_count() && n > 0; player++) {
        const player_data* data = get_player_data(player);
        if (player == captain || !data || data->team != team ||
            (data->flags & player_flag_watching))
            continue;
        if (--n == 0)
            return player;
    }
    return -1;
}

} // namespace

int16_t unit_control_action_proc(int16_t action_index)
{
    // Static, so one set of lists serves all calls and is refilled by each; a nested call would
    // overwrite the lists in use.
    static subject_list subjects;
    subjects.count = int16_t(get_map_action_parameter_elements(
        action_index, 'subj', map_action_parameter_monster_identifier, subjects.identifiers,
        maximum_subjects));
    // Heights change first, so that activation finds the markers already raised.
    raise_markers(action_index, subjects);
    bring_into_play(action_index, subjects);
    take_out_of_play(action_index, subjects);
    // Must follow arrival and departure, which affect which identifiers have a unit to find.
    subjects.unit_count =
        monster_identifiers_to_indexes(subjects.identifiers, subjects.units, subjects.count);
    give_objects(action_index, subjects);
    const int16_t* units = subjects.units;
    const int16_t  count = subjects.unit_count;
    for (int16_t n = 0; n < count; n++)
        set_behaviour(action_index, units[n]);
    if (map_action_flag_present(action_index, 'remo'))
        for (int16_t n = 0; n < count; n++)
            remove_held_object(get_monster(units[n]));
    for (int16_t n = 0; n < count; n++)
        set_vitality_fraction(action_index, units[n]);
    for (int16_t n = 0; n < count; n++)
        set_fields(action_index, units[n]);
    if (map_action_flag_present(action_index, 'dele')) {
        for (int16_t n = 0; n < count; n++)
            delete_subject(units[n]);
        // Deleted units take no later step.
        return map_action_status_succeeded;
    }
    int32_t heir = 0;
    if (read_integer(action_index, 'deta', &heir) && heir >= 0)
        for (int16_t n = 0; n < count; n++) {
            // The team is read for each unit, so a list of mixed teams hands each one to a player
            // of its own team. A unit keeps its owner when no player fits.
            const int16_t player = find_receiving_player(get_monster(units[n])->team, heir);
            if (player != -1)
                change_monster_owner(units[n], player, false);
        }
    return map_action_status_succeeded;
}
