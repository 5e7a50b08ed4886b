/*
 * Runs a game session in which players exchange packets through one server, the host being a
 * player whose slot has no connection. A session is created, optionally made a server, joined, and
 * then driven by idle_net_session until it is disposed of. Each idle applies connection events,
 * moves queued bytes to the sockets, and dispatches notices, packets from the server and packets
 * from players, in that order. Packets wait in the queues in network byte order and notices in
 * machine order. Handlers answer by filling queues, so what they send leaves with a later idle.
 */
#include "network/net_sessions.h"

#include "base/errors.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "network/net_connections.h"
#include "platform/shell_linux.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string.h>

enum
{
    join_wait = 30000,          // milliseconds
    join_display_delay = 1000,  // milliseconds before the status display shows
    drop_wait = 5000,           // milliseconds
    listener_close_wait = 10000, // milliseconds, also per player when leaving
    header_size = sizeof(net_packet_header),
    // Ids take two bytes in a payload, although the header's sender and receiver are single bytes.
    player_id_size = 2,
    // The highest kind a client accepts from its server; a new kind behind it needs this bound
    // moved.
    last_library_kind = net_session_closed,
    highest_connection_player_id = 253, // 254 and 255 name the server and everybody
    unknown_player_name_size = 10
};

enum : uint16_t
{
    // Travels in the flags of a "new player" packet, while slot_joined below lives in a server
    // slot's flags. They share the value 1 but never the same field.
    new_player_is_receiver = 1, // flag of "new player"
    slot_joined = 1
};

enum : int16_t
{
    // First argument of the status procedure. A non-zero result for show or poll cancels the join;
    // results for progress and hide are ignored.
    status_show = 0,
    status_hide = 3,
    status_poll = 4,
    status_progress = 5
};

// ---------------------------------------------------------------- byte order

#define HEADER_CODES _2byte, _2byte, 1, 1, _2byte
// The header is two 2-byte fields, two single bytes and another 2-byte field, 8 bytes in all. The
// definitions below must give sizes that agree with these lists.
static const byte_swap_code header_only_codes[] = {_begin_bs_array, 1, HEADER_CODES,
                                                   _end_bs_array};
static const byte_swap_code full_codes[] = {_begin_bs_array, 1, HEADER_CODES, _2byte,
                                            _end_bs_array};
// Two 2-byte fields follow the header, the player id and the flags, which makes 12 bytes. The name
// and player data behind them are plain bytes and are not swapped.
static const byte_swap_code new_player_codes[] = {_begin_bs_array, 1, HEADER_CODES, _2byte, _2byte,
                                                  _end_bs_array};
#undef HEADER_CODES

const byte_swap_definition header_only_byteswap_packet = {"header only byteswap packet", 8,
                                                          header_only_codes};
const byte_swap_definition full_byteswap_packet = {"full byteswap packet", 10, full_codes};
const byte_swap_definition player_data_changed_byteswap_packet = {"player data changed packet", 10,
                                                                  full_codes};
const byte_swap_definition new_player_byteswap_packet = {"new player packet", 12,
                                                         new_player_codes};

void byteswap_library_packet(net_packet_header* packet, bool to_network)
{
    // The kind decides which fields are swapped, so it is read before the swap: in machine order
    // when sending, in network order when receiving.
    const uint16_t what = to_network ? packet->what : read_big_endian_16(&packet->what);
    const byte_swap_definition* definition = &header_only_byteswap_packet;
    switch (what & ~net_library_packet_bit) {
    case net_player_left:
        definition = &full_byteswap_packet;
        break;
    case net_player_data_changed:
        definition = &player_data_changed_byteswap_packet;
        break;
    case net_new_player:
        definition = &new_player_byteswap_packet;
        break;
    default:
        break;
    }
    byte_swap_data(definition->name, packet, definition->size, 1, definition->codes);
}

static const uint8_t* payload_of(const net_packet_header* packet)
{
    return reinterpret_cast<const uint8_t*>(packet) + header_size;
}

