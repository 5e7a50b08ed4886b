// vosk2-test-meeting-peer: the test meeting service on 127.0.0.1, for tests
// only (never installed, never started by the game).
//   vosk2-test-meeting-peer --meeting-port N --room-port N [--room-port N...]
//     [--refuse CODE] [--challenge TYPE] [--no-rooms] [--refusing-room INDEX]
//     [--every-room-refuses] [--room-refuse-code CODE]
//     [--drop-in-room] [--keepalive] [--version-query] [--update ADDRESS PORT]
//     [--server-message TEXT] [--game ADDRESS PORT BLOB-HEX] [--fault NAME]
//     [--search-result NAME ROOM-ID]... [--statistics-name NAME] [--statistics-short]
//     [--withhold-own-data] [--message-in-game TEXT]
//     [--slow-login MILLISECONDS] [--seed N] [--exit-after MILLISECONDS]
// Port 0 takes a free port. The first line of output is "ports M R1 R2...",
// then one "recv|send CONNECTION HEX" line per packet and "closed CONNECTION"
// when a client closes its connection; with the random megabyte, "seed N"
// names its bytes (--seed repeats them). A slow login holds the first bytes
// of every meeting connection for the time, so that a client's connecting
// dialog stays up.
#include "meeting_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>

// The names --fault accepts. Leaving the option out keeps peer_byte_fault::none, which has no name
// here; a name without an entry ends the parsing as an unknown argument.
static const std::map<std::string, peer_byte_fault> fault_names = {
    {"bad-magic", peer_byte_fault::bad_magic},       {"length-7", peer_byte_fault::length_7},
    {"length-20000", peer_byte_fault::length_20000}, {"one-byte", peer_byte_fault::one_byte_writes},
    {"two-packets", peer_byte_fault::two_packets},   {"item-overrun", peer_byte_fault::item_overrun},
    {"room-id-300", peer_byte_fault::room_id_300},
    {"order-count-1000", peer_byte_fault::order_count_1000},
    {"random-megabyte", peer_byte_fault::random_megabyte}};

static uint32_t parse_address(const char* text)
{
    in_addr address = {};
    inet_pton(AF_INET, text, &address);
    return ntohl(address.s_addr);
}

// Takes two digits per byte: "0AFF" gives 0x0A, 0xFF. A pair such as "zz" makes std::stoi throw.
static peer_bytes parse_hex(const std::string& text)
{
    peer_bytes bytes;
    // Testing index + 1 leaves out a last single digit, and on empty text the loop does not run,
    // where size() - 1 would wrap around.
    for (size_t index = 0; index + 1 < text.size(); index += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(index, 2), nullptr, 16)));
    return bytes;
}

