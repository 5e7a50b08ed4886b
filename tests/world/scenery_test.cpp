// Scenery: the hand-written 'scen' tag and its refusals, placement from
// markers with its random draws, blocking and unblocking of cells, damage
// with its effects on the object and the model under it, and the animated
// scenery table.
#include "models_fixture.h"

#include "base/stand_ins.h"
#include "game/flags.h"
#include "game/game_data.h"
#include "world/markers.h"
#include "world/model_animations.h"
#include "world/model_effects.h"
#include "world/scenery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace model_tests {
namespace scenery_file {
namespace {

using object_tests::replay_draws;

constexpr tag scenery_artwork = 'scol', scenery_reference = 'scor', scenery_object = 'sobj';
constexpr tag scenery_tag = 'tsce', hit_group_tag = 'hitg', destroyed_group_tag = 'desg';
constexpr tag animation_tag = 'sani';

// Sequences of the scenery collection.
enum : int16_t
{
    tree_sequence = 0,  // 2 views, 4 frames of 2 ticks, loop frame 1, radius 100
    stump_sequence = 1, // 1 view, 1 frame, radius 0
    wide_sequence = 2,  // radius 30000
    bare_sequence = 3   // no view and no frame
};

// The test artwork with sequences of its own.
written_collection scenery_collection()
{
    // Only the sequences are replaced; the rest of the test artwork stays. Radii are 16.16 fixed
    // point in pixels: the tree's 0xA0000 is 10 pixels, which at 10 world units each gives the
    // radius of 100 that the blocking tests count on, and 3000 << 16 gives 30000 the same way. The
    // order of the entries has to match the sequence enum above, because the tests use those
    // constants as indexes.
    written_collection collection = object_tests::test_artwork();
    const std::vector<written_frame> four = {{-1, {0, 1}}, {-1, {0, 1}}, {-1, {0, 1}},
                                             {-1, {0, 1}}};
    // Scale 1.0 makes a pixel 10 world units.
    collection.sequences = {
        {"tree", 0, 0x10000, 2, 2, 0, 1, {-1, -1, -1}, 0, 0, 0xA0000, 0, 0x140000, four},
        {"stump", 0, 0x10000, 1, 1, 0, 0, {-1, -1, -1}, 0, 0, 0, 0, 0x10000, {{-1, {0}}}},
        {"wide", 0, 0x10000, 1, 1, 0, 0, {-1, -1, -1}, 0, 0, 3000 << 16, 0, 0, {{-1, {0}}}},
        {"bare", 0, 0x10000, 0, 1, 0, 0, {-1, -1, -1}, 0, 0, 0, 0, 0, {}}};
    return collection;
}

// The stored 'scen' tag: every field set apart from its neighbours.
std::string stored_scenery(tag object = scenery_object, tag reference = scenery_reference,
                           tag projectile = NONE_TAG, tag hit = hit_group_tag,
                           tag destroyed = destroyed_group_tag, int16_t intact = tree_sequence,
                           int16_t rubble = stump_sequence)
{
    // The record is built byte by byte, so its offsets state the stored layout independently of
    // the struct. The parameters cover the fields that decide whether a definition is accepted,
    // which lets a refusal test spoil one of them and leave the others valid.
    std::string s(128, '\0');
    put32(s, 0, 0x000003C1);                          // flags
    put32(s, 4, reference);                           // collection reference
    put32(s, 8, object);                              // object definition
    put32(s, 12, projectile);                         // projectile
    put16(s, 16, 7);                                  // flag game type
    put16(s, 18, 0x0102);                             // goal bit
    put32(s, 20, 0xA1A2A3A4);                         // raw
    put32(s, 24, hit);                                // hit projectile group
    put32(s, 28, destroyed);                          // destroyed projectile group
    put32(s, 32, 0x11121314), put32(s, 36, 0x15161718); // carried
    put16(s, 40, static_cast<uint16_t>(intact));      // intact sequence
    put16(s, 42, static_cast<uint16_t>(rubble));      // destroyed sequence
    // Four different values, 0x2100 to 0x2103, so that an element decoded from the wrong place or
    // in the wrong order shows; the decoding test looks at the last one.
    for (size_t n = 0; n < 4; n++)
        put16(s, 44 + 2 * n, static_cast<uint16_t>(0x2100 + n)); // carried
    put16(s, 52, static_cast<uint16_t>(-2));          // permutation step
    for (size_t at = 54; at < 112; at++)
        s[at] = '\x5A';                               // raw
    // The eight words at 112 to 126 hold a value that is no sensible index. If the loader kept
    // stored run-time values instead of resolving the references, the index comparisons in the
    // decoding test would meet 0x7777.
    for (size_t at = 112; at < 128; at += 2)
        put16(s, at, 0x7777);                         // run time
    return s;
}

// What a game's state was, restored after each test.
struct game_state
{
    int16_t  difficulty, game_mode, game_type;
    uint32_t game_flags;
};

std::vector<std::string> stand_in_calls;

void record_stand_in(const char* module, const char* function)
{
    stand_in_calls.push_back(std::string(module) + " " + function);
}

// The fixture sets up tags, modules and game state, and its helpers build on each other:
// scenery_record makes a definition, add_scenery registers it, use_markers hands out markers of
// it, and place_one does all three and places the result. Tests that run several cases call
// reset_map between them, so that indexes, cells and tables start afresh.
class SceneryTest : public ModelTest
{
  protected:
    game_state                        saved = {};
    int16_t                           object_slot = -1;
    // The markers module is given pointers into these two vectors and place_scenery writes through
    // them (palette[0].count, markers[0].created_index). They must therefore not grow or be
    // replaced without another set_marker_list call.
    std::vector<marker_palette_entry> palette;
    std::vector<marker_data>          markers;

    void SetUp() override
    {
        ModelTest::SetUp();
        const game_data* game = current_game_data;
        // The state is saved before set_game changes it, since current_game_data is shared with
        // whatever runs after this test.
        saved = {game->difficulty, game->game_mode, game->game_type, game->game_flags};
        set_game(2, game_mode_single_player, 0);
        object_tests::start_scenery_modules();
        add_model_tags();
        // The artwork goes in before the reference that names it, and both before any definition
        // is made, because scenery_record loads the reference by its tag.
        std::vector<uint8_t> artwork = write_collection(scenery_collection());
        add_tag('.256', scenery_artwork, artwork.data(), artwork.size(), 4);
        // The reference gets two colour sets, which is why the placement test expects the
        // permutation draw to be taken modulo 2.
        std::vector<uint8_t> reference = write_collection_reference(
            scenery_artwork, std::vector<std::array<rgb_color, 8>>(2), 0, {0, 0, 0, 0});
        add_tag('core', scenery_reference, reference.data(), reference.size(), 1);
        // Scale 256 with no random part: the default object shows sequences at their plain size,
        // and placing it costs no scale draw.
        object_slot = add_object_definition(scenery_object, body(256, 0));
        stand_in_calls.clear();
        set_stand_in_observer_for_testing(record_stand_in);
    }

    void TearDown() override
    {
        set_stand_in_observer_for_testing(nullptr);
        // The module lets go of the palette and marker pointers here, before the vectors they
        // point into are destroyed with the fixture.
        set_marker_list(nullptr, 0, nullptr, 0);
        object_tests::stop_scenery_modules();
        current_game_data->difficulty = saved.difficulty;
        current_game_data->game_mode = saved.game_mode;
        current_game_data->game_type = saved.game_type;
        current_game_data->game_flags = saved.game_flags;
        // The base class is torn down last, in the reverse of SetUp, as the modules stopped above
        // were started on top of it.
        ModelTest::TearDown();
    }

