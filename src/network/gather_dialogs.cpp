/*
 * Runs the two dialogs around a network game: the gathering of players before it, and the
 * statistics, chat and film saving after it. Both open through open_setup_dialog, which records
 * the dialog in network_globals, and then loop over run_setup_dialog_pass. The start buttons do
 * not end a loop themselves: they send a configuration request, and the loop ends once the packet
 * handlers have left dialog_result_start in forced_dialog_result. The update functions work out
 * button texts and states afresh from the player records and the list's selection, so they must be
 * called after either changes.
 */
#include "network/gather_dialogs.h"

#include <cstring>

#include "base/errors.h"
#include "base/files.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "game/recording.h"
#include "game/recording_dialogs.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "interface/network_game_lists.h"
#include "interface/player_lists.h"
#include "interface/post_game_dialog.h"
#include "network/game_packets.h"
#include "network/net_connections.h"
#include "network/netgame_parameters_dialog.h"
#include "network/yarl.h"
#include "shapes/collections.h"
#include "network/network_players.h"
#include "network/vosk_networking.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"

namespace {

// 'inmn' entries the dialogs show.
enum : int16_t
{
    join_team_text          = 0,
    leave_team_text         = 1, // as captain: dissolves it
    leave_member_text       = 2,
    recording_name_format   = 8,
    close_team_text         = 32,
    open_team_text          = 33
};

constexpr tag film_group = 'reco';

// Gives a pointer into the shared player array, not a copy, so a write through it changes the
// record the whole module sees. An id that is not in the list gives null, which callers have to
// test.
player_information* listed(int32_t player_id)
{
    const int16_t index = find_player_index(player_id);
    return index < 0 ? nullptr : &network_globals.players[index];
}

// Null without a session and also while the local player is not in the list; the button updates
// treat both cases as having no local player.
player_information* local_record()
{
    return network_globals.session ? listed(get_local_player_id(network_globals.session)) : nullptr;
}

// The selected row of the player list when it is a player's (not a team
// row), else -1; with a player, his id.
int16_t selected_player_row(dialog_record* dialog, int32_t* player_id)
{
    // The test for -1 comes first so that the list is not asked about a row that does not exist.
    // On -1 the caller's player_id stays as it was, which is why callers start it at -1.
    const int16_t row = get_list_selection(dialog, setup_player_list);
    if (row == -1 || player_list_row_is_team(dialog, setup_player_list, row, nullptr))
        return -1;
    *player_id = get_player_list_entry(dialog, setup_player_list, row);
    return row;
}

} // namespace

// ---------------------------------------------------------------- the two loops

