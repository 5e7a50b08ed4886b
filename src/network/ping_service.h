// Echo times to game hosts for the network game lists: ICMP echo requests on
// a raw socket, and a receiver thread that reports each reply to a callback.
// Raw sockets need administrator rights; without them the service stays off.
#pragma once

#include <cstdint>

// Called on the receiver thread, so it must only store the result: the
// replying host (host byte order), the request's sequence and the echo time
// in milliseconds.
typedef void (*ping_reply_procedure)(void* context, uint32_t address, int16_t sequence,
                                     int32_t echo_time);

// True when the service runs; false without the rights for a raw socket
// (warned about once per run) or when its pipe or thread cannot be made.
// Opening a running service restarts it with the new callback.
bool open_ping_service(ping_reply_procedure callback, void* context);

// Ends the receiver thread and closes the socket; nothing when not open.
void close_ping_service();

// Sends an echo request to the address (host byte order); nothing when off.
void send_ping(uint32_t address, int16_t sequence);
