// Lightning: a stored 'ligh' decodes; bolts draw their control points in a
// fixed order, move their head along the curve, change state on time, follow
// and lose their objects, strike the ground once per 128 units of travel, and
// carry the projectiles that ride them.
#include "world/lightning.h"

#include "objects_fixture.h"

#include "game/game_data.h"
#include "shapes/collection_references.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace object_tests {
namespace {

using tag_tests::big_endian_16;
using tag_tests::put_big_endian_32;

// The stored system names its collection reference by this tag at offset 4, and the decode test
// files the reference under the same tag. The two must agree or the system would not load.
constexpr tag reference_tag = 'lcor';

// A system with the test collection's sequences and the given flags.
std::string system_bytes(uint32_t flags)
{
    // 64 bytes is the size of a stored system. Offsets not written below, such as 48 to 55, stay
    // zero.
    std::string bytes(64, '\0');
    put_big_endian_32(bytes, 0, flags);
    put_big_endian_32(bytes, 4, reference_tag); // collection reference
    put_big_endian_32(bytes, 8, 90);            // state-1 ticks
    put_big_endian_32(bytes, 12, 45);           // state-2 ticks
    put_big_endian_32(bytes, 16, 2560);         // length
    bytes.replace(20, 2, big_endian_16(2));     // branch sequence: fade
    bytes.replace(22, 2, big_endian_16(0));     // bolt sequence: flight
    // Read as a signed 16-bit field, 0xFFFF is -1, which the decode test expects in
    // ground_mark_sequence.
    bytes.replace(24, 2, big_endian_16(0xFFFF)); // ground mark: none
    bytes.replace(26, 2, big_endian_16(102));   // speed
    bytes.replace(28, 2, big_endian_16(255));   // not used
    bytes.replace(30, 2, big_endian_16(2));     // branch segments
    bytes.replace(32, 2, big_endian_16(4));     // random addition
    bytes.replace(34, 2, big_endian_16(10));    // branch width
    bytes.replace(36, 2, big_endian_16(20));    // bolt width
    bytes.replace(38, 2, big_endian_16(12743)); // spread
    bytes.replace(40, 2, big_endian_16(3));     // damage type
    bytes.replace(42, 2, big_endian_16(0x0010)); // damage flags
    bytes.replace(44, 2, big_endian_16(25));    // damage
    bytes.replace(56, 2, big_endian_16(1));     // strands
    // The stored value is there to be overwritten: the decode test expects that 0x7777 does not
    // survive in collection_reference_index.
    bytes.replace(58, 2, big_endian_16(0x7777)); // run time, rebuilt
    return bytes;
}

// The base for the lightning tests. It keeps one system at a time in the member system, and
// bolt_between starts its bolts from that, so a test that needs other settings calls set_system
// first and makes its bolts afterwards.
class Lightning : public WorldTest
{
  protected:
    int16_t system = -1;

    void SetUp() override
    {
        // The world comes first, then lightning, then its per-map state. The system is added last,
        // once there is a map of bolts for it, in the same order that set_system uses.
        WorldTest::SetUp();
        initialize_lightning();
        initialize_lightning_for_new_map();
        system = add_system('ligh', test_system());
    }

    void TearDown() override
    {
        // Lightning is put away before the world it was set up on, the reverse of SetUp.
        dispose_lightning_for_map();
        WorldTest::TearDown();
    }

    // A ready system as its postprocess would leave it: speed 102, no
    // length, nothing struck along the path.
    static lightning_system_definition test_system()
    {
        // Zeroing first leaves the flags at 0, so a bolt of this system has no length, marks no
        // ground and does no damage until a test sets a flag. Zero is a valid index, however, so
        // the sequence, collection and color table fields have to be set to -1 by hand.
        lightning_system_definition definition = {};
        definition.arrived_ticks = 5;
        definition.ending_ticks = 3;
        definition.length = 0;
        definition.branch_sequence = definition.bolt_sequence = -1;
        definition.ground_mark_sequence = -1;
        // Units of travel per tick. A bolt 4000 units long therefore takes 4000 / 102 = 39 travel
        // ticks, and the tests rely on the division rounding down.
        definition.speed = 102;
        definition.damage.type = -1;
        definition.strands = 1;
        definition.collection_reference_index = definition.collection_index = -1;
        definition.color_table = -1;
        return definition;
    }

