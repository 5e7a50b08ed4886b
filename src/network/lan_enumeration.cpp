// LAN game enumeration over UDP broadcast: the request of 128 marker words,
// the big-endian response, the host list kept by the enumerating side and the
// answers sent by hosting endpoints.
#include "network/lan_enumeration.h"

#include "base/byte_swapping.h"
#include "base/errors.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "network/tcp_module.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

// Two sides meet here over UDP. An endpoint hands its socket to answer_enumeration_request, which
// takes a request off the queue and replies to its sender. The searching side keeps its socket,
// pending answers and host list in the config's enumeration state: NMStartEnumeration opens it,
// each NMIdleEnumeration call moves answers from the socket through the pending array into the
// list and reports changes to the callback, and NMEndEnumeration frees it. NMBindEnumerationItem
// copies a listed host into the config, so it has to come before the end call.
enum : uint32_t
{
    enumeration_request_word = 0xFDFCFBFA,
    enumeration_response_tag = 0xAFBFCFDF
};

// The silence limit spans several broadcast intervals, so one lost request or answer does not drop
// a host from the list.
enum
{
    enumeration_request_words = 128,
    enumeration_request_size = enumeration_request_words * 4,
    broadcast_interval = 500,       // milliseconds between requests
    host_silence_limit = 2000,      // milliseconds without an answer before a host is gone
    maximum_enumeration_hosts = 64, // anyone can answer: spoofed hosts must not grow the list
    enumeration_host_new = 0x01,    // not reported yet
    enumeration_host_matched = 0x04 // heard again during a merge
};

// The answer to a request, big-endian on the wire.
struct enumeration_response
{
    uint32_t tag;         // enumeration_response_tag
    uint32_t game_id;     // of the answering endpoint
    uint32_t version;     // 256
    uint32_t address;     // the receiver takes the datagram's source instead
    uint16_t port;        // the receiver takes the datagram's source instead
    uint16_t reserved;    // not used
    char     name[32];    // the game's name, terminated within the 32 bytes
    uint32_t data_length; // bytes following; 0 here
};
// 4 * 4 + 2 * 2 + 32 + 4 = 56: the struct has no padding, so it can be sent and received as raw
// bytes.
static_assert(sizeof(enumeration_response) == 56);

// The codes follow the struct field by field; the plain 32 steps over the name, whose bytes have
// no order to swap. A change to the struct needs the same change here.
static const byte_swap_code enumeration_response_codes[] = {
    _begin_bs_array, 1,      _4byte, _4byte, _4byte,        _4byte,
    _2byte,          _2byte, 32,     _4byte, _end_bs_array, 0};

static const byte_swap_definition enumeration_response_definition = {
    "enumeration response", sizeof(enumeration_response), enumeration_response_codes};

// Written by the main thread, read by the select thread.
static std::atomic<bool> answering_enumeration{true};

// In host byte order; broadcast_request converts it when sending.
static uint32_t broadcast_address = INADDR_BROADCAST;

void set_enumeration_broadcast_address_for_testing(uint32_t address)
{
    broadcast_address = address;
}

NMErr NMAnswerEnumeration()
{
    answering_enumeration = true;
    return kNMNoError;
}

// Requests are still taken off the socket while this is off; they just get no reply.
NMErr NMStopAnsweringEnumeration()
{
    answering_enumeration = false;
    return kNMNoError;
}

// Works in place and in both directions, since swapping twice restores the value: the answering
// side calls it before sending, the receiving side after copying the datagram.
static void convert_enumeration_response(enumeration_response* response)
{
    byte_swap_data(enumeration_response_definition.name, response,
                   enumeration_response_definition.size, 1, enumeration_response_definition.codes);
}

static bool is_enumeration_request(const uint32_t* words, ssize_t size)
{
    // The size test comes first because a shorter datagram, or a failed recv with -1, leaves words
    // unfilled.
    if (size != enumeration_request_size)
        return false;
    for (int32_t i = 0; i < enumeration_request_words; i++) {
        if (words[i] != enumeration_request_word)
            return false;
    }
    return true;
}