namespace {

enum : int16_t
{
    accepting_text          = 15, // the game is open to newcomers
    not_accepting_text      = 16,
    not_connected_text      = 22, // the post-game chat's lines without a host
    not_connected_hint_text = 23,
    out_of_memory_text      = 21,
    ready_text              = 35,
    not_ready_text          = 36
};

enum : int16_t
{
    shortcut_action = 40 // held with the character
};

constexpr int16_t team_button_sequence = 20;
constexpr int16_t page_button_sequence = 10;
constexpr tag     gather_background = 'innd';
// One main-loop turn per pass, so that the network runs between turns.
constexpr int16_t setup_dialog_period = 0;

// The host's editing copy of the description lives in its own block.
void* allocate_description_block(int64_t size)
{
    return allocate_block(size);
}
// Reached through a pointer so that set_description_allocator_for_testing can put another
// allocator here, for instance one that fails.
description_allocator description_block_allocator = allocate_description_block;

network_game_description* allocate_host_description()
{
    // Null after a failed allocation, with the error already reported; the block belongs to the
    // caller, who gives it back with free_block.
    auto* held = static_cast<network_game_description*>(
        description_block_allocator(sizeof(network_game_description)));
    if (!held)
        report_error(error_out_of_memory, "gather_dialogs", __LINE__, "%s",
                     get_network_message_string(out_of_memory_text));
    return held;
}

// The setup dialog is recorded so that the packet handlers reach it.
dialog_record* open_setup_dialog(uint32_t identifier)
{
    dialog_record* dialog = new_dialog(identifier, nullptr, nullptr, setup_dialog_period, dialog_centred);
    if (!dialog)
        return nullptr;
    // A dialog that cannot be left would never end: it counts as left.
    if (!find_dialog_control(dialog, gather_leave_button)) {
        print_warning("The dialog '%s' has no way out; not shown", tag_to_string(identifier));
        dispose_dialog(dialog);
        return nullptr;
    }
    // Up to here nothing shared has changed, so a dialog that failed to open leaves the network
    // state alone.
    network_globals.setup_dialog = dialog;
    network_globals.setup_dialog_identifier = identifier;
    // A result forced before this dialog opened must not end it on its first pass.
    network_globals.forced_dialog_result = no_forced_dialog_result;
    // The old state has to be saved before the next line overwrites it; the loops put it back when
    // no game starts.
    network_globals.previous_network_state = network_globals.network_state;
    network_globals.network_state = network_state_gathering;
    set_dialog_background(dialog, load_collection(gather_background), dialog->background_sequence);
    return dialog;
}

// The counterpart of open_setup_dialog, except that network_state is not put back here: the caller
// does it, because a started game moves on to network_state_session instead of the previous state.
void close_setup_dialog(dialog_record* dialog)
{
    // The shared pointer is cleared before the dialog is disposed of, so that nothing reaches a
    // dialog that is gone.
    network_globals.setup_dialog = nullptr;
    network_globals.setup_dialog_identifier = 0;
    network_globals.forced_dialog_result = no_forced_dialog_result;
    dispose_dialog(dialog);
}

void set_up_chat_controls(dialog_record* dialog)
{
    set_edit_flags(dialog, gather_chat_edit, edit_no_frame, true);
    set_edit_flags(dialog, gather_chat_edit, edit_focus_frame, false);
    set_dialog_focus(dialog, gather_chat_edit);
    set_dialog_default_control(dialog, gather_send_button);
    // The edit starts empty and there is nothing to send; follow_chat_edit turns the button on
    // with the first character.
    set_dialog_control_active(dialog, gather_send_button, false);
}

// One pass: the dialog's turn, then the network's. A result the packet
// handlers forced wins; only leaving and starting are theirs to force.
int16_t run_setup_dialog_pass()
{
    int16_t hit = run_modal_dialog();
    // The network's turn comes after the dialog's, and the forced result is read after both, so a
    // start or leave arriving in this turn takes effect in the same pass.
    idle_network_game();
    const int16_t forced = network_globals.forced_dialog_result;
    if (forced != no_forced_dialog_result) {
        // Cleared even when the value is neither leave nor start; otherwise it would stay and be
        // looked at again in each later pass.
        network_globals.forced_dialog_result = no_forced_dialog_result;
        if (forced == dialog_result_leave || forced == dialog_result_start)
            hit = forced;
    }
    return hit;
}

void follow_chat_edit(dialog_record* dialog, bool connected)
{
    // Only whether the first character exists matters, so a short buffer is enough and longer text
    // is cut.
    char text[4];
    get_edit_text(dialog, gather_chat_edit, text, sizeof text);
    set_dialog_control_active(dialog, gather_send_button, connected && text[0] != 0);
}

// Called on every pass of the gathering loop, since readiness can change through the network as
// well as through the button. The text on the button is compared first, so the button is set only
// when the wording differs. Without a local record the player counts as not ready.
void show_ready_text(dialog_record* dialog)
{
    const player_information* local = local_record();
    const bool ready = local && local->status_values[player_ready_value];
    char       shown[64];
    const char* wanted = get_network_message_string(ready ? ready_text : not_ready_text);
    get_button_text(dialog, setup_ready_button, shown, sizeof shown);
    if (std::strcmp(shown, wanted) != 0)
        set_button_text(dialog, setup_ready_button, wanted);
}

void show_accepting_text(dialog_record* dialog)
{
    // Without a session the game counts as closed to newcomers, and the session is not asked.
    const bool accepting = network_globals.session && get_net_accepting(network_globals.session);
    set_button_text(dialog, gather_accepting_button,
                    get_network_message_string(accepting ? accepting_text : not_accepting_text));
}

// The host's observer mark follows the game's option; an observer plays on
// no team.
void follow_observer_option(bool leave_team)
{
    // The host's record is found by the fixed server id, not as the local player; while it is not
    // in the list there is nothing to mark.
    player_information* host = listed(network_server_player_id);
    if (!host)
        return;
    const bool observer = (network_globals.host_description.parameters.game_flags &
                           network_game_flag_observer_host) != 0;
    // The record already agrees with the option, so nothing is published. This makes repeated
    // calls cheap and keeps needless updates off the network.
    if (observer == player_is_observer(host))
        return;
    if (observer)
        host->flags |= player_flag_watcher;
    else
        host->flags &= static_cast<uint16_t>(~player_flag_watcher);
    // The flag was changed only in this machine's array; publishing passes the changed record on.
    publish_player(host);
    // A captain_identifier of -1 means no team, so a host without one is left alone. The call
    // after the first pass of the gathering loop passes false for leave_team and changes the mark
    // only.
    if (observer && leave_team && host->captain_identifier != -1)
        set_player_team(network_server_player_id, -1);
}

void set_up_gather_dialog(dialog_record* dialog, bool host)
{
    const int16_t art = load_collection(dialog_art_collection);
    const int16_t pictured[] = {gather_team_button, setup_remove_member_button,
                                gather_team_closed_button, setup_ready_button};
    for (int16_t id : pictured)
        set_button_picture(dialog, id, art, team_button_sequence);
    set_dialog_control_visible(dialog, gather_hidden_control, false);
    set_dialog_cancel_control(dialog, gather_leave_button);
    set_up_chat_controls(dialog);
    // These four controls are shown on the host and hidden elsewhere; handle_gather_hit still
    // checks for the server before it starts, removes a player or changes the accepting state.
    const int16_t hosts_own[] = {gather_parameters_button, setup_start_button,
                                 gather_remove_player_button, gather_accepting_button};
    for (int16_t id : hosts_own)
        set_dialog_control_visible(dialog, id, host);
    set_dialog_control_shortcut(dialog, gather_parameters_button, 'O', shortcut_action);
    set_dialog_control_shortcut(dialog, setup_start_button, 'N', shortcut_action);
    set_dialog_control_shortcut(dialog, gather_accepting_button, 'W', shortcut_action);
    // The ready button can be used by the guests; on the host it is shown but inactive.
    set_dialog_control_active(dialog, setup_ready_button, !host);
    // Both removal buttons need a selected player, and at this point none has been chosen.
    set_dialog_control_active(dialog, gather_remove_player_button, false);
    set_dialog_control_active(dialog, setup_remove_member_button, false);
    set_game_info(dialog, gather_description_control, &network_globals.description, -1);
    // The list is filled before the team button is updated below, because that update reads the
    // list's selection.
    refill_setup_player_list();
    follow_start_button();
    show_accepting_text(dialog);
    show_ready_text(dialog);
    update_team_button(dialog);
    update_team_closed_button(dialog);
}

// The host's parameters dialog, confirmed: everybody gets the new game and
// must be ready for it again.
void edit_game_parameters(network_game_description* editing)
{
    network_globals_data& network = network_globals;
    *editing = network.host_description;
    // The dialog works on the copy, so cancelling it leaves host_description as it was. It is
    // given idle_network_game so that the session keeps running while the host edits.
    if (!run_netgame_parameters_dialog(editing, 0, idle_network_game))
        return;
    // The confirmed copy goes both to the host's own description and to the one the dialog shows,
    // and this must come before follow_observer_option, which reads the option from
    // host_description.
    network.host_description = *editing;
    network.description = *editing;
    follow_observer_option(true);
    if (network.setup_dialog)
        set_game_info(network.setup_dialog, gather_description_control, &network.description, -1);
    send_game_description();
    clear_ready_flags();
    // When the new options do not let players choose teams, everybody listed is taken out of his
    // team; -1 stands for no team.
    if (!(network.host_description.parameters.game_flags & network_game_flag_teams_chosen))
        for (int16_t i = 0; i < network.player_count; i++)
            set_player_team(network.players[i].player_identifier, -1);
    // The session holds the player limit and the password apart from the description, so they have
    // to be handed over again after an edit.
    set_net_max_players(network.session, network.host_description.parameters.player_limit);
    set_net_game_password(network.session, network.host_description.password);
}

void handle_gather_hit(dialog_record* dialog, int16_t hit, network_game_description* editing)
{
    int32_t selected = -1;
    switch (hit) {
    case gather_parameters_button:
        if (editing)
            edit_game_parameters(editing);
        break;
    case setup_start_button:
        // Checked again at the press, since the button's state may be older than the last change
        // of readiness. The request goes through the network path to the host, here this same
        // machine, and the dialog ends when the start comes back as a forced result.
        if (is_network_server() && all_players_ready()) {
            update_order_match_flag();
            update_online_game();
            send_configuration_request(dialog_result_start, 0);
        }
        break;
    case setup_player_list:
        update_remove_player_button(dialog);
        update_member_button(dialog);
        break;
    case gather_chat_edit:
        // Counts as connected because the gathering loop stops as soon as the session is gone,
        // before any hit is handled.
        follow_chat_edit(dialog, true);
        break;
    case gather_send_button:
        send_chat_from_dialog(dialog);
        break;
    case gather_team_button:
        request_team_change();
        break;
    case gather_remove_player_button:
        if (is_network_server() && selected_player_row(dialog, &selected) != -1)
            remove_player(selected);
        break;
    case gather_accepting_button:
        if (is_network_server()) {
            set_net_accepting(network_globals.session, !get_net_accepting(network_globals.session));
            show_accepting_text(dialog);
            update_online_game();
        }
        break;
    case setup_remove_member_button:
        if (selected_player_row(dialog, &selected) != -1)
            remove_team_member(selected);
        break;
    case gather_team_closed_button:
        toggle_team_closed();
        break;
    case setup_ready_button:
        // The button is a toggle: the record's present value decides whether readiness is
        // withdrawn or given. Without a local record the press does nothing.
        if (const player_information* local = local_record())
            local->status_values[player_ready_value] ? clear_local_ready() : set_local_ready();
        break;
    default:
        break;
    }
    // These buttons can change teams, players or the selection, so the two buttons that depend on
    // the selected row are worked out again. The accepting button lies in the same range of ids
    // but touches none of these.
    if (hit >= gather_team_button && hit <= setup_ready_button && hit != gather_accepting_button) {
        update_remove_player_button(dialog);
        update_member_button(dialog);
    }
}

// A statistics list page (14, 15) or a graph page (16-20), its button
// selected; a page not available is not shown.
void show_statistics_page(dialog_record* dialog, int16_t button)
{
    // The buttons run on from the first page button: the first two are list pages, the rest graph
    // pages counted from 0 again. Button 15 gives index 1 and list page 1; button 17 gives index 3
    // and graph page 1.
    const int16_t index = static_cast<int16_t>(button - post_game_first_page_button);
    const bool    list = index < 2;
    const int16_t page = list ? index : static_cast<int16_t>(index - 2);
    if (list ? !statistics_page_available(page) : !score_graph_page_available(page))
        return;
    // The list and the graph take turns: one is shown and the other hidden before the page is set.
    set_dialog_control_visible(dialog, post_game_statistics_list, list);
    set_dialog_control_visible(dialog, post_game_score_graph, !list);
    if (list)
        set_statistics_list_page(dialog, post_game_statistics_list, page);
    else
        set_score_graph_page(dialog, post_game_score_graph, page);
    set_statistics_header(dialog, post_game_statistics_header, page, list ? 0 : 1);
    // Sets the state of all page buttons, so that the one selected before is released when the new
    // one is marked.
    for (int16_t id = post_game_first_page_button; id <= post_game_last_page_button; id++)
        set_button_state(dialog, id, id == button ? 1 : 0);
}

// A missing session or record counts as not ready, so gather_network_game cannot start a game
// without its local player.
bool local_player_ready()
{
    const player_information* local = local_record();
    return local && local->status_values[player_ready_value];
}

} // namespace