    // Enters a record that is already in its decoded form and marks it ready, so the fields are
    // used as the test wrote them. Stored bytes go through add_tag instead, as in the decode test.
    static int16_t add_system(tag tag_id, const lightning_system_definition& definition)
    {
        int16_t slot = add_definition(&lightning_system_definition_group, tag_id, &definition);
        mark_definition_ready(&lightning_system_definition_group, slot);
        return slot;
    }

    // A fresh map of bolts whose one system is this (the group holds only
    // four).
    void set_system(const lightning_system_definition& definition)
    {
        // Bolts of the earlier system go with the old map, so a bolt index or pointer taken before
        // this call must not be used after it.
        dispose_lightning_for_map();
        initialize_lightning_for_new_map();
        system = add_system('ligh', definition);
    }

    // When a target is given, its centre replaces the end passed here, so the callers that follow
    // an object pass {0, 0, 0}. The result is -1 if no bolt could be started.
    int16_t bolt_between(world_point3d start, world_point3d end, int16_t target = -1) const
    {
        lightning_request request = {system, -1, target, 0, start, end};
        return new_lightning(&request);
    }

    // Puts the control points on the straight line a quarter from each end.
    static void straighten(lightning_data* bolt)
    {
        // From 1000 to 3560 the two control points fall at 1640 and 2920. The curve then stays on
        // the line, though its pace along it is not quite even: at a quarter of the parameter it
        // has covered about 0.227 of the way, and at half exactly half.
        auto quarter = [](const world_point3d& from, const world_point3d& to) {
            return world_point3d{from.x + (to.x - from.x) / 4, from.y + (to.y - from.y) / 4,
                                 from.z + (to.z - from.z) / 4};
        };
        bolt->first_control = quarter(bolt->start, bolt->end);
        bolt->second_control = quarter(bolt->end, bolt->start);
    }
};

TEST(LightningRecords, TheConversionProgramCoversTheRecord)
{
    // The program has to describe all 64 bytes of the record. If it came out shorter, the fields
    // at the end would keep their stored byte order; if longer, it would run past the record.
    EXPECT_EQ(byte_swap_program_size(lightning_system_definition_byte_swap.codes), 64);
}

// Loads one good system and checks it field by field, then three that each depart from it in one
// respect: a sequence out of range, a missing reference and a short record. Because the good one
// loads first, a refusal can be put down to that one change.
TEST_F(Lightning, AStoredSystemDecodesAndNeedsItsReferenceAndSequences)
{
    load_test_artwork();
    std::vector<uint8_t> reference = write_collection_reference(
        artwork, std::vector<std::array<rgb_color, 8>>(1), 0, {0, 0, 0, 0});
    // The reference has to be in place before 'good' is looked up, since the lookup resolves it
    // and checks the sequences against its collection.
    add_tag('core', reference_tag, reference.data(), reference.size());
    add_tag('ligh', 'good', system_bytes(0x7).data(), 64);
    const lightning_system_definition* loaded =
        get_lightning_system_definition(get_lightning_definition_index('good'));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->flags, 7u);
    EXPECT_EQ(loaded->collection_reference, reference_tag);
    EXPECT_EQ(loaded->arrived_ticks, 90);
    EXPECT_EQ(loaded->ending_ticks, 45);
    EXPECT_EQ(loaded->length, 2560);
    EXPECT_EQ(loaded->branch_sequence, 2);
    EXPECT_EQ(loaded->bolt_sequence, 0);
    EXPECT_EQ(loaded->ground_mark_sequence, -1);
    EXPECT_EQ(loaded->speed, 102);
    EXPECT_EQ(loaded->branch_segments, 2);
    EXPECT_EQ(loaded->branch_segments_random, 4);
    EXPECT_EQ(loaded->branch_width, 10);
    EXPECT_EQ(loaded->bolt_width, 20);
    EXPECT_EQ(loaded->branch_spread, 12743);
    EXPECT_EQ(loaded->damage.type, 3);
    EXPECT_EQ(loaded->damage.flags, 0x10);
    EXPECT_EQ(loaded->damage.damage, 25);
    EXPECT_EQ(loaded->strands, 1);
    EXPECT_NE(loaded->collection_reference_index, 0x7777);
    // The collection index is not stored in the tag. It has to be the one held by the reference
    // that was resolved at load, so it is compared with that and not with a fixed number.
    EXPECT_EQ(loaded->collection_index, get_collection_reference(loaded->collection_reference_index)
                                            ->collection_index);

