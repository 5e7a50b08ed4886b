/*
 * Builds, receives and takes apart the service's packets, each a header of magic, type and length
 * with a body that depends on the type. An incoming packet is lifted whole from the queue by
 * read_packet_header, turned to machine order by byte_swap_metaserver_packet, and then read by the
 * get_ functions. An outgoing one is begun by start_packet, grown by the append functions in
 * machine order, and swapped last. Types with a fixed front part are swapped by swap_rules, lists
 * by a list_layout that tells how to step from item to item. The length in the header bounds every
 * walk, so it has to be in machine order when the get_ and append functions run.
 */
#include "online/metaserver_packets.h"

#include "base/string_functions.h"
#include "game/game_results.h"
#include "network/circular_queue.h"
#include "online/metaserver_client.h"

#include <algorithm>
#include <cstring>

enum
{
    // Eight bytes: magic at 0, type at 2 and length at 4. The length counts the header itself, so
    // a packet without a body has length 8.
    header_size = sizeof(metaserver_packet_header),
    name_field_size = 32,
    player_info_text_size = sizeof(metaserver_player_info::text),
    room_id_size = 4,
    list_head_with_value_size = header_size + 4 // 111 and 20: the header and one s32
};

// The tables that use this describe a packet from its first byte, so a rule's size includes these
// 8 bytes. A plain number in a table passes over that many bytes unswapped.
#define HEADER_CODES _2byte, _2byte, _4byte

static const byte_swap_code header_codes[] = {_begin_bs_array, 1, HEADER_CODES, _end_bs_array};
// The sizes add up to the 284 of the login rule: 8 for the header, 16 for the numbers up to the
// data length, 128 and 128 passed over, and 4 for the last two shorts. Changing a field here means
// changing that size and the payload struct with it.
static const byte_swap_code login_codes[] = {
    _begin_bs_array, 1, HEADER_CODES,
    _2byte, _2byte, _4byte, _4byte, _2byte, _2byte, // versions, flags, user id, data length
    128,                                            // product, date, time, login name
    128,                                            // player data block, already in wire order
    _2byte, _2byte,                                 // language, reserved
    _end_bs_array};
static const byte_swap_code header_and_short_codes[] = {
    _begin_bs_array, 1, HEADER_CODES, _2byte, _end_bs_array};
static const byte_swap_code header_and_two_shorts_codes[] = {
    _begin_bs_array, 1, HEADER_CODES, _2byte, _2byte, _end_bs_array};
static const byte_swap_code header_and_long_codes[] = {
    _begin_bs_array, 1, HEADER_CODES, _4byte, _end_bs_array};
static const byte_swap_code header_and_two_longs_codes[] = {
    _begin_bs_array, 1, HEADER_CODES, _4byte, _4byte, _end_bs_array};
static const byte_swap_code header_and_four_longs_codes[] = {
    _begin_bs_array, 1, HEADER_CODES, _4byte, _4byte, _4byte, _4byte, _end_bs_array};
// Adds up to the rule's 676: 8 for the header, 4 for the game value, 24 for the head, 16 times 12
// and 16 times 28 for the two tables. build_game_score_packet copies game_results as it lies in
// memory, so that struct must keep this layout of 664 bytes.
static const byte_swap_code game_score_codes[] = {
    _begin_bs_array, 1, HEADER_CODES,
    _4byte,                                                   // game value
    _2byte, _2byte, _4byte, _4byte, _4byte, _4byte, _2byte, _2byte, // the results' head
    _begin_bs_array, 16, _2byte, _2byte, _2byte, _2byte, _4byte, _end_bs_array,
    _begin_bs_array, 16, _2byte, _2byte, _4byte, _4byte, _4byte, _4byte, _4byte, _4byte,
    _end_bs_array,
    _end_bs_array};
static const byte_swap_code player_info_codes[] = {
    _begin_bs_array, 1, HEADER_CODES,
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _end_bs_array};
static const byte_swap_code login_accepted_codes[] = {
    _begin_bs_array, 1, HEADER_CODES, _4byte, _2byte, _2byte, 32, _end_bs_array};
static const byte_swap_code room_login_accepted_codes[] = {
    _begin_bs_array, 1, HEADER_CODES, _4byte, _2byte, _2byte, _end_bs_array};
