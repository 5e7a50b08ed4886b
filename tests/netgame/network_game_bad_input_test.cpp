// Network games on 127.0.0.1 with a peer that does not play by the rules:
// the peer program joins the gather as a ready player, answers the start
// barrier, and once the game runs sends what its script says: forgeries of
// what only the host may send, wrong lengths and garbage, or a flood. The
// honest drivers must refuse it, drop the peer, execute his departure at
// the same tick and stay in sync; one silent at the start holds it only
// until his connection dies. A client giving thousands of orders in
// one frame loses what the queues cannot hold and nobody goes out of sync.
#include "netgame_drivers.h"

#include "game/commands.h"
#include "network/game_packets.h"
#include "network/network_players.h"
#include "network/peer_process.h"
#include "network/vosk_networking.h"
#include "units/monster_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace network_game_bad_input_test_file {
namespace {

using namespace netgame_drivers;

constexpr uint8_t host_id = 0;

std::string hex_of(const void* data, size_t size)
{
    std::string text;
    char        pair[4];
    for (size_t i = 0; i < size; i++) {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<const uint8_t*>(data)[i]);
        text += pair;
    }
    return text;
}

// A packet built in machine order, as it travels.
std::string wire_hex(uint8_t* buffer, int32_t length)
{
    byteswap_game_packet(reinterpret_cast<net_packet_header*>(buffer), true);
    return hex_of(buffer, static_cast<size_t>(length));
}

// The peer's player record, stored order: a player with a name, ready.
std::string ready_player_hex(const char* name)
{
    player_information record = {};
    record.team = -1;
    record.captain_identifier = -1;
    record.status_values[player_ready_value] = 1;
    std::snprintf(record.appearance.name, sizeof record.appearance.name, "%s", name);
    std::snprintf(record.appearance.team_name, sizeof record.appearance.team_name, "%s", name);
    byte_swap_player_information(&record);
    return hex_of(&record, sizeof record);
}

std::string command_packet_hex(uint8_t receiver, uint8_t type, uint8_t player, int32_t time,
                               int16_t claimed_size = 0)
{
    uint8_t command[24] = {};
    const command_header header = {sizeof command, type, player, time};
    std::memcpy(command, &header, sizeof header);
    uint8_t       buffer[net_packet_buffer_size];
    const int32_t length = build_command_packet(buffer, receiver, command);
    std::string   text = wire_hex(buffer, length);
    if (claimed_size) {
        // The command's own size field, big-endian behind the packet header.
        char size[8];
        std::snprintf(size, sizeof size, "%04x", static_cast<uint16_t>(claimed_size));
        text.replace(16, 4, size);
    }
    return text;
}

std::string configuration_hex(uint8_t receiver, int16_t request, int16_t verb)
{
    uint8_t buffer[net_packet_buffer_size];
    return wire_hex(buffer, build_configuration_packet(buffer, receiver, request, verb, 0));
}

std::string sync_data_hex(int16_t player, int32_t data_length)
{
    uint8_t              buffer[net_packet_buffer_size];
    std::vector<uint8_t> data(static_cast<size_t>(data_length), 0x5a);
    if (data_length <= network_sync_data_size)
        return wire_hex(buffer, build_sync_data_packet(buffer, host_id, player, sync_to_host,
                                                       data.data(), data_length));
    // Longer than any player's data may be: written by hand.
    const int32_t length = sync_data_packet_fixed_size + data_length;
    const uint8_t fixed[] = {0,
                             sync_data_packet_type,
                             static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length),
                             host_id,
                             0,
                             0,
                             0,
                             static_cast<uint8_t>(player >> 8),
                             static_cast<uint8_t>(player),
                             0,
                             sync_to_host};
    return hex_of(fixed, sizeof fixed) + hex_of(data.data(), data.size());
}

std::string chat_hex(uint8_t receiver, int16_t routed, const char* name, const char* text)
{
    chat_sender_block sender = {};
    std::snprintf(sender.name, sizeof sender.name, "%s", name);
    uint8_t buffer[net_packet_buffer_size];
    return wire_hex(buffer, build_chat_packet(buffer, &sender, receiver, routed,
                                              chat_to_everybody, -1, text));
}

// A hostile peer of the game: joined as a ready player (after the honest
// client, so that the armies go to the honest players), it answers the
// start barrier once the host asks and waits for the game to run.
struct hostile_peer
{
    std::string                            name;
    std::unique_ptr<peer_test::child_peer> child;
    int                                    id = -1;

    explicit hostile_peer(const char* peer_name) : name(peer_name) {}

    peer_test::child_peer& peer() { return *child; }

