/*
 * Runs the client side of an online update: it asks the player, talks to the server over a control
 * connection, takes files over a second connection that the server opens to us, installs patches
 * and reopens the tag files. Notifiers on the network select thread fill a control report and a
 * circular download buffer; the main thread polls the report in wait_for_server and drains the
 * buffer into a temporary file. A patch is then unpacked, checked and renamed into the plugins
 * folder. The listener must be open before a file is requested, and start_download must run before
 * each request.
 */
#include "online/update_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>

#include <zlib.h>

#include "base/byte_swapping.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/machine.h"
#include "base/string_functions.h"
#include "game/game_data.h"
#include "interface/dialogs.h"
#include "interface/progress_dialog.h"
#include "network/circular_queue.h"
#include "network/tcp_module.h"
#include "network/yarl.h"
#include "online/circular_buffer.h"
#include "online/metaserver_client.h"
#include "platform/zorv_config.h"
#include "render/fonts.h"
#include "tags/tag_file_formats.h"
#include "tags/string_lists.h"
#include "tags/tag_file_opening.h"
#include "tags/tag_files.h"

// One byte of the ring stays free, so at most 131071 bytes can wait here for the main thread.
static constexpr int32_t update_download_buffer_size = 131072;
// The step for two copies: from the circular buffer into the temporary file, and from the gzip
// stream into the unpacked file.
static constexpr int32_t unpack_piece_size = 8192;
// In the per-user directory, which only the player can write.
static const char download_file_name[] = "xo94";
// A name of its own, because the download and its unpacked copy exist side by side until the patch
// has been checked and moved.
static const char unpacked_file_name[] = "xo94 unpacked";

static constexpr int32_t update_control_queue_size = 4096;
// Used when the configured "update-port" lies outside 1 to 65535.
static constexpr uint16_t default_update_data_port = 749;

// What the control notifier, on the network select thread, hands to the main
// thread: each value is written before its flag is set.
static struct
{
    std::atomic<bool>    versions_received;
    std::atomic<bool>    size_received;
    std::atomic<bool>    file_name_received;
    std::atomic<bool>    transfer_done;
    std::atomic<bool>    broken;
    // This value and the next two come from one versions packet and are published together by
    // versions_received.
    std::atomic<int32_t> first_value;
    std::atomic<int32_t> application_version;
    std::atomic<int32_t> last_patch_number;
    std::atomic<int32_t> size;
    // Plain memory, unlike its atomic neighbours. While file_name_received is set the notifier
    // leaves it alone, so the main thread can copy it; clearing the flag allows the next name in.
    char                 file_name[512];
} control_report;

static struct
{
    // Both threads may clear this pointer: the main thread by exchange when it closes, the
    // notifier by compare-exchange when the endpoint reports itself closed.
    std::atomic<NMEndpoint*> control_endpoint;
    circular_queue   control_queue;
    circular_buffer* download_buffer;
    // -1 means that no temporary file is open. A descriptor of zero or more also means that the
    // file still exists under its name, since close_download_file does both the closing and the
    // removal.
    int              download_descriptor = -1;
    // Counts what has reached the temporary file, not what has arrived from the network;
    // write_out_file holds it to maximum_update_download_size.
    int64_t          download_bytes_written;
} update_state;

// Remembers which packet was last reported as too large. Such a packet stays at the front of its
// queue and is met again on later reads, so the queue and read position together keep the warning
// from being repeated.
static struct
{
    const circular_queue* queue;
    int32_t               read_position;
} large_packet_warning = {nullptr, -1};

// ---- packets ----

static const byte_swap_code update_header_codes[] = {_begin_bs_array, 1, _2byte, _2byte,
                                                      _end_bs_array};
static const byte_swap_code four_shorts_codes[] = {_begin_bs_array, 1,      _2byte,       _2byte,
                                                   _2byte,          _2byte, _end_bs_array};
// Twelve bytes in all: the 4-byte header, a 4-byte patch number and two shorts.
static const byte_swap_code patch_request_codes[] = {
    _begin_bs_array, 1, _2byte, _2byte, _4byte, _2byte, _2byte, _end_bs_array};
// Sixteen bytes: the header and three longs. handle_control_packet demands the same 16 before it
// reads the values.
static const byte_swap_code versions_codes[] = {_begin_bs_array, 1,      _2byte, _2byte,
                                                _4byte,          _4byte, _4byte, _end_bs_array};
// Covers just the fixed 12 bytes in front of the name. The characters that follow have no byte
// order and are left as they are.
static const byte_swap_code file_name_codes[] = {_begin_bs_array, 1,      _2byte,       _2byte,
                                                 _4byte,          _4byte, _end_bs_array};
static const byte_swap_code one_long_codes[] = {_begin_bs_array, 1,      _2byte,
                                                _2byte,          _4byte, _end_bs_array};

// Ties a packet type to the field layout that byte_swap_data needs for it.
struct update_packet_layout
{
    int16_t               type;
    const byte_swap_code* codes;
};

// A type without an entry here is left unswapped by byte_swap_update_packet, header included, so a
// new packet type needs its line before it can be sent or understood.
static const update_packet_layout update_packet_layouts[] = {
    {update_hello_packet, four_shorts_codes},
    {update_temporary_application_request_packet, four_shorts_codes},
    {update_unused_short_packet_202, four_shorts_codes},
    {update_application_request_packet, four_shorts_codes},
    {update_unused_short_packet_204, four_shorts_codes},
    {update_patch_request_packet, patch_request_codes},
    {update_size_request_packet, update_header_codes},
    {update_versions_packet, versions_codes},
    {update_file_name_packet, file_name_codes},
    {update_transfer_done_packet, one_long_codes},
    {update_file_size_packet, one_long_codes},
};

// Writes the header in machine order and hands the length back, which lets a build call stand
// directly as the length argument of send_update_packet.
static int32_t start_update_packet(void* packet, int16_t type, int16_t length)
{
    auto* header = static_cast<update_packet_header*>(packet);
    header->type = type;
    header->length = length;
    return length;
}

// Shorts 0 and 1 are the header, so the pair lands in shorts 2 and 3, bytes 4 to 7, for a total of
// 8 bytes.
static int32_t build_short_pair_packet(void* packet, int16_t type, int16_t first, int16_t second)
{
    int16_t* fields = static_cast<int16_t*>(packet);
    fields[2] = first;
    fields[3] = second;
    return start_update_packet(packet, type, 8);
}

