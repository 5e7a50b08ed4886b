/*
 * Applies the rules for the players of a network game while it is set up: who is ready, who is in
 * which team, and when the host may start. The rules work on the shared list in
 * network_globals.players, where a team is named by its captain's player id. Team changes are made
 * in that list and sent with publish_player; update_player_information stores records that arrive
 * and refreshes the setup dialog. At launch build_network_game_setup turns the list into the
 * game's own setup.
 */
#include "network/network_players.h"

#include "base/byte_swapping.h"
#include "base/errors.h"
#include "base/string_functions.h"
#include "interface/controls/list_control.h"
#include "interface/dialogs.h"
#include "interface/player_lists.h"
#include "network/game_packets.h"
#include "network/vosk_networking.h"
#include "online/metaserver_lobby.h"

#include <cstdio>
#include <cstring>

constexpr int16_t restricted_room_minimum_players = 4;
constexpr int16_t order_match_minimum_members = 3;

// The pointer leads into the shared list itself, so a write through it changes the live entry. It
// is null when the id is not listed.
static player_information* listed_player(int32_t player_id)
{
    const int16_t index = find_player_index(player_id);
    return index < 0 ? nullptr : &network_globals.players[index];
}

static int32_t local_player_id()
{
    return network_globals.session ? get_local_player_id(network_globals.session) : -1;
}

// A team has no id of its own: the value is the captain's player id, and -1 stands for no team.
// Returned by reference so that callers can assign it.
static int32_t& team_of(player_information* player)
{
    return player->captain_identifier;
}

static int32_t& ready_of(player_information* player)
{
    return player->status_values[player_ready_value];
}

static int32_t& team_closed_of(player_information* player)
{
    return player->status_values[player_team_closed_value];
}

static int16_t count_team_members(int32_t team)
{
    int16_t count = 0;
    for (int16_t i = 0; i < network_globals.player_count; i++)
        count += network_globals.players[i].captain_identifier == team;
    return count;
}

static bool names_end_within(const player_information* record)
{
    return std::memchr(record->appearance.name, '\0', sizeof record->appearance.name) &&
           std::memchr(record->appearance.team_name, '\0', sizeof record->appearance.team_name);
}

bool player_is_observer(const player_information* player)
{
    return (player->flags & player_flag_watcher) != 0;
}

int16_t find_player_index(int32_t player_id)
{
    for (int16_t i = 0; i < network_globals.player_count; i++)
        if (network_globals.players[i].player_identifier == player_id)
            return i;
    return -1;
}

void follow_start_button()
{
    if (network_globals.setup_dialog && local_player_id() == network_server_player_id)
        set_dialog_control_active(network_globals.setup_dialog, setup_start_button,
                                  all_players_ready());
}

void refill_setup_player_list()
{
    if (network_globals.setup_dialog)
        fill_player_list(network_globals.setup_dialog, setup_player_list, network_globals.players,
                         network_globals.player_count);
}

void update_player_information(int32_t player_id, const player_information* record,
                               int32_t length)
{
    const int16_t index = find_player_index(player_id);
    if (index < 0)
        return;
    // The length has to be tested first: the name check reads deep into the record and may do so
    // only when all of it arrived.
    if (length != static_cast<int32_t>(sizeof *record) || !names_end_within(record)) {
        print_warning("player information of player %d refused", player_id);
        return;
    }
    if (network_globals.network_state == net_Game_in_progress) {
        std::fprintf(stderr, "Got a player_information_packet in net_Game_in_progress..\n");
        return;
    }
    if (network_globals.network_state != network_state_gathering) {
        std::fprintf(stderr, "Got a player_information_packet in state %d..\n",
                     network_globals.network_state);
        return;
    }
    // The caller's id overrides the one in the record, so an update cannot change whose entry it
    // is. The host is marked ready whatever his record says.
    player_information stored = *record;
    stored.player_identifier = player_id;
    if (player_id == network_server_player_id)
        ready_of(&stored) = 1;
    dialog_record* dialog = network_globals.setup_dialog;
    // The local player's record arriving as not ready, as it can after clear_ready_flags, makes
    // the ready button usable again.
    if (dialog && player_id == local_player_id() && !ready_of(&stored))
        set_dialog_control_active(dialog, setup_ready_button, true);
    network_globals.players[index] = stored;
    refill_setup_player_list();
    follow_start_button();
}

