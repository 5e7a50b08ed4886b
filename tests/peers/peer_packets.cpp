/*
 * Builds and reads packets with an 8-byte header: the magic 0xDEAD, an s16 type and an s32 length
 * that counts the header. The writer appends to one byte vector and learns the length only in
 * finish. The reader moves an offset over memory it doesn't own, so the caller's buffer must
 * outlive it; after a failed read it stays failed, and one ok() check at the end covers a whole
 * run of reads. Fixture files are text turned into the same byte vectors, which lets tests compare
 * them with written packets.
 */
#include "peer_packets.h"

#include <cstring>
#include <fstream>
#include <sstream>

peer_packet_writer::peer_packet_writer(int16_t type)
{
    put_s16(static_cast<int16_t>(0xDEAD));
    put_s16(type);
    // Holds the place of the length at bytes 4 to 7 until finish fills it in.
    put_s32(0);
}

void peer_packet_writer::put_u8(uint8_t value)
{
    bytes_.push_back(value);
}

void peer_packet_writer::put_s16(int16_t value)
{
    // Going through unsigned keeps the bit pattern, so negative values work too: -2 becomes FF FE.
    const uint16_t bits = static_cast<uint16_t>(value);
    put_u8(static_cast<uint8_t>(bits >> 8));
    put_u8(static_cast<uint8_t>(bits));
}

void peer_packet_writer::put_s32(int32_t value)
{
    const uint32_t bits = static_cast<uint32_t>(value);
    // High half first: 20000 is 0x00004E20 and goes out as 00 00 4E 20.
    put_s16(static_cast<int16_t>(bits >> 16));
    put_s16(static_cast<int16_t>(bits & 0xFFFF));
}

void peer_packet_writer::put_bytes(const void* bytes, size_t count)
{
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), source, source + count);
}

void peer_packet_writer::put_zeros(size_t count)
{
    bytes_.insert(bytes_.end(), count, 0);
}

void peer_packet_writer::put_string(const std::string& text)
{
    put_bytes(text.c_str(), text.size() + 1);
}

void peer_packet_writer::put_field(const std::string& text, size_t size)
{
    // Keeps one byte for the NUL, so size must be at least 1. In a field of 16, "secret" takes 6
    // bytes and 10 zeros, while a text of 20 is cut to 15 and one zero.
    const size_t length = std::min(text.size(), size - 1);
    put_bytes(text.data(), length);
    put_zeros(size - length);
}

void peer_packet_writer::patch_s16(size_t offset, int16_t value)
{
    // The offset counts from the packet's start, header included, and both bytes must have been
    // written already.
    bytes_[offset] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
    bytes_[offset + 1] = static_cast<uint8_t>(value);
}

peer_bytes peer_packet_writer::finish()
{
    const uint32_t length = static_cast<uint32_t>(bytes_.size());
    // Writes the length high byte first, by shifts of 24, 16, 8 and 0: 104 becomes 00 00 00 68.
    for (int index = 0; index < 4; index++)
        bytes_[4 + index] = static_cast<uint8_t>(length >> (24 - 8 * index));
    return bytes_;
}

bool peer_packet_reader::take(size_t count)
{
    // Comparing with what is left, instead of adding count to the offset, means a huge count can't
    // overflow. This needs an offset that never passes the size, so the constructor's start offset
    // must lie within the buffer.
    if (!ok_ || count > size_ - offset_)
    {
        ok_ = false;
        return false;
    }
    return true;
}

uint8_t peer_packet_reader::get_u8()
{
    if (!take(1))
        return 0;
    return bytes_[offset_++];
}

int16_t peer_packet_reader::get_s16()
{
    // Two statements fix the order of the reads, which a single expression would leave open. With
    // one byte left the result still holds it as the high half, so check ok() rather than the
    // value.
    const uint16_t high = get_u8();
    const uint16_t low = get_u8();
    return static_cast<int16_t>((high << 8) | low);
}

int32_t peer_packet_reader::get_s32()
{
    // The unsigned cast stops a half such as 0xFFFE from being sign-extended over the other one.
    const uint32_t high = static_cast<uint16_t>(get_s16());
    const uint32_t low = static_cast<uint16_t>(get_s16());
    return static_cast<int32_t>((high << 16) | low);
}

