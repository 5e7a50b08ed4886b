/*
 * Turns the events of the online service into changes of the lobby's state, its room table and the
 * lists of its dialog. handle_metaserver_event is the way in: an event either sets the state
 * directly or goes to a function that decodes the packet and edits a list. A room list fills the
 * table, and join_metaserver_room then tries its rooms until one accepts the login. The state, the
 * table and the dialog pointer are shared by the whole file; events that need the dialog are
 * dropped while the pointer is null. Outgoing game messages are built at the end, and
 * disconnecting frees the table.
 */
#include "online/metaserver_lobby.h"

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "game/game_results.h"
#include "game/players.h"
#include "interface/controls/list_control.h"
#include "interface/dialogs.h"
#include "interface/entry_points.h"
#include "interface/network_game_lists.h"
#include "interface/player_lists.h"
#include "interface/room_chooser.h"
#include "network/network_game_description.h"
#include "network/vosk_networking.h"
#include "online/lobby_chat.h"
#include "online/lobby_sub_dialogs.h"
#include "online/metaserver_client.h"
#include "online/metaserver_data.h"
#include "online/update_client.h"
#include "tags/tag_file_opening.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Sent both inside the description and beside it in the create and update messages, so the two
// agree.
constexpr uint16_t hosted_game_port = 3453;

// 16 bytes, as the table has always held them.
struct room_entry
{
    int32_t  address;
    uint16_t port;
    int16_t  number;
    int16_t  second_count;
    int16_t  kind;
    uint8_t  zero[4];
};
static_assert(sizeof(room_entry) == 16);

// The service's room id is the index into slots. The array and each room in it are separate blocks
// owned by this table; a null slot means no such room.
struct room_table
{
    room_entry** slots; // room_table_size, each null or a room
    bool         changed;
    int16_t      login_level;
};

room_table               rooms = {};
metaserver_lobby_context lobby = {metaserver_state_not_logged_in, nullptr, nullptr, nullptr, 0, -1,
                                  -1, false};
// The 'medi' dialog: the lists the events change are its own, whatever
// sub-dialog runs over it.
dialog_record* lobby_dialog = nullptr;
// Set when the service has sent the player's own data, and kept until
// clear_own_metaserver_data_arrived is called.
bool           own_data_arrived = false;
metaserver_update_values update = {};
bool                     restricted_room = false;
// Set while join_metaserver_room tries rooms: a refusal met inside its room
// login is its to handle.
bool joining = false;

// Also false while the table is not allocated, so callers need no null check of their own.
bool valid_slot(int16_t slot)
{
    return rooms.slots && slot >= 0 && slot < room_table_size;
}

// Enters a room from the slot on, forward, as the lobby does after losing one.
void enter_another_room(int16_t slot)
{
    // Without this, an event met during a room login would start a second walk through the table
    // inside the first and delete rooms under it.
    if (joining)
        return;
    // The lost room goes first, so the join finds its slot empty and moves on. With rooms 1 and 5
    // left after losing 3, it tries 5 and then 1.
    delete_room(slot);
    const int16_t entered = join_metaserver_room(lobby.dialog, 2, slot, true);
    if (entered < 0)
        lobby.state = metaserver_state_no_room;
}

void refresh_room_chooser(dialog_record* dialog);

void take_room_list(const void* packet)
{
    // Empties the table, so the packet replaces the rooms held before instead of adding to them.
    initialize_room_table();
    metaserver_room_list_entry entry;
    for (int32_t n = 0; get_room_list_item(packet, n, &entry); n++)
        add_room(entry.room_id, entry.room_number, entry.second_count,
                 static_cast<uint32_t>(entry.address), entry.port, entry.kind);
    // While connecting, the room list is the cue to log in, starting from the room last entered or
    // from slot 0 when there is none. In other states a new list only refreshes the chooser.
    if (lobby.state == metaserver_state_connecting) {
        if (join_metaserver_room(lobby.dialog, 2, lobby.current_room < 0 ? 0 : lobby.current_room,
                                 true) < 0)
            lobby.state = metaserver_state_no_room;
    } else if (lobby_dialog) {
        refresh_room_chooser(lobby_dialog);
    }
}

