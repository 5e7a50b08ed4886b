// Local physics, local projectiles and their groups on the flat test map
// (32 × 32 cells of ground at height 0): the stored forms, the start states
// and motion of the five kinds, death, opacity, the groups' state step,
// following and the marker type.
#include "objects_fixture.h"

#include "base/data_arrays.h"
#include "collection_writer.h"
#include "shapes/collection_references.h"
#include "world/local_projectile_groups.h"
#include "world/local_projectiles.h"
#include "world/markers.h"
#include "world/media.h"
#include "world/mesh_queries.h"

#include <gtest/gtest.h>

namespace object_tests {
namespace {

// Big-endian bytes of a stored record, written field by field.
struct stored_record
{
    std::vector<uint8_t> bytes;
    // Whatever a test does not write is stored as zero.
    explicit stored_record(size_t size) : bytes(size, 0) {}
    stored_record& put16(size_t offset, uint16_t value)
    {
        write_big_endian_16(&bytes[offset], value);
        return *this;
    }
    stored_record& put32(size_t offset, uint32_t value)
    {
        write_big_endian_32(&bytes[offset], value);
        return *this;
    }
};

// Most tests here take the record from local_group_record, change a few fields, start a group with
// start_group and drive it with step. The groups and projectiles are then read through their
// indexes, which is how a test finds out that one has gone.
class LocalProjectiles : public WorldTest
{
  protected:
    // The physics is entered in decoded form and marked ready. A test that adds several has to
    // pass a different tag for each.
    static int16_t add_physics(const local_physics_definition& physics, tag tag_id = 'phy1')
    {
        int16_t slot = add_definition(&local_physics_definition_group, tag_id, &physics);
        mark_definition_ready(&local_physics_definition_group, slot);
        return slot;
    }

    // A group of the definition at the centre of the map, facing 0.
    static int16_t start_group(int16_t definition, world_point3d point = {8192, 8192, 0},
                               int16_t followed = -1, int16_t followed_identifier = -1)
    {
        local_projectile_group_request request = {};
        request.definition = definition;
        request.point = point;
        request.followed_object = followed;
        request.followed_object_identifier = followed_identifier;
        // The zeroed request would name object 0 as the source, so both fields are set to -1.
        request.source_object = request.source_object_identifier = -1;
        request.opacity = 0xFFFF;
        request.color_table = -1;
        return new_local_projectile_group(&request);
    }

    // Follows the links from the group's first projectile until -1. New projectiles go in at the
    // head, so the list runs from the last made to the first. A group that is gone gives an empty
    // list.
    static std::vector<int16_t> projectiles_of(int16_t group_index)
    {
        std::vector<int16_t> list;
        const local_projectile_group_data* group = get_local_projectile_group(group_index);
        for (int16_t index = group ? group->first_projectile : -1; index != -1;
             index = get_local_projectile(index)->next)
            list.push_back(index);
        return list;
    }

