/*
 * Tests the game's packets in two stages. The first calls the builders, the byte swapping and the
 * unpacking directly on buffers and compares them with layouts written out by hand. The second
 * hands packets in machine order to receive() on the GamePacketHandling fixture and looks at what
 * they caused: packets in sent_packets, commands in the incoming queue, or changes in
 * network_globals. The fixture starts as the host with four players; become() turns it into a
 * client, and test_clock_now sets the time before a step that reads the clock.
 */
#include "network/game_packets.h"

#include "base/byte_swapping.h"
#include "game/command_queues.h"
#include "game/players.h"
#include "game/recording.h"
#include "network_game_test_support.h"
#include "units/monster_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace network_game_test;

namespace {

// ---------------------------------------------------------------- layouts

struct golden_packet
{
    const char*                     name;
    std::function<int32_t(void*)>   build; // in machine order
    std::function<bytes()>          wire;  // written by hand
};

player_information stored_player_fixture()
{
    // A record in its stored order travels as it is: any bytes do.
    player_information record;
    auto* raw = reinterpret_cast<uint8_t*>(&record);
    // Steps of 7 give 124 different byte values over the 124-byte record, for instance 3 at index
    // 37, so a byte that moved or was swapped shows up.
    for (size_t i = 0; i < sizeof record; i++)
        raw[i] = static_cast<uint8_t>(i * 7);
    return record;
}

new_game_parameters parameters_fixture()
{
    new_game_parameters parameters;
    // Clears the whole record first, so that a later comparison by memcmp has no undefined bytes
    // in it.
    std::memset(&parameters, 0, sizeof parameters);
    parameters.game_mode = 1;
    parameters.game_type = 2;
    parameters.game_flags = 0x00010002;
    parameters.time_limit = 18000;
    parameters.map = '85gi';
    parameters.difficulty = 2;
    parameters.player_limit = 8;
    parameters.team_seed = 0;
    parameters.team_limit = 4;
    parameters.random_seed = 0x11223344;
    parameters.planning_time = 900;
    std::memset(parameters.unused, 0xAA, sizeof parameters.unused);
    parameters.room_identifier = 7;
    parameters.required_plugin_count = 1;
    parameters.required_plugin_list[0] = 0x5A; // the list keeps its stored form
    parameters.required_plugin_list[1] = 0x01;
    return parameters;
}

// The host address and the online value are filled in although the packet has no place for them;
// unpacking has to leave such fields zero. The password is there to show that it turns into a flag
// and does not travel itself.
network_game_description description_fixture()
{
    network_game_description description;
    std::memset(&description, 0, sizeof description);
    std::strcpy(description.game_name, "Game");
    std::strcpy(description.map_name, "Map");
    std::strcpy(description.password, "secret");
    description.parameters = parameters_fixture();
    description.host_address = 0x7F000001;
    description.port = 3453;
    description.data_signature = 0xCAFEBABE;
    description.reserved = 0x01020304;
    description.player_count = 3;
    description.online_value = 0x55555555;
    return description;
}

// One sample for each packet type from 0 to 7. The builder's side leaves numbers in machine order,
// while the wire side is put together field by field with the high byte first, so an error in a
// structure's layout cannot hide in both.
std::vector<golden_packet> golden_packets()
{
    return {
        {"chat",
         [](void* buffer) {
             chat_sender_block sender = {};
             std::strcpy(sender.name, "Ann");
             sender.color = {0x1111, 0x2222, 0x3333, 0};
             return build_chat_packet(buffer, &sender, 0, 1, chat_to_team, 3, "hi");
         },
         [] {
             bytes b;
             // The length 59 is the 8-byte header, 32 for the name, 8 for the colour, 8 for the
             // four numbers and 3 for "hi" with its terminator. The text therefore starts at
             // offset 56.
             put_header(&b, 0, 59, 0, 0);
             put_text(&b, "Ann", 32);                            // sender name
             put16(&b, 0x1111), put16(&b, 0x2222), put16(&b, 0x3333), put16(&b, 0); // colour
             put16(&b, 1);                                       // routed
             put16(&b, 0);                                       // to a team
             put16(&b, 3);                                       // the team
             put16(&b, 0);
             put_text(&b, "hi");
             return b;
         }},
        {"command",
         [](void* buffer) {
             uint8_t command[12] = {};
             const command_header header = {12, 3, 2, 0x01020304};
             std::memcpy(command, &header, sizeof header);
             // The bytes behind the 8-byte command header have no known layout at this level, so
             // they must come through both conversions unchanged.
             const uint8_t payload[4] = {0xAA, 0xBB, 0xCC, 0xDD};
             std::memcpy(command + 8, payload, sizeof payload);
             return build_command_packet(buffer, 254, command);
         },
         [] {
             bytes b;
             // The builder takes the length from the command's own size field: 12 bytes and the
             // 8-byte packet header make 20.
             put_header(&b, 1, 20, 254, 0);
             put16(&b, 12);                // command size
             b.push_back(3), b.push_back(2); // type, player
             put32(&b, 0x01020304);        // tick
             for (uint8_t x : {0xAA, 0xBB, 0xCC, 0xDD}) // payload as it was
                 b.push_back(x);
             return b;
         }},
        {"configuration",
         [](void* buffer) { return build_configuration_packet(buffer, 0, 1, 11, -1); },
         [] {
             bytes b;
             put_header(&b, 2, 16, 0, 0);
             put16(&b, 1), put16(&b, 11), put32(&b, 0xFFFFFFFF);
             return b;
         }},
        {"sync data",
         [](void* buffer) {
             uint8_t data[516];
             // 516 is the most the builder accepts. The values repeat from index 256 on, as a byte
             // holds no more.
             for (int i = 0; i < 516; i++)
                 data[i] = static_cast<uint8_t>(i);
             return build_sync_data_packet(buffer, 0, 2, sync_to_host, data, sizeof data);
         },
         [] {
             bytes b;
             put_header(&b, 3, 12 + 516, 0, 0);
             put16(&b, 2), put16(&b, 1); // player id, to the host
             for (int i = 0; i < 516; i++)
                 b.push_back(static_cast<uint8_t>(i));
             return b;
         }},
        {"sync begin", [](void* buffer) { return build_sync_begin_packet(buffer, 255); },
         [] { return bytes{0x00, 0x04, 0x00, 0x08, 0xff, 0x00, 0x00, 0x00}; }},
        {"server command", [](void* buffer) { return build_server_command_packet(buffer, 254, 1); },
         [] {
             bytes b;
             put_header(&b, 5, 10, 254, 0);
             put16(&b, 1);
             return b;
         }},
        {"game description",
         [](void* buffer) {
             network_game_description description = description_fixture();
             return build_game_description_packet(buffer, 255, &description);
         },
         [] {
             bytes b;
             // The fixed part of 580 bytes is the 8-byte header, 44 bytes of parameters, 512 of
             // plug-in list and 16 of fields after it. Behind it come "Game" and "Map" with their
             // terminators, 5 and 4 bytes, 589 in all.
             put_header(&b, 6, 580 + 5 + 4, 255, 0);
             // The parameters' 44-byte head.
             put16(&b, 1), put16(&b, 2), put32(&b, 0x00010002), put32(&b, 18000);
             put32(&b, '85gi');
             put16(&b, 2), put16(&b, 8), put16(&b, 0), put16(&b, 4);
             put32(&b, 0x11223344), put32(&b, 900);
             for (int i = 0; i < 8; i++)
                 b.push_back(0xAA);
             put16(&b, 7), put16(&b, 1);
             // The plug-in list as stored.
             b.push_back(0x5A), b.push_back(0x01);
             b.resize(b.size() + 510, 0);
             put32(&b, 0xCAFEBABE); // data signature
             put32(&b, 0x01020304); // reserved
             put32(&b, 0);
             // The fixture leaves the flags at zero; the builder derives this 2 from the password
             // not being empty.
             put16(&b, 2);          // a password is needed
             b.push_back(3), b.push_back(0); // player count
             put_text(&b, "Game");
             put_text(&b, "Map");
             return b;
         }},
        {"player information",
         [](void* buffer) {
             const player_information record = stored_player_fixture();
             return build_player_information_packet(buffer, 255, 2, &record);
         },
         [] {
             bytes b;
             put_header(&b, 7, 138, 255, 0);
             // The record's length, 124, travels in front of it. With the 14 bytes up to here the
             // packet comes to 138.
             put16(&b, 2), put16(&b, 0), put16(&b, 124);
             const player_information record = stored_player_fixture();
             const auto* raw = reinterpret_cast<const uint8_t*>(&record);
             b.insert(b.end(), raw, raw + sizeof record);
             return b;
         }}};
}

// Runs each sample through three conversions: to the wire, back to machine order and to the wire
// again. The last one catches a conversion back that looks right but spoils a field needed for the
// next, such as a size or a count.
TEST(GamePackets, EachBuilderGivesItsLayoutOnTheWireAndBack)
{
    for (const golden_packet& golden : golden_packets()) {
        SCOPED_TRACE(golden.name);
        uint8_t       buffer[net_packet_buffer_size] = {};
        const int32_t length = golden.build(buffer);
        const bytes   wire = golden.wire();
        ASSERT_EQ(length, static_cast<int32_t>(wire.size()));
        // Conversion happens in place, so the builder's bytes are copied before the first one.
        bytes machine(buffer, buffer + length);
        byteswap_game_packet(reinterpret_cast<net_packet_header*>(buffer), true);
        EXPECT_EQ(bytes(buffer, buffer + length), wire);
        // Wire to machine gives what the builder wrote; back gives the wire.
        byteswap_game_packet(reinterpret_cast<net_packet_header*>(buffer), false);
        EXPECT_EQ(bytes(buffer, buffer + length), machine);
        byteswap_game_packet(reinterpret_cast<net_packet_header*>(buffer), true);
        EXPECT_EQ(bytes(buffer, buffer + length), wire);
    }
}

// The swap program may be shorter than the fixed part. For a command it covers the 8-byte packet
// header out of 16, and for a description 8 out of 580; the rest is converted by other code, which
// the layout test above checks. In player information both are 14, because the record behind them
// stays in stored order.
TEST(GamePackets, EachByteSwapProgramCoversItsFixedPart)
{
    const struct
    {
        uint16_t type;
        int32_t  program_size;
        int32_t  fixed_size;
    } cases[] = {{0, 56, 56}, {1, 8, 16}, {2, 16, 16}, {3, 12, 12},
                 {4, 8, 8},   {5, 10, 10}, {6, 8, 580}, {7, 14, 14}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(byte_swap_program_size(game_packet_byte_swap_codes(c.type)), c.program_size);
        EXPECT_EQ(game_packet_fixed_size(c.type), c.fixed_size);
    }
    // 7 is the last game type, so 8 is the first that must have no program.
    EXPECT_EQ(game_packet_byte_swap_codes(8), nullptr);
}

// A peer may send any type: read the wrong way round, 0x0280 would be the
// library's "disconnected" notice.
TEST(GamePackets, AnUnknownTypeHasItsHeaderConvertedAndItsBodyLeft)
{
    for (const uint16_t type : {uint16_t{8}, uint16_t{200}, uint16_t{0x0280}, uint16_t{0x0180}}) {
        SCOPED_TRACE(type);
        // Type and length are written high byte first, as they arrive. The body 1, 2, 3, 4 has no
        // known layout and must keep its order.
        uint8_t wire[12] = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), 0, 12,
                            net_every_player_id, 3, 0, 0, 1, 2, 3, 4};
        auto* packet = reinterpret_cast<net_packet_header*>(wire);
        byteswap_game_packet(packet, false);
        EXPECT_EQ(packet->what, type);
        EXPECT_EQ(packet->length, 12);
        EXPECT_EQ(wire[8] << 24 | wire[9] << 16 | wire[10] << 8 | wire[11], 0x01020304);
    }
}

