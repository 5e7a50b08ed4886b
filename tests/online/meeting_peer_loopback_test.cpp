// The client's packet layer and account key against the test meeting peer
// started as a child process on 127.0.0.1, over plain sockets.
#include "network/circular_queue.h"
#include "online/account_key.h"
#include "online/metaserver_packets.h"
#include "meeting_peer_child.h"
#include "online_fixtures.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

// A client connection: sends built packets, takes whole packets out of its
// receive queue as the service connection does.
class client_connection
{
public:
    // A refused connect does not stop the constructor; it only leaves connected false, so tests
    // assert connected before they send anything.
    explicit client_connection(int port)
    {
        new_circular_queue("ms incoming", &queue, metaserver_packet_buffer_size);
        socket_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        connected = connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~client_connection()
    {
        close(socket_);
        dispose_circular_queue(&queue);
    }
    void send_packet(std::vector<uint8_t>& packet)
    {
        // The length is read while the header is still in machine order. After the swap on the
        // next line the same field would give a byte-reversed number, so this order must stay.
        const int32_t length = reinterpret_cast<metaserver_packet_header*>(packet.data())->length;
        byte_swap_metaserver_packet(packet.data(), true);
        ASSERT_EQ(write(socket_, packet.data(), length), length);
    }
    // The next packet in the machine's order, or an empty vector after 5 s.
    std::vector<uint8_t> receive_packet()
    {
        std::vector<uint8_t> packet(metaserver_packet_buffer_size);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool       broken = false;
        // The queue is tried before the socket. One read can bring in more than one packet, and
        // the later ones are then returned by the next calls without waiting for new bytes.
        while (!read_packet_header(&queue, packet.data(), &broken))
        {
            if (broken || std::chrono::steady_clock::now() > deadline)
                return {};
            pollfd entry = {socket_, POLLIN, 0};
            // The wait is cut into slices of 100 ms so that the deadline above is checked again
            // even when the peer sends nothing.
            if (poll(&entry, 1, 100) <= 0)
                continue;
            uint8_t       piece[512];
            const ssize_t count = read(socket_, piece, sizeof(piece));
            // End of stream, a read error and a queue without room for the piece all end in the
            // same empty vector as a timeout.
            if (count <= 0 || !circular_queue_put(piece, int32_t(count), &queue))
                return {};
        }
        byte_swap_metaserver_packet(packet.data(), false);
        return packet;
    }
    circular_queue queue;
    bool           connected = false;

private:
    int socket_ = -1;
};

// An empty packet, which is how receive_packet reports failure, becomes type -1, so callers can
// compare types without checking for emptiness first.
static int16_t type_of(const std::vector<uint8_t>& packet)
{
    return packet.empty() ? -1 : reinterpret_cast<const metaserver_packet_header*>(packet.data())->type;
}

// Gives -1 for any other packet type, so a test expecting code 6 or 8 also fails when the wrong
// packet arrives. The code is the first four bytes after the 8-byte header, already in machine
// order.
static int32_t message_code_of(const std::vector<uint8_t>& packet)
{
    int32_t code = -1;
    if (type_of(packet) == metaserver_message_code_packet)
        std::memcpy(&code, packet.data() + 8, 4);
    return code;
}

// Logs in with the password; answers the packet after the password answer.
static std::vector<uint8_t> log_in(client_connection& client, const char* password)
{
    std::vector<uint8_t> packet(metaserver_packet_buffer_size);
    const metaserver_login_payload payload = make_fixture_login_payload();
    build_login_packet(packet.data(), &payload);
    client.send_packet(packet);
    const std::vector<uint8_t> challenge = client.receive_packet();
    EXPECT_EQ(type_of(challenge), metaserver_password_challenge_packet);
    // EXPECT_EQ records the failure but does not leave the function. Returning here keeps the
    // offsets below from being read out of another packet or an empty vector.
    if (type_of(challenge) != metaserver_password_challenge_packet)
        return challenge;
    // The body starts at byte 8 with a two-byte challenge type, and the challenge bytes follow at
    // 10.
    int16_t type;
    std::memcpy(&type, challenge.data() + 8, 2);
    EXPECT_EQ(type, 1);
    uint8_t key[account_key_size], answer[password_answer_size];
    // The key is made from the account name and the password. A wrong password still gives a
    // well-formed answer, which the peer then rejects.
    EXPECT_TRUE(compute_account_key(password, "tester", key));
    EXPECT_TRUE(compute_type_one_answer(key, challenge.data() + 10, answer));
    build_password_answer_packet(packet.data(), answer);
    client.send_packet(packet);
    return client.receive_packet();
}

// Walks the whole path on two connections: ports[0] takes the account login and gives out the
// token, and ports[1] takes the room login that presents it.
TEST(MeetingPeerLoopback, LoginWithTheAccountKeyGetsAcceptedAndTheRoomList)
{
    started_meeting_peer peer({});
    ASSERT_EQ(peer.ports.size(), 3u);
    client_connection client(peer.ports[0]);
    ASSERT_TRUE(client.connected);
    const std::vector<uint8_t> accepted = log_in(client, "secret");
    ASSERT_EQ(type_of(accepted), metaserver_login_accepted_packet);
    int32_t user_id;
    std::memcpy(&user_id, accepted.data() + 8, 4);
    EXPECT_EQ(user_id, 1234);

    const std::vector<uint8_t> rooms = client.receive_packet();
    ASSERT_EQ(type_of(rooms), metaserver_room_list_packet);
    metaserver_room_list_entry room;
    // Items count from zero, so 1 is the second room and asking for 2 below must fail in a list of
    // two.
    ASSERT_TRUE(get_room_list_item(rooms.data(), 1, &room));
    EXPECT_EQ(room.port, peer.ports[2]);
    EXPECT_EQ(room.address, 0x7F000001);
    EXPECT_FALSE(get_room_list_item(rooms.data(), 2, &room));

    // The room login with the token it handed out.
    client_connection room_client(peer.ports[1]);
    std::vector<uint8_t> packet(metaserver_packet_buffer_size);
    // In the accepted packet the user id sits at byte 8 and the token starts at byte 16.
    build_room_login_packet(packet.data(), accepted.data() + 16, "tester");
    room_client.send_packet(packet);
    EXPECT_EQ(type_of(room_client.receive_packet()), metaserver_room_login_accepted_packet);
    // The room's packets are read strictly in sequence: login accepted, message code 8, then the
    // player list. Leaving out one receive would shift all later checks.
    EXPECT_EQ(message_code_of(room_client.receive_packet()), 8);
    const std::vector<uint8_t> players = room_client.receive_packet();
    metaserver_player_entry entry;
    int16_t                 length;
    const uint8_t*          data;
    ASSERT_TRUE(get_player_list_item(players.data(), 0, &entry, &length, &data));
    player_appearance appearance;
    int16_t           state;
    ASSERT_TRUE(decode_metaserver_player_data(data, length, &appearance, &state));
    EXPECT_STREQ(appearance.name, "Tester");
}

TEST(MeetingPeerLoopback, WrongPasswordGetsMessageCodeSix)
{
    started_meeting_peer peer({});
    ASSERT_EQ(peer.ports.size(), 3u);
    client_connection client(peer.ports[0]);
    ASSERT_TRUE(client.connected);
    EXPECT_EQ(message_code_of(log_in(client, "wrong")), 6);
}

// The peer writes single bytes here, so read_packet_header meets incomplete headers and bodies
// many times and must leave them queued until the rest arrives.
TEST(MeetingPeerLoopback, StreamOneByteAtATimeStillGivesWholePackets)
{
    started_meeting_peer peer({"--fault", "one-byte"});
    ASSERT_EQ(peer.ports.size(), 3u);
    client_connection client(peer.ports[0]);
    ASSERT_TRUE(client.connected);
    EXPECT_EQ(type_of(log_in(client, "secret")), metaserver_login_accepted_packet);
    EXPECT_EQ(type_of(client.receive_packet()), metaserver_room_list_packet);
}