    // One frame's world step of a group.
    static local_projectile_group_step step(int16_t group_index, int16_t ticks)
    {
        local_projectile_group_step result;
        bool                        hidden;
        step_local_projectile_group(group_index, ticks, &result, &hidden);
        return result;
    }
};

// ---- Stored forms ----

TEST_F(LocalProjectiles, EachPhysicsKindDecodesFieldByField)
{
    struct kind_case
    {
        int16_t       kind;
        // The fields of the kind are written here; the kind number and the reserved word are added
        // in the loop, being at the same offsets in all five.
        stored_record record;
    };
    std::vector<kind_case> cases = {
        {0, std::move(stored_record(64).put32(4, 2).put32(16, uint32_t(-0x8000)).put32(20, 0x30000).put32(52, 7))},
        {1, std::move(stored_record(64).put32(4, 1).put16(8, 5).put16(12, 0xFFFF).put32(16, 300).put32(24, 9))},
        {2, std::move(stored_record(64).put32(4, 1).put16(10, 40).put32(12, 1024))},
        {3, std::move(stored_record(64).put32(4, 1).put32(8, 0x20000).put32(16, 3).put16(20, 64))},
        {4, std::move(stored_record(64).put32(4, 1).put16(8, 100).put16(14, 0x8000))}};
    for (kind_case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The bytes 0xAB and 0xCD differ, so they would be seen to change places if the word were
        // swapped with the rest.
        c.record.put16(0, uint16_t(c.kind)).put16(2, 0xABCD); // reserved bytes stay as stored
        // Adding the kind changes the last character of the tag, which gives 'ph00' to 'ph04', one
        // for each record.
        const tag tag_id = 'ph00' + c.kind;
        add_tag('phys', tag_id, c.record.bytes.data(), c.record.bytes.size());
        const local_physics_definition* physics =
            get_local_physics_definition(get_definition_index(&local_physics_definition_group, tag_id));
        ASSERT_NE(physics, nullptr);
        EXPECT_EQ(physics->common.kind, c.kind);
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(physics);
        EXPECT_EQ(raw[2], 0xAB);
        EXPECT_EQ(raw[3], 0xCD);
        // The kinds share the same bytes, so the record may be read only through the member that
        // matches its kind.
        switch (c.kind) {
        case 0:
            EXPECT_EQ(physics->linear.flags, 2u);
            // A negative value checks that the sign survives the conversion of a 32-bit field.
            EXPECT_EQ(physics->linear.acceleration[2], -0x8000);
            EXPECT_EQ(physics->linear.initial_velocity[0], 0x30000);
            EXPECT_EQ(physics->linear.acceleration_jitter[2], 7);
            break;
        case 1:
            EXPECT_EQ(physics->cylindrical.angular_acceleration, 5);
            // The field is unsigned: as a signed one it would read -1 and the comparison would
            // fail. The same holds for the 0x8000 of the converging kind.
            EXPECT_EQ(physics->cylindrical.angular_speed_random, 0xFFFF);
            EXPECT_EQ(physics->cylindrical.bob_rate, 300);
            EXPECT_EQ(physics->cylindrical.vertical_acceleration, 9);
            break;
        case 2:
            EXPECT_EQ(physics->spherical_spring.azimuth_speed_random, 40);
            EXPECT_EQ(physics->spherical_spring.spring_rate, 1024);
            break;
        case 3:
            EXPECT_EQ(physics->point_attractor.speed_limit, 0x20000);
            EXPECT_EQ(physics->point_attractor.attraction, 3);
            EXPECT_EQ(physics->point_attractor.height_above_ground, 64);
            break;
        case 4:
            EXPECT_EQ(physics->converging.azimuth_speed, 100);
            EXPECT_EQ(physics->converging.elevation_random, 0x8000);
            break;
        }
        // The flags used above fit in the low four bits. Had the word been left in its stored
        // order, a flag of 2 would sit in the top byte and show up here on a little-endian
        // machine.
        EXPECT_EQ(physics->common.flags & 0xFFFFFFF0u, 0u);
    }
}

TEST_F(LocalProjectiles, EveryByteSwapProgramCoversItsRecord)
{
    EXPECT_EQ(byte_swap_program_size(local_physics_definition_byte_swap.codes), 64);
    for (const byte_swap_definition& swap : local_physics_kind_byte_swaps)
        EXPECT_EQ(byte_swap_program_size(swap.codes), 60) << swap.name;
    EXPECT_EQ(byte_swap_program_size(local_projectile_group_definition_byte_swap.codes), 128);
    EXPECT_EQ(byte_swap_program_size(local_projectile_definition_byte_swap.codes), 4);
}

// A bad physics costs the group only its physics, while a bad reference or sequence costs the
// group itself. The test checks both sides of that line with one stored record, changed a step at
// a time.
TEST_F(LocalProjectiles, APhysicsOfAnUnknownKindIsRefusedAndItsGroupLoadsWithout)
{
    load_test_artwork();
    std::vector<std::array<rgb_color, 8>> permutations(2);
    std::vector<uint8_t> reference = write_collection_reference(artwork, permutations, 0, {});
    // The reference must be there before the groups are looked up, because the lookup resolves it.
    add_tag('core', artwork, reference.data(), reference.size());
    // One kind lies above the known range and one below it, so a check of the upper limit alone
    // would let -1 through.
    for (int16_t kind : {7, -1})
        add_tag('phys', kind == 7 ? 'bad7' : 'badm',
                stored_record(64).put16(0, uint16_t(kind)).bytes.data(), 64);
    // A group: flags 0x8, the reference, the physics of kind 7, sequence 2,
    // scale 300, count 4, lifetime 90; 40 reserved bytes; run-time words 0.
    stored_record group(128);
    group.put32(0, 0x8).put32(4, artwork).put32(8, 'bad7').put16(12, 2).put16(16, 300);
    group.put16(24, 4).put32(36, 90).put16(46, 25).put16(64, 100).put16(78, 512);
    // Values put in run-time words to show that the load does not keep them: unused_run_time must
    // read -1 afterwards.
    group.put16(120, 0x7777).put16(126, 0x7777);
    add_tag('lpgr', 'grp1', group.bytes.data(), group.bytes.size());
    // Looking the group up loads it, and with it the physics of kind 7 that it names.
    const int16_t slot = get_local_projectile_group_definition_index('grp1');
    const local_projectile_group_definition* definition = get_local_projectile_group_definition(slot);
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->flags, 0x8u);
    EXPECT_EQ(definition->sequence, 2);
    EXPECT_EQ(definition->scale, 300);
    EXPECT_EQ(definition->count, 4);
    EXPECT_EQ(definition->lifetime, 90);
    EXPECT_EQ(definition->height, 25);
    // This value was stored at offset 64 and the next at 78, so a field of the wrong size between
    // them would be noticed.
    EXPECT_EQ(definition->fade_in_width[0], 100);
    EXPECT_EQ(definition->fade_out_height[1], 512);
    EXPECT_NE(definition->collection_reference_index, -1);
    EXPECT_NE(definition->collection_index, -1);
    EXPECT_EQ(definition->unused_run_time, -1);
    EXPECT_EQ(definition->local_physics_index, -1); // kind 7 was refused
    // The group loaded, but refusing its physics has left an error, which would otherwise carry
    // over into the next check.
    clear_error();
    EXPECT_EQ(resolve_definition_index(&local_physics_definition_group, 'badm'), -1);
    clear_error();