// Writes only what the arguments name, so the caller's defaults stand for the rest. A repeated
// option replaces its earlier value, except --room-port and --search-result, which append; the
// order of the --room-port options gives the rooms their indexes.
static bool parse_arguments(int argc, char** argv, int* meeting_port, meeting_peer_options* options,
                            int* exit_after, int* slow_login)
{
    for (int index = 1; index < argc; index++)
    {
        const std::string argument = argv[index];
        // Steps index onto the value, so the loop does not take it for an option and argv[index]
        // is the value afterwards. At the end of the line it stays put and gives "", which atoi
        // turns into 0: a last "--meeting-port" means port 0.
        auto next = [&]() -> const char* { return index + 1 < argc ? argv[++index] : ""; };
        if (argument == "--meeting-port")
            *meeting_port = std::atoi(next());
        else if (argument == "--room-port")
            options->room_ports.push_back(std::atoi(next()));
        else if (argument == "--refuse")
            options->refuse_code = static_cast<int16_t>(std::atoi(next()));
        else if (argument == "--challenge")
            options->challenge_type = static_cast<int16_t>(std::atoi(next()));
        else if (argument == "--no-rooms")
            options->no_rooms = true;
        else if (argument == "--refusing-room")
            options->refusing_room = std::atoi(next());
        else if (argument == "--every-room-refuses")
            options->every_room_refuses = true;
        else if (argument == "--room-refuse-code")
            options->room_refuse_code = static_cast<int16_t>(std::atoi(next()));
        else if (argument == "--drop-in-room")
            options->drop_in_room = true;
        else if (argument == "--keepalive")
            options->send_keepalive = true;
        else if (argument == "--version-query")
            options->send_version_query = true;
        else if (argument == "--update")
        {
            options->send_update = true;
            options->update_address = parse_address(next());
            // Ports above 32767 keep their 16 bits but turn negative: 40000 is stored as -25536.
            options->update_port = static_cast<int16_t>(std::atoi(next()));
        }
        else if (argument == "--server-message")
            options->server_message = next();
        else if (argument == "--game")
        {
            options->list_game = true;
            options->game_address = parse_address(next());
            options->game_port = static_cast<int16_t>(std::atoi(next()));
            options->game_blob = parse_hex(next());
        }
        else if (argument == "--search-result")
        {
            // Taken in a statement of its own because C++ does not fix the order in which a call's
            // arguments are evaluated; two next() calls in one emplace_back could swap name and
            // room id.
            const std::string name = next();
            options->search_results.emplace_back(name, std::atoi(next()));
        }
        else if (argument == "--statistics-name")
            options->statistics_name = next();
        else if (argument == "--statistics-short")
            options->statistics_short = true;
        else if (argument == "--withhold-own-data")
            options->withhold_own_data = true;
        else if (argument == "--message-in-game")
            options->message_in_game = next();
        else if (argument == "--fault" && fault_names.count(next()))
            options->fault = fault_names.at(argv[index]);
        else if (argument == "--exit-after")
            *exit_after = std::atoi(next());
        else if (argument == "--slow-login")
            *slow_login = std::atoi(next());
        else if (argument == "--seed")
            options->random_seed = static_cast<uint32_t>(std::strtoul(next(), nullptr, 10));
        else
        {
            // An unknown fault name arrives here too. argument is still "--fault" then, so the
            // message shows the option and not the name.
            std::fprintf(stderr, "vosk2-test-meeting-peer: unknown argument %s\n", argument.c_str());
            return false;
        }
    }
    return true;
}

// A listening socket on 127.0.0.1; port 0 takes a free one, stored back.
static int open_listener(int* port)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    // Has to come before bind. It lets a fixed port be taken again while connections of an earlier
    // run are still in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(*port));
    socklen_t size = sizeof(address);
    // getsockname comes last because the system picks the port for 0 only while binding; it
    // overwrites address with the real one.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    {
        std::perror("vosk2-test-meeting-peer: listen");
        std::exit(1);
    }
    *port = ntohs(address.sin_port);
    return listener;
}

