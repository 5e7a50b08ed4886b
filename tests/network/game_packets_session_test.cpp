// The command relay over real sessions on 127.0.0.1: a host and two clients
// in one process. The game keeps one network state per program, so each
// session's packet procedure runs with its own machine's state swapped in.
#include "network/game_packets.h"

#include "game/command_queues.h"
#include "game/players.h"
#include "game/recording.h"
#include "network/net_connections.h"
#include "network/vosk_networking.h"
#include "network_game_test_support.h"
#include "network_test_support.h"
#include "support/game_modules.h"
#include "units/monster_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int machine_count = 3; // the host (id 0), then clients 1 and 2

// What one machine keeps between its turns, since the program has a single set of globals, a
// single command queue and a single tick count.
struct machine
{
    network_globals_data        state;
    int32_t                     ticks_available;
    std::vector<command_header> commands; // what reached its incoming queue
};

// Guards the swap in as_machine. While a client joins, the host's session is idled on a second
// thread, so packets for two machines can arrive at the same time.
std::recursive_mutex machine_lock;
machine              machines[machine_count];

// Runs work as machine index: its state in the module, its commands kept.
void as_machine(int index, const std::function<void()>& work)
{
    std::lock_guard<std::recursive_mutex> guard(machine_lock);
    static network_globals_data outside;
    outside = network_globals;
    network_globals = machines[index].state;
    current_game_data->ticks_available = machines[index].ticks_available;
    work();
    // The incoming queue is shared as well, so it is emptied before another machine gets its turn;
    // a command left here would be counted for the wrong machine. INT32_MAX takes the commands
    // whatever their tick.
    while (const command_header* command = dequeue_incoming_command(INT32_MAX))
        machines[index].commands.push_back(*command);
    machines[index].ticks_available = current_game_data->ticks_available;
    machines[index].state = network_globals;
    network_globals = outside;
}

// A handler receives the packet and nothing else, so the machine's index is built into the
// function, one instance for each session.
template <int index>
void machine_packet(net_packet_header* packet)
{
    as_machine(index, [packet] { handle_net_packet(packet); });
}

const net_packet_handler machine_handlers[machine_count] = {machine_packet<0>, machine_packet<1>,
                                                            machine_packet<2>};

std::atomic<uint32_t> fake_now{0};
uint32_t read_fake_clock()
{
    return fake_now.load();
}

// Sets up three sessions with their states and offers the steps the test needs: joining, idling
// all sessions, and running the host's clock. Idling delivers the packets, which reach
// machine_packet and end as commands in machines.
class CommandRelay : public network_test::NetworkTest
{
  protected:
    net_session* sessions[machine_count] = {};
    NMConfig*    config = nullptr;

    void SetUp() override
    {
        NetworkTest::SetUp();
        network_game_test::start_network_game_modules();
        reset_command_queues();
        machine_tick_count();
        for (int i = 0; i < machine_count; i++) {
            sessions[i] = create_net_session(net_session_network, network_queue_size,
                                             network_queue_size, machine_handlers[i],
                                             byteswap_game_packet, network_player_data_size,
                                             nullptr, nullptr, check_joining_player);
            ASSERT_NE(sessions[i], nullptr);
            // The reset works on the module's globals, so the session is put there first and the
            // result is then copied into the machine, with no ticks and no commands.
            network_globals.session = sessions[i];
            reset_network_state(internet_launch_kind);
            machines[i] = {network_globals, 0, {}};
        }
        config = build_protocol_config('Inet', "G", 0x7F000001, network_test::free_port());
        ASSERT_NE(config, nullptr);
        // Every machine knows the same run-time players: id 2 at index 1.
        player_information records[3] = {network_game_test::make_player(0, -1, "Host"),
                                          network_game_test::make_player(2, -1, "Two"),
                                          network_game_test::make_player(1, -1, "One")};
        build_players_and_teams(3, records, 0);
    }

    void TearDown() override
    {
        set_machine_tick_count_for_testing(nullptr);
        // The clients go before the host, so the session they are connected to is the last to be
        // disposed of.
        for (int i = machine_count - 1; i >= 0; i--)
            dispose_net_session(sessions[i]);
        ProtocolDisposeConfig(config);
        network_globals.session = nullptr;
        reset_network_state(0);
        network_globals.network_state = network_state_none;
        dispose_players_for_map();
        NetworkTest::TearDown();
    }