int32_t build_update_hello_packet(void* packet)
{
    return build_short_pair_packet(packet, update_hello_packet, 4, 1);
}

int32_t build_update_application_request_packet(void* packet, update_packet_type type,
                                                int16_t language)
{
    return build_short_pair_packet(packet, type, 4, language);
}

// The caller's packet must hold 12 bytes. The patch number goes to bytes 4 to 7, and the language
// is written twice, at bytes 8 and 10.
int32_t build_update_patch_request_packet(void* packet, int32_t patch_number, int16_t language)
{
    uint8_t* bytes = static_cast<uint8_t*>(packet);
    std::memcpy(bytes + 4, &patch_number, 4);
    std::memcpy(bytes + 8, &language, 2);
    std::memcpy(bytes + 10, &language, 2);
    return start_update_packet(packet, update_patch_request_packet, 12);
}

int32_t build_update_size_request_packet(void* packet)
{
    return start_update_packet(packet, update_size_request_packet, 4);
}

// Converts a packet in place, in either direction. in_machine_order tells how the header reads
// now: true before sending, false after receiving.
void byte_swap_update_packet(void* packet, bool in_machine_order)
{
    update_packet_header header;
    // The type and length are needed to choose the layout, so a copy of the header is put into
    // machine order first while the packet itself is still untouched.
    std::memcpy(&header, packet, sizeof header);
    if (!in_machine_order)
        byte_swap_data("update server packet", &header, sizeof header, 1, update_header_codes);
    for (const update_packet_layout& layout : update_packet_layouts) {
        if (layout.type != header.type)
            continue;
        const int32_t size = byte_swap_program_size(layout.codes);
        // A packet shorter than its layout gets only its header swapped, so the swap stays within
        // the packet. A versions packet of length 8, for example, falls short of 16; its 4 header
        // bytes are swapped and handle_control_packet then drops it for its length.
        const byte_swap_code* codes = header.length >= size ? layout.codes : update_header_codes;
        byte_swap_data("update server packet", packet, byte_swap_program_size(codes), 1, codes);
        return;
    }
}

// The packet is swapped in place and is no longer in machine order afterwards; build it anew
// before sending again. A failed send is logged and not reported to the caller, whose wait then
// ends by a broken connection or the time-out.
void send_update_packet(void* packet, int32_t length)
{
    byte_swap_update_packet(packet, true);
    NMEndpoint*   endpoint = update_state.control_endpoint;
    // A negative result is an error code and any other result the count of bytes sent, which is
    // why the log line below splits the two. Without an endpoint the send counts as a lost
    // connection.
    const int32_t sent = endpoint ? ProtocolSend(endpoint, packet, length, 0) : kNMConnectionLostErr;
    if (sent != length)
        log_message(__FILE__, __LINE__, "Err %d on ProtocolSend (length sent was %d)!",
                    sent < 0 ? sent : 0, sent < 0 ? 0 : sent);
}

// Takes one whole packet from the front of the queue into buffer. False with broken unset means
// that no complete packet can be taken yet and the queue is unchanged; false with broken set means
// that the stream is beyond use. swap_length says that the queued bytes are still big-endian.
bool read_update_packet(circular_queue* queue, void* buffer, int32_t maximum, bool swap_length,
                        bool* broken)
{
    *broken = false;
    update_packet_header header;
    if (!circular_queue_peek(queue, &header, sizeof header))
        return false;
    // The length counts the header too and is read as a signed short, so bytes FF FF give -1 and
    // fall under the check below instead of passing as 65535.
    const int32_t length =
        swap_length ? static_cast<int16_t>(read_big_endian_16(&header.length)) : header.length;
    // Such a length would be taken as an empty packet again and again: the
    // stream cannot go on.
    if (length < static_cast<int32_t>(sizeof header)) {
        *broken = true;
        return false;
    }
    if (length > maximum) {
        const int32_t position = queue->read.load(std::memory_order_relaxed);
        if (large_packet_warning.queue != queue || large_packet_warning.read_position != position)
            print_warning("received an unusually large packet");
        large_packet_warning = {queue, position};
        // The packet is not skipped, so nothing behind it can be read. On the control connection
        // the queue then fills up until a put fails, and that marks the connection broken.
        return false;
    }
    // Peeking leaves a half-arrived packet in place. With a length of 16 and 10 bytes queued this
    // fails, and a later call finds the same packet again once the rest has come.
    if (!circular_queue_peek(queue, buffer, length))
        return false;
    circular_queue_skip(queue, length);
    return true;
}

// ---- the control connection ----

static int32_t read_packet_value(const uint8_t* packet, int32_t index)
{
    // Values are counted from behind the 4-byte header, so index 2 reads bytes 12 to 15. The
    // caller checks the packet's length first.
    int32_t value;
    std::memcpy(&value, packet + 4 + 4 * index, 4);
    return value;
}

// Runs on the network select thread. It turns one packet into machine order and stores its
// contents in control_report; packets too short for their type, and types the client does not
// expect, change nothing.
static void handle_control_packet(uint8_t* packet)
{
    byte_swap_update_packet(packet, false);
    update_packet_header header;
    std::memcpy(&header, packet, sizeof header);
    switch (header.type) {
    case update_versions_packet:
        if (header.length < 16)
            return;
        control_report.first_value = read_packet_value(packet, 0);
        control_report.application_version = read_packet_value(packet, 1);
        control_report.last_patch_number = read_packet_value(packet, 2);
        control_report.versions_received = true;
        break;
    case update_file_name_packet: {
        // A length of 12 leaves no room for a name. A second name is ignored until
        // clear_update_transfer_flags has run, because the main thread may be copying the first.
        if (header.length <= 12 || control_report.file_name_received)
            return;
        // The name ends at its NUL or at the packet's end.
        const int32_t count = std::min<int32_t>(header.length - 12, sizeof control_report.file_name - 1);
        // A packet of length 20 gives 8 characters. Longer names are cut at 511, which leaves room
        // for the closing NUL.
        std::memcpy(control_report.file_name, packet + 12, static_cast<size_t>(count));
        control_report.file_name[count] = '\0';
        control_report.file_name_received = true;
        break;
    }
    case update_transfer_done_packet:
        control_report.transfer_done = true;
        break;
    case update_file_size_packet:
        if (header.length < 8)
            return;
        control_report.size = read_packet_value(packet, 0);
        control_report.size_received = true;
        break;
    default:
        break;
    }
}

