// The scripted test level 'scr1': beyond the level's armies, a reserve of
// four swordsmen of team 1 and a silent wind source (both out of play at the
// start), and the map's actions, made with the map-action module's own
// operations and packed as the mesh stores them: two inert actions, one
// holding a parameter of every type and a 'link' to the other, whose 'dist'
// it thereby shares; then the opening of the tutorial, whose watch waits
// for the forward key, then for a movement order, and repeats its hint
// while the player does something else; an action that runs at every
// pass; the level's end, won or lost when a side is wiped out, with a
// hint once the army holds both sides of the wall's gap; and, woken by the
// player's first order, the enemy's swordsmen marching in formation to the
// gap with their archers behind them, their arrival narrated as the wind
// rises, while the camera flies to watch them march. Once team 1 has
// shrunk below five units its reserve fades in at its camp, wanders there
// and ambushes the player's units that come to the ford.
#include <cstring>

#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "map_markers.h"
#include "scripting/map_actions.h"
#include "units/monsters.h"

// Marker identifiers the actions name.
static constexpr int16_t first_reserve_identifier = 100;
static constexpr int16_t reserve_count = 4;
static constexpr int16_t wind_source_identifier = 200;
// Team 1's swordsmen and archers of the level's armies, four each: the map's
// load numbers unit markers from 1000 in list order, team by team, swordsmen
// first.
static constexpr int16_t first_enemy_swordsman_identifier = 1008;
static constexpr int16_t first_enemy_archer_identifier = 1012;
static constexpr int16_t enemy_kind_count = 4;
// Team 0's units, swordsmen and archers, come first.
static constexpr int16_t first_player_identifier = 1000;
static constexpr int16_t player_unit_count = 8;
// Where the reserve waits, and the ford between the two sides of the gap.
static constexpr world_point2d reserve_camp = {56 * 512 + 256, 40 * 512};
static constexpr world_point2d ford = {28 * 512, 32 * 512};

void add_scripted_level_markers(std::vector<marker_palette_entry>* palette,
                                std::vector<marker_data>* markers, int16_t ground_height)
{
    // Team 1's swordsmen are the third unit palette entry (team by team,
    // swordsmen first); the reserve waits behind team 1's archers.
    constexpr int16_t team_1_swordsmen = 2;
    for (int16_t n = 0; n < reserve_count; n++) {
        marker_data marker = {};
        marker.type = marker_type_unit;
        marker.palette_index = team_1_swordsmen;
        marker.flags = unit_marker_flag_out_of_play;
        marker.identifier = int16_t(first_reserve_identifier + n);
        marker.position = {56 * 512 + 256, (38 + n) * 512 + 256, ground_height};
        marker.facing = 0x8000;
        markers->push_back(marker);
    }
    marker_palette_entry wind = {};
    wind.type = marker_type_sound_source;
    wind.definition = 'wind';
    wind.game_type_mask = -1;
    palette->push_back(wind);
    marker_data source = {};
    source.type = marker_type_sound_source;
    source.flags = 0x1; // silent until a script starts it
    source.identifier = wind_source_identifier;
    source.position = {32 * 512, 32 * 512, ground_height};
    markers->push_back(source);
}

// A parameter of the type holding count elements.
bool add_parameter(int16_t action, tag name, int16_t type, int16_t count, const void* data)
{
    map_action_parameter_reference parameter;
    return new_map_action_parameter(&parameter, action, name, type) &&
           append_map_action_parameter_elements(&parameter, count, data);
}

