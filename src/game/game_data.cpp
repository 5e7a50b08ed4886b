/*
 * Holds the one game_data record and fills it from a game setup when a game starts. A setup in
 * stored order first goes through byte_swap_game_setup, because validate_game_setup compares its
 * numbers in machine order; initialize_game_data then validates it and writes the record, with
 * start_end_state choosing the first end state. allocate_game_data has to run before the functions
 * here that read or write current_game_data, as they use the pointer without testing it.
 */
#include "game/game_data.h"

#include <new>

#include "base/errors.h"
#include "base/memory_blocks.h"

game_data* current_game_data = nullptr;

// The sizes add up to the struct's 556 bytes: 4 and 12 for the first five fields, then 8, 8, 8
// carried, 4 and 512. A field added to new_game_parameters needs its code at the same place here,
// or the fields after it are swapped at wrong offsets.
static const byte_swap_code new_game_parameters_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte,                 // mode, type
    _4byte, _4byte, _4byte,         // flags, time limit, map
    _2byte, _2byte, _2byte, _2byte, // difficulty, player limit, team seed, team limit
    _4byte, _4byte,                 // random seed, planning time
    8,                              // carried unchanged
    _2byte, _2byte,                 // room, required plug-in count
    512,                            // the plug-in list keeps its stored form
    _end_bs_array};

const byte_swap_definition new_game_parameters_definition = {
    "new game parameter data", sizeof(new_game_parameters), new_game_parameters_codes};

// 18000 ticks are ten minutes at 30 ticks a second, and without planning time such a game starts
// timed at once. The rules version bits of 0x6034 are 0, which reads as version 2.
static const new_game_parameters new_game_parameters_template = {
    .game_mode = game_mode_background,
    .game_type = 2,
    .game_flags = 0x6034,
    .time_limit = 18000,
    .map = 'thkm',
    .difficulty = 2,
    .player_limit = 16,
    .team_seed = static_cast<int16_t>(0xDEAD),
    .team_limit = -1,
    .random_seed = 0xDEADBEEF,
    .planning_time = 0,
    .unused = {},
    .room_identifier = 0,
    .required_plugin_count = 0,
    .required_plugin_list = {},
};

const int16_t maximum_ticks_per_frame_by_mode[number_of_game_modes] = {4, 30, 4, 4};

void allocate_game_data()
{
    void* block = allocate_block(sizeof(game_data));
    if (!block)
    {
        report_error(error_out_of_memory, "game_data", __LINE__,
                     "couldn't allocate #%d bytes for game_data.",
                     static_cast<int>(sizeof(game_data)));
        return;
    }
    // Placement new constructs the atomic members, and the empty braces set the other fields to 0.
    current_game_data = new (block) game_data{};
    current_game_data->shell_state = -1;
}

// Only the first failing test is reported. The player count is tested before the local player
// because the latter is compared with it: with 0 players only -1 passes.
bool validate_game_setup(const game_setup* setup)
{
    const new_game_parameters& parameters = setup->parameters;
    if (setup->player_count < 0 || setup->player_count > maximum_players_per_game)
        report_error(error_data_corrupted, "game_data", __LINE__,
                     "a game setup of %d players (at most %d)", setup->player_count,
                     maximum_players_per_game);
    else if (setup->local_player < -1 || setup->local_player >= setup->player_count)
        report_error(error_data_corrupted, "game_data", __LINE__,
                     "a game setup whose local player %d is not one of its %d players",
                     setup->local_player, setup->player_count);
    else if (parameters.required_plugin_count < 0 ||
             parameters.required_plugin_count > maximum_required_plugins)
        report_error(error_data_corrupted, "game_data", __LINE__,
                     "a game setup needing %d plug-ins (at most %d)",
                     parameters.required_plugin_count, maximum_required_plugins);
    else if (parameters.game_mode < 0 || parameters.game_mode >= number_of_game_modes)
        report_error(error_data_corrupted, "game_data", __LINE__,
                     "a game setup of unknown game mode %d", parameters.game_mode);
    // The type indexes the evaluation's tables and shifts 32-bit masks.
    else if (parameters.game_type < 0 || parameters.game_type > 13)
        report_error(error_data_corrupted, "game_data", __LINE__,
                     "a game setup of unknown game type %d", parameters.game_type);
    else
        return true;
    return false;
}

