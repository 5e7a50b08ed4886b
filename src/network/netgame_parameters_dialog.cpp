/*
 * Lets the host edit a network game's settings in one modal dialog and choose required plug-ins in
 * another. A run works on a private copy in the static `editing`: the controls are filled from it,
 * most hits read them all back into it, and only OK writes it to the caller's description, so
 * cancelling changes nothing there. Controls that depend on the map, teams, planning or
 * cooperative boxes are refreshed before that reading, which looks at some active states. The
 * chooser moves plug-ins between two lists and encodes the required one into its caller's buffer
 * on OK. Both dialogs keep their state in statics, so neither can be run inside itself.
 */
#include "network/netgame_parameters_dialog.h"

#include "base/errors.h"
#include "base/machine.h"
#include "base/string_functions.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/controls/value_controls.h"
#include "interface/dialogs.h"
#include "interface/entry_points.h"
#include "interface/network_game_lists.h"
#include "network/network_game_description.h"
#include "online/metaserver_lobby.h"
#include "shapes/collections.h"
#include "tags/tag_file_opening.h"
#include "world/mesh.h"

#include <cstdio>
#include <cstring>

// Control ids of 'nepd'. Controls 12, 19, 26 and 31 to 33 have no name here and appear below as
// plain numbers.
enum : int16_t
{
    parameters_ok = 1,
    parameters_cancel = 2,
    parameters_game_info = 3,
    parameters_game_name = 5,
    parameters_password_label = 6,
    parameters_password = 7,
    parameters_choose_teams = 8,
    parameters_time_label = 9,
    parameters_team_size_label = 10,
    parameters_time_limit = 11,
    parameters_maps = 14,
    parameters_planning_label = 15,
    parameters_game_types = 16,
    parameters_difficulty = 18,
    parameters_limit_team_size = 24,
    parameters_team_size = 25,
    parameters_planning = 27,
    parameters_planning_time = 28,
    parameters_player_limit_label = 29,
    parameters_player_limit = 30,
    parameters_plugins = 34,
    parameters_option_20 = 20,
    parameters_option_21 = 21,
    parameters_cooperative = 22,
    parameters_option_35 = 35
};

// Two separate flag words share this enum: the flag_ values belong to a game's game_flags, the
// map_ values to the selected map's entry point flags. That is why 0x40000 can appear twice;
// testing one kind against the other word would compile and give a wrong answer.
enum : uint32_t
{
    flag_choose_teams = 0x2,
    // Has no box in the dialog, so confirm_parameters carries it over from the caller's
    // description.
    flag_caller_kept = 0x40,
    flag_always = 0x4,
    flag_cooperative = 0x80,
    flag_rules_version_3 = 0x40000,
    flag_option_35 = 0x100000,
    map_allows_option_20 = 0x20000,
    map_allows_option_21 = 0x40000,
    map_game_types = 0xFFFFC804
};

// Written as the game type whenever the cooperative box is checked; the game type list is inactive
// then and is not read.
static constexpr int16_t cooperative_game_type = 13;
// These limits are in ticks, as the formatter of the time controls shows. The restricted minimum
// replaces the ordinary one when the dialog opens in a restricted room.
static constexpr int32_t shortest_time_limit = 1800;
static constexpr int32_t shortest_restricted_time_limit = 10800;
static constexpr int32_t longest_time_limit = 162000;

// The eight option boxes and the game flag each stands for.
static const struct
{
    int16_t  control;
    uint32_t flag;
} option_boxes[] = {{parameters_choose_teams, flag_choose_teams},
                    {parameters_option_20, 0x10},
                    {parameters_option_21, 0x20},
                    {parameters_cooperative, flag_cooperative},
                    {31, 0x2000},
                    {32, 0x4000},
                    {33, 0x10000},
                    {parameters_option_35, flag_option_35}};

// The last row of each table starts with the top of its control's range, 162000 here and 18000 for
// the planning time. Change the range and the table together, and also the row count of 3 passed
// with each table.
static const number_step time_limit_steps[] = {{18000, 1800}, {36000, 3600}, {162000, 9000}};
static const number_step planning_time_steps[] = {{1800, 450}, {9000, 900}, {18000, 1800}};

