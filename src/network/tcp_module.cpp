// The 'Inet' protocol module over BSD sockets. Every socket is non-blocking
// and watched by Select_Thread, which runs the endpoints' notifiers; the main
// thread opens, closes, sends and receives. The manager's endpoint lock is
// held around every use of an endpoint on either thread (the Protocol calls
// take it, the select thread takes it per socket), so accepts, rejects, closes
// and broken connections are serialised by it; the socket table has a lock of
// its own for the short copies the select thread makes without it.
#include "network/tcp_module.h"

#include "base/byte_swapping.h"
#include "base/errors.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "network/configuration_strings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

// Tags, time limits in milliseconds and socket settings share this enum. A tag sits in each
// endpoint and configuration so that is_endpoint and is_config can tell a live block from a freed
// or foreign one.
enum
{
    config_tag = 'IPcf',
    endpoint_tag = 'Inet',
    // Written over the tag just before a block is freed, so that the block stops matching its own
    // tag.
    freed_tag = 'bad ',
    config_version = 256,
    default_timeout = 5000, // milliseconds
    // An open may notice that it is ready, or has failed, up to about this much later than it
    // happened.
    readiness_step = 100,   // milliseconds between checks while an open waits
    send_retry_wait = 100,  // milliseconds to wait for room when every byte must go
    listen_backlog = 4,
    first_default_port = 1024,
    // A default port is first_default_port plus the game id modulo this, so it runs from 1024 to
    // 32759 and fits 16 bits.
    default_port_range = 31736,
    debug_selector = 'debg',
    send_every_byte = 1, // send flag
    datagram_port_size = 2,
    maximum_host_name_size = 256,
    accept_timed_out = -1, // the error of an accept whose connection never came
    // Counts the first try too, so a failed open of an active endpoint makes two more.
    active_socket_attempts = 3
};

// The kind picks which of an endpoint's two descriptors is meant, and through ready_bit the
// matching mode bit.
enum : int16_t
{
    datagram_socket_kind = 0,
    stream_socket_kind = 1
};

// One watched socket. find_socket hands these out by value, so the select thread works on a copy
// and changes to the table do not show in a copy already taken.
struct socket_entry
{
    TCPEndpoint* endpoint;
    int32_t      descriptor;
    int16_t      kind;
    // Set for active and for accepted streams: their first writable event goes to
    // complete_connection, and until then nothing readable is reported to the owner.
    bool         connect_pending;
    // A readable event on such a socket means a waiting connection, not data.
    bool         listening;
};

// State shared by the main thread and the select thread.
static struct
{
    // Where both locks are needed, the endpoint lock is taken first and this one inside it. It is
    // not recursive and no notifier runs under it, so a function holding it must not call another
    // that takes it.
    std::mutex            table_lock; // the table, the master sets and the highest descriptor
    socket_entry          sockets[maximum_tcp_sockets];
    int32_t               socket_count;
    fd_set                read_set;
    fd_set                write_set;
    fd_set                exception_set;
    // Grows as sockets are registered and is not lowered when they go, which costs just a longer
    // scan; tcp_NMStart sets it back to the wake pipe.
    int32_t               highest_descriptor;
    // Read end, then write end. At -1 there is no pipe and wake_select_thread does nothing.
    int                   wake_pipe[2] = {-1, -1};
    std::atomic<bool>     running;
    pthread_t             thread;
    bool                  thread_started; // main thread only
    // Counts each return from select, failed ones included, so a socket that keeps select spinning
    // shows as a fast rise.
    std::atomic<uint32_t> select_passes;
} tcp;

// Holds the manager's endpoint lock for a scope.
struct endpoint_lock_guard
{
    // Notifiers run under this lock, and one that closes its endpoint comes back through
    // tcp_NMCloseEndpoint, which takes the lock again on the same thread.
    endpoint_lock_guard() { NMLockEndpoints(); }
    ~endpoint_lock_guard() { NMUnlockEndpoints(); }
};

static bool is_endpoint(const TCPEndpoint* endpoint)
{
    // Null is refused before the tag is read.
    return endpoint && endpoint->tag == endpoint_tag;
}

static bool is_config(const TCPConfig* config)
{
    return config && config->tag == config_tag;
}

static uint32_t ready_bit(int16_t kind)
{
    return kind == stream_socket_kind ? tcp_mode_stream : tcp_mode_datagram;
}

static void print_to_standard_output(const char* text)
{
    // Flushed so that the text appears at once even when standard output is a file or a pipe.
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Adds the flag to those already set. A failure is printed and the descriptor stays as it was.
static void make_nonblocking(int32_t descriptor)
{
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0)
        perror("fcntl() for nonblocking");
}

// Sends the first four bytes of the word, the amount Select_Thread reads at a time. The content is
// ignored; the arrival alone makes select return.
static void wake_select_thread(const char* word)
{
    const int descriptor = tcp.wake_pipe[1];
    if (descriptor >= 0 && write(descriptor, word, 4) != 4)
        perror("write");
}

// ---------------------------------------------------------------- socket table

static NMErr register_socket(int32_t descriptor, TCPEndpoint* endpoint, int16_t kind,
                             bool listening, bool connect_pending)
{
    {
        // The inner block ends the table lock before the wake-up, so the woken thread can copy the
        // sets without waiting for it.
        std::lock_guard<std::mutex> guard(tcp.table_lock);
        // select cannot watch a descriptor beyond its set size.
        if (tcp.socket_count == maximum_tcp_sockets || descriptor >= FD_SETSIZE)
            return kNMSocketErr;
        // The struct's order is connect_pending, then listening, the reverse of the parameters;
        // swapping them here would turn listeners into pending connections.
        tcp.sockets[tcp.socket_count++] = {endpoint, descriptor, kind, connect_pending, listening};
        // Passive and accepted sockets become non-blocking here; an active one already is, since
        // make_socket sets that before connecting.
        make_nonblocking(descriptor);
        if (descriptor > tcp.highest_descriptor)
            tcp.highest_descriptor = descriptor;
        FD_SET(descriptor, &tcp.read_set);
        FD_SET(descriptor, &tcp.exception_set);
        // A listener has nothing to write, so no event would mark it ready; wait_for_endpoint sets
        // its stream bit itself.
        if (!listening)
            FD_SET(descriptor, &tcp.write_set);
    }
    // The select thread may be asleep on a copy of the sets without this descriptor, and would not
    // notice its events until something else woke it.
    wake_select_thread("booh!");
    return kNMNoError;
}

// The select thread is woken only after the sets have changed: woken before,
// it could copy the old sets and wait on the descriptor again, keeping the
// socket alive after its close.
static void unregister_socket(int32_t descriptor)
{
    {
        std::lock_guard<std::mutex> guard(tcp.table_lock);
        for (int32_t i = 0; i < tcp.socket_count; i++) {
            // A descriptor that was not registered leaves the table alone, so closing an endpoint
            // whose set-up failed halfway may call this too.
            if (tcp.sockets[i].descriptor != descriptor)
                continue;
            FD_CLR(descriptor, &tcp.read_set);
            FD_CLR(descriptor, &tcp.write_set);
            FD_CLR(descriptor, &tcp.exception_set);
            // Lowered first so that it also gives the number of entries to move: with 5 entries
            // and i = 2 it becomes 4, and 4 - 2 = 2 entries slide down. For the last entry nothing
            // moves.
            tcp.socket_count--;
            std::memmove(&tcp.sockets[i], &tcp.sockets[i + 1],
                         (tcp.socket_count - i) * sizeof(socket_entry));
            break;
        }
    }
    wake_select_thread("damn!");
}

