// The login to the online meeting service: the login record built from the
// player's name and the "quorvinet" record, the connection made under a small
// connecting dialog, the outcome turned into the setup's result and message,
// and the answer to the service's password challenge. Main thread only.
#pragma once

#include <cstdint>

#include "online/account_key.h"
#include "online/metaserver_client.h"

struct network_game_description;
struct player_information;

// The results of metaserver_login.
enum : int16_t
{
    metaserver_login_failed = 0,
    metaserver_login_done = 1,
    metaserver_login_ask_again = 2,
    metaserver_login_launch = 3,
    metaserver_login_refused = 4
};

// Logs in and enters a room; the connection stays open only for result 1.
// A typed password is turned into the account key and wiped at once; none
// typed uses the key remembered in "quorvinet". A password of 16 characters
// or more is refused before anything is sent (result 2).
int16_t metaserver_login(network_game_description* description, player_information* player,
                         const char* login_name, char* password);

// Fills the record from the preferences and stores the login name, and the
// account key only while "remember" is set; copies out the service's host
// (256 bytes) and the last room. The password is wiped. False when no key
// could be made.
bool build_metaserver_login(metaserver_login_record* record, const uint8_t* player_data,
                            int16_t player_data_length, const char* login_name, char* password,
                            char* host, int16_t* last_room);

// Connects under the connecting dialog and turns it until the lobby state
// leaves "connecting" (the player's cancel included); the final state.
int16_t run_connect_dialog(const char* text, const char* host, const metaserver_login_record* login,
                           metaserver_event_procedure procedure, void* context);

// The 'inms' string of the message number with one button labelled with the
// string of the button number; returns when the button was hit.
void show_metaserver_message(int16_t message, int16_t button);

// The 16-byte answer to a challenge of the type from the account key and the
// service's salt. Only type 1 is answered; any other type, the plain password
// included, gets a warning and zero bytes, so no secret leaves the machine.
void answer_password_challenge(const uint8_t key[account_key_size],
                               const uint8_t salt[password_salt_size],
                               uint8_t answer[password_answer_size], int16_t type);

// Tests see every message shown, by number.
typedef void (*metaserver_message_observer)(int16_t message, int16_t button);
void set_metaserver_message_observer_for_testing(metaserver_message_observer observer);