    std::string bad_sequence = system_bytes(0);
    // Offset 22 holds the bolt sequence, and 200 is past the last sequence of the test collection.
    bad_sequence.replace(22, 2, big_endian_16(200));
    add_tag('ligh', 'bseq', bad_sequence.data(), 64);
    EXPECT_EQ(get_lightning_definition_index('bseq'), -1);
    // A refused load leaves an error behind, which is cleared so that the next case starts without
    // it.
    clear_error();
    std::string no_reference = system_bytes(0);
    // No reference was added under 'none', so the lookup of the collection fails although the
    // sequences are good.
    put_big_endian_32(no_reference, 4, 'none');
    add_tag('ligh', 'bref', no_reference.data(), 64);
    EXPECT_EQ(get_lightning_definition_index('bref'), -1);
    clear_error();
    // 40 of the 64 bytes: the record is cut off before the damage and strands fields at its end.
    add_tag('ligh', 'shrt', system_bytes(0).data(), 40);
    EXPECT_EQ(get_lightning_definition_index('shrt'), -1);
    clear_error();
}

TEST_F(Lightning, NoBoltStartsWhileInactiveWithoutASystemOrWithTheArrayFull)
{
    // The two points are good and only the system is -1, so the refusal comes from the missing
    // system. The same request succeeds once line by line nothing but the system has changed.
    lightning_request request = {-1, -1, -1, 0, {0, 0, 0}, {1000, 0, 0}};
    EXPECT_EQ(new_lightning(&request), -1);
    request.system = system;
    // Filling the array takes exactly maximum_lightning_bolts requests from an empty map, and the
    // one after it is refused with -1.
    for (int16_t n = 0; n < maximum_lightning_bolts; n++)
        EXPECT_NE(new_lightning(&request), -1);
    EXPECT_EQ(new_lightning(&request), -1);
    dispose_lightning_for_map();
    EXPECT_EQ(new_lightning(&request), -1);
    // The map's lightning is set up again so that TearDown has something to dispose of, as in the
    // other tests.
    initialize_lightning_for_new_map();
}