// The end state a game starts in: timed games with a planning time plan
// first, and the time limit runs only once planning is over.
static void start_end_state(game_data* game, const new_game_parameters& parameters)
{
    // The limit is stored even when planning comes first: with a limit of 18000 and planning of
    // 900 the countdown starts at 900, and 18000 is kept here.
    game->time_limit = parameters.time_limit;
    if (parameters.time_limit <= 0)
    {
        game->end_state = end_state_no_time_limit;
        game->countdown = 0;
    }
    else if (parameters.planning_time <= 0)
    {
        game->end_state = end_state_timed;
        game->countdown = parameters.time_limit;
    }
    else
    {
        game->end_state = end_state_planning;
        game->countdown = parameters.planning_time;
    }
}

bool initialize_game_data(const game_setup* setup)
{
    // Runs before the first write, so a refused setup leaves the record as it was. It also
    // guarantees that the game mode is a valid index into the per-mode tick table below.
    if (!validate_game_setup(setup))
        return false;
    const new_game_parameters& parameters = setup->parameters;
    game_data* game = current_game_data;
    game->runtime_flags = 0;
    game->game_mode = parameters.game_mode;
    game->game_type = parameters.game_type;
    game->real_ticks = 0;
    game->game_time = 0;
    game->ticks_available = 0;
    game->lead = 5;
    game->stall_state = 0;
    game->stall_count = 0;
    game->stall_window_start = 0;
    game->game_flags = parameters.game_flags;
    game->winner_team = -1;
    game->team_seed = parameters.team_seed;
    game->team_limit = parameters.team_limit;
    game->outcome = 0;
    game->sync_tick = 0;
    game->sync_seed = parameters.random_seed;
    game->ticks_run = 0;
    game->tick_fraction = 0;
    game->speed_index = 5;
    game->maximum_ticks_per_frame = maximum_ticks_per_frame_by_mode[parameters.game_mode];
    game->difficulty = parameters.difficulty;
    start_end_state(game, parameters);
    return true;
}

void build_new_game_parameters(new_game_parameters* parameters, int16_t mode, tag map)
{
    *parameters = new_game_parameters_template;
    parameters->map = map;
    parameters->game_mode = mode;
    if (mode == game_mode_replay || mode == game_mode_background)
        parameters->game_flags &= ~game_flag_limited_visibility;
}

void byte_swap_new_game_parameters(new_game_parameters* parameters)
{
    byte_swap_data(new_game_parameters_definition.name, parameters,
                   new_game_parameters_definition.size, 1, new_game_parameters_definition.codes);
}

void byte_swap_game_setup(game_setup* setup)
{
    byte_swap_new_game_parameters(&setup->parameters);
    // Swaps player_count and local_player together as two neighbouring 16-bit values, so they must
    // stay adjacent.
    byte_swap_array("game setup", &setup->player_count, 2, _2byte);
    // Converts all the slots, used or not, so the loop need not read player_count, which is in
    // machine order on only one side of the conversion.
    for (player_information& player : setup->players)
        byte_swap_player_information(&player);
}

int16_t get_game_rules_version()
{
    // Flags of 0x80000 give 2 after the shift and mask, hence version 4.
    return static_cast<int16_t>(((current_game_data->game_flags >> 18) & 3) + 2);
}

bool game_rules_version_at_least(int16_t version)
{
    return get_game_rules_version() >= version;
}

void clear_limited_visibility()
{
    if (!(current_game_data->game_flags & game_flag_campaign_level))
        current_game_data->game_flags &= ~game_flag_limited_visibility;
}
