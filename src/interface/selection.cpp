/*
 * Turns input snapshots into a selection of units and into orders for them.
 * handle_battlefield_input offers each snapshot to the entry line, the deselect key, the double
 * click and then handle_buttons, where globals->state carries a mouse gesture from press through
 * drag_update to release. Orders go out through the issue functions, and after_order then resets
 * the mode and blinks the marks. The module works on one block, globals, which
 * initialize_selection allocates and initialize_selection_for_new_map makes ready. The lists hold
 * unit slots, so remove_unit_from_groups must strike a unit before its slot is reused.
 */
#include "interface/selection.h"

#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "base/heap_sort.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "game/players.h"
#include "interface/game_menu.h"
#include "interface/input_controller_linux.h"
#include "interface/interface.h"
#include "interface/interface_messages.h"
#include "interface/keyboard_configurations.h"
#include "interface/overhead_map.h"
#include "interface/tips_dialog.h"
#include "render/object_rendering.h"
#include "render/observer.h"
#include "render/picking.h"
#include "tags/string_lists.h"
#include "units/command_execution.h"
#include "units/formations.h"
#include "units/monster_commands.h"
#include "units/monster_definitions.h"
#include "units/monster_visibility.h"
#include "units/monsters.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/objects.h"

static const char* const selection_source = "selection";

// The marks the renderer draws from a unit object's flags.
constexpr uint32_t selected_mark = object_flag_bars_drawn;        // 0x00010000
constexpr uint32_t target_mark = object_flag_selection_drawn;     // 0x40000000
constexpr uint32_t highlight_mark = object_flag_faint_bars;       // 0x80000000
constexpr uint32_t all_marks = selected_mark | target_mark | highlight_mark;

// Unit definitions that never join a list: class 5 and flag 0x80000.
constexpr int16_t  unlisted_monster_class = 5;
constexpr uint32_t monster_definition_unlisted = 0x80000;
constexpr int16_t  number_of_monster_classes = 7;

// The unit status word bits that make any click on the unit an attack.
constexpr uint16_t status_always_attacked = 0x4000;
constexpr uint16_t status_attacked_in_type_11 = 0x0800;
constexpr uint16_t status_attacked_in_type_12 = 0x2000;

constexpr int32_t pass_a_flags = pick_objects | pick_solid_objects_only | pick_with_slop |
                                 pick_model_surface_points | pick_landscape_points; // 0x1ac
constexpr int32_t ground_and_surface_flags = pick_model_surface_points | pick_landscape_points;
constexpr int32_t pass_b_flags = pick_objects | ground_and_surface_flags; // 0x1a0

// Counted in snapshots: marks switched off by an order in snapshot 100 come back in snapshot 107,
// because restore_blinked_marks counts the 7 down at the start of each later one.
constexpr int16_t after_order_blink = 7;
// Counted down at the end of the same snapshot that gives the order, so marks set in snapshot 100
// go in snapshot 106.
constexpr int16_t target_mark_snapshots = 7;
// The counter must fall below 0 before the mode ends: from 7, eight snapshots with the key up
// bring it to -1 and the ninth leaves the mode.
constexpr int16_t mode_linger_snapshots = 7;
constexpr int32_t hover_interval_milliseconds = 250;
constexpr int16_t double_click_distance = 7;
// A second click at tick 109 after a press at tick 100 still counts, one at tick 110 does not.
constexpr int32_t double_click_ticks = 10;
constexpr int32_t group_store_snapshots = 15;
constexpr int32_t group_caption_ticks = 15;
// A click closer than this to a waypoint already placed closes the route instead of adding a
// point.
constexpr int32_t waypoint_radius = 512;
constexpr int32_t cluster_distance = 5120;
constexpr int32_t marker_view_distance = 30719;
// In cells to each side, so 2 scans a square of 5 by 5 cells around each unit and 4 one of 9 by 9.
constexpr int16_t attack_spread_radius = 2;
constexpr int16_t similar_units_radius = 4;
constexpr angle   rotation_step = 4096;

constexpr tag prompt_list_id = 'insm';
constexpr tag caption_list_id = 'insp';

// Ground overlay kinds of the interface collection.
enum : int16_t
{
    marker_final = 0,
    marker_intermediate = 1,
    marker_attack_location = 2,
    marker_forbidden = 4
};

// What the module remembers between snapshots. Zeroing it is part of each setup, but 0 is a valid
// slot, so fields that hold a unit, object or group key are set to -1 after that.
struct selection_globals
{
    // Where the mouse gesture stands. A new press is taken only in selection_idle; selection_done
    // holds until the buttons are up, so one press acts once.
    int16_t        state;
    int16_t        mode;
    int16_t        press_result; // -1 nothing, 0 an attack on a unit, 1 an own unit clicked
    int32_t        alternate_click;
    int16_t        formation;
    int16_t        group_key;
    int32_t        group_hold;
    int16_t        pending_unit;
    int16_t        mode_linger;
    int16_t        mark_blink;
    int16_t        prompt_list;
    int16_t        caption_list;
    // -1 until the mouse has first moved, then the number of snapshots in a row it has stayed
    // nearly still.
    int16_t        still_count;
    // The snapshot that began the gesture. Drag distances, the double click and the shift state of
    // a waypoint click are all measured against it.
    input_snapshot press;
    input_snapshot previous;
    // The press's pick is kept until release, which takes the destination from it and not from
    // where the button came up.
    pick_query     pick;
    unit_list      selection;
    // The selection as it was when the box began; the box's units are worked out anew from it at
    // each snapshot.
    unit_list      drag_base;
    rectangle2d    drag_rect;
    unit_list      groups[number_of_unit_groups];
    int16_t        attack_target;
    int16_t        target_mark_time;
    int16_t        pick_up_object;
    int16_t        pick_up_identifier;
    // The units of the last ordinary attack, kept so that a double click can repeat the order with
    // the same units.
    unit_list      attackers;
    unit_list      targets;
    int16_t        last_clicked_unit;
    int16_t        waypoint_count;
    world_point2d  waypoints[maximum_command_waypoints];
    int16_t        group_cursor;
    int32_t        map_pick;
    int32_t        hover_time;
    // The press's world point (ground, surface or the overhead map's).
    world_point3d  press_point;
    int32_t        press_point_valid;
};

// The hovered object, checked by its identifier too since its slot may be
// reused.
struct hovered_object
{
    int16_t index;
    int16_t identifier;
};

static selection_globals* globals;
static hovered_object     hovered = {-1, -1};

// ---- Units and their definitions ----

static const monster_definition* definition_of(int16_t unit)
{
    const monster_data* monster = get_monster(unit);
    return monster ? get_monster_definition(monster->definition) : nullptr;
}

static object_data* object_of(int16_t unit)
{
    const monster_data* monster = get_monster(unit);
    return monster ? get_object(monster->object) : nullptr;
}

// A unit without a definition counts as unlisted too, so the number of an empty slot can't enter a
// list through add_to_list.
static bool is_unlisted(int16_t unit)
{
    const monster_definition* definition = definition_of(unit);
    return !definition || definition->monster_class == unlisted_monster_class ||
           (definition->flags & monster_definition_unlisted);
}

static void set_object_mark(int16_t unit, uint32_t mark, bool on)
{
    if (object_data* object = object_of(unit))
        object->flags = on ? object->flags | mark : object->flags & ~mark;
}

static bool is_local_game_of_type(int16_t type)
{
    return current_game_data && current_game_data->game_type == type;
}

static bool is_network_game()
{
    return current_game_data && current_game_data->game_mode == game_mode_network;
}

static bool is_replay()
{
    return current_game_data && current_game_data->game_mode == game_mode_replay;
}

static uint32_t game_flags()
{
    return current_game_data ? current_game_data->game_flags : 0;
}

// ---- Lists ----

static int16_t find_in_list(const unit_list* list, int16_t unit)
{
    for (int16_t n = 0; n < list->count; n++)
        if (list->units[n] == unit)
            return n;
    return -1;
}

static bool list_contains(const unit_list* list, int16_t unit)
{
    return find_in_list(list, unit) != -1;
}

// Called when the selection is edited and whenever a mode is asked for, so collected waypoints
// belong to one unbroken choice of units. Markers stamped by a given order stay; the unstamped
// ones of a route being built go.
static void clear_waypoints()
{
    globals->waypoint_count = 0;
    mark_render_overlays(render_overlays_clear_unstamped);
}

// Notes the change in any list, but touches the unit's mark and the waypoints only for the
// selection itself, which it recognises by address. Other lists can therefore be edited without an
// effect on screen.
static void note_list_edit(unit_list* list, int16_t unit, bool added)
{
    list->flags |= unit_list_flag_changed;
    if (list != &globals->selection)
        return;
    set_object_mark(unit, selected_mark, added);
    clear_waypoints();
}

// Deletes entry n and closes the gap; no checks.
static void delete_list_entry(unit_list* list, int16_t n)
{
    // For 5 entries and n = 1, entries 2 to 4 move down one place: 5 - 1 - 1 = 3 values.
    std::memmove(&list->units[n], &list->units[n + 1],
                 sizeof(int16_t) * static_cast<size_t>(list->count - n - 1));
    list->count--;
}

// Refuses an unlisted unit, a full list and a unit already there, so lists stay free of duplicates
// and within maximum_selected_units. The result tells the caller whether to play the unit's
// response.
static bool add_to_list(unit_list* list, int16_t unit)
{
    if (is_unlisted(unit) || list->count >= maximum_selected_units || list_contains(list, unit))
        return false;
    list->units[list->count++] = unit;
    note_list_edit(list, unit, true);
    return true;
}

// Refuses unlisted units, as add_to_list does; a unit that must go whatever its kind is taken out
// by forget_unit.
static bool remove_from_list(unit_list* list, int16_t unit)
{
    int16_t n = find_in_list(list, unit);
    if (is_unlisted(unit) || n == -1)
        return false;
    delete_list_entry(list, n);
    note_list_edit(list, unit, false);
    return true;
}

// True when the unit was added.
static bool toggle_in_list(unit_list* list, int16_t unit)
{
    if (list_contains(list, unit)) {
        remove_from_list(list, unit);
        return false;
    }
    return add_to_list(list, unit);
}

// The test before an order: at least one unit, and not a foreign unit selected only to be looked
// at.
static bool selection_takes_orders()
{
    return globals->selection.count > 0 && !(globals->selection.flags & unit_list_flag_foreign);
}

// ---- Deselecting and the after-order step ----

