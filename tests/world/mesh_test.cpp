// The 'mesh' tag: loading a hand-written map field by field, saving it back,
// blank meshes, the header read, upgrades of older versions, the derived cell
// flags, the postprocess and the refusal of corrupt tags.
#include "mesh_fixture.h"

#include "platform/zorv_paths.h"
#include "shapes/media_coverage.h"
#include "support/demo_installation.h"
#include "support/environment.h"
#include "tags/tag_file_opening.h"
#include "tags/tag_file_writer.h"
#include "world/mesh_file.h"

#include <cstring>

namespace mesh_tests {
namespace {

using Mesh = MeshTest;

// These sizes are also the strides of the stored data, so a program of the wrong length would
// leave fields unswapped or run into the next record.
TEST(MeshRecords, TheByteSwapProgramsCoverTheirRecords)
{
    EXPECT_EQ(byte_swap_program_size(mesh_header_byte_swap.codes), 1024);
    EXPECT_EQ(byte_swap_program_size(mesh_cell_byte_swap.codes), 12);
    EXPECT_EQ(byte_swap_program_size(mesh_connector_byte_swap.codes), 64);
}

TEST_F(Mesh, EveryFieldLoadsAsWritten)
{
    add_fixture_tags();
    // The load reads, swaps and postprocesses the tag. It is asserted because the checks below
    // dereference the mesh it sets up.
    ASSERT_TRUE(initialize_mesh_for_new_map('fixt')) << collected_errors();
    const mesh_header* header = get_mesh_header();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(get_mesh_width(), 32);
    EXPECT_EQ(get_mesh_height_in_cells(), 32);
    EXPECT_EQ(header->landscape_collection, static_cast<tag>('land'));
    EXPECT_EQ(header->media, static_cast<tag>('pond'));
    EXPECT_EQ(get_mesh_flags(), 0x02800000u);
    EXPECT_EQ(header->team_count, 2);
    EXPECT_EQ(header->landscape_dark_tint_color[2], 3);
    EXPECT_EQ(header->landscape_light_tint_color[0], 4);
    EXPECT_EQ(header->landscape_tint_split_point, 0x8000);
    EXPECT_EQ(header->ceiling_height, 3000);
    EXPECT_EQ(header->raw0[0], 0xAB);
    EXPECT_EQ(header->camera_insets[3], 4);
    EXPECT_EQ(header->carried1[2], 0x111100bc);
    EXPECT_EQ(header->sprite_tint_color[3], 10);
    EXPECT_EQ(header->sprite_tint_amount, 100);
    EXPECT_EQ(get_mesh_wind_tag(), static_cast<tag>('wind'));
    EXPECT_EQ(get_mesh_particle_system_tag(), NONE_TAG);
    EXPECT_EQ(header->carried3[0], -1);
    EXPECT_EQ(header->briefing_narration, static_cast<tag>('narr'));
    EXPECT_FLOAT_EQ(header->unread_values[1], 1.493f);
    EXPECT_EQ(header->version_11_words[3], 0x0B0B + 502);
    EXPECT_EQ(header->version_11_longs[1], 0x55555555);
    EXPECT_EQ(header->raw2[1], static_cast<uint8_t>(513 * 7));
    // Run-time fields resolved by the postprocess.
    EXPECT_NE(header->media_index, -1);
    EXPECT_NE(header->map_strings_index, -1);
    EXPECT_EQ(header->ambient_sound_index, -1);
    EXPECT_EQ(header->connector_definitions_index, -1);

    char name[64];
    get_mesh_cut_scene_name(0, name);
    EXPECT_STREQ(name, "intro.mpg");
    get_mesh_cut_scene_name(1, name);
    EXPECT_STREQ(name, "");
    // A name that fills its 64 bytes without a terminator reads as empty, so the copy cannot run
    // on into the next field.
    get_mesh_cut_scene_name(2, name);
    EXPECT_STREQ(name, ""); // no NUL in its 64 bytes

    // The strides sample 11 rows and 7 columns, and asserting stops at the first wrong cell
    // instead of printing dozens.
    for (int32_t y = 0; y < 32; y += 3)
        for (int32_t x = 0; x < 32; x += 5) {
            const mesh_cell* cell = get_mesh_cell(x, y);
            ASSERT_EQ(cell->height, fixture_cell_height(x, y)) << x << "," << y;
            // At cell (5, 3) the normal indexes are 0x080F: 5 + 3 for the first triangle in the
            // high byte, and 5 * 3 for the second in the low byte.
            ASSERT_EQ(cell->normal_indexes, ((x + y) << 8 | (x * 3 & 0xFF)));
            // The flags fill the high byte and the two terrain types share the low one, so cell
            // (5, 3) has 0x53 there.
            ASSERT_EQ(cell->flags_and_types, fixture_cell_flags(x, y) << 8 | (x % 16) << 4 | y % 16);
            ASSERT_EQ(cell->media_height, 100 + x);
            ASSERT_EQ(cell->first_object, -1);
            ASSERT_EQ(cell->model_index, -1);
        }
    // 0x1D is 0x08 and 0x10 for the two triangles under media, plus the derived 0x01 and 0x04.
    EXPECT_EQ(get_cell_flags(get_mesh_cell(11, 11)), 0x1D);
    // Row 0 is left out of the derivation, so its no-ground bit 0x40 survives the load.
    EXPECT_EQ(get_cell_flags(get_mesh_cell(5, 0)), 0x40);

    marker_palette_entry* palette;
    ASSERT_EQ(get_marker_palette(&palette), 2);
    EXPECT_EQ(palette[0].type, 3);
    EXPECT_EQ(palette[0].flags, 0x0102);
    EXPECT_EQ(palette[0].definition, static_cast<tag>('warr'));
    EXPECT_EQ(palette[0].team, 1);
    EXPECT_EQ(palette[0].game_type_mask, 5);
    EXPECT_EQ(palette[0].raw1[11], 0x0C);
    marker_data* markers;
    ASSERT_EQ(get_marker_list(&markers), 2);
    EXPECT_EQ(markers[0].type, 5);
    EXPECT_EQ(markers[0].identifier, 7);
    EXPECT_EQ(markers[0].position.z, 700);
    EXPECT_EQ(markers[0].facing, 0x4000);
    int16_t word;
    // The user data is a byte array, so the word is copied out instead of read through a cast
    // pointer. It has been swapped to native order, unlike the bytes of the second marker.
    std::memcpy(&word, markers[0].user_data, 2);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(markers[0].user_data[2], 0xA0);
    EXPECT_EQ(markers[1].flags, 0x10u);
    EXPECT_EQ(markers[1].position.x, 7000);
    EXPECT_EQ(markers[1].user_data[0], 0xC0); // a unit's user data stays as stored
    EXPECT_EQ(markers[1].user_data[1], 0xC1);

    const int16_t* coverage = get_mesh_media_coverage();
    // 256 is the map's side in texels: 32 cells of 512 units, at 64 units a texel. The two words
    // checked next bound the media in row 80, which the scorch test uses.
    EXPECT_EQ(coverage[0], 256);
    EXPECT_EQ(coverage[80], 80);
    EXPECT_EQ(coverage[81], 96);
    EXPECT_EQ(get_mesh_lod_words()[3], 0x0303);
    EXPECT_EQ(get_mesh_connectors()[0].marker_identifiers[1], 1001);
    EXPECT_EQ(get_mesh_connectors()[0].count, 2);
}

TEST_F(Mesh, SavingWritesTheFixtureBackByteForByte)
{
    add_fixture_tags();
    ASSERT_TRUE(initialize_mesh_for_new_map('fixt')) << collected_errors();
    // Loading swapped the fields and filled in run-time indexes and derived flags, so the save has
    // to undo all of that to match the stored bytes.
    ASSERT_TRUE(save_mesh()) << collected_errors();
    std::string saved = read_tag('mesh', 'fixt');
    std::string expected = fixture_mesh();
    // Equal sizes come first, because the loop indexes both strings with the same offset.
    ASSERT_EQ(saved.size(), expected.size());
    for (size_t at = 0; at < saved.size(); at++)
        ASSERT_EQ(saved[at], expected[at]) << "at byte " << at;
    // The teams in use go into the header.
    set_team_count_for_testing(3);
    ASSERT_TRUE(save_mesh());
    EXPECT_EQ(tag_tests::get_big_endian_32(read_tag('mesh', 'fixt'), 84), 3u);
}

TEST_F(Mesh, SavingAnOlderStoredVersionStoresItAsEleven)
{
    // The bytes are the same fixture; only the version recorded for the tag is 10, so the load
    // goes through the upgrade.
    add_fixture_tags(fixture_mesh(), 10);
    ASSERT_TRUE(initialize_mesh_for_new_map('fixt')) << collected_errors();
    ASSERT_TRUE(save_mesh());
    tag_info info;
    ASSERT_TRUE(get_tag_info(find_tag('mesh', 'fixt'), &info));
    EXPECT_EQ(info.version, 11);
}

TEST_F(Mesh, ABlankMeshIsWrittenAsItsHeaderSays)
{
    // Two blocks by one give 64 × 32 cells of 12 bytes, 24576 bytes behind the 1024-byte header.
    ASSERT_TRUE(create_blank_mesh('blnk', 'pond', 2, 1));
    std::string bytes = read_tag('mesh', 'blnk');
    ASSERT_EQ(bytes.size(), 1024u + 64 * 32 * 12);
    // The expected header starts as zeros, so a field that is not written below is also checked,
    // as zero.
    std::string h(1024, '\0');
    put32(h, 0, 'blnk');
    put32(h, 4, 'pond');
    put16(h, 8, 2);
    put16(h, 10, 1);
    put32(h, 16, 64 * 32 * 12);       // cells size
    put32(h, 24, 1024);
    put32(h, 28, 64 * 32 * 12);       // data size
    // Offsets count from the data block and not from the start of the tag. Palette and markers are
    // empty, so both begin where the cells end.
    put32(h, 40, 64 * 32 * 12);       // palette offset
    put32(h, 56, 64 * 32 * 12);       // markers offset
    put32(h, 68, 'gras');
    put32(h, 72, 0xFFFFFFFF);
    put32(h, 80, 0xFFFFFFFF);
    // The tint values up to offset 108 include those that the upgrade gives to meshes of version 7
    // and before: 230, 3932, 41287 and 62259.
    put16(h, 88, 230), put16(h, 90, 25);
    put16(h, 92, 0), put16(h, 94, 0), put16(h, 96, 3932);
    put16(h, 100, 0xFFFF), put16(h, 102, 41287), put16(h, 104, 0);
    put32(h, 108, 62259);
    put16(h, 112, 2048);
    put32(h, 124, 0xFFFFFFFF);
    // Bytes 140 to 191 are all ones, so each field there reads as -1, or none.
    h.replace(140, 52, std::string(52, '\xFF'));
    put32(h, 228, 0xFFFFFFFF);
    put16(h, 244, 0xFFFF);
    // The middle value is the 1.493 that the fixture test reads as a float; the other two are 0.5.
    put32(h, 272, 0x3F000000), put32(h, 276, 0x3FBF1AA0), put32(h, 280, 0x3F000000);
    put32(h, 492, 0xFFFFFFFF);
    for (size_t at = 0; at < 1024; at++)
        ASSERT_EQ(bytes[at], h[at]) << "header byte " << at;
    // The length 12 is passed explicitly because the literal would otherwise end at its first NUL.
    // Byte 5 is the low byte of the flags and types, so both triangles get type 6, and the
    // run-time links are stored as 0, not -1.
    for (size_t cell = 0; cell < 64 * 32; cell++)
        ASSERT_EQ(bytes.substr(1024 + 12 * cell, 12), std::string("\0\0\0\0\0\x66\0\0\0\0\0\0", 12))
            << "cell " << cell;
}

TEST_F(Mesh, TheHeaderOfAPresentTagIsReadAndAMissingOneIsNot)
{
    add_fixture_tags();
    mesh_header header;
    // The header is read into the caller's struct without loading the map, and its fields already
    // come in native order.
    ASSERT_TRUE(read_mesh_header('fixt', &header));
    EXPECT_EQ(header.map_strings, static_cast<tag>('name'));
    EXPECT_EQ(header.width_blocks, 1);
    EXPECT_EQ(header.data_size, static_cast<int32_t>(data_size));
    EXPECT_FALSE(read_mesh_header('nope', &header));
    // The map titles of the tag files read it too.
    char title[64];
    // The title comes from the string list that the header names, so this needs both tags.
    ASSERT_TRUE(get_mesh_title(find_tag('mesh', 'fixt'), title));
    EXPECT_STREQ(title, "The Fixture");
}

// ---- Upgrades ----

struct upgrade_case
{
    // An upgrade runs each step from the stored version on, so the flags below can only turn from
    // true to false as the version rises.
    int16_t stored_version;
    bool    particle_system_cleared;  // from 5
    bool    tints_set;                // from 7 and before
    bool    connectors_cleared;       // from 8 and before
    bool    cut_scenes_cleared;       // from 9 and before
};

TEST(MeshUpgrade, StoredVersionsFiveToTenComeUpToElevenWithTheFieldsEachAdded)
{
    const upgrade_case cases[] = {{5, true, true, true, true},    {6, false, true, true, true},
                                  {7, false, true, true, true},   {8, false, false, true, true},
                                  {9, false, false, false, true}, {10, false, false, false, false}};
    for (const upgrade_case& c : cases) {
        SCOPED_TRACE(c.stored_version);
        mesh_header old_header, header;
        // The pattern makes untouched fields recognisable: 0x5A5A in 16 bits and 0x5A5A5A5A in 32.
        // A field set by a step differs from it.
        std::memset(&old_header, 0x5A, sizeof old_header);
        ASSERT_TRUE(upgrade_mesh_definition(&mesh_definition_group, -1, c.stored_version,
                                            &old_header, &header));
        EXPECT_EQ(header.particle_system, c.particle_system_cleared ? NONE_TAG : 0x5A5A5A5A);
        EXPECT_EQ(header.landscape_dark_tint_amount, c.tints_set ? 230 : 0x5A5A);
        EXPECT_EQ(header.landscape_dark_tint_color[2], c.tints_set ? 3932 : 0x5A5A);
        EXPECT_EQ(header.landscape_light_tint_color[1], c.tints_set ? 41287 : 0x5A5A);
        EXPECT_EQ(header.landscape_tint_split_point, c.tints_set ? 62259 : 0x5A5A5A5A);
        EXPECT_EQ(header.connector_definitions, c.connectors_cleared ? NONE_TAG : 0x5A5A5A5A);
        // The last byte of the last name is checked, so clearing only the first name would show.
        EXPECT_EQ(header.cut_scene_names[2][63], c.cut_scenes_cleared ? 0 : 0x5A);
        // These fields arrive with version 11, so each of the six stored versions gets them,
        // whatever else it needs.
        EXPECT_EQ(header.hint_strings, NONE_TAG);
        EXPECT_EQ(header.version_11_words[0], -1);
        EXPECT_EQ(header.version_11_words[2], -1);
        EXPECT_EQ(header.version_11_words[3], 0);
        EXPECT_EQ(header.version_11_longs[0], 0);
        // What no step touches stays.
        EXPECT_EQ(header.version_11_longs[1], 0x5A5A5A5A);
        EXPECT_EQ(header.spare0, 0x5A5A);
        EXPECT_EQ(header.wind, 0x5A5A5A5A);
    }
}

TEST_F(Mesh, AVersionFiveMeshLoadsThroughTheUpgrade)
{
    add_fixture_tags(fixture_mesh(), 5);
    ASSERT_TRUE(initialize_mesh_for_new_map('fixt')) << collected_errors();
    EXPECT_EQ(get_mesh_header()->landscape_dark_tint_amount, 230);
    EXPECT_EQ(get_mesh_header()->cut_scene_names[0][0], 0);
    // The last cell of the grid would be wrong if the upgrade moved or shortened the data behind
    // the header.
    EXPECT_EQ(get_mesh_cell(31, 31)->height, fixture_cell_height(31, 31));
}

TEST_F(Mesh, VersionsFourAndTwelveFailTheLoad)
{
    // These are the versions next to the accepted range of 5 to 11, one on each side.
    for (int16_t version : {4, 12}) {
        SCOPED_TRACE(version);
        // The error of the first round would otherwise still be pending and could satisfy the
        // check in the second.
        clear_error();
        add_fixture_tags(fixture_mesh(), version);
        EXPECT_FALSE(initialize_mesh_for_new_map('fixt'));
        EXPECT_EQ(get_pending_error_kind(), error_version_mismatch);
        EXPECT_EQ(get_mesh_header(), nullptr);
        // A failed load is disposed of too, so that the next round starts from nothing.
        dispose_mesh();
    }
}

// ---- Derived cell flags ----

struct flag_case
{
    const char* name;
    // Flags of the cells (4, 4), (5, 4), (4, 5), (5, 5), and whether a model
    // stands on (5, 5).
    uint8_t     flags[4];
    bool        model;
    uint8_t     expected; // (5, 5) afterwards
};

TEST(MeshCellFlags, AreDerivedOverTwoByTwoNeighbourhoods)
{
    // A cell gets 0x01 when a triangle in its neighbourhood is under media, unless a model stands
    // on it or ground is missing there. It gets 0x04 when all eight triangles are, so four times
    // 0x18 gives 0x18 + 0x01 + 0x04 = 0x1D, and one 0x08 among them leaves 0x19. The cells are
    // changed in place in rising order: (5, 4) loses its no-ground bit before (5, 5) looks at it.
    const flag_case cases[] = {
        {"a neighbour under media", {0x08, 0, 0, 0}, false, 0x01},
        {"the second triangle counts too", {0, 0, 0x10, 0}, false, 0x01},
        {"not with a model on the cell", {0x08, 0, 0, 0}, true, 0x00},
        {"a neighbour's no-ground was already cleared", {0x08, 0x40, 0, 0}, false, 0x01},
        {"the cell's own no-ground counts and goes", {0x08, 0, 0, 0x40}, false, 0x00},
        {"all four under both", {0x18, 0x18, 0x18, 0x18}, false, 0x1D},
        {"one of four under one only", {0x18, 0x08, 0x18, 0x18}, false, 0x19},
        {"burning goes", {0, 0, 0, 0x02}, false, 0x00},
        {"an earlier 0x01 stays", {0, 0, 0, 0x01}, false, 0x01},
        {"reflective stays", {0, 0, 0, 0x20}, false, 0x20},
    };
    initialize_world_math();
    for (const flag_case& c : cases) {
        SCOPED_TRACE(c.name);
        mesh_header            header = {};
        std::vector<mesh_cell> cells(32 * 32, mesh_cell{0, 0, 0, -1, 0, -1});
        header.width_blocks = header.height_blocks = 1;
        set_mesh_for_writing(&header, cells.data(), nullptr);
        // The order matches `flags`: the two cells of the row before, then the left neighbour,
        // then the cell itself.
        const int32_t at[4][2] = {{4, 4}, {5, 4}, {4, 5}, {5, 5}};
        for (int32_t i = 0; i < 4; i++)
            set_cell_flags(get_mesh_cell(at[i][0], at[i][1]), c.flags[i]);
        get_mesh_cell(5, 5)->model_index = c.model ? 3 : -1;
        derive_mesh_cell_flags(0, 0, 32, 32);
        EXPECT_EQ(get_cell_flags(get_mesh_cell(5, 5)), c.expected);
        // The vector dies at the end of each round, so the mesh must let go of it first. The check
        // above is an EXPECT, which lets a failing case still get here.
        set_mesh_for_writing(nullptr, nullptr, nullptr);
    }
}

TEST(MeshCellFlags, RowAndColumnZeroKeepTheirRunTimeFlagsAndDoNotDerive)
{
    mesh_header            header = {};
    std::vector<mesh_cell> cells(32 * 32, mesh_cell{0, 0, 0, -1, 0, -1});
    header.width_blocks = header.height_blocks = 1;
    set_mesh_for_writing(&header, cells.data(), nullptr);
    // The cell combines media with missing ground, to show that the missing ground wins for its
    // neighbour (1, 1).
    set_cell_flags(get_mesh_cell(0, 0), 0x40 | 0x08);
    set_cell_flags(get_mesh_cell(7, 0), 0x02);
    set_cell_flags(get_mesh_cell(0, 7), 0x18);
    derive_mesh_cell_flags(0, 0, 32, 32);
    EXPECT_EQ(get_cell_flags(get_mesh_cell(0, 0)), 0x48);
    EXPECT_EQ(get_cell_flags(get_mesh_cell(7, 0)), 0x02);
    EXPECT_EQ(get_cell_flags(get_mesh_cell(0, 7)), 0x18);
    // Row 0 keeps its no-ground bit, so it still blocks this cell, unlike a neighbour further
    // inside whose bit has already been cleared.
    EXPECT_EQ(get_cell_flags(get_mesh_cell(1, 1)), 0x00); // (0, 0) has no ground
    // (0, 7) lies in the neighbourhoods of both (1, 7) and (1, 8), so its media reaches both.
    EXPECT_EQ(get_cell_flags(get_mesh_cell(1, 7)), 0x01);
    EXPECT_EQ(get_cell_flags(get_mesh_cell(1, 8)), 0x01);
    // (2, 7) sees the 0x01 just given to (1, 7), but a derived bit does not count as media, so the
    // flag does not spread along the row.
    EXPECT_EQ(get_cell_flags(get_mesh_cell(2, 7)), 0x00);
    set_mesh_for_writing(nullptr, nullptr, nullptr);
}

// ---- Postprocess ----

struct postprocess_case
{
    const char* name;
    size_t      offset; // the tag field the case names as a missing tag
    bool        others_resolved;
};

TEST_F(Mesh, AMissingTagFailsThePostprocessAndTheMapLoad)
{
    // A missing landscape collection or media leaves every index none; a
    // missing ambient sound leaves the other tags resolved.
    const postprocess_case cases[] = {{"landscape collection", 0, false},
                                      {"media", 4, false},
                                      {"ambient sound", 124, true}};
    for (const postprocess_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string mesh = fixture_mesh();
        // No tag is called 'gone', so the reference at this offset cannot be resolved.
        put32(mesh, c.offset, 'gone');
        add_fixture_tags(mesh);
        EXPECT_FALSE(initialize_mesh_for_new_map('fixt'));
        EXPECT_EQ(get_mesh_header(), nullptr);
        // The refused map has no current mesh, but its definition can still be fetched from the
        // group, which shows how far the postprocess got.
        const auto* header =
            static_cast<const mesh_header*>(get_definition(&mesh_definition_group, 0));
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->ambient_sound_index, -1);
        // Both sides are booleans: an index other than -1 must go together with `others_resolved`.
        EXPECT_EQ(header->landscape_collection_index != -1, c.others_resolved);
        EXPECT_EQ(header->media_index != -1, c.others_resolved);
        EXPECT_EQ(header->map_strings_index != -1, c.others_resolved);
        dispose_mesh();
    }
}

TEST_F(Mesh, AMediaWhosePostprocessFailedFailsTheMapLoad)
{
    add_fixture_tags();
    // The media tag itself can be found; only its own reference fails. The map must still be
    // refused, so finding the tag is not enough.
    add_tag('medi', 'pond', stored_media('gone')); // a collection reference that is missing
    EXPECT_FALSE(initialize_mesh_for_new_map('fixt'));
    EXPECT_EQ(get_mesh_header(), nullptr);
}

// ---- Scorch marks ----

TEST_F(Mesh, AScorchMarkRemapsTheTexelAndDarkensItsShadowButSparesMedia)
{
    add_fixture_tags();
    ASSERT_TRUE(initialize_mesh_for_new_map('fixt')) << collected_errors();
    // Loading the map may already have set the flag, so it is cleared to show that the scorch sets
    // it.
    set_landscape_textures_changed(false);
    set_random_seed(777);
    // A texel is 64 units wide, so 20 * 64 + 10 falls inside texel 20 and does not depend on
    // hitting its edge.
    world_point2d dry = {20 * 64 + 10, 30 * 64 + 10};
    scorch_landscape_point(&dry);
    // The remap table of the fixture turns colour 1 into 2.
    EXPECT_EQ(get_landscape_color_texel(20, 30), 2);
    int16_t shadow = get_landscape_shadow_texel(20, 30);
    // The shadow starts at 100 and loses a varying 6 to 13, so the result lies between 87 and 94.
    EXPECT_GE(shadow, 100 - 13);
    EXPECT_LE(shadow, 100 - 6);
    EXPECT_EQ(get_landscape_color_texel(21, 30), 1); // one texel only
    EXPECT_TRUE(landscape_textures_changed());
    // A scorched texel is scorched once: its colour remaps to itself.
    scorch_landscape_point(&dry);
    EXPECT_EQ(get_landscape_shadow_texel(20, 30), shadow);
    // Row 80 of the coverage covers columns 81 to 96.
    world_point2d wet = {85 * 64, 80 * 64};
    scorch_landscape_point(&wet);
    EXPECT_EQ(get_landscape_color_texel(85, 80), 1);
    EXPECT_EQ(get_landscape_shadow_texel(85, 80), 100);
    // The darkening varies, yet it must not draw from the synchronised generator, whose seed is
    // still the 777 set above.
    EXPECT_EQ(get_random_seed(), 777u);
}

TEST_F(Mesh, WithoutARemapTableNothingIsScorched)
{
    add_fixture_tags();
    // This collection stands in for the fixture's 'land' and has no remap table, so the scorch has
    // no colour to map to and must leave the shadow alone as well.
    add_tag('.256', 'land', landscape_collection(true), 4);
    ASSERT_TRUE(initialize_mesh_for_new_map('fixt')) << collected_errors();
    set_landscape_textures_changed(false);
    world_point2d dry = {20 * 64 + 10, 30 * 64 + 10};
    scorch_landscape_point(&dry);
    EXPECT_EQ(get_landscape_color_texel(20, 30), 1);
    EXPECT_EQ(get_landscape_shadow_texel(20, 30), 100);
    EXPECT_FALSE(landscape_textures_changed());
    // Texels outside the map answer -1. Columns run from 0 to 255, because 32 cells have 8 texels
    // each, so 256 is the first one past the end.
    EXPECT_EQ(get_landscape_color_texel(-1, 30), -1);
    EXPECT_EQ(get_landscape_color_texel(256, 30), -1); // past the one block
}

// ---- Corrupt tags ----

struct corrupt_case
{
    const char* name;
    size_t      offset;
    uint32_t    value;
    bool        word; // a 16-bit field
    const char* fault;
};

TEST_F(Mesh, CorruptTagsAreRefusedBeforeAnyBlockIsAddressed)
{
    // Each case breaks one field of a valid header. The data block must start at 1024, right
    // behind the header, so 1028 is refused. 0x7FFFFFFE is even and passes the odd-size check, but
    // added to an offset it can exceed a signed 32-bit value. 0xFFFFFFC0 is -64, one connector
    // record before the block. The short LOD size is also even, so it reaches the check against
    // the mesh size.
    const corrupt_case cases[] = {
        {"data block past the tag", 28, data_size + 2, false, "data block outside the tag"},
        {"data block elsewhere", 24, 1028, false, "data block outside the tag"},
        {"1024 blocks wide", 8, 1024, true, "size in blocks"},
        {"no blocks high", 10, 0, true, "size in blocks"},
        {"a negative count", 284, 0xFFFFFFFF, false, "negative count"},
        {"wrong cells size", 16, cells_size - 12, false, "cells size"},
        {"palette size against its count", 44, palette_size + 32, false, "marker palette size"},
        {"map actions smaller than their count", 128, 1, false, "map actions size"},
        {"an odd coverage size", 196, coverage_size - 1, false, "odd coverage or LOD size"},
        {"LOD block of the wrong size", 208, lod_size - 2, false, "LOD size"},
        {"coverage past the end", 192, data_size, false, "media coverage"},
        {"a wrapping coverage size", 196, 0x7FFFFFFE, false, "media coverage"},
        {"connectors before the block", 288, 0xFFFFFFC0, false, "connectors"},
        {"markers not aligned", 56, markers_at + 2, false, "markers"},
    };
    for (const corrupt_case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_error();
        std::string mesh = fixture_mesh();
        // Writing a 16-bit field with `put32` would also overwrite the field behind it and could
        // trigger a different fault.
        if (c.word)
            put16(mesh, c.offset, static_cast<uint16_t>(c.value));
        else
            put32(mesh, c.offset, c.value);
        add_fixture_tags(mesh);
        EXPECT_FALSE(initialize_mesh_for_new_map('fixt'));
        EXPECT_EQ(get_pending_error_kind(), error_data_corrupted);
        // The parentheses are part of the search, since "LOD size" alone would also be found in
        // "odd coverage or LOD size".
        EXPECT_NE(collected_errors().find(std::string("mesh fixt is corrupt (") + c.fault + ")"),
                  std::string::npos)
            << collected_errors();
        EXPECT_EQ(get_mesh_header(), nullptr);
        // The cells must be unset along with the header, so that a query after a refused load has
        // no stale grid to read.
        EXPECT_EQ(get_mesh_cells(), nullptr);
        dispose_mesh();
    }
}

TEST_F(Mesh, DisposingForgetsTheMapAndLoadingAgainWorks)
{
    add_fixture_tags();
    // Later rounds show that disposing leaves nothing behind that would block a new load.
    for (int round = 0; round < 3; round++) {
        ASSERT_TRUE(initialize_mesh_for_new_map('fixt')) << collected_errors();
        dispose_mesh();
        EXPECT_EQ(get_mesh_header(), nullptr);
        // With no map loaded the flags read as 0 instead of being taken from a null header.
        EXPECT_EQ(get_mesh_flags(), 0u);
    }
}

} // namespace
} // namespace mesh_tests

