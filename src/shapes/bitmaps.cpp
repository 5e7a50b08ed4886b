#include "shapes/bitmaps.h"

#include <cstring>
#include <utility>

#include "base/accelerated_device.h"
#include "base/errors.h"
#include "base/memory_blocks.h"

// clang-format off
static const byte_swap_code bitmap_data_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte, _2byte, _2byte, _2byte, // width, height, bytes per row, flags, bit depth
    _2byte, _2byte, _2byte, _2byte,         // log2 width, height, bytes per pixel; format
    _end_bs_array};
// clang-format on

const byte_swap_definition bitmap_data_definition = {"bitmap data", 18, bitmap_data_codes};

// Run-length rows need not lie on even addresses (8-bit rows without
// padding), so their 16-bit fields are read bytewise.
static int16_t read_int16(const uint8_t* bytes)
{
    int16_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

static int16_t read_stored_int16(const uint8_t* bytes)
{
    return static_cast<int16_t>(read_big_endian_16(bytes));
}

int32_t bitmap_header_size(int32_t height, uint16_t flags)
{
    if (flags & bitmap_flag_contiguous_rows)
        return bitmap_fixed_header_size + 4;
    return bitmap_fixed_header_size + 4 * (height > 0 ? height : 0);
}

int32_t smallest_power_of_two(int32_t n)
{
    int32_t power = 1;
    while (power < n && power < (1 << 30))
        power <<= 1;
    return power;
}

int16_t floor_log2(int32_t n)
{
    int16_t log = 0;
    while (n > 1) {
        n >>= 1;
        log++;
    }
    return log;
}

int16_t bytes_per_pixel_of_format(int16_t pixel_format)
{
    switch (pixel_format) {
    case pixel_format_16_555:
    case pixel_format_16_565:
    case pixel_format_16_alpha_index:
        return 2;
    case pixel_format_32:
        return 4;
    case pixel_format_8_index:
        return 1;
    default:
        return 0;
    }
}

int16_t log2_bytes_per_pixel_of_format(int16_t pixel_format)
{
    return floor_log2(bytes_per_pixel_of_format(pixel_format));
}

int32_t run_length_row_size(int32_t span_count, int32_t pixel_count, int16_t log2_bytes_per_pixel,
                            uint16_t flags)
{
    int32_t size = 4 + 4 * span_count + (pixel_count << log2_bytes_per_pixel);
    if ((size & 1) && (flags & bitmap_flag_padded_rows))
        size++;
    return size;
}

uint8_t* bitmap_first_row(const bitmap_data* bitmap)
{
    uint64_t address = uint64_t{bitmap->first_row_address[1]} << 32 | bitmap->first_row_address[0];
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
}

void set_bitmap_first_row(bitmap_data* bitmap, uint8_t* first_row)
{
    uint64_t address = reinterpret_cast<uintptr_t>(first_row);
    bitmap->first_row_address[0] = static_cast<uint32_t>(address);
    bitmap->first_row_address[1] = static_cast<uint32_t>(address >> 32);
}

uint8_t* bitmap_row_address(const bitmap_data* bitmap, int32_t row)
{
    uint8_t* first = bitmap_first_row(bitmap);
    if (!(bitmap->flags & bitmap_flag_contiguous_rows))
        return first + bitmap->row_offsets[row];
    if (!(bitmap->flags & bitmap_flag_run_length))
        return first + int64_t{row} * bitmap->bytes_per_row;
    // Contiguous run-length rows have no slots to index: walk them.
    for (int32_t index = 0; index < row; index++)
        first += run_length_row_size(read_int16(first), read_int16(first + 2),
                                     bitmap->log2_bytes_per_pixel, bitmap->flags);
    return first;
}

void precalculate_bitmap_row_addresses(bitmap_data* bitmap)
{
    if (bitmap->flags & bitmap_flag_contiguous_rows) {
        bitmap->row_offsets[0] = 0;
        return;
    }
    const uint8_t* first = bitmap_first_row(bitmap);
    uint32_t       offset = 0;
    for (int32_t row = 0; row < bitmap->height; row++) {
        bitmap->row_offsets[row] = offset;
        if (bitmap->flags & bitmap_flag_run_length)
            offset +=
                run_length_row_size(read_int16(first + offset), read_int16(first + offset + 2),
                                    bitmap->log2_bytes_per_pixel, bitmap->flags);
        else
            offset += bitmap->bytes_per_row;
    }
}

static bool is_power_of_two(int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

void calculate_bitmap_texture_sizes(bitmap_data* bitmap)
{
    if (!(bitmap->flags & bitmap_flag_run_length) && is_power_of_two(bitmap->width) &&
        is_power_of_two(bitmap->height)) {
        bitmap->flags |= bitmap_flag_power_of_two;
        bitmap->log2_width = floor_log2(bitmap->width);
        bitmap->log2_height = floor_log2(bitmap->height);
    } else {
        bitmap->flags &= ~bitmap_flag_power_of_two;
        bitmap->log2_width = 0;
        bitmap->log2_height = 0;
    }
    int32_t texture_width = smallest_power_of_two(bitmap->width);
    int32_t texture_height = smallest_power_of_two(bitmap->height);
    if (accelerated_device_wants_square_textures()) {
        int32_t side = texture_width > texture_height ? texture_width : texture_height;
        texture_width = texture_height = side;
    }
    bitmap->texture_width = static_cast<int16_t>(texture_width);
    bitmap->texture_height = static_cast<int16_t>(texture_height);
    bitmap->log2_texture_width = floor_log2(texture_width);
    bitmap->log2_texture_height = floor_log2(texture_height);
    bitmap->unused_44 = 0;
}

// Fills the header of a bitmap whose pixels start at first_row.
static void fill_bitmap_header(bitmap_data* bitmap, uint8_t* first_row, int16_t width,
                               int16_t height, int16_t bytes_per_row, int16_t pixel_format,
                               uint16_t flags)
{
    std::memset(bitmap, 0, bitmap_fixed_header_size);
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bytes_per_row = bytes_per_row;
    bitmap->flags = flags;
    bitmap->bit_depth = static_cast<int16_t>(8 * bytes_per_pixel_of_format(pixel_format));
    bitmap->log2_bytes_per_pixel = log2_bytes_per_pixel_of_format(pixel_format);
    bitmap->pixel_format = pixel_format;
    bitmap->collection_index = -1;
    bitmap->bitmap_index = -1;
    set_bitmap_first_row(bitmap, first_row);
    precalculate_bitmap_row_addresses(bitmap);
    calculate_bitmap_texture_sizes(bitmap);
}

bitmap_data* new_bitmap(int16_t width, int16_t height, int16_t bytes_per_row, int16_t pixel_format,
                        uint16_t flags)
{
    int32_t bytes_per_pixel = bytes_per_pixel_of_format(pixel_format);
    if (width < 0 || height < 0 || bytes_per_pixel == 0)
        return nullptr;
    int32_t row_bytes =
        bytes_per_row > width * bytes_per_pixel ? bytes_per_row : width * bytes_per_pixel;
    if (row_bytes > INT16_MAX)
        return nullptr;
    // Made rows are plain: there is nothing to walk.
    flags &= ~bitmap_flag_run_length;
    int32_t header_size = bitmap_header_size(height, flags);
    int64_t pixel_bytes = int64_t{row_bytes} * height;
    auto*   bitmap = static_cast<bitmap_data*>(allocate_block(header_size + pixel_bytes));
    if (!bitmap)
        return nullptr;
    uint8_t* first_row = reinterpret_cast<uint8_t*>(bitmap) + header_size;
    std::memset(first_row, 0, static_cast<size_t>(pixel_bytes));
    fill_bitmap_header(bitmap, first_row, width, height, static_cast<int16_t>(row_bytes),
                       pixel_format, flags);
    return bitmap;
}

void dispose_bitmap(bitmap_data* bitmap)
{
    if (bitmap)
        free_block(bitmap);
}

void initialize_bitmap_view(bitmap_data* view, uint8_t* first_row, int16_t width, int16_t height,
                            int16_t bytes_per_row, int16_t pixel_format, uint16_t flags)
{
    flags = (flags & ~bitmap_flag_run_length) | bitmap_flag_contiguous_rows;
    fill_bitmap_header(view, first_row, width, height, bytes_per_row, pixel_format, flags);
}

bool narrow_bitmap_view(bitmap_data* view, const bitmap_data* source, int16_t x, int16_t y,
                        int16_t width, int16_t height)
{
    int32_t left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
    int32_t right = int32_t{x} + width, bottom = int32_t{y} + height;
    if (right > source->width)
        right = source->width;
    if (bottom > source->height)
        bottom = source->height;
    bool     empty = (source->flags & bitmap_flag_run_length) || right <= left || bottom <= top;
    uint8_t* first =
        empty ? bitmap_first_row(source)
              : bitmap_row_address(source, top) + (int64_t{left} << source->log2_bytes_per_pixel);
    int16_t rows_apart = empty || bottom - top < 2
                             ? source->bytes_per_row
                             : static_cast<int16_t>(bitmap_row_address(source, top + 1) -
                                                    bitmap_row_address(source, top));
    initialize_bitmap_view(view, first, static_cast<int16_t>(empty ? 0 : right - left),
                           static_cast<int16_t>(empty ? 0 : bottom - top), rows_apart,
                           source->pixel_format, source->flags & bitmap_flag_half_resolution);
    return !empty;
}

// Converts the pixels of a just-read bitmap in place: run-length span
// headers and spans, and 16-bit pixels.
static void byte_swap_bitmap_pixels(bitmap_data* bitmap)
{
    uint8_t* row = bitmap_first_row(bitmap);
    for (int32_t index = 0; index < bitmap->height; index++) {
        if (bitmap->flags & bitmap_flag_run_length) {
            int32_t span_count = read_stored_int16(row);
            int32_t pixel_count = read_stored_int16(row + 2);
            // Byte by byte: the row may start on an odd address.
            for (int32_t value = 0; value < 2 + 2 * span_count; value++)
                std::swap(row[2 * value], row[2 * value + 1]);
            uint8_t* pixels = row + 4 + 4 * span_count;
            if (bitmap->bit_depth == 16)
                for (int32_t pixel = 0; pixel < pixel_count; pixel++)
                    std::swap(pixels[2 * pixel], pixels[2 * pixel + 1]);
            row += run_length_row_size(span_count, pixel_count, bitmap->log2_bytes_per_pixel,
                                       bitmap->flags);
        } else {
            if (bitmap->bit_depth == 16)
                for (int32_t pixel = 0; pixel < bitmap->width; pixel++)
                    std::swap(row[2 * pixel], row[2 * pixel + 1]);
            row += bitmap->bytes_per_row;
        }
    }
}

void prepare_stored_bitmap(bitmap_data* bitmap)
{
    byte_swap_data(bitmap_data_definition.name, bitmap, bitmap_data_definition.size, 1,
                   bitmap_data_definition.codes);
    std::memset(reinterpret_cast<uint8_t*>(bitmap) + 18, 0, bitmap_fixed_header_size - 18);
    bitmap->collection_index = -1;
    bitmap->bitmap_index = -1;
    set_bitmap_first_row(bitmap, reinterpret_cast<uint8_t*>(bitmap) +
                                     bitmap_header_size(bitmap->height, bitmap->flags));
    byte_swap_bitmap_pixels(bitmap);
    precalculate_bitmap_row_addresses(bitmap);
    calculate_bitmap_texture_sizes(bitmap);
}

// Whether bit depth, log2 of the bytes per pixel and pixel format agree.
static bool pixel_layout_agrees(int16_t bit_depth, int16_t log2_bytes_per_pixel,
                                int16_t pixel_format)
{
    switch (bit_depth) {
    case 8:
        return log2_bytes_per_pixel == 0 && pixel_format == pixel_format_8_index;
    case 16:
        return log2_bytes_per_pixel == 1 &&
               (pixel_format == pixel_format_16_555 || pixel_format == pixel_format_16_565 ||
                pixel_format == pixel_format_16_alpha_index);
    case 32:
        return log2_bytes_per_pixel == 2 && pixel_format == pixel_format_32;
    default:
        return false;
    }
}

// Walks the stored run-length rows from offset; false names the fault.
static bool validate_run_length_rows(const uint8_t* bytes, int64_t offset, int64_t size,
                                     int32_t width, int32_t height, int16_t log2_bytes_per_pixel,
                                     uint16_t flags, const char** reason)
{
    for (int32_t row = 0; row < height; row++) {
        if (offset + 4 > size) {
            *reason = "run-length row past the bitmap";
            return false;
        }
        int32_t span_count = read_stored_int16(bytes + offset);
        int32_t pixel_count = read_stored_int16(bytes + offset + 2);
        if (span_count < 0 || pixel_count < 0 || offset + 4 + 4 * int64_t{span_count} > size) {
            *reason = "run-length spans past the bitmap";
            return false;
        }
        int32_t previous_end = 0, covered = 0;
        for (int32_t span = 0; span < span_count; span++) {
            int32_t first = read_stored_int16(bytes + offset + 4 + 4 * span);
            int32_t end = read_stored_int16(bytes + offset + 6 + 4 * span);
            if (first < previous_end || end <= first || end > width) {
                *reason = "run-length spans out of order";
                return false;
            }
            covered += end - first;
            previous_end = end;
        }
        if (covered != pixel_count) {
            *reason = "run-length pixel count disagrees with its spans";
            return false;
        }
        offset += run_length_row_size(span_count, pixel_count, log2_bytes_per_pixel, flags);
        if (offset > size) {
            *reason = "run-length row past the bitmap";
            return false;
        }
    }
    return true;
}

bool validate_stored_bitmap(const void* data, int32_t size, const char** reason)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size < bitmap_fixed_header_size + 4) {
        *reason = "bitmap header past its size";
        return false;
    }
    int32_t  width = read_stored_int16(bytes);
    int32_t  height = read_stored_int16(bytes + 2);
    int32_t  bytes_per_row = read_stored_int16(bytes + 4);
    uint16_t flags = read_big_endian_16(bytes + 6);
    int16_t  bit_depth = read_stored_int16(bytes + 8);
    int16_t  log2_bytes_per_pixel = read_stored_int16(bytes + 14);
    int16_t  pixel_format = read_stored_int16(bytes + 16);
    if (width < 0 || height < 0) {
        *reason = "negative bitmap size";
        return false;
    }
    int64_t header_size = bitmap_header_size(height, flags);
    if (header_size > size) {
        *reason = "bitmap header past its size";
        return false;
    }
    if (!pixel_layout_agrees(bit_depth, log2_bytes_per_pixel, pixel_format)) {
        *reason = "bitmap depth and pixel format disagree";
        return false;
    }
    if (flags & bitmap_flag_run_length)
        return validate_run_length_rows(bytes, header_size, size, width, height,
                                        log2_bytes_per_pixel, flags, reason);
    if (bytes_per_row < (width << log2_bytes_per_pixel) ||
        header_size + int64_t{bytes_per_row} * height > size) {
        *reason = "bitmap rows past its size";
        return false;
    }
    return true;
}

