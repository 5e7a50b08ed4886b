// The screens that the shell states open and that start games: the main menu
// with its background game, the single-player setup with its choice of map,
// and the paged picture sequences of the information screens. The game shell
// calls them on entering its states; the end-of-level screen and the in-game
// menu start levels through them.
//
// The menu is the dialog named by the screen's size class ('imm6', 'imm8',
// 'imm1') with the collection of the same id: control 1 the picture over the
// background game (sequence 8), controls 2 to 9 the buttons (9 also the
// cancel control), sequence 9 the still background when no game runs.
#pragma once

#include <cstdint>

#include "base/string_functions.h"
#include "game/game_data.h"
#include "interface/dialogs.h"

// The menu's button that opens the list of films.
constexpr int16_t main_menu_film_button = 5;
// The background game's map.
constexpr tag menu_background_map = '85gi';

// Entering shell state 1: the menu and, when the player wants one, the game
// played behind it.
void run_main_menu();

// The menu's item-hit procedure: the action of the button hit; the idle
// calls fade the buttons out over a game left alone.
void main_menu_item_hit(dialog_record* dialog, int16_t item);

// True when the list of films was the last thing chosen from the menu, so
// that the menu opens it again when it returns.
bool film_list_was_last_choice();

// The setup of the game behind the menu; false when its map is missing.
bool setup_menu_background_game(game_setup* setup);

// Fills the setup for a single-player game on the map (NONE_TAG: the player
// chooses one); false when cancelled.
bool setup_single_player_game(game_setup* setup, tag map_id);

// The map part of it: the game parameters of the chosen map, requiring the
// plug-in that holds it. A given map continues the previous game (rankings
// and carried units stay). False when cancelled.
bool choose_single_player_map(game_setup* setup, tag map_id);

// Fills the shell's setup for a single-player game on the map (NONE_TAG:
// the player chooses) and requests the briefing (state 11), or, direct, the
// game itself restarting with the carried units restored (state 2).
void start_single_player_level(tag map_id, bool direct);
// The same, direct, on the map of the game now loaded.
void restart_current_level();

// Open a saved game (the one remembered as the last, or one the player
// chooses) into the shell's setup with its restore pending and request the
// game; false when it cannot be opened, and then the setup is unchanged.
bool reload_last_saved_game();
bool load_saved_game();

// Whether a network protocol is available; when none is, ask is true and
// the "game" preferences still want the notice, says why in the dialog
// 'nelf', whose button 2 stops the notice for good.
bool show_network_notice(bool ask);

// Shows the pages of a collection one after the other, then requests
// next_state; a page moves on after auto_advance + page_time idle calls
// (auto_advance -1: only a key or a click ends it).
void run_interface_sequence(tag collection_id, int16_t next_state, int32_t page_time,
                            int32_t auto_advance);
void sequence_item_hit(dialog_record* dialog, int16_t item);

// Tests replace the network check (null restores the real one).
typedef bool (*network_check_procedure)(char* message);
void set_network_check_for_testing(network_check_procedure check);