void take_own_data(const void* packet)
{
    metaserver_player_entry entry;
    int16_t                 length;
    const uint8_t*          data;
    if (!get_own_player_data(packet, &entry, &length, &data) || !lobby.player)
        return;
    // Decoded into a local, so a bad block leaves the appearance the player already has. The badge
    // and the id below are taken from the entry in either case.
    player_appearance appearance;
    int16_t           state;
    if (decode_metaserver_player_data(data, length, &appearance, &state))
        lobby.player->appearance = appearance;
    lobby.own_icon_value = (entry.flags & 4) ? 800 : entry.value;
    // Has to follow the assignment of the appearance, which would overwrite it with the single
    // byte the block carries.
    lobby.player->appearance.badge_frame = lobby.own_icon_value;
    // The player id lies at +24 of the record, as the service gives it.
    lobby.player->status_values[2] = entry.player_id;
    own_data_arrived = true;
}

void take_order_members(const uint8_t* packet, int32_t length)
{
    int32_t count;
    std::memcpy(&count, packet + 8, sizeof(count));
    // The count in the packet is held to the whole members that its bytes can contain and to the
    // array's size; a negative one becomes 0. A packet of 12 bytes has room for none, so the order
    // is set empty.
    const int32_t room = (length - 12) / static_cast<int32_t>(sizeof(metaserver_order_member));
    count = std::max(0, std::min({count, room, int32_t{maximum_order_members}}));
    metaserver_order_member members[maximum_order_members];
    std::memcpy(members, packet + 12, sizeof(metaserver_order_member) * count);
    set_order_members(static_cast<int16_t>(count), members);
}

void refresh_room_chooser(dialog_record* dialog)
{
    // The counts are read from the lists' rows, so this has to run after the lists have been
    // changed.
    set_room_chooser_current(dialog, lobby_room_chooser, lobby.current_room,
                             count_list_items(dialog, lobby_player_list),
                             count_list_items(dialog, lobby_game_list));
}

// Events 8 to 10 ask; nothing is remembered or launched on this platform,
// and the state that would end the program only leaves the lobby.
void ask_service_question(int16_t event, const void* data, int32_t length)
{
    // At most 255 bytes are copied into the zeroed array, so the text ends in a NUL even if the
    // data does not.
    char text[256] = "";
    if (data && length > 0)
        std::memcpy(text, data,
                    static_cast<size_t>(std::min<int32_t>(length, int32_t{sizeof(text) - 1})));
    const bool accepted = run_metaserver_question_dialog(text);
    // For events 9 and 10 the question is shown but the answer changes nothing.
    if (event == 8)
        lobby.state = accepted ? metaserver_state_launch : metaserver_state_cancelled;
}

void show_chat_record(dialog_record* dialog, const void* data, int32_t length)
{
    if (!data || length < static_cast<int32_t>(sizeof(lobby_chat_message_head)))
        return;
    // The swap works in place and the received data is const, so it is done on an aligned copy,
    // cut to the size of the buffer.
    alignas(4) uint8_t record[maximum_metaserver_packet_length];
    const int32_t      size = std::min(length, maximum_metaserver_packet_length);
    std::memcpy(record, data, static_cast<size_t>(size));
    if (!byte_swap_chat_message(record, size, false))
        return;
    lobby_chat_message_head head;
    std::memcpy(&head, record, sizeof(head));
    if (head.type != 0)
        return;
    // Rows are keyed by the user id; the record names the sender by his id
    // in the room. A sender the list does not hold is shown without a name.
    player_list_row sender = {};
    // Team rows are passed over before the ids are compared, since only player rows can be the
    // sender.
    for (int16_t row = 0; row < count_list_items(dialog, lobby_player_list); row++) {
        player_list_row listed;
        if (get_list_item(dialog, lobby_player_list, row, &listed, sizeof(listed)) ==
                sizeof(listed) &&
            !(listed.row_flags & player_row_team) &&
            listed.player.player_identifier == head.sender_id) {
            sender = listed;
            break;
        }
    }
    // Lines from a marked player are not shown. A sender missing from the list has zero flags and
    // so gets past this test.
    if (sender.row_flags & player_row_marked)
        return;
    const rgb_color color = {static_cast<uint16_t>(head.color[0]),
                             static_cast<uint16_t>(head.color[1]),
                             static_cast<uint16_t>(head.color[2]), 0};
    // The low bit of the private flag picks the kind of line, 0 or 1.
    add_chat_line(dialog, lobby_chat_log, static_cast<int16_t>(head.private_flag & 1),
                  sender.player.appearance.name, &color, get_chat_text(record));
}

