// A small artwork collection for the 2D drawing tests, laid out byte by byte
// from the stored formats (big-endian) and loaded through the real tag
// system as a local tag. Its palette is palette_color; its sequences:
//   0 "sprite": one 12 × 8 frame with registration point (3, 6);
//   1 "frame": the nine pieces of a frame (interior 5 × 5, corners 6 × 6,
//     top and bottom edges 5 × 4, left and right edges 4 × 5), each piece
//     one colour index: 10 + frame;
//   2 "partial": the interior and the four corners only;
//   3 "hollow": a 0 × 1 interior and a top-left corner.
// Every piece has index 0 nowhere, the sprite has an index-0 border.
#pragma once

#include "render/drawing_primitives.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"
#include "shapes/shapes.h"
#include "support/game_modules.h"
#include "tags/local_tags.h"
#include "tags/tag_test_fixture.h"

#include <string>
#include <vector>

namespace drawing_tests {

using tag_tests::big_endian_16;
using tag_tests::big_endian_32;
using tag_tests::padded;

constexpr tag test_collection_tag = 'tcol';

enum : int16_t
{
    sprite_sequence = 0,
    frame_sequence = 1,
    partial_frame_sequence = 2,
    hollow_frame_sequence = 3
};

inline rgb_color palette_color(uint32_t index)
{
    return {static_cast<uint16_t>(((index * 37) & 255) * 257),
            static_cast<uint16_t>(((index * 91 + 64) & 255) * 257),
            static_cast<uint16_t>((255 - index) * 257), 0};
}

// Pads to a multiple of four: every record of a data block starts on one.
inline void align_to_four(std::string& bytes)
{
    bytes.resize((bytes.size() + 3) & ~size_t{3}, '\0');
}

struct fixture_bitmap
{
    int16_t              width, height;
    std::vector<uint8_t> pixels; // rows of width bytes
};

// A plain 8-bit stored bitmap: 18 converted header bytes, the run-time rest
// and the row slots as zeros, then the pixels.
inline std::string stored_bitmap(const fixture_bitmap& bitmap)
{
    std::string bytes = big_endian_16(static_cast<uint16_t>(bitmap.width)) +
                        big_endian_16(static_cast<uint16_t>(bitmap.height)) +
                        big_endian_16(static_cast<uint16_t>(bitmap.width)) + // bytes per row
                        big_endian_16(0) +                                   // flags
                        big_endian_16(8) +                                   // bit depth
                        big_endian_16(0) + big_endian_16(0) +                // log2 sides
                        big_endian_16(0) +                                   // log2 bytes per pixel
                        big_endian_16(pixel_format_8_index) +
                        std::string(30 + 4 * static_cast<size_t>(bitmap.height), '\0');
    bytes.append(bitmap.pixels.begin(), bitmap.pixels.end());
    return bytes;
}

inline fixture_bitmap solid_bitmap(int16_t width, int16_t height, uint8_t index)
{
    return {width, height, std::vector<uint8_t>(static_cast<size_t>(width * height), index)};
}

// The 12 × 8 sprite: index 0 on its border, 20 + row inside.
inline fixture_bitmap sprite_bitmap()
{
    fixture_bitmap sprite = solid_bitmap(12, 8, 0);
    for (int y = 1; y < 7; y++)
        for (int x = 1; x < 11; x++)
            sprite.pixels[static_cast<size_t>(y * 12 + x)] = static_cast<uint8_t>(20 + y);
    return sprite;
}

struct fixture_instance
{
    int16_t bitmap_index, registration_x, registration_y;
};

inline std::string stored_sequence(const std::vector<int16_t>& frame_instances)
{
    std::string bytes = big_endian_32(0) +       // flags
                        big_endian_32(0x10000) + // scale
                        big_endian_16(1) +       // views
                        big_endian_16(static_cast<uint16_t>(frame_instances.size())) +
                        big_endian_16(1) + big_endian_16(0) + big_endian_16(0) + // ticks, key, loop
                        std::string(6, '\0') +                                   // run time
                        std::string(12, '\xff') +                                // no sounds
                        std::string(28, '\0');
    for (int16_t instance : frame_instances)
        bytes += big_endian_16(0xffff) + std::string(44, '\0') + // no shadow map
                 big_endian_16(static_cast<uint16_t>(instance));
    return bytes;
}

// The '.256' tag: the 320-byte definition, then the data block.
inline std::string test_collection_bytes()
{
    std::vector<fixture_bitmap> bitmaps = {sprite_bitmap()};
    const int16_t               piece_sizes[9][2] = {{5, 5}, {6, 6}, {6, 6}, {6, 6}, {6, 6},
                                                     {5, 4}, {4, 5}, {5, 4}, {4, 5}};
    for (int16_t k = 0; k < 9; k++)
        bitmaps.push_back(
            solid_bitmap(piece_sizes[k][0], piece_sizes[k][1], static_cast<uint8_t>(10 + k)));
    bitmaps.push_back(solid_bitmap(0, 1, 0));
    std::vector<fixture_instance> instances = {{0, 3, 6}};
    for (int16_t k = 0; k < 10; k++)
        instances.push_back({static_cast<int16_t>(1 + k), 0, 0});
    std::vector<std::vector<int16_t>> sequences = {
        {0}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5}, {10, 2}};
    std::vector<std::string> sequence_names = {"sprite", "frame", "partial", "hollow"};

