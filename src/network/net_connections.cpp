/*
 * Ties network sessions to the protocol library's endpoints. Each connection holds an entry of one
 * process-wide context table, and the entry's address is what the library hands back to the
 * callback. On the select thread the callbacks move received bytes into session queues and push
 * accepted and gone events. The main thread takes those events in apply_connection_events, where
 * it lists or removes players and then gives the context back. Main-thread calls name a connection
 * by its context index and hold the endpoint lock while they test its flags and use its endpoint.
 */
#include "network/net_connections.h"

#include "base/errors.h"
#include "base/machine.h"
#include "network/tcp_module.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

enum
{
    // Goes into the configuration text as a decimal number and into ProtocolCreateConfig as an
    // argument; both uses must carry the same value.
    game_id = 'vosk',
    protocol_description_version = 1,
    disconnect_wait = 5000, // milliseconds
    send_partial_flags = 2  // take what the socket takes now
};

// One per connection of this process. The select thread reads session and
// slot, which are written before the connection exists (or, for an accepted
// one, by the select thread itself at code 6); flags are atomic.
struct endpoint_context
{
    // Both threads change these bits, so closing and closed are added with fetch_or: a plain load
    // and store could lose the bit the other thread has just set.
    std::atomic<uint16_t> flags;
    net_session*          session;
    int16_t               slot; // the server slot of an accepted connection, else -1
    // Null until open_session_endpoint stores a joining connection here, or until
    // kNMAcceptComplete does so for an accepted one.
    NMEndpoint*           endpoint;
};

// The library keeps pointers to entries as callback contexts, so the entries must never move; a
// growing container would break those pointers and the index arithmetic in context_index.
static struct
{
    std::mutex        lock; // allocation and release
    endpoint_context  entries[net_context_table_size];
    int32_t           used_count = 0; // entries used so far; reused, never removed
    int32_t           capacity = net_context_table_size; // contexts in use at once
    // One switch for the whole process, not one per session. The main thread sets it and the
    // select thread reads it when a connection request arrives.
    std::atomic<bool> accepting;
} contexts;

// The caller must hold contexts.lock, or the count may be stale before it is used. A closed
// context still counts until release_context clears its in-use bit.
static int32_t count_contexts_in_use()
{
    int32_t in_use = 0;
    for (int32_t i = 0; i < contexts.used_count; i++)
        in_use += (contexts.entries[i].flags.load() & net_context_in_use) != 0;
    return in_use;
}

// Entries still in use keep their place: another session's connection may
// hold one, and the select thread would find it wiped.
void reset_endpoint_contexts()
{
    std::lock_guard<std::mutex> guard(contexts.lock);
    // The capacity goes back to the full table even when entries in use keep the rest of the table
    // from being reset.
    contexts.capacity = net_context_table_size;
    if (count_contexts_in_use() == 0) {
        for (endpoint_context& entry : contexts.entries) {
            entry.session = nullptr;
            entry.slot = -1;
            entry.endpoint = nullptr;
        }
        contexts.used_count = 0;
    }
}

int32_t endpoint_contexts_in_use()
{
    std::lock_guard<std::mutex> guard(contexts.lock);
    return count_contexts_in_use();
}

// The index of a context now in use by session, or -1 beyond the capacity.
static int16_t allocate_context(net_session* session)
{
    // A join on the main thread and an accept on the select thread can both come here. Counting,
    // searching and marking under one lock keeps them from taking the same entry.
    std::lock_guard<std::mutex> guard(contexts.lock);
    // With a capacity of 7 and 7 contexts in use, 7 + 1 exceeds 7 and the call fails, even if the
    // table itself has free entries.
    if (count_contexts_in_use() + 1 > contexts.capacity)
        return -1;
    // Searches downward from the last entry used so far and adds a new one when none is free. With
    // used_count 3 and only entry 1 free, index 2 is passed over and 1 is taken.
    int32_t index = contexts.used_count - 1;
    while (index >= 0 && (contexts.entries[index].flags.load() & net_context_in_use))
        index--;
    if (index < 0) {
        if (contexts.used_count == net_context_table_size)
            return -1;
        index = contexts.used_count++;
    }
    endpoint_context& entry = contexts.entries[index];
    entry.session = session;
    entry.slot = -1;
    entry.endpoint = nullptr;
    // Stored last because is_endpoint_context_open reads the flags without contexts.lock: whoever
    // sees the in-use bit also finds the fields above already reset.
    entry.flags.store(net_context_in_use);
    return static_cast<int16_t>(index);
}