static void deselect_all()
{
    // Empties the list from its end, then sweeps the marks off every slot, which also takes the
    // target and hover marks. The flags are overwritten, so the foreign flag goes too. Leaving the
    // mode at the end also closes the entry line and removes the prompt.
    unit_list* selection = &globals->selection;
    while (selection->count > 0) {
        set_object_mark(selection->units[selection->count - 1], selected_mark, false);
        selection->count--;
    }
    selection->flags = unit_list_flag_changed;
    clear_waypoints();
    for (int16_t unit = 0; unit < get_monster_slot_count(); unit++)
        set_object_mark(unit, all_marks, false);
    // The highlight was just cleared from all units, so the hovered object is forgotten as well;
    // update_hover marks it afresh.
    hovered = {-1, -1};
    set_command_mode(command_mode_none);
}

// The response plays only when the unit was really added; an unlisted unit leaves the selection
// empty.
static void select_alone(int16_t unit)
{
    deselect_all();
    if (add_to_list(&globals->selection, unit))
        play_monster_order_response(&unit, 1, 5);
}

// Ends an order. The mode goes first, which clears the waypoints, so callers must have used them
// by then. Units given away are deselected; otherwise the selected marks go off and
// restore_blinked_marks puts them back a few snapshots later.
static void after_order(bool gave_units_away)
{
    set_command_mode(command_mode_none);
    if (gave_units_away)
        deselect_all();
    for (int16_t n = 0; n < globals->selection.count; n++)
        set_object_mark(globals->selection.units[n], selected_mark, false);
    globals->mark_blink = after_order_blink;
}

static void clear_target_marks()
{
    for (int16_t unit = 0; unit < get_monster_slot_count(); unit++)
        set_object_mark(unit, target_mark, false);
    // A picked-up item is marked too, and is no unit.
    if (globals->pick_up_object != -1)
        if (object_data* item =
                get_object_with_identifier(globals->pick_up_object, globals->pick_up_identifier))
            item->flags &= ~target_mark;
}

// ---- Searching the cells around units ----

typedef bool (*unit_filter)(int16_t unit, int16_t first, void* data);

// Starting from the list's units, scans each listed unit's square of cells
// (clamped to the mesh) and appends the units that pass the filter until 30
// are listed.
static void flood_search(unit_list* list, int16_t radius, unit_filter filter, void* data)
{
    // The list must hold its seed, since the filter compares each candidate with entry 0. Units
    // found are appended to the list being walked, so their surroundings are searched in turn: a
    // row of units 2 cells apart is followed from one end to the other with radius 2, until the
    // list is full.
    const int16_t first = list->units[0];
    for (int16_t n = 0; n < list->count && list->count < maximum_selected_units; n++) {
        const object_data* centre = object_of(list->units[n]);
        if (!centre)
            continue;
        const int32_t cell_x = centre->position.x >> mesh_cell_shift;
        const int32_t cell_y = centre->position.y >> mesh_cell_shift;
        // With a radius of 4, a unit in column 1 scans columns 0 to 5: the left side is clamped at
        // the map's edge.
        const int32_t left = std::max<int32_t>(0, cell_x - radius);
        const int32_t top = std::max<int32_t>(0, cell_y - radius);
        const int32_t right = std::min<int32_t>(get_mesh_width() - 1, cell_x + radius);
        const int32_t bottom = std::min<int32_t>(get_mesh_height_in_cells() - 1, cell_y + radius);
        for (int32_t y = top; y <= bottom; y++)
            for (int32_t x = left; x <= right; x++) {
                const mesh_cell* cell = get_mesh_cell(x, y);
                // Limits the walk along the cell's object chain to maximum_objects steps, so a
                // chain that loops can't hang the game.
                int16_t          guard = 0;
                for (int16_t index = cell ? cell->first_object : -1;
                     index != -1 && guard < maximum_objects; guard++) {
                    const object_data* object = get_object(index);
                    if (!object)
                        break;
                    int16_t unit = object->owner_index;
                    // The unit must point back at this very object, so another object that merely
                    // carries its number is not taken for it. Skipping units already listed is
                    // what lets the outer walk come to an end.
                    if (object->owner_kind == object_owner_unit && !(object->flags & 0x2) &&
                        list->count < maximum_selected_units && get_monster(unit) &&
                        get_monster(unit)->object == index && !list_contains(list, unit) &&
                        filter(unit, first, data))
                        list->units[list->count++] = unit;
                    index = object->next_object;
                }
            }
    }
}

static bool same_unlisted_flag(const monster_definition* a, const monster_definition* b)
{
    return (a->flags & monster_definition_unlisted) == (b->flags & monster_definition_unlisted);
}

// Single click: any owner, a team not allied with the first attacker's,
// the same flag 0x80000 as the target.
static bool passes_single_click_filter(int16_t unit, int16_t first, void* data)
{
    // data is the team of the first attacker, handed over by order_attack, because the filter
    // itself sees only the candidate and the target.
    const int16_t attacker_team = *static_cast<const int16_t*>(data);
    const monster_data* monster = get_monster(unit);
    return !are_teams_allied(attacker_team, monster->team) &&
           same_unlisted_flag(definition_of(unit), definition_of(first));
}

// Double click: the target's team and artwork, the same flag 0x80000.
static bool passes_double_click_filter(int16_t unit, int16_t first, void*)
{
    const monster_definition* kind = definition_of(unit);
    const monster_definition* first_kind = definition_of(first);
    return get_monster(unit)->team == get_monster(first)->team &&
           kind->collection_index == first_kind->collection_index &&
           same_unlisted_flag(kind, first_kind);
}

// Select similar: the same owner and artwork, orderable.
static bool passes_similar_filter(int16_t unit, int16_t first, void*)
{
    const monster_data* monster = get_monster(unit);
    return monster->player == get_monster(first)->player &&
           !(monster->flags & monster_flag_not_orderable) &&
           definition_of(unit)->collection_index == definition_of(first)->collection_index;
}

// ---- Attack orders ----

static int16_t most_common_class(const unit_list* units)
{
    // Ties go to the lower class: with three units each of classes 0 and 2 the result is 0. Units
    // without a class in range are left out, and an empty list gives 0.
    int16_t counts[number_of_monster_classes] = {};
    for (int16_t n = 0; n < units->count; n++)
        if (const monster_definition* kind = definition_of(units->units[n]);
            kind && kind->monster_class >= 0 && kind->monster_class < number_of_monster_classes)
            counts[kind->monster_class]++;
    int16_t best = 0;
    for (int16_t kind = 1; kind < number_of_monster_classes; kind++)
        if (counts[kind] > counts[best])
            best = kind;
    return best;
}

static bool has_class(const unit_list* units, int16_t monster_class)
{
    for (int16_t n = 0; n < units->count; n++)
        if (const monster_definition* kind = definition_of(units->units[n]);
            kind && kind->monster_class == monster_class)
            return true;
    return false;
}

// The attack spreads to neighbours of the target only when more than two units attack; one or two
// all go for the unit clicked. Under the double-click rule spreading takes only units of the
// target's team and artwork, and is dropped when a unit of class 1 is among the attackers.
static void order_attack(const unit_list* attackers, int16_t target, uint16_t flags,
                         bool double_click_rule)
{
    unit_list targets = {1, 0, {target}};
    if (attackers->count > 2 && !(double_click_rule && has_class(attackers, 1))) {
        int16_t attacker_team = get_monster(attackers->units[0])->team;
        flood_search(&targets, attack_spread_radius,
                     double_click_rule ? passes_double_click_filter : passes_single_click_filter,
                     &attacker_team);
    }
    attack_command_data data = {flags};
    issue_attack_command(command_issuer_local_player, &data, attackers->count, attackers->units,
                         targets.count, targets.units);
    globals->target_mark_time = target_mark_snapshots;
    globals->pick_up_object = -1;
    globals->pick_up_identifier = -1;
    globals->targets = targets;
    for (int16_t n = 0; n < targets.count; n++)
        if (!list_contains(&globals->selection, targets.units[n]))
            set_object_mark(targets.units[n], target_mark, true);
}

// ---- Select similar ----

static void select_similar_units(int16_t clicked, bool adding)
{
    // The clicked unit's neighbours of the same owner and artwork join it. Whether any is
    // unselected is worked out before deselect_all, which would make every one of them look
    // unselected.
    if (!get_monster(clicked))
        return;
    unit_list found = {1, 0, {clicked}};
    flood_search(&found, similar_units_radius, passes_similar_filter, nullptr);
    bool some_unselected = false;
    for (int16_t n = 0; n < found.count; n++)
        if (!list_contains(&globals->selection, found.units[n]))
            some_unselected = true;
    if (!adding)
        deselect_all();
    // Everything similar is already selected, so the double click narrows instead: without adding,
    // the cleared selection receives the clicked unit alone; with adding, the toggle takes the
    // clicked unit out.
    if (!some_unselected) {
        toggle_in_list(&globals->selection, clicked);
        return;
    }
    for (int16_t n = 0; n < found.count; n++)
        add_to_list(&globals->selection, found.units[n]);
}

// ---- Markers ----

// The terrain types forbidden to every selected unit.
static uint16_t forbidden_terrain_mask()
{
    // Starts with all 16 bits and keeps those set in each unit's mask: 0x0006 and 0x0003 leave
    // 0x0002, so only terrain type 1 is forbidden to all. An empty selection gives 0 in place of
    // the untouched 0xFFFF.
    uint16_t mask = 0xFFFF;
    for (int16_t n = 0; n < globals->selection.count; n++)
        if (const monster_data* monster = get_monster(globals->selection.units[n]))
            mask &= monster->terrain_mask;
    return globals->selection.count ? mask : 0;
}

static void add_ground_marker(const world_point2d* point, int16_t kind, uint16_t forbidden)
{
    if (!is_mesh_cell_in_grid(point->x >> mesh_cell_shift, point->y >> mesh_cell_shift))
        return;
    // The shift is done before the mask: with forbidden 0x0002, terrain type 1 gives 1 and turns
    // the marker into the forbidden one.
    if (forbidden >> get_terrain_type(point) & 1)
        kind = marker_forbidden;
    render_overlay_position block = {};
    block.position = {point->x, point->y, get_mesh_height(point, mesh_height_surface)};
    add_render_overlay(&block, get_interface_collection(), kind);
}

static void show_destination_markers(const movement_command_data* data, bool final)
{
    // The destinations come from the same data, units and waypoints that the command is issued
    // with, so the markers show each unit's own place at each waypoint.
    movement_destinations destinations;
    compute_movement_destinations(data, get_local_player_index(), globals->selection.units,
                                  globals->selection.count, globals->waypoints,
                                  globals->waypoint_count, &destinations);
    // Every waypoint is shown again: the markers of the points collected so
    // far go first, or they would fill the list twice over.
    mark_render_overlays(render_overlays_clear_unstamped);
    const uint16_t forbidden = forbidden_terrain_mask();
    for (int16_t point = 0; point < globals->waypoint_count; point++)
        for (int16_t n = 0; n < globals->selection.count; n++)
            add_ground_marker(&destinations.points[point][n],
                              final && point == globals->waypoint_count - 1 ? marker_final
                                                                            : marker_intermediate,
                              forbidden);
    // Stamping the final set is what lets it outlive the clearing of unstamped overlays in
    // after_order.
    if (final)
        mark_render_overlays(render_overlays_stamp);
}