// Copies the entry out, so that the caller can use it after the table lock is released. When
// nothing is found, the caller's entry is left as it was.
static bool find_socket(int32_t descriptor, socket_entry* entry)
{
    std::lock_guard<std::mutex> guard(tcp.table_lock);
    for (int32_t i = 0; i < tcp.socket_count; i++) {
        if (tcp.sockets[i].descriptor == descriptor) {
            *entry = tcp.sockets[i];
            return true;
        }
    }
    return false;
}

// Whether the descriptor still belongs to the endpoint: a notifier may have
// closed the endpoint (and the descriptor number been reused) meanwhile.
static bool is_registered(int32_t descriptor, const TCPEndpoint* endpoint)
{
    // The endpoint pointer is compared but not followed, so this may be asked about an endpoint
    // that has already been freed.
    socket_entry entry;
    return find_socket(descriptor, &entry) && entry.endpoint == endpoint;
}

// Takes the socket out of the sets but leaves its table entry, so is_registered still holds. There
// is no wake-up: the select thread sees the change at its next copy.
static void stop_watching(int32_t descriptor, bool writes_only)
{
    std::lock_guard<std::mutex> guard(tcp.table_lock);
    FD_CLR(descriptor, &tcp.write_set);
    if (!writes_only) {
        FD_CLR(descriptor, &tcp.read_set);
        FD_CLR(descriptor, &tcp.exception_set);
    }
}

// Changes the table's entry, not the copy a handler holds, so the effect starts with the next
// event.
static void clear_connect_pending(int32_t descriptor)
{
    std::lock_guard<std::mutex> guard(tcp.table_lock);
    for (int32_t i = 0; i < tcp.socket_count; i++) {
        if (tcp.sockets[i].descriptor == descriptor)
            tcp.sockets[i].connect_pending = false;
    }
}

int32_t tcp_registered_socket_count()
{
    std::lock_guard<std::mutex> guard(tcp.table_lock);
    return tcp.socket_count;
}

uint32_t tcp_select_pass_count()
{
    return tcp.select_passes.load();
}

// ------------------------------------------------------------------- endpoints

static void notify(TCPEndpoint* endpoint, uint32_t code, int32_t value)
{
    if (!endpoint) {
        print_warning("Trying to callback from NULL endpoint !!");
        return;
    }
    // The notifier may close and free the endpoint. After this call a caller has to ask
    // is_registered before it touches the endpoint again.
    endpoint->notifier(endpoint, endpoint->cookie, code, value, nullptr);
}

static NMErr make_endpoint(TCPEndpoint** made, uint32_t mode, int32_t version, uint32_t game_id,
                           NMModuleNotifier notifier, void* cookie, bool active)
{
    void* block = allocate_block(sizeof(TCPEndpoint));
    *made = nullptr;
    if (!block)
        return kNMModuleOutOfMemoryErr;
    // The block is raw memory, so the endpoint with its atomic members is constructed in place;
    // close_endpoint runs the destructor by hand to match.
    TCPEndpoint* endpoint = new (block) TCPEndpoint{};
    endpoint->tag = endpoint_tag;
    endpoint->version = version;
    endpoint->game_id = game_id;
    endpoint->timeout = default_timeout;
    endpoint->mode = mode;
    endpoint->notifier = notifier;
    endpoint->cookie = cookie;
    // The exchange of datagram ports is needed just when the mode has both bits; a stream alone or
    // datagrams alone start with no port to wait for.
    endpoint->port_exchange_pending =
        (mode & (tcp_mode_datagram | tcp_mode_stream)) == (tcp_mode_datagram | tcp_mode_stream);
    // Zero is a valid descriptor, so the zeroed fields must be set to -1 before a close could look
    // at them.
    endpoint->datagram_socket = -1;
    endpoint->stream_socket = -1;
    endpoint->active = active;
    *made = endpoint;
    return kNMNoError;
}

// The field becomes -1 even when close reports an error, so the same number is not closed a second
// time after the system has given it to another socket.
static void close_descriptor(int32_t* descriptor)
{
    if (close(*descriptor) < 0)
        perror("close");
    *descriptor = -1;
}

static void close_endpoint_sockets(TCPEndpoint* endpoint, bool orderly)
{
    if (endpoint->datagram_socket >= 0) {
        // Unregistered before the close: once closed, the number can be reused, and a leftover
        // entry would send another socket's events to this endpoint.
        unregister_socket(endpoint->datagram_socket);
        shutdown(endpoint->datagram_socket, SHUT_RDWR);
        close_descriptor(&endpoint->datagram_socket);
    }
    if (endpoint->stream_socket >= 0) {
        unregister_socket(endpoint->stream_socket);
        if (orderly) {
            // The peer reads the data already sent and then the end of the stream.
            shutdown(endpoint->stream_socket, SHUT_RDWR);
        } else {
            // No shutdown here: it would send the end of the stream before the reset.
            const linger abort_at_once = {1, 0};
            // Lingering switched on with zero seconds makes close drop unsent data and send a
            // reset.
            setsockopt(endpoint->stream_socket, SOL_SOCKET, SO_LINGER, &abort_at_once,
                       sizeof(abort_at_once));
        }
        close_descriptor(&endpoint->stream_socket);
    }
}

// Closes the sockets and frees the endpoint; an alive endpoint first reports
// the completed close and has the manager free its NMEndpoint.
static void close_endpoint(TCPEndpoint* endpoint, bool orderly)
{
    close_endpoint_sockets(endpoint, orderly);
    // Reads and clears alive in one step, so the close is reported once at most. A failed open or
    // accept has alive at false by now and skips the report and the freeing of the owner.
    if (endpoint->alive.exchange(false)) {
        // An alive endpoint's cookie must be its NMEndpoint. The state changes before the notifier
        // runs, so the notifier sees it as closing, and the owner is freed after the notifier has
        // returned.
        NMEndpoint* owner = static_cast<NMEndpoint*>(endpoint->cookie);
        owner->state = kNMEndpointClosing;
        notify(endpoint, kNMEndpointClosed, 0);
        NMFreeEndpoint(owner);
    }
    // The sockets are gone and the owner has been told; what is left is marking and releasing the
    // block.
    endpoint->tag = freed_tag;
    endpoint->~TCPEndpoint();
    free_block(endpoint);
}

// A close asked for while the endpoint's open still waits only fails that
// open, which closes the endpoint itself; its sockets stop being watched so
// that they cannot keep waking the select thread meanwhile.
static void request_endpoint_close(TCPEndpoint* endpoint, bool orderly)
{
    // Callers hold the endpoint lock, and wait_for_endpoint clears opening under the same lock. So
    // either the open has finished and the endpoint is closed here, or the open still has to look
    // at pending_error.
    if (!endpoint->opening.load()) {
        close_endpoint(endpoint, orderly);
        return;
    }
    // wait_for_endpoint checks this on its next round, at most about 100 milliseconds later.
    endpoint->pending_error = kNMConnectionLostErr;
    if (endpoint->datagram_socket >= 0)
        stop_watching(endpoint->datagram_socket, false);
    if (endpoint->stream_socket >= 0)
        stop_watching(endpoint->stream_socket, false);
}