    bool join(int index, const char* name)
    {
        player_information record = network_game_test::make_player(index, -1, name);
        // The record is turned into its stored order, the form in which player records travel.
        byte_swap_player_information(&record);
        char error[256] = {};
        if (index == 0)
            return join_net_session(sessions[0], nullptr, name, "", &record, sizeof record, error,
                                    sizeof error, true);
        std::atomic<bool> joined{false};
        // A client's join needs answers from the host, whose session moves only when it is idled.
        // The main thread is busy inside the join, so this thread keeps the host going.
        std::thread       host_machine([&] {
            while (!joined.load()) {
                idle_net_session(sessions[0]);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const bool result = join_net_session(sessions[index], config, name, "", &record,
                                             sizeof record, error, sizeof error, false);
        // Set whether or not the join succeeded; otherwise the host's loop would not end and the
        // next line would wait for ever.
        joined = true;
        host_machine.join();
        return result;
    }

    void idle_all()
    {
        for (net_session* session : sessions)
            idle_net_session(session);
    }

    // Idles until every machine holds count commands, at most 5 s.
    bool idle_until_commands(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto       done = [count] {
            for (const machine& m : machines)
                if (m.commands.size() < count)
                    return false;
            return true;
        };
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            idle_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Anything more would come within these turns.
        for (int i = 0; i < 20; i++) {
            idle_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    void idle_clock()
    {
        as_machine(0, [] { idle_server_clock(); });
    }
};

// Follows commands from a client or the host through the server and out to all three machines.
// Each step idles the sessions until the expected number has arrived, then checks the exact count,
// so a command delivered twice fails as well as a lost one.
TEST_F(CommandRelay, EveryMachineGetsEachCommandOnceStampedWithTheServersClock)
{
    char error[256] = {};
    ASSERT_TRUE(host_net_session(sessions[0], config, "", 1, error, sizeof error)) << error;
    as_machine(0, [] { reset_server_clock(); });
    ASSERT_TRUE(join(0, "Host"));
    ASSERT_TRUE(join(1, "One"));
    ASSERT_TRUE(join(2, "Two"));
    for (int i = 0; i < 50; i++)
        idle_all();
    // Joining may have left commands behind; the counts below start from nothing.
    for (machine& m : machines)
        m.commands.clear();

    // The time is set before the start verb goes out, so tick 0 falls on 100000 milliseconds.
    fake_now = 100000;
    set_machine_tick_count_for_testing(read_fake_clock);
    as_machine(0, [] { send_server_command(start_clock_verb); });
    for (int i = 0; i < 50 && !server_clock_running(); i++) {
        idle_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(server_clock_running());

    fake_now = 100000 + 2000; // tick 60
    as_machine(2, [] {
        command_buffer buffer;
        // Player 7 and tick 0 are deliberately wrong. The server has to replace them by the
        // sender, id 2, and its own tick 60; the receivers then turn id 2 into index 1.
        const command_header command = {8, monster_command_movement, 7, 0};
        std::memcpy(&buffer, &command, sizeof command);
        send_command(&buffer, net_server_player_id);
    });
    ASSERT_TRUE(idle_until_commands(1));
    for (int i = 0; i < machine_count; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(machines[i].commands.size(), 1u);
        EXPECT_EQ(machines[i].commands[0].type, monster_command_movement);
        EXPECT_EQ(machines[i].commands[0].time, 60);
        EXPECT_EQ(machines[i].commands[0].player, 1) << "player 2's run-time index";
        EXPECT_EQ(machines[i].ticks_available, 60);
    }

    // No empty command until the clock passed the relay by more than 3.
    fake_now = 100000 + 2133; // tick 63
    idle_clock();
    fake_now = 100000 + 2134; // tick 64
    // One command is already there, so this is called for its extra turns. An empty command sent
    // too early, at tick 63, would make the count below 3.
    ASSERT_TRUE(idle_until_commands(1));
    idle_clock();
    ASSERT_TRUE(idle_until_commands(2));
    for (int i = 0; i < machine_count; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(machines[i].commands.size(), 2u);
        EXPECT_EQ(machines[i].commands[1].type, monster_command_empty);
        EXPECT_EQ(machines[i].commands[1].player, 255);
        EXPECT_EQ(machines[i].commands[1].time, 64);
        EXPECT_EQ(machines[i].ticks_available, 64);
    }

    // The host's player-left command keeps the departed player.
    as_machine(0, [] {
        command_buffer buffer;
        send_command(build_player_left_command(&buffer, 1), net_server_player_id);
    });
    ASSERT_TRUE(idle_until_commands(3));
    for (const machine& m : machines) {
        EXPECT_EQ(m.commands[2].type, monster_command_player_left);
        EXPECT_EQ(m.commands[2].player, 2) << "player 1's run-time index";
    }

    as_machine(0, [] { send_server_command(stop_clock_verb); });
    for (int i = 0; i < 50 && server_clock_running(); i++) {
        idle_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(server_clock_running());
    // A running clock would stand at tick 3000 by now, far beyond the last relay.
    fake_now = 200000;
    idle_clock();
    for (int i = 0; i < 100; i++)
        idle_all();
    for (const machine& m : machines)
        EXPECT_EQ(m.commands.size(), 3u) << "a stopped clock sends nothing";
}

} // namespace