// Empties the socket into the control queue and then handles every complete packet found there.
// The two steps are separate because one receive may bring several packets, or a part of one.
static void receive_control_bytes(NMEndpoint* endpoint)
{
    uint8_t piece[maximum_update_control_packet_size];
    for (;;) {
        // ProtocolReceive takes the room available in length and returns the bytes received in it,
        // so it must be set again on each pass.
        int32_t       length = sizeof piece;
        uint32_t      flags = 0;
        const NMErr   error = ProtocolReceive(endpoint, piece, &length, &flags);
        if (error != kNMNoError) {
            if (error != kNMNoDataErr)
                print_warning("err = %d on receive control packet", static_cast<int>(error));
            break;
        }
        if (length <= 0)
            break;
        // Only an oversized packet stuck at the front fills the queue.
        if (!circular_queue_put(piece, length, &update_state.control_queue)) {
            control_report.broken = true;
            break;
        }
    }
    uint8_t packet[maximum_update_control_packet_size];
    bool    broken = false;
    // The queue holds bytes as they came from the wire, hence true for swap_length. The packet
    // handed on is still big-endian too, which handle_control_packet expects.
    while (read_update_packet(&update_state.control_queue, packet, sizeof packet, true, &broken))
        handle_control_packet(packet);
    if (broken)
        control_report.broken = true;
}

// Called on the network select thread. Both ways in which the connection can end set broken, and
// wait_for_server turns that into a cancelled wait.
static void update_control_notifier(NMEndpoint* endpoint, void*, uint32_t code, int32_t, void*)
{
    switch (code) {
    case kNMStreamReady:
        receive_control_bytes(endpoint);
        break;
    case kNMDatagramReady:
        print_warning("Got datagram data?");
        break;
    case kNMEndpointDied:
        control_report.broken = true;
        ProtocolCloseEndpoint(endpoint, false);
        break;
    case kNMEndpointClosed:
        control_report.broken = true;
        // Clears the pointer if it still names this endpoint. By the time the event comes,
        // close_update_control may have taken it out already, and a newer connection must not be
        // wiped.
        update_state.control_endpoint.compare_exchange_strong(endpoint, nullptr);
        break;
    default:
        break;
    }
}

// Closes an earlier control connection, then opens a new one to the given address. On failure the
// queue is freed again and no endpoint is kept.
bool open_update_control(uint32_t address, uint16_t port)
{
    close_update_control();
    // The flags are cleared and the queue is made before the endpoint opens, because the notifier
    // can run as soon as it does; clearing later could wipe out an answer already received.
    control_report.versions_received = false;
    control_report.size_received = false;
    control_report.file_name_received = false;
    control_report.transfer_done = false;
    control_report.broken = false;
    if (!new_circular_queue("update control queue", &update_state.control_queue,
                            update_control_queue_size))
        return false;
    // Room for the longest dotted address, 15 characters, and its NUL.
    char text[16];
    format_ip_address(address, text);
    NMConfig* config = make_protocol_config(text, port);
    NMEndpoint* endpoint = nullptr;
    if (config && ProtocolOpenEndpoint(config, update_control_notifier, &update_state.control_queue,
                                       &endpoint, 1) != kNMNoError)
        endpoint = nullptr;
    // The configuration is needed just for the opening and is disposed of whether that worked or
    // not.
    if (config && ProtocolDisposeConfig(config) != kNMNoError)
        print_warning("error occurred on ProtocolDisposeConfig!");
    if (!endpoint) {
        dispose_circular_queue(&update_state.control_queue);
        return false;
    }
    update_state.control_endpoint = endpoint;
    return true;
}

void close_update_control()
{
    // The exchange takes the pointer out in one step, so a repeated call finds null and does not
    // close the same endpoint twice. The queue goes after the endpoint whose notifier fills it.
    if (NMEndpoint* endpoint = update_state.control_endpoint.exchange(nullptr))
        ProtocolCloseEndpoint(endpoint, true);
    dispose_circular_queue(&update_state.control_queue);
}

// Clears what belongs to a single file. The versions, the size and broken hold for the whole
// connection and stay.
void clear_update_transfer_flags()
{
    control_report.file_name_received = false;
    control_report.transfer_done = false;
}

// Gives the main thread a snapshot. Each flag is read before its values, the reverse of the order
// in which the notifier writes them, so a set flag means that the values are there; values whose
// flag is not set stay zero.
void get_update_control_report(update_control_report* report)
{
    *report = {};
    report->broken = control_report.broken;
    if ((report->versions_received = control_report.versions_received)) {
        report->first_value = control_report.first_value;
        report->application_version = control_report.application_version;
        report->last_patch_number = control_report.last_patch_number;
    }
    if ((report->size_received = control_report.size_received))
        report->size = control_report.size;
    if ((report->file_name_received = control_report.file_name_received))
        std::memcpy(report->file_name, control_report.file_name, sizeof report->file_name);
    report->transfer_done = control_report.transfer_done;
}

// ---- the download ----

bool create_update_download_buffer()
{
    // An existing buffer is kept and reused, so one allocation serves all the downloads of a run;
    // start_download empties it between files.
    if (!update_state.download_buffer)
        update_state.download_buffer =
            new_circular_buffer("autoupdate", update_download_buffer_size);
    return update_state.download_buffer != nullptr;
}

void dispose_update_download_buffer()
{
    if (update_state.download_buffer)
        dispose_circular_buffer(update_state.download_buffer);
    update_state.download_buffer = nullptr;
}

circular_buffer* get_update_download_buffer()
{
    return update_state.download_buffer;
}

// path must hold maximum_file_path_length + 1 characters.
static bool build_private_path(const char* name, char* path)
{
    return build_full_path(search_root_unchanged, name, path);
}

// A new file only the player may read, never reached through a link; a
// leftover of a run that died is removed first.
static int create_private_file(const char* name)
{
    char path[maximum_file_path_length + 1];
    if (!build_private_path(name, path))
        return -1;
    // O_EXCL below fails when the name exists, so a leftover has to go first. The result is not
    // checked: a missing file is the usual case, and one that could not be removed makes the open
    // fail.
    unlink(path);
    // Opened for reading as well, because unpack_download reads the download back through this
    // same descriptor.
    const int descriptor =
        open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0)
        print_system_error("update: open");
    return descriptor;
}