// The descriptor is closed before the owner hears of it, since the owner's
// notifier usually closes the endpoint right away.
static void handle_broken_connection(int32_t descriptor, TCPEndpoint* endpoint)
{
    std::printf("Connection broken on fd %d\n", descriptor);
    std::fflush(stdout);
    unregister_socket(descriptor);
    // The other socket of the endpoint, if it has one, stays open until the owner closes the
    // endpoint.
    if (endpoint->stream_socket == descriptor)
        close_descriptor(&endpoint->stream_socket);
    else if (endpoint->datagram_socket == descriptor)
        close_descriptor(&endpoint->datagram_socket);
    // Comes last, because the endpoint may no longer exist when it returns.
    notify(endpoint, kNMEndpointDied, 0);
}

// These errors are noted in pending_error with the socket left open, unlike EPIPE, which closes it
// at once. On a connected datagram socket ECONNREFUSED tells that an earlier datagram found no
// receiver.
static bool is_connection_lost(int error)
{
    return error == ENOTCONN || error == ECONNREFUSED;
}

static int32_t send_on_socket(TCPEndpoint* endpoint, int16_t kind, const void* data, int32_t length,
                              uint32_t flags)
{
    if (!is_endpoint(endpoint) || !data || length < 0)
        return kNMSocketErr;
    // A socket closed by handle_broken_connection is -1, so later sends on it end at the next
    // check.
    const int32_t descriptor =
        kind == stream_socket_kind ? endpoint->stream_socket : endpoint->datagram_socket;
    if (descriptor < 0)
        return kNMSocketErr;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    int32_t        sent = 0;
    // The test is at the end so that a length of 0 still makes one send, which on a datagram
    // socket is an empty datagram.
    do {
        // MSG_NOSIGNAL turns the signal for a closed peer, which would end the process by default,
        // into the EPIPE handled below. If 600 of 1000 bytes went out, the next round sends the
        // remaining 400 from offset 600.
        const ssize_t result = send(descriptor, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (result >= 0) {
            sent += static_cast<int32_t>(result);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Without the flag a full socket buffer ends the call with 0 bytes sent. With it, the
            // loop tries again whatever poll answered, so it ends when all bytes are out or on
            // another error.
            if (flags & send_every_byte) {
                pollfd room = {descriptor, POLLOUT, 0};
                poll(&room, 1, send_retry_wait);
            }
        } else if (errno == EPIPE) {
            // The owner's notifier may free the endpoint in this call, so nothing of it is used
            // afterwards.
            handle_broken_connection(descriptor, endpoint);
            return kNMSocketErr;
        } else {
            if (is_connection_lost(errno))
                endpoint->pending_error = kNMConnectionLostErr;
            return kNMSocketErr;
        }
    } while ((flags & send_every_byte) && sent < length);
    // Without send_every_byte this can be less than the length, and the caller has to send the
    // rest itself.
    return sent;
}

static NMErr receive_on_socket(TCPEndpoint* endpoint, int16_t kind, void* buffer, int32_t* length,
                               uint32_t* flags)
{
    if (flags)
        *flags = 0;
    if (!is_endpoint(endpoint) || !buffer || !length)
        return kNMSocketErr;
    const int32_t descriptor =
        kind == stream_socket_kind ? endpoint->stream_socket : endpoint->datagram_socket;
    // A socket that has been closed counts as having no data, not as an error.
    if (descriptor < 0 || *length <= 0)
        return kNMNoDataErr;
    const ssize_t received = recv(descriptor, buffer, *length, 0);
    // An empty datagram counts too: handle_socket_events compares this number before and after a
    // notifier to learn whether the owner took the datagram.
    if (kind == datagram_socket_kind && received >= 0)
        endpoint->datagrams_received++;
    // The caller's length is changed on this path alone; after an error it still holds the buffer
    // size.
    if (received > 0) {
        *length = static_cast<int32_t>(received);
        return kNMNoError;
    }
    // The end of a stream also reads as no data here. The select thread finds it in
    // examine_readable and closes the endpoint.
    if (received == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
        return kNMNoDataErr;
    if (errno == EPIPE) {
        handle_broken_connection(descriptor, endpoint);
        return kNMNoDataErr;
    }
    if (is_connection_lost(errno)) {
        endpoint->pending_error = kNMConnectionLostErr;
        return kNMSocketErr;
    }
    perror("recv");
    return kNMSocketErr;
}

// Asks the socket itself, because an accepted endpoint's local_port holds the listener's port.
// Gives 0 when the name cannot be read, since the structure starts zeroed.
static uint16_t get_local_port(int32_t descriptor)
{
    sockaddr_in local = {};
    socklen_t   length = sizeof(local);
    getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

// In mode 3 the first two stream bytes each side sends are its datagram port.
// A failure is only told: reading the stream later finds the broken connection.
static bool send_datagram_port(TCPEndpoint* endpoint)
{
    // Sent high byte first, so port 4660 (0x1234) goes out as 0x12, 0x34 whatever the machine's
    // byte order.
    uint8_t port[datagram_port_size];
    write_big_endian_16(port, get_local_port(endpoint->datagram_socket));
    // The datagram socket must be bound by now, which holds because it is made before the stream
    // is registered. Anything but both bytes sent counts as a failure.
    if (send(endpoint->stream_socket, port, sizeof(port), MSG_NOSIGNAL) == datagram_port_size)
        return true;
    print_warning("Unable to send datagram socket!");
    return false;
}

static void receive_datagram_port(TCPEndpoint* endpoint)
{
    // Cleared before anything else: a broken connection below may free the endpoint, and later
    // stream bytes belong to the owner.
    endpoint->port_exchange_pending = 0;
    uint8_t       port[datagram_port_size];
    const ssize_t received = recv(endpoint->stream_socket, port, sizeof(port), 0);
    if (received == datagram_port_size && endpoint->datagram_socket >= 0) {
        sockaddr_in peer = {};
        socklen_t   length = sizeof(peer);
        // The address comes from the stream's peer and just the port from the two bytes.
        getpeername(endpoint->stream_socket, reinterpret_cast<sockaddr*>(&peer), &length);
        peer.sin_port = htons(read_big_endian_16(port));
        // Connecting a datagram socket sends nothing; it sets where send goes and whose datagrams
        // are received. Until now the socket pointed at the peer's stream port, which need not be
        // its datagram port.
        connect(endpoint->datagram_socket, reinterpret_cast<sockaddr*>(&peer), sizeof(peer));
        endpoint->ready |= tcp_mode_stream;
    } else if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        if (errno == EPIPE)
            handle_broken_connection(endpoint->stream_socket, endpoint);
        else if (is_connection_lost(errno))
            endpoint->pending_error = kNMConnectionLostErr;
        else
            perror("recv");
    }
}

// Makes, binds and registers one socket of the endpoint. A passive socket is
// bound to the configuration's address and port; an active one to any address
// and local_port, then connected to address and port.
static NMErr make_socket(TCPEndpoint* endpoint, int16_t kind, uint32_t address, uint16_t port,
                         bool active, uint16_t local_port)
{
    const bool stream = kind == stream_socket_kind;
    // The descriptor is stored in the endpoint right after this check, so the error returns below
    // leave it for close_endpoint_sockets to close.
    const int  descriptor = socket(AF_INET, stream ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (descriptor < 0)
        return kNMOpenFailedErr;
    (stream ? endpoint->stream_socket : endpoint->datagram_socket) = descriptor;

    const int   on = 1;
    sockaddr_in bound = {};
    bound.sin_family = AF_INET;
    if (!active) {
        // Lets a listener bind its port again while old connections on it are still in their
        // waiting time after a close.
        setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        // Small messages go out at once instead of being held back to be joined with later ones.
        if (stream)
            setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        bound.sin_addr.s_addr = htonl(address);
        bound.sin_port = htons(port);
    } else {
        // Not zero just for the second socket of a pair, which takes over the first one's port; 0
        // lets the system choose.
        if (local_port)
            setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        bound.sin_addr.s_addr = htonl(INADDR_ANY);
        bound.sin_port = htons(local_port);
    }
    // kNMOpenFailedErr is the one code that makes make_endpoint_sockets try again, so a taken port
    // must be reported with it.
    if (bind(descriptor, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) < 0)
        return kNMOpenFailedErr;

    sockaddr_in local = {};
    socklen_t   length = sizeof(local);
    // Read back because the system chose the port when 0 was asked for; make_sockets_once passes
    // it on to the stream socket.
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) < 0) {
        print_to_standard_output("Error in getsockname\n");
        return kNMSocketErr;
    }
    // For an active socket this is still 0, since it is bound to any address and not yet
    // connected.
    endpoint->local_address = ntohl(local.sin_addr.s_addr);
    endpoint->local_port = ntohs(local.sin_port);

    if (active) {
        // Must come before connect, which would otherwise hold the caller until the peer answered.
        make_nonblocking(descriptor);
        sockaddr_in peer = {};
        peer.sin_family = AF_INET;
        peer.sin_addr.s_addr = htonl(address);
        peer.sin_port = htons(port);
        // EINPROGRESS is the normal answer for a stream: the select thread learns the outcome
        // later and calls complete_connection. A datagram socket connects at once.
        if (connect(descriptor, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) < 0 &&
            errno != EINPROGRESS) {
            print_warning("error in connect: %d, %s", errno, std::strerror(errno));
            return kNMOpenFailedErr;
        }
    } else if (stream && listen(descriptor, listen_backlog) < 0) {
        return kNMSocketErr;
    }
    // Comes last, since the select thread may report events as soon as the socket is in the table.
    // A passive stream is listening, an active one has its connection pending.
    return register_socket(descriptor, endpoint, kind, !active && stream, active && stream);
}

static NMErr make_sockets_once(TCPEndpoint* endpoint, uint32_t address, uint16_t port)
{
    uint16_t local_port = 0;
    // Datagram first: if the system picks port 50312 for it, an active stream is bound to 50312 as
    // well. A passive endpoint uses the configured port for both and ignores local_port.
    for (int16_t kind : {datagram_socket_kind, stream_socket_kind}) {
        if (!(endpoint->mode & ready_bit(kind)))
            continue;
        const NMErr error =
            make_socket(endpoint, kind, address, port, endpoint->active, local_port);
        if (error)
            return error;
        local_port = endpoint->local_port;
    }
    return kNMNoError;
}

// An active endpoint binds its stream socket to the port the system chose for
// its datagram socket, and that port may already be taken for streams: a few
// fresh ports are tried before the open fails.
static NMErr make_endpoint_sockets(TCPEndpoint* endpoint, uint32_t address, uint16_t port)
{
    // A passive endpoint gets a single try, because its port is fixed by the configuration and
    // another attempt would ask for the same one.
    NMErr error = make_sockets_once(endpoint, address, port);
    for (int32_t attempt = 1;
         error == kNMOpenFailedErr && endpoint->active && attempt < active_socket_attempts;
         attempt++) {
        {
            // The datagram socket may be registered already, and the select thread may be busy
            // with it, so the sockets are replaced under the endpoint lock.
            endpoint_lock_guard guard;
            close_endpoint_sockets(endpoint, false);
            // The old datagram socket may have set its bit; kept, it would count for the new
            // socket before that is writable.
            endpoint->ready = 0;
        }
        error = make_sockets_once(endpoint, address, port);
    }
    if (error == kNMOpenFailedErr)
        print_to_standard_output("Error in create_socket\n");
    return error;
}

// Waits, in steps, until every socket kind of the mode is ready; on failure
// or time-out the endpoint is closed without a completion report.
static NMErr wait_for_endpoint(TCPEndpoint* endpoint)
{
    const uint32_t needed = endpoint->mode & (tcp_mode_datagram | tcp_mode_stream);
    // Listening is all a passive stream needs, and no writable event will come to say so. Its
    // datagram bit still comes from the select thread.
    if (!endpoint->active && (endpoint->mode & tcp_mode_stream))
        endpoint->ready |= tcp_mode_stream;
    const uint32_t start = machine_tick_count();
    for (;;) {
        if ((endpoint->ready.load() & needed) == needed) {
            // The error is looked at again under the lock, since a close or a failure may have
            // come in after the bits were read. Clearing opening under the same lock makes later
            // close requests close the endpoint directly.
            endpoint_lock_guard guard;
            if (!endpoint->pending_error.load()) {
                endpoint->opening = false;
                return kNMNoError;
            }
        }
        if (endpoint->pending_error.load() || machine_tick_count() - start >= endpoint->timeout)
            break;
        // The endpoint lock is not held while sleeping, otherwise the select thread could not set
        // the bits waited for.
        std::this_thread::sleep_for(std::chrono::milliseconds(readiness_step));
    }
    endpoint_lock_guard guard;
    endpoint->pending_error = kNMConnectionLostErr;
    // Cleared so that close_endpoint neither reports nor frees the owner: the opener learns of the
    // failure from the returned error.
    endpoint->alive = false;
    endpoint->opening = false;
    close_endpoint(endpoint, false);
    return kNMConnectionLostErr;
}

// Reads a dotted address of at most four decimal parts, each a byte; a part
// above 255 is refused rather than wrapped onto another machine's address.
static bool parse_dotted_address(const char* text, uint32_t* address)
{
    uint32_t value = 0;
    int32_t  parts = 0;
    for (const char* c = text;; c++) {
        // Each part must start with a digit, so empty text, "1..2" and a trailing dot are refused,
        // as is a fifth part.
        if (*c < '0' || *c > '9' || ++parts > 4)
            return false;
        uint32_t part = 0;
        // Checking after each digit also keeps a long run of digits from overflowing the number.
        while (*c >= '0' && *c <= '9')
            if ((part = part * 10 + static_cast<uint32_t>(*c++ - '0')) > 255)
                return false;
        value = (value << 8) | part;
        if (*c == 0)
            break;
        if (*c != '.')
            return false;
    }
    *address = value;
    return true;
}

// Splits "host[:port]" and resolves the host; the port stays as given when
// the text names none.
static bool resolve_host_name(const char* text, uint32_t* address, uint16_t* port)
{
    char          host[maximum_host_name_size];
    const char*   colon = std::strchr(text, ':');
    // One more than the name's length, for the terminator: in "host:5000" the colon is at 4, so 5
    // bytes hold "host" and its zero.
    const int64_t host_size = colon ? colon - text + 1 : int64_t{maximum_host_name_size};
    copy_string(host, text, std::min<int64_t>(host_size, maximum_host_name_size));
    // A colon with nothing after it, as in "host:", keeps the given port.
    if (colon && colon[1]) {
        uint32_t number = 0;
        for (const char* c = colon + 1; *c; c++) {
            // Tested digit by digit, so 65535 passes, 65536 is refused and a longer number cannot
            // overflow.
            if (*c < '0' || *c > '9' || (number = number * 10 + (*c - '0')) > 0xFFFF)
                return false;
        }
        *port = static_cast<uint16_t>(number);
    }
    // A leading digit decides for an address: "1host" is refused by the parser and not looked up
    // as a name.
    if (host[0] >= '0' && host[0] <= '9')
        return parse_dotted_address(host, address);

    addrinfo  hints = {};
    addrinfo* found = nullptr;
    // Addresses are kept in 32 bits throughout, so just IPv4 results are asked for; the first one
    // is taken.
    hints.ai_family = AF_INET;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
        print_warning("get_host_by_name returned NULL!");
        return false;
    }
    *address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return true;
}

