// The weather on the flat test map: a hand-written 'part' decodes and
// refuses bad tile sizes, the state machine keeps its periods, the
// intensity follows the gradient, the transition and the multiplier, and
// the particles fill, fall, wrap and thin out within the array.
#include "world/particle_systems.h"

#include "objects_fixture.h"

#include "base/errors.h"
#include "shapes/collection_references.h"

#include <gtest/gtest.h>

#include <string>

namespace object_tests {
namespace {

using tag_tests::big_endian_16;
using tag_tests::put_big_endian_32;

// Names the collection reference in the stored record and in the tag that SetUp adds, so the two
// must stay the same for a system to load.
constexpr tag reference_tag = 'pcor';

// Overwrites two bytes in place, so the record keeps its length. The cast keeps the low 16 bits,
// which lets one helper store both 65535 and -4.
void put16(std::string& bytes, size_t at, int32_t value)
{
    bytes.replace(at, 2, big_endian_16(static_cast<uint16_t>(value)));
}

// A 'part' with the default records, tile size 4, no sound or splashes.
std::string system_bytes(uint32_t flags, int16_t tile_size = 4)
{
    // Fields not written below stay zero, among them the random parts of the y and z velocities.
    // Particles therefore fall at one fixed speed, which the thinning test counts on.
    std::string bytes(128, '\0');
    put_big_endian_32(bytes, 0, flags);
    put_big_endian_32(bytes, 4, reference_tag); // collection reference
    put_big_endian_32(bytes, 8, 1024);          // near distance
    put_big_endian_32(bytes, 12, 3584);         // fade start
    put_big_endian_32(bytes, 16, 4096);         // far distance
    put16(bytes, 20, flight_sequence);          // sequence
    put16(bytes, 22, 1000);                     // largest number
    put16(bytes, 24, 3);                        // not used
    put16(bytes, 26, 64);                       // particle size
    put_big_endian_32(bytes, 36, uint32_t(-40 << 16)); // velocity z
    put_big_endian_32(bytes, 40, 2 << 16);      // velocity x random
    put16(bytes, 52, 128);                      // west
    put16(bytes, 54, 256);                      // east
    put16(bytes, 56, 128);                      // north
    put16(bytes, 58, 256);                      // south
    // Each row fills six 16-bit fields, with state 0 at offset 60 and state 1 at 72. Position 0 is
    // the duration, 2 the intensity and 4 the transition, so state 1's intensity lands at 60 + 12
    // + 4 = 76.
    const int32_t states[2][6] = {{150, 0, 6553, 0, 1000, 0}, {200, 0, 65535, 0, 500, 0}};
    for (int s = 0; s < 2; s++)
        for (int n = 0; n < 6; n++)
            put16(bytes, size_t(60 + 12 * s + 2 * n), states[s][n]);
    put_big_endian_32(bytes, 84, 0xFFFFFFFF); // no ambient sound
    put_big_endian_32(bytes, 88, 0);          // no splash group
    put16(bytes, 92, tile_size);
    put16(bytes, 94, 1536); // appearing height
    put16(bytes, 96, 0);    // ending height
    put16(bytes, 98, 4);    // splash tries
    put16(bytes, 100, 3);   // splash interval
    put16(bytes, 118, 0x7777); // run time, rebuilt
    return bytes;
}

// Brings up the particle module once per test but starts no weather. Each test calls start with
// its own record, and TearDown ends whatever system is then running.
class ParticleSystems : public WorldTest
{
  protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        initialize_particle_systems();
        load_test_artwork();
        // The record names a collection reference, and its sequence is checked against the
        // artwork, so both must exist before a test calls start.
        std::vector<uint8_t> reference = write_collection_reference(
            artwork, std::vector<std::array<rgb_color, 8>>(1), 0, {0, 0, 0, 0});
        add_tag('core', reference_tag, reference.data(), reference.size());
    }

