// Fuzz target: game packets and library notices as a peer or the library
// could hand them to the game, on a host and on a client, while gathering or
// playing. The first byte picks the machine (bit 0: the host) and the state
// (bit 1: playing); the rest is a run of packets, each as long as its length
// field says (cut to what is left), game packets in wire order and notices
// with their header in wire order. Everything the machine sends is dropped.
#include <cstdint>
#include <cstring>

#include "base/byte_swapping.h"
#include "base/errors.h"
#include "game/command_queues.h"
#include "game/game_data.h"
#include "game/players.h"
#include "game/recording.h"
#include "network/game_packets.h"
#include "network/network_players.h"
#include "network/vosk_networking.h"

static void drop_packet(const net_packet_header*, int32_t) {}
static void drop_record(const player_information*) {}

static bool start_once()
{
    initialize_errors("Vosk II");
    allocate_game_data();
    allocate_command_queues();
    initialize_recording();
    initialize_players();
    set_game_packet_sender_for_testing(drop_packet);
    set_player_publisher_for_testing(drop_record);
    return true;
}

static void list_players()
{
    static const int32_t teams[] = {-1, 2, 2, -1};
    network_globals.player_count = 0;
    for (int32_t id = 0; id < 4; id++) {
        player_information& player = network_globals.players[network_globals.player_count++];
        std::memset(&player, 0, sizeof player);
        player.team = -1;
        player.captain_identifier = teams[id];
        player.player_identifier = id;
        std::memcpy(player.appearance.name, "Player", 7);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = start_once();
    (void)started;
    if (size < 1)
        return 0;
    const bool host = data[0] & 1;
    const bool playing = data[0] & 2;
    net_session* session =
        create_net_session(net_session_without_connections, 4096, 4096, handle_net_packet,
                           byteswap_game_packet, sizeof(player_information), nullptr, nullptr,
                           nullptr);
    if (!session)
        return 0;
    session->is_server = host;
    session->local_player_id = host ? 0 : 2;
    network_globals.session = session;
    reset_network_state(internet_launch_kind);
    network_globals.network_state = playing ? net_Game_in_progress : network_state_gathering;
    network_globals.host_description.parameters.game_flags = network_game_flag_teams_chosen;
    list_players();
    reset_command_queues();

    size_t offset = 1;
    while (size - offset >= sizeof(net_packet_header)) {
        alignas(8) uint8_t buffer[net_packet_buffer_size] = {};
        size_t length = read_big_endian_16(data + offset + 2);
        if (length < sizeof(net_packet_header) || length > size - offset)
            length = size - offset;
        if (length > sizeof buffer)
            length = sizeof buffer;
        std::memcpy(buffer, data + offset, length);
        offset += length;
        auto* packet = reinterpret_cast<net_packet_header*>(buffer);
        write_big_endian_16(buffer + 2, static_cast<uint16_t>(length));
        if (read_big_endian_16(buffer) & net_library_packet_bit)
            byte_swap_data(header_only_byteswap_packet.name, packet,
                           header_only_byteswap_packet.size, 1, header_only_byteswap_packet.codes);
        else
            byteswap_game_packet(packet, false);
        handle_net_packet(packet);
    }
    while (dequeue_incoming_command(INT32_MAX))
        continue;
    session->is_server = 0;
    dispose_net_session(session);
    network_globals.session = nullptr;
    return 0;
}