static void remove_private_file(const char* name)
{
    char path[maximum_file_path_length + 1];
    if (build_private_path(name, path))
        unlink(path);
}

// write may take fewer bytes than asked, for instance 5000 of 8192; the loop then goes on with the
// remaining 3192. A result of zero or less ends it as a failure.
static bool write_whole(int descriptor, const uint8_t* bytes, int64_t count)
{
    while (count > 0) {
        const ssize_t written = write(descriptor, bytes, static_cast<size_t>(count));
        if (written <= 0)
            return false;
        bytes += written;
        count -= written;
    }
    return true;
}

// An earlier temporary file is closed and removed first, and the byte count starts at zero for the
// new one.
bool open_download_file()
{
    close_download_file();
    update_state.download_descriptor = create_private_file(download_file_name);
    update_state.download_bytes_written = 0;
    return update_state.download_descriptor >= 0;
}

// Closing also deletes the file, so anything wanted from the download must be taken out before
// this call.
void close_download_file()
{
    if (update_state.download_descriptor < 0)
        return;
    close(update_state.download_descriptor);
    update_state.download_descriptor = -1;
    remove_private_file(download_file_name);
}

// Moves everything waiting in the circular buffer into the temporary file; an empty buffer is a
// success. It fails without a buffer or file, when the size limit would be passed, or when the
// disk refuses the bytes.
bool write_out_file()
{
    circular_buffer* buffer = update_state.download_buffer;
    if (!buffer || update_state.download_descriptor < 0)
        return false;
    uint8_t piece[unpack_piece_size];
    for (;;) {
        // Bytes that arrive meanwhile are picked up by the next pass. With 20000 bytes waiting the
        // pieces are 8192, 8192 and 3616.
        const int32_t count =
            std::min<int32_t>(circular_buffer_bytes_used(buffer), unpack_piece_size);
        if (count == 0)
            return true;
        // Tested before the piece is written, so the file on disk never grows past the limit.
        if (update_state.download_bytes_written + count > maximum_update_download_size)
            return false;
        read_circular_buffer(buffer, piece, count, true);
        if (!write_whole(update_state.download_descriptor, piece, count))
            return false;
        update_state.download_bytes_written += count;
    }
}

// Copies the gzip download unpacked into output; null when the stream was
// whole and good, else why it was not.
static const char* unpack_download(int output)
{
    // After the download the descriptor stands at the end of the file. A duplicate shares the same
    // position, so this one rewind serves the gzip reader too.
    if (lseek(update_state.download_descriptor, 0, SEEK_SET) != 0)
        return "could not open written file for decompression";
    // gzclose_r closes the descriptor given to gzdopen. The duplicate is spent there, while the
    // original stays open for close_download_file.
    const int input_descriptor = dup(update_state.download_descriptor);
    gzFile    input = input_descriptor >= 0 ? gzdopen(input_descriptor, "rb") : nullptr;
    if (!input) {
        // A failed gzdopen leaves the descriptor with the caller, so the duplicate is closed by
        // hand.
        if (input_descriptor >= 0)
            close(input_descriptor);
        return "could not open written file for decompression";
    }
    const char* fault = nullptr;
    uint8_t     piece[unpack_piece_size];
    int64_t     total = 0;
    for (;;) {
        // The read comes before the gzdirect question, so the start of the data has been examined
        // by the time zlib says whether it is gzip.
        const int count = gzread(input, piece, sizeof piece);
        // Plain data would pass through unpacked.
        if (gzdirect(input)) {
            fault = "it is no gzip data";
            break;
        }
        if (count < 0) {
            fault = "its gzip data is damaged or cut short";
            break;
        }
        if (count == 0)
            break;
        // The unpacked size has a limit of its own, checked before each write, since a small gzip
        // file can unpack to a huge one.
        total += count;
        if (total > maximum_update_download_size) {
            fault = "it unpacks to more than 64 MB";
            break;
        }
        if (!write_whole(output, piece, count)) {
            fault = "could not open output file for compression";
            break;
        }
    }
    // zlib reports a stream that stops in the middle at closing, even when the last gzread simply
    // returned 0. The close runs on every path through the loop, and a fault found earlier is kept
    // as the more exact reason.
    if (gzclose_r(input) != Z_OK && !fault)
        fault = "its gzip data is damaged or cut short";
    return fault;
}

// Decides whether the unpacked file may be installed; null means yes. The header is checked and
// the file registered first, then its type and number are compared with what was asked for.
static const char* check_unpacked_patch(int16_t patch_number)
{
    file_specification file;
    initialize_file_specification(&file, search_root_unchanged);
    tag_file_header header;
    if (!set_file_name(&file, unpacked_file_name) || !check_monolithic_header(&file, &header) ||
        !register_monolithic_file(&file, &header, true))
        return "it is no sound tag file";
    if (header.type != tag_file_type_patch)
        return "it is no patch";
    // The server could answer a request for patch 8 with a sound patch 7; without this test it
    // would be installed under the name of patch 8.
    if (header.number != patch_number)
        return "it carries another patch number";
    return nullptr;
}

// Unpacks, checks and moves, in that order, so a file reaches its final name in the plugins folder
// only after it has passed the checks. Returns null on success, else the reason.
static const char* install_unpacked_patch(const char* file_name, int16_t patch_number)
{
    const int output = create_private_file(unpacked_file_name);
    if (output < 0)
        return "could not open output file for compression";
    const char* fault = unpack_download(output);
    // The file must be closed before the check opens it by name, and close can itself report a
    // failed write. Standing first in the condition, it runs even when unpacking has already
    // failed.
    if (close(output) != 0 && !fault)
        fault = "could not open output file for compression";
    if (!fault)
        fault = check_unpacked_patch(patch_number);
    char unpacked_path[maximum_file_path_length + 1];
    char installed_path[maximum_file_path_length + 1];
    char installed_name[maximum_file_path_length + 1];
    // The steps run from left to right and stop at the first failure, with rename last. Both paths
    // are built on the same per-user root, and the rename replaces an older file of that name in
    // one step.
    if (!fault && (!format_path(installed_name, sizeof installed_name, "plugins/%s", file_name) ||
                   !build_private_path(unpacked_file_name, unpacked_path) ||
                   !build_private_path(installed_name, installed_path) ||
                   rename(unpacked_path, installed_path) != 0))
        fault = "it could not be moved into the plugins folder";
    // Clears away a refused file. After a successful rename nothing is left under this name.
    remove_private_file(unpacked_file_name);
    return fault;
}

