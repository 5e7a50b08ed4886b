// Connectors: the 'conn' record and its postprocess, the chains of the mesh
// made into connectors, the walk that blocks and opens the cells under a
// segment, and the links removed as their objects go. Posts are plain
// objects on the flat test mesh; the scenery markers' object fields are
// filled by hand; the units' mask update is a recording fake.
#include "objects_fixture.h"

#include "shapes/collection_references.h"
#include "world/connectors.h"
#include "world/markers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

namespace object_tests {
namespace {

using cell = std::pair<int32_t, int32_t>;
using cell_set = std::set<cell>;

// The cells reported by the connector code, in call order and with repeats kept. Being a file-wide
// variable it outlives each test, so it must be cleared before any step whose reports are to be
// read on their own.
std::vector<cell> mask_updates;

void record_mask_update(int32_t x, int32_t y)
{
    mask_updates.push_back({x, y});
}

// The fixture adds one connector definition that needs no stored tag, and routes the reports of
// changed cells to record_mask_update. Its members are public because walk(), a free function,
// calls connect() through a pointer to the test.
class Connectors : public WorldTest
{
  public:
    void SetUp() override
    {
        WorldTest::SetUp();
        initialize_connectors();
        initialize_connectors_for_new_map();
        set_connector_cell_procedure(record_mask_update);
        mask_updates.clear();
        // The record is the group's default with one change: color table 3, the value the chain
        // test looks for in the connectors it makes.
        connector_definition record = *static_cast<const connector_definition*>(
            get_default_definition(&connector_definition_group));
        record.color_table = 3;
        definition = add_definition(&connector_definition_group, 'fenc', &record);
        mark_definition_ready(&connector_definition_group, definition);
    }

    void TearDown() override
    {
        // The fake is unhooked before the connectors are disposed of, so nothing done below can
        // add to mask_updates.
        set_connector_cell_procedure(nullptr);
        // The chain test hands over pointers into its own local vectors, which are already
        // destroyed when this runs, so the list is dropped before the rest of the teardown.
        set_marker_list(nullptr, 0, nullptr, 0);
        dispose_connectors_for_map();
        WorldTest::TearDown();
    }

    // A post in the middle of the cell.
    static int16_t post(int32_t x, int32_t y)
    {
        // A cell is 512 world units wide, so cell 2 gives 2 * 512 + 256 = 1280. Keeping to the
        // middle leaves room for a small move that does not change cells.
        return place_object(x * 512 + 256, y * 512 + 256, 0);
    }

    // Makes a connector of the fixture's definition through the objects in the order given, and
    // returns its index or -1. The list must fit in request.links.
    int16_t connect(const std::vector<int16_t>& objects)
    {
        connector_request request = {};
        request.definition = definition;
        request.count = int16_t(objects.size());
        for (size_t n = 0; n < objects.size(); n++) {
            const object_data* object = get_object(objects[n]);
            request.links[n].object = objects[n];
            // The identifier tells this object from a later one in the same slot, so a link needs
            // both numbers. An index without an object gets -1.
            request.links[n].identifier = object ? object->identifier : int16_t{-1};
        }
        return new_connector(&request);
    }

    uint8_t terrain(int32_t x, int32_t y) const
    {
        // The low byte holds the terrain type twice, once in each four bits: type 3 in both reads
        // 0x33, type 6 reads 0x66 and type 14 reads 0xEE. Cells are stored row by row, hence x + y
        // * cells_per_side.
        return uint8_t(cells[size_t(x + y * cells_per_side)].flags_and_types & 0xFF);
    }

    // Scans the whole grid and compares the full byte, so a cell with just one half of the wanted
    // type is not counted. Comparing the result with an expected set thus also catches cells
    // changed outside it.
    cell_set cells_with_terrain(uint8_t types) const
    {
        cell_set found;
        for (int32_t y = 0; y < cells_per_side; y++)
            for (int32_t x = 0; x < cells_per_side; x++)
                if (terrain(x, y) == types)
                    found.insert({x, y});
        return found;
    }

    // Packs the segment flags into one number, bit n for link n. Of four links, segments at links
    // 0 and 2 give 0x5. The shift gives this result because the flag is itself bit 0. The
    // connector must not be null.
    static uint32_t link_flags(const connector_data* connector)
    {
        uint32_t flags = 0;
        for (int16_t link = 0; link < connector->link_count; link++)
            flags |= (connector->links[link].flags & connector_link_has_segment) << link;
        return flags;
    }

