// Mesh effects: a stored 'meef' decodes; a wave starts at its centre vertex
// with full detail around it and a camera shake, moves the heights of the
// vertices it passes by the difference of its bumps, re-seats what rests on
// them, and its ring animates.
#include "world/mesh_effects.h"

#include "objects_fixture.h"

#include "shapes/collection_references.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace object_tests {
namespace mesh_effects_file {
namespace {

using tag_tests::big_endian_16;
using tag_tests::put_big_endian_32;

// Drives mesh effects through their public calls and checks what they leave in the cells, the LOD
// words and the objects. A definition is either decoded from bytes written here or built from
// golden_wave and put straight into its group; start then makes a wave from it, and each
// update_mesh_effects call is one tick. The cells and LOD words come from the world fixture and
// are shared by the waves of a test, so expected heights depend on how many ticks have run. The
// shake callback writes to a file-level list that SetUp empties.
constexpr tag reference_tag = 'mcor';

// Builds the 36-byte stored record by offset, independently of the conversion program it is used
// to test. Only the segment count varies; other bad values are patched into the returned string,
// as the refused cases do at offset 20.
std::string wave_bytes(int16_t segments)
{
    std::string bytes(36, '\0');
    put_big_endian_32(bytes, 0, 0x3);             // lowers, ring visible
    bytes.replace(4, 2, big_endian_16(409));      // amplitude
    bytes.replace(6, 2, big_endian_16(2048));     // radius
    bytes.replace(8, 2, big_endian_16(256));      // sharpness
    bytes.replace(10, 2, big_endian_16(102));     // speed
    bytes.replace(12, 2, big_endian_16(64));      // start radius
    bytes.replace(14, 2, big_endian_16(1));       // shake kind
    put_big_endian_32(bytes, 16, reference_tag);  // collection reference
    bytes.replace(20, 2, big_endian_16(0));       // ring sequence
    bytes.replace(22, 2, big_endian_16(uint16_t(segments)));
    bytes.replace(24, 2, big_endian_16(512));     // ring width
    bytes.replace(26, 2, big_endian_16(300));     // ring height
    bytes.replace(28, 2, big_endian_16(0x5555));  // run time, rebuilt
    return bytes;
}

// Kept at file level because the shake procedure is a plain function and has no fixture to write
// to.
std::vector<int16_t> shakes;

// Stands in for the real camera shake. The effect passes -1 for both magnitude and duration, so
// just the kind is worth recording.
void record_shake(int16_t kind, int32_t magnitude, int32_t duration)
{
    EXPECT_EQ(magnitude, -1);
    EXPECT_EQ(duration, -1);
    shakes.push_back(kind);
}

// Sets up the effects on top of the world and takes them down before it. The shake procedure is
// installed before any wave starts, and is put back to null in TearDown so that record_shake does
// not outlive the test.
class MeshEffects : public WorldTest
{
  protected:
    int16_t wave = -1;

    void SetUp() override
    {
        WorldTest::SetUp();
        initialize_mesh_effects();
        initialize_mesh_effects_for_new_map();
        shakes.clear();
        set_mesh_effect_shake_procedure_for_testing(record_shake);
        wave = add_wave(golden_wave());
    }

    void TearDown() override
    {
        set_mesh_effect_shake_procedure_for_testing(nullptr);
        dispose_mesh_effects_for_map();
        WorldTest::TearDown();
    }

    // Amplitude 400, radius 2048, sharpness 64, speed 768 from 0: the front
    // stands at 0, 768 and 1536 and passes the radius on the fourth step.
    static mesh_effect_definition golden_wave()
    {
        // Zeroing first leaves flags at 0, so the wave raises the ground and shows no ring; the -1
        // values below turn off the shake and the ring sequence. Tests copy this record and change
        // the one or two fields they are about.
        mesh_effect_definition definition = {};
        definition.amplitude = 400;
        definition.radius = 2048;
        definition.sharpness = 64;
        definition.speed = 768;
        definition.camera_shake = -1;
        definition.ring_sequence = -1;
        definition.ring_segments = 32;
        definition.collection_index = -1;
        return definition;
    }

