// Model animations: the hand-written 'anim' tag, creation with its first
// frame and saved shadow texels, frame stepping with its sounds, the frame
// models, markers of type 11 and the lookups.
#include "models_fixture.h"

#include "base/data_arrays.h"
#include "base/stand_ins.h"
#include "base/world_math.h"
#include "shapes/bitmaps.h"
#include "sound/sound_definitions.h"
#include "sound/sound_manager.h"
#include "world/mesh_queries.h"
#include "world/model_animations.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace model_tests {
namespace {

// Builds animation tags byte by byte, loads them and compares the resulting definitions, placed
// models, saved texels and sound calls with values worked out by hand. stored_animation makes a
// well-formed tag, load_animation turns it into a definition index and start_animation places an
// instance at a fixed spot; several tests alter single fields between the first two steps. Frames
// advance when a test calls update_model_animations, so they can be checked tick by tick. Sound
// calls reach the shared counter sounds_played through an observer, and tests zero it just before
// the step they measure.
constexpr tag animation_tag = 'tani', start_sound_tag = 'snd1', end_sound_tag = 'snd2';
constexpr world_point3d animation_spot = {5120, 5120, 0};

// Shadow maps at tag offset 1024: 3 texels of 2 rows per frame, stride 4.
constexpr int16_t map_width = 3, map_height = 2, map_stride = 4;

// Two frames of the test model, permutations 0 and 1 unless told otherwise.
std::string stored_animation(int32_t flags, int16_t frame_count = 2, int16_t ticks = 0,
                             tag start_sound = start_sound_tag, tag end_sound = end_sound_tag)
{
    std::string a(1024, '\0');
    put32(a, 0, static_cast<uint32_t>(flags));             // flags
    put16(a, 4, static_cast<uint16_t>(frame_count));       // frame count
    put16(a, 6, static_cast<uint16_t>(ticks));             // ticks per frame
    // The stored count and the frames really written can differ. Counts of 1 or less still get two
    // whole frames, and a count above 31 writes 31, the last ending at byte 8 + 16 * 31 = 504,
    // well short of the shadow fields at 948.
    const int16_t written = std::clamp<int16_t>(frame_count, 2, 31);
    for (int16_t n = 0; n < written; n++) {                // frames at 8, 16 bytes each
        put32(a, 8 + 16 * n, 0x11110000u + n);             // carried
        put32(a, 12 + 16 * n, model_tag);                  // model
        // The filler 0x7777 sits in a field the loader has to overwrite with the index of the
        // model it resolves. A loader that left it alone would fail the comparison with the real
        // index.
        put16(a, 16 + 16 * n, 0x7777);                     // run time model index
        put16(a, 18 + 16 * n, static_cast<uint16_t>(n % 2)); // permutation
    }
    put16(a, 948, map_width);                              // shadow map width
    put16(a, 950, map_height);                             // height
    put16(a, 952, map_stride);                             // stride
    put16(a, 956, static_cast<uint16_t>(-128));            // x offset
    put16(a, 958, 64);                                     // y offset
    put32(a, 960, start_sound);                            // start sound
    put32(a, 964, end_sound);                              // end sound
    put16(a, 968, 0x7777), put16(a, 970, 0x7777);          // run time sound indexes
    put32(a, 1012, 1024);                                  // shadow maps offset
    // The size covers the frames written, not the count asked for. For two frames it is 2 * 2 * 4
    // = 16, which makes the whole tag 1024 + 16 = 1040 bytes long.
    put32(a, 1016, static_cast<uint32_t>(written * map_height * map_stride)); // size
    put32(a, 1020, 0xDEADBEEF);                            // run time address
    // Even frames' maps are all 50, odd ones' all 200.
    for (int16_t n = 0; n < written; n++)
        a += std::string(map_height * map_stride, n % 2 ? '\xC8' : '\x32');
    return a;
}

int32_t sounds_played = 0;

// Observer for the sound module's calls. It filters by function name, so other sound functions
// reported here don't raise the count.
void count_sound(const char*, const char* function)
{
    if (std::string(function) == "play_sound")
        sounds_played++;
}

// Keeps the order of setup and teardown for the tests: the base fixture comes up first and goes
// down last, with the animation module between. The model and sound tags are in place before a
// test loads an animation, because its references are resolved during loading.
class ModelAnimationTest : public ModelTest
{
  protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        initialize_model_animations();
        initialize_model_animations_for_new_map();
        add_model_tags();
        for (tag sound : {start_sound_tag, end_sound_tag}) {
            // A zero-filled record of the group's size, marked ready, is enough for the sound tags
            // to resolve to an index. The tests look at that index and at the play calls, not at
            // the sound's contents.
            std::vector<char> definition(size_t(sound_definition_group.definition_size), 0);
            mark_definition_ready(&sound_definition_group,
                                  add_definition(&sound_definition_group, sound, definition.data()));
        }
        sounds_played = 0;
        set_sound_call_observer_for_testing(count_sound);
    }