// The builder writes the password flag into the caller's description as well as into the packet.
// It does not set the flag for an empty password, which the second half shows after clearing it by
// hand.
TEST(GamePackets, TheDescriptionNeverCarriesThePassword)
{
    network_game_description description = description_fixture();
    uint8_t                  buffer[net_packet_buffer_size];
    const int32_t            length = build_game_description_packet(buffer, 255, &description);
    EXPECT_EQ(description.flags & description_flag_password_required, 2);
    // The length is given because the packet contains zero bytes; without it the search would end
    // at the first of them.
    const std::string packet(reinterpret_cast<char*>(buffer), length);
    EXPECT_EQ(packet.find("secret"), std::string::npos);

    std::strcpy(description.password, "");
    description.flags = 0;
    build_game_description_packet(buffer, 255, &description);
    EXPECT_EQ(description.flags, 0);
}

// A client keeps the password it typed when a description arrives, as the packet holds none. The
// other fields come from the packet or become zero, and names too long for their arrays are cut
// and still terminated.
TEST(GamePackets, UnpackingKeepsTheOwnPasswordAndCutsTheNames)
{
    network_game_description sent = description_fixture();
    uint8_t                  buffer[net_packet_buffer_size];
    int32_t                  length = build_game_description_packet(buffer, 255, &sent);
    // Replace the names by a 40- and a 70-character one.
    const std::string long_game(40, 'g'), long_map(70, 'm');
    // The names begin right behind the fixed part. With 41 and 71 bytes for them the packet ends
    // at 692.
    length = 580;
    std::memcpy(buffer + length, long_game.c_str(), long_game.size() + 1);
    length += static_cast<int32_t>(long_game.size() + 1);
    std::memcpy(buffer + length, long_map.c_str(), long_map.size() + 1);
    length += static_cast<int32_t>(long_map.size() + 1);
    auto* packet = reinterpret_cast<net_packet_header*>(buffer);
    // The header must follow the longer names, since unpacking finds out from it where the packet
    // ends. Machine order is right here because nothing is converted before unpacking.
    packet->length = static_cast<uint16_t>(length);

    network_game_description mine;
    // The pattern makes a field that unpacking forgot stand out, where a cleared record would hide
    // it.
    std::memset(&mine, 0x33, sizeof mine);
    std::strcpy(mine.password, "mine");
    ASSERT_TRUE(unpack_game_description_packet(packet, &mine));
    EXPECT_STREQ(mine.password, "mine");
    // A 32-byte array holds 31 characters and the terminator, and a 64-byte one 63.
    EXPECT_EQ(std::string(mine.game_name), std::string(31, 'g'));
    EXPECT_EQ(std::string(mine.map_name), std::string(63, 'm'));
    EXPECT_EQ(mine.data_signature, 0xCAFEBABE);
    EXPECT_EQ(mine.reserved, 0x01020304u);
    EXPECT_EQ(mine.player_count, 3);
    EXPECT_EQ(mine.flags, 2);
    EXPECT_EQ(mine.host_address, 0u) << "the rest of the record is zeroed";
    EXPECT_EQ(std::memcmp(&mine.parameters, &sent.parameters, sizeof sent.parameters), 0);
}