// ------------------------------------------------------------- select thread

// A refused or failed connection is final: the open fails at once instead of
// waiting out its time-out, and the socket is no longer watched, since it
// would keep select returning.
static void complete_connection(const socket_entry& entry)
{
    TCPEndpoint* endpoint = entry.endpoint;
    int          error = 0;
    socklen_t    length = sizeof(error);
    // A non-blocking connect leaves its outcome here: 0 for success, otherwise the error that
    // connect would have given.
    getsockopt(entry.descriptor, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error) {
        print_warning("Reported error code for connection: %d", error);
        endpoint->pending_error = kNMConnectionLostErr;
        // The table entry stays, so closing the endpoint still unregisters the socket in the usual
        // way.
        stop_watching(entry.descriptor, false);
        return;
    }
    // From the next pass on, readable data is reported, and a writable event goes to the owner as
    // kNMWriteReady.
    clear_connect_pending(entry.descriptor);
    // The peer's port may have been read already in the same pass (pending is
    // then clear), but ours must still go out: the mode decides, not pending.
    const uint32_t both = tcp_mode_datagram | tcp_mode_stream;
    // The active side sends its port here because its stream has just become usable; the accepting
    // side sends its own in accept_stream.
    if (endpoint->active && entry.kind == stream_socket_kind && (endpoint->mode & both) == both)
        send_datagram_port(endpoint);
    else
        endpoint->ready |= ready_bit(entry.kind);
}

