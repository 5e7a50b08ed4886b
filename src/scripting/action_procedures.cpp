/*
 * Maps the four-character tag of a map action to the procedure that runs it, and implements two of
 * those procedures: the action list and the arming of a sniff. get_action_proc asks the test
 * override first and then scans the table from the top, so a second row with the same tag could
 * not be reached; verify_action_procs reports such a pair. Both procedures read their parameters
 * by name from the action they are given. They answer map_action_status_succeeded when something
 * was done and 0 otherwise.
 */
#include "scripting/action_procedures.h"

#include "base/errors.h"
#include "base/string_functions.h"
#include "base/world_math.h"
#include "scripting/map_actions.h"
#include "scripting/sniffing.h"
#include "scripting/procedures/ambient_life_procedures.h"
#include "scripting/procedures/camera_procedures.h"
#include "scripting/procedures/game_flow_procedures.h"
#include "scripting/procedures/game_state_procedures.h"
#include "scripting/procedures/geometry_procedures.h"
#include "scripting/procedures/group_procedures.h"
#include "scripting/procedures/guard_procedures.h"
#include "scripting/procedures/hunting_procedures.h"
#include "scripting/procedures/platoon_procedures.h"
#include "scripting/procedures/route_procedures.h"
#include "scripting/procedures/suicide_procedures.h"
#include "scripting/procedures/unit_control_procedures.h"
#include "scripting/procedures/unit_order_procedures.h"
#include "scripting/procedures/unit_test_procedures.h"
#include "scripting/procedures/wave_procedures.h"

static constexpr const char* action_procedures_source = "action_procedures";

// Row order does not affect the result as long as the tags differ. Two tags may share a procedure,
// as 'plmo' and 'plsc' do, but one tag cannot have two.
static const map_action_proc_definition action_proc_definitions[] = {
    {'guar', guard_action_proc},
    {'grou', group_action_proc},
    {'rout', route_action_proc},
    {'spup', squad_setup_action_proc},
    {'gene', general_command_action_proc},
    {'move', move_action_proc},
    {'atta', attack_action_proc},
    {'plat', platoon_action_proc},
    {'plmo', platoon_order_action_proc},
    {'plsc', platoon_order_action_proc},
    {'squa', squad_action_proc},
    {'mung', munger_action_proc},
    {'soun', sound_action_proc},
    {'endg', endgame_action_proc},
    {'tuni', test_units_action_proc},
    {'ctrl', unit_control_action_proc},
    {'wand', wander_action_proc},
    {'acli', action_list_action_proc},
    {'surr', surround_action_proc},
    {'look', lookout_action_proc},
    {'obmo', observer_mode_action_proc},
    {'part', particle_system_action_proc},
    {'snif', sniff_action_proc},
    {'goal', team_goal_action_proc},
    {'plan', game_phase_action_proc},
    {'ngty', net_game_type_action_proc},
    {'pick', pick_up_action_proc},
    {'lead', leader_action_proc},
    {'obco', reveal_objects_action_proc},
    {'legi', legion_action_proc},
    {'geom', geometry_filter_action_proc},
    {'moef', model_effect_action_proc},
    {'knot', monster_waves_action_proc},
    {'lock', lock_action_proc},
    {'ambi', ambient_sound_action_proc},
    {'foll', follow_action_proc},
    {'mece', mesh_cell_action_proc},
    {'sham', heal_weakest_ally_action_proc},
    {'suic', suicide_action_proc},
    {'mele', melee_action_proc},
    {'lpgr', local_projectile_group_action_proc},
    {'girl', harass_action_proc},
    {'assa', assassin_action_proc},
    {'invi', pursue_invisible_action_proc},
    {'mean', meander_action_proc},
    {'ligh', lightning_action_proc},
    {'dela', delayed_release_action_proc},
    {'moma', teleport_monsters_action_proc},
    {'cdau', cd_audio_action_proc},
    {'anim', model_animation_action_proc},
    {'miss', mission_hint_action_proc},
    {'plyc', player_count_action_proc},
    {'chic', ambient_chic_action_proc},
    {'deer', ambient_deer_action_proc},
    {'soar', ambient_soar_action_proc},
    {'peas', ambient_peas_action_proc},
};
// Pins the number of rows, so adding or dropping one fails to compile until this count is changed
// as well.
static_assert(sizeof action_proc_definitions / sizeof action_proc_definitions[0] == 56);

