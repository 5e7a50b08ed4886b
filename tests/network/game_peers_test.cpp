// The game's host in this process and two players as child processes of
// vosk2-netpeer on 127.0.0.1: they join, ask for a team, chat and give a
// command as raw game packets, and their logs show what the host sent back.
#include "network/game_packets.h"

#include "network/net_connections.h"
#include "network/vosk_networking.h"
#include "network_game_test_support.h"
#include "network_test_support.h"
#include "peer_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace network_game_test;

namespace {

// Millisecond value the fake clock holds until the test moves it. It also reappears in the
// expected description packet, so both sides of that comparison share this one constant.
constexpr uint32_t host_clock_start = 5000;

using peer_test::child_peer;

// The game packets of a peer's log, in wire order.
std::vector<bytes> game_packets(const child_peer& peer)
{
    // Turns log lines such as "packet 02 00 10 00 ..." back into bytes. Lines of other kinds and
    // packets shorter than the 8-byte header are dropped.
    std::vector<bytes> packets;
    for (const std::string& line : peer.lines) {
        if (line.rfind("packet", 0) != 0)
            continue;
        bytes    packet;
        unsigned value = 0;
        int      used = 0;
        // %n reports how many characters each pair took, leading space included, so text moves on
        // by exactly that much. The loop ends at the end of the line or at the first text that is
        // not hex.
        for (const char* text = line.c_str() + 6; std::sscanf(text, " %2x%n", &value, &used) == 1;
             text += used)
            packet.push_back(static_cast<uint8_t>(value));
        if (packet.size() < 8)
            continue;
        std::swap(packet[0], packet[1]); // the header as it travelled
        std::swap(packet[2], packet[3]);
        // Packets with the high bit of the first wire byte set are left out here; the player-data
        // notice is one, so the test looks for it in the raw lines.
        if (!(packet[0] & 0x80))
            packets.push_back(packet);
    }
    return packets;
}

std::string hex_of(const void* data, size_t size)
{
    std::string text;
    char        digits[4];
    for (size_t i = 0; i < size; i++) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<const uint8_t*>(data)[i]);
        text += digits;
    }
    return text;
}

std::string hex_of(const bytes& packet)
{
    return hex_of(packet.data(), packet.size());
}

// The session reads time only through this variable, so real waiting adds nothing to the host's
// clock and tick values stay exact.
uint32_t host_clock = host_clock_start;
uint32_t read_host_clock()
{
    return host_clock;
}

class GamePeers : public network_test::NetworkTest
{
  protected:
    NMConfig* config = nullptr;
    uint16_t  port = 0;

    void SetUp() override
    {
        // Without this, writing to a pipe whose reader has exited would kill the whole test
        // process instead of returning an error.
        signal(SIGPIPE, SIG_IGN);
        NetworkTest::SetUp();
        start_network_game_modules();
        host_clock = host_clock_start;
        // Installed before the session exists, so the session never sees the machine's real tick
        // count.
        set_machine_tick_count_for_testing(read_host_clock);
        ASSERT_TRUE(create_network_session(internet_launch_kind));
        port = network_test::free_port();
        config = build_protocol_config('Inet', "G", 0x7F000001, port);
        ASSERT_NE(config, nullptr);
        char error[256] = {};
        ASSERT_TRUE(host_net_session(network_globals.session, config, "", 1, error, sizeof error))
            << error;
        reset_server_clock();
        network_globals.network_state = network_state_gathering;
        network_game_description& description = network_globals.host_description;
        // Fields not set below must be zero, because description_packet() expects zeros in their
        // place.
        std::memset(&description, 0, sizeof description);
        std::strcpy(description.game_name, "Peers");
        description.parameters.game_mode = game_mode_network;
        description.parameters.game_flags = network_game_flag_teams_chosen;
        description.parameters.map = 'thkm';
        description.parameters.player_limit = 8;
        // The host joins its own session as player 0, which is why the test later waits for three
        // players with only two children. A captain of -1 means no team yet.
        player_information host = stored(make_player(0, -1, "Host"));
        ASSERT_TRUE(join_net_session(network_globals.session, nullptr, "Host", "", &host,
                                     sizeof host, error, sizeof error, true))
            << error;
    }

