// The updater of the online service. When the service says the data here is
// out of date, the login runs it: it asks the player, talks to the update
// server over a control connection, receives each numbered patch on a data
// connection the server opens back, checks it and installs it in the per-user
// "plugins" folder, and reopens the tag files on the new level. It also tells
// the service which application version runs here. Main thread, apart from
// the notifiers, which run on the network select thread.
//
// Control packets are big-endian: a 4-byte header (s16 type, s16 length of
// the whole packet) and a payload fixed by the type (update_packet_type).
#pragma once

#include <cstdint>

struct circular_buffer;
struct circular_queue;

struct update_packet_header
{
    int16_t type;
    int16_t length; // header included
};
static_assert(sizeof(update_packet_header) == 4);

enum update_packet_type : int16_t
{
    // client: s16 4, s16 1
    update_hello_packet = 200,
    // client: s16 4, s16 language
    update_temporary_application_request_packet = 201,
    update_unused_short_packet_202 = 202,
    update_application_request_packet = 203,
    update_unused_short_packet_204 = 204,
    // client: s32 patch number, s16 language, s16 language
    update_patch_request_packet = 205,
    // client: header only
    update_size_request_packet = 206,
    // server: s32 first value, s32 application version, s32 last patch number
    update_versions_packet = 300,
    // server: s32, s32, the file name NUL-terminated
    update_file_name_packet = 301,
    // server: s32
    update_transfer_done_packet = 302,
    // server: s32 size
    update_file_size_packet = 303
};

// The control queue's packets are read 512 bytes at most; a patch download
// is refused past 64 MB, packed or unpacked.
constexpr int32_t maximum_update_control_packet_size = 512;
constexpr int64_t maximum_update_download_size = 64 << 20;

// Runs the updater against the server the service named: the size to fetch,
// the server's IPv4 address (host order) and port.
void run_update_client(int32_t size, uint32_t address, int16_t port);

// The test's view of a run: the question is about to be asked, a wait
// takes a turn, the cancel text is shown, the tag files were reopened.
enum update_phase
{
    update_phase_question,
    update_phase_waiting,
    update_phase_cancelled,
    update_phase_reopened
};
typedef void (*update_run_observer)(update_phase phase);
void set_update_observer_for_testing(update_run_observer observer);

// The application version this build reports: 0.
int32_t get_update_application_version();

// Builders write the packet in the machine's order into packet (room for 12
// bytes) and answer its length; send_update_packet turns it to network order.
int32_t build_update_hello_packet(void* packet);
int32_t build_update_application_request_packet(void* packet, update_packet_type type,
                                                int16_t language);
int32_t build_update_patch_request_packet(void* packet, int32_t patch_number, int16_t language);
int32_t build_update_size_request_packet(void* packet);

// Swaps a packet between network and machine order by its type's fields;
// in_machine_order tells which order the header is in now. Types of no
// known layout stay as they are; a packet shorter than its type's layout
// gets only its header swapped.
void byte_swap_update_packet(void* packet, bool in_machine_order);

// Swaps the packet to network order and sends it on the control connection.
void send_update_packet(void* packet, int32_t length);

// Takes one whole packet out of queue into buffer (maximum bytes, at least
// 4), the header's length read from network order when swap_length is set.
// False while none is complete. A length above maximum stays in the queue
// (a warning, once for that packet); a length below 4 can never be taken and
// sets broken, the connection's end.
bool read_update_packet(circular_queue* queue, void* buffer, int32_t maximum, bool swap_length,
                        bool* broken);

// The control connection to the update server (its IPv4 address in host
// order); false when it cannot be opened. Closing it also empties its queue.
bool open_update_control(uint32_t address, uint16_t port);
void close_update_control();

// The data connection's listener on the data port (749, or the profile's
// "update-port"): it accepts only connections from control_peer_address
// (IPv4, host order), one at a time, and resets any other. False when the
// port cannot be opened. Closing it closes an open download connection too.
uint16_t get_update_data_port();
bool     open_update_listener(uint32_t control_peer_address);
void     close_update_listener();
bool     update_data_connection_open();
// Bytes the download connections brought since the last download began.
int64_t get_update_bytes_received();

// What the server said on the control connection so far; broken once the
// connection ended or its stream cannot go on. Values count only with their
// flags.
struct update_control_report
{
    bool    versions_received;
    bool    size_received;
    bool    file_name_received;
    bool    transfer_done;
    bool    broken;
    int32_t first_value;
    int32_t application_version;
    int32_t last_patch_number;
    int32_t size;
    char    file_name[512];
};
void get_update_control_report(update_control_report* report);
// Before each download: no file name and no transfer done yet.
void clear_update_transfer_flags();

// The download of one file: the "autoupdate" buffer (128 KB) that the data
// connection fills, and the temporary file "xo94" in the per-user directory
// (made anew, 0600, never through a link) it is drained into.
bool             create_update_download_buffer();
void             dispose_update_download_buffer();
circular_buffer* get_update_download_buffer();
bool             open_download_file();
// Closes and removes the temporary file; nothing when there is none.
void close_download_file();
// Moves what the buffer holds into the temporary file; false when the file
// is missing, a write fails or the file would pass 64 MB.
bool write_out_file();

// Unpacks the gzip download into the per-user "plugins" folder as file_name,
// which must be a plain file name already. It is installed only when the
// gzip stream is whole (trailer, CRC and length good) and the result is a
// sound monolithic file of type patch with this patch number; else nothing
// is installed and a warning names the patch. The download is removed
// either way.
bool decompress_downloaded_file(const char* file_name, int16_t patch_number);
