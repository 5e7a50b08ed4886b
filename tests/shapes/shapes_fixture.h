// What the artwork library's tests share: the tag file fixture with the
// collection groups begun for a map at the 32-bit pixel format, and a small
// collection laid out byte by byte from its formats, beside its description
// for the collection writer.
#pragma once

#include "base/errors.h"
#include "collection_writer.h"
#include "shapes/collection_references.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"
#include "shapes/shapes.h"
#include "tags/tag_test_fixture.h"

#include <string>
#include <vector>

namespace shapes_tests {

// A byte image filled field by field.
struct fixture_bytes
{
    std::string bytes;

    explicit fixture_bytes(size_t size) : bytes(size, '\0') {}
    void put_16(size_t at, uint16_t value)
    {
        bytes.replace(at, 2, tag_tests::big_endian_16(value));
    }
    void put_32(size_t at, uint32_t value)
    {
        bytes.replace(at, 4, tag_tests::big_endian_32(value));
    }
    void put_text(size_t at, const std::string& text) { bytes.replace(at, text.size(), text); }
};

// The tag data of the small collection, 320 + 3900 bytes. Data block
// offsets (from byte 320): colour table 0, hue change 2080, bitmap
// references 2208, instances 2592, sequence references 3104, shadow map
// 3360, sequence 0 at 3392 (188 bytes), sequence 1 at 3580 (110), bitmaps at
// 3692 (64), 3756 (77) and 3836 (64).
inline std::string hand_written_collection()
{
    fixture_bytes out(4220);
    const size_t  block = 320;
    // Definition.
    out.put_32(4, 0);                                // not a landscape collection
    const uint32_t sections[8][3] = {{1, 0, 2080},   // one colour table
                                     {1, 2080, 128}, // one hue change
                                     {3, 2208, 384}, // three bitmaps
                                     {8, 2592, 512}, // eight instances
                                     {2, 3104, 256}, // two sequences
                                     {1, 3360, 32},  // one shadow map
                                     {0, 0, 0},      // no blend table
                                     {0, 0, 0}};     // no remap table
    for (size_t section = 0; section < 8; section++)
        for (size_t field = 0; field < 3; field++)
            out.put_32(64 + 16 * section + 4 * field, sections[section][field]);
    out.put_32(248, 320);  // data block offset
    out.put_32(252, 3900); // data block size

    // Colour table: three colours.
    out.put_32(block + 0, 3);
    const uint16_t colors[3][3] = {{0x1111, 0x2222, 0x3333}, {0xFFFF, 0, 0}, {0, 0x8000, 0xFFFF}};
    for (size_t color = 0; color < 3; color++)
        for (size_t channel = 0; channel < 3; channel++)
            out.put_16(block + 32 + 8 * color + 2 * channel, colors[color][channel]);

    // Hue change: hues 0 to 0x2000, colour 1, saturation above 0x100, reference
    // hue 0, takes the primary colour.
    size_t hue = block + 2080;
    out.put_16(hue + 64, 0);
    out.put_16(hue + 66, 0x2000);
    out.bytes[hue + 68] = 0x02;
    out.put_16(hue + 100, 0x100);
    out.put_16(hue + 102, 0);
    out.put_16(hue + 104, 1);

    // Bitmap references: name, offset, size, width, height.
    const char*    names[3] = {"plain", "Spans", "alpha"};
    const uint32_t places[3][4] = {{3692, 64, 4, 2}, {3756, 77, 4, 2}, {3836, 64, 2, 2}};
    for (size_t bitmap = 0; bitmap < 3; bitmap++) {
        size_t at = block + 2208 + 128 * bitmap;
        out.put_text(at, names[bitmap]);
        out.put_32(at + 64, places[bitmap][0]);
        out.put_32(at + 68, places[bitmap][1]);
        out.put_16(at + 76, static_cast<uint16_t>(places[bitmap][2]));
        out.put_16(at + 78, static_cast<uint16_t>(places[bitmap][3]));
    }

    // Instances 0 to 4: registration (1, 1), key point (3, 0), bitmap 0;
    // 5 to 7 (the mirrored views' slots): zeros and no bitmap.
    for (size_t instance = 0; instance < 8; instance++) {
        size_t at = block + 2592 + 64 * instance;
        bool   stored = instance < 5;
        out.put_16(at + 12, stored ? 1 : 0);      // registration x
        out.put_16(at + 14, stored ? 1 : 0);      // registration y
        out.put_16(at + 24, stored ? 3 : 0);      // key x
        out.put_16(at + 26, 0);                   // key y
        out.put_16(at + 28, stored ? 0 : 0xFFFF); // bitmap
    }

    // Sequence references.
    out.put_text(block + 3104, "Walking");
    out.put_32(block + 3104 + 64, 3392);
    out.put_32(block + 3104 + 68, 188);
    out.put_text(block + 3232, "still");
    out.put_32(block + 3232 + 64, 3580);
    out.put_32(block + 3232 + 68, 110);

    // Shadow map: a light, registration (1.5, 1), bitmap 2.
    out.put_32(block + 3360, 1);
    out.put_32(block + 3364, 0x18000);
    out.put_32(block + 3368, 0x10000);
    out.put_16(block + 3372, 2);

    // Sequence 0: mirrored views, scale 1.0 (10 world units a pixel), 8
    // views, 2 frames, 3 ticks, key frame 1, loop frame 0, no sounds,
    // radius 2, bottom 1 and top 3 pixels.
    size_t walk = block + 3392;
    out.put_32(walk + 0, 1);
    out.put_32(walk + 4, 0x10000);
    out.put_16(walk + 8, 8);
    out.put_16(walk + 10, 2);
    out.put_16(walk + 12, 3);
    out.put_16(walk + 14, 1);
    out.put_16(walk + 16, 0);
    for (size_t sound = 0; sound < 3; sound++)
        out.put_32(walk + 24 + 4 * sound, 0xFFFFFFFF);
    out.put_32(walk + 40, 0x20000);
    out.put_32(walk + 44, 0x10000);
    out.put_32(walk + 48, 0x30000);
    // Frames of 46 + 16 bytes: frame 0 shadow map 0, frame 1 none; both
    // views 0 to 7 on instances 0 to 7.
    for (size_t frame = 0; frame < 2; frame++) {
        size_t at = walk + 64 + 62 * frame;
        out.put_16(at, frame == 0 ? 0 : 0xFFFF);
        for (size_t view = 0; view < 8; view++)
            out.put_16(at + 46 + 2 * view, static_cast<uint16_t>(view));
    }

    // Sequence 1: no view, one frame without a shadow map.
    size_t still = block + 3580;
    out.put_32(still + 4, 0x10000);
    out.put_16(still + 8, 0);
    out.put_16(still + 10, 1);
    out.put_16(still + 12, 1);
    for (size_t sound = 0; sound < 3; sound++)
        out.put_32(still + 24 + 4 * sound, 0xFFFFFFFF);
    out.put_16(still + 64, 0xFFFF);

    // Bitmap 0: 8-bit plain 4 × 2, 4 bytes a row, two row slots; rows 1 2 0 1
    // and 2 2 2 2.
    size_t plain = block + 3692;
    out.put_16(plain + 0, 4);
    out.put_16(plain + 2, 2);
    out.put_16(plain + 4, 4);
    out.put_16(plain + 8, 8);
    out.put_16(plain + 16, 4);
    out.put_text(plain + 56, std::string("\x01\x02\x00\x01\x02\x02\x02\x02", 8));
    // Bitmap 1: 8-bit run-length 4 × 2: row 0 one span [1, 4) of 1, 2, 3; row
    // 1 one span [0, 2) of 9, 9.
    size_t spans = block + 3756;
    out.put_16(spans + 0, 4);
    out.put_16(spans + 2, 2);
    out.put_16(spans + 6, 4);
    out.put_16(spans + 8, 8);
    out.put_16(spans + 16, 4);
    out.put_text(spans + 56, std::string("\x00\x01\x00\x03\x00\x01\x00\x04\x01\x02\x03", 11));
    out.put_text(spans + 67, std::string("\x00\x01\x00\x02\x00\x00\x00\x02\x09\x09", 10));
    // Bitmap 2: 2 × 2 of 16-bit alpha-and-index pixels (flag 0x8, format 3).
    size_t alpha = block + 3836;
    out.put_16(alpha + 0, 2);
    out.put_16(alpha + 2, 2);
    out.put_16(alpha + 4, 4);
    out.put_16(alpha + 6, 0x8);
    out.put_16(alpha + 8, 16);
    out.put_16(alpha + 14, 1);
    out.put_16(alpha + 16, 3);
    const uint16_t pixels[4] = {0x0F05, 0x0001, 0x0102, 0x0A03};
    for (size_t pixel = 0; pixel < 4; pixel++)
        out.put_16(alpha + 56 + 2 * pixel, pixels[pixel]);
    return out.bytes;
}

// The same collection described for the writer.
inline written_collection described_collection()
{
    written_collection collection;
    collection.flags = 0;
    collection.colors = {{0x1111, 0x2222, 0x3333, 0}, {0xFFFF, 0, 0, 0}, {0, 0x8000, 0xFFFF, 0}};
    collection.hue_changes = {{0, 0x2000, {0x02}, 0x100, 0, 1}};
    collection.bitmaps = {{"plain", 4, 2, 4, 0, false, {1, 2, 0, 1, 2, 2, 2, 2}},
                          {"Spans", 4, 2, 4, 0, true, {0, 1, 2, 3, 9, 9, 0, 0}},
                          {"alpha", 2, 2, 3, 0x8, false, {0x0F05, 0x0001, 0x0102, 0x0A03}}};
    for (int16_t instance = 0; instance < 8; instance++)
        collection.instances.push_back(instance < 5 ? written_instance{0, 1, 1, 3, 0, 0}
                                                    : written_instance{0, 0, 0, 0, 0, -1});
    const std::vector<int16_t> views = {0, 1, 2, 3, 4, 5, 6, 7};
    collection.sequences = {
        {"Walking",
         1,
         0x10000,
         8,
         3,
         1,
         0,
         {-1, -1, -1},
         0,
         0,
         0x20000,
         0x10000,
         0x30000,
         {{0, views}, {-1, views}}},
        {"still", 0, 0x10000, 0, 1, 0, 0, {-1, -1, -1}, 0, 0, 0, 0, 0, {{-1, {}}}}};
    collection.shadow_maps = {{1, 0x18000, 0x10000, 2}};
    return collection;
}

// The tag file fixture with the artwork groups begun for a map.
class ShapesTest : public tag_tests::TagFilesTest
{
  protected:
    void SetUp() override
    {
        TagFilesTest::SetUp();
        clear_definition_groups();
        initialize_shapes();
        set_shapes_screen_format(2);
        initialize_shapes_for_new_map(false);
    }

    void TearDown() override
    {
        dispose_shapes_for_map();
        set_shapes_screen_format(2);
        TagFilesTest::TearDown();
    }

    // A local tag of the group at the version holding the bytes.
    static void add_tag(tag group, tag tag_id, const std::string& bytes, int16_t version)
    {
        int32_t index = create_local_tag_with_id(group, tag_to_string(tag_id), version, tag_id);
        ASSERT_NE(index, -1);
        ASSERT_TRUE(tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()));
    }

    static void add_collection(tag tag_id, const written_collection& collection)
    {
        std::vector<uint8_t> bytes = write_collection(collection);
        add_tag('.256', tag_id, std::string(bytes.begin(), bytes.end()), 4);
    }

    static std::string collected_errors() { return get_collected_error_text(); }
};

} // namespace shapes_tests