    static void set_game(int16_t difficulty, int16_t mode, int16_t type, uint32_t flags = 0)
    {
        current_game_data->difficulty = difficulty;
        current_game_data->game_mode = mode;
        current_game_data->game_type = type;
        current_game_data->game_flags = flags;
    }

    // The random part of vitality is 0, every multiplier is 256 (1.0 in 8.8 fixed point) and the
    // threshold is 0, so damage counts one for one: 40 points on a vitality of 100 leave 60. The
    // tests' damage figures depend on this.
    static object_definition body(int16_t scale, int16_t scale_random, int16_t vitality = 100)
    {
        object_definition definition = default_object_definition();
        definition.scale = scale;
        definition.scale_random = scale_random;
        definition.vitality = vitality;
        definition.vitality_random = 0;
        for (int16_t& multiplier : definition.damage_multipliers)
            multiplier = 256;
        definition.damage_threshold = 0;
        return definition;
    }

    // A definition as its postprocess leaves it: the test artwork, the
    // object definition given, no projectile and no groups.
    scenery_definition scenery_record(int32_t flags, int16_t object = -1) const
    {
        // Starting from the group's default leaves unset fields at "nothing". In particular
        // destroyed_sequence stays -1, so scenery made from this record is removed when destroyed
        // unless a test gives it a rubble sequence.
        scenery_definition definition = *static_cast<const scenery_definition*>(
            get_default_definition(&scenery_definition_group));
        definition.flags = flags;
        definition.collection_reference = scenery_reference;
        definition.object_definition = scenery_object;
        definition.intact_sequence = tree_sequence;
        definition.collection_reference_index = load_collection_reference(scenery_reference);
        // An object of -1 stands for the fixture's own definition. reset_map renews object_slot,
        // so a record made before a reset must not be used after it.
        definition.object_definition_index = object == -1 ? object_slot : object;
        return definition;
    }

    static int16_t add_scenery(tag tag_id, const scenery_definition& definition)
    {
        // The definition enters the table directly, without loading a 'scen' tag. It is marked
        // ready by hand because scenery_record has already filled in the indexes that resolving
        // would produce.
        int16_t slot = add_definition(&scenery_definition_group, tag_id, &definition);
        mark_definition_ready(&scenery_definition_group, slot);
        return slot;
    }

    // A palette entry of the definition and a marker of it per point, handed
    // to the markers module; the markers are not placed yet.
    void use_markers(int16_t definition, const std::vector<world_point3d>& points,
                     int16_t minimum_difficulty = 0, int32_t game_type_mask = -1)
    {
        // Each call replaces the palette and the markers of the call before. Objects already
        // placed stay in the world, but their markers can no longer be looked at afterwards.
        marker_palette_entry entry = {};
        entry.type = marker_type_scenery;
        entry.definition = get_definition_tag(&scenery_definition_group, definition);
        entry.game_type_mask = game_type_mask;
        // The index is written straight into the entry; for a palette that holds tags alone,
        // resolve_scenery_marker does this step, as the last test shows.
        entry.definition_index = definition;
        palette = {entry};
        markers.clear();
        for (const world_point3d& point : points) {
            marker_data marker = {};
            marker.type = marker_type_scenery;
            marker.identifier = static_cast<int16_t>(1000 + markers.size());
            marker.minimum_difficulty = minimum_difficulty;
            marker.position = point;
            // Facing and elevation are distinct and not zero, so the placement test can tell a
            // marker's own angles from drawn ones and from each other.
            marker.facing = 0x1234;
            marker.elevation = 0x0056;
            markers.push_back(marker);
        }
        // The list is handed over once the vector is complete, since each push_back may move the
        // markers and leave the module with a stale pointer.
        set_marker_list(palette.data(), 1, markers.data(), static_cast<int32_t>(markers.size()));
    }

    // One marker of a fresh definition with these flags and object, placed.
    int16_t place_one(int32_t flags, world_point3d point, int16_t object = -1,
                      scenery_definition* changed = nullptr)
    {
        // When a changed definition is given, the object argument has no effect, but the flags
        // argument still overrides the flags in it. The tag is 'sc00' plus the number of loaded
        // definitions, so repeated calls within one map get different tags. The result is the
        // object's index, or -1 if the scenery was refused.
        scenery_definition definition = changed ? *changed : scenery_record(flags, object);
        definition.flags = flags;
        use_markers(add_scenery(static_cast<tag>('sc00' + scenery_definition_group.loaded_count),
                                definition),
                    {point});
        return place_scenery(&markers[0]);
    }

    // The terrain is the low byte of flags_and_types. Tests that set it keep the upper byte with a
    // 0xFF00 mask.
    uint8_t terrain(int32_t x, int32_t y) { return static_cast<uint8_t>(cell(x, y)->flags_and_types & 0xFF); }

    // The cells of the grid whose terrain byte is b.
    std::set<std::pair<int32_t, int32_t>> cells_of_terrain(uint8_t b)
    {
        // The whole grid is scanned, so comparing the result with an expected set also catches
        // cells changed where none should be. In these tests 0xEE is the terrain of a blocked
        // cell.
        std::set<std::pair<int32_t, int32_t>> found;
        for (int32_t y = 0; y < object_tests::cells_per_side; y++)
            for (int32_t x = 0; x < object_tests::cells_per_side; x++)
                if (terrain(x, y) == b)
                    found.insert({x, y});
        return found;
    }

    static std::set<std::pair<int32_t, int32_t>> square_of_cells(int32_t x0, int32_t y0,
                                                                 int32_t x1, int32_t y1)
    {
        // Both corners are included: square_of_cells(4, 4, 6, 6) is nine cells, and equal corners
        // give one.
        std::set<std::pair<int32_t, int32_t>> cells;
        for (int32_t y = y0; y <= y1; y++)
            for (int32_t x = x0; x <= x1; x++)
                cells.insert({x, y});
        return cells;
    }

    // A fresh map: cells, objects, scenery and effects as new.
    void reset_map()
    {
        // Scenery and effects are disposed of while the world they refer to still exists, and set
        // up again after it is renewed. The object definition is added last because a new map
        // drops the definitions. Game mode and difficulty are not touched, so a case that changes
        // them must call set_game itself.
        dispose_scenery();
        dispose_model_effects();
        reset_world();
        initialize_scenery_for_new_map();
        initialize_model_effects_for_new_map();
        object_slot = add_object_definition(scenery_object, body(256, 0));
    }

    static damage_request request_at(world_point3d point, int16_t damage, int16_t impulse)
    {
        damage_request request = {};
        // -1 means no attacker and no replacement group, and with the other fields zero the
        // request starts without flags. damage_scenery writes its chosen group and
        // damage_request_replaced_group back into the request, which the damage test reads
        // afterwards.
        request.attacker_definition = request.attacker = request.attacker_identifier = -1;
        request.replacement_group = -1;
        request.point = point;
        // 256 is a scale of 1.0: the damage given here is what arrives. The point serves as the
        // origin of the push, which goes from it toward the object's centre.
        request.scale = 256;
        request.damage = damage;
        request.impulse = impulse;
        return request;
    }