void set_description_allocator_for_testing(description_allocator allocator)
{
    // Null puts the normal allocator back.
    description_block_allocator = allocator ? allocator : allocate_description_block;
}

// Returns true only when the game starts, with setup filled; leaving, a lost session or a dialog
// that cannot open give false. The session accepts newcomers while the dialog runs and is closed
// to them again on the way out.
bool gather_network_game(game_setup* setup, network_game_description* description,
                         bool next_game)
{
    network_globals_data& network = network_globals;
    if (!network.session)
        return false;
    set_net_accepting(network.session, true);
    new_game_parameters& parameters = description->parameters;
    if (next_game) {
        // The next game of a series keeps its random seed and moves the team seed on by one; the
        // cast brings the sum back to 16 bits.
        parameters.team_seed = static_cast<int16_t>(parameters.team_seed + 1);
        parameters.game_flags |= network_game_flag_next_in_series;
    } else {
        // A fresh game takes both seeds from the low 16 bits of the tick count. At tick 0x12345678
        // both become 0x5678, 22136; from 0x8000 upward the signed team seed turns negative.
        const uint32_t now = machine_tick_count();
        parameters.random_seed = now & 0xFFFF;
        parameters.team_seed = static_cast<int16_t>(now & 0xFFFF);
        parameters.game_flags &= ~network_game_flag_next_in_series;
    }
    const bool     host = is_network_server();
    dialog_record* dialog = open_setup_dialog(gather_dialog_identifier);
    if (!dialog) {
        set_net_accepting(network.session, false);
        return false;
    }
    network.gather_dialog_running = true;
    network.description = *description;
    network_game_description* editing = nullptr;
    if (host) {
        editing = allocate_host_description();
        if (!editing) {
            handle_error();
            return false;
        }
        network.host_description = *description;
        *editing = *description;
    }
    set_up_gather_dialog(dialog, host);
    if (network.launch_kind != ten_launch_kind)
        ProtocolAnswerEnumeration(network.launch_kind);
    if (host)
        send_game_description();

    // A value that is neither leave nor start, so the loop runs at least once.
    int16_t hit = -1;
    for (bool first = true; hit != gather_leave_button && hit != dialog_result_start; first = false) {
        hit = run_setup_dialog_pass();
        // The session can end during the pass. This is treated as leaving, and the test stands
        // before the code below, which uses the session.
        if (!network.session) {
            hit = gather_leave_button;
            break;
        }
        update_team_button(dialog);
        update_team_closed_button(dialog);
        // The mark for the next game in a series does not belong to a fresh game. It was cleared
        // at the start, but the parameters dialog can replace host_description, so it is looked
        // for on each pass; the description is sent again only when the mark was found.
        if (host && !next_game &&
            (network.host_description.parameters.game_flags & network_game_flag_next_in_series)) {
            network.host_description.parameters.game_flags &= ~network_game_flag_next_in_series;
            send_game_description();
        }
        show_ready_text(dialog);
        // Done once, after the first pass has given the network a turn.
        if (host && first)
            follow_observer_option(false);
        if (hit > 0 && hit != gather_leave_button && hit != dialog_result_start)
            handle_gather_hit(dialog, hit, editing);
    }

    network.gather_dialog_running = false;
    bool started = false;
    // A start reaches a player who is not ready too; for him it ends the dialog like leaving, and
    // false is returned.
    if (hit == dialog_result_start && local_player_ready()) {
        if (network.launch_kind != ten_launch_kind)
            ProtocolStopAnsweringEnumeration(network.launch_kind);
        build_network_game_setup(setup);
        description->parameters = setup->parameters;
        network.network_state = network_state_session;
        started = true;
    } else {
        network.network_state = network.previous_network_state;
    }
    // The loop may have ended because the session went away, so it is tested before use.
    if (network.session)
        set_net_accepting(network.session, false);
    close_setup_dialog(dialog);
    if (host) {
        *description = network.host_description;
        // The host's description goes back to the caller and into the preferences even when he
        // left without starting, so his edits are kept. The setup is passed on only after a start,
        // since it is not filled otherwise.
        save_network_preferences(description, nullptr, started ? setup : nullptr, nullptr);
        free_block(editing);
    }
    return started;
}