// Installs the current download as file_name and reports the outcome. It uses the temporary file
// up whatever the result, so another attempt needs a new start_download.
bool decompress_downloaded_file(const char* file_name, int16_t patch_number)
{
    char        plain_name[maximum_file_path_length + 1];
    const char* fault = nullptr;
    if (update_state.download_descriptor < 0)
        fault = "could not open written file for decompression";
    else if (!reduce_to_file_name(plain_name, file_name, sizeof plain_name) ||
             std::strcmp(plain_name, file_name) != 0)
        fault = "its name is no plain file name";
    else
        fault = install_unpacked_patch(file_name, patch_number);
    close_download_file();
    if (fault)
        print_warning("patch %d refused: %s", patch_number, fault);
    return fault == nullptr;
}

// ---- the data connection ----

// What the accepting and data notifiers (network select thread) share with
// the main thread's waits.
static struct
{
    // Emptied by whichever comes first: close_update_listener on the main thread or the closed
    // event in the accepting notifier.
    std::atomic<NMEndpoint*> listener;
    std::atomic<NMEndpoint*> endpoint;         // the one download connection
    std::atomic<uint32_t>    peer_address;     // the control connection's peer, host order
    // Needed beside endpoint, because an empty endpoint alone cannot tell a connection that has
    // not come yet from one that has come and finished.
    std::atomic<bool>        connection_seen;  // a download connection came for this file
    std::atomic<int64_t>     bytes_received;   // for this file
    std::atomic<int32_t>     last_activity;    // real ticks
} data_connection;

static int32_t real_tick_count()
{
    // Without game data the clock reads 0. The waits use only the difference between two readings.
    return current_game_data ? current_game_data->real_ticks.load(std::memory_order_relaxed) : 0;
}

static void close_data_connection(NMEndpoint* endpoint)
{
    ProtocolCloseEndpoint(endpoint, false);
}

