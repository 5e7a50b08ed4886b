// The skirmish level 'scr2': the player's twelve swordsmen and twelve
// archers west of the wall face team 1's bodies of troops, run by map
// actions: a guard of six swordsmen at the ford (the wall's gap) that stands
// its ground until enemies come near; a legion of six swordsmen guarded by
// six archers that advances from its camp in the north-east along a line to
// the ford and attacks together; a platoon of two squads of four swordsmen
// marching a loop of three waypoints north of the ford and turning to fight
// what comes near; and a band of four swordsmen in the south closing on the
// nearest army. Hunters of team 1 (a lookout that calls in assassins,
// harassers, a surrounding band, sappers and latecomers for the band) act on
// their own, and wild animals of a neutral team roam the west. At team 1's
// rear two huts make a gate through which its reserve comes in, two waves of
// four, turning one hut as each wave starts; when the player reaches the
// ford the gate west of it opens and smoke rises there, thinning after ten
// seconds. The level ends as 'scr1' does when a side is wiped out.
#include <cstring>
#include <vector>

#include "base/world_math.h"
#include "map_markers.h"
#include "scripting/map_actions.h"
#include "units/monster_commands.h"
#include "units/monsters.h"
#include "world/mesh_queries.h"

namespace {

constexpr int32_t cell = 512;

// Marker identifiers of team 1's units, by body.
constexpr int16_t first_guard = 300, guard_count = 6;
constexpr int16_t first_legion_swordsman = 310, first_legion_archer = 320, legion_group_size = 6;
constexpr int16_t first_squad_units[2] = {330, 340};
constexpr int16_t squad_size = 4;
constexpr int16_t first_band_member = 350, band_size = 4;
constexpr int16_t lookout = 360;
constexpr int16_t first_assassin = 370, assassin_count = 3;
constexpr int16_t first_harasser = 380, harasser_count = 4;
constexpr int16_t first_surrounder = 390, surrounder_count = 4;
constexpr int16_t first_sapper = 400, sapper_count = 2;
constexpr int16_t first_latecomer = 410, latecomer_count = 4;
constexpr int16_t first_wave_units[2] = {420, 430};
constexpr int16_t wave_size = 4;

// Identifiers of the scenery the script drives: the gate's two huts, the
// gate animation by the ford and the smoke there.
constexpr int16_t first_gate_hut = 500, ford_gate = 510, ford_smoke = 520;
constexpr angle   upright_pitch = 0xC000;

constexpr world_point2d cell_centre(int32_t x, int32_t y)
{
    return {x * cell + cell / 2, y * cell + cell / 2};
}

// The guard point east of the gap, the legion's camp and the line's end.
constexpr world_point2d ford = cell_centre(31, 31);
constexpr world_point2d camp = cell_centre(50, 21);
constexpr world_point2d legion_stand = cell_centre(34, 31);

constexpr world_point2d harassers_camp = cell_centre(54, 28);

struct unit_block
{
    int16_t  palette_offset; // 0 swordsman, 1 archer, +2 for team 1
    int16_t  first_identifier; // 0: none
    int32_t  x, y;             // the first cell
    int32_t  columns, rows;
    angle    facing;
    uint32_t flags = 0; // the markers'
};

const unit_block blocks[] = {
    {0, 0, 14, 29, 3, 4, 0},                           // the player's swordsmen
    {1, 0, 11, 29, 3, 4, 0},                           // the player's archers
    {2, first_guard, 31, 30, 2, 3, 0x8000},            // the guard at the ford
    {2, first_legion_swordsman, 49, 20, 2, 3, 0x8000}, // the legion's swordsmen
    {3, first_legion_archer, 51, 20, 2, 3, 0x8000},    // and its archers behind them
    {2, first_squad_units[0], 40, 8, 2, 2, 0x8000},    // the platoon's squads
    {2, first_squad_units[1], 43, 8, 2, 2, 0x8000},
    {2, first_band_member, 36, 44, 2, 2, 0x8000},      // the band in the south
    {3, lookout, 22, 34, 1, 1, 0x8000},                // a lookout on the way to the ford
    {2, first_assassin, 40, 50, 3, 1, 0x8000, unit_marker_flag_out_of_play}, // in reserve
    {3, first_harasser, 54, 28, 2, 2, 0x8000},         // harassers at their camp
    {2, first_surrounder, 58, 12, 2, 2, 0x8000},       // far in the north-east
    {2, first_sapper, 60, 58, 2, 1, 0x8000},           // and the south-east
    {2, first_latecomer, 58, 50, 2, 2, 0x8000},        // released to the band later
    {2, first_wave_units[0], 60, 2, 2, 2, 0x8000, unit_marker_flag_out_of_play}, // the gate's
    {2, first_wave_units[1], 60, 5, 2, 2, 0x8000, unit_marker_flag_out_of_play}, // waves
};

// Wild animals on the neutral team 2, by palette offset: chicken, deer,
// peasant, bird.
const unit_block wildlife[] = {
    {0, 0, 8, 44, 2, 2, 0},      {1, 0, 22, 50, 3, 1, 0x4000}, {2, 0, 6, 8, 2, 1, 0},
    {3, 0, 20, 56, 1, 1, 0},     {3, 0, 6, 24, 1, 1, 0},
};
constexpr int16_t wildlife_team = 2;

void add_block_markers(const unit_block& block, int16_t first_entry,
                       std::vector<marker_data>* markers, int16_t ground_height)
{
    for (int32_t n = 0; n < block.columns * block.rows; n++) {
        marker_data marker = {};
        marker.type = marker_type_unit;
        marker.palette_index = int16_t(first_entry + block.palette_offset);
        marker.flags = block.flags;
        if (block.first_identifier != 0)
            marker.identifier = int16_t(block.first_identifier + n);
        const world_point2d point =
            cell_centre(block.x + n % block.columns, block.y + n / block.columns);
        marker.position = {point.x, point.y,
                           get_mesh_cells() ? get_mesh_height(&point, mesh_height_ground)
                                            : ground_height};
        marker.facing = block.facing;
        markers->push_back(marker);
    }
}

// A palette entry of its own for one marker of the type and definition, at
// a point (the ground's height under it).
void add_scenery_marker(std::vector<marker_palette_entry>* palette,
                        std::vector<marker_data>* markers, int16_t type, tag definition,
                        int16_t identifier, uint32_t flags, world_point2d point,
                        int16_t ground_height)
{
    const int16_t        entry_index = count_palette_entries_of_type(*palette, type);
    marker_palette_entry entry = {};
    entry.type = type;
    entry.definition = definition;
    entry.game_type_mask = -1;
    palette->push_back(entry);
    marker_data marker = {};
    marker.type = type;
    marker.palette_index = entry_index;
    marker.identifier = identifier;
    marker.flags = flags;
    marker.position = {point.x, point.y,
                       get_mesh_cells() ? get_mesh_height(&point, mesh_height_ground) : ground_height};
    if (type != marker_type_local_projectile_group)
        marker.elevation = upright_pitch;
    markers->push_back(marker);
}

} // namespace

