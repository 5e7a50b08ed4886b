/*
 * Runs the online lobby as a loop of modal dialogs and games. run_metaserver_lobby opens the
 * dialog once per round, and each hit goes through handle_metaserver_lobby_hit, which returns 0 to
 * go on or an outcome that ends the round. Hosting or joining fills the shared
 * network_game_description, which then goes to host_or_join_network_game; a game that does not
 * come about leads back to a new dialog. The lobby context carries the current room, the state and
 * the player between these steps, and its state can end the dialog whatever was hit.
 */
#include "online/metaserver_client_dialog.h"

#include "base/machine.h"
#include "base/string_functions.h"
#include "game/game_data.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "interface/network_game_lists.h"
#include "interface/player_lists.h"
#include "interface/room_chooser.h"
#include "network/netgame_parameters_dialog.h"
#include "network/network_game_description.h"
#include "network/vosk_networking.h"
#include "online/lobby_chat.h"
#include "online/lobby_sub_dialogs.h"
#include "online/metaserver_client.h"
#include "online/metaserver_data.h"
#include "online/metaserver_lobby.h"
#include "online/metaserver_login.h"
#include "online/metaserver_preferences.h"
#include "shapes/collections.h"
#include "tags/tag_file_opening.h"
#include "tags/string_lists.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr tag      lobby_dialog_id = 'medi';
constexpr tag      lobby_background = 'megr';
constexpr tag      lobby_button_art = 'baie';
constexpr int16_t  lobby_button_sequence = 20;
constexpr tag      service_strings = 'inms';
constexpr uint16_t lobby_dialog_flags = 24;
constexpr int16_t  lobby_period = 0;
constexpr int16_t  shortcut_action = 40;
constexpr int16_t  join_game_mode = 1; // by the description's address
constexpr int16_t  host_game_mode = 2;
constexpr uint32_t own_data_wait = 45000; // ms
constexpr int32_t  visible_text_span = 50;
// One byte more than the edit accepts, for the terminating zero.
constexpr int16_t  lobby_chat_text_size = maximum_chat_text_length + 1;

// Most of these number strings in the 'inms' list, read through service_string. The two
// lost_connection values go to show_metaserver_message instead. Number 20 serves twice, as the
// name of the buddies tab and as the label that adds a buddy, so changing that string changes
// both.
enum : int16_t
{
    mark_text = 9,
    unmark_text = 10,
    players_tab_text = 19,
    buddies_tab_text = 20,
    add_buddy_text = 20,
    remove_buddy_text = 21,
    order_tab_text = 22,
    room_games_tab_text = 23,
    peer_games_tab_text = 24,
    lost_connection_message = 6,
    lost_connection_button = 8,
    signature_differs_text = 159,
    game_running_text = 160
};

const char* service_string(int16_t n)
{
    return get_string_list_text(load_optional_string_list(service_strings), n);
}

// The player list of the players' tab shown.
int16_t current_player_list(dialog_record* dialog)
{
    switch (get_selected_tab(dialog, lobby_player_tabs)) {
    case 1:
        return lobby_buddy_list;
    case 2:
        return lobby_order_list;
    default:
        return lobby_player_list;
    }
}

// Fills row and returns true only when something is selected and a whole row was copied. Callers
// mostly pass an uninitialised row, so they must test the result before they read it.
bool get_selected_row(dialog_record* dialog, int16_t control, player_list_row* row)
{
    const int16_t selected = get_list_selection(dialog, control);
    return selected >= 0 &&
           get_list_item(dialog, control, selected, row, sizeof(*row)) == sizeof(*row);
}

// Sets the text only when it differs from the one shown, since update_lobby_buttons comes here
// after every hit.
void set_button_label(dialog_record* dialog, int16_t id, const char* text)
{
    char shown[64];
    get_button_text(dialog, id, shown, sizeof(shown));
    if (std::strcmp(shown, text) != 0)
        set_button_text(dialog, id, text);
}

