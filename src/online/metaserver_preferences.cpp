/*
 * Keeps the one preferences record of the online service: host, login, account key, flags, last
 * room and the player's own settings. The definition handed to the preferences code names the
 * functions that fill and check the record and the table that swaps its bytes. Callers either work
 * on the loaded record itself or take a copy, edit it and store it back whole.
 * save_metaserver_preferences changes single fields and needs the record loaded beforehand. Two
 * converters move the player's settings between this record and the service's player record, whose
 * fields are numbered differently.
 */
#include "online/metaserver_preferences.h"

#include "base/machine.h"
#include "base/string_functions.h"
#include "game/preferences.h"
#include "tags/string_lists.h"

#include <cstring>

static constexpr tag     service_strings = 'inms';
static constexpr int32_t default_host_string = 11;
static constexpr int16_t default_flags = metaserver_flag_use_service | metaserver_flag_login_missing;
// The largest value with only the low four bits set; a stored value outside 0 to 15 is replaced as
// a whole, not masked.
static constexpr int16_t highest_flags = 15;

// The entries follow the record's fields in order. Plain numbers are runs of bytes left as they
// are (text and raw bytes), so a change to the record's layout needs the same change here.
static const byte_swap_code metaserver_preferences_codes[] = {
    _begin_bs_array, 1,
    metaserver_host_size, metaserver_login_name_size, metaserver_account_key_size, 16,
    _2byte, _2byte, _4byte,                                   // flags, last room, user id
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte,           // player settings
    32, 64,                                                   // player name and text
    _end_bs_array};

const byte_swap_definition metaserver_preferences_byte_swap = {
    "metaserver preferences", sizeof(metaserver_preferences), metaserver_preferences_codes};

preferences_definition metaserver_preferences_definition = {"quorvinet",
                                                            sizeof(metaserver_preferences),
                                                            1,
                                                            initialize_metaserver_preferences,
                                                            validate_metaserver_preferences,
                                                            &metaserver_preferences_byte_swap,
                                                            nullptr};

// Where the record's six stored settings go in the service's player record
// (values[1] is the icon); the fourth and fifth are stored crossed.
static const int16_t stored_setting_values[metaserver_stored_settings] = {1, 2, 3, 5, 4, 6};

// Clearing the whole field first leaves no bytes of a longer earlier host behind the new NUL, as
// the record is saved with its full size.
static void set_default_host(metaserver_preferences* preferences)
{
    int16_t list = load_optional_string_list(service_strings);
    std::memset(preferences->host, 0, sizeof preferences->host);
    copy_string(preferences->host, get_string_list_text(list, default_host_string),
                sizeof preferences->host);
}

void initialize_metaserver_preferences(void* record)
{
    auto* preferences = static_cast<metaserver_preferences*>(record);
    std::memset(preferences, 0, sizeof *preferences);
    set_default_host(preferences);
    copy_string(preferences->login_name, get_login_name(), sizeof preferences->login_name);
    preferences->flags = default_flags;
    preferences->last_room = 0;
    // -1 means no user id is known yet; save_metaserver_preferences replaces it once a login has
    // supplied one.
    preferences->user_id = -1;
    // In the record's order, so the -1 is the icon, which get_stored_player_info moves to
    // values[1].
    static const int16_t default_settings[metaserver_stored_settings] = {-1, 2, 2, 2, 2, 2};
    std::memcpy(preferences->player_settings, default_settings, sizeof default_settings);
}

// Repairs bad fields in place instead of rejecting the record, so the result is true in every
// case.
bool validate_metaserver_preferences(void* record)
{
    auto* preferences = static_cast<metaserver_preferences*>(record);
    // The length is bounded by the field, so a host without a NUL is detected without reading past
    // it.
    if (strnlen(preferences->host, sizeof preferences->host) >= sizeof preferences->host)
        set_default_host(preferences);
    if (strnlen(preferences->login_name, sizeof preferences->login_name) >=
        sizeof preferences->login_name) {
        std::memset(preferences->login_name, 0, sizeof preferences->login_name);
        get_machine_name(preferences->login_name, sizeof preferences->login_name);
    }
    // Must come before the key check below, which relies on the flags: a value such as 16 becomes
    // the default, which lacks the remember flag, and the key is then wiped too.
    if (preferences->flags < 0 || preferences->flags > highest_flags)
        preferences->flags = default_flags;
    // The key is raw bytes, kept whole while remembered; without "remember"
    // nothing may stay of it.
    if (!(preferences->flags & metaserver_flag_remember_password))
        std::memset(preferences->account_key, 0, sizeof preferences->account_key);
    // Unlike the host, an unterminated name or text is kept and loses just its last byte.
    preferences->player_name[sizeof preferences->player_name - 1] = '\0';
    preferences->player_text[sizeof preferences->player_text - 1] = '\0';
    return true;
}