// ---- Command modes ----

static bool mode_allowed(int16_t mode)
{
    // A replay allows only the plain mode, which must stay allowed or deselect_all could not reset
    // the mode.
    if (is_replay())
        return mode == command_mode_none;
    switch (mode) {
    case command_mode_none:
    case command_mode_unit_groups:
        return true;
    case command_mode_team_message:
    case command_mode_message_to_all:
        return is_network_game();
    case command_mode_alliance:
        return is_network_game() && !(game_flags() & game_flag_campaign_level);
    default:
        return selection_takes_orders();
    }
}

static void issue_general_order(int16_t kind)
{
    if (!selection_takes_orders())
        return;
    general_command_data data = {0, kind};
    issue_general_command(command_issuer_local_player, &data, globals->selection.count,
                          globals->selection.units);
    after_order(false);
}

// Mode 3: entered (true) when the units' statuses all say aimed; an unaimed
// ability goes at once. The units' prompt list through prompt_list.
static bool enter_special_ability(int16_t* prompt_list)
{
    // Units with status -1 have no say. Statuses 1, -1, 1 agree on 1 and enter the mode; 0 and 0
    // issue the ability at once and return false; 0 and 1 disagree, so nothing happens.
    int16_t agreed = -1;
    for (int16_t n = 0; n < globals->selection.count; n++) {
        int16_t list = -1;
        int16_t status = get_monster_special_ability_status(globals->selection.units[n], &list);
        if (status == -1)
            continue;
        if (agreed != -1 && status != agreed)
            return false;
        agreed = status;
        if (list != -1)
            *prompt_list = list;
    }
    if (agreed == 0)
        issue_general_order(general_command_special_ability);
    return agreed == 1;
}

// n counts the matching players from 0. In a team of players 1, 4 and 6 with 1 local and skipped,
// n = 1 gives player 6; past the last it gives -1.
static int16_t local_team_player(int16_t n, bool skip_local)
{
    const int16_t team = get_local_team_index();
    for (int16_t player = 0; player < get_player_count(); player++) {
        const player_data* data = get_player_data(player);
        if (!data || data->team != team || (skip_local && player == get_local_player_index()))
            continue;
        if (n-- == 0)
            return player;
    }
    return -1;
}

static void give_selection_to(int16_t player)
{
    detach_command_data data = {0, player};
    issue_detach_command(command_issuer_local_player, &data, globals->selection.count,
                         globals->selection.units);
    after_order(player != get_local_player_index());
}

// Mode 7: true when the choice of team-mates is to be shown.
static bool enter_give_units()
{
    // A single unit the local player doesn't own turns the order round: the whole selection is
    // assigned to the local player. Otherwise the size of the team decides: alone, nothing
    // happens; with one mate, the units go to that one at once; with more, the player chooses.
    for (int16_t n = 0; n < globals->selection.count; n++)
        if (!(get_monster_control_flags(globals->selection.units[n]) & monster_control_owned)) {
            give_selection_to(get_local_player_index());
            return false;
        }
    switch (get_team_player_count(get_local_team_index())) {
    case 1:
        return false;
    case 2:
        give_selection_to(local_team_player(0, true));
        return false;
    default:
        return true;
    }
}

static bool team_in_play(int16_t team)
{
    const team_data* data = get_team_data(team);
    return data && data->player_count > 0;
}

static bool enter_alliance()
{
    // Alliances are the captain's to change, only where the game allows it, and only while more
    // than two teams are still playing. Teams that are eliminated don't count.
    const int16_t local_team = get_local_team_index();
    if (!(game_flags() & game_flag_alliances_may_change) || local_team < 0 ||
        get_team_captain(local_team) != get_local_player_index())
        return false;
    int16_t teams = 0;
    for (int16_t team = 0; team < get_team_slot_count(); team++)
        if (team_in_play(team) && !is_team_eliminated(team))
            teams++;
    return teams > 2;
}

void set_command_mode(int16_t mode)
{
    // Each later early return leaves the old mode in place, but the waypoints are gone by then.
    // The enter functions may themselves issue an order, and that order's after_order calls back
    // here with command_mode_none.
    if (!globals)
        return;
    clear_waypoints();
    if (!mode_allowed(mode))
        return;
    // Each mode owns two neighbouring prompt entries, the first at twice its number: mode 3 uses
    // entries 6 and 7.
    int16_t     list = globals->prompt_list, entry = 2 * mode;
    const char* text_override = nullptr;
    switch (mode) {
    case command_mode_unit_groups:
        globals->group_key = -1;
        globals->group_hold = 0;
        break;
    case command_mode_formation:
        text_override = get_formation_name(globals->formation);
        break;
    case command_mode_special_ability: {
        int16_t units_list = -1;
        if (!enter_special_ability(&units_list))
            return;
        // A prompt list supplied by the units takes the place of the common one, and its entries 0
        // and 1 are used.
        if (units_list != -1)
            list = units_list, entry = 0;
        break;
    }
    case command_mode_give_units:
        if (!enter_give_units())
            return;
        break;
    case command_mode_alliance:
        if (!enter_alliance())
            return;
        break;
    default:
        break;
    }
    if (mode == command_mode_rename)
        open_entry_line("", maximum_rename_length);
    else if (mode == command_mode_team_message || mode == command_mode_message_to_all) {
        // Switching between the two message modes leaves the line already open alone, so what was
        // typed is not lost.
        if (globals->mode != command_mode_team_message &&
            globals->mode != command_mode_message_to_all)
            open_entry_line("", maximum_chat_message_length);
    } else
        close_entry_line();
    if (mode == command_mode_none)
        set_prompt(nullptr, nullptr);
    else
        set_prompt(get_string_list_text(list, entry),
                   text_override ? text_override : get_string_list_text(list, entry + 1));
    set_choice_list_display(mode == command_mode_give_units ? choice_list_team_mates
                            : mode == command_mode_alliance ? choice_list_teams
                                                            : choice_list_hidden);
    // Set last: the test for an open message line above still needs the mode being left.
    globals->mode = mode;
}

// ---- Attack-location orders ----

static void order_attack_location(world_point3d point, uint16_t flags)
{
    // Bit 0 of flags marks the special ability and bit 1 a point on a model's surface:
    // press_pass_b passes 0 or 1 for ground and 2 or 3 for a model.
    attack_location_command_data data = {flags, 0, point};
    issue_attack_location_command(command_issuer_local_player, &data, globals->selection.count,
                                  globals->selection.units);
    render_overlay_position block = {};
    block.position = point;
    add_render_overlay(&block, get_interface_collection(), marker_attack_location);
    mark_render_overlays(render_overlays_stamp);
    // after_order resets the mode, so it is remembered and the attack-location mode entered again;
    // more targets can then be given while that mode lasts. The special ability mode ends after
    // one.
    const int16_t mode = globals->mode;
    after_order(false);
    if (mode == command_mode_attack_location)
        set_command_mode(command_mode_attack_location);
}

// The ground height at a point, raised to the media where the cell has it;
// 0 where there is no ground.
static world_distance ground_target_height(const world_point2d* point)
{
    if (!is_mesh_cell_in_grid(point->x >> mesh_cell_shift, point->y >> mesh_cell_shift))
        return 0;
    int16_t height = get_mesh_height(point, mesh_height_ground);
    if (height == mesh_no_ground_height)
        height = 0;
    // A ground height of 100 under media at 140 gives 140; media at 60 leaves 100.
    if (get_point_media_bit(point)) {
        int16_t media = get_mesh_height(point, mesh_height_media);
        if (media != mesh_no_ground_height && media > height)
            height = media;
    }
    return height;
}

// ---- The press ----

// Begins a pick, unless the overhead map holds a target, which then counts
// as the ground hit.
static int32_t begin_pick(const input_snapshot* snapshot, int32_t flags)
{
    // The map's point is put into a fresh pick that looks like a landscape hit, so press and
    // release handle both cases alike. Units can't be hit through the map, since pass A then ends
    // at once.
    world_point2d target;
    if (get_overhead_map_target(&target)) {
        globals->map_pick = true;
        globals->pick = {};
        globals->pick.kind = pick_landscape_points;
        globals->pick.world_x = target.x;
        globals->pick.world_y = target.y;
        return pick_landscape_points;
    }
    begin_point_pick(&globals->pick, {snapshot->mouse_x, snapshot->mouse_y}, flags);
    return pick_in_view(&globals->pick);
}

static bool test_flag(const input_snapshot* snapshot, int16_t flag)
{
    return test_action_flag(snapshot, flag);
}

// Whether a click on this unit is an order to attack it whatever the
// relation.
static bool click_forces_attack(const input_snapshot* snapshot, int16_t unit)
{
    const monster_data*       monster = get_monster(unit);
    const monster_definition* kind = definition_of(unit);
    // Units of class 5 don't count as the team's own here, so the super and shift keys can force
    // an attack on them whatever their team.
    const bool own_team = monster->team == get_local_team_index() &&
                          kind->monster_class != unlisted_monster_class;
    bool force = test_flag(snapshot, super_action) && test_flag(snapshot, shift_action) && !own_team;
    if (monster->flags2 & status_always_attacked)
        force = true;
    if (!own_team && ((is_local_game_of_type(11) && (monster->flags2 & status_attacked_in_type_11)) ||
                      (is_local_game_of_type(12) && (monster->flags2 & status_attacked_in_type_12))))
        force = true;
    if (kind->flags & monster_definition_unlisted)
        force = true;
    // With the special ability, a friendly unit becomes a target when at least one selected unit
    // has a friendly attack. The units without one are then dropped from the selection, so calling
    // this function can change it.
    if (globals->mode == command_mode_special_ability && !force &&
        (monster->team == get_local_team_index() ||
         ((get_monster_control_flags(unit) & monster_control_allied) &&
          game_rules_version_at_least(3)))) {
        bool some_can = false;
        for (int16_t n = 0; n < globals->selection.count; n++)
            if (monster_has_friendly_attack(globals->selection.units[n]))
                some_can = true;
        if (some_can) {
            force = true;
            // Backwards, because removing entry n moves the later ones down.
            for (int16_t n = globals->selection.count - 1; n >= 0; n--)
                if (!monster_has_friendly_attack(globals->selection.units[n]))
                    remove_from_list(&globals->selection, globals->selection.units[n]);
        }
    }
    return force;
}

static void note_press_point(world_point3d point)
{
    globals->press_point = point;
    globals->press_point_valid = true;
}

