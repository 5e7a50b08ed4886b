// vosk2-test-update-peer: the test update server on 127.0.0.1, for tests only
// (never installed, never started by the game).
//   vosk2-test-update-peer --control-port N --patch-folder DIR [--data-port N]
//     [--first-value N] [--application-version N] [--last-patch N] [--size N]
//     [--silent] [--versions-length N] [--fault not-gzip|truncated|bad-crc|
//     drop-half-way] [--foreign-first] [--pace MILLISECONDS]
//     [--exit-after MILLISECONDS]
// Port 0 takes a free port. The first line of output is "port P", then one
// "recv|send HEX" line per control packet and "data N BYTES" per download.
// Downloads go to the control peer's address on the data port (749 unless
// given); --foreign-first connects from 127.0.0.2 before each of them;
// --pace sends them in 512-byte pieces that far apart, so a transfer lasts.
#include "update_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace {

const std::map<std::string, update_download_fault> fault_names = {
    {"not-gzip", update_download_fault::not_gzip},
    {"truncated", update_download_fault::truncated},
    {"bad-crc", update_download_fault::bad_crc},
    {"drop-half-way", update_download_fault::drop_half_way}};

// What the socket side needs; the options that change the protocol's answers go to
// update_peer_options instead.
struct server_settings
{
    int  control_port = 0;
    int  data_port = 749;
    bool foreign_first = false;
    int  pace = 0; // milliseconds between 512-byte pieces of a download, 0: at once
    int  exit_after = 30000;
};

// Fills both structures from the command line and gives false at the first argument it does not
// know. Arguments not given leave the defaults in place.
bool parse_arguments(int argc, char** argv, server_settings* settings,
                     update_peer_options* options)
{
    for (int index = 1; index < argc; index++) {
        const std::string argument = argv[index];
        // Steps index onto the value, so the loop does not take it for an argument of its own.
        // After the last argument it gives an empty string, which atoi turns into 0.
        auto next = [&]() -> const char* { return index + 1 < argc ? argv[++index] : ""; };
        if (argument == "--control-port")
            settings->control_port = std::atoi(next());
        else if (argument == "--data-port")
            settings->data_port = std::atoi(next());
        else if (argument == "--patch-folder")
            options->patch_folder = next();
        else if (argument == "--first-value")
            options->first_value = std::atoi(next());
        else if (argument == "--application-version")
            options->application_version = std::atoi(next());
        else if (argument == "--last-patch")
            options->last_patch = std::atoi(next());
        else if (argument == "--size")
            options->size = std::atoi(next());
        else if (argument == "--silent")
            options->silent = true;
        else if (argument == "--versions-length")
            options->versions_length = std::atoi(next());
        else if (argument == "--fault" && fault_names.count(next()))
            options->fault = fault_names.at(argv[index]);
        else if (argument == "--foreign-first")
            settings->foreign_first = true;
        else if (argument == "--pace")
            settings->pace = std::atoi(next());
        else if (argument == "--exit-after")
            settings->exit_after = std::atoi(next());
        else {
            std::fprintf(stderr, "vosk2-test-update-peer: unknown argument %s\n",
                         argument.c_str());
            return false;
        }
    }
    return true;
}

// Takes the address and port in host order and swaps them to network order here, so callers can
// pass plain numbers such as 0x7F000002 for 127.0.0.2.
sockaddr_in loopback_address(uint32_t address, int port)
{
    sockaddr_in socket_address = {};
    socket_address.sin_family = AF_INET;
    socket_address.sin_addr.s_addr = htonl(address);
    socket_address.sin_port = htons(static_cast<uint16_t>(port));
    return socket_address;
}

// Listens on the loopback address and writes the port really used back to port. With 0 the system
// picks a free one, which getsockname then tells. A failure ends the process with status 1.
int open_listener(int* port)
{
    const int   listener = socket(AF_INET, SOCK_STREAM, 0);
    const int   on = 1;
    sockaddr_in address = loopback_address(INADDR_LOOPBACK, *port);
    socklen_t   size = sizeof address;
    // Must come before bind: it lets a new run take the same port while connections of the last
    // one are still in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::perror("vosk2-test-update-peer: listen");
        std::exit(1);
    }
    *port = ntohs(address.sin_port);
    return listener;
}