// The producing side of the download: it moves bytes from the socket into the circular buffer,
// while the main thread takes them out through write_out_file. It returns when the socket has no
// more data or the buffer is full.
static void receive_download_bytes(NMEndpoint* endpoint)
{
    // Only the select thread receives.
    static uint8_t   scratch[65536];
    circular_buffer* buffer = update_state.download_buffer;
    for (;;) {
        if (!buffer) {
            print_warning("%s:%d - queue was blown", __FILE__, __LINE__);
            close_data_connection(endpoint);
            return;
        }
        // Only what the buffer can take is read: the rest waits in the
        // socket until the main thread's next turn drains the buffer, so a
        // long download never overflows it.
        const int32_t room = buffer->size - 1 - circular_buffer_bytes_used(buffer);
        // With unread data still in the socket, the short sleep gives the main thread time to
        // drain the buffer before this thread tries again.
        if (room <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        // With 100000 of 131072 bytes in use the room is 31071, and no more than that is read. An
        // empty buffer has room for 131071, so there the scratch size of 65536 is the limit.
        int32_t     length = std::min<int32_t>(sizeof scratch, room);
        uint32_t    flags = 0;
        const NMErr error = ProtocolReceive(endpoint, scratch, &length, &flags);
        if (error != kNMNoError) {
            if (error != kNMNoDataErr) {
                print_warning("%s:%d - error occurred in receive: %d", __FILE__, __LINE__,
                              static_cast<int>(error));
                close_data_connection(endpoint);
            }
            return;
        }
        if (length <= 0)
            return;
        if (!write_circular_buffer(buffer, scratch, length)) {
            print_warning("%s:%d - queue was blown", __FILE__, __LINE__);
            close_data_connection(endpoint);
            return;
        }
        // Feeds the progress display and pushes back the time-out in wait_for_server.
        data_connection.bytes_received += length;
        data_connection.last_activity = real_tick_count();
    }
}

// A download connection counts only from the control connection's peer and
// while no other is open; any other is reset.
static void take_download_connection(NMEndpoint* endpoint)
{
    uint32_t    peer = 0;
    NMEndpoint* none = nullptr;
    // When the address cannot be obtained the connection is refused as well; peer is then still
    // whatever the call left, at first 0.
    if (ProtocolEndpointPassThrough(endpoint, peer_address_selector, &peer) != kNMNoError ||
        peer != data_connection.peer_address) {
        char text[16];
        format_ip_address(peer, text);
        print_warning("update: a data connection from %s was refused", text);
        close_data_connection(endpoint);
        return;
    }
    // Tests the slot and claims it in one step. Two connections can both pass the accepting
    // notifier while the slot is empty; the first to complete gets it, and the other is closed
    // here.
    if (!data_connection.endpoint.compare_exchange_strong(none, endpoint)) {
        print_warning("update: a second data connection was refused");
        close_data_connection(endpoint);
        return;
    }
    data_connection.connection_seen = true;
    data_connection.last_activity = real_tick_count();
}

// Serves every accepted connection, including those about to be refused. Ownership of the download
// is decided by comparing with data_connection.endpoint.
static void update_data_notifier(NMEndpoint* endpoint, void*, uint32_t code, int32_t value, void*)
{
    switch (code) {
    case kNMAcceptComplete:
        if (value == kNMNoError)
            take_download_connection(endpoint);
        break;
    case kNMStreamReady:
        // Data on an endpoint that does not hold the slot is not read, so a refused connection
        // cannot mix its bytes into the file.
        if (data_connection.endpoint.load() == endpoint)
            receive_download_bytes(endpoint);
        break;
    case kNMDatagramReady:
        print_warning("Got datagram data?");
        break;
    case kNMEndpointDied:
        ProtocolCloseEndpoint(endpoint, true);
        break;
    case kNMEndpointClosed:
        // Emptying the slot is what tells the main thread that the file has ended. A refused
        // endpoint fails the comparison and leaves the running download's entry alone.
        data_connection.endpoint.compare_exchange_strong(endpoint, nullptr);
        break;
    default:
        break;
    }
}

// Makes the first decision on an incoming connection, by whether a download is already open. The
// peer's address is checked after the accept, in take_download_connection.
static void update_accepting_notifier(NMEndpoint* listener, void*, uint32_t code, int32_t,
                                      void* cookie)
{
    switch (code) {
    case kNMConnectionRequest:
        // One download at a time: a second connection is reset at once.
        if (data_connection.endpoint.load() != nullptr) {
            ProtocolRejectConnection(listener, cookie);
            print_warning("update: a second data connection was refused");
        } else if (ProtocolAcceptConnection(listener, cookie, update_data_notifier, nullptr) !=
                   kNMNoError) {
            print_warning("error on accept connection");
        }
        break;
    case kNMEndpointDied:
        ProtocolCloseEndpoint(listener, false);
        break;
    case kNMEndpointClosed:
        data_connection.listener.compare_exchange_strong(listener, nullptr);
        break;
    default:
        break;
    }
}

// A configured 8080 is used as it is; 0, a negative number or 70000 gives the default port.
uint16_t get_update_data_port()
{
    const int32_t port = zorv_getconfig_int("update-port");
    return port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : default_update_data_port;
}

// Starts listening for the download connections of one run and accepts them from
// control_peer_address alone. Any earlier listener or download is closed first.
bool open_update_listener(uint32_t control_peer_address)
{
    close_update_listener();
    // Set before the endpoint opens, because a connection may arrive at once and is compared with
    // this address.
    data_connection.peer_address = control_peer_address;
    data_connection.connection_seen = false;
    data_connection.bytes_received = 0;
    NMConfig* config = make_protocol_config("localhost", get_update_data_port());
    if (!config)
        return false;
    NMEndpoint* listener = nullptr;
    if (ProtocolOpenEndpoint(config, update_accepting_notifier, nullptr, &listener, 0) !=
        kNMNoError)
        listener = nullptr;
    if (ProtocolDisposeConfig(config) != kNMNoError)
        print_warning("error occurred on ProtocolDisposeConfig!");
    data_connection.listener = listener;
    return listener != nullptr;
}

void close_update_listener()
{
    // The listener goes before the download connection, so that no new request is being taken
    // while the current transfer is cut off.
    if (NMEndpoint* listener = data_connection.listener.exchange(nullptr))
        ProtocolCloseEndpoint(listener, false);
    if (NMEndpoint* endpoint = data_connection.endpoint.exchange(nullptr))
        ProtocolCloseEndpoint(endpoint, false);
}

bool update_data_connection_open()
{
    return data_connection.endpoint.load() != nullptr;
}

int64_t get_update_bytes_received()
{
    return data_connection.bytes_received;
}

// ---- the update run ----

static constexpr tag     update_question_dialog = 'woyl';
static constexpr tag     service_strings = 'inms';
// Item numbers in the question dialog; ask_for_update needs both items to exist there.
static constexpr int16_t question_accept = 1;
static constexpr int16_t question_cancel = 2;
// Counted from the start of a wait or from the last download bytes, whichever is later, so it
// limits silence and not the length of a download.
static constexpr int32_t update_time_out_ticks = 9000;
// Bounds the patch loop in run_update and sizes the table of installed names; the two must stay
// equal, as receive_patch adds to the table without a check of its own.
static constexpr int32_t maximum_patches_per_run = 32;
static constexpr uint32_t cancel_text_milliseconds = 2400;

// Entry numbers in the service_strings list, so they must match the order of the texts in the
// data.
enum : int32_t
{
    text_title = 142,
    text_waiting = 143,
    text_receiving = 144,
    text_port_refused = 145,
    text_patch_refused = 146,
    text_reloading = 147,
    text_receiving_patch = 148,
    text_list_file = 149,
    text_patch_file = 157,
    text_patch_folder = 158,
    text_size = 161
};

static update_run_observer update_observer_for_testing = nullptr;

void set_update_observer_for_testing(update_run_observer observer)
{
    update_observer_for_testing = observer;
}

static void observe(update_phase phase)
{
    if (update_observer_for_testing)
        update_observer_for_testing(phase);
}

namespace {

// What the main thread keeps for one run, from the accepted question to the reopened tag files.
struct update_run
{
    // -1 when the string list is not there. The update still runs, and update_text gives out empty
    // texts.
    int16_t    strings = -1;
    std::FILE* list_file = nullptr;
    // Bytes of the files already finished. The progress display adds the current file's count to
    // it.
    int64_t    total_received = 0;
    int32_t    installed_count = 0;
    // The file names of this run's patches, kept so that they can be withdrawn if the tag files
    // will not open with them.
    char       installed[maximum_patches_per_run][maximum_file_path_length + 1] = {};
};

// A cancelled wait may come from the player, a broken connection, a time-out or a failed write;
// the callers treat them alike.
enum class wait_end
{
    done,
    cancelled
};

} // namespace

static const char* update_text(const update_run* run, int32_t entry)
{
    return run->strings >= 0 ? get_string_list_text(run->strings, entry) : "";
}

// A text of the list with one number, through the formatter for data.
static void format_update_text(const update_run* run, int32_t entry, int64_t number, char* out,
                               int32_t size)
{
    // The text comes from the game's data and is never used as a printf format; the formatter is
    // told that it has exactly one integer to fill in.
    const data_format_argument argument = {'d', nullptr, number};
    format_data_text(out, size, update_text(run, entry), &argument, 1);
}

// True only when the dialog opened, both buttons exist and the player chose to accept. Other hits
// in the dialog are ignored.
static bool ask_for_update()
{
    dialog_record* dialog = new_dialog(update_question_dialog, nullptr, nullptr, -1, dialog_centred);
    if (!dialog)
        return false;
    bool accepted = false;
    // Without both buttons nothing could end the run: no update then.
    if (find_dialog_control(dialog, question_accept) &&
        find_dialog_control(dialog, question_cancel)) {
        set_dialog_default_control(dialog, question_accept);
        set_dialog_cancel_control(dialog, question_cancel);
        observe(update_phase_question);
        for (;;) {
            const int16_t hit = run_modal_dialog();
            if (hit == question_accept || hit == question_cancel) {
                accepted = hit == question_accept;
                break;
            }
        }
    }
    dispose_dialog(dialog);
    return accepted;
}

// The list of downloaded files: a new private file in the per-user
// directory under the plain name the data gives.
static std::FILE* open_list_file(const update_run* run)
{
    const char* name = update_text(run, text_list_file);
    char        plain[maximum_file_path_length + 1];
    // A name that reduces to something else, such as one with a folder in it, is refused. The run
    // then goes on without a list file.
    if (!*name || !reduce_to_file_name(plain, name, sizeof plain) || std::strcmp(plain, name) != 0)
        return nullptr;
    const int descriptor = create_private_file(name);
    if (descriptor < 0)
        return nullptr;
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    std::FILE* file = fdopen(descriptor, "w");
    if (!file)
        close(descriptor);
    return file;
}

static void close_list_file(update_run* run)
{
    if (run->list_file)
        std::fclose(run->list_file);
    run->list_file = nullptr;
}

// Ready for the next file: flags, counters, the buffer and a new temporary
// file. No download connection is open here.
static bool start_download()
{
    // All of this has to happen before the request is sent. Cleared afterwards, the flags or
    // counters could lose an answer that had already come in.
    clear_update_transfer_flags();
    data_connection.connection_seen = false;
    data_connection.bytes_received = 0;
    data_connection.last_activity = real_tick_count();
    if (update_state.download_buffer)
        reset_circular_buffer(update_state.download_buffer);
    return open_download_file();
}

// Turns until done says the wait is over, the player cancels, the control
// connection breaks or 9000 real ticks pass without activity. A download
// wait drains the buffer into the temporary file each turn.
template <typename condition>
static wait_end wait_for_server(const update_run* run, condition done, bool downloading,
                                const char* text)
{
    // Restarts the time-out, so time spent between two waits does not count against this one.
    data_connection.last_activity = real_tick_count();
    for (;;) {
        update_control_report report;
        get_update_control_report(&report);
        if (downloading && !write_out_file()) {
            print_warning("update: the download could not be written");
            return wait_end::cancelled;
        }
        // Asked before broken is looked at: when the server answers and hangs up at once, the
        // answer still counts.
        if (done(report))
            return wait_end::done;
        if (report.broken)
            return wait_end::cancelled;
        observe(update_phase_waiting);
        const int64_t received = downloading ? run->total_received + data_connection.bytes_received
                                             : 0;
        // The sum is 64 bits wide and the display takes 32, so it stops at INT32_MAX. A true
        // result means that the player has cancelled.
        if (update_transfer_progress(static_cast<int32_t>(std::min<int64_t>(received, INT32_MAX)),
                                     text))
            return wait_end::cancelled;
        // If the last activity was at tick 1000, tick 10000 still waits and tick 10001 gives up.
        // Control packets do not move last_activity; bytes on the data connection do.
        if (real_tick_count() - data_connection.last_activity > update_time_out_ticks)
            return wait_end::cancelled;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Joins the leading text and the formatted size with a space; text too long for out is cut off.
static void download_text(const update_run* run, const char* first, int32_t size, char* out,
                          int32_t out_size)
{
    char size_text[256];
    format_update_text(run, text_size, size, size_text, sizeof size_text);
    std::snprintf(out, static_cast<size_t>(out_size), "%s %s", first, size_text);
}

// One application download: received whole and thrown away; nothing of it
// is ever written as a program or run.
static wait_end receive_application(update_run* run, update_packet_type type, int32_t size)
{
    // Uses the same steps as a patch download but ends by deleting the temporary file. size serves
    // the progress text and does not limit the transfer.
    if (!start_download())
        return wait_end::cancelled;
    uint8_t packet[12];
    // The build call fills packet and returns 8, the length to send, so both arguments refer to
    // the same buffer.
    send_update_packet(packet, build_update_application_request_packet(
                                   packet, type, get_language_code()));
    char text[512];
    download_text(run, update_text(run, text_receiving), size, text, sizeof text);
    // The temporary application request is also answered with a file name, and the wait is not
    // over until that has come.
    const bool     name_needed = type == update_temporary_application_request_packet;
    const wait_end end = wait_for_server(
        run,
        [name_needed](const update_control_report& report) {
            // The done packet and the file travel over different connections, so either may finish
            // first. The wait ends when the done packet has come, a download connection was seen
            // and that connection has closed again.
            return report.transfer_done && data_connection.connection_seen &&
                   !update_data_connection_open() && (!name_needed || report.file_name_received);
        },
        true, text);
    if (end == wait_end::done) {
        // The last bytes may have arrived after this turn's drain but before the test that ended
        // the wait, so the buffer is drained once more.
        write_out_file();
        run->total_received += update_state.download_bytes_written;
    }
    close_download_file();
    return end;
}

static void forget_installed_patches(update_run* run)
{
    for (int32_t index = 0; index < run->installed_count; index++) {
        char path[maximum_file_path_length + 1];
        if (format_path(path, sizeof path, "plugins/%s", run->installed[index]))
            unlink(path);
    }
    run->installed_count = 0;
}

// A refused patch ends the patch loop but keeps those before it; a cancelled one ends the whole
// run through cancel_update.
enum class patch_result
{
    installed,
    refused,
    cancelled
};

static patch_result receive_patch(update_run* run, int16_t number, int32_t size)
{
    char file_name[maximum_file_path_length + 1];
    // The installed name is made here from the patch number and a text of our own data. The name
    // the server sends is waited for as a sign of completion but never used for the file.
    format_update_text(run, text_patch_file, number, file_name, sizeof file_name);
    if (!start_download())
        return patch_result::cancelled;
    uint8_t packet[12];
    send_update_packet(packet, build_update_patch_request_packet(packet, number,
                                                                 get_language_code()));
    char first[256];
    char text[512];
    format_update_text(run, text_receiving_patch, number, first, sizeof first);
    download_text(run, first, size, text, sizeof text);
    const wait_end end = wait_for_server(
        run,
        [](const update_control_report& report) {
            return report.transfer_done && data_connection.connection_seen &&
                   !update_data_connection_open() && report.file_name_received;
        },
        true, text);
    if (end == wait_end::cancelled) {
        print_warning("%s:%d - receive operation timed out", __FILE__, __LINE__);
        close_download_file();
        return patch_result::cancelled;
    }
    // Brings over what arrived between the last drain and the end of the wait; without it the end
    // of the gzip stream could be missing.
    write_out_file();
    run->total_received += update_state.download_bytes_written;
    // This call removes the temporary file on success and on refusal, which is why
    // close_download_file appears just in the cancelled branch above.
    if (!decompress_downloaded_file(file_name, number)) {
        format_update_text(run, text_patch_refused, number, text, sizeof text);
        update_transfer_progress(0, text);
        return patch_result::refused;
    }
    // The count stays within the table because run_update asks for at most 32 patches in a run.
    copy_string(run->installed[run->installed_count++], file_name,
                sizeof run->installed[0]);
    if (run->list_file)
        std::fprintf(run->list_file, "%s\n", file_name);
    return patch_result::installed;
}

// Connections closed, the buffer freed, the temporary file gone.
static void end_update_connections()
{
    // The connections are closed before the buffer is freed, since the data notifier writes into
    // it. Each step accepts that its part was never opened, so this also serves a run that failed
    // early.
    close_update_listener();
    close_update_control();
    close_download_file();
    dispose_update_download_buffer();
}

// The common end of a run that did not finish. The connections go first, then the text stays up
// for a click or 2400 milliseconds. Patches installed earlier in the run stay in place, and the
// tag files are not reopened here.
static void cancel_update(update_run* run, const char* text)
{
    end_update_connections();
    update_transfer_progress(0, text);
    observe(update_phase_cancelled);
    wait_for_click(cancel_text_milliseconds);
    end_transfer_progress();
    close_list_file(run);
}

// The new patches taken into use; when the tag files will not open with
// them, this run's patches go and the old level is opened again.
static void reopen_tag_files(update_run* run)
{
    // Read before the tag files close, as this is the level to return to if the new patches fail.
    const int16_t old_level = get_tag_files_patch_level();
    close_tag_files();
    rescan_plugins();
    if (open_tag_files(get_latest_patch_number()))
        return;
    print_warning("update: the tag files would not open with the new patches");
    forget_installed_patches(run);
    forget_plugins_without_files();
    // The list names only what stays installed.
    if (run->list_file && ftruncate(fileno(run->list_file), 0) != 0)
        print_system_error("update: list file");
    close_tag_files();
    rescan_plugins();
    if (!open_tag_files(old_level))
        print_warning("update: the tag files would not open again");
}

// The whole exchange in its fixed order: listener, control connection, hello, versions, size,
// applications, patches, reload. Every failure before the reload leaves through cancel_update,
// which releases whatever had been set up.
static void run_update(update_run* run, int32_t size, uint32_t address, uint16_t port)
{
    begin_transfer_progress(update_text(run, text_title), size);
    run->list_file = open_list_file(run);
    if (!create_update_download_buffer())
        return cancel_update(run, "User Cancelled or Operation Timed Out");
    // Listening starts before the control connection exists, because the server connects back to
    // us once a file is requested.
    if (!open_update_listener(address)) {
        char text[256];
        format_update_text(run, text_port_refused, get_update_data_port(), text, sizeof text);
        print_warning("update: the data port %d could not be opened", get_update_data_port());
        return cancel_update(run, text);
    }
    // One buffer serves the small requests in turn, each built anew just before it is sent.
    uint8_t packet[12];
    if (!open_update_control(address, port))
        return cancel_update(run, "User Cancelled or Operation Timed Out");
    send_update_packet(packet, build_update_hello_packet(packet));

    const char* waiting = update_text(run, text_waiting);
    if (wait_for_server(
            run, [](const update_control_report& report) { return report.versions_received; },
            false, waiting) != wait_end::done)
        return cancel_update(run, "User Cancelled or Operation Timed Out");
    send_update_packet(packet, build_update_size_request_packet(packet));
    if (wait_for_server(
            run, [](const update_control_report& report) { return report.size_received; }, false,
            waiting) != wait_end::done)
        return cancel_update(run, "User Cancelled or Operation Timed Out");
    // Taken once both answers are in. This copy supplies the versions and the size for the rest of
    // the run, while the waits below read fresh reports of their own.
    update_control_report report;
    get_update_control_report(&report);

    if (report.application_version != get_update_application_version() &&
        receive_application(run, update_application_request_packet, report.size) !=
            wait_end::done)
        return cancel_update(run, "User Cancelled or Operation Timed Out");
    // A first_value of 3 leads to this second request and 2 does not. It is independent of the
    // version test above, so a run may make both downloads.
    if (report.first_value > 2 &&
        receive_application(run, update_temporary_application_request_packet, report.size) !=
            wait_end::done)
        return cancel_update(run, "User Cancelled or Operation Timed Out");

    // The server's numbers only bound the loop: at most 32 patches a run.
    const int32_t first = get_latest_patch_number() + 1;
    // With patch 5 installed and 100 offered, first is 6 and last is the least of 100, 37 and
    // 32767, so 6 to 37 are fetched: 32 patches. If the server offers nothing newer than 5, the
    // loop does not run. INT16_MAX keeps the cast to a short below exact.
    const int32_t last = std::min<int32_t>({report.last_patch_number,
                                            first + maximum_patches_per_run - 1, INT16_MAX});
    for (int32_t number = first; number <= last; number++) {
        const patch_result result = receive_patch(run, static_cast<int16_t>(number), report.size);
        if (result == patch_result::cancelled)
            return cancel_update(run, "User Cancelled or Operation Timed Out");
        // Patches are taken in ascending order without gaps, so nothing after a refused one is
        // tried.
        if (result == patch_result::refused)
            break;
    }

    end_update_connections();
    update_transfer_progress(0, update_text(run, text_reloading));
    end_transfer_progress();
    // The names must leave the stream's buffer before reopen_tag_files, which may empty the list
    // file; names still buffered would otherwise be written after the truncation when the file is
    // closed.
    if (run->list_file)
        std::fflush(run->list_file);
    // Reached even when no patch was installed, so each run that is not cancelled ends by opening
    // the tag files again.
    reopen_tag_files(run);
    observe(update_phase_reopened);
    close_list_file(run);
}

// The entry point; it returns after the run has ended, with nothing done when the player declines.
void run_update_client(int32_t size, uint32_t address, int16_t port)
{
    if (!ask_for_update())
        return;
    update_run run;
    run.strings = load_optional_string_list(service_strings);
    // The port comes in as a signed short, so ports above 32767 arrive negative; the cast restores
    // them, for example -15536 to 50000.
    run_update(&run, size, address, static_cast<uint16_t>(port));
    if (run.strings >= 0)
        unload_string_list(run.strings);
}

// The number compared with the server's application version. As it is 0, a server that reports any
// other number causes one application download, which receive_application discards.
int32_t get_update_application_version()
{
    return 0;
}