// Takes a datagram nobody reads (an empty one, or one its owner left) out of
// the socket, which would otherwise stay readable and make select spin.
static void discard_datagram(int32_t descriptor)
{
    uint8_t byte;
    // Reading one byte removes the whole datagram, as the rest of it is cut off. The flag keeps
    // the call from waiting if the datagram is already gone.
    recv(descriptor, &byte, sizeof(byte), MSG_DONTWAIT);
}

// Decides the readable code of a socket that is not listening; 0 when there
// is nothing to report. Returns false when the endpoint has been closed.
static bool examine_readable(const socket_entry& entry, uint32_t* code, int32_t* value)
{
    TCPEndpoint* endpoint = entry.endpoint;
    const bool   stream = entry.kind == stream_socket_kind;
    // With both kinds in the mode, the stream starts with the peer's datagram port, which must not
    // reach the owner as data.
    if (stream && endpoint->port_exchange_pending) {
        receive_datagram_port(endpoint);
        // The code stays 0, so nothing is reported in this pass; bytes behind the port keep the
        // socket readable for the next. False means that a broken connection took the socket away.
        return is_registered(entry.descriptor, endpoint);
    }
    // A datagram taken as an enumeration request is kept from the owner.
    if (!stream && answer_enumeration_request(endpoint, entry.descriptor))
        return true;
    // A refused connection is readable with no bytes, which would look like a closed peer below;
    // complete_connection has to judge it first. Data that came early waits in the socket.
    if (entry.connect_pending)
        return true;
    int count = 0;
    // The number of waiting bytes tells data from the end of a stream: a stream that is readable
    // with none has been ended by its peer.
    if (ioctl(entry.descriptor, FIONREAD, &count) < 0) {
        perror("ioctl(FIONREAD)");
        return true;
    }
    if (count > 0) {
        *code = stream ? kNMStreamReady : kNMDatagramReady;
        *value = count;
        return true;
    }
    if (!stream) {
        // An empty datagram is not a closed peer: anyone could send one.
        discard_datagram(entry.descriptor);
        return true;
    }
    int       error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(entry.descriptor, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        perror("getsockopt");
    // May free the endpoint, hence the false, which tells the caller to leave it alone.
    request_endpoint_close(endpoint, false);
    return false;
}

static void handle_socket_events(const socket_entry& entry, bool readable, bool writable,
                                 bool exceptional)
{
    // Runs under the endpoint lock. State is updated first and the notifiers run at the end,
    // because either of them may close the endpoint.
    TCPEndpoint*  endpoint = entry.endpoint;
    const int32_t descriptor = entry.descriptor;
    uint32_t      read_code = 0;
    int32_t       value = 0;
    bool          writes = false;
    if (readable) {
        // The connection is not taken here; it waits in the listener until the owner accepts or
        // rejects it.
        if (entry.listening)
            read_code = kNMConnectionRequest;
        else if (!examine_readable(entry, &read_code, &value))
            return;
    }
    if (writable) {
        // A failed socket can stay writable, so its write watch ends here and the rest of the pass
        // is skipped.
        if (endpoint->pending_error.load()) {
            stop_watching(descriptor, true);
            return;
        }
        if (entry.connect_pending) {
            // writes stays false, so the owner hears kNMWriteReady on a later pass, once the
            // connection is known to be good.
            complete_connection(entry);
        } else {
            writes = true;
            endpoint->ready |= ready_bit(entry.kind);
            // A socket with room in its buffer is writable all the time and would make select
            // return without pause. Nothing puts it back into the write set, so kNMWriteReady
            // comes once per registered socket.
            stop_watching(descriptor, true);
        }
    }
    if (exceptional) {
        print_warning("Select_Thread: exception on %d, endpoint=%p", descriptor,
                      static_cast<void*>(endpoint));
        // Urgent data nobody reads would keep the exception raised.
        uint8_t byte;
        recv(descriptor, &byte, sizeof(byte), MSG_OOB | MSG_DONTWAIT);
        return;
    }
    if (read_code) {
        // Taken before the notifier runs, to compare with afterwards.
        const uint32_t received = endpoint->datagrams_received;
        notify(endpoint, read_code, value);
        // The owner must read the datagram inside its notifier, or it is thrown away. If it did
        // read one, any further datagram stays for the next pass. is_registered is asked before
        // the endpoint's counter is read, since the endpoint may be gone.
        if (entry.kind == datagram_socket_kind && is_registered(descriptor, endpoint) &&
            endpoint->datagrams_received == received)
            discard_datagram(descriptor);
    }
    // Asked again because the notifier above may have closed the endpoint.
    if (writes && is_registered(descriptor, endpoint))
        notify(endpoint, kNMWriteReady, 0);
}

static void handle_descriptor(int32_t descriptor, bool readable, bool writable, bool exceptional)
{
    // Taken before the lookup, so that the endpoint found cannot be closed by the main thread
    // while its events are handled. A descriptor closed since select returned is no longer found
    // and is skipped.
    endpoint_lock_guard guard;
    socket_entry        entry;
    if (find_socket(descriptor, &entry))
        handle_socket_events(entry, readable, writable, exceptional);
}

static void* Select_Thread(void*)
{
    while (tcp.running.load()) {
        fd_set  readable, writable, exceptional;
        int32_t highest;
        {
            // Copied because select overwrites the sets it is given, and because it must not sleep
            // while holding the lock.
            std::lock_guard<std::mutex> guard(tcp.table_lock);
            readable = tcp.read_set;
            writable = tcp.write_set;
            exceptional = tcp.exception_set;
            highest = tcp.highest_descriptor;
        }
        // There is no time-out: the thread sleeps until a socket has an event or a byte arrives in
        // the wake pipe.
        const int ready = select(highest + 1, &readable, &writable, &exceptional, nullptr);
        tcp.select_passes++;
        // A failure means a descriptor was closed after the copy; the next copy
        // no longer holds it.
        if (ready <= 0)
            continue;
        for (int32_t descriptor = 0; descriptor <= highest; descriptor++) {
            // The pipe is in the read set but not in the table, so it is recognised by its number.
            // Wake-ups still queued after this read just cause another pass.
            if (descriptor == tcp.wake_pipe[0]) {
                char word[4];
                if (FD_ISSET(descriptor, &readable) && read(descriptor, word, sizeof(word)) < 0)
                    perror("read");
                continue;
            }
            // tcp.running may be cleared in the middle of a pass; the remaining sockets are then
            // passed over and the outer loop ends.
            if (!tcp.running.load())
                continue;
            const bool in_read = FD_ISSET(descriptor, &readable);
            const bool in_write = FD_ISSET(descriptor, &writable);
            const bool in_exception = FD_ISSET(descriptor, &exceptional);
            if (in_read || in_write || in_exception)
                handle_descriptor(descriptor, in_read, in_write, in_exception);
        }
    }
    // The pipe stays open until the stopper has joined: closed here, a stopper
    // whose wake-up comes after this thread saw the stop would write into a pipe
    // without a reader.
    return nullptr;
}

// ------------------------------------------------------------------ operations

static NMErr NMGetProtocolInfo(NMModuleInfo* info)
{
    // The caller fills in size beforehand, so a structure too small for the fields written below
    // is refused.
    if (!info || info->size < static_cast<int32_t>(sizeof(NMModuleInfo)))
        return kNMProtocolInfoTooSmallErr;
    info->size = sizeof(NMModuleInfo);
    info->type = 'Inet';
    info->maximum_packet_size = 1500;
    info->maximum_endpoints = -1;
    info->flags = 7;
    return kNMNoError;
}

static NMErr tcp_NMOpenEndpoint(void* config_pointer, NMModuleNotifier notifier, void* cookie,
                                void** endpoint_out, bool active)
{
    TCPConfig* config = static_cast<TCPConfig*>(config_pointer);
    *endpoint_out = nullptr;
    if (!is_config(config))
        return kNMBadConfigErr;
    if (active && config->host_name[0]) {
        // Local copies, so that a failed lookup leaves the configuration's address and port
        // unchanged. On success both are stored back into it.
        uint32_t address;
        uint16_t port = config->port;
        // The lookup may block for long, and no endpoint lock is held here, so other sockets are
        // still served.
        if (!resolve_host_name(config->host_name, &address, &port))
            return kNMHostNotFoundErr;
        config->address = address;
        config->port = port;
    }
    TCPEndpoint* endpoint;
    NMErr error = make_endpoint(&endpoint, config->mode, config->version, config->game_id, notifier,
                                cookie, active);
    if (error)
        return error;
    copy_string(endpoint->game_name, config->game_name, sizeof(endpoint->game_name));
    // Set before any socket is registered: from then on the select thread may see the peer close,
    // and that has to fail this open, not free the endpoint under it.
    endpoint->opening = true;
    // The owner's notifier can run from here on, before this call has returned the endpoint.
    error = make_endpoint_sockets(endpoint, config->address, config->port);
    if (error) {
        endpoint_lock_guard guard;
        // alive is still false, so the endpoint goes without a report to the owner.
        close_endpoint(endpoint, false);
        return error;
    }
    endpoint->alive = true;
    // On failure it has already closed and freed the endpoint, so there is nothing to clean up
    // here.
    error = wait_for_endpoint(endpoint);
    if (error)
        return error;
    *endpoint_out = endpoint;
    return kNMNoError;
}

static NMErr tcp_NMCloseEndpoint(void* endpoint_pointer, bool orderly)
{
    TCPEndpoint* endpoint = static_cast<TCPEndpoint*>(endpoint_pointer);
    if (!is_endpoint(endpoint))
        return kNMNoError;
    endpoint_lock_guard guard;
    // While the open still waits, this just marks the endpoint as failed, and the closing follows
    // on the opener's thread.
    request_endpoint_close(endpoint, orderly);
    return kNMNoError;
}

// Takes the waiting connection of the listener into accepted; waits for it
// at most the listener's time-out when it is not there yet.
static NMErr accept_stream(TCPEndpoint* listener, TCPEndpoint* accepted)
{
    sockaddr_in peer = {};
    socklen_t   length = sizeof(peer);
    sockaddr*   peer_name = reinterpret_cast<sockaddr*>(&peer);
    // The listener is non-blocking, so this returns at once, and EAGAIN means that no connection
    // is waiting.
    int         descriptor = accept(listener->stream_socket, peer_name, &length);
    NMErr       error = kNMSocketErr;
    if (descriptor < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        fd_set waiting;
        FD_ZERO(&waiting);
        FD_SET(listener->stream_socket, &waiting);
        // Split into seconds and microseconds: 2500 milliseconds become 2 and 500000.
        timeval   limit = {static_cast<time_t>(listener->timeout / 1000),
                           static_cast<suseconds_t>(listener->timeout % 1000 * 1000)};
        // The caller holds the endpoint lock during this wait, so the select thread handles no
        // other socket until it ends.
        const int found = select(listener->stream_socket + 1, &waiting, nullptr, nullptr, &limit);
        if (found < 0)
            perror("select");
        else if (found == 0)
            error = accept_timed_out;
        else
            descriptor = accept(listener->stream_socket, peer_name, &length);
    }
    if (descriptor < 0) {
        perror("accept in tcp_NMAcceptConnection");
        return error;
    }
    const uint32_t address = ntohl(peer.sin_addr.s_addr);
    std::printf("Connection accepted from %d.%d.%d.%d.\n", address >> 24, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
    std::fflush(stdout);
    // Stored before the steps that can fail, so that the caller's close_endpoint also closes this
    // socket.
    accepted->stream_socket = descriptor;
    if (listener->mode & tcp_mode_datagram) {
        // Made as an active socket on a port of the system's choice. It first points at the peer's
        // stream port, and receive_datagram_port corrects that when the peer's own port arrives.
        error = make_socket(accepted, datagram_socket_kind, address, ntohs(peer.sin_port), true, 0);
        if (error)
            return error;
    }
    // Marked as pending although it is connected, so that its first writable event passes through
    // complete_connection.
    error = register_socket(descriptor, accepted, stream_socket_kind, false, true);
    if (error)
        return error;
    // Replaces the values make_socket stored for the new datagram socket with the listener's.
    accepted->local_address = listener->local_address;
    accepted->local_port = listener->local_port;
    accepted->debug_value = listener->debug_value;
    copy_string(accepted->game_name, listener->game_name, sizeof(accepted->game_name));
    // The peer waits for this port, so a connection that cannot send it is given up.
    if (accepted->port_exchange_pending && !send_datagram_port(accepted))
        return kNMSocketErr;
    return kNMNoError;
}

static NMErr tcp_NMAcceptConnection(void* listener_pointer, void*, NMModuleNotifier notifier,
                                    void* new_cookie)
{
    TCPEndpoint* listener = static_cast<TCPEndpoint*>(listener_pointer);
    if (!is_endpoint(listener))
        return kNMSocketErr;
    endpoint_lock_guard guard;
    TCPEndpoint*        accepted;
    NMErr error = make_endpoint(&accepted, listener->mode, listener->version, listener->game_id,
                                notifier, new_cookie, false);
    if (!error) {
        // Set before the sockets are registered and taken back on failure, so that closing a
        // half-made endpoint neither reports to its owner nor frees it.
        accepted->alive = true;
        error = accept_stream(listener, accepted);
        if (error) {
            accepted->alive = false;
            close_endpoint(accepted, false);
            accepted = nullptr;
        }
    }
    // Both notifiers hear of the result, the new endpoint's first. On failure accepted is null, so
    // the notifiers are called directly: notify would refuse a null endpoint and cannot pass a
    // second one.
    notifier(accepted, new_cookie, kNMAcceptComplete, error, listener);
    listener->notifier(listener, listener->cookie, kNMConnectionAccepted, error, accepted);
    return error;
}

// Refuses the waiting connection so that the peer sees a reset.
static NMErr tcp_NMRejectConnection(void* listener_pointer, void*)
{
    TCPEndpoint* listener = static_cast<TCPEndpoint*>(listener_pointer);
    if (!is_endpoint(listener))
        return kNMSocketErr;
    endpoint_lock_guard guard;
    int                 descriptor = accept(listener->stream_socket, nullptr, nullptr);
    // A peer that has already gone leaves nothing to refuse, which counts as success.
    if (descriptor < 0)
        return kNMNoError;
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0)
        perror("fcntl() for blocking");
    // The socket was never registered, so it can be closed directly; zero linger time turns that
    // close into the reset.
    const linger abort_at_once = {1, 0};
    setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &abort_at_once, sizeof(abort_at_once));
    close(descriptor);
    return kNMNoError;
}

