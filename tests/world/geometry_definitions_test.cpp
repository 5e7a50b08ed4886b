// Geometries: the hand-written 'geom' tag decoded through the tag system, the
// sub-record conversions, refusal of corrupt tags, and the transforms a
// placed geometry goes through.
#include "models_fixture.h"

#include "base/geometry.h"
#include "base/world_math.h"

#include <gtest/gtest.h>

namespace model_tests {
namespace {

using GeometryTest = ModelTest;

TEST_F(GeometryTest, TheFixtureDecodesFieldByField)
{
    // Adding the tags only makes them available; the index lookup on the next line loads, swaps
    // and checks the geometry.
    add_model_tags();
    int16_t index = get_geometry_definition_index(geometry_tag);
    ASSERT_NE(index, -1) << get_collected_error_text();
    const geometry_definition* g = get_geometry_definition(index);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->flags, 0x00010002u);
    EXPECT_EQ(g->collection_reference, reference_tag);
    EXPECT_EQ(g->material_count, 1);
    EXPECT_EQ(g->vertex_count, 4);
    EXPECT_EQ(g->surface_count, 2);
    EXPECT_EQ(g->dependency_count, 2);
    EXPECT_EQ(g->anchor.x, 512);
    EXPECT_EQ(g->anchor.z, 0);
    EXPECT_EQ(g->carried, 0x2222);
    EXPECT_EQ(g->surfaces.offset, 88);
    // The sizes add up: the surfaces start at 88, two of 64 bytes end at 216, and two 16-bit
    // dependencies bring the block to 220.
    EXPECT_EQ(g->data_size, 220);
    EXPECT_EQ(g->box_maximum.z, 200);
    EXPECT_EQ(g->raw[0], 100);
    // The reference is stored as a tag, and loading resolves it to an index. A reference that
    // cannot be resolved makes the whole load fail.
    EXPECT_NE(g->collection_reference_index, -1);