namespace mesh_tests {
namespace {

// The demo map as vosk2-mkdata writes it.
class DemoMap : public MeshTest
{
  protected:
    void SetUp() override
    {
        MeshTest::SetUp();
        zorv_initpaths("vosk2");
        // A fatal failure in set-up makes GoogleTest skip the test body, so no test runs without
        // the tag files.
        ASSERT_TRUE(open_tag_files(-1));
    }
    // Members are constructed before `SetUp` runs, so the variable is already in place when the
    // paths are initialised.
    scoped_environment_variable demo{"VOSK2_DATA", get_demo_installation().c_str()};
};

TEST_F(DemoMap, LoadsWithItsHillWallPondAndCameraStarts)
{
    ASSERT_TRUE(initialize_mesh_for_new_map('thkm')) << collected_errors();
    EXPECT_EQ(get_mesh_width(), 64);
    EXPECT_EQ(get_mesh_flags(), 0x01110000u); // fire may start on it
    // The hill rises toward its top; the pond's middle lies deep under media.
    world_point2d hill_top = {44 * 512, 44 * 512}, hill_foot = {44 * 512, 30 * 512};
    EXPECT_GT(get_mesh_height(&hill_top, mesh_height_ground),
              get_mesh_height(&hill_foot, mesh_height_ground) + 500);
    world_point2d pond = {18 * 512 + 256, 18 * 512 + 256};
    // The mask keeps the media bits and ignores the others: both triangles of the cell and of its
    // neighbourhood are under media.
    EXPECT_EQ(get_cell_flags(get_mesh_cell(18, 18)) & 0x1D, 0x1D);
    EXPECT_LT(get_mesh_height(&pond, mesh_height_ground), 0);
    // The ground here is below 0, so a surface of 200 can only be the media height.
    EXPECT_EQ(get_mesh_height(&pond, mesh_height_surface), 200);
    EXPECT_EQ(get_terrain_type(&pond), 3);
    world_point2d pond_edge = {12 * 512 + 256, 18 * 512 + 256};
    EXPECT_EQ(get_terrain_type(&pond_edge), 2);
    // The wall has one gap.
    int32_t wall_cells = 0;
    for (int32_t y = 0; y < 64; y++) {
        // The middle of a cell lies on its diagonal for either parity, so the type read is that of
        // the second triangle.
        world_point2d point = {28 * 512 + 256, y * 512 + 256};
        wall_cells += get_terrain_type(&point) == 14;
    }
    // The column has 64 rows, so 12 of them are not wall; row 31, checked next, is one of these.
    EXPECT_EQ(wall_cells, 52);
    world_point2d gap = {28 * 512 + 256, 31 * 512 + 256};
    EXPECT_EQ(get_terrain_type(&gap), 0);
    // Normals lean away from the hill's top; the flat ground's point up.
    world_point2d flat = {4 * 512 + 100, 40 * 512 + 100}, slope = {50 * 512 + 100, 44 * 512 + 100};
    EXPECT_EQ(get_point_normal(&flat), get_precalculated_normal(0));
    EXPECT_GT(get_point_normal(&slope)->x, 1000);
    // LOD words: the gentle hill needs no split; the pond's edge does, its
    // middle is wholly under media.
    ASSERT_NE(get_mesh_lod_words(), nullptr);
    // 64 cells a side give 32 words a row. Word (25, 22) covers cells 50 to 51 by 44 to 45, on the
    // hill; 0x00F0 means ground at all corners, no media and no split side.
    EXPECT_EQ(get_mesh_lod_words()[2 + 32 * 30], 0x00F0);
    EXPECT_EQ(get_mesh_lod_words()[25 + 32 * 22], 0x00F0);
    EXPECT_EQ(get_mesh_lod_words()[9 + 32 * 9], 0xFFF0);
    EXPECT_NE(get_mesh_lod_words()[5 + 32 * 9] & 0xF, 0);
    // Two camera starts, one per team (the projectile markers' two entries,
    // the wind's one, the scenery's four, the fence posts' one, the two
    // armies' four, the huts' one, the lamp's and gate's two, the staff's
    // one, the local effects' five and the fire pot's one follow them).
    marker_palette_entry* palette;
    // The groups listed above add up to 24 entries, so adding one to the demo map also means
    // changing this number.
    ASSERT_EQ(get_marker_palette(&palette), 24);
    EXPECT_EQ(palette[1].team, 1);
    EXPECT_EQ(count_markers_of_type(marker_type_observer), 2);
    EXPECT_EQ(count_markers_of_type(marker_type_sound_source), 1);
    // The coverage covers the pond's rows.
    const int16_t* coverage = get_mesh_media_coverage();
    // The first word is again the side in texels: 64 cells of 8 texels.
    EXPECT_EQ(coverage[0], 512);
    char title[64];
    ASSERT_TRUE(get_mesh_title(find_tag('mesh', 'thkm'), title));
    EXPECT_STREQ(title, "Hill and Pond");
}

TEST_F(DemoMap, IsAnEntryPointOfTheBaseData)
{
    entry_point_info maps[16];
    int32_t          count = list_entry_points(maps);
    bool             found = false;
    // Tag and title must match in the same entry, so another map with this title would not pass.
    for (int32_t i = 0; i < count; i++)
        found = found || (maps[i].tag_id == static_cast<tag>('thkm') &&
                          std::string(maps[i].description) == "Hill and Pond");
    EXPECT_TRUE(found);
}

} // namespace
} // namespace mesh_tests