// Ticks are milliseconds times 30 divided by 1000, rounded down: 33 gives 990 and tick 0, 34 gives
// 1020 and tick 1. For 143165577 the product is 4294967310, just above what 32 bits hold, so it
// needs the wider type to give 4294967 and not start again from 0.
TEST(GamePackets, TheClockCountsThirtiethsInSixtyFourBits)
{
    const struct
    {
        uint32_t milliseconds;
        uint32_t ticks;
    } cases[] = {{0, 0}, {33, 0}, {34, 1}, {1000, 30}, {143165576, 4294967},
                 // Past 39.8 hours the 32-bit product wrapped to 0.
                 {143165577, 4294967}, {4294967295u, 128849018}};
    set_machine_tick_count_for_testing(read_test_clock);
    reset_server_clock(); // counts from 0
    for (const auto& c : cases) {
        test_clock_now = c.milliseconds;
        EXPECT_EQ(get_network_game_time(), c.ticks) << c.milliseconds;
    }
    set_machine_tick_count_for_testing(nullptr);
}

// ---------------------------------------------------------------- handlers

class GamePacketHandling : public NetworkGameTest
{
  protected:
    // The command queues outlive a test, so they are emptied here. The host and Ann have no team,
    // while Bob and Cy are on team 0, the one named after the host's id; each player's index in
    // the list equals the id, which the tests use when they index players directly.
    void SetUp() override
    {
        NetworkGameTest::SetUp();
        reset_command_queues();
        list_players({make_player(0, -1, "Host"), make_player(1, -1, "Ann"),
                      make_player(2, 0, "Bob"), make_player(3, 0, "Cy")});
    }

    // Builds a command packet in machine order, the way it looks after conversion. The buffer and
    // the packet length follow from size, and the bytes behind the command header are zero.
    static bytes command_packet(uint8_t receiver, uint8_t sender, uint8_t type, uint8_t player,
                                int32_t tick, int16_t size = 8)
    {
        bytes b(header_size_bytes + size, 0);
        auto* header = reinterpret_cast<net_packet_header*>(b.data());
        *header = {command_packet_type, static_cast<uint16_t>(b.size()), receiver, sender, 0};
        const command_header command = {size, type, player, tick};
        std::memcpy(b.data() + header_size_bytes, &command, sizeof command);
        return b;
    }

    static constexpr size_t header_size_bytes = 8;

