// What the tests of geometries and models share: the world fixture with the
// model groups begun, and hand-written 'geom' and 'mode' tags (never made by
// the code under test).
//
// The geometry 'tgeo' is a square panel of 1024 × 1024 at height 100 whose
// upper-left triangle (y above x) is two back-to-back surfaces, the top one
// facing up listed first; its anchor is the square's centre on the floor.
// The model 'tmod' places it over 2 × 2 cells and shapes the ground at two
// corners.
#pragma once

#include "mesh_fixture.h"
#include "objects_fixture.h"

#include "shapes/collection_references.h"
#include "world/geometry_definitions.h"
#include "world/models.h"

#include <string>

namespace model_tests {

using mesh_tests::put16;
using mesh_tests::put32;
using tag_tests::big_endian_16;
using tag_tests::big_endian_32;

constexpr tag geometry_tag = 'tgeo', model_tag = 'tmod', reference_tag = 'tcor';

// The geometry's data block, at tag offset 128.
constexpr size_t materials_at = 0, vertices_at = 64, surfaces_at = 88, dependencies_at = 216;
constexpr size_t geometry_data_size = 220;

inline std::string stored_surface(int16_t flags, int16_t normal_z, int32_t constant,
                                  int16_t drawn_after, int16_t v0, int16_t v1, int16_t v2)
{
    std::string s = big_endian_16(static_cast<uint16_t>(flags)) +      // flags
                    big_endian_16(0) + big_endian_16(0) +               // normal x, y
                    big_endian_16(static_cast<uint16_t>(normal_z)) +    // normal z
                    big_endian_32(static_cast<uint32_t>(constant)) +    // plane constant
                    big_endian_16(static_cast<uint16_t>(drawn_after)) + // drawn-after start
                    big_endian_16(0x0E0E) + big_endian_16(0x1010) + big_endian_16(0x1212) +
                    big_endian_16(0x1414) + big_endian_16(0x1616) +     // carried
                    big_endian_16(0x0100) +                             // transparency
                    big_endian_16(0);                                   // material
    const int16_t corners[3] = {v0, v1, v2};
    for (int16_t n = 0; n < 3; n++)                                     // v, u, vertex, carried
        s += big_endian_16(static_cast<uint16_t>(0x1000 * n)) +
             big_endian_16(static_cast<uint16_t>(0x2000 * n)) +
             big_endian_16(static_cast<uint16_t>(corners[n])) + big_endian_16(0x3333);
    for (int16_t n = 0; n < 5; n++)
        s += big_endian_16(static_cast<uint16_t>(0x5200 + n));          // carried
    return s + "\x7E\x7F";                                              // raw
}

inline std::string stored_geometry()
{
    std::string g(128, '\0');
    put32(g, 0, 0x00010002);                 // flags
    put32(g, 4, reference_tag);              // collection reference
    put16(g, 8, 1);                          // materials
    put16(g, 10, 4);                         // vertices
    put16(g, 12, 2);                         // surfaces
    put16(g, 14, 2);                         // dependency entries
    put16(g, 16, 512), put16(g, 18, 512), put16(g, 20, 0); // anchor
    put16(g, 22, 0x2222);                    // carried
    put32(g, 28, materials_at), put32(g, 32, 64);
    put32(g, 40, vertices_at), put32(g, 44, 24);
    put32(g, 52, surfaces_at), put32(g, 56, 128);
    put32(g, 64, dependencies_at), put32(g, 68, 4);
    put32(g, 76, 128);                       // data block: offset, size
    put32(g, 80, geometry_data_size);
    put16(g, 88, 0), put16(g, 90, 0), put16(g, 92, 0);        // box minimum
    put16(g, 94, 1024), put16(g, 96, 1024), put16(g, 98, 200); // box maximum
    for (size_t at = 100; at < 126; at++)
        g[at] = static_cast<char>(at);       // raw
    // Material 0: raw bytes around sequence 0 of the test artwork.
    std::string data = std::string(32, '\x41') + big_endian_16(0) + std::string(30, '\x42');
    const int16_t corners[4][2] = {{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}};
    for (const auto& corner : corners)       // vertices at height 100
        data += big_endian_16(static_cast<uint16_t>(corner[0])) +
                big_endian_16(static_cast<uint16_t>(corner[1])) + big_endian_16(100);
    data += stored_surface(0, 16384, -100 * 16384, 0, 0, 3, 2);   // top, drawn after the list
    data += stored_surface(0, -16384, 100 * 16384, -1, 0, 2, 3);  // bottom
    data += big_endian_16(1) + big_endian_16(0xFFFF);             // surface 1, end
    return g + data;
}

// The model's data block, at tag offset 64.
constexpr size_t vertex_flags_at = 0, permutations_at = 16, cells_at = 144;
constexpr size_t model_data_size = 176;

inline std::string stored_model(int16_t vertex_flag_count = 4, int16_t permutation_count = 2)
{
    std::string m(64, '\0');
    put32(m, 0, 0x0000ABCD);                 // flags
    put32(m, 4, geometry_tag);               // geometry
    put16(m, 10, static_cast<uint16_t>(vertex_flag_count));
    put16(m, 12, static_cast<uint16_t>(permutation_count));
    put16(m, 14, 4);                         // model cells
    put32(m, 16, vertex_flags_at), put32(m, 20, 16);
    put32(m, 28, permutations_at), put32(m, 32, 128);
    put32(m, 40, cells_at), put32(m, 44, 32);
    put32(m, 52, 64), put32(m, 56, model_data_size); // data block
    // Vertices 0 and 2 shape the ground.
    std::string data = big_endian_32(1) + big_endian_32(0) + big_endian_32(1) + big_endian_32(2);
    for (int16_t value : {0, 7})             // value, view bytes, run time
        data += big_endian_16(static_cast<uint16_t>(value)) + std::string(58, '\x03') +
                big_endian_16(0x7777) + big_endian_16(0x7777);
    // Cells: (0, 0) terrain 14, (1, 0) no ground, (0, 1) terrain 15, (1, 1)
    // unchanged.
    const uint8_t flags[4] = {0x2, 0x1, 0x4, 0x0};
    for (int16_t n = 0; n < 4; n++)
        data += big_endian_16(static_cast<uint16_t>(n % 2)) +
                big_endian_16(static_cast<uint16_t>(n / 2)) + std::string(1, char(flags[n])) +
                "\x09\x09\x09";
    return m + data;
}

class ModelTest : public object_tests::WorldTest
{
  protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        initialize_models();
        initialize_models_for_new_map();
    }