    // A missing reference, and a sequence the collection lacks, fail.
    group.put32(8, NONE_TAG).put32(4, 'gone');
    add_tag('lpgr', 'grp2', group.bytes.data(), group.bytes.size());
    // The reference is good again, and now sequence 9 is the one fault.
    group.put32(4, artwork).put16(12, 9);
    add_tag('lpgr', 'grp3', group.bytes.data(), group.bytes.size());
    EXPECT_EQ(get_local_projectile_group_definition_index('grp2'), -1);
    clear_error();
    EXPECT_EQ(get_local_projectile_group_definition_index('grp3'), -1);
    clear_error();
}

// ---- Creation and motion ----

TEST_F(LocalProjectiles, WithoutPhysicsEvenlySpacedProjectilesKeepTheirOffsets)
{
    local_projectile_group_definition definition = local_group_record();
    // With this flag the angle of projectile i is i × 0x10000 / count, so four of them stand at 0,
    // 0x4000, 0x8000 and 0xC000. Nothing is left to chance once speed_random is 0 as well.
    definition.flags = local_group_even_angles;
    definition.count = 4;
    // Without physics the speed serves as the distance from the centre, 1000 units, and does not
    // move the projectile.
    definition.speed = 1000;
    definition.speed_random = 0;
    const int16_t group = start_group(add_local_group_definition('none', definition));
    const std::vector<int16_t> list = projectiles_of(group);
    ASSERT_EQ(list.size(), 4u);
    std::vector<world_point3d> start;
    for (int16_t index : list)
        start.push_back(get_local_projectile(index)->offset);
    // The head of the list is the last made: i = 3 of 4, at 0xC000.
    EXPECT_EQ(start[0].x, (cosine_of(0xC000) * 1000) >> 14);
    EXPECT_EQ(start[0].y, -1000);
    // The end of the list is the first made: i = 0, at angle 0, which puts it at (1000, 0).
    EXPECT_EQ(start[3].x, 1000);
    EXPECT_EQ(start[3].y, 0);
    // 20 frames of 6 ticks are 120 ticks in which the offsets must not drift.
    for (int frame = 0; frame < 20; frame++)
        step(group, 6);
    for (size_t n = 0; n < list.size(); n++) {
        EXPECT_EQ(get_local_projectile(list[n])->offset.x, start[n].x);
        EXPECT_EQ(get_local_projectile(list[n])->offset.y, start[n].y);
    }
}

// One table of cases drives the five motions. Each has its own check, called after every frame
// with the projectile and the frame number from 0, so frame 3 means that 24 ticks have passed.
TEST_F(LocalProjectiles, EachKindMovesByItsRule)
{
    struct motion_case
    {
        const char*              name;
        local_physics_definition physics;
        int32_t                  lifetime; // converging duration
        // Checked after each frame of 6 ticks.
        void (*check)(const local_projectile_data& projectile, int frame);
    };
    local_physics_definition linear = {}, cylindrical = {}, attractor = {}, converging = {},
                             diverging = {};
    linear.linear.kind = local_physics_linear;
    linear.linear.initial_velocity[0] = 0x20000;
    linear.linear.acceleration[2] = 0x1000;
    cylindrical.cylindrical.kind = local_physics_cylindrical;
    cylindrical.cylindrical.bob_amplitude = 0; // a rate of 0: one cycle of 65536
    attractor.point_attractor.kind = local_physics_point_attractor;
    attractor.point_attractor.attraction = 1;
    attractor.point_attractor.speed_limit = 0x30000;
    converging.converging.kind = local_physics_converging;
    diverging = converging;
    // Converging and diverging are the same kind with the same settings; this flag alone reverses
    // the direction.
    diverging.converging.flags = local_physics_flag_1;
    const motion_case cases[] = {
        {"linear", linear, 0,
         [](const local_projectile_data& p, int frame) {
             // The frame number starts at 0, hence the + 1. The vertical velocity is 0x6000 after
             // the first frame and 0x1E000 after the fifth, while the x velocity has no
             // acceleration and stays as it began.
             const int32_t ticks = 6 * (frame + 1);
             EXPECT_EQ(p.motion.velocity[0], 0x20000);
             EXPECT_EQ(p.motion.velocity[2], 0x1000 * ticks);
             EXPECT_EQ(p.facing, 0);
         }},
        {"cylindrical", cylindrical, 0,
         [](const local_projectile_data& p, int) {
             EXPECT_EQ(p.motion.cycle, 65536);
             EXPECT_EQ(p.offset.z, 0);
         }},
        {"point attractor", attractor, 0,
         [](const local_projectile_data& p, int) {
             // Pulled toward the centre, never faster than the limit.
             EXPECT_LE(std::abs(p.motion.velocity[0]), 0x30000);
             EXPECT_LE(std::abs(p.motion.velocity[1]), 0x30000);
         }},
        {"converging", converging, 24,
         [](const local_projectile_data& p, int frame) {
             // The duration is 24 ticks, so the projectile reaches the centre at the end of frame
             // 3. Frame 4 is checked as well: it must stay there and not run out on the other
             // side.
             if (frame >= 3) {
                 EXPECT_EQ(p.offset.x, 0);
                 EXPECT_EQ(p.offset.y, 0);
                 EXPECT_EQ(p.offset.z, 0);
             }
         }},
        {"diverging", diverging, 24,
         [](const local_projectile_data& p, int frame) {
             if (frame >= 3) { // the full radius, up to rounding
                 // The starting distance is 1000, and the tolerance of 2 takes up the rounding of
                 // the three components and of the root.
                 EXPECT_NEAR(isqrt(uint32_t(p.offset.x * p.offset.x + p.offset.y * p.offset.y +
                                            p.offset.z * p.offset.z)),
                             1000, 2);
             }
         }}};
    tag tag_id = 'mv00';
    for (const motion_case& c : cases) {
        SCOPED_TRACE(c.name);
        local_projectile_group_definition definition = local_group_record();
        definition.flags = local_group_even_angles;
        definition.speed = 1000;
        definition.speed_random = 0;
        definition.lifetime = c.lifetime;
        definition.local_physics_index = add_physics(c.physics, tag_id);
        // The physics has just used the same tag for its own group of definitions, so the tag
        // moves on only here, once both are made.
        const int16_t group = start_group(add_local_group_definition(tag_id++, definition));
        const int16_t index = get_local_projectile_group(group)->first_projectile;
        ASSERT_NE(index, -1);
        // The distance at the start, as given by the speed of 1000.
        int64_t previous = 1000;
        for (int frame = 0; frame < 5; frame++) {
            step(group, 6);
            // Looked up again on each frame, so that a projectile that died during the step would
            // be noticed and not read.
            const local_projectile_data* projectile = get_local_projectile(index);
            ASSERT_NE(projectile, nullptr);
            c.check(*projectile, frame);
            // Only the converging case without the flag has to close in steadily; its distance
            // along x may stay the same from one frame to the next but must not grow.
            if (c.physics.common.kind == local_physics_converging && !(c.physics.common.flags & 1)) {
                const int64_t r = std::abs(int64_t{projectile->offset.x});
                EXPECT_LE(r, previous);
                previous = r;
            }
        }
        // Frees the group and its projectiles, so that a later case does not start with a part of
        // the arrays taken.
        delete_local_projectile_group(group);
    }
}

// The loop has no expectations: the test passes if starting and stepping these groups runs to the
// end. It is there for the arithmetic, whose inputs are the largest that the fields can take.
TEST_F(LocalProjectiles, ExtremeRatesAndSpeedsStayInRange)
{
    local_physics_definition spring = {}, cylindrical = {}, linear = {}, attractor = {};
    spring.spherical_spring.kind = local_physics_spherical_spring;
    spring.spherical_spring.spring_rate = 0x7fffffff;
    cylindrical.cylindrical.kind = local_physics_cylindrical;
    cylindrical.cylindrical.bob_rate = 0x7fffffff;
    cylindrical.cylindrical.radial_speed = 0x7fffffff;
    cylindrical.cylindrical.bob_amplitude = 32767;
    linear.linear.kind = local_physics_linear;
    for (int c = 0; c < 3; c++) {
        linear.linear.acceleration[c] = 0x7fffffff;
        // The starting velocity is at the negative end while the acceleration and both random
        // parts are at the positive end, so sums and differences are tried from both sides.
        linear.linear.initial_velocity[c] = -0x7fffffff;
        linear.linear.velocity_random[c] = 0x7fffffff;
        linear.linear.acceleration_jitter[c] = 0x7fffffff;
    }
    attractor.point_attractor.kind = local_physics_point_attractor;
    attractor.point_attractor.attraction = 0x7fffffff;
    // A negative speed limit puts the lower bound above the upper one if it is used as it stands.
    attractor.point_attractor.speed_limit = -0x7fffffff;
    tag tag_id = 'ex00';
    for (const local_physics_definition& physics : {spring, cylindrical, linear, attractor}) {
        local_projectile_group_definition definition = local_group_record();
        definition.flags = local_group_has_lifetime;
        // The fade divides the age by the lifetime, so a lifetime of 0 has to be caught before
        // that.
        definition.fade_kind = local_fade_in_by_age; // with a lifetime of 0
        definition.count = 3;
        definition.speed = 0x7fffffff;
        definition.local_physics_index = add_physics(physics, tag_id);
        const int16_t group = start_group(add_local_group_definition(tag_id++, definition));
        for (int frame = 0; frame < 4; frame++)
            step(group, 6);
        delete_local_projectile_group(group);
    }
}

// ---- Death ----

TEST_F(LocalProjectiles, DeathsLowerTheCountsAndAFiniteGroupNeverRefills)
{
    struct death_case
    {
        const char* name;
        uint32_t    flags;
        int32_t     lifetime;
        int32_t     speed;
        // With a lifetime of 13 the ages after each frame are 6, 12 and 18, so the projectiles die
        // on the third. Off the map they go on the first.
        int16_t     frames_to_die; // of 6 ticks
    };
    const death_case cases[] = {
        {"lifetime", local_group_has_lifetime | local_group_finite, 13, 10, 3},
        {"off the map", local_group_finite, 0, 9000, 1}, // 8192 + 9000 is off the 16384 map
    };
    tag tag_id = 'dt00';
    for (const death_case& c : cases) {
        SCOPED_TRACE(c.name);
        local_projectile_group_definition definition = local_group_record();
        definition.flags = c.flags | local_group_even_angles;
        // Two even angles put one projectile on each side of the centre: at a speed of 9000 their
        // x is 17192 and -808, both off the map.
        definition.count = 2;
        definition.speed = c.speed;
        definition.speed_random = 0;
        definition.lifetime = c.lifetime;
        const int16_t group = start_group(add_local_group_definition(tag_id++, definition));
        EXPECT_EQ(get_local_projectile_group(group)->current_count, 2);
        for (int16_t frame = 1; frame < c.frames_to_die; frame++)
            step(group, 6);
        EXPECT_EQ(get_local_projectile_group(group)->current_count, 2);
        step(group, 6);
        EXPECT_EQ(get_local_projectile_group(group)->current_count, 0);
        // The wanted count has fallen along with the current one. If it had stayed at 2, the next
        // step would make two new projectiles.
        EXPECT_EQ(get_local_projectile_group(group)->wanted_count, 0);
        step(group, 6);
        EXPECT_EQ(get_local_projectile_group(group)->current_count, 0);
        delete_local_projectile_group(group);
    }
}

// The function needs only the projectile and the definition, so neither is entered in its array.
// Halfway through, 65535 × 50 / 100 is 32767 after rounding down. An age past the lifetime is held
// at the end of the fade, and a lifetime of 0 counts as the end too.
TEST_F(LocalProjectiles, OpacityFollowsTheFadeKindToItsEnds)
{
    local_projectile_group_definition definition = local_group_record();
    local_projectile_data             projectile = {};
    projectile.lifetime = 100;
    struct opacity_case
    {
        int16_t  kind;
        int32_t  age;
        int32_t  lifetime;
        uint16_t opacity;
    };
    const opacity_case cases[] = {
        {local_fade_none, 50, 100, 65535},      {local_fade_in_by_age, 0, 100, 0},
        {local_fade_in_by_age, 50, 100, 32767}, {local_fade_in_by_age, 150, 100, 65535},
        {local_fade_in_by_age, 5, 0, 65535},    {local_fade_out_by_age, 0, 100, 65535},
        {local_fade_out_by_age, 100, 100, 0},   {local_fade_out_by_age, 3, 0, 0},
        {local_fade_in_by_animation, 0, 0, 65535}, // no sequence: at its end
        {local_fade_out_by_animation, 0, 0, 0}};
    for (const opacity_case& c : cases) {
        // The fields are changed in place from one case to the next, so kind, age and lifetime are
        // all set again each time.
        definition.fade_kind = c.kind;
        projectile.age = c.age;
        projectile.lifetime = c.lifetime;
        EXPECT_EQ(get_local_projectile_opacity(&projectile, &definition), c.opacity)
            << c.kind << " " << c.age << "/" << c.lifetime;
    }
}

// ---- Groups ----

TEST_F(LocalProjectiles, TheStateStepRunsFadeInRunningAndStopping)
{
    struct state_case
    {
        const char* name;
        uint32_t    flags;
        int16_t     fade_in, fade_out;
        int32_t     group_lifetime;
        // When this is set, the stop comes right after the group is made and before its first
        // step.
        bool        stop_after_first;
        // After each frame of 3 ticks: state (-1 ended), opacity, wanted count.
        std::vector<std::array<int32_t, 3>> frames;
    };
    const uint32_t fade_in = local_group_timed_fade_in;
    const state_case cases[] = {
        {"timed fade-in of opacity and count", fade_in | local_group_fade_in_opacity | local_group_fade_in_count,
         6, 0, 0, false,
         {{0, 32767, 4}, {1, 65535, 8}, {1, 65535, 8}}},
        {"group lifetime", local_group_has_group_lifetime, 0, 0, 4, false,
         {{1, 65535, 8}, {1, 65535, 8}, {-1, 0, 0}}},
        {"stop without a fade-out", 0, 0, 0, 0, true, {{-1, 0, 0}}},
        {"stop with a fade-out", local_group_timed_fade_out | local_group_fade_out_opacity | local_group_fade_out_count,
         0, 6, 0, true,
         {{2, 32767, 4}, {-1, 0, 0}}},
        {"stop with count cleared", local_group_timed_fade_out | local_group_stop_clears_count, 0, 12, 0, true,
         {{2, 65535, 0}, {2, 65535, 0}, {2, 65535, 0}, {-1, 0, 0}}},
        {"fade-out 0 stays stopping at full opacity", local_group_timed_fade_out | local_group_fade_out_opacity,
         0, 0, 0, true,
         {{2, 65535, 8}, {2, 65535, 8}, {2, 65535, 8}}},
    };
    tag tag_id = 'st00';
    for (const state_case& c : cases) {
        SCOPED_TRACE(c.name);
        local_projectile_group_definition definition = local_group_record();
        definition.flags = c.flags;
        definition.count = 8;
        definition.fade_in_ticks = c.fade_in;
        // A timed fade-out of 12 ticks leaves the group stopping after 3, 6 and 9 ticks and ends
        // it at 12. One of 0 ticks never gets to its end by time, so that group stays in state 2
        // at full opacity.
        definition.fade_out_ticks = c.fade_out;
        // With a lifetime of 4 the group still reads as running after 6 ticks, and the step after
        // that ends it.
        definition.group_lifetime = c.group_lifetime;
        definition.group_lifetime_random = 0;
        const int16_t group = start_group(add_local_group_definition(tag_id++, definition));
        ASSERT_NE(group, -1);
        if (c.stop_after_first)
            stop_local_projectile_group(group);
        for (size_t frame = 0; frame < c.frames.size(); frame++) {
            SCOPED_TRACE(frame);
            const local_projectile_group_step result = step(group, 3);
            // Taken after the step, since the step may have deleted the group. For a group that
            // ended, the step's own result is the only place left to read from.
            const local_projectile_group_data* data = get_local_projectile_group(group);
            if (c.frames[frame][0] == -1) {
                EXPECT_TRUE(result.ended);
                EXPECT_EQ(data, nullptr);
                break;
            }
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->state, c.frames[frame][0]);
            EXPECT_EQ(result.opacity, c.frames[frame][1]);
            EXPECT_EQ(result.wanted_count, c.frames[frame][2]);
        }
        // Where the group has already ended this does nothing; the others have to be removed
        // before the next case.
        delete_local_projectile_group(group);
    }
}