// The order and the number of random draws are part of the behaviour, because a draw more or less
// would shift the random sequence for whatever draws next. The test notes the seed, starts a bolt,
// replays the draws made since then and rebuilds both control points from them.
TEST_F(Lightning, ControlPointsDrawOnlyForRangesAbove0InTheirOrder)
{
    struct draw_case
    {
        // Each end has at most one coordinate that is not 0, which lets the test take the sum of
        // the three as the distance d.
        world_point3d end;
        size_t        draws;
    };
    // From the origin: d = 4000 (h 2000, q 1000), d = 2 (h 1, q 0), d = 1
    // (h 0) and d = 0.
    for (const draw_case& test : {draw_case{{4000, 0, 0}, 6}, draw_case{{0, 2, 0}, 4},
                                  draw_case{{0, 0, 1}, 0}, draw_case{{0, 0, 0}, 0}}) {
        SCOPED_TRACE(test.end.x + test.end.y * 10 + test.end.z * 100);
        const uint32_t seed = get_random_seed();
        const int16_t  index = bolt_between({0, 0, 0}, test.end);
        // matched says that the replay from the old seed arrived at the present one. Without it
        // the list of draws would mean nothing, so the test stops there.
        const random_replay replay = replay_draws(seed);
        ASSERT_TRUE(replay.matched);
        ASSERT_EQ(replay.draws.size(), test.draws);
        const lightning_data* bolt = get_lightning(index);
        const int32_t d = test.end.x + test.end.y + test.end.z, h = d / 2, q = d / 4;
        const world_point3d v = {test.end.x / 4, test.end.y / 4, test.end.z / 4};
        // Scales a 16-bit draw to 0 .. range - 1: with a range of 2000, a draw of 0x8000 gives
        // 1000. For a range of 0 it returns before touching the list, which is empty in the two
        // shortest cases.
        auto draw = [&](size_t n, int32_t range) {
            return range > 0 ? int32_t((int64_t{range} * replay.draws[n]) >> 16) : 0;
        };
        size_t n = 0;
        // The x and y offsets run from -q to h - q - 1, so they are spread about the line. For d =
        // 4000 that is -1000 to 999.
        const int32_t fx = -q + draw(n, h);
        // The position in the list moves on only if a draw was really made. With d = 2 the range h
        // is 1, so the four x and y draws are made although each can only give 0, while q is 0 and
        // the z draws are skipped.
        n += h > 0;
        const int32_t fy = -q + draw(n, h);
        n += h > 0;
        // The z offset has no -q before it, so a control point is raised by 0 to q - 1 and is not
        // pushed below the line.
        const int32_t fz = draw(n, q);
        n += q > 0;
        const int32_t sx = -q + draw(n, h);
        n += h > 0;
        const int32_t sy = -q + draw(n, h);
        n += h > 0;
        const int32_t sz = draw(n, q);
        EXPECT_EQ(bolt->first_control.x, v.x + fx);
        EXPECT_EQ(bolt->first_control.y, v.y + fy);
        EXPECT_EQ(bolt->first_control.z, v.z + fz);
        EXPECT_EQ(bolt->second_control.x, test.end.x - v.x + sx);
        EXPECT_EQ(bolt->second_control.y, test.end.y - v.y + sy);
        EXPECT_EQ(bolt->second_control.z, test.end.z - v.z + sz);
        // Both divisions round down: 4000 units make 31 segments and 39 travel ticks, and the
        // short cases make 0 of each.
        EXPECT_EQ(bolt->segments, d / 128);
        EXPECT_EQ(bolt->travel_ticks, d / 102);
        EXPECT_EQ(bolt->state, lightning_travelling);
    }
}

// The curve function needs nothing but the four points, so the bolt is filled in by hand and not
// started. The parameter f runs from 0 at the start to 256 at the end.
TEST_F(Lightning, TheCurvePassesItsHandComputedPoints)
{
    lightning_data bolt = {};
    bolt.start = {0, 0, 0};
    bolt.first_control = {1000, 2000, 0};
    bolt.second_control = {3000, -1000, 512};
    bolt.end = {4000, 0, 0};
    struct curve_case
    {
        int32_t       f;
        // At f = 128 the sums are x = (3000 + 9000 + 4000) / 8 = 2000, y = (6000 - 3000) / 8 = 375
        // and z = 1536 / 8 = 192.
        world_point3d point;
    };
    // At 1/2: (P0 + 3 P1 + 3 P2 + P3) / 8.
    for (const curve_case& test : {curve_case{0, {0, 0, 0}}, curve_case{128, {2000, 375, 192}},
                                   curve_case{256, {4000, 0, 0}}}) {
        world_point3d point;
        get_lightning_curve_point(&bolt, test.f, &point);
        EXPECT_EQ(point.x, test.point.x) << test.f;
        EXPECT_EQ(point.y, test.point.y) << test.f;
        EXPECT_EQ(point.z, test.point.z) << test.f;
    }
    // Coordinates far out on the map keep their products in range.
    bolt.first_control = {1 << 24, -(1 << 24), 1 << 24};
    world_point3d point;
    get_lightning_curve_point(&bolt, 128, &point);
    EXPECT_EQ(point.x, (3 * (1 << 24) + 3 * 3000 + 4000) / 8);
}