// Pass A's unit hit; false when it did nothing and pass B is to run.
static bool press_on_unit(const input_snapshot* snapshot, int16_t unit)
{
    // The force test runs before the rest because it may shrink the selection that the attack
    // below uses. The cases then go from attack, to a unit that can't be selected, to a foreign
    // unit, to the shift toggle, to a plain click, and the first that fits wins.
    const monster_definition* kind = definition_of(unit);
    const uint16_t            relation = get_monster_control_flags(unit);
    const bool                force = click_forces_attack(snapshot, unit);
    const bool                shift = test_flag(snapshot, shift_action);
    if ((kind->monster_class != unlisted_monster_class || force) && selection_takes_orders() &&
        (force || !(relation & monster_control_allied))) {
        // The double-click rule applies with shift, or when class 0 is not the most common among
        // the attackers.
        const bool double_rule = most_common_class(&globals->selection) != 0 || shift;
        order_attack(&globals->selection, unit,
                     globals->mode == command_mode_special_ability ? 2 : 0, double_rule);
        if (!(kind->flags & monster_definition_unlisted))
            play_monster_order_response(globals->selection.units, globals->selection.count, 0);
        if (globals->mode != command_mode_special_ability) {
            globals->attack_target = unit;
            globals->attackers = globals->selection;
            globals->press_result = 0;
        }
        after_order(false);
        globals->state = selection_done;
        return true;
    }
    if (kind->monster_class == unlisted_monster_class && !force)
        return true;
    // A unit the player can't command is selected by itself and flagged foreign, so
    // selection_takes_orders refuses to order it. The flag goes on after deselect_all, which
    // overwrites the flags.
    if (!(relation & monster_control_commands)) {
        deselect_all();
        add_to_list(&globals->selection, unit);
        globals->selection.flags |= unit_list_flag_foreign;
        globals->state = selection_done;
        return true;
    }
    if (shift) {
        if (toggle_in_list(&globals->selection, unit))
            play_monster_order_response(&unit, 1, 5);
        globals->press_result = 1;
        globals->last_clicked_unit = unit;
        globals->state = selection_done;
        return true;
    }
    // The unit was hit only nearly, so pass B gets a chance at what lies under the mouse. The unit
    // stays pending, and release selects it if the gesture is still a plain click.
    if (globals->pick.near_hit) {
        globals->pending_unit = unit;
        return false;
    }
    // Clicking one of several selected units must not break up the selection before a facing drag
    // can use it, so narrowing to that unit waits for release.
    if (list_contains(&globals->selection, unit))
        globals->pending_unit = unit;
    else
        select_alone(unit);
    // A facing drag from the unit points from it to the mouse.
    if (const object_data* object = object_of(unit))
        note_press_point(object->position);
    globals->press_result = 1;
    globals->last_clicked_unit = unit;
    globals->still_count = -1;
    globals->state = selection_click_pending;
    return true;
}

static bool every_selected_unit_takes(int16_t object_index, int16_t identifier)
{
    for (int16_t n = 0; n < globals->selection.count; n++)
        if (!get_object_pick_up_flags(globals->selection.units[n], object_index, identifier))
            return false;
    return globals->selection.count > 0;
}

static void order_pick_up(int16_t object_index)
{
    const object_data*  object = get_object(object_index);
    pick_up_command_data data = {{0, 0}, object_index, object->identifier};
    issue_pick_up_command(command_issuer_local_player, &data, globals->selection.count,
                          globals->selection.units);
    globals->pick_up_object = object_index;
    globals->pick_up_identifier = object->identifier;
    globals->target_mark_time = target_mark_snapshots;
    // The attack targets are dropped, and the item takes the target mark instead.
    // clear_target_marks finds it again by index and identifier.
    globals->targets.count = 0;
    globals->targets.flags |= unit_list_flag_changed;
    get_object(object_index)->flags |= target_mark;
    after_order(false);
    globals->state = selection_done;
}

static void press_pass_b(const input_snapshot* snapshot)
{
    const int16_t mode = globals->mode;
    const bool    attack_mode =
        mode == command_mode_attack_location || mode == command_mode_special_ability;
    const bool shift = test_flag(snapshot, shift_action);
    // In attack-location mode objects are left out of the pick, so the order goes to the ground or
    // surface behind a unit.
    for (int32_t kind = begin_pick(snapshot, mode == command_mode_attack_location
                                                 ? ground_and_surface_flags
                                                 : pass_b_flags);
         ; kind = pick_in_view(&globals->pick)) {
        if (kind == pick_landscape_points) {
            world_point2d point = {globals->pick.world_x, globals->pick.world_y};
            world_point3d target = {point.x, point.y, ground_target_height(&point)};
            note_press_point(target);
            // Release sees to the movement of a click on the ground. With shift, or without units
            // to order, the press can only lead to a waypoint or a box, so it starts as
            // selection_drag_pending and never turns into a facing drag.
            if (shift || !selection_takes_orders()) {
                globals->state = selection_drag_pending;
            } else if (attack_mode) {
                order_attack_location(target, mode == command_mode_special_ability ? 1 : 0);
                globals->state = selection_done;
            } else {
                globals->still_count = -1;
                globals->state = selection_click_pending;
            }
            return;
        }
        if (kind == pick_model_surface_points) {
            note_press_point(globals->pick.model_point);
            // A click on a model's surface gives an order only in an attack mode; no movement
            // starts from here, because release acts on landscape and object picks alone.
            if (shift || test_flag(snapshot, alt_action) || !selection_takes_orders() ||
                !attack_mode) {
                globals->state = selection_drag_pending;
            } else {
                order_attack_location(globals->pick.model_point,
                                      mode == command_mode_special_ability ? 3 : 2);
                globals->state = selection_done;
            }
            return;
        }
        if (kind == pick_objects) {
            const object_data* object = get_object(globals->pick.object_index);
            if (object && object->owner_kind != object_owner_unit) {
                // Every selected unit must be able to take the item. When one can't, the loop goes
                // on to what lies behind it; a solid object clears the selection only when that
                // takes no orders anyway.
                if (mode == command_mode_none && selection_takes_orders()) {
                    if (every_selected_unit_takes(globals->pick.object_index, object->identifier)) {
                        order_pick_up(globals->pick.object_index);
                        return;
                    }
                } else if (!selection_takes_orders() && (object->flags & object_flag_solid)) {
                    deselect_all();
                }
                continue;
            }
        }
        // A unit in pass B, or nothing.
        deselect_all();
        globals->state = selection_done;
        return;
    }
}

static void press(const input_snapshot* snapshot)
{
    // A foreign unit was only being looked at, so any new press drops it before it could be mixed
    // with the player's own units.
    if (globals->selection.flags & unit_list_flag_foreign)
        deselect_all();
    globals->pending_unit = -1;
    globals->map_pick = false;
    globals->press_point_valid = false;
    clear_target_marks();
    const int16_t state = globals->state;
    bool          handled = false;
    // Attack-location mode skips units altogether, so a target point can be placed on top of one.
    if (globals->mode != command_mode_attack_location) {
        for (int32_t kind = begin_pick(snapshot, pass_a_flags); kind == pick_objects;
             kind = pick_in_view(&globals->pick)) {
            const object_data* object = get_object(globals->pick.object_index);
            if (!object || object->owner_kind != object_owner_unit ||
                !get_monster(object->owner_index) ||
                get_monster(object->owner_index)->object != globals->pick.object_index)
                continue;
            handled = press_on_unit(snapshot, object->owner_index);
            break;
        }
    }
    if (!handled)
        press_pass_b(snapshot);
    // Recorded only when the press started something, so later drags and double clicks measure
    // from a press that counted.
    if (globals->state != state)
        globals->press = *snapshot;
}

// ---- Drags ----

static int32_t squared_pixel_distance(const input_snapshot* a, const input_snapshot* b)
{
    const int32_t dx = a->mouse_x - b->mouse_x, dy = a->mouse_y - b->mouse_y;
    return dx * dx + dy * dy;
}

static void update_drag_box(const input_snapshot* snapshot)
{
    // The selection is rebuilt from drag_base at each snapshot, so a unit that falls outside the
    // box as it shrinks is dropped again. The mouse may lie on either side of the press, hence the
    // minimum and maximum below.
    deselect_all();
    for (int16_t n = 0; n < globals->drag_base.count; n++)
        toggle_in_list(&globals->selection, globals->drag_base.units[n]);
    rectangle2d& box = globals->drag_rect;
    box.left = std::min(globals->press.mouse_x, snapshot->mouse_x);
    box.right = std::max(globals->press.mouse_x, snapshot->mouse_x);
    box.top = std::min(globals->press.mouse_y, snapshot->mouse_y);
    box.bottom = std::max(globals->press.mouse_y, snapshot->mouse_y);
    const bool removing = test_flag(&globals->press, alt_action);
    pick_query query;
    begin_rectangle_pick(&query, &box, pick_objects);
    while (pick_in_view(&query) == pick_objects) {
        const object_data* object = get_object(query.object_index);
        if (!object || object->owner_kind != object_owner_unit)
            continue;
        const int16_t unit = object->owner_index;
        const monster_data* monster = get_monster(unit);
        if (!monster || monster->object != query.object_index ||
            !(get_monster_control_flags(unit) & monster_control_commands))
            continue;
        if (removing)
            remove_from_list(&globals->selection, unit);
        else
            add_to_list(&globals->selection, unit);
    }
}

static void drag_update(const input_snapshot* snapshot)
{
    int16_t&      state = globals->state;
    const int32_t dx = std::abs(snapshot->mouse_x - globals->press.mouse_x);
    const int32_t dy = std::abs(snapshot->mouse_y - globals->press.mouse_y);
    const int32_t distance = std::max(dx, dy);
    // Decides whether a press on the ground is a quick facing drag or a slow box. It becomes a box
    // candidate after more than 15 ticks, beyond 250 pixels, or when the mouse has moved and then
    // rested for two snapshots. A press on a unit and the alternate click are exempt and can stay
    // facing drags.
    if ((state == selection_click_pending || state == selection_facing_drag) &&
        !globals->alternate_click && globals->pick.kind != pick_objects) {
        // Distances are compared squared: a move of 5 pixels gives 25, more than 16, and sets the
        // count to 0; two snapshots with smaller moves bring it to 2, which is enough.
        if (squared_pixel_distance(snapshot, &globals->previous) > 4 * 4)
            globals->still_count = 0;
        else if (globals->still_count != -1)
            globals->still_count++;
        if (snapshot->tick - globals->press.tick > 15 ||
            squared_pixel_distance(snapshot, &globals->press) > 250 * 250 ||
            globals->still_count > 1)
            state = selection_drag_pending;
    }
    if (state == selection_click_pending || state == selection_drag_pending) {
        // A click that stays one drags out a facing at 4 pixels; a box needs 8.
        const int32_t threshold = state == selection_click_pending ? 4 : 8;
        if (distance >= threshold) {
            if (state == selection_click_pending) {
                state = selection_facing_drag;
            } else {
                // Shift at the press keeps the selection as the base that the box works on.
                if (!test_flag(&globals->press, shift_action))
                    deselect_all();
                globals->drag_base = globals->selection;
                state = selection_drag_box;
            }
        }
    }
    if (state == selection_drag_box)
        update_drag_box(snapshot);
}

