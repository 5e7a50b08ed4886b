#include "game/players.h"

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