// The record the player lists show for an entry of the service.
player_information make_listed_player(const metaserver_player_entry& entry, const uint8_t* data,
                                      int16_t length, int16_t* state)
{
    player_information player = {};
    // -1 stands for no team here, as it does for no captain below; the zeroed record would name
    // team 0.
    player.team = -1;
    if (entry.flags & 1)
        player.flags |= 2;
    player.login_value = entry.list_value;
    player.captain_identifier = -1;
    // The id is kept twice: here show_chat_record matches a sender by it, and in status_values[2]
    // send_game_start_to_metaserver looks for it.
    player.player_identifier = entry.player_id;
    player.status_values[2] = entry.player_id;
    *state = 0;
    // An unreadable block still gives a row, with an empty appearance and the state 0 set above.
    if (!decode_metaserver_player_data(data, length, &player.appearance, state))
        player.appearance = {};
    // The same rule as for the player's own data: flag 4 means 800, otherwise the entry's value
    // counts. The block cannot supply it, as 800 would come back from it as 32.
    player.appearance.badge_frame = (entry.flags & 4) ? int16_t{800} : entry.value;
    return player;
}

void take_player_list(dialog_record* dialog, const void* packet)
{
    // Remembered by id and not by row, because adding and removing entries can shift the rows. 0
    // means nothing was selected.
    const int32_t selected = get_selected_player_id(dialog, lobby_player_list);
    metaserver_player_entry entry;
    int16_t                 length;
    const uint8_t*          data;
    for (int32_t n = 0; get_player_list_item(packet, n, &entry, &length, &data); n++) {
        int16_t                  state;
        const player_information player = make_listed_player(entry, data, length, &state);
        // Verb 1 takes the player out; other verbs put him in with his current data. Rows go by
        // second_id, while the test for the own entry below uses player_id.
        if (entry.verb == 1)
            remove_player_list_entry(dialog, lobby_player_list, entry.second_id);
        else
            add_player_list_entry(dialog, lobby_player_list, &player, entry.second_id, 0,
                                  state == 0);
        // The service may change the player's own badge through the list too, so the lobby's
        // copies follow it.
        if (entry.player_id == lobby.room_player_id && lobby.player) {
            lobby.own_icon_value = player.appearance.badge_frame;
            lobby.player->appearance.badge_frame = lobby.own_icon_value;
        }
    }
    // The selected player may have been removed by this very packet.
    if (selected != 0 && player_list_contains(dialog, lobby_player_list, selected))
        select_player_list_entry(dialog, lobby_player_list, selected);
    refresh_room_chooser(dialog);
}

// The listed row of the game id, -1 when none.
int16_t find_listed_game(dialog_record* dialog, int16_t control, int32_t game_id,
                         network_game_description* game)
{
    // Each row is read into game on the way, so its contents mean something only when the result
    // is not -1.
    for (int16_t row = 0; row < count_list_items(dialog, control); row++)
        if (get_list_item(dialog, control, row, game, sizeof(*game)) == sizeof(*game) &&
            game_arrival(game) == game_id)
            return row;
    return -1;
}

// The peer list and the ordinary game list have their own sets of functions; the control decides
// which set is used, here and in the two functions below.
void add_listed_game(dialog_record* dialog, int16_t control, const network_game_description* game)
{
    if (control == lobby_peer_game_list)
        add_peer_list_entry(dialog, control, game);
    else
        add_game_list_entry(dialog, control, game);
}

void update_listed_game(dialog_record* dialog, int16_t control,
                        const network_game_description* game)
{
    if (control == lobby_peer_game_list)
        update_peer_list_entry(dialog, control, game);
    else
        update_game_list_entry(dialog, control, game);
}