TEST_F(Lightning, TheHeadRunsTheCurveAndStopsAtTheEnd)
{
    // Start and end are the same point, so the distance is 0 and the parameter cannot be found by
    // dividing by it. The head must then be placed at the end.
    const int16_t index = bolt_between({1000, 1000, 0}, {1000, 1000, 0});
    lightning_data* still = get_lightning(index);
    EXPECT_EQ(still->segments, 0);
    update_lightning();
    EXPECT_EQ(still->head.x, 1000); // d = 0: f = 256, the end

    const int16_t moving = bolt_between({0, 0, 0}, {4000, 0, 0});
    lightning_data* bolt = get_lightning(moving);
    // Fixed control points replace the random ones, so that the head can be compared with a point
    // of a known curve.
    bolt->first_control = {1000, 2000, 0};
    bolt->second_control = {3000, -1000, 512};
    update_lightning(); // age 0: the start
    EXPECT_EQ(bolt->head.x, 0);
    // Age 20 at speed 102: f = 102 × 20 × 256 / 4000 = 130.
    bolt->age = 20;
    update_lightning();
    world_point3d expected;
    get_lightning_curve_point(bolt, 130, &expected);
    EXPECT_EQ(bolt->head.x, expected.x);
    EXPECT_EQ(bolt->head.y, expected.y);
    EXPECT_EQ(bolt->head.z, expected.z);
    // At age 1000 the formula gives 6528, far beyond 256. The parameter has to be held at 256, or
    // the head would run off past the end.
    bolt->age = 1000;
    update_lightning();
    EXPECT_EQ(bolt->head.x, 4000);
    EXPECT_EQ(bolt->head.y, 0);
}

TEST_F(Lightning, AWrappedNegativeParameterEndsTheBoltsStep)
{
    lightning_system_definition fast = test_system();
    fast.speed = 32767;
    fast.ending_ticks = 1000;
    set_system(fast);
    const int16_t   index = bolt_between({0, 0, 0}, {20000, 0, 0});
    lightning_data* bolt = get_lightning(index);
    // 32767 × 300 × 256 wraps to a negative 32-bit value.
    bolt->age = 300;
    // Values that no step of this bolt would produce, so an untouched head can be told from one
    // that was moved. The swept head stays at the start as well, but the age still goes up by one.
    bolt->head = {5, 6, 7};
    update_lightning();
    EXPECT_EQ(bolt->head.x, 5);
    EXPECT_EQ(bolt->swept_head.x, 0);
    EXPECT_EQ(bolt->age, 301);
}

TEST_F(Lightning, StatesFollowTheirTicks)
{
    // 1000 units at 100: 10 travel ticks; 5 arrived, 3 ending.
    lightning_system_definition slow = test_system();
    // At 100 the travel time comes out even; at the usual 102 it would be 1000 / 102 = 9 ticks.
    slow.speed = 100;
    set_system(slow);
    const int16_t index = bolt_between({0, 0, 0}, {1000, 0, 0});
    std::vector<int16_t> states;
    for (int32_t tick = 0; tick < 30 && get_lightning(index); tick++) {
        update_lightning();
        // The state is read after the update, so the update that removes the bolt adds a last -1
        // and the loop then ends.
        states.push_back(get_lightning_state(index));
    }
    // The update that changes the state already reads as the new one. Arrived is therefore seen 5
    // + 1 = 6 times and ending 3 + 1 = 4 times, while travelling, which no change leads into, is
    // seen 10 times.
    std::vector<int16_t> expected(10, lightning_travelling);
    expected.insert(expected.end(), 6, lightning_arrived);
    expected.insert(expected.end(), 4, lightning_ending);
    expected.push_back(-1);
    EXPECT_EQ(states, expected);
}

TEST_F(Lightning, ABoltWithALengthGoesOnceItsTailPassesTheEnd)
{
    struct length_case
    {
        int32_t length;
        int32_t ticks; // updates it survives
    };
    // 1000 units at 100: removed on the update whose age before it makes
    // 1000 + length < 100 × age.
    for (const length_case& test : {length_case{0, 11}, length_case{250, 13}}) {
        lightning_system_definition tailed = test_system();
        tailed.flags = lightning_has_length;
        tailed.speed = 100;
        tailed.length = test.length;
        // These are long enough that the state times cannot remove the bolt within the 100
        // updates, which leaves the tail as the only cause.
        tailed.arrived_ticks = tailed.ending_ticks = 1000;
        set_system(tailed);
        const int16_t index = bolt_between({0, 0, 0}, {1000, 0, 0});
        int32_t       survived = 0;
        while (survived < 100) {
            update_lightning();
            if (!get_lightning(index))
                break;
            survived++;
        }
        EXPECT_EQ(survived, test.ticks) << test.length;
    }
}

