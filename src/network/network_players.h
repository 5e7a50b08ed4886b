// The players of a gathering network game (network_globals' list, one
// player_information each, the host first), the team rules the host applies,
// the ready flags, the start conditions, and the game setup every machine
// builds from the list at the start. The setup dialogs and the game packets'
// handlers call it.
//
// In a network game the record's fields mean:
//   team (+0) the side: -1, or 0-2 in a cooperative game; login_value (+6)
//   the order id; captain_identifier (+8) the team: its captain's player id,
//   -1 none; player_identifier (+12) the network player id; status_values
//   (+16) ready, team closed, online user id; appearance.badge_frame (+42) the
//   online service's value.
#pragma once

#include <cstdint>

#include "game/game_data.h"
#include "game/players.h"

struct dialog_record;

enum : int16_t
{
    player_ready_value       = 0, // indexes of status_values
    player_team_closed_value = 1,
    player_online_user_value = 2
};

constexpr uint16_t network_player_flag_first_game_installed = 0x10;

// Setup dialog controls these procedures update.
enum : int16_t
{
    setup_start_button       = 5,
    setup_player_list        = 6,
    setup_chat_control       = 8,
    setup_remove_member_button = 14,
    setup_ready_button       = 16
};

bool player_is_observer(const player_information* player);

// The index of the player with the network id in the list, -1 none.
int16_t find_player_index(int32_t player_id);

// Stores a received record of a listed player (state 2 only).
void update_player_information(int32_t player_id, const player_information* record,
                               int32_t length);

// Shows the records in the dialog's player list, by team with team colours.
void fill_player_list(dialog_record* dialog, int16_t control, const player_information* records,
                      int16_t count);

// The open setup dialog's player list shows the list again; on the host its
// start button follows all_players_ready.
void refill_setup_player_list();
void follow_start_button();

void set_local_ready();
void clear_local_ready();
void clear_ready_flags();
bool all_players_ready();
// Enough players for the game to start (the game lists ask too).
bool network_game_can_start();

// Publishes a record: player data, or in the "ten " launch a player
// information packet to everybody.
void publish_player(const player_information* player);
// Tests see each published record (machine order) instead; null restores.
typedef void (*player_publisher)(const player_information* player);
void set_player_publisher_for_testing(player_publisher publisher);

// The host's team rules.
void set_player_team(int32_t player_id, int32_t team);
void dissolve_team(int32_t team);
void release_departed_player_team(int32_t player_id);
void remove_player(int32_t player_id);
void toggle_team_closed();
void remove_team_member(int32_t player_id);
void request_team_change();

// The host, before the start: game flag 0x8000 when two or more teams of
// three or more share an order each.
void update_order_match_flag();

// The host's decision on "player data changed" from sender about player.
bool check_player_data_change(int16_t sender, int16_t player_id, void* data);

// The game setup from the list and the description, the same on every machine.
void build_network_game_setup(game_setup* setup);
