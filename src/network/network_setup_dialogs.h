// The dialogs that set a network game up: the player's appearance and the
// protocol ('nesp'), joining or gathering, and the notices they show. The
// network game's setup calls them. For now these are stand-ins.
#pragma once

#include <cstdint>

#include "game/players.h"

struct net_session;

// 'nesp': true when confirmed, with the appearance, the protocol type, the
// online flags, the login name (32 bytes) and the password (16 bytes) updated.
bool run_network_setup_dialog(player_appearance* appearance, uint32_t* protocol_type,
                              int16_t* online_flags, char* login_name, char* password);

// The join-or-gather dialog of the protocol: true when the local machine has
// joined a game or hosts one.
bool run_join_or_gather_dialog(uint32_t protocol_type, net_session* session,
                               const char* player_name, const char* game_name,
                               const char* password, const void* player_data, int16_t size);

// Shows the text with one button labelled button_text until it is pressed.
void show_network_error_dialog(const char* text, const char* button_text);

// Shows why a game cannot be joined: the lines (each ended by a carriage
// return) in the "join game failed" dialog, until its button is pressed.
void show_join_failed_dialog(const char* lines);
