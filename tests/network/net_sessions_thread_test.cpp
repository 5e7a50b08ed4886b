/*
 * Drives one host and up to three clients over loopback sockets in a single process and checks
 * what each session's game handler hears. Session 0 hosts and sessions 1 to 3 join it; packets and
 * notices land in one inbox per session, which inbox_lock guards and take_inbox empties. Sessions
 * make progress as the test idles them, so a test sends, idles until a condition holds, and then
 * compares inboxes, player counts and server slots. Where a real session would behave too well, a
 * raw socket, a scripted server thread or a byte-by-byte relay takes one end of the connection.
 */
#include "network/net_sessions.h"

#include "net_session_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>

using namespace session_test;
using network_test::loopback;

namespace net_sessions_file {
namespace {

// A loopback listener playing the server (or the host a relay forwards to).
struct raw_listener
{
    // The descriptor must stay declared before the port: members are initialised in declaration
    // order, and the port is read back from the socket already bound here.
    int      descriptor = network_test::bound_socket(SOCK_STREAM);
    uint16_t port = network_test::local_port(descriptor);

    raw_listener() { listen(descriptor, 4); }
    ~raw_listener() { close(descriptor); }

    // Waits for a pending connection first, so that a client that never comes is recorded as a
    // failed expectation. The caller owns the returned descriptor; the destructor closes only the
    // listening one.
    int accept_one()
    {
        EXPECT_TRUE(network_test::wait_readable(descriptor));
        return accept(descriptor, nullptr, nullptr);
    }
};

// Reads one whole packet from a blocking stream socket.
std::vector<uint8_t> read_wire_packet(int descriptor)
{
    std::vector<uint8_t> bytes(8);
    // MSG_WAITALL holds the call until all 8 header bytes are in, so a header split by the stream
    // is still read whole. A peer that closes early gives a shorter count and an empty result.
    if (recv(descriptor, bytes.data(), 8, MSG_WAITALL) != 8)
        return {};
    // The big-endian length at offset 2 counts the header as well. A length of 20, for example,
    // leaves 12 bytes for the second read.
    bytes.resize(read_big_endian_16(&bytes[2]));
    recv(descriptor, bytes.data() + 8, bytes.size() - 8, MSG_WAITALL);
    return bytes;
}

// Builds the body of a "new player" packet as it travels: id and flags high byte first, the name
// with its NUL, then fixed player data. Id 5, flags 1 and "Ann" give 00 05 00 01 'A' 'n' 'n' 00
// 'R' 'E' 'D' 00, 12 bytes in all.
std::vector<uint8_t> new_player_payload(int16_t id, uint16_t flags, const std::string& name)
{
    std::vector<uint8_t> payload = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id),
                                    static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(flags)};
    payload.insert(payload.end(), name.begin(), name.end());
    payload.push_back(0);
    payload.insert(payload.end(), {'R', 'E', 'D', 0});
    return payload;
}

// Time moves only when it is read, by 100 a read, so code that polls the clock passes 30000 ticks
// after 300 reads without a real wait. Being atomic, it gives each reader a step of its own,
// whichever thread it runs on.
std::atomic<uint32_t> stepped_time;
uint32_t read_stepped_clock()
{
    return stepped_time += 100;
}

class NetSessions : public SessionTest
{
  protected:
    // Whether the server's list and its slots agree: a player is listed
    // exactly when a slot holds his id.
    void expect_list_matches_slots()
    {
        // Reads the server's own structures directly, so call this when joins and leaves have
        // settled; halfway through one, list and slots may differ for a moment.
        const net_server* server = sessions[0]->server;
        int               listed_slots = 0;
        for (const net_server_slot& slot : server->slots) {
            if (slot.state.load() == net_slot_free)
                continue;
            listed_slots++;
            // Counts matches instead of stopping at the first, so an id listed twice fails just as
            // a missing one does.
            int found = 0;
            for (int i = 0; i < server->player_count; i++)
                found += server->players[i].player_id == slot.player_id;
            EXPECT_EQ(found, 1) << "player " << slot.player_id;
        }
        // Covers the other direction: with three occupied slots and four list entries each slot
        // can find its match above, and the surplus entry shows up only here.
        EXPECT_EQ(listed_slots, server->player_count);
    }
};

