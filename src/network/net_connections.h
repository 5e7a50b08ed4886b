// The connections under the network sessions: the configuration string of a
// TCP/IP game, a joining player's connection and a host's listener, the
// accepting and refusing of connections, and the moving of bytes between the
// sockets and the session's queues. The notifiers run on the select thread;
// they only fill incoming queues, reserve a slot for an accepted connection
// and hand "accepted" and "gone" to the main thread, which applies them first
// in every idle_net_session.
#pragma once

#include "network/net_sessions.h"

enum
{
    net_context_table_size = 16
};

enum : uint16_t
{
    net_context_in_use = 1,
    net_context_closing = 2,
    net_context_closed = 4
};

// The configuration string build_protocol_config hands to the manager.
void write_protocol_config_string(char* text, int32_t size, uint32_t protocol_type,
                                  const char* game_name, uint32_t address, uint16_t port);
// The mode that string names: 2 (stream only) unless a test driver sets 3
// (stream and datagram, as the setup dialogs' games use).
void set_protocol_config_mode_for_testing(int32_t mode);
// The configuration of a TCP/IP game (address in host order), or null.
NMConfig* build_protocol_config(uint32_t protocol_type, const char* game_name, uint32_t address,
                                uint16_t port);

// Making a network session resets the process-wide context table: no
// entries, capacity 16.
void reset_endpoint_contexts();
// Contexts in use now; tests check that none is left.
int32_t endpoint_contexts_in_use();

NMEndpoint* open_session_endpoint(net_session* session, NMConfig* configuration, bool listen,
                                  int16_t* error);
void server_endpoint_callback(NMEndpoint* listener, void* session, uint32_t code, int32_t value,
                              void* cookie);
void client_endpoint_callback(NMEndpoint* connection, void* context, uint32_t code, int32_t value,
                              void* cookie);
// Sends what the queue holds; a failure drops the player (on a server the
// given one, else the local player).
void flush_queue_to_endpoint(net_session* session, circular_queue* queue, int16_t slot);
// Closes the connection of a context that is open; a second close is only told.
void close_session_endpoint(int16_t context, bool orderly);
// Whether the context is in use and its connection neither closing nor closed.
bool is_endpoint_context_open(int16_t context);
// Closes a joined player's connection orderly and idles until it is gone, at
// most 5000 ms; true when it is gone.
bool disconnect_from_server(net_session* session);
void idle_session_endpoints(net_session* session);
// At the end of a session: closes its connections abortively and releases
// every context it still holds, so that no notifier can reach it afterwards.
void close_remaining_connections(net_session* session);
// Applies the events the select thread handed over, in order.
void apply_connection_events(net_session* session);

// Capacity is count - 1 (the host's own player needs no connection), at most 15.
void set_net_max_players(net_session* session, int16_t count);
void set_net_accepting(net_session* session, bool accepting);
bool get_net_accepting(const net_session* session);
bool get_protocol_name(int16_t index, char* name, uint32_t* type);
