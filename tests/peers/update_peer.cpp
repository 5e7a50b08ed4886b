/*
 * Turns the bytes of a control connection into packets and queues what the server would send back,
 * without touching a socket. Bytes gather in receive until a packet is whole, then handle picks
 * the reply by its type and puts control packets in one queue and downloads in another. The caller
 * feeds receive first and then empties both queues with the take methods. The build functions lay
 * out big-endian fields, and finish_packet puts the header in front of them.
 */
#include "update_peer.h"

#include <zlib.h>

#include <fstream>
#include <iterator>

namespace {

// Keeps the low 16 bits, high byte first: 300 is 0x012C and goes out as 01 2C.
void put_s16(peer_bytes& bytes, int32_t value)
{
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}

void put_s32(peer_bytes& bytes, int32_t value)
{
    // The upper half goes first; put_s16 drops the bits above 16, so the second call needs no
    // mask.
    put_s16(bytes, value >> 16);
    put_s16(bytes, value);
}

int32_t get_s16(const peer_bytes& bytes, size_t at)
{
    // The cast brings the sign back: FF FF reads as -1. A length field of 0x8000 or more is
    // therefore negative and fails the check in receive. The caller makes sure that both bytes
    // exist.
    return static_cast<int16_t>(bytes[at] << 8 | bytes[at + 1]);
}

int32_t get_s32(const peer_bytes& bytes, size_t at)
{
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[at]) << 24 |
                                static_cast<uint32_t>(bytes[at + 1]) << 16 |
                                static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3]);
}

// A header with the length of what follows it.
peer_bytes finish_packet(int32_t type, const peer_bytes& fields, int32_t claimed_length = -1)
{
    peer_bytes packet;
    put_s16(packet, type);
    // The length counts the header too: three 4-byte fields give 12 + 4 = 16. A claimed length of
    // 0 or more replaces only this field; the bytes that follow stay the same.
    put_s16(packet, claimed_length >= 0 ? claimed_length : static_cast<int32_t>(fields.size()) + 4);
    packet.insert(packet.end(), fields.begin(), fields.end());
    return packet;
}

peer_bytes read_whole_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened reads as empty bytes, with no error.
    return peer_bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

peer_bytes build_update_peer_versions(int32_t first_value, int32_t application_version,
                                      int32_t last_patch, int32_t claimed_length)
{
    peer_bytes fields;
    put_s32(fields, first_value);
    put_s32(fields, application_version);
    put_s32(fields, last_patch);
    return finish_packet(300, fields, claimed_length);
}

peer_bytes build_update_peer_file_name(const std::string& name)
{
    peer_bytes fields;
    put_s32(fields, 0);
    put_s32(fields, 0);
    fields.insert(fields.end(), name.begin(), name.end());
    // The closing zero counts in the length: "patch 2" gives 4 + 8 + 7 + 1 = 20.
    fields.push_back(0);
    return finish_packet(301, fields);
}

peer_bytes build_update_peer_transfer_done()
{
    peer_bytes fields;
    put_s32(fields, 0);
    return finish_packet(302, fields);
}

peer_bytes build_update_peer_size(int32_t size)
{
    peer_bytes fields;
    put_s32(fields, size);
    return finish_packet(303, fields);
}

peer_bytes gzip_for_update_peer(const peer_bytes& bytes)
{
    z_stream stream{};
    // Window bits of 15 + 16 ask zlib for the largest window and a gzip wrapper instead of its
    // own.
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is the most the packed data can take, so a single deflate call with Z_FINISH
    // can write the whole stream.
    peer_bytes packed(deflateBound(&stream, bytes.size()) + 32);
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = packed.data();
    stream.avail_out = static_cast<uInt>(packed.size());
    deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

void update_peer::receive(const uint8_t* bytes, size_t count)
{
    pending_.insert(pending_.end(), bytes, bytes + count);
    // One call may bring part of a packet or several at once; the length can be read only when the
    // 4 header bytes are there.
    while (pending_.size() >= 4) {
        const int32_t length = get_s16(pending_, 2);
        // An incomplete packet stays in pending_ for the next call. A length below the header's
        // own 4 bytes also ends the loop, which could otherwise go round without removing
        // anything.
        if (length < 4 || pending_.size() < static_cast<size_t>(length))
            return;
        const peer_bytes packet(pending_.begin(), pending_.begin() + length);
        pending_.erase(pending_.begin(), pending_.begin() + length);
        if (log)
            log("recv", packet);
        handle(packet);
    }
}

void update_peer::answer(const peer_bytes& packet)
{
    if (log)
        log("send", packet);
    answers_.push_back(packet);
}

peer_bytes update_peer::patch_download(int32_t number) const
{
    const peer_bytes plain =
        read_whole_file(options_.patch_folder + "/patch " + std::to_string(number));
    if (options_.fault == update_download_fault::not_gzip)
        return plain;
    peer_bytes packed = gzip_for_update_peer(plain);
    if (options_.fault == update_download_fault::truncated)
        packed.resize(packed.size() / 2);
    // A gzip stream ends with a 4-byte CRC and a 4-byte length, so the eighth byte from the end
    // belongs to the CRC. The packed data before it stays intact.
    if (options_.fault == update_download_fault::bad_crc && packed.size() >= 8)
        packed[packed.size() - 8] ^= 0x40;
    return packed;
}

void update_peer::handle(const peer_bytes& packet)
{
    const int32_t type = get_s16(packet, 0);
    // Silence begins once a hello has come; packets before it are still answered.
    if (hello_seen_ && options_.silent)
        return;
    switch (type) {
    case 200:
        hello_seen_ = true;
        if (!options_.silent)
            answer(build_update_peer_versions(options_.first_value, options_.application_version,
                                              options_.last_patch, options_.versions_length));
        break;
    case 206:
        answer(build_update_peer_size(options_.size));
        break;
    case 201:
    case 203: {
        update_peer_download download{0, peer_bytes(1000, 0x5a), false, {}};
        // Both types get the same 1000 bytes; only 201 has a file name packet ahead of the closing
        // one.
        if (type == 201)
            download.follow_up.push_back(build_update_peer_file_name("temporary application"));
        download.follow_up.push_back(build_update_peer_transfer_done());
        downloads_.push_back(download);
        break;
    }
    case 205: {
        // The number takes bytes 4 to 7, but a request of less than 12 bytes is dropped without an
        // answer.
        if (packet.size() < 12)
            break;
        const int32_t        number = get_s32(packet, 4);
        update_peer_download download{number, patch_download(number), false, {}};
        if (options_.fault == update_download_fault::drop_half_way) {
            download.drop_half_way = true;
            // This fault leaves the stream whole in patch_download, so half of the full gzip
            // stream remains here.
            download.data.resize(download.data.size() / 2);
        }
        download.follow_up.push_back(build_update_peer_file_name("patch " + std::to_string(number)));
        download.follow_up.push_back(build_update_peer_transfer_done());
        downloads_.push_back(download);
        break;
    }
    default:
        break;
    }
}

std::vector<peer_bytes> update_peer::take_answers()
{
    std::vector<peer_bytes> taken;
    // The swap leaves the queue empty, so each answer is handed out once.
    taken.swap(answers_);
    return taken;
}

std::vector<update_peer_download> update_peer::take_downloads()
{
    std::vector<update_peer_download> taken;
    taken.swap(downloads_);
    return taken;
}