// The override counts only while testing_procedure is set; the tag alone has no effect.
static tag             testing_proc_tag = NONE_TAG;
static map_action_proc testing_procedure = nullptr;

// Holds a single override: a second call replaces the first, and a null procedure switches it off.
void set_action_proc_for_testing(tag proc_tag, map_action_proc procedure)
{
    testing_proc_tag = proc_tag;
    testing_procedure = procedure;
}

map_action_proc get_action_proc(tag proc_tag)
{
    // The override answers for its own tag only; other tags still go to the table.
    if (testing_procedure && proc_tag == testing_proc_tag)
        return testing_procedure;
    for (const map_action_proc_definition& definition : action_proc_definitions)
        if (definition.proc_tag == proc_tag)
            return definition.procedure;
    // An unknown tag is no error here, so the caller has to test for null.
    return nullptr;
}

// Compares each row with the rows after it, which meets every pair once: 56 rows make 56 × 55 / 2
// = 1540 comparisons. A table of no rows or one row passes.
void verify_action_proc_table_for_testing(const map_action_proc_definition* table, int32_t count)
{
    for (int32_t row = 0; row < count; row++)
        for (int32_t later = row + 1; later < count; later++)
            if (table[row].proc_tag == table[later].proc_tag)
                report_error(error_assertion_failure, action_procedures_source, __LINE__,
                             "duplicate action tag '%s'", tag_to_string(table[row].proc_tag));
}

void verify_action_procs()
{
    verify_action_proc_table_for_testing(
        action_proc_definitions,
        int32_t(sizeof action_proc_definitions / sizeof action_proc_definitions[0]));
}

// ---- 'acli' ----

// A chance c (16.16) passes when (r >> 8) < (c >> 8), one draw each.
static bool chance_passes(fixed chance)
{
    // Dropping the low eight bits makes chances coarse: 0x8000, one half, compares as 128, and
    // anything from 0 to 255 compares as 0.
    return (global_random() >> 8) < (chance >> 8);
}

// Presence is the whole test. The flag's stored value is not read, so a flag set to false still
// counts as present.
bool map_action_flag_present(int16_t action_index, tag name)
{
    map_action_parameter_reference parameter;
    return find_map_action_parameter(&parameter, action_index, map_action_search_includes_empty,
                                     name, map_action_parameter_flag);
}

// The chances of a list, used only when there is one for each listed action.
static bool read_chances(int16_t action_index, tag name, int32_t count, fixed* chances)
{
    // One slot more than the 32 actions a list can hold, so that a 33rd chance shows up as a
    // mismatch with the count instead of going unnoticed.
    fixed   read[33];
    int32_t read_count =
        get_map_action_parameter_elements(action_index, name, map_action_parameter_fixed, read, 33);
    // On a mismatch the caller's array stays unwritten, so its contents may be used only after a
    // true answer.
    if (read_count != count)
        return false;
    for (int32_t n = 0; n < count; n++)
        chances[n] = read[n];
    return true;
}

// Both bits are needed: an action that may run repeatedly is never spent, however often it has
// been activated.
static bool map_action_is_spent(const map_action* action)
{
    return (action->flags & map_action_flag_activate_once) &&
           (action->flags & map_action_flag_has_been_activated);
}

