/*
 * Makes bitmaps for drawing tests and gives access to their pixels at any depth. Reading, writing,
 * filling and listing all go through one address calculation and choose the access width by bit
 * depth. Run-length bitmaps are instead assembled byte by byte in one buffer, header first, from
 * lists of spans.
 */
#include "support/drawing_bitmaps.h"

#include <cstring>

#include "shapes/table_builders.h"

owned_bitmap make_bitmap(int16_t width, int16_t height, int16_t pixel_format, uint16_t flags)
{
    int16_t bytes_per_row = static_cast<int16_t>(width * bytes_per_pixel_of_format(pixel_format));
    bitmap_data* bitmap = new_bitmap(width, height, bytes_per_row, pixel_format, flags);
    if (bitmap)
        fill_pixels(bitmap, 0);
    return owned_bitmap(bitmap);
}

// The coordinates are not checked, so they must lie inside the bitmap. At 16 bits, x = 3 is 6
// bytes into the row.
static uint8_t* pixel_address(const bitmap_data* bitmap, int32_t x, int32_t y)
{
    return bitmap_row_address(bitmap, y) + x * (bitmap->bit_depth / 8);
}

uint32_t read_pixel(const bitmap_data* bitmap, int32_t x, int32_t y)
{
    const uint8_t* address = pixel_address(bitmap, x, y);
    switch (bitmap->bit_depth) {
    case 8:
        return *address;
    case 16: {
        uint16_t value;
        // memcpy reads the value in the machine's byte order without requiring the address to be
        // aligned.
        std::memcpy(&value, address, 2);
        return value;
    }
    // Depths other than 8 and 16 are taken as four bytes per pixel.
    default: {
        uint32_t value;
        std::memcpy(&value, address, 4);
        return value;
    }
    }
}

void write_pixel(bitmap_data* bitmap, int32_t x, int32_t y, uint32_t value)
{
    uint8_t* address = pixel_address(bitmap, x, y);
    switch (bitmap->bit_depth) {
    case 8:
        *address = static_cast<uint8_t>(value);
        break;
    case 16: {
        uint16_t narrow = static_cast<uint16_t>(value);
        std::memcpy(address, &narrow, 2);
        break;
    }
    default:
        std::memcpy(address, &value, 4);
        break;
    }
}

void fill_pixels(bitmap_data* bitmap, uint32_t value)
{
    for (int32_t y = 0; y < bitmap->height; y++)
        for (int32_t x = 0; x < bitmap->width; x++)
            write_pixel(bitmap, x, y, value);
}

std::vector<uint32_t> read_all_pixels(const bitmap_data* bitmap)
{
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < bitmap->height; y++)
        for (int32_t x = 0; x < bitmap->width; x++)
            pixels.push_back(read_pixel(bitmap, x, y));
    return pixels;
}

// A bitmap that is background throughout gives an empty string.
std::string list_pixels_not(const bitmap_data* bitmap, uint32_t background)
{
    std::string text;
    for (int32_t y = 0; y < bitmap->height; y++)
        for (int32_t x = 0; x < bitmap->width; x++)
            if (read_pixel(bitmap, x, y) != background)
                text += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
    return text;
}

const uint8_t* blend_transparency_table()
{
    static uint8_t table[transparency_table_size];
    static bool    built = false;
    if (!built) {
        build_transparency_table(0, table);
        built = true;
    }
    return table;
}

// A row is stored as its span count, its pixel count, a first and an end column for each span,
// then the pixels of all spans. One span at column 3 with pixels 7 and 8 becomes the 16-bit values
// 1, 2, 3, 5 and the bytes 7, 8; the end column is exclusive.
run_length_bitmap make_run_length_bitmap(int16_t                                          width,
                                         const std::vector<std::vector<run_length_span>>& rows,
                                         uint16_t extra_flags)
{
    int16_t              height = static_cast<int16_t>(rows.size());
    uint16_t             flags = bitmap_flag_run_length | extra_flags;
    std::vector<uint8_t> pixels;
    for (const auto& row : rows) {
        auto put16 = [&pixels](int32_t value) {
            int16_t narrow = static_cast<int16_t>(value);
            uint8_t bytes[2];
            std::memcpy(bytes, &narrow, 2);
            pixels.insert(pixels.end(), bytes, bytes + 2);
        };
        int32_t count = 0;
        for (const auto& span : row)
            count += static_cast<int32_t>(span.pixels.size());
        put16(static_cast<int32_t>(row.size()));
        put16(count);
        for (const auto& span : row) {
            put16(span.first);
            put16(span.first + static_cast<int32_t>(span.pixels.size()));
        }
        for (const auto& span : row)
            pixels.insert(pixels.end(), span.pixels.begin(), span.pixels.end());
    }
    // The header size depends on height and flags, so both must be final here.
    int32_t           header = bitmap_header_size(height, flags);
    run_length_bitmap result;
    result.bytes.assign(header, 0);
    result.bytes.insert(result.bytes.end(), pixels.begin(), pixels.end());
    // Taken after the last insert, since growing the vector could move its storage and leave this
    // pointer dangling.
    bitmap_data* bitmap = result.bitmap();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bytes_per_row = width;
    bitmap->flags = flags;
    bitmap->bit_depth = 8;
    bitmap->log2_bytes_per_pixel = 0;
    bitmap->pixel_format = pixel_format_8_index;
    // The first row starts right behind the header; it is set before the other row addresses are
    // worked out.
    set_bitmap_first_row(bitmap, result.bytes.data() + header);
    precalculate_bitmap_row_addresses(bitmap);
    return result;
}

// Red, green and blue of a pixel, each its top five bits.
uint32_t five_bit_channels(int16_t format, uint32_t pixel)
{
    switch (format) {
    case pixel_format_16_555:
        return pixel & 0x7fff;
    case pixel_format_16_565:
        // Green has six bits here and loses its lowest: 0x07e0 becomes 31 << 5, or 0x03e0.
        return (pixel >> 11 & 31) << 10 | (pixel >> 6 & 31) << 5 | (pixel & 31);
    default:
        return (pixel >> 19 & 31) << 10 | (pixel >> 11 & 31) << 5 | (pixel >> 3 & 31);
    }
}
