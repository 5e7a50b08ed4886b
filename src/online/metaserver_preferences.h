// The "quorvinet" preference record: what the player keeps for the online
// meeting service between runs (the service's host, his login name, the
// remembered account key, the play-online flags, the last room and what the
// service shows of him). The network setup reads and saves it around its
// setup dialog; the lobby and the login read and save it too.
//
// The account key at +288 is never a password: with "remember" (flag bit 2)
// it holds the 16-byte key the login derives from the password and the
// account name, which answers the service's challenges but gives no password
// back; with the bit clear it is zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "online/metaserver_client.h"

struct preferences_definition;

enum : int16_t
{
    metaserver_play_online = 0x1,       // play through the service, not directly
    metaserver_login_incomplete = 0x2,  // login name or password missing
    metaserver_remember_password = 0x4, // the account key is kept
    metaserver_appearance_changed = 0x8 // the player's appearance changed
};

constexpr int32_t metaserver_host_size = 256;
constexpr int32_t metaserver_login_name_size = 32;
constexpr int32_t metaserver_account_key_size = 16;
constexpr int32_t metaserver_stored_settings = 6;

struct metaserver_preferences
{
    char     host[metaserver_host_size];
    char     login_name[metaserver_login_name_size];
    uint8_t  account_key[metaserver_account_key_size];
    uint8_t  unused[16];
    int16_t  flags;
    int16_t  last_room;
    int32_t  user_id;
    int16_t  player_settings[metaserver_stored_settings]; // in stored order: see below
    char     player_name[32];
    char     player_text[64];
};
static_assert(sizeof(metaserver_preferences) == 436);
static_assert(offsetof(metaserver_preferences, account_key) == 288);
static_assert(offsetof(metaserver_preferences, flags) == 320);
static_assert(offsetof(metaserver_preferences, player_settings) == 328);
static_assert(offsetof(metaserver_preferences, player_text) == 372);
extern const byte_swap_definition metaserver_preferences_byte_swap;
extern preferences_definition     metaserver_preferences_definition;

// The record's defaults and its validation (which repairs and always accepts).
void initialize_metaserver_preferences(void* record);
bool validate_metaserver_preferences(void* record);

// The loaded record (the stored one or the defaults); null when memory runs
// out. It stays loaded until dispose_metaserver_preferences.
metaserver_preferences* load_metaserver_preferences();
void                    dispose_metaserver_preferences();

// Stores what is given into the loaded record (room -1, host or info null:
// unchanged) and saves it; false when nothing is loaded or the save failed.
bool save_metaserver_preferences(int16_t room, const char* host, const metaserver_player_info* info);

// The service's player record from the stored values and back. The stored
// fourth and fifth settings sit crossed: +334 is the record's +10 and +336
// its +8.
void get_stored_player_info(const metaserver_preferences* preferences, metaserver_player_info* info);
void store_player_info(metaserver_preferences* preferences, const metaserver_player_info* info);
