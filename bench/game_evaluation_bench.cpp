// The game evaluation over a full army: 400 units of 32 unit types, two per
// player, owned by 16 players each leading a team of its own. One evaluation
// runs every 15 ticks; the per-tick figure is that time spread over them,
// to set beside the 33 ms of a tick ("per_tick").
#include <benchmark/benchmark.h>

#include "game/game_evaluation.h"
#include "game/game_results.h"
#include "idle_army.h"

namespace {

using namespace idle_units;

constexpr int16_t players = 16;
// Twice the player count, so index % players gives player p the types p and p + 16. Of the 400
// units, types 0-15 get 13 each and types 16-31 get 12, which makes 25 units for every player.
constexpr int16_t unit_types = 32;

void place_sixteen_armies(idle_army* army)
{
    const int16_t kind_index = begin_army_map();
    get_monster_definition(kind_index)->cost = 100;

    current_game_data->game_mode = game_mode_network;
    current_game_data->game_type = 0;
    current_game_data->game_flags = 0;
    current_game_data->winner_team = -1;
    player_information setup[players] = {};
    // Each player is their own captain on their own team, so no two armies share a side.
    for (int16_t player = 0; player < players; ++player) {
        setup[player].team = player;
        setup[player].player_identifier = player;
        setup[player].captain_identifier = player;
    }
    build_players_and_teams(players, setup, 0);

    army->palette.assign(unit_types, marker_palette_entry{});
    for (int16_t index = 0; index < unit_types; ++index) {
        // Adds the two decimal digits to the tag's last two characters: index 27 adds 2 * 256 + 7
        // and gives 'ty27'.
        tag             type_tag = 'ty00' + (index / 10) * 256 + index % 10;
        unit_definition type = {'kind', NONE_TAG, {}, -1, type_tag, kind_index, -1};
        int16_t         type_index = add_definition(&unit_definition_group, type_tag, &type);
        mark_definition_ready(&unit_definition_group, type_index);
        marker_palette_entry& entry = army->palette[size_t(index)];
        entry.type = marker_type_unit;
        entry.definition = type_tag;
        entry.team = static_cast<int16_t>(index % players);
        entry.game_type_mask = -1;
    }
    // Runs after the loop above has added every type and marked it ready; the entries name their
    // type by tag only, where place_army writes definition_index itself.
    for (marker_palette_entry& entry : army->palette)
        resolve_unit_marker(&entry);
    army->markers.assign(maximum_monsters_per_map, marker_data{});
    for (int32_t n = 0; n < maximum_monsters_per_map; ++n) {
        marker_data& marker = army->markers[size_t(n)];
        marker.type = marker_type_unit;
        marker.palette_index = static_cast<int16_t>(n % unit_types);
        marker.position = {1024 + 256 * (n % 20), 1024 + 256 * (n / 20), 0};
    }
    set_marker_list(army->palette.data(), unit_types, army->markers.data(),
                    maximum_monsters_per_map);
    // A fixed seed ahead of the spawning keeps its random draws the same from run to run.
    set_random_seed(7);
    for (marker_data& marker : army->markers)
        new_monster(&marker);
}

void evaluate_game_sixteen_teams(benchmark::State& state)
{
    // Static, so the cells and LOD words handed to set_mesh_for_writing outlive this call.
    static idle_army army;
    start_modules(&army);
    initialize_game_evaluation();
    place_sixteen_armies(&army);
    initialize_game_evaluation_for_new_map();
    for (auto _ : state)
        evaluate_game();
    // Read before the disposal below; 0 means the game was flagged as over during the run.
    const bool still_running = !(current_game_data->runtime_flags & runtime_flag_game_over);
    state.counters["running"] = still_running ? 1 : 0;
    // Rate and invert together give elapsed time / (iterations * period): 1000 evaluations in 30
    // ms at 15 ticks each come to 2 µs per tick.
    state.counters["per_tick"] = benchmark::Counter(
        double(state.iterations()) * evaluation_period_ticks,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    dispose_game_evaluation_for_map();
    end_army();
}

} // namespace

BENCHMARK(evaluate_game_sixteen_teams)->Unit(benchmark::kMicrosecond);
