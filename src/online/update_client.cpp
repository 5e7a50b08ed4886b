#include "online/update_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "base/byte_swapping.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/stand_ins.h"
#include "network/circular_queue.h"
#include "network/tcp_module.h"
#include "network/yarl.h"
#include "online/circular_buffer.h"
#include "online/metaserver_client.h"
#include "tags/tag_file_formats.h"
#include "tags/tag_files.h"

static constexpr int32_t update_download_buffer_size = 131072;
static constexpr int32_t unpack_piece_size = 8192;
// In the per-user directory, which only the player can write.
static const char download_file_name[] = "xo94";
static const char unpacked_file_name[] = "xo94 unpacked";

static constexpr int32_t update_control_queue_size = 4096;

// What the control notifier, on the network select thread, hands to the main
// thread: each value is written before its flag is set.
static struct
{
    std::atomic<bool>    versions_received;
    std::atomic<bool>    size_received;
    std::atomic<bool>    file_name_received;
    std::atomic<bool>    transfer_done;
    std::atomic<bool>    broken;
    std::atomic<int32_t> first_value;
    std::atomic<int32_t> application_version;
    std::atomic<int32_t> last_patch_number;
    std::atomic<int32_t> size;
    char                 file_name[512];
} control_report;

static struct
{
    std::atomic<NMEndpoint*> control_endpoint;
    circular_queue   control_queue;
    circular_buffer* download_buffer;
    int              download_descriptor = -1;
    int64_t          download_bytes_written;
} update_state;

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
static const byte_swap_code patch_request_codes[] = {
    _begin_bs_array, 1, _2byte, _2byte, _4byte, _2byte, _2byte, _end_bs_array};
static const byte_swap_code versions_codes[] = {_begin_bs_array, 1,      _2byte, _2byte,
                                                _4byte,          _4byte, _4byte, _end_bs_array};
static const byte_swap_code file_name_codes[] = {_begin_bs_array, 1,      _2byte,       _2byte,
                                                 _4byte,          _4byte, _end_bs_array};
static const byte_swap_code one_long_codes[] = {_begin_bs_array, 1,      _2byte,
                                                _2byte,          _4byte, _end_bs_array};

struct update_packet_layout
{
    int16_t               type;
    const byte_swap_code* codes;
};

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

static int32_t start_update_packet(void* packet, int16_t type, int16_t length)
{
    auto* header = static_cast<update_packet_header*>(packet);
    header->type = type;
    header->length = length;
    return length;
}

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

void byte_swap_update_packet(void* packet, bool in_machine_order)
{
    update_packet_header header;
    std::memcpy(&header, packet, sizeof header);
    if (!in_machine_order)
        byte_swap_data("update server packet", &header, sizeof header, 1, update_header_codes);
    for (const update_packet_layout& layout : update_packet_layouts) {
        if (layout.type != header.type)
            continue;
        const int32_t size = byte_swap_program_size(layout.codes);
        const byte_swap_code* codes = header.length >= size ? layout.codes : update_header_codes;
        byte_swap_data("update server packet", packet, byte_swap_program_size(codes), 1, codes);
        return;
    }
}

void send_update_packet(void* packet, int32_t length)
{
    byte_swap_update_packet(packet, true);
    NMEndpoint*   endpoint = update_state.control_endpoint;
    const int32_t sent = endpoint ? ProtocolSend(endpoint, packet, length, 0) : kNMConnectionLostErr;
    if (sent != length)
        log_message(__FILE__, __LINE__, "Err %d on ProtocolSend (length sent was %d)!",
                    sent < 0 ? sent : 0, sent < 0 ? 0 : sent);
}

bool read_update_packet(circular_queue* queue, void* buffer, int32_t maximum, bool swap_length,
                        bool* broken)
{
    *broken = false;
    update_packet_header header;
    if (!circular_queue_peek(queue, &header, sizeof header))
        return false;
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
        return false;
    }
    if (!circular_queue_peek(queue, buffer, length))
        return false;
    circular_queue_skip(queue, length);
    return true;
}

// ---- the control connection ----

static int32_t read_packet_value(const uint8_t* packet, int32_t index)
{
    int32_t value;
    std::memcpy(&value, packet + 4 + 4 * index, 4);
    return value;
}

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
        if (header.length <= 12 || control_report.file_name_received)
            return;
        // The name ends at its NUL or at the packet's end.
        const int32_t count = std::min<int32_t>(header.length - 12, sizeof control_report.file_name - 1);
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