void fill_player_list(dialog_record* dialog, int16_t control, const player_information* records,
                      int16_t count)
{
    if (!dialog || count < 0 || count > maximum_net_players)
        return;
    // Sorting and colouring work on a copy, so the caller's records keep their order and colours.
    // The range check above keeps the copy within this array.
    player_information sorted[maximum_net_players];
    std::memcpy(sorted, records, count * sizeof *records);
    sort_players_by_team(sorted, count, false);
    assign_team_colors(sorted, count);
    for (int16_t i = 0; i < count; i++) {
        // Entries are found by player id, not by position, so a player already shown is updated
        // and not added twice.
        const int32_t id = sorted[i].player_identifier;
        if (player_list_contains(dialog, control, id))
            update_player_list_entry(dialog, control, &sorted[i], id);
        else
            add_player_list_entry(dialog, control, &sorted[i], id, 0, true);
    }
    invalidate_dialog_control(dialog, 2);
}

static player_publisher publisher_for_testing = nullptr;

void set_player_publisher_for_testing(player_publisher publisher)
{
    publisher_for_testing = publisher;
}

// Picks one route for the record: the test publisher when one is set, a packet to every player in
// the ten launch, and otherwise the session's player data. Without a test publisher or a session
// nothing is sent.
void publish_player(const player_information* player)
{
    if (publisher_for_testing) {
        publisher_for_testing(player);
        return;
    }
    if (!network_globals.session)
        return;
    const auto id = static_cast<int16_t>(player->player_identifier);
    if (network_globals.launch_kind == ten_launch_kind) {
        send_player_information(net_every_player_id, id, player);
        return;
    }
    // Swapped in a copy, because player can point into the shared list, which must stay in machine
    // order.
    player_information stored = *player;
    byte_swap_player_information(&stored);
    send_player_data(network_globals.session, id, &stored);
}

static void set_local_ready_flag(int32_t ready)
{
    player_information* local = listed_player(local_player_id());
    if (!local)
        return;
    ready_of(local) = ready;
    publish_player(local);
}

void set_local_ready()
{
    set_local_ready_flag(1);
}

void clear_local_ready()
{
    set_local_ready_flag(0);
}

void clear_ready_flags()
{
    for (int16_t i = 0; i < network_globals.player_count; i++) {
        ready_of(&network_globals.players[i]) = 0;
        publish_player(&network_globals.players[i]);
    }
}

bool all_players_ready()
{
    for (int16_t i = 0; i < network_globals.player_count; i++)
        if (!network_globals.players[i].status_values[player_ready_value])
            return false;
    return network_game_can_start();
}

// Checks that enough players remain without the observer and his team. Outside a restricted room,
// and in the post-game dialog, the minimum is 0 and the answer is true. In a restricted room, five
// players with an observer in a team of two count as 5 - 2 = 3, below the minimum of 4. The loop
// stops at the first observer.
bool network_game_can_start()
{
    const int16_t minimum =
        in_restricted_room() && network_globals.setup_dialog_identifier != post_game_dialog_identifier
            ? restricted_room_minimum_players
            : 0;
    int16_t counted = network_globals.player_count;
    for (int16_t i = 0; i < network_globals.player_count; i++) {
        const player_information& observer = network_globals.players[i];
        if (!player_is_observer(&observer))
            continue;
        // The observer's team watches with him.
        if (observer.captain_identifier == -1)
            counted = static_cast<int16_t>(network_globals.player_count - 1);
        else
            counted = static_cast<int16_t>(network_globals.player_count -
                                           count_team_members(observer.captain_identifier));
        break;
    }
    return counted >= minimum;
}