TEST_F(LocalProjectiles, StoppingEndsWhenTheLastProjectileIsGoneUnder0x10000)
{
    local_projectile_group_definition definition = local_group_record();
    // The third flag gives the projectiles a lifetime, without which they would not die and the
    // group would have nothing to wait for.
    definition.flags = local_group_timed_fade_out | local_group_stop_ends_when_empty |
                       local_group_has_lifetime;
    definition.count = 2;
    definition.lifetime = 10;
    const int16_t group = start_group(add_local_group_definition('empt', definition));
    stop_local_projectile_group(group);
    // After 6 ticks the projectiles are younger than their lifetime of 10, so the stopped group
    // goes on.
    EXPECT_FALSE(step(group, 6).ended);
    step(group, 6); // the projectiles die
    // The step in which the last projectiles die still leaves the group in place, empty. It is the
    // next step that finds the count at 0 and ends it, even if that step is only 1 tick long.
    EXPECT_EQ(get_local_projectile_group(group)->current_count, 0);
    EXPECT_TRUE(step(group, 1).ended);
    EXPECT_EQ(get_local_projectile_group(group), nullptr);
}

TEST_F(LocalProjectiles, ACountOfZeroWaitsAndAHandFedGroupNeverSpawns)
{
    local_projectile_group_definition definition = local_group_record();
    definition.count = 0;
    const int16_t group = start_group(add_local_group_definition('zero', definition));
    // A count of 0 is no reason to refuse the group: it waits until it is given something to do.
    ASSERT_NE(group, -1);
    step(group, 6);
    EXPECT_EQ(get_local_projectile_group(group)->current_count, 0);
    // This only sets the goal. The projectiles are made by the step that follows.
    set_local_projectile_group_wanted_count(group, 3);
    step(group, 6);
    EXPECT_EQ(get_local_projectile_group(group)->current_count, 3);

    // Fed by hand: one projectile at the point, and none spawned after.
    const world_point3d point = {100, 200, 30};
    add_local_projectile_at(group, &point);
    // -1 marks the group as fed by hand. It turns off spawning for good, which is why the count
    // below stays at the 3 from before plus this one.
    EXPECT_EQ(get_local_projectile_group(group)->wanted_count, -1);
    const local_projectile_data* added =
        get_local_projectile(get_local_projectile_group(group)->first_projectile);
    // Offsets are kept relative to the group, which stands at 8192 on the ground, so the point at
    // x = 100 becomes -8092 and the height of 30 stays as it is.
    EXPECT_EQ(added->offset.x, 100 - 8192);
    EXPECT_EQ(added->offset.z, 30);
    for (int frame = 0; frame < 5; frame++)
        step(group, 6);
    EXPECT_EQ(get_local_projectile_group(group)->current_count, 4);
}