void remove_listed_game(dialog_record* dialog, int16_t control, int32_t game_id)
{
    // The service names a game by id but the lists remove by host address, so the row is looked up
    // first. A game that is not listed is ignored.
    network_game_description listed;
    if (find_listed_game(dialog, control, game_id, &listed) < 0)
        return;
    if (control == lobby_peer_game_list)
        remove_peer_list_entry(dialog, control, listed.host_address);
    else
        remove_game_list_entry(dialog, control, listed.host_address);
}

// The result tells whether the packet has an nth item, decoded whether its blob could be read.
// They are separate because a bad blob must not end the caller's loop, and a removal needs only
// the entry.
bool read_listed_game(const void* packet, int32_t n, metaserver_game_entry* entry,
                      network_game_description* game, bool* decoded)
{
    int16_t        length;
    const uint8_t* blob;
    if (!get_game_list_item(packet, n, entry, &length, &blob))
        return false;
    *game = {};
    *decoded = decode_game_list_entry(entry, blob, length, game);
    if (*decoded)
        prepare_listed_game(game);
    return true;
}

// Event 18 applies each item's verb; event 25 replaces the peer list.
void take_game_list(dialog_record* dialog, const void* packet, bool whole)
{
    const int16_t            control = whole ? lobby_peer_game_list : lobby_game_list;
    network_game_description selected;
    // selected is filled only when something was selected, and is read again only under this flag.
    const bool               had_selection =
        control == lobby_peer_game_list
                          ? get_selected_peer_list_entry(dialog, control, &selected)
                          : get_selected_game_list_entry(dialog, control, &selected);
    metaserver_game_entry    entry;
    network_game_description game;
    bool                     decoded;
    if (whole) {
        // The ids are collected before any row is touched; a listed game whose id is not among
        // them has gone and is removed.
        std::vector<int32_t> ids;
        int16_t              length;
        const uint8_t*       blob;
        for (int32_t n = 0; get_game_list_item(packet, n, &entry, &length, &blob); n++)
            ids.push_back(entry.game_id);
        network_game_description listed;
        // Walks from the last row up, because a removal shifts the rows behind it. After removing
        // row 2 of 4, the old row 3 takes its place but has already been checked.
        for (int16_t row = count_list_items(dialog, control) - 1; row >= 0; row--)
            if (get_list_item(dialog, control, row, &listed, sizeof(listed)) == sizeof(listed) &&
                std::find(ids.begin(), ids.end(), game_arrival(&listed)) == ids.end())
                remove_peer_list_entry(dialog, control, listed.host_address);
    }
    for (int32_t n = 0; read_listed_game(packet, n, &entry, &game, &decoded); n++) {
        network_game_description listed;
        const bool listed_now = find_listed_game(dialog, control, entry.game_id, &listed) >= 0;
        // Removal is tested before decoded, as it needs only the id. For the ordinary list, verb 0
        // adds a game not yet listed and verb 2 updates a listed one; verb 2 for an unlisted game
        // does nothing. For a whole list the verbs are ignored and being listed decides.
        if (!whole && entry.verb == 1)
            remove_listed_game(dialog, control, entry.game_id);
        else if (!decoded)
            continue;
        else if (listed_now && (whole || entry.verb == 2))
            update_listed_game(dialog, control, &game);
        else if (!listed_now && (whole || entry.verb == 0))
            add_listed_game(dialog, control, &game);
    }
    // Selected again by host address, since the row number may have changed.
    if (had_selection) {
        if (control == lobby_peer_game_list)
            select_peer_list_entry(dialog, control, selected.host_address);
        else
            select_game_list_entry(dialog, control, selected.host_address);
    }
    // The chooser counts rows of the ordinary game list, which a whole list does not touch.
    if (!whole)
        refresh_room_chooser(dialog);
}