// Returns the shared record, not a copy, so changes through the pointer are seen by every later
// caller. Loading happens only while the definition holds no data; null means that it failed.
metaserver_preferences* load_metaserver_preferences()
{
    if (metaserver_preferences_definition.data)
        return static_cast<metaserver_preferences*>(metaserver_preferences_definition.data);
    return static_cast<metaserver_preferences*>(
        load_preferences(&metaserver_preferences_definition));
}

// When loading fails, the caller's copy is left untouched.
bool load_metaserver_preferences(metaserver_preferences* copy)
{
    const metaserver_preferences* preferences = load_metaserver_preferences();
    if (preferences)
        *copy = *preferences;
    return preferences != nullptr;
}

// Replaces every field, so the copy should come from load_metaserver_preferences with the wanted
// changes made; a partly filled one would overwrite the key and flags as well.
bool store_metaserver_preferences(const metaserver_preferences* copy)
{
    metaserver_preferences* preferences = load_metaserver_preferences();
    if (!preferences)
        return false;
    *preferences = *copy;
    return save_preferences(&metaserver_preferences_definition);
}

void dispose_metaserver_preferences()
{
    dispose_preferences(&metaserver_preferences_definition);
}

// Works only on a record that is already loaded and returns false otherwise, without loading it. A
// room of -1, a null host or a null info leaves the matching fields as they were.
bool save_metaserver_preferences(int16_t room, const char* host, const metaserver_player_info* info)
{
    auto* preferences = static_cast<metaserver_preferences*>(metaserver_preferences_definition.data);
    if (!preferences)
        return false;
    // Room 0 is a valid value, and the initial one, so -1 marks "no change".
    if (room != -1)
        preferences->last_room = room;
    if (host) {
        std::memset(preferences->host, 0, sizeof preferences->host);
        copy_string(preferences->host, host, sizeof preferences->host);
    }
    if (info)
        store_player_info(preferences, info);
    // Only a logged-in connection knows the user id; flag bit 1 never keeps it.
    if (metaserver_client_connected() && !(preferences->flags & metaserver_flag_login_missing))
        preferences->user_id = get_user_id();
    return save_preferences(&metaserver_preferences_definition);
}

// Slots of values without a stored setting stay 0, except values[0], which is -1. The table
// decides the rest: player_settings[3] goes to values[5] and player_settings[4] to values[4].
void get_stored_player_info(const metaserver_preferences* preferences, metaserver_player_info* info)
{
    std::memset(info, 0, sizeof *info);
    info->values[0] = -1;
    for (int32_t n = 0; n < metaserver_stored_settings; n++)
        info->values[stored_setting_values[n]] = preferences->player_settings[n];
    copy_string(info->name, preferences->player_name, sizeof info->name);
    copy_string(info->text, preferences->player_text, sizeof info->text);
}

// The inverse of get_stored_player_info, using the same table, so the six settings survive a round
// trip; values[0] is not stored. It changes the record in memory only, and the caller has to save
// it.
void store_player_info(metaserver_preferences* preferences, const metaserver_player_info* info)
{
    for (int32_t n = 0; n < metaserver_stored_settings; n++)
        preferences->player_settings[n] = info->values[stored_setting_values[n]];
    std::memset(preferences->player_name, 0, sizeof preferences->player_name);
    std::memset(preferences->player_text, 0, sizeof preferences->player_text);
    copy_string(preferences->player_name, info->name, sizeof preferences->player_name);
    copy_string(preferences->player_text, info->text, sizeof preferences->player_text);
}
