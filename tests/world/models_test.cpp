// Models: the hand-written 'mode' tag, placement on the cells of a flat
// in-memory mesh, overlaps, deletion, the collision tests, the lookups and
// markers of type 6.
#include "models_fixture.h"

#include "base/data_arrays.h"
#include "world/markers.h"

#include <gtest/gtest.h>

namespace model_tests {
namespace models_file {
namespace {

// 5120 is 10 × 512, the width of a cell. With the anchor at (512, 512), the 1024 panel spans 4608
// to 5632 on both axes, which is cells 9 and 10.
constexpr world_point3d hut_spot = {5120, 5120, 0}; // the grid corner of cells (10, 10)

TEST_F(ModelTest, TheDefinitionDecodesAndResolvesItsGeometry)
{
    add_model_tags();
    int16_t index = load_model_definition();
    ASSERT_NE(index, -1) << get_collected_error_text();
    const model_definition* definition = get_model_definition(index);
    EXPECT_EQ(definition->flags, 0xABCDu);
    // The tag stores the geometry's four-character tag; loading turns it into an index, which must
    // agree with a lookup by that tag.
    EXPECT_EQ(definition->geometry_index, get_geometry_definition_index(geometry_tag));
    EXPECT_EQ(definition->vertex_flag_count, 4);
    // Offsets count from the data block, not the tag's start: 16 bytes of vertex flags plus two
    // permutations of 64 bytes give 144.
    EXPECT_EQ(definition->model_cells.offset, 144);
    EXPECT_EQ(get_model_definition_blocks(index)->vertex_flags[2], 1);
    EXPECT_EQ(get_model_definition_blocks(index)->vertex_flags[3], 2);
    const model_cell* cells = get_model_definition_blocks(index)->cells;
    EXPECT_EQ(cells[3].x, 1);
    EXPECT_EQ(cells[3].y, 1);
    EXPECT_EQ(cells[1].flags, 0x1);
    EXPECT_EQ(cells[1].raw[2], 0x09);
    // Permutation values 0 and 7 take the reference's tables 0 and 7 mod 2.
    const collection_reference_definition* reference =
        get_collection_reference(load_collection_reference(reference_tag));
    const model_permutation* permutations = get_model_definition_blocks(index)->permutations;
    EXPECT_EQ(permutations[1].value, 7);
    EXPECT_EQ(permutations[1].view_bytes[57], 3);
    // The stored permutation ends in two words of 0x7777, so these comparisons pass only if
    // loading overwrites them with values from the collection reference.
    EXPECT_EQ(permutations[0].collection_index, reference->collection_index);
    EXPECT_EQ(permutations[0].color_table, reference->shading_tables[0]);
    EXPECT_EQ(permutations[1].color_table, reference->shading_tables[1]);
}

// A swap program that covers more or fewer bytes than its record would throw off the decoding of
// each later record in an array, so the two sizes must be equal.
TEST_F(ModelTest, SwapProgramsMatchTheirRecords)
{
    for (const byte_swap_definition* definition :
         {&model_definition_byte_swap, &model_permutation_byte_swap, &model_cell_byte_swap,
          &model_vertex_flags_byte_swap})
        EXPECT_EQ(byte_swap_program_size(definition->codes), definition->size) << definition->name;
}

// A geometry whose 60 materials sit behind the fixture's data block.
static std::string geometry_with_60_materials()
{
    std::string geometry = stored_geometry();
    put16(geometry, 8, 60);
    // The 60 materials go after the existing 220 bytes, so the offsets of vertices, surfaces and
    // dependencies stay valid and the material count is what gets refused.
    put32(geometry, 28, geometry_data_size);
    put32(geometry, 32, 60 * 64);
    // The block grows with them, 220 + 60 × 64 = 4060 bytes; otherwise the materials would lie
    // outside the data.
    put32(geometry, 80, geometry_data_size + 60 * 64);
    for (int32_t m = 0; m < 60; m++)
        geometry += std::string(32, '\0') + big_endian_16(0) + std::string(30, '\0');
    return geometry;
}

// One pair of tags that must fail to load, with the error expected from it. The geometry is always
// stored as version 1; the model's version varies.
struct corrupt_model_case
{
    const char* name;
    std::string geometry;
    std::string model;
    int16_t     model_version;
    int16_t     kind;
    // A part of the collected error text, matched as a substring.
    const char* message;
};

// Each case spoils one thing in otherwise valid tags, so the message and the error kind show which
// check refused it.
TEST_F(ModelTest, CorruptDefinitionsAreRefused)
{
    std::string past_the_tag = stored_model();
    // Offset 56 holds the size of the data block. The tag has 64 + 176 = 240 bytes, so a read of
    // 4000 runs past its end.
    put32(past_the_tag, 56, 4000);
    std::string cells_outside = stored_model();
    // Offset 40 is where the cells begin. Four cells of 8 bytes from 160 end at 192, past the 176
    // bytes of data.
    put32(cells_outside, 40, 160);
    std::string missing_geometry = stored_model();
    put32(missing_geometry, 4, 'gone');
    const corrupt_model_case cases[] = {
        {"data block past the tag", stored_geometry(), past_the_tag, 4, error_file_read,
         "couldn't read data from model tmod."},
        {"model cells past the data", stored_geometry(), cells_outside, 4, error_data_corrupted,
         "model cells outside"},
        {"5 vertex flags for 4 vertices", stored_geometry(), stored_model(5), 4,
         error_data_corrupted, "vertex flags do not match"},
        {"no permutation", stored_geometry(), stored_model(4, 0), 4, error_data_corrupted,
         "no permutation"},
        {"a geometry of 60 materials", geometry_with_60_materials(), stored_model(), 4,
         error_data_corrupted, "too many materials"},
        {"version 3", stored_geometry(), stored_model(), 3, error_version_mismatch, "too old"},
        {"missing geometry", stored_geometry(), missing_geometry, 4, error_unknown,
         "unable to get geometry 'gone' for model tmod."},
    };
    for (const corrupt_model_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the same tag names with different bytes, so the model state is begun
        // again before the next pair is added.
        dispose_models();
        initialize_models_for_new_map();
        // The error kind compared below has to come from this case, not from the one before.
        clear_error();
        add_model_tags(c.geometry, c.model, 1, c.model_version);
        EXPECT_EQ(load_model_definition(), -1);
        EXPECT_NE(std::string(get_collected_error_text()).find(c.message), std::string::npos)
            << get_collected_error_text();
        EXPECT_EQ(get_pending_error_kind(), c.kind);
        // After a failed load the lookup must not yield something that can be placed.
        EXPECT_EQ(place_model(find_definition_index(&model_definition_group, model_tag),
                              hut_spot),
                  -1);
    }
}

// ---- Placement ----

TEST_F(ModelTest, PlacementClaimsAndChangesTheCellsUnderIt)
{
    add_model_tags();
    int16_t index = place_model(load_model_definition(), hut_spot);
    ASSERT_NE(index, -1);
    const model_data* model = get_model(index);
    // The default angles turn the geometry's own axes onto the world's, with 16384 standing for a
    // length of one. That is why the transform below is the identity.
    EXPECT_EQ(model->forward.i, 16384);
    EXPECT_EQ(model->up.k, 16384);
    EXPECT_EQ(model->scale[2], 512);
    EXPECT_EQ(model->permutation, 1);
    EXPECT_EQ(model->permutation_drawn, 1);
    EXPECT_EQ(model->animation_index, -1);
    // One is 512 in the scale and in both matrices, so an unscaled, unturned model has 512 on the
    // diagonal.
    const int16_t identity[9] = {512, 0, 0, 0, 512, 0, 0, 0, 512};
    for (int32_t i = 0; i < 9; i++) {
        EXPECT_EQ(model->transform[i], identity[i]);
        EXPECT_EQ(model->inverse[i], identity[i]);
    }
    // The box is the geometry's own, moved by position minus anchor: 5120 - 512 = 4608 and 5120 +
    // 512 = 5632. Its top is the stored 200, not the panel's height of 100.
    EXPECT_EQ(model->box[0].x, 4608);
    EXPECT_EQ(model->box[1].y, 5632);
    EXPECT_EQ(model->box[1].z, 200);
    // Footprint: origin (10, 10); every model cell lies left of or above it.
    EXPECT_EQ(model->footprint[0], 10);
    EXPECT_EQ(model->footprint[1], 11);
    EXPECT_EQ(model->footprint[3], 11);
    EXPECT_EQ(model->flags & model_flag_reflective, 0);

    // A terrain type fills both halves of the low byte, so type 14 reads 0xEE and type 15 reads
    // 0xFF.
    EXPECT_EQ(cell(9, 9)->flags_and_types & 0xFF, 0xEE);   // 0x2: terrain 14
    EXPECT_EQ(cell(10, 9)->flags_and_types, 0x40EE);       // 0x1: no ground, terrain 14
    EXPECT_EQ(cell(9, 10)->flags_and_types & 0xFF, 0xFF);  // 0x4: terrain 15
    EXPECT_EQ(cell(10, 10)->flags_and_types & 0xFF, 0x00); // unchanged
    // The ring around the model is checked too. Claims follow the four model cells rather than the
    // surfaces, which cover just half of the square.
    for (int32_t y = 8; y <= 11; y++)
        for (int32_t x = 8; x <= 11; x++)
            EXPECT_EQ(cell(x, y)->model_index, x >= 9 && x <= 10 && y >= 9 && y <= 10 ? index : -1)
                << x << ", " << y;
    // Vertices 0 and 2 shape the corners they stand on; 1 and 3 do not.
    EXPECT_EQ(cell(9, 9)->height, 100);
    EXPECT_EQ(cell(11, 11)->height, 100);
    EXPECT_EQ(cell(11, 9)->height, 0);
    // A point 100 units inside cell (10, 9), the one whose ground the model removes; its ground
    // height then reads -4096.
    const world_point2d no_ground = {10 * 512 + 100, 9 * 512 + 100};
    EXPECT_EQ(get_mesh_height(&no_ground, mesh_height_ground), -4096);

    delete_model(index);
    EXPECT_EQ(get_mesh_height(&no_ground, mesh_height_ground), 0);
    // Deletion takes the no-ground flag off and leaves terrain type 6 in both halves of the low
    // byte.
    EXPECT_EQ(cell(10, 9)->flags_and_types, 0x0066);
    EXPECT_EQ(cell(9, 10)->flags_and_types & 0xFF, 0x66);
    EXPECT_EQ(cell(10, 10)->model_index, -1);
    EXPECT_EQ(get_model(index), nullptr);
}

// One reflective cell among the four claimed is enough. The flag is worked out at placement, so
// the cell has to be marked first.
TEST_F(ModelTest, AReflectiveCellMakesAReflectiveModel)
{
    add_model_tags();
    set_cell_flags(cell(10, 10), cell_flag_reflective);
    const model_data* model = get_model(place_model(load_model_definition(), hut_spot));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->flags & model_flag_reflective, model_flag_reflective);
}

TEST_F(ModelTest, AReflectiveSurfaceMakesAReflectiveModel)
{
    std::string geometry = stored_geometry();
    // The tag header is 128 bytes, the surfaces start 88 further on and each takes 64, so this is
    // the flags word of the second surface. One reflective surface of the two suffices.
    put16(geometry, 128 + surfaces_at + 64, geometry_surface_reflective);
    add_model_tags(geometry);
    const model_data* model = get_model(place_model(load_model_definition(), hut_spot));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->flags & model_flag_reflective, model_flag_reflective);
}

// Shifted by 100, vertex 0 stands at x = 4708, which is no multiple of 512, so no corner height
// may change.
TEST_F(ModelTest, OnlyVerticesOnAGridCornerShapeTheGround)
{
    add_model_tags();
    ASSERT_NE(place_model(load_model_definition(), {hut_spot.x + 100, hut_spot.y, 0}), -1);
    for (int32_t y = 8; y <= 12; y++)
        for (int32_t x = 8; x <= 12; x++)
            EXPECT_EQ(cell(x, y)->height, 0) << x << ", " << y;
}

// The second model, one cell to the right, would claim columns 10 and 11. Column 10 is taken, so
// the placement must fail as a whole, without keeping the free cells of column 11.
TEST_F(ModelTest, AShareCellFailsWithoutTouchingTheFirstModel)
{
    add_model_tags();
    int16_t definition = load_model_definition();
    int16_t first = place_model(definition, hut_spot);
    ASSERT_NE(first, -1);
    const std::vector<mesh_cell> before = cells;
    testing::internal::CaptureStderr();
    EXPECT_EQ(place_model(definition, {hut_spot.x + 512, hut_spot.y, 0}), -1);
    const std::string warnings = testing::internal::GetCapturedStderr();
    // Both shared cells are reported, so the check goes on after the first clash.
    EXPECT_NE(warnings.find("cell (10, 9) contains more than one model!"), std::string::npos);
    EXPECT_NE(warnings.find("cell (10, 10) contains more than one model!"), std::string::npos);
    EXPECT_EQ(warnings.find("cell (11, 10)"), std::string::npos);
    // Comparing the whole mesh catches a claim, terrain type or height written before the clash
    // was found and not taken back.
    EXPECT_EQ(std::memcmp(before.data(), cells.data(), before.size() * sizeof(mesh_cell)), 0);
    EXPECT_EQ(find_model(get_model(first)->model_identifier), first);
    EXPECT_EQ(get_model(1), nullptr);
}

TEST_F(ModelTest, MissingDefinitionsAndAFullArrayGiveNone)
{
    add_model_tags();
    int16_t definition = load_model_definition();
    EXPECT_EQ(place_model(-1, hut_spot), -1);
    // Models 1024 apart, 16 to a row, touch but share no cell, so a failure inside this loop could
    // not come from an overlap.
    for (int16_t n = 0; n < maximum_models_per_map; n++)
        ASSERT_NE(place_model(definition, {1024 * (n % 16) + 512, 1024 * (n / 16) + 512, 0}, 0x4000,
                              0xC000),
                  -1)
            << n;
    EXPECT_EQ(place_model(definition, {512, 8704, 0}), -1);
}

// At (0, 0) the square spans -512 to 512, so three of the four model cells fall outside the grid.
// They are skipped and the placement still succeeds; deletion has to skip them as well.
TEST_F(ModelTest, AModelAtTheMapCornerWritesOnlyInsideTheGrid)
{
    add_model_tags();
    int16_t index = place_model(load_model_definition(), {0, 0, 0});
    ASSERT_NE(index, -1);
    EXPECT_EQ(cell(0, 0)->model_index, index);
    EXPECT_EQ(cell(0, 0)->flags_and_types & 0xFF, 0x00); // model cell (1, 1): no change
    delete_model(index);
    EXPECT_EQ(cell(0, 0)->model_index, -1);
}

// Yaw 0xC000 is 0x8000, half a turn, from the default. The square turns about its centre, so it
// covers the same four cells with its model cells swapped across.
TEST_F(ModelTest, HalfATurnStillClaimsItsCells)
{
    add_model_tags();
    int16_t index = place_model(load_model_definition(), hut_spot, 0xC000, 0xC000);
    ASSERT_NE(index, -1);
    const model_data* model = get_model(index);
    // The turn swaps the lowest and highest corners, so the box has to be put back in order.
    EXPECT_LT(model->box[0].x, model->box[1].x);
    EXPECT_LT(model->box[0].y, model->box[1].y);
    EXPECT_EQ(cell(9, 9)->model_index, index);
    EXPECT_EQ(cell(10, 10)->model_index, index);
    // Turned, model cell (0, 0) lands on world cell (10, 10).
    EXPECT_EQ(cell(10, 10)->flags_and_types & 0xFF, 0xEE);
}

// ---- Collisions ----

struct segment_case
{
    const char*   name;
    world_point3d start, end;
    // Distance to move the hit point off the surface along its normal; a flat face ignores it.
    int16_t       push;
    bool          hit;
    // Compared only when a hit is expected.
    world_point3d hit_point;
    int16_t       normal_k;
};

// Relative to the square's corner at 4608, (4700, 5500) is (92, 892), inside the triangle where y
// exceeds x, while (5500, 4700) is (892, 92), in the open half. The answer is the first listed
// surface that is crossed, from whichever side.
TEST_F(ModelTest, SegmentsAgainstTheUprightModel)
{
    add_model_tags();
    int16_t index = place_model(load_model_definition(), hut_spot);
    ASSERT_NE(index, -1);
    const segment_case cases[] = {
        {"outside the box", {4000, 4000, 300}, {4000, 4000, 0}, 0, false, {}, 0},
        {"down through both faces: the first listed", {4700, 5500, 300}, {4700, 5500, 0}, 0,
         true, {4700, 5500, 100}, 16384},
        // t counts 512ths of the segment, truncated.
        {"up through both faces: still the first listed", {4700, 5500, 0}, {4700, 5500, 300}, 0,
         true, {4700, 5500, 99}, 16384},
        {"starting on the plane inside the triangle", {4700, 5500, 100}, {4700, 5500, 300}, 0,
         true, {4700, 5500, 100}, 16384},
        {"lying in the plane", {4700, 5500, 100}, {4800, 5600, 100}, 0, false, {}, 0},
        {"parallel to the plane", {4700, 5500, 150}, {4800, 5600, 150}, 0, false, {}, 0},
        {"through the uncovered half", {5500, 4700, 300}, {5500, 4700, 0}, 0, false, {}, 0},
        {"a flat face is not pushed", {4700, 5500, 300}, {4700, 5500, 0}, 50, true,
         {4700, 5500, 100}, 16384},
        {"from far above, numerators scaled", {4700, 5500, 40000}, {4700, 5500, 0}, 0, true,
         {4700, 5500, 156}, 16384},
    };
    for (const segment_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test overwrites the end with the hit point, so it gets a copy; on a miss the end
        // must keep its value.
        world_point3d end = c.end;
        vector3d      normal = {};
        EXPECT_EQ(test_segment_against_model(index, &c.start, &end, &normal, c.push), c.hit);
        if (!c.hit) {
            EXPECT_EQ(end.z, c.end.z);
            continue;
        }
        EXPECT_EQ(end.x, c.hit_point.x);
        EXPECT_EQ(end.y, c.hit_point.y);
        // Going up from 0 to 300, the plane at 100 is at 170.67 of 512, cut to 170, and 170 × 300
        // / 512 gives 99. From 40000, 510 of 512 is kept, a fall of 39844 after rounding, which
        // leaves 156.
        EXPECT_EQ(end.z, c.hit_point.z);
        EXPECT_EQ(normal.k, c.normal_k);
    }
}

// With flag 0x40 on the top surface the search moves on to the bottom one, so the hit has the
// downward normal.
TEST_F(ModelTest, AnUnsolidSurfaceIsIgnored)
{
    std::string geometry = stored_geometry();
    put16(geometry, 128 + surfaces_at, 0x40);
    add_model_tags(geometry);
    int16_t       index = place_model(load_model_definition(), hut_spot);
    world_point3d start = {4700, 5500, 300}, end = {4700, 5500, 0};
    vector3d      normal;
    ASSERT_TRUE(test_segment_against_model(index, &start, &end, &normal, 0));
    EXPECT_EQ(normal.k, -16384); // the face behind it
}

TEST_F(ModelTest, ASteepFaceIsPushedAlongItsNormal)
{
    add_model_tags();
    // Laid on its side: the panel stands upright at y = 5220, facing +y.
    int16_t index = place_model(load_model_definition(), {5120, 5120, 1000}, 0, 0);
    ASSERT_NE(index, -1);
    world_point3d start = {4820, 5000, 1300}, end = {4820, 5400, 1300};
    vector3d      normal;
    // The same push of 50 that left the flat panel's hit alone applies here, because this normal
    // has no vertical part.
    ASSERT_TRUE(test_segment_against_model(index, &start, &end, &normal, 50));
    EXPECT_EQ(normal.j, 16384);
    EXPECT_EQ(normal.k, 0);
    EXPECT_EQ(end.x, 4820);
    // The plane is 220 of 400 units along, 281.6 of 512, cut to 281; 281 × 400 / 512 is 219, hence
    // 5219 before the push.
    EXPECT_EQ(end.y, 5219 + 50); // t in 512ths of the segment puts the hit at 5219
    EXPECT_EQ(end.z, 1300);
}

// A scale of zero on one axis leaves a transform without an inverse. The build reports that, and
// the segment test must then answer no hit, even for a line that hits the unflattened panel.
TEST_F(ModelTest, AFlattenedModelIsNeverHit)
{
    add_model_tags();
    int16_t     index = place_model(load_model_definition(), hut_spot);
    model_data* model = get_model(index);
    model->scale[1] = 0;
    // The scale was written straight into the model, so its transform and inverse are rebuilt in
    // place here.
    EXPECT_FALSE(build_geometry_transform(&model->forward, &model->up, model->scale,
                                          model->transform, model->inverse));
    world_point3d start = {4700, 5500, 300}, end = {4700, 5500, 0};
    vector3d      normal;
    EXPECT_FALSE(test_segment_against_model(index, &start, &end, &normal, 0));
}

TEST_F(ModelTest, AHoveringObjectWithoutGroundHoversOverTheModel)
{
    std::string model = stored_model();
    // Byte 4 of the third 8-byte cell record is its flags.
    model[64 + cells_at + 2 * 8 + 4] = 0x1; // model cell (0, 1) takes world cell (9, 10)'s ground
    add_model_tags(stored_geometry(), model);
    ASSERT_NE(place_model(load_model_definition(), hut_spot), -1);
    object_definition hover = default_object_definition();
    hover.flags = object_definition_hovers;
    // (4800, 5400) lies in cell (9, 10) and over the covered triangle, so with the ground gone the
    // panel is what remains to hover over.
    const int16_t index = place_object(4800, 5400, 300, add_object_definition('hovr', hover));
    object_data*  object = get_object(index);
    ASSERT_NE(object, nullptr);
    object->hover_height = 50;
    update_object_physics(index);
    EXPECT_EQ(object->position.z, 268); // toward the panel + 50, 32 a step
    // At 32 a step the 106 units left from 268 to 162 take four steps; the others show that the
    // object stays there.
    for (int32_t step = 0; step < 10; step++)
        update_object_physics(index);
    // The segment from 4096 down to -4096 finds the panel at 100 in steps of
    // 8192 / 512: at 112.
    EXPECT_EQ(object->position.z, 112 + 50);
}

TEST_F(ModelTest, MovesConsultOnlyTheStartAndEndCells)
{
    add_model_tags();
    int16_t index = place_model(load_model_definition(), hut_spot);
    // The third path crosses height 100 at about (5220, 5490), over the triangle, yet runs from
    // cell (8, 10) to cell (11, 10), neither of them the model's. It is missed because of the
    // cells consulted, not the geometry.
    struct move_case
    {
        const char*   name;
        world_point3d start, end;
        bool          hit;
    } cases[] = {
        {"start on the model's cell", {4700, 5500, 300}, {4700, 5500, 0}, true},
        {"end on the model's cell", {4200, 5550, 250}, {5000, 5500, 0}, true},
        {"passing over it between two other cells", {4200, 5550, 250}, {5900, 5450, 0}, false},
    };
    for (const move_case& c : cases) {
        SCOPED_TRACE(c.name);
        world_point3d end = c.end;
        vector3d      normal;
        int16_t       model = -1;
        EXPECT_EQ(test_move_against_models(&c.start, &end, &normal, &model, 10), c.hit);
        EXPECT_EQ(model, c.hit ? index : -1);
    }
    // The direct test sees what the move skipped.
    world_point3d end = {5900, 5450, 0};
    vector3d      normal;
    const world_point3d start = {4200, 5550, 250};
    EXPECT_TRUE(test_segment_against_model(index, &start, &end, &normal, 0));
}

TEST_F(ModelTest, TrajectoriesTestOnlyTheirEnds)
{
    add_model_tags();
    ASSERT_NE(place_model(load_model_definition(), hut_spot), -1);
    // The first flag reports a hit near the start, the second one near the end. They begin with
    // opposite values so that a flag left unwritten shows up in one of the calls below.
    bool first = false, second = true;
    const world_point3d near_start = {4700, 5500, 300}, near_end = {4800, 5600, 0};
    // This path is short enough for the stretches at both ends to meet the panel.
    test_trajectory_against_models(&near_start, &near_end, 0, &first, &second);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);