// Sends everything, however small the parts that send takes at a time. When the connection fails
// the rest is given up quietly.
void write_all(int connection, const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and end the server.
        const ssize_t written = ::send(connection, bytes, count, MSG_NOSIGNAL);
        if (written <= 0)
            return;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

// A connection to the client's data port from source (0: any address).
int connect_to_client(uint32_t client, int port, uint32_t source)
{
    const int connection = socket(AF_INET, SOCK_STREAM, 0);
    if (source) {
        // Binding before connect fixes the address the client sees; port 0 leaves the choice of
        // source port to the system.
        sockaddr_in from = loopback_address(source, 0);
        bind(connection, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in to = loopback_address(client, port);
    if (connect(connection, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(connection);
        return -1;
    }
    return connection;
}

// What became of the connection from the foreign address: the client should
// reset it without reading anything.
void try_foreign_connection(uint32_t client, int port)
{
    const int connection = connect_to_client(client, port, 0x7F000002);
    if (connection < 0) {
        std::printf("foreign refused\n");
        return;
    }
    const uint8_t probe[4] = {1, 2, 3, 4};
    write_all(connection, probe, sizeof probe);
    pollfd  waited = {connection, POLLIN, 0};
    uint8_t byte;
    // Waits up to 3 seconds. An end of stream or an error from recv counts as closed; a byte
    // received or no event in that time counts as open.
    const bool closed = poll(&waited, 1, 3000) > 0 && recv(connection, &byte, 1, 0) <= 0;
    std::printf("foreign %s\n", closed ? "closed" : "open");
    close(connection);
}

// Sends one download over a connection of its own and returns when it is done. The control
// connection is not read meanwhile, so a paced transfer holds up further requests.
void send_download(const update_peer_download& download, uint32_t client,
                   const server_settings& settings)
{
    if (settings.foreign_first)
        try_foreign_connection(client, settings.data_port);
    const int connection = connect_to_client(client, settings.data_port, 0);
    if (connection < 0) {
        std::printf("data refused\n");
        return;
    }
    if (settings.pace > 0) {
        constexpr size_t piece = 512;
        // 1000 bytes go as pieces of 512 and 488. The pause follows each piece, so the connection
        // also stays open for one pause after the last.
        for (size_t at = 0; at < download.data.size(); at += piece) {
            write_all(connection, download.data.data() + at,
                      std::min(piece, download.data.size() - at));
            std::this_thread::sleep_for(std::chrono::milliseconds(settings.pace));
        }
    } else {
        write_all(connection, download.data.data(), download.data.size());
    }
    std::printf("data %d %zu\n", download.patch_number, download.data.size());
    if (download.drop_half_way) {
        // Lingering for zero seconds makes close reset the connection and discard unsent data, so
        // the client sees a broken transfer and not a normal end.
        const linger reset = {1, 0};
        setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    close(connection);
}

} // namespace

// Runs one loop over one connection at a time: bytes read go into the peer, and what it queued
// goes out before the next read. Wrong arguments end with status 2, reaching the deadline with 0.
int main(int argc, char** argv)
{
    server_settings     settings;
    update_peer_options options;
    if (!parse_arguments(argc, argv, &settings, &options))
        return 2;
    const int listener = open_listener(&settings.control_port);
    std::printf("port %d\n", settings.control_port);
    // Output to a pipe is buffered, so without this flush whoever started the server could wait
    // for the port line in vain.
    std::fflush(stdout);

    update_peer peer(options);
    peer.log = [](const char* direction, const peer_bytes& packet) {
        std::printf("%s %s\n", direction, format_hex(packet).c_str());
    };
    int        control = -1;
    uint32_t   client = 0;
    // The deadline is looked at once per round, so a transfer under way is finished even when it
    // runs past it.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.exit_after);
    while (std::chrono::steady_clock::now() < deadline) {
        std::fflush(stdout);
        // Without a control connection the listener is watched, otherwise only that connection; a
        // second client waits in the listener's queue.
        pollfd polled = {control >= 0 ? control : listener, POLLIN, 0};
        // The short timeout brings the loop back to the deadline check and the flush even when
        // nothing arrives.
        if (poll(&polled, 1, 100) <= 0)
            continue;
        if (control < 0) {
            sockaddr_in address = {};
            socklen_t   size = sizeof address;
            control = accept(listener, reinterpret_cast<sockaddr*>(&address), &size);
            // Kept in host order, as loopback_address expects; downloads are sent to this address.
            client = ntohl(address.sin_addr.s_addr);
            const int on = 1;
            // Small control packets should leave at once and not wait to be joined with later
            // ones.
            setsockopt(control, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            continue;
        }
        uint8_t       bytes[512];
        const ssize_t count = recv(control, bytes, sizeof bytes, 0);
        if (count <= 0) {
            std::printf("closed\n");
            close(control);
            // The next round listens again. The same peer goes on, so a hello already seen and an
            // unfinished packet carry over to the next connection.
            control = -1;
            continue;
        }
        peer.receive(bytes, static_cast<size_t>(count));
        for (const peer_bytes& answer : peer.take_answers())
            write_all(control, answer.data(), answer.size());
        for (const update_peer_download& download : peer.take_downloads()) {
            send_download(download, client, settings);
            // After a broken transfer the client gets neither the name nor the closing packet.
            if (download.drop_half_way)
                continue;
            for (const peer_bytes& packet : download.follow_up) {
                // These packets do not pass through the peer's answer method, so their log line is
                // printed here in the same form.
                std::printf("send %s\n", format_hex(packet).c_str());
                write_all(control, packet.data(), packet.size());
            }
        }
    }
    return 0;
}