static bool add_sample_parameters(int16_t samples, int16_t shared)
{
    const uint8_t       flag = 1;
    int16_t             units[reserve_count];
    for (int16_t n = 0; n < reserve_count; n++)
        units[n] = int16_t(first_reserve_identifier + n);
    const int16_t           link = int16_t(get_map_action_identifier(shared));
    const int16_t           facing = 0x4000;
    const int32_t           integer = 7, distance = 3 * 512, field = 'fiel', fixed_value = 0x18000;
    const tag               group = 'boom', list = 'snca', sound = 'tone', projectile = 'arow';
    const world_point2d     point2d = {20 * 512, 30 * 512};
    const world_rectangle2d rectangle = {{10 * 512, 10 * 512}, {20 * 512, 20 * 512}};
    const world_point3d     point3d = {40 * 512, 40 * 512, 300};
    const int16_t           none = 0; // names no marker of the level
    const int16_t           wind = wind_source_identifier;
    return add_parameter(samples, 'flag', map_action_parameter_flag, 1, &flag) &&
           add_parameter(samples, 'unit', map_action_parameter_monster_identifier,
                         reserve_count, units) &&
           add_parameter(samples, 'link', map_action_parameter_action_identifier, 1, &link) &&
           add_parameter(samples, 'faci', map_action_parameter_angle, 1, &facing) &&
           add_parameter(samples, 'intg', map_action_parameter_integer, 1, &integer) &&
           add_parameter(samples, 'radi', map_action_parameter_world_distance, 1, &distance) &&
           add_parameter(samples, 'fnam', map_action_parameter_field_name, 1, &field) &&
           add_parameter(samples, 'fixd', map_action_parameter_fixed, 1, &fixed_value) &&
           add_parameter(samples, 'prgr', map_action_parameter_projectile_group, 1, &group) &&
           add_parameter(samples, 'stli', map_action_parameter_string_list, 1, &list) &&
           add_parameter(samples, 'soun', map_action_parameter_sound, 1, &sound) &&
           add_parameter(samples, 'proj', map_action_parameter_projectile, 1, &projectile) &&
           add_parameter(samples, 'pnt2', map_action_parameter_world_point2d, 1, &point2d) &&
           add_parameter(samples, 'rect', map_action_parameter_world_rectangle2d, 1, &rectangle) &&
           add_parameter(samples, 'obje', map_action_parameter_object_identifier, 1, &none) &&
           add_parameter(samples, 'modl', map_action_parameter_model_identifier, 1, &none) &&
           add_parameter(samples, 'ssrc', map_action_parameter_sound_source_identifier, 1, &wind) &&
           add_parameter(samples, 'pnt3', map_action_parameter_world_point3d, 1, &point3d) &&
           add_parameter(samples, 'lpgr', map_action_parameter_local_projectile_group_identifier, 1,
                         &none) &&
           add_parameter(samples, 'mani', map_action_parameter_model_animation_identifier, 1,
                         &none);
}

// An action of the level: its name, procedure, flags and expiration
// mode; -1 when it could not be made.
int16_t make_level_action(const char* name, tag proc_tag, uint32_t flags, int16_t mode)
{
    const int16_t action = new_map_action(-1);
    if (action == -1 || !set_map_action_name(action, name))
        return -1;
    set_map_action_proc_tag(action, proc_tag);
    get_map_action(action)->flags |= flags;
    get_map_action(action)->expiration_mode = mode;
    return action;
}

bool add_action_list(int16_t action, tag name, int16_t listed)
{
    const int16_t identifier = int16_t(get_map_action_identifier(listed));
    return add_parameter(action, name, map_action_parameter_action_identifier, 1, &identifier);
}

// "look around" watches the forward key, "watch move" a movement order; a
// miss past the interval runs "hint", the move wakes "alarm", which repeats
// once "watch move" has succeeded.
static bool add_tutorial_opening(int16_t* woken)
{
    const int16_t look = make_level_action("look around", 'snif',
                                              map_action_flag_initially_active, 1);
    const int16_t watch = make_level_action("watch move", 'snif',
                                               map_action_flag_no_delay_on_activation, 1);
    const int16_t hint = make_level_action("hint", 'miss',
                                              map_action_flag_no_delay_on_activation, 1);
    const int16_t wake = make_level_action("wake", 'acli',
                                              map_action_flag_no_delay_on_activation, 1);
    const int16_t alarm = make_level_action("alarm", 'acli', 0, 3);
    if (look == -1 || watch == -1 || hint == -1 || wake == -1 || alarm == -1)
        return false;
    *woken = wake;
    set_map_action_delay(alarm, 60, 30);
    const int32_t forward = 52, move = 105, first_delay = 150, timing[2] = {300, 0};
    const uint8_t flag = 1;
    map_action_parameter_reference empty;
    return add_parameter(look, 'case', map_action_parameter_integer, 1, &forward) &&
           add_parameter(look, 'inde', map_action_parameter_integer, 1, &first_delay) &&
           add_parameter(look, 'time', map_action_parameter_integer, 2, timing) &&
           add_action_list(look, 'acos', watch) && add_action_list(look, 'acer', hint) &&
           add_parameter(watch, 'case', map_action_parameter_integer, 1, &move) &&
           add_parameter(watch, 'time', map_action_parameter_integer, 2, timing) &&
           add_action_list(watch, 'acos', wake) && add_action_list(watch, 'acer', hint) &&
           add_parameter(hint, 'adva', map_action_parameter_flag, 1, &flag) &&
           add_action_list(wake, 'acti', alarm) && add_action_list(alarm, 'prer', watch) &&
           new_map_action_parameter(&empty, alarm, 'acti', map_action_parameter_action_identifier);
}