    int16_t definition = -1;
};

// ---- The record ----

// A 'core' of the test artwork, whose collection has three sequences.
void add_test_reference(tag tag_id)
{
    // The colours do not matter to these tests; the connector definition just has to find the
    // reference and, through it, the collection.
    std::vector<std::array<rgb_color, 8>> permutations(2);
    std::vector<uint8_t> bytes = write_collection_reference(artwork, permutations, 0, {0, 0, 0, 0});
    WorldTest::add_tag('core', tag_id, bytes.data(), bytes.size());
}

TEST_F(Connectors, RecordDecodesFieldByFieldAndTheReferenceFillsTheRunTimeWords)
{
    // The artwork and the reference come before the connector tag, because looking up the
    // connector resolves both.
    ASSERT_NE(load_test_artwork(), -1);
    add_test_reference('rail');
    // The fields are big-endian: 0x02 0x00 is 2 * 256 = 512. The run-time words hold nonsense on
    // purpose, so the later checks fail if stored values are kept there instead of being filled
    // from the reference.
    const uint8_t bytes[32] = {
        0x00, 0x00, 0x00, 0x05, // flags
        'r',  'a',  'i',  'l',  // collection reference
        0x00, 0x02,             // piece sequence
        0x00, 0xC8,             // height 200
        0x02, 0x00,             // piece length 512
        0x00, 0x00,             // second sequence
        0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, // run time: never read
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0};     // reserved
    add_tag('conn', 'rope', bytes, sizeof bytes);
    const connector_definition* loaded = get_connector_definition(get_connector_definition_index('rope'));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->flags, 5u);
    EXPECT_EQ(loaded->collection_reference, tag('rail'));
    EXPECT_EQ(loaded->piece_sequence, 2);
    EXPECT_EQ(loaded->height, 200);
    EXPECT_EQ(loaded->piece_length, 512);
    EXPECT_EQ(loaded->second_sequence, 0);
    const collection_reference_definition* reference =
        get_collection_reference(loaded->collection_reference_index);
    ASSERT_NE(reference, nullptr);
    // The stored index is a slot of the reference group, so the tag in that slot proves that the
    // right reference was found, not merely some reference.
    EXPECT_EQ(get_collection_reference_group()->slot_tags[loaded->collection_reference_index], tag('rail'));
    EXPECT_EQ(loaded->collection, reference->collection_index);
    EXPECT_EQ(loaded->color_table, reference->shading_tables[0]);
    EXPECT_EQ(byte_swap_program_size(connector_definition_byte_swap.codes), 32);
}

TEST_F(Connectors, RecordsWithoutTheirArtworkOrWithBadSequencesAreRefused)
{
    ASSERT_NE(load_test_artwork(), -1);
    add_test_reference('rail');
    // With three sequences the valid numbers are 0 to 2, so 3 is the first one refused. The 'shrt'
    // record names a good reference and good sequences, all within its first 16 bytes, and differs
    // from a full one by its size.
    struct refused_case
    {
        tag         id;
        const char* what;
        tag         reference;
        int16_t     piece, second;
        size_t      size;
    };
    const refused_case cases[] = {
        {'nore', "no reference", NONE_TAG, 0, 0, 32},
        {'miss', "a missing reference", 'gone', 0, 0, 32},
        {'pseq', "piece sequence out of range", 'rail', 3, 0, 32},
        {'sseq', "second sequence out of range", 'rail', 0, 7, 32},
        {'shrt', "a truncated tag", 'rail', 0, 0, 20},
    };
    for (const refused_case& c : cases) {
        // A fresh group each time: a refused definition keeps its slot.
        end_definition_group(&connector_definition_group);
        begin_definition_group(&connector_definition_group);
        // The buffer is always a full 32 bytes; a short case passes a smaller size to add_tag. The
        // offsets written are 4 for the reference, 8 for the piece sequence and 14 for the second
        // sequence.
        uint8_t bytes[32] = {};
        write_big_endian_32(bytes + 4, uint32_t(c.reference));
        write_big_endian_16(bytes + 8, uint16_t(c.piece));
        write_big_endian_16(bytes + 14, uint16_t(c.second));
        add_tag('conn', c.id, bytes, c.size);
        EXPECT_EQ(get_connector_definition_index(c.id), -1) << c.what;
        // The lookup by tag can still find the kept slot, so the definition is asked for through
        // it as well: a refused record must not be reachable that way.
        EXPECT_EQ(get_connector_definition(find_definition_index(&connector_definition_group, c.id)),
                  nullptr)
            << c.what;
        clear_error();
    }
}

// ---- Placement ----

struct chain_case
{
    // Names the case in failure messages, since all cases run in one test.
    const char*          what;
    std::vector<int16_t> posts; // indexes into the placed posts, -1 a missing marker
    int16_t              count; // the record's; -2: the list's length
    bool                 made;
    uint32_t             segments; // bit n: link n has its segment
    cell_set             blocked;
};

// Builds the markers once, then runs each chain on an emptied connector array and bare terrain,
// checking the connector, its segments, the blocked cells and the warning.
TEST_F(Connectors, ChainsOfSceneryMarkersBecomeConnectors)
{
    // Posts 2 cells apart along row 4, each placed by a scenery marker
    // 1000 + n; marker 1005 is a unit's.
    std::vector<marker_palette_entry> palette(2);
    palette[0].type = marker_type_scenery;
    palette[1].type = marker_type_unit;
    std::vector<marker_data> markers;
    std::vector<int16_t>     objects;
    for (int16_t n = 0; n < 6; n++) {
        marker_data marker = {};
        // Marker 1005 has a living post and the same palette index as the others, so its own type
        // is all that sets it apart.
        marker.type = n == 5 ? marker_type_unit : marker_type_scenery;
        marker.palette_index = 0;
        marker.identifier = int16_t(1000 + n);
        objects.push_back(post(2 + 2 * n, 4));
        // These two fields are what a chain needs to get from a marker to its object, index and
        // identifier together.
        marker.created_index = objects.back();
        marker.created_identifier = get_object(objects.back())->identifier;
        markers.push_back(marker);
    }
    set_marker_list(palette.data(), 2, markers.data(), int32_t(markers.size()));
    auto row = [](int32_t x0, int32_t x1) {
        cell_set cells;
        for (int32_t x = x0; x <= x1; x++)
            cells.insert({x, 4});
        return cells;
    };
    // Posts 0 and 1 stand at x = 2 and 4, posts 3 and 4 at x = 8 and 10. With post 2 missing,
    // cells 5 to 7 stay free.
    cell_set two_ends = row(2, 4);
    const cell_set far_end = row(8, 10);
    two_ends.insert(far_end.begin(), far_end.end());
    // A segment needs both of its ends. Without post 2 the pairs 0-1 and 3-4 remain, which are
    // links 0 and 3: 0x1 + 0x8 = 0x9. In the chain 0, 5, 2 the middle is missing, so no pair is
    // left, yet a connector is still made.
    const chain_case cases[] = {
        {"a whole chain; the last link has no segment", {0, 1, 2, 3, 4}, -2, true, 0xF, row(2, 10)},
        {"every marker missing", {-1, -1, -1}, -2, false, 0, {}},
        {"a missing marker in the middle splits it", {0, 1, -1, 3, 4}, -2, true, 0x9, two_ends},
        {"a unit's marker counts as missing", {0, 5, 2}, -2, true, 0x0, {}},
        {"the record's count bounds the chain", {0, 1, 2, 3, 4}, 2, true, 0x1, row(2, 4)},
        {"count 32 reads past the identifiers", {0, 1}, 32, false, 0, {}},
        {"count -1", {0, 1}, -1, false, 0, {}},
        {"count 0", {0, 1}, 0, false, 0, {}},
    };
    for (const chain_case& c : cases) {
        // Deleting comes before the terrain is reset, since deleting a connector writes type 6 to
        // its cells. It also frees slot 0, where the checks below expect the new connector.
        for (int16_t index = 0; index < maximum_connectors; index++)
            delete_connector(index);
        for (mesh_cell& each : cells)
            set_mesh_cell_terrain_types(&each, 0);
        mesh_connector chain = {};
        // No marker has identifier 999, so it stands for a missing one.
        for (size_t n = 0; n < c.posts.size(); n++)
            chain.marker_identifiers[n] = c.posts[n] == -1 ? int16_t(999) : int16_t(1000 + c.posts[n]);
        chain.count = c.count == -2 ? int16_t(c.posts.size()) : c.count;
        testing::internal::CaptureStderr();
        place_connector_chains(definition, &chain, 1);
        const std::string warnings = testing::internal::GetCapturedStderr();
        const connector_data* made = get_connector(0);
        ASSERT_EQ(made != nullptr, c.made) << c.what;
        if (made) {
            EXPECT_EQ(made->definition, definition) << c.what;
            EXPECT_EQ(made->color_table, 3) << c.what;
            // A missing marker keeps its place as a link without a segment, so the link count
            // equals the record's count even in a split chain.
            EXPECT_EQ(made->link_count, chain.count) << c.what;
            EXPECT_EQ(link_flags(made), c.segments) << c.what;
        }
        EXPECT_EQ(cells_with_terrain(0xEE), c.blocked) << c.what;
        // Counts from 0 to 31 pass without the warning. Count 0 makes nothing but is not an error,
        // unlike -1 and 32.
        const bool out_of_range = chain.count < 0 || chain.count > 31;
        EXPECT_EQ(warnings.find("### connector #0 has") != std::string::npos, out_of_range)
            << c.what << ": " << warnings;
    }
}

TEST_F(Connectors, NothingIsMadeWithoutADefinitionOrOnceTheArrayIsFull)
{
    const int16_t a = post(1, 1), b = post(3, 1);
    connector_request request = {};
    request.definition = -1;
    request.count = 2;
    request.links[0] = {a, get_object(a)->identifier};
    request.links[1] = {b, get_object(b)->identifier};
    EXPECT_EQ(new_connector(&request), -1);
    request.definition = definition;
    // The same two posts serve every request, as connectors may share objects. The indexes must
    // come out in order from 0, and the request after the last one must fail.
    for (int16_t n = 0; n < maximum_connectors; n++)
        EXPECT_EQ(new_connector(&request), n);
    EXPECT_EQ(new_connector(&request), -1);
}

// ---- The walk ----

// The cells under a segment from a to b (world units, on the 32-cell mesh).
cell_set walk(Connectors* test, world_point2d a, world_point2d b);

struct walk_case
{
    const char*   what;
    world_point2d a, b;
    cell_set      cells;
};

// The line from (768, 768) to (2816, 1792) crosses the column boundaries
// x = 1024, 1536, 2048, 2560 at y = 896, 1152, 1408, 1664: rows 1, 2, 2, 3.
const cell_set shallow = {{1, 1}, {2, 1}, {2, 2}, {3, 2}, {4, 2}, {4, 3}, {5, 3}};

// 16383 is 32 * 512 - 1, so a mirrored point in cell n lands in cell 31 - n: 768 in cell 1 becomes
// 15615 in cell 30. The swap comes after the mirroring, and mirror_cells must keep the same order
// for points and cells to match.
world_point2d mirror_point(world_point2d p, bool in_x, bool in_y, bool swap)
{
    world_point2d q = {in_x ? 16383 - p.x : p.x, in_y ? 16383 - p.y : p.y};
    return swap ? world_point2d{q.y, q.x} : q;
}

cell_set mirror_cells(const cell_set& cells, bool in_x, bool in_y, bool swap)
{
    cell_set out;
    for (auto [x, y] : cells) {
        cell c = {in_x ? 31 - x : x, in_y ? 31 - y : y};
        out.insert(swap ? cell{c.second, c.first} : c);
    }
    return out;
}

// Compares the cells reported for each segment with a list worked out by hand, in both directions,
// so the result may not depend on which post comes first.
TEST_F(Connectors, TheWalkMarksTheCellsUnderASegmentEdgeToEdge)
{
    std::vector<walk_case> cases = {
        {"along a row", {2 * 512 + 100, 5 * 512 + 100}, {6 * 512 + 300, 5 * 512 + 400},
         {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}}},
        {"along a column, upwards", {7 * 512 + 256, 9 * 512 + 10}, {7 * 512 + 500, 6 * 512 + 20},
         {{7, 6}, {7, 7}, {7, 8}, {7, 9}}},
        {"within one cell", {3 * 512 + 10, 3 * 512 + 10}, {3 * 512 + 500, 3 * 512 + 490}, {{3, 3}}},
    };
    // The shallow line in each of the four directions, and steep (the axes
    // swapped) in each.
    const char* names[8] = {"shallow +x +y", "shallow -x +y", "shallow +x -y", "shallow -x -y",
                            "steep +y +x",   "steep +y -x",   "steep -y +x",   "steep -y -x"};
    // The three bits of n choose the variant: bit 0 mirrors x, bit 1 mirrors y and bit 2 then
    // swaps the axes. One hand-made line thus covers eight directions.
    for (int16_t n = 0; n < 8; n++) {
        const bool in_x = n & 1, in_y = n & 2, swap = n & 4;
        cases.push_back({names[n], mirror_point({768, 768}, in_x, in_y, swap),
                         mirror_point({2816, 1792}, in_x, in_y, swap),
                         mirror_cells(shallow, in_x, in_y, swap)});
    }
    for (const walk_case& c : cases) {
        EXPECT_EQ(walk(this, c.a, c.b), c.cells) << c.what;
        EXPECT_EQ(walk(this, c.b, c.a), c.cells) << c.what << ", walked backwards";
    }
}