static void release_context(int16_t index)
{
    // Clears every bit at once, after which the next allocation may take the entry. Nothing may
    // use the index for the old connection after this.
    std::lock_guard<std::mutex> guard(contexts.lock);
    contexts.entries[index].flags.store(0);
}

static int16_t context_index(const endpoint_context* context)
{
    // Pointer subtraction gives the index, so the context must point into contexts.entries.
    return static_cast<int16_t>(context - contexts.entries);
}

bool is_endpoint_context_open(int16_t index)
{
    // The value -1 stands for "no context" in sessions and slots, so callers may pass it without
    // testing first.
    if (index < 0 || index >= net_context_table_size)
        return false;
    // One load, so that all bits come from the same moment. Flags 1 mean open; 3 (closing) and 5
    // (closed) do not, nor does 0. The answer can change at once unless the caller holds the
    // endpoint lock.
    const uint16_t flags = contexts.entries[index].flags.load();
    return (flags & net_context_in_use) && !(flags & (net_context_closing | net_context_closed));
}

static void push_connection_event(net_session* session, const net_connection_event& event)
{
    // The lock also publishes what the select thread wrote before the event, such as a slot's
    // connection and context index, to the main thread that takes the event out.
    std::lock_guard<std::mutex> guard(session->event_lock);
    // Cannot overflow: a context gives two events and stays in use until the
    // main thread has applied them.
    if (session->event_count == net_connection_event_capacity) {
        print_warning("connection event queue full; event %d of context %d lost", event.kind,
                      event.context_index);
        return;
    }
    session->events[session->event_count++] = event;
}

// The connection is gone: the main thread applies the bookkeeping.
static void connection_gone(endpoint_context* context, bool tell)
{
    // Closed is set before the event is queued, so sends and closes stop at once. The in-use bit
    // stays, which keeps the index from going to another connection while the event still names
    // it.
    context->flags.fetch_or(net_context_closed);
    push_connection_event(context->session,
                          {net_connection_gone, tell, context_index(context), context->slot});
}

void apply_connection_events(net_session* session)
{
    net_connection_event events[net_connection_event_capacity];
    int32_t              count;
    {
        // The events are copied out and applied without the lock. Applying them can close
        // connections, and a callback that pushes a new event needs this same lock, which a thread
        // cannot take twice.
        std::lock_guard<std::mutex> guard(session->event_lock);
        count = session->event_count;
        std::memcpy(events, session->events, sizeof(net_connection_event) * count);
        session->event_count = 0;
    }
    for (int32_t i = 0; i < count; i++) {
        const net_connection_event& event = events[i];
        // An accepted event was queued before the gone event of the same connection, so the player
        // is listed before it is removed, even when both arrive in one batch.
        if (event.kind == net_connection_accepted) {
            list_accepted_player(session, event.slot);
            continue;
        }
        // A slot number means a player of this server. Otherwise the event concerns the session's
        // own connection, but only if its context is still the current one; a late event of an
        // earlier connection must not make the session forget a newer one.
        if (event.slot >= 0 && session->server)
            remove_server_player(session, event.slot, event.tell);
        else if (session->server_connection && event.context_index == session->server_context)
            forget_server_connection(session);
        // Released for each gone event, also when neither branch applied, as for an accepted
        // connection that found no free slot. Coming last, it keeps the index from being reused
        // while the event is handled.
        release_context(event.context_index);
    }
}

// Games hosted or joined by address speak the stream-only mode; a test
// driver that must meet a game of the setup dialogs (stream and datagram)
// switches to that mode, as no side tells its mode across the wire.
static int32_t protocol_config_mode = 2;