    std::string colors = big_endian_32(256) + std::string(28, '\0');
    for (uint32_t i = 0; i < 256; i++) {
        rgb_color color = palette_color(i);
        colors += big_endian_16(color.red) + big_endian_16(color.green) +
                  big_endian_16(color.blue) + big_endian_16(0);
    }

    // Fixed records first, then the variable ones behind them.
    int32_t     colors_at = 0;
    int32_t     references_at = colors_at + static_cast<int32_t>(colors.size());
    int32_t     instances_at = references_at + 128 * static_cast<int32_t>(bitmaps.size());
    int32_t     sequences_at = instances_at + 64 * static_cast<int32_t>(instances.size());
    int32_t     variable_at = sequences_at + 128 * static_cast<int32_t>(sequences.size());
    std::string variable;
    std::string sequence_references;
    for (size_t n = 0; n < sequences.size(); n++) {
        std::string sequence = stored_sequence(sequences[n]);
        sequence_references += padded(sequence_names[n], 64) +
                               big_endian_32(static_cast<uint32_t>(variable_at + variable.size())) +
                               big_endian_32(static_cast<uint32_t>(sequence.size())) +
                               std::string(56, '\0');
        variable += sequence;
        align_to_four(variable);
    }
    std::string bitmap_references;
    for (size_t n = 0; n < bitmaps.size(); n++) {
        std::string bitmap = stored_bitmap(bitmaps[n]);
        bitmap_references +=
            padded("piece " + std::to_string(n), 64) +
            big_endian_32(static_cast<uint32_t>(variable_at + variable.size())) +
            big_endian_32(static_cast<uint32_t>(bitmap.size())) + std::string(4, '\0') +
            big_endian_16(static_cast<uint16_t>(bitmaps[n].width)) +
            big_endian_16(static_cast<uint16_t>(bitmaps[n].height)) + std::string(48, '\0');
        variable += bitmap;
        align_to_four(variable);
    }
    std::string instance_records;
    for (const fixture_instance& instance : instances)
        instance_records += std::string(12, '\0') + // flags, three values, reserved
                            big_endian_16(static_cast<uint16_t>(instance.registration_x)) +
                            big_endian_16(static_cast<uint16_t>(instance.registration_y)) +
                            std::string(12, '\0') + // bounds (computed), key point
                            big_endian_16(static_cast<uint16_t>(instance.bitmap_index)) +
                            std::string(34, '\0');
    std::string block =
        colors + bitmap_references + instance_records + sequence_references + variable;

    auto section = [](int32_t count, int32_t offset, int32_t size) {
        return big_endian_32(static_cast<uint32_t>(count)) +
               big_endian_32(static_cast<uint32_t>(count ? offset : 0)) +
               big_endian_32(static_cast<uint32_t>(count ? size : 0)) + std::string(4, '\0');
    };
    int32_t     bitmap_count = static_cast<int32_t>(bitmaps.size());
    int32_t     instance_count = static_cast<int32_t>(instances.size());
    int32_t     sequence_count = static_cast<int32_t>(sequences.size());
    std::string definition =
        std::string(8, '\0') + std::string(56, '\0') + // two flag words, reserved
        section(1, colors_at, 2080) + section(0, 0, 0) +
        section(bitmap_count, references_at, 128 * bitmap_count) +
        section(instance_count, instances_at, 64 * instance_count) +
        section(sequence_count, sequences_at, 128 * sequence_count) + section(0, 0, 0) +
        section(0, 0, 0) + section(0, 0, 0) + std::string(56, '\0') + // run time, reserved
        big_endian_32(320) + big_endian_32(static_cast<uint32_t>(block.size())) +
        std::string(64, '\0');
    return definition + block;
}

// The tag file fixture with the artwork library started and begun for a
// map, the test collection written as a local tag.
class CollectionTest : public tag_tests::TagFilesTest
{
  protected:
    void SetUp() override
    {
        start_game_modules();
        TagFilesTest::SetUp();
        clear_definition_groups();
        initialize_shapes();
        initialize_shapes_for_new_map(false);
        std::string bytes = test_collection_bytes();
        int32_t index = create_local_tag_with_id('.256', "test collection", 1, test_collection_tag);
        ASSERT_NE(index, -1);
        ASSERT_TRUE(tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()));
        collection = load_collection(test_collection_tag);
        ASSERT_NE(collection, -1) << get_collected_error_text();
    }

    void TearDown() override
    {
        dispose_shapes_for_map();
        TagFilesTest::TearDown();
    }

    int16_t collection = -1;
};

} // namespace drawing_tests