// Returns true when the host goes on to the next game and false when the player leaves. Without a
// connection the dialog still shows statistics and saves the film, but chat and the next game
// button are off.
bool run_network_game_end_dialog(network_game_description* description, bool connected)
{
    network_globals_data& network = network_globals;
    dialog_record*        dialog = open_setup_dialog(post_game_dialog_identifier);
    if (!dialog)
        return false;
    network.description = *description;
    const bool                host = connected && is_network_server();
    network_game_description* held = nullptr;
    if (host) {
        held = allocate_host_description();
        if (!held) {
            handle_error();
            return false;
        }
        *held = *description;
        network.host_description = *description;
    }
    set_up_chat_controls(dialog);
    set_dialog_cancel_control(dialog, gather_leave_button);
    set_dialog_control_active(dialog, post_game_next_game_button, host);
    set_dialog_control_active(dialog, gather_chat_edit, connected);
    set_dialog_control_visible(dialog, post_game_spare_control, false);
    set_dialog_control_shortcut(dialog, post_game_save_button, 'S', shortcut_action);
    set_dialog_control_shortcut(dialog, post_game_next_game_button, 'N', shortcut_action);
    refill_setup_player_list();
    dim_player_list(dialog, setup_player_list, true);
    // Two lines in the chat area tell the player why he cannot write there.
    if (!connected)
        for (int16_t text : {int16_t{not_connected_text}, int16_t{not_connected_hint_text}})
            add_chat_line(dialog, setup_chat_control, 2, nullptr, nullptr,
                          get_network_message_string(text));
    const int16_t art = load_collection(dialog_art_collection);
    for (int16_t button = post_game_first_page_button; button <= post_game_last_page_button;
         button++) {
        // The same split as in show_statistics_page: pages 0 and 1 are lists, and from 2 on the
        // graph's number is the page less 2. Pages without data get inactive buttons.
        const int16_t page = static_cast<int16_t>(button - post_game_first_page_button);
        set_button_style(dialog, button, button_state_stays);
        set_button_picture(dialog, button, art, page_button_sequence);
        set_dialog_control_active(dialog, button,
                                  page < 2 ? statistics_page_available(page)
                                           : score_graph_page_available(static_cast<int16_t>(page - 2)));
    }
    show_statistics_page(dialog, post_game_first_page_button);

    int16_t hit = -1;
    while (hit != gather_leave_button && hit != dialog_result_start) {
        hit = run_setup_dialog_pass();
        switch (hit) {
        case post_game_save_button:
            save_network_recording(dialog);
            break;
        case post_game_next_game_button:
            // The session is tested at the press because it may have ended since the dialog
            // opened. Ready flags are cleared so that readiness for the finished game does not
            // count for the next; the loop itself ends when the start returns through the packet
            // handlers.
            if (host && network.session) {
                clear_ready_flags();
                send_configuration_request(dialog_result_start, 0);
            }
            break;
        case gather_chat_edit:
            follow_chat_edit(dialog, connected);
            break;
        case gather_send_button:
            // The send button is also the dialog's default control, so the connection is checked
            // here as well as in its active state.
            if (connected)
                send_chat_from_dialog(dialog);
            break;
        default:
            if (hit >= post_game_first_page_button && hit <= post_game_last_page_button)
                show_statistics_page(dialog, hit);
            break;
        }
    }
    network.network_state = network.previous_network_state;
    if (held)
        free_block(held);
    close_setup_dialog(dialog);
    return hit == dialog_result_start;
}