// The buttons that follow the selection: mark (10), information (11) and
// buddy (13); join (8) follows the game lists.
void update_lobby_buttons(dialog_record* dialog)
{
    const int16_t   list = current_player_list(dialog);
    player_list_row row;
    const bool      selected = get_selected_row(dialog, list, &row);
    // The two ids differ: player_identifier is the id within the room, compared with the local
    // player's room id, while row.key is the user id by which the buddy status is looked up below.
    const bool      himself =
        selected && row.player.player_identifier == get_metaserver_lobby_context()->room_player_id;
    // On the players' tab this button marks a player, so it is off for the local player's own row.
    // On the other two tabs it enters the room of the row, and there any selected row will do.
    set_dialog_control_active(dialog, lobby_mark_button,
                              selected && (list != lobby_player_list || !himself));
    if (list == lobby_player_list)
        set_button_label(dialog, lobby_mark_button,
                         service_string(selected && (row.row_flags & player_row_marked)
                                            ? unmark_text
                                            : mark_text));
    set_dialog_control_active(dialog, lobby_info_button, selected);
    // Status 0 offers to add the player; 1 to 3 offer to remove him; above 3 the button is off.
    // With status 2 it is active and reads "remove", with 4 it keeps that label but cannot be
    // pressed. toggle_buddy uses the same limits.
    const int16_t status = selected ? get_buddy_status(row.key) : 0;
    set_dialog_control_active(dialog, lobby_buddy_button, selected && !himself && status <= 3);
    set_button_label(dialog, lobby_buddy_button,
                     service_string(status == 0 ? add_buddy_text : remove_buddy_text));
    // Only the results of the two calls matter here; the description they fill is dropped. A
    // selection in either game list is enough to activate the button.
    network_game_description game;
    set_dialog_control_active(dialog, lobby_join_button,
                              get_selected_game_list_entry(dialog, lobby_game_list, &game) ||
                                  get_selected_peer_list_entry(dialog, lobby_peer_game_list, &game));
}

// Acts on the list of the tab shown at the moment, so a caller that also changes the tab has to
// call this first.
void deselect_players(dialog_record* dialog)
{
    deselect_list(dialog, current_player_list(dialog));
    for (int16_t id : {lobby_mark_button, lobby_info_button, lobby_buddy_button})
        set_dialog_control_active(dialog, id, false);
}

// Sets the chooser back to the room the context holds, so after a failed change it does not go on
// showing the room asked for. The two counts are the rows now in the player list and the room's
// game list.
void refresh_chooser(dialog_record* dialog)
{
    const int16_t room = get_metaserver_lobby_context()->current_room;
    set_room_chooser_selection(dialog, lobby_room_chooser, room);
    set_room_chooser_current(dialog, lobby_room_chooser, room,
                             count_list_items(dialog, lobby_player_list),
                             count_list_items(dialog, lobby_game_list));
}

void show_player_tab(dialog_record* dialog, int16_t tab)
{
    set_selected_tab(dialog, lobby_player_tabs, tab);
    const int16_t shown = current_player_list(dialog);
    for (int16_t id : {lobby_player_list, lobby_buddy_list, lobby_order_list})
        set_dialog_control_visible(dialog, id, id == shown);
}

// A negative room means none and is ignored. Unlike follow_room_chooser, a failure to join leaves
// the lobby's state alone here.
void enter_room(dialog_record* dialog, int16_t room)
{
    if (room < 0)
        return;
    join_metaserver_room(dialog, lobby_room_chooser, room, true);
    refresh_chooser(dialog);
}

// Hit 2: the room the chooser shows is entered.
void follow_room_chooser(dialog_record* dialog)
{
    const int16_t chosen = get_room_chooser_selection(dialog, lobby_room_chooser);
    metaserver_lobby_context* lobby = get_metaserver_lobby_context();
    if (chosen >= 0 && chosen != lobby->current_room) {
        // When the room cannot be entered the state becomes "no room". The loop in
        // run_metaserver_lobby_dialog sees that on its next pass and leaves the lobby.
        if (join_metaserver_room(dialog, lobby_room_chooser, chosen, true) < 0)
            lobby->state = metaserver_state_no_room;
    }
    refresh_chooser(dialog);
    // The selection is cleared before the tab changes, because deselect_players works on the list
    // still shown.
    deselect_players(dialog);
    show_player_tab(dialog, 0);
}