    // Launched downwards at a quarter turn: the first 2048 units fall by 2048.
    const world_point3d start = {4700, 5500, 300}, far_end = {12000, 5500, 300};
    // The fall crosses height 100 after about 200 units, near x = 4900, still over the triangle.
    // The far end, at x = 12000, is nowhere near the model.
    test_trajectory_against_models(&start, &far_end, 0xC000, &first, &second);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);

    // The model in the middle of a long flat line is not looked for.
    const world_point3d far_start = {1000, 5500, 300}, low_end = {9000, 5500, -100};
    // The straight line would pass height 100 at x = 5000, right through the panel, but neither
    // end is near it.
    test_trajectory_against_models(&far_start, &low_end, 0, &first, &second);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    // A launch angle of half a turn has no rise.
    test_trajectory_against_models(&start, &far_end, 0x8000, &first, &second);
    // The path stays at 300, above the panel.
    EXPECT_FALSE(first);
}

TEST_F(ModelTest, SegmentsClipToRectangles)
{
    struct clip_case
    {
        world_point2d p, q;
        // 0 when the segment enters across an edge of constant x, 1 for constant y, -1 when it
        // crosses none.
        int16_t       side;
        world_point2d entry;
    } cases[] = {
        {{500, 1500}, {1500, 1500}, 0, {1000, 1500}},  // across x = 1000
        {{2500, 1200}, {1500, 1200}, 0, {2000, 1200}}, // across x = 2000
        {{1500, 500}, {1500, 1500}, 1, {1500, 1000}},  // across y = 1000
        {{500, 500}, {1500, 1500}, 1, {1000, 1000}},   // a corner
        {{500, 500}, {500, 2500}, -1, {}},             // beside it
        {{1500, 1500}, {1500, 1500}, -1, {}},          // no length
    };
    // A corner hit counts as a crossing in y. A point without length gives -1 even inside the
    // rectangle, so -1 does not mean outside.
    for (const clip_case& c : cases) {
        world_point2d point = {-1, -1};
        EXPECT_EQ(clip_segment_to_rectangle(1000, 2000, 1000, 2000, &c.p, &c.q, &point), c.side)
            << c.p.x << ", " << c.p.y;
        if (c.side != -1) {
            EXPECT_EQ(point.x, c.entry.x);
            EXPECT_EQ(point.y, c.entry.y);
        }
    }
}

