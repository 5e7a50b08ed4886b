/*
 * Turns player appearances and game descriptions into the byte blocks the service carries, and
 * back again. Each block is a fixed head in wire order followed by two NUL-terminated strings, so
 * its length varies with them. The encoders swap a copy of the head and append the strings. The
 * decoders walk the strings with one shared bounded reader, whose result for the first string is
 * the start of the second.
 */
#include "online/metaserver_data.h"

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "game/players.h"
#include "network/network_game_description.h"
#include "online/metaserver_packets.h"

#include <algorithm>
#include <cstring>

// Two bytes left as they are and 19 two-byte swaps cover 2 + 38 = 40 bytes, the whole head. The
// table has to follow the struct field by field, or later fields would be swapped at wrong
// offsets.
static const byte_swap_code player_data_codes[] = {
    _begin_bs_array, 1,
    2,                                                      // icon and badge bytes
    _2byte,                                                 // state
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, // two colours
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, // reserved
    _end_bs_array};
static const byte_swap_definition player_data_definition = {
    "metaserver player data", sizeof(metaserver_player_data_head), player_data_codes};

enum : int32_t
{
    blob_signature_offset = 556,
    blob_reserved_offset = 560,
    blob_flags_offset = 564,
    blob_player_count_offset = 566,
    room_id_offset = 40 // in the parameters
};

// Only the low byte of each frame fits: a badge of 800 goes out as 32, so the lobby sets the badge
// from the service's entry after decoding.
int16_t encode_metaserver_player_data(const player_appearance* appearance, int16_t state,
                                      uint8_t* block)
{
    metaserver_player_data_head head = {};
    head.icon_frame = static_cast<uint8_t>(appearance->icon_frame);
    head.badge_frame = static_cast<uint8_t>(appearance->badge_frame);
    head.state = state;
    std::memcpy(head.primary_color, &appearance->primary_color, sizeof(head.primary_color));
    std::memcpy(head.secondary_color, &appearance->secondary_color, sizeof(head.secondary_color));
    byte_swap_data(player_data_definition.name, &head, player_data_definition.size, 1,
                   player_data_definition.codes);
    std::memcpy(block, &head, sizeof(head));
    int32_t length = sizeof(head);
    for (const char* name : {appearance->name, appearance->team_name})
    {
        // 31 characters and a NUL take at most 32 bytes, which keeps the block within 40 + 32 + 32
        // = 104. Names of 2 and 3 characters give 40 + 3 + 4 = 47.
        const int32_t name_length = bounded_string_length(name, 31);
        std::memcpy(block + length, name, name_length);
        block[length + name_length] = '\0';
        length += name_length + 1;
    }
    return static_cast<int16_t>(length);
}

// The string at offset of a block of length bytes, into a field of 32 bytes;
// the offset behind its NUL, or -1 when the NUL lies outside the block.
static int32_t read_block_string(const uint8_t* block, int32_t length, int32_t offset,
                                 char* field, int32_t field_size)
{
    // A first string ending on the block's last byte leaves offset equal to length, so the second
    // is missing. The test also keeps length - offset from becoming a huge unsigned size.
    if (offset >= length)
        return -1;
    const void* end = std::memchr(block + offset, '\0', length - offset);
    if (!end)
        return -1;
    copy_string(field, reinterpret_cast<const char*>(block + offset), field_size);
    return static_cast<int32_t>(static_cast<const uint8_t*>(end) - block) + 1;
}

