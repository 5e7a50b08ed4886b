// The artwork library's costs at a map load and in the tick: linking a
// landscape collection of 8 tiles (16 bitmaps of 256 × 256) and a sprite
// collection of 200 run-length frames (checks, conversion, preparation and a
// transparency scan of every row), set beside reading the same bytes with
// read; building a full 32-bit shading table and a five-level one; and
// point_under_media over a million random texels. The collections are made
// by the collection writer of vosk2-mkdata.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "collection_writer.h"
#include "shapes/bitmaps.h"
#include "shapes/collections.h"
#include "shapes/media_coverage.h"
#include "shapes/table_builders.h"

namespace {

// Entry i gets i * 257 in the first channel, which stretches 0..255 over the full 0..65535, and
// its complement in the second. The third multiplies by 97 modulo 256; as 97 is odd, it takes
// every level once in scattered order. Entry 3 is {771, 64764, 8995}, since 291 % 256 = 35.
std::vector<rgb_color> palette()
{
    std::vector<rgb_color> colors(256);
    for (size_t index = 0; index < colors.size(); index++)
        colors[index] = {static_cast<uint16_t>(index * 257),
                         static_cast<uint16_t>(65535 - index * 257),
                         static_cast<uint16_t>((index * 97 % 256) * 257), 0};
    return colors;
}

// Pixel values run from 1 to 255 and are never 0, so the search for a clear pixel in link_copy
// finds none and has to go through every row of all 16 bitmaps, its longest course.
std::vector<uint8_t> landscape_collection()
{
    written_collection collection;
    collection.flags = 0x100;
    collection.colors = palette();
    for (uint32_t bitmap = 0; bitmap < 16; bitmap++) {
        std::vector<uint32_t> pixels(65536);
        for (size_t texel = 0; texel < pixels.size(); texel++)
            pixels[texel] = static_cast<uint32_t>((texel * 31 + bitmap) % 255 + 1);
        collection.bitmaps.push_back({"tile", 256, 256, 4, 0, false, pixels});
    }
    collection.blend_table = make_blend_table(collection.colors);
    return write_collection(collection);
}

// 200 frames of 64 × 96 sprites: a ring of pixels round a clear middle.
std::vector<uint8_t> sprite_collection()
{
    written_collection collection;
    collection.colors = palette();
    written_sequence walk = {"walk", 1, 0x1999, 8, 2, 0, 0, {-1, -1, -1}, 0, 0, 0, 0, 0, {}};
    for (int16_t frame = 0; frame < 25; frame++) {
        walk.frames.push_back({-1, {}});
        for (int16_t view = 0; view < 8; view++) {
            // Taken before the push below, so it is the number the new bitmap will get. One
            // instance is pushed per bitmap, so the same number also fits the instance list, as
            // the frame's use of it requires.
            int16_t               index = static_cast<int16_t>(collection.bitmaps.size());
            std::vector<uint32_t> pixels(64 * 96);
            for (int32_t y = 0; y < 96; y++)
                for (int32_t x = 0; x < 64; x++) {
                    // Offsets from the middle (32, 48), compared as squares: the ring lies between
                    // radius 10 and 30 and so stays clear of the edges. At (52, 48) the distance
                    // is 400 and the pixel is coloured; at the middle it is 0 and stays clear. The
                    // view plays no part, so a frame's eight bitmaps have equal pixels.
                    int32_t dx = x - 32, dy = y - 48;
                    int32_t distance = dx * dx + dy * dy;
                    pixels[static_cast<size_t>(y * 64 + x)] =
                        distance < 900 && distance > 100
                            ? static_cast<uint32_t>((x + frame) % 200 + 1)
                            : 0;
                }
            collection.bitmaps.push_back({"frame", 64, 96, 4, 0, true, pixels});
            collection.instances.push_back({0, 32, 90, 40, 10, index});
            walk.frames.back().instances.push_back(index);
        }
    }
    // The sequence is copied here, so its frames have to be complete by now.
    collection.sequences = {walk};
    return write_collection(collection);
}

// Links a copy of the written collection and scans every plain row for a
// clear pixel, as the first use of each bitmap does.
void link_copy(const std::vector<uint8_t>& written, uint8_t* block)
{
    // Swapping and linking work on this copy and on block, never on written, so each iteration
    // starts from the same unconverted bytes. The copying is therefore part of the measured time.
    collection_definition definition;
    std::memcpy(&definition, written.data(), sizeof definition);
    // The section offsets and counts are readable only after this swap, so it comes before the
    // linking.
    byte_swap_data("collection definition", &definition, sizeof definition, 1,
                   collection_definition_definition.codes);
    int32_t size = static_cast<int32_t>(written.size() - sizeof definition);
    std::memcpy(block, written.data() + sizeof definition, static_cast<size_t>(size));
    if (!link_collection_data(&definition, block, size, "bench"))
        std::abort();
    const collection_section* bitmaps = &definition.sections[collection_section_bitmaps];
    for (int32_t index = 0; index < bitmaps->count; index++) {
        // The section is an array of references, whose offsets count from the start of the block
        // and not from the section.
        const auto* reference =
            reinterpret_cast<const bitmap_reference*>(block + bitmaps->offset) + index;
        const auto* bitmap = reinterpret_cast<const bitmap_data*>(block + reference->offset);
        if (bitmap->flags & bitmap_flag_run_length)
            continue;
        // The first row with a zero byte settles the question, so the rest of that bitmap is left
        // unread. The search covers width bytes, one per pixel.
        for (int32_t row = 0; row < bitmap->height; row++)
            if (std::memchr(bitmap_row_address(bitmap, row), 0, static_cast<size_t>(bitmap->width)))
                break;
    }
}

void link_collection(benchmark::State& state, const std::vector<uint8_t>& written)
{
    // Allocated once, outside the timed loop. It is larger than link_copy needs by the size of the
    // definition, which is not copied into it.
    auto* block = static_cast<uint8_t*>(allocate_block(static_cast<int64_t>(written.size())));
    for (auto _ : state)
        link_copy(written, block);
    free_block(block);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written.size()));
}

