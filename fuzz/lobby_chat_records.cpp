// Fuzz target: the input is a lobby chat record as room or directed data
// delivers it; it is swapped as received and, when accepted, read.
#include <cstdint>
#include <cstring>
#include <vector>

#include "online/lobby_chat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    std::vector<uint8_t> record(data, data + size);
    if (byte_swap_chat_message(record.data(), static_cast<int32_t>(size), false))
    {
        static_cast<void>(std::strlen(get_chat_sender_name(record.data())));
        static_cast<void>(std::strlen(get_chat_text(record.data())));
    }
    return 0;
}