// What one run of 'nepd' works on.
struct parameters_dialog_state
{
    // Takes every edit until OK. The caller's description is not written before
    // confirm_parameters.
    network_game_description copy;
    // Set once per run, before the controls are filled, because it decides the shortest time limit
    // and whether the cooperative box and box 35 are offered.
    bool                     restricted;
    // Kept so that the plug-in chooser can call the same procedure while it is open; may be null.
    netgame_idle_procedure   idle;
};

static parameters_dialog_state editing;

static void set_active(dialog_record* dialog, std::initializer_list<int16_t> ids, bool active)
{
    for (int16_t id : ids)
        set_dialog_control_active(dialog, id, active);
}

static uint32_t selected_map_flags(dialog_record* dialog)
{
    return get_selected_entry_point_flags(dialog, parameters_maps);
}

// Rebuilds the game type list for the selected map. A negative wanted means keep the present
// choice; zero or more asks for that type. If the map does not offer it, or nothing was selected,
// the first row is taken.
static void fill_game_types(dialog_record* dialog, int32_t wanted)
{
    // Must be read before the list is cleared, or the present choice would be lost.
    const int32_t kept = wanted >= 0 ? wanted : get_selected_string_list_id(dialog, parameters_game_types);
    clear_list(dialog, parameters_game_types);
    fill_string_list_control(dialog, parameters_game_types, 'innn',
                             selected_map_flags(dialog) & map_game_types, false);
    if (kept < 0 || !select_string_list_id(dialog, parameters_game_types, kept))
        select_first_string_list_item(dialog, parameters_game_types);
}

// Box 20 needs the map's leave and the planning time; box 21 the map's.
static void refresh_option_boxes(dialog_record* dialog)
{
    const uint32_t flags = selected_map_flags(dialog);
    // Both conditions are needed: a map with flag 0x20000 still leaves box 20 inactive while the
    // planning box is unchecked, so a change of either one has to come through here.
    set_dialog_control_active(dialog, parameters_option_20,
                              (flags & map_allows_option_20) &&
                                  get_checkbox_state(dialog, parameters_planning));
    set_dialog_control_active(dialog, parameters_option_21, flags & map_allows_option_21);
}

// Brings everything that depends on the selected map into line with it. Call it after the map list
// is filled or its selection changes, since it asks the list for the map's flags and tag.
static void refresh_map_controls(dialog_record* dialog)
{
    fill_game_types(dialog, -1);
    refresh_option_boxes(dialog);
    mesh_header header;
    // The largest team size comes from the team_count in the map's mesh header; a header that
    // cannot be read counts as 0.
    const int32_t largest_team =
        read_mesh_header(get_selected_entry_point_tag(dialog, parameters_maps), &header)
            ? header.team_count
            : 0;
    set_number_range(dialog, parameters_team_size, 2, largest_team, -1);
}

// Cooperative games are offered the single-player scenarios, others the network ones, so switching
// the box means refilling the list. The game type list goes inactive because a cooperative game
// has a fixed type.
static void fill_parameters_map_list(dialog_record* dialog, bool cooperative, tag map)
{
    set_dialog_control_active(dialog, parameters_game_types, !cooperative);
    clear_list(dialog, parameters_maps);
    fill_entry_point_list(dialog, parameters_maps, cooperative ? scenario_single_player : scenario_network_kinds,
                          map, false);
}