// Each round adds one client and checks both sides of the join: the newcomer hears of everyone,
// and those already in hear of the newcomer alone.
TEST_F(NetSessions, ClientsJoiningInTurnLearnOfEveryPlayer)
{
    const struct
    {
        const char* name;
        // The name as the others see it. The third is cut to 31 characters, which with the NUL
        // fill the 32-byte buffer used below.
        const char* listed_name;
    } clients[] = {
        {"One", "One"},
        {"Two", "Two"},
        {"A name far longer than thirty-one characters", "A name far longer than thirty-o"},
    };
    ASSERT_TRUE(host());
    EXPECT_EQ(get_local_player_id(sessions[0]), 0);
    const int16_t host_slot = sessions[0]->server->slots[0].player_id == 0 ? 0 : -1;
    ASSERT_EQ(host_slot, 0);
    // The host plays from slot 0 with no connection of its own, so code walking the slots must
    // expect a null connection in an occupied one.
    EXPECT_EQ(sessions[0]->server->slots[0].connection, nullptr);

    for (int16_t client = 1; client <= 3; client++) {
        SCOPED_TRACE(clients[client - 1].name);
        ASSERT_TRUE(join(client, clients[client - 1].name));
        EXPECT_EQ(get_local_player_id(sessions[client]), client);
        // Waits for the newcomer and for client 1 to know the full count, host included: 2 after
        // the first join, 4 after the third.
        ASSERT_TRUE(idle_until([&] {
            return get_net_player_count(sessions[client]) == client + 1 &&
                   get_net_player_count(sessions[1]) == client + 1;
        }));
        // The count can be right before the last notices are handed over. The extra idling also
        // gives a duplicate notice time to arrive and spoil the exact comparison below.
        idle_for(200);
        const std::vector<packet_bytes> notices = take_inbox(client);
        std::vector<int16_t>            new_ids = notice_ids(notices, net_new_player_notice);
        // The order of the notices is not part of this check, so the ids are sorted before
        // comparing.
        std::sort(new_ids.begin(), new_ids.end());
        std::vector<int16_t> expected;
        for (int16_t id = 0; id <= client; id++)
            expected.push_back(id);
        EXPECT_EQ(new_ids, expected); // one 0x8000 per player, itself included
        EXPECT_EQ(notice_ids(notices, net_player_data_changed_notice),
                  std::vector<int16_t>{client}); // about itself, already listed
        // Inboxes are emptied each round, so an earlier client holds news of the latest join only.
        // When client 3 joins, clients 1 and 2 must each hold exactly {3}.
        for (int16_t earlier = 1; earlier < client; earlier++)
            EXPECT_EQ(notice_ids(take_inbox(earlier), net_new_player_notice),
                      std::vector<int16_t>{client});
        char name[32];
        // Asks client 1 rather than the newcomer, so the name has travelled through the server to
        // another machine's list.
        get_net_player_name(sessions[1], client, name);
        EXPECT_STREQ(name, clients[client - 1].listed_name);
        expect_list_matches_slots();
    }
}

// Each row sends one packet and names the sessions that must get it. Session index and player id
// are the same number here, which lets the table use one for both.
TEST_F(NetSessions, TheServerRoutesEveryPacketWithTheTrueSender)
{
    host_and_three_clients();
    const struct
    {
        int              from;
        uint8_t          receiver;
        // The sender belongs to the set when the packet goes to everybody. An empty set means
        // nobody may receive it, as for id 9, which no player holds.
        std::set<int>    reached;
        // The sender byte the receivers must see, whatever the packet claimed; it is not looked at
        // when the reached set is empty.
        uint8_t          sender;
    } rows[] = {
        {1, net_every_player_id, {0, 1, 2, 3}, 1},
        {2, 3, {3}, 2},
        {1, 9, {}, 0},
        {3, net_server_player_id, {0}, 3},
        {1, 0, {0}, 1},
        {0, net_every_player_id, {0, 1, 2, 3}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << " to " << int{row.receiver});
        game_packet packet = make_game_packet(row.receiver);
        if (row.from == 0) {
            send_game_packet(sessions[0], &packet.header, sizeof(packet));
            EXPECT_TRUE(take_inbox(0).empty()); // not at once, at the next idle
        } else {
            // Written straight into the queue so that the sender byte lies.
            packet.header.sender = 99;
            // Skipping send_game_packet also skips its conversion, so the packet is put into wire
            // order by hand before it enters the outgoing queue.
            swap_game_packet(&packet.header, true);
            ASSERT_TRUE(circular_queue_put(&packet, sizeof(packet),
                                           &sessions[row.from]->client_outgoing));
        }
        // The result is left unchecked because the loop below reports which session went short.
        // For an empty set the condition holds at once.
        idle_until([&] {
            std::lock_guard<std::mutex> guard(inbox_lock);
            for (int index : row.reached) {
                if (inbox[index].empty())
                    return false;
            }
            return true;
        });
        // Gives stray copies time to turn up. Without it the row for id 9 would pass before a
        // wrongly routed packet could arrive.
        idle_for(30);
        for (int index = 0; index < session_count; index++) {
            const std::vector<packet_bytes> got = take_inbox(index);
            if (!row.reached.count(index)) {
                EXPECT_TRUE(got.empty()) << "session " << index;
                continue;
            }
            ASSERT_EQ(got.size(), 1u) << "session " << index;
            const net_packet_header* header =
                reinterpret_cast<const net_packet_header*>(got[0].data());
            EXPECT_EQ(header->what, 5); // machine order
            EXPECT_EQ(header->length, sizeof(game_packet));
            EXPECT_EQ(header->sender, row.sender);
        }
    }
}

