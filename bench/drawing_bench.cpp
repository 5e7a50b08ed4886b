// The per-frame costs of 2D drawing at 1024 × 768 in formats 1 (5-6-5) and
// 2 (32-bit): a menu over a running background game redraws its whole dialog
// every frame, and half-resolution play doubles every frame. Each is set
// beside a memcpy of the same frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "base/errors.h"
#include "collection_writer.h"
#include "platform/zorv_paths.h"
#include "render/bitmap_copies.h"
#include "render/drawing_primitives.h"
#include "shapes/bitmaps.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"
#include "shapes/shapes.h"
#include "shapes/table_builders.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"

namespace {

constexpr int16_t frame_width = 1024;
constexpr int16_t frame_height = 768;

// Owns its bitmap from construction to destruction, so an instance must not be copied: both copies
// would dispose the same bitmap.
struct frame_bitmap
{
    bitmap_data* bitmap;
    // The row size is passed as int16_t, which limits a 4-byte format to widths up to 8191. The
    // default frame needs 1024 × 4 = 4096.
    explicit frame_bitmap(int16_t format, int16_t width = frame_width,
                          int16_t height = frame_height)
        : bitmap(new_bitmap(width, height,
                            static_cast<int16_t>(width * bytes_per_pixel_of_format(format)), format,
                            0))
    {
    }
    ~frame_bitmap() { dispose_bitmap(bitmap); }
};

// Built on the first call and kept for the program's life, so the returned pointer stays valid.
// Callers fetch it before their timed loop to keep the build out of the measurement.
const uint8_t* blend_table()
{
    static std::vector<uint8_t> table(transparency_table_size);
    static bool                 built = false;
    if (!built) {
        build_transparency_table(0, table.data());
        built = true;
    }
    return table.data();
}

// An 8-bit picture with a pattern of indexes.
void paint_picture(bitmap_data* picture)
{
    for (int32_t y = 0; y < picture->height; y++) {
        uint8_t* row = bitmap_row_address(picture, y);
        // The | 1 makes every index odd, so index 0 never occurs: x = 5, y = 3 gives 6, stored as
        // 7.
        for (int32_t x = 0; x < picture->width; x++)
            row[x] = static_cast<uint8_t>((x ^ y) | 1);
    }
}

// The same picture run-length encoded: spans of 48 pixels with 16 left
// transparent between them.
struct run_length_picture
{
    // One block holds the header and all encoded rows. The picture's row addresses point into it,
    // so it must not grow or be copied once they are set.
    std::vector<uint8_t> bytes;
    bitmap_data*         bitmap() { return reinterpret_cast<bitmap_data*>(bytes.data()); }

    run_length_picture()
    {
        constexpr int16_t span_length = 48;
        constexpr int16_t span_period = 64;
        // 1024 / 64 = 16 spans, which store 16 × 48 = 768 pixels of each row.
        int16_t           spans = frame_width / span_period;
        uint16_t          flags = bitmap_flag_run_length;
        // The header size depends on the flags, so the same value has to be stored in the picture
        // below.
        int32_t           header = bitmap_header_size(frame_height, flags);
        bytes.assign(header, 0);
        for (int32_t y = 0; y < frame_height; y++) {
            // A row starts with its span count and stored pixel count, then a start and end column
            // for each span: 16, 768, 0, 48, 64, 112 and so on to 960, 1008. These 34 words take
            // 68 bytes, and the 768 pixels follow directly.
            std::vector<int16_t> words = {spans, static_cast<int16_t>(spans * span_length)};
            for (int16_t n = 0; n < spans; n++) {
                words.push_back(static_cast<int16_t>(n * span_period));
                words.push_back(static_cast<int16_t>(n * span_period + span_length));
            }
            const uint8_t* word_bytes = reinterpret_cast<const uint8_t*>(words.data());
            bytes.insert(bytes.end(), word_bytes, word_bytes + 2 * words.size());
            // Only pixels inside spans are stored, with the value paint_picture gives the same
            // column and row, so both sources draw matching colours.
            for (int16_t n = 0; n < spans; n++)
                for (int16_t x = 0; x < span_length; x++)
                    bytes.push_back(static_cast<uint8_t>(((n * span_period + x) ^ y) | 1));
        }
        // Taken only after the last row is appended, because growing the vector may move its
        // storage.
        bitmap_data* picture = bitmap();
        picture->width = frame_width;
        picture->height = frame_height;
        // This is the picture's nominal width. An encoded row really takes 68 + 768 = 836 bytes.
        picture->bytes_per_row = frame_width;
        picture->flags = flags;
        picture->bit_depth = 8;
        picture->pixel_format = pixel_format_8_index;
        set_bitmap_first_row(picture, bytes.data() + header);
        // Must come last, since it has only the picture's fields and first row to work from.
        precalculate_bitmap_row_addresses(picture);
    }
};

// A collection holding one nine-piece sequence (interior 32 × 32, corners
// 16 × 16, edges 16 thick), written as a local tag in a temporary per-user
// directory and loaded through the tag system.
struct nine_piece_collection
{
    std::filesystem::path folder;
    // Stays -1 when any step of the constructor fails, which the benchmark checks before drawing.
    int16_t               collection = -1;