// Settles which controls are active under the cooperative box. When it is checked, the team, time
// and planning controls go inactive; otherwise they come back, and the dependent ones are decided
// again from their own boxes. With teams checked and the size limit unchecked, for example, box 24
// is active but the team size and its label are not.
static void apply_cooperative_rule(dialog_record* dialog)
{
    if (get_checkbox_state(dialog, parameters_cooperative)) {
        set_active(dialog,
                   {parameters_planning_label, parameters_time_label, parameters_time_limit, 31,
                    parameters_option_20, parameters_planning, parameters_planning_time,
                    parameters_choose_teams, parameters_limit_team_size, parameters_team_size,
                    parameters_team_size_label, parameters_option_35},
                   false);
        set_checkbox_state(dialog, parameters_option_35, false);
        // The copy is cleared along with the box because, on opening, the game info is drawn from
        // the copy before any reading of the controls.
        editing.copy.parameters.game_flags &= ~flag_option_35;
        return;
    }
    set_active(dialog,
               {parameters_planning_label, parameters_time_label, parameters_time_limit, 31,
                parameters_planning, parameters_choose_teams, parameters_option_35},
               true);
    // Box 20 is not in the list above: it depends on the map and the planning box as well, so it
    // is decided here.
    refresh_option_boxes(dialog);
    const bool teams = get_checkbox_state(dialog, parameters_choose_teams);
    set_dialog_control_active(dialog, parameters_planning_time,
                              get_checkbox_state(dialog, parameters_planning));
    set_dialog_control_active(dialog, parameters_limit_team_size, teams);
    const bool sized = teams && get_checkbox_state(dialog, parameters_limit_team_size);
    set_active(dialog, {parameters_team_size, parameters_team_size_label}, sized);
}

// Brings a stored limit into the range of the control. The -1 that a cooperative game stores opens
// as 1800, or as 10800 in a restricted room, and 200000 opens as 162000.
static int32_t opening_time_limit(int32_t stored, bool restricted)
{
    const int32_t shortest = restricted ? shortest_restricted_time_limit : shortest_time_limit;
    if (stored < shortest)
        return shortest;
    return stored > longest_time_limit ? longest_time_limit : stored;
}

// Fills the controls from the copy in order of dependence: the planning box before box 20 is
// decided, the map list before anything that asks for the selected map, and the cooperative rule
// last, since it overrides active states set earlier.
static void fill_parameters_dialog(dialog_record* dialog)
{
    const new_game_parameters& parameters = editing.copy.parameters;
    set_checkbox_state(dialog, parameters_planning, parameters.planning_time != 0);
    set_number_steps(dialog, parameters_planning_time, 3, planning_time_steps);
    set_number_formatter(dialog, parameters_planning_time, format_ticks_as_minutes_seconds);
    set_number_range(dialog, parameters_planning_time, 450, 18000, parameters.planning_time);
    set_number_steps(dialog, parameters_time_limit, 3, time_limit_steps);
    set_number_formatter(dialog, parameters_time_limit, format_ticks_as_minutes_seconds);
    set_number_range(dialog, parameters_time_limit,
                     editing.restricted ? shortest_restricted_time_limit : shortest_time_limit,
                     longest_time_limit, opening_time_limit(parameters.time_limit, editing.restricted));
    set_number_range(dialog, parameters_player_limit, 1, 16, parameters.player_limit);
    // A team limit of -1 means no limit; read_parameters_dialog writes the same value when the box
    // is off.
    set_checkbox_state(dialog, parameters_limit_team_size, parameters.team_limit != -1);
    for (const auto& box : option_boxes)
        set_checkbox_state(dialog, box.control, (parameters.game_flags & box.flag) == box.flag);
    fill_parameters_map_list(dialog, parameters.game_flags & flag_cooperative, parameters.map);
    refresh_map_controls(dialog);
    // Comes after refresh_map_controls, which took the upper bound from the map; this call passes
    // -1 in its place and supplies the stored team limit.
    set_number_range(dialog, parameters_team_size, 2, -1, parameters.team_limit);
    // A second filling, now asking for the stored type; the one inside refresh_map_controls could
    // only keep what the list had selected.
    fill_game_types(dialog, parameters.game_type);
    fill_string_list_control(dialog, parameters_difficulty, 'indl', 0, true);
    select_string_list_id(dialog, parameters_difficulty, parameters.difficulty);
    apply_cooperative_rule(dialog);
}

