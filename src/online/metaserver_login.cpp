/*
 * Takes a player from a typed name and password to a room of the service, or to a message and a
 * result code. metaserver_login is the driver: it resets the shared lobby context, has
 * build_metaserver_login merge the stored preferences with what was typed, and hands the record to
 * run_connect_dialog, which turns the client until the state in that context leaves connecting.
 * The final state is then looked up in login_outcomes. The account key in the record is wiped as
 * soon as the connecting dialog has returned.
 */
#include "online/metaserver_login.h"

#include "base/string_functions.h"
#include "game/players.h"
#include "interface/progress_dialog.h"
#include "online/lobby_sub_dialogs.h"
#include "online/metaserver_data.h"
#include "online/metaserver_lobby.h"
#include "online/metaserver_preferences.h"
#include "online/update_client.h"
#include "render/fonts.h"
#include "tags/string_lists.h"

#include <chrono>
#include <cstring>
#include <string.h>
#include <thread>

namespace {

constexpr tag     service_strings = 'inms';
constexpr int16_t button_string = 8;
constexpr int32_t maximum_password_length = 15;

// Bits of the "quorvinet" flags the login reads.
constexpr int16_t flag_no_user_id = 0x2;
constexpr int16_t flag_remember_key = 0x4;
constexpr int16_t flag_login_flags = 0x8;

metaserver_message_observer message_observer = nullptr;

// The message and result of each final lobby state.
struct login_outcome
{
    int16_t state;
    int16_t message; // -1 none
    int16_t result;
};
// States without a row, such as cancelled and update available, end as metaserver_login_failed
// with no message, because metaserver_login starts from that result. A new final state that needs
// a text or another result has to get a row here.
const login_outcome login_outcomes[] = {
    {metaserver_state_in_room, -1, metaserver_login_done},
    {metaserver_state_code_3, 1, metaserver_login_ask_again},
    {metaserver_state_code_2, 2, metaserver_login_failed},
    {metaserver_state_code_1, 3, metaserver_login_failed},
    {metaserver_state_no_connection, 4, metaserver_login_failed},
    {metaserver_state_no_room, 5, metaserver_login_failed},
    {metaserver_state_refused, 7, metaserver_login_refused},
    {metaserver_state_preferences_updated, -1, metaserver_login_refused},
    {metaserver_state_launch, -1, metaserver_login_launch},
    {metaserver_state_code_14, 162, metaserver_login_failed},
    {metaserver_state_code_15, 163, metaserver_login_failed}};

} // namespace

// The preferences may be absent: the record is then filled from defaults, the host comes back
// empty and nothing is stored. The record keeps the player_data pointer, not the bytes, so the
// caller's block has to outlive it.
bool build_metaserver_login(metaserver_login_record* record, const uint8_t* player_data,
                            int16_t player_data_length, const char* login_name, char* password,
                            char* host, int16_t* last_room)
{
    *record = {};
    metaserver_preferences* preferences = load_metaserver_preferences();
    const int16_t           flags = preferences ? preferences->flags : 0;
    record->product_code = "VOSK";
    record->version = 1;
    record->login_name = login_name;
    record->build_date = "Jul 28 1999";
    record->build_time = "22:14:56";
    record->flags = (flags & flag_login_flags) ? 1 : 0;
    const int32_t stored_id = preferences ? preferences->user_id : -1;
    // With flag_no_user_id set the id is -1; a stored -1, also the value without preferences, goes
    // out as 0; another stored id, say 57, goes out unchanged.
    record->user_id = (flags & flag_no_user_id) ? -1 : stored_id == -1 ? 0 : stored_id;
    record->player_data = player_data;
    record->player_data_length = player_data_length;
    record->language = get_language_code();

    // Only a failed key computation clears this; having neither a typed password nor a remembered
    // key does not count as a failure.
    bool keyed = true;
    if (password && password[0]) {
        keyed = compute_account_key(password, login_name, record->account_key);
    } else if (preferences && (flags & flag_remember_key)) {
        std::memcpy(record->account_key, preferences->account_key, account_key_size);
    }
    if (password)
        explicit_bzero(password, std::strlen(password));

    host[0] = '\0';
    *last_room = 0;
    if (!preferences)
        return keyed;
    std::memset(preferences->login_name, 0, sizeof(preferences->login_name));
    copy_string(preferences->login_name, login_name, sizeof(preferences->login_name));
    // When no key could be made, the remembered one is left as it was. With the remember flag
    // clear the stored key is wiped, even if this login has just made one.
    if ((flags & flag_remember_key) && keyed)
        std::memcpy(preferences->account_key, record->account_key, account_key_size);
    else if (!(flags & flag_remember_key))
        explicit_bzero(preferences->account_key, sizeof(preferences->account_key));
    // Copied out before the preferences are disposed below, as the pointer is not used after that.
    copy_string(host, preferences->host, metaserver_host_size);
    *last_room = preferences->last_room;
    save_metaserver_preferences(-1, nullptr, nullptr);
    dispose_metaserver_preferences();
    return keyed;
}