bool decode_metaserver_player_data(const uint8_t* block, int16_t length,
                                   player_appearance* appearance, int16_t* state)
{
    *appearance = {};
    if (length < static_cast<int32_t>(sizeof(metaserver_player_data_head)))
        return false;
    metaserver_player_data_head head;
    std::memcpy(&head, block, sizeof(head));
    byte_swap_data(player_data_definition.name, &head, player_data_definition.size, 1,
                   player_data_definition.codes);
    int32_t end = read_block_string(block, length, sizeof(head), appearance->name,
                                    sizeof(appearance->name));
    if (end >= 0)
        end = read_block_string(block, length, end, appearance->team_name,
                                sizeof(appearance->team_name));
    // Finding both NULs is not enough: bytes left over behind the second name, or a name too long
    // for its field, make this sum differ from length. A name of 40 characters counts for at most
    // 32 here, so its block is refused.
    const int32_t computed = static_cast<int32_t>(sizeof(head)) +
                             bounded_string_length(appearance->name, 32) +
                             bounded_string_length(appearance->team_name, 32) + 2;
    // The first name may already be filled in, so the appearance is cleared again. The state stays
    // unwritten on failure; a caller that needs a value sets it beforehand.
    if (end < 0 || computed != length)
    {
        *appearance = {};
        return false;
    }
    appearance->icon_frame = head.icon_frame;
    appearance->badge_frame = head.badge_frame;
    std::memcpy(&appearance->primary_color, head.primary_color, sizeof(head.primary_color));
    std::memcpy(&appearance->secondary_color, head.secondary_color, sizeof(head.secondary_color));
    *state = head.state;
    return true;
}

int16_t encode_game_description(const network_game_description* game, int16_t room_id,
                                uint8_t* blob)
{
    new_game_parameters parameters = game->parameters;
    parameters.room_identifier = room_id;
    byte_swap_new_game_parameters(&parameters);
    std::memcpy(blob, &parameters, sizeof(parameters));
    write_big_endian_32(blob + blob_signature_offset, game->data_signature);
    write_big_endian_32(blob + blob_reserved_offset, game->reserved);
    // The password's text is not sent, only the fact that there is one.
    const uint16_t flags = game->flags | (game->password[0] ? game_description_flag_password : 0);
    write_big_endian_16(blob + blob_flags_offset, flags);
    blob[blob_player_count_offset] = game->player_count;
    blob[blob_player_count_offset + 1] = 0;
    int32_t length = game_description_blob_head_size;
    for (const auto& [name, size] : {std::pair<const char*, int32_t>{game->game_name, 32},
                                     {game->map_name, 64}})
    {
        const int32_t name_length = bounded_string_length(name, size - 1);
        std::memcpy(blob + length, name, name_length);
        blob[length + name_length] = '\0';
        length += name_length + 1;
    }
    return static_cast<int16_t>(length);
}

bool decode_game_list_entry(const metaserver_game_entry* entry, const uint8_t* blob,
                            int16_t blob_length, network_game_description* game)
{
    if (blob_length < game_description_blob_head_size)
        return false;
    // On failure the names may be partly filled while the other fields are still as the caller
    // passed them.
    int32_t end = read_block_string(blob, blob_length, game_description_blob_head_size,
                                    game->game_name, sizeof(game->game_name));
    if (end >= 0)
        end = read_block_string(blob, blob_length, end, game->map_name, sizeof(game->map_name));
    if (end < 0)
        return false;
    std::memcpy(&game->parameters, blob, sizeof(game->parameters));
    byte_swap_new_game_parameters(&game->parameters);
    game->data_signature = read_big_endian_32(blob + blob_signature_offset);
    game->reserved = read_big_endian_32(blob + blob_reserved_offset);
    game->flags = read_big_endian_16(blob + blob_flags_offset);
    game->player_count = blob[blob_player_count_offset];
    // The blob carries the flag but no password, so a non-empty text stands for it and encoding
    // the description again sets the flag again.
    if (game->flags & game_description_flag_password)
        copy_string(game->password, "a", sizeof(game->password));
    game->host_address = static_cast<uint32_t>(entry->address);
    game->port = entry->port;
    game->online_value = static_cast<uint32_t>(entry->game_id);
    game->lobby_value = static_cast<uint16_t>(entry->lobby_value & 0xFFFF);
    return true;
}
