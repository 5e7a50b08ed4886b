// The test update server's protocol core, sockets-free: it takes what the
// client sends on the control connection and gives the control packets to
// answer and the downloads to send back on data connections. It writes every
// field big-endian itself and shares nothing with the client's updater.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "peer_packets.h"

enum class update_download_fault
{
    none,
    not_gzip,    // the patch file as it is
    truncated,   // the first half of the gzip stream
    bad_crc,     // a CRC that does not match
    drop_half_way // half the stream, then the connection is dropped
};

struct update_peer_options
{
    int32_t     first_value = 0;
    int32_t     application_version = 0;
    int32_t     last_patch = 1;
    int32_t     size = 0;             // answered to a size request
    bool        silent = false;       // nothing answered after the hello
    int32_t     versions_length = -1; // when set, the length the versions packet claims
    std::string patch_folder;         // holds "patch N" for every N offered
    update_download_fault fault = update_download_fault::none;
};

// One file to send on a data connection; the control packets follow once
// the connection is closed.
struct update_peer_download
{
    int32_t                 patch_number; // 0 for an application download
    peer_bytes              data;
    bool                    drop_half_way = false;
    std::vector<peer_bytes> follow_up;
};

class update_peer
{
public:
    explicit update_peer(const update_peer_options& options) : options_(options) {}
    // Bytes from the control connection, in any pieces.
    void receive(const uint8_t* bytes, size_t count);
    std::vector<peer_bytes>           take_answers();
    std::vector<update_peer_download> take_downloads();
    // Every packet, "recv" or "send", as it crosses the control connection.
    std::function<void(const char* direction, const peer_bytes& packet)> log;

private:
    void       handle(const peer_bytes& packet);
    void       answer(const peer_bytes& packet);
    peer_bytes patch_download(int32_t number) const;

    update_peer_options               options_;
    peer_bytes                        pending_;
    bool                              hello_seen_ = false;
    std::vector<peer_bytes>           answers_;
    std::vector<update_peer_download> downloads_;
};

// The server's packets: a 4-byte header (s16 type, s16 length) and fields.
peer_bytes build_update_peer_versions(int32_t first_value, int32_t application_version,
                                      int32_t last_patch, int32_t claimed_length = -1);
peer_bytes build_update_peer_file_name(const std::string& name);
peer_bytes build_update_peer_transfer_done();
peer_bytes build_update_peer_size(int32_t size);

// A whole gzip stream of bytes.
peer_bytes gzip_for_update_peer(const peer_bytes& bytes);