// send may take fewer bytes than offered, as with the random megabyte, so the loop goes on from
// where it stopped. MSG_NOSIGNAL turns a write to a closed connection into an error return;
// without it SIGPIPE would end the process.
static void write_all(int socket, const uint8_t* bytes, size_t count)
{
    while (count > 0)
    {
        const ssize_t written = ::send(socket, bytes, count, MSG_NOSIGNAL);
        // The rest is dropped without a report; the main loop learns of a lost connection from its
        // own recv.
        if (written <= 0)
            return;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

// Runs everything on one thread: poll finds ready sockets, their bytes go into the peer, and the
// actions it queued are carried out before the next poll. Socket descriptors serve as the peer's
// connection numbers. Returns 0 at the deadline and 2 for bad arguments.
int main(int argc, char** argv)
{
    int                  meeting_port = 0;
    int                  exit_after = 30000;
    int                  slow_login = 0;
    meeting_peer_options options;
    // Set before the arguments are parsed, so that --seed can replace it.
    options.random_seed = std::random_device()();
    if (!parse_arguments(argc, argv, &meeting_port, &options, &exit_after, &slow_login))
        return 2;

    std::map<int, int> listeners; // socket -> room (-1 meeting)
    listeners[open_listener(&meeting_port)] = -1;
    std::printf("ports %d", meeting_port);
    for (size_t room = 0; room < options.room_ports.size(); room++)
    {
        // open_listener writes the port it got back into the options, so a room given as 0 has its
        // real port there before the peer is built from them.
        listeners[open_listener(&options.room_ports[room])] = static_cast<int>(room);
        std::printf(" %d", options.room_ports[room]);
    }
    std::printf("\n");
    if (options.fault == peer_byte_fault::random_megabyte)
        std::printf("seed %u\n", options.random_seed);
    // Output into a pipe is held in a buffer, so a test waiting for the ports would otherwise see
    // nothing yet.
    std::fflush(stdout);

    meeting_peer peer(options);
    peer.log = [](int connection, const char* direction, const peer_bytes& packet)
    {
        std::printf("%s %d %s\n", direction, connection, format_hex(packet).c_str());
        std::fflush(stdout);
    };
    std::map<int, int> connections; // socket -> room
    std::map<int, bool> heard;      // meeting connections whose first bytes came
    const auto         deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(exit_after);
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::vector<pollfd> polled;
        for (const auto& [socket, room] : listeners)
            polled.push_back({socket, POLLIN, 0});
        for (const auto& [socket, room] : connections)
            polled.push_back({socket, POLLIN, 0});
        // The 100 ms limit brings the loop back to its deadline check when no traffic comes.
        if (poll(polled.data(), polled.size(), 100) <= 0)
            continue;
        for (const pollfd& entry : polled)
        {
            // poll reports POLLHUP and POLLERR unasked. They go on to recv, whose result of 0 or
            // less leads to the cleanup.
            if (!(entry.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (listeners.count(entry.fd))
            {
                const int accepted = accept(entry.fd, nullptr, nullptr);
                if (accepted < 0)
                    continue;
                // Without this, Nagle's algorithm could hold small writes back and join them,
                // which would blur the one-byte fault.
                const int on = 1;
                setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
                connections[accepted] = listeners[entry.fd];
                peer.connection_opened(accepted, listeners[entry.fd]);
                continue;
            }
            uint8_t       bytes[512];
            // A read need not match a packet: it may hold part of one or several. What exceeds 512
            // bytes stays in the socket, and the next poll reports it again.
            const ssize_t count = recv(entry.fd, bytes, sizeof(bytes), 0);
            if (count <= 0)
            {
                std::printf("closed %d\n", entry.fd);
                std::fflush(stdout);
                // All records of the number go before close, since the system may give the same
                // descriptor to the next accept. A leftover heard entry would let that connection
                // skip the slow login.
                peer.connection_closed(entry.fd);
                connections.erase(entry.fd);
                heard.erase(entry.fd);
                close(entry.fd);
                continue;
            }
            // The sleep stops the whole loop, so other connections wait as well.
            if (slow_login > 0 && connections[entry.fd] == -1 && !heard[entry.fd])
                std::this_thread::sleep_for(std::chrono::milliseconds(slow_login));
            heard[entry.fd] = true;
            peer.receive(entry.fd, bytes, static_cast<size_t>(count));
        }
        for (const meeting_peer_action& action : peer.take_actions())
        {
            // The connection may have ended earlier in this round, by the client or by a previous
            // action; its remaining actions are skipped.
            if (!connections.count(action.connection))
                continue;
            // A close action writes no bytes, so a last answer needs its own action ahead of it.
            // No "closed" line is printed for it.
            if (action.close)
            {
                peer.connection_closed(action.connection);
                connections.erase(action.connection);
                heard.erase(action.connection);
                close(action.connection);
                continue;
            }
            if (options.fault != peer_byte_fault::one_byte_writes)
                write_all(action.connection, action.bytes.data(), action.bytes.size());
            else
                for (uint8_t byte : action.bytes)
                {
                    // One send per byte with a pause between: a 100-byte packet takes at least 100
                    // ms, during which nothing else is served.
                    write_all(action.connection, &byte, 1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
        }
    }
    return 0;
}