    nine_piece_collection()
    {
        // mkdtemp replaces the X's in place, so this has to be a writable array.
        char pattern[] = "/tmp/vosk2-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        folder = pattern;
        std::filesystem::create_directories(folder / ".zorv/vosk2");
        std::filesystem::create_directories(folder / "data/tags");
        // Both variables are set before the paths are initialized, so that the tag is written
        // under the temporary folder.
        setenv("HOME", folder.c_str(), 1);
        setenv("VOSK2_DATA", (folder / "data").c_str(), 1);
        initialize_errors("vosk2 bench");
        zorv_setgamename("vosk2");
        zorv_initpaths("vosk2");
        if (chdir(zorv_getprefpath()) != 0)
            return;
        initialize_tag_files();
        initialize_shapes();
        initialize_shapes_for_new_map(false);
        std::vector<uint8_t> bytes = write_collection(pieces());
        int32_t              index = create_local_tag_with_id('.256', "nine pieces", 1, 'nine');
        // The collection is loaded only once the tag exists and all its bytes are written.
        if (index != -1 &&
            tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()))
            collection = load_collection('nine');
    }

    ~nine_piece_collection()
    {
        // The shapes go before the tag files are closed, and the folder goes last. Passing an
        // error_code makes remove_all report file errors there instead of throwing from a
        // destructor.
        dispose_shapes_for_map();
        close_tag_files();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    // One index k ties everything together: bitmap k is used by instance k, which is shown by
    // frame k. Piece 0 is the interior, 1 to 4 the corners and 5 to 8 the edges.
    static written_collection pieces()
    {
        written_collection pieces = {};
        // Multiplying by 257 spreads 0..255 over the full 16-bit range, as 255 × 257 = 65535.
        for (uint32_t i = 0; i < 256; i++)
            pieces.colors.push_back({static_cast<uint16_t>(i * 257), 0x8000,
                                     static_cast<uint16_t>((255 - i) * 257), 0});
        const int16_t    sizes[9][2] = {{32, 32}, {16, 16}, {16, 16}, {16, 16}, {16, 16},
                                        {32, 16}, {16, 32}, {32, 16}, {16, 32}};
        written_sequence frame = {};
        frame.name = "frame";
        frame.scale = 0x10000;
        frame.views = 1;
        frame.ticks_per_frame = 1;
        frame.sounds = {NONE_TAG, NONE_TAG, NONE_TAG};
        for (int16_t k = 0; k < 9; k++) {
            written_bitmap piece = {"piece", sizes[k][0], sizes[k][1], pixel_format_8_index,
                                    0,       false,       {}};
            // Values stay within 1..255, so index 0 is never used. Each piece starts 29 further
            // on: piece 0 at 1, piece 1 at 30.
            for (int32_t p = 0; p < sizes[k][0] * sizes[k][1]; p++)
                piece.pixels.push_back(static_cast<uint32_t>(1 + (p + 29 * k) % 255));
            pieces.bitmaps.push_back(piece);
            pieces.instances.push_back({0, 0, 0, 0, 0, k});
            frame.frames.push_back({-1, {k}});
        }
        pieces.sequences.push_back(frame);
        return pieces;
    }
};

// Call after the timed loop, when the iteration count is final. A 1024 × 768 frame at 16 bits
// counts as 1,572,864 bytes per iteration.
void set_frame_bytes(benchmark::State& state, const bitmap_data* frame)
{
    state.SetBytesProcessed(state.iterations() * int64_t{frame->height} * frame->width *
                            (frame->bit_depth / 8));
}

} // namespace

// Arguments: pixel format, alpha.
static void BM_FillRectangleFullFrame(benchmark::State& state)
{
    frame_bitmap   frame(static_cast<int16_t>(state.range(0)));
    rgb_color      color = {0x4000, 0x8000, 0xc000, 0};
    rectangle2d    everything = {0, 0, frame_height, frame_width};
    uint16_t       alpha = static_cast<uint16_t>(state.range(1));
    const uint8_t* tables = blend_table();
    for (auto _ : state) {
        fill_rectangle(frame.bitmap, &color, &everything, nullptr, alpha, tables);
        // Makes the compiler treat the written pixels as observed, so the drawing cannot be
        // optimized away.
        benchmark::ClobberMemory();
    }
    set_frame_bytes(state, frame.bitmap);
}
BENCHMARK(BM_FillRectangleFullFrame)
    ->Args({1, 0})
    ->Args({1, 0x8000})
    ->Args({2, 0})
    ->Args({2, 0x8000});