static void receive_control_bytes(NMEndpoint* endpoint)
{
    uint8_t piece[maximum_update_control_packet_size];
    for (;;) {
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
    while (read_update_packet(&update_state.control_queue, packet, sizeof packet, true, &broken))
        handle_control_packet(packet);
    if (broken)
        control_report.broken = true;
}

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
        update_state.control_endpoint.compare_exchange_strong(endpoint, nullptr);
        break;
    default:
        break;
    }
}

bool open_update_control(uint32_t address, uint16_t port)
{
    close_update_control();
    control_report.versions_received = false;
    control_report.size_received = false;
    control_report.file_name_received = false;
    control_report.transfer_done = false;
    control_report.broken = false;
    if (!new_circular_queue("update control queue", &update_state.control_queue,
                            update_control_queue_size))
        return false;
    char text[16];
    format_ip_address(address, text);
    NMConfig* config = make_protocol_config(text, port);
    NMEndpoint* endpoint = nullptr;
    if (config && ProtocolOpenEndpoint(config, update_control_notifier, &update_state.control_queue,
                                       &endpoint, 1) != kNMNoError)
        endpoint = nullptr;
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
    if (NMEndpoint* endpoint = update_state.control_endpoint.exchange(nullptr))
        ProtocolCloseEndpoint(endpoint, true);
    dispose_circular_queue(&update_state.control_queue);
}

void clear_update_transfer_flags()
{
    control_report.file_name_received = false;
    control_report.transfer_done = false;
}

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
    unlink(path);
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

bool open_download_file()
{
    close_download_file();
    update_state.download_descriptor = create_private_file(download_file_name);
    update_state.download_bytes_written = 0;
    return update_state.download_descriptor >= 0;
}

void close_download_file()
{
    if (update_state.download_descriptor < 0)
        return;
    close(update_state.download_descriptor);
    update_state.download_descriptor = -1;
    remove_private_file(download_file_name);
}

bool write_out_file()
{
    circular_buffer* buffer = update_state.download_buffer;
    if (!buffer || update_state.download_descriptor < 0)
        return false;
    uint8_t piece[unpack_piece_size];
    for (;;) {
        const int32_t count =
            std::min<int32_t>(circular_buffer_bytes_used(buffer), unpack_piece_size);
        if (count == 0)
            return true;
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
    if (lseek(update_state.download_descriptor, 0, SEEK_SET) != 0)
        return "could not open written file for decompression";
    const int input_descriptor = dup(update_state.download_descriptor);
    gzFile    input = input_descriptor >= 0 ? gzdopen(input_descriptor, "rb") : nullptr;
    if (!input) {
        if (input_descriptor >= 0)
            close(input_descriptor);
        return "could not open written file for decompression";
    }
    const char* fault = nullptr;
    uint8_t     piece[unpack_piece_size];
    int64_t     total = 0;
    for (;;) {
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
    if (gzclose_r(input) != Z_OK && !fault)
        fault = "its gzip data is damaged or cut short";
    return fault;
}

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
    if (header.number != patch_number)
        return "it carries another patch number";
    return nullptr;
}

static const char* install_unpacked_patch(const char* file_name, int16_t patch_number)
{
    const int output = create_private_file(unpacked_file_name);
    if (output < 0)
        return "could not open output file for compression";
    const char* fault = unpack_download(output);
    if (close(output) != 0 && !fault)
        fault = "could not open output file for compression";
    if (!fault)
        fault = check_unpacked_patch(patch_number);
    char unpacked_path[maximum_file_path_length + 1];
    char installed_path[maximum_file_path_length + 1];
    char installed_name[maximum_file_path_length + 1];
    if (!fault && (!format_path(installed_name, sizeof installed_name, "plugins/%s", file_name) ||
                   !build_private_path(unpacked_file_name, unpacked_path) ||
                   !build_private_path(installed_name, installed_path) ||
                   rename(unpacked_path, installed_path) != 0))
        fault = "it could not be moved into the plugins folder";
    remove_private_file(unpacked_file_name);
    return fault;
}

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

// ---- the update run ----

void run_update_client(int32_t, uint32_t, int16_t)
{
    announce_stand_in_call("update_client", "run_update_client");
}

int32_t get_update_application_version()
{
    return 0;
}