// The text names what a press would do. For a player with id 3, captain -1 offers joining, captain
// 3 leaving as captain, and captain 5 leaving as a member. A player in a team can always leave
// while teams may be chosen and he is no observer; one without a team first needs a suitable row
// selected.
void update_team_button(dialog_record* dialog)
{
    const player_information* local = local_record();
    bool                      enabled = false;
    int16_t                   text = join_team_text;
    if (local) {
        const int32_t id = local->player_identifier;
        const int32_t team = local->captain_identifier;
        text = team == -1 ? join_team_text : team == id ? leave_team_text : leave_member_text;
        const bool teams_chosen =
            (network_globals.description.parameters.game_flags & network_game_flag_teams_chosen) != 0;
        if (teams_chosen && !player_is_observer(local)) {
            if (team != -1) {
                enabled = true;
            } else if (get_list_selection(dialog, setup_player_list) != -1) {
                // A team row names its captain, whose team the request joins.
                const int32_t             other_id = get_selected_player_id(dialog, setup_player_list);
                const player_information* other = listed(other_id);
                // The selected player must be someone else, and either a captain or without a
                // team; a plain member of another team cannot be joined through his own row. A
                // closed team refuses newcomers.
                enabled = other && other_id != id &&
                          (other->captain_identifier == other_id || other->captain_identifier == -1) &&
                          !other->status_values[player_team_closed_value];
            }
        }
    }
    set_dialog_control_active(dialog, gather_team_button, enabled);
    set_button_text(dialog, gather_team_button, get_network_message_string(text));
}