    // Puts the record in the group without a tag file and marks it ready by hand, so a test that
    // needs collection_index must fill it in itself.
    static int16_t add_wave(const mesh_effect_definition& definition)
    {
        // Static, so it keeps counting across tests and calls, and each definition gets a tag of
        // its own: 'wv00', 'wv01' and so on.
        static int32_t count = 0;
        int16_t slot = add_definition(&mesh_effect_definition_group, tag('wv00' + count++), &definition);
        mark_definition_ready(&mesh_effect_definition_group, slot);
        return slot;
    }

    static int16_t start(int16_t definition, world_point2d point)
    {
        const mesh_effect_request request = {definition, point};
        return new_mesh_effect(&request);
    }

    // Cells are stored row by row, so x moves by one and y by a whole row; both must lie on the
    // map.
    mesh_cell& cell(int32_t x, int32_t y) { return cells[size_t(x + y * cells_per_side)]; }

    static int32_t count_waves()
    {
        int32_t count = 0;
        for (int16_t index = 0; index < maximum_mesh_effects; index++)
            count += get_mesh_effect(index) != nullptr;
        return count;
    }
};

TEST(MeshEffectRecords, TheConversionProgramCoversTheRecord)
{
    EXPECT_EQ(byte_swap_program_size(mesh_effect_definition_byte_swap.codes), 36);
}

TEST_F(MeshEffects, AStoredWaveDecodesAndItsRingSegmentsAreChecked)
{
    // The artwork has to be loaded before a reference to it is written, and the reference tag must
    // exist before the wave that names it is looked up.
    load_test_artwork();
    std::vector<uint8_t> reference = write_collection_reference(
        artwork, std::vector<std::array<rgb_color, 8>>(1), 0, {0, 0, 0, 0});
    add_tag('core', reference_tag, reference.data(), reference.size());
    add_tag('meef', 'good', wave_bytes(47).data(), 36);
    const mesh_effect_definition* loaded =
        get_mesh_effect_definition(get_mesh_effect_definition_index('good'));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->flags, 3u);
    EXPECT_EQ(loaded->amplitude, 409);
    EXPECT_EQ(loaded->radius, 2048);
    EXPECT_EQ(loaded->sharpness, 256);
    EXPECT_EQ(loaded->speed, 102);
    EXPECT_EQ(loaded->start_radius, 64);
    EXPECT_EQ(loaded->camera_shake, 1);
    EXPECT_EQ(loaded->collection_reference, reference_tag);
    EXPECT_EQ(loaded->ring_sequence, 0);
    EXPECT_EQ(loaded->ring_segments, 47);
    EXPECT_EQ(loaded->ring_width, 512);
    EXPECT_EQ(loaded->ring_height, 300);
    // Compared with the index held by the reference rather than a fixed number, since collection
    // slots are given out at run time.
    EXPECT_EQ(loaded->collection_index,
              get_collection_reference(loaded->collection_reference_index)->collection_index);

