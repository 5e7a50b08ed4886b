// vosk2-netpeer: one player of a network session on its own, for tests and
// for trying sessions by hand on one machine.
//   vosk2-netpeer host PORT [MODE]
//   vosk2-netpeer join ADDRESS PORT NAME [MODE [DATA]]
// It prints "hosting PORT", "joined ID" or "join failed: TEXT", then every
// packet and notice that reaches it as "packet " and its bytes in hex
// (the header in machine order). DATA, in hex, is the player data a joining
// peer brings (else four bytes). Lines on standard input: "send RECEIVER"
// sends a game packet of type 5 with four bytes to RECEIVER (255 everybody,
// 254 the server), "raw HEX" sends the packet written in hex as it travels,
// "quit" (or the end of input) leaves the session. For hostile scripts:
// "await TYPE" reads no further line until a game packet of that type has
// come from the host; "wire HEX" writes the bytes into the connection as
// they are, framed or not; "random COUNT SEED" writes COUNT pseudo-random
// bytes; "flood COUNT" writes COUNT bytes of chat lines to everybody as fast
// as the connection takes them. A peer whose connection is gone prints
// "disconnected"; "wrote COUNT" follows wire, random and flood.
#include "network/net_connections.h"
#include "network/net_sessions.h"
#include "network/tcp_module.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

enum
{
    default_player_data_size = 4,
    idle_interval = 10 // milliseconds
};

// Reads pairs of hex digits (spaces allowed) into bytes; the count read.
static int32_t read_hex(const char* text, uint8_t* bytes, int32_t size)
{
    int32_t count = 0;
    unsigned value = 0;
    int     used = 0;
    while (count < size && std::sscanf(text, " %2x%n", &value, &used) == 1) {
        bytes[count++] = static_cast<uint8_t>(value);
        text += used;
    }
    return count;
}

// The game packet type an "await" waits for, -1 none.
static int32_t awaited_type = -1;

static void print_packet(net_packet_header* packet)
{
    if (packet->what == net_disconnected_notice)
        std::printf("disconnected\n");
    if (packet->what == awaited_type && packet->sender == 0)
        awaited_type = -1;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(packet);
    std::printf("packet");
    for (int32_t i = 0; i < packet->length; i++)
        std::printf(" %02x", bytes[i]);
    std::printf("\n");
    std::fflush(stdout);
}

static void swap_header(net_packet_header* packet, bool)
{
    byte_swap_data(header_only_byteswap_packet.name, packet, header_only_byteswap_packet.size, 1,
                   header_only_byteswap_packet.codes);
}

static const char* session_text(int16_t index)
{
    static const char* const texts[] = {
        "waiting for the host", "join cancelled",     "join timed out",
        "connecting failed (%d)", "listening failed (%d)", "no queues for the server",
        "no memory for the server", "disconnecting failed", "shutting down failed",
        "the game needs a password", "wrong password"};
    return index >= 0 && index < 11 ? texts[index] : "";
}

static NMConfig* make_config(uint32_t address, uint16_t port, int32_t mode)
{
    if (mode == 2)
        return build_protocol_config('Inet', "peer", address, port);
    char text[512];
    write_protocol_config_string(text, sizeof(text), 'Inet', "peer", address, port);
    std::string edited = text;
    const size_t at = edited.find("mode=2");
    edited.replace(at, 6, "mode=" + std::to_string(mode));
    NMConfig* config = nullptr;
    ProtocolCreateConfig('Inet', 'vosk', "", 0, 0, edited.c_str(), &config);
    return config;
}

// Bytes straight into the connection to the server, whatever they say;
// waits while the queue is full. The count the connection took before it went.
static int64_t write_unframed(net_session* session, const uint8_t* bytes, int64_t count)
{
    int64_t written = 0;
    while (written < count && session->server_connection) {
        const int64_t room = circular_queue_bytes_free(&session->client_outgoing);
        const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(room, count - written));
        if (chunk > 0 && circular_queue_put(bytes + written, chunk, &session->client_outgoing))
            written += chunk;
        else
            idle_net_session(session);
    }
    idle_net_session(session);
    return written;
}

static int64_t write_generated(net_session* session, int64_t count,
                               const std::function<void(uint8_t*, int32_t)>& fill)
{
    uint8_t block[net_packet_buffer_size];
    int64_t written = 0;
    while (written < count && session->server_connection) {
        const int32_t size = static_cast<int32_t>(std::min<int64_t>(sizeof block, count - written));
        fill(block, size);
        const int64_t taken = write_unframed(session, block, size);
        written += taken;
        if (taken < size)
            break;
    }
    return written;
}

// Chat lines to everybody of 64 bytes, as they travel, back to back.
static void fill_with_chat_lines(uint8_t* block, int32_t size)
{
    enum
    {
        line_size = 64
    };
    std::memset(block, 'x', size);
    for (int32_t at = 0; at + line_size <= size; at += line_size) {
        uint8_t* line = block + at;
        line[0] = 0, line[1] = 0;         // chat
        line[2] = 0, line[3] = line_size; // length
        line[4] = net_every_player_id, line[5] = 0, line[6] = 0, line[7] = 0;
        line[line_size - 1] = 0;
    }
}