    const short_point3d* vertices = get_geometry_blocks(index)->vertices;
    EXPECT_EQ(vertices[2].x, 1024);
    EXPECT_EQ(vertices[2].y, 1024);
    EXPECT_EQ(vertices[2].z, 100);
    const geometry_surface* surfaces = get_geometry_blocks(index)->surfaces;
    EXPECT_EQ(surfaces[0].normal.k, 16384);
    // The plane constant is minus the normal times a point on the surface: 16384 * 100 = 1638400
    // for a level surface at height 100.
    EXPECT_EQ(surfaces[0].plane_constant, -1638400);
    EXPECT_EQ(surfaces[0].drawn_after_start, 0);
    EXPECT_EQ(surfaces[0].carried0[4], 0x1616);
    EXPECT_EQ(surfaces[0].transparency, 0x0100);
    EXPECT_EQ(surfaces[0].corners[1].vertex_index, 3);
    EXPECT_EQ(surfaces[0].corners[2].u, 0x4000);
    EXPECT_EQ(surfaces[0].corners[2].carried, 0x3333);
    EXPECT_EQ(surfaces[0].carried1[4], 0x5204);
    EXPECT_EQ(surfaces[0].raw[1], 0x7F);
    EXPECT_EQ(surfaces[1].normal.k, -16384);
    // Here -1 means that the surface has no list, while surface 0 starts its list at entry 0.
    EXPECT_EQ(surfaces[1].drawn_after_start, -1);
    EXPECT_EQ(get_geometry_blocks(index)->materials[0].sequence, 0);
    EXPECT_EQ(get_geometry_blocks(index)->materials[0].raw1[0], 0x42);
    // Surface 0's list reads 1, -1: it is drawn after surface 1, and the -1 ends the list. A
    // reader runs until that end mark, so a list without one must not get through loading.
    EXPECT_EQ(get_geometry_blocks(index)->dependencies[0], 1);
    EXPECT_EQ(get_geometry_blocks(index)->dependencies[1], -1);
    // The material state is not part of the stored data and starts at -1, meaning no collection
    // yet.
    EXPECT_EQ(get_geometry_blocks(index)->material_states[0].collection_index, -1);
}

TEST_F(GeometryTest, DependencyCountZeroHasNoBlock)
{
    std::string geometry = stored_geometry();
    // Offset 14 is the dependency count in the 128-byte header; offsets written as 128 + something
    // lie in the data block behind it.
    put16(geometry, 14, 0);
    // Surface 0 started its list at entry 0, which would lie past an empty list and get the tag
    // refused, so it has to become -1 as well.
    put16(geometry, 128 + surfaces_at + 12, 0xFFFF); // nothing to be drawn after
    add_model_tags(geometry);
    int16_t index = get_geometry_definition_index(geometry_tag);
    ASSERT_NE(index, -1);
    // An empty block is given as null, not as a pointer to the end of the data, so callers can
    // test for it.
    EXPECT_EQ(get_geometry_blocks(index)->dependencies, nullptr);
}

TEST_F(GeometryTest, SwapProgramsMatchTheirRecords)
{
    // A swap program that covers more or fewer bytes than its record would swap the wrong fields
    // from that point on. This catches a field added to one and not to the other.
    for (const byte_swap_definition* definition :
         {&geometry_definition_byte_swap, &geometry_surface_byte_swap, &geometry_material_byte_swap,
          &geometry_vertex_byte_swap, &geometry_dependency_byte_swap})
        EXPECT_EQ(byte_swap_program_size(definition->codes), definition->size) << definition->name;
}

TEST_F(GeometryTest, TheCollectionReferenceIsListed)
{
    add_model_tags();
    auto* g = static_cast<geometry_definition*>(
        get_definition(&geometry_definition_group, get_geometry_definition_index(geometry_tag)));
    // A lambda passed as a plain function pointer cannot capture locals, so the results go through
    // static variables.
    static tag      reported_group, reported_tag;
    static int16_t* reported_index;
    list_geometry_dependencies(g, [](tag group, tag tag_id, int16_t* index, int32_t) {
        reported_group = group, reported_tag = tag_id, reported_index = index;
    });
    EXPECT_EQ(reported_group, 'core');
    EXPECT_EQ(reported_tag, reference_tag);
    // The callback gets the address of the index field inside the definition, not a copy, so it
    // can store the resolved index there.
    EXPECT_EQ(reported_index, &g->collection_reference_index);
}

// Each case overwrites a single value in an otherwise valid tag and names the error text and kind
// expected from it.
struct corrupt_geometry_case
{
    const char* name;
    size_t      at; // from the start of the tag
    uint32_t    value;
    // True writes 16 bits at the offset, false writes 32. The wrong width would also change the
    // neighbouring field.
    bool        word;
    int16_t     kind;
    const char* message;
};

TEST_F(GeometryTest, CorruptTagsAreRefused)
{
    // The second surface, 64 bytes after the first. Corrupting this one shows that the checks go
    // on past the first record.
    const size_t surface1 = 128 + surfaces_at + 64;
    // Most values are just outside their range or plainly beyond it. 0xFFFF is read as a vertex
    // count of -1, a drawn-after start of 2 is the first entry past a list of two, and writing 1
    // over the second dependency removes the end mark.
    const corrupt_geometry_case cases[] = {
        {"data block past the tag", 80, 4000, false, error_file_read,
         "couldn't read data from geometry tgeo."},
        {"surfaces past the data", 52, 200, false, error_data_corrupted, "surfaces outside"},
        {"negative vertex count", 10, 0xFFFF, true, error_data_corrupted, "vertices outside"},
        {"corner naming vertex 9 of 4", surface1 + 28 + 4, 9, true, error_data_corrupted,
         "a corner names no vertex"},
        {"material 3 of 1", surface1 + 26, 3, true, error_data_corrupted,
         "a surface names no material"},
        {"drawn-after list without -1", 128 + dependencies_at + 2, 1, true, error_data_corrupted,
         "drawn-after list is broken"},
        {"drawn-after start past the list", surface1 + 12, 2, true, error_data_corrupted,
         "drawn-after list is broken"},
        {"sequence 9 of 3", 128 + materials_at + 32, 9, true, error_data_corrupted,
         "a material names no sequence"},
        {"missing collection reference", 4, 'none', false, error_unknown,
         "unable to get collection reference 'none' for geometry tgeo."},
    };
    for (const corrupt_geometry_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string geometry = stored_geometry();
        if (c.word)
            put16(geometry, c.at, static_cast<uint16_t>(c.value));
        else
            put32(geometry, c.at, c.value);
        // Models and errors are reset before the new tag is added, so neither a result nor a
        // message from the previous case can satisfy the checks.
        dispose_models();
        initialize_models_for_new_map();
        clear_error();
        add_model_tags(geometry);
        EXPECT_EQ(get_geometry_definition_index(geometry_tag), -1);
        EXPECT_NE(std::string(get_collected_error_text()).find(c.message), std::string::npos)
            << get_collected_error_text();
        EXPECT_EQ(get_pending_error_kind(), c.kind);
    }
}

TEST_F(GeometryTest, VersionTwoIsRefused)
{
    // The tag bytes are the valid fixture and only the version differs, so the refusal comes from
    // the version alone.
    add_model_tags(stored_geometry(), stored_model(), 2);
    EXPECT_EQ(get_geometry_definition_index(geometry_tag), -1);
    EXPECT_EQ(get_pending_error_kind(), error_version_mismatch);
}

// ---- Transforms ----

TEST(GeometryTransform, UprightUnscaledIsTheIdentity)
{
    // These tests use no fixture, so each one sets up the world math itself.
    initialize_world_math();
    const vector3d forward = {16384, 0, 0}, up = {0, 0, 16384};
    // In scales and matrix entries 512 stands for one, while direction vectors use 16384.
    const int16_t  scale[3] = {512, 512, 512};
    int16_t        transform[9], inverse[9];
    ASSERT_TRUE(build_geometry_transform(&forward, &up, scale, transform, inverse));
    const int16_t identity[9] = {512, 0, 0, 0, 512, 0, 0, 0, 512};
    for (int32_t i = 0; i < 9; i++) {
        EXPECT_EQ(transform[i], identity[i]) << i;
        EXPECT_EQ(inverse[i], identity[i]) << i;
    }
    const world_point3d position = {10000, 20000, 300};
    const short_point3d anchor = {512, 512, 0};
    const world_point3d point = {700, 100, 50};
    world_point3d       world, back;
    // The anchor is taken off first, then the matrix is applied and the position added: 700 - 512
    // + 10000 = 10188, 100 - 512 + 20000 = 19588, and 50 - 0 + 300 = 350.
    geometry_point_to_world(&position, &anchor, &point, transform, &world);
    EXPECT_EQ(world.x, 10188);
    EXPECT_EQ(world.y, 19588);
    EXPECT_EQ(world.z, 350);
    world_point_to_geometry(&position, &anchor, &world, inverse, &back);
    EXPECT_EQ(back.x, point.x);
    EXPECT_EQ(back.y, point.y);
    EXPECT_EQ(back.z, point.z);
}

TEST(GeometryTransform, AQuarterTurnMovesXOntoMinusY)
{
    initialize_world_math();
    const vector3d forward = {0, 16384, 0}, up = {0, 0, 16384};
    const int16_t  scale[3] = {512, 512, 512};
    int16_t        transform[9], inverse[9];
    build_geometry_transform(&forward, &up, scale, transform, inverse);
    const int16_t rows[9] = {0, -512, 0, 512, 0, 0, 0, 0, 512};
    for (int32_t i = 0; i < 9; i++)
        EXPECT_EQ(transform[i], rows[i]) << i;
    const world_point3d offset = {100, 0, 0};
    world_point3d       out;
    // The vector is multiplied as a row from the left: y is 100 * -512 / 512 = -100, using the
    // second entry of the first row. Treating it as a column would turn the other way and give
    // +100.
    transform_geometry_vector(&offset, transform, &out);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, -100);
    EXPECT_EQ(out.z, 0);
}

