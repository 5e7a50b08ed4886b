/*
 * Packs a chat line into one flat record, converts that record between machine and wire order, and
 * finds its two strings again. A record to be sent goes through build_chat_message and then
 * byte_swap_chat_message with machine_order set. One that arrived has to be converted before it is
 * read, since both getters take the record's length from the head in machine order.
 */
#include "online/lobby_chat.h"

#include "base/byte_swapping.h"
#include "base/string_functions.h"

#include <cstring>

// The fourth colour value is left alone: the service's clients always sent it
// in their own order and read it back as it came.
static const byte_swap_code chat_head_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte,                 // type, length
    _2byte, _2byte, _2byte, 2,      // colour
    _2byte, _2byte,                 // private flag, zero
    _4byte, _4byte,                 // sender, target
    _end_bs_array};

enum : int32_t
{
    head_size = sizeof(lobby_chat_message_head),
    name_field_size = 32
};

// Returns the offset just behind the NUL it wrote, so that calls can be chained: a name of three
// letters put at 24 makes the text start at 28.
static int32_t append_chat_string(uint8_t* record, int32_t length, const char* text,
                                  int32_t maximum)
{
    const int32_t text_length = bounded_string_length(text, maximum);
    std::memcpy(record + length, text, text_length);
    record[length + text_length] = '\0';
    return length + text_length + 1;
}

int16_t build_chat_message(void* record, const int16_t color[4], int16_t private_flag,
                           int32_t sender_id, int32_t target_id, const char* name,
                           const char* text)
{
    lobby_chat_message_head head = {};
    std::memcpy(head.color, color, sizeof(head.color));
    head.private_flag = private_flag;
    head.sender_id = sender_id;
    head.target_id = target_id;
    uint8_t* bytes = static_cast<uint8_t*>(record);
    int32_t  length = append_chat_string(bytes, head_size, name, name_field_size - 1);
    length = append_chat_string(bytes, length, text, maximum_chat_text_length);
    head.length = static_cast<int16_t>(length);
    // The head goes in last because its length is known only once both strings are written.
    std::memcpy(bytes, &head, sizeof(head));
    return head.length;
}

bool byte_swap_chat_message(void* record, int32_t size, bool machine_order)
{
    if (size < head_size)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    int16_t type;
    int16_t length;
    std::memcpy(&type, bytes, sizeof(type));
    std::memcpy(&length, bytes + 2, sizeof(length));
    // The checks below need both values in machine order before anything is swapped, so those of a
    // wire record are read as big-endian without touching it.
    if (!machine_order)
    {
        type = static_cast<int16_t>(read_big_endian_16(bytes));
        length = static_cast<int16_t>(read_big_endian_16(bytes + 2));
    }
    if (length < head_size || length > size)
        return false;
    if (type == 0)
        byte_swap_data("lobby chat message", record, head_size, 1, chat_head_codes);
    return true;
}

// The string at offset of the record, null when its NUL lies past the
// record's length.
static const char* find_chat_string(const void* record, int32_t offset)
{
    lobby_chat_message_head head;
    std::memcpy(&head, record, sizeof(head));
    const char* text = static_cast<const char*>(record) + offset;
    // The length has to be tested first: an offset at or past it would give memchr a count of zero
    // or less.
    if (offset >= head.length || !std::memchr(text, '\0', head.length - offset))
        return nullptr;
    return text;
}

const char* get_chat_sender_name(const void* record)
{
    const char* name = find_chat_string(record, head_size);
    return name ? name : "";
}

const char* get_chat_text(const void* record)
{
    const char* name = find_chat_string(record, head_size);
    const char* text =
        name ? find_chat_string(record, head_size + static_cast<int32_t>(std::strlen(name)) + 1)
             : nullptr;
    return text ? text : "";
}