// ---- The release ----

// 0 a new waypoint (or none room), 1 the first one, 2 a later one.
static int16_t test_waypoints(const world_point2d* point)
{
    // 512 itself is too far: the squared distance must be below 262144. The first match wins, so
    // the starting point is preferred when two points lie close. A full list adds nothing and
    // still returns 0.
    for (int16_t n = 0; n < globals->waypoint_count; n++) {
        const int64_t dx = int64_t{point->x} - globals->waypoints[n].x;
        const int64_t dy = int64_t{point->y} - globals->waypoints[n].y;
        if (dx * dx + dy * dy < int64_t{waypoint_radius} * waypoint_radius)
            return n == 0 ? 1 : 2;
    }
    if (globals->waypoint_count < maximum_command_waypoints)
        globals->waypoints[globals->waypoint_count++] = *point;
    return 0;
}

static bool within(const object_data* a, const object_data* b, int32_t distance)
{
    const int64_t dx = int64_t{a->position.x} - b->position.x;
    const int64_t dy = int64_t{a->position.y} - b->position.y;
    return dx * dx + dy * dy < int64_t{distance} * distance;
}

// Whether the selected units form one cluster of chained distances.
static bool selection_is_one_cluster()
{
    // A search outward from the first unit. Units at x 0, 4000 and 8000 form one cluster, since
    // each step is under 5120, although the ends are further apart. Each unit is queued at most
    // once, so the queue can't outgrow its array. The selection must not be empty.
    const unit_list& selection = globals->selection;
    bool             reached[maximum_selected_units] = {true};
    int16_t          queue[maximum_selected_units] = {0};
    int16_t          queued = 1;
    for (int16_t head = 0; head < queued; head++) {
        const object_data* from = object_of(selection.units[queue[head]]);
        for (int16_t n = 0; n < selection.count && from; n++) {
            const object_data* to = object_of(selection.units[n]);
            if (!reached[n] && to && within(from, to, cluster_distance)) {
                reached[n] = true;
                queue[queued++] = n;
            }
        }
    }
    return queued == selection.count;
}

// The formation of a movement: the one every orderable own unit has, else
// the default when the units are spread out, else none (-1).
static int16_t choose_formation()
{
    // -2 means no unit seen yet and -3 that they differ. Formations 4 and 4 give 4; 4 and 2 give
    // -3, and then distance decides between the default formation and none.
    int16_t common = -2;
    for (int16_t n = 0; n < globals->selection.count; n++) {
        const int16_t unit = globals->selection.units[n];
        const uint16_t relation = get_monster_control_flags(unit);
        if (!(relation & monster_control_commands) || !(relation & monster_control_owned))
            continue;
        const int16_t formation = get_monster(unit)->formation;
        if (common == -2)
            common = formation;
        else if (common != formation)
            common = -3;
    }
    if (common >= 0)
        return common;
    if (!selection_is_one_cluster())
        return get_default_formation_index();
    return -1;
}

static void order_movement(uint16_t flags, angle facing, bool now)
{
    // Without now the points are only shown, and stay collected for the next click. With it the
    // command goes out, and the final markers must be placed before after_order, which empties the
    // waypoint list they are computed from.
    movement_command_data data = {flags, 0, facing, 0};
    int16_t               formation = choose_formation();
    if (formation >= 0) {
        data.flags |= movement_flag_formation;
        data.formation = formation;
    }
    if (!now) {
        show_destination_markers(&data, false);
        return;
    }
    issue_movement_command(command_issuer_local_player, &data, globals->selection.count,
                           globals->selection.units, globals->waypoint_count, globals->waypoints);
    show_destination_markers(&data, true);
    play_monster_order_response(globals->selection.units, globals->selection.count, 3);
    after_order(false);
}

static void release(const input_snapshot* snapshot)
{
    uint16_t flags = 0;
    angle    facing = 0;
    const bool facing_drag = globals->state == selection_facing_drag;
    if (facing_drag) {
        pick_query query;
        // The facing runs from the press point to the ground or surface under the mouse at
        // release; if either is unknown the angle stays 0.
        begin_point_pick(&query, {snapshot->mouse_x, snapshot->mouse_y}, ground_and_surface_flags);
        const int32_t kind = pick_in_view(&query);
        if (globals->press_point_valid && kind) {
            const world_point3d mouse = kind == pick_landscape_points
                                            ? world_point3d{query.world_x, query.world_y, 0}
                                            : query.model_point;
            facing = arctangent(mouse.x - globals->press_point.x, mouse.y - globals->press_point.y);
        }
        flags |= movement_flag_final_facing;
    }
    // The pending unit is selected now, and no movement follows. An alternate click passes on, so
    // it can give an order with the selection kept.
    if ((globals->state == selection_click_pending || globals->state == selection_drag_pending) &&
        globals->pending_unit != -1 && !globals->alternate_click) {
        const int16_t unit = globals->pending_unit;
        select_alone(unit);
        globals->press_result = 1;
        globals->last_clicked_unit = unit;
        return;
    }
    // A drag box only chooses units: its press point is no destination.
    if (!selection_takes_orders() || globals->state == selection_drag_box)
        return;
    if (globals->pick.kind == pick_landscape_points) {
        const world_point2d point = {globals->pick.world_x, globals->pick.world_y};
        const int16_t       result = test_waypoints(&point);
        // With shift a new point is only collected. Shift clicks on A and B followed by one near A
        // return 1 and send a loop; one near B returns 2 and sends a route back and forth; a click
        // without shift at C adds C and sends all three.
        const bool          now = result != 0 || !test_flag(&globals->press, shift_action);
        if (result == 2)
            flags |= movement_flag_loop | movement_flag_back_and_forth;
        else if (result == 1)
            flags |= movement_flag_loop;
        order_movement(flags, facing, now);
    } else if (globals->pick.kind == pick_objects) {
        if (facing_drag) {
            globals->waypoint_count = 0;
            order_movement(flags, facing, true);
        } else if (globals->waypoint_count > 0) {
            // Selecting a unit afresh empties the waypoints, so any left here come with an
            // alternate click on a unit that was already selected. It closes the collected route.
            order_movement(flags | movement_flag_loop | movement_flag_add_center, facing, true);
        }
    }
}

// ---- Per snapshot ----

static void restore_blinked_marks()
{
    if (globals->mark_blink == 0 || --globals->mark_blink != 0)
        return;
    for (int16_t n = 0; n < globals->selection.count; n++)
        set_object_mark(globals->selection.units[n], selected_mark, true);
}

static void drop_invisible_foreign_units()
{
    unit_list& selection = globals->selection;
    if (!(selection.flags & unit_list_flag_foreign))
        return;
    // Backwards, since entries are deleted on the way. The waypoints need no clearing, because a
    // foreign selection takes no orders and so collects none.
    for (int16_t n = selection.count - 1; n >= 0; n--) {
        const object_data* object = object_of(selection.units[n]);
        if (!object || (object->flags & object_flag_submerged) ||
            !cell_is_visible(object->position.x >> mesh_cell_shift,
                             object->position.y >> mesh_cell_shift)) {
            set_object_mark(selection.units[n], selected_mark, false);
            delete_list_entry(&selection, n);
            selection.flags |= unit_list_flag_changed;
        }
    }
}

static object_data* hovered_object_record()
{
    return hovered.index == -1 ? nullptr : get_object_with_identifier(hovered.index, hovered.identifier);
}

static void update_hover(const input_snapshot* snapshot)
{
    const int32_t now = static_cast<int32_t>(machine_tick_count());
    // A hover pick is made at most every 250 milliseconds; a hover_time of 0 means none has been
    // made on this map.
    if (now - globals->hover_time < hover_interval_milliseconds && globals->hover_time != 0)
        return;
    globals->hover_time = now;
    pick_query query;
    begin_point_pick(&query, {snapshot->mouse_x, snapshot->mouse_y}, pick_objects);
    hovered_object found = {-1, -1};
    if (pick_in_view(&query) == pick_objects) {
        const object_data* object = get_object(query.object_index);
        if (object && object->owner_kind == object_owner_unit) {
            const int16_t unit = object->owner_index;
            if (get_monster(unit) && !is_unlisted(unit) &&
                !list_contains(&globals->selection, unit))
                found = {query.object_index, object->identifier};
        }
    }
    if (found.index == hovered.index && found.identifier == hovered.identifier)
        return;
    // The old record is looked up through its identifier, so if the slot has a new object by now,
    // that one's flags are left alone.
    if (object_data* old = hovered_object_record())
        old->flags &= ~highlight_mark;
    hovered = found;
    if (object_data* now_hovered = hovered_object_record())
        now_hovered->flags |= highlight_mark;
}

static bool try_double_click(const input_snapshot* snapshot)
{
    if (!test_flag(snapshot, left_double_click_action))
        return false;
    const int32_t dx = std::abs(snapshot->mouse_x - globals->press.mouse_x);
    const int32_t dy = std::abs(snapshot->mouse_y - globals->press.mouse_y);
    if (std::max(dx, dy) > double_click_distance ||
        snapshot->tick >= globals->press.tick + double_click_ticks)
        return false;
    if (globals->press_result == 1) {
        select_similar_units(globals->last_clicked_unit,
                             test_flag(snapshot, alt_action) || test_flag(snapshot, shift_action));
    } else if (globals->press_result == 0 && globals->attackers.count > 0 &&
               get_monster(globals->attack_target)) {
        // Repeated by the attackers kept from the first click; remove_unit_from_groups strikes
        // both them and the target from memory when they go.
        order_attack(&globals->attackers, globals->attack_target, 1, true);
    }
    globals->state = selection_done;
    globals->press_result = -1;
    return true;
}

static void run_number_key(int16_t value);
static void run_key_commands(const input_snapshot* snapshot);
static void run_unit_groups(const input_snapshot* snapshot);