    void TearDown() override
    {
        // The observer is a plain function pointer held outside the fixture, so it is taken out
        // here to keep later sounds from reaching this file's counter.
        set_sound_call_observer_for_testing(nullptr);
        dispose_model_animations();
        ModelTest::TearDown();
    }

    // A map holds 8 animation definitions: tables of cases start afresh.
    static void reset_animations()
    {
        // Disposal comes first, then the per-map setup alone; initialize_model_animations isn't
        // repeated. Definition indexes from before the call must not be used after it.
        dispose_model_animations();
        initialize_model_animations_for_new_map();
    }

    // Registers the bytes under the given tag and resolves them at once. The result is -1 when the
    // loader refuses the tag, and the pending error then tells why.
    static int16_t load_animation(const std::string& bytes, tag id = animation_tag)
    {
        add_bytes('anim', id, bytes, 1);
        return resolve_definition_index(&model_animation_definition_group, id);
    }

    // Starting from a zeroed request leaves the yaw at 0. A full turn is 0x10000, so the pitch
    // 0xC000 is three quarters of a turn, the same as a quarter turn backwards. Returns the index
    // of the new instance, not of the definition.
    static int16_t start_animation(int16_t definition)
    {
        model_animation_request request = {};
        request.definition_index = definition;
        request.placement.position = animation_spot;
        request.placement.pitch = 0xC000;
        return new_model_animation(&request);
    }
};

TEST_F(ModelAnimationTest, TheDefinitionDecodesAndResolvesItsReferences)
{
    int16_t index = load_animation(stored_animation(0xA));
    ASSERT_NE(index, -1) << get_collected_error_text();
    const model_animation_definition* definition = get_model_animation_definition(index);
    EXPECT_EQ(definition->flags, 0xA);
    EXPECT_EQ(definition->frame_count, 2);
    EXPECT_EQ(definition->frames[1].carried, 0x11110001);
    EXPECT_EQ(definition->frames[1].model_index, load_model_definition());
    EXPECT_EQ(definition->frames[1].permutation, 1);
    // The tag holds zero bytes for this frame, so -1 can only have been written by the loader.
    // Zero would be a usable index and could pass for a real model.
    EXPECT_EQ(definition->frames[2].model_index, -1); // past the count: cleared, not resolved
    EXPECT_EQ(definition->shadow_map_stride, 4);
    EXPECT_EQ(definition->shadow_map_x_offset, -128);
    EXPECT_EQ(definition->start_sound_index,
              find_definition_index(&sound_definition_group, start_sound_tag));
    EXPECT_EQ(definition->end_sound_index,
              find_definition_index(&sound_definition_group, end_sound_tag));
    EXPECT_EQ(definition->shadow_maps_size, 16);
    // The byte swap program has to span exactly the fixed 1024 bytes. The shadow texels behind
    // them are single bytes and have no order to swap.
    EXPECT_EQ(byte_swap_program_size(model_animation_definition_byte_swap.codes), 1024);

    std::vector<tag> reported;
    // A lambda that captures can't become a plain function pointer, so the callback reaches the
    // local vector through a static pointer. It is set anew before the call because the vector
    // lives on the stack.
    static std::vector<tag>* sink;
    sink = &reported;
    report_model_animation_dependencies(
        definition, [](tag group, tag id, int16_t*, int32_t) { sink->push_back(group == 'mode' ? id : 0); });
    // Two frames with the same model give two reports, so duplicates aren't merged. A report for
    // another group would add a 0 and break the match, which also shows that the sounds are not
    // reported here.
    EXPECT_EQ(reported, (std::vector<tag>{model_tag, model_tag}));
}

TEST_F(ModelAnimationTest, NoSoundsStayNone)
{
    int16_t index = load_animation(stored_animation(0, 2, 0, NONE_TAG, NONE_TAG));
    ASSERT_NE(index, -1) << get_collected_error_text();
    EXPECT_EQ(get_model_animation_definition(index)->start_sound_index, -1);
    EXPECT_EQ(get_model_animation_definition(index)->end_sound_index, -1);
}