TEST_F(LocalProjectiles, FullArraysSpawnFewerAndAnswerMinusOne)
{
    local_projectile_group_definition definition = local_group_record();
    definition.count = 200;
    const int16_t big = add_local_group_definition('big ', definition);
    // The three groups ask for 600 projectiles and the array holds 512. The first two get 200 each
    // and the third the remaining 112.
    const int16_t first = start_group(big), second = start_group(big), third = start_group(big);
    EXPECT_EQ(get_local_projectile_group(first)->current_count, 200);
    EXPECT_EQ(get_local_projectile_group(third)->current_count, 512 - 400);
    delete_local_projectile_group(second);
    // The third group still wants 200. With the second one's projectiles freed, it makes the 88 it
    // lacks in a single step.
    step(third, 1); // tries again
    EXPECT_EQ(get_local_projectile_group(third)->current_count, 200);
    // Groups without projectiles take up nothing but a group slot, so the loop below runs into the
    // limit on groups and not the one on projectiles.
    definition.count = 0;
    const int16_t empty = add_local_group_definition('empt', definition);
    int16_t made = 2; // first and third
    while (start_group(empty) != -1)
        made++;
    EXPECT_EQ(made, maximum_local_projectile_groups);
}

// The third index was good until its group was deleted, and the other two do not name a group at
// all. The calls must not reach into the arrays through them, and none of them may bring a group
// or a projectile into being.
TEST_F(LocalProjectiles, OperationsOnStaleOrInvalidIndexesDoNothing)
{
    local_projectile_group_definition definition = local_group_record();
    const int16_t slot = add_local_group_definition('one ', definition);
    const int16_t group = start_group(slot);
    delete_local_projectile_group(group);
    const world_point3d point = {1, 2, 3};
    // The braces give the three values one type, as the list in a range-based loop requires.
    for (int16_t index : {int16_t{-1}, int16_t{96}, group}) {
        stop_local_projectile_group(index);
        set_local_projectile_group_opacity(index, 5);
        set_local_projectile_group_wanted_count(index, 5);
        add_local_projectile_at(index, &point);
        delete_local_projectile_group(index);
    }
    EXPECT_EQ(count_local_projectile_groups(), 0);
    // Adding a projectile to a missing group must not use up a slot, so the projectile array has
    // to be empty too.
    EXPECT_EQ(get_local_projectile_array()->slots.count, 0);
}

