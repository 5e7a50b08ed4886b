#include "online/metaserver_lobby.h"

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "game/game_results.h"
#include "game/players.h"
#include "interface/dialogs.h"
#include "network/network_game_description.h"
#include "network/vosk_networking.h"
#include "online/lobby_sub_dialogs.h"
#include "online/metaserver_client.h"
#include "online/metaserver_data.h"
#include "online/update_client.h"
#include "tags/tag_file_opening.h"

#include <algorithm>
#include <cstring>

namespace {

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

struct room_table
{
    room_entry** slots; // room_table_size, each null or a room
    bool         changed;
    int16_t      login_level;
};

room_table               rooms = {};
metaserver_lobby_context lobby = {metaserver_state_not_logged_in, nullptr, nullptr, nullptr, 0, -1,
                                  -1};
metaserver_update_values update = {};
bool                     restricted_room = false;
// Set while join_metaserver_room tries rooms: a refusal met inside its room
// login is its to handle.
bool joining = false;

bool valid_slot(int16_t slot)
{
    return rooms.slots && slot >= 0 && slot < room_table_size;
}

// Enters a room from the slot on, forward, as the lobby does after losing one.
void enter_another_room(int16_t slot)
{
    if (joining)
        return;
    delete_room(slot);
    const int16_t entered = join_metaserver_room(lobby.dialog, 2, slot, true);
    if (entered < 0)
        lobby.state = metaserver_state_no_room;
}

void take_room_list(const void* packet)
{
    initialize_room_table();
    metaserver_room_list_entry entry;
    for (int32_t n = 0; get_room_list_item(packet, n, &entry); n++)
        add_room(entry.room_id, entry.room_number, entry.second_count,
                 static_cast<uint32_t>(entry.address), entry.port, entry.kind);
    if (lobby.state == metaserver_state_connecting &&
        join_metaserver_room(lobby.dialog, 2, lobby.current_room < 0 ? 0 : lobby.current_room,
                             true) < 0)
        lobby.state = metaserver_state_no_room;
}

void take_own_data(const void* packet)
{
    metaserver_player_entry entry;
    int16_t                 length;
    const uint8_t*          data;
    if (!get_own_player_data(packet, &entry, &length, &data) || !lobby.player)
        return;
    player_appearance appearance;
    int16_t           state;
    if (decode_metaserver_player_data(data, length, &appearance, &state))
        lobby.player->appearance = appearance;
    lobby.own_icon_value = (entry.flags & 4) ? 800 : entry.value;
    lobby.player->appearance.badge_frame = lobby.own_icon_value;
    // The player id lies at +24 of the record, as the service gives it.
    lobby.player->status_values[2] = entry.player_id;
}

void take_order_members(const uint8_t* packet, int32_t length)
{
    int32_t count;
    std::memcpy(&count, packet + 8, sizeof(count));
    const int32_t room = (length - 12) / static_cast<int32_t>(sizeof(metaserver_order_member));
    count = std::max(0, std::min({count, room, int32_t{maximum_order_members}}));
    metaserver_order_member members[maximum_order_members];
    std::memcpy(members, packet + 12, sizeof(metaserver_order_member) * count);
    set_order_members(static_cast<int16_t>(count), members);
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

void initialize_room_table()
{
    if (!rooms.slots) {
        rooms.slots =
            static_cast<room_entry**>(allocate_block(sizeof(room_entry*) * room_table_size));
        if (!rooms.slots)
            return;
        std::memset(rooms.slots, 0, sizeof(room_entry*) * room_table_size);
    }
    for (int16_t slot = 0; slot < room_table_size; slot++)
        delete_room(slot);
}

void dispose_room_table()
{
    if (!rooms.slots)
        return;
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

int16_t next_room(int16_t slot, bool forward)
{
    const int32_t start = slot < 0 ? 0 : slot;
    for (int32_t i = 1; i <= room_table_size; i++) {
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

int16_t get_room_login_level()
{
    return rooms.login_level;
}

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
            set_in_restricted_room(room->kind == 1);
            entered = current;
            break;
        }
        // A room that refused stays out, so the next try starts after it.
        const int16_t refused = current;
        current = next_room(refused, forward);
        delete_room(refused);
        if (current == refused)
            current = -1;
    }
    joining = false;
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
        request_buddy_list();
        break;
    case metaserver_event_order_members:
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
    case metaserver_event_room_data:
    case metaserver_event_directed_data:
    case metaserver_event_player_list:
    case metaserver_event_game_list:
    case metaserver_event_server_message:
    case metaserver_event_full_game_list:
    case metaserver_event_room_player_list + 1:
    case metaserver_event_room_player_list + 2:
    case 12:
    case metaserver_event_33:
        // These change the lobby dialog alone, and there is none.
        break;
    default:
        log_message(__FILE__, __LINE__, "Got an unknown event! %d (%s)", int{event}, "");
        break;
    }
}

bool metaserver_connected()
{
    return lobby.state == metaserver_state_in_room;
}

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

void send_game_start_to_metaserver(int32_t value, const player_information* players, int16_t count,
                                   int32_t start_value)
{
    if (!metaserver_connected())
        return;
    announce_game_player_list();
    int32_t       identifiers[maximum_teams_per_game * 4];
    const int16_t kept = static_cast<int16_t>(
        std::max(0, std::min<int32_t>(count, sizeof(identifiers) / sizeof(identifiers[0]))));
    for (int16_t i = 0; i < kept; i++)
        identifiers[i] = players[i].status_values[2]; // the service's player id, at +24
    send_game_player_list(value, identifiers, kept);
    send_game_start(start_value);
}

void send_game_score_to_metaserver(int32_t value)
{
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
    lobby.state = metaserver_state_not_logged_in;
    close_metaserver_connection();
    dispose_room_table();
}