static int16_t read_int16(const uint8_t* bytes)
{
    int16_t value;
    // Copied bytewise because payload fields need not be aligned. The value is taken in machine
    // order, so the packet must have been swapped already.
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

// A packet being built in machine order in a buffer of the largest size.
struct packet_builder
{
    // The alignment lets header() view the bytes as a header. The buffer is not cleared; only the
    // first header()->length bytes mean anything.
    alignas(net_packet_header) uint8_t bytes[net_packet_buffer_size];

    net_packet_header* header() { return reinterpret_cast<net_packet_header*>(bytes); }

    void begin(uint16_t what, uint8_t receiver)
    {
        *header() = {what, header_size, receiver, 0, 0};
    }

    // False, and nothing added, when the data would not fit.
    bool append(const void* data, int32_t count)
    {
        // The header's length is also the write position: it is 8 after begin and 10 after one
        // append_int16. It must stay in machine order while the packet is being built.
        const int32_t length = header()->length;
        if (count < 0 || length + count > net_packet_buffer_size)
            return false;
        // A count of 0 may come with a null pointer, which memcpy must not be given.
        if (count > 0)
            std::memcpy(bytes + length, data, count);
        header()->length = static_cast<uint16_t>(length + count);
        return true;
    }

    void append_int16(int16_t value) { append(&value, sizeof(value)); }
};

// ---------------------------------------------------------------- player lists

static int16_t find_listed_player(const net_player_entry* players, int16_t count, int16_t id)
{
    for (int16_t i = 0; i < count; i++) {
        if (players[i].player_id == id)
            return i;
    }
    return -1;
}

static void add_listed_player(net_player_entry* players, int16_t* count, int16_t id,
                              const char* name)
{
    // A full list is left as it is without a word; callers that need to know must test the count
    // themselves.
    if (*count >= maximum_net_players)
        return;
    net_player_entry& entry = players[(*count)++];
    // Cleared first, so that nothing of a removed player stays behind the new name.
    entry = {};
    copy_string(entry.name, name, sizeof(entry.name));
    entry.player_id = id;
}

static void remove_listed_player(net_player_entry* players, int16_t* count, int16_t id)
{
    const int16_t index = find_listed_player(players, *count, id);
    if (index < 0)
        return;
    // The ranges overlap, hence memmove. Removing index 1 of 5 moves 3 entries down by one and
    // keeps the order, on which shut_server_down relies when it takes the last listed player.
    std::memmove(&players[index], &players[index + 1],
                 (*count - index - 1) * sizeof(net_player_entry));
    (*count)--;
}

// The slot of a listed player (also while its connection closes), or -1.
static int16_t find_player_slot(const net_server* server, int16_t id)
{
    // Reserved slots are passed over because they have no player id yet. A null server simply
    // gives -1.
    for (int16_t slot = 0; server && slot < maximum_net_players; slot++) {
        const uint8_t state = server->slots[slot].state.load();
        if ((state == net_slot_listed || state == net_slot_closing) &&
            server->slots[slot].player_id == id)
            return slot;
    }
    return -1;
}

static bool is_slot_open(const net_server* server, int16_t slot)
{
    return server->slots[slot].state.load() == net_slot_listed;
}

static bool is_slot_joined(const net_server* server, int16_t slot)
{
    // Being listed gives a connection an id; only an accepted join sets slot_joined and lets it
    // receive other players' packets.
    return is_slot_open(server, slot) && (server->slots[slot].flags & slot_joined);
}

static int16_t host_slot(const net_session* session)
{
    const int16_t slot = find_player_slot(session->server, session->local_player_id);
    // The missing connection is what marks the host's slot; -1 comes back when this process has no
    // server or the host is not listed.
    return slot >= 0 && !session->server->slots[slot].connection ? slot : -1;
}

// ---------------------------------------------------------------- notices

static void write_error_text(net_session* session, const char* text)
{
    if (session->error_text && session->error_text_size > 0)
        copy_string(session->error_text, text ? text : "", session->error_text_size);
}

static void post_notice(net_session* session, packet_builder* notice)
{
    // The packet handler must not miss a change of the player list, so a notice that does not fit
    // closes the connection to the server.
    if (!circular_queue_put(notice->bytes, notice->header()->length, &session->client_status))
        drop_local_player(session);
}

static void begin_notice(net_session* session, packet_builder* notice, uint16_t what)
{
    notice->begin(what, static_cast<uint8_t>(session->local_player_id));
    // Notices do not pass through send_net_packet, which would stamp the sender, so it is set
    // here.
    notice->header()->sender = net_server_player_id;
}

static void post_simple_notice(net_session* session, uint16_t what, int16_t player_id)
{
    packet_builder notice;
    begin_notice(session, &notice, what);
    // Only this notice carries a player id; the others are a bare header and ignore the argument.
    if (what == net_player_left_notice)
        notice.append_int16(player_id);
    post_notice(session, &notice);
}

const void* get_notice_player_data(const net_packet_header* notice, int16_t* length)
{
    *length = 0;
    if (notice->what != net_player_data_changed_notice || notice->length < header_size + 4)
        return nullptr;
    // The payload holds the id, a 2-byte count and the data. A notice of 76 bytes leaves 76 - 8 -
    // 4 = 64, so a count of 64 passes and 65 gives null with length 0.
    const int16_t count = read_int16(payload_of(notice) + player_id_size);
    if (count < 0 || count > notice->length - header_size - 4)
        return nullptr;
    *length = count;
    // Points into the notice itself, so it is valid no longer than the notice.
    return payload_of(notice) + 4;
}

const void* get_notice_game_data(const net_packet_header* notice, int16_t* length)
{
    *length = 0;
    if (notice->what != net_game_data_notice || notice->length < header_size + 2)
        return nullptr;
    // The payload here begins with the count, without an id, so the data starts at offset 2.
    const int16_t count = read_int16(payload_of(notice));
    if (count < 0 || count > notice->length - header_size - 2)
        return nullptr;
    *length = count;
    return payload_of(notice) + 2;
}

// ---------------------------------------------------------------- sending

static bool put_into_slot(net_session* session, int16_t slot, const uint8_t* packet,
                          int32_t length)
{
    // Skipping one packet would leave the player with a silent hole in the game, so a full queue
    // drops the player instead.
    if (circular_queue_put(packet, length, &session->server->slots[slot].outgoing))
        return true;
    drop_server_player(session, slot);
    return false;
}

void send_net_packet(net_session* session, const net_packet_header* packet, int32_t length,
                     bool as_server)
{
    // The header's own length decides how much is copied. It must cover the header, fit the buffer
    // and not exceed the bytes the caller says it has.
    if (packet->length < header_size || packet->length > net_packet_buffer_size ||
        packet->length > length) {
        print_warning("send_net_packet: length %d of a packet of %d bytes", packet->length,
                      length);
        return;
    }
    // Stamping and swapping happen in a copy, so the caller's packet stays in machine order and
    // can be sent again.
    packet_builder copy;
    std::memcpy(copy.bytes, packet, packet->length);
    net_packet_header* header = copy.header();
    header->sender = as_server ? uint8_t{net_server_player_id}
                               : static_cast<uint8_t>(session->local_player_id);
    header->reserved = 0;
    // Size and receiver are read before the swap; afterwards the header's length is in network
    // order.
    const int32_t size = header->length;
    const uint8_t receiver = header->receiver;
    if (header->what & net_library_packet_bit)
        byteswap_library_packet(header, true);
    else if (session->byte_swap_procedure)
        session->byte_swap_procedure(header, true);
    else
        byteswap_library_packet(header, true); // the header alone

    net_server* server = session->server;
    // A client has one way out: whoever the receiver is, the packet goes to the server, which
    // passes it on.
    if (!session->is_server || !server) {
        if (!circular_queue_put(copy.bytes, size, &session->client_outgoing))
            drop_local_player(session);
        return;
    }
    // The host's packets for the server or for everybody enter its own slot as if they had come
    // from a connection. They then go through the same checks and routing as any other player's.
    if (receiver == net_server_player_id || receiver == net_every_player_id) {
        const int16_t own = host_slot(session);
        if (own >= 0 && !circular_queue_put(copy.bytes, size, &server->slots[own].incoming))
            print_warning("host queue full; packet 0x%04x dropped", packet->what);
        return;
    }
    // A packet for one player goes straight into that slot's outgoing queue. For an unknown or
    // closing player it is dropped silently.
    const int16_t slot = find_player_slot(server, receiver);
    if (slot >= 0 && is_slot_open(server, slot))
        put_into_slot(session, slot, copy.bytes, size);
}

void send_game_packet(net_session* session, const net_packet_header* packet, int32_t length)
{
    send_net_packet(session, packet, length, false);
}

void send_player_data(net_session* session, int16_t player_id, const void* data)
{
    packet_builder packet;
    packet.begin(net_library_packet_bit | net_player_data_changed, net_server_player_id);
    packet.append_int16(player_id);
    // The data must hold player_data_size bytes, since the server refuses any other length. It
    // also decides whether the change is permitted.
    packet.append(data, session->player_data_size);
    send_net_packet(session, packet.header(), packet.header()->length, false);
}

void send_game_data_update(net_session* session, const void* data, int16_t length)
{
    if (length < 0 || length > maximum_net_game_data_size) {
        print_warning("game data of %d bytes refused (at most %d)", length,
                      int{maximum_net_game_data_size});
        return;
    }
    packet_builder packet;
    packet.begin(net_library_packet_bit | net_game_data_update, net_server_player_id);
    packet.append(data, length);
    // The server stores an update only if it comes from the local player of its own process, so
    // this has an effect only on the host.
    send_net_packet(session, packet.header(), packet.header()->length, false);
}

// "new player" about the player of slot about, to player receiver.
static void send_new_player_packet(net_session* session, int16_t about, int16_t receiver)
{
    const net_server_slot& slot = session->server->slots[about];
    const int16_t          entry =
        find_listed_player(session->server->players, session->server->player_count, slot.player_id);
    packet_builder packet;
    packet.begin(net_library_packet_bit | net_new_player, static_cast<uint8_t>(receiver));
    packet.append_int16(slot.player_id);
    // The flag tells the receiver that this packet is about itself; from it the client learns its
    // id and that its join succeeded.
    packet.append_int16(slot.player_id == receiver ? new_player_is_receiver : 0);
    const char* name = entry >= 0 ? session->server->players[entry].name : "";
    // The terminating zero is sent too, as the receiver finds the start of the player data by
    // searching for it.
    packet.append(name, static_cast<int32_t>(std::strlen(name)) + 1);
    // Always the full agreed size, even if the player gave less at its join: handle_new_player
    // refuses a packet whose remainder differs from it.
    packet.append(slot.player_data, session->player_data_size);
    send_net_packet(session, packet.header(), packet.header()->length, true);
}

static void send_library_packet(net_session* session, uint16_t kind, int16_t receiver,
                                const void* payload, int32_t count)
{
    packet_builder packet;
    packet.begin(net_library_packet_bit | kind, static_cast<uint8_t>(receiver));
    // Cut to what fits behind the 8-byte header, since append would otherwise add nothing at all.
    packet.append(payload, std::min(count, net_packet_buffer_size - int32_t{header_size}));
    // Sent as the server, because clients drop library packets with any other sender.
    send_net_packet(session, packet.header(), packet.header()->length, true);
}

static void send_player_left(net_session* session, int16_t player_id, int16_t receiver)
{
    // The id is passed in machine order; the byte swap for this kind covers the two bytes behind
    // the header.
    send_library_packet(session, net_player_left, receiver, &player_id, player_id_size);
}

// ---------------------------------------------------------------- the server's handlers

// Only players that passed the join hear of others; a connection that has
// not joined is nobody's business yet.
template <typename Procedure>
static void for_each_joined_slot(net_session* session, Procedure procedure)
{
    // The slot is tested right before each call, because the procedure may fill a queue and drop a
    // player while the loop runs.
    for (int16_t slot = 0; slot < maximum_net_players; slot++) {
        if (is_slot_joined(session->server, slot))
            procedure(slot);
    }
}

static bool passwords_match(const char* given, const char* expected)
{
    // Both padded with zeroes to the full field, compared without an early
    // exit, so the time taken tells nothing about the password.
    char a[net_password_size] = {};
    char b[net_password_size] = {};
    // At most size - 1 bytes are copied, so both buffers end in a zero. Longer input would be
    // compared by its beginning only, which is why handle_join_request refuses it first.
    std::memcpy(a, given, strnlen(given, sizeof(a) - 1));
    std::memcpy(b, expected, strnlen(expected, sizeof(b) - 1));
    uint8_t difference = 0;
    for (int32_t i = 0; i < net_password_size; i++)
        difference |= static_cast<uint8_t>(a[i] ^ b[i]);
    // A plain memset of a buffer that is not read again may be optimised away; explicit_bzero is
    // not.
    explicit_bzero(a, sizeof(a));
    explicit_bzero(b, sizeof(b));
    return difference == 0;
}

static void refuse_join(net_session* session, int16_t player_id, const char* text)
{
    const char* refusal = text ? text : "";
    // The connection stays open and unjoined. The refused client reads the text and then closes
    // from its side, in join_net_session.
    send_library_packet(session, net_join_refused, player_id, refusal,
                        static_cast<int32_t>(std::strlen(refusal)) + 1);
}

// A join request's fields, found within the packet.
struct join_request_fields
{
    // The pointers lead into the packet being read and are valid only while that packet is
    // handled.
    const char*    name;
    const char*    password;
    int32_t        password_length;
    const uint8_t* player_data;
    int32_t        player_data_length;
};

static bool read_join_request(const net_packet_header* packet, join_request_fields* fields)
{
    const uint8_t* payload = payload_of(packet);
    const int32_t  size = packet->length - header_size;
    // The payload is name, zero, password, zero, player data. For the name "Ann", an empty
    // password and 4 data bytes, size is 9: the name ends at 3, the password at 4, and 9 - 5 = 4
    // bytes of data remain.
    const uint8_t* name_end = static_cast<const uint8_t*>(std::memchr(payload, 0, size));
    if (!name_end)
        return false;
    const uint8_t* password = name_end + 1;
    const uint8_t* password_end =
        static_cast<const uint8_t*>(std::memchr(password, 0, payload + size - password));
    if (!password_end)
        return false;
    fields->name = reinterpret_cast<const char*>(payload);
    fields->password = reinterpret_cast<const char*>(password);
    fields->password_length = static_cast<int32_t>(password_end - password);
    fields->player_data = password_end + 1;
    fields->player_data_length = static_cast<int32_t>(payload + size - fields->player_data);
    // Refusing longer data here is what lets accept_join copy it into the slot without another
    // test.
    return fields->player_data_length <= maximum_net_player_data_size;
}

static void accept_join(net_session* session, int16_t slot, const join_request_fields& request)
{
    net_server*      server = session->server;
    net_server_slot& entry = server->slots[slot];
    const int16_t    index = find_listed_player(server->players, server->player_count, entry.player_id);
    if (index < 0)
        return; // a listed slot always has its entry
    // The entry was made with an empty name when the connection was listed; the real name is known
    // only now.
    copy_string(server->players[index].name, request.name, net_player_name_size);
    // Data shorter than the agreed size must read as zeroes behind its end, because the full size
    // is sent to the players.
    std::memset(entry.player_data, 0, sizeof(entry.player_data));
    std::memcpy(entry.player_data, request.player_data, request.player_data_length);
    entry.player_data_length = static_cast<int16_t>(request.player_data_length);
    // Queued ahead of the "new player" packets, so the game data reaches the client before the
    // packet that ends its wait.
    if (server->game_data_length != 0)
        send_library_packet(session, net_game_data, entry.player_id, server->game_data,
                            server->game_data_length);
    // Set before the loop so that the new player counts as joined and is told about itself as
    // well.
    entry.flags |= slot_joined;
    // When C joins A and B, C is told of A, B and C, and each of them is told of C. C thus hears
    // of itself twice; the second packet finds it listed and becomes a data-changed notice.
    for_each_joined_slot(session, [&](int16_t other) {
        send_new_player_packet(session, other, entry.player_id);
        send_new_player_packet(session, slot, server->slots[other].player_id);
    });
}

static void handle_join_request(net_session* session, int16_t slot, const net_packet_header* packet)
{
    net_server*         server = session->server;
    const int16_t       player_id = server->slots[slot].player_id;
    join_request_fields request;
    if (!read_join_request(packet, &request)) {
        print_warning("malformed join request from player #%d; closing its connection", player_id);
        drop_server_player(session, slot);
        return;
    }
    // Without a game password, whatever password the player sent is ignored.
    if (server->game_password[0]) {
        if (request.password_length == 0) {
            refuse_join(session, player_id, get_net_session_string(session, net_string_password_needed));
            return;
        }
        // A password as long as the field or longer is refused before the comparison, which would
        // see only its first net_password_size - 1 bytes.
        if (request.password_length >= net_password_size ||
            !passwords_match(request.password, server->game_password)) {
            refuse_join(session, player_id, get_net_session_string(session, net_string_password_wrong));
            return;
        }
    }
    if (session->join_check) {
        // Zeroed before the check and terminated after it, so the text is usable whether the check
        // writes nothing or fills the whole buffer.
        char refusal[net_refusal_text_size] = {};
        if (!session->join_check(request.player_data,
                                 static_cast<int16_t>(request.player_data_length), refusal,
                                 sizeof(refusal))) {
            refusal[sizeof(refusal) - 1] = 0;
            refuse_join(session, player_id, refusal);
            return;
        }
    }
    accept_join(session, slot, request);
}

static void handle_player_data_changed(net_session* session, int16_t sender,
                                       const net_packet_header* packet)
{
    // The length must match exactly: with 64 bytes of player data, 8 + 2 + 64 = 74. The copy below
    // relies on this.
    if (packet->length != header_size + player_id_size + session->player_data_size) {
        print_warning("player data of player #%d has %d bytes; dropped", sender, packet->length);
        return;
    }
    const int16_t player_id = read_int16(payload_of(packet));
    uint8_t       data[maximum_net_player_data_size];
    std::memcpy(data, payload_of(packet) + player_id_size, session->player_data_size);
    // Without a check procedure, players may change their own data and the host may change
    // anybody's. The sender is the id stamped by route_packet, not one the packet claims.
    const bool    allowed = session->player_data_check
                                 ? session->player_data_check(sender, player_id, data)
                                 : player_id == sender || sender == session->local_player_id;
    const int16_t  slot = find_player_slot(session->server, player_id);
    if (!allowed || slot < 0) {
        print_warning("player #%d may not change the data of player #%d; dropped", sender,
                      player_id);
        return;
    }
    net_server_slot& entry = session->server->slots[slot];
    std::memcpy(entry.player_data, data, session->player_data_size);
    entry.player_data_length = session->player_data_size;
    // A change goes out as another "new player" packet, also to the player who sent it. Clients
    // that already list the id turn it into a data-changed notice.
    for_each_joined_slot(session, [&](int16_t other) {
        send_new_player_packet(session, slot, session->server->slots[other].player_id);
    });
}

static void handle_game_data_update(net_session* session, int16_t sender,
                                    const net_packet_header* packet)
{
    const int32_t size = packet->length - header_size;
    // Only the host may change the game data, and the size is checked before the bytes are copied
    // into the server's fixed field.
    if (sender != session->local_player_id || size > maximum_net_game_data_size) {
        print_warning("game data of %d bytes from player #%d; dropped", size, sender);
        return;
    }
    net_server* server = session->server;
    std::memcpy(server->game_data, payload_of(packet), size);
    // Kept for players who join later. A length of 0 means that accept_join sends them no game
    // data.
    server->game_data_length = static_cast<int16_t>(size);
    for_each_joined_slot(session, [&](int16_t other) {
        send_library_packet(session, net_game_data, server->slots[other].player_id,
                            server->game_data, size);
    });
}

// ---------------------------------------------------------------- the client's handlers

static void handle_new_player(net_session* session, const net_packet_header* packet)
{
    // A server's packet can still arrive after the refusal; listing a player then would undo it.
    if (session->join_state == net_join_refused_state)
        return;
    const uint8_t* payload = payload_of(packet);
    const int32_t  size = packet->length - header_size;
    const uint8_t* name = payload + 2 * player_id_size;
    // Searching starts only when something follows the id and flags, as a shorter payload would
    // give memchr a wrong length.
    const uint8_t* name_end =
        size > 2 * player_id_size
            ? static_cast<const uint8_t*>(std::memchr(name, 0, payload + size - name))
            : nullptr;
    // Behind the name there must be exactly the agreed number of data bytes, because that many are
    // copied into the notice.
    if (!name_end || payload + size - (name_end + 1) != session->player_data_size) {
        print_warning("malformed new player packet of %d bytes; dropped", packet->length);
        return;
    }
    const int16_t  player_id = read_int16(payload);
    const uint16_t flags = static_cast<uint16_t>(read_int16(payload + player_id_size));
    const uint8_t* data = name_end + 1;
    // This is the acceptance of the local player's join: it takes the id the server chose and ends
    // the loop in wait_for_join_answer.
    if (flags & new_player_is_receiver) {
        session->local_player_id = player_id;
        session->join_state = net_join_idle;
    }
    packet_builder notice;
    // The same packet announces a new player and changed data; whether the id is already listed
    // tells which. The count written here is what get_notice_player_data reads back.
    if (find_listed_player(session->players, session->player_count, player_id) >= 0) {
        begin_notice(session, &notice, net_player_data_changed_notice);
        notice.append_int16(player_id);
        notice.append_int16(session->player_data_size);
    } else {
        // Tested here because add_listed_player ignores a full list silently, and the notice below
        // would then carry the name of the last listed player instead.
        if (session->player_count == maximum_net_players) {
            print_warning("new player #%d beyond %d players; dropped", player_id,
                          int{maximum_net_players});
            return;
        }
        add_listed_player(session->players, &session->player_count, player_id,
                          reinterpret_cast<const char*>(name));
        begin_notice(session, &notice, net_new_player_notice);
        // The name takes its full fixed size, so the id and the data behind it lie at the same
        // offsets in each such notice.
        notice.append(session->players[session->player_count - 1].name, net_player_name_size);
        notice.append_int16(player_id);
    }
    notice.append(data, session->player_data_size);
    post_notice(session, &notice);
}

static void handle_join_refused(net_session* session, const net_packet_header* packet)
{
    // A refusal counts only while an answer is awaited; otherwise it must not disturb a session
    // that has already joined.
    if (session->join_state != net_join_waiting)
        return;
    if (session->error_text && session->error_text_size > 0) {
        // The text need not end within the packet: copy what it holds.
        const int32_t size = packet->length - header_size;
        // One byte is kept for the ending zero: 300 bytes of text for a buffer of 256 are cut to
        // 255.
        const int32_t count = std::min(size, session->error_text_size - 1);
        std::memcpy(session->error_text, payload_of(packet), count);
        session->error_text[count] = 0;
    }
    session->join_state = net_join_refused_state;
}

static void handle_player_left(net_session* session, const net_packet_header* packet)
{
    // Before the join is finished the player list is not in use yet, so departures are ignored.
    if (session->join_state != net_join_idle || packet->length < header_size + player_id_size)
        return;
    const int16_t player_id = read_int16(payload_of(packet));
    // The server names the local player itself: the session is over for it, so the whole list is
    // emptied and one disconnected notice replaces the notice about a single player.
    if (player_id == session->local_player_id) {
        session->player_count = 0;
        post_simple_notice(session, net_disconnected_notice, 0);
        return;
    }
    post_simple_notice(session, net_player_left_notice, player_id);
    remove_listed_player(session->players, &session->player_count, player_id);
}

static void handle_game_data(net_session* session, const net_packet_header* packet)
{
    const int32_t size = packet->length - header_size;
    if (size > maximum_net_game_data_size) {
        print_warning("game data of %d bytes; dropped", size);
        return;
    }
    packet_builder notice;
    begin_notice(session, &notice, net_game_data_notice);
    // The size goes in front of the data because get_notice_game_data checks it against the
    // notice's length.
    notice.append_int16(static_cast<int16_t>(size));
    notice.append(payload_of(packet), size);
    post_notice(session, &notice);
}

// ---------------------------------------------------------------- dispatching

enum queue_source
{
    from_status,      // notices: machine order, never library kinds
    from_client,      // "client incoming": only the server's library packets
    from_server_slot  // a player's packets to the server: routed
};

// Runs the library handler of the packet (machine order) from the queue;
// true when dispatching of this queue stops until the next idle.
static bool deliver_library_packet(net_session* session, queue_source source, int16_t slot,
                                   net_packet_header* packet)
{
    const uint16_t kind = packet->what & ~net_library_packet_bit;
    if (source == from_server_slot) {
        const int16_t sender = packet->sender;
        switch (kind) {
        case net_join_request:
            handle_join_request(session, slot, packet);
            break;
        case net_player_data_changed:
            handle_player_data_changed(session, sender, packet);
            break;
        case net_game_data_update:
            handle_game_data_update(session, sender, packet);
            break;
        default:
            break;
        }
        // A server slot goes on with its next packet in the same idle.
        return false;
    }
    switch (kind) {
    case net_new_player:
        handle_new_player(session, packet);
        break;
    case net_join_refused:
        handle_join_refused(session, packet);
        break;
    case net_player_left:
        handle_player_left(session, packet);
        break;
    case net_game_data:
        handle_game_data(session, packet);
        break;
    // Only a notice is posted; the connection and the player list are left as they are.
    case net_session_closed:
        post_simple_notice(session, net_disconnected_notice, 0);
        break;
    default:
        break;
    }
    // Stops the client queue after each library packet. Its notice is then dispatched first in the
    // next idle, so the game hears of a new player before it gets the packets queued behind.
    return true;
}

// Library packets travel only where the protocol sends them: players send
// kinds 0-2 to the server, the server sends kinds 3-7; anything else would
// let a player speak in the server's name.
static bool is_library_packet_allowed(queue_source source, const uint8_t* packet)
{
    // Tested before the byte swap, so the kind is read as big-endian; sender and receiver are
    // single bytes and need no swap.
    const uint16_t kind = read_big_endian_16(packet) & ~net_library_packet_bit;
    const net_packet_header* header = reinterpret_cast<const net_packet_header*>(packet);
    if (source == from_server_slot)
        return kind <= net_game_data_update && header->receiver == net_server_player_id;
    return kind >= net_new_player && kind <= last_library_kind &&
           header->sender == net_server_player_id;
}

static void deliver_packet(net_session* session, queue_source source, int16_t slot,
                           uint8_t* bytes, bool* stop)
{
    net_packet_header* packet = reinterpret_cast<net_packet_header*>(bytes);
    // Notices were built in this process in machine order and are handed over as they are.
    if (source == from_status) {
        session->packet_handler(packet);
        return;
    }
    if (read_big_endian_16(bytes) & net_library_packet_bit) {
        if (!is_library_packet_allowed(source, bytes)) {
            log_message(nullptr, 0, "library packet 0x%04x from player #%d to %d dropped",
                        read_big_endian_16(bytes), packet->sender, packet->receiver);
            return;
        }
        byteswap_library_packet(packet, false);
        *stop = deliver_library_packet(session, source, slot, packet);
        return;
    }
    // Undoes what send_net_packet did on the sending side, so both ends of a game must agree on
    // the procedure.
    if (session->byte_swap_procedure)
        session->byte_swap_procedure(packet, false);
    else
        byteswap_library_packet(packet, false);
    session->packet_handler(packet);
}

// Passes a player's packet on, with the sender stamped by the server; true
// when it is for the server itself.
static bool route_packet(net_session* session, int16_t slot, uint8_t* bytes)
{
    net_server*        server = session->server;
    net_packet_header* header = reinterpret_cast<net_packet_header*>(bytes);
    // The packet is still in network order here and stays so, because it may go into other
    // players' queues unchanged.
    const int32_t      length = read_big_endian_16(&header->length);
    // Overwrites whatever sender the packet names, so the handlers and the other players see the
    // id this server gave the connection.
    header->sender = static_cast<uint8_t>(server->slots[slot].player_id);
    if (!(server->slots[slot].flags & slot_joined)) {
        // Until its join is accepted a connection may only ask to join.
        const bool join_request = read_big_endian_16(bytes) ==
                                      (net_library_packet_bit | net_join_request) &&
                                  header->receiver == net_server_player_id;
        if (!join_request)
            log_message(nullptr, 0, "packet from player #%d before its join dropped",
                        header->sender);
        return join_request;
    }
    if (header->receiver == net_server_player_id)
        return true;
    if (read_big_endian_16(bytes) & net_library_packet_bit)
        return true; // refused by the delivery, with its log line
    if (header->receiver == net_every_player_id) {
        // Everybody includes the sender and the host. The host's copy goes through its outgoing
        // queue, so the packet must not also be delivered here, hence false.
        for_each_joined_slot(session, [&](int16_t other) { put_into_slot(session, other, bytes, length); });
        return false;
    }
    // For the host no queue is needed, as its handler runs in this process.
    if (header->receiver == session->local_player_id)
        return true;
    // Packets for a player who is unknown, closing or not yet joined end here without a message.
    const int16_t receiver = find_player_slot(server, header->receiver);
    if (receiver >= 0 && is_slot_joined(server, receiver))
        put_into_slot(session, receiver, bytes, length);
    return false;
}

static void dispatch_queue(net_session* session, circular_queue* queue, queue_source source,
                           int16_t slot)
{
    alignas(net_packet_header) uint8_t packet[net_packet_buffer_size];
    bool stop = false;
    while (!stop) {
        // Asked again before each packet, since handling the previous one may have dropped this
        // player and emptied the slot.
        if (slot >= 0 && !is_slot_open(session->server, slot))
            return;
        bool corrupt = false;
        // Notices are in machine order and packets in network order, hence the different flag for
        // from_status. False without corruption means that nothing complete is waiting.
        if (!circular_queue_get_packet(queue, packet, sizeof(packet), source != from_status,
                                       &corrupt)) {
            // Once a length is wrong, the start of the next packet cannot be found, so the
            // connection is given up.
            if (corrupt && source == from_server_slot)
                drop_server_player(session, slot);
            else if (corrupt)
                drop_local_player(session);
            return;
        }
        if (source == from_server_slot && !route_packet(session, slot, packet))
            continue;
        deliver_packet(session, source, slot, packet, &stop);
    }
}

static void process_input(net_session* session)
{
    // Notices stay queued until hosting or joining has succeeded, so the game's handler gets none
    // while a join is still being answered.
    if (session->state >= net_session_state_connected)
        dispatch_queue(session, &session->client_status, from_status, -1);
    dispatch_queue(session, &session->client_incoming, from_client, -1);
    if (!session->is_server || !session->server)
        return;
    for (int16_t slot = 0; slot < maximum_net_players; slot++) {
        // Skips free, reserved and closing slots. Bytes that arrive for a reserved slot wait in
        // its queue until the player is listed.
        if (is_slot_open(session->server, slot))
            dispatch_queue(session, &session->server->slots[slot].incoming, from_server_slot, slot);
    }
}

static void flush_session(net_session* session)
{
    if (session->server_connection)
        flush_queue_to_endpoint(session, &session->client_outgoing, -1);
    net_server* server = session->server;
    if (!session->is_server || !server)
        return;
    for (int16_t slot = 0; slot < maximum_net_players; slot++) {
        net_server_slot& entry = server->slots[slot];
        if (!is_slot_open(server, slot))
            continue;
        // The host has no socket: what the server queued for it moves over into the queue that a
        // client fills from its connection. From there on the host is handled like any client.
        if (!entry.connection)
            circular_queue_copy(&entry.outgoing, &session->client_incoming); // else next idle
        else
            flush_queue_to_endpoint(session, &entry.outgoing, slot);
    }
}

void idle_net_session(net_session* session)
{
    // Events come first, so that players are listed before their bytes are read and connections
    // already gone are not written to.
    apply_connection_events(session);
    if (session->kind == net_session_network) {
        flush_session(session);
        idle_session_endpoints(session);
    }
    process_input(session);
    process_system_events();
}

// ---------------------------------------------------------------- players

void list_accepted_player(net_session* session, int16_t slot)
{
    net_server* server = session->server;
    if (!server)
        return;
    net_server_slot& entry = server->slots[slot];
    // The search begins at 1 because list_host_player looks for the host's id from 0. It takes the
    // lowest free id: with 1 and 3 in use the new player becomes 2. Ids of closing players still
    // count as used.
    int16_t          id = 1;
    while (id <= highest_connection_player_id && find_player_slot(server, id) >= 0)
        id++;
    entry.player_id = id;
    entry.flags = 0;
    std::memset(entry.player_data, 0, sizeof(entry.player_data));
    entry.player_data_length = 0;
    // Listed even when no id was found, because drop_server_player ignores a connection in any
    // other state and would leave it open.
    entry.state.store(net_slot_listed);
    if (id > highest_connection_player_id || server->player_count == maximum_net_players) {
        print_warning("no player id free for a new connection; closing it");
        drop_server_player(session, slot);
        return;
    }
    add_listed_player(server->players, &server->player_count, id, "");
}

static void free_slot(net_server_slot* entry)
{
    reset_circular_queue(&entry->incoming);
    reset_circular_queue(&entry->outgoing);
    entry->player_id = -1;
    entry->connection = nullptr;
    entry->context_index = -1;
    entry->flags = 0;
    std::memset(entry->player_data, 0, sizeof(entry->player_data));
    entry->player_data_length = 0;
    // Must come last. As soon as the slot reads as free, the select thread may claim it for a new
    // connection, whose fields the lines above would wipe.
    entry->state.store(net_slot_free);
}

void remove_server_player(net_session* session, int16_t slot, bool tell)
{
    net_server*      server = session->server;
    net_server_slot& entry = server->slots[slot];
    // A slot already freed is left alone, so removing a player twice does no harm.
    if (entry.state.load() == net_slot_free)
        return;
    // Kept in locals because free_slot wipes both, and the messages below still need them.
    const int16_t player_id = entry.player_id;
    const bool    joined = entry.flags & slot_joined;
    // A reserved slot has not been through list_accepted_player, so it has no entry in the player
    // list.
    if (entry.state.load() != net_slot_reserved)
        remove_listed_player(server->players, &server->player_count, player_id);
    free_slot(&entry);
    // Sent after the slot is freed, so the loop no longer includes the player who left. Players
    // who never joined were never announced and leave silently.
    if (joined && tell) {
        for_each_joined_slot(session, [&](int16_t other) {
            send_player_left(session, player_id, server->slots[other].player_id);
        });
    }
}

void drop_server_player(net_session* session, int16_t slot)
{
    net_server_slot& entry = session->server->slots[slot];
    // The host's slot has no connection whose end could be awaited, so it is removed at once.
    if (!entry.connection) {
        remove_server_player(session, slot, true);
        return;
    }
    if (entry.state.load() != net_slot_listed)
        return;
    // With a connection the player is only marked. Slot and list entry remain until the gone event
    // calls remove_server_player, and a second drop meanwhile returns above.
    entry.state.store(net_slot_closing);
    if (is_endpoint_context_open(entry.context_index))
        close_session_endpoint(entry.context_index, true);
}

void forget_server_connection(net_session* session)
{
    // The cleared pointer is the sign disconnect_from_server waits for. The stale context index
    // goes with it, so a late event can no longer match.
    session->server_connection = nullptr;
    session->server_context = -1;
    session->player_count = 0;
    post_simple_notice(session, net_disconnected_notice, 0);
}

void drop_local_player(net_session* session)
{
    // Only starts an orderly close; the session forgets the connection when the gone event is
    // applied. A host has no server connection, so nothing happens for it.
    if (session->server_connection && is_endpoint_context_open(session->server_context))
        close_session_endpoint(session->server_context, true);
}

bool drop_net_player(net_session* session, int16_t player_id)
{
    // The local player leaves by closing its own connection. A host has none, so this returns true
    // at once and its list entry stays until the server is shut down.
    if (player_id == session->local_player_id)
        return disconnect_from_server(session);
    net_server* server = session->server;
    if (!session->is_server || !server)
        return false;
    const int16_t slot = find_player_slot(server, player_id);
    // A player who is not there counts as dropped.
    if (slot < 0)
        return true;
    net_server_slot& entry = server->slots[slot];
    if (entry.connection && entry.state.load() == net_slot_listed) {
        // Marked first, so that no idle dispatches or flushes this slot while its queues are being
        // emptied.
        entry.state.store(net_slot_closing);
        // The close completes at once: the select thread writes no more into
        // the slot's queues when they are reset here.
        if (is_endpoint_context_open(entry.context_index))
            close_session_endpoint(entry.context_index, true);
        if (!circular_queue_is_empty(&entry.incoming)) {
            log_message(nullptr, 0, "resetting incoming client queue for player #%d", slot);
            reset_circular_queue(&entry.incoming);
        }
        if (!circular_queue_is_empty(&entry.outgoing)) {
            log_message(nullptr, 0, "resetting outgoing client queue for player #%d", slot);
            reset_circular_queue(&entry.outgoing);
        }
    } else if (!entry.connection) {
        remove_server_player(session, slot, true);
    }
    const uint32_t start = machine_tick_count();
    // The slot is freed only by the gone event, which idling applies. If the player is still there
    // after 5000 ms the result is false.
    while (find_player_slot(server, player_id) >= 0 && machine_tick_count() - start < drop_wait)
        idle_net_session(session);
    return find_player_slot(server, player_id) < 0;
}

int16_t get_local_player_id(const net_session* session)
{
    return session->local_player_id;
}

bool net_session_is_server(const net_session* session)
{
    return session->is_server != 0;
}

bool net_session_active(const net_session* session)
{
    // A session that is created but not yet joined or hosted counts as active too.
    return session->state != net_session_state_none && session->state != net_session_state_closing;
}

int16_t get_net_session_kind(const net_session* session)
{
    return session->kind;
}

int16_t get_net_player_count(const net_session* session)
{
    return session->player_count;
}

int16_t get_net_player_id(const net_session* session, int16_t index)
{
    return index >= 0 && index < session->player_count ? session->players[index].player_id : -1;
}

void get_net_player_name(const net_session* session, int16_t player_id, char* name)
{
    const int16_t index = find_listed_player(session->players, session->player_count, player_id);
    // The caller's buffer must hold net_player_name_size bytes, for a known and an unknown player
    // alike.
    copy_string(name, index >= 0 ? session->players[index].name : "<Unknown>",
                net_player_name_size);
}

void set_net_game_password(net_session* session, const char* text)
{
    // Checked against join requests from now on; players already in the game are not affected.
    if (session->server)
        copy_string(session->server->game_password, text ? text : "", net_password_size);
}

void set_net_player_data_check(net_session* session, net_player_data_check check)
{
    session->player_data_check = check;
}

const char* get_net_session_string(const net_session* session, int16_t index)
{
    const char* text = session->string_procedure ? session->string_procedure(index) : nullptr;
    // Never null, even without a string procedure, so callers can pass the result straight on to
    // formatting and copying.
    return text ? text : "";
}

bool select_net_session_protocol(net_session* session)
{
    session->kind = net_session_network;
    char     name[32];
    uint32_t type;
    // Only asks whether a first protocol exists; its name and type are thrown away. The kind is
    // already set to network even when the answer is false.
    return get_protocol_name(0, name, &type);
}

// ---------------------------------------------------------------- session life

net_session* create_net_session(int16_t kind, int32_t incoming_queue_size, int32_t queue_size,
                                net_packet_handler packet_handler,
                                net_byte_swap_procedure byte_swap_procedure,
                                int16_t player_data_size, net_status_procedure status_procedure,
                                net_string_procedure string_procedure, net_join_check join_check)
{
    // The upper bound is there because queue_size is stored in 16 bits below; the incoming size is
    // not stored and is not limited here.
    if (player_data_size < 0 || player_data_size > maximum_net_player_data_size ||
        queue_size <= 0 || queue_size > INT16_MAX || !packet_handler)
        return nullptr;
    void* block = allocate_block(sizeof(net_session));
    if (!block)
        return nullptr;
    // The block is raw memory, so the object is constructed in it and needs an explicit destructor
    // call before free_block. The braces start the fields without initialisers at zero.
    net_session* session = new (block) net_session{};
    session->kind = kind;
    session->packet_handler = packet_handler;
    session->byte_swap_procedure = byte_swap_procedure;
    session->status_procedure = status_procedure;
    session->string_procedure = string_procedure;
    session->join_check = join_check;
    session->queue_size = static_cast<int16_t>(queue_size);
    session->player_data_size = player_data_size;
    session->local_player_id = -1;
    session->server_context = -1;
    // The first failure skips the remaining queues, yet all three are disposed of; those never
    // made are still in their initial state.
    if (!new_circular_queue("client incoming", &session->client_incoming, incoming_queue_size) ||
        !new_circular_queue("client outgoing", &session->client_outgoing, queue_size) ||
        !new_circular_queue("client status", &session->client_status, queue_size)) {
        dispose_circular_queue(&session->client_incoming);
        dispose_circular_queue(&session->client_outgoing);
        dispose_circular_queue(&session->client_status);
        session->~net_session();
        free_block(block);
        return nullptr;
    }
    // Done before the session opens any connection; contexts still in use by another session
    // survive it.
    if (kind == net_session_network)
        reset_endpoint_contexts();
    session->state = net_session_state_created;
    return session;
}

static void format_error_text(net_session* session, int16_t index, int32_t error)
{
    char                       text[net_refusal_text_size];
    const data_format_argument argument = {'d', nullptr, error};
    format_data_text(text, sizeof(text), get_net_session_string(session, index), &argument, 1);
    write_error_text(session, text);
}

// Lists the host as a player with a slot and no connection.
static bool list_host_player(net_session* session)
{
    net_server* server = session->server;
    if (!server)
        return false;
    for (int16_t slot = 0; slot < maximum_net_players; slot++) {
        uint8_t expected = net_slot_free;
        // The listener is already open when the host joins, so the select thread may be reserving
        // slots at the same time. The exchange lets only one of them have a slot.
        if (!server->slots[slot].state.compare_exchange_strong(expected, net_slot_listed))
            continue;
        int16_t id = 0;
        // The slot just claimed still has id -1 and cannot match, so the host normally becomes
        // player 0.
        while (find_player_slot(server, id) >= 0 && id < highest_connection_player_id)
            id++;
        server->slots[slot].player_id = id;
        server->slots[slot].connection = nullptr;
        server->slots[slot].context_index = -1;
        // The name stays empty until the host's own join request passes through accept_join like
        // anybody else's.
        add_listed_player(server->players, &server->player_count, id, "");
        session->local_player_id = id;
        return true;
    }
    return false;
}

// Waits for the answer to the join request; true when cancelled.
static bool wait_for_join_answer(net_session* session)
{
    const uint32_t start = machine_tick_count();
    bool           shown = false;
    bool           cancelled = false;
    while (session->join_state == net_join_waiting && !cancelled) {
        const uint32_t elapsed = machine_tick_count() - start;
        // Leaves join_state waiting and cancelled false, from which the caller recognises a
        // timeout.
        if (elapsed >= join_wait)
            break;
        net_status_procedure status = session->status_procedure;
        // An answer within the first second never brings up the display.
        if (status && !shown && elapsed > join_display_delay) {
            shown = true;
            cancelled = status(status_show, get_net_session_string(session, net_string_join_waiting), 0) != 0;
        }
        if (status && shown && !cancelled) {
            // Scales the wait to 256 steps: 15000 of 30000 ms gives 128, and the last value before
            // the timeout is 255.
            status(status_progress, nullptr, static_cast<int32_t>(elapsed * 256 / join_wait));
            cancelled = status(status_poll, nullptr, 0) != 0;
        }
        // The answer is read in here. It also runs once after a cancel, so the join may still
        // succeed, and the caller tests for success first.
        idle_net_session(session);
    }
    if (shown)
        session->status_procedure(status_hide, nullptr, 0);
    return cancelled;
}

bool join_net_session(net_session* session, NMConfig* configuration, const char* player_name,
                      const char* game_password, const void* player_data, int16_t data_length,
                      char* error_text, int32_t error_size, bool local)
{
    session->player_count = 0;
    session->local_player_id = 0;
    session->server_connection = nullptr;
    session->server_context = -1;
    copy_string(session->player_name, player_name ? player_name : "", net_player_name_size);
    copy_string(session->game_password, game_password ? game_password : "", net_password_size);
    session->error_text = error_text;
    session->error_text_size = error_size;
    reset_circular_queue(&session->client_incoming);
    reset_circular_queue(&session->client_outgoing);
    reset_circular_queue(&session->client_status);
    // A bad length is not an error: a negative one becomes 0 and one too large is cut to what a
    // slot can hold.
    if (data_length < 0 || data_length > maximum_net_player_data_size)
        data_length = data_length < 0 ? 0 : int16_t{maximum_net_player_data_size};

    if (session->kind != net_session_network) {
        session->local_player_id = -1;
    } else if (local) {
        // The host joins its own server through its slot, without a connection; host_net_session
        // must have run before.
        if (!list_host_player(session))
            return false;
    } else {
        int16_t error = 0;
        session->server_connection = open_session_endpoint(session, configuration, false, &error);
        if (!session->server_connection) {
            format_error_text(session, net_string_connect_failed, error);
            return false;
        }
    }

    // Set before the request is sent, because a refusal is ignored in any other state.
    session->join_state = net_join_waiting;
    packet_builder request;
    request.begin(net_library_packet_bit | net_join_request, net_server_player_id);
    // The order of name, password and data, with a zero after each text, is what read_join_request
    // expects.
    request.append(session->player_name, static_cast<int32_t>(std::strlen(session->player_name)) + 1);
    request.append(session->game_password,
                   static_cast<int32_t>(std::strlen(session->game_password)) + 1);
    request.append(player_data, data_length);
    send_net_packet(session, request.header(), request.header()->length, false);
    // Wipes the copy of the password in the request. The session keeps its own until
    // dispose_net_session.
    explicit_bzero(request.bytes, sizeof(request.bytes));

    const bool cancelled = wait_for_join_answer(session);
    // Tested before the cancel, so a join accepted at the last moment counts as a success.
    if (session->join_state == net_join_idle) {
        session->state = net_session_state_connected;
        return true;
    }
    // After a refusal the server's text is already in the buffer and must not be overwritten; only
    // a cancel or a timeout needs a text from here.
    if (session->join_state == net_join_waiting)
        write_error_text(session, get_net_session_string(session, cancelled
                                                                      ? net_string_join_cancelled
                                                                      : net_string_join_timed_out));
    // Put back to idle so that the refusal does not carry over into a later attempt.
    session->join_state = net_join_idle;
    disconnect_from_server(session);
    return false;
}

static void dispose_server(net_session* session)
{
    net_server* server = session->server;
    if (!server)
        return;
    for (net_server_slot& entry : server->slots) {
        dispose_circular_queue(&entry.incoming);
        dispose_circular_queue(&entry.outgoing);
    }
    // The password is wiped before its memory goes back to the allocator.
    explicit_bzero(server->game_password, sizeof(server->game_password));
    server->~net_server();
    free_block(server);
    session->server = nullptr;
    session->is_server = 0;
}

bool host_net_session(net_session* session, NMConfig* configuration, const char* game_password,
                      int32_t host_option, char* error_text, int32_t error_size)
{
    session->error_text = error_text;
    session->error_text_size = error_size;
    void* block = allocate_block(sizeof(net_server));
    if (!block) {
        write_error_text(session, get_net_session_string(session, net_string_no_server_memory));
        return false;
    }
    net_server* server = new (block) net_server{};
    // Stored before the listener opens, because the select thread's callbacks find the slots
    // through the session. Each slot's queues are ready by then for the same reason.
    session->server = server;
    for (int16_t slot = 0; slot < maximum_net_players; slot++) {
        char incoming[32], outgoing[32];
        std::snprintf(incoming, sizeof(incoming), "s incoming %d", slot);
        std::snprintf(outgoing, sizeof(outgoing), "s outgoing %d", slot);
        server->slots[slot].player_id = -1;
        server->slots[slot].context_index = -1;
        // If a queue cannot be made, dispose_server goes over all slots, including those not
        // reached yet, whose queues are still in their initial state.
        if (!new_circular_queue(incoming, &server->slots[slot].incoming, session->queue_size) ||
            !new_circular_queue(outgoing, &server->slots[slot].outgoing, session->queue_size)) {
            write_error_text(session, get_net_session_string(session, net_string_server_queues_failed));
            dispose_server(session);
            return false;
        }
    }
    server->host_option = host_option;
    copy_string(server->game_password, game_password ? game_password : "", net_password_size);
    session->is_server = 1;
    if (session->kind == net_session_network) {
        int16_t error = 0;
        server->listener = open_session_endpoint(session, configuration, true, &error);
        if (!server->listener) {
            format_error_text(session, net_string_listen_failed, error);
            dispose_server(session);
            return false;
        }
        // From here on the listener is idled and must be shut down; kNMEndpointClosed clears the
        // flag again.
        server->listening = true;
    }
    // The server is running, but the host is not a player yet: that takes a call of
    // join_net_session with local set.
    session->state = net_session_state_connected;
    return true;
}

static bool wait_until(net_session* session, uint32_t milliseconds, bool (*done)(net_session*))
{
    const uint32_t start = machine_tick_count();
    // The condition is tested before the first idle, so nothing runs when it already holds, and
    // once more at the end in case the last idle fulfilled it.
    while (!done(session) && machine_tick_count() - start < milliseconds)
        idle_net_session(session);
    return done(session);
}

// Closes the listener, then removes the players last listed first, each
// after the previous one has gone.
static bool shut_server_down(net_session* session)
{
    net_server* server = session->server;
    // The listener goes first, so that no new player appears while the others are being removed.
    if (server->listening.load()) {
        const NMErr error = ProtocolCloseEndpoint(server->listener, true);
        if (error)
            print_warning("Err %d on ProtocolCloseEndpoint!", error);
        wait_until(session, listener_close_wait,
                   [](net_session* s) { return !s->server->listening.load(); });
    }
    const uint32_t start = machine_tick_count();
    // Fixed before the loop: three players give (3 + 1) * 10000 = 40000 ms for all of them
    // together.
    const uint32_t limit = (static_cast<uint32_t>(server->player_count) + 1) * listener_close_wait;
    while (server->player_count > 0 && machine_tick_count() - start < limit) {
        const int16_t slot =
            find_player_slot(server, server->players[server->player_count - 1].player_id);
        if (slot < 0) {
            server->player_count--; // listed without a slot: cannot happen, never loop on it
            continue;
        }
        // Repeated passes meet the same last player until its gone event shortens the list;
        // dropping a player already closing does nothing.
        drop_server_player(session, slot);
        idle_net_session(session);
    }
    return !server->listening.load() && server->player_count == 0;
}

void dispose_net_session(net_session* session)
{
    if (!session)
        return;
    // The buffer a join or host was given may be gone by now.
    char own_text[net_refusal_text_size] = {};
    // The closing steps below still write error texts, so they get a buffer that lives as long as
    // this call.
    session->error_text = own_text;
    session->error_text_size = sizeof(own_text);
    if (session->state == net_session_state_connected)
        drop_net_player(session, session->local_player_id);
    session->state = net_session_state_closing;
    if (session->kind == net_session_network) {
        bool left = true;
        // A failed shutdown is only noted, and the steps below still release everything, so the
        // session is gone whatever happens here.
        if (session->is_server && session->server && !shut_server_down(session)) {
            write_error_text(session, get_net_session_string(session, net_string_server_shutdown_failed));
            left = false;
        }
        if (!disconnect_from_server(session)) {
            write_error_text(session, get_net_session_string(session, net_string_disconnect_failed));
            left = false;
        }
        if (!left)
            print_warning("%s %d!", session->error_text, 1);
    }
    // Must come before the queues are disposed of: while a connection lives, the select thread can
    // still write into them.
    close_remaining_connections(session);
    dispose_circular_queue(&session->client_incoming);
    dispose_circular_queue(&session->client_outgoing);
    dispose_circular_queue(&session->client_status);
    dispose_server(session);
    explicit_bzero(session->game_password, sizeof(session->game_password));
    session->state = net_session_state_none;
    // Ends what create_net_session began with placement new; free_block alone would not run the
    // members' destructors.
    session->~net_session();
    free_block(session);
}