// Reads the commands waiting on standard input; false when the peer should leave.
static bool run_commands(net_session* session)
{
    if (awaited_type >= 0) {
        if (!session->server_connection)
            return false;
        pollfd none = {-1, 0, 0};
        poll(&none, 0, idle_interval);
        return true;
    }
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, idle_interval) <= 0)
        return true;
    char line[3 * net_packet_buffer_size + 16];
    if (!std::fgets(line, sizeof(line), stdin) || std::strncmp(line, "quit", 4) == 0)
        return false;
    if (std::strncmp(line, "raw ", 4) == 0) {
        uint8_t bytes[net_packet_buffer_size];
        const int32_t count = read_hex(line + 4, bytes, sizeof(bytes));
        auto* packet = reinterpret_cast<net_packet_header*>(bytes);
        if (count >= static_cast<int32_t>(sizeof(net_packet_header))) {
            swap_header(packet, false);
            send_game_packet(session, packet, count);
        }
        return true;
    }
    if (std::strncmp(line, "wire ", 5) == 0) {
        uint8_t       bytes[net_packet_buffer_size];
        const int32_t count = read_hex(line + 5, bytes, sizeof(bytes));
        std::printf("wrote %lld\n", static_cast<long long>(write_unframed(session, bytes, count)));
        std::fflush(stdout);
        return true;
    }
    long long    count = 0;
    unsigned int seed = 0;
    int          type = 0;
    if (std::sscanf(line, "random %lld %u", &count, &seed) == 2) {
        std::mt19937 generator(seed);
        const int64_t written = write_generated(session, count, [&](uint8_t* block, int32_t size) {
            for (int32_t i = 0; i < size; i++)
                block[i] = static_cast<uint8_t>(generator());
        });
        std::printf("wrote %lld\n", static_cast<long long>(written));
        std::fflush(stdout);
        return true;
    }
    if (std::sscanf(line, "flood %lld", &count) == 1) {
        const int64_t written = write_generated(session, count, fill_with_chat_lines);
        std::printf("wrote %lld\n", static_cast<long long>(written));
        std::fflush(stdout);
        return true;
    }
    if (std::sscanf(line, "await %d", &type) == 1) {
        awaited_type = type;
        return true;
    }
    int receiver = 0;
    if (std::sscanf(line, "send %d", &receiver) == 1) {
        struct
        {
            net_packet_header header;
            uint8_t           body[4];
        } packet = {{5, sizeof(packet), static_cast<uint8_t>(receiver), 0, 0}, {1, 2, 3, 4}};
        send_game_packet(session, &packet.header, sizeof(packet));
    }
    return true;
}

int main(int argc, char** argv)
{
    const bool hosting = argc >= 3 && std::strcmp(argv[1], "host") == 0;
    const bool joining = argc >= 5 && std::strcmp(argv[1], "join") == 0;
    if (!hosting && !joining) {
        std::fprintf(stderr, "usage: %s host PORT [MODE] | join ADDRESS PORT NAME [MODE]\n",
                     argv[0]);
        return 2;
    }
    in_addr address = {};
    if (joining && inet_pton(AF_INET, argv[2], &address) != 1) {
        std::fprintf(stderr, "not an address: %s\n", argv[2]);
        return 2;
    }
    const uint16_t port = static_cast<uint16_t>(std::atoi(argv[hosting ? 2 : 3]));
    const int      mode_argument = hosting ? 3 : 5;
    const int32_t  mode = argc > mode_argument ? std::atoi(argv[mode_argument]) : 2;
    uint8_t        data[maximum_net_player_data_size] = {'P', 'E', 'E', 'R'};
    const int32_t  data_size =
        joining && argc > 6 ? read_hex(argv[6], data, sizeof(data)) : default_player_data_size;
    const int16_t  player_data_size = static_cast<int16_t>(data_size);
    // Unbuffered, so that lines a script wrote at once wait in the pipe,
    // where poll sees them, and not in the stream's buffer.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    if (!NMInitialize() || ProtocolStartModule('Inet') != 0)
        return 1;
    net_session* session = create_net_session(net_session_network, 16384, 16384, print_packet,
                                              swap_header, player_data_size, nullptr,
                                              session_text, nullptr);
    // A host listens on loopback only: the peer is for one machine.
    NMConfig*    config = make_config(hosting ? INADDR_LOOPBACK : ntohl(address.s_addr), port, mode);
    char         error[256] = {};
    bool         ready;
    if (hosting) {
        ready = config && host_net_session(session, config, "", 1, error, sizeof(error)) &&
                join_net_session(session, nullptr, "Host", "", "HOST", player_data_size, error,
                                 sizeof(error), true);
        if (ready)
            std::printf("hosting %u\n", unsigned{port});
    } else {
        ready = config && join_net_session(session, config, argv[4], "", data,
                                           player_data_size, error, sizeof(error), false);
        if (ready)
            std::printf("joined %d\n", get_local_player_id(session));
    }
    if (!ready)
        std::printf("%s failed: %s\n", hosting ? "host" : "join", error);
    std::fflush(stdout);
    while (ready && run_commands(session))
        idle_net_session(session);
    dispose_net_session(session);
    if (config)
        ProtocolDisposeConfig(config);
    ProtocolStopModule('Inet');
    NMShutdown();
    return ready ? 0 : 1;
}
