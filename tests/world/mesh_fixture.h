// What the tests of the mesh, its queries, its writer and the markers share:
// the tag file fixture with the groups a map load uses in use, and a 'mesh'
// tag of one block written byte by byte from the format (never by the code
// under test): distinctive cells, a palette and markers of types 5 and 3 with
// user data, a coverage region, LOD words and one connector.
#pragma once

#include "base/world_math.h"
#include "collection_writer.h"
#include "game/players.h"
#include "shapes/shapes.h"
#include "sound/sound_definitions.h"
#include "support/game_modules.h"
#include "support/map_modules.h"
#include "tags/definitions.h"
#include "tags/string_lists.h"
#include "tags/tag_test_fixture.h"
#include "world/markers.h"
#include "world/media.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"

#include <string>
#include <vector>

namespace mesh_tests {

using tag_tests::big_endian_16;
using tag_tests::big_endian_32;

inline void put16(std::string& bytes, size_t at, uint16_t value)
{
    bytes.replace(at, 2, big_endian_16(value));
}

inline void put32(std::string& bytes, size_t at, uint32_t value)
{
    bytes.replace(at, 4, big_endian_32(value));
}

inline uint16_t get16(const std::string& bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                 static_cast<unsigned char>(bytes[at + 1]));
}

// The fixture's layout: one block of 32 × 32 cells.
constexpr size_t cells_at = 0, cells_size = 32 * 32 * 12;
constexpr size_t palette_at = cells_at + cells_size, palette_size = 2 * 32;
constexpr size_t markers_at = palette_at + palette_size, markers_size = 2 * 64;
constexpr size_t map_actions_at = markers_at + markers_size;
constexpr size_t coverage_at = map_actions_at, coverage_size = (256 + 2) * 2;
constexpr size_t lod_at = coverage_at + coverage_size, lod_size = 16 * 16 * 2;
constexpr size_t connectors_at = lod_at + lod_size, connectors_size = 64;
constexpr size_t data_size = connectors_at + connectors_size;

// The flag byte of fixture cell (x, y): media under both triangles on the
// 2 × 2 cells from (10, 10), with the flags derived from them already set
// (0x01 where a 2 × 2 block ending at the cell touches them, 0x04 where all
// four are under media); a reflective cell; no ground in row 0.
inline uint8_t fixture_cell_flags(int32_t x, int32_t y)
{
    uint8_t flags = 0;
    if (x >= 10 && x <= 11 && y >= 10 && y <= 11)
        flags |= 0x18;
    if (x >= 10 && x <= 12 && y >= 10 && y <= 12)
        flags |= 0x01;
    if (x == 11 && y == 11)
        flags |= 0x04;
    if (x == 3 && y == 4)
        flags |= 0x20;
    if (x == 5 && y == 0)
        flags |= 0x40;
    return flags;
}

inline int16_t fixture_cell_height(int32_t x, int32_t y)
{
    return static_cast<int16_t>(x * 16 - y * 8);
}

