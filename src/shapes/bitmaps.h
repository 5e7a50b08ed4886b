// Bitmaps: every picture the game draws or draws into. A bitmap is a header
// in its stored layout followed by one 4-byte slot per row (a single slot
// with bitmap_flag_contiguous_rows), then the pixels; rows are plain or run
// length encoded, in one of five pixel formats. Collections prepare their
// stored bitmaps in place; new_bitmap makes drawing buffers; a view shows a
// rectangle of other pixels. Every reader reaches pixels through
// bitmap_row_address.
//
// In memory each row slot holds the row's byte offset from the first row (0
// for row 0) and the first row's address is kept in the run-time bytes at
// offset 20 of the header; the stored form has zeros in every run-time byte.
//
// Run-length row (stored big-endian): span count n (int16), pixel count p
// (int16), n spans {first column, end column (exclusive)}, then the p
// pixels; 4 + 4n + p × bytes per pixel bytes, one more when that is odd and
// bitmap_flag_padded_rows is set. Columns outside the spans are transparent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "shapes/colors.h"

enum : int16_t
{
    pixel_format_16_555 = 0, // the screen's formats: 0 to 2
    pixel_format_16_565 = 1,
    pixel_format_32 = 2,
    pixel_format_16_alpha_index = 3, // transparency nibble in bits 8-11, colour index below
    pixel_format_8_index = 4,
    number_of_pixel_formats = 5
};

enum : uint16_t
{
    bitmap_flag_power_of_two = 0x1, // plain rows, sides powers of two (run time)
    bitmap_flag_transparent = 0x2,  // has pixels of colour index 0
    bitmap_flag_run_length = 0x4,
    bitmap_flag_alpha_index = 0x8,        // 16-bit alpha and index pixels
    bitmap_flag_alpha_index_other = 0x10, // likewise
    bitmap_flag_contiguous_rows = 0x20,   // one row slot only
    bitmap_flag_padded_rows = 0x40,       // run-length rows padded to an even length
    bitmap_flag_not_remappable = 0x80,
    bitmap_flag_half_resolution = 0x100,
    bitmap_flag_remapped = 0x200,           // a decal's colours were remapped to the landscape's
    bitmap_flag_alpha_brightness = 0x800,   // alpha taken from brightness (cursor images)
    bitmap_flag_transparency_known = 0x2000 // transparency scanned (run time)
};

struct bitmap_data
{
    int16_t  width;
    int16_t  height;
    int16_t  bytes_per_row; // plain rows
    uint16_t flags;         // bitmap_flag_...
    int16_t  bit_depth;     // 8, 16 or 32
    int16_t  log2_width;    // with bitmap_flag_power_of_two, else 0 (run time)
    int16_t  log2_height;
    int16_t  log2_bytes_per_pixel; // 0, 1 or 2
    int16_t  pixel_format;         // pixel_format_...
    uint8_t  reserved[2];
    uint32_t first_row_address[2]; // run time: low and high halves of the first row's address
    int16_t  log2_texture_width;   // run time, like the four below
    int16_t  log2_texture_height;
    int16_t  texture_height; // the height rounded up to a power of two
    int16_t  texture_width;
    uint8_t  reserved_36[4];
    int16_t  collection_index; // run time: set when a collection bitmap is first used
    int16_t  bitmap_index;
    uint32_t unused_44;      // run time, 0
    uint32_t row_offsets[1]; // then height - 1 more unless bitmap_flag_contiguous_rows
};
static_assert(sizeof(bitmap_data) == 52);
static_assert(offsetof(bitmap_data, first_row_address) == 20);
static_assert(offsetof(bitmap_data, collection_index) == 40);
static_assert(offsetof(bitmap_data, row_offsets) == 48);
constexpr int32_t                 bitmap_fixed_header_size = 48;
extern const byte_swap_definition bitmap_data_definition; // "bitmap data": the first 18 bytes