void host_game(dialog_record* dialog, int16_t* outcome, int32_t* game_id)
{
    metaserver_lobby_context* lobby = get_metaserver_lobby_context();
    // The lobby is hidden while the game's parameters are edited, and idle_metaserver_client is
    // handed over to keep the connection served meanwhile. If the player cancels, the outcome
    // stays 0 and the lobby comes back.
    show_dialog(dialog, false);
    if (lobby->description &&
        run_netgame_parameters_dialog(lobby->description, 0, idle_metaserver_client)) {
        // The host counts as the first player. The game is announced here, before it is really
        // hosted; run_metaserver_lobby withdraws it again if hosting fails.
        lobby->description->player_count = 1;
        send_game_to_metaserver(metaserver_game_create, lobby->description,
                                lobby->description->flags);
        *outcome = lobby_host;
        *game_id = -1;
    }
    show_dialog(dialog, true);
}

// Waits, pumping the connection, for the own data the service sends after a
// room change; on the test clock too.
void wait_for_own_data()
{
    const uint32_t start = machine_tick_count();
    // Ends when the data arrived, after 45000 ms, or when the state is no longer "in a room"; the
    // caller is not told which. The unsigned difference stays right when the tick count wraps:
    // from 0xFFFFFF00 to 0x00000100 gives 512 ms.
    while (!own_metaserver_data_arrived() && machine_tick_count() - start < own_data_wait &&
           get_metaserver_lobby_context()->state == metaserver_state_in_room) {
        idle_metaserver_client();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Checks the selected game, enters its room when that is another one, and only then fills the
// shared description. Every early return leaves the outcome at 0, so the lobby goes on with the
// description untouched.
void join_game(dialog_record* dialog, int16_t* outcome, int32_t* game_id)
{
    metaserver_lobby_context* lobby = get_metaserver_lobby_context();
    network_game_description  game;
    // Only the list of the game tab shown counts; a selection left in the hidden one is not
    // joined.
    const bool                selected =
        get_selected_tab(dialog, lobby_game_tabs) == 1
                           ? get_selected_peer_list_entry(dialog, lobby_peer_game_list, &game)
                           : get_selected_game_list_entry(dialog, lobby_game_list, &game);
    if (!selected || !lobby->description)
        return;
    if (game.flags & game_description_flag_password) {
        char password[sizeof(game.password)];
        if (!ask_metaserver_password(password))
            return;
        // The password goes into the local copy of the game and reaches the shared description
        // with it at the end.
        copy_string(game.password, password, sizeof(game.password));
    }
    if (game.flags & game_row_running) {
        run_join_failure_dialog(service_string(game_running_text));
        return;
    }
    // Both conditions are needed to refuse: a different data signature alone does not stop the
    // player, nor does the unavailable flag when the signatures match.
    if (game.data_signature != get_tag_data_signature() && (game.flags & game_row_unavailable)) {
        run_join_failure_dialog(service_string(signature_differs_text));
        return;
    }
    const int16_t room = game.parameters.room_identifier;
    if (room != lobby->current_room) {
        // The flag is cleared before the room change; otherwise data that arrived earlier would
        // end wait_for_own_data at once.
        clear_own_metaserver_data_arrived();
        const int16_t entered = join_metaserver_room(dialog, lobby_room_chooser, room, true);
        refresh_chooser(dialog);
        // Anything but the room asked for ends the attempt, since the game belongs to that room.
        if (entered != room)
            return;
        wait_for_own_data();
    }
    *lobby->description = game;
    *outcome = lobby_join;
    *game_id = game_arrival(&game);
}

// Hits 10 and 12 on the buddy and order tabs: the room kept with the row.
bool enter_room_of_selected_row(dialog_record* dialog)
{
    player_list_row row;
    if (!get_selected_row(dialog, current_player_list(dialog), &row))
        return false;
    // In the buddy and order lists the row's value is the room of that player; a negative one is
    // ignored by enter_room.
    enter_room(dialog, static_cast<int16_t>(row.value));
    return true;
}

// Turns the buddy state round: status 0 sends 1 to add him, 1 to 3 send 0 to remove him, and a
// higher status sends nothing.
void toggle_buddy(dialog_record* dialog)
{
    player_list_row row;
    if (!get_selected_row(dialog, current_player_list(dialog), &row))
        return;
    const int32_t id = row.key;
    const int16_t status = get_buddy_status(id);
    if (status == 0)
        send_buddy_update(id, 1);
    else if (status <= 3)
        send_buddy_update(id, 0);
    deselect_players(dialog);
}

void set_up_lobby_dialog(dialog_record* dialog)
{
    set_dialog_background(dialog, load_collection(lobby_background), dialog->background_sequence);
    // The three lists added here take the rectangles of the games and players lists that the
    // dialog already has. They lie on top of each other and start hidden, so changing a tab only
    // changes which one is visible.
    rectangle2d games, players;
    get_dialog_control_rect(dialog, lobby_game_list, &games);
    get_dialog_control_rect(dialog, lobby_player_list, &players);
    add_dialog_control(dialog, room_game_list_control_kind, lobby_peer_game_list, &games, "");
    add_dialog_control(dialog, order_list_control_kind, lobby_order_list, &players, "");
    add_dialog_control(dialog, buddy_list_control_kind, lobby_buddy_list, &players, "");
    for (int16_t id : {lobby_peer_game_list, lobby_order_list, lobby_buddy_list})
        set_dialog_control_visible(dialog, id, false);
    set_list_double_click_control(dialog, lobby_game_list, lobby_join_button);
    set_list_double_click_control(dialog, lobby_peer_game_list, lobby_join_button);
    set_dialog_control_shortcut(dialog, lobby_host_button, 'N', shortcut_action);
    set_dialog_control_shortcut(dialog, lobby_join_button, 'J', shortcut_action);
    set_edit_text_flags(dialog, lobby_chat_edit, 16, true);
    set_edit_text_flags(dialog, lobby_chat_edit, 32, false);
    // The limit matches lobby_chat_text_size, so the buffers that read this edit hold its longest
    // text.
    if (text_edit* edit = get_edit_control_data(dialog, lobby_chat_edit))
        set_text_edit_max_length(edit, maximum_chat_text_length);
    const int16_t art = load_collection(lobby_button_art);
    for (int16_t id : {lobby_mark_button, lobby_info_button, lobby_find_button, lobby_buddy_button})
        set_button_picture(dialog, id, art, lobby_button_sequence);
    set_tab_count(dialog, lobby_player_tabs, 3);
    set_tab_name(dialog, lobby_player_tabs, 0, service_string(players_tab_text));
    set_tab_name(dialog, lobby_player_tabs, 1, service_string(buddies_tab_text));
    set_tab_name(dialog, lobby_player_tabs, 2, service_string(order_tab_text));
    set_tab_enabled(dialog, lobby_player_tabs, 1, false);
    set_tab_enabled(dialog, lobby_player_tabs, 2, false);
    set_selected_tab(dialog, lobby_player_tabs, 0);
    set_tab_count(dialog, lobby_game_tabs, 2);
    set_tab_name(dialog, lobby_game_tabs, 0, service_string(room_games_tab_text));
    set_tab_name(dialog, lobby_game_tabs, 1, service_string(peer_games_tab_text));
    set_selected_tab(dialog, lobby_game_tabs, 0);
    set_dialog_default_control(dialog, lobby_send_button);
    set_dialog_cancel_control(dialog, lobby_leave_button);
    set_dialog_focus(dialog, lobby_chat_edit);
    // The chat edit starts empty, so there is nothing to send yet; each hit on the edit decides
    // again through has_visible_text.
    set_dialog_control_active(dialog, lobby_send_button, false);
    set_dialog_control_active(dialog, lobby_join_button, false);
    start_game_list_pings();
    set_button_text(dialog, lobby_mark_button, service_string(mark_text));
    for (int16_t id : {lobby_info_button, lobby_find_button, lobby_buddy_button})
        set_dialog_control_active(dialog, id, false);
    set_dialog_control_active(dialog, lobby_mark_button, false);
    refresh_chooser(dialog);
    // This runs at every opening of the dialog, so the service gets the stored info again after a
    // game that did not come about.
    send_stored_player_info();
}

// The player data block of the local player in the state given.
void send_own_player_data(const player_information* player, int16_t state)
{
    uint8_t       block[maximum_metaserver_player_data_size];
    const int16_t length = encode_metaserver_player_data(&player->appearance, state, block);
    send_player_data(block, length);
}

} // namespace

bool has_visible_text(const char* text)
{
    // An empty text or " \t" gives false and " a" gives true. Characters past the fiftieth are not
    // looked at, so fifty blanks followed by a letter still give false.
    for (int32_t n = 0; n < visible_text_span && text[n]; n++)
        if (text[n] != ' ' && text[n] != '\t')
            return true;
    return false;
}

void send_stored_player_info()
{
    const metaserver_preferences* preferences = load_metaserver_preferences();
    // Without preferences nothing is sent.
    if (!preferences)
        return;
    metaserver_player_info info;
    get_stored_player_info(preferences, &info);
    set_metaserver_player_info(&info);
}

void send_lobby_chat(dialog_record* dialog)
{
    metaserver_lobby_context* lobby = get_metaserver_lobby_context();
    char                      text[lobby_chat_text_size] = "";
    get_edit_text(dialog, lobby_chat_edit, text, sizeof(text));
    // Rows are keyed by the user id; chat addresses the player by his id in the room.
    player_list_row selected = {};
    // A selected team row is no player and so counts as no selection. The players' list is asked
    // here whichever player tab is shown.
    const bool      known = get_selected_row(dialog, lobby_player_list, &selected) &&
                       !(selected.row_flags & player_row_team);
    const int32_t   target = known ? selected.player.player_identifier : 0;
    // This exact text is a local command: the answer appears as a system line in the chat log and
    // nothing is sent. For a user id of 255 the line ends in "is user ID 255 (0xff)".
    if (std::strcmp(text, ".userid") == 0) {
        char line[128];
        if (!known)
            copy_string(line, "Get whose userid?", sizeof(line));
        else
            std::snprintf(line, sizeof(line), "%s|p is user ID %d (0x%x)",
                          selected.player.appearance.name, static_cast<int>(selected.key),
                          static_cast<unsigned>(selected.key));
        add_chat_line(dialog, lobby_chat_log, chat_system_line, nullptr, nullptr, line);
    } else if (lobby->player) {
        const rgb_color& color = lobby->player->appearance.primary_color;
        const int16_t    colors[4] = {static_cast<int16_t>(color.red),
                                      static_cast<int16_t>(color.green),
                                      static_cast<int16_t>(color.blue),
                                      static_cast<int16_t>(color.flags)};
        alignas(4) uint8_t record[maximum_chat_message_size];
        // The message is addressed twice, in the record and by the way it is sent. With a player
        // selected it is kind 1, carries his room id and goes to him alone; otherwise it is kind 0
        // with target -1 and goes to the whole room.
        const int16_t      length = build_chat_message(
            record, colors, known ? 1 : 0, lobby->room_player_id, known ? target : -1,
            lobby->player->appearance.name, text);
        // The swap works in place, so the record must be complete before it, and its fields should
        // not be read as numbers after it.
        byte_swap_chat_message(record, length, true);
        if (!known)
            send_room_data(record, length);
        else
            send_directed_data(target, 0, record, length);
    }
    set_edit_text(dialog, lobby_chat_edit, "");
    set_dialog_control_active(dialog, lobby_send_button, false);
    // Unless the list is set to keep its selection, it is dropped after each message, so that the
    // next one is not directed to the same player by accident.
    if (!player_list_keeps_selection(dialog, lobby_player_list))
        deselect_players(dialog);
}

dialog_record* open_metaserver_lobby_dialog()
{
    dialog_record* dialog =
        new_dialog(lobby_dialog_id, nullptr, nullptr, lobby_period, lobby_dialog_flags);
    if (!dialog)
        return nullptr;
    // Without its leave button the lobby could not be left.
    if (!find_dialog_control(dialog, lobby_leave_button)) {
        dispose_dialog(dialog);
        return nullptr;
    }
    set_metaserver_lobby_dialog(dialog);
    get_metaserver_lobby_context()->dialog = dialog;
    set_up_lobby_dialog(dialog);
    return dialog;
}

// Carries out one hit. Only leave, host and join can give an outcome other than 0, and only host
// and join write game_id. The buttons are brought up to date at the end whatever was hit, so the
// cases need not do it themselves.
int16_t handle_metaserver_lobby_hit(dialog_record* dialog, int16_t hit, int32_t* game_id)
{
    int16_t outcome = 0;
    switch (hit) {
    case lobby_room_chooser:
        follow_room_chooser(dialog);
        break;
    case lobby_leave_button:
        outcome = lobby_left;
        break;
    case lobby_host_button:
        host_game(dialog, &outcome, game_id);
        break;
    case lobby_join_button:
        join_game(dialog, &outcome, game_id);
        break;
    case lobby_chat_edit: {
        char text[lobby_chat_text_size] = "";
        get_edit_text(dialog, lobby_chat_edit, text, sizeof(text));
        set_dialog_control_active(dialog, lobby_send_button, has_visible_text(text));
        break;
    }
    case lobby_mark_button:
        // On the players' tab the button toggles the mark of the selected player, where id 0 means
        // none is selected; on the other tabs it enters the room of the row.
        if (current_player_list(dialog) == lobby_player_list) {
            const int32_t id = get_selected_player_id(dialog, lobby_player_list);
            if (id != 0)
                mark_player_list_entry(
                    dialog, lobby_player_list, id,
                    !player_list_entry_is_marked(dialog, lobby_player_list, id));
        } else {
            enter_room_of_selected_row(dialog);
        }
        break;
    case lobby_info_button: {
        player_list_row row;
        if (get_selected_row(dialog, current_player_list(dialog), &row))
            run_player_info_dialog(&row);
        deselect_players(dialog);
        break;
    }
    case lobby_find_button:
        // The search dialog runs on the players' tab, and on the other tabs when no row is
        // selected. With a row selected there, its room is entered instead. A negative search
        // result enters no room.
        if (current_player_list(dialog) == lobby_player_list ||
            !enter_room_of_selected_row(dialog)) {
            const int room = run_player_search_dialog();
            if (room >= 0)
                enter_room(dialog, static_cast<int16_t>(room));
        }
        break;
    case lobby_buddy_button:
        toggle_buddy(dialog);
        break;
    case lobby_player_tabs:
        show_player_tab(dialog, get_selected_tab(dialog, lobby_player_tabs));
        break;
    case lobby_game_tabs: {
        const bool peers = get_selected_tab(dialog, lobby_game_tabs) == 1;
        set_dialog_control_visible(dialog, lobby_game_list, !peers);
        set_dialog_control_visible(dialog, lobby_peer_game_list, peers);
        break;
    }
    case lobby_send_button:
        send_lobby_chat(dialog);
        break;
    case lobby_settings_button:
        run_player_settings_dialog(get_room_login_level());
        break;
    default:
        break;
    }
    update_lobby_buttons(dialog);
    return outcome;
}

void close_metaserver_lobby_dialog(dialog_record* dialog)
{
    metaserver_lobby_context* lobby = get_metaserver_lobby_context();
    save_metaserver_preferences(lobby->current_room, nullptr, nullptr);
    // Both pointers to the dialog are cleared before it is disposed of, so that nothing reaches it
    // through them afterwards.
    set_metaserver_lobby_dialog(nullptr);
    lobby->dialog = nullptr;
    dispose_dialog(dialog);
}

int16_t run_metaserver_lobby_dialog(int32_t* game_id)
{
    *game_id = -1;
    dialog_record* dialog = open_metaserver_lobby_dialog();
    if (!dialog)
        return lobby_left;
    metaserver_lobby_context* lobby = get_metaserver_lobby_context();
    int16_t                   outcome = 0;
    while (outcome == 0) {
        const int16_t hit = run_modal_dialog();
        // The connection is served before the state is read, so a change brought by packets in
        // this turn takes precedence over the hit, which is then dropped.
        idle_metaserver_client();
        if (lobby->state == metaserver_state_cancelled) {
            // The state is reset before the chooser is followed, because follow_room_chooser may
            // set it to "no room", and that must last until the next pass.
            lobby->state = metaserver_state_in_room;
            outcome = handle_metaserver_lobby_hit(dialog, lobby_room_chooser, game_id);
        } else if (lobby->state == metaserver_state_launch) {
            // Nothing is launched here: the lobby is left as by its button.
            lobby->state = metaserver_state_in_room;
            outcome = lobby_left;
        } else if (lobby->state == metaserver_state_connection_lost) {
            show_metaserver_message(lost_connection_message, lost_connection_button);
            // The state outlives the dialog in the shared context; left as it was, it would end
            // the next lobby dialog at once.
            lobby->state = metaserver_state_in_room;
            outcome = lobby_left;
        } else if (lobby->state != metaserver_state_in_room) {
            outcome = lobby_left;
        } else {
            outcome = handle_metaserver_lobby_hit(dialog, hit, game_id);
        }
    }
    close_metaserver_lobby_dialog(dialog);
    return outcome;
}

bool run_metaserver_lobby(void* setup, network_game_description* description,
                          player_information* player, uint32_t value, bool just_logged_in)
{
    metaserver_lobby_context* lobby = get_metaserver_lobby_context();
    lobby->description = description;
    lobby->player = player;
    // Hosting and joining overwrite the description, so the caller's values are kept to start each
    // new round from them.
    const network_game_description saved = *description;
    // After a game the service still has the player as being in one: a successful start returns
    // below with mode 1 set. These calls undo that and withdraw any game he announced. A fresh
    // login has nothing to undo.
    if (!just_logged_in) {
        send_player_mode(0);
        remove_metaserver_game();
        send_own_player_data(player, 0);
        send_lobby_entered();
    }
    // The login let the record go; the lobby keeps it loaded while it runs.
    load_metaserver_preferences();
    save_metaserver_preferences(-1, nullptr, nullptr);
    player->status_values[2] = get_user_id();
    player->login_value = get_login_value();
    for (;;) {
        int32_t       game_id = -1;
        const int16_t outcome = run_metaserver_lobby_dialog(&game_id);
        if (outcome != lobby_host && outcome != lobby_join)
            return false;
        // The service is told that the player is in a game before the game starts; the same two
        // values go back to 0 below if it does not come about.
        send_own_player_data(player, 1);
        send_player_mode(1);
        // When hosting, game_id is still -1 here; when joining it is the id of the chosen game.
        const online_game_info online = {game_id, lobby->room_player_id, lobby->own_icon_value};
        if (host_or_join_network_game(static_cast<game_setup*>(setup), description, player,
                                      outcome == lobby_host ? host_game_mode : join_game_mode,
                                      value, &online, nullptr))
            return true;
        *description = saved;
        // Only a host has announced a game, so a player who failed to join has none to withdraw.
        if (outcome == lobby_host)
            remove_metaserver_game();
        send_own_player_data(player, 0);
        send_player_mode(0);
        send_lobby_entered();
    }
}