    // Takes the commands out of the queue, so a second call returns just what arrived since the
    // first.
    std::vector<command_header> incoming_commands()
    {
        std::vector<command_header> commands;
        while (const command_header* command = dequeue_incoming_command(INT32_MAX))
            commands.push_back(*command);
        return commands;
    }

    command_header sent_command(size_t index)
    {
        command_header command;
        // Copied out because the packet is a byte vector; the command starts behind the 8-byte
        // header. at() throws when fewer packets were sent than the test expects.
        std::memcpy(&command, sent_packets.at(index).data() + 8, sizeof command);
        return command;
    }
};

// The server does not take over what a player writes about himself: player 9 becomes sender 2, and
// tick 777 becomes 30, which is 1000 milliseconds at 30 ticks a second. A player-left command from
// the host is the exception, as its player field names somebody other than the sender.
TEST_F(GamePacketHandling, TheServerStampsAPlayersCommandAndRelaysItToEverybody)
{
    test_clock_now = 1000;
    receive(command_packet(254, 2, monster_command_movement, 9, 777));
    ASSERT_EQ(sent_packets.size(), 1u);
    EXPECT_EQ(header_of(sent_packets[0])->receiver, 255);
    EXPECT_EQ(sent_command(0).time, 30) << "the server's clock";
    EXPECT_EQ(sent_command(0).player, 2) << "the sender";
    EXPECT_EQ(sent_command(0).type, monster_command_movement);
    // The host's player-left command names the departed player.
    receive(command_packet(254, 0, monster_command_player_left, 3, 0));
    ASSERT_EQ(sent_packets.size(), 2u);
    EXPECT_EQ(sent_command(1).player, 3);
}

// Some types are refused because of who sent them, others whoever sends them, and a command is
// also dropped when its size cannot be right. Nothing at all may be sent in these cases, so an
// empty sent_packets is the whole check.
TEST_F(GamePacketHandling, TheServerRefusesCommandsOnlyTheHostMayGive)
{
    const struct
    {
        const char* name;
        uint8_t     sender;
        uint8_t     type;
        int16_t     size;
        int32_t     length_change;
    } cases[] = {{"a sync check from a player", 2, monster_command_sync_check, 8, 0},
                 {"a player-left from a player", 2, monster_command_player_left, 8, 0},
                 {"type 17", 2, monster_command_sniff, 8, 0},
                 {"type 200", 0, 200, 8, 0},
                 {"a size of 3000", 2, monster_command_movement, 3000, 0},
                 {"a size below the header", 0, monster_command_movement, 4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sent_packets.clear();
        // The packet is built with a proper 8-byte command, and then its size field alone is
        // overwritten. So 3000 claims more than the packet holds, while 4 is less than the command
        // header itself.
        bytes packet = command_packet(254, c.sender, c.type, 0, 0);
        std::memcpy(packet.data() + 8, &c.size, sizeof c.size);
        receive(packet);
        EXPECT_TRUE(sent_packets.empty());
    }
    // The host's sync check goes out.
    receive(command_packet(254, 0, monster_command_sync_check, 0, 0));
    // The same type was refused from player 2 above, so it is the sender that decides.
    EXPECT_EQ(sent_packets.size(), 1u);
}

// With no player giving commands the clients still have to learn how far the clock has moved. An
// empty command tells them once the gap to the last relay is greater than 3 ticks, and sending it
// counts as a relay, so the gap is then measured from there.
TEST_F(GamePacketHandling, AnEmptyCommandGoesOutWhenTheClockPassedTheLastRelayByMoreThanThree)
{
    bytes start;
    put_header(&start, 0, 0, 0, 0);
    // The verb goes in as a packet for the server, id 254, which takes the same path as a real
    // one.
    auto send_verb = [&](int16_t verb) {
        uint8_t buffer[16];
        const int32_t length = build_server_command_packet(buffer, 254, verb);
        receive(bytes(buffer, buffer + length));
    };
    // The start verb below makes this moment tick 0.
    test_clock_now = 10000;
    idle_server_clock();
    EXPECT_TRUE(sent_packets.empty()) << "the clock is stopped";
    send_verb(start_clock_verb);
    EXPECT_TRUE(server_clock_running());
    // 133 times 30 is 3990, which rounds down to tick 3; one millisecond more gives 4020 and tick
    // 4, the first that exceeds the gap.
    test_clock_now = 10000 + 133; // tick 3
    idle_server_clock();
    EXPECT_TRUE(sent_packets.empty());
    test_clock_now = 10000 + 134; // tick 4
    idle_server_clock();
    ASSERT_EQ(sent_packets.size(), 1u);
    EXPECT_EQ(sent_command(0).type, monster_command_empty);
    EXPECT_EQ(sent_command(0).player, 255);
    EXPECT_EQ(sent_command(0).time, 4);
    EXPECT_EQ(header_of(sent_packets[0])->receiver, 255);
    test_clock_now = 10000 + 266; // tick 7: 3 past the relay at 4
    idle_server_clock();
    EXPECT_EQ(sent_packets.size(), 1u);
    send_verb(stop_clock_verb);
    EXPECT_FALSE(server_clock_running());
    // This would be tick 300, so it is the stopped clock and not a small gap that keeps the server
    // quiet.
    test_clock_now = 20000;
    idle_server_clock();
    EXPECT_EQ(sent_packets.size(), 1u);
}

// A client accepts relayed commands from the host alone, turns the player id into a run-time index
// and puts the command in its incoming queue. The tick of the command also tells it how far it may
// play.
TEST_F(GamePacketHandling, AClientMapsQueuesAndCountsTheHostsCommands)
{
    become(2);
    // Id 2 sits at index 1 here, so a missing translation would show as 2. The value 255 stands
    // for no player and has to pass through as it is.
    player_information records[2] = {make_player(0, -1, "Host"), make_player(2, -1, "Bob")};
    build_players_and_teams(2, records, 1);
    current_game_data->ticks_available = 10;
    receive(command_packet(255, 0, monster_command_movement, 2, 40));
    receive(command_packet(255, 0, monster_command_empty, 255, 5));
    receive(command_packet(255, 3, monster_command_movement, 2, 90)); // not from the host
    const std::vector<command_header> commands = incoming_commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].player, 1) << "player 2's run-time index";
    EXPECT_EQ(commands[0].time, 40);
    EXPECT_EQ(commands[1].player, 255);
    // The first command raised the count from 10 to 40. The second, with tick 5, must not lower
    // it, and the one from player 3 would have made it 90 had it been accepted.
    EXPECT_EQ(current_game_data->ticks_available, 40);
    // The players for the map were built by this test and not by the fixture, so they are released
    // here.
    dispose_players_for_map();
}