static void handle_buttons(const input_snapshot* snapshot)
{
    const bool idle = globals->state == selection_idle;
    // A gesture begins only on a snapshot in which a button goes down, but goes on for as long as
    // one is held. A button that is merely still down when the state is idle starts nothing.
    const bool counts =
        idle ? test_flag(snapshot, left_press_action) || test_flag(snapshot, right_press_action)
             : test_flag(snapshot, left_button_action) || test_flag(snapshot, right_button_action);
    if (test_flag(snapshot, right_press_action)) {
        const input_definition* keys = get_current_input_definition();
        if (keys && (keys->option_flags & keyboard_set_right_click_deselects))
            deselect_all();
    }
    if (counts) {
        globals->alternate_click =
            test_flag(snapshot, super_action) || test_flag(snapshot, right_button_action);
        const int16_t mode = globals->mode;
        // In these modes a button only leaves the mode. The state becomes selection_done, so the
        // held button doesn't act as a press in the next snapshot.
        if (mode == command_mode_unit_groups ||
            (mode >= command_mode_rename && mode <= command_mode_alliance)) {
            globals->state = selection_done;
            set_command_mode(command_mode_none);
        } else if (idle) {
            press(snapshot);
        } else if (globals->state <= selection_drag_box) {
            drag_update(snapshot);
        }
        return;
    }
    // No button is down: a pending or dragging gesture is completed, and a finished one just
    // returns to idle.
    if (globals->state >= selection_click_pending && globals->state <= selection_drag_box)
        release(snapshot);
    globals->state = selection_idle;
    const int16_t mode = globals->mode;
    if (mode == command_mode_unit_groups || mode == command_mode_attack_location) {
        const int16_t key = mode == command_mode_unit_groups ? group_mode_action
                                                             : attack_location_mode_action;
        // While the mode's key is held the counter is refilled, so the mode outlasts the key by a
        // few snapshots.
        if (test_flag(snapshot, key)) {
            globals->mode_linger = mode_linger_snapshots;
        } else {
            if (globals->mode_linger < 0)
                set_command_mode(command_mode_none);
            globals->mode_linger--;
        }
    }
    // Keys are read only while no button counts. A number key goes before the commands, so a
    // snapshot with a number press runs no key command.
    if (globals->mode == command_mode_unit_groups)
        run_unit_groups(snapshot);
    else if (test_flag(snapshot, number_press_action))
        run_number_key(static_cast<int16_t>(
            get_action_flag_value(snapshot, number_key_action, number_key_value_width)));
    else
        run_key_commands(snapshot);
}

static void read_entry_line_result()
{
    // Both ways of ending the line leave the mode. An accepted empty text sends nothing, and a new
    // name needs a selection that still takes orders.
    char          text[256];
    const int16_t state = read_entry_line(text, sizeof text);
    if (state != entry_line_accepted && state != entry_line_cancelled)
        return;
    if (state == entry_line_accepted) {
        if (globals->mode == command_mode_rename && selection_takes_orders() && text[0]) {
            rename_command_data data = {0};
            issue_rename_command(command_issuer_local_player, &data, globals->selection.count,
                                 globals->selection.units, text);
        } else if ((globals->mode == command_mode_team_message ||
                    globals->mode == command_mode_message_to_all) &&
                   text[0]) {
            chat_message_command_data data = {
                static_cast<uint16_t>(globals->mode == command_mode_team_message ? 1 : 0)};
            issue_chat_message_command(&data, text);
        }
    }
    set_command_mode(command_mode_none);
}

void handle_battlefield_input(const input_snapshot* snapshot)
{
    // Marks, foreign units and hover are brought up to date first, so a press works on a current
    // selection. The snapshot is stored as previous at the very end, because drag_update needs the
    // one before.
    if (!globals || globals->state == selection_disposed)
        return;
    restore_blinked_marks();
    drop_invisible_foreign_units();
    update_hover(snapshot);
    // The open entry line takes the snapshot, unless a button cancels it.
    // The camera has taken it already: the shell moves it before the trigger
    // watch looks at the snapshot.
    if (!handle_entry_line_input(snapshot)) {
        // Deselecting during a box cancels only the box: the units chosen before it come back.
        // selection_done then keeps the held button from starting again.
        if (test_flag(snapshot, deselect_all_action)) {
            deselect_all();
            if (globals->state == selection_drag_box)
                for (int16_t n = 0; n < globals->drag_base.count; n++)
                    add_to_list(&globals->selection, globals->drag_base.units[n]);
            globals->state = selection_done;
        } else if (!try_double_click(snapshot)) {
            handle_buttons(snapshot);
        }
    }
    if (globals->target_mark_time > 0 && --globals->target_mark_time == 0)
        clear_target_marks();
    // Read after the input, so a line accepted in this very snapshot is sent at once.
    read_entry_line_result();
    globals->previous = *snapshot;
}

// ---- Unit groups and the keys ----

static void store_group(int16_t group)
{
    unit_list& stored = globals->groups[group];
    // The flags are replaced, not kept, as they describe the selection; the group starts out as
    // just changed.
    stored = globals->selection;
    stored.flags = unit_list_flag_changed;
    char text[256];
    if (stored.count == 1)
        copy_string(text, get_monster_name(stored.units[0]), sizeof text);
    else
        get_selection_summary(text, sizeof text);
    show_caption(get_string_list_text(globals->caption_list, 0), text, group_caption_ticks);
    // The command carries identifiers instead of slot indexes; set_unit_group turns such
    // identifiers back into slots.
    int16_t identifiers[maximum_selected_units];
    int16_t count = monster_indexes_to_identifiers(stored.units, identifiers, stored.count);
    unit_group_command_data data = {0, group};
    issue_unit_group_command(&data, count, identifiers);
}

static void select_list(const unit_list* list)
{
    // The copy keeps this right even for the selection itself, which deselect_all empties.
    unit_list copy = *list;
    deselect_all();
    for (int16_t n = 0; n < copy.count; n++)
        add_to_list(&globals->selection, copy.units[n]);
}

static void run_unit_groups(const input_snapshot* snapshot)
{
    const int32_t key = get_action_flag_value(snapshot, number_key_action, number_key_value_width);
    const bool    has_selection = selection_takes_orders();
    // With units selected a number key has two meanings: held for 16 snapshots it stores them, let
    // go earlier it calls the group up. Without units there is nothing to store, so the group is
    // selected at once. An empty group then leaves nothing selected.
    if (key >= 0 && has_selection) {
        globals->group_key = static_cast<int16_t>(key);
        if (++globals->group_hold > group_store_snapshots) {
            store_group(globals->group_key);
            set_command_mode(command_mode_none);
        }
        return;
    }
    if (key >= 0)
        globals->group_key = static_cast<int16_t>(key);
    if (globals->group_key != -1) {
        select_list(&globals->groups[globals->group_key]);
        set_command_mode(command_mode_none);
    }
}

static void toggle_alliance(int16_t value)
{
    const int16_t local_team = get_local_team_index();
    if (local_team < 0 || is_team_eliminated(local_team))
        return;
    // Numbers the other teams in play from 1, leaving out the local one. With teams 0, 1 and 3 in
    // play and team 1 local, value 0 means team 0 and value 1 means team 3.
    int16_t number = 0;
    for (int16_t team = 0; team < get_team_slot_count(); team++) {
        if (team == local_team || !team_in_play(team))
            continue;
        if (++number == value + 1) {
            alliance_command_data data = {{0, 0}, local_team, team};
            issue_alliance_command(command_issuer_local_player, &data);
            set_command_mode(command_mode_none);
            return;
        }
    }
}

static void run_number_key(int16_t value)
{
    if (value < 0)
        return;
    switch (globals->mode) {
    case command_mode_give_units: {
        const int16_t player = local_team_player(value, true);
        if (player != -1 && selection_takes_orders())
            give_selection_to(player);
        break;
    }
    case command_mode_alliance:
        toggle_alliance(value);
        break;
    default:
        if (formation_exists(value))
            select_formation(value);
        break;
    }
}

// The group that holds every selected unit (dissolving: equal to it),
// searched from the group after the cursor around all 16; -1 none.
static int16_t find_selection_group(bool equal)
{
    if (!selection_takes_orders())
        return -1;
    // From cursor 3 it looks at 4 to 15, then 0 to 3, so repeated calls move on among several
    // groups holding the same units. The cursor moves only on success.
    for (int16_t step = 1; step <= number_of_unit_groups; step++) {
        const int16_t group = static_cast<int16_t>((globals->group_cursor + step) % number_of_unit_groups);
        const unit_list& list = globals->groups[group];
        // Lists hold no unit twice, so equal counts plus every selected unit present means that
        // the two are the same set.
        if (equal && list.count != globals->selection.count)
            continue;
        bool holds = list.count > 0;
        for (int16_t n = 0; n < globals->selection.count && holds; n++)
            holds = list_contains(&list, globals->selection.units[n]);
        if (holds) {
            globals->group_cursor = group;
            return group;
        }
    }
    return -1;
}

static void center_camera_on(const unit_list* list)
{
    // 64-bit sums, divided by the number of units whose object was found and not by the list's
    // count. A list without any leaves the camera where it is.
    int64_t sum_x = 0, sum_y = 0;
    int16_t count = 0;
    for (int16_t n = 0; n < list->count; n++)
        if (const object_data* object = object_of(list->units[n])) {
            sum_x += object->position.x;
            sum_y += object->position.y;
            count++;
        }
    if (!count)
        return;
    observer_location target;
    get_observer_location(&target);
    target.point = {static_cast<world_distance>(sum_x / count),
                    static_cast<world_distance>(sum_y / count)};
    center_observer_on_point(&target);
}

static void cycle_groups(bool backwards)
{
    const int16_t found = find_selection_group(false);
    int16_t       group = 0;
    if (found != -1) {
        group = found;
        // Going backwards adds 16 minus step, which keeps the sum positive: from group 2, step 1
        // gives 17 % 16 = 1. When no other group holds units the found one is selected again; with
        // no group found the choice is group 0.
        for (int16_t step = 1; step < number_of_unit_groups; step++) {
            const int16_t next = static_cast<int16_t>(
                (found + (backwards ? number_of_unit_groups - step : step)) % number_of_unit_groups);
            if (globals->groups[next].count > 0) {
                group = next;
                break;
            }
        }
    }
    globals->group_cursor = group;
    select_list(&globals->groups[group]);
    center_camera_on(&globals->groups[group]);
}

static void dissolve_group()
{
    const int16_t found = find_selection_group(true);
    if (found != -1) {
        globals->groups[found].count = 0;
        globals->groups[found].flags = unit_list_flag_changed;
    }
    deselect_all();
}

static void select_visible_units()
{
    if (is_replay())
        return;
    render_view* view = get_render_view();
    if (!view)
        return;
    rectangle2d whole = {0, 0, view->height, view->width};
    unit_list   found = {};
    pick_query  query;
    begin_rectangle_pick(&query, &whole, pick_objects);
    // The screen is searched until the list is full or the pick runs out. Only the player's own
    // orderable units count, not those of team-mates.
    while (found.count < maximum_selected_units && pick_in_view(&query) == pick_objects) {
        const object_data* object = get_object(query.object_index);
        if (!object || object->owner_kind != object_owner_unit)
            continue;
        const int16_t       unit = object->owner_index;
        const monster_data* monster = get_monster(unit);
        if (monster && monster->object == query.object_index &&
            monster->player == get_local_player_index() &&
            !(monster->flags & monster_flag_not_orderable) && !list_contains(&found, unit))
            found.units[found.count++] = unit;
    }
    bool all_selected = true;
    for (int16_t n = 0; n < found.count; n++)
        if (!list_contains(&globals->selection, found.units[n]))
            all_selected = false;
    // When all of them were selected already, the key works as a switch and deselects everything.
    // all_selected is worked out before this line because deselect_all empties the selection.
    deselect_all();
    if (!all_selected)
        for (int16_t n = 0; n < found.count; n++)
            add_to_list(&globals->selection, found.units[n]);
}