// The buddies (event 27) and the order (event 28): rows keyed by the
// player's id, each keeping the room he is in.
void take_room_player_list(dialog_record* dialog, const void* packet, bool buddies)
{
    const int16_t           control = buddies ? lobby_buddy_list : lobby_order_list;
    int32_t                 room;
    metaserver_player_entry entry;
    int16_t                 length;
    const uint8_t*          data;
    // First pass: rows whose player is no longer in the packet are removed, from the last row up
    // so that the shifting does not skip one.
    for (int16_t row = count_list_items(dialog, control) - 1; row >= 0; row--) {
        const int32_t id = get_player_list_entry(dialog, control, row);
        bool          kept = false;
        for (int32_t n = 0;
             !kept && get_room_player_list_item(packet, n, &room, &entry, &length, &data); n++)
            kept = entry.second_id == id;
        // The buddy table has the last word: a player whose status is 0 leaves the list even if
        // the packet still names him.
        if (buddies && kept)
            kept = get_buddy_status(id) != 0;
        if (!kept)
            remove_player_list_entry(dialog, control, id);
    }
    // These members come from the earlier order event, which stores them before the list is
    // requested.
    int16_t                        member_count = 0;
    const metaserver_order_member* members = get_order_members(&member_count);
    for (int32_t n = 0; get_room_player_list_item(packet, n, &room, &entry, &length, &data); n++) {
        const int16_t status = get_buddy_status(entry.second_id);
        if (buddies && status == 0)
            continue;
        int16_t                  state;
        const player_information player = make_listed_player(entry, data, length, &state);
        add_player_list_entry(dialog, control, &player, entry.second_id, room, true);
        // A buddy is marked by status 2, a member of the order by a state other than 0 in the
        // member table. The loop below does not run for buddies.
        bool marked = buddies && status == 2;
        for (int16_t m = 0; !buddies && m < member_count; m++)
            marked = marked || (members[m].player_id == entry.second_id && members[m].state != 0);
        mark_player_list_entry(dialog, control, entry.second_id, marked);
    }
}

} // namespace

metaserver_lobby_context* get_metaserver_lobby_context()
{
    return &lobby;
}

metaserver_update_values* get_metaserver_update_values()
{
    return &update;
}

// With null here, the events that change lists, show chat or ask questions are dropped.
void set_metaserver_lobby_dialog(dialog_record* dialog)
{
    lobby_dialog = dialog;
}

dialog_record* get_metaserver_lobby_dialog()
{
    return lobby_dialog;
}

bool own_metaserver_data_arrived()
{
    return own_data_arrived;
}

void clear_own_metaserver_data_arrived()
{
    own_data_arrived = false;
}

// Called once for a freshly decoded description, since applying the same XORs a second time would
// cancel them.
void prepare_listed_game(network_game_description* game)
{
    const int32_t game_version = get_game_network_version(game);
    const int32_t own_version = get_network_version();
    // The signature of an older game is carried forward to this version: its own version term is
    // XORed out, this one's in, and the checksum of each patch between is added. From version 3 to
    // 5 that is XOR 1, XOR 3 and the checksums of patches 4 and 5. A newer game's signature is
    // compared as it came.
    if (game_version < own_version) {
        game->data_signature ^= static_cast<uint32_t>(game_version - 2);
        game->data_signature ^= static_cast<uint32_t>(own_version - 2);
        for (int32_t patch = game_version + 1; patch <= own_version; patch++)
            game->data_signature ^= get_patch_checksum(static_cast<int16_t>(patch));
    }
    char    name[64];
    int16_t rows[maximum_required_plugins];
    int32_t count = 0;
    // The map must be known here, the required plugins must decode and the signature must match
    // the loaded tags. The last test needs the adjustment above to have been made.
    const bool playable =
        get_entry_point_name(game->parameters.map, name, sizeof(name)) &&
        decode_required_plugins(rows, &count, game->parameters.required_plugin_list,
                                sizeof(game->parameters.required_plugin_list), nullptr, 0) &&
        game->data_signature == get_tag_data_signature();
    if (playable)
        game->flags &= static_cast<uint16_t>(~game_row_unavailable);
    else
        game->flags |= game_row_unavailable;
}

// Allocates the array on the first call and empties it on later ones. If the allocation fails,
// slots stays null and valid_slot refuses each slot.
void initialize_room_table()
{
    if (!rooms.slots) {
        rooms.slots =
            static_cast<room_entry**>(allocate_block(sizeof(room_entry*) * room_table_size));
        if (!rooms.slots)
            return;
        // The loop below reads the slots through delete_room, so they must be null before it runs.
        std::memset(rooms.slots, 0, sizeof(room_entry*) * room_table_size);
    }
    for (int16_t slot = 0; slot < room_table_size; slot++)
        delete_room(slot);
}

