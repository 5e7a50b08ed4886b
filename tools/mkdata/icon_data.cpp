// The window icon of the demo installation: a 32 x 32 BMP of 24-bit pixels,
// a light shield on a dark ground, written byte for byte the same each run.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "demo_data.h"

constexpr int32_t icon_size = 32;
constexpr int32_t icon_header_bytes = 14 + 40;

static void append_little_endian(std::vector<uint8_t>* bytes, uint32_t value, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Inside the shield: the upper half a rectangle, the lower half narrowing to
// a point.
static bool inside_shield(int32_t x, int32_t y)
{
    int32_t inset = y < 16 ? 4 : 4 + (y - 16);
    return y >= 3 && y < 30 && x >= inset && x < icon_size - inset;
}

bool write_demo_bitmap_file(const std::string& path, int32_t width, int32_t height,
                            const std::vector<uint32_t>& pixels)
{
    std::vector<uint8_t> bytes;
    int32_t              row_bytes = (width * 3 + 3) & ~3;
    uint32_t             pixel_bytes = static_cast<uint32_t>(row_bytes * height);
    // File header: "BM", file size, two reserved words, offset of the pixels.
    bytes.push_back('B');
    bytes.push_back('M');
    append_little_endian(&bytes, icon_header_bytes + pixel_bytes, 4);
    append_little_endian(&bytes, 0, 4);
    append_little_endian(&bytes, icon_header_bytes, 4);
    // Information header: its size, width, height (rows bottom up), one
    // plane, 24 bits, no compression, the pixel bytes, 2835 pixels a metre
    // both ways, no palette.
    append_little_endian(&bytes, 40, 4);
    append_little_endian(&bytes, static_cast<uint32_t>(width), 4);
    append_little_endian(&bytes, static_cast<uint32_t>(height), 4);
    append_little_endian(&bytes, 1, 2);
    append_little_endian(&bytes, 24, 2);
    append_little_endian(&bytes, 0, 4);
    append_little_endian(&bytes, pixel_bytes, 4);
    append_little_endian(&bytes, 2835, 4);
    append_little_endian(&bytes, 2835, 4);
    append_little_endian(&bytes, 0, 4);
    append_little_endian(&bytes, 0, 4);
    for (int32_t row = height - 1; row >= 0; row--) {
        for (int32_t x = 0; x < width; x++)
            append_little_endian(&bytes, pixels[size_t(row * width + x)], 3); // blue, green, red
        for (int32_t pad = width * 3; pad < row_bytes; pad++)
            bytes.push_back(0);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

bool write_demo_icon(const std::string& path)
{
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < icon_size; y++)
        for (int32_t x = 0; x < icon_size; x++)
            pixels.push_back(inside_shield(x, y) ? 0xE0D8C0 : 0x182030);
    return write_demo_bitmap_file(path, icon_size, icon_size, pixels);
}