TEST_F(ModelAnimationTest, CorruptDefinitionsAreRefused)
{
    struct corrupt_case
    {
        const char* name;
        size_t      at;
        int32_t     value;
        bool        wide;
        int16_t     kind;
    };
    // Each row spoils one field of a good two-frame tag. Two frames need 16 bytes of maps, so a
    // size of 15 is one short, and an offset of 1025 ends at 1041 in a tag of 1040 bytes. Offset
    // 28 is 8 + 16 + 4, the model of frame 1. The wide flag chooses between a 32-bit and a 16-bit
    // write, so that the neighbouring field isn't touched.
    const corrupt_case cases[] = {
        {"no frame", 4, 0, false, error_data_corrupted},
        {"32 frames", 4, 32, false, error_data_corrupted},
        {"-1 frames", 4, -1, false, error_data_corrupted},
        {"negative stride", 952, -4, false, error_data_corrupted},
        {"width above stride", 948, 5, false, error_data_corrupted},
        {"maps one byte short", 1016, 15, true, error_data_corrupted},
        {"maps past the tag", 1012, 1025, true, error_data_corrupted},
        {"a missing model", 28, 'gone', true, error_unknown},
        {"a missing start sound", 960, 'gone', true, error_file_open}, // the loader's report
    };
    tag id = 'c000';
    for (const corrupt_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_animations();
        // Clearing the error ties the kind checked below to this row. Each row also loads under
        // its own tag, from 'c001' on, so bytes registered earlier can't answer for it.
        clear_error();
        std::string bytes = stored_animation(0);
        if (c.wide)
            put32(bytes, c.at, static_cast<uint32_t>(c.value));
        else
            put16(bytes, c.at, static_cast<uint16_t>(c.value));
        EXPECT_EQ(load_animation(bytes, ++id), -1);
        EXPECT_EQ(get_pending_error_kind(), c.kind) << get_collected_error_text();
    }
}

// ---- Creation ----

TEST_F(ModelAnimationTest, CreationShowsTheFirstFrame)
{
    struct creation_case
    {
        const char* name;
        int32_t     flags;
        int16_t     frames;
        int16_t     playing, frame, sounds, draws;
        uint16_t    instance_flags;
    };
    // The random start of three frames picks one of the first two.
    set_random_seed(12345);
    // Predicts the frame by making the same draw the animation will make. A 16-bit draw times 2,
    // shifted down by 16, gives 0 below 0x8000 and 1 from there on, so with three frames the last
    // one isn't chosen as a start.
    const uint16_t first_draw = global_random();
    const int16_t  random_frame = static_cast<int16_t>((first_draw * 2) >> 16);
    // The instance flags are not a copy of the definition's. Definition bit 0x2 turns up as 0x4
    // and bit 0x4 as 0x2, while 0x1 is set in every row; playing, from bit 0x8, is a separate
    // field. A random start plays no start sound, and with a single frame it draws no random
    // number.
    const creation_case cases[] = {
        {"stopped", 0x0, 2, 0, 0, 0, 0, 0x1},
        {"playing", 0x8, 2, 1, 0, 1, 0, 0x1},
        {"looping", 0xA, 2, 1, 0, 1, 0, 0x5},
        {"back and forth", 0xC, 2, 1, 0, 1, 0, 0x3},
        {"random start", 0x9, 3, 1, 0, 0, 1, 0x1},
        {"random start of one frame", 0x9, 1, 1, 0, 0, 0, 0x1},
    };
    tag id = 'k000';
    for (const creation_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_animations();
        int16_t definition = load_animation(stored_animation(c.flags, c.frames), ++id);
        ASSERT_NE(definition, -1) << get_collected_error_text();
        // Seeding again after loading puts the generator back where the prediction began. Without
        // it the draw made above would already be used up and the animation would get the next
        // one.
        set_random_seed(12345);
        sounds_played = 0;
        int16_t index = start_animation(definition);
        ASSERT_NE(index, -1);
        const model_animation_data* animation = get_model_animation(index);
        EXPECT_EQ(animation->playing, c.playing);
        EXPECT_EQ(animation->flags, c.instance_flags);
        EXPECT_EQ(animation->frame, c.draws ? random_frame : c.frame);
        EXPECT_EQ(sounds_played, c.sounds);
        EXPECT_EQ(object_tests::replay_draws(12345).draws.size(), size_t(c.draws));
        const model_data* model = get_model(animation->model_index);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->animation_index, index);
        EXPECT_EQ(model->yaw, 0);
        EXPECT_EQ(model->pitch, 0xC000);
        delete_model_animation(index);
        EXPECT_EQ(get_model(animation->model_index), nullptr);
    }
}