// Arguments: pixel format, alpha, run-length source.
static void BM_CopyBitmapFullFrame(benchmark::State& state)
{
    frame_bitmap       frame(static_cast<int16_t>(state.range(0)));
    frame_bitmap       plain(pixel_format_8_index);
    run_length_picture encoded;
    paint_picture(plain.bitmap);
    std::vector<uint32_t> table(256);
    // The table is packed in the destination's format, one entry per 8-bit index. The third
    // component wraps: i = 40 gives 280 & 255 = 24, then 24 × 257 = 6168.
    for (uint32_t i = 0; i < 256; i++)
        table[i] = pack_pixel_color(frame.bitmap->pixel_format, i * 257, (255 - i) * 257,
                                    (i * 7 & 255) * 257, false);
    const bitmap_data* source = state.range(2) ? encoded.bitmap() : plain.bitmap;
    uint16_t           alpha = static_cast<uint16_t>(state.range(1));
    const uint8_t*     tables = blend_table();
    for (auto _ : state) {
        copy_bitmap(frame.bitmap, {0, 0}, source, nullptr, table.data(), alpha, tables);
        benchmark::ClobberMemory();
    }
    // The whole frame is counted even for the run-length source, a quarter of whose pixels are
    // transparent.
    set_frame_bytes(state, frame.bitmap);
}
BENCHMARK(BM_CopyBitmapFullFrame)->ArgsProduct({{1, 2}, {0, 0x8000}, {0, 1}});

// Argument: pixel format. A dialog's 640 × 480 frame, its colour table built
// for each call.
static void BM_NinePieceFrame(benchmark::State& state)
{
    // Static, so the tag is written and loaded once, although the library may call this function
    // several times per format.
    static nine_piece_collection pieces;
    if (pieces.collection == -1) {
        state.SkipWithError("the collection could not be loaded");
        return;
    }
    frame_bitmap frame(static_cast<int16_t>(state.range(0)));
    // Set on each run because the runs use different formats and the shape's colours must match
    // the frame.
    set_shapes_screen_format(frame.bitmap->pixel_format);
    // Top, left, bottom, right: 480 high and 640 wide, centred with margins of 144 and 192.
    rectangle2d dialog = {144, 192, 624, 832};
    for (auto _ : state) {
        draw_nine_piece_shape_in_rectangle(frame.bitmap, pieces.collection, 0, 0, &dialog, nullptr,
                                           0, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 640 * 480 * (frame.bitmap->bit_depth / 8));
}
BENCHMARK(BM_NinePieceFrame)->Arg(1)->Arg(2);

// Argument: pixel format. The 512 × 384 view in the frame's bottom-right
// quarter doubled over the whole frame, as half-resolution play does.
static void BM_DoubleBitmapInPlace(benchmark::State& state)
{
    frame_bitmap frame(static_cast<int16_t>(state.range(0)));
    // A view onto the frame's own pixels, so it is not disposed separately and must not outlive
    // the frame.
    bitmap_data  view;
    narrow_bitmap_view(&view, frame.bitmap, frame_width / 2, frame_height / 2, frame_width / 2,
                       frame_height / 2);
    for (auto _ : state) {
        // Source row r lies at frame row 384 + r and lands on rows 2r and 2r + 1, so output never
        // falls below its source: row 0 goes from 384 to 0 and 1, row 383 from 767 to 766 and 767.
        // The frame is not repainted, so each pass doubles what the last one left.
        double_bitmap(&view, frame.bitmap);
        benchmark::ClobberMemory();
    }
    set_frame_bytes(state, frame.bitmap);
}
BENCHMARK(BM_DoubleBitmapInPlace)->Arg(1)->Arg(2);

// Argument: pixel format. The yardstick: one frame's bytes copied.
static void BM_MemcpyFullFrame(benchmark::State& state)
{
    frame_bitmap from(static_cast<int16_t>(state.range(0)));
    frame_bitmap to(static_cast<int16_t>(state.range(0)));
    // Copies all rows as one block, 768 × 2048 = 1,572,864 bytes in the 16-bit format, the same
    // amount set_frame_bytes reports.
    size_t       bytes = size_t{frame_height} * from.bitmap->bytes_per_row;
    for (auto _ : state) {
        std::memcpy(bitmap_first_row(to.bitmap), bitmap_first_row(from.bitmap), bytes);
        benchmark::ClobberMemory();
    }
    set_frame_bytes(state, from.bitmap);
}
BENCHMARK(BM_MemcpyFullFrame)->Arg(1)->Arg(2);
