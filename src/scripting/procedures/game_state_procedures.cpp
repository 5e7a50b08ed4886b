/*
 * Lets scripts edit other actions and test the state of the game. The munger walks its own
 * parameters in order: some name actions to switch, delete or mark as succeeded, others name an
 * action to which the following parameter is applied, by way of a static buffer. The test
 * procedures succeed when every condition given holds, so one that is left out does not count
 * against them. Team ranks come from the evaluation, or from rows handed in for testing. The goal
 * procedure passes a polygon on as a team's area.
 */
#include "scripting/procedures/game_state_procedures.h"

#include <cstring>

#include "game/flags.h"
#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "game/game_results.h"
#include "game/players.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"

// ---- 'mung' ----

enum munger_field_kind
{
    // The order matters. Kinds before munger_deactivate_action apply a parameter to an action;
    // that one and those after it act on the action itself. munger_action_proc() separates the two
    // groups with a single comparison, so a new kind has to go into the right group.
    munger_insert_parameter,
    munger_replace_parameter,
    munger_delete_parameter,
    munger_append_to_parameter,
    munger_deactivate_action,
    munger_activate_action,
    munger_delete_action,
    munger_action_succeeded
};

struct munger_field
{
    // The name of the munger's parameter, which selects what is done to the actions it lists.
    tag               name;
    munger_field_kind kind;
};

static const munger_field munger_fields[] = {
    {'pins', munger_insert_parameter},  {'prep', munger_replace_parameter},
    {'pdel', munger_delete_parameter},  {'papp', munger_append_to_parameter},
    {'adea', munger_deactivate_action}, {'aact', munger_activate_action},
    {'adel', munger_delete_action},     {'asuc', munger_action_succeeded}};

// Returns null for an unknown name, which the munger reports and skips.
static const munger_field* find_munger_field(tag name)
{
    for (const munger_field& field : munger_fields)
        if (field.name == name)
            return &field;
    return nullptr;
}

// The applied parameter's elements, copied out since the edits move the
// parameter buffer.
static uint8_t munger_elements[map_action_parameter_buffer_size];

// Removes every parameter with this name and type, links and empty ones included. The search
// starts afresh after each deletion, because a reference found earlier may no longer fit the moved
// buffer.
static void delete_own_parameters(int16_t action_index, tag name, int16_t type)
{
    map_action_parameter_reference parameter;
    while (find_map_action_parameter(&parameter, action_index,
                                     map_action_search_returns_links | map_action_search_includes_empty,
                                     name, type))
        delete_map_action_parameter(&parameter);
}

static void apply_munger_parameter(munger_field_kind kind, int16_t target,
                                   const map_action_parameter_reference* source)
{
    // Name, type, count and elements are all taken from the source before the first edit, since
    // the reference may not be valid after it.
    const tag     name = source->name;
    const int16_t type = source->type;
    const int16_t count = source->count;
    std::memcpy(munger_elements, get_map_action_parameter_data(source),
                size_t(map_action_parameter_size(type, count, false)));
    map_action_parameter_reference parameter;
    // Replacing is deleting followed by inserting, hence the fall through. Inserting alone does
    // not look for a parameter of the same name and type that is already there.
    switch (kind) {
    case munger_replace_parameter:
        delete_own_parameters(target, name, type);
        [[fallthrough]];
    case munger_insert_parameter:
        if (new_map_action_parameter(&parameter, target, name, type))
            set_map_action_parameter_elements(&parameter, count, munger_elements);
        break;
    case munger_delete_parameter:
        delete_own_parameters(target, name, type);
        break;
    case munger_append_to_parameter:
        // Appends to a parameter that matches in name and type, or to a new one when there is
        // none. A parameter with the same name but another type is not a match.
        if (find_map_action_parameter(&parameter, target,
                                      map_action_search_returns_links | map_action_search_includes_empty,
                                      name, type) ||
            new_map_action_parameter(&parameter, target, name, type))
            append_map_action_parameter_elements(&parameter, count, munger_elements);
        break;
    default:
        break;
    }
}

static void apply_munger_action(munger_field_kind kind, int16_t target)
{
    switch (kind) {
    case munger_deactivate_action: deactivate_map_action(target); break;
    case munger_activate_action: activate_map_action(target); break;
    case munger_delete_action: delete_map_action(target); break;
    case munger_action_succeeded: map_action_succeeded(target); break;
    default: break;
    }
}