    void TearDown() override
    {
        // The session goes first and the global pointer is cleared before the state reset; the
        // config it was hosted on is released only afterwards.
        dispose_net_session(network_globals.session);
        network_globals.session = nullptr;
        reset_network_state(0);
        network_globals.network_state = network_state_none;
        ProtocolDisposeConfig(config);
        set_machine_tick_count_for_testing(nullptr);
        NetworkTest::TearDown();
    }

    // Works on its own copy, so the caller's record keeps its native byte order.
    static player_information stored(player_information record)
    {
        byte_swap_player_information(&record);
        return record;
    }

    // Idles the host and reads the peers until done holds, at most 10 s.
    bool idle_until(std::vector<child_peer*> peers, const std::function<bool()>& done)
    {
        // Uses the real steady clock, since the host's fake clock stands still and would never
        // reach a deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // One pass lets the host work, then collects the peers' output, then asks done(), so a
            // predicate always judges fresh logs and state.
            idle_net_session(network_globals.session);
            for (child_peer* peer : peers)
                peer->read_lines();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // The child gets its player record as hex in an argument, already byte-swapped and without a
    // team.
    std::unique_ptr<child_peer> join(int32_t id, const char* name)
    {
        const player_information record = stored(make_player(id, -1, name));
        return std::make_unique<child_peer>(std::vector<std::string>{
            "join", "127.0.0.1", std::to_string(port), name, "2", hex_of(&record, sizeof record)});
    }
};

// Full expected packet. The 587 in the header counts everything: 8 for the header, 572 minus 8 is
// not needed separately, as 564 fixed bytes plus 8 plus "Peers" and its terminator (6), the empty
// string's terminator (1) and the rest must add up to it.
bytes description_packet()
{
    bytes b;
    put_header(&b, 6, 587, 255, 0);
    put16(&b, 1), put16(&b, 0), put32(&b, 2), put32(&b, 0); // network mode, teams chosen
    put32(&b, 'thkm');
    put16(&b, 0), put16(&b, 8), put16(&b, 0), put16(&b, 0); // player limit 8
    put32(&b, host_clock_start), put32(&b, 0);              // the seed is the host's clock
    b.resize(b.size() + 8 + 4 + 512, 0);
    b.resize(b.size() + 12 + 2 + 2, 0); // signature, reserved, 0, flags, count
    put_text(&b, "Peers");
    put_text(&b, "");
    return b;
}

// The two expected copies differ only in the receiver byte. Size 59 is 8 for the header, 32 for
// the name, 16 for the eight words and 3 for "hi" with its terminator.
bytes routed_chat(uint8_t receiver)
{
    bytes b;
    put_header(&b, 0, 59, receiver, 0);
    put_text(&b, "Ann", 32);                           // the host's name for the sender
    put16(&b, 2000), put16(&b, 2), put16(&b, 3), put16(&b, 0); // and his colour
    put16(&b, 0), put16(&b, 0), put16(&b, 2), put16(&b, 0);    // to team 2
    put_text(&b, "hi");
    return b;
}

// Bob sends player 7 and tick 0; the host must replace them with his real identifier 2 and its own
// time. One second on the clock gives tick 30.
bytes stamped_command()
{
    bytes b;
    put_header(&b, 1, 16, 255, 0);
    put16(&b, 8), b.push_back(3), b.push_back(2), put32(&b, 30); // player 2 at tick 30
    return b;
}

// Compares whole packets, so a single differing byte means no match.
int count_of(const std::vector<bytes>& packets, const bytes& packet)
{
    int count = 0;
    for (const bytes& each : packets)
        count += each == packet;
    return count;
}

TEST_F(GamePeers, PlayersSeeTheDescriptionTheirTeamTheirChatAndStampedCommands)
{
    std::unique_ptr<child_peer> ann = join(1, "Ann");
    ASSERT_TRUE(idle_until({ann.get()}, [&] { return ann->printed("joined 1"); }));
    std::unique_ptr<child_peer> bob = join(2, "Bob");
    // Both conditions are needed, as the child's log line and the host's player count need not
    // change in the same pass.
    ASSERT_TRUE(idle_until({ann.get(), bob.get()}, [&] {
        return bob->printed("joined 2") && network_globals.player_count == 3;
    }));

    // Ann asks to join Bob, who becomes the captain of team 2.
    ann->say("raw 0002 0010 00 00 0000  0001 000b 00000002");
    // Bob had no captain either, so the request must change both records: his captain becomes
    // himself.
    ASSERT_TRUE(idle_until({ann.get(), bob.get()}, [&] {
        return network_globals.players[find_player_index(1)].captain_identifier == 2 &&
               network_globals.players[find_player_index(2)].captain_identifier == 2;
    }));
    // A line to team 2 under a name of Ann's choosing.
    const char fake_name[] = "Mallory";
    // Name, colours and the first word after them all differ from what routed_chat() expects, so a
    // packet passed on unchanged cannot match.
    bytes      chat;
    put_header(&chat, 0, 59, 0, 0);
    put_text(&chat, fake_name, 32);
    put16(&chat, 1), put16(&chat, 1), put16(&chat, 1), put16(&chat, 0);
    put16(&chat, 1), put16(&chat, 0), put16(&chat, 2), put16(&chat, 0);
    put_text(&chat, "hi");
    ann->say("raw " + hex_of(chat));
    // The host starts its clock; a second later Bob gives an order.
    send_server_command(start_clock_verb);
    // The clock must be running before host_clock moves, or the added second would not count from
    // its start and the command would not land on tick 30.
    ASSERT_TRUE(idle_until({ann.get(), bob.get()}, [] { return server_clock_running(); }));
    host_clock = host_clock_start + 1000;
    bob->say("raw 0001 0010 fe 00 0000  0008 03 07 00000000");
    ASSERT_TRUE(idle_until({ann.get(), bob.get()}, [&] {
        return count_of(game_packets(*ann), stamped_command()) == 1 &&
               count_of(game_packets(*bob), stamped_command()) == 1;
    }));

    for (child_peer* peer : {ann.get(), bob.get()}) {
        const std::vector<bytes> packets = game_packets(*peer);
        // The description may arrive more than once, so only a minimum is checked, while the chat
        // line must come exactly once.
        EXPECT_GE(count_of(packets, description_packet()), 1);
        EXPECT_EQ(count_of(packets, routed_chat(peer == ann.get() ? 1 : 2)), 1)
            << "one copy each, no echo for a member";
        for (const bytes& packet : packets)
            EXPECT_EQ(hex_of(packet).find(hex_of(fake_name, 7)), std::string::npos);
    }
    // Bob's record about Ann names her team.
    player_information ann_record = stored(make_player(1, 2, "Ann"));
    bool               seen = false;
    const std::string ann_name = hex_of(ann_record.appearance.name, 4);
    // Searched as one string, so this relies on the captain and player identifiers lying next to
    // each other in the record, in that order.
    const std::string ann_team = hex_of(&ann_record.captain_identifier, 4) +
                                 hex_of(&ann_record.player_identifier, 4);
    for (const std::string& line : bob->lines) {
        std::string digits;
        // Skips the word "packet" and removes the spaces. The min keeps substr from throwing on
        // lines shorter than six characters.
        for (char c : line.substr(std::min<size_t>(line.size(), 6)))
            if (c != ' ')
                digits += c;
        // The log shows the header's first two bytes swapped, so 80 03 on the wire is matched here
        // as 03 80.
        seen |= line.rfind("packet 03 80", 0) == 0 && digits.find(ann_name) != std::string::npos &&
                digits.find(ann_team) != std::string::npos;
    }
    EXPECT_TRUE(seen) << "a player-data notice with Ann on team 2";
}

} // namespace