// The media keeps its ambient group's index in its record and the identifier
// beside it: once the group is gone and its slot taken by another, the
// media's edge no longer feeds anything.
TEST_F(LocalProjectiles, TheMediaFeedsItsAmbientGroupOnlyWhileTheSlotKeepsItsIdentifier)
{
    const int16_t   slot = add_local_group_definition('ambi', local_group_record());
    media_definition media = {};
    media.ambient_local_projectile_group_definition_index = slot;
    // Starts the group named by the definition index and notes its index and identifier in the
    // record.
    start_media_effect(&media);
    const int16_t ambient = media.ambient_local_projectile_group_index;
    ASSERT_NE(ambient, -1);
    EXPECT_EQ(get_media_effect_group(&media), ambient);
    delete_local_projectile_group(ambient);
    const int16_t other = start_group(slot);
    // The case depends on this: if the new group had gone elsewhere, the old index would be empty
    // and the identifier would not be put to the test.
    ASSERT_EQ(other, ambient); // the freed slot is taken again
    EXPECT_EQ(get_media_effect_group(&media), -1);
    EXPECT_EQ(get_media_effect_group(nullptr), -1);
    media.ambient_local_projectile_group_definition_index = -1;
    // Without a definition no group is started, and the index left from the first start must not
    // be used again.
    start_media_effect(&media);
    EXPECT_EQ(get_media_effect_group(&media), -1);
}