void dispose_room_table()
{
    if (!rooms.slots)
        return;
    // The rooms go before the array, which holds the only pointers to them.
    for (int16_t slot = 0; slot < room_table_size; slot++)
        delete_room(slot);
    free_block(rooms.slots);
    rooms.slots = nullptr;
}

void add_room(int16_t slot, int16_t number, int16_t second_count, uint32_t address, uint16_t port,
              int16_t kind)
{
    if (!valid_slot(slot))
        return;
    room_entry* room = rooms.slots[slot];
    // A new room gets its kind here; a room already in the slot keeps its kind and has only the
    // other values replaced.
    if (!room) {
        room = static_cast<room_entry*>(allocate_block(sizeof(room_entry)));
        if (!room) {
            print_warning("Failure adding room>");
            return;
        }
        *room = {};
        room->kind = kind;
        rooms.slots[slot] = room;
    }
    room->address = static_cast<int32_t>(address);
    room->port = port;
    room->number = number;
    room->second_count = second_count;
    rooms.changed = true;
}

void delete_room(int16_t slot)
{
    if (!valid_slot(slot) || !rooms.slots[slot])
        return;
    free_block(rooms.slots[slot]);
    rooms.slots[slot] = nullptr;
}

// Searches round the table from the slot's neighbour and reaches the slot itself last, so a lone
// room finds itself; -1 means the table is empty. A negative slot counts as 0.
int16_t next_room(int16_t slot, bool forward)
{
    const int32_t start = slot < 0 ? 0 : slot;
    for (int32_t i = 1; i <= room_table_size; i++) {
        // Adding the table size keeps the left side from going negative when walking backward.
        // With a size of 10, one step back from slot 0 is (10 - 1 + 0) % 10 = 9.
        const int32_t candidate =
            (room_table_size + i * (forward ? 1 : -1) + start) % room_table_size;
        if (room_exists(static_cast<int16_t>(candidate)))
            return static_cast<int16_t>(candidate);
    }
    return -1;
}

bool room_exists(int16_t slot)
{
    return valid_slot(slot) && rooms.slots[slot];
}

// Reading the flag clears it, so a change is reported to one caller only. add_room is what sets
// it.
bool room_table_changed()
{
    const bool changed = rooms.changed;
    rooms.changed = false;
    return changed;
}

int16_t count_rooms()
{
    int16_t count = 0;
    for (int16_t slot = 0; slot < room_table_size; slot++)
        count += room_exists(slot);
    return count;
}

// Hands out a copy, which stays valid after the room is deleted. The caller's record is untouched
// when there is no such room.
bool get_room(int16_t slot, metaserver_room* room)
{
    if (!room_exists(slot))
        return false;
    const room_entry* entry = rooms.slots[slot];
    *room = {entry->number, entry->second_count, static_cast<uint32_t>(entry->address),
             entry->port, entry->kind};
    return true;
}

int16_t get_room_table_size()
{
    return room_table_size;
}

// The value sent with the last accepted room login, 0 before the first.
int16_t get_room_login_level()
{
    return rooms.login_level;
}

// Tries rooms from slot on in the given direction and returns the one entered, or -1 when all
// refused. With rooms 1, 4 and 6, starting forward at 4, the order is 4, 6, 1. Each refusal
// deletes a room, so the loop ends.
int16_t join_metaserver_room(dialog_record* dialog, int16_t control, int16_t slot, bool forward)
{
    set_in_restricted_room(false);
    joining = true;
    int16_t entered = -1;
    int16_t current = slot;
    while (count_rooms() > 0) {
        if (!room_exists(current)) {
            current = next_room(current, forward);
            continue;
        }
        const room_entry* room = rooms.slots[current];
        if (login_to_room(static_cast<uint32_t>(room->address), room->port)) {
            // The chat, games and players shown belong to the room left behind. The buddy, order
            // and peer lists are not tied to it and stay.
            if (lobby_dialog) {
                clear_chat_control(lobby_dialog, lobby_chat_log);
                clear_game_list(lobby_dialog, lobby_game_list);
                clear_player_list(lobby_dialog, lobby_player_list);
            }
            set_in_restricted_room(room->kind == 1);
            entered = current;
            break;
        }
        // A room that refused stays out, so the next try starts after it.
        const int16_t refused = current;
        // Searched while the refused room is still in the table, so getting the same slot back
        // means that no other room is left.
        current = next_room(refused, forward);
        delete_room(refused);
        if (current == refused)
            current = -1;
    }
    joining = false;
    // Also stores -1 after a failure, and a later room list then starts at slot 0.
    lobby.current_room = entered;
    if (dialog)
        invalidate_dialog_control(dialog, control);
    return entered;
}

