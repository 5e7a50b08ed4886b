// The client's readers and the test meeting peer's reader see the same
// fields in every list fixture: each side writes what it read as text.
#include "online_fixtures.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

// Walks the list with the client's reader until the index passes the last entry and the call
// returns false. The result is compared as text with peer_view_of_rooms, so a field, its place or
// a separator has to be changed in both functions together.
static std::string client_view_of_rooms(const std::vector<uint8_t>& packet)
{
    std::ostringstream         view;
    metaserver_room_list_entry room;
    for (int32_t n = 0; get_room_list_item(packet.data(), n, &room); n++)
        view << room.room_id << ' ' << room.room_number << ' ' << room.address << ' ' << room.port
             << ' ' << room.second_count << ' ' << room.kind << ';';
    return view.str();
}

static std::string peer_view_of_rooms(const peer_bytes& bytes)
{
    std::ostringstream view;
    peer_packet_reader reader(bytes.data(), bytes.size(), 8);
    // A room takes 24 bytes: 14 are read below and 10 skipped. Fewer bytes than that cannot hold
    // another entry and end the loop.
    while (reader.remaining() >= 24)
    {
        // Variables of one declaration are initialized from left to right, so these reads follow
        // the order of the packet.
        const int16_t id = reader.get_s16(), number = reader.get_s16();
        const int32_t address = reader.get_s32();
        // The reader gives a signed number; the cast makes ports above 32767 print as positive
        // ones.
        const uint16_t port = uint16_t(reader.get_s16());
        const int16_t count = reader.get_s16(), kind = reader.get_s16();
        reader.skip(10);
        view << id << ' ' << number << ' ' << address << ' ' << port << ' ' << count << ' ' << kind
             << ';';
    }
    return view.str();
}

static std::string client_view_of_players(const std::vector<uint8_t>& packet)
{
    std::ostringstream      view;
    metaserver_player_entry entry;
    int16_t                 length;
    const uint8_t*          data;
    // The item call gives the fixed fields and points data at the entry's variable block, which
    // has to be decoded separately for the state and the names.
    for (int32_t n = 0; get_player_list_item(packet.data(), n, &entry, &length, &data); n++)
    {
        player_appearance appearance;
        int16_t           state = 0;
        decode_metaserver_player_data(data, length, &appearance, &state);
        view << entry.verb << ' ' << entry.flags << ' ' << entry.player_id << ' '
             << entry.second_id << ' ' << entry.value << ' ' << length << ' ' << entry.list_value
             << ' ' << state << ' ' << appearance.name << '/' << appearance.team_name << ';';
    }
    return view.str();
}

static std::string peer_view_of_players(const peer_bytes& bytes)
{
    std::ostringstream view;
    peer_packet_reader reader(bytes.data(), bytes.size(), 8);
    // 24 bytes is only the fixed part of a player entry. A block of length bytes follows, so the
    // length has to be read correctly for the next entry to be found.
    while (reader.remaining() >= 24)
    {
        const int16_t verb = reader.get_s16(), flags = reader.get_s16();
        reader.skip(4);
        const int32_t id = reader.get_s32(), second = reader.get_s32();
        const int16_t value = reader.get_s16(), length = reader.get_s16(),
                      list_value = reader.get_s16();
        reader.skip(2);
        const peer_bytes   block = reader.get_bytes(size_t(length));
        // The block gets a reader of its own. What is read or skipped in it does not move the
        // outer reader, which already stands at the next entry.
        peer_packet_reader data(block.data(), block.size(), 2);
        const int16_t      state = data.get_s16();
        // Passes over the bytes between the state and the name, which are not compared.
        data.skip(36);
        // Read in a statement of its own, because the order of two get_string calls within one
        // expression was not fixed before C++17.
        const std::string name = data.get_string();
        view << verb << ' ' << flags << ' ' << id << ' ' << second << ' ' << value << ' '
             << length << ' ' << list_value << ' ' << state << ' ' << name << '/'
             << data.get_string() << ';';
    }
    return view.str();
}

