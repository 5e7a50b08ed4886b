// The data the online service carries inside its packets: the player-data
// block (how a player looks in the lobby) and the game description blob (a
// hosted game as the game lists show it). Both are kept in wire order; the
// encoders and decoders here do their own conversion. The lobby and the
// service connection call them.
#pragma once

#include <cstdint>

struct metaserver_game_entry;
struct network_game_description;
struct player_appearance;

// The head of a player-data block, 40 bytes, then the player's name and his
// team's name, each NUL-terminated.
struct metaserver_player_data_head
{
    uint8_t icon_frame;  // the low bytes of the appearance's two leading values
    uint8_t badge_frame;
    int16_t state;       // 0 in the lobby, 1 before a game starts
    int16_t primary_color[4];
    int16_t secondary_color[4];
    int16_t reserved[10];
};
static_assert(sizeof(metaserver_player_data_head) == 40);

constexpr int32_t maximum_metaserver_player_data_size = 40 + 32 + 32;
constexpr int32_t game_description_blob_head_size = 568;
constexpr int32_t maximum_game_description_blob_size = game_description_blob_head_size + 32 + 64;
constexpr uint16_t game_description_flag_password = 0x0002;

// Writes the block (at least maximum_metaserver_player_data_size bytes);
// returns its length, 40 + both names' lengths + 2.
int16_t encode_metaserver_player_data(const player_appearance* appearance, int16_t state,
                                      uint8_t* block);

// Reads a block of length bytes into appearance (fields it does not carry are
// zero) and its state; false when a name's NUL lies outside the block or the
// length it computes differs from the given one.
bool decode_metaserver_player_data(const uint8_t* block, int16_t length,
                                   player_appearance* appearance, int16_t* state);

// Writes the game's blob (at least maximum_game_description_blob_size bytes)
// with the parameters' room id replaced by room_id; returns its length.
int16_t encode_game_description(const network_game_description* game, int16_t room_id,
                                uint8_t* blob);

// Fills a zeroed description from a game list entry and its blob; false when
// the blob is shorter than its head or a name's NUL lies outside it.
bool decode_game_list_entry(const metaserver_game_entry* entry, const uint8_t* blob,
                            int16_t blob_length, network_game_description* game);