void remap_bytes(uint8_t* bytes, int32_t count, const uint8_t* map)
{
    for (int32_t index = 0; index < count; index++)
        bytes[index] = map[bytes[index]];
}

void remap_bitmap(bitmap_data* bitmap, const color_table* source, const color_table* destination)
{
    uint8_t map[256];
    for (int32_t index = 0; index < 256; index++)
        map[index] = static_cast<uint8_t>(index);
    int32_t count = source->count < 256 ? source->count : 256;
    for (int32_t index = 1; index < count; index++) {
        int16_t closest = find_closest_color(destination, &source->colors[index]);
        map[index] = static_cast<uint8_t>(closest < 0 ? 0 : closest);
    }
    map[0] = 0;
    if ((bitmap->flags & (bitmap_flag_run_length | bitmap_flag_alpha_index |
                          bitmap_flag_alpha_index_other | bitmap_flag_not_remappable)) ||
        bitmap->bit_depth != 8) {
        print_warning("remap_bitmap(%p, ...) failed", static_cast<void*>(bitmap));
        return;
    }
    for (int32_t row = 0; row < bitmap->height; row++)
        remap_bytes(bitmap_row_address(bitmap, row), bitmap->width, map);
}

// A source pixel as alpha × 256 + colour index.
static uint16_t unpacked_pixel(const color_table* table, const bitmap_data* bitmap,
                               const uint8_t* pixel)
{
    uint32_t index, alpha;
    if (bitmap->bit_depth == 16) {
        uint16_t value;
        std::memcpy(&value, pixel, sizeof value);
        index = value & 0xff;
        alpha = 255 - 17 * ((value >> 8) & 0xf);
    } else if (bitmap->bit_depth == 8) {
        index = *pixel;
        alpha = index ? 255 : 0;
    } else
        return 0;
    if ((bitmap->flags & bitmap_flag_alpha_brightness) && table) {
        const rgb_color* color = &table->colors[index];
        uint32_t         brightest = color->red > color->green ? color->red : color->green;
        alpha = (brightest > color->blue ? brightest : color->blue) >> 8;
    }
    return static_cast<uint16_t>(alpha << 8 | index);
}

