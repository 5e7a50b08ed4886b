/*
 * Runs the in-game menu as a single dialog, held in a static pointer beside the picture collection
 * loaded for it. open_game_menu chooses the controls by game mode, builds the dialog and pauses
 * the game. A click arrives in game_menu_item_hit, which unpauses, disposes of the dialog and only
 * then carries out the choice; close_game_menu leaves the same way without a choice. Both go
 * through dispose_menu, so a null pointer means that no menu is open.
 */
#include "interface/game_menu.h"

#include "game/game_data.h"
#include "game/game_results.h"
#include "game/main_menu.h"
#include "game/recording.h"
#include "game/shell.h"
#include "game/tick_loop.h"
#include "interface/controls/standard_controls.h"
#include "interface/dialogs.h"
#include "interface/interface_messages.h"
#include "interface/status_panel.h"
#include "interface/tips_dialog.h"
#include "network/vosk_networking.h"
#include "shapes/collections.h"
#include "sound/movies.h"

constexpr tag game_menu_dialog = 'qudi';
constexpr tag game_menu_collection = 'ingp';

// The ids double as bit numbers in the mask of shown_controls and must run without gaps from
// end_game_button to mode_picture, the range open_game_menu loops over.
enum : int16_t
{
    end_game_button = 1,
    resume_button = 2,
    reload_button = 3,
    restart_button = 4,
    save_button = 5,
    server_text = 6,
    load_button = 7,
    client_text = 8,
    mode_picture = 9
};

// The collection's picture sequence of each picture button.
static const struct
{
    int16_t id;
    int16_t sequence;
} picture_buttons[] = {{reload_button, 6}, {restart_button, 4}, {save_button, 3}, {load_button, 5}};

constexpr uint16_t picture_button_style = 5;
constexpr int16_t  single_player_picture_sequence = 1;
constexpr int16_t  other_picture_sequence = 2;
constexpr uint16_t game_menu_dialog_flags = 8;

static dialog_record* menu = nullptr;
// -1 while no collection is held; dispose_menu puts it back so that a second call unloads nothing.
static int16_t        menu_collection = -1;

// Bit n: control n is shown, by game mode (a background game has no menu).
static uint32_t shown_controls(int16_t mode)
{
    // These three bits make 0x206. A network server adds 0x40 for 0x246, a client 0x100 for 0x306,
    // and single player 0xB8 for 0x2BE.
    const uint32_t always = (1u << end_game_button) | (1u << resume_button) | (1u << mode_picture);
    switch (mode) {
    case game_mode_replay:
        return always;
    case game_mode_network:
        return always | (1u << (is_network_server() ? server_text : client_text));
    case game_mode_single_player:
        return always | (1u << reload_button) | (1u << restart_button) | (1u << save_button) |
               (1u << load_button);
    default:
        return 0;
    }
}

static void dispose_menu()
{
    // The dialog goes before the collection, because its background and buttons were given
    // pictures from it.
    if (menu)
        dispose_dialog(menu);
    menu = nullptr;
    if (menu_collection != -1)
        unload_collection(menu_collection);
    menu_collection = -1;
}

static void game_menu_item_hit(dialog_record*, int16_t id)
{
    // An id below 1 leaves the menu open and the game paused; any other closes it, and resume
    // needs no more than that.
    if (id < 1)
        return;
    set_game_paused(false);
    // The results must be built before quit_current_game ends the game they describe.
    if (id == end_game_button)
        build_game_results(get_game_end_state() == -1 ? game_results_player_left
                                                      : game_results_end_state_recorded);
    dispose_menu();
    switch (id) {
    case end_game_button:
        quit_current_game();
        break;
    case reload_button:
        fade_out_cd_audio();
        reload_last_saved_game();
        break;
    case restart_button:
        fade_out_cd_audio();
        restart_current_level();
        break;
    case save_button:
        save_game();
        break;
    case load_button:
        fade_out_cd_audio();
        load_saved_game();
        break;
    default:
        break;
    }
    release_game_menu_button();
}

void open_game_menu()
{
    const uint32_t shown = shown_controls(current_game_data->game_mode);
    if (menu || tips_dialog_is_open() || !shown)
        return;
    menu = new_dialog(game_menu_dialog, game_menu_item_hit, nullptr, period_none,
                      game_menu_dialog_flags);
    // Nothing is loaded or paused yet, so a failed dialog leaves the game running as it was.
    if (!menu)
        return;
    menu_collection = load_collection(game_menu_collection);
    set_dialog_background(menu, menu_collection, 0);
    for (const auto& button : picture_buttons) {
        set_button_style(menu, button.id, picture_button_style);
        set_button_picture(menu, button.id, menu_collection, button.sequence);
    }
    set_bitmap_control_picture(menu, mode_picture, menu_collection,
                               current_game_data->game_mode == game_mode_single_player
                                   ? single_player_picture_sequence
                                   : other_picture_sequence,
                               0);
    // Each control is set either way: a mask of 0x206 shows 1, 2 and 9 and hides 3 to 8.
    for (int16_t id = end_game_button; id <= mode_picture; id++)
        set_dialog_control_visible(menu, id, (shown >> id) & 1);
    set_dialog_control_active(menu, save_button, can_save_game());
    set_dialog_control_active(menu, reload_button, last_saved_game_exists());
    // Pausing comes last, so no early return above can leave the game paused without a menu.
    set_game_paused(true);
}

void close_game_menu()
{
    // Without this test a call with no menu open would end a pause that the menu did not make.
    if (!menu)
        return;
    set_game_paused(false);
    dispose_menu();
}

bool game_menu_is_open()
{
    return menu != nullptr;
}
