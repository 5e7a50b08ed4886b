// The dialogs on the road into a network game: the setup dialog 'nesp' (the
// player's appearance, the protocol, online service or direct play with the
// login), the join-or-gather dialog of a protocol (the games found on the
// local network, joining by address, hosting), the one-button error dialogs
// 'prdn' and 'jogf', and the editing of a protocol's configuration string
// (fields key=value separated by tabs) that these dialogs do. The network
// game's setup flow calls them. Main thread only.
#pragma once

#include <cstdint>

#include "base/string_functions.h"
#include "game/players.h"

struct dialog_record;
struct net_session;
struct NMEnumerationItem;

constexpr int32_t game_config_string_size = 1024;
constexpr uint32_t vosk_game_identifier = 'vosk';
constexpr uint16_t default_game_port = 3453;

// A dialog made from the tag over its art, with its default control; null
// when it cannot be made, and when it lacks the control that ends it (the
// player could not leave it).
dialog_record* open_dialog_with_art(tag dialog_id, tag art, int16_t period, uint16_t flags,
                                    int16_t default_control, int16_t ending_control);

// The text after "key=" when the field begins with the key, else null.
const char* config_field_value(const char* field, const char* key);

// Replaces the value of every field of the string (size bytes with its
// terminator) that begins with the key; other fields keep their order and a
// missing key is not added. False, the string unchanged, when the value holds
// a tab, CR or LF (which would add fields) or the result does not fit.
bool set_config_string_field(char* string, int32_t size, const char* key, const char* value);

// An address typed to join by: "IPaddr" becomes the whole text and "IPport"
// the number after a colon, when there is one. False when a field refused
// its value.
bool set_config_address_fields(char* string, int32_t size, const char* typed);

// The configuration string of a new game of the protocol ('vosk', the game
// name; for 'Inet' port 3453) into out; false after printing the failing call.
bool build_game_config_string(uint32_t protocol, const char* game_name, char* out, int32_t size);

// Whether OK may be pressed: gathering needs a game name with a visible
// character, joining a selected game or (for 'Inet') the join-by-address box.
bool game_config_is_complete(dialog_record* dialog, uint32_t protocol);

// The enumeration's callback: 1 adds a game to the list, 2 removes it, 3
// clears the list; the earlier selection stays when present. context is the
// dialog.
void enumeration_changed(void* context, int32_t event, NMEnumerationItem* game);

// 'prdn' over 'innb': the text in static 1, the button text on 2, run until 2.
void show_network_error_dialog(const char* text, const char* button_text);

// 'jogf' over 'injg': one line per missing plug-in (each ended by a carriage
// return) in statics 2-6, statics without a line hidden; run until 1.
void show_join_failed_dialog(const char* lines);

// 'nesp'. True when confirmed: the appearance, the protocol type, the online
// flags (metaserver_...), the login name (32 bytes) and the password (16
// bytes, at most 15 characters; empty while an account key is remembered and
// nothing new was typed) are updated and the protocol's module started.
// Cancel keeps the flags as they were set in the dialog.
bool run_network_setup_dialog(player_appearance* appearance, uint32_t* protocol_type,
                              int16_t* online_flags, char* login_name, char* password);

// The protocol's join-or-gather dialog ('Inet', else 'necg'). True when the
// local machine joined a game or hosts one; the game name and password (32
// bytes each) are those typed for a hosted game.
bool run_join_or_gather_dialog(uint32_t protocol, net_session* session, const char* player_name,
                               char* game_name, char* password, const void* player_data,
                               int16_t player_data_size);

// The join path of the join-or-gather dialog: the typed address (with the
// join-by-address box) or the selected game, asking once for the game's
// password when the host wants one. True when joined; a failure was shown.
bool join_selected_game(dialog_record* dialog, const char* player_name, const void* player_data,
                        int16_t player_data_size);

// Tests: the setup dialog's refresh for a mode (0 online, 1 direct, 2 the
// third choice, -1 no protocol) as run_network_setup_dialog does it.
void refresh_network_setup_dialog_for_testing(dialog_record* dialog, int16_t mode);