static const byte_swap_code update_available_codes[] = {
    _begin_bs_array, 1, HEADER_CODES, _4byte, _4byte, _2byte, _2byte, _end_bs_array};
// One player entry is 24 bytes, and its seventh field, at offset 18, is the length of the data
// behind it; the player list layouts name that offset. The lists and the own player data packet
// share these codes, so a change reaches both.
#define PLAYER_ENTRY_CODES _2byte, _2byte, _4byte, _4byte, _4byte, _2byte, _2byte, _2byte, _2byte
static const byte_swap_code own_player_data_codes[] = {
    _begin_bs_array, 1, HEADER_CODES, PLAYER_ENTRY_CODES, _end_bs_array};
// The rule's 72 bytes leave 64 behind the header, which is eight records of a swapped long and 4
// bytes left as they are.
static const byte_swap_code buddy_list_codes[] = {
    _begin_bs_array, 1, HEADER_CODES,
    _begin_bs_array, metaserver_buddy_count, _4byte, 4, _end_bs_array,
    _end_bs_array};
// Behind the header the codes cover 4356 bytes: 28 in front, 36 records of 48, two longs, and 36
// records of 72 that each start with 32 unswapped bytes. metaserver_player_statistics_size has to
// agree with that sum.
static const byte_swap_code player_statistics_codes[] = {
    _begin_bs_array, 1, HEADER_CODES,
    _4byte, _4byte,
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte,
    _begin_bs_array, 36,
    _2byte, _2byte, _2byte, _2byte, _4byte, _4byte,
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _4byte, 16,
    _end_bs_array,
    _4byte, _4byte,
    _begin_bs_array, 36,
    32, _4byte, _4byte, _4byte, _4byte, _4byte, _4byte, _4byte, _4byte, _4byte, _4byte,
    _end_bs_array,
    _end_bs_array};

// List items: the entry of each kind (the room id of 14-16 is swapped apart).
static const byte_swap_code room_list_entry_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte, _4byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte,
    _end_bs_array};
static const byte_swap_code player_entry_codes[] = {
    _begin_bs_array, 1, PLAYER_ENTRY_CODES, _end_bs_array};
// 32 bytes in all; the short at offset 20 is the length of the data that follows the entry, as
// game_list_layout states. The 2 and the 10 are bytes left as they are.
static const byte_swap_code game_entry_codes[] = {
    _begin_bs_array, 1, _4byte, _4byte, _2byte, 2, _4byte, _4byte, _2byte, 10, _end_bs_array};
static const byte_swap_code long_codes[] = {_begin_bs_array, 1, _4byte, _end_bs_array};
static const byte_swap_code order_member_codes[] = {
    _begin_bs_array, 1, _4byte, _4byte, _end_bs_array};

#undef HEADER_CODES
#undef PLAYER_ENTRY_CODES

// The size is that of the fixed front part, not of the whole packet: bytes behind it, like the
// blob of the create game packet, are not swapped. Types in neither this table nor
// find_list_layout get only their header swapped, which suits bodies of plain bytes. The text is
// merely the name handed to byte_swap_data, and several types share one, so look rules up by type.
static const metaserver_swap_rule swap_rules[] = {
    {metaserver_message_code_packet, {"sizeof(struct packet header)+sizeof(long)", 12,
                                      header_and_long_codes}},
    {metaserver_ignored_message_packet, {"sizeof(struct packet header)+sizeof(long)", 12,
                                         header_and_long_codes}},
    {metaserver_data_chunk_packet, {"datachunk identifier", 24, header_and_four_longs_codes}},
    {metaserver_password_challenge_packet, {"packet_header+short", 10, header_and_short_codes}},
    {metaserver_login_accepted_packet, {"user successful login", 48, login_accepted_codes}},
    {metaserver_own_player_data_packet, {"set player data from metaserver", 32,
                                         own_player_data_codes}},
    {metaserver_room_login_accepted_packet, {"_room_login_successful_packet", 16,
                                             room_login_accepted_codes}},
    {metaserver_player_statistics_packet, {"player info", header_size +
                                           metaserver_player_statistics_size,
                                           player_statistics_codes}},
    {metaserver_update_available_packet, {"update info packet", 20, update_available_codes}},
    {metaserver_buddy_list_packet, {"version control packet", 72, buddy_list_codes}},
    {metaserver_login_packet, {"login packet", 284, login_codes}},
    {metaserver_create_game_packet, {"create game packet", 12, header_and_two_shorts_codes}},
    {metaserver_unused_short_packet, {"packet_header+short", 10, header_and_short_codes}},
    {metaserver_player_mode_packet, {"packet_header+short", 10, header_and_short_codes}},
    {metaserver_data_chunk_request_packet, {"datachunk identifier", 24,
                                            header_and_four_longs_codes}},
    {metaserver_game_score_packet, {"game score packet", 676, game_score_codes}},
    {metaserver_start_game_packet, {"start game packet", 12, header_and_long_codes}},
    {metaserver_version_packet, {"version control packet", 24, header_and_four_longs_codes}},
    {metaserver_player_info_packet, {"gs query packet", 24, player_info_codes}},
    {metaserver_buddy_update_packet, {"buddy list update", 16, header_and_two_longs_codes}},
    {metaserver_player_info_request_packet, {"sizeof(struct packet header)+sizeof(long)", 12,
                                             header_and_long_codes}},
    {metaserver_directed_data_packet, {"directed data packet", 16, header_and_two_longs_codes}}};