static void store_unpacked(uint8_t* row, int32_t column, int16_t mode, uint16_t value)
{
    if (mode == 0)
        row[column] = static_cast<uint8_t>(value);
    else
        std::memcpy(row + 2 * column, &value, sizeof value);
}

static uint16_t load_unpacked(const uint8_t* row, int32_t column)
{
    uint16_t value;
    std::memcpy(&value, row + 2 * column, sizeof value);
    return value;
}

// Gives every clear value of the output width the colour index of its first
// non-zero neighbour (right, down, left, up, wrapping), looking at the values
// as they were before this pass.
static void fill_transparent_edges(uint8_t* out, int32_t columns, int32_t rows, int32_t row_bytes)
{
    int64_t bytes = int64_t{rows} * row_bytes;
    auto*   original = static_cast<uint8_t*>(allocate_block(bytes));
    if (!original)
        return;
    std::memcpy(original, out, static_cast<size_t>(bytes));
    static const int offsets[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int32_t row = 0; row < rows; row++)
        for (int32_t column = 0; column < columns; column++) {
            if (load_unpacked(original + int64_t{row} * row_bytes, column))
                continue;
            for (const auto& offset : offsets) {
                int32_t  x = (column + offset[0] + columns) % columns;
                int32_t  y = (row + offset[1] + rows) % rows;
                uint16_t neighbour = load_unpacked(original + int64_t{y} * row_bytes, x);
                if (neighbour) {
                    store_unpacked(out + int64_t{row} * row_bytes, column, 1, neighbour & 0xff);
                    break;
                }
            }
        }
    free_block(original);
}

