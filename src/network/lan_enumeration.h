// Finding games on the local network. The enumerating side (main thread)
// broadcasts a request every 500 ms and keeps the list of hosts that answer;
// the answering side (the TCP/IP module's select thread) replies to requests
// arriving on an endpoint's datagram socket. These are operations 24 to 29 of
// the 'Inet' module.
#pragma once

#include "network/yarl.h"

#include <cstdint>

struct TCPConfig;
struct TCPEndpoint;

enum
{
    maximum_pending_answers = 10
};

struct enumeration_host
{
    uint32_t address; // host byte order
    uint16_t port;    // host byte order
    uint16_t flags;   // enumeration_host_new, enumeration_host_matched
    uint32_t time_last_heard;
    char     name[32];
};

struct enumeration_state
{
    enumeration_host*     hosts; // from allocate_block, grown as hosts appear
    int16_t               host_count;
    NMEnumerationCallback callback;
    void*                 callback_context;
    int32_t               socket; // -1 when closed
    int32_t               enumerating;
    enumeration_host      pending[maximum_pending_answers]; // answers of the current idle
    int16_t               pending_count;
    uint32_t              last_broadcast;
    bool                  has_broadcast;
};

NMErr NMBindEnumerationItem(void* config, uint32_t address);
NMErr NMStartEnumeration(void* config, NMEnumerationCallback callback, void* context);
NMErr NMIdleEnumeration(void* config);
NMErr NMEndEnumeration(void* config);
NMErr NMStopAnsweringEnumeration();
NMErr NMAnswerEnumeration();

// On the select thread, for a readable datagram socket of an endpoint: true
// when the waiting datagram was an enumeration request, which is then taken
// out of the socket and answered while answering is on.
bool answer_enumeration_request(TCPEndpoint* endpoint, int32_t descriptor);

// Tests send the requests to the loopback broadcast address (host byte order)
// instead of 255.255.255.255.
void set_enumeration_broadcast_address_for_testing(uint32_t address);