bool in_restricted_room()
{
    return restricted_room;
}

void set_in_restricted_room(bool restricted)
{
    restricted_room = restricted;
}

// The context should be the one get_metaserver_lobby_context returns: some cases write through it,
// while the functions they call use the file's own lobby, and the two must agree.
void handle_metaserver_event(int16_t event, const void* data, int32_t length, void* context)
{
    metaserver_lobby_context* lobby_context = static_cast<metaserver_lobby_context*>(context);
    const uint8_t*            bytes = static_cast<const uint8_t*>(data);
    switch (event) {
    case metaserver_event_room_entered:
        lobby_context->state = metaserver_state_in_room;
        break;
    case metaserver_event_code_2:
        lobby_context->state = metaserver_state_code_2;
        break;
    case metaserver_event_code_1:
        lobby_context->state = metaserver_state_code_1;
        break;
    case metaserver_event_code_3:
        lobby_context->state = metaserver_state_code_3;
        break;
    case metaserver_event_refused:
        lobby_context->state = metaserver_state_refused;
        break;
    case metaserver_event_room_closed:
        enter_another_room(lobby_context->current_room);
        break;
    case metaserver_event_code_14:
        lobby_context->state = metaserver_state_code_14;
        break;
    case metaserver_event_code_15:
        // The state is set before the new room is tried, so that a failed try can replace it with
        // the no-room state.
        lobby_context->state = metaserver_state_code_15;
        enter_another_room(lobby_context->current_room);
        break;
    case metaserver_event_data_chunk:
        break;
    case metaserver_event_connection_lost:
        lobby_context->state = metaserver_state_connection_lost;
        break;
    case metaserver_event_room_list:
        take_room_list(data);
        break;
    case metaserver_event_own_player_data:
        take_own_data(data);
        break;
    case metaserver_event_room_login_accepted:
        // Four bytes of id and two of level. take_player_list later recognises the player's own
        // entry by this id.
        if (length >= 6) {
            std::memcpy(&lobby_context->room_player_id, bytes, sizeof(int32_t));
            std::memcpy(&rooms.login_level, bytes + 4, sizeof(int16_t));
        }
        break;
    case metaserver_event_unknown_message:
        // The service's text is an argument, never a format.
        log_message(__FILE__, __LINE__, "Unknown Msg: **%s**;g", static_cast<const char*>(data));
        break;
    case metaserver_event_version_query:
        send_version_info(get_update_application_version(), get_latest_patch_number());
        break;
    case metaserver_event_update_available:
        // Shorter data leaves the update values as they were; the three values are read from
        // offsets 8, 12 and 16.
        if (length >= 20) {
            update.available = true;
            std::memcpy(&update.size, bytes + 8, sizeof(update.size));
            std::memcpy(&update.address, bytes + 12, sizeof(update.address));
            std::memcpy(&update.port, bytes + 16, sizeof(update.port));
        }
        break;
    case metaserver_event_buddy_list:
        if (length >= static_cast<int32_t>(sizeof(metaserver_buddy_entry)) * metaserver_buddy_count)
            set_buddy_table(data);
        // Requested after the table is stored, because take_room_player_list filters the reply by
        // it. A table that is too short leaves the old one in force, and the list is still
        // requested.
        request_buddy_list();
        break;
    case metaserver_event_order_members:
        // The count ends at byte 12, so take_order_members relies on this check.
        if (length >= 12)
            take_order_members(bytes, length);
        request_order_list();
        break;
    case metaserver_event_room_player_list:
        take_player_search_results(data, length);
        break;
    case metaserver_event_player_statistics:
        take_player_statistics(data, length);
        break;
    case 8:
    case 9:
    case 10:
        if (lobby_dialog)
            ask_service_question(event, data, length);
        break;
    case metaserver_event_room_data:
    case metaserver_event_directed_data:
        if (lobby_dialog)
            show_chat_record(lobby_dialog, data, length);
        break;
    case metaserver_event_player_list:
        if (lobby_dialog)
            take_player_list(lobby_dialog, data);
        break;
    case metaserver_event_game_list:
    case metaserver_event_full_game_list:
        if (lobby_dialog)
            take_game_list(lobby_dialog, data, event == metaserver_event_full_game_list);
        break;
    case metaserver_event_server_message:
        if (lobby_dialog && data)
            add_chat_line(lobby_dialog, lobby_chat_log, chat_system_line, nullptr, nullptr,
                          static_cast<const char*>(data));
        break;
    case metaserver_event_room_player_list + 1:
    case metaserver_event_room_player_list + 2:
        if (lobby_dialog)
            take_room_player_list(lobby_dialog, data,
                                  event == metaserver_event_room_player_list + 1);
        break;
    case 12:
    case metaserver_event_33:
        // The service's new host (12) is never taken.
        break;
    default:
        log_message(__FILE__, __LINE__, "Got an unknown event! %d (%s)", int{event}, "");
        break;
    }
}