TEST_F(Lightning, ABoltFollowsItsTargetAndEndsWhenAnObjectGoes)
{
    const int16_t target = place_object(3000, 1000, 0, -1, 50, 100);
    const int16_t index = bolt_between({1000, 1000, 0}, {0, 0, 0}, target);
    lightning_data* bolt = get_lightning(index);
    // The end is the target's centre.
    world_point3d centre;
    get_object_position(object_position_centre, target, &centre);
    EXPECT_EQ(bolt->end.x, centre.x);
    EXPECT_EQ(bolt->end.z, centre.z);
    EXPECT_EQ(bolt->segments, distance3d(&bolt->start, &centre) / 128);

    // The object leaves its cell while its position still names the old one and enters again after
    // the move, so the cells stay in step with the positions.
    remove_object_from_cell(target);
    get_object(target)->position.x = 6000;
    add_object_to_cell(target);
    update_lightning();
    get_object_position(object_position_centre, target, &centre);
    EXPECT_EQ(bolt->end.x, 6000);
    EXPECT_EQ(bolt->travel_ticks, distance3d(&bolt->start, &centre) / 102);
    EXPECT_EQ(bolt->segments, distance3d(&bolt->start, &centre) / 128);

    delete_object(target);
    update_lightning();
    // The bolt is not removed with its target. It goes over to ending and keeps the last end it
    // followed, x = 6000.
    EXPECT_EQ(bolt->state, lightning_ending);
    EXPECT_EQ(bolt->end.x, 6000);

    const int16_t source = place_object(500, 500, 0);
    const int16_t from_source = bolt_between({500, 500, 0}, {2000, 500, 0});
    // The source is written into the bolt by hand, index and identifier together, so that the bolt
    // is tied to this object and not just to its slot.
    get_lightning(from_source)->source_object = source;
    get_lightning(from_source)->source_identifier = get_object(source)->identifier;
    update_lightning();
    // With the source alive the bolt keeps travelling, which shows that the change seen further
    // down comes from the deletion.
    EXPECT_EQ(get_lightning_state(from_source), lightning_travelling);
    delete_object(source);
    update_lightning();
    EXPECT_EQ(get_lightning_state(from_source), lightning_ending);

    const world_point3d start = {0, 0, 0}, end = {0, 5120, 0};
    // Both ends are replaced and the derived values follow: 5120 / 128 = 40 segments and 5120 /
    // 102 = 50 travel ticks, although the bolt is already ending.
    retarget_lightning(from_source, &start, &end);
    EXPECT_EQ(get_lightning(from_source)->segments, 40);
    EXPECT_EQ(get_lightning(from_source)->travel_ticks, 5120 / 102);
    // A null start keeps the one from the call before, {0, 0, 0}. The new end is the same point,
    // so the distance and the segments become 0.
    retarget_lightning(from_source, nullptr, &start);
    EXPECT_EQ(get_lightning(from_source)->segments, 0);
}

// What the sweep struck on each tick: the swept head and the draws made.
struct sweep_record
{
    // Filled only on ticks that moved the swept head, so the values should rise strictly from one
    // entry to the next.
    std::vector<int32_t> swept_x;
    int32_t              draws = 0;
    bool                 whole_steps = true;
};

class LightningSweep : public Lightning
{
  protected:
    // Runs the bolt until it arrives; every tick's draws must be the
    // swept head's advance / 128 times draws_per_point.
    sweep_record run_sweep(int16_t index, int32_t draws_per_point,
                           const std::function<void(int32_t)>& each_tick = {})
    {
        sweep_record    record;
        lightning_data* bolt = get_lightning(index);
        for (int32_t tick = 0; tick < 40; tick++) {
            // The callback runs before the seed and the swept head are noted, so what it does is
            // not counted as part of the update.
            if (each_tick)
                each_tick(tick);
            const int32_t  before = bolt->swept_head.x;
            const uint32_t seed = get_random_seed();
            update_lightning();
            const random_replay replay = replay_draws(seed);
            // One bad tick turns whole_steps false for the rest of the run. The advance is checked
            // to be a multiple of 128 as well, because the division alone would hide a remainder.
            record.whole_steps &= replay.matched &&
                                  int32_t(replay.draws.size()) ==
                                      (bolt->swept_head.x - before) / 128 * draws_per_point &&
                                  (bolt->swept_head.x - before) % 128 == 0;
            record.draws += int32_t(replay.draws.size());
            if (bolt->swept_head.x != before)
                record.swept_x.push_back(bolt->swept_head.x);
        }
        return record;
    }
};

