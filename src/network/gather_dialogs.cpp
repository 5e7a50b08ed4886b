#include "network/gather_dialogs.h"

#include <cstring>

#include "base/errors.h"
#include "base/files.h"
#include "base/stand_ins.h"
#include "base/string_functions.h"
#include "game/recording.h"
#include "game/recording_dialogs.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/player_lists.h"
#include "network/game_packets.h"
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

player_information* listed(int32_t player_id)
{
    const int16_t index = find_player_index(player_id);
    return index < 0 ? nullptr : &network_globals.players[index];
}

player_information* local_record()
{
    return network_globals.session ? listed(get_local_player_id(network_globals.session)) : nullptr;
}

// The selected row of the player list when it is a player's (not a team
// row), else -1; with a player, his id.
int16_t selected_player_row(dialog_record* dialog, int32_t* player_id)
{
    const int16_t row = get_list_selection(dialog, setup_player_list);
    if (row == -1 || player_list_row_is_team(dialog, setup_player_list, row, nullptr))
        return -1;
    *player_id = get_player_list_entry(dialog, setup_player_list, row);
    return row;
}

} // namespace

bool gather_network_game(game_setup*, network_game_description*, bool)
{
    announce_stand_in_call("gather_dialogs", "gather_network_game");
    return false;
}

bool run_network_game_end_dialog(network_game_description*, bool)
{
    announce_stand_in_call("gather_dialogs", "run_network_game_end_dialog");
    return false;
}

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
        enabled = member && member->captain_identifier == local->player_identifier;
    }
    set_dialog_control_active(dialog, setup_remove_member_button, enabled);
}

void update_team_closed_button(dialog_record* dialog)
{
    const player_information* local = local_record();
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
    get_edit_text(dialog, gather_chat_edit, text, sizeof text);
    if (local && text[0]) {
        chat_sender_block sender = {};
        std::memcpy(sender.name, local->appearance.name, sizeof sender.name);
        sender.name[sizeof sender.name - 1] = 0;
        sender.color = local->appearance.primary_color;
        const int16_t row = get_list_selection(dialog, setup_player_list);
        int16_t       captain = 0;
        if (row == -1) {
            send_chat(&sender, chat_to_everybody, 0, text);
        } else if (player_list_row_is_team(dialog, setup_player_list, row, &captain)) {
            send_chat(&sender, chat_to_team, captain, text);
        } else {
            send_chat(&sender, chat_to_player,
                      static_cast<int16_t>(get_player_list_entry(dialog, setup_player_list, row)),
                      text);
            if (!player_list_keeps_selection(dialog, setup_player_list)) {
                deselect_list(dialog, setup_player_list);
                update_remove_player_button(dialog);
                update_member_button(dialog);
                update_team_button(dialog);
            }
        }
    }
    set_edit_text(dialog, gather_chat_edit, "");
    set_dialog_control_active(dialog, gather_send_button, false);
}

bool make_network_recording_name(const std::tm* local_time, char* name, int32_t size)
{
    // The standard date text without the weekday and the line end; colons
    // have no place in a file name.
    char date[64];
    if (!asctime_r(local_time, date) || std::strlen(date) < 5)
        return false;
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
    return reduce_to_file_name(name, formatted, size < tag_name_size ? size : tag_name_size);
}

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
    set_dialog_control_active(dialog, post_game_save_button, false);
    return true;
}