// The object moves 300 along x and the group goes with it. If the group carries its projectiles,
// their offsets stay the same and they move along; if not, 300 is taken off each offset, which
// leaves them where they were on the map.
TEST_F(LocalProjectiles, FollowingCarriesOrLeavesTheProjectilesAndAGoneObjectStopsTheGroup)
{
    for (bool carries : {true, false}) {
        SCOPED_TRACE(carries);
        local_projectile_group_definition definition = local_group_record();
        // The cast gives both sides of the conditional the same unsigned type.
        definition.flags = carries ? uint32_t{local_group_carries_projectiles} : 0u;
        definition.height = 40;
        definition.speed = 100;
        definition.speed_random = 0;
        const int16_t object = place_object(4000, 4000, 0);
        const int16_t group =
            start_group(add_local_group_definition(carries ? 'carr' : 'left', definition),
                        {4000, 4000, 0}, object, get_object(object)->identifier);
        const int16_t          index = get_local_projectile_group(group)->first_projectile;
        // A copy, so that it still holds the old offset after the step has changed the projectile.
        const world_point3d    before = get_local_projectile(index)->offset;
        get_object(object)->position.x += 300;
        step(group, 1);
        EXPECT_EQ(get_local_projectile_group(group)->position.x, 4300);
        // The group stands at the object's position raised by the definition's height, 0 + 40.
        EXPECT_EQ(get_local_projectile_group(group)->position.z, 40);
        EXPECT_EQ(get_local_projectile(index)->offset.x, carries ? before.x : before.x - 300);
        delete_object(object);
        // The object no longer exists, so the group stops. With no timed fade-out set, stopping
        // and ending fall into the same step.
        step(group, 1);
        EXPECT_EQ(get_local_projectile_group(group), nullptr); // stopped without a fade-out
    }
}