void set_protocol_config_mode_for_testing(int32_t mode)
{
    // Takes effect for configuration strings written from now on; configurations already built
    // keep their mode.
    protocol_config_mode = mode;
}

void write_protocol_config_string(char* text, int32_t size, uint32_t protocol_type,
                                  const char* game_name, uint32_t address, uint16_t port)
{
    // Fields end with a tab. The address is in host order and is printed from the top byte down,
    // so 0x01020304 gives 1, 2, 3, 4 with dots between. A text longer than size is cut but still
    // terminated.
    std::snprintf(text, size,
                  "type=%" PRId32 "\tversion=256\tgameID=%" PRId32
                  "\tgameName=%s\tmode=%" PRId32 "\tIPaddr=%" PRIu32 ".%" PRIu32 ".%" PRIu32
                  ".%" PRIu32 "\tIPport=%d\t",
                  static_cast<int32_t>(protocol_type), int32_t{game_id}, game_name,
                  protocol_config_mode, address >> 24,
                  (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF, int{port});
}

NMConfig* build_protocol_config(uint32_t protocol_type, const char* game_name, uint32_t address,
                                uint16_t port)
{
    char text[512];
    write_protocol_config_string(text, sizeof(text), protocol_type, game_name, address, port);
    NMConfig*   config = nullptr;
    const NMErr error = ProtocolCreateConfig(protocol_type, game_id, "", 0, 0, text, &config);
    if (error) {
        print_warning("Err %d on ProtocolCreateConfig! (%s)", error, text);
        return nullptr;
    }
    return config;
}

NMEndpoint* open_session_endpoint(net_session* session, NMConfig* configuration, bool listen,
                                  int16_t* error)
{
    NMEndpoint* endpoint = nullptr;
    // A listener gets the session itself as callback context and uses no table entry, so it does
    // not count against the capacity.
    if (listen) {
        *error = static_cast<int16_t>(ProtocolOpenEndpoint(configuration, server_endpoint_callback,
                                                           session, &endpoint, 0));
        if (endpoint)
            contexts.accepting = true;
        return endpoint;
    }
    // The context must exist before the open call, because the library gets its address there and
    // may call back with it.
    const int16_t index = allocate_context(session);
    if (index < 0) {
        *error = static_cast<int16_t>(kNMOutOfEndpointMemoryErr);
        return nullptr;
    }
    endpoint_context* context = &contexts.entries[index];
    *error = static_cast<int16_t>(
        ProtocolOpenEndpoint(configuration, client_endpoint_callback, context, &endpoint, 1));
    // Without an endpoint nothing will report this context as gone, so it is given back here.
    if (!endpoint) {
        release_context(index);
        return nullptr;
    }
    context->endpoint = endpoint;
    // The gone event is matched against this index. Events are applied on the main thread, later
    // than this, so even a connection that dies while opening is matched correctly.
    session->server_context = index;
    return endpoint;
}

// Code 1 on the listener: accept while accepting and below the capacity.
static void answer_connection_request(NMEndpoint* listener, net_session* session, void* cookie)
{
    // Taken before accepting, since the accept call needs the context's address. Not accepting and
    // having no context left both give -1 and end in the same rejection.
    const int16_t index = contexts.accepting.load() ? allocate_context(session) : -1;
    if (index < 0) {
        print_warning("Got a connect request, rejecting (allow: %d);g",
                      int{contexts.accepting.load()});
        const NMErr error = ProtocolRejectConnection(listener, cookie);
        if (error)
            print_warning("Err %d on ProtocolRejectConnection!", error);
        return;
    }
    endpoint_context* context = &contexts.entries[index];
    const NMErr error =
        ProtocolAcceptConnection(listener, cookie, client_endpoint_callback, context);
    if (error) {
        print_warning("Err %d on ProtocolAcceptConnection!", error);
        // A failure before any completion leaves nobody to release the context.
        if (!(context->flags.load() & net_context_closed))
            release_context(index);
    }
}

// Code 6 on the listener, before code 5 reaches the connection: a free slot
// is reserved so that the connection's bytes have a queue at once.
static void reserve_slot(net_session* session, NMEndpoint* connection)
{
    endpoint_context* context = static_cast<endpoint_context*>(connection->context);
    net_server*       server = session->server;
    // If no slot is free, or the session has no server, the context's slot stays -1 and the
    // connection is closed when kNMAcceptComplete arrives.
    for (int16_t slot = 0; server && slot < maximum_net_players; slot++) {
        uint8_t expected = net_slot_free;
        // The main thread claims slots too, in list_host_player, so the step from free to reserved
        // must be one atomic exchange. A failed exchange overwrites expected, which is why it is
        // set anew for each slot.
        if (server->slots[slot].state.compare_exchange_strong(expected, net_slot_reserved)) {
            server->slots[slot].connection = connection;
            server->slots[slot].context_index = context_index(context);
            context->slot = slot;
            // Queued after the slot and context are filled in, because the main thread reads them
            // once it has the event. Until then the slot is only reserved and its queue is not
            // dispatched.
            push_connection_event(session,
                                  {net_connection_accepted, false, context_index(context), slot});
            return;
        }
    }
}

void server_endpoint_callback(NMEndpoint* listener, void* session_pointer, uint32_t code,
                              int32_t value, void* cookie)
{
    net_session* session = static_cast<net_session*>(session_pointer);
    switch (code) {
    case kNMConnectionRequest:
        answer_connection_request(listener, session, cookie);
        break;
    case kNMDatagramReady:
        print_warning("Server endpoint got a datagram packet? inContext: %p inCode: %u Bytes to "
                      "read: %d inCookie: %p",
                      session_pointer, code, value, cookie);
        break;
    case kNMStreamReady:
        print_warning("Server endpoint got a stream packet? inContext: %p inCode: %u Bytes to "
                      "read: %d inCookie: %p",
                      session_pointer, code, value, cookie);
        break;
    case kNMAcceptComplete:
        print_warning("Got a kNMAcceptComplete in server context");
        break;
    case kNMConnectionAccepted:
        reserve_slot(session, static_cast<NMEndpoint*>(cookie));
        break;
    // This only asks for the close. The listening flag falls when kNMEndpointClosed arrives, and
    // that is what shut_server_down waits for.
    case kNMEndpointDied: {
        const NMErr error = ProtocolCloseEndpoint(listener, false);
        if (error)
            print_warning("Err %d on ProtocolCloseEndpoint! (in response to kNMEndpointDied on "
                          "server endpoint)",
                          error);
        break;
    }
    case kNMEndpointClosed:
        if (session->server)
            session->server->listening = false;
        break;
    default:
        break;
    }
}

static void close_connection_abortively(NMEndpoint* connection, endpoint_context* context)
{
    // Set before the close, so that data codes arriving meanwhile are ignored and the main thread
    // sends nothing more on this connection.
    context->flags.fetch_or(net_context_closing);
    const NMErr error = ProtocolCloseEndpoint(connection, false);
    if (error)
        print_warning("Err %d on ProtocolCloseEndpoint!", error);
}

// Codes 2 and 3: moves what waits into the connection's incoming queue.
static void receive_waiting_bytes(NMEndpoint* connection, endpoint_context* context,
                                  uint32_t code)
{
    net_session*    session = context->session;
    // Bytes from a player go to that player's slot on the server; with no slot, the connection is
    // the session's own link to its server.
    circular_queue* queue = context->slot >= 0 && session->server
                                ? &session->server->slots[context->slot].incoming
                                : &session->client_incoming;
    uint8_t buffer[net_packet_buffer_size];
    // One notification may stand for more data than one buffer holds, so reading goes on until the
    // library reports that nothing is left.
    for (;;) {
        int32_t     length = sizeof(buffer);
        uint32_t    flags = 0;
        const NMErr error = code == kNMStreamReady
                                ? ProtocolReceive(connection, buffer, &length, &flags)
                                : ProtocolReceivePacket(connection, buffer, &length, &flags);
        if (error == kNMNoDataErr)
            return;
        if (error) {
            print_warning("Err %d on receive packet (dropping due to error)!", error);
            close_connection_abortively(connection, context);
            return;
        }
        // Bytes that do not fit cannot be skipped: with a gap in the stream the packet boundaries
        // behind it would be lost. A full queue therefore ends the connection.
        if (!circular_queue_put(buffer, length, queue)) {
            print_warning("Unable to copy %d bytes into circular queue %s. This is bad!", length,
                          queue->name);
            print_warning("Queue %s at %p", queue->name, static_cast<void*>(queue));
            print_warning("Read: %d Write: %d Size: %d", queue->read.load(), queue->write.load(),
                          queue->size);
            close_connection_abortively(connection, context);
            return;
        }
    }
}

void client_endpoint_callback(NMEndpoint* connection, void* context_pointer, uint32_t code,
                              int32_t value, void*)
{
    endpoint_context* context = static_cast<endpoint_context*>(context_pointer);
    switch (code) {
    case kNMConnectionRequest:
        print_warning("Got a connect request, and we are the client");
        break;
    case kNMDatagramReady:
    case kNMStreamReady:
        if (!(context->flags.load() & (net_context_closing | net_context_closed)))
            receive_waiting_bytes(connection, context, code);
        break;
    case kNMAcceptComplete:
        context->endpoint = connection;
        // A failed accept has no player whose leaving could be told, hence false. The closed bit
        // set by connection_gone tells answer_connection_request not to release the context a
        // second time.
        if (value != 0) {
            print_warning("Got an error on accept complete: %d", value);
            connection_gone(context, false);
        } else if (context->slot < 0) {
            close_connection_abortively(connection, context); // no slot was free
        }
        break;
    case kNMEndpointDied:
        if (connection->signature == 'YARL')
            close_connection_abortively(connection, context);
        else
            print_warning("Trying to close and endpoint more than once..(ep: %p)",
                          static_cast<void*>(connection));
        break;
    case kNMEndpointClosed:
        // After a failed accept the connection already counts as gone; a second event would
        // release the context twice, perhaps when another connection already holds it.
        if (!(context->flags.load() & net_context_closed))
            connection_gone(context, true);
        break;
    default:
        break;
    }
}

// Holding the endpoint lock keeps the select thread from completing a close
// meanwhile: a context seen open here has a live endpoint.
struct endpoint_lock_guard
{
    endpoint_lock_guard() { NMLockEndpoints(); }
    ~endpoint_lock_guard() { NMUnlockEndpoints(); }
};

void close_session_endpoint(int16_t context, bool orderly)
{
    endpoint_lock_guard guard;
    // The test and the closing bit are both under the endpoint lock, so a second close of the same
    // context ends in the warning and never reaches the library.
    if (!is_endpoint_context_open(context)) {
        print_warning("Trying to close and endpoint more than once..(context: %d)", context);
        return;
    }
    endpoint_context& entry = contexts.entries[context];
    entry.flags.fetch_or(net_context_closing);
    const NMErr error = ProtocolCloseEndpoint(entry.endpoint, orderly);
    if (error)
        print_warning("Err %d on ProtocolCloseEndpoint!", error);
}

// Writes what the socket takes now; 0 on a connection that is closing or gone.
static int32_t send_on_connection(int16_t context, const void* data, int32_t length)
{
    endpoint_lock_guard guard;
    if (!is_endpoint_context_open(context))
        return 0;
    const int32_t sent = ProtocolSend(contexts.entries[context].endpoint, data, length,
                                      send_partial_flags);
    // Only logged here; the value is returned unchanged, and flush_queue_to_endpoint treats
    // anything below 0 or above the length as a failed connection.
    if (sent > length)
        log_message(nullptr, 0, "got an invalid ProtocoLSend error: %d (length: %d)", sent,
                    length);
    return sent;
}

static void idle_connection(int16_t context)
{
    endpoint_lock_guard guard;
    if (is_endpoint_context_open(context))
        ProtocolIdle(contexts.entries[context].endpoint);
}

void flush_queue_to_endpoint(net_session* session, circular_queue* queue, int16_t slot)
{
    const int16_t context =
        slot >= 0 ? session->server->slots[slot].context_index : session->server_context;
    // Each pass sends one unbroken piece of the ring buffer, so data that wraps round its end
    // takes at least two passes.
    while (!circular_queue_is_empty(queue)) {
        const int32_t count = circular_queue_contiguous_bytes(queue);
        const int32_t sent = send_on_connection(context, queue->buffer + queue->read.load(), count);
        if (sent < 0 || sent > count) {
            if (slot >= 0)
                drop_server_player(session, slot);
            else
                drop_local_player(session);
            return;
        }
        // Only what the socket took leaves the queue. If it takes 120 of 300 bytes, the next pass
        // offers the remaining 180; a result of 0 leaves them for the next idle.
        circular_queue_skip(queue, sent);
        if (sent == 0)
            return;
    }
}

bool disconnect_from_server(net_session* session)
{
    if (session->kind != net_session_network || !session->server_connection)
        return true;
    if (is_endpoint_context_open(session->server_context))
        close_session_endpoint(session->server_context, true);
    const uint32_t start = machine_tick_count();
    // Idling is what makes the wait end: the gone event is applied there, and
    // forget_server_connection then clears server_connection.
    while (session->server_connection && machine_tick_count() - start < disconnect_wait)
        idle_net_session(session);
    return !session->server_connection;
}

void idle_session_endpoints(net_session* session)
{
    net_server* server = session->server;
    if (server && server->listening.load())
        ProtocolIdle(server->listener);
    if (session->server_connection)
        idle_connection(session->server_context);
    for (int16_t slot = 0; server && slot < maximum_net_players; slot++) {
        // The host's own slot has no connection to idle, and slots that are reserved or closing
        // are passed over.
        if (server->slots[slot].state.load() == net_slot_listed && server->slots[slot].connection)
            idle_connection(server->slots[slot].context_index);
    }
}

void close_remaining_connections(net_session* session)
{
    // Applied first so that connections already gone are not closed again, and once more below to
    // take the events caused by these closes.
    apply_connection_events(session);
    for (int16_t slot = 0; session->server && slot < maximum_net_players; slot++) {
        const net_server_slot& entry = session->server->slots[slot];
        if (entry.state.load() != net_slot_free && entry.connection &&
            is_endpoint_context_open(entry.context_index))
            close_session_endpoint(entry.context_index, false);
    }
    if (session->server_connection && is_endpoint_context_open(session->server_context))
        close_session_endpoint(session->server_context, false);
    apply_connection_events(session);
    // Locked only now, because release_context takes the same lock inside apply_connection_events.
    // What still belongs to this session is then freed without waiting for an event.
    std::lock_guard<std::mutex> guard(contexts.lock);
    for (int32_t index = 0; index < contexts.used_count; index++) {
        if (contexts.entries[index].session == session)
            contexts.entries[index].flags.store(0);
    }
}

void set_net_max_players(net_session*, int16_t count)
{
    std::lock_guard<std::mutex> guard(contexts.lock);
    // A count of 8 allows 7 contexts, and 1 or less allows none. Contexts already in use above a
    // lowered capacity stay open; only new ones are refused.
    contexts.capacity = count <= maximum_net_players ? std::max(count - 1, 0)
                                                     : maximum_net_players - 1;
}

void set_net_accepting(net_session*, bool accepting)
{
    contexts.accepting = accepting;
}

bool get_net_accepting(const net_session*)
{
    return contexts.accepting.load();
}

bool get_protocol_name(int16_t index, char* name, uint32_t* type)
{
    NMProtocol description = {};
    description.version = protocol_description_version;
    if (ProtocolGetIndexedProtocol(index, &description) != kNMNoError)
        return false;
    // The caller's buffer must hold the full name field, which is copied whole and then terminated
    // in its last byte. On failure neither output is touched.
    std::memcpy(name, description.name, sizeof(description.name));
    name[sizeof(description.name) - 1] = 0;
    *type = description.type;
    return true;
}