TEST(GeometryTransform, ScaledModelsRoundTripWithinTwoUnits)
{
    initialize_world_math();
    const short_point3d anchor = {512, 512, 0};
    const world_point3d position = {8192, 8192, 64};
    // Half, full and double size, different on each axis, so an inverse that swaps axes or forgets
    // a scale does not come back to the starting point.
    const int16_t       scales[][3] = {{256, 512, 1024}, {1024, 256, 512}, {512, 512, 256}};
    const angle         yaws[] = {0x8000, 0xC000, 0x0000}; // turned 1/4, 1/2, 3/4
    for (const auto& scale : scales)
        for (angle yaw : yaws) {
            rotation_matrix rotation;
            build_rotation_matrix(&rotation, yaw, 0xC000);
            // The forward and up vectors are the first and third columns of the rotation, not its
            // rows. Taking rows would give the opposite turn.
            const vector3d forward = {rotation.rows[0][0], rotation.rows[1][0], rotation.rows[2][0]};
            const vector3d up = {rotation.rows[0][2], rotation.rows[1][2], rotation.rows[2][2]};
            int16_t        transform[9], inverse[9];
            ASSERT_TRUE(build_geometry_transform(&forward, &up, scale, transform, inverse));
            for (const world_point3d world : {world_point3d{8000, 8500, 100},
                                              world_point3d{8700, 7900, 0},
                                              world_point3d{8192, 8192, 300}}) {
                world_point3d local, back;
                world_point_to_geometry(&position, &anchor, &world, inverse, &local);
                geometry_point_to_world(&position, &anchor, &local, transform, &back);
                // Both directions work in whole units and round, so the way there and back may
                // miss by up to 2 without being wrong.
                EXPECT_NEAR(back.x, world.x, 2) << scale[0] << " " << yaw;
                EXPECT_NEAR(back.y, world.y, 2) << scale[0] << " " << yaw;
                EXPECT_NEAR(back.z, world.z, 2) << scale[0] << " " << yaw;
            }
        }
}

TEST(GeometryTransform, AFlattenedAxisHasNoInverse)
{
    initialize_world_math();
    const vector3d forward = {16384, 0, 0}, up = {0, 0, 16384};
    // A scale of 0 removes an axis completely. A scale of 1 is 1/512, whose inverse entry would be
    // 512 * 512 = 262144, far more than an int16_t can hold, so it is refused in the same way.
    for (const auto& scale : {std::array<int16_t, 3>{512, 0, 512},
                              std::array<int16_t, 3>{1, 1, 1}}) {
        int16_t transform[9], inverse[9];
        EXPECT_FALSE(build_geometry_transform(&forward, &up, scale.data(), transform, inverse));
        // The failure is also recorded in the inverse matrix, so code that holds only the matrix
        // can recognise it without the return value.
        EXPECT_TRUE(is_geometry_transform_singular(inverse));
    }
}

} // namespace
} // namespace model_tests
