// The screens that the shell states open and that start games: the main menu
// with its background game, the single-player setup with its choice of map,
// and the paged picture sequences of the information screens. The game shell
// calls them on entering its states; the end-of-level screen and the in-game
// menu start levels through them.
#pragma once

#include <cstdint>

#include "base/string_functions.h"
#include "game/game_data.h"
#include "interface/dialogs.h"

// The menu's button that opens the list of films.
constexpr int16_t main_menu_film_button = 5;

// Entering shell state 1: the menu and, when the player wants one, the game
// played behind it.
void run_main_menu();

// The menu's item-hit procedure: the action of the button hit.
void main_menu_item_hit(dialog_record* dialog, int16_t item);

// True when the list of films was the last thing chosen from the menu, so
// that the menu opens it again when it returns.
bool film_list_was_last_choice();

// Fills the setup for a single-player game on the map (NONE_TAG: the player
// chooses one); false when cancelled.
bool setup_single_player_game(game_setup* setup, tag map_id);

// The map part of it: the game parameters of the chosen map, requiring the
// plug-in that holds it. A given map continues the previous game (rankings
// and carried units stay). False when cancelled.
bool choose_single_player_map(game_setup* setup, tag map_id);

// Shows the pages of a collection one after the other, then requests
// next_state.
void run_interface_sequence(tag collection_id, int16_t next_state, int32_t page_time,
                            int32_t auto_advance);
