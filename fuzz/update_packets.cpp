// Fuzz target: the input is what the update server's control connection
// delivers, in pieces of at most 512 bytes as the notifier receives them;
// every whole packet is taken out, swapped as received and swapped back.
#include <cstdint>
#include <cstring>

#include "network/circular_queue.h"
#include "online/update_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    circular_queue queue;
    if (!new_circular_queue("update control queue", &queue, 4096))
        return 0;
    uint8_t packet[maximum_update_control_packet_size];
    bool    broken = false;
    for (size_t at = 0; at < size && !broken;) {
        const size_t piece = size - at < 512 ? size - at : 512;
        if (!circular_queue_put(data + at, static_cast<int32_t>(piece), &queue))
            break;
        at += piece;
        while (read_update_packet(&queue, packet, sizeof packet, true, &broken)) {
            byte_swap_update_packet(packet, false);
            byte_swap_update_packet(packet, true);
        }
    }
    dispose_circular_queue(&queue);
    return 0;
}
