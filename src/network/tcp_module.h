// The protocol module 'Inet': configurations made from configuration strings,
// endpoints of a TCP stream socket, a UDP datagram socket or both, and one
// select thread that waits on every socket and a wake-up pipe and reports
// readiness through the manager's notifiers. The manager reaches it through
// tcp_protocol_module; the LAN enumeration shares its records.
#pragma once

#include "network/lan_enumeration.h"
#include "network/yarl.h"

#include <atomic>
#include <cstdint>

enum : NMErr
{
    kNMProtocolInfoTooSmallErr = -4792,
    kNMHostNotFoundErr = -4981,
    kNMPassThroughUnsupportedErr = -4982,
    kNMSocketErr = -4984, // a send, listen or getsockname failed, or the table is full
    kNMNoDataErr = -4987, // nothing to receive now, or the peer closed the stream
    kNMEnumerationSocketErr = -4988,
    kNMEnumerationNotStartedErr = -4989,
    kNMEnumerationStartedErr = -4990,
    kNMConfigBufferTooSmallErr = -4992,
    kNMConnectionLostErr = -4994, // lost or refused, or not complete within the time-out
    kNMBadConfigErr = -4996,
    kNMModuleOutOfMemoryErr = -4999,
    kNMOpenFailedErr = -5000
};

// Pass-through selector: the stream's peer IPv4 address (host order) into
// the uint32_t that data points at.
constexpr uint32_t peer_address_selector = 'peer';

// Bits of a mode: the socket kinds of an endpoint.
enum : uint32_t
{
    tcp_mode_datagram = 1,
    tcp_mode_stream = 2
};

enum
{
    tcp_config_string_size = 1024,
    maximum_tcp_sockets = 64 // a host of 16 players in mode 3 needs 2 + 2 × 15
};

struct TCPConfig
{
    uint32_t          tag; // 'IPcf'; 'bad ' just before it is freed
    uint32_t          type;
    int32_t           version; // 256
    uint32_t          game_id;
    uint32_t          mode;
    char              host_name[256]; // "IPaddr": a name or dotted address, optionally ":port"
    uint32_t          address;        // host byte order, 0 for any
    uint16_t          port;
    char              game_name[32];
    char              config_string[tcp_config_string_size]; // also receives enumeration answers
    enumeration_state enumeration;
};

struct TCPEndpoint
{
    uint32_t              tag; // 'Inet'; 'bad ' just before it is freed
    std::atomic<bool>     alive;
    int32_t               version;
    uint32_t              game_id;
    uint32_t              timeout; // milliseconds
    uint32_t              mode;
    std::atomic<uint32_t> ready; // bit 0 datagram socket usable, bit 1 stream connected
    NMModuleNotifier      notifier;
    void*                 cookie; // the NMEndpoint
    int32_t               port_exchange_pending;
    char                  game_name[32];
    uint32_t              local_address; // host byte order
    uint16_t              local_port;
    int32_t               datagram_socket; // -1 when none
    int32_t               stream_socket;   // -1 when none
    int32_t               debug_value;
    int32_t               active;
    std::atomic<int32_t>  pending_error; // 0, or kNMConnectionLostErr
    // Set while its open waits for the connection: a close asked for meanwhile
    // only fails the open, which then closes the endpoint itself.
    std::atomic<bool> opening;
    uint32_t          datagrams_received; // lets the select thread see an unread datagram
};

extern const NMProtocolModule tcp_protocol_module;

// Sockets registered with the select thread; tests check that none is left.
int32_t tcp_registered_socket_count();

// Passes of the select thread since the module started; tests check that
// nothing makes it spin.
uint32_t tcp_select_pass_count();