// The team is passed by value, which matters when a caller hands in team_of(captain): that field
// is reset during the loop while the comparison still needs the old id.
void dissolve_team(int32_t team)
{
    for (int16_t i = 0; i < network_globals.player_count; i++) {
        player_information* member = &network_globals.players[i];
        if (team_of(member) != team)
            continue;
        team_of(member) = -1;
        team_closed_of(member) = 0;
        publish_player(member);
    }
}

// Whether taking the player out of his team ends the team.
static bool leaving_dissolves_team(const player_information* player)
{
    const int32_t team = player->captain_identifier;
    // The team ends when its captain leaves or when only one member would remain. In team 3 with
    // players 3 and 5, it ends if 5 leaves; with 3, 5 and 6 it goes on, unless 3 himself leaves.
    return team == player->player_identifier || count_team_members(team) == 2;
}

// Puts a player into the team named by a captain's id, or takes him out of his team with -1. A
// named player without a team founds one: when 4 joins 2, player 2 is first given team 2 and
// published, then player 4. If 2 already belongs to team 7 the request is ignored, because only a
// captain can be joined.
void set_player_team(int32_t player_id, int32_t team)
{
    player_information* player = listed_player(player_id);
    if (!player)
        return;
    if (team == -1) {
        if (team_of(player) == -1)
            return;
        if (leaving_dissolves_team(player)) {
            dissolve_team(team_of(player));
        } else {
            team_of(player) = -1;
            publish_player(player);
        }
        return;
    }
    player_information* captain = listed_player(team);
    if (!captain || team_closed_of(captain))
        return;
    if (team_of(captain) == -1) {
        team_of(captain) = team;
        publish_player(captain);
    } else if (team_of(captain) != team) {
        return;
    }
    if (captain == player)
        return;
    team_of(player) = team;
    publish_player(player);
}

// Must run while the departed player is still listed, since his team is read from there. The
// remaining members lose their ready flag, except the local player; the departed player's own
// record is neither changed nor published.
void release_departed_player_team(int32_t player_id)
{
    const player_information* departed = listed_player(player_id);
    if (!departed || departed->captain_identifier == -1)
        return;
    const int32_t team = departed->captain_identifier;
    // Decided once before the loop, because resetting members would change the count it rests on.
    const bool    dissolves = leaving_dissolves_team(departed);
    for (int16_t i = 0; i < network_globals.player_count; i++) {
        player_information* member = &network_globals.players[i];
        if (member == departed || team_of(member) != team)
            continue;
        if (member->player_identifier != local_player_id())
            ready_of(member) = 0;
        if (dissolves) {
            team_of(member) = -1;
            team_closed_of(member) = 0;
        }
        publish_player(member);
    }
}

// Clears the ready flags of the player's team in this list, except the local player's, and does
// not publish them; then the session drops the player. Without a session nothing changes.
void remove_player(int32_t player_id)
{
    const player_information* removed = listed_player(player_id);
    if (!removed || !network_globals.session)
        return;
    const int32_t team = removed->captain_identifier;
    for (int16_t i = 0; team != -1 && i < network_globals.player_count; i++) {
        player_information* member = &network_globals.players[i];
        if (team_of(member) == team && member->player_identifier != local_player_id())
            ready_of(member) = 0;
    }
    drop_net_player(network_globals.session, static_cast<int16_t>(player_id));
}

void toggle_team_closed()
{
    player_information* local = listed_player(local_player_id());
    if (!local)
        return;
    team_closed_of(local) = !team_closed_of(local);
    publish_player(local);
}

