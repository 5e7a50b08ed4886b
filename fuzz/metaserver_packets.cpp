// Fuzz target: the input is a stream of bytes as it arrives from the online
// service. Whole packets are taken out of a receive queue, swapped as
// received, and every list reader and string reader runs over each; a broken
// header ends the stream as the connection would.
#include <cstdint>
#include <cstring>

#include "network/circular_queue.h"
#include "online/metaserver_data.h"
#include "online/metaserver_packets.h"
#include "network/vosk_networking.h"
#include "game/players.h"

static void read_every_item(const uint8_t* packet)
{
    metaserver_room_list_entry room;
    for (int32_t n = 0; get_room_list_item(packet, n, &room); n++)
    {
    }
    metaserver_player_entry player;
    int16_t                 length;
    const uint8_t*          data;
    player_appearance       appearance;
    int16_t                 state;
    for (int32_t n = 0; get_player_list_item(packet, n, &player, &length, &data); n++)
        decode_metaserver_player_data(data, length, &appearance, &state);
    int32_t room_id;
    for (int32_t n = 0; get_room_player_list_item(packet, n, &room_id, &player, &length, &data); n++)
        decode_metaserver_player_data(data, length, &appearance, &state);
    metaserver_game_entry game;
    for (int32_t n = 0; get_game_list_item(packet, n, &game, &length, &data); n++)
    {
        network_game_description description = {};
        decode_game_list_entry(&game, data, length, &description);
    }
    if (get_own_player_data(packet, &player, &length, &data))
        decode_metaserver_player_data(data, length, &appearance, &state);
    if (const char* text = get_message_text(packet))
        static_cast<void>(std::strlen(text));
    if (const char* text = get_second_message_text(packet))
        static_cast<void>(std::strlen(text));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static circular_queue queue;
    static uint8_t        packet[metaserver_packet_buffer_size];
    static const bool     ready = new_circular_queue("ms incoming", &queue, sizeof(packet));
    if (!ready)
        return 0;
    reset_circular_queue(&queue);
    // The stream arrives in pieces of at most 512 bytes, as the socket reads it.
    for (size_t offset = 0; offset < size;)
    {
        const int32_t piece = static_cast<int32_t>(size - offset < 512 ? size - offset : 512);
        if (!circular_queue_put(data + offset, piece, &queue))
            break;
        offset += static_cast<size_t>(piece);
        bool broken = false;
        while (read_packet_header(&queue, packet, &broken))
        {
            byte_swap_metaserver_packet(packet, false);
            read_every_item(packet);
        }
        if (broken)
            break;
    }
    return 0;
}