void update_remove_player_button(dialog_record* dialog)
{
    const player_information* local = local_record();
    int32_t                   selected = -1;
    // Any player's row except the local player's own will do. The comparison runs only after a
    // player row was found, so selected holds a real id by then.
    const bool                enabled = selected_player_row(dialog, &selected) != -1 &&
                         (!local || selected != local->player_identifier);
    set_dialog_control_active(dialog, gather_remove_player_button, enabled);
}

void update_member_button(dialog_record* dialog)
{
    const player_information* local = local_record();
    int32_t                   selected = -1;
    bool                      enabled = false;
    if (local && selected_player_row(dialog, &selected) != -1) {
        const player_information* member = listed(selected);
        // Active when the selected player's captain is the local player, so only a captain can
        // find it active.
        enabled = member && member->captain_identifier == local->player_identifier;
    }
    set_dialog_control_active(dialog, setup_remove_member_button, enabled);
}

void update_team_closed_button(dialog_record* dialog)
{
    const player_information* local = local_record();
    // A captain is a player whose captain_identifier is his own id; nobody else can open or close
    // a team. The text offers the opposite of the present state, so a closed team shows the text
    // for opening.
    const bool captain = local && local->captain_identifier == local->player_identifier;
    const bool closed = local && local->status_values[player_team_closed_value];
    set_dialog_control_active(dialog, gather_team_closed_button, captain);
    set_button_text(dialog, gather_team_closed_button,
                    get_network_message_string(closed ? open_team_text : close_team_text));
}