TEST_F(ModelAnimationTest, CreationSavesTheShadowTexelsUnderTheRectangle)
{
    add_bytes('.256', 'land', mesh_tests::landscape_collection(), 4);
    // The landscape collection has to be loaded and entered in the map header before the shadow
    // texture is asked for below.
    header.landscape_collection_index = load_collection('land');
    ASSERT_NE(header.landscape_collection_index, -1);
    bitmap_data* shadow = get_submesh_shadow_texture(0, true);
    // Texel (x, y) of the block holds x + y near the rectangle.
    for (int32_t y = 78; y < 84; y++)
        for (int32_t x = 76; x < 82; x++)
            bitmap_row_address(shadow, y)[x] = static_cast<uint8_t>(x + y);
    int16_t index = start_animation(load_animation(stored_animation(0)));
    model_animation_shadow_state state;
    ASSERT_TRUE(get_model_animation_shadow_state(index, &state));
    // (5120 - 128) >> 6 = 78, (5120 + 64) >> 6 = 81.
    EXPECT_EQ(state.texel_x, 78);
    EXPECT_EQ(state.texel_y, 81);
    EXPECT_EQ(state.frame, 0);
    EXPECT_EQ(state.shadow_maps[0], 50);
    EXPECT_EQ(state.shadow_maps[map_height * map_stride], 200);
    // The first texel is 78 + 81 = 159. The fourth byte of each row is padding beyond the width of
    // 3, so it stays 0 although the texture holds 81 + 81 = 162 there.
    const uint8_t expected[map_height * map_stride] = {159, 160, 161, 0, 160, 161, 162, 0};
    for (int32_t n = 0; n < map_height * map_stride; n++)
        EXPECT_EQ(state.saved_texels[n], expected[n]) << n;

    // A rectangle hanging off every edge of the map keeps what lies inside.
    constexpr int32_t side = 400;
    std::string wide = stored_animation(0);
    put16(wide, 948, side), put16(wide, 950, side), put16(wide, 952, side);
    put16(wide, 956, static_cast<uint16_t>(-6000)), put16(wide, 958, static_cast<uint16_t>(-6000));
    put32(wide, 1016, 2 * side * side);
    // The helper has already added 16 bytes of maps, so only the rest is appended to reach the
    // stored size of 2 * 400 * 400 = 320000.
    wide += std::string(2 * side * side - 16, '\0');
    int16_t huge = load_animation(wide, 'wide');
    ASSERT_NE(huge, -1) << get_collected_error_text();
    model_animation_request request = {};
    request.definition_index = huge;
    request.placement.position = {100, 100, 0};
    request.placement.pitch = 0xC000;
    int16_t off_edges = new_model_animation(&request);
    ASSERT_TRUE(get_model_animation_shadow_state(off_edges, &state));
    // The shift rounds down, not towards zero: -5900 / 64 is about -92.2 and becomes -93. Rounding
    // towards zero would put the whole rectangle one texel off.
    ASSERT_EQ(state.texel_x, -93); // (100 - 6000) >> 6
    // Turns map coordinates into an index in the saved block by adding 93 to both, so that map
    // texel (0, 0) lies at row 93, column 93. The stride here equals the side.
    auto saved = [&](int32_t x, int32_t y) { return state.saved_texels[(y + 93) * side + x + 93]; };
    EXPECT_EQ(saved(-1, 10), 0);  // left of the map
    EXPECT_EQ(saved(10, -1), 0);  // above
    EXPECT_EQ(saved(0, 0), 100);
    EXPECT_EQ(saved(255, 255), 100);
    EXPECT_EQ(saved(256, 10), 0); // right
    EXPECT_EQ(saved(10, 256), 0); // below
}

// ---- Stepping ----

TEST_F(ModelAnimationTest, AnimationWithoutPlayingWaitsUntilStarted)
{
    // Flag 0x2 asks for looping but bit 0x8, which starts play on creation, is clear. The five
    // updates must therefore leave frame 0 in place, and the first one after the explicit start
    // moves on at once because ticks per frame is 0.
    int16_t index = start_animation(load_animation(stored_animation(0x2)));
    for (int32_t tick = 0; tick < 5; tick++)
        update_model_animations();
    EXPECT_EQ(get_model_animation(index)->frame, 0);
    start_model_animation(index);
    update_model_animations();
    EXPECT_EQ(get_model_animation(index)->frame, 1);
}