void read_collection(benchmark::State& state, const std::vector<uint8_t>& written)
{
    // A writable array, because mkstemp puts the real name in place of the X's; unlink needs that
    // name later.
    char path[] = "/tmp/vosk2-bench-XXXXXX";
    int  file = mkstemp(path);
    if (file < 0 ||
        write(file, written.data(), written.size()) != static_cast<ssize_t>(written.size()))
        std::abort();
    std::vector<uint8_t> buffer(written.size());
    for (auto _ : state) {
        // Reading at offset 0 each time spares a seek between iterations. A short read aborts, as
        // it would make the byte rate wrong.
        if (pread(file, buffer.data(), buffer.size(), 0) != static_cast<ssize_t>(buffer.size()))
            std::abort();
        benchmark::DoNotOptimize(buffer.data());
    }
    close(file);
    unlink(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written.size()));
}

void BM_LinkLandscapeCollection(benchmark::State& state)
{
    // Static, because the library may call this function several times while it settles the
    // iteration count; the collection is written only once.
    static const std::vector<uint8_t> written = landscape_collection();
    link_collection(state, written);
}
BENCHMARK(BM_LinkLandscapeCollection)->Unit(benchmark::kMillisecond);

void BM_ReadLandscapeCollection(benchmark::State& state)
{
    static const std::vector<uint8_t> written = landscape_collection();
    read_collection(state, written);
}
BENCHMARK(BM_ReadLandscapeCollection)->Unit(benchmark::kMillisecond);

