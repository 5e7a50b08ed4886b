// The values the golden packets of tests/peers/fixtures were written from,
// as the client's records hold them, shared by the online service's tests.
#pragma once

#include "fixture_appearance.h"

#include "game/game_results.h"
#include "game/players.h"
#include "network/network_game_description.h"
#include "online/lobby_chat.h"
#include "online/metaserver_data.h"
#include "online/metaserver_packets.h"
#include "peer_packets.h"

#include <cstring>

inline metaserver_login_payload make_fixture_login_payload()
{
    metaserver_login_payload payload = {};
    payload.version = 1;
    payload.flags = 1;
    payload.user_id = 1234;
    payload.one = 1;
    const player_appearance appearance = make_fixture_appearance();
    payload.player_data_length = encode_metaserver_player_data(&appearance, 0, payload.player_data);
    std::strcpy(payload.product_code, "VOSK");
    std::strcpy(payload.build_date, "Jul 28 1999");
    std::strcpy(payload.build_time, "22:14:56");
    std::strcpy(payload.login_name, "tester");
    payload.language = 1;
    return payload;
}

// The game "Duel" on "Hills" with a password, in room 9 before the blob moves it to 5.
inline network_game_description make_fixture_game()
{
    network_game_description game = {};
    std::strcpy(game.game_name, "Duel");
    std::strcpy(game.map_name, "Hills");
    std::strcpy(game.password, "pw");
    new_game_parameters& parameters = game.parameters;
    parameters.game_mode = 1;
    parameters.game_type = 2;
    parameters.game_flags = 0x00040000;
    parameters.time_limit = 9000;
    parameters.map = 17;
    parameters.difficulty = 3;
    parameters.player_limit = 8;
    parameters.team_limit = 4;
    parameters.random_seed = 0x12345678;
    parameters.planning_time = 900;
    parameters.room_identifier = 9;
    game.data_signature = 0xCAFEBABE;
    game.reserved = 42;
    game.flags = 1;
    game.player_count = 2;
    return game;
}

inline int16_t make_fixture_chat_record(uint8_t* record)
{
    const int16_t color[4] = {-1, 0, static_cast<int16_t>(0x8000), 1};
    return build_chat_message(record, color, 1, 7, 42, "Tester", "hello");
}

// The fixture as a received packet in the machine's order, in a full-size buffer.
inline std::vector<uint8_t> receive_fixture(const std::string& name)
{
    std::vector<uint8_t> packet = read_golden_fixture(name);
    packet.resize(metaserver_packet_buffer_size);
    byte_swap_metaserver_packet(packet.data(), false);
    return packet;
}