// "heartbeat" runs at every pass from the map's first, for the tests of the
// first passes.
static bool add_heartbeat()
{
    const int16_t heartbeat = make_level_action(
        "heartbeat", 'acli',
        map_action_flag_initially_active | map_action_flag_no_delay_on_activation |
            map_action_flag_no_delay_on_repeat,
        3);
    map_action_parameter_reference empty;
    return heartbeat != -1 &&
           new_map_action_parameter(&empty, heartbeat, 'acti', map_action_parameter_action_identifier);
}

// A 'tuni' of the team's units, checked every 30 ticks from the first pass
// until no unit is left, which activates the ending.
static bool add_wipe_out_test(const char* name, int32_t team, int16_t ending)
{
    const int16_t test = make_level_action(name, 'tuni', map_action_flag_initially_active, 2);
    if (test == -1)
        return false;
    set_map_action_delay(test, 30, 0);
    const int32_t none = 0;
    return add_parameter(test, 'team', map_action_parameter_integer, 1, &team) &&
           add_parameter(test, '___=', map_action_parameter_integer, 1, &none) &&
           add_action_list(test, 'acos', ending);
}

// "victory" and "defeat" end the level once team 1 or team 0 is gone;
// "win" gives the victory to team 0.
bool add_level_end()
{
    const uint8_t flag = 1;
    const int16_t win = make_level_action("win", 'endg', map_action_flag_no_delay_on_activation, 1);
    const int16_t lose =
        make_level_action("lose", 'endg', map_action_flag_no_delay_on_activation, 1);
    return win != -1 && lose != -1 &&
           add_parameter(win, 'ligh', map_action_parameter_flag, 1, &flag) &&
           add_wipe_out_test("victory", 1, win) && add_wipe_out_test("defeat", 0, lose);
}

// A 'tuni' key that holds while a unit of team 0 is near the point.
static int16_t make_ford_key(const char* name, world_point2d point)
{
    const int16_t key = make_level_action(name, 'tuni', 0, 3);
    const int32_t team = 0, radius = 1536, none = 0;
    if (key == -1 || !add_parameter(key, 'team', map_action_parameter_integer, 1, &team) ||
        !add_parameter(key, 'radi', map_action_parameter_world_point2d, 1, &point) ||
        !add_parameter(key, 'crad', map_action_parameter_world_distance, 1, &radius) ||
        !add_parameter(key, '___>', map_action_parameter_integer, 1, &none))
        return -1;
    return key;
}

// "fords" locks on both sides of the wall's gap; with both held, "both
// fords" steps the hint.
static bool add_fords()
{
    const uint8_t flag = 1;
    const int16_t fords = make_level_action("fords", 'lock', map_action_flag_initially_active, 3);
    const int16_t west = make_ford_key("ford west", {26 * 512, 32 * 512});
    const int16_t east = make_ford_key("ford east", {30 * 512, 32 * 512});
    const int16_t both =
        make_level_action("both fords", 'miss', map_action_flag_no_delay_on_activation, 1);
    if (fords == -1 || west == -1 || east == -1 || both == -1)
        return false;
    set_map_action_delay(fords, 30, 0);
    const int16_t keys[2] = {int16_t(get_map_action_identifier(west)),
                             int16_t(get_map_action_identifier(east))};
    return add_parameter(fords, 'keys', map_action_parameter_action_identifier, 2, keys) &&
           add_action_list(fords, string_to_tag("2"), both) &&
           add_parameter(both, 'adva', map_action_parameter_flag, 1, &flag);
}