// Makes a two-post connector between the exact points and returns the cells it reported. It
// removes the connector and both posts again, so the next walk starts with free slots.
cell_set walk(Connectors* test, world_point2d a, world_point2d b)
{
    const int16_t from = WorldTest::place_object(a.x, a.y, 0);
    const int16_t to = WorldTest::place_object(b.x, b.y, 0);
    // Reports left by the previous walk, including those from deleting its connector, would
    // otherwise be counted here.
    mask_updates.clear();
    const int16_t made = test->connect({from, to});
    // The copy is taken before the deletion, which reports cells too. As a set it drops order and
    // repeats.
    cell_set      cells(mask_updates.begin(), mask_updates.end());
    delete_connector(made);
    delete_object(from);
    delete_object(to);
    return cells;
}

TEST_F(Connectors, BlockingSetsType14AndOpeningType6WhateverTheCellsHeld)
{
    // This cell lies in the middle of the segment and starts with another type and a flag. The
    // type must be overwritten, while the flag must survive both blocking and opening.
    mesh_cell* water = &cells[size_t(4 + 6 * cells_per_side)];
    set_mesh_cell_terrain_types(water, 3);
    set_cell_flags(water, cell_flag_reflective);
    const int16_t made = connect({post(2, 6), post(6, 6)});
    EXPECT_EQ(cells_with_terrain(0xEE), (cell_set{{2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}));
    EXPECT_EQ(get_cell_flags(water), cell_flag_reflective);
    // The vector is counted rather than a set, so a cell reported twice while blocking would fail
    // here.
    EXPECT_EQ(mask_updates.size(), 5u);
    mask_updates.clear();
    delete_connector(made);
    EXPECT_EQ(get_connector(made), nullptr);
    // The former water cell becomes type 6 like the rest: opening does not bring back the type
    // from before.
    EXPECT_EQ(cells_with_terrain(0x66), (cell_set{{2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}));
    EXPECT_EQ(get_cell_flags(water), cell_flag_reflective);
    EXPECT_EQ(cell_set(mask_updates.begin(), mask_updates.end()),
              (cell_set{{2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}));
}

TEST_F(Connectors, PostsOnTheOutermostCellsStayInsideTheGrid)
{
    // 16383 is the last coordinate of cell 31. The chain runs corner to corner, then along the
    // last column, and ends with two posts at one point, a segment of no length.
    const int16_t made = connect({place_object(0, 0, 0), place_object(16383, 16383, 0),
                                  place_object(16383, 0, 0), place_object(16383, 0, 0)});
    ASSERT_NE(made, -1);
    EXPECT_FALSE(cells_with_terrain(0xEE).empty());
    for (auto [x, y] : mask_updates) {
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        EXPECT_LT(x, cells_per_side);
        EXPECT_LT(y, cells_per_side);
    }
}

// ---- Update ----

TEST_F(Connectors, DestroyingOnePostOfFiveOpensBothSegmentsAtIt)
{
    // The posts stand at x = 2, 5, 8, 11 and 14, so each inner post's cell belongs to two
    // segments.
    std::vector<int16_t> posts;
    for (int32_t n = 0; n < 5; n++)
        posts.push_back(post(2 + 3 * n, 8));
    const int16_t made = connect(posts);
    auto row = [](int32_t x0, int32_t x1) {
        cell_set cells;
        for (int32_t x = x0; x <= x1; x++)
            cells.insert({x, 8});
        return cells;
    };
    EXPECT_EQ(cells_with_terrain(0xEE), row(2, 14));
    delete_object(posts[2]);
    // The connector learns of the lost post here: the dead link is taken out and the later ones
    // move down, so post 3 becomes link 2.
    update_connectors();
    const connector_data* connector = get_connector(made);
    ASSERT_NE(connector, nullptr);
    ASSERT_EQ(connector->link_count, 4);
    EXPECT_EQ(connector->links[2].object, posts[3]);
    EXPECT_EQ(connector->links[3].object, posts[4]);
    // Link 1 now joins posts 1 and 3, which never had a segment between them, so its bit is clear.
    EXPECT_EQ(link_flags(connector), 0x5u); // 0-1 and 3-4 stand
    // The cells between the neighbours open; the neighbours' own cells stay
    // blocked by the segments still standing there.
    EXPECT_EQ(cells_with_terrain(0x66), row(6, 10));
    cell_set standing = row(2, 5);
    const cell_set east = row(11, 14);
    standing.insert(east.begin(), east.end());
    EXPECT_EQ(cells_with_terrain(0xEE), standing);
}

TEST_F(Connectors, LivingLinksFollowTheirObjectsAndEmptyConnectorsStay)
{
    const int16_t a = post(2, 2), b = post(2, 6);
    const int16_t made = connect({a, b});
    // A move of 100 from 1280 to 1380 stays within cell 2, so the blocked cells remain those of
    // column 2. The update must still store the new position.
    get_object(b)->position.x += 100;
    update_connectors();
    EXPECT_EQ(get_connector(made)->links[1].last_position.x, 2 * 512 + 256 + 100);
    EXPECT_EQ(get_connector(made)->links[1].last_position.y, 6 * 512 + 256);
    // Both posts go in one tick: the segment opens along the last known
    // positions and the connector stays, with no links.
    delete_object(a);
    delete_object(b);
    // With both objects gone, their positions can no longer be read from them; the stored ones
    // must lead to the five cells of column 2, rows 2 to 6.
    update_connectors();
    ASSERT_NE(get_connector(made), nullptr);
    EXPECT_EQ(get_connector(made)->link_count, 0);
    EXPECT_TRUE(cells_with_terrain(0xEE).empty());
    EXPECT_EQ(cells_with_terrain(0x66).size(), 5u);
    // A second update checks that a connector without links is left as it is.
    update_connectors();
    EXPECT_EQ(get_connector(made)->link_count, 0);
}

TEST_F(Connectors, AnObjectReplacedInItsSlotEndsItsLink)
{
    const int16_t a = post(2, 2), b = post(6, 2);
    const int16_t made = connect({a, b});
    delete_object(b);
    const int16_t c = post(6, 2);
    // The test proves something only if the slot is reused. The link's index then points to a
    // living object again, and the identifier alone shows that it is not the linked one.
    ASSERT_EQ(c, b); // the same slot, another identifier
    update_connectors();
    EXPECT_EQ(get_connector(made)->link_count, 1);
    EXPECT_TRUE(cells_with_terrain(0xEE).empty());
}

// Uses an L-shaped chain, so that the line between its two ends crosses cells that no segment ever
// covered.
TEST_F(Connectors, OnlySegmentsThatWereSetOpen)
{
    // The chain a-b-c never closes c-a: removing a must not open the cells
    // on the line from c back to a, here under water.
    mesh_cell* water = &cells[size_t(6 + 6 * cells_per_side)];
    set_mesh_cell_terrain_types(water, 3);
    const int16_t a = post(2, 2), b = post(10, 2), c = post(10, 10);
    connect({a, b, c});
    delete_object(a);
    update_connectors();
    EXPECT_EQ(terrain(6, 6), 0x33);
    // Segment a-b covers nine cells, x = 2 to 10. The last one also belongs to b-c, which still
    // stands, leaving eight to open.
    EXPECT_EQ(cells_with_terrain(0x66).size(), 8u); // 2-9 along row 2; (10, 2) stays
    EXPECT_EQ(terrain(10, 2), 0xEE);
}

} // namespace
} // namespace object_tests