// Rebuilds the copy from the controls and redraws the game info. It runs after most hits and once
// more on OK, and relies on the active states being up to date.
static void read_parameters_dialog(dialog_record* dialog)
{
    network_game_description& game = editing.copy;
    new_game_parameters&      parameters = game.parameters;
    get_edit_text(dialog, parameters_game_name, game.game_name, sizeof game.game_name);
    get_edit_text(dialog, parameters_password, game.password, sizeof game.password);
    // Each reading takes a new seed, so the seed of the game is the one from the reading on OK.
    parameters.random_seed = machine_tick_count();
    // Starts from zero, so a flag without a box does not survive a reading; those that must be
    // kept are added again here or in confirm_parameters.
    uint32_t flags = 0;
    for (const auto& box : option_boxes)
        if (get_checkbox_state(dialog, box.control))
            flags |= box.flag;
    // A box can be inactive and still checked, for instance box 21 after a change to a map that
    // does not allow it. These three tests keep such a leftover check out of the game flags.
    if (!dialog_control_is_active(dialog, parameters_option_21))
        flags &= ~0x20u;
    if (!dialog_control_is_active(dialog, parameters_option_20))
        flags &= ~0x10u;
    if (!dialog_control_is_active(dialog, parameters_option_35))
        flags &= ~flag_option_35;
    parameters.game_flags = flags | flag_rules_version_3;
    // Both boxes must be checked for a limit to count, because the limit box keeps its check when
    // teams are switched off.
    parameters.team_limit = get_checkbox_state(dialog, parameters_choose_teams) &&
                                    get_checkbox_state(dialog, parameters_limit_team_size)
                                ? static_cast<int16_t>(get_number_value(dialog, parameters_team_size))
                                : -1;
    parameters.player_limit = static_cast<int16_t>(get_number_value(dialog, parameters_player_limit));
    // With no row selected the id is negative and difficulty 2 is used.
    const int32_t difficulty = get_selected_string_list_id(dialog, parameters_difficulty);
    parameters.difficulty = static_cast<int16_t>(difficulty < 0 ? 2 : difficulty);
    // With no map selected the copy keeps the map it had.
    const tag map = get_selected_entry_point_tag(dialog, parameters_maps);
    if (map != static_cast<tag>(-1))
        parameters.map = map;
    // These two values stand for a cooperative game, whose time and planning controls are
    // inactive. Other games overwrite the time limit, and the planning time when its box is
    // checked.
    parameters.planning_time = 0;
    parameters.time_limit = -1;
    if (flags & flag_cooperative) {
        parameters.game_type = cooperative_game_type;
    } else {
        parameters.game_type =
            static_cast<int16_t>(get_selected_string_list_id(dialog, parameters_game_types));
        parameters.time_limit = get_number_value(dialog, parameters_time_limit);
        if (get_checkbox_state(dialog, parameters_planning))
            parameters.planning_time = get_number_value(dialog, parameters_planning_time);
    }
    // The builder writes into game while its arguments are read from a game description, so they
    // have to come from a separate copy.
    const network_game_description edited = game;
    build_network_game_description(&game, edited.game_name, edited.password, &edited.parameters,
                                   edited.port, edited.flags, edited.player_count);
    // The builder has no argument for these three fields, so they are put back by hand. A new
    // field it does not take would need the same treatment.
    game.online_value = edited.online_value;
    game.data_signature = edited.data_signature;
    game.lobby_value = edited.lobby_value;
    set_game_info(dialog, parameters_game_info, &game, -1);
}

// The required plug-ins that are not map plug-ins, and the selected map's
// own plug-in.
static void settle_required_plugins(dialog_record* dialog, new_game_parameters* parameters)
{
    int16_t rows[maximum_required_plugin_count + 1];
    int32_t count = 0;
    int32_t kept = 0;
    // An empty list, a count out of range or a failed decoding leaves kept at 0, and the list is
    // then built from the map's plug-in alone.
    if (parameters->required_plugin_count > 0 &&
        parameters->required_plugin_count <= maximum_required_plugin_count &&
        decode_required_plugins(rows, &count, parameters->required_plugin_list,
                                required_plugin_list_size, nullptr, 0)) {
        for (int32_t n = 0; n < count; n++) {
            plugin_info info;
            if (get_plugin_info(rows[n], &info) && !info.has_entry_points)
                rows[kept++] = rows[n];
        }
    }
    // Plug-ins with entry points were dropped above, so one that holds the selected map is listed
    // once even if it was already required. A negative number means no plug-in to add.
    const int16_t map_plugin = get_selected_entry_point_plugin(dialog, parameters_maps);
    if (map_plugin >= 0 && kept < maximum_required_plugin_count)
        rows[kept++] = map_plugin;
    const int32_t length = encode_required_plugins(rows, kept, parameters->required_plugin_list);
    // A failed encoding sets the count to 0, so that it does not announce plug-ins the list may
    // not hold.
    parameters->required_plugin_count = static_cast<int16_t>(length < 0 ? 0 : kept);
}

