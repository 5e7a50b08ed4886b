// Fuzz target: one input is a collection as it lies in its tag: the 320-byte
// definition, then the data block (whatever the definition says of its
// place). The block is checked, converted and prepared; when it links, every
// bitmap is walked row by row and unpacked, and every sequence looked up.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/memory_blocks.h"
#include "shapes/bitmaps.h"
#include "shapes/collections.h"

// Reads every row of a prepared bitmap the way the drawing code does.
static void walk_bitmap(const bitmap_data* bitmap)
{
    static uint16_t unpacked[64 * 64];
    unpack_bitmap_pixels(nullptr, bitmap, unpacked, 64, 64, 128, 1);
    if (bitmap->flags & bitmap_flag_run_length)
        return;
    uint32_t sum = 0;
    for (int32_t row = 0; row < bitmap->height; row++) {
        const uint8_t* pixels = bitmap_row_address(bitmap, row);
        for (int32_t byte = 0; byte < (bitmap->width << bitmap->log2_bytes_per_pixel); byte++)
            sum += pixels[byte];
    }
    if (sum == 0xFFFFFFFF)
        std::abort(); // keeps the reads
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(collection_definition) || size > (1 << 24))
        return 0;
    collection_definition definition;
    std::memcpy(&definition, data, sizeof definition);
    byte_swap_data(collection_definition_definition.name, &definition, sizeof definition, 1,
                   collection_definition_definition.codes);
    // The block in a block of its own size, so that a read past it is seen.
    int32_t block_size = static_cast<int32_t>(size - sizeof definition);
    auto*   block = static_cast<uint8_t*>(allocate_block(block_size > 0 ? block_size : 1));
    std::memcpy(block, data + sizeof definition, static_cast<size_t>(block_size));
    if (link_collection_data(&definition, block, block_size, "fuzzed")) {
        const collection_section* bitmaps = &definition.sections[collection_section_bitmaps];
        for (int32_t index = 0; index < bitmaps->count; index++) {
            const auto* reference =
                reinterpret_cast<const bitmap_reference*>(block + bitmaps->offset) + index;
            if (reference->size > 0)
                walk_bitmap(reinterpret_cast<const bitmap_data*>(block + reference->offset));
        }
    }
    free_block(block);
    return 0;
}