    // A line the peer printed that starts with prefix ("" when none came in time).
    std::string wait_for(const std::string& prefix, int timeout_milliseconds)
    {
        const auto deadline = steady_clock::now() + milliseconds(timeout_milliseconds);
        while (steady_clock::now() < deadline) {
            child->read_lines();
            for (const std::string& line : child->lines)
                if (line.rfind(prefix, 0) == 0)
                    return line;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return "";
    }

    // Joins the game on 3453 with a ready player's record.
    bool join(int timeout_milliseconds)
    {
        child = std::make_unique<peer_test::child_peer>(std::vector<std::string>{
            "join", "127.0.0.1", "3453", name, "2", ready_player_hex(name.c_str())});
        const std::string joined = wait_for("joined ", timeout_milliseconds);
        return std::sscanf(joined.c_str(), "joined %d", &id) == 1;
    }

    bool join_and_start(int timeout_milliseconds)
    {
        if (!join(timeout_milliseconds))
            return false;
        child->say("await 4");
        child->say("raw " + sync_data_hex(static_cast<int16_t>(id), 0));
        child->say("await 1");
        return true;
    }
};

std::vector<std::string> executed_commands(driver_process& driver)
{
    return driver.lines_starting("command ");
}

int count_commands_of_type(const std::vector<std::string>& lines, int wanted)
{
    int count = 0;
    for (const std::string& line : lines) {
        int time = 0, player = 0, type = 0;
        if (std::sscanf(line.c_str(), "command %d %d %d", &time, &player, &type) == 3 &&
            type == wanted)
            count++;
    }
    return count;
}

// The host, one honest client and the peer; true once the peer has joined
// and is scripted up to the game's start.
bool start_game_with(network_game& game, hostile_peer& hostile, int time_limit)
{
    if (!game.start_host(3, time_limit, {"--commands"}) ||
        !game.start_client(1, {"--commands"}).wait_for_line("joined", 30000))
        return false;
    return hostile.join_and_start(30000);
}

// The honest machines played to the end, executed the same commands (the
// peer's departure among them, once) and agree. When the armies fell to the
// peer, his team is out with him and the game ends after the planning time.
void expect_honest_game(network_game& game)
{
    game.expect_clean_exits(60000);
    expect_in_sync(game, 6);
    const auto host_commands = executed_commands(*game.drivers[0]);
    EXPECT_EQ(executed_commands(*game.drivers[1]), host_commands);
    EXPECT_EQ(count_commands_of_type(host_commands, monster_command_player_left), 1)
        << game.drivers[0]->text();
    // The host's sync checks, one per 170 ticks, and none of the peer's.
    int game_time = 0;
    const auto ends = game.drivers[0]->lines_starting("game time ");
    ASSERT_EQ(ends.size(), 1u);
    ASSERT_EQ(std::sscanf(ends[0].c_str(), "game time %d", &game_time), 1);
    EXPECT_EQ(count_commands_of_type(host_commands, monster_command_sync_check), game_time / 170)
        << game.drivers[0]->text();
}

TEST(NetworkGameBadInput, AHostilePeersForgeriesAndGarbageChangeNothingAndItIsDropped)
{
    network_game game;
    hostile_peer hostile("Mallory");
    ASSERT_TRUE(start_game_with(game, hostile, 360));
    const int16_t id = static_cast<int16_t>(hostile.id);
    network_game_description description = {};
    std::snprintf(description.game_name, sizeof description.game_name, "forged");
    uint8_t     buffer[net_packet_buffer_size];
    std::string description_hex =
        wire_hex(buffer, build_game_description_packet(buffer, net_every_player_id, &description));
    player_information host_record = {};
    std::snprintf(host_record.appearance.name, sizeof host_record.appearance.name, "Mallory");
    byte_swap_player_information(&host_record);
    std::string information_hex = wire_hex(
        buffer, build_player_information_packet(buffer, net_every_player_id, host_id, &host_record));
    const std::vector<std::string> forgeries = {
        // The host's units moved at a past tick, a sync check, a departure.
        command_packet_hex(net_every_player_id, monster_command_movement, 0, 1),
        command_packet_hex(net_every_player_id, monster_command_sync_check, 0, 1),
        command_packet_hex(net_server_player_id, monster_command_sync_check, 0, 1),
        command_packet_hex(net_server_player_id, monster_command_player_left, 0, 1),
        // Starting or emptying everybody's gather, as a request and as the result.
        configuration_hex(host_id, 1, 100),
        configuration_hex(host_id, 1, 4),
        configuration_hex(net_every_player_id, 0, 100),
        // The start barrier, another description, the host's record, his name.
        wire_hex(buffer, build_sync_begin_packet(buffer, net_every_player_id)),
        description_hex,
        information_hex,
        chat_hex(net_every_player_id, 0, "Host", "I give up"),
        chat_hex(host_id, 1, "Host", "I give up"),
        // Wrong counts and lengths inside well-framed packets.
        command_packet_hex(net_server_player_id, monster_command_movement, 0, 1, 3000),
        command_packet_hex(net_server_player_id, monster_command_movement, 0, 1, 3),
        sync_data_hex(id, 600),
        information_hex.substr(0, 24) + "012c" + information_hex.substr(28),
        "00c8000c" + std::string("ff000000") + "01020304",
        // A type whose bytes, read the wrong way round, are the library's
        // "disconnected" notice.
        "02800008" + std::string("ff000000"),
    };
    for (const std::string& forgery : forgeries)
        hostile.peer().say("raw " + forgery);
    // The host has handled every forgery once the client has the last one.
    const auto deadline = steady_clock::now() + milliseconds(20000);
    while (game.drivers[1]->errors().find("header->what is 200") == std::string::npos &&
           steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(20));
    // A packet cut short, then garbage.
    hostile.peer().say("wire 00010040fe000000000000000000");
    hostile.peer().say("random 65536 1234");
    EXPECT_NE(hostile.wait_for("disconnected", 30000), "") << game.drivers[0]->errors();
    expect_honest_game(game);
    // Each machine refused what reached it from the peer.
    const std::string peer = "player " + std::to_string(id);
    for (auto& driver : game.drivers) {
        const std::string errors = driver->errors();
        EXPECT_NE(errors.find("command packet from " + peer + ", not the host"), std::string::npos)
            << errors;
        EXPECT_NE(errors.find("sync begin from " + peer), std::string::npos) << errors;
        EXPECT_NE(errors.find("player information about player 0 from " + peer),
                  std::string::npos)
            << errors;
    }
    const std::string host_errors = game.drivers[0]->errors();
    const std::vector<std::string> refusals = {
        "command of type 1 from " + peer, "command of type 9 from " + peer,
        "command of 3000 bytes in a packet of 32", "sync data packet of 612 bytes",
        "player information packet of 138 bytes", "header->what is 640 not in"};
    for (const std::string& refusal : refusals)
        EXPECT_NE(host_errors.find(refusal), std::string::npos) << refusal << "\n" << host_errors;
}

TEST(NetworkGameBadInput, APeerFloodingTheHostIsDroppedAndTheOthersPlayOn)
{
    network_game game;
    hostile_peer flooder("Flood");
    ASSERT_TRUE(start_game_with(game, flooder, 360));
    const auto start = steady_clock::now();
    flooder.peer().say("flood 10000000");
    EXPECT_NE(flooder.wait_for("disconnected", 30000), "") << game.drivers[0]->errors();
    expect_honest_game(game);
    // The game of 360 ticks lasts 3 s at four times the speed; a host held up
    // by the flood would take far longer.
    EXPECT_LT(steady_clock::now() - start, milliseconds(30000));
}

TEST(NetworkGameBadInput, APeerSilentAtTheStartIsRemovedWhenItsConnectionDies)
{
    network_game game;
    hostile_peer silent("Silent");
    ASSERT_TRUE(game.start_host(3, 360, {"--commands"}));
    ASSERT_TRUE(game.start_client(1, {"--commands"}).wait_for_line("joined", 30000));
    ASSERT_TRUE(silent.join(30000));
    // The host's start barrier waits for him until his connection dies.
    ASSERT_NE(silent.wait_for("packet 04 00", 30000), "");
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_EQ(game.drivers[0]->text().find("digest "), std::string::npos);
    silent.peer().kill_now();
    expect_honest_game(game);
}

TEST(NetworkGameBadInput, ThousandsOfOrdersInOneFrameLoseWhatTheQueuesCannotHold)
{
    std::vector<std::string> burst = {"--commands"};
    for (int i = 0; i < 1500; i++) {
        burst.push_back("--move=30:0:0:0:1200,1400");
        burst.push_back("--rotate=30:0:16384:1500,1500");
    }
    network_game game;
    ASSERT_TRUE(game.start_host(2, 360, {"--commands"}));
    game.start_client(1, burst);
    game.expect_clean_exits(60000);
    expect_in_sync(game, 7);
    const auto commands = executed_commands(*game.drivers[0]);
    EXPECT_EQ(executed_commands(*game.drivers[1]), commands);
    const int orders = count_commands_of_type(commands, monster_command_movement) +
                       count_commands_of_type(commands, monster_command_rotation);
    EXPECT_GT(orders, 10);
    EXPECT_LT(orders, 3000);
}

} // namespace
} // namespace network_game_bad_input_test_file