static bool NMIsAlive(void* endpoint_pointer)
{
    TCPEndpoint* endpoint = static_cast<TCPEndpoint*>(endpoint_pointer);
    return is_endpoint(endpoint) && endpoint->alive.load();
}

// The limit applies to accept_stream on this listener and to an open still waiting.
static NMErr NMSetTimeout(void* endpoint_pointer, uint32_t milliseconds)
{
    TCPEndpoint* endpoint = static_cast<TCPEndpoint*>(endpoint_pointer);
    if (is_endpoint(endpoint))
        endpoint->timeout = milliseconds;
    return kNMNoError;
}

// Fills the configuration from its string: every key must be there, with the
// module's type and version 256.
static NMErr parse_config_string(TCPConfig* config, const char* string)
{
    int32_t type, version, game_id, mode, port;
    int32_t size;
    auto    get_number = [&](const char* key, int32_t* number) {
        // Set again for each key because the call is handed a pointer to it and may change it.
        size = sizeof(int32_t);
        return NMGetConfigValue(string, key, kNMNumberValue, number, &size);
    };
    // Stops at the first key that is missing or wrong. The type is compared with the one
    // tcp_NMCreateConfig has already stored.
    if (!get_number("type", &type) || static_cast<uint32_t>(type) != config->type ||
        !get_number("version", &version) || version != config_version ||
        !get_number("gameID", &game_id) || !get_number("mode", &mode) ||
        !get_number("IPport", &port))
        return kNMBadConfigErr;
    // One byte less than the field: the block was zeroed, so the last byte remains a terminator.
    size = sizeof(config->game_name) - 1;
    if (!NMGetConfigValue(string, "gameName", kNMStringValue, config->game_name, &size))
        return kNMBadConfigErr;
    size = sizeof(config->host_name) - 1;
    if (!NMGetConfigValue(string, "IPaddr", kNMStringValue, config->host_name, &size))
        return kNMBadConfigErr;
    // The numbers are stored after every key has been found; on an earlier error the caller frees
    // the configuration, with whatever names were already copied.
    config->version = version;
    config->game_id = static_cast<uint32_t>(game_id);
    config->mode = static_cast<uint32_t>(mode);
    config->port = static_cast<uint16_t>(port);
    return kNMNoError;
}