peer_bytes peer_packet_reader::get_bytes(size_t count)
{
    // A count of 0 gives an empty vector too; only ok() tells it from a failure.
    if (!take(count))
        return {};
    peer_bytes result(bytes_ + offset_, bytes_ + offset_ + count);
    offset_ += count;
    return result;
}

std::string peer_packet_reader::get_string()
{
    if (!ok_)
        return {};
    const void* end = std::memchr(bytes_ + offset_, 0, size_ - offset_);
    if (!end)
    {
        ok_ = false;
        return {};
    }
    const size_t length = static_cast<const uint8_t*>(end) - (bytes_ + offset_);
    std::string text(reinterpret_cast<const char*>(bytes_ + offset_), length);
    // Steps over the NUL as well, so the next read starts at the following field.
    offset_ += length + 1;
    return text;
}

std::string peer_packet_reader::get_field(size_t size)
{
    const peer_bytes field = get_bytes(size);
    if (!ok_)
        return {};
    // The NUL must be inside the field, because the string built below runs up to the first one.
    // Bytes after it are ignored, yet the whole field is consumed.
    const void* end = std::memchr(field.data(), 0, size);
    if (!end)
    {
        ok_ = false;
        return {};
    }
    return std::string(reinterpret_cast<const char*>(field.data()));
}

void peer_packet_reader::skip(size_t count)
{
    if (take(count))
        offset_ += count;
}

int16_t peer_packet_type(const peer_bytes& packet)
{
    peer_packet_reader reader(packet.data(), packet.size(), 2);
    return reader.get_s16();
}

int32_t peer_packet_length(const peer_bytes& packet)
{
    peer_packet_reader reader(packet.data(), packet.size(), 4);
    return reader.get_s32();
}

std::string golden_fixture_folder()
{
    return VOSK2_SOURCE_DIR "/tests/peers/fixtures";
}

// One token of a fixture: 'text', XX or XX*N.
static bool parse_fixture_token(std::istringstream& line, peer_bytes* bytes)
{
    line >> std::ws;
    if (line.peek() == '\'')
    {
        // Drops the opening quote; the text then runs to the next one, so it can't contain a quote
        // itself.
        line.get();
        std::string text;
        if (!std::getline(line, text, '\''))
            return false;
        bytes->insert(bytes->end(), text.begin(), text.end());
        return true;
    }
    std::string token;
    line >> token;
    const size_t star = token.find('*');
    const std::string digits = token.substr(0, star);
    char*             end = nullptr;
    const long        value = std::strtol(digits.c_str(), &end, 16);
    // A token is one byte: "DEAD" is refused as above 255, "*4" for its missing digits.
    if (token.empty() || star == 0 || *end != '\0' || value < 0 || value > 255)
        return false;
    // Without a star, end still points at the end of the digits, so the check below passes. The
    // count is decimal: "00*16" gives sixteen zero bytes, and "00*" is refused as zero.
    long repeat = 1;
    if (star != std::string::npos)
        repeat = std::strtol(token.c_str() + star + 1, &end, 10);
    if (*end != '\0' || repeat <= 0)
        return false;
    bytes->insert(bytes->end(), repeat, static_cast<uint8_t>(value));
    return true;
}

peer_bytes read_golden_fixture(const std::string& name)
{
    std::ifstream file(golden_fixture_folder() + "/" + name + ".hex");
    if (!file)
        return {};
    peer_bytes  bytes;
    std::string text;
    while (std::getline(file, text))
    {
        // The comment is cut off before parsing, so even quoted text can't contain a '#'.
        std::istringstream line(text.substr(0, text.find('#')));
        // Skipping blanks first lets empty lines and trailing spaces end the loop instead of
        // reaching the parser as an empty token.
        while ((line >> std::ws).peek() != EOF)
            if (!parse_fixture_token(line, &bytes))
                return {};
    }
    return bytes;
}

std::string format_hex(const peer_bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes)
    {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}