// 'adea' listing actions 5 and 9 deactivates both. 'prep' listing 5 and 9 uses the parameter after
// it to replace the one in action 5, and turns to 9 only if 5 does not exist. The status is 0
// whatever was done.
int16_t munger_action_proc(int16_t action_index)
{
    const datum_identifier             own = get_map_action_identifier(action_index);
    map_action_parameter_search        search;
    map_action_parameter_reference     parameter;
    constexpr int32_t                  maximum_listed = 400;
    int16_t                            identifiers[maximum_listed];
    begin_map_action_parameter_search(&search, action_index, map_action_search_returns_links,
                                      NONE_TAG, -1);
    // The munger can delete itself, for instance by listing itself under 'adel'. Its identifier is
    // therefore compared before each step of the search and before each target.
    while (get_map_action_identifier(action_index) == own &&
           next_map_action_parameter(&search, &parameter)) {
        if (parameter.type != map_action_parameter_action_identifier)
            continue;
        const int32_t count = parameter.count < maximum_listed ? parameter.count : maximum_listed;
        // The list is copied out because acting on one target may move the data from which the
        // next would be read. Entries past 400 are not used.
        std::memcpy(identifiers, get_map_action_parameter_data(&parameter),
                    size_t(count) * sizeof identifiers[0]);
        const munger_field* field = find_munger_field(parameter.name);
        for (int32_t n = 0; n < count && get_map_action_identifier(action_index) == own; n++) {
            const int16_t target = find_map_action_by_identifier(uint16_t(identifiers[n]));
            if (target == -1)
                continue;
            // Tested after the lookup of the target, so a bad name is reported for each listed
            // action that exists, and not at all when none does.
            if (!field) {
                map_action_debug_warning("bad munger field name %s", tag_to_string(parameter.name));
                continue;
            }
            if (field->kind >= munger_deactivate_action) {
                apply_munger_action(field->kind, target);
                continue;
            }
            // The following parameter goes to the first existing action only.
            map_action_parameter_reference applied;
            // Taking the parameter from the same search moves the outer loop past it, so it is not
            // read as a munger field in its own right.
            if (next_map_action_parameter(&search, &applied))
                apply_munger_parameter(field->kind, target, &applied);
            break;
        }
    }
    return 0;
}

// ---- 'ngty' ----

static const team_result_row* testing_team_rows = nullptr;
// Read only while testing_team_rows is not null.
static int16_t                testing_team_row_count = 0;

// Only the pointer is kept, so the rows have to stay alive until another call replaces them or
// passes null.
void set_team_results_for_testing(const team_result_row* rows, int16_t count)
{
    testing_team_rows = rows;
    testing_team_row_count = count;
}

// A team read from map data as 32 bits; one past 16 bits is no team rather
// than the team its low bits name.
static int16_t team_from_parameter(int32_t team)
{
    // 65537 cut to 16 bits would name team 1; here it gives -1.
    return team >= INT16_MIN && team <= INT16_MAX ? int16_t(team) : int16_t{-1};
}

static bool team_leads(int16_t team, int32_t score, bool ties)
{
    // The rows and their number have to come from the same source, so both choices hang on the
    // same pointer.
    const team_result_row* rows = testing_team_rows ? testing_team_rows : get_team_results();
    const int16_t          count = testing_team_rows ? testing_team_row_count : get_team_count();
    // Only rows of rank 0 matter. If teams 1 and 2 share rank 0 with 50 points each, asking for
    // team 1 with a score of 40 passes with ties allowed and fails without. A team of another rank
    // or without a row fails, and so does a null table.
    bool                   passed = false;
    for (int16_t n = 0; rows && n < count; n++) {
        if (rows[n].rank != 0)
            continue;
        if (rows[n].team == team)
            passed = rows[n].score >= score;
        else if (!ties)
            return false;
    }
    return passed;
}