// The 1024-byte header, field by field.
inline std::string fixture_mesh_header(int16_t version_11_words = 0x0B0B)
{
    std::string h(1024, '\0');
    put32(h, 0, 'land');                   // landscape collection
    put32(h, 4, 'pond');                   // media
    put16(h, 8, 1);                        // width in blocks
    put16(h, 10, 1);                       // height in blocks
    put32(h, 12, cells_at);                // cells
    put32(h, 16, cells_size);
    put32(h, 24, 1024);                    // data block
    put32(h, 28, data_size);
    put32(h, 36, 2);                       // palette: count, offset, size
    put32(h, 40, palette_at);
    put32(h, 44, palette_size);
    put32(h, 52, 2);                       // markers: count, offset, size
    put32(h, 56, markers_at);
    put32(h, 60, markers_size);
    put32(h, 68, 'gras');
    put32(h, 72, 0xFFFFFFFF);              // connector definitions
    put32(h, 76, 0x02800000);              // mesh flags
    put32(h, 80, 0xFFFFFFFF);              // particle system
    put32(h, 84, 2);                       // teams
    put16(h, 88, 200);                     // dark tint amount
    put16(h, 90, 30);                      // light tint amount
    put16(h, 92, 1), put16(h, 94, 2), put16(h, 96, 3);    // dark colour
    put16(h, 100, 4), put16(h, 102, 5), put16(h, 104, 6); // light colour
    put32(h, 108, 0x8000);                 // split point
    put16(h, 112, 3000);                   // ceiling
    h[114] = '\xAB', h[115] = '\xCD';      // raw
    put16(h, 116, 1), put16(h, 118, 2), put16(h, 120, 3), put16(h, 122, 4); // insets
    put32(h, 124, 0xFFFFFFFF);             // ambient sound
    put32(h, 128, 0);                      // map actions: count, offset, size
    put32(h, 132, map_actions_at);
    put32(h, 136, 0);
    put32(h, 140, 'name');                 // map string list
    for (size_t at = 144; at < 156; at += 4)
        put32(h, at, 0xFFFFFFFF);          // end, briefing and overhead pictures
    for (size_t at = 156; at < 192; at += 4)
        put32(h, at, 0x11110000 + static_cast<uint32_t>(at)); // levels, meshes, carried
    put32(h, 192, coverage_at);
    put32(h, 196, coverage_size);
    put32(h, 204, lod_at);
    put32(h, 208, lod_size);
    put16(h, 216, 7), put16(h, 218, 8), put16(h, 220, 9), put16(h, 222, 10); // sprite tint
    put16(h, 224, 100);                    // sprite tint amount
    h[226] = '\x12', h[227] = '\x34';      // raw
    put32(h, 228, 'wind');
    for (size_t at = 232; at < 244; at += 4)
        put32(h, at, 0x22220000 + static_cast<uint32_t>(at));
    put16(h, 244, 0xFFFF), put16(h, 246, 5), put16(h, 248, 6), put16(h, 250, 7);
    put32(h, 252, 'brst');                 // briefing string list
    put32(h, 256, 'narr');                 // briefing narration
    for (size_t at = 260; at < 272; at += 4)
        put32(h, at, 0x33330000 + static_cast<uint32_t>(at));
    put32(h, 272, 0x3F000000);             // 0.5
    put32(h, 276, 0x3FBF1AA0);             // 1.493
    put32(h, 280, 0x3F000000);             // 0.5
    put32(h, 284, 1);                      // connectors: count, offset, size
    put32(h, 288, connectors_at);
    put32(h, 292, connectors_size);
    h.replace(300, 9, "intro.mpg");        // cut scenes: the second is empty
    h.replace(428, 64, std::string(64, 'x')); // the third fills its 64 bytes
    put32(h, 492, 0xFFFFFFFF);             // hints
    for (size_t at = 496; at < 504; at += 2)
        put16(h, at, static_cast<uint16_t>(version_11_words + at));
    put32(h, 504, 0x44444444), put32(h, 508, 0x55555555);
    for (size_t at = 512; at < 994; at++)
        h[at] = static_cast<char>(at * 7);  // raw
    for (size_t at = 1008; at < 1024; at++)
        h[at] = static_cast<char>(at);      // raw
    return h;
}

// The data block, block by block.
inline std::string fixture_mesh_data()
{
    std::string data;
    for (int32_t y = 0; y < 32; y++)
        for (int32_t x = 0; x < 32; x++)
            data += big_endian_16(static_cast<uint16_t>(fixture_cell_height(x, y))) +
                    big_endian_16(static_cast<uint16_t>((x + y) << 8 | (x * 3 & 0xFF))) +
                    big_endian_16(static_cast<uint16_t>(fixture_cell_flags(x, y) << 8 |
                                                        (x % 16) << 4 | y % 16)) +
                    big_endian_16(0) +                                   // run time
                    big_endian_16(static_cast<uint16_t>(100 + x)) +      // media height
                    big_endian_16(0);                                    // run time
    // Palette: a unit entry, then a sound-source entry.
    data += big_endian_16(3) + big_endian_16(0x0102) + big_endian_32('warr') + big_endian_16(1) +
            "\xEE\xEF" + big_endian_32(5) + "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C" +
            std::string(4, '\0');
    data += big_endian_16(5) + big_endian_16(0) + big_endian_32('brok') + big_endian_16(0) +
            std::string(2, '\0') + big_endian_32(0xFFFFFFFF) + std::string(12, '\0') +
            std::string(4, '\0');
    // Markers, by type descending: a sound source whose user data starts with
    // a word, then a unit whose user data stays raw.
    data += big_endian_32(1) + big_endian_16(5) + big_endian_16(0) + big_endian_16(7) +
            big_endian_16(0) + big_endian_32(5000) + big_endian_32(6000) + big_endian_32(700) +
            big_endian_16(1) + big_endian_16(2) + big_endian_16(3) + big_endian_16(4) +
            big_endian_16(0x4000) + big_endian_16(0x0100) + big_endian_16(0x1234) +
            "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD" +
            "\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7" + std::string(4, '\0');
    data += big_endian_32(0x10) + big_endian_16(3) + big_endian_16(0) + big_endian_16(0) +
            big_endian_16(1) + big_endian_32(7000) + big_endian_32(8000) + big_endian_32(900) +
            std::string(8, '\0') + big_endian_16(0x8000) + big_endian_16(0) +
            "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF" +
            std::string(8, '\x5A') + std::string(4, '\0');
    // Coverage: 256 texel rows, row 80 covered from column 80 to 96.
    for (int32_t row = 0; row < 256; row++)
        data += (row == 80 ? big_endian_16(80) + big_endian_16(96) : "") + big_endian_16(256);
    for (int32_t word = 0; word < 256; word++)
        data += big_endian_16(static_cast<uint16_t>(word * 0x0101));
    // One chain of two scenery markers.
    data += big_endian_16(1000) + big_endian_16(1001) + std::string(58, '\0') + big_endian_16(2);
    return data;
}