// The unit's current destination: its current waypoint, else where it is.
static world_point2d current_destination(int16_t unit)
{
    const monster_data* monster = get_monster(unit);
    if (monster->waypoint_count > 0 && monster->current_waypoint >= 0 &&
        monster->current_waypoint < maximum_command_waypoints)
        return monster->waypoints[monster->current_waypoint];
    const object_data* object = object_of(unit);
    return object ? world_point2d{object->position.x, object->position.y} : world_point2d{0, 0};
}

static void rotate_selection(angle rotation)
{
    const unit_list& selection = globals->selection;
    if (!selection_takes_orders() || selection.count < 2)
        return;
    // Averages destinations, not present positions, so the centre of a group on the move is the
    // place it is heading for.
    int64_t sum_x = 0, sum_y = 0;
    for (int16_t n = 0; n < selection.count; n++) {
        world_point2d point = current_destination(selection.units[n]);
        sum_x += point.x;
        sum_y += point.y;
    }
    const world_point2d centre = {static_cast<world_distance>(sum_x / selection.count),
                                  static_cast<world_distance>(sum_y / selection.count)};
    rotation_command_data data = {0, rotation, centre};
    issue_rotation_command(command_issuer_local_player, &data, selection.count, selection.units);
    const uint16_t forbidden = forbidden_terrain_mask();
    for (int16_t n = 0; n < selection.count; n++)
        if (const object_data* object = object_of(selection.units[n])) {
            world_point2d point = {object->position.x, object->position.y};
            rotate_point2d(&point, &centre, rotation);
            add_ground_marker(&point, marker_final, forbidden);
        }
    mark_render_overlays(render_overlays_stamp);
    play_monster_order_response(selection.units, selection.count, 3);
    after_order(false);
}

static void run_key_commands(const input_snapshot* snapshot)
{
    // The tests are independent, so several keys in one snapshot are each served, in this order,
    // and a later mode replaces an earlier one.
    if (test_flag(snapshot, next_group_action))
        cycle_groups(test_flag(snapshot, shift_action));
    if (test_flag(snapshot, dissolve_group_action))
        dissolve_group();
    if (test_flag(snapshot, select_visible_action))
        select_visible_units();
    if (test_flag(snapshot, center_selection_action))
        center_camera_on(&globals->selection);
    if (test_flag(snapshot, group_mode_press_action))
        set_command_mode(command_mode_unit_groups);
    if (test_flag(snapshot, rename_units_action))
        set_command_mode(command_mode_rename);
    if (test_flag(snapshot, send_message_action))
        send_message();
    if (test_flag(snapshot, detach_units_action))
        set_command_mode(command_mode_give_units);
    if (test_flag(snapshot, alliance_action))
        set_command_mode(command_mode_alliance);
    if (test_flag(snapshot, scatter_action))
        issue_general_order(general_command_scatter);
    if (test_flag(snapshot, retreat_action))
        issue_general_order(general_command_retreat);
    if (test_flag(snapshot, stand_ground_action))
        issue_general_order(general_command_stand_ground);
    if (test_flag(snapshot, taunt_action))
        issue_general_order(general_command_taunt);
    if (test_flag(snapshot, special_ability_action))
        set_command_mode(command_mode_special_ability);
    if (test_flag(snapshot, stop_action))
        issue_general_order(general_command_stop);
    if (test_flag(snapshot, attack_location_press_action))
        set_command_mode(command_mode_attack_location);
    if (test_flag(snapshot, rotate_right_action))
        rotate_selection(static_cast<angle>(-rotation_step));
    if (test_flag(snapshot, rotate_left_action))
        rotate_selection(rotation_step);
}

// ---- Hooks ----

void initialize_selection()
{
    allocate_player_formations();
    // The block is allocated and the removal callback registered once; later calls only reset the
    // block. Without memory globals stays null, and the functions that need it return early.
    if (!globals) {
        globals = static_cast<selection_globals*>(allocate_block(sizeof(selection_globals)));
        if (!globals) {
            report_error(error_out_of_memory, selection_source, __LINE__,
                         "unable to allocate %d bytes for selection globals",
                         static_cast<int>(sizeof(selection_globals)));
            return;
        }
        add_monster_removal_callback(remove_unit_from_groups);
    }
    std::memset(static_cast<void*>(globals), 0, sizeof(selection_globals));
    // Disposed until a map is set up, so input before that is ignored.
    globals->state = selection_disposed;
    globals->mode = command_mode_none;
    globals->prompt_list = -1;
    globals->caption_list = -1;
}

void initialize_selection_for_new_map()
{
    initialize_player_formations();
    if (!globals)
        return;
    std::memset(static_cast<void*>(globals), 0, sizeof(selection_globals));
    hovered = {-1, -1};
    globals->state = selection_idle;
    globals->mode = command_mode_none;
    globals->prompt_list = load_optional_string_list(prompt_list_id);
    globals->caption_list = load_optional_string_list(caption_list_id);
    set_command_mode(command_mode_none);
    globals->formation = get_default_formation_index();
    // Zeroing has set these to 0, which is a real slot or result, so they get -1 for none.
    globals->press_result = -1;
    globals->hover_time = 0;
    globals->pending_unit = -1;
    globals->attack_target = -1;
    globals->last_clicked_unit = -1;
    globals->pick_up_object = -1;
    globals->pick_up_identifier = -1;
    globals->group_key = -1;
}

void dispose_selection_for_map()
{
    // A second call finds the state disposed and does nothing, so the formations are released once
    // per map. The block itself stays for the next map.
    if (globals && globals->state == selection_disposed)
        return;
    dispose_player_formations();
    if (globals)
        globals->state = selection_disposed;
}

// ---- Called by other modules ----

static int compare_unit_type_names(const void* a, const void* b)
{
    return case_insensitive_compare(get_monster_type_name(*static_cast<const int16_t*>(a), 1),
                                    get_monster_type_name(*static_cast<const int16_t*>(b), 1));
}

// The unit types in use in name order; the table serves nobody yet and is
// let go at once.
void sort_unit_types_by_name()
{
    int16_t* types = static_cast<int16_t*>(
        allocate_block(sizeof(int16_t) * maximum_monster_definitions_per_map));
    if (!types)
        return;
    int32_t count = 0;
    for (int16_t definition = 0; definition < maximum_monster_definitions_per_map; ++definition)
        if (get_monster_definition(definition))
            types[count++] = definition;
    heap_sort(types, count, sizeof(int16_t), compare_unit_type_names);
    free_block(types);
}

// Off clears the local team's highlight only, and leaves the hovered unit's.
void highlight_team_units(bool on)
{
    const int16_t team = get_local_team_index();
    const object_data* hovered_record = hovered_object_record();
    for (int16_t unit = 0; unit < get_monster_slot_count(); unit++)
        if (const monster_data* monster = get_monster(unit);
            monster && monster->team == team && (on || object_of(unit) != hovered_record))
            set_object_mark(unit, highlight_mark, on);
}

bool get_drag_rectangle(rectangle2d* box)
{
    if (!globals || globals->state != selection_drag_box)
        return false;
    *box = globals->drag_rect;
    return true;
}

bool get_facing_drag_points(world_point3d* press_point, world_point3d* mouse, bool* press_on_object)
{
    // The outputs hold good only when true is returned: mouse and press_on_object may be written
    // before the press point turns out to be missing. The mouse position is that of the last
    // handled snapshot.
    if (!globals || globals->state != selection_facing_drag || globals->map_pick)
        return false;
    pick_query query;
    begin_point_pick(&query, {globals->previous.mouse_x, globals->previous.mouse_y},
                     ground_and_surface_flags);
    const int32_t kind = pick_in_view(&query);
    if (!kind)
        return false;
    *mouse = kind == pick_landscape_points
                 ? world_point3d{query.world_x, query.world_y, 0}
                 : query.model_point;
    if (kind == pick_landscape_points) {
        // A landscape pick gives only x and y, so the height is looked up; outside the mesh it
        // stays 0.
        world_point2d ground = {query.world_x, query.world_y};
        if (is_mesh_cell_in_grid(ground.x >> mesh_cell_shift, ground.y >> mesh_cell_shift))
            mouse->z = get_mesh_height(&ground, mesh_height_surface);
    }
    *press_on_object = globals->pick.kind == pick_objects;
    if (!globals->press_point_valid)
        return false;
    *press_point = globals->press_point;
    return true;
}

void draw_selected_unit_markers(const render_view* view, angle facing)
{
    if (!globals)
        return;
    for (int16_t n = 0; n < globals->selection.count; n++) {
        const object_data* object = object_of(globals->selection.units[n]);
        if (!object)
            continue;
        // Only the distance over the ground counts; units 30719 or farther from the camera get no
        // arrow.
        const int64_t dx = int64_t{object->position.x} - view->camera_position.x;
        const int64_t dy = int64_t{object->position.y} - view->camera_position.y;
        if (dx * dx + dy * dy < int64_t{marker_view_distance} * marker_view_distance)
            draw_facing_arrow(view, &object->position, facing);
    }
}

// Removal takes a unit out whatever its kind: its slot is about to be free.
static void forget_unit(unit_list* list, int16_t unit)
{
    const int16_t n = find_in_list(list, unit);
    if (n == -1)
        return;
    delete_list_entry(list, n);
    note_list_edit(list, unit, false);
}

void remove_unit_from_selection(int16_t unit)
{
    if (globals)
        remove_from_list(&globals->selection, unit);
}

// Registered as the monster removal callback. Lists and remembered units must be covered here, or
// a number would later point at whatever unit takes over the slot; a new field holding a unit
// belongs in this function too. The hovered and the picked-up object need no entry, as their
// identifiers are checked.
void remove_unit_from_groups(int16_t unit)
{
    if (!globals)
        return;
    forget_unit(&globals->selection, unit);
    for (unit_list& group : globals->groups)
        forget_unit(&group, unit);
    forget_unit(&globals->attackers, unit);
    forget_unit(&globals->targets, unit);
    forget_unit(&globals->drag_base, unit);
    for (int16_t* remembered :
         {&globals->pending_unit, &globals->last_clicked_unit, &globals->attack_target})
        if (*remembered == unit)
            *remembered = -1;
}

void note_unit_gained(int16_t) {}