// A client that gets a command addressed to the server relays it as the server would, but takes
// the time from its real ticks, 321, in place of the server clock. The command is sent out and not
// queued locally.
TEST_F(GamePacketHandling, ACommandForTheServerOnAClientGoesOnStampedWithTheRealTicks)
{
    become(2);
    current_game_data->real_ticks = 321;
    receive(command_packet(254, 2, monster_command_movement, 0, 0));
    ASSERT_EQ(sent_packets.size(), 1u);
    EXPECT_EQ(header_of(sent_packets[0])->receiver, 255);
    EXPECT_EQ(sent_command(0).time, 321);
    EXPECT_EQ(sent_command(0).player, 2);
    EXPECT_TRUE(incoming_commands().empty());
}

// ---------------------------------------------------------------- chat

bytes chat_packet(uint8_t receiver, uint8_t sender, int16_t routed, int16_t addressing,
                  int16_t target, const char* name, const char* text)
{
    chat_sender_block block = {};
    std::snprintf(block.name, sizeof block.name, "%s", name);
    uint8_t       buffer[net_packet_buffer_size];
    const int32_t length =
        build_chat_packet(buffer, &block, receiver, routed, addressing, target, text);
    reinterpret_cast<net_packet_header*>(buffer)->sender = sender;
    return bytes(buffer, buffer + length);
}

// A team line goes to the team's leader and its members, and a sender who is not among them gets a
// copy as an echo. No receiver may get it twice: a line to oneself is a single packet. A line to
// everybody is one packet for id 255, not one for each player.
TEST_F(GamePacketHandling, TheHostRoutesChatByItsAddressing)
{
    // Bob (2) and Cy (3) are on the host's team 0; Ann (1) has none.
    const struct
    {
        const char*          name;
        uint8_t              sender;
        int16_t              addressing;
        int16_t              target;
        std::vector<uint8_t> receivers; // of the copies in order; the echo last
    } cases[] = {
        {"team, by a member", 2, chat_to_team, 0, {0, 2, 3}},
        {"team, by an outsider", 1, chat_to_team, 0, {0, 2, 3, 1}},
        {"team, by the host", 0, chat_to_team, 0, {0, 2, 3}},
        {"one player", 1, chat_to_player, 3, {3, 1}},
        {"oneself", 1, chat_to_player, 1, {1}},
        {"everybody", 3, chat_to_everybody, 77, {255}},
        {"everybody, by the host", 0, chat_to_everybody, -1, {255}},
    };
    // Puts the host on team 0 too, which the list made by the fixture does not do.
    network_globals.players[0].captain_identifier = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sent_packets.clear();
        // The name written into the packet is not that of any listed player, so a copy that still
        // carries it is noticed.
        receive(chat_packet(0, c.sender, 1, c.addressing, c.target, "Mallory", "hello"));
        std::vector<uint8_t> receivers;
        for (const bytes& copy : sent_packets) {
            // The offsets below follow the packet's layout: 48 the routed flag, 50 the addressing,
            // 52 the target and 56 the text.
            receivers.push_back(header_of(copy)->receiver);
            EXPECT_EQ(int16_at(copy, 48), 0) << "routed no more";
            EXPECT_EQ(int16_at(copy, 50), c.addressing);
            // For everybody a target has no meaning, so whatever was sent becomes -1; the 77 in
            // the table checks that.
            EXPECT_EQ(int16_at(copy, 52), c.addressing == chat_to_everybody ? -1 : c.target);
            // The name the host knows the sender by, never the one written.
            EXPECT_STREQ(reinterpret_cast<const char*>(copy.data() + 8),
                         network_globals.players[find_player_index(c.sender)].appearance.name);
            EXPECT_STREQ(reinterpret_cast<const char*>(copy.data() + 56), "hello");
        }
        EXPECT_EQ(receivers, c.receivers);
    }
}

