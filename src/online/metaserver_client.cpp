/*
 * Runs the client side of a packet stream to the online service, first to the login host and then
 * to a room, through one set of globals. The network callback puts raw bytes into the incoming
 * queue; the main thread takes whole packets out, swaps them to machine order and turns them into
 * events for the procedure given at connect. For sending, a builder fills the one send buffer,
 * which is swapped in place and handed to the endpoint. A caller connects, pumps with
 * idle_metaserver_client until the login is accepted and may then log in to a room, which replaces
 * the endpoint but keeps the queue, buffers and token.
 */
#include "online/metaserver_client.h"

#include "base/errors.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "network/circular_queue.h"
#include "network/yarl.h"
#include "online/metaserver_login.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string.h>
#include <thread>

namespace {

// Three minutes in milliseconds, counted from the last packet handed to the endpoint, whatever its
// type.
constexpr uint32_t keepalive_interval = 180000;
// After these seven seconds without a closed notice, close_metaserver_endpoint gives up waiting
// and forgets the endpoint.
constexpr uint32_t close_wait = 7000;
constexpr uint32_t room_login_wait = 5000;
constexpr int32_t  receive_piece_size = 512;

// The fields that the network callback touches are atomic, apart from the incoming queue, which
// has its own lock. The plain fields have no protection, so the functions that use them must stay
// on one thread.
struct metaserver_client_globals
{
    // Set before the open starts; cleared by the closed notice, a failed open or a close that has
    // stopped waiting.
    std::atomic<bool>          connected;
    metaserver_event_procedure procedure;
    circular_queue             incoming;
    // Non-null marks an open client for the pump. Event data often points into this buffer, so a
    // procedure must copy what it wants to keep beyond the next packet.
    uint8_t*                   receive_buffer;
    uint8_t*                   send_buffer;
    bool                       game_announced;
    // The account key, which alone answers the challenge.
    uint8_t                    password[account_key_size];
    std::atomic<NMEndpoint*>   endpoint;
    std::atomic<bool>          opening; // the endpoint being opened is not known yet
    void*                      context;
    // Outlives the login packet: login_to_room takes the login name and the player data from here.
    metaserver_login_payload   login;
    // Changed by exchange, so whichever thread finds it false makes the one close call and the
    // other leaves the endpoint alone.
    std::atomic<bool>          closing;
    std::atomic<bool>          in_room;
    // Raised on either thread and taken by exchange in the pump, so one loss is posted as one
    // event.
    std::atomic<bool>          lost;
    std::atomic<bool>          refused;
    std::atomic<bool>          gone;         // the connection went away unasked
    bool                       room_entered; // the room login was completed
    bool                       have_token;
    uint8_t                    user_token[32];
    int16_t                    login_value;
    metaserver_buddy_entry     buddies[metaserver_buddy_count];
    int16_t                    order_member_count;
    metaserver_order_member    order_members[maximum_order_members];
    int32_t                    user_id;
    uint32_t                   last_send_time;
    metaserver_player_info     player_info;
};

metaserver_client_globals client;
// Serialises the select thread's overflow drop with the main thread taking a
// packet out of the incoming queue; the select thread stays the only writer.
std::mutex               incoming_lock;
metaserver_send_observer send_observer = nullptr;

// Uses explicit_bzero because the compiler may drop a plain memset of memory that is not read
// again. With have_token cleared, login_to_room refuses until a new login is accepted.
void wipe_secrets()
{
    explicit_bzero(client.password, sizeof(client.password));
    explicit_bzero(client.user_token, sizeof(client.user_token));
    client.have_token = false;
}

// Sets the buffer pointers to null without freeing them and leaves the incoming queue alone, so
// close_metaserver_connection has to run first, as it does in connect_to_metaserver.
void reset_globals()
{
    client.connected = false;
    client.procedure = nullptr;
    client.receive_buffer = nullptr;
    client.send_buffer = nullptr;
    client.game_announced = false;
    client.endpoint = nullptr;
    client.opening = false;
    client.context = nullptr;
    client.login = {};
    client.closing = false;
    client.in_room = false;
    client.lost = false;
    client.refused = false;
    client.gone = false;
    client.room_entered = false;
    client.login_value = 0;
    std::memset(client.buddies, 0, sizeof(client.buddies));
    client.order_member_count = 0;
    std::memset(client.order_members, 0, sizeof(client.order_members));
    client.user_id = 0;
    client.last_send_time = 0;
    client.player_info = {};
    wipe_secrets();
}

void post_event(int16_t event, const void* data, int32_t length)
{
    if (client.procedure)
        client.procedure(event, data, length, client.context);
}

// Makes room for count bytes by dropping whole packets from the front; false
// when not even that frees enough.
bool make_room_in_incoming(int32_t count)
{
    // Held for the whole drop: a packet must not be half skipped here while the main thread reads
    // its header or body.
    std::lock_guard<std::mutex> guard(incoming_lock);
    while (circular_queue_bytes_free(&client.incoming) < count) {
        // The waiting bytes are still in wire order: big-endian.
        uint8_t header[8];
        // Fewer than eight bytes are waiting, so there is no packet left to drop and count still
        // does not fit.
        if (!circular_queue_peek(&client.incoming, header, sizeof(header)))
            return false;
        // The length is in bytes 4 to 7 and includes the 8 byte header: 00 00 01 20 gives 288, so
        // 288 bytes are skipped to reach the next header.
        const int32_t length = static_cast<int32_t>(uint32_t{header[4]} << 24 |
                                                    uint32_t{header[5]} << 16 |
                                                    uint32_t{header[6]} << 8 | header[7]);
        // Skipping is possible only from one header to the next. A wrong mark, a length below the
        // header's own size or a packet that has not fully arrived would leave the queue starting
        // in the middle of a packet.
        if (header[0] != 0xDE || header[1] != 0xAD || length < 8 ||
            length > circular_queue_bytes_used(&client.incoming))
            return false;
        circular_queue_skip(&client.incoming, length);
    }
    return true;
}

// The peer went away or the stream broke: a connection lost in a room
// becomes event 13 on the main thread.
void mark_connection_gone()
{
    // gone is set before in_room is tested. The main thread does the reverse on entering a room,
    // setting in_room and then testing gone, so a loss at that moment is seen by at least one
    // side, and the exchange lets just one of them raise lost.
    client.gone = true;
    // Ends the wait in login_to_room at once instead of after its full five seconds.
    client.refused = true;
    if (client.in_room.exchange(false))
        client.lost = true;
}

// Empties the endpoint in pieces of at most 512 bytes until it reports an error or has nothing
// more. When the queue is full, the oldest whole packets give way to the new bytes.
void receive_waiting_bytes(NMEndpoint* endpoint)
{
    uint8_t piece[receive_piece_size];
    for (;;) {
        int32_t  length = sizeof(piece);
        uint32_t flags = 0;
        if (ProtocolReceive(endpoint, piece, &length, &flags) != kNMNoError || length <= 0)
            return;
        // The put runs outside the lock that make_room_in_incoming has released. This thread is
        // the only writer, so meanwhile the reader can only add free space.
        if (!make_room_in_incoming(length) ||
            !circular_queue_put(piece, length, &client.incoming)) {
            // Only the start of one huge packet waits: the stream cannot go on.
            if (!client.closing.exchange(true)) {
                mark_connection_gone();
                ProtocolCloseEndpoint(endpoint, false);
            }
            return;
        }
    }
}

void metaserver_endpoint_callback(NMEndpoint* endpoint, void*, uint32_t code, int32_t, void*)
{
    NMEndpoint* own = client.endpoint;
    // Takes notices from the current endpoint or, while none is stored, from the one being opened.
    // A late notice from an endpoint already replaced is dropped, as it would otherwise change the
    // flags of the new connection.
    if (endpoint != own && (own || !client.opening))
        return;
    switch (code) {
    case kNMStreamReady:
        receive_waiting_bytes(endpoint);
        break;
    case kNMEndpointDied:
        // When this side has already begun the close, the notice is expected: the connection does
        // not count as lost and is not closed a second time.
        if (!client.closing.exchange(true)) {
            mark_connection_gone();
            ProtocolCloseEndpoint(endpoint, true);
        }
        break;
    case kNMEndpointClosed:
        // The module closes a stream the peer ended without telling us first.
        if (!client.closing.exchange(true))
            mark_connection_gone();
        // This ends the wait in close_metaserver_endpoint.
        client.connected = false;
        break;
    default:
        break;
    }
}

NMEndpoint* open_metaserver_endpoint(const char* address, uint16_t port)
{
    NMConfig* config = make_protocol_config(address, port);
    if (!config)
        return nullptr;
    // The flags are set before the open because its notifier may already change them. Setting
    // connected afterwards could overwrite a closed notice and leave a dead connection looking
    // open.
    client.closing = false;
    client.in_room = false;
    client.gone = false;
    client.connected = true;
    // The notifier may run before the open returns, while the endpoint is
    // not stored yet.
    NMEndpoint* endpoint = nullptr;
    client.opening = true;
    if (ProtocolOpenEndpoint(config, metaserver_endpoint_callback, &client, &endpoint, 1) !=
        kNMNoError)
        endpoint = nullptr;
    // The endpoint is stored before opening is cleared. In the other order there would be a moment
    // when the callback finds neither and drops a notice of the new connection.
    client.endpoint = endpoint;
    client.opening = false;
    if (!endpoint)
        client.connected = false;
    // The configuration belongs to this function and is disposed of whether or not the open
    // succeeded.
    ProtocolDisposeConfig(config);
    return endpoint;
}

// Sleeps in short steps while the condition holds, at most limit ms by the
// machine's clock, pumping packets when asked to.
template <typename condition>
void wait_while(condition holds, uint32_t limit, bool pump)
{
    // The start is kept and the elapsed time compared, so the limit covers the time spent in event
    // procedures as well as the sleeps.
    const uint32_t start = machine_tick_count();
    while (holds() && machine_tick_count() - start < limit) {
        if (pump) {
            // Packets come before the lost event, so what the service sent before it went away is
            // delivered first.
            if (!circular_queue_is_empty(&client.incoming))
                process_metaserver_packets();
            if (client.lost.exchange(false))
                post_event(metaserver_event_connection_lost, nullptr, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The packet a send operation builds, with its type for the observer.
void send_built(int32_t length)
{
    // The observer has to be told first: sending swaps the buffer to wire order in place, after
    // which the type can no longer be read from the header directly.
    if (send_observer)
        send_observer(reinterpret_cast<const metaserver_packet_header*>(client.send_buffer)->type);
    send_metaserver_packet(client.send_buffer, length);
}

bool can_send()
{
    // A send buffer exists from connect to close, while connected also turns false when the peer
    // leaves, so both are needed.
    return client.send_buffer && client.connected;
}

// Takes out the whole packets one after another and dispatches none. A packet that has only partly
// arrived stays, so the stream keeps in step. The receive buffer is overwritten, which ends the
// use of event data pointing into it.
void drop_incoming_packets()
{
    std::lock_guard<std::mutex> guard(incoming_lock);
    bool                        broken = false;
    while (read_packet_header(&client.incoming, client.receive_buffer, &broken)) {
    }
}

// The challenge holds a 16 bit type at offset 8 and the salt from offset 10; minimum_length has
// made sure that both are there. The answer is wiped from the stack once it is sent.
void answer_challenge(const uint8_t* packet)
{
    int16_t type;
    std::memcpy(&type, packet + 8, sizeof(type));
    uint8_t answer[password_answer_size];
    answer_password_challenge(client.password, packet + 10, answer, type);
    send_built(build_password_answer_packet(client.send_buffer, answer));
    explicit_bzero(answer, sizeof(answer));
}

// Reads the user id at 8, the login value at 12 and the 32 byte token at 16, which makes the 48
// bytes that minimum_length asks for. The id replaces the one given at connect, and the token
// opens the way to login_to_room.
void accept_login(const uint8_t* packet)
{
    std::memcpy(&client.user_id, packet + 8, sizeof(client.user_id));
    std::memcpy(&client.login_value, packet + 12, sizeof(client.login_value));
    std::memcpy(client.user_token, packet + 16, sizeof(client.user_token));
    client.have_token = true;
}

void take_own_player_data(const void* packet)
{
    metaserver_player_entry entry;
    int16_t                 length;
    const uint8_t*          data;
    // Data that is missing or would not fit leaves the stored player data as it was, so the next
    // room login still sends the earlier block.
    if (!get_own_player_data(packet, &entry, &length, &data) || length < 0 ||
        length > static_cast<int16_t>(sizeof(client.login.player_data)))
        return;
    std::memcpy(client.login.player_data, data, length);
    client.login.player_data_length = length;
}

// The event of a message code packet; true when processing must stop.
bool dispatch_message_code(const uint8_t* packet, int32_t length)
{
    int32_t code;
    std::memcpy(&code, packet + 8, sizeof(code));
    // Codes 6, 12, 13, 14 and 15 set refused, which ends the wait in login_to_room. Codes 1, 2 and
    // 3 only post their events and let it go on.
    switch (code) {
    case 1:
        post_event(metaserver_event_code_1, nullptr, 0);
        return false;
    case 2:
        post_event(metaserver_event_code_2, nullptr, 0);
        return false;
    case 3:
        post_event(metaserver_event_code_3, nullptr, 0);
        return false;
    case 6:
    case 12:
        client.refused = true;
        post_event(metaserver_event_refused, nullptr, 0);
        return false;
    case 8:
        // Entered, though the room may have closed the connection already.
        client.room_entered = true;
        // in_room is set before gone is tested, the counterpart of mark_connection_gone. If the
        // connection has already gone, lost is raised here and its event follows on a later pump.
        client.in_room = true;
        if (client.gone && client.in_room.exchange(false))
            client.lost = true;
        post_event(metaserver_event_room_entered, nullptr, 0);
        // Stops the pump so that the packets behind this one stay queued until the caller of
        // login_to_room has its answer.
        return true;
    case 13:
        client.refused = true;
        post_event(metaserver_event_room_closed, nullptr, 0);
        return true;
    case 14:
        client.refused = true;
        post_event(metaserver_event_code_14, nullptr, 0);
        return false;
    case 15:
        client.refused = true;
        post_event(metaserver_event_code_15, nullptr, 0);
        return false;
    default: {
        // Posts nothing when no text is found. The length given to the procedure leaves out the
        // terminator.
        const char* text = get_message_text(packet);
        if (text)
            post_event(metaserver_event_unknown_message, text, static_cast<int32_t>(std::strlen(text)));
        (void)length;
        return false;
    }
    }
}

// The smallest length each type needs before its fields are read.
int32_t minimum_length(int16_t type)
{
    // Covers the fields read at fixed offsets here: 12 is the header and a 32 bit code, 16 is
    // where directed data begins. The default of 8 keeps length - 8 from going negative in the
    // dispatcher.
    switch (type) {
    case metaserver_message_code_packet:
        return 12;
    case metaserver_password_challenge_packet:
        return 8 + 2 + password_salt_size;
    case metaserver_login_accepted_packet:
        return 48;
    case metaserver_buddy_list_packet:
        return 8 + static_cast<int32_t>(sizeof(client.buddies));
    case metaserver_directed_data_packet:
        return 16;
    default:
        return 8;
    }
}

} // namespace

// Describes the connection as tab separated key=value text, with the four character codes written
// as decimal numbers. Returns null on failure; otherwise the caller owns the configuration and
// releases it with ProtocolDisposeConfig.
NMConfig* make_protocol_config(const char* address, uint16_t port)
{
    char text[512];
    std::snprintf(text, sizeof(text),
                  "type=%" PRId32 "\tversion=256\tgameID=%" PRId32
                  "\tgameName=<unused>\tmode=2\tIPaddr=%s\tIPport=%d\t",
                  static_cast<int32_t>('Inet'), static_cast<int32_t>('vosk'), address, int{port});
    NMConfig* config = nullptr;
    if (ProtocolCreateConfig('Inet', 'vosk', "", 0, 0, text, &config) != kNMNoError)
        return nullptr;
    return config;
}

bool metaserver_client_connected()
{
    return client.connected;
}

// Writes the top byte first. Four numbers of three digits and three dots are 15 characters, which
// with the terminator just fill the buffer.
void format_ip_address(uint32_t address, char buffer[16])
{
    std::snprintf(buffer, 16, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
}

// True means that the connection is open and the login packet was handed on, not that the login
// was accepted: the answer comes later through the pump. An earlier connection is closed first,
// and a failure at any step releases what was made so far.
bool connect_to_metaserver(const char* host, metaserver_event_procedure procedure,
                           const metaserver_login_record* login, void* context)
{
    close_metaserver_connection();
    reset_globals();
    std::memcpy(client.password, login->account_key, sizeof(client.password));
    client.user_id = login->user_id;
    metaserver_login_payload& payload = client.login;
    payload.version = login->version;
    // Only the lowest bit goes out: flags of 5 are sent as 1.
    payload.flags = login->flags & 1;
    payload.user_id = login->user_id;
    payload.one = 1;
    copy_string(payload.product_code, login->product_code, sizeof(payload.product_code));
    copy_string(payload.build_date, login->build_date, sizeof(payload.build_date));
    copy_string(payload.build_time, login->build_time, sizeof(payload.build_time));
    copy_string(payload.login_name, login->login_name, sizeof(payload.login_name));
    // A negative length becomes 0 and one above the payload's field becomes the field's size, so
    // the copy below stays inside it.
    const int16_t data_length = std::clamp<int16_t>(login->player_data_length, 0,
                                                    sizeof(payload.player_data));
    if (login->player_data)
        std::memcpy(payload.player_data, login->player_data, data_length);
    payload.player_data_length = data_length;
    payload.language = login->language;
    client.procedure = procedure;
    client.context = context;

    if (new_circular_queue("ms incoming", &client.incoming, metaserver_packet_buffer_size)) {
        client.receive_buffer = static_cast<uint8_t*>(allocate_block(metaserver_packet_buffer_size));
        client.send_buffer = static_cast<uint8_t*>(allocate_block(metaserver_packet_buffer_size));
        // Either allocation may fail alone; the close at the end frees just the buffer that
        // exists.
        if (client.receive_buffer && client.send_buffer) {
            client.endpoint = open_metaserver_endpoint(host, metaserver_port);
            if (client.endpoint) {
                send_built(build_login_packet(client.send_buffer, &client.login));
                return true;
            }
        }
    }
    close_metaserver_connection();
    return false;
}

// Asks for the close unless the callback has already done so, then waits for the closed notice in
// either case. in_room is cleared first so that a close wanted by this side does not count as a
// loss.
void close_metaserver_endpoint()
{
    client.in_room = false;
    if (client.endpoint && !client.closing.exchange(true))
        ProtocolCloseEndpoint(client.endpoint, true);
    // Packets are not pumped during this wait, so no event procedure runs in the middle of a
    // close.
    if (client.endpoint)
        wait_while([] { return client.connected.load(); }, close_wait, false);
    client.connected = false;
    client.endpoint = nullptr;
}

// May be called with nothing open, as connect_to_metaserver does. The endpoint goes first because
// its callback writes to the queue that is disposed of next.
void close_metaserver_connection()
{
    close_metaserver_endpoint();
    dispose_circular_queue(&client.incoming);
    if (client.receive_buffer)
        free_block(client.receive_buffer);
    if (client.send_buffer)
        free_block(client.send_buffer);
    client.receive_buffer = nullptr;
    client.send_buffer = nullptr;
    client.game_announced = false;
    wipe_secrets();
}

// Leaves the current server and enters the room at the address, using the token of the accepted
// login. It blocks for up to five seconds after the open and runs event procedures meanwhile. On
// failure the former connection is not restored.
bool login_to_room(uint32_t address, uint16_t port)
{
    if (!client.have_token || !client.send_buffer)
        return false;
    close_metaserver_endpoint();
    // Bytes left from the old stream would stand in front of the room's first header and be read
    // as part of its stream.
    reset_circular_queue(&client.incoming);
    char text[16];
    format_ip_address(address, text);
    client.endpoint = open_metaserver_endpoint(text, port);
    if (!client.endpoint)
        return false;
    client.in_room = false;
    client.lost = false;
    client.refused = false;
    client.room_entered = false;
    send_built(build_room_login_packet(client.send_buffer, client.user_token,
                                       client.login.login_name));
    // The room may already have closed the connection after the first packet.
    if (client.connected)
        send_built(build_player_data_packet(client.send_buffer, client.login.player_data,
                                            client.login.player_data_length));
    // Three things end the wait early: the connection closes, the room lets the player in or it
    // refuses. The pump inside the wait is what sets the last two.
    wait_while([] { return client.connected && !client.in_room && !client.refused; },
               room_login_wait, true);
    // The room may have answered and closed at once: what it sent still counts.
    if (!client.room_entered)
        process_metaserver_packets();
    // Returns room_entered and not in_room, which is cleared again when the room closes straight
    // after letting the player in.
    return client.room_entered;
}

// The regular pump, to be called again and again while the client is open: without it, packets
// stay in the queue and a lost connection is not reported.
void idle_metaserver_client()
{
    if (!client.receive_buffer)
        return;
    process_metaserver_packets();
    if (client.lost.exchange(false))
        post_event(metaserver_event_connection_lost, nullptr, 0);
}

void process_metaserver_packets()
{
    // The buffer is tested again on each turn because an event procedure may close the connection,
    // which frees the buffer and sets it to null.
    while (client.receive_buffer) {
        bool broken = false;
        bool whole;
        {
            // The lock covers only the read from the queue. It is released before the dispatch,
            // since a procedure may call send_player_mode, which takes the same lock, and
            // std::mutex cannot be taken twice by one thread.
            std::lock_guard<std::mutex> guard(incoming_lock);
            whole = read_packet_header(&client.incoming, client.receive_buffer, &broken);
        }
        if (broken) {
            // A stream out of step cannot be read on: the connection goes.
            if (!client.closing.exchange(true)) {
                mark_connection_gone();
                if (client.endpoint)
                    ProtocolCloseEndpoint(client.endpoint, false);
            }
            return;
        }
        if (!whole)
            return;
        // From here on the packet is in machine order, as the dispatcher expects.
        byte_swap_metaserver_packet(client.receive_buffer, false);
        if (dispatch_metaserver_packet(client.receive_buffer))
            return;
    }
}

// Expects a whole packet in machine order and returns true when the pump should stop for this
// turn. A packet shorter than its type needs is skipped without an event, and so is an unknown
// type.
bool dispatch_metaserver_packet(void* packet_pointer)
{
    const uint8_t* packet = static_cast<const uint8_t*>(packet_pointer);
    const metaserver_packet_header* header =
        static_cast<const metaserver_packet_header*>(packet_pointer);
    const int32_t length = header->length;
    if (length < minimum_length(header->type))
        return false;
    switch (header->type) {
    case metaserver_room_list_packet:
        post_event(metaserver_event_room_list, packet, length);
        // The room entered from it queues its players and games behind: they
        // wait for the next turn, when the lobby dialog that shows them exists.
        return true;
    case metaserver_player_list_packet:
        post_event(metaserver_event_player_list, packet, length);
        return false;
    case metaserver_game_list_packet:
        post_event(metaserver_event_game_list, packet, length);
        return false;
    case metaserver_full_game_list_packet:
        post_event(metaserver_event_full_game_list, packet, length);
        return false;
    case metaserver_room_player_list_packet:
    case metaserver_room_player_list_packet + 1:
    case metaserver_last_room_player_list_packet:
        // The event number keeps step with the packet type: the first of these types posts the
        // base event, the one after it the base event plus 1.
        post_event(static_cast<int16_t>(metaserver_event_room_player_list + header->type -
                                        metaserver_room_player_list_packet),
                   packet, length);
        return false;
    case metaserver_player_statistics_packet:
        post_event(metaserver_event_player_statistics, packet, length);
        return false;
    case metaserver_update_available_packet:
        post_event(metaserver_event_update_available, packet, length);
        return false;
    case metaserver_order_members_packet:
        post_event(metaserver_event_order_members, packet, length);
        return false;
    case metaserver_message_code_packet:
        return dispatch_message_code(packet, length);
    case metaserver_data_chunk_packet:
        post_event(metaserver_event_data_chunk, nullptr, 0);
        return false;
    case metaserver_password_challenge_packet:
        answer_challenge(packet);
        return false;
    case metaserver_login_accepted_packet:
        accept_login(packet);
        return false;
    case metaserver_own_player_data_packet:
        post_event(metaserver_event_own_player_data, packet, length);
        take_own_player_data(packet);
        return false;
    case metaserver_room_login_accepted_packet:
        post_event(metaserver_event_room_login_accepted, packet + 8, length - 8);
        return false;
    case metaserver_server_message_packet:
        // Shown only when the text ends inside the packet.
        if (std::memchr(packet + 8, 0, length - 8))
            post_event(metaserver_event_server_message, packet + 8,
                       static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(packet + 8))));
        return false;
    case metaserver_version_query_packet:
        post_event(metaserver_event_version_query, nullptr, 0);
        return false;
    case metaserver_buddy_list_packet:
        post_event(metaserver_event_buddy_list, packet + 8, length - 8);
        return false;
    case metaserver_event_33_packet:
        post_event(metaserver_event_33, packet + 8, length - 8);
        return false;
    case metaserver_room_data_packet:
        post_event(metaserver_event_room_data, packet + 8, length - 8);
        return false;
    case metaserver_directed_data_packet:
        // The data starts after the header and two more 32 bit fields, so a 20 byte packet posts 4
        // bytes.
        post_event(metaserver_event_directed_data, packet + 16, length - 16);
        return false;
    case metaserver_keepalive_packet:
        if (can_send())
            send_built(build_keepalive_packet(client.send_buffer));
        return false;
    default:
        return false;
    }
}

// Swaps the caller's packet to wire order in place, so a buffer must be built anew before it is
// sent again. Without an endpoint it returns before the swap.
void send_metaserver_packet(void* packet, int32_t length)
{
    if (!client.endpoint)
        return;
    byte_swap_metaserver_packet(packet, true);
    const int32_t sent = ProtocolSend(client.endpoint, packet, length, 0);
    if (sent != length)
        print_warning("Err %" PRId32 " sending a packet to the online service;g", sent);
    // Noted after a failed send as well, so the keepalive interval starts over in that case too.
    client.last_send_time = machine_tick_count();
}

void send_room_data(const void* bytes, int32_t count)
{
    if (can_send())
        send_built(build_room_data_packet(client.send_buffer, bytes, count));
}

void send_directed_data(int32_t target_player_id, int32_t value, const void* bytes, int32_t count)
{
    if (can_send())
        send_built(build_directed_data_packet(client.send_buffer, target_player_id, value, bytes,
                                              count));
}

// Keeps a copy of the block, cut to the stored field, so that a later login_to_room presents the
// same data to the room.
void send_player_data(const void* block, int16_t length)
{
    if (!can_send())
        return;
    const int16_t kept = std::clamp<int16_t>(length, 0, sizeof(client.login.player_data));
    std::memcpy(client.login.player_data, block, kept);
    client.login.player_data_length = kept;
    send_built(build_player_data_packet(client.send_buffer, block, length));
}

void send_player_mode(int16_t in_game)
{
    if (!can_send())
        return;
    // On leaving a game the packets that piled up are thrown away before the service hears of the
    // change, so what it sends in answer is not among them.
    if (!in_game)
        drop_incoming_packets();
    send_built(build_player_mode_packet(client.send_buffer, in_game ? 1 : 0));
}

void create_metaserver_game(int16_t port, int16_t flag, const void* blob, int16_t length)
{
    if (!can_send())
        return;
    send_built(build_create_game_packet(client.send_buffer, port, flag, blob, length));
    // Opens the way for the update, player list notice, start and remove calls, which do nothing
    // until a game has been announced.
    client.game_announced = true;
}

// Sends the same packet as the creation, but never as the first announcement.
void update_metaserver_game(int16_t port, int16_t flag, const void* blob, int16_t length)
{
    if (can_send() && client.game_announced)
        send_built(build_create_game_packet(client.send_buffer, port, flag, blob, length));
}

void announce_game_player_list()
{
    if (can_send() && client.game_announced)
        send_built(build_game_player_list_follows_packet(client.send_buffer));
}

void remove_metaserver_game()
{
    if (!can_send() || !client.game_announced)
        return;
    send_built(build_remove_game_packet(client.send_buffer));
    // A second removal then sends nothing, and updates stop until the next creation.
    client.game_announced = false;
}

void send_game_start(int32_t value)
{
    if (can_send() && client.game_announced)
        send_built(build_start_game_packet(client.send_buffer, value));
}

void send_game_player_list(int32_t value, const int32_t* player_ids, int16_t count)
{
    if (can_send())
        send_built(build_game_player_list_packet(client.send_buffer, value, player_ids, count));
}

void send_game_score(int32_t value, const game_results* results)
{
    if (can_send())
        send_built(build_game_score_packet(client.send_buffer, value, results));
}

void send_lobby_entered()
{
    if (can_send())
        send_built(build_lobby_entered_packet(client.send_buffer));
}

void send_metaserver_keepalive()
{
    // Any packet sent restarts the count: after a send at tick 1000 the next keepalive goes out
    // once the clock is past 181000.
    if (can_send() && machine_tick_count() - client.last_send_time > keepalive_interval)
        send_built(build_keepalive_packet(client.send_buffer));
}

void send_version_info(int32_t application_version, int32_t patch_number)
{
    if (can_send())
        send_built(build_version_packet(client.send_buffer, patch_number, application_version));
}

void set_metaserver_player_info(const metaserver_player_info* info)
{
    // Stored even when nothing can be sent, so send_metaserver_player_info can send it later; a
    // new connect clears it.
    client.player_info = *info;
    send_metaserver_player_info();
}

void send_metaserver_player_info()
{
    const metaserver_player_info& info = client.player_info;
    // Counts as empty only when the name and the text are both blank and values[1] is -1. Then
    // neither the service nor the observer is told.
    const bool empty = !info.name[0] && !info.text[0] && info.values[1] == -1;
    if (can_send() && !empty)
        send_built(build_player_info_packet(client.send_buffer, &info));
    else if (send_observer && !empty)
        send_observer(metaserver_player_info_packet);
}

// The operations the lobby dialog alone calls, while the connection is open;
// without one they only tell the observer.
template <typename builder>
void send_always(int16_t type, builder build)
{
    // Tests the buffer rather than the connection. send_built tells the observer itself, so the
    // other branch is needed only when there is no buffer to build in.
    if (client.send_buffer)
        send_built(build(client.send_buffer));
    else if (send_observer)
        send_observer(type);
}

void send_player_search(const char* name)
{
    send_always(metaserver_player_search_packet,
                [&](uint8_t* packet) { return build_player_search_packet(packet, name); });
}

void request_buddy_list()
{
    send_always(metaserver_buddy_list_request_packet, build_buddy_list_request_packet);
}

void request_order_list()
{
    send_always(metaserver_order_list_request_packet, build_order_list_request_packet);
}

void send_buddy_update(int32_t player_id, int32_t state)
{
    send_always(metaserver_buddy_update_packet, [&](uint8_t* packet) {
        return build_buddy_update_packet(packet, player_id, state);
    });
}

void request_player_info(int32_t player_id)
{
    send_always(metaserver_player_info_request_packet, [&](uint8_t* packet) {
        return build_player_info_request_packet(packet, player_id);
    });
}

void send_player_info_text(char* strings[4])
{
    send_always(metaserver_player_info_text_packet, [&](uint8_t* packet) {
        return build_player_info_text_packet(packet, strings);
    });
}

int32_t get_user_id()
{
    return client.user_id;
}

int16_t get_login_value()
{
    return client.login_value;
}

int16_t get_buddy_status(int32_t player_id)
{
    // The list ends at the first id of -1 or at the end of a full table. A player who is not
    // listed gives 0, the same answer as a listed one with status 0.
    for (const metaserver_buddy_entry& buddy : client.buddies) {
        if (buddy.player_id == -1)
            break;
        if (buddy.player_id == player_id)
            return buddy.status;
    }
    return 0;
}

// Hands out the live table, not a copy: the next set_buddy_table or connect changes what the
// pointer shows.
const metaserver_buddy_entry* get_buddy_table()
{
    return client.buddies;
}

const metaserver_order_member* get_order_members(int16_t* count)
{
    *count = client.order_member_count;
    return client.order_members;
}

// Copies a full table whatever number of entries is in use, so the source must be that large. The
// data of the buddy list event is, since shorter packets are dropped before the event.
void set_buddy_table(const void* table)
{
    std::memcpy(client.buddies, table, sizeof(client.buddies));
}

void set_order_members(int16_t count, const metaserver_order_member* members)
{
    // Cleared first so that a shorter list leaves no members of the former one behind it.
    std::memset(client.order_members, 0, sizeof(client.order_members));
    // A negative count gives an empty list and a large one is cut to the table, which also bounds
    // the copy below.
    client.order_member_count = std::clamp<int16_t>(count, 0, maximum_order_members);
    std::memcpy(client.order_members, members,
                sizeof(metaserver_order_member) * client.order_member_count);
}

void set_metaserver_send_observer_for_testing(metaserver_send_observer observer)
{
    send_observer = observer;
}