TEST_F(ModelAnimationTest, FramesStepWithTheirSounds)
{
    // Three frames would show a turn in the middle; two suffice for the ends.
    struct stepping_case
    {
        const char* name;
        int32_t     flags;
        int16_t     ticks;
        const char* frames; // after each update
        const char* sounds; // S start, E end, - none, per update
    };
    // Strings hold one character per update, counted from after creation at frame 0. A frame lasts
    // ticks + 1 updates, so 1 tick shows each frame twice. A loop plays the start sound on
    // returning to frame 0. Back and forth spends an update on each turn, repeating the frame
    // while the sound plays: the end sound at frame 1, the start sound at frame 0. Plain play
    // stays on the last frame without a sound.
    const stepping_case cases[] = {
        {"loop, 0 ticks", 0xA, 0, "10101", "-S-S-"},
        {"loop, 1 tick", 0xA, 1, "0110011", "---S---"},
        {"back and forth", 0xC, 0, "11001", "-E-S-"},
        {"plain play stops", 0x8, 0, "1111", "----"},
    };
    tag id = 's000';
    for (const stepping_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_animations();
        for (char which : {'S', 'E'}) {
            // Only one of the sounds is set, so a call tells which played.
            int16_t definition = load_animation(
                stored_animation(c.flags, 2, c.ticks, which == 'S' ? start_sound_tag : NONE_TAG,
                                 which == 'E' ? end_sound_tag : NONE_TAG),
                ++id);
            int16_t index = start_animation(definition);
            ASSERT_NE(index, -1) << get_collected_error_text();
            const int16_t model = get_model_animation(index)->model_index;
            for (size_t step = 0; c.frames[step]; step++) {
                // Zeroed for every update, which also drops the start sound that creation itself
                // may have played.
                sounds_played = 0;
                update_model_animations();
                EXPECT_EQ(get_model_animation(index)->frame, c.frames[step] - '0') << step;
                EXPECT_EQ(sounds_played, c.sounds[step] == which ? 1 : 0) << step << which;
                // Frames of one model definition keep its model.
                EXPECT_EQ(get_model_animation(index)->model_index, model);
                // Frame n uses permutation n % 2, so the permutation must equal the frame number.
                // The shown and the drawn permutation change together: an animation switches at
                // once and leaves no cross-fade behind.
                EXPECT_EQ(get_model(model)->permutation, c.frames[step] - '0');
                EXPECT_EQ(get_model(model)->permutation_drawn, c.frames[step] - '0');
            }
            EXPECT_EQ(get_model_animation(index)->playing, c.flags == 0x8 ? 0 : 1);
            delete_model_animation(index);
        }
    }
}

TEST_F(ModelAnimationTest, FramesOutsideTheDefinitionAreIgnored)
{
    int16_t index = start_animation(load_animation(stored_animation(0x8)));
    // With two frames the last valid number is 1, so 2 is the first one past the count. A
    // definition has room for 31 frames, which puts 31 just beyond the last possible one, 30.
    for (int16_t frame : {-1, 2, 31}) {
        set_model_animation_frame(index, frame);
        EXPECT_EQ(get_model_animation(index)->frame, 0) << frame;
    }
}