// Completes the copy and hands it to the caller. The controls must have been read just before, as
// the plug-ins are settled for the map now selected.
static void confirm_parameters(dialog_record* dialog, network_game_description* description)
{
    new_game_parameters& parameters = editing.copy.parameters;
    // The control's range starts at 1, so a limit of 1 can arrive here and becomes 2.
    if (parameters.player_limit < 2)
        parameters.player_limit = 2;
    if (parameters.player_limit > 16)
        parameters.player_limit = 16;
    settle_required_plugins(dialog, &parameters);
    // Taken before the assignment overwrites the description. The copy cannot supply this bit,
    // because reading the controls rebuilt its flags without it.
    const uint32_t caller_flags = description->parameters.game_flags & flag_caller_kept;
    *description = editing.copy;
    description->parameters.game_flags |= caller_flags | flag_always | flag_rules_version_3;
}

static void open_parameters_dialog(dialog_record* dialog, int16_t session_kind)
{
    set_dialog_background(dialog, load_collection('ingo'), dialog->background_sequence);
    set_dialog_default_control(dialog, parameters_ok);
    set_dialog_cancel_control(dialog, parameters_cancel);
    set_edit_text(dialog, parameters_game_name, editing.copy.game_name);
    select_edit_text(dialog, parameters_game_name, 0, 0x7FFF);
    set_dialog_focus(dialog, parameters_game_name);
    set_edit_text(dialog, parameters_password, editing.copy.password);
    // Has to precede fill_parameters_dialog, which picks the shortest time limit by it.
    editing.restricted = in_restricted_room();
    for (int16_t id : {parameters_cooperative, parameters_option_35})
        set_dialog_control_visible(dialog, id, !editing.restricted);
    // The two boxes are hidden in a restricted room. Clearing their flags before the boxes are
    // filled leaves them unchecked, so later readings do not bring the flags back.
    if (editing.restricted)
        editing.copy.parameters.game_flags &= ~(flag_cooperative | flag_option_35);
    for (int16_t id : {12, 19, 26})
        set_dialog_control_visible(dialog, id, false);
    set_dialog_control_active(dialog, parameters_plugins, false);
    fill_parameters_dialog(dialog);
    set_game_info(dialog, parameters_game_info, &editing.copy, -1);
    // The controls are hidden but stay filled, and read_parameters_dialog still reads the password
    // and the player limit from them.
    if (session_kind == ten_launch_session_kind)
        for (int16_t id : {parameters_password_label, parameters_password,
                           parameters_player_limit_label, parameters_player_limit})
            set_dialog_control_visible(dialog, id, false);
}

// One event; false when the dialog ends.
static bool handle_parameters_hit(dialog_record* dialog, int16_t hit)
{
    switch (hit) {
    // OK is available only while the name has a visible character.
    case parameters_game_name: {
        char name[32];
        get_edit_text(dialog, parameters_game_name, name, sizeof name);
        set_dialog_control_active(dialog, parameters_ok, name_has_visible_character(name));
        break;
    }
    // The limit box follows the teams box, and the fall-through then decides the team size, which
    // depends on both.
    case parameters_choose_teams:
        set_dialog_control_active(dialog, parameters_limit_team_size,
                                  get_checkbox_state(dialog, parameters_choose_teams));
        [[fallthrough]];
    case parameters_limit_team_size: {
        const bool sized = get_checkbox_state(dialog, parameters_choose_teams) &&
                           get_checkbox_state(dialog, parameters_limit_team_size);
        set_active(dialog, {parameters_team_size, parameters_team_size_label}, sized);
        break;
    }
    case parameters_maps:
        refresh_map_controls(dialog);
        break;
    case parameters_cooperative:
        // The selected map is fetched as an argument, thus before the function clears the list it
        // comes from.
        fill_parameters_map_list(dialog, get_checkbox_state(dialog, parameters_cooperative),
                                 get_selected_entry_point_tag(dialog, parameters_maps));
        refresh_map_controls(dialog);
        apply_cooperative_rule(dialog);
        break;
    case parameters_planning:
        // Box 20 depends on the planning box, so the map's controls are refreshed here although
        // the map is the same; the game type stays as selected.
        refresh_map_controls(dialog);
        set_dialog_control_active(dialog, parameters_planning_time,
                                  get_checkbox_state(dialog, parameters_planning));
        break;
    case parameters_plugins:
        // The chooser edits the list and count in the copy directly, so this case returns without
        // reading the controls. Cancelling the parameters dialog still discards the new list.
        choose_plugins_dialog(editing.copy.parameters.required_plugin_list,
                              &editing.copy.parameters.required_plugin_count, editing.idle);
        invalidate_dialog(dialog);
        return true;
    default:
        break;
    }
    read_parameters_dialog(dialog);
    return true;
}