static std::string client_view_of_games(const std::vector<uint8_t>& packet)
{
    std::ostringstream    view;
    metaserver_game_entry entry;
    int16_t               length;
    const uint8_t*        blob;
    for (int32_t n = 0; get_game_list_item(packet.data(), n, &entry, &length, &blob); n++)
    {
        // Fixed entry and blob are decoded together into one description. Address, port and lobby
        // value are printed from that description while the peer reads them from the fixed part,
        // so the copying done by the decoder is compared as well.
        network_game_description game = {};
        decode_game_list_entry(&entry, blob, length, &game);
        view << entry.game_id << ' ' << game.host_address << ' ' << game.port << ' '
             << int(entry.verb) << ' ' << game.lobby_value << ' ' << length << ' '
             << game.parameters.game_type << ' ' << game.parameters.room_identifier << ' '
             << game.data_signature << ' ' << game.reserved << ' ' << game.flags << ' '
             << int(game.player_count) << ' ' << game.game_name << '/' << game.map_name << ';';
    }
    return view.str();
}

static std::string peer_view_of_games(const peer_bytes& bytes)
{
    std::ostringstream view;
    peer_packet_reader reader(bytes.data(), bytes.size(), 8);
    // The fixed part of a game entry: 22 bytes up to and including the length, then 10 skipped.
    // The blob follows it.
    while (reader.remaining() >= 32)
    {
        const int32_t  id = reader.get_s32();
        const uint32_t address = uint32_t(reader.get_s32());
        const uint16_t port = uint16_t(reader.get_s16());
        // Kept as an int so that the stream prints a number; a uint8_t would come out as a
        // character.
        const int      verb = reader.get_u8();
        reader.skip(1);
        // The field takes four bytes, of which the low 16 bits are compared: 0x00010005 would
        // print as 5.
        const uint16_t lobby_value = uint16_t(reader.get_s32() & 0xFFFF);
        reader.skip(4);
        const int16_t length = reader.get_s16();
        reader.skip(10);
        const peer_bytes   blob = reader.get_bytes(size_t(length));
        // Reading starts at byte 2 of the blob. The reads and skips below then reach the flags at
        // 2 + 2 + 36 + 2 + 514 + 4 + 4 = byte 564, so a changed skip shifts all fields after it.
        peer_packet_reader fields(blob.data(), blob.size(), 2);
        const int16_t      type = fields.get_s16();
        fields.skip(36);
        const int16_t room = fields.get_s16();
        fields.skip(2 + 512);
        const uint32_t signature = uint32_t(fields.get_s32());
        const uint32_t reserved = uint32_t(fields.get_s32());
        const uint16_t flags = uint16_t(fields.get_s16());
        const int      players = fields.get_u8();
        fields.skip(1);
        const std::string name = fields.get_string();
        view << id << ' ' << address << ' ' << port << ' ' << verb << ' ' << lobby_value << ' '
             << length << ' ' << type << ' ' << room << ' ' << signature << ' ' << reserved << ' '
             << flags << ' ' << players << ' ' << name << '/' << fields.get_string() << ';';
    }
    return view.str();
}

TEST(FixtureViews, ClientAndPeerReadTheListsAlike)
{
    const std::string rooms = client_view_of_rooms(receive_fixture("room_list"));
    EXPECT_EQ(rooms, peer_view_of_rooms(read_golden_fixture("room_list")));
    // Two empty views would be equal too, so a known entry of each fixture must also be found.
    // Here it begins with room id 5 and room number 3 and ends with port 6332, count 0 and kind 1.
    EXPECT_EQ(rooms.find("5 3 2130706433 6332 0 1;") != std::string::npos, true) << rooms;

    const std::string players = client_view_of_players(receive_fixture("player_list"));
    EXPECT_EQ(players, peer_view_of_players(read_golden_fixture("player_list")));
    // The slash right before the semicolon is a player without a team name, so an empty string is
    // read on both sides as well.
    EXPECT_NE(players.find("Bob/;"), std::string::npos) << players;

    const std::string games = client_view_of_games(receive_fixture("game_list"));
    EXPECT_EQ(games, peer_view_of_games(read_golden_fixture("game_list")));
    EXPECT_NE(games.find("Duel/Hills;"), std::string::npos) << games;
}