// ---- Lookups and markers ----

TEST_F(ModelTest, LookupsFindModelsByIdentifierAndCell)
{
    add_model_tags();
    int16_t definition = load_model_definition();
    int16_t first = place_model(definition, hut_spot);
    int16_t second = place_model(definition, {hut_spot.x + 2048, hut_spot.y, 0});
    ASSERT_NE(second, -1);
    // The known identifiers are given in reverse order of placement with an unknown one between
    // them, to show what order the results take.
    const int16_t identifiers[3] = {get_model(second)->model_identifier, 1234,
                                    get_model(first)->model_identifier};
    int16_t       found[3] = {-1, -1, -1};
    // The result counts the models found and packs them together: the unknown identifier leaves no
    // gap, so found[1] belongs to the third identifier.
    EXPECT_EQ(model_identifiers_to_indexes(identifiers, found, 3), 2);
    EXPECT_EQ(found[0], second);
    EXPECT_EQ(found[1], first);
    EXPECT_EQ(find_model(1234), -1);
    world_point2d position = {};
    get_model_position(second, &position);
    // The position reported is 512 past the placement point on both axes: 5120 + 2048 + 512 = 7680
    // in x.
    EXPECT_EQ(position.x, hut_spot.x + 2048 + 512);
    EXPECT_EQ(position.y, hut_spot.y + 512);
    EXPECT_EQ(get_cell_model(10, 10), first);
    // Cells outside the grid answer -1; cells_per_side itself is the first one beyond the edge.
    EXPECT_EQ(get_cell_model(-1, 10), -1);
    EXPECT_EQ(get_cell_model(10, object_tests::cells_per_side), -1);
}