void unpack_bitmap_pixels(const color_table* table, const bitmap_data* bitmap, void* out,
                          int16_t output_width, int16_t rows, int32_t row_bytes, int16_t mode)
{
    if (rows <= 0 || row_bytes <= 0)
        return;
    auto*   output = static_cast<uint8_t*>(out);
    int32_t value_size = mode == 0 ? 1 : 2;
    int32_t room = row_bytes / value_size;
    int32_t columns = bitmap->width < room ? bitmap->width : room;
    int32_t bytes_per_pixel = 1 << bitmap->log2_bytes_per_pixel;
    for (int32_t row = 0; row < rows; row++) {
        uint8_t* destination = output + int64_t{row} * row_bytes;
        std::memset(destination, 0, static_cast<size_t>(row_bytes));
        if (row >= bitmap->height)
            continue;
        const uint8_t* source = bitmap_row_address(bitmap, row);
        if (!(bitmap->flags & bitmap_flag_run_length)) {
            for (int32_t column = 0; column < columns; column++)
                store_unpacked(destination, column, mode,
                               unpacked_pixel(table, bitmap, source + column * bytes_per_pixel));
            continue;
        }
        int32_t        span_count = read_int16(source);
        const uint8_t* pixel = source + 4 + 4 * span_count;
        for (int32_t span = 0; span < span_count; span++) {
            int32_t first = read_int16(source + 4 + 4 * span);
            int32_t end = read_int16(source + 6 + 4 * span);
            for (int32_t column = first; column < end; column++, pixel += bytes_per_pixel)
                if (column < columns)
                    store_unpacked(destination, column, mode, unpacked_pixel(table, bitmap, pixel));
        }
    }
    if (mode == 1) {
        int32_t width = output_width < room ? output_width : room;
        if (width > 0)
            fill_transparent_edges(output, width, rows, row_bytes);
    }
}