int16_t net_game_type_action_proc(int16_t action_index)
{
    const game_data*  game = current_game_data;
    constexpr int32_t maximum_types = 10;
    int32_t           types[maximum_types];
    const int32_t     type_count = get_map_action_parameter_elements(
        action_index, 'type', map_action_parameter_integer, types, maximum_types);
    // Without 'type' every game type passes; otherwise one match in the list is enough.
    bool passed = type_count == 0;
    for (int32_t n = 0; n < type_count; n++)
        passed = passed || types[n] == game->game_type;

    int32_t team;
    if (passed && get_map_action_parameter_long(action_index, 'team', map_action_parameter_integer,
                                                &team, 0)) {
        // Without 'scor' the leading team still needs a score of at least 0.
        int32_t score = 0;
        get_map_action_parameter_long(action_index, 'scor', map_action_parameter_integer, &score, 0);
        passed = team_leads(team_from_parameter(team), score, map_action_flag_present(action_index, 'ties'));
    }
    int32_t version;
    // 'patc' is a minimum: an equal or higher rules version passes.
    if (passed && get_map_action_parameter_long(action_index, 'patc', map_action_parameter_integer,
                                                &version, 0))
        passed = get_game_rules_version() >= version;
    return passed ? int16_t{map_action_status_succeeded} : int16_t{0};
}

// ---- 'plan' ----

int16_t game_phase_action_proc(int16_t action_index)
{
    const game_data* game = current_game_data;
    bool             passed = true;
    // Each flag adds a condition and all have to hold, so an action without any passes. 'plan' is
    // the reverse of the other two: it passes when the game is not in the planning state, while
    // they pass when it is in theirs.
    if (map_action_flag_present(action_index, 'plan'))
        passed = passed && game->end_state != end_state_planning;
    if (map_action_flag_present(action_index, 'deth'))
        passed = passed && game->end_state == end_state_pre_end;
    if (map_action_flag_present(action_index, 'over'))
        passed = passed && game->end_state == end_state_over;
    // Passes when at most this many seconds are left, at 30 ticks a second: 60 passes once the
    // countdown is 1800 or less.
    int32_t seconds;
    // Seconds from map data, multiplied without wrapping.
    if (get_map_action_parameter_long(action_index, 'time', map_action_parameter_integer, &seconds, 0))
        passed = passed && int64_t(game->countdown) <= int64_t(seconds) * 30;
    return passed ? int16_t{map_action_status_succeeded} : int16_t{0};
}

// ---- 'plyc' ----

// The comparisons of a count: '=', '<' and '>' after the prefix's three
// letters; true when every one given holds.
static bool count_passes(int16_t action_index, const char* prefix, int32_t count)
{
    static const char operators[] = {'=', '<', '>'};
    // The prefix "pc_" leads to the names 'pc_=', 'pc_<' and 'pc_>'. With 'pc_>' 2 and 'pc_<' 6,
    // the counts 3 to 5 pass. An absent comparison is skipped.
    bool              passed = true;
    for (char comparison : operators) {
        const char name[5] = {prefix[0], prefix[1], prefix[2], comparison, 0};
        int32_t    value;
        if (!get_map_action_parameter_long(action_index, string_to_tag(name),
                                           map_action_parameter_integer, &value, 0))
            continue;
        passed = passed && (comparison == '='   ? count == value
                            : comparison == '<' ? count < value
                                                : count > value);
    }
    return passed;
}

static int32_t count_human_players()
{
    int32_t humans = 0;
    // A slot without player data is not counted, nor is a player run by the computer.
    for (int16_t player = 0; player < get_player_count(); player++)
        if (get_player_data(player) && !is_player_computer_controlled(player))
            humans++;
    return humans;
}

int16_t player_count_action_proc(int16_t action_index)
{
    // The players are counted only once the team tests passed.
    const bool passed = count_passes(action_index, "tc_", get_team_count()) &&
                        count_passes(action_index, "pc_", count_human_players());
    return passed ? int16_t{map_action_status_succeeded} : int16_t{0};
}

// ---- 'goal' ----

int16_t team_goal_action_proc(int16_t action_index)
{
    constexpr int32_t maximum_points = 64;
    world_point2d     points[maximum_points];
    int32_t           team;
    // Without a team or without points the goal area is left as it was. A team number beyond 16
    // bits is passed on as -1, and the status is 0 even when the area was set.
    if (get_map_action_parameter_long(action_index, 'team', map_action_parameter_integer, &team, 0)) {
        const int32_t count = get_map_action_parameter_elements(
            action_index, 'poly', map_action_parameter_world_point2d, points, maximum_points);
        if (count > 0)
            set_team_goal_area(team_from_parameter(team), int16_t(count), points);
    }
    return 0;
}
