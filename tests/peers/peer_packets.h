// The test meeting peer's own packet layer: a writer and a reader that put
// and take every field big-endian, one by one, straight from the packet
// tables, and the reader of the golden fixture files. It shares no code with
// the client's packet layer, so each can catch the other's mistakes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> peer_bytes;

// Builds one packet: the header first, the length set by finish.
class peer_packet_writer
{
public:
    explicit peer_packet_writer(int16_t type);
    void       put_u8(uint8_t value);
    void       put_s16(int16_t value);
    void       put_s32(int32_t value);
    void       put_bytes(const void* bytes, size_t count);
    void       put_zeros(size_t count);
    void       put_string(const std::string& text); // with its NUL
    // A string field of size bytes, NUL-padded.
    void       put_field(const std::string& text, size_t size);
    size_t     size() const { return bytes_.size(); }
    // Sets the s16 at offset (for an entry's data length written afterwards).
    void       patch_s16(size_t offset, int16_t value);
    peer_bytes finish();

private:
    peer_bytes bytes_;
};

// Reads fields in order; a read past the end gives 0 and clears ok.
class peer_packet_reader
{
public:
    peer_packet_reader(const uint8_t* bytes, size_t size, size_t offset = 0)
        : bytes_(bytes), size_(size), offset_(offset) {}
    uint8_t     get_u8();
    int16_t     get_s16();
    int32_t     get_s32();
    peer_bytes  get_bytes(size_t count);
    // A NUL-terminated string; clears ok when its NUL is missing.
    std::string get_string();
    // A field of size bytes holding a NUL-terminated string.
    std::string get_field(size_t size);
    void        skip(size_t count);
    size_t      offset() const { return offset_; }
    size_t      remaining() const { return ok_ ? size_ - offset_ : 0; }
    bool        ok() const { return ok_; }

private:
    bool take(size_t count);
    const uint8_t* bytes_;
    size_t         size_;
    size_t         offset_;
    bool           ok_ = true;
};

// The packet's type and length from its wire header.
int16_t peer_packet_type(const peer_bytes& packet);
int32_t peer_packet_length(const peer_bytes& packet);

// The bytes of tests/peers/fixtures/<name>.hex; empty when it cannot be read
// or parsed.
peer_bytes read_golden_fixture(const std::string& name);
// The fixtures' folder.
std::string golden_fixture_folder();

// Lower-case hex of the bytes, one line, for the peer's log and test messages.
std::string format_hex(const peer_bytes& bytes);