    void TearDown() override
    {
        dispose_particle_systems_for_map();
        WorldTest::TearDown();
    }

    // Disposes first because a test may start several systems in a row. A test that does so passes
    // a new tag each time, so that each record is loaded under its own name.
    void start(const std::string& bytes, tag tag_id = 'rain')
    {
        dispose_particle_systems_for_map();
        add_tag('part', tag_id, bytes.data(), bytes.size());
        initialize_particle_systems_for_new_map(tag_id);
    }

    static uint16_t intensity_at(int32_t x, int32_t y)
    {
        const world_point3d point = {x, y, 0};
        return get_weather_intensity(&point);
    }
};

TEST(ParticleRecords, TheConversionProgramCoversTheRecord)
{
    EXPECT_EQ(byte_swap_program_size(particle_system_definition_byte_swap.codes), 128);
}

TEST_F(ParticleSystems, AStoredSystemDecodesWithItsTwoStates)
{
    start(system_bytes(0x4));
    const particle_system_definition* system = get_particle_system();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->flags, 0x4u);
    EXPECT_EQ(system->far_distance, 4096);
    EXPECT_EQ(system->largest_count, 1000);
    EXPECT_EQ(system->velocity[2], -40 << 16);
    EXPECT_EQ(system->velocity_random[0], 2 << 16);
    EXPECT_EQ(system->states[0].intensity, 6553);
    EXPECT_EQ(system->states[0].transition, 1000);
    EXPECT_EQ(system->states[1].duration, 200);
    EXPECT_EQ(system->states[1].intensity, 65535);
    EXPECT_EQ(system->tile_size, 4);
    EXPECT_EQ(system->splash_interval, 3);
    EXPECT_EQ(system->ambient_sound_index, -1);
    EXPECT_EQ(system->splash_group_index, -1);
    // The stored bytes held 0x7777 here, so a different value shows that the load filled the field
    // itself instead of keeping what the tag contained.
    EXPECT_NE(system->collection_reference_index, 0x7777);
    // A tile size of 4 counts cells of 512 world units: 4 * 512 = 2048. The particle test relies
    // on the same 512 when it shifts positions right by 9.
    EXPECT_EQ(get_particle_system_globals()->tile_world_size, 2048);
    EXPECT_EQ(get_particle_system_globals()->multiplier, 256);
}

TEST_F(ParticleSystems, BadTileSizesTruncatedTagsAndMissingSystemsAreRefused)
{
    tag tag_id = 'bad0';
    // Zero, a size that is not a power of two, a power of two that is too large, and a negative
    // size. Each must leave no system and a corrupted-data error.
    for (int16_t size : {0, 3, 64, -4}) {
        start(system_bytes(0, size), tag_id);
        EXPECT_EQ(get_particle_system(), nullptr) << size;
        EXPECT_EQ(get_pending_error_kind(), error_data_corrupted) << size;
        clear_error();
        // Steps the last character of the tag, 'bad0' to 'bad1' and so on, so the next size is not
        // looked up under a tag already refused.
        tag_id++;
    }
    std::string bad_sequence = system_bytes(0);
    // Offset 20 is the sequence, and the test artwork has no sequence 200. The tile size is valid
    // here, so the refusal comes from the sequence check.
    put16(bad_sequence, 20, 200);
    start(bad_sequence, 'bseq');
    EXPECT_EQ(get_particle_system(), nullptr);
    clear_error();
    const std::string whole = system_bytes(0);
    start(whole.substr(0, 100), 'shrt');
    EXPECT_EQ(get_particle_system(), nullptr);
    clear_error();
    // Done by hand instead of through start, which would add the tag. The point is a name for
    // which no tag exists, reported as missing and not as corrupted.
    dispose_particle_systems_for_map();
    initialize_particle_systems_for_new_map('gone');
    EXPECT_EQ(get_particle_system(), nullptr);
    EXPECT_NE(std::string(get_collected_error_text()).find("particle system missing."),
              std::string::npos);
    EXPECT_EQ(get_pending_error_kind(), error_data_missing);
    clear_error();
    // Callers may ask for the weather on a map without a system, and the answer has to be 0.
    EXPECT_EQ(intensity_at(0, 0), 0);
}