void add_skirmish_level_markers(std::vector<marker_palette_entry>* palette,
                                std::vector<marker_data>* markers, int16_t ground_height)
{
    const int16_t first_entry = add_unit_palette_entries(palette, 2, demo_game_type);
    for (const unit_block& block : blocks)
        add_block_markers(block, first_entry, markers, ground_height);
    const int16_t first_animal =
        add_wildlife_palette_entries(palette, wildlife_team, demo_game_type);
    for (const unit_block& block : wildlife)
        add_block_markers(block, first_animal, markers, ground_height);
    // Huts and the gate stand on grid corners; the smoke is made by the
    // script only (flag 0x1).
    for (int16_t n = 0; n < 2; n++)
        add_scenery_marker(palette, markers, marker_type_model, 'hut ',
                           int16_t(first_gate_hut + n), 0, {(58 + 3 * n) * cell, 36 * cell},
                           ground_height);
    add_scenery_marker(palette, markers, marker_type_model_animation, 'gate', ford_gate, 0,
                       {24 * cell, 24 * cell}, ground_height);
    add_scenery_marker(palette, markers, marker_type_local_projectile_group, 'smok', ford_smoke,
                       0x1, cell_centre(29, 35), ground_height);
}

namespace {

bool add_units(int16_t action, tag name, int16_t first, int16_t count)
{
    std::vector<int16_t> identifiers;
    for (int16_t n = 0; n < count; n++)
        identifiers.push_back(int16_t(first + n));
    return add_parameter(action, name, map_action_parameter_monster_identifier, count,
                         identifiers.data());
}

bool add_actions(int16_t action, tag name, std::vector<int16_t> listed)
{
    for (int16_t& entry : listed)
        entry = int16_t(get_map_action_identifier(entry));
    return add_parameter(action, name, map_action_parameter_action_identifier,
                         int16_t(listed.size()), listed.data());
}

bool add_distances(int16_t action, tag name, std::vector<int32_t> distances)
{
    return add_parameter(action, name, map_action_parameter_world_distance,
                         int16_t(distances.size()), distances.data());
}

bool add_points(int16_t action, tag name, const std::vector<world_point2d>& points)
{
    return add_parameter(action, name, map_action_parameter_world_point2d, int16_t(points.size()),
                         points.data());
}

bool add_integers(int16_t action, tag name, std::vector<int32_t> values)
{
    return add_parameter(action, name, map_action_parameter_integer, int16_t(values.size()),
                         values.data());
}

bool add_angle(int16_t action, tag name, angle value)
{
    return add_parameter(action, name, map_action_parameter_angle, 1, &value);
}

bool add_flag(int16_t action, tag name)
{
    const uint8_t flag = 1;
    return add_parameter(action, name, map_action_parameter_flag, 1, &flag);
}

// An action that runs at every pass from the first.
int16_t make_repeating_action(const char* name, tag proc_tag)
{
    const int16_t action = make_level_action(name, proc_tag, map_action_flag_initially_active,
                                             map_action_never_expires);
    if (action != -1)
        set_map_action_delay(action, 30, 0);
    return action;
}

// "guards" hands the guard to "guard ford", which keeps it standing ("stand")
// until enemies come near, then lets it fight within 6144 of the ford
// ("fight", never run itself).
bool add_guard()
{
    const int16_t group = make_repeating_action("guards", 'grou');
    const int16_t guard = make_level_action("guard ford", 'guar', 0, map_action_never_expires);
    const int16_t stand = make_level_action("stand", 'gene', 0, map_action_never_expires);
    const int16_t fight = make_level_action("fight", NONE_TAG, 0, map_action_never_expires);
    return group != -1 && guard != -1 && stand != -1 && fight != -1 &&
           add_units(group, 'subj', first_guard, guard_count) &&
           add_actions(group, 'stat', {guard}) && add_points(guard, 'poin', {ford}) &&
           add_distances(guard, 'radi', {6 * cell, 12 * cell}) &&
           add_actions(guard, 'acti', {stand, fight}) &&
           add_integers(stand, 'type', {general_command_stand_ground}) &&
           add_distances(fight, 'radi', {0, 12 * cell});
}

// "legion": the swordsmen in front, the archers behind guarding them, from
// the camp along the line to the ford.
bool add_legion()
{
    const int16_t legion = make_repeating_action("legion", 'legi');
    const int16_t swordsmen = make_level_action("legion swordsmen", NONE_TAG, 0,
                                                map_action_never_expires);
    const int16_t archers = make_level_action("legion archers", NONE_TAG, 0,
                                              map_action_never_expires);
    const angle facing = arctangent(legion_stand.x - camp.x, legion_stand.y - camp.y);
    const std::vector<int16_t> facings = {int16_t(facing), int16_t(facing)};
    return legion != -1 && swordsmen != -1 && archers != -1 &&
           add_units(swordsmen, 'subj', first_legion_swordsman, legion_group_size) &&
           add_units(archers, 'subj', first_legion_archer, legion_group_size) &&
           add_points(legion, 'line', {camp, legion_stand}) &&
           add_points(legion, 'cent', {camp}) && add_angle(legion, 'faci', facing) &&
           add_integers(legion, 'coun', {2}) &&
           add_points(legion, 'grce', {cell_centre(49, 21), cell_centre(52, 21)}) &&
           add_parameter(legion, 'grfa', map_action_parameter_angle, 2, facings.data()) &&
           add_integers(legion, 'grfo', {1, 1}) && add_integers(legion, 'grgd', {-1, 0}) &&
           add_actions(legion, 'grun', {swordsmen, archers});
}

// "platoon" marches its two squads round three waypoints north of the ford
// ("march") and attacks what comes within its guard radii.
bool add_platoon()
{
    const int16_t platoon = make_repeating_action("platoon", 'plat');
    const int16_t march = make_level_action("march", 'plmo', 0, map_action_never_expires);
    const world_point2d centre = cell_centre(42, 8);
    int16_t             squads[2];
    bool                made = platoon != -1 && march != -1;
    for (int16_t n = 0; n < 2 && made; n++) {
        squads[n] = make_level_action(n == 0 ? "squad one" : "squad two", 'squa', 0,
                                      map_action_never_expires);
        made = squads[n] != -1 &&
               add_units(squads[n], 'subj', first_squad_units[n], squad_size) &&
               add_points(squads[n], 'cent', {cell_centre(40 + 3 * n, 8)}) &&
               add_angle(squads[n], 'faci', 0) && add_integers(squads[n], 'form', {1});
    }
    return made && add_actions(platoon, 'stat', {march}) &&
           add_actions(platoon, 'init', {squads[0], squads[1]}) &&
           add_points(platoon, 'cent', {centre}) && add_angle(platoon, 'faci', 0x8000) &&
           add_points(march, 'wayp',
                      {cell_centre(40, 12), cell_centre(32, 26), cell_centre(44, 16)}) &&
           add_flag(march, 'loop') && add_distances(march, 'radi', {4 * cell, 8 * cell});
}

// The band's action, -1 when it cannot be made.
int16_t add_band()
{
    const int16_t band = make_repeating_action("band", 'mele');
    return band != -1 && add_units(band, 'subj', first_band_member, band_size) &&
                   add_integers(band, 'form', {1})
               ? band
               : -1;
}

// "lookout" calls in "assassins" when an enemy comes near it; the assassins
// enter one by one. "harass", "surround" and "sappers" go for the enemy on
// their own; "later" hands four more swordsmen to "band" over 20 seconds.
bool add_hunters(int16_t band)
{
    const int16_t watch = make_level_action("lookout", 'look', map_action_flag_initially_active,
                                            map_action_expires_on_successful_execution);
    const int16_t assassins = make_level_action("assassins", 'assa', 0, map_action_never_expires);
    const int16_t harass = make_repeating_action("harass", 'girl');
    const int16_t surround = make_repeating_action("surround", 'surr');
    const int16_t sappers = make_repeating_action("sappers", 'suic');
    const int16_t later = make_repeating_action("later", 'dela');
    if (watch == -1 || assassins == -1 || harass == -1 || surround == -1 || sappers == -1 ||
        later == -1)
        return false;
    set_map_action_delay(watch, 30, 0);
    set_map_action_delay(assassins, 30, 0);
    const int32_t twenty_seconds = 20 * 65536;
    return add_units(watch, 'subj', lookout, 1) && add_actions(watch, 'acos', {assassins}) &&
           add_units(assassins, 'subj', first_assassin, assassin_count) &&
           add_integers(assassins, 'dela', {4}) &&
           add_units(harass, 'subj', first_harasser, harasser_count) &&
           add_points(harass, 'wayp', {harassers_camp}) &&
           add_distances(harass, 'radi', {8 * cell}) &&
           add_units(surround, 'subj', first_surrounder, surrounder_count) &&
           add_integers(surround, 'loss', {2}) && add_distances(surround, 'radi', {0, 6144}) &&
           add_units(sappers, 'subj', first_sapper, sapper_count) &&
           add_units(later, 'subj', first_latecomer, latecomer_count) &&
           add_parameter(later, 'time', map_action_parameter_fixed, 1, &twenty_seconds) &&
           add_flag(later, 'dist') && add_actions(later, 'resu', {band});
}

bool add_fixed(int16_t action, tag name, int32_t value)
{
    return add_parameter(action, name, map_action_parameter_fixed, 1, &value);
}

bool add_identifiers(int16_t action, tag name, int16_t type, std::vector<int16_t> identifiers)
{
    return add_parameter(action, name, type, int16_t(identifiers.size()), identifiers.data());
}

// "gate" brings the reserve in through the two huts, a wave of four every
// two seconds at most and only while the gate is clear; each wave then
// closes on the nearest army, and "gate turn" turns the first hut as it
// starts.
bool add_gate()
{
    const int16_t gate = make_repeating_action("gate", 'knot');
    const int16_t turn = make_level_action("gate turn", 'moef', 0, map_action_never_expires);
    int16_t       waves[2];
    for (int16_t n = 0; n < 2; n++) {
        waves[n] = make_level_action(n == 0 ? "first wave" : "second wave", 'mele', 0,
                                     map_action_never_expires);
        if (waves[n] == -1 || !add_units(waves[n], 'subj', first_wave_units[n], wave_size) ||
            !add_integers(waves[n], 'form', {1}))
            return false;
        set_map_action_delay(waves[n], 30, 0);
    }
    const int32_t two_seconds = 2 * 65536;
    return gate != -1 && turn != -1 &&
           add_identifiers(gate, 'mode', map_action_parameter_model_identifier,
                           {first_gate_hut, int16_t(first_gate_hut + 1)}) &&
           add_fixed(gate, 'dura', two_seconds) && add_actions(gate, 'wave', {waves[0], waves[1]}) &&
           add_actions(gate, 'strt', {turn}) &&
           add_identifiers(turn, 'mode', map_action_parameter_model_identifier, {first_gate_hut}) &&
           add_fixed(turn, 'dura', two_seconds) && add_angle(turn, 'dyaw', 64);
}

// "ford reached" opens the gate west of the ford ("open gate") and starts
// the smoke there ("smoke"), which "thin smoke" fades ten seconds later.
bool add_ford_scenery()
{
    const int16_t reached = make_level_action("ford reached", 'tuni',
                                              map_action_flag_initially_active,
                                              map_action_expires_on_successful_execution);
    const int16_t open = make_level_action("open gate", 'anim', 0, map_action_expires_on_execution);
    const int16_t smoke = make_level_action("smoke", 'lpgr', 0, map_action_expires_on_execution);
    const int16_t thin = make_level_action("thin smoke", 'lpgr', 0, map_action_expires_on_execution);
    if (reached == -1 || open == -1 || smoke == -1 || thin == -1)
        return false;
    set_map_action_delay(reached, 30, 0);
    set_map_action_delay(thin, 300, 0);
    return add_integers(reached, 'team', {0}) && add_points(reached, 'radi', {ford}) &&
           add_distances(reached, 'crad', {1536}) && add_integers(reached, '___>', {0}) &&
           add_actions(reached, 'acos', {open, smoke, thin}) &&
           add_identifiers(open, 'subj', map_action_parameter_model_animation_identifier,
                           {ford_gate}) &&
           add_flag(open, 'stfo') &&
           add_identifiers(smoke, 'grou', map_action_parameter_local_projectile_group_identifier,
                           {ford_smoke}) &&
           add_flag(smoke, '__on') &&
           add_identifiers(thin, 'grou', map_action_parameter_local_projectile_group_identifier,
                           {ford_smoke}) &&
           add_fixed(thin, 'opac', 0x4000);
}

} // namespace

static bool add_skirmish_level_actions()
{
    if (!add_guard() || !add_legion() || !add_platoon())
        return false;
    const int16_t band = add_band();
    return band != -1 && add_hunters(band) && add_level_end() && add_gate() &&
           add_ford_scenery();
}

bool make_skirmish_level_actions(std::vector<uint8_t>* block, int32_t* action_count)
{
    return make_level_actions(add_skirmish_level_actions, block, action_count);
}