    // All zero, so amount and impulse come from the request alone.
    static constexpr damage_definition plain_damage = {0, 0, 0, 0, 0, 0, 0, 0};
};

TEST_F(SceneryTest, TheDefinitionDecodesAndResolvesItsReferences)
{
    // The projectile, both groups and the item are added first, because a definition whose
    // references cannot be found is refused and resolving it would give -1.
    const int16_t piece = add_projectile_definition('pice', projectile_record());
    const int16_t hit = add_group(hit_group_tag, piece, 1);
    const int16_t destroyed = add_group(destroyed_group_tag, piece, 2);
    const int16_t item = add_projectile_definition('itme', projectile_record());
    add_bytes('scen', scenery_tag, stored_scenery(scenery_object, scenery_reference, 'itme'), 2);
    const int16_t index = resolve_definition_index(&scenery_definition_group, scenery_tag);
    ASSERT_NE(index, -1) << get_collected_error_text();
    const scenery_definition* d = get_scenery_definition(index);
    EXPECT_EQ(d->flags, 0x3C1);
    EXPECT_EQ(d->collection_reference, static_cast<tag>(scenery_reference));
    EXPECT_EQ(d->object_definition, static_cast<tag>(scenery_object));
    EXPECT_EQ(d->projectile, static_cast<tag>('itme'));
    EXPECT_EQ(d->flag_game_type, 7);
    EXPECT_EQ(d->flag_goal_bit, 0x0102);
    EXPECT_EQ(d->hit_group, static_cast<tag>(hit_group_tag));
    EXPECT_EQ(d->destroyed_group, static_cast<tag>(destroyed_group_tag));
    EXPECT_EQ(d->carried0[1], 0x15161718);
    EXPECT_EQ(d->intact_sequence, tree_sequence);
    EXPECT_EQ(d->destroyed_sequence, stump_sequence);
    EXPECT_EQ(d->carried1[3], 0x2103);
    EXPECT_EQ(d->permutation_step, -2);
    EXPECT_EQ(d->hit_group_index, hit);
    EXPECT_EQ(d->destroyed_group_index, destroyed);
    // Loading the same reference again has to give the index the definition already holds, so a
    // second load must not make a second entry.
    EXPECT_EQ(d->collection_reference_index, load_collection_reference(scenery_reference));
    EXPECT_EQ(d->object_definition_index, object_slot);
    EXPECT_EQ(d->projectile_definition_index, item);
    // The byte-swap codes must add up to the 128 bytes that stored_scenery writes. With a
    // different sum, fields past the error would be swapped at wrong boundaries or left out.
    EXPECT_EQ(byte_swap_program_size(scenery_definition_byte_swap.codes), 128);

    std::vector<tag> reported;
    // The callback captures nothing, so it reaches the local vector through a static pointer. The
    // pointer is set on each run, as the vector it names lives only as long as the test body.
    static std::vector<tag>* sink;
    sink = &reported;
    report_scenery_dependencies(d, [](tag group, tag id, int16_t*, int32_t) {
        sink->push_back(group);
        sink->push_back(id);
    });
    // Although the definition also names a collection reference, a projectile and two groups, the
    // object definition is the one dependency reported.
    EXPECT_EQ(reported, (std::vector<tag>{'obje', scenery_object}));
}

TEST_F(SceneryTest, TheDefaultDefinitionNamesNothing)
{
    const auto* d =
        static_cast<const scenery_definition*>(get_default_definition(&scenery_definition_group));
    EXPECT_EQ(d->flags, 0);
    // These defaults carry over into scenery_record, where a field a test does not set has to mean
    // "none" rather than index 0 or sequence 0, both of which are valid.
    for (tag value : {d->collection_reference, d->object_definition, d->projectile, d->hit_group,
                      d->destroyed_group})
        EXPECT_EQ(value, NONE_TAG);
    EXPECT_EQ(d->flag_game_type, -1);
    EXPECT_EQ(d->intact_sequence, -1);
    EXPECT_EQ(d->destroyed_sequence, -1);
}

TEST_F(SceneryTest, DefinitionsThatCannotBeHadAreRefused)
{
    // Both groups exist, so a refused case fails because of the one field it changes and not for
    // want of the default groups.
    const int16_t piece = add_projectile_definition('pice', projectile_record());
    add_group(hit_group_tag, piece, 1);
    add_group(destroyed_group_tag, piece, 1);
    // 'none' is an ordinary tag that nothing here adds, so it is a reference that cannot be found;
    // NONE_TAG is no reference at all and is accepted. A sequence of -1 is accepted likewise. The
    // collection has sequences 0 to 3, so 4 is the first index out of range, and the truncated
    // record ends at 100 of its 128 bytes.
    const struct
    {
        const char* name;
        std::string bytes;
        bool        ready;
    } cases[] = {
        {"complete", stored_scenery(), true},
        {"sequences of -1", stored_scenery(scenery_object, scenery_reference, NONE_TAG,
                                           hit_group_tag, destroyed_group_tag, -1, -1), true},
        {"missing object", stored_scenery('none'), false},
        {"missing reference", stored_scenery(scenery_object, 'none'), false},
        {"projectile not there", stored_scenery(scenery_object, scenery_reference, 'none'), false},
        {"hit group not there", stored_scenery(scenery_object, scenery_reference, NONE_TAG,
                                               'none'), false},
        {"destroyed group not there", stored_scenery(scenery_object, scenery_reference, NONE_TAG,
                                                     hit_group_tag, 'none'), false},
        {"intact sequence 99 of 4", stored_scenery(scenery_object, scenery_reference, NONE_TAG,
                                                   hit_group_tag, destroyed_group_tag, 99), false},
        {"destroyed sequence 4 of 4", stored_scenery(scenery_object, scenery_reference, NONE_TAG,
                                                     hit_group_tag, destroyed_group_tag,
                                                     tree_sequence, 4), false},
        {"truncated", stored_scenery().substr(0, 100), false},
    };
    // Each case gets a tag of its own, so that no case finds the definition or the bytes of an
    // earlier one.
    tag id = 'sc00';
    for (const auto& c : cases) {
        add_bytes('scen', id, c.bytes, 2);
        EXPECT_EQ(resolve_definition_index(&scenery_definition_group, id) != -1, c.ready) << c.name;
        // A refusal leaves an error behind; it is cleared so that the next case starts without
        // one.
        clear_error();
        id++;
    }
}

TEST_F(SceneryTest, PlacementDrawsPermutationScaleFacingElevationThenTheShape)
{
    const struct
    {
        int32_t flags;
        int16_t extra_scale;
    } cases[] = {{0, 0}, {0, 32}, {scenery_flag_random_facing, 0}, {scenery_flag_random_facing, 32}};
    const collection_reference_definition* reference =
        get_collection_reference(load_collection_reference(scenery_reference));
    for (const auto& c : cases) {
        const int16_t object = add_object_definition('sob0' + c.extra_scale, body(200, c.extra_scale));
        // The object definition is made before the seed is set, so the draws counted from here on
        // belong to the placement.
        set_random_seed(777);
        const int16_t index = place_one(c.flags, {3000, 3000, 0}, object);
        // Running the generator again from the same seed gives the values the placement drew. The
        // test needs a match first, since otherwise the list of draws would mean nothing.
        object_tests::random_replay replay = replay_draws(777);
        ASSERT_TRUE(replay.matched);
        const bool random_facing = c.flags & scenery_flag_random_facing;
        // One draw for the permutation, one for the scale if it has a random part, two for facing
        // and elevation if they are random, and four for the shape. The first case thus makes 5
        // draws and the last 1 + 1 + 2 + 4 = 8. The count matters because an extra draw would
        // shift each random value that follows it.
        const size_t expected = 1 + (c.extra_scale > 0) + 2 * random_facing + 4;
        ASSERT_EQ(replay.draws.size(), expected) << c.flags << " " << c.extra_scale;
        const object_data* placed = get_object(index);
        // n moves on with each value used, so the order of the checks below is the order of the
        // draws. A value that was not drawn must leave n alone, hence the conditions around scale,
        // facing and elevation.
        size_t n = 0;
        EXPECT_EQ(placed->color_byte >> 3, reference->shading_tables[replay.draws[n++] % 2]);
        // A 16-bit draw times 32, shifted right by 16, gives 0 to 31: a draw of 0x8000 adds 16 and
        // makes the scale 216. The largest result is 231, so the full extra is not reached.
        int32_t scale = 200;
        if (c.extra_scale > 0)
            scale += (int32_t{replay.draws[n++]} * c.extra_scale) >> 16;
        EXPECT_EQ(placed->scale, scale);
        EXPECT_EQ(placed->facing, random_facing ? replay.draws[n++] : 0x1234);
        EXPECT_EQ(placed->elevation, random_facing ? replay.draws[n++] : 0x0056);
        // set_object_shape: view of 2, frame of 4, tick of 2, transfer phase of 1.
        EXPECT_EQ(placed->view, replay.draws[n++] % 2);
        EXPECT_EQ(placed->frame, replay.draws[n++] % 4);
        EXPECT_EQ(placed->tick, replay.draws[n++] % 2);
        reset_map();
    }
}

TEST_F(SceneryTest, MarkersPlaceScenerySoTheGameWantsIt)
{
    const int16_t item = add_projectile_definition('itme', projectile_record());
    // Single-player games go by difficulty and place even with a mask of 0; network games and
    // network replays need the bit of their game type, 0x8 being bit 3 for type 3. A replay
    // flagged single-player follows the single-player rule. Type 40 has no bit in a 32-bit mask,
    // so even a mask of -1 refuses it.
    const struct
    {
        const char* name;
        int16_t     difficulty, mode, type;
        uint32_t    game_flags;
        int16_t     minimum_difficulty;
        int32_t     mask;
        bool        item;
        int32_t     flags;
        bool        placed;
        uint32_t    object_flags;
    } cases[] = {
        {"difficulty 2 at 2", 2, game_mode_single_player, 0, 0, 2, 0, false, 0, true, 0x100},
        {"difficulty 2 at 1", 1, game_mode_single_player, 0, 0, 2, 0, false, 0, false, 0},
        {"network, bit set", 2, game_mode_network, 3, 0, 0, 0x8, false, 0, true, 0x100},
        {"network, bit clear", 2, game_mode_network, 3, 0, 0, 0x4, false, 0, false, 0},
        {"network replay, bit clear", 2, game_mode_replay, 3, 0, 0, 0x4, false, 0, false, 0},
        {"single-player replay", 2, game_mode_replay, 3, game_flag_single_player, 0, 0x4, false,
         0, true, 0x100},
        {"network, game type 40", 2, game_mode_network, 40, 0, 0, -1, false, 0, false, 0},
        {"solid", 2, game_mode_single_player, 0, 0, 0, 0, false, scenery_flag_solid, true, 0x500},
        {"flag 0x10", 2, game_mode_single_player, 0, 0, 0, 0, false,
         scenery_flag_object_flag_4000000, true, 0x04000100},
        {"an item", 2, game_mode_single_player, 0, 0, 0, 0, true, 0, true, 0x100},
    };
    for (const auto& c : cases) {
        set_game(c.difficulty, c.mode, c.type, c.game_flags);
        scenery_definition definition = scenery_record(c.flags);
        definition.projectile_definition_index = c.item ? item : int16_t{-1};
        const int16_t slot = add_scenery(static_cast<tag>('pl00' + (&c - cases)), definition);
        use_markers(slot, {{3000, 3000, 0}}, c.minimum_difficulty, c.mask);
        // Stale values go in first, so a refused marker shows whether placement really writes -1
        // into both fields rather than leaving them alone.
        markers[0].created_index = markers[0].created_identifier = 55;
        const int16_t index = place_scenery(&markers[0]);
        EXPECT_EQ(index != -1, c.placed) << c.name;
        EXPECT_EQ(markers[0].created_index, index) << c.name;
        // The palette entry counts placed objects, and a refusal must not raise it.
        EXPECT_EQ(palette[0].count, c.placed ? 1 : 0) << c.name;
        if (const object_data* object = get_object(index)) {
            EXPECT_EQ(markers[0].created_identifier, object->identifier) << c.name;
            // With a projectile definition the object is owned as an item, and its owner index
            // then refers to the projectile definitions instead of the scenery definitions. Code
            // that reads owner_index has to check owner_kind first.
            EXPECT_EQ(object->owner_kind, c.item ? object_owner_item : object_owner_scenery)
                << c.name;
            EXPECT_EQ(object->owner_index, c.item ? item : slot) << c.name;
            // The mask keeps three bits: 0x100, which each placed object has, 0x400 for solid
            // scenery and 0x04000000 for the flag 0x10 case. Other object flags are left out of
            // the comparison.
            EXPECT_EQ(object->flags & 0x04000500, c.object_flags) << c.name;
            EXPECT_EQ(object->animated_scenery, -1) << c.name;
        } else {
            EXPECT_EQ(markers[0].created_identifier, -1) << c.name;
        }
        reset_map();
    }
}

TEST_F(SceneryTest, FlagSceneryRefusedLeavesNothingBehind)
{
    initialize_flags();
    // Game type 7 differs from the flag's 5; in game type 5 the flags refuse
    // its goal bit, which no mask holds.
    for (int16_t game_type : {7, 5}) {
        initialize_flags_for_new_map();
        set_game(2, game_mode_single_player, game_type);
        scenery_definition definition = scenery_record(0, add_object_definition('sobb', body(256, 0)));
        definition.flag_game_type = 5;
        definition.flag_goal_bit = 32;
        // Blocking is asked for as well, so that a refusal coming after the cells were marked
        // would leave 0xEE behind for the check below to find.
        const int16_t index = place_one(scenery_flag_game_type_flag | scenery_flag_blocks_cells,
                                        {5 * 512 + 256, 5 * 512 + 256, 0}, -1, &definition);
        EXPECT_EQ(index, -1);
        // No object may remain either, whether the refusal comes before or after one was made.
        EXPECT_EQ(object_tests::WorldTest::count_objects(), 0);
        EXPECT_EQ(markers[0].created_index, -1);
        EXPECT_TRUE(cells_of_terrain(0xEE).empty()) << game_type;
        EXPECT_EQ(get_flag(0), nullptr);
        reset_map();
    }
    dispose_flags_for_map();
}

TEST_F(SceneryTest, AnimatedSceneryGetsAnEntryUntilTheTableIsFull)
{
    // One marker more than the table holds. They can share a point because the scenery is neither
    // solid nor blocking.
    use_markers(add_scenery('ansc', scenery_record(scenery_flag_animated)),
                std::vector<world_point3d>(size_t(maximum_animated_scenery + 1), {3000, 3000, 0}));
    for (int16_t n = 0; n <= maximum_animated_scenery; n++) {
        const int16_t index = place_scenery(&markers[size_t(n)]);
        const object_data* object = get_object(index);
        ASSERT_NE(object, nullptr);
        // The round past the limit still places its object. It just has no entry, so a full table
        // costs the animation and not the scenery.
        if (n == maximum_animated_scenery) {
            EXPECT_EQ(object->animated_scenery, -1);
            break;
        }
        ASSERT_EQ(object->animated_scenery, n);
        const animated_scenery_data* entry = get_animated_scenery(n);
        EXPECT_EQ(entry->object_index, index);
        EXPECT_EQ(entry->collection, object->collection);
        EXPECT_EQ(entry->sequence, tree_sequence);
        // The entry takes over the frame and tick drawn for the object's shape, so the animation
        // goes on from what the object shows instead of jumping to frame 0.
        EXPECT_EQ(entry->frame, object->frame);
        EXPECT_EQ(entry->tick, object->tick);
        EXPECT_EQ(entry->ticks_per_frame, 2);
        EXPECT_EQ(entry->flags, 0);
    }
}

// The radius is the sequence's (the tree's 100, the wide one's 30000) at the
// definition's scale plus its extra of 56.
TEST_F(SceneryTest, BlockingMarksTheCellsItsRadiusTouches)
{
    constexpr int32_t c = 5 * 512; // cell (5, 5)'s corner
    // At a cell's centre, radius 100 stays inside one cell, which is blocked although no corner is
    // within reach. Radius 300 spans 2516 to 3116, cells 4 to 6, and there cells depend on their
    // corners. For radius 800 the next corners after those of (5, 5) lie 256 and 768 away, about
    // 809, so just the cells around (5, 5) are blocked. Rectangles reaching past the map are cut
    // to cells 0 to 31.
    const struct
    {
        const char*   name;
        int16_t       sequence, largest_scale;
        world_point2d at;
        std::set<std::pair<int32_t, int32_t>> blocked;
    } cases[] = {
        {"100, one cell", tree_sequence, 256, {c + 256, c + 256}, square_of_cells(5, 5, 5, 5)},
        {"100, two cells", tree_sequence, 256, {c + 50, c + 256}, square_of_cells(4, 5, 5, 5)},
        {"100, four cells", tree_sequence, 256, {c + 50, c + 50}, square_of_cells(4, 4, 5, 5)},
        // Every corner of the cell lies 362 away: not even its own cell.
        {"300 at a cell's centre", tree_sequence, 768, {c + 256, c + 256}, {}},
        // The rectangle is 5 × 5; the four corners of (5, 5) are close.
        {"800 at a cell's centre", tree_sequence, 2048, {c + 256, c + 256},
         square_of_cells(4, 4, 6, 6)},
        {"0 at the map's corner", tree_sequence, 56, {0, 0}, square_of_cells(0, 0, 0, 0)},
        {"30000 at the map's corner", wide_sequence, 256, {10, 10},
         square_of_cells(0, 0, 31, 31)},
        {"100 at the far corner", tree_sequence, 256, {16383, 16383},
         square_of_cells(31, 31, 31, 31)},
    };
    for (const auto& k : cases) {
        // The definition's scale is the largest one less 56, with 56 as its random part: 768
        // becomes 712 + 56, and 100 × 768 / 256 is 300. The object's drawn scale varies, but the
        // blocked cells must not depend on it.
        scenery_definition definition =
            scenery_record(0, add_object_definition('sobk', body(k.largest_scale - 56, 56)));
        definition.intact_sequence = k.sequence;
        place_one(scenery_flag_blocks_cells, {k.at.x, k.at.y, 0}, -1, &definition);
        EXPECT_EQ(cells_of_terrain(0xEE), k.blocked) << k.name;
        reset_map();
    }
}

TEST_F(SceneryTest, BlockingLeavesCellsWithoutGroundAlone)
{
    set_cell_flags(cell(4, 4), cell_flag_no_ground);
    // The terrain byte is replaced and the upper byte kept, so the flag set on the line before
    // survives. 0x33 is a value that blocking does not write.
    cell(4, 4)->flags_and_types = static_cast<uint16_t>((cell(4, 4)->flags_and_types & 0xFF00) | 0x33);
    // Radius 100 near the corner of (5, 5) touches the same four cells as in the test above; (4,
    // 4) drops out because it has no ground.
    place_one(scenery_flag_blocks_cells, {5 * 512 + 50, 5 * 512 + 50, 0},
              add_object_definition('sobk', body(200, 56)));
    EXPECT_EQ(terrain(4, 4), 0x33);
    EXPECT_EQ(cells_of_terrain(0xEE), (std::set<std::pair<int32_t, int32_t>>{{5, 4}, {4, 5}, {5, 5}}));
}

// Rock A (radius 800 at the centre of (5, 5)) blocks 4..6 × 4..6; rock B
// (radius 100 at (6, 6)'s corner) blocks 5..6 × 5..6. Destroying A without
// rubble frees only what its rule covers and nobody else needs.
TEST_F(SceneryTest, DestroyedBlockingSceneryGivesBackOnlyItsOwnCells)
{
    // A cell that was 0xEE before any scenery came, just outside the reach of A. It must keep that
    // terrain when A gives its cells back.
    cell(3, 3)->flags_and_types = static_cast<uint16_t>((cell(3, 3)->flags_and_types & 0xFF00) | 0xEE);
    const int16_t big = add_object_definition('sobb', body(2048 - 56, 56, 10));
    const int16_t small = add_object_definition('sobs', body(200, 56, 10));
    const int16_t a = add_scenery('rocA', scenery_record(scenery_flag_blocks_cells, big));
    const int16_t b = add_scenery('rocB', scenery_record(scenery_flag_blocks_cells, small));
    use_markers(a, {{5 * 512 + 256, 5 * 512 + 256, 0}});
    const int16_t rock = place_scenery(&markers[0]);
    // This replaces the marker of rock A but not the object, whose index is kept for the damage
    // below.
    use_markers(b, {{6 * 512 + 10, 6 * 512 + 10, 0}});
    place_scenery(&markers[0]);
    // A's nine cells include all four of B's, so with the map's own cell there are ten.
    ASSERT_EQ(cells_of_terrain(0xEE).size(), 10u); // (3, 3) is the map's own
    cell(4, 6)->model_index = 0;                   // a model's cell
    // Something else has changed this cell since A blocked it. As it no longer holds 0xEE, it is
    // not A's to give back.
    cell(6, 4)->flags_and_types = static_cast<uint16_t>((cell(6, 4)->flags_and_types & 0xFF00) | 0x99);

    // 50 points against a vitality of 10 destroy the rock, and with a destroyed sequence of -1 it
    // is removed.
    damage_request request = request_at({5 * 512 + 256, 5 * 512 + 256, 0}, 50, 0);
    damage_scenery(&plain_damage, &request, rock);
    EXPECT_EQ(get_object(rock), nullptr);
    // Of A's nine cells, four are still needed by B, (4, 6) belongs to a model and (6, 4) has
    // other terrain. That leaves three to give back, which change to 0x66.
    EXPECT_EQ(cells_of_terrain(0xEE),
              (std::set<std::pair<int32_t, int32_t>>{{3, 3}, {4, 6}, {5, 5}, {6, 5}, {5, 6}, {6, 6}}));
    EXPECT_EQ(cells_of_terrain(0x66),
              (std::set<std::pair<int32_t, int32_t>>{{4, 4}, {5, 4}, {4, 5}}));
    EXPECT_EQ(terrain(6, 4), 0x99);
}

// The model under the scenery: the test model's 2 × 2 cells at (8, 8), with
// permutation 1 of its 2.
TEST_F(SceneryTest, DamageChoosesItsEffectAndActsOnTheObjectAndTheModel)
{
    const int16_t model_definition = load_model_definition();
    // The values serve twice: as indexes into groups below and as the number of pieces expected,
    // since the hit group makes one piece and the destroyed group two. Reordering them would break
    // both uses.
    enum
    {
        none,
        hit,
        destroyed
    };
    // The model starts at permutation 1 and has 0 and 1. A step of +3 leads to 4 and is held at 1;
    // -9 leads to -8 and is held at 0. Damage of 100 destroys exactly, while 40 leaves 60 and must
    // not step the model. With a threshold of 40, damage of 40 counts as nothing and not even the
    // hit group runs.
    const struct
    {
        const char* name;
        int16_t     damage;       // vitality 100
        int16_t     threshold;    // nothing applied at or below
        int32_t     flags;
        int16_t     rubble;       // -1 removed
        int16_t     step;
        int32_t     group;        // carried out
        int16_t     permutation;  // of the model afterwards
    } cases[] = {
        {"destroyed, removed", 100, 0, scenery_flag_blocks_cells, -1, 0, destroyed, 1},
        {"destroyed, rubble", 150, 0, 0, stump_sequence, 0, destroyed, 1},
        {"destroyed, step -1", 100, 0, scenery_flag_steps_model_permutation, stump_sequence, -1,
         destroyed, 0},
        {"destroyed, step +3 clamped", 100, 0, scenery_flag_steps_model_permutation, -1, 3, destroyed,
         1},
        {"destroyed, step -9 clamped", 100, 0, scenery_flag_steps_model_permutation, -1, -9, destroyed,
         0},
        {"damaged", 40, 0, scenery_flag_steps_model_permutation, -1, -1, hit, 1},
        {"nothing applied", 40, 40, scenery_flag_steps_model_permutation, -1, -1, none, 1},
    };
    for (const auto& c : cases) {
        // A new map drops the definitions: the groups come afresh.
        const int16_t piece = add_projectile_definition('pice', projectile_record());
        const int16_t groups[] = {-1, add_group(hit_group_tag, piece, 1),
                                  add_group(destroyed_group_tag, piece, 2)};
        const int16_t model = place_model(model_definition, {9 * 512, 9 * 512, 0});
        ASSERT_NE(model, -1);
        object_definition body_type = body(200, 56);
        body_type.damage_threshold = c.threshold;
        scenery_definition definition = scenery_record(0, add_object_definition('sobd', body_type));
        definition.destroyed_sequence = c.rubble;
        definition.permutation_step = c.step;
        definition.hit_group_index = groups[hit];
        definition.destroyed_group_index = groups[destroyed];
        // The model's cells run from 4096 to 5120 on both axes around its position at 4608, so
        // 4396 lies in cell (8, 8), on the model.
        const world_point3d at = {8 * 512 + 300, 8 * 512 + 300, 0};
        const int16_t index = place_one(c.flags | scenery_flag_solid, at, -1, &definition);
        // The identifier is noted before the damage because the index alone does not say whether
        // the same object is still there once it may have been removed.
        const int16_t identifier = get_object(index)->identifier;
        world_point3d centre;
        get_object_position(object_position_centre, index, &centre);
        // The blow comes from 300 units on the negative x side of the centre, at the same y and z,
        // so the whole impulse of 64 has to appear in velocity.i and none in velocity.j.
        const world_point3d from = {centre.x - 300, centre.y, centre.z};
        damage_request request = request_at(from, c.damage, 64);
        damage_scenery(&plain_damage, &request, index);

        EXPECT_EQ(request.replacement_group, groups[c.group]) << c.name;
        EXPECT_EQ((request.flags & damage_request_replaced_group) != 0, c.group != none) << c.name;
        EXPECT_EQ(count_projectiles(piece), c.group) << c.name; // 0, 1 or 2 pieces
        EXPECT_EQ(get_model(model)->permutation, c.permutation) << c.name;
        const object_data* object = get_object_with_identifier(index, identifier);
        const bool         destroyed_now = c.group == destroyed;
        // Rubble stays as an object of its own kind: it has no owner, is no longer solid and is
        // pushed by the blow. Scenery that survives keeps its owner and its place, even though the
        // request carries an impulse.
        if (destroyed_now && c.rubble == -1) {
            EXPECT_EQ(object, nullptr) << c.name;
        } else {
            ASSERT_NE(object, nullptr) << c.name;
            EXPECT_EQ(object->sequence, destroyed_now ? stump_sequence : tree_sequence) << c.name;
            EXPECT_EQ(object->owner_kind, destroyed_now ? object_owner_none : object_owner_scenery)
                << c.name;
            EXPECT_EQ((object->flags & object_flag_solid) != 0, !destroyed_now) << c.name;
            EXPECT_EQ(object->velocity.i, destroyed_now ? 64 : 0) << c.name; // pushed away
            EXPECT_EQ(object->velocity.j, 0) << c.name;
        }
        // A permutation step is carried out through a model effect of no length. After one update
        // its slot must be free again, and the permutation must keep the value it was given.
        update_model_effects(); // the zero-length effect ends
        EXPECT_EQ(get_model_effect(0), nullptr) << c.name;
        EXPECT_EQ(get_model(model)->permutation, c.permutation) << c.name;
        delete_model(model);
        reset_map();
    }
}

TEST_F(SceneryTest, APermutationStepWaitsForNoRunningEffect)
{
    const int16_t model = place_model(load_model_definition(), {9 * 512, 9 * 512, 0});
    // An effect that turns the model and names no permutation (-1), so a permutation other than 1
    // afterwards could only come from the scenery's step.
    model_effect_request turning = {};
    turning.duration = -1;
    turning.target_permutation = turning.start_permutation = turning.surface_key = -1;
    turning.yaw_change = 16;
    ASSERT_EQ(new_model_effect(model, -1, &turning), 1);
    scenery_definition definition = scenery_record(0);
    definition.permutation_step = -1;
    const int16_t index =
        place_one(scenery_flag_steps_model_permutation, {8 * 512 + 300, 8 * 512 + 300, 0}, -1, &definition);
    damage_request request = request_at({0, 0, 0}, 100, 0);
    damage_scenery(&plain_damage, &request, index);
    // The step of -1 would lead to permutation 0. With an effect already running on the model it
    // is dropped: the permutation stays 1 and no second effect starts.
    EXPECT_EQ(get_model(model)->permutation, 1);
    EXPECT_EQ(get_model_effect(1), nullptr);
}

TEST_F(SceneryTest, PushesStayInRangeAndNeedADirection)
{
    // The object already moves at 0x7000, so adding 0x7FFF would give 61439, past the 16-bit
    // limit, and is held at 0x7FFF. A blow at the very centre has no direction and adds nothing,
    // whatever its impulse. The expected i is used just to tell a push from none.
    const struct
    {
        int16_t       impulse;
        world_point3d from; // relative to the centre
        int16_t       i, j;
    } cases[] = {{0, {-300, 0, 0}, 0, 0},
                 {0x7FFF, {-300, 0, 0}, 0x7FFF, 0},
                 {0x7FFF, {0, 0, 0}, 0, 0},
                 {500, {0, 0, 0}, 0, 0}};
    for (const auto& c : cases) {
        scenery_definition definition = scenery_record(0);
        // Rubble is needed here: without it the destroyed object would be removed and there would
        // be no velocity to look at.
        definition.destroyed_sequence = stump_sequence;
        const int16_t index = place_one(0, {3000, 3000, 0}, -1, &definition);
        get_object(index)->velocity = {0x7000, 0, 0};
        // The push is measured from the object's centre and not from its position, so the offsets
        // are taken from the centre too; otherwise the case without a direction would have one.
        world_point3d centre;
        get_object_position(object_position_centre, index, &centre);
        damage_request request = request_at(
            {centre.x + c.from.x, centre.y + c.from.y, centre.z + c.from.z}, 100, c.impulse);
        damage_scenery(&plain_damage, &request, index);
        EXPECT_EQ(get_object(index)->velocity.i, c.i == 0 ? 0x7000 : 0x7FFF) << c.impulse;
        EXPECT_EQ(get_object(index)->velocity.j, c.j) << c.impulse;
        reset_map();
    }
}

// A projectile that detonates on the tree: the tree's hit group runs at the
// tree, and again in place of the projectile's own detonation group.
TEST_F(SceneryTest, AProjectileHittingATreeDetonatesTheTreesHitGroup)
{
    // Two different pieces make it visible which group ran, since the counts are kept by
    // projectile definition.
    const int16_t tree_piece = add_projectile_definition('tpce', projectile_record());
    const int16_t own_piece = add_projectile_definition('opce', projectile_record());
    const int16_t hit = add_group(hit_group_tag, tree_piece, 1);
    const int16_t own = add_group('ownG', own_piece, 1);
    scenery_definition definition = scenery_record(0);
    definition.hit_group_index = hit;
    const int16_t tree = place_one(0, {3000, 3000, 0}, -1, &definition);
    projectile_definition arrow = projectile_record();
    arrow.damage = {0, 0, 10, 0, 0, 0, 0, 0};
    arrow.detonation_group_index = own;
    const int16_t projectile = launch(add_projectile_definition('arow', arrow), {2900, 3000, 40});
    detonate_projectile(nullptr, 0, projectile, tree, false);
    // One piece comes from the damage to the tree, which runs its hit group, and one from the
    // projectile's detonation, which runs the replacement group from the request. The projectile's
    // own group therefore makes none.
    EXPECT_EQ(count_projectiles(tree_piece), 2);
    EXPECT_EQ(count_projectiles(own_piece), 0);
    // The projectile's damage of 10 reaches the tree once: 100 − 10 is 90. Running the hit group
    // twice must not damage the tree twice.
    EXPECT_EQ(get_object(tree)->vitality, 90);
}

class SceneryAnimationTest : public SceneryTest
{
  protected:
    int16_t animation = -1;