void send_chat_from_dialog(dialog_record* dialog)
{
    const player_information* local = local_record();
    char                      text[maximum_chat_text_length + 1];
    // Longer text is cut to the 255 characters a chat packet may carry, plus the closing NUL.
    get_edit_text(dialog, gather_chat_edit, text, sizeof text);
    if (local && text[0]) {
        chat_sender_block sender = {};
        std::memcpy(sender.name, local->appearance.name, sizeof sender.name);
        // The name is copied as 32 raw bytes, so the last one is forced to NUL in case the name
        // fills the whole field.
        sender.name[sizeof sender.name - 1] = 0;
        sender.color = local->appearance.primary_color;
        const int16_t row = get_list_selection(dialog, setup_player_list);
        int16_t       captain = 0;
        // The list's selection decides who gets the line: no row sends to everybody, a team row to
        // the team of the captain it names, a player's row to that player alone.
        if (row == -1) {
            send_chat(&sender, chat_to_everybody, 0, text);
        } else if (player_list_row_is_team(dialog, setup_player_list, row, &captain)) {
            send_chat(&sender, chat_to_team, captain, text);
        } else {
            send_chat(&sender, chat_to_player,
                      static_cast<int16_t>(get_player_list_entry(dialog, setup_player_list, row)),
                      text);
            // After a line to one player the selection is dropped, unless the list is set to keep
            // it, so that the next line goes to everybody again. The three buttons depend on the
            // selection and must follow.
            if (!player_list_keeps_selection(dialog, setup_player_list)) {
                deselect_list(dialog, setup_player_list);
                update_remove_player_button(dialog);
                update_member_button(dialog);
                update_team_button(dialog);
            }
        }
    }
    // The edit is emptied even if nothing was sent, and the send button is turned off to match.
    set_edit_text(dialog, gather_chat_edit, "");
    set_dialog_control_active(dialog, gather_send_button, false);
}