// With the default records: stable 150 in state 0, the transition of the
// state being left, the stable time of the state that was left, and so on.
TEST_F(ParticleSystems, TheStateMachineKeepsItsPeriods)
{
    start(system_bytes(0));
    struct period
    {
        int32_t ticks;
        int16_t state;
        bool    in_transition;
    };
    // The durations look swapped but are meant so: the 150 ticks in state 1 are state 0's
    // duration, and the 200 back in state 0 are state 1's. The state number changes only when a
    // transition ends, so both transitions still show the old state.
    const period periods[] = {{150, 0, false}, {1000, 0, true}, {150, 1, false},
                              {500, 1, true},  {200, 0, false}, {1000, 0, true}};
    for (const period& p : periods) {
        for (int32_t tick = 0; tick < p.ticks; tick++) {
            // Checked before the update, so a period of 150 means that exactly 150 updates begin
            // in it. A change one tick early or late fails at the boundary.
            const particle_system_globals* globals = get_particle_system_globals();
            ASSERT_EQ(globals->state, p.state) << p.ticks << " at " << tick;
            ASSERT_EQ(globals->in_transition != 0, p.in_transition) << p.ticks << " at " << tick;
            update_particles();
        }
    }
}

TEST_F(ParticleSystems, OnlyTheSwitchStartsATransitionWithFlag1)
{
    start(system_bytes(0x1));
    // 400 ticks exceed both stable durations, 150 and 200, so without flag 1 a transition would
    // have begun by now.
    for (int tick = 0; tick < 400; tick++)
        update_particles();
    EXPECT_EQ(get_particle_system_globals()->in_transition, 0);
    switch_particle_system_state();
    EXPECT_EQ(get_particle_system_globals()->in_transition, 1);
    // The target is already state 1's intensity, although the state itself stays 0 until the 1000
    // ticks of state 0's transition have run.
    EXPECT_EQ(get_particle_system_globals()->target_intensity, 65535);
    for (int tick = 0; tick < 1000; tick++)
        update_particles();
    EXPECT_EQ(get_particle_system_globals()->state, 1);
    for (int tick = 0; tick < 400; tick++)
        update_particles();
    EXPECT_EQ(get_particle_system_globals()->in_transition, 0);
}

TEST_F(ParticleSystems, TheIntensityFollowsTheGradientTheTransitionAndTheMultiplier)
{
    start(system_bytes(0));
    particle_system_globals* globals = get_particle_system_globals_for_writing();
    // Replaces state 0's own 6553 so the gradient is measured at full strength, where rounding
    // matters least.
    globals->target_intensity = 65535;
    // West and north weigh 128, east and south 256, and the two axes multiply: the north-west
    // corner gets a quarter. At 31/32 the far weight is 128 + 124 = 252, and 252² / 256² is about
    // 0.969, so four times the north-west value is some 3% too high, within the 4% allowed.
    const uint16_t north_west = intensity_at(0, 0), south_east = intensity_at(16383, 16383);
    // The last cell's factor is 31/32 of the way east on this small map.
    EXPECT_NEAR(north_west * 4.0, south_east, south_east * 0.04);

    // A transition from 0 to full rises without overshooting and ends there.
    globals->in_transition = 1;
    globals->start_intensity = 0;
    globals->transition_length = 100;
    uint16_t previous = 0;
    // The countdown runs from the full length down to 0, so 100 gives the start intensity and 0
    // must give the target exactly.
    for (int32_t countdown = 100; countdown >= 0; countdown--) {
        globals->countdown = countdown;
        const uint16_t now = intensity_at(16383, 16383);
        EXPECT_GE(now, previous) << countdown;
        EXPECT_LE(now, south_east) << countdown;
        previous = now;
    }
    EXPECT_EQ(previous, south_east);
    // The transition is still marked as running, so a length of 0 must yield the target without
    // being used as a divisor.
    globals->transition_length = 0;
    EXPECT_EQ(intensity_at(16383, 16383), south_east);

    set_particle_system_multiplier(0);
    EXPECT_EQ(intensity_at(16383, 16383), 0);
    // 256 is the neutral multiplier, the value a fresh start also leaves.
    set_particle_system_multiplier(256);
    start(system_bytes(0x2), 'dry ');
    EXPECT_EQ(intensity_at(16383, 16383), 0);
    const world_point3d corner = {16383, 16383, 0};
    // Flag 0x2 separates the two queries: the weather intensity reads 0 while particles are still
    // wanted at the same point.
    EXPECT_GT(get_particle_intensity(&corner), 0);
}