// Returns true only after OK. On cancel, or when the dialog or its cancel button is missing, it
// returns false and leaves the description as it was.
bool run_netgame_parameters_dialog(network_game_description* description, int16_t session_kind,
                                   netgame_idle_procedure idle)
{
    dialog_record* dialog = new_dialog('nepd', nullptr, nullptr, 1, dialog_centred);
    if (!dialog)
        return false;
    editing = {};
    editing.copy = *description;
    // Readings of the controls preserve this value, so a confirmed description comes back with it
    // in place of the caller's online_value.
    editing.copy.online_value = 0xFFFFFFFF;
    editing.idle = idle;
    if (editing.copy.parameters.player_limit < 2)
        editing.copy.parameters.player_limit = 2;
    bool confirmed = false;
    // Without its cancel button the dialog could not be left.
    if (find_dialog_control(dialog, parameters_cancel)) {
        open_parameters_dialog(dialog, session_kind);
        for (bool running = true; running;) {
            const int16_t hit = run_modal_dialog();
            if (idle)
                idle();
            if (hit == parameters_ok) {
                // Reads once more so that the confirmed copy matches the controls at the moment of
                // OK, whatever the earlier hits covered.
                read_parameters_dialog(dialog);
                confirm_parameters(dialog, description);
                confirmed = true;
                running = false;
            } else if (hit == parameters_cancel) {
                running = false;
            } else if (hit > 0) {
                running = handle_parameters_hit(dialog, hit);
            }
        }
    }
    dispose_dialog(dialog);
    return confirmed;
}

// ---- The plug-in chooser 'chpl' ----

enum : int16_t
{
    chooser_ok = 1,
    chooser_cancel = 2,
    chooser_available = 4,
    chooser_required = 5,
    chooser_picture = 7,
    chooser_add = 8,
    chooser_remove = 9
};

static constexpr tag      plugin_picture_collection = '##p#';
static constexpr int16_t  add_button_sequence = 17;
static constexpr int16_t  remove_button_sequence = 18;
static const char* const  chooser_source = "vosk_networking/netgame_parameters_dialog";

// The plug-in opened to show its picture and the collection shown.
struct chooser_state
{
    // True from opening a plug-in until close_shown_plugin, even when its picture has already been
    // cleared.
    bool    plugin_open;
    // -1 when no collection is loaded.
    int16_t collection;
};

static chooser_state chooser;

// The control lets go of the picture before its collection is unloaded. Setting the collection to
// -1 makes a second call harmless.
static void clear_plugin_picture(dialog_record* dialog)
{
    set_bitmap_control_picture(dialog, chooser_picture, -1, -1, -1);
    if (chooser.collection != -1)
        unload_collection(chooser.collection);
    chooser.collection = -1;
}

// Undoes show_plugin in reverse order: the collection was loaded while the plug-in was open, so it
// goes first. Does no harm when nothing is shown.
static void close_shown_plugin(dialog_record* dialog)
{
    clear_plugin_picture(dialog);
    if (chooser.plugin_open)
        close_game_plugin();
    chooser.plugin_open = false;
}