void remove_team_member(int32_t player_id)
{
    player_information* local = listed_player(local_player_id());
    player_information* member = listed_player(player_id);
    // Two players without a team both hold -1 and would compare as equal, so -1 is ruled out
    // first.
    if (!local || !member || team_of(local) == -1 || team_of(member) != team_of(local))
        return;
    if (leaving_dissolves_team(member))
        dissolve_team(team_of(member));
    team_of(member) = -1;
    publish_player(member);
    if (network_globals.setup_dialog)
        set_dialog_control_active(network_globals.setup_dialog, setup_remove_member_button, false);
}

// Only sends a request and leaves the player list alone. A player in a team asks to leave it with
// -1; otherwise he names the selected player as the captain to join.
void request_team_change()
{
    const player_information* local = listed_player(local_player_id());
    dialog_record*            dialog = network_globals.setup_dialog;
    if (!local || !dialog)
        return;
    if (local->captain_identifier != -1) {
        send_configuration_request(team_request_verb, -1);
    } else if (get_list_selection(dialog, setup_player_list) != -1) {
        // The host's id is 0, which the selected id also gives for none.
        send_configuration_request(team_request_verb,
                                   get_selected_player_id(dialog, setup_player_list));
    }
    deselect_list(dialog, setup_player_list);
}

// Sets the flag when the players form two or more teams, each with at least three members who
// share one login_value other than 0. Two teams of three with values 5 and 7 match; a member with
// 0, or a player without a team, clears the flag. The values of different teams are not compared.
void update_order_match_flag()
{
    int32_t teams[maximum_net_players];
    int16_t members[maximum_net_players] = {};
    int16_t orders[maximum_net_players] = {};
    bool    qualifies[maximum_net_players] = {};
    int16_t group_count = 0;
    for (int16_t i = 0; i < network_globals.player_count; i++) {
        const player_information& player = network_globals.players[i];
        int16_t group = 0;
        while (group < group_count && teams[group] != player.captain_identifier)
            group++;
        if (group == group_count) {
            teams[group] = player.captain_identifier;
            orders[group] = player.login_value;
            qualifies[group] = player.captain_identifier != -1;
            group_count++;
        }
        members[group]++;
        if (player.login_value == 0 || player.login_value != orders[group])
            qualifies[group] = false;
    }
    bool match = group_count >= 2;
    for (int16_t group = 0; group < group_count; group++)
        match = match && qualifies[group] && members[group] >= order_match_minimum_members;
    uint32_t& flags = network_globals.host_description.parameters.game_flags;
    flags = match ? flags | network_game_flag_order_match : flags & ~network_game_flag_order_match;
}

// Judges a record that one player wants to store for another or for himself. The host may change
// anything, a player his own record except its id and team, and a captain may release a member.
// The data must hold a whole record in swapped byte order; for a player's own record it is
// overwritten with the corrected one, so the caller must pass on what it holds afterwards.
bool check_player_data_change(int16_t sender, int16_t player_id, void* data)
{
    if (sender == network_server_player_id)
        return true;
    const player_information* stored = listed_player(player_id);
    if (!stored) {
        print_warning("player data about player %d, not listed; refused", player_id);
        return false;
    }
    player_information record;
    std::memcpy(&record, data, sizeof record);
    byte_swap_player_information(&record);
    if (!names_end_within(&record)) {
        print_warning("player data of player %d with unterminated names; refused", player_id);
        return false;
    }
    if (player_id == sender) {
        // Team changes go through the host's team request.
        record.captain_identifier = stored->captain_identifier;
        record.player_identifier = player_id;
        byte_swap_player_information(&record);
        std::memcpy(data, &record, sizeof record);
        return true;
    }
    // A captain takes a member out of his team: nothing else may change.
    player_information expected = *stored;
    // Builds the one record allowed here and compares all of its bytes. Captain 2 may send member
    // 5 with team -1 and closed 0; if the ready value differs as well, the change is refused.
    expected.captain_identifier = -1;
    expected.status_values[player_team_closed_value] = 0;
    if (stored->captain_identifier == sender &&
        std::memcmp(&expected, &record, sizeof record) == 0)
        return true;
    print_warning("player %d may not change the record of player %d; refused", sender, player_id);
    return false;
}