// Handles the 'acti' list first and the 'deac' list second, so an action named in both is
// activated and then deactivated. With 'rand' or 'only' at most one action of the first list is
// activated; without them each listed action gets its own chance.
int16_t action_list_action_proc(int16_t action_index)
{
    constexpr int32_t maximum_listed = 32;
    int16_t           identifiers[maximum_listed];
    fixed             chances[maximum_listed];
    bool              changed = false;

    int32_t count = get_map_action_parameter_elements(
        action_index, 'acti', map_action_parameter_action_identifier, identifiers, maximum_listed);
    if (count > 0) {
        const bool use_chances = read_chances(action_index, 'acch', count, chances);
        const bool random_start = map_action_flag_present(action_index, 'rand');
        if (random_start || map_action_flag_present(action_index, 'only')) {
            // The start is drawn only for 'rand'; 'only' by itself searches from the head of the
            // list, which makes the list order a priority.
            const int32_t start = random_start ? global_random() % count : 0;
            // Visits each position once, wrapping at the end: with 5 entries and start 3 the order
            // is 3, 4, 0, 1, 2. The first activation ends the search.
            for (int32_t step = 0; step < count && !changed; step++) {
                const int32_t     position = (start + step) % count;
                const int16_t     listed = find_map_action_by_identifier(uint16_t(identifiers[position]));
                const map_action* action = get_map_action(listed);
                // Deleted and spent actions are passed over before a chance is drawn, so they
                // neither use up the single pick nor cost a random number.
                if (!action || map_action_is_spent(action))
                    continue;
                if (!use_chances || chance_passes(chances[position])) {
                    activate_map_action(listed);
                    changed = true;
                }
            }
        } else {
            for (int32_t position = 0; position < count; position++)
                if (!use_chances || chance_passes(chances[position]))
                    activate_map_action(find_map_action_by_identifier(uint16_t(identifiers[position])));
            // A non-empty list counts as a change here even when no chance passed, whereas the
            // single pick above needs an activation.
            changed = true;
        }
    }

    // The identifier and chance arrays are reused, since the first list is finished by now.
    count = get_map_action_parameter_elements(
        action_index, 'deac', map_action_parameter_action_identifier, identifiers, maximum_listed);
    if (count > 0) {
        const bool use_chances = read_chances(action_index, 'dech', count, chances);
        for (int32_t position = 0; position < count; position++)
            if (!use_chances || chance_passes(chances[position]))
                deactivate_map_action(find_map_action_by_identifier(uint16_t(identifiers[position])));
        changed = true;
    }
    // The answer is 0 when both lists are empty, or when the single pick found nothing and there
    // was no 'deac' list.
    return changed ? map_action_status_succeeded : 0;
}

// ---- 'snif' ----

int16_t sniff_action_proc(int16_t action_index)
{
    int32_t code;
    // 'case' is the one parameter this action cannot do without; the others below have defaults.
    if (!get_map_action_parameter_long(action_index, 'case', map_action_parameter_integer, &code, 0)) {
        map_action_debug_warning("missing test case");
        return 0;
    }
    sniff_request request;
    // The sense is inverted: clearing on a match is the default, and the presence of 'nclr' turns
    // it off.
    request.flags = map_action_flag_present(action_index, 'nclr') ? 0 : sniff_request_clears_on_match;
    if (map_action_flag_present(action_index, 'keep'))
        request.flags |= sniff_request_keeps_repeats;
    request.action_identifier = get_map_action_identifier(action_index);
    request.code = code;
    // Set before 'inde' is read, so it serves as the default when the action lacks that parameter.
    request.first_delay = 150;
    get_map_action_parameter_long(action_index, 'inde', map_action_parameter_integer,
                                  &request.first_delay, 0);
    // These two stand unless 'time' holds exactly two integers. A 'time' of 300 and 60 gives
    // interval 300 and variance 60; one with a single value or three is ignored as a whole.
    request.interval = 150;
    request.variance = 0;
    map_action_parameter_reference timing;
    if (find_map_action_parameter(&timing, action_index, 0, 'time', map_action_parameter_integer) &&
        timing.count == 2) {
        const auto* values = static_cast<const int32_t*>(get_map_action_parameter_data(&timing));
        request.interval = values[0];
        request.variance = values[1];
    }
    // A request that arm_sniff turns down gives 0, the same answer as a missing 'case'.
    return arm_sniff(&request) ? map_action_status_succeeded : 0;
}