// During play a chat packet is ignored without a word, while in the session state it is reported.
// Neither may lead to a packet being sent.
TEST_F(GamePacketHandling, ChatIsSilentInPlayAndRefusedUnroutedFromAPlayer)
{
    // One capture spans both states. As the text must equal a single message, ending in the
    // session state's number 1, the line received during play cannot have printed anything.
    testing::internal::CaptureStderr();
    network_globals.network_state = net_Game_in_progress;
    receive(chat_packet(0, 2, 1, chat_to_everybody, -1, "Bob", "x"));
    network_globals.network_state = network_state_session;
    receive(chat_packet(0, 2, 1, chat_to_everybody, -1, "Bob", "x"));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sent_packets.empty());
    EXPECT_EQ(errors, "Got a chat packet in an unacceptable state! 1\n");
    // A client takes lines to show from the host only.
    network_globals.network_state = network_state_gathering;
    become(2);
    testing::internal::CaptureStderr();
    // The line claims the name "Host" but comes from player 3; the client judges by the sender in
    // the header.
    receive(chat_packet(2, 3, 0, chat_to_player, 2, "Host", "x"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not the host"), std::string::npos);
}

// ---------------------------------------------------------------- configuration and sync

bytes configuration_packet(uint8_t receiver, uint8_t sender, int16_t request, int16_t verb,
                           int32_t value)
{
    uint8_t       buffer[32];
    const int32_t length = build_configuration_packet(buffer, receiver, request, verb, value);
    reinterpret_cast<net_packet_header*>(buffer)->sender = sender;
    return bytes(buffer, buffer + length);
}

// A team is named by its leader's id, and -1 means none. Team requests change the host's player
// list and are open to players, within the limits of the game's flags; other requests are passed
// on only if they come from the host.
TEST_F(GamePacketHandling, TheHostGrantsTeamRequestsAndRelaysOnlyItsOwnOtherRequests)
{
    // Without flag 0x2 only leaving is granted.
    receive(configuration_packet(0, 1, 1, team_request_verb, 2));
    EXPECT_EQ(network_globals.players[1].captain_identifier, -1);
    receive(configuration_packet(0, 3, 1, team_request_verb, -1));
    EXPECT_EQ(network_globals.players[3].captain_identifier, -1);
    network_globals.host_description.parameters.game_flags |= network_game_flag_teams_chosen;
    // Ann asks for team 2, which nobody leads yet. Granting it changes two records: hers, and that
    // of Bob, whose id is 2 and who leaves team 0 to lead it.
    receive(configuration_packet(0, 1, 1, team_request_verb, 2));
    EXPECT_EQ(network_globals.players[1].captain_identifier, 2);
    EXPECT_EQ(network_globals.players[2].captain_identifier, 2) << "Bob leads the new team";

    receive(configuration_packet(0, 2, 1, dialog_result_start, 0));
    EXPECT_TRUE(sent_packets.empty()) << "a player cannot start the game";
    receive(configuration_packet(0, 0, 1, dialog_result_start, 0));
    ASSERT_EQ(sent_packets.size(), 1u);
    EXPECT_EQ(header_of(sent_packets[0])->receiver, 255);
    // The host's request comes out as a result: the first field changes from 1 to 0, the form in
    // which clients obey it.
    EXPECT_EQ(int16_at(sent_packets[0], 8), 0);
    EXPECT_EQ(int16_at(sent_packets[0], 10), dialog_result_start);
}

// A later result from the host replaces the one before. Once play is in progress, state 3, even
// the host's packet is reported and changes nothing.
TEST_F(GamePacketHandling, AForcedResultComesFromTheHostOnly)
{
    become(2);
    receive(configuration_packet(2, 3, 0, dialog_result_leave, 0));
    EXPECT_EQ(network_globals.forced_dialog_result, no_forced_dialog_result);
    receive(configuration_packet(2, 0, 0, dialog_result_leave, 0));
    EXPECT_EQ(network_globals.forced_dialog_result, dialog_result_leave);
    receive(configuration_packet(2, 0, 0, dialog_result_start, 0));
    EXPECT_EQ(network_globals.forced_dialog_result, dialog_result_start);
    network_globals.network_state = net_Game_in_progress;
    // Cleared first, so that a result stored in the wrong state cannot be mistaken for the earlier
    // one.
    network_globals.forced_dialog_result = no_forced_dialog_result;
    testing::internal::CaptureStderr();
    receive(configuration_packet(2, 0, 0, dialog_result_leave, 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Got a configuration packet in state 3\n");
    EXPECT_EQ(network_globals.forced_dialog_result, no_forced_dialog_result);
}

// Builds sync data that may be longer than the builder allows. The header is given the full length
// afterwards, and the returned bytes reach at least that far: for 600 bytes the builder makes 528,
// the header says 612, and the tail is zeros from the cleared buffer.
bytes sync_packet(uint8_t receiver, uint8_t sender, int16_t player, int16_t direction,
                  int32_t data_length)
{
    std::vector<uint8_t> data(data_length > 0 ? data_length : 0, 0x77);
    uint8_t       buffer[net_packet_buffer_size] = {};
    const int32_t length =
        build_sync_data_packet(buffer, receiver, player, direction, data.data(), data_length);
    auto* header = reinterpret_cast<net_packet_header*>(buffer);
    header->sender = sender;
    // The builder cuts at 516; a peer may send more.
    header->length = static_cast<uint16_t>(12 + data_length);
    return bytes(buffer, buffer + (length > header->length ? length : header->length));
}

// Sync data runs in two directions. Towards the host, a listed player may hand in data about
// himself, which is stored under his id. Towards the players, the host announces whose data has
// been delivered. In both directions the sender in the header must agree with the claim.
TEST_F(GamePacketHandling, SyncDataIsStoredForItsSenderAndDeliveryMarked)
{
    receive(sync_packet(0, 2, 2, sync_to_host, 100));
    EXPECT_TRUE(network_globals.sync_table[2].received);
    EXPECT_EQ(network_globals.sync_table[2].length, 100);
    EXPECT_EQ(network_globals.sync_table[2].data[99], 0x77);
    receive(sync_packet(0, 2, 3, sync_to_host, 10)); // about somebody else
    EXPECT_FALSE(network_globals.sync_table[3].received);
    receive(sync_packet(0, 9, 9, sync_to_host, 10)); // not listed
    // The host also gets its own announcement, here at the full 516 bytes, and marks the player
    // the same way a client does.
    receive(sync_packet(255, 0, 1, sync_to_players, 516));
    EXPECT_TRUE(network_globals.delivered[1]);
    become(3);
    receive(sync_packet(255, 2, 3, sync_to_players, 0)); // a player cannot deliver
    EXPECT_FALSE(network_globals.delivered[3]);
    receive(sync_packet(255, 0, 3, sync_to_players, 0));
    EXPECT_TRUE(network_globals.delivered[3]);

    uint8_t begin[8];
    build_sync_begin_packet(begin, 255);
    // The same packet is used twice with nothing but the sender changed, so the flag can depend on
    // that alone.
    reinterpret_cast<net_packet_header*>(begin)->sender = 2;
    receive(bytes(begin, begin + 8));
    EXPECT_FALSE(network_globals.synchronization_flag);
    reinterpret_cast<net_packet_header*>(begin)->sender = 0;
    receive(bytes(begin, begin + 8));
    EXPECT_TRUE(network_globals.synchronization_flag);
}

// ---------------------------------------------------------------- notices

bytes new_player_notice(int16_t id, const player_information& record)
{
    bytes b(8 + 32 + 2 + sizeof record, 0);
    *reinterpret_cast<net_packet_header*>(b.data()) = {net_new_player_notice,
                                                       static_cast<uint16_t>(b.size()), 0, 254, 0};
    std::memcpy(b.data() + 8, record.appearance.name, 32);
    std::memcpy(b.data() + 40, &id, 2);
    player_information stored = record;
    byte_swap_player_information(&stored);
    std::memcpy(b.data() + 42, &stored, sizeof stored);
    return b;
}

bytes player_left_notice(int16_t id)
{
    bytes b(10, 0);
    *reinterpret_cast<net_packet_header*>(b.data()) = {net_player_left_notice, 10, 0, 254, 0};
    std::memcpy(b.data() + 8, &id, 2);
    return b;
}

// The newcomer is added behind the four listed players. The host clears flag 0x40 from its
// description, keeps 0x2, and sends the description once.
TEST_F(GamePacketHandling, ANewPlayerIsListedAndTheHostSendsItsDescriptionAgain)
{
    network_globals.host_description.parameters.game_flags = 0x40 | 0x2;
    receive(new_player_notice(4, make_player(4, 7, "Dee")));
    ASSERT_EQ(network_globals.player_count, 5);
    EXPECT_STREQ(network_globals.players[4].appearance.name, "Dee");
    EXPECT_EQ(network_globals.players[4].player_identifier, 4);
    EXPECT_EQ(network_globals.host_description.parameters.game_flags, 0x2u);
    ASSERT_EQ(sent_packets.size(), 1u);
    EXPECT_EQ(header_of(sent_packets[0])->what, game_description_packet_type);

    // The host's own record is always ready.
    list_players({});
    receive(new_player_notice(0, make_player(0, -1, "Host")));
    EXPECT_EQ(network_globals.players[0].status_values[player_ready_value], 1);
}

// The newcomer gets one packet for each record, in list order and with his own included, addressed
// to him alone.
TEST_F(GamePacketHandling, InTheTenLaunchTheHostSendsEveryRecordToTheNewcomer)
{
    network_globals.launch_kind = ten_launch_kind;
    receive(new_player_notice(4, make_player(4, -1, "Dee")));
    std::vector<int16_t> about;
    for (const bytes& packet : sent_packets)
        if (header_of(packet)->what == player_information_packet_type) {
            EXPECT_EQ(header_of(packet)->receiver, 4);
            about.push_back(int16_at(packet, 8));
        }
    EXPECT_EQ(about, (std::vector<int16_t>{0, 1, 2, 3, 4}));
}

// What happens to a player who leaves depends on the moment. During the start his slot counts as
// received although he sent nothing, and his id is noted while he stays in the list. In play he is
// removed at once, and the server is sent a command naming him.
TEST_F(GamePacketHandling, APlayerWhoLeavesTheStartIsNotedAndInPlayGetsHisCommand)
{
    network_globals.starting = true;
    receive(player_left_notice(2));
    EXPECT_TRUE(network_globals.sync_table[2].received);
    EXPECT_EQ(network_globals.departed_count, 1);
    EXPECT_EQ(network_globals.departed_ids[0], 2);
    EXPECT_EQ(network_globals.player_count, 4) << "removed after the start";
    network_globals.starting = false;

    network_globals.network_state = net_Game_in_progress;
    receive(player_left_notice(3));
    EXPECT_EQ(network_globals.player_count, 3);
    ASSERT_EQ(sent_packets.size(), 1u);
    EXPECT_EQ(header_of(sent_packets[0])->receiver, 254);
    EXPECT_EQ(sent_command(0).type, monster_command_player_left);
    EXPECT_EQ(sent_command(0).player, 3);
}

// A client that loses the server while gathering acts as if the host had told it to leave: the
// notice sets the same result.
TEST_F(GamePacketHandling, LosingTheServerWhileGatheringLeavesTheDialog)
{
    become(2);
    bytes notice(8, 0);
    *reinterpret_cast<net_packet_header*>(notice.data()) = {net_disconnected_notice, 8, 0, 254, 0};
    receive(notice);
    EXPECT_EQ(network_globals.forced_dialog_result, dialog_result_leave);
}

// The same notice is tried in three states. In play and in the session state it prints a message
// and the old name stays; while gathering it replaces the record.
TEST_F(GamePacketHandling, ChangedPlayerDataIsStoredWhileGatheringOnly)
{
    player_information record = make_player(1, -1, "Ann2");
    player_information stored = record;
    byte_swap_player_information(&stored);
    bytes notice(12 + sizeof stored, 0);
    *reinterpret_cast<net_packet_header*>(notice.data()) = {
        net_player_data_changed_notice, static_cast<uint16_t>(notice.size()), 0, 254, 0};
    const int16_t id = 1, length = sizeof stored;
    // The notice holds the id at 8, the record's length at 10 and the record itself from 12 on.
    // Both numbers are in machine order, unlike the record.
    std::memcpy(notice.data() + 8, &id, 2);
    std::memcpy(notice.data() + 10, &length, 2);
    std::memcpy(notice.data() + 12, &stored, sizeof stored);
    network_globals.network_state = net_Game_in_progress;
    testing::internal::CaptureStderr();
    receive(notice);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Got a player_information_packet in net_Game_in_progress..\n");
    EXPECT_STREQ(network_globals.players[1].appearance.name, "Ann");
    network_globals.network_state = network_state_session;
    testing::internal::CaptureStderr();
    receive(notice);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Got a player_information_packet in state 1..\n");
    network_globals.network_state = network_state_gathering;
    receive(notice);
    EXPECT_STREQ(network_globals.players[1].appearance.name, "Ann2");
}

// ---------------------------------------------------------------- bad input

TEST_F(GamePacketHandling, MalformedPacketsAreDroppedOrCut)
{
    become(2);
    network_globals.setup_dialog = nullptr;
    struct bad_case
    {
        const char*           name;
        std::function<bytes()> packet;
        const char*           message; // a part of what standard error shows
    };
    const bad_case cases[] = {
        {"a chat packet without NULs",
         [] {
             bytes b = chat_packet(2, 0, 0, chat_to_everybody, -1, "Host", "x");
             // Overwrites all that follows the header, so neither the name nor the text has a
             // terminator within the packet.
             std::fill(b.begin() + 8, b.end(), 'A');
             return b;
         },
         "do not end"},
        {"a command whose size says 3000",
         [] {
             bytes b = command_packet(255, 0, 3, 0, 0);
             const int16_t size = 3000;
             std::memcpy(b.data() + 8, &size, 2);
             return b;
         },
         "3000"},
        {"sync data of 600 bytes", [] { return sync_packet(255, 0, 2, 0, 600); }, "sync data"},
        {"a description with 9999 plug-ins",
         [] {
             network_game_description description = description_fixture();
             // The builder passes the count on unchecked, so it is the receiver that has to refuse
             // it.
             description.parameters.required_plugin_count = 9999;
             uint8_t       buffer[net_packet_buffer_size];
             const int32_t length = build_game_description_packet(buffer, 255, &description);
             return bytes(buffer, buffer + length);
         },
         "9999"},
        {"a description with unterminated names",
         [] {
             network_game_description description = description_fixture();
             uint8_t buffer[net_packet_buffer_size];
             build_game_description_packet(buffer, 255, &description);
             // Covers both names and goes on to the stated end at 680, so a search for a
             // terminator has to stop at the packet's length.
             std::memset(buffer + 580, 'n', 100);
             reinterpret_cast<net_packet_header*>(buffer)->length = 680;
             return bytes(buffer, buffer + 680);
         },
         "do not end"},
        {"player information with length 300",
         [] {
             const player_information record = make_player(2, -1, "Bob");
             uint8_t buffer[net_packet_buffer_size];
             const int32_t length = build_player_information_packet(buffer, 255, 2, &record);
             const int16_t bad = 300;
             // Offset 12 is the record's length field; the packet itself keeps its 124-byte
             // record.
             std::memcpy(buffer + 12, &bad, 2);
             return bytes(buffer, buffer + length);
         },
         "player information packet"},
        {"player information with 12 bytes present",
         [] {
             const player_information record = make_player(2, -1, "Bob");
             uint8_t buffer[net_packet_buffer_size];
             build_player_information_packet(buffer, 255, 2, &record);
             // The packet now ends at 20, before the record is complete, though its length field
             // still says 124.
             reinterpret_cast<net_packet_header*>(buffer)->length = 20;
             return bytes(buffer, buffer + 20);
         },
         "player information packet"},
        {"a game packet of type 200",
         [] {
             bytes b;
             put_header(&b, 0, 8, 255, 0);
             b[0] = 200, b[1] = 0; // machine order
             return b;
         },
         "header->what is 200 not in [0, 8]"},
    };
    const network_game_description before = network_globals.description;
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        receive(c.packet());
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
    // No description was taken over, no command was queued, no delivery was marked and Bob's
    // record is as before.
    EXPECT_EQ(std::memcmp(&before, &network_globals.description, sizeof before), 0);
    EXPECT_TRUE(incoming_commands().empty());
    EXPECT_FALSE(network_globals.delivered[2]);
    EXPECT_STREQ(network_globals.players[2].appearance.name, "Bob");
}

// A line that is too long is shortened and still relayed, unlike the malformed packets above. Of
// the 4000 characters 255 remain, and the packet that goes out has 56 bytes of head and 256 of
// text with its terminator.
TEST_F(GamePacketHandling, AChatLineOfFourThousandBytesIsCut)
{
    const std::string text(4000, 't');
    uint8_t           buffer[net_packet_buffer_size];
    chat_sender_block block = {};
    // The builder cuts too; write the long text behind a built head.
    build_chat_packet(buffer, &block, 0, 1, chat_to_everybody, -1, "");
    std::memcpy(buffer + 56, text.c_str(), text.size() + 1);
    auto* header = reinterpret_cast<net_packet_header*>(buffer);
    // The stated length covers all the text, 4057 bytes, so it is the limit for a line that cuts
    // it and not the end of the packet.
    header->length = static_cast<uint16_t>(56 + text.size() + 1);
    header->sender = 1;
    testing::internal::CaptureStderr();
    receive(bytes(buffer, buffer + header->length));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cut to 255"), std::string::npos);
    ASSERT_EQ(sent_packets.size(), 1u);
    EXPECT_EQ(sent_packets[0].size(), 56u + 256u);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(sent_packets[0].data() + 56)), 255u);
}

// This check runs before a player is let in, on the record as he sent it. The first call shows
// that a good record passes; then a record of 12 bytes is refused, and so is one whose team name
// fills its array without a terminator.
TEST_F(GamePacketHandling, AJoiningRecordMustBeWholeWithNamesThatEnd)
{
    char               refusal[64];
    player_information record = make_player(5, -1, "Eve");
    EXPECT_TRUE(check_joining_player(&record, sizeof record, refusal, sizeof refusal));
    EXPECT_FALSE(check_joining_player(&record, 12, refusal, sizeof refusal));
    std::memset(record.appearance.team_name, 'x', sizeof record.appearance.team_name);
    EXPECT_FALSE(check_joining_player(&record, sizeof record, refusal, sizeof refusal));
}

} // namespace