    void TearDown() override
    {
        dispose_models();
        WorldTest::TearDown();
    }

    static void add_bytes(tag group, tag tag_id, const std::string& bytes, int16_t version)
    {
        add_tag(group, tag_id, bytes.data(), bytes.size(), version);
    }

    // The artwork, its reference, and the geometry and model given.
    static void add_model_tags(const std::string& geometry = stored_geometry(),
                               const std::string& model = stored_model(),
                               int16_t geometry_version = 1, int16_t model_version = 4)
    {
        std::vector<uint8_t> artwork_bytes = write_collection(object_tests::test_artwork());
        add_tag('.256', object_tests::artwork, artwork_bytes.data(), artwork_bytes.size(), 4);
        std::vector<uint8_t> reference = write_collection_reference(
            object_tests::artwork, std::vector<std::array<rgb_color, 8>>(2), 0, {0, 0, 0, 0});
        add_tag('core', reference_tag, reference.data(), reference.size(), 1);
        add_bytes('geom', geometry_tag, geometry, geometry_version);
        add_bytes('mode', model_tag, model, model_version);
    }

    static int16_t load_model_definition()
    {
        return resolve_definition_index(&model_definition_group, model_tag);
    }

    // The test model placed at a grid corner, upright in the geometry's own
    // orientation unless turned.
    static int16_t place_model(int16_t definition, world_point3d position, angle yaw = 0x4000,
                               angle pitch = 0xC000)
    {
        model_request request = {definition, 1, position, yaw, pitch, -1};
        return new_model(&request);
    }

    mesh_cell* cell(int32_t x, int32_t y) { return &cells[size_t(x + y * object_tests::cells_per_side)]; }
};

} // namespace model_tests