TEST_F(LocalProjectiles, PrewarmDeletesTimedGroupsAndStepsTheOthersOfFlag0x800)
{
    local_projectile_group_definition definition = local_group_record();
    definition.flags = local_group_advances_when_hidden | local_group_has_lifetime;
    definition.lifetime = 5;
    const int16_t stepped = start_group(add_local_group_definition('pre1', definition));
    // The three groups differ only in their flags: the first advances when hidden, the second does
    // so too but also has a lifetime of its own, and the third, set up from fresh flags, has
    // neither.
    definition.flags |= local_group_has_group_lifetime;
    const int16_t timed = start_group(add_local_group_definition('pre2', definition));
    definition.flags = local_group_has_lifetime;
    const int16_t untouched = start_group(add_local_group_definition('pre3', definition));
    // Noted before the prewarm, because the group's list no longer starts with this projectile
    // once it has died.
    const int16_t stepped_projectile = get_local_projectile_group(stepped)->first_projectile;
    prewarm_local_projectile_groups(1000); // 6 ticks: past the lifetime of 5
    EXPECT_EQ(get_local_projectile_group(timed), nullptr);
    EXPECT_EQ(get_local_projectile(stepped_projectile), nullptr);
    // An age of 0 shows that the third group was not stepped at all.
    EXPECT_EQ(get_local_projectile(get_local_projectile_group(untouched)->first_projectile)->age, 0);
    prewarm_local_projectile_groups(-5); // 0 ticks
    EXPECT_NE(get_local_projectile_group(stepped), nullptr);
}

TEST_F(LocalProjectiles, IdentifiersFindGroupsAndInvisibleGroupsRefuseTheSetters)
{
    local_projectile_group_definition definition = local_group_record();
    const int16_t slot = add_local_group_definition('idnt', definition);
    const int16_t a = start_group(slot), b = start_group(slot);
    // The list is in neither the order in which the groups were made nor free of strangers: b
    // comes first, and 1234 belongs to no group.
    const int16_t identifiers[] = {int16_t(get_local_projectile_group(b)->identifier), 1234,
                                   int16_t(get_local_projectile_group(a)->identifier)};
    int16_t indexes[3] = {-1, -1, -1};
    // Returns how many were found. The indexes are packed in the order of the identifiers, so the
    // unknown one leaves no gap and a follows b directly.
    EXPECT_EQ(local_projectile_group_identifiers_to_indexes(identifiers, indexes, 3), 2);
    EXPECT_EQ(indexes[0], b);
    EXPECT_EQ(indexes[1], a);

    local_projectile_group_request request = {};
    request.definition = slot;
    request.flags = local_group_request_invisible;
    // In the zeroed request these would point to object 0, so they are set to -1. The position
    // stays at 0, which is what the refused setter is checked against.
    request.followed_object = request.source_object = -1;
    const int16_t invisible = new_local_projectile_group(&request);
    const world_point3d point = {700, 800, 0};
    set_local_projectile_group_center(invisible, &point);
    set_local_projectile_group_followed_object(invisible, 3, 4);
    EXPECT_EQ(get_local_projectile_group(invisible)->position.x, 0);
    EXPECT_EQ(get_local_projectile_group(invisible)->followed_object, -1);
    // The same call on a visible group works, so it is the invisibility that made the earlier one
    // do nothing.
    set_local_projectile_group_center(a, &point);
    EXPECT_EQ(get_local_projectile_group(a)->position.x, 700);
}

// Three markers of the same type, of which only the first can place a group: the second has flag
// 0x1 set, and the third uses a palette entry without a definition.
TEST_F(LocalProjectiles, AMarkerOfType10PlacesAGroupWithItsIdentifier)
{
    local_projectile_group_definition definition = local_group_record();
    definition.height = 10;
    const int16_t slot = add_local_group_definition('mrkg', definition);
    std::vector<marker_palette_entry> palette(2);
    palette[0].type = palette[1].type = marker_type_local_projectile_group;
    palette[0].definition_index = slot;
    palette[1].definition_index = -1;
    std::vector<marker_data> markers(3);
    for (marker_data& marker : markers) {
        marker.type = marker_type_local_projectile_group;
        marker.identifier = 0x1234;
        marker.position = {2000, 3000, 50};
        marker.height = 100;
        // Set to -1 beforehand, so that the two markers that place nothing can be checked for it
        // at the end.
        marker.created_index = -1;
    }
    markers[1].flags = 0x1;
    markers[2].palette_index = 1;
    initialize_markers(nullptr);
    // The list has to be set before the groups are made, since a marker finds its definition
    // through the palette.
    set_marker_list(palette.data(), 2, markers.data(), 3);
    for (marker_data& marker : markers)
        new_local_projectile_group_from_marker(&marker);
    EXPECT_EQ(count_local_projectile_groups(), 1);
    const local_projectile_group_data* group = get_local_projectile_group(markers[0].created_index);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->identifier, 0x1234);
    EXPECT_EQ(markers[0].created_identifier, 0x1234);
    // The marker's own z, its height and the height from the definition add up to 160.
    EXPECT_EQ(group->position.z, 50 + 100 + 10);
    EXPECT_EQ(markers[1].created_index, -1);
    EXPECT_EQ(markers[2].created_index, -1);
    // The list was given pointers into the two vectors, so it is emptied before they go out of
    // scope.
    set_marker_list(nullptr, 0, nullptr, 0);
}

} // namespace
} // namespace object_tests