TEST_F(ParticleSystems, ParticlesFillTheArrayFallWrapAndThinOut)
{
    start(system_bytes(0));
    particle_system_globals* globals = get_particle_system_globals_for_writing();
    globals->target_intensity = 65535;
    const world_point2d camera = {16383, 16383};
    // Full rain wants about 1000, more than the array holds.
    spawn_particles_for_camera(1, &camera);
    EXPECT_EQ(count_particles(), maximum_particles);
    int16_t listed = 0;
    // Walks the 4 by 4 cell lists through next until -1. Each particle must sit in the list of the
    // cell its position falls in: x = 1023 belongs to column 1, x = 1024 to column 2.
    for (int32_t row = 0; row < 4; row++)
        for (int32_t column = 0; column < 4; column++)
            for (int16_t index = get_particle_cell_list(column, row); index != -1;
                 index = get_particle(index)->next) {
                const particle_data* particle = get_particle(index);
                EXPECT_EQ(particle->x >> 9, column);
                EXPECT_EQ(particle->y >> 9, row);
                listed++;
            }
    EXPECT_EQ(listed, maximum_particles);

    // A long frame (a saved game's re-simulation) stays in range.
    spawn_particles_for_camera(1800, &camera);
    // Free slots return null and are skipped. At 40 units a tick, 1800 ticks cover far more than
    // the fall of 1536, so the particles must be back at the appearing height and wrapped into 0
    // to 2047.
    for (int16_t index = 0; index < maximum_particles; index++)
        if (const particle_data* particle = get_particle(index)) {
            EXPECT_GE(particle->x, 0);
            EXPECT_LT(particle->x, 2048);
            EXPECT_EQ(particle->height, 1536);
        }

    // Multiplier 0 wants none: particles leave only when they reach the end.
    set_particle_system_multiplier(0);
    spawn_particles_for_camera(1, &camera);
    EXPECT_EQ(count_particles(), maximum_particles);
    // A fall of 1536 at 40 units a tick takes 39 ticks, so 40 more single-tick frames are enough
    // for the last particle to reach the end and not be replaced.
    for (int frame = 0; frame < 40; frame++)
        spawn_particles_for_camera(1, &camera);
    EXPECT_EQ(count_particles(), 0);
}

TEST_F(ParticleSystems, WithoutALargestNumberNothingIsWantedOrHeard)
{
    std::string bytes = system_bytes(0);
    // Offset 22 is the largest number. The wanted count scales with it, so 0 gives no particles
    // even at full intensity.
    put16(bytes, 22, 0);
    start(bytes);
    get_particle_system_globals_for_writing()->target_intensity = 65535;
    const world_point2d camera = {1000, 1000};
    spawn_particles_for_camera(1, &camera);
    EXPECT_EQ(count_particles(), 0);
    int16_t ambient, volume;
    EXPECT_FALSE(get_particle_system_sound(&ambient, &volume));
}

} // namespace
} // namespace object_tests
