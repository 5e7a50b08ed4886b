// The record in which players of a room chat: a 24-byte head, then the
// sender's name and the text, each NUL-terminated, big-endian on the wire. The
// lobby builds one per line sent (as room data to everybody or directed data
// to one player) and reads those that arrive.
#pragma once

#include <cstdint>

struct lobby_chat_message_head
{
    int16_t type;     // 0 chat line; receivers ignore every other type
    int16_t length;   // the whole record, head included
    int16_t color[4]; // the sender's primary colour
    int16_t private_flag; // 1 sent to one player, 0 to the room
    int16_t zero;
    int32_t sender_id; // his player id in the room
    int32_t target_id; // -1 for the room
};
static_assert(sizeof(lobby_chat_message_head) == 24);

constexpr int32_t maximum_chat_text_length = 255;
constexpr int32_t maximum_chat_message_size =
    sizeof(lobby_chat_message_head) + 32 + maximum_chat_text_length + 1;

// Writes a chat line (type 0) into record (maximum_chat_message_size bytes),
// the name cut to 31 and the text to 255 characters; returns its length.
int16_t build_chat_message(void* record, const int16_t color[4], int16_t private_flag,
                           int32_t sender_id, int32_t target_id, const char* name,
                           const char* text);

// Converts a record of size bytes in place: to wire order when machine_order
// is set, else from it. Only a chat line is converted, and its colour's fourth
// value travels in the sender's own order. False, nothing changed, when the
// record is shorter than its head or its length passes size.
bool byte_swap_chat_message(void* record, int32_t size, bool machine_order);

// The sender's name and the text of a record in the machine's order that
// byte_swap_chat_message accepted, or "" when the string's NUL lies outside it.
const char* get_chat_sender_name(const void* record);
const char* get_chat_text(const void* record);