// A list of consecutive marker identifiers from the first.
static bool add_identifiers(int16_t action, tag name, int16_t first, int16_t count)
{
    int16_t identifiers[player_unit_count];
    for (int16_t n = 0; n < count; n++)
        identifiers[n] = int16_t(first + n);
    return add_parameter(action, name, map_action_parameter_monster_identifier, count,
                         identifiers);
}

// "wake" also starts "advance", which marches team 1's swordsmen to the
// east side of the wall's gap (each arrival runs "narrate" and "dawn", both
// only once), and "escort", which keeps its archers behind them.
static bool add_enemy_advance(int16_t wake)
{
    const int16_t advance = make_level_action("advance", 'move', 0, 1);
    const int16_t escort = make_level_action("escort", 'foll', 0, 3);
    const int16_t narrate = make_level_action(
        "narrate", 'soun', map_action_flag_activate_once | map_action_flag_no_delay_on_activation,
        1);
    const int16_t dawn = make_level_action("dawn", 'ambi', map_action_flag_activate_once, 1);
    map_action_parameter_reference woken;
    if (advance == -1 || escort == -1 || narrate == -1 || dawn == -1 ||
        !find_map_action_parameter(&woken, wake, 0, 'acti', map_action_parameter_action_identifier))
        return false;
    set_map_action_delay(escort, 30, 0);
    const int16_t       started[2] = {int16_t(get_map_action_identifier(advance)),
                                      int16_t(get_map_action_identifier(escort))};
    const int16_t       arrived[2] = {int16_t(get_map_action_identifier(narrate)),
                                      int16_t(get_map_action_identifier(dawn))};
    const world_point2d route[2] = {{35 * 512 + 256, 44 * 512 + 256}, {30 * 512 + 256, 32 * 512}};
    const int32_t       formation = 2, kept_distance = 1024;
    const tag           narration = 'narr';
    const int16_t       wind = wind_source_identifier;
    const int32_t       full_volume = 0x10000, two_seconds = 0x20000;
    return append_map_action_parameter_elements(&woken, 2, started) &&
           add_identifiers(advance, 'subj', first_enemy_swordsman_identifier,
                           enemy_kind_count) &&
           add_parameter(advance, 'wayp', map_action_parameter_world_point2d, 2, route) &&
           add_parameter(advance, 'form', map_action_parameter_integer, 1, &formation) &&
           add_parameter(advance, 'acos', map_action_parameter_action_identifier, 2, arrived) &&
           add_identifiers(escort, 'subj', first_enemy_archer_identifier, enemy_kind_count) &&
           add_identifiers(escort, 'obje', first_enemy_swordsman_identifier, enemy_kind_count) &&
           add_parameter(escort, 'fora', map_action_parameter_world_distance, 1, &kept_distance) &&
           add_parameter(narrate, 'soun', map_action_parameter_sound, 1, &narration) &&
           add_parameter(dawn, 'subj', map_action_parameter_sound_source_identifier, 1, &wind) &&
           add_parameter(dawn, 'volu', map_action_parameter_fixed, 1, &full_volume) &&
           add_parameter(dawn, 'dura', map_action_parameter_fixed, 1, &two_seconds);
}

// "wake" also starts "fly-by", the camera's flight to watch the enemy's
// first swordsman march.
static bool add_fly_by(int16_t wake)
{
    const int16_t fly_by =
        make_level_action("fly-by", 'obmo', map_action_flag_no_delay_on_activation, 1);
    map_action_parameter_reference woken;
    if (fly_by == -1 ||
        !find_map_action_parameter(&woken, wake, 0, 'acti', map_action_parameter_action_identifier))
        return false;
    const int16_t started = int16_t(get_map_action_identifier(fly_by));
    const int32_t scripted = 1, step = 64;
    return append_map_action_parameter_elements(&woken, 1, &started) &&
           add_parameter(fly_by, 'mode', map_action_parameter_integer, 1, &scripted) &&
           add_identifiers(fly_by, 'subj', first_enemy_swordsman_identifier, 1) &&
           add_parameter(fly_by, 'line', map_action_parameter_world_distance, 1, &step);
}