// All rows use the same host and the same client session, so the last one also shows that four
// refusals leave both able to complete a join.
TEST_F(NetSessions, PasswordsAndTheJoinCheckDecide)
{
    ASSERT_TRUE(host("secret"));
    const struct
    {
        const char* password;
        const char* data;
        // The size passed to the join, not the size of the array. With 8 the host's text is cut to
        // "no blue", 7 characters and the NUL.
        int32_t     error_size;
        bool        joins;
        const char* error;
    } rows[] = {
        {"", "RED", 256, false, "password needed"},
        {"guess", "RED", 256, false, "password wrong"},
        {"secret", "BLU", 256, false, "no blue players here"},
        {"secret", "BLU", 8, false, "no blue"},
        {"secret", "RED", 256, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        // Cleared for each row, so text left from an earlier refusal cannot satisfy or spoil the
        // comparison.
        char error[256] = {};
        EXPECT_EQ(join(1, "One", row.password, row.data, error, row.error_size), row.joins);
        EXPECT_STREQ(error, row.error);
        idle_for(20);
    }
    // Still the first free id after the host's 0: the refused attempts used none up.
    EXPECT_EQ(get_local_player_id(sessions[1]), 1);
}

// Covers three ways out in turn: a client disposing its session, the host dropping a player, and
// the host itself going away.
TEST_F(NetSessions, LeavingAndDroppingTellTheOthers)
{
    host_and_three_clients();
    dispose(2);
    ASSERT_TRUE(idle_until([&] {
        return get_net_player_count(sessions[1]) == 3 && get_net_player_count(sessions[3]) == 3 &&
               get_net_player_count(sessions[0]) == 3;
    }));
    idle_for(200); // the notices reach the handlers at the next idle
    for (int index : {0, 1, 3})
        EXPECT_EQ(notice_ids(take_inbox(index), net_player_left_notice), std::vector<int16_t>{2});
    char name[32];
    get_net_player_name(sessions[1], 2, name);
    // An id that is no longer listed still yields a printable name, so callers need not check
    // membership first.
    EXPECT_STREQ(name, "<Unknown>");

    // Bytes waiting for player 3 when the host drops him.
    game_packet packet = make_game_packet(3);
    send_game_packet(sessions[0], &packet.header, sizeof(packet));
    EXPECT_TRUE(drop_net_player(sessions[0], 3));
    // No idle lies between the drop and this line, so the list must shrink within the call: host
    // and player 1 remain, though a packet for player 3 was still queued.
    EXPECT_EQ(sessions[0]->server->player_count, 2);
    // The others get a "left" notice, while the dropped player gets "disconnected". The inboxes
    // are only looked at here, under the lock; taking them would lose the notice that the next
    // check needs.
    ASSERT_TRUE(idle_until([&] {
        std::lock_guard<std::mutex> guard(inbox_lock);
        return !notice_ids(inbox[1], net_player_left_notice).empty() &&
               !notice_ids(inbox[3], net_disconnected_notice).empty();
    }));
    EXPECT_EQ(notice_ids(take_inbox(1), net_player_left_notice), std::vector<int16_t>{3});
    EXPECT_TRUE(drop_net_player(sessions[0], 42)); // not listed: gone at once

    dispose(0);
    ASSERT_TRUE(idle_until([&] {
        std::lock_guard<std::mutex> guard(inbox_lock);
        return !notice_ids(inbox[1], net_disconnected_notice).empty();
    }));
    EXPECT_EQ(get_net_player_count(sessions[1]), 0);
}

TEST_F(NetSessions, GameDataReachesEveryJoinedPlayerAndLaterJoiners)
{
    ASSERT_TRUE(host());
    ASSERT_TRUE(join(1, "One"));
    idle_for(50);
    clear_inboxes();
    uint8_t data[481];
    // Multiplying by 7 gives a pattern that repeats only after 256 bytes, so 100 bytes copied from
    // a wrong offset do not match.
    for (int i = 0; i < 481; i++)
        data[i] = static_cast<uint8_t>(i * 7);
    send_game_data_update(sessions[0], data, 481); // refused
    send_game_data_update(sessions[0], data, 100);
    // Returns the bytes of the last game data notice in a session's inbox, or an empty vector if
    // there is none. It empties the inbox, so call it once per update.
    auto game_data_of = [&](int index) {
        std::vector<uint8_t> found;
        for (const packet_bytes& notice : take_inbox(index)) {
            int16_t     length = 0;
            const void* bytes = get_notice_game_data(
                reinterpret_cast<const net_packet_header*>(notice.data()), &length);
            // A null result marks a notice of another kind, which is passed over.
            if (bytes)
                found.assign(static_cast<const uint8_t*>(bytes),
                             static_cast<const uint8_t*>(bytes) + length);
        }
        return found;
    };
    idle_for(300);
    const std::vector<uint8_t> expected(data, data + 100);
    EXPECT_EQ(game_data_of(0), expected);
    EXPECT_EQ(game_data_of(1), expected);
    // This client joins after the update was sent, so the data can reach it only if the host kept
    // a copy.
    ASSERT_TRUE(join(2, "Two"));
    idle_for(300);
    EXPECT_EQ(game_data_of(2), expected);
}

TEST_F(NetSessions, PlayerDataChangesReachEveryoneAsNotices)
{
    host_and_three_clients();
    send_player_data(sessions[2], 2, "GRN");
    // Both changes come from session 2, so the refusal rests on the mismatch between the sending
    // player and the id he names.
    send_player_data(sessions[2], 1, "BAD"); // another player's data: refused
    idle_for(300);
    for (int index = 0; index < session_count; index++) {
        const std::vector<packet_bytes> notices = take_inbox(index);
        int                            changes = 0;
        for (const packet_bytes& notice : notices) {
            if (what_of(notice) != net_player_data_changed_notice)
                continue;
            changes++;
            int16_t     length = 0;
            const char* data = static_cast<const char*>(get_notice_player_data(
                reinterpret_cast<const net_packet_header*>(notice.data()), &length));
            // The notice body starts after the 8-byte header, and its first field is the id of the
            // player concerned.
            EXPECT_EQ(int16_at(notice, 8), 2);
            ASSERT_EQ(length, test_data_size);
            EXPECT_STREQ(data, "GRN");
        }
        // Exactly one, at the sender and the host too: none would mean a lost notice, two that the
        // change to player 1 got through.
        EXPECT_EQ(changes, 1) << "session " << index;
    }
}

// The peers connect and never ask to join, which shows that a bare connection already counts
// against the limit.
TEST_F(NetSessions, TheCapacityLimitsConnections)
{
    ASSERT_TRUE(host());
    // The limit includes the host, so 4 leaves room for three connections.
    set_net_max_players(sessions[0], 4);
    std::vector<int> peers;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; i++) {
        const int   peer = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = loopback(port);
        // Connecting succeeds even for the fourth peer, because the TCP handshake completes before
        // the host decides. The refusal shows only when the peer reads.
        ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
        peers.push_back(peer);
        // Idling after each connect has the host deal with the peers one by one, so the rejected
        // one is known to be peers[3].
        idle_for(50);
    }
    EXPECT_EQ(sessions[0]->server->player_count, 4); // the host and three
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("Got a connect request, rejecting (allow: 1);g"), std::string::npos)
        << messages;
    char byte;
    ASSERT_TRUE(network_test::wait_readable(peers[3]));
    // A reset gives -1 with ECONNRESET, whereas an orderly close would give 0.
    EXPECT_EQ(recv(peers[3], &byte, 1, 0), -1); // reset
    EXPECT_EQ(errno, ECONNRESET);

    set_net_accepting(sessions[0], false);
    EXPECT_FALSE(get_net_accepting(sessions[0]));
    const int   late = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = loopback(port);
    ASSERT_EQ(connect(late, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    ASSERT_TRUE(network_test::wait_readable(late));
    EXPECT_EQ(recv(late, &byte, 1, 0), -1);
    close(late);
    for (int peer : peers)
        close(peer);
    ASSERT_TRUE(idle_until([&] { return sessions[0]->server->player_count == 1; }));
}

// No host is started, so the connect is refused at once and there is no other session whose
// contexts could blur the count of 0.
TEST_F(NetSessions, AConnectWhereNothingListensFailsAndKeepsNoContext)
{
    char error[256] = {};
    EXPECT_FALSE(join(1, "One", "", "RED", error, sizeof(error)));
    // Searching backwards from position 0 matches only at the start of the text, so this checks
    // the prefix and leaves the rest of the message open.
    EXPECT_EQ(std::string(error).rfind("connecting failed (", 0), 0u) << error;
    EXPECT_EQ(endpoint_contexts_in_use(), 0);
}

// The host stops idling while a client streams 20 KB: the slot's incoming
// queue fills, and the connection ends with the three messages.
TEST_F(NetSessions, AFullIncomingQueueEndsTheConnection)
{
    host_and_three_clients();
    struct
    {
        net_packet_header header;
        uint8_t           body[3992];
    } big = {};
    big.header = {5, sizeof(big), net_server_player_id, 0, 0};
    testing::internal::CaptureStderr();
    const net_server_slot* slot = &sessions[0]->server->slots[0];
    // Slots are searched by id rather than indexed by it. The loop has no end test and relies on
    // player 1 being seated, which the setup has ensured.
    while (slot->player_id != 1)
        slot++;
    // Six packets of 8 + 3992 bytes make 24000 bytes. Only the sender idles here: one idle of
    // session 0 would start emptying the queue that has to fill up.
    for (int i = 0; i < 6; i++) {
        send_game_packet(sessions[1], &big.header, sizeof(big));
        for (int j = 0; j < 20; j++) {
            idle_net_session(sessions[1]);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Only the client idles until the host's end of its connection is closed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // A hand-written wait, since idle_until would idle the host as well. The deadline keeps a
    // connection that never closes from hanging the test.
    while (is_endpoint_context_open(slot->context_index) &&
           std::chrono::steady_clock::now() < deadline) {
        idle_net_session(sessions[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("into circular queue s incoming"), std::string::npos) << messages;
    EXPECT_NE(messages.find("Queue s incoming"), std::string::npos);
    EXPECT_NE(messages.find("Read: "), std::string::npos);
    // Now the host idles again, notices the closed connection and tells the remaining players.
    ASSERT_TRUE(idle_until([&] {
        std::lock_guard<std::mutex> guard(inbox_lock);
        return !notice_ids(inbox[2], net_player_left_notice).empty();
    }));
    EXPECT_EQ(notice_ids(take_inbox(2), net_player_left_notice), std::vector<int16_t>{1});
}

// A client joining and leaving twenty times while another sends a packet to
// everybody every frame.
TEST_F(NetSessions, JoiningAndLeavingWhileOthersPlay)
{
    ASSERT_TRUE(host());
    ASSERT_TRUE(join(1, "One"));
    // Frees the fixture's session so that each round can build a new one in its place.
    dispose(2);
    for (int round = 0; round < 20; round++) {
        sessions[2] = create_net_session(net_session_network, 16384, 16384, handlers[2],
                                         swap_game_packet, test_data_size, nullptr, session_string,
                                         nullptr);
        ASSERT_TRUE(join(2, "Two"));
        // Client 1 keeps broadcasting right after the join and up to the dispose, so the server
        // routes to player 2 while he is arriving and about to go.
        for (int frame = 0; frame < 5; frame++) {
            game_packet packet = make_game_packet(net_every_player_id);
            send_game_packet(sessions[1], &packet.header, sizeof(packet));
            idle_all();
        }
        dispose(2);
        // Waiting for host and client 1 alone to remain keeps the rounds apart; the next join then
        // does not meet the leftovers of this one.
        ASSERT_TRUE(idle_until([&] { return sessions[0]->server->player_count == 2; }));
    }
    EXPECT_EQ(endpoint_contexts_in_use(), 2); // client 1's and the host's end of it
}

// Raw sockets play hostile peers against a host with two clients; each row
// ends in a dropped packet or a closed connection, and the clients hear
// nothing forged about the players already there.
TEST_F(NetSessions, HostilePeersChangeNothingForTheOthers)
{
    ASSERT_TRUE(host());
    ASSERT_TRUE(join(1, "One"));
    ASSERT_TRUE(join(2, "Two"));
    // With session 3 gone the host and two clients remain, so each raw peer takes the lowest free
    // id, 3. Any notice about a lower id must therefore be forged.
    dispose(3);
    idle_for(50);
    clear_inboxes();

    // A valid request, for the rows whose packet must come from a player who has already joined.
    const std::vector<uint8_t> join_request =
        wire_packet(0x8000, 254, 0, join_request_payload("Raw", "", "RED"));
    std::vector<uint8_t> host_left = {0x00, 0x00}; // id 0
    std::vector<uint8_t> forged_new_player = {0x00, 0x00, 0x00, 0x01, 'X', 0, 'R', 'E', 'D', 0};
    std::vector<uint8_t> other_player_data = {0x00, 0x01, 'B', 'A', 'D', 0};
    const struct
    {
        const char*          name;
        bool                 joins_first;
        std::vector<uint8_t> bytes;
        // Whether the host must end the connection; when false it drops the packet and keeps the
        // peer. Lengths the host cannot take close it, and length 65535 does so although only the
        // header is sent.
        bool                 closed;
    } rows[] = {
        {"length 0", false, {0x00, 0x05, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, true},
        {"length 7", false, wire_packet(5, 255, 0, {}, 7), true},
        {"length 4097", false, wire_packet(5, 255, 0, std::vector<uint8_t>(4089), 4097), true},
        {"length 65535", false, wire_packet(5, 255, 0, {}, 65535), true},
        {"join request without NULs", false,
         wire_packet(0x8000, 254, 0, {'R', 'a', 'w', 'p', 'w', 'R', 'E', 'D'}), true},
        {"join request with 200 bytes of player data", false,
         wire_packet(0x8000, 254, 0, join_request_payload("Raw", "", std::string(200, 'R'))), true},
        {"join request with a 300-byte name", false,
         wire_packet(0x8000, 254, 0, join_request_payload(std::string(300, 'N'), "", "RED")),
         false},
        {"new player naming the host, to everybody", true,
         wire_packet(0x8003, 255, 254, forged_new_player), false},
        {"player left naming the host, to everybody", true,
         wire_packet(0x8005, 255, 254, host_left), false},
        {"session closed to player 1", true, wire_packet(0x8007, 1, 254, {}), false},
        {"player data changed for another player", true,
         wire_packet(0x8001, 254, 0, other_player_data), false},
        {"a game packet before joining", false, wire_packet(5, 255, 0, {}), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        raw_peer peer(port);
        // The count reaches 4 on connecting alone, before any join request, so the bytes below
        // meet a slot that is ready for them.
        ASSERT_TRUE(idle_until([&] { return sessions[0]->server->player_count == 4; }));
        if (row.joins_first) {
            peer.send_bytes(join_request);
            idle_for(200);
        }
        peer.send_bytes(row.bytes);
        if (row.closed) {
            EXPECT_TRUE(idle_until([&] { return peer.is_closed(); }));
        } else {
            idle_for(200);
            EXPECT_FALSE(peer.is_closed());
        }
        close(peer.descriptor);
        // Marks the descriptor as closed, since the system may hand the same number to the next
        // socket.
        peer.descriptor = -1;
        ASSERT_TRUE(idle_until([&] { return sessions[0]->server->player_count == 3; }));
        idle_for(100);
        for (int index : {0, 1, 2}) {
            for (const packet_bytes& packet : take_inbox(index)) {
                // Library notices start at 0x8000 and the game packets in the table use 5, so one
                // comparison catches any game packet passed on to a player.
                EXPECT_GE(what_of(packet), net_new_player_notice) << "a game packet reached "
                                                                 << index;
                EXPECT_NE(what_of(packet), net_disconnected_notice);
                if (what_of(packet) != net_new_player_notice) {
                    EXPECT_GE(int16_at(packet, 8), 3) << "notice about an earlier player";
                }
            }
        }
        EXPECT_EQ(get_local_player_id(sessions[1]), 1);
        EXPECT_EQ(get_local_player_id(sessions[2]), 2);
        // The host and the two clients: a forged "new player" or "left" packet would have moved
        // this count.
        EXPECT_EQ(get_net_player_count(sessions[1]), 3);
    }
}

TEST_F(NetSessions, GarbageAndConnectionChurnLeaveIdsBounded)
{
    ASSERT_TRUE(host());
    ASSERT_TRUE(join(1, "One"));
    {
        raw_peer        peer(port);
        // The fixed seed produces the same noise on every run, so a failure can be repeated.
        std::mt19937    random(7);
        std::vector<uint8_t> noise(1 << 20);
        for (uint8_t& byte : noise)
            byte = static_cast<uint8_t>(random());
        size_t sent = 0;
        for (int pass = 0; pass < 2000 && sent < noise.size() && !peer.is_closed(); pass++) {
            // The host reads only when this same thread idles it, so a blocking send could wait
            // forever once the buffers fill. MSG_NOSIGNAL turns a write to a closed connection
            // into an error instead of a SIGPIPE.
            const ssize_t result = send(peer.descriptor, noise.data() + sent, noise.size() - sent,
                                        MSG_NOSIGNAL | MSG_DONTWAIT);
            if (result > 0)
                sent += result;
            idle_all();
        }
        EXPECT_TRUE(idle_until([&] { return peer.is_closed(); }));
    }
    // Each connection is listed before it closes, as a peer looping on
    // connect and close would have it.
    for (int i = 0; i < 300; i++) {
        {
            raw_peer peer(port);
            // The count alternates between 3 and 2 with each peer, which proves that the host saw
            // both the connect and the close before the next one starts.
            ASSERT_TRUE(idle_until([&] { return sessions[0]->server->player_count == 3; }));
        }
        ASSERT_TRUE(idle_until([&] { return sessions[0]->server->player_count == 2; }));
    }
    ASSERT_TRUE(idle_until([&] { return sessions[0]->server->player_count == 2; }));
    ASSERT_TRUE(join(2, "Two"));
    EXPECT_EQ(get_local_player_id(sessions[2]), 2); // the lowest free id, however many came
    EXPECT_EQ(get_local_player_id(sessions[1]), 1);
}
// A server that answers the join with three "new player" packets and a game
// packet in one write: the library packets reach the game one an idle, and
// the game packet behind them comes in the same idle as the last.
TEST_F(NetSessions, AClientTakesOneLibraryPacketAnIdle)
{
    raw_listener server;
    int          connection = -1;
    // The answer needs its own thread because join_net_session does not return until the server
    // has replied.
    std::thread  answer([&] {
        connection = server.accept_one();
        const std::vector<uint8_t> request = read_wire_packet(connection);
        // The player data travels at its full size, so the expected string is built with length 4
        // to include the NUL of "RED".
        EXPECT_EQ(request, wire_packet(0x8000, 254, 0,
                                       join_request_payload("Ann", "", std::string("RED", 4))));
        std::vector<uint8_t> bytes;
        for (const auto& packet :
             {wire_packet(0x8003, 5, 254, new_player_payload(5, 1, "Ann")),
              wire_packet(0x8003, 5, 254, new_player_payload(0, 0, "Host")),
              wire_packet(0x8003, 5, 254, new_player_payload(6, 0, "Bob")),
              wire_packet(7, 5, 0, {})})
            bytes.insert(bytes.end(), packet.begin(), packet.end());
        // One write puts all four packets in the stream together, so the spacing seen below comes
        // from the client and not from the network.
        send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    });
    NMConfig* to_server = build_protocol_config('Inet', "G", 0x7F000001, server.port);
    char      error[64] = {};
    ASSERT_TRUE(join_net_session(sessions[1], to_server, "Ann", "", "RED", test_data_size, error,
                                 sizeof(error), false));
    // Joining the thread also makes its write to connection visible here; connection must not be
    // used before this.
    answer.join();
    EXPECT_EQ(get_local_player_id(sessions[1]), 5);
    // The wire packets are 0x8003, but the game hears them as 0x8000 notices. The third idle
    // delivers the last notice and game packet 7 together, and the fourth finds nothing left.
    const std::vector<std::vector<uint16_t>> per_idle = {
        {0x8000}, {0x8000}, {0x8000, 7}, {}};
    for (const auto& expected : per_idle) {
        idle_net_session(sessions[1]);
        std::vector<uint16_t> got;
        for (const packet_bytes& packet : take_inbox(1))
            got.push_back(what_of(packet));
        EXPECT_EQ(got, expected);
    }
    EXPECT_EQ(get_net_player_count(sessions[1]), 3);

    // A length that can never be taken ends the connection.
    const std::vector<uint8_t> corrupt = {0x00, 0x07, 0x00, 0x03, 0x05, 0x00, 0x00, 0x00};
    send(connection, corrupt.data(), corrupt.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(idle_until([&] {
        std::lock_guard<std::mutex> guard(inbox_lock);
        return !notice_ids(inbox[1], net_disconnected_notice).empty();
    }));
    EXPECT_EQ(get_net_player_count(sessions[1]), 0);
    close(connection);
    ProtocolDisposeConfig(to_server);
}

// The server takes the connection and never answers: the join runs out on
// the stepped clock.
TEST_F(NetSessions, AJoinWithoutAnswerTimesOut)
{
    raw_listener server;
    NMConfig*    to_server = build_protocol_config('Inet', "G", 0x7F000001, server.port);
    stepped_time = 0;
    // Installed after the reset to 0 and removed before the checks. Nothing in between may leave
    // the test early, or later tests would inherit the stepped clock.
    set_machine_tick_count_for_testing(read_stepped_clock);
    char error[64] = {};
    EXPECT_FALSE(join_net_session(sessions[1], to_server, "Ann", "", "RED", test_data_size, error,
                                  sizeof(error), false));
    set_machine_tick_count_for_testing(nullptr);
    EXPECT_STREQ(error, "join timed out");
    // At 100 ticks a read, at least 300 reads took place before the join gave up.
    EXPECT_GE(stepped_time.load(), 30000u);
    EXPECT_EQ(endpoint_contexts_in_use(), 0);
    ProtocolDisposeConfig(to_server);
}

// Forwards a stream both ways one byte at a time with short pauses.
struct byte_relay
{
    raw_listener      front;
    std::atomic<bool> stopping{false};
    std::thread       worker;

    explicit byte_relay(uint16_t host_port)
    {
        // The thread captures this, so the relay must stay where it was built. It starts in the
        // constructor body, when front and stopping are already initialised.
        worker = std::thread([this, host_port] {
            const int   client = front.accept_one();
            const int   host = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to = loopback(host_port);
            connect(host, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            pollfd ends[2] = {{client, POLLIN, 0}, {host, POLLIN, 0}};
            while (!stopping.load()) {
                // The 10 ms limit brings the loop back to the stopping flag even when neither side
                // sends.
                if (poll(ends, 2, 10) <= 0)
                    continue;
                for (int side = 0; side < 2; side++) {
                    if (!(ends[side].revents & (POLLIN | POLLHUP)))
                        continue;
                    uint8_t       chunk[256];
                    const ssize_t got = recv(ends[side].fd, chunk, sizeof(chunk), MSG_DONTWAIT);
                    // An end of stream or an error on either side ends the relay for both, and the
                    // break leads to the two closes below.
                    if (got <= 0) {
                        stopping = true;
                        break;
                    }
                    // Bytes read from one side go to the other, 1 - side. A full chunk of 256
                    // bytes takes at least 51 ms at 200 microseconds each.
                    for (ssize_t i = 0; i < got; i++) {
                        send(ends[1 - side].fd, &chunk[i], 1, MSG_NOSIGNAL);
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                }
            }
            close(client);
            close(host);
        });
    }

    ~byte_relay()
    {
        stopping = true;
        // The join must finish before the members go, as the thread uses front and stopping. The
        // flag is not read until a client has been accepted, so connect one before destroying the
        // relay.
        worker.join();
    }
};

TEST_F(NetSessions, AStreamCutIntoSingleBytesArrivesWhole)
{
    ASSERT_TRUE(host());
    NMConfig* through = nullptr;
    {
        byte_relay relay(port);
        through = build_protocol_config('Inet', "G", 0x7F000001, relay.front.port);
        // Only client 1 goes through the relay; client 2 connects directly and sends at normal
        // speed.
        ASSERT_TRUE(join(1, "One", "", "RED", nullptr, 0, through));
        ASSERT_TRUE(join(2, "Two"));
        ASSERT_TRUE(idle_until([&] { return get_net_player_count(sessions[1]) == 3; }));
        idle_for(100);
        // Compared unsorted, unlike in the joining test: the ids must come in order even over the
        // chopped stream.
        EXPECT_EQ(notice_ids(take_inbox(1), net_new_player_notice),
                  (std::vector<int16_t>{0, 1, 2}));
        for (uint8_t round = 0; round < 10; round++) {
            game_packet packet = make_game_packet(net_every_player_id);
            packet.body[0] = round;
            send_game_packet(sessions[2], &packet.header, sizeof(packet));
            idle_all();
        }
        std::vector<uint8_t> rounds;
        // Each call empties the inbox, so the rounds gather across calls. Byte 8 is the first
        // after the header, body[0], which carries the round number.
        ASSERT_TRUE(idle_until([&] {
            for (const packet_bytes& packet : take_inbox(1)) {
                EXPECT_EQ(packet.size(), sizeof(game_packet));
                rounds.push_back(packet[8]);
            }
            return rounds.size() == 10;
        }));
        EXPECT_EQ(rounds, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }
    ProtocolDisposeConfig(through);
}
// A connection request whose connection never comes: the accept completes
// with an error, and the slot and context it took are freed without a word
// to the players.
TEST_F(NetSessions, AFailedAcceptFreesItsSlotSilently)
{
    ASSERT_TRUE(host());
    ASSERT_TRUE(join(1, "One"));
    idle_for(50);
    clear_inboxes();
    NMEndpoint* listener = sessions[0]->server->listener;
    // With nobody connecting, this limit of 50 is what makes the accept complete.
    ASSERT_EQ(ProtocolSetEndpointTimeout(listener, 50), 0);
    testing::internal::CaptureStderr();
    // Plays a connection request by calling the host's callback directly. The error text is
    // collected as soon as it returns, so the failed accept must have completed within the call.
    server_endpoint_callback(listener, sessions[0], kNMConnectionRequest, 0, nullptr);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("Got an error on accept complete: -1"), std::string::npos) << messages;
    idle_for(50);
    EXPECT_EQ(sessions[0]->server->player_count, 2);
    EXPECT_EQ(endpoint_contexts_in_use(), 2); // client 1's and the host's end of it
    // The count is back to host and client 1, and neither may hear that a player left, since none
    // was ever announced.
    for (int index : {0, 1})
        EXPECT_TRUE(notice_ids(take_inbox(index), net_player_left_notice).empty());
}
} // namespace
} // namespace net_sessions_file