// The caller gets the static table itself and must not free it.
const metaserver_swap_rule* get_metaserver_swap_rules(int32_t* count)
{
    *count = static_cast<int32_t>(std::size(swap_rules));
    return swap_rules;
}

// How the items of a list packet lie: behind a head, either a fixed count of
// fixed-size items, or entries each followed by data whose length the entry gives.
struct list_layout
{
    int32_t               head_size;
    int32_t               prefix_size;        // the room id of 14-16
    int32_t               entry_size;
    // Counted from the start of the entry, so behind the room id where there is one.
    int32_t               data_length_offset; // in the entry; -1 for fixed-size items
    const byte_swap_code* entry_codes;
};

static const list_layout room_list_layout = {header_size, 0, 24, -1, room_list_entry_codes};
static const list_layout player_list_layout = {header_size, 0, 24, 18, player_entry_codes};
static const list_layout game_list_layout = {header_size, 0, 32, 20, game_entry_codes};
// One item is the 4 byte room id, the 24 byte entry and its data, so the data starts 28 bytes into
// the item.
static const list_layout room_player_list_layout = {header_size, room_id_size, 24, 18,
                                                    player_entry_codes};
static const list_layout game_player_list_layout = {list_head_with_value_size, 0, 4, -1,
                                                    long_codes};
static const list_layout order_member_layout = {list_head_with_value_size, 0, 8, -1,
                                                order_member_codes};

// Tells a walk when an entry's data length can be read: after the swap for a received packet,
// before it for one being sent. With none the packet is already in machine order and is left
// unchanged.
enum class swap_direction
{
    none,
    received,
    sending
};