static NMErr tcp_NMCreateConfig(const char* string, uint32_t game_id, const char* game_name,
                                int32_t, int32_t, void**                          config_out)
{
    *config_out = nullptr;
    TCPConfig* config = static_cast<TCPConfig*>(allocate_block(sizeof(TCPConfig)));
    if (!config)
        return kNMModuleOutOfMemoryErr;
    std::memset(config, 0, sizeof(*config));
    config->tag = config_tag;
    config->type = 'Inet';
    config->version = config_version;
    config->game_id = game_id;
    // The same game id gives the same port on every machine, so both sides agree without setting
    // one: 100000 % 31736 = 4792, and 1024 + 4792 = 5816.
    config->port = static_cast<uint16_t>(first_default_port + game_id % default_port_range);
    config->mode = tcp_mode_datagram | tcp_mode_stream;
    // The zeroed block would otherwise name descriptor 0 as an enumeration socket.
    config->enumeration.socket = -1;
    if (game_name)
        copy_string(config->game_name, game_name, sizeof(config->game_name));
    if (string) {
        // The string's values replace the defaults set above, the port among them.
        const NMErr error = parse_config_string(config, string);
        if (error) {
            free_block(config);
            return error;
        }
    }
    *config_out = config;
    return kNMNoError;
}

static void build_config_string(TCPConfig* config)
{
    char*         text = config->config_string;
    const int32_t capacity = sizeof(config->config_string);
    // Numbers are passed by address as 32-bit values, so the 16-bit port in particular needs a
    // copy of full width.
    const int32_t type = static_cast<int32_t>(config->type);
    const int32_t game_id = static_cast<int32_t>(config->game_id);
    const int32_t mode = static_cast<int32_t>(config->mode);
    const int32_t port = config->port;
    // The buffer belongs to the configuration and is built anew on each request, so the earlier
    // text is dropped first.
    text[0] = 0;
    // Writes the seven keys that parse_config_string requires, so a complete string can be read
    // back. A failure does not stop the later keys from being tried.
    bool built = NMPutConfigValue(text, capacity, "type", kNMNumberValue, &type, 0);
    built &= NMPutConfigValue(text, capacity, "version", kNMNumberValue, &config->version, 0);
    built &= NMPutConfigValue(text, capacity, "gameID", kNMNumberValue, &game_id, 0);
    built &= NMPutConfigValue(text, capacity, "gameName", kNMStringValue, config->game_name, 0);
    built &= NMPutConfigValue(text, capacity, "mode", kNMNumberValue, &mode, 0);
    built &= NMPutConfigValue(text, capacity, "IPaddr", kNMStringValue, config->host_name, 0);
    built &= NMPutConfigValue(text, capacity, "IPport", kNMNumberValue, &port, 0);
    if (!built)
        print_warning("Unable to build the config string into the config buffer!");
}

static int32_t NMGetConfigStringLength(void* config_pointer)
{
    TCPConfig* config = static_cast<TCPConfig*>(config_pointer);
    if (!is_config(config))
        return 0;
    build_config_string(config);
    // Does not count the terminator, so a buffer for NMGetConfigString needs one byte more.
    return static_cast<int32_t>(std::strlen(config->config_string));
}

// The string must fit with its terminator.
static NMErr NMGetConfigString(void* config_pointer, char* buffer, int32_t* capacity)
{
    TCPConfig* config = static_cast<TCPConfig*>(config_pointer);
    if (!is_config(config))
        return kNMBadConfigErr;
    build_config_string(config);
    const int32_t length = static_cast<int32_t>(std::strlen(config->config_string));
    // A string of 80 characters needs a capacity of at least 81; on success the caller's capacity
    // becomes 80.
    if (length >= *capacity)
        return kNMConfigBufferTooSmallErr;
    std::memcpy(buffer, config->config_string, length + 1);
    *capacity = length;
    return kNMNoError;
}