int16_t run_connect_dialog(const char* text, const char* host, const metaserver_login_record* login,
                           metaserver_event_procedure procedure, void* context)
{
    metaserver_lobby_context* lobby = static_cast<metaserver_lobby_context*>(context);
    metaserver_update_values* update = get_metaserver_update_values();
    // Cleared first so that a packet from an earlier attempt is not taken for an answer to this
    // one.
    update->available = false;
    update_progress_dialog(progress_open_without_bar, text, 0);
    if (!connect_to_metaserver(host, procedure, login, context))
        lobby->state = update->available ? metaserver_state_update_available
                                         : metaserver_state_no_connection;
    else
        lobby->state = metaserver_state_connecting;
    // The loop itself writes only cancelled and update available. Another end relies on the state
    // being changed during the client's idle turn, so the procedure must work on this same
    // context.
    while (lobby->state == metaserver_state_connecting) {
        if (get_progress_dialog() && update_progress_dialog(progress_poll, nullptr, 0) == 1) {
            lobby->state = metaserver_state_cancelled;
            break;
        }
        idle_metaserver_client();
        // Checked after the idle turn without looking at the state, so an update wins over an
        // outcome set in the same turn, such as refused.
        if (update->available)
            lobby->state = metaserver_state_update_available;
        // Without a dialog to pace the turns, the wait sleeps.
        if (!get_progress_dialog())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    update_progress_dialog(progress_close, nullptr, 0);
    return lobby->state;
}

void show_metaserver_message(int16_t message, int16_t button)
{
    if (message_observer)
        message_observer(message, button);
    const int16_t list = load_optional_string_list(service_strings);
    show_metaserver_message_dialog(get_string_list_text(list, message),
                                   get_string_list_text(list, button));
    unload_string_list(list);
}

int16_t metaserver_login(network_game_description* description, player_information* player,
                         const char* login_name, char* password)
{
    if (password && std::strlen(password) > maximum_password_length) {
        explicit_bzero(password, std::strlen(password));
        return metaserver_login_ask_again;
    }
    initialize_room_table();
    uint8_t                 block[maximum_metaserver_player_data_size];
    const int16_t           block_length = encode_metaserver_player_data(&player->appearance, 0,
                                                                         block);
    metaserver_login_record record;
    char                    host[metaserver_host_size];
    int16_t                 last_room;
    // Without a key no connection is tried: the state stays at no connection, which gives message
    // 4 and a failed result.
    const bool keyed = build_metaserver_login(&record, block, block_length, login_name, password,
                                              host, &last_room);
    // Reset before connecting, because the event procedure is given this context; the slot starts
    // as the last room from the preferences, or 0 without them.
    metaserver_lobby_context* lobby = get_metaserver_lobby_context();
    *lobby = {metaserver_state_connecting, nullptr, description, player, 0, -1, last_room, false};
    int16_t state = metaserver_state_no_connection;
    if (keyed) {
        const int16_t list = load_optional_string_list(service_strings);
        state = run_connect_dialog(get_string_list_text(list, 0), host, &record,
                                   handle_metaserver_event, lobby);
        unload_string_list(list);
    }
    explicit_bzero(record.account_key, sizeof(record.account_key));

    int16_t result = metaserver_login_failed;
    for (const login_outcome& outcome : login_outcomes) {
        if (outcome.state != state)
            continue;
        if (outcome.message >= 0)
            show_metaserver_message(outcome.message, button_string);
        result = outcome.result;
    }
    // The result is still failed here, so the connection is closed once the update client has
    // returned.
    if (state == metaserver_state_update_available) {
        const metaserver_update_values* update = get_metaserver_update_values();
        run_update_client(update->size, update->address, update->port);
    }
    if (result != metaserver_login_done)
        disconnect_from_metaserver();
    return result;
}

void set_metaserver_message_observer_for_testing(metaserver_message_observer observer)
{
    message_observer = observer;
}