    // Five frames of the test model, permutations alternating.
    void SetUp() override
    {
        // The base set-up comes first because the animation needs the model tag and the running
        // modules.
        SceneryTest::SetUp();
        model_animation_definition definition = {};
        definition.frame_count = 5;
        for (int16_t n = 0; n < 5; n++) {
            // Each frame gets both the tag and the index it resolves to, as the definition is
            // added and marked ready without being loaded from a tag.
            definition.frames[n].model = model_tag;
            definition.frames[n].model_index = load_model_definition();
            definition.frames[n].permutation = static_cast<int16_t>(n % 2);
        }
        definition.start_sound = definition.end_sound = NONE_TAG;
        definition.start_sound_index = definition.end_sound_index = -1;
        const int16_t slot = add_definition(&model_animation_definition_group, animation_tag, &definition);
        mark_definition_ready(&model_animation_definition_group, slot);
        model_animation_request request = {};
        request.definition_index = slot;
        request.placement.position = {9 * 512, 9 * 512, 0};
        request.placement.pitch = 0xC000;
        animation = new_model_animation(&request);
        ASSERT_NE(animation, -1);
    }

    int16_t frame() const { return get_model_animation(animation)->frame; }
};

TEST_F(SceneryAnimationTest, DamageDrivesTheModelAnimationByVitality)
{
    // The last frame, 4, is multiplied by 255 − 256 × vitality / maximum and shifted right by 8.
    // Half vitality gives 255 − 128 = 127 and 508 >> 8 = 1. Results below 0, as at full vitality
    // or above it, are held at frame 0. A maximum of 0 cannot be divided by and goes to the last
    // frame, as does destruction.
    const struct
    {
        int16_t vitality, maximum;
        bool    destroyed;
        int16_t frame;
    } cases[] = {
        {100, 100, false, 0},  // 4 × (255 − 256) >> 8 is -1
        {50, 100, false, 1},   // 4 × 127 >> 8
        {1, 100, false, 3},    // 4 × 253 >> 8
        {150, 100, false, 0},  // above the maximum
        {50, 0, false, 4},     // no maximum
        {0, 100, true, 4},     // destroyed
    };
    for (const auto& c : cases) {
        // Frame 2 is the result of no case, so a frame left unchanged cannot pass for a right
        // answer.
        set_model_animation_frame(animation, 2);
        const int16_t index = place_one(scenery_flag_drives_model_animation, {9 * 512 - 100, 9 * 512 + 100, 0});
        object_data* object = get_object(index);
        // One point of damage leaves the vitality asked for.
        object->vitality = static_cast<int16_t>(c.destroyed ? 1 : c.vitality + 1);
        object->maximum_vitality = c.maximum;
        damage_request request = request_at(object->position, 1, 0);
        damage_scenery(&plain_damage, &request, index);
        EXPECT_EQ(frame(), c.frame) << c.vitality << "/" << c.maximum;
        delete_object(index);
    }
}

TEST_F(SceneryAnimationTest, ANewFrameSeatsTheObjectOnTheModel)
{
    // The panel at height 100 covers the half of the model's box where x + y
    // lies below the anchor's; the other half of this cell is ground, which
    // the model raised toward its shaped corners.
    const world_point2d on_panel = {9 * 512 + 100, 9 * 512 - 300};
    const world_point2d off_panel = {9 * 512 + 300, 9 * 512 - 100};
    world_distance      heights[2];
    for (int32_t n = 0; n < 2; n++) {
        const world_point2d at = n == 0 ? on_panel : off_panel;
        // Back to frame 0, so that the damage really brings a new frame; the object is seated when
        // the frame changes. The height of 40 it is placed at is not what either point should end
        // with.
        set_model_animation_frame(animation, 0);
        const int16_t index = place_one(scenery_flag_drives_model_animation, {at.x, at.y, 40});
        // 60 points leave a vitality of 40: 256 × 40 / 100 is 102, 255 − 102 is 153, and 4 × 153
        // >> 8 is frame 2.
        damage_request request = request_at(get_object(index)->position, 60, 0);
        damage_scenery(&plain_damage, &request, index);
        EXPECT_EQ(frame(), 2);
        heights[n] = get_object(index)->position.z;
        delete_object(index);
    }
    EXPECT_GE(heights[0], 100);
    EXPECT_LT(heights[0], 110);
    // The mesh is asked after the loop, while the animation still shows frame 2, the frame the
    // object was seated for. Moving this past another frame change could compare two different
    // surfaces.
    EXPECT_EQ(heights[1], get_mesh_height(&off_panel, mesh_height_surface));
    EXPECT_GT(heights[1], 0);
}

TEST_F(SceneryAnimationTest, DestroyedSceneryStartsTheModelAnimation)
{
    const int16_t index = place_one(scenery_flag_starts_model_animation, {9 * 512 - 100, 9 * 512 + 100, 0});
    EXPECT_EQ(get_model_animation(animation)->playing, 0);
    // 99 of 100 points leave the tree standing, so the animation must not start yet. The second
    // blow with the same request destroys it and does.
    damage_request request = request_at({0, 0, 0}, 99, 0);
    damage_scenery(&plain_damage, &request, index);
    EXPECT_EQ(get_model_animation(animation)->playing, 0);
    damage_scenery(&plain_damage, &request, index);
    EXPECT_EQ(get_model_animation(animation)->playing, 1);
}

TEST_F(SceneryTest, SceneryAwayFromAnAnimatedModelDrivesNothing)
{
    const int16_t model = place_model(load_model_definition(), {9 * 512, 9 * 512, 0});
    // The first point lies on a model that has no animation, the second on no model at all. Both
    // flags must then do nothing while the destruction itself goes through and the model keeps its
    // permutation.
    for (world_point3d at : {world_point3d{9 * 512 - 100, 9 * 512 + 100, 0},
                             world_point3d{3000, 3000, 0}}) {
        const int16_t index = place_one(scenery_flag_drives_model_animation | scenery_flag_starts_model_animation, at);
        damage_request request = request_at(at, 100, 0);
        damage_scenery(&plain_damage, &request, index);
        EXPECT_EQ(get_object(index), nullptr);
    }
    EXPECT_EQ(get_model(model)->permutation, 1);
}

TEST_F(SceneryTest, AnimatedEntriesStepWrapAndAge)
{
    // A frame is shown for ticks_per_frame + 1 updates: three each with 2 ticks, two each with 1.
    // Going forward, the frame after 3 is the loop frame 1 and not 0; going backward, the frame
    // after 0 is the last one, 3, without regard to the loop frame. With no ticks per frame or no
    // frames in the sequence the entry stands still.
    const struct
    {
        const char* name;
        int16_t     sequence;
        bool        backwards;
        uint8_t     ticks_per_frame;
        std::vector<int16_t> frames; // one per tick from frame 3, tick 0
    } cases[] = {
        {"forward to the loop frame", tree_sequence, false, 2, {3, 3, 3, 1, 1, 1, 2, 2, 2, 3}},
        {"backward from 0 to the last", tree_sequence, true, 1, {3, 3, 2, 2, 1, 1, 0, 0, 3}},
        {"never without ticks", tree_sequence, false, 0, {3, 3, 3, 3}},
        {"never without frames", bare_sequence, false, 1, {3, 3, 3, 3}},
    };
    for (const auto& c : cases) {
        scenery_definition definition = scenery_record(0);
        definition.intact_sequence = c.sequence;
        const int16_t index = place_one(scenery_flag_animated, {3000, 3000, 0}, -1, &definition);
        const int16_t entry_index = get_object(index)->animated_scenery;
        // The getter gives a const entry, and the test needs to write to it: placement draws frame
        // and tick at random, while the expected lists start from frame 3 at tick 0.
        auto* entry = const_cast<animated_scenery_data*>(get_animated_scenery(entry_index));
        ASSERT_NE(entry, nullptr) << c.name;
        entry->frame = 3;
        entry->tick = 0;
        entry->ticks_per_frame = c.ticks_per_frame;
        entry->flags = c.backwards ? animated_scenery_plays_backwards : 0;
        std::vector<int16_t> seen;
        for (size_t n = 0; n < c.frames.size(); n++) {
            // The frame is read before the update, so the first value seen is the starting frame
            // and the list holds one value per update.
            int16_t sequence = -1, frame = -1;
            ASSERT_TRUE(get_animated_scenery_frame(entry_index, &sequence, &frame));
            EXPECT_EQ(sequence, c.sequence);
            seen.push_back(frame);
            update_animated_scenery();
        }
        EXPECT_EQ(seen, c.frames) << c.name;
        // The age counts updates and not frame changes, so it also rises for the entries that
        // stand still.
        EXPECT_EQ(entry->age, static_cast<int16_t>(c.frames.size())) << c.name;
        reset_map();
    }
}

TEST_F(SceneryTest, EntriesNotInUseHaveNoFrame)
{
    const int16_t index = place_one(0, {3000, 3000, 0});
    EXPECT_EQ(get_object(index)->animated_scenery, -1);
    int16_t sequence, frame;
    // The four are one below the range, a slot in range that nothing uses because the scenery
    // placed is not animated, one past the end, and the largest index. A caller may pass an
    // object's animated_scenery of -1 without checking it first.
    for (int16_t entry : {int16_t{-1}, int16_t{0}, maximum_animated_scenery, int16_t{0x7FFF}})
        EXPECT_FALSE(get_animated_scenery_frame(entry, &sequence, &frame)) << entry;
}

TEST_F(SceneryTest, DestroyedTreesStopSwaying)
{
    scenery_definition definition = scenery_record(0);
    definition.destroyed_sequence = stump_sequence;
    const int16_t index = place_one(scenery_flag_animated, {3000, 3000, 0}, -1, &definition);
    const int16_t entry = get_object(index)->animated_scenery;
    ASSERT_NE(get_animated_scenery(entry), nullptr);
    damage_request request = request_at({0, 0, 0}, 100, 0);
    damage_scenery(&plain_damage, &request, index);
    // The entry has to go with the tree: it holds the tree's sequence, and left in use it would go
    // on giving that sequence for an object that now shows the stump. The object's link is cleared
    // as well, since its slot may be given to other scenery.
    EXPECT_EQ(get_animated_scenery(entry), nullptr);
    EXPECT_EQ(get_object(index)->animated_scenery, -1);
}

TEST_F(SceneryTest, AMarkerNamingAMissingDefinitionPlacesNothing)
{
    marker_palette_entry entry = {};
    entry.type = marker_type_scenery;
    entry.definition = 'none';
    // The zeroed entry has a definition index of 0, which could be a real slot, so resolving must
    // overwrite it with -1 when the tag cannot be found.
    resolve_scenery_marker(&entry);
    EXPECT_EQ(entry.definition_index, -1);
    EXPECT_NE(get_pending_error_kind(), error_none);
    clear_error();
    // The palette takes its copy after resolving, so that placement meets the -1. Copied earlier,
    // it would hold index 0.
    palette = {entry};
    marker_data marker = {};
    marker.type = marker_type_scenery;
    markers = {marker};
    set_marker_list(palette.data(), 1, markers.data(), 1);
    EXPECT_EQ(place_scenery(&markers[0]), -1);
    EXPECT_EQ(object_tests::WorldTest::count_objects(), 0);
}

} // namespace
} // namespace scenery_file
} // namespace model_tests