TEST_F(LightningSweep, AStraightBoltStrikesEvery128UnitsOnce)
{
    struct sweep_case
    {
        uint32_t flags;
        int32_t  draws_per_point;
    };
    // Marks draw once for their selector; the damage here once for its
    // radius (nothing stands in it).
    for (const sweep_case& test : {sweep_case{lightning_marks_ground, 1},
                                   sweep_case{lightning_damages, 1},
                                   sweep_case{lightning_marks_ground | lightning_damages, 2},
                                   sweep_case{0, 0}}) {
        SCOPED_TRACE(test.flags);
        lightning_system_definition striking = test_system();
        striking.flags = test.flags;
        // The usual system has damage type -1. This one gets a full damage record, so that the
        // damage flag has something to apply at each point.
        striking.damage = {0, damage_flag_area, 10, 0, 64, 1, 0, 0};
        set_system(striking);
        const int16_t index = bolt_between({1000, 3000, 0}, {3560, 3000, 0});
        straighten(get_lightning(index));
        const sweep_record record = run_sweep(index, test.draws_per_point);
        EXPECT_TRUE(record.whole_steps);
        // The path is 2560 units long, which makes 2560 / 128 = 20 points; the last lies exactly
        // on the end, 1000 + 20 × 128 = 3560.
        EXPECT_EQ(record.draws, 20 * test.draws_per_point);
        ASSERT_FALSE(record.swept_x.empty());
        EXPECT_EQ(record.swept_x.back(), 3560);
        for (size_t n = 1; n < record.swept_x.size(); n++)
            EXPECT_GT(record.swept_x[n], record.swept_x[n - 1]);
        // At 102 a tick most ticks cover less than a step: they still count.
        EXPECT_GT(record.swept_x.size(), 10u);
    }
}

TEST_F(LightningSweep, ABoltFollowingAMovingTargetNeverStrikesAStretchTwice)
{
    lightning_system_definition marking = test_system();
    marking.flags = lightning_marks_ground;
    set_system(marking);
    const int16_t target = place_object(3000, 3000, 0, -1, 50, 0);
    const int16_t index = bolt_between({1000, 3000, 0}, {0, 0, 0}, target);
    lightning_data* bolt = get_lightning(index);
    straighten(bolt);
    // The target moves 40 units before each update, so the distance and the parameter change under
    // the bolt. Start and target centre share y and z, which lets straighten put the bolt back on
    // the x axis each time.
    const sweep_record record = run_sweep(index, 1, [&](int32_t) {
        remove_object_from_cell(target);
        get_object(target)->position.x += 40;
        add_object_to_cell(target);
        straighten(bolt);
    });
    EXPECT_TRUE(record.whole_steps);
    for (size_t n = 1; n < record.swept_x.size(); n++)
        EXPECT_GT(record.swept_x[n], record.swept_x[n - 1]);
    // The strikes must add up to the ground covered: if the swept head stops at 3560, there were
    // 20. A stretch struck twice would give more draws than that.
    EXPECT_EQ(record.draws, (record.swept_x.back() - 1000) / 128);
}

// ---- Projectiles that ride bolts ----

class LightningProjectiles : public Lightning
{
  protected:
    int16_t rider = -1;

    void SetUp() override
    {
        // This has to come first, because the projectile definition below stores the index of the
        // system made there.
        Lightning::SetUp();
        projectile_definition definition = projectile_record();
        definition.flags = projectile_rides_lightning;
        definition.lightning_system_index = system;
        rider = add_projectile_definition('bolt', definition);
    }

    int16_t launch_to(world_point3d from, world_point3d to)
    {
        projectile_launch request = launch_of(rider, from);
        // The flag tells the launch to use target_point. Without it and without a target unit
        // there is no bolt to ride, as the first test below shows.
        request.flags = projectile_flag_target_point;
        request.target_point = to;
        return new_projectile(&request);
    }