// "reinforce" watches team 1 shrink below five units and brings in
// "reserve", which fades in and starts "loiter" about its camp and "ford
// watch", which sends it against the player's units at the ford ("ambush").
static bool add_reserve()
{
    const int16_t reinforce =
        make_level_action("reinforce", 'tuni', map_action_flag_initially_active, 2);
    const int16_t reserve = make_level_action(
        "reserve", 'ctrl', map_action_flag_activate_once | map_action_flag_no_delay_on_activation,
        1);
    const int16_t loiter = make_level_action("loiter", 'wand', 0, 3);
    const int16_t watch = make_level_action("ford watch", 'geom', 0, 3);
    const int16_t ambush =
        make_level_action("ambush", 'atta', map_action_flag_no_delay_on_activation, 1);
    if (reinforce == -1 || reserve == -1 || loiter == -1 || watch == -1 || ambush == -1)
        return false;
    set_map_action_delay(reinforce, 30, 0);
    set_map_action_delay(loiter, 150, 0);
    set_map_action_delay(watch, 30, 0);
    const uint8_t flag = 1;
    const int32_t team = 1, fewer_than = 5, wander_radius = 1536, ford_radius = 2048;
    const int32_t written = 'obje';
    const int16_t started[2] = {int16_t(get_map_action_identifier(loiter)),
                                int16_t(get_map_action_identifier(watch))};
    const int16_t result = int16_t(get_map_action_identifier(ambush));
    return add_parameter(reinforce, 'team', map_action_parameter_integer, 1, &team) &&
           add_parameter(reinforce, '___<', map_action_parameter_integer, 1, &fewer_than) &&
           add_action_list(reinforce, 'acos', reserve) &&
           add_identifiers(reserve, 'subj', first_reserve_identifier, reserve_count) &&
           add_parameter(reserve, 'visi', map_action_parameter_flag, 1, &flag) &&
           add_parameter(reserve, 'blam', map_action_parameter_flag, 1, &flag) &&
           add_parameter(reserve, 'rein', map_action_parameter_flag, 1, &flag) &&
           add_parameter(reserve, 'acos', map_action_parameter_action_identifier, 2, started) &&
           add_identifiers(loiter, 'subj', first_reserve_identifier, reserve_count) &&
           add_parameter(loiter, 'cent', map_action_parameter_world_point2d, 1, &reserve_camp) &&
           add_parameter(loiter, 'radi', map_action_parameter_world_distance, 1,
                         &wander_radius) &&
           add_identifiers(watch, 'subj', first_player_identifier, player_unit_count) &&
           add_parameter(watch, 'cent', map_action_parameter_world_point2d, 1, &ford) &&
           add_parameter(watch, 'radi', map_action_parameter_world_distance, 1, &ford_radius) &&
           add_parameter(watch, 'resu', map_action_parameter_action_identifier, 1, &result) &&
           add_parameter(watch, 'insi', map_action_parameter_field_name, 1, &written) &&
           add_action_list(watch, 'acos', ambush) &&
           add_identifiers(ambush, 'subj', first_reserve_identifier, reserve_count);
}

bool make_level_actions(bool (*add_actions)(), std::vector<uint8_t>* block, int32_t* action_count)
{
    initialize_map_actions();
    initialize_map_actions_for_new_map();
    const bool made = add_actions();
    int32_t    size = 0;
    void*      packed = made ? pack_map_actions(action_count, &size) : nullptr;
    if (packed) {
        block->assign(static_cast<uint8_t*>(packed), static_cast<uint8_t*>(packed) + size);
        free_block(packed);
    }
    dispose_map_actions();
    return packed != nullptr;
}

static bool add_scripted_level_actions()
{
    // New actions are inert: not initially active, no procedure.
    int16_t samples = new_map_action(-1);
    int16_t shared = new_map_action(-1);
    const int32_t shared_distance = 5 * 512;
    int16_t       wake = -1;
    return samples != -1 && shared != -1 && set_map_action_name(samples, "parameter samples") &&
           set_map_action_name(shared, "shared") &&
           add_parameter(shared, 'dist', map_action_parameter_world_distance, 1,
                         &shared_distance) &&
           add_sample_parameters(samples, shared) && add_tutorial_opening(&wake) &&
           add_heartbeat() && add_level_end() && add_fords() && add_enemy_advance(wake) &&
           add_fly_by(wake) && add_reserve();
}

bool make_scripted_level_actions(std::vector<uint8_t>* block, int32_t* action_count)
{
    return make_level_actions(add_scripted_level_actions, block, action_count);
}
