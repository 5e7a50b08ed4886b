// A command's round trip through the host of a network game on loopback: a
// client sends a 16-byte command to the host, the host's own packet handler
// stamps it with its clock and relays it to everybody, and the time runs
// until it is back at the client's handler. Beside it, a plain TCP echo of
// the same 16 bytes on loopback. Each reports the median and the 99th
// percentile of 10000 round trips in microseconds; a frame lasts 33 ms.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "base/machine.h"
#include "base/string_functions.h"
#include "network/game_packets.h"
#include "network/net_connections.h"
#include "network/net_sessions.h"
#include "network/vosk_networking.h"
#include "units/monster_commands.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int round_trips = 10000;

// The median and the 99th percentile of the round trips, in microseconds.
void report_percentiles(benchmark::State& state, std::vector<double>& microseconds)
{
    if (microseconds.empty())
        return;
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["median_us"] = microseconds[microseconds.size() / 2];
    state.counters["p99_us"] = microseconds[microseconds.size() * 99 / 100];
}

double elapsed_microseconds(clock_type::time_point start)
{
    return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

// A TCP socket bound to a free port of 127.0.0.1, and its address.
int bind_loopback_socket(sockaddr_in* address)
{
    const int stream = socket(AF_INET, SOCK_STREAM, 0);
    *address = {};
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof *address;
    bind(stream, reinterpret_cast<sockaddr*>(address), sizeof *address);
    getsockname(stream, reinterpret_cast<sockaddr*>(address), &size);
    return stream;
}

// A port nobody listens on now.
uint16_t find_free_port()
{
    sockaddr_in address;
    close(bind_loopback_socket(&address));
    return ntohs(address.sin_port);
}

// ---- Through the host

std::atomic<int32_t> commands_back{0};

// The client's handler: counts the stamped commands the host relays.
void count_relayed_command(net_packet_header* packet)
{
    if (packet->what == command_packet_type && packet->sender == 0)
        commands_back++;
}

// The host's handler: the game's own, but the host's copy of what it
// relayed goes no further (no game runs here to take it).
void handle_host_packet(net_packet_header* packet)
{
    if (packet->what == command_packet_type && packet->receiver != net_server_player_id)
        return;
    handle_net_packet(packet);
}

void build_player(const char* name, player_information* record)
{
    std::memset(record, 0, sizeof *record);
    record->team = -1;
    record->captain_identifier = -1;
    copy_string(record->appearance.name, name, sizeof record->appearance.name);
    copy_string(record->appearance.team_name, name, sizeof record->appearance.team_name);
    byte_swap_player_information(record);
}

void BM_CommandRoundTripThroughTheHost(benchmark::State& state)
{
    machine_tick_count();
    if (!NMInitialize() || ProtocolStartModule(internet_launch_kind) != 0 ||
        !create_network_session(internet_launch_kind)) {
        state.SkipWithError("no network");
        return;
    }
    net_session* host = network_globals.session;
    host->packet_handler = handle_host_packet;
    net_session* client = create_net_session(
        net_session_network, network_queue_size, network_queue_size, count_relayed_command,
        byteswap_game_packet, network_player_data_size, nullptr, get_network_session_string,
        nullptr);
    NMConfig* config = build_protocol_config(internet_launch_kind, "bench", INADDR_LOOPBACK,
                                             find_free_port());
    player_information host_player, client_player;
    build_player("Host", &host_player);
    build_player("Client", &client_player);
    char error[256] = {};
    bool ready = client && config && host_net_session(host, config, "", 0, error, sizeof error) &&
                 join_net_session(host, nullptr, "Host", "", &host_player,
                                  network_player_data_size, error, sizeof error, true);
    if (ready) {
        // The host's machine idles while the client joins.
        std::atomic<bool> joined{false};
        std::thread       host_machine([&] {
            while (!joined.load()) {
                idle_net_session(host);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        ready = join_net_session(client, config, "Client", "", &client_player,
                                 network_player_data_size, error, sizeof error, false);
        joined = true;
        host_machine.join();
    }
    if (!ready) {
        state.SkipWithError(error[0] ? error : "no session");
    } else {
        reset_server_clock();
        std::vector<double> microseconds;
        microseconds.reserve(round_trips);
        for (auto _ : state) {
            for (int i = 0; i < round_trips; i++) {
                const int32_t  before = commands_back.load();
                command_header command = {16, monster_command_general, 0, 0};
                uint8_t        buffer[net_packet_buffer_size];
                uint8_t        order[16] = {};
                std::memcpy(order, &command, sizeof command);
                const int32_t length =
                    build_command_packet(buffer, net_server_player_id, order);
                const auto start = clock_type::now();
                send_game_packet(client, reinterpret_cast<net_packet_header*>(buffer), length);
                while (commands_back.load() == before) {
                    idle_net_session(client);
                    idle_net_session(host);
                }
                microseconds.push_back(elapsed_microseconds(start));
            }
        }
        report_percentiles(state, microseconds);
    }
    if (client)
        dispose_net_session(client);
    dispose_net_session(host);
    network_globals.session = nullptr;
    if (config)
        ProtocolDisposeConfig(config);
    ProtocolStopModule(internet_launch_kind);
    NMShutdown();
}
BENCHMARK(BM_CommandRoundTripThroughTheHost)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- A plain echo

void BM_PlainLoopbackEchoOf16Bytes(benchmark::State& state)
{
    sockaddr_in address;
    const int   listener = bind_loopback_socket(&address);
    listen(listener, 1);
    const int sender = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(sender, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("no connection");
        close(sender);
        close(listener);
        return;
    }
    const int echoer = accept(listener, nullptr, nullptr);
    setsockopt(echoer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::thread echo([echoer] {
        uint8_t bytes[16];
        for (;;) {
            const ssize_t count = read(echoer, bytes, sizeof bytes);
            if (count <= 0 || write(echoer, bytes, static_cast<size_t>(count)) != count)
                return;
        }
    });
    std::vector<double> microseconds;
    microseconds.reserve(round_trips);
    for (auto _ : state) {
        for (int i = 0; i < round_trips; i++) {
            uint8_t    bytes[16] = {static_cast<uint8_t>(i)};
            const auto start = clock_type::now();
            if (write(sender, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes))
                break;
            size_t received = 0;
            while (received < sizeof bytes) {
                const ssize_t count = read(sender, bytes + received, sizeof bytes - received);
                if (count <= 0)
                    break;
                received += static_cast<size_t>(count);
            }
            microseconds.push_back(elapsed_microseconds(start));
        }
    }
    report_percentiles(state, microseconds);
    shutdown(sender, SHUT_RDWR);
    echo.join();
    close(sender);
    close(echoer);
    close(listener);
}
BENCHMARK(BM_PlainLoopbackEchoOf16Bytes)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