    struct refused_case
    {
        tag         tag_id;
        std::string bytes;
        int16_t     error;
    };
    std::string bad_sequence = wave_bytes(32);
    bad_sequence.replace(20, 2, big_endian_16(200));
    // The bounds are tried just outside: 47 segments loaded above, while 0 and 48 are refused.
    // Sequence 200 fails as out of bounds rather than as corrupt data, and the last case holds 20
    // of the 36 bytes.
    for (const refused_case& test :
         {refused_case{'seg0', wave_bytes(0), error_data_corrupted},
          refused_case{'se48', wave_bytes(48), error_data_corrupted},
          refused_case{'bseq', bad_sequence, error_out_of_bounds},
          refused_case{'shrt', wave_bytes(32).substr(0, 20), error_data_corrupted}}) {
        SCOPED_TRACE(tag_to_string(test.tag_id));
        add_tag('meef', test.tag_id, test.bytes.data(), test.bytes.size());
        EXPECT_EQ(get_mesh_effect_definition_index(test.tag_id), -1);
        EXPECT_EQ(get_pending_error_kind(), test.error);
        // Clears the pending error so that the next case is judged by its own.
        clear_error();
    }
}

TEST_F(MeshEffects, AWaveStartsAtItsCentreVertexWithDetailAndShake)
{
    // A level ground of 100 makes surface_height differ from the zero of an untouched record.
    for (mesh_cell& each : cells)
        each.height = 100;
    mesh_effect_definition shaking = golden_wave();
    shaking.camera_shake = 1;
    const int16_t index = start(add_wave(shaking), {5000, 4800});
    const mesh_effect_data* effect = get_mesh_effect(index);
    ASSERT_NE(effect, nullptr);
    // Adding half a cell before the shift rounds to the nearest vertex: 5256 >> 9 is 10, and 5056
    // >> 9 is 9.
    EXPECT_EQ(effect->centre_x, (5000 + 256) >> 9);
    EXPECT_EQ(effect->centre_y, (4800 + 256) >> 9);
    EXPECT_EQ(effect->surface_height, 100);
    EXPECT_EQ(effect->ticks, 0);
    EXPECT_EQ(shakes, std::vector<int16_t>{1});
    // r = 4: detail over cells 5..15 and 4..14, the LOD words 2..7 and 2..7.
    for (int32_t b = 0; b < 16; b++)
        for (int32_t a = 0; a < 16; a++)
            EXPECT_EQ((lod[size_t(a + b * 16)] & 0xF) == 0xF, a >= 2 && a <= 7 && b >= 2 && b <= 7)
                << a << " " << b;

    // No shake for kind -1; a corner clamps the detail box to the map.
    shakes.clear();
    EXPECT_NE(start(wave, {0, 0}), -1);
    // Rounding takes this point to vertex 32, since 16639 >> 9 is 32, so the detail box reaches
    // past the map edge. The next point lies far outside the map and must still start a wave.
    EXPECT_NE(start(wave, {16383, 16383}), -1);
    EXPECT_NE(start(wave, {-70000, 900000}), -1);
    EXPECT_TRUE(shakes.empty());
    EXPECT_TRUE(lod[0] & 0xF);
    EXPECT_TRUE(lod[255] & 0xF);

    EXPECT_EQ(start(-1, {5000, 5000}), -1);
    // Fills the remaining slots; the start after the loop must then fail with -1 instead of
    // replacing a running wave.
    while (count_waves() < maximum_mesh_effects)
        ASSERT_NE(start(wave, {5000, 5000}), -1);
    EXPECT_EQ(start(wave, {5000, 5000}), -1);
    // Waves of this speed end on their fourth tick, so six ticks are enough to free the slots.
    for (int32_t tick = 0; tick < 6; tick++)
        update_mesh_effects();
    EXPECT_EQ(count_waves(), 0);
}

TEST_F(MeshEffects, TheHeightsFollowTheGoldenTable)
{
    // Vertices at 0, 512, 1024, 1536 and 2048 along x from the centre
    // (16, 16), and the diagonal neighbour at 724.
    struct golden_row
    {
        int32_t ticks;
        int16_t heights[6];
    };
    // The numbers fit a peak of 400 * (1 - front / 2048), less the squared distance from the front
    // over 2048, and never below 0. On tick 2 the front is at 768 and the peak is 250; the vertex
    // at 512 is 256 away and loses 32, which leaves 218.
    const golden_row rows[] = {
        {1, {400, 272, 0, 0, 0, 145}},
        {2, {0, 218, 218, 0, 0, 250}},
        {3, {0, 0, 0, 100, 0, 0}},
        {4, {0, 0, 0, 100, 0, 0}}, // the front passed: the last bump stays
    };
    struct variant
    {
        const char* name;
        uint32_t    flags;
        bool        media;
        int16_t     sign;
    };
    for (const variant& test : {variant{"raises", 0, false, 1}, variant{"lowers", mesh_effect_lowers, false, -1},
                                variant{"media", 0, true, 1}}) {
        SCOPED_TRACE(test.name);
        // Each variant needs flat ground again, because the wave before it leaves 100 at the
        // vertex at 1536.
        reset_world();
        if (test.media)
            for (mesh_cell& each : cells)
                set_cell_flags(&each, cell_flags_under_media);
        mesh_effect_definition definition = golden_wave();
        definition.flags = test.flags;
        ASSERT_NE(start(add_wave(definition), {16 * 512, 16 * 512}), -1);
        int32_t ticks = 0;
        for (const golden_row& row : rows) {
            while (ticks < row.ticks) {
                update_mesh_effects();
                ticks++;
            }
            const mesh_cell* vertices[6] = {&cell(16, 16), &cell(17, 16), &cell(18, 16),
                                            &cell(19, 16), &cell(20, 16), &cell(17, 17)};
            for (int n = 0; n < 6; n++) {
                // A wave under media moves the media height and leaves the ground alone; elsewhere
                // it is the other way round. Checking the height that should stay at 0 catches a
                // wave that moves both.
                const int16_t moved = test.media ? vertices[n]->media_height : vertices[n]->height;
                const int16_t kept = test.media ? vertices[n]->height : vertices[n]->media_height;
                EXPECT_EQ(moved, test.sign * row.heights[n]) << row.ticks << " " << n;
                EXPECT_EQ(kept, 0) << row.ticks << " " << n;
            }
        }
        EXPECT_EQ(count_waves(), 0);
    }
}

TEST_F(MeshEffects, ARadiusOf0EndsAtOnceAndASpeedOf0HoldsItsSlot)
{
    mesh_effect_definition flat = golden_wave();
    flat.radius = 0;
    start(add_wave(flat), {8192, 8192});
    update_mesh_effects();
    EXPECT_EQ(count_waves(), 0);
    for (const mesh_cell& each : cells)
        ASSERT_EQ(each.height, 0);
    mesh_effect_definition negative = flat;
    negative.radius = -1;
    start(add_wave(negative), {8192, 8192});
    update_mesh_effects();
    EXPECT_EQ(count_waves(), 0);

    mesh_effect_definition standing = golden_wave();
    // The front stays at 0 and never passes the radius, so the wave does not end. Its bump is the
    // same each tick, so the difference added after the first tick is 0 and the height stays at
    // 400 instead of growing.
    standing.speed = 0;
    const int16_t index = start(add_wave(standing), {8192, 8192});
    for (int32_t tick = 0; tick < 100; tick++)
        update_mesh_effects();
    ASSERT_NE(get_mesh_effect(index), nullptr);
    EXPECT_EQ(get_mesh_effect(index)->ticks, 100);
    EXPECT_EQ(cell(16, 16).height, 400); // only its first bump
}

TEST_F(MeshEffects, ModelsKeepTheirVerticesAndHeightsSaturate)
{
    cell(16, 16).model_index = 0; // vertices (16..17, 16..17) share it
    // The third tick adds 100 here, and 32800 does not fit in 16 bits; the height must stop at
    // 32767 and not wrap to a negative value.
    cell(19, 16).height = 32700;
    start(wave, {16 * 512, 16 * 512});
    update_mesh_effects();
    update_mesh_effects();
    EXPECT_EQ(cell(16, 16).height, 0);
    EXPECT_EQ(cell(17, 16).height, 0);
    EXPECT_EQ(cell(17, 17).height, 0);
    EXPECT_EQ(cell(18, 16).height, 218);
    update_mesh_effects();
    EXPECT_EQ(cell(19, 16).height, 32767);
}

TEST_F(MeshEffects, RestingObjectsLandOnTheNewSurface)
{
    // The pond starts at column 18, so the objects at column 17 stand on dry ground, where the
    // second tick leaves 218, and those at column 18 are over media.
    make_pond(18, 10, 22, 22, 0, 0);
    const int16_t resting = place_object(17 * 512, 16 * 512, 0);
    const int16_t moving = place_object(17 * 512 + 1, 16 * 512 + 1, 0);
    const int16_t hidden = place_object(17 * 512 + 2, 16 * 512, 0);
    const int16_t floating = place_object(18 * 512, 16 * 512, 0);
    const int16_t sunk = place_object(18 * 512 + 1, 16 * 512, 0);
    // The flags are set after placing and before the wave starts. Only resting objects with a
    // shape are re-seated, so the moving and the hidden one must keep z at 0 although the ground
    // under them rises.
    for (int16_t index : {resting, hidden, floating, sunk})
        get_object(index)->flags |= object_flag_at_rest;
    get_object(moving)->flags &= ~object_flag_at_rest;
    get_object(hidden)->flags |= object_flag_no_shape;
    get_object(floating)->flags |= object_flag_floats;
    start(wave, {16 * 512, 16 * 512});
    update_mesh_effects();
    update_mesh_effects();
    EXPECT_EQ(get_object(resting)->position.z, 218);
    EXPECT_EQ(get_object(moving)->position.z, 0);
    EXPECT_EQ(get_object(hidden)->position.z, 0);
    EXPECT_EQ(get_object(floating)->position.z, 218); // on the media
    EXPECT_EQ(get_object(sunk)->position.z, 0);       // on the ground below it
}

TEST_F(MeshEffects, TheDetailIsRecomputedWhenTheFrontPasses)
{
    // At 512 a tick the last step's amplitude is 0: the ground ends flat.
    mesh_effect_definition even = golden_wave();
    // The front stands at 0, 512, 1024, 1536 and 2048 on the first five ticks. It passes the
    // radius on the sixth, which is when the wave ends and the detail is worked out again.
    even.speed = 512;
    start(add_wave(even), {16 * 512, 16 * 512});
    for (int32_t tick = 0; tick < 5; tick++)
        update_mesh_effects();
    // One LOD word covers 2 by 2 cells, so word (8, 8) holds the centre vertex (16, 16). Its
    // detail is still forced after the fifth tick.
    EXPECT_EQ(lod[size_t(8 + 8 * 16)] & 0xF, 0xF);
    update_mesh_effects();
    EXPECT_EQ(count_waves(), 0);
    for (const mesh_cell& each : cells)
        ASSERT_EQ(each.height, 0);
    // The flat ground needs no split: the recomputed words lose the forced
    // detail over the box grown by one.
    for (int32_t b = 5; b <= 11; b++)
        for (int32_t a = 5; a <= 11; a++)
            EXPECT_NE(lod[size_t(a + b * 16)] & 0xF, 0xF) << a << " " << b;
}

TEST_F(MeshEffects, TheRingAnimatesThroughItsSequence)
{
    mesh_effect_definition ringed = golden_wave();
    ringed.flags = mesh_effect_ring_visible;
    // Keeps the wave alive for all nine ticks; at speed 768 the slot would be empty after the
    // fourth, and the frame could not be read.
    ringed.speed = 0;
    ringed.collection_index = load_test_artwork();
    ringed.ring_sequence = flight_sequence; // 4 frames of 2 ticks
    const int16_t index = start(add_wave(ringed), {8192, 8192});
    std::vector<int16_t> frames;
    for (int32_t tick = 0; tick < 9; tick++) {
        update_mesh_effects();
        frames.push_back(get_mesh_effect(index)->ring_frame);
    }
    // The frame is read after each update, so frame 0 is seen once at the start and the others
    // twice: update 2 moves to frame 1, and update 8 wraps back to 0.
    EXPECT_EQ(frames, (std::vector<int16_t>{0, 1, 1, 2, 2, 3, 3, 0, 0}));
}

} // namespace
} // namespace mesh_effects_file
} // namespace object_tests
