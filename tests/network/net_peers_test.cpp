// Sessions with peers in child processes of vosk2-netpeer: more players than
// one process has contexts for, and peers that are killed.
#include "network/net_sessions.h"

#include "net_session_test_support.h"
#include "peer_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace session_test;
using peer_test::child_peer;

namespace {

class NetPeers : public SessionTest
{
  protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN); // a peer that died must fail a write, not end the test
        SessionTest::SetUp();
    }

    // Starts a child joining the in-process host and idles the host until
    // the child says which id it got.
    std::unique_ptr<child_peer> start_peer(const std::string& name, int mode = 2)
    {
        auto peer = std::make_unique<child_peer>(std::vector<std::string>{
            "join", "127.0.0.1", std::to_string(port), name, std::to_string(mode)});
        return peer;
    }

    int wait_for_join(child_peer* peer)
    {
        std::string line;
        // A child under the sanitizers takes a while to start.
        EXPECT_TRUE(idle_until(
            [&] {
                line = peer->take_line();
                return line.rfind("join", 0) == 0;
            },
            20));
        int id = -1;
        EXPECT_EQ(std::sscanf(line.c_str(), "joined %d", &id), 1) << line;
        return id;
    }
};

// Every joined player holds a stream and a datagram socket on the host.
TEST_F(NetPeers, FifteenPeersJoinAHostInModeThree)
{
    char text[512];
    write_protocol_config_string(text, sizeof(text), 'Inet', "G", 0x7F000001, port);
    std::string mode_three = text;
    mode_three.replace(mode_three.find("mode=2"), 6, "mode=3");
    ProtocolDisposeConfig(config);
    config = nullptr;
    ASSERT_EQ(ProtocolCreateConfig('Inet', 'vosk', "", 0, 0, mode_three.c_str(), &config), 0);
    ASSERT_TRUE(host());

    std::vector<std::unique_ptr<child_peer>> peers;
    std::set<int>                            ids;
    for (int i = 1; i <= 15; i++) {
        peers.push_back(start_peer("Peer" + std::to_string(i), 3));
        ids.insert(wait_for_join(peers.back().get()));
    }
    EXPECT_EQ(ids.size(), 15u);
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 15);
    EXPECT_EQ(sessions[0]->server->player_count, 16);
    EXPECT_EQ(tcp_registered_socket_count(), 2 + 2 * 15);

    // A packet to everybody reaches the last peer whole.
    peers[0]->say("send 255");
    std::string line;
    ASSERT_TRUE(idle_until([&] {
        for (line = peers[14]->take_line(); !line.empty(); line = peers[14]->take_line()) {
            if (line.rfind("packet 05 00 0c 00 ff 01", 0) == 0)
                return true;
        }
        return false;
    }));
    for (auto& peer : peers)
        EXPECT_EQ(peer->quit(), 0);
    EXPECT_TRUE(idle_until([&] { return sessions[0]->server->player_count == 1; }));
}

TEST_F(NetPeers, AKilledPeerIsDroppedAndTheOthersPlayOn)
{
    ASSERT_TRUE(host());
    auto doomed = start_peer("Doomed");
    ASSERT_EQ(wait_for_join(doomed.get()), 1);
    auto survivor = start_peer("Survivor");
    ASSERT_EQ(wait_for_join(survivor.get()), 2);
    idle_for(100);
    clear_inboxes();

    doomed->kill_now();
    ASSERT_TRUE(idle_until([&] { return sessions[0]->server->player_count == 2; }));
    idle_for(50);
    EXPECT_EQ(notice_ids(take_inbox(0), net_player_left_notice), std::vector<int16_t>{1});
    // The survivor's notice 0x8001 about player 1, in machine order.
    ASSERT_TRUE(idle_until([&] {
        for (std::string line = survivor->take_line(); !line.empty();
             line = survivor->take_line()) {
            if (line.rfind("packet 01 80 0a 00 02 fe 00 00 01 00", 0) == 0)
                return true;
        }
        return false;
    }));
    survivor->say("send 0");
    ASSERT_TRUE(idle_until([&] {
        std::lock_guard<std::mutex> guard(inbox_lock);
        return !inbox[0].empty();
    }));
    EXPECT_EQ(what_of(take_inbox(0)[0]), 5);
    EXPECT_EQ(survivor->quit(), 0);
}

} // namespace