// 52 with bitmap_flag_contiguous_rows, else 48 + 4 × height.
int32_t bitmap_header_size(int32_t height, uint16_t flags);

// One allocation of the header and height × bytes_per_row pixel bytes (at
// least width × bytes per pixel per row), header filled, rows and texture
// sizes computed, pixels cleared; null when memory runs out (the caller
// reports). dispose_bitmap frees it.
bitmap_data* new_bitmap(int16_t width, int16_t height, int16_t bytes_per_row, int16_t pixel_format,
                        uint16_t flags);
void         dispose_bitmap(bitmap_data* bitmap);

// Fills view (52 bytes, contiguous rows) to show width × height plain pixels
// starting at first_row, rows bytes_per_row apart: a rectangle of a surface.
void initialize_bitmap_view(bitmap_data* view, uint8_t* first_row, int16_t width, int16_t height,
                            int16_t bytes_per_row, int16_t pixel_format, uint16_t flags);

// Fills view with the rectangle (x, y, width, height) of the plain bitmap
// source, clipped to it; false (view empty) when nothing remains.
bool narrow_bitmap_view(bitmap_data* view, const bitmap_data* source, int16_t x, int16_t y,
                        int16_t width, int16_t height);

// The address of row (0 to height - 1); contiguous run-length rows are
// walked from the first.
uint8_t* bitmap_row_address(const bitmap_data* bitmap, int32_t row);
uint8_t* bitmap_first_row(const bitmap_data* bitmap);
void     set_bitmap_first_row(bitmap_data* bitmap, uint8_t* first_row);

// For a bitmap read from a collection, validated (validate_stored_bitmap):
// converts its header and pixels, points its first row just after the
// header, computes the row slots and the texture sizes.
void prepare_stored_bitmap(bitmap_data* bitmap);

// Nothing with contiguous rows; plain rows k × bytes per row; run-length
// rows by walking them.
void precalculate_bitmap_row_addresses(bitmap_data* bitmap);

// Flag 0x1 and the log2 sizes, the texture sizes (square when the screen
// device asks for square textures) and their log2s.
void calculate_bitmap_texture_sizes(bitmap_data* bitmap);

// Checks a stored (big-endian) bitmap of size bytes before anything of it is
// converted or addressed: header inside the size, sides not negative, bit
// depth, bytes per pixel and format agreeing, plain rows inside the size,
// every run-length row's spans increasing within the width, its pixel count
// their sum and the row inside the size. False names the fault in reason.
bool validate_stored_bitmap(const void* data, int32_t size, const char** reason);

// The bytes of a run-length row with span_count spans and pixel_count pixels.
int32_t run_length_row_size(int32_t span_count, int32_t pixel_count, int16_t log2_bytes_per_pixel,
                            uint16_t flags);

// 1 for n ≤ 1, else the smallest power of two not below n.
int32_t smallest_power_of_two(int32_t n);
// Floor of log2; 0 for n ≤ 0.
int16_t floor_log2(int32_t n);
// Bytes per pixel of a pixel format (0 for an unknown one), and its log2.
int16_t bytes_per_pixel_of_format(int16_t pixel_format);
int16_t log2_bytes_per_pixel_of_format(int16_t pixel_format);

// Replaces count bytes through a 256-entry table.
void remap_bytes(uint8_t* bytes, int32_t count, const uint8_t* map);

// Remaps an 8-bit plain bitmap from source colours to their nearest
// destination colours; other bitmaps are refused with a warning.
void remap_bitmap(bitmap_data* bitmap, const color_table* source, const color_table* destination);

// Expands a bitmap into rows rows of row_bytes bytes: mode 0 8-bit colour
// indexes, mode 1 16-bit alpha × 256 + index with the transparent pixels of
// the output width given their neighbour's index. Never writes past rows ×
// row_bytes nor reads past the bitmap.
void unpack_bitmap_pixels(const color_table* table, const bitmap_data* bitmap, void* out,
                          int16_t output_width, int16_t rows, int32_t row_bytes, int16_t mode);