inline std::string fixture_mesh()
{
    return fixture_mesh_header() + fixture_mesh_data();
}

// A 'medi' tag naming a collection reference and no projectile groups.
inline std::string stored_media(tag collection_reference, tag first_group = NONE_TAG,
                                tag ambient_group = NONE_TAG)
{
    std::string m(256, '\0');
    put32(m, 4, static_cast<uint32_t>(collection_reference));
    for (size_t kind = 0; kind < 16; kind++)
        put32(m, 24 + 4 * kind, static_cast<uint32_t>(kind == 0 ? first_group : NONE_TAG));
    put32(m, 100, static_cast<uint32_t>(ambient_group));
    return m;
}

// A landscape collection for one block: a colour tile of colour 1 and a
// shadow tile of level 100 (both 256 × 256), a blend table and a remap table
// that scorches colour 1 into 2; without_remap leaves the remap table out.
inline std::string landscape_collection(bool without_remap = false)
{
    written_collection collection = {};
    collection.flags = 0x100;
    collection.colors = {{0, 0, 0, 0}, {0x4000, 0x9000, 0x3000, 0}, {0x3000, 0x3000, 0x1000, 0}};
    collection.bitmaps.push_back({"color", 256, 256, 4, 0, false,
                                  std::vector<uint32_t>(256 * 256, 1)});
    collection.bitmaps.push_back({"shadow", 256, 256, 4, 0, false,
                                  std::vector<uint32_t>(256 * 256, 100)});
    collection.blend_table = make_blend_table(collection.colors);
    if (!without_remap) {
        collection.remap_table.resize(256);
        for (size_t i = 0; i < 256; i++)
            collection.remap_table[i] = static_cast<uint8_t>(i == 1 ? 2 : i);
    }
    std::vector<uint8_t> bytes = write_collection(collection);
    return std::string(bytes.begin(), bytes.end());
}

// A plain collection of three colours, and a reference to it.
inline std::string plain_collection()
{
    written_collection collection = {};
    collection.colors = {{0, 0, 0, 0}, {0x2000, 0x5000, 0xA000, 0}, {0xFFFF, 0xFFFF, 0xFFFF, 0}};
    std::vector<uint8_t> bytes = write_collection(collection);
    return std::string(bytes.begin(), bytes.end());
}

inline std::string collection_reference(tag collection)
{
    std::vector<uint8_t> bytes = write_collection_reference(
        collection, std::vector<std::array<rgb_color, 8>>(1), 0, {0, 0, 0, 0});
    return std::string(bytes.begin(), bytes.end());
}

inline int32_t placement_steps = 0;

inline void count_placement_step()
{
    placement_steps++;
}

// The tag fixture with the groups of a map load in use.
class MeshTest : public tag_tests::TagFilesTest
{
  protected:
    void SetUp() override
    {
        start_game_modules();
        TagFilesTest::SetUp();
        register_map_groups();
        initialize_markers(count_placement_step);
        initialize_shapes_for_new_map(false);
        begin_string_definitions();
        begin_sound_definitions();
        begin_definition_group(&media_definition_group);
        initialize_connectors_for_new_map();
        set_team_count_for_testing(2);
    }

    void TearDown() override
    {
        dispose_mesh();
        dispose_connectors_for_map();
        end_definition_group(&media_definition_group);
        dispose_sound_definitions();
        dispose_string_definitions();
        dispose_shapes_for_map();
        set_team_count_for_testing(0);
        clear_error();
        TagFilesTest::TearDown();
    }

    // A local tag of the group holding bytes at a version.
    static int32_t add_tag(tag group, tag tag_id, const std::string& bytes, int16_t version = 1)
    {
        int32_t index = create_local_tag_with_id(group, tag_to_string(tag_id), version, tag_id);
        EXPECT_NE(index, -1);
        EXPECT_TRUE(tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()));
        close_local_tag_file();
        return index;
    }

    // The tags the fixture names, and the mesh itself as 'fixt'.
    static void add_fixture_tags(const std::string& mesh = fixture_mesh(), int16_t version = 11)
    {
        add_tag('.256', 'land', landscape_collection(), 4);
        add_tag('.256', 'pcol', plain_collection(), 4);
        add_tag('core', 'pcor', collection_reference('pcol'));
        add_tag('medi', 'pond', stored_media('pcor'));
        add_tag('stli', 'name', "The Fixture\nA map of tests.\n");
        add_tag('mesh', 'fixt', mesh, version);
    }
};

} // namespace mesh_tests