// True means the datagram was a request and has been dealt with, answered or not; false leaves it
// in the queue for the caller to read as its own traffic.
bool answer_enumeration_request(TCPEndpoint* endpoint, int32_t descriptor)
{
    // The words go out in the sender's own byte order, so they are compared
    // as they come.
    uint32_t      words[enumeration_request_words];
    // MSG_PEEK keeps the datagram queued, and MSG_TRUNC returns its full length even beyond the
    // buffer, so a 600-byte datagram that begins with 512 matching bytes is not mistaken for a
    // request.
    const ssize_t size =
        recv(descriptor, words, sizeof(words), MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (!is_enumeration_request(words, size))
        return false;
    sockaddr_in source = {};
    socklen_t   length = sizeof(source);
    // This second read removes the request and fetches the sender's address for the reply.
    if (recvfrom(descriptor, words, sizeof(words), MSG_DONTWAIT,
                 reinterpret_cast<sockaddr*>(&source), &length) < 0) {
        perror("internally_handled_datagram: recvfrom");
        return true;
    }
    // Tested only after the read: otherwise an unanswered request would stay at the head of the
    // queue.
    if (!answering_enumeration.load())
        return true;
    // Zeroing also covers the reserved field, data_length and the unused end of the name, so no
    // stack contents go out.
    enumeration_response response = {};
    response.tag = enumeration_response_tag;
    response.game_id = endpoint->game_id;
    response.version = static_cast<uint32_t>(endpoint->version);
    response.address = endpoint->local_address;
    response.port = endpoint->local_port;
    copy_string(response.name, endpoint->game_name, sizeof(response.name));
    convert_enumeration_response(&response);
    // Sent from the socket the request came in on, which is why the receiver can take the host's
    // port from the datagram's source.
    sendto(descriptor, &response, sizeof(response), MSG_NOSIGNAL,
           reinterpret_cast<sockaddr*>(&source), length);
    return true;
}

// The state is filled in only once the socket is bound, so a failed start leaves it as it was.
NMErr NMStartEnumeration(void* config_pointer, NMEnumerationCallback callback, void* context)
{
    TCPConfig*         config = static_cast<TCPConfig*>(config_pointer);
    enumeration_state& state = config->enumeration;
    if (state.enumerating)
        return kNMEnumerationStartedErr;
    const int descriptor = socket(AF_INET, SOCK_DGRAM, 0);
    if (descriptor < 0)
        return kNMEnumerationSocketErr;
    // The port stays 0, so the system picks a free one; answers come back to it because the
    // requests are sent from this socket.
    sockaddr_in any = {};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(descriptor, reinterpret_cast<sockaddr*>(&any), sizeof(any)) < 0) {
        close(descriptor);
        return kNMEnumerationSocketErr;
    }
    // Without this option the system refuses to send to a broadcast address.
    const int on = 1;
    if (setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) < 0)
        perror("setsockopt");
    // collect_answers reads until recvfrom fails, so an empty queue has to fail at once instead of
    // blocking.
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0)
        perror("fcntl");
    state.socket = descriptor;
    state.enumerating = 1;
    state.callback = callback;
    state.callback_context = context;
    state.hosts = nullptr;
    state.host_count = 0;
    state.pending_count = 0;
    // Makes the first idle send a request without waiting for the interval.
    state.has_broadcast = false;
    // Called last, when the state is already complete.
    if (callback)
        callback(context, kNMEnumerationStarted, nullptr);
    return kNMNoError;
}

// Reads every waiting datagram of the enumeration socket; answers of this
// game become pending hosts, at most ten per idle.
static void collect_answers(TCPConfig* config)
{
    enumeration_state& state = config->enumeration;
    for (;;) {
        sockaddr_in   source = {};
        socklen_t     length = sizeof(source);
        // config_string serves as the receive buffer, so its earlier contents do not survive an
        // idle that receives something.
        const ssize_t size =
            recvfrom(state.socket, config->config_string, sizeof(config->config_string), 0,
                     reinterpret_cast<sockaddr*>(&source), &length);
        if (size < 0)
            return;
        // Below four bytes there is no whole word to read; 0 differs from the tag, so such a
        // datagram is rejected below.
        const uint32_t first_word = size >= 4 ? read_big_endian_32(config->config_string) : 0;
        if (size < static_cast<ssize_t>(sizeof(enumeration_response)) ||
            first_word != enumeration_response_tag) {
            print_warning("Got a response packet with a size of %d but a response code of: 0x%x",
                          static_cast<int>(size), first_word);
            continue;
        }
        enumeration_response response;
        std::memcpy(&response, config->config_string, sizeof(response));
        convert_enumeration_response(&response);
        // Once the pending array is full, further answers are still read and dropped, which
        // empties the queue; those hosts can answer the next request.
        if (response.game_id != config->game_id || state.pending_count == maximum_pending_answers)
            continue;
        enumeration_host& host = state.pending[state.pending_count++];
        host.address = ntohl(source.sin_addr.s_addr);
        host.port = ntohs(source.sin_port);
        host.flags = enumeration_host_new;
        host.time_last_heard = machine_tick_count();
        copy_string(host.name, response.name, sizeof(host.name));
    }
}

