// The online service's lobby, where players meet and start games: the
// network game's setup runs it after a login, and again after a game. The
// lobby dialog 'medi' shows the rooms, the room's players, buddies and
// order, the games of the room and of the other rooms, and the room's chat;
// from it the player hosts or joins a game. Main thread only.
#pragma once

#include <cstdint>

struct dialog_record;
struct network_game_description;
struct player_information;

// Runs the lobby until a game started from it ends its setup (true, the
// description and the player filled) or the player leaves it (false). setup
// is the caller's game_setup, which the game started from the lobby fills;
// value is handed on to the game; just_logged_in after a fresh login.
bool run_metaserver_lobby(void* setup, network_game_description* description,
                          player_information* player, uint32_t value, bool just_logged_in);

// The lobby dialog's outcomes.
enum : int16_t
{
    lobby_left = -1,
    lobby_join = 1,
    lobby_host = 2
};

// Runs 'medi' until the player leaves, hosts or joins, or the lobby state
// leaves "in a room"; the outcome, and the chosen game's id (-1 for host).
int16_t run_metaserver_lobby_dialog(int32_t* game_id);

// The lobby dialog's set-up (as the lobby runs it), one hit on it (an
// outcome, or 0 while the lobby goes on), and its end. Tests drive the lobby
// through them.
dialog_record* open_metaserver_lobby_dialog();
int16_t        handle_metaserver_lobby_hit(dialog_record* dialog, int16_t hit, int32_t* game_id);
void           close_metaserver_lobby_dialog(dialog_record* dialog);

// Sends the player info kept in the preferences (packet 116).
void send_stored_player_info();

// True when the first 50 characters hold one other than blank and tab.
bool has_visible_text(const char* text);

// Sends the chat edit's text as the send button does.
void send_lobby_chat(dialog_record* dialog);