void BM_LinkSpriteCollection(benchmark::State& state)
{
    static const std::vector<uint8_t> written = sprite_collection();
    link_collection(state, written);
}
BENCHMARK(BM_LinkSpriteCollection)->Unit(benchmark::kMillisecond);

void BM_ReadSpriteCollection(benchmark::State& state)
{
    static const std::vector<uint8_t> written = sprite_collection();
    read_collection(state, written);
}
BENCHMARK(BM_ReadSpriteCollection)->Unit(benchmark::kMillisecond);

void BM_FullShadingTable32(benchmark::State& state)
{
    static color_table     table;
    std::vector<rgb_color> colors = palette();
    table.count = 256;
    // The size is that of the destination array, so the palette must hold at least as many entries
    // as table.colors.
    std::memcpy(table.colors, colors.data(), sizeof table.colors);
    std::vector<uint32_t> out(256 * 256);
    const rgb_color       dark = {0, 0, 0x2000, 0}, bright = {0xFFFF, 0xFFFF, 0xE000, 0};
    for (auto _ : state) {
        build_color_table(32, 2, 256, &table, out.data(), 200, &dark, 0xA000, 96, &bright);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_FullShadingTable32)->Unit(benchmark::kMicrosecond);

void BM_FiveLevelShadingTable32(benchmark::State& state)
{
    static color_table     table;
    std::vector<rgb_color> colors = palette();
    table.count = 256;
    std::memcpy(table.colors, colors.data(), sizeof table.colors);
    std::vector<uint32_t> out(5 * 256);
    const rgb_color       tint = {0x8000, 0x4000, 0x2000, 0};
    for (auto _ : state) {
        // Each level fills its own 256 entries: level 4 starts at 1024 and ends at 1280, the size
        // of out. The 16 * level argument runs 0, 16, 32, 48, 64.
        for (int level = 0; level < 5; level++)
            build_tinted_color_table(32, 2, 1, &table, out.data() + 256 * level, 0, 16 * level,
                                     &tint, 32, &tint);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_FiveLevelShadingTable32)->Unit(benchmark::kMicrosecond);

// A 128 × 128-cell map whose texel rows hold eight pools each.
void BM_PointUnderMedia(benchmark::State& state)
{
    const int16_t         cells = 128;
    const int32_t         texels = cells * 8;
    std::vector<uint16_t> region;
    for (int32_t row = 0; row < texels; row++) {
        for (int32_t pool = 0; pool < 8; pool++) {
            // Each pool adds a start and an end. Starts lie 0..39 and ends 60..89 into a 128-texel
            // stretch, so the pairs rise along the row and never overlap. Row 35, pool 2 gives 291
            // and 321.
            region.push_back(static_cast<uint16_t>(pool * 128 + (row % 40)));
            region.push_back(static_cast<uint16_t>(pool * 128 + 60 + (row % 30)));
        }
        // Closes the row with 1024, one past its last texel and so above every pair; a row takes
        // 17 values.
        region.push_back(static_cast<uint16_t>(texels));
    }
    if (!build_media_coverage(region.data(), static_cast<int32_t>(region.size()), true, cells,
                              cells, -1))
        std::abort();
    std::vector<uint32_t> points(1 << 20);
    // One coordinate in each half of the word, drawn before the timing starts. The mask with 1023
    // below brings both into the map's 1024 texels: 0x0C050403 becomes (3, 5).
    for (uint32_t& point : points)
        point = uint32_t{local_random()} << 16 | local_random();
    for (auto _ : state) {
        int32_t covered = 0;
        for (uint32_t point : points)
            covered += point_under_media(static_cast<int32_t>(point & 1023),
                                         static_cast<int32_t>((point >> 16) & 1023));
        // The sum is handed over so that the compiler cannot drop the lookups.
        benchmark::DoNotOptimize(covered);
    }
    dispose_media_coverage();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * points.size()));
}
BENCHMARK(BM_PointUnderMedia)->Unit(benchmark::kMillisecond);

} // namespace