// Hosts heard again get the time; new ones go to the end of the list. A host
// that answered twice within one idle is listed once.
static void merge_answers(enumeration_state& state, uint32_t now)
{
    for (int16_t i = 0; i < state.pending_count; i++) {
        enumeration_host& answer = state.pending[i];
        // The count includes hosts appended earlier in this pass: with an empty list and the same
        // host pending twice, the first answer is appended and the second finds it here.
        for (int16_t j = 0; j < state.host_count; j++) {
            enumeration_host& host = state.hosts[j];
            if (host.address == answer.address && host.port == answer.port) {
                answer.flags |= enumeration_host_matched;
                host.time_last_heard = now;
                break;
            }
        }
        // A full list refuses new hosts, but those already in it have had their time refreshed
        // above.
        if ((answer.flags & enumeration_host_matched) ||
            state.host_count >= maximum_enumeration_hosts)
            continue;
        // The result is checked before it replaces state.hosts, so a failed growth keeps the old
        // list; the remaining pending answers are then dropped.
        void* grown = reallocate_block(state.hosts,
                                       (state.host_count + 1) * int64_t{sizeof(enumeration_host)});
        if (!grown)
            break;
        state.hosts = static_cast<enumeration_host*>(grown);
        state.hosts[state.host_count++] = answer;
    }
    state.pending_count = 0;
}

static void report_hosts(enumeration_state& state, uint32_t now)
{
    int16_t i = 0;
    while (i < state.host_count) {
        enumeration_host& host = state.hosts[i];
        // The name points into the list entry, so a callback that wants it later must copy it: the
        // entry can move on a removal or when the list grows.
        NMEnumerationItem item = {host.address, host.name};
        // A new host is reported as found before its silence is ever tested, so a gone report
        // always follows a found one. The unsigned difference in that test survives a wrap of the
        // tick count: heard at 0xFFFFFF00, now 0x100, gives 512.
        if (host.flags & enumeration_host_new) {
            host.flags &= ~enumeration_host_new;
            if (state.callback)
                state.callback(state.callback_context, kNMEnumerationHostFound, &item);
        } else if (now - host.time_last_heard > host_silence_limit) {
            // Reported before the removal, while the item's name still belongs to this host.
            if (state.callback)
                state.callback(state.callback_context, kNMEnumerationHostGone, &item);
            state.host_count--;
            // The count is already lowered, so it gives the entries after i: removing index 2 of 5
            // moves 4 - 2 = 2 entries. The next host now sits at i, hence no increment.
            std::memmove(&state.hosts[i], &state.hosts[i + 1],
                         (state.host_count - i) * sizeof(enumeration_host));
            continue;
        }
        i++;
    }
}

static void broadcast_request(TCPConfig* config, uint32_t now)
{
    enumeration_state& state = config->enumeration;
    // At exactly 500 ms it still waits. The separate flag is needed because no value of
    // last_broadcast could mean that nothing was sent yet.
    if (state.has_broadcast && now - state.last_broadcast <= broadcast_interval)
        return;
    uint32_t request[enumeration_request_words];
    for (uint32_t& word : request)
        word = enumeration_request_word;
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(broadcast_address);
    to.sin_port = htons(config->port);
    sendto(state.socket, request, sizeof(request), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
           sizeof(to));
    // Set whether or not the send succeeded, so a failure is retried only after the interval.
    state.last_broadcast = now;
    state.has_broadcast = true;
}

// Has to be called regularly, as nothing else here reads answers or sends requests. Merging comes
// before reporting so that after a long gap between calls, a host whose answer is waiting gets its
// time refreshed instead of being reported gone.
NMErr NMIdleEnumeration(void* config_pointer)
{
    TCPConfig* config = static_cast<TCPConfig*>(config_pointer);
    if (!config->enumeration.enumerating)
        return kNMEnumerationNotStartedErr;
    collect_answers(config);
    const uint32_t now = machine_tick_count();
    merge_answers(config->enumeration, now);
    report_hosts(config->enumeration, now);
    broadcast_request(config, now);
    return kNMNoError;
}

// The address is in host byte order, as passed to the callback. If it is not listed, the config
// stays unchanged.
NMErr NMBindEnumerationItem(void* config_pointer, uint32_t address)
{
    TCPConfig*         config = static_cast<TCPConfig*>(config_pointer);
    enumeration_state& state = config->enumeration;
    if (!state.enumerating)
        return kNMEnumerationNotStartedErr;
    for (int16_t i = 0; i < state.host_count; i++) {
        if (state.hosts[i].address == address) {
            config->address = address;
            // broadcast_request sends to this same field, so requests after a bind go to the
            // chosen host's port.
            config->port = state.hosts[i].port;
            config->host_name[0] = 0;
            return kNMNoError;
        }
    }
    return kNMBadConfigErr;
}

// Listed hosts are dropped without gone reports. Clearing enumerating lets NMStartEnumeration run
// again with the same config.
NMErr NMEndEnumeration(void* config_pointer)
{
    TCPConfig*         config = static_cast<TCPConfig*>(config_pointer);
    enumeration_state& state = config->enumeration;
    if (!state.enumerating)
        return kNMEnumerationNotStartedErr;
    free_and_clear_block(&state.hosts);
    state.host_count = 0;
    state.callback = nullptr;
    state.enumerating = 0;
    close(state.socket);
    state.socket = -1;
    return kNMNoError;
}