TEST_F(ModelAnimationTest, ANewFrameModelReplacesTheOldAndSetsTheGroundBits)
{
    // A second model definition makes frame 1 a different model.
    add_bytes('mode', 'tmo2', stored_model(), 4);
    std::string bytes = stored_animation(0);
    // Overwrites the model of frame 1 only. Frame 0 keeps the first definition, so the step
    // between them can't be done by changing a permutation and needs another model.
    put32(bytes, 28, 'tmo2');
    int16_t index = start_animation(load_animation(bytes));
    ASSERT_NE(index, -1) << get_collected_error_text();
    // Clear every ground bit: those under the new model's box come back.
    for (uint16_t& word : lod)
        word = 0xFF0F;
    set_model_animation_frame(index, 1);
    const int16_t second = get_model_animation(index)->model_index;
    ASSERT_NE(second, -1);
    const model_data* model = get_model(second);
    EXPECT_EQ(model->definition_index, find_definition_index(&model_definition_group, 'tmo2'));
    int32_t flagged = 0, missing_ground = 0;
    for (int32_t b = 0; b < 16; b++)
        for (int32_t a = 0; a < 16; a++) {
            // One word covers a block of 2 by 2 cells, with ground bits 4 to 7. Words still at
            // 0xFF0F are skipped as untouched by the new model.
            uint16_t word = lod[size_t(a + b * 16)];
            if (word == 0xFF0F)
                continue;
            flagged++;
            EXPECT_EQ(word & 0xFF0F, 0xFF0F); // the sides and media bits stay
            missing_ground += (word & 0xF0) != 0xF0;
            for (int32_t corner = 0; corner < 4; corner++) {
                // The corners go round the block rather than row by row: bit 4 is (0, 0), bit 5 is
                // (1, 0), bit 6 is (1, 1) and bit 7 is (0, 1). Reading them in row order would
                // swap the last two.
                const int32_t x = 2 * a + (corner == 1 || corner == 2), y = 2 * b + (corner >= 2);
                const bool ground = !(get_cell_flags(cell(x, y)) & cell_flag_no_ground);
                EXPECT_EQ((word >> (4 + corner)) & 1, ground ? 1 : 0) << a << "," << b;
            }
        }
    EXPECT_GT(flagged, 0);
    EXPECT_EQ(missing_ground, 1); // the model's cell without ground
}

TEST_F(ModelAnimationTest, ADeletedFrameModelIsForgotten)
{
    int16_t index = start_animation(load_animation(stored_animation(0xA)));
    // Deleting the model directly, not through the animation, must clear the animation's index as
    // well. A stale index would soon name whichever model reuses the slot.
    delete_model(get_model_animation(index)->model_index);
    EXPECT_EQ(get_model_animation(index)->model_index, -1);
    // Another model takes the slot; the animation's frames leave it alone.
    const int16_t other = place_model(load_model_definition(), {12288, 12288, 0});
    ASSERT_NE(other, -1);
    update_model_animations();
    EXPECT_EQ(get_model_animation(index)->frame, 0); // same definition, no model: nothing
    EXPECT_NE(get_model(other), nullptr);
    // The animation no longer has a model, so deleting it must not take the newcomer along.
    delete_model_animation(index);
    EXPECT_NE(get_model(other), nullptr);
}

// ---- Markers and lookups ----

TEST_F(ModelAnimationTest, MarkersCreateAndDeleteAnimationsFoundByIdentifier)
{
    std::vector<marker_palette_entry> palette(1);
    palette[0].type = marker_type_model_animation;
    palette[0].definition = animation_tag;
    std::vector<marker_data> markers(2);
    for (int16_t n = 0; n < 2; n++) {
        markers[size_t(n)].type = marker_type_model_animation;
        markers[size_t(n)].identifier = static_cast<int16_t>(1000 + n);
        markers[size_t(n)].position = {5120 + 8192 * n, 5120, 0};
        markers[size_t(n)].elevation = 0xC000;
    }
    add_bytes('anim', animation_tag, stored_animation(0x8), 1);
    set_marker_list(palette.data(), 1, markers.data(), 2);
    // The palette entry is resolved before markers are created, since creation takes its
    // definition from the entry of the marker's type. Both markers then raise the entry's count to
    // 2.
    resolve_model_animation_marker(&palette[0]);
    ASSERT_NE(palette[0].definition_index, -1);
    for (marker_data& marker : markers)
        ASSERT_NE(new_model_animation_from_marker(&marker), -1);
    EXPECT_EQ(palette[0].count, 2);
    EXPECT_EQ(find_model_animation(1001), markers[1].created_index);
    EXPECT_EQ(find_model_animation(1002), -1);
    // Identifier 7 belongs to no marker. It is skipped and the results are packed in the order
    // asked for, so the function returns 2 and out[2] carries no result.
    const int16_t ids[] = {1001, 7, 1000};
    int16_t       out[3];
    EXPECT_EQ(model_animation_identifiers_to_indexes(ids, out, 3), 2);
    EXPECT_EQ(out[0], markers[1].created_index);
    EXPECT_EQ(out[1], markers[0].created_index);
    // The model index is read first because the animation can't be looked up once it is deleted.
    const int16_t model = get_model_animation(markers[0].created_index)->model_index;
    delete_model_animation(markers[0].created_index);
    EXPECT_EQ(get_model_animation(markers[0].created_index), nullptr);
    EXPECT_EQ(get_model(model), nullptr);
    // The list was given pointers into vectors local to this test, so it is emptied before they go
    // out of scope.
    set_marker_list(nullptr, 0, nullptr, 0);
}

} // namespace
} // namespace model_tests