// Being in a room is what counts as connected; a login still under way or any other state does
// not.
bool metaserver_connected()
{
    return lobby.state == metaserver_state_in_room;
}

// Builds a fresh description from the caller's, with value as its flags. The password is copied so
// that the encoder sets the password flag; its text does not leave this machine.
void send_game_to_metaserver(int16_t verb, const network_game_description* description,
                             uint32_t value)
{
    network_game_description game = {};
    std::memcpy(game.game_name, description->game_name, sizeof(game.game_name));
    std::memcpy(game.password, description->password, sizeof(game.password));
    game.parameters = description->parameters;
    game.port = hosted_game_port;
    game.flags = static_cast<uint16_t>(value);
    game.player_count = description->player_count;
    uint8_t       blob[maximum_game_description_blob_size];
    const int16_t length = encode_game_description(&game, lobby.current_room, blob);
    // Bit 15 of the game flags as 0 or 1: 0x8000 gives 1, 0x7FFF gives 0.
    const int16_t option = static_cast<int16_t>((game.parameters.game_flags >> 15) & 1);
    switch (verb) {
    case metaserver_game_create:
        create_metaserver_game(hosted_game_port, option, blob, length);
        break;
    case metaserver_game_update:
        update_metaserver_game(hosted_game_port, option, blob, length);
        break;
    case metaserver_game_remove:
        remove_metaserver_game();
        break;
    default:
        break;
    }
}

// Announces the list, sends the players' ids and then the start, in that order. Each player must
// already have the service's id in status_values[2]; does nothing outside a room.
void send_game_start_to_metaserver(int32_t value, const player_information* players, int16_t count,
                                   int32_t start_value)
{
    if (!metaserver_connected())
        return;
    announce_game_player_list();
    int32_t       identifiers[maximum_teams_per_game * 4];
    // Holds the count between 0 and the array's size; players beyond it are left out of the list.
    const int16_t kept = static_cast<int16_t>(
        std::max(0, std::min<int32_t>(count, sizeof(identifiers) / sizeof(identifiers[0]))));
    for (int16_t i = 0; i < kept; i++)
        identifiers[i] = players[i].status_values[2]; // the service's player id, at +24
    send_game_player_list(value, identifiers, kept);
    send_game_start(start_value);
}

void send_game_score_to_metaserver(int32_t value)
{
    // No score is sent for a game whose network start failed.
    if (metaserver_connected() && !network_start_failed)
        send_game_score(value, get_game_results());
}

void idle_metaserver_connection()
{
    if (metaserver_connected())
        send_metaserver_keepalive();
}

void disconnect_from_metaserver()
{
    // Reset first, so metaserver_connected is already false when the connection is closed. The
    // current room is not reset here, so a later login begins its search there.
    lobby.state = metaserver_state_not_logged_in;
    close_metaserver_connection();
    dispose_room_table();
}