// Shows the picture of the plug-in selected in the given list. The previous one is closed first,
// so this dialog holds at most one open; without a selection the present picture stays.
static void show_plugin(dialog_record* dialog, int16_t list)
{
    int16_t plugin = -1;
    if (!get_selected_plugin(dialog, list, &plugin))
        return;
    close_shown_plugin(dialog);
    // The plug-in is opened before the collection is loaded, so that the picture can come from it.
    open_game_plugin(plugin);
    chooser.plugin_open = true;
    chooser.collection = load_collection(plugin_picture_collection);
    set_bitmap_control_picture(dialog, chooser_picture, chooser.collection,
                               chooser.collection == -1 ? -1 : 0, 0);
}

// Moves the selected plug-in from one list to the other; false after
// printing what failed.
static bool move_plugin(dialog_record* dialog, int16_t from, int16_t to)
{
    int16_t plugin = -1;
    if (!get_selected_plugin(dialog, from, &plugin))
        return true;
    const bool adding = to == chooser_required;
    if (!remove_plugin_list_entry(dialog, from, plugin)) {
        print_warning(adding ? "%s:%d - could not remove plugin from inactive list"
                             : "%s:%d - could not remove plugin from active list",
                      chooser_source, __LINE__);
        return false;
    }
    if (!add_plugin_list_entry(dialog, to, plugin)) {
        print_warning(adding ? "%s:%d - could not add plugin to active list"
                             : "%s:%d - could not add plugin to inactive list",
                      chooser_source, __LINE__);
        return false;
    }
    // Only the picture goes; the plug-in itself stays open until another is shown or the dialog
    // ends.
    clear_plugin_picture(dialog);
    return true;
}

// Edits the encoded list and its count in the caller's memory, and writes both only on OK. The
// list must have room for required_plugin_list_size bytes, since that much may be read from it.
void choose_plugins_dialog(uint8_t* required_list, int16_t* required_count, netgame_idle_procedure idle)
{
    dialog_record* dialog = new_dialog('chpl', nullptr, nullptr, 1, dialog_centred);
    if (!dialog || !find_dialog_control(dialog, chooser_cancel)) {
        print_warning("%s:%d - could not create choose plugins dialog", chooser_source, __LINE__);
        if (dialog)
            dispose_dialog(dialog);
        return;
    }
    chooser = {false, -1};
    set_dialog_background(dialog, load_collection('insp'), dialog->background_sequence);
    set_dialog_default_control(dialog, chooser_ok);
    set_dialog_cancel_control(dialog, chooser_cancel);
    // A count no list can hold is refused before anything is decoded.
    const bool readable = *required_count >= 0 && *required_count <= maximum_required_plugin_count;
    // A count of 0 and an unreadable one such as -3 both give length 0, so the lists are filled as
    // if nothing were required.
    const int32_t length = readable && *required_count ? required_plugin_list_size : 0;
    // Both lists are filled from the same encoded data; the last argument tells the available
    // plug-ins from the required ones.
    fill_plugin_list(dialog, chooser_available, required_list, length, 1);
    fill_plugin_list(dialog, chooser_required, required_list, length, 0);
    // Ties a double click in either list to the button that moves a plug-in out of it.
    set_list_double_click_control(dialog, chooser_available, chooser_add);
    set_list_double_click_control(dialog, chooser_required, chooser_remove);
    const int16_t art = load_collection(dialog_art_collection);
    set_button_picture(dialog, chooser_add, art, add_button_sequence);
    set_button_picture(dialog, chooser_remove, art, remove_button_sequence);
    for (bool running = true; running;) {
        const int16_t hit = run_modal_dialog();
        if (idle)
            idle();
        switch (hit) {
        case chooser_ok:
            *required_count = encode_plugin_list(dialog, chooser_required, required_list);
            running = false;
            break;
        case chooser_cancel:
            running = false;
            break;
        case chooser_available:
        case chooser_required:
            show_plugin(dialog, hit);
            break;
        case chooser_add:
            running = move_plugin(dialog, chooser_available, chooser_required);
            break;
        case chooser_remove:
            running = move_plugin(dialog, chooser_required, chooser_available);
            break;
        default:
            break;
        }
    }
    // Every way out closes the shown plug-in and its picture.
    close_shown_plugin(dialog);
    dispose_dialog(dialog);
}