// Copied byte by byte because data of odd length can leave the next item at an odd address, where
// a direct read through a pointer would not be allowed.
static int16_t read_native_16(const uint8_t* bytes)
{
    int16_t value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

static int32_t read_native_32(const uint8_t* bytes)
{
    int32_t value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

// Gives a usable number only while the header is in machine order: after a received packet was
// swapped, or before one is swapped for sending.
static int32_t get_packet_length(const void* packet)
{
    return static_cast<const metaserver_packet_header*>(packet)->length;
}

static void swap_item(const char* name, uint8_t* item, const list_layout& layout)
{
    if (layout.prefix_size)
        byte_swap_data("room id", item, room_id_size, 1, long_codes);
    byte_swap_data(name, item + layout.prefix_size, layout.entry_size, 1, layout.entry_codes);
}

// Visits each item of a list whose entries give their data's length, from the
// first, swapping each entry on the way; the walk ends at the first item whose
// entry or data would run past the packet or whose data length is negative.
// visit(offset, data length) answers whether to go on.
template <typename Visit>
static void walk_variable_items(uint8_t* packet, int32_t length, const list_layout& layout,
                                swap_direction swap, const char* name, Visit visit)
{
    // Example for a player list of length 70: the first entry spans 8 to 32 and gives 10 bytes of
    // data, so the second starts at 42, its entry ends at 66, and 4 bytes of data bring remaining
    // to 0.
    int32_t remaining = length - layout.head_size;
    while (remaining > 0)
    {
        const int32_t offset = length - remaining;
        const int32_t data_offset = offset + layout.prefix_size + layout.entry_size;
        // Tested before the entry is touched, so a cut-off entry at the end is neither swapped nor
        // read.
        if (data_offset > length)
            return;
        uint8_t* item = packet + offset;
        if (swap == swap_direction::received)
            swap_item(name, item, layout);
        const int16_t data_length =
            read_native_16(item + layout.prefix_size + layout.data_length_offset);
        // The length was read just above, while the entry was still in machine order; swapping
        // earlier would give a length with its bytes reversed.
        if (swap == swap_direction::sending)
            swap_item(name, item, layout);
        // An entry refused here has already been swapped, but it is not handed to visit. The bytes
        // left are found by subtraction, which cannot go negative because data_offset was checked
        // against length.
        if (data_length < 0 || data_length > length - data_offset)
            return;
        if (!visit(offset, data_length))
            return;
        // The step is at least the size of an entry, even with no data, so the walk comes to an
        // end.
        remaining -= layout.prefix_size + layout.entry_size + data_length;
    }
}

// The items of a list of fixed-size items that the packet holds whole, and no
// more than limit (the order members: the head's count, at most the table's 50).
static int32_t count_fixed_items(int32_t length, const list_layout& layout, int32_t limit)
{
    // Rounds down: a room list of length 60 has 52 bytes behind the header, which is two entries
    // of 24, and the last 4 bytes are ignored. A packet shorter than its head holds none.
    const int32_t held = std::max(0, (length - layout.head_size) / layout.entry_size);
    // A negative limit, possible when it comes from the packet, counts as 0.
    return std::clamp(limit, 0, held);
}

// Null means that the type is no list, and the caller goes on to swap_rules. A new list type needs
// a case here, and an accessor that uses the same layout.
static const list_layout* find_list_layout(int16_t type)
{
    switch (type)
    {
    case metaserver_room_list_packet:
        return &room_list_layout;
    case metaserver_player_list_packet:
        return &player_list_layout;
    case metaserver_game_list_packet:
    case metaserver_full_game_list_packet:
        return &game_list_layout;
    case metaserver_room_player_list_packet:
    case metaserver_room_player_list_packet + 1:
    case metaserver_last_room_player_list_packet:
        return &room_player_list_layout;
    case metaserver_game_player_list_packet:
        return &game_player_list_layout;
    case metaserver_order_members_packet:
        return &order_member_layout;
    default:
        return nullptr;
    }
}

// The length is passed in because the header's own copy is in wire order once the header has been
// swapped for sending.
static void swap_list_packet(uint8_t* packet, int32_t length, const list_layout& layout,
                             swap_direction swap)
{
    const char* name = "dynamic list entry";
    byte_swap_data("entry header", packet, header_size, 1, header_codes);
    if (layout.data_length_offset >= 0)
    {
        // The walk does the swapping itself; the visitor only lets it run to the end.
        walk_variable_items(packet, length, layout, swap, name, [](int32_t, int32_t) { return true; });
        return;
    }
    // The head's s32 of 111 and 20; the order member count is read in the
    // machine's order, before the head is swapped for sending, after on receipt.
    int32_t limit = INT32_MAX;
    if (layout.head_size > header_size)
    {
        // Too short for the value behind the header: nothing but the header is swapped.
        if (length < layout.head_size)
            return;
        if (swap == swap_direction::received)
            byte_swap_data("entry header", packet + header_size, 4, 1, long_codes);
        // Packet type 111 has the same head size, but its value is the game's and not a count, so
        // the layout is told apart by address. An order packet of length 36 has room for three
        // members; with a count of 2 only two are swapped.
        if (&layout == &order_member_layout)
            limit = std::min(read_native_32(packet + header_size), int32_t{maximum_order_members});
        if (swap == swap_direction::sending)
            byte_swap_data("entry header", packet + header_size, 4, 1, long_codes);
    }
    const int32_t count = count_fixed_items(length, layout, limit);
    byte_swap_data(name, packet + layout.head_size, layout.entry_size, count, layout.entry_codes);
}

// machine_order tells how the packet lies now, not how it should end up. Call it once for each
// direction: with the wrong flag, type and length are read with their bytes reversed and no proper
// rule is found. The length field is the only bound known here, so it must not exceed the buffer;
// read_packet_header checks this for received packets.
void byte_swap_metaserver_packet(void* packet_data, bool machine_order)
{
    uint8_t* packet = static_cast<uint8_t*>(packet_data);
    int16_t  type;
    int32_t  length;
    if (machine_order)
    {
        // Type and length are taken before anything is swapped, since the swap changes the header
        // in place.
        type = read_native_16(packet + 2);
        length = read_native_32(packet + 4);
    }
    else
    {
        type = static_cast<int16_t>(read_big_endian_16(packet + 2));
        length = static_cast<int32_t>(read_big_endian_32(packet + 4));
    }
    const swap_direction swap = machine_order ? swap_direction::sending : swap_direction::received;
    if (const list_layout* layout = find_list_layout(type))
    {
        swap_list_packet(packet, length, *layout, swap);
        return;
    }
    for (const metaserver_swap_rule& rule : swap_rules)
    {
        // A packet shorter than its type's fixed part has only its header swapped.
        if (rule.type == type && length >= rule.definition.size)
        {
            // Only the fixed part is passed on, so a start game packet of 20 bytes has its first
            // 12 swapped and its last 8 left alone.
            byte_swap_data(rule.definition.name, packet, rule.definition.size, 1,
                           rule.definition.codes);
            return;
        }
    }
    // Reached by types without a rule and by packets too short for theirs, such as one of 10 bytes
    // whose rule needs 12.
    byte_swap_data("packet header", packet, header_size, 1, header_codes);
}

// False has two meanings: with broken clear, more bytes have to arrive first; with broken set, the
// stream does not start with a usable header. The packet is handed over in wire order and needs
// room for maximum_metaserver_packet_length bytes.
bool read_packet_header(circular_queue* queue, void* packet, bool* broken)
{
    *broken = false;
    uint8_t header[header_size];
    // Peeking leaves the header in the queue, so a later call can start from the same place.
    if (!circular_queue_peek(queue, header, header_size))
        return false;
    const int16_t magic = static_cast<int16_t>(read_big_endian_16(header));
    const int32_t length = static_cast<int32_t>(read_big_endian_32(header + 4));
    // The length is checked before it is used as a byte count below. A length of 7 is broken, as
    // it would not even cover the header. Nothing is skipped in this case, so the bad bytes are
    // still at the front of the queue.
    if (magic != metaserver_packet_magic || length < header_size ||
        length > maximum_metaserver_packet_length)
    {
        *broken = true;
        return false;
    }
    if (!circular_queue_peek(queue, packet, length))
        return false;
    // Taken off the queue only once the whole packet has been copied, header included.
    circular_queue_skip(queue, length);
    return true;
}

// Has to come before any append, because appending finds its place through the length written
// here.
int32_t start_packet(void* packet, int16_t type)
{
    metaserver_packet_header header = {metaserver_packet_magic, type, header_size};
    std::memcpy(packet, &header, sizeof(header));
    return header_size;
}

// Bytes that do not fit in metaserver_packet_buffer_size are cut off without an error, and a
// negative count adds nothing. The packet must therefore be a buffer of that size. The new total
// length is returned, which is why the builders can return the result of their last append.
int32_t append_to_packet(void* packet, const void* bytes, int32_t count)
{
    metaserver_packet_header* header = static_cast<metaserver_packet_header*>(packet);
    count = std::clamp(count, 0, std::max(0, metaserver_packet_buffer_size - header->length));
    std::memcpy(static_cast<uint8_t*>(packet) + header->length, bytes, count);
    header->length += count;
    return header->length;
}

// The number of bytes comes from the type of the argument, so pass the exact wire type: an int16_t
// adds 2 bytes, a bare literal such as 1 would add 4.
template <typename Value>
static int32_t append_value(void* packet, Value value)
{
    return append_to_packet(packet, &value, sizeof(value));
}

// Appends the text with its NUL, cut to a field of field_size bytes.
static int32_t append_string(void* packet, const char* text, int32_t field_size)
{
    // One byte of the field is kept for the NUL, so a field of 32 takes 31 characters. Shorter
    // text is not padded: "abc" adds 4 bytes.
    const int32_t length = bounded_string_length(text, field_size - 1);
    append_to_packet(packet, text, length);
    return append_value<char>(packet, '\0');
}

// The payload is copied as it lies in memory, so the struct has to match login_codes: 276 bytes
// behind the header.
int32_t build_login_packet(void* packet, const metaserver_login_payload* payload)
{
    start_packet(packet, metaserver_login_packet);
    return append_to_packet(packet, payload, sizeof(*payload));
}

// The name follows the 32 token bytes and ends the packet, so the length varies: a name of three
// characters gives 8 + 32 + 4 = 44. The type has no swap rule, as the body is plain bytes.
int32_t build_room_login_packet(void* packet, const uint8_t user_token[32], const char* login_name)
{
    start_packet(packet, metaserver_room_login_packet);
    append_to_packet(packet, user_token, 32);
    return append_string(packet, login_name, name_field_size);
}

int32_t build_unused_header_packet(void* packet)
{
    return start_packet(packet, metaserver_unused_header_packet);
}

// The block goes out as given, because this type has only its header swapped; its numbers must
// already be in wire order.
int32_t build_player_data_packet(void* packet, const void* block, int16_t length)
{
    start_packet(packet, metaserver_player_data_packet);
    return append_to_packet(packet, block, length);
}

// Port and option flag fill the 12 bytes that the rule swaps. The blob behind them is not touched,
// so the caller has to bring it in the order in which it is to be sent.
int32_t build_create_game_packet(void* packet, int16_t port, int16_t option_flag, const void* blob,
                                 int16_t blob_length)
{
    start_packet(packet, metaserver_create_game_packet);
    append_value(packet, port);
    append_value(packet, option_flag);
    return append_to_packet(packet, blob, blob_length);
}

int32_t build_remove_game_packet(void* packet)
{
    return start_packet(packet, metaserver_remove_game_packet);
}

static int32_t build_short_packet(void* packet, int16_t type, int16_t value)
{
    start_packet(packet, type);
    return append_value(packet, value);
}

int32_t build_unused_short_packet(void* packet, int16_t value)
{
    return build_short_packet(packet, metaserver_unused_short_packet, value);
}

int32_t build_player_mode_packet(void* packet, int16_t in_game)
{
    return build_short_packet(packet, metaserver_player_mode_packet, in_game);
}

int32_t build_data_chunk_request_packet(void* packet, const int32_t identifier[4])
{
    start_packet(packet, metaserver_data_chunk_request_packet);
    return append_to_packet(packet, identifier, 4 * sizeof(int32_t));
}

int32_t build_password_answer_packet(void* packet, const uint8_t answer[16])
{
    start_packet(packet, metaserver_password_answer_packet);
    return append_to_packet(packet, answer, 16);
}

int32_t build_lobby_entered_packet(void* packet)
{
    return start_packet(packet, metaserver_lobby_entered_packet);
}

// The number of players is not written; it follows from the length. Three players give 12 + 12 =
// 24 bytes, and the swap finds (24 - 12) / 4 = 3 items again. A negative count is treated as 0.
int32_t build_game_player_list_packet(void* packet, int32_t game_value, const int32_t* player_ids,
                                      int16_t count)
{
    start_packet(packet, metaserver_game_player_list_packet);
    append_value(packet, game_value);
    return append_to_packet(packet, player_ids,
                            std::max<int32_t>(count, 0) * static_cast<int32_t>(sizeof(int32_t)));
}

int32_t build_game_score_packet(void* packet, int32_t game_value, const game_results* results)
{
    start_packet(packet, metaserver_game_score_packet);
    append_value(packet, game_value);
    return append_to_packet(packet, results, sizeof(*results));
}

int32_t build_game_player_list_follows_packet(void* packet)
{
    return start_packet(packet, metaserver_game_player_list_follows_packet);
}

// The packet is 20 bytes long: the header, the game value and 8 zero bytes, which the 12 byte rule
// does not reach.
int32_t build_start_game_packet(void* packet, int32_t game_value)
{
    static const uint8_t reserved[8] = {};
    start_packet(packet, metaserver_start_game_packet);
    append_value(packet, game_value);
    return append_to_packet(packet, reserved, sizeof(reserved));
}

int32_t build_version_packet(void* packet, int32_t patch_number, int32_t application_version)
{
    const int32_t values[4] = {1, 2, patch_number, application_version};
    start_packet(packet, metaserver_version_packet);
    return append_to_packet(packet, values, sizeof(values));
}

int32_t build_player_info_packet(void* packet, const metaserver_player_info* info)
{
    // The service reads the seventh value in the eighth place as well.
    int16_t values[8];
    std::memcpy(values, info->values, 7 * sizeof(int16_t));
    values[7] = info->values[6];
    start_packet(packet, metaserver_player_info_packet);
    // These 16 bytes complete the 24 that the rule swaps. The two strings behind them have no
    // fixed places: the second begins right after the NUL of the first.
    append_to_packet(packet, values, sizeof(values));
    append_string(packet, info->name, sizeof(info->name));
    return append_string(packet, info->text, player_info_text_size);
}

int32_t build_player_search_packet(void* packet, const char* name)
{
    start_packet(packet, metaserver_player_search_packet);
    return append_string(packet, name, name_field_size);
}

int32_t build_buddy_list_request_packet(void* packet)
{
    return start_packet(packet, metaserver_buddy_list_request_packet);
}

int32_t build_order_list_request_packet(void* packet)
{
    return start_packet(packet, metaserver_order_list_request_packet);
}

int32_t build_buddy_update_packet(void* packet, int32_t player_id, int32_t state)
{
    start_packet(packet, metaserver_buddy_update_packet);
    append_value(packet, player_id);
    return append_value(packet, state);
}

int32_t build_player_info_request_packet(void* packet, int32_t player_id)
{
    start_packet(packet, metaserver_player_info_request_packet);
    return append_value(packet, player_id);
}

// Packs four strings one after the other, each with its NUL, into at most maximum_player_info_text
// bytes. The caller's strings are shortened in place when they do not fit, so they must be
// writable and their full text may be lost.
int32_t build_player_info_text_packet(void* packet, char* strings[4])
{
    int32_t total = 0;
    start_packet(packet, metaserver_player_info_text_packet);
    for (int32_t index = 0; index < 4; index++)
    {
        char* text = strings[index];
        // Leaves room for this string's NUL and a lone NUL for each one after it.
        const int32_t room = maximum_player_info_text - total - 1 - (3 - index);
        // If the limit were 100, a long first string would get 100 - 0 - 1 - 3 = 96 characters.
        // With its NUL that makes 97, each later string has room for 0 characters, and the three
        // lone NULs bring the total to exactly 100.
        const int32_t length = bounded_string_length(text, std::max(room, 0));
        text[length] = '\0';
        total += length + 1;
        append_to_packet(packet, text, length + 1);
    }
    return get_packet_length(packet);
}

int32_t build_room_data_packet(void* packet, const void* bytes, int32_t count)
{
    start_packet(packet, metaserver_room_data_packet);
    return append_to_packet(packet, bytes, count);
}

// The two longs complete the 16 bytes that the rule swaps; the bytes after them go out unchanged.
int32_t build_directed_data_packet(void* packet, int32_t target_player_id, int32_t value,
                                   const void* bytes, int32_t count)
{
    start_packet(packet, metaserver_directed_data_packet);
    append_value(packet, target_player_id);
    append_value(packet, value);
    return append_to_packet(packet, bytes, count);
}

int32_t build_keepalive_packet(void* packet)
{
    return start_packet(packet, metaserver_keepalive_packet);
}

// The offset of the n-th item of a variable list and its data length; -1 past
// the end or at an item running past the packet.
static int32_t find_variable_item(const void* packet, int32_t n, const list_layout& layout,
                                  int16_t* data_length)
{
    int32_t found = -1;
    int32_t index = 0;
    // The const can be cast away because the direction none writes nothing to the packet. Every
    // lookup walks from the first item, so the cost grows with n.
    walk_variable_items(static_cast<uint8_t*>(const_cast<void*>(packet)), get_packet_length(packet),
                        layout, swap_direction::none, "",
                        [&](int32_t offset, int32_t length)
                        {
                            if (index++ < n)
                                return true;
                            found = offset;
                            *data_length = static_cast<int16_t>(length);
                            return false;
                        });
    // With a negative n the visitor would stop at the first item and report it, hence the separate
    // test.
    return n < 0 ? -1 : found;
}

// Needs a packet already in machine order and copies the entry out. Item 2 lies at 8 + 2 * 24 =
// 56, which relies on the struct being the 24 bytes of the layout.
bool get_room_list_item(const void* packet, int32_t n, metaserver_room_list_entry* entry)
{
    const int32_t count = count_fixed_items(get_packet_length(packet), room_list_layout, INT32_MAX);
    if (n < 0 || n >= count)
        return false;
    std::memcpy(entry, static_cast<const uint8_t*>(packet) + header_size + n * sizeof(*entry),
                sizeof(*entry));
    return true;
}

// Copies the n-th item's entry of a variable list and points data behind it.
template <typename Entry>
static bool read_variable_item(const void* packet, int32_t n, const list_layout& layout,
                               Entry* entry, int16_t* data_length, const uint8_t** data)
{
    const int32_t offset = find_variable_item(packet, n, layout, data_length);
    if (offset < 0)
        return false;
    const uint8_t* item = static_cast<const uint8_t*>(packet) + offset + layout.prefix_size;
    // The entry is a copy, but data points into the packet and lasts only as long as that buffer
    // is left alone. With a data length of 0 it may point just past the packet's end, so check the
    // length before reading.
    std::memcpy(entry, item, sizeof(*entry));
    *data = item + sizeof(*entry);
    return true;
}

bool get_player_list_item(const void* packet, int32_t n, metaserver_player_entry* entry,
                          int16_t* data_length, const uint8_t** data)
{
    return read_variable_item(packet, n, player_list_layout, entry, data_length, data);
}

bool get_game_list_item(const void* packet, int32_t n, metaserver_game_entry* entry,
                        int16_t* blob_length, const uint8_t** blob)
{
    return read_variable_item(packet, n, game_list_layout, entry, blob_length, blob);
}

bool get_room_player_list_item(const void* packet, int32_t n, int32_t* room_id,
                               metaserver_player_entry* entry, int16_t* data_length,
                               const uint8_t** data)
{
    // On failure room_id is not written. On success data points just behind the entry, so stepping
    // back over the entry and 4 more bytes reaches the id at the start of the item.
    if (!read_variable_item(packet, n, room_player_list_layout, entry, data_length, data))
        return false;
    *room_id = read_native_32(*data - sizeof(*entry) - room_id_size);
    return true;
}

// The packet holds a single player entry directly behind the header, with no list walk to check
// it, so the bounds are tested here. The returned data points into the packet.
bool get_own_player_data(const void* packet, metaserver_player_entry* entry, int16_t* data_length,
                         const uint8_t** data)
{
    const int32_t length = get_packet_length(packet);
    const int32_t data_offset = header_size + static_cast<int32_t>(sizeof(*entry));
    if (length < data_offset)
        return false;
    std::memcpy(entry, static_cast<const uint8_t*>(packet) + header_size, sizeof(*entry));
    // In a packet of length 40 the data starts at 32, so a data length of up to 8 is accepted.
    // When this fails, entry has already been overwritten, while data_length and data are
    // unchanged.
    if (entry->data_length < 0 || entry->data_length > length - data_offset)
        return false;
    *data_length = entry->data_length;
    *data = static_cast<const uint8_t*>(packet) + data_offset;
    return true;
}

// The NUL-terminated string at offset, when its NUL lies inside the packet.
static const char* find_packet_string(const void* packet, int32_t offset)
{
    const int32_t length = get_packet_length(packet);
    // Also keeps the byte count given to memchr below above zero.
    if (offset >= length)
        return nullptr;
    const char* text = static_cast<const char*>(packet) + offset;
    // Text whose NUL is missing is refused whole, so callers can use ordinary string functions on
    // the result without leaving the packet.
    return std::memchr(text, '\0', length - offset) ? text : nullptr;
}

// The text starts at 12, behind the header and one long. The pointer leads into the packet; null
// means that there is no complete string.
const char* get_message_text(const void* packet)
{
    return find_packet_string(packet, list_head_with_value_size);
}

const char* get_second_message_text(const void* packet)
{
    const char* first = get_message_text(packet);
    if (!first)
        return nullptr;
    // The second string begins one byte after the first one's NUL: with "Hi" at 12 the NUL is at
    // 14 and the second starts at 15. If the packet ends with the first string, that offset equals
    // the length and the answer is null.
    return find_packet_string(packet, static_cast<int32_t>(first - static_cast<const char*>(packet) +
                                                            std::strlen(first) + 1));
}