void build_network_game_setup(game_setup* setup)
{
    const network_game_description& description = network_globals.description;
    std::memset(setup, 0, sizeof *setup);
    setup->parameters = description.parameters;
    int16_t count = network_globals.session ? get_net_player_count(network_globals.session)
                                            : network_globals.player_count;
    if (count < 0 || count > network_globals.player_count)
        count = network_globals.player_count;
    network_globals.player_count = count;
    const bool cooperative = (setup->parameters.game_flags & network_game_flag_cooperative) != 0;
    // Cooperative play puts the players in one team: the last one found in the list, or the first
    // player's id when nobody has a team. Captains -1, 4 and 6 give 6.
    int32_t    common_team = count > 0 ? network_globals.players[0].player_identifier : -1;
    if (cooperative) {
        for (int16_t i = 0; i < count; i++) {
            const int32_t team = network_globals.players[i].captain_identifier;
            if (team != -1 && team != common_team)
                common_team = team;
        }
        setup->parameters.team_limit = -1;
        setup->parameters.time_limit = 0;
    }
    player_information sorted[maximum_net_players];
    std::memcpy(sorted, network_globals.players, count * sizeof *sorted);
    sort_players_by_team(sorted, count, true);
    setup->player_count = count;
    // Sorting moves players, so the local index is looked up by id in the new order; it stays -1
    // if no id matches.
    setup->local_player = -1;
    for (int16_t i = 0; i < count; i++) {
        player_information& player = setup->players[i];
        player = sorted[i];
        player.team = static_cast<int16_t>(cooperative ? 0 : -1);
        if (cooperative)
            player.captain_identifier = common_team;
        player.computer_controlled = 0;
        if (player.player_identifier == local_player_id())
            setup->local_player = i;
    }
    if (metaserver_connected()) {
        // A limit of -1 is passed on as it is. A limit of 18000 with a planning time of 1800 gives
        // 19800 / 30 = 660. Cooperative games had their limit set to 0 above, so their planning
        // time alone counts.
        const int32_t time = setup->parameters.time_limit == -1
                                 ? -1
                                 : (setup->parameters.time_limit + setup->parameters.planning_time) /
                                       30;
        send_game_start_to_metaserver(network_globals.online_game_identifier, setup->players,
                                      count, time);
        // Sent before the computer players are added, so the count covers the network players
        // alone.
        network_globals.description.player_count = static_cast<uint8_t>(count);
        send_game_to_metaserver(metaserver_game_update, &network_globals.description,
                                0x1);
    }
    if (!cooperative)
        return;
    setup->parameters.game_flags |= network_game_flag_computer_players;
    struct computer_player
    {
        const char* name;
        int16_t     side;
        rgb_color   primary;
        rgb_color   secondary;
    };
    static const computer_player computer_players[] = {
        {"Dark", 1, {0, 0, 65535, 0}, {0, 65535, 65535, 0}},
        {"Neutral", 2, {16384, 0, 0, 0}, {16384, 0, 0, 0}}};
    for (const computer_player& computer : computer_players) {
        // The computer players follow the network players, on sides 1 and 2 where those are on 0.
        // After three network players they take entries 3 and 4, if the limit leaves room, and the
        // count becomes 5.
        if (setup->player_count >= maximum_players_per_game)
            break;
        player_information& player = setup->players[setup->player_count++];
        std::memset(&player, 0, sizeof player);
        player.team = computer.side;
        player.computer_controlled = 1;
        player.captain_identifier = -1;
        // No network player stands behind this entry, and 0 would be the host's id.
        player.player_identifier = -1;
        player.status_values[player_online_user_value] = -1;
        copy_string(player.appearance.name, computer.name, sizeof player.appearance.name);
        player.appearance.primary_color = computer.primary;
        player.appearance.secondary_color = computer.secondary;
    }
}