void set_unit_group(int16_t group, int16_t count, const int16_t* identifiers)
{
    if (!globals || group < 0 || group >= number_of_unit_groups || count < 0)
        return;
    unit_list& list = globals->groups[group];
    int16_t    units[maximum_selected_units];
    // The count is cut to what the local array holds before the call. Fewer units may be found
    // than identifiers given, and duplicates are dropped, as find_selection_group relies on lists
    // without them.
    const int16_t found = monster_identifiers_to_indexes(
        identifiers, units, std::min<int16_t>(count, maximum_selected_units));
    list.count = 0;
    for (int16_t n = 0; n < found; n++)
        if (!list_contains(&list, units[n]))
            list.units[list.count++] = units[n];
    list.flags = unit_list_flag_changed;
}

// ---- The command bar's entry points ----

void select_formation(int16_t formation)
{
    if (!globals)
        return;
    // Stored before the mode is set, because set_command_mode takes the prompt's formation name
    // from it. The formation is also written into each selected unit of the team that the player
    // commands, where choose_formation reads it for later moves.
    globals->formation = formation;
    for (int16_t n = 0; n < globals->selection.count; n++) {
        const int16_t unit = globals->selection.units[n];
        monster_data* monster = get_monster(unit);
        if (monster && monster->team == get_local_team_index() &&
            (get_monster_control_flags(unit) & monster_control_commands))
            monster->formation = formation;
    }
    set_command_mode(command_mode_formation);
}

void send_message()
{
    if (!globals || tips_dialog_is_open() || game_menu_is_open())
        return;
    const int16_t team = get_local_team_index();
    if (team < 0)
        return;
    // Alone in the team, or with shift down, the message goes to everyone. Outside a network game
    // mode_allowed turns both modes down.
    set_command_mode(get_team_player_count(team) == 1 || key_down(key_code_shift)
                         ? command_mode_message_to_all
                         : command_mode_team_message);
}

void order_general(int16_t kind)
{
    if (globals)
        issue_general_order(kind);
}

void enter_special_ability_mode()
{
    set_command_mode(command_mode_special_ability);
}

void enter_alliance_mode()
{
    set_command_mode(command_mode_alliance);
}

void center_camera_on_selection()
{
    if (globals)
        center_camera_on(&globals->selection);
}

// ---- The status panel's queries ----

static const unit_list* current_selection()
{
    // A shared empty list stands in before setup, so the queries below need no null check.
    static const unit_list empty = {};
    return globals ? &globals->selection : &empty;
}

int16_t get_selection_count()
{
    return current_selection()->count;
}

int16_t get_selected_unit(int16_t index)
{
    const unit_list* selection = current_selection();
    return index >= 0 && index < selection->count ? selection->units[index] : -1;
}

bool selection_is_foreign()
{
    return current_selection()->flags & unit_list_flag_foreign;
}

int16_t get_command_mode()
{
    return globals ? globals->mode : int16_t{command_mode_none};
}

int16_t get_selection_state()
{
    return globals ? globals->state : int16_t{selection_disposed};
}

bool selection_changed()
{
    if (!globals)
        return false;
    // Reading clears: the selection's flag and each unit's change flags are reset here, so a
    // second call returns false until something new happens, and there can be only one reader. The
    // loop goes on after a change is found so that all units are reset.
    bool changed = globals->selection.flags & unit_list_flag_changed;
    globals->selection.flags &= ~unit_list_flag_changed;
    for (int16_t n = 0; n < globals->selection.count; n++)
        if (monster_data* monster = get_monster(globals->selection.units[n])) {
            changed = changed || monster->display_change_flags;
            monster->display_change_flags = 0;
        }
    return changed;
}

// The single selected unit, -1 unless exactly one is selected.
static int16_t single_unit()
{
    const unit_list* selection = current_selection();
    return selection->count == 1 && get_monster(selection->units[0]) ? selection->units[0] : -1;
}

static const monster_data* single_local_team_unit()
{
    const int16_t unit = single_unit();
    const monster_data* monster = get_monster(unit);
    return monster && monster->team == get_local_team_index() ? monster : nullptr;
}

void get_selection_experience(int16_t* experience, uint16_t* state_word, int16_t* value)
{
    *experience = 0;
    *state_word = 0;
    *value = -1;
    // The three results are set first, so without exactly one unit the caller gets 0, 0 and -1.
    const int16_t unit = single_unit();
    if (unit == -1)
        return;
    const monster_data* monster = get_monster(unit);
    *experience = monster->experience;
    *state_word = monster->flags2;
    if (const monster_definition* kind = definition_of(unit))
        *value = kind->interface_value;
}

bool get_selection_ammunition(int16_t* count, int16_t* collection, int16_t* permutation,
                              int16_t* sequence)
{
    const monster_data* monster = single_local_team_unit();
    const monster_definition* kind = monster ? get_monster_definition(monster->definition) : nullptr;
    const object_data* object = monster ? get_object(monster->object) : nullptr;
    // Without a single local unit whose kind can hold ammunition the outputs are left untouched.
    // Below, a collection byte of 0xFF becomes -1, and a color byte of 0x2B shifted right by 3
    // gives permutation 5.
    if (!kind || !object || kind->maximum_ammunition <= 0)
        return false;
    *count = monster->ammunition;
    *collection = object->collection == 0xFF ? -1 : object->collection;
    *permutation = static_cast<int16_t>(object->color_byte >> 3);
    *sequence = kind->sequences[monster_sequence_pick_up];
    return true;
}

bool get_selection_held_object(int16_t* collection, int16_t* sequence, int16_t* frame)
{
    const monster_data* monster = single_local_team_unit();
    const object_data*  held = monster ? get_object(monster->held_object) : nullptr;
    if (!held)
        return false;
    *collection = held->collection == 0xFF ? -1 : held->collection;
    *sequence = held->sequence == 0xFF ? -1 : held->sequence;
    *frame = held->frame;
    return true;
}

// Appends text at the end of buffer, cutting it to fit.
static void append_text(char* buffer, int32_t size, const char* text)
{
    // With size 10 and 9 characters used only the terminator's place is left, so nothing is added.
    // After 4 characters copy_string gets the 10 - 4 = 6 bytes that remain.
    const size_t used = std::strlen(buffer);
    if (static_cast<int64_t>(used) + 1 >= size)
        return;
    copy_string(buffer + used, text, size - static_cast<int64_t>(used));
}

void get_selection_name(char* buffer, int32_t size)
{
    if (size <= 0)
        return;
    buffer[0] = 0;
    const unit_list* selection = current_selection();
    for (int16_t n = 0; n < selection->count; n++) {
        if (n > 0)
            append_text(buffer, size, ", ");
        append_text(buffer, size, get_monster_name(selection->units[n]));
    }
    // Two names give 'A, B.'; a single one stands without the full stop.
    if (selection->count > 1)
        append_text(buffer, size, ".");
}

void get_selection_name_list_text(char* buffer, int32_t size)
{
    if (size <= 0)
        return;
    buffer[0] = 0;
    const int16_t unit = single_unit();
    const monster_definition* kind = definition_of(unit);
    if (!kind)
        return;
    const int16_t entries = count_string_list(kind->third_list);
    if (entries <= 0)
        return;
    // The remainder keeps the index inside the list whatever its length: name index 7 in a list of
    // 5 gives entry 2.
    append_text(buffer, size,
                get_string_list_text(kind->third_list, get_monster(unit)->name_index % entries));
}

void get_selection_summary(char* buffer, int32_t size)
{
    if (size <= 0)
        return;
    buffer[0] = 0;
    const unit_list* selection = current_selection();
    char             piece[256];
    // One unit is described as '(type) owner'; several are counted by type further down, as in '3
    // x, 1 y'.
    if (selection->count == 1) {
        const monster_data* monster = get_monster(selection->units[0]);
        if (!monster)
            return;
        std::snprintf(piece, sizeof piece, "(%s)", get_monster_type_name(monster->definition, 1));
        append_text(buffer, size, piece);
        // The owner's name is left out for the player's own units and, in a campaign level, for
        // teams 1 and 2.
        const bool campaign_team = (game_flags() & game_flag_campaign_level) &&
                                   (monster->team == 1 || monster->team == 2);
        const player_data* owner = get_player_data(monster->player);
        if (monster->player != get_local_player_index() && !campaign_team && owner) {
            // The precision limits the read to the size of the name field, so a name that fills it
            // without a terminator does not run on.
            std::snprintf(piece, sizeof piece, " %.*s",
                          static_cast<int>(sizeof owner->appearance.name), owner->appearance.name);
            append_text(buffer, size, piece);
        }
        return;
    }
    int16_t counts[maximum_monster_definitions_per_map] = {};
    // Counting by definition gives each type one entry in definition order, whatever the order of
    // selection; the range check keeps the index inside the array.
    for (int16_t n = 0; n < selection->count; n++)
        if (const monster_data* monster = get_monster(selection->units[n]);
            monster && monster->definition >= 0 &&
            monster->definition < maximum_monster_definitions_per_map)
            counts[monster->definition]++;
    bool first = true;
    for (int16_t kind = 0; kind < maximum_monster_definitions_per_map; kind++) {
        if (!counts[kind])
            continue;
        std::snprintf(piece, sizeof piece, "%s%d %s", first ? "" : ", ", counts[kind],
                      get_monster_type_name(kind, counts[kind]));
        append_text(buffer, size, piece);
        first = false;
    }
}

int16_t get_selection_portrait(int16_t* collection, int16_t* sequence, int16_t* permutation)
{
    const unit_list* selection = current_selection();
    int16_t counts[maximum_monster_definitions_per_map] = {};
    int16_t best = -1;
    for (int16_t n = 0; n < selection->count; n++)
        if (const monster_data* monster = get_monster(selection->units[n]);
            monster && monster->definition >= 0 &&
            monster->definition < maximum_monster_definitions_per_map)
            counts[monster->definition]++;
    // The kind with the most units wins, the lower definition on a tie: two each of 4 and 9 give
    // 4.
    for (int16_t kind = 0; kind < maximum_monster_definitions_per_map; kind++)
        if (counts[kind] && (best == -1 || counts[kind] > counts[best]))
            best = kind;
    const monster_definition* kind = best == -1 ? nullptr : get_monster_definition(best);
    if (!kind)
        return -1;
    *collection = kind->collection_index;
    *sequence = kind->sequences[monster_sequence_still];
    *permutation = 0;
    // The permutation comes from the first selected unit of that kind, and stays 0 if its object
    // can't be found.
    for (int16_t n = 0; n < selection->count; n++)
        if (const monster_data* monster = get_monster(selection->units[n]);
            monster && monster->definition == best) {
            if (const object_data* object = get_object(monster->object))
                *permutation = static_cast<int16_t>(object->color_byte >> 3);
            break;
        }
    return best;
}

int16_t get_selection_name_number()
{
    const unit_list* selection = current_selection();
    // Taken from the first unit whatever the count, unlike the queries that want exactly one.
    const monster_data* monster = selection->count ? get_monster(selection->units[0]) : nullptr;
    return monster ? monster->name_index : -1;
}
