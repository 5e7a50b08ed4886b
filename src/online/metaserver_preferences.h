// The "quorvinet" preference record: where the online meeting service is,
// the login name, the remembered password and the player's information there.
// The network game's setup reads and saves it around its setup dialog. For
// now the record is a stand-in that lives in memory only.
#pragma once

#include <cstddef>
#include <cstdint>

// 436 bytes, stored big-endian.
struct metaserver_preferences
{
    char    host[256];
    char    login_name[32];
    char    scrambled_password[16];
    uint8_t unused[16];
    int16_t flags; // metaserver_flag_...
    int16_t last_room;
    int32_t user_id;
    int16_t player_info_values[6];
    char    player_info_name[32];
    char    player_info_text[64];
};
static_assert(sizeof(metaserver_preferences) == 436);
static_assert(offsetof(metaserver_preferences, flags) == 320);

enum : int16_t
{
    metaserver_flag_use_service = 0x1,
    metaserver_flag_login_missing = 0x2,
    metaserver_flag_remember_password = 0x4,
    metaserver_flag_appearance_changed = 0x8
};

// Fills the record from the stored one (for now: the defaults); false when
// there is none.
bool load_metaserver_preferences(metaserver_preferences* preferences);

// Stores the record.
void store_metaserver_preferences(const metaserver_preferences* preferences);
