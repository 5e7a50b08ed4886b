#include "game/players.h"

#include "base/stand_ins.h"

static const byte_swap_code player_information_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte, _2byte, _2byte,         // team, computer-run, flags, login value
    _4byte, _4byte, _4byte, _4byte, _4byte, // captain, player id, three values
    12,                                     // kept as they are
    _end_bs_array};

static const byte_swap_code player_appearance_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte, // icon and badge frames
    64,             // name and team name
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, // two colours
    _end_bs_array};

const byte_swap_definition player_information_definition = {
    "player information", offsetof(player_information, appearance), player_information_codes};

const byte_swap_definition player_appearance_definition = {
    "player appearance data", sizeof(player_appearance), player_appearance_codes};

void byte_swap_player_information(player_information* player)
{
    byte_swap_data(player_information_definition.name, player, player_information_definition.size,
                   1, player_information_definition.codes);
    byte_swap_data(player_appearance_definition.name, &player->appearance,
                   player_appearance_definition.size, 1, player_appearance_definition.codes);
}

void initialize_players()
{
    announce_stand_in_call("players", "initialize_players");
}

// Until the players are built, the setup's count and local player answer for
// them.
static int16_t setup_player_count = 0;
static int16_t setup_local_player = -1;

void build_players_and_teams(int16_t player_count, const player_information*,
                             int16_t local_player)
{
    announce_stand_in_call("players", "build_players_and_teams");
    setup_player_count = player_count;
    setup_local_player = local_player;
}

void dispose_players_for_map()
{
    announce_stand_in_call("players", "dispose_players_for_map");
}

int16_t get_local_team_index()
{
    announce_stand_in_call("players", "get_local_team_index");
    return -1;
}

bool is_team_eliminated(int16_t)
{
    announce_stand_in_call("players", "is_team_eliminated");
    return false;
}

static int16_t team_count_answer = 0;

void set_team_count_for_testing(int16_t count)
{
    team_count_answer = count;
}

int16_t get_team_count()
{
    announce_stand_in_call("players", "get_team_count");
    return team_count_answer;
}

int16_t get_local_player_index()
{
    announce_stand_in_call("players", "get_local_player_index");
    return setup_local_player;
}

int16_t get_player_count()
{
    announce_stand_in_call("players", "get_player_count");
    return setup_player_count;
}

int16_t get_team_player_count(int16_t)
{
    announce_stand_in_call("players", "get_team_player_count");
    return 0;
}

int16_t get_team_captain(int16_t)
{
    announce_stand_in_call("players", "get_team_captain");
    return -1;
}

bool is_player_computer_controlled(int16_t)
{
    announce_stand_in_call("players", "is_player_computer_controlled");
    return false;
}