static NMErr NMDisposeConfig(void* config_pointer)
{
    TCPConfig* config = static_cast<TCPConfig*>(config_pointer);
    if (!is_config(config))
        return kNMNoError;
    // The enumeration lives inside the configuration, so it has to end before the block is freed.
    if (config->enumeration.enumerating)
        NMEndEnumeration(config);
    config->tag = freed_tag;
    free_block(config);
    return kNMNoError;
}

static NMErr NMIdle(void*)
{
    // Nothing to do here, since the select thread serves the sockets without being called.
    return kNMNoError;
}

static NMErr NMFunctionPassThrough(void* endpoint_pointer, uint32_t selector, void* data)
{
    TCPEndpoint* endpoint = static_cast<TCPEndpoint*>(endpoint_pointer);
    if (!is_endpoint(endpoint))
        return kNMPassThroughUnsupportedErr;
    // data must point to 32 bits for the peer's address, which is written in host byte order.
    // Without a connected stream this fails.
    if (selector == peer_address_selector) {
        sockaddr_in peer = {};
        socklen_t   length = sizeof(peer);
        if (endpoint->stream_socket < 0 || !data ||
            getpeername(endpoint->stream_socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET)
            return kNMSocketErr;
        *static_cast<uint32_t*>(data) = ntohl(peer.sin_addr.s_addr);
        return kNMNoError;
    }
    if (selector != debug_selector)
        return kNMPassThroughUnsupportedErr;
    // Here the pointer itself carries the number and is not followed. Endpoints accepted later
    // from this listener take the value over.
    endpoint->debug_value = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
    return kNMNoError;
}

static NMErr tcp_NMStart()
{
    // Starting twice keeps the running thread and its table.
    if (tcp.thread_started)
        return kNMNoError;
    int wake_pipe[2];
    if (pipe(wake_pipe) < 0) {
        perror("pipe");
        return kNMOpenFailedErr;
    }
    // A full pipe must not block a waker: select wakes up anyway.
    make_nonblocking(wake_pipe[0]);
    // Both ends are non-blocking, so the select thread cannot get stuck reading an empty pipe
    // either.
    make_nonblocking(wake_pipe[1]);
    {
        std::lock_guard<std::mutex> guard(tcp.table_lock);
        FD_ZERO(&tcp.read_set);
        FD_ZERO(&tcp.write_set);
        FD_ZERO(&tcp.exception_set);
        // Select_Thread depends on this descriptor being watched, as it waits without a time-out.
        FD_SET(wake_pipe[0], &tcp.read_set);
        tcp.highest_descriptor = wake_pipe[0];
        tcp.socket_count = 0;
    }
    tcp.wake_pipe[0] = wake_pipe[0];
    tcp.wake_pipe[1] = wake_pipe[1];
    // Set before the thread exists, or its loop could see false and end at once.
    tcp.running = true;
    if (pthread_create(&tcp.thread, nullptr, Select_Thread, nullptr) != 0) {
        perror("pthread_create");
        tcp.running = false;
        // With no thread to read it, the pipe is closed again and its fields go back to -1, so a
        // later start begins afresh.
        close(wake_pipe[0]);
        close(wake_pipe[1]);
        tcp.wake_pipe[0] = tcp.wake_pipe[1] = -1;
        return kNMOpenFailedErr;
    }
    tcp.thread_started = true;
    return kNMNoError;
}

static NMErr tcp_NMStop()
{
    if (!tcp.thread_started)
        return kNMNoError;
    // Cleared before the wake-up: in the other order the thread could wake, still see true and go
    // back to sleep, and the join would not return.
    tcp.running = false;
    wake_select_thread("beep!");
    pthread_join(tcp.thread, nullptr);
    tcp.thread_started = false;
    // The thread has ended, so no one reads from the pipe any more and its descriptors can be
    // given back.
    close(tcp.wake_pipe[0]);
    close(tcp.wake_pipe[1]);
    tcp.wake_pipe[0] = -1;
    tcp.wake_pipe[1] = -1;
    return kNMNoError;
}

static int32_t tcp_NMSendDatagram(void* endpoint, const void* data, int32_t length, uint32_t flags)
{
    return send_on_socket(static_cast<TCPEndpoint*>(endpoint), datagram_socket_kind, data, length,
                          flags);
}

static NMErr tcp_NMReceiveDatagram(void* endpoint, void* buffer, int32_t* length, uint32_t* flags)
{
    return receive_on_socket(static_cast<TCPEndpoint*>(endpoint), datagram_socket_kind, buffer,
                             length, flags);
}

static int32_t tcp_NMSend(void* endpoint, const void* data, int32_t length, uint32_t flags)
{
    return send_on_socket(static_cast<TCPEndpoint*>(endpoint), stream_socket_kind, data, length,
                          flags);
}

static NMErr tcp_NMReceive(void* endpoint, void* buffer, int32_t* length, uint32_t* flags)
{
    return receive_on_socket(static_cast<TCPEndpoint*>(endpoint), stream_socket_kind, buffer,
                             length, flags);
}

// Selectors 19 to 23 are reserved: 19 answers nothing, 20 to 22 answer 0, 23 answers 1.
static void reserved_operation(void*) {}

static NMErr reserved_operation_answering_0(void*)
{
    return 0;
}

static NMErr reserved_operation_answering_1(void*)
{
    return 1;
}

// Stores procedures of different signatures under one pointer type. A caller has to cast back to
// the exact signature for the selector before calling, so a changed parameter list must change
// there too.
template <typename Procedure> static NMModuleFunction module_function(Procedure procedure)
{
    return reinterpret_cast<NMModuleFunction>(procedure);
}

// The operations by selector.
const NMProtocolModule tcp_protocol_module = {{
    module_function(NMGetProtocolInfo),              // 0
    module_function(tcp_NMOpenEndpoint),             // 1
    module_function(tcp_NMCloseEndpoint),            // 2
    module_function(tcp_NMAcceptConnection),         // 3
    module_function(tcp_NMRejectConnection),         // 4
    module_function(NMIsAlive),                      // 5
    module_function(NMSetTimeout),                   // 6
    module_function(tcp_NMCreateConfig),             // 7
    module_function(NMGetConfigStringLength),        // 8
    module_function(NMGetConfigString),              // 9
    module_function(NMDisposeConfig),                // 10
    module_function(NMIdle),                         // 11
    module_function(NMFunctionPassThrough),          // 12
    module_function(tcp_NMStart),                    // 13
    module_function(tcp_NMStop),                     // 14
    module_function(tcp_NMSendDatagram),             // 15
    module_function(tcp_NMReceiveDatagram),          // 16
    module_function(tcp_NMSend),                     // 17
    module_function(tcp_NMReceive),                  // 18
    module_function(reserved_operation),             // 19
    module_function(reserved_operation_answering_0), // 20
    module_function(reserved_operation_answering_0), // 21
    module_function(reserved_operation_answering_0), // 22
    module_function(reserved_operation_answering_1), // 23
    module_function(NMBindEnumerationItem),          // 24
    module_function(NMStartEnumeration),             // 25
    module_function(NMIdleEnumeration),              // 26
    module_function(NMEndEnumeration),               // 27
    module_function(NMStopAnsweringEnumeration),     // 28
    module_function(NMAnswerEnumeration),            // 29
}};