TEST_F(ModelTest, MarkersOfTypeSixPlaceModels)
{
    add_model_tags();
    initialize_markers(nullptr);
    marker_palette_entry palette = {};
    palette.type = marker_type_model;
    palette.definition = model_tag;
    // Starts as 0 so that the -1 written by the resolve procedure can be seen.
    palette.team = 0;
    marker_data marker = {};
    marker.type = marker_type_model;
    marker.identifier = 1007;
    marker.position = hut_spot;
    marker.facing = 0x4000;
    marker.elevation = 0xC000;
    // The marker's user data begins with the permutation as a 16-bit value.
    const int16_t permutation = 1;
    std::memcpy(marker.user_data, &permutation, sizeof permutation);
    set_marker_list(&palette, 1, &marker, 1);

    // Resolving comes before creation: it turns the palette's tag into the definition index that
    // creating the model needs.
    get_marker_type_resolve_procedure(marker_type_model)(&palette);
    EXPECT_EQ(palette.team, -1);
    EXPECT_EQ(palette.definition_index, load_model_definition());
    int16_t index = create_marker_thing(&marker);
    ASSERT_NE(index, -1);
    EXPECT_EQ(marker.created_index, index);
    // Creation was handed just the marker, so the count rises through the palette list set above,
    // which refers to this local entry rather than to a copy.
    EXPECT_EQ(palette.count, 1);
    EXPECT_EQ(get_model(index)->model_identifier, 1007);
    EXPECT_EQ(get_model(index)->permutation, 1);
    EXPECT_EQ(find_model(1007), index);
    delete_marker_thing(&marker);
    EXPECT_EQ(get_model(index), nullptr);
    EXPECT_EQ(cell(10, 10)->model_index, -1);
    // The list refers to locals of this test, so it is emptied before they go out of scope.
    set_marker_list(nullptr, 0, nullptr, 0);
}

} // namespace
} // namespace models_file
} // namespace model_tests