    static void tick()
    {
        // Bolts move before the projectiles that ride them, so a projectile is placed at the head
        // of the same tick. In the other order it would lag one tick behind.
        update_lightning();
        update_projectiles();
        current_game_data->game_time++;
    }
};

TEST_F(LightningProjectiles, ALaunchRidesARealBoltOrFails)
{
    const int16_t index = launch_to({5000, 5000, 200}, {7000, 5000, 200});
    ASSERT_NE(index, -1);
    const projectile_data* projectile = get_projectile(index);
    const lightning_data*  bolt = get_lightning(projectile->bolt);
    ASSERT_NE(bolt, nullptr);
    EXPECT_EQ(bolt->identifier, projectile->bolt_identifier);
    EXPECT_EQ(bolt->end.x, 7000);

    // No target unit and no target point: no bolt, no projectile.
    const int32_t before = count_objects();
    EXPECT_EQ(launch(rider, {5000, 5000, 200}), -1);
    // A full array of bolts refuses the next launch.
    for (int16_t n = 1; n < maximum_lightning_bolts; n++)
        launch_to({5000, 5000, 200}, {7000, 5000, 200});
    EXPECT_EQ(launch_to({5000, 5000, 200}, {7000, 5000, 200}), -1);
    EXPECT_EQ(count_objects(), before + maximum_lightning_bolts - 1);
}

TEST_F(LightningProjectiles, TheProjectileFollowsTheHeadAndStrikesOnArrival)
{
    const int16_t index = launch_to({5000, 5000, 200}, {7000, 5000, 200});
    const projectile_data* projectile = get_projectile(index);
    const int16_t          bolt = projectile->bolt;
    const int16_t          object = projectile->object_index;
    // The path of 2000 units takes 2000 / 102 = 19 ticks, so the bolt is still travelling for
    // these five.
    for (int32_t n = 0; n < 5; n++) {
        tick();
        ASSERT_NE(get_projectile(index), nullptr);
        const object_data* body = get_object(object);
        EXPECT_EQ(body->position.x, get_lightning(bolt)->head.x) << n;
        EXPECT_EQ(body->position.y, get_lightning(bolt)->head.y) << n;
        EXPECT_EQ(body->radius, 128);
    }
    int32_t ticks = 0;
    while (get_projectile(index) && ticks++ < 100) {
        // Read before the tick: once the bolt was seen as arrived, one more tick is the longest
        // the projectile may last.
        const bool arrived = get_lightning_state(bolt) == lightning_arrived;
        tick();
        if (arrived)
            break;
    }
    EXPECT_EQ(get_projectile(index), nullptr);
    EXPECT_LT(ticks, 100);
}

TEST_F(LightningProjectiles, AGroundContactRetargetsTheBoltUnlessItPassesThroughGround)
{
    for (bool passes : {false, true}) {
        SCOPED_TRACE(passes);
        lightning_system_definition definition = test_system();
        definition.flags = passes ? uint32_t{lightning_passes_ground} : 0u;
        // The rider keeps the system index stored in SetUp, so each case depends on the new system
        // taking the same slot.
        set_system(definition);
        // Down into the ground from above it.
        const int16_t index = launch_to({5000, 5000, 300}, {7000, 5000, -2000});
        // Kept apart from the projectile, which may be gone after a later tick while the bolt is
        // still looked up.
        const int16_t bolt = get_projectile(index)->bolt;
        bool          retargeted = false;
        // The path is about 3047 units, or 29 ticks. Fifteen are enough to reach the ground from a
        // height of 300 but not to arrive, so a projectile that passes through the ground must
        // still be flying.
        for (int32_t n = 0; n < 15 && get_projectile(index); n++) {
            tick();
            const lightning_data* state = get_lightning(bolt);
            retargeted |= state && state->end.z != -2000;
        }
        EXPECT_EQ(retargeted, !passes);
        EXPECT_EQ(get_projectile(index) != nullptr, passes);
        if (get_projectile(index))
            delete_projectile(index);
    }
}

} // namespace
} // namespace object_tests
