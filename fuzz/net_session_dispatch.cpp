// Fuzz target: one input is what a peer's stream could carry, fed to both
// ends of a session. The first byte says whether the server's remote player
// has joined; the rest goes into that player's incoming queue on a server and
// into a client's incoming queue, and both sessions idle over it: routing,
// the library packets' handlers and the notices all run on the bytes.
#include <cstdint>
#include <cstring>

#include "base/errors.h"
#include "network/net_sessions.h"

enum
{
    queue_size = 8192,
    data_size = 4,
    remote_slot = 1,
    idles = 4
};

static void ignore_packet(net_packet_header*) {}

static void swap_header(net_packet_header* packet, bool)
{
    byte_swap_data(header_only_byteswap_packet.name, packet, header_only_byteswap_packet.size, 1,
                   header_only_byteswap_packet.codes);
}

static bool start_once()
{
    initialize_errors("Vosk II");
    return true;
}

static void feed(net_session* session, circular_queue* queue, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const int32_t room = circular_queue_bytes_free(queue);
        const int32_t count = static_cast<int32_t>(size < size_t(room) ? size : size_t(room));
        circular_queue_put(data, count, queue);
        data += count;
        size -= count;
        for (int i = 0; i < idles; i++)
            idle_net_session(session);
        if (count == 0)
            break;
    }
}

// A server without connections whose slot 1 is listed as a remote player.
static void fuzz_server(bool joined, const uint8_t* data, size_t size)
{
    net_session* host = create_net_session(net_session_without_connections, queue_size, queue_size,
                                           ignore_packet, swap_header, data_size, nullptr, nullptr,
                                           nullptr);
    char error[64];
    if (host && host_net_session(host, nullptr, "pw", 1, error, sizeof(error))) {
        host->server->slots[remote_slot].state = net_slot_reserved;
        list_accepted_player(host, remote_slot);
        host->server->slots[remote_slot].flags = joined;
        feed(host, &host->server->slots[remote_slot].incoming, data, size);
    }
    dispose_net_session(host);
}

static void fuzz_client(bool joined, const uint8_t* data, size_t size)
{
    net_session* client = create_net_session(net_session_without_connections, queue_size,
                                             queue_size, ignore_packet, swap_header, data_size,
                                             nullptr, nullptr, nullptr);
    if (client) {
        client->state = net_session_state_connected;
        client->local_player_id = 1;
        client->join_state = joined ? net_join_idle : net_join_waiting;
        feed(client, &client->client_incoming, data, size);
    }
    dispose_net_session(client);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = start_once();
    (void)started;
    if (size < 1)
        return 0;
    const bool joined = data[0] & 1;
    fuzz_server(joined, data + 1, size - 1);
    fuzz_client(joined, data + 1, size - 1);
    return 0;
}