bool make_network_recording_name(const std::tm* local_time, char* name, int32_t size)
{
    // The standard date text without the weekday and the line end; colons
    // have no place in a file name.
    char date[64];
    // Text shorter than five characters is refused, because the next step skips the four
    // characters of the weekday.
    if (!asctime_r(local_time, date) || std::strlen(date) < 5)
        return false;
    // For example "Thu Jan  1 00:00:00 1970" with its line end becomes "Jan  1 00.00.00 1970".
    char* text = date + 4;
    text[std::strcspn(text, "\n")] = 0;
    for (char* c = text; *c; c++)
        if (*c == ':')
            *c = '.';
    constexpr int32_t      tag_name_size = 32;
    char                   formatted[tag_name_size];
    const data_format_argument argument = {'s', text, 0};
    format_data_text(formatted, sizeof formatted, get_network_message_string(recording_name_format),
                     &argument, 1);
    // The smaller of the two sizes is the limit, so the name fits both the caller's buffer and the
    // 32 characters set for a tag name.
    return reduce_to_file_name(name, formatted, size < tag_name_size ? size : tag_name_size);
}

// Names the film by the local time, creates its tag and copies the last recording into it. Every
// failure prints a warning and returns false with the save button still active, so the player can
// try again.
bool save_network_recording(dialog_record* dialog)
{
    const std::time_t now = std::time(nullptr);
    std::tm           local_time;
    char              name[32];
    if (!localtime_r(&now, &local_time) || !make_network_recording_name(&local_time, name, sizeof name)) {
        print_warning("The film of the game cannot be named");
        return false;
    }
    const int32_t film = create_local_tag(film_group, name, recording_version);
    if (film == -1) {
        print_warning("The film \"%s\" cannot be created", name);
        return false;
    }
    if (!copy_last_recording(get_tag_id(film))) {
        // An empty film would only be refused by the list.
        delete_local_tag(film);
        print_warning("The last recording cannot be copied into the film \"%s\"", name);
        return false;
    }
    // Turned off only after a successful copy, so the same game is not saved twice from this
    // dialog.
    set_dialog_control_active(dialog, post_game_save_button, false);
    return true;
}
