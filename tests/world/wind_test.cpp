// Wind: the hand-written 'wind' tag, the default breeze, the draws of each
// new target, maps without wind or with a missing one, extreme data, and a
// projectile carried by the wind.
#include "objects_fixture.h"
#include "mesh_fixture.h"

#include "world/wind.h"

#include <gtest/gtest.h>

#include <string>

namespace object_tests {
namespace {

using mesh_tests::put16;
using mesh_tests::put32;

constexpr tag wind_tag = 'twnd';

// The fields a test varies. The flags, run-time words and raw tail of the record are the same for
// each test and are filled in by stored_wind.
struct wind_values
{
    int32_t        period, extra, change;
    fixed_vector3d minimum, range;
};

// Builds the 128-byte record by explicit offsets rather than by copying a wind_definition, so a
// field that moves in the struct or in its byte swap codes shows up as a failed comparison. The
// offsets must stay in step with the stored layout.
std::string stored_wind(const wind_values& v)
{
    std::string w(128, '\0');
    put32(w, 0, 0x00000003);                              // flags
    put32(w, 4, static_cast<uint32_t>(v.period));         // period
    put32(w, 8, static_cast<uint32_t>(v.extra));          // random extra period
    put32(w, 12, static_cast<uint32_t>(v.change));        // change per tick
    put32(w, 16, static_cast<uint32_t>(v.minimum.i));     // minimum x, y, z
    put32(w, 20, static_cast<uint32_t>(v.minimum.j));
    put32(w, 24, static_cast<uint32_t>(v.minimum.k));
    put32(w, 28, static_cast<uint32_t>(v.range.i));       // range x, y, z
    put32(w, 32, static_cast<uint32_t>(v.range.j));
    put32(w, 36, static_cast<uint32_t>(v.range.k));
    // Seven words of junk over bytes 40 to 67. A start that failed to set its own countdown or
    // target would leave 0x77777777 showing in the checks.
    for (size_t at = 40; at < 68; at += 4)
        put32(w, at, 0x77777777);                         // run time
    // Sixty bytes up to the end of the record, so raw[59] is its very last byte.
    for (size_t at = 68; at < 128; at++)
        w[at] = '\x3C';                                   // raw
    return w;
}

// Values are 16.16 fixed point: a minimum of -10 and a range of 20 on x and y, nothing on z, and a
// change of 1/8 per tick. The period runs from 60 to 209 ticks, since the largest 16-bit draw
// gives (65535 * 150) >> 16 = 149 extra.
constexpr wind_values default_values = {60, 150, 0x2000, {-0xA0000, -0xA0000, 0},
                                        {0x140000, 0x140000, 0}};

class WindTest : public WorldTest
{
  protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        initialize_wind();
    }

    // Undoes SetUp in reverse, letting go of the wind before the base fixture goes. It also runs
    // after tests that have already disposed of their wind or never started one, so disposing
    // twice has to be harmless.
    void TearDown() override
    {
        dispose_wind_for_map();
        WorldTest::TearDown();
    }

    // A fresh map whose wind is this tag.
    static bool start_wind(const wind_values& values, tag id = wind_tag)
    {
        // Tests call this in loops, so the wind of the previous case is dropped before the next
        // one starts.
        dispose_wind_for_map();
        add_tag('wind', id, stored_wind(values).data(), 128);
        return initialize_wind_for_new_map(id);
    }
};

TEST_F(WindTest, TheDefinitionDecodesAndTheRunTimeWordsAreItsOwn)
{
    const wind_values values = {40, 0, 0x100, {-0x50000, 0x30000, 0x1200}, {0x20000, 0xFF, 0}};
    ASSERT_TRUE(start_wind(values)) << get_collected_error_text();
    // With no extra period the countdown is exactly 40, and the current wind starts on the first
    // target instead of building up from zero.
    const wind_definition* wind = get_wind_definition();
    EXPECT_EQ(wind->flags, 3);
    EXPECT_EQ(wind->period, 40);
    EXPECT_EQ(wind->random_extra_period, 0);
    EXPECT_EQ(wind->change_per_tick, 0x100);
    EXPECT_EQ(wind->minimum.i, -0x50000);
    EXPECT_EQ(wind->minimum.k, 0x1200);
    EXPECT_EQ(wind->range.i, 0x20000);
    EXPECT_EQ(wind->range.j, 0xFF);
    EXPECT_EQ(wind->ticks_until_new_target, 40);
    EXPECT_EQ(wind->target.j, 0x30000); // a range below 256 keeps the minimum
    EXPECT_EQ(wind->target.k, 0x1200);
    EXPECT_EQ(wind->raw[59], 0x3C);
    const fixed_vector3d* vector = get_wind_vector();
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector->i, wind->target.i);
    EXPECT_EQ(vector->j, 0x30000);
    EXPECT_EQ(byte_swap_program_size(wind_definition_byte_swap.codes), 128);

    // The group's built-in default must agree with default_values above, which the other tests use
    // as the ordinary breeze.
    const auto* d = static_cast<const wind_definition*>(get_default_definition(&wind_definition_group));
    EXPECT_EQ(d->period, 60);
    EXPECT_EQ(d->random_extra_period, 150);
    EXPECT_EQ(d->change_per_tick, 0x2000);
    EXPECT_EQ(d->minimum.i, -0xA0000);
    EXPECT_EQ(d->minimum.j, -0xA0000);
    EXPECT_EQ(d->minimum.k, 0);
    EXPECT_EQ(d->range.i, 0x140000);
    EXPECT_EQ(d->range.j, 0x140000);
    EXPECT_EQ(d->range.k, 0);
}

TEST_F(WindTest, TheDefaultBreezeStaysWithinTenEitherWay)
{
    ASSERT_TRUE(start_wind(default_values));
    // Copies, because the vector behind the pointer changes with each update. They gather the
    // extremes for the spread check after the loop.
    fixed_vector3d low = *get_wind_vector(), high = low;
    for (int32_t tick = 0; tick < 10000; tick++) {
        update_wind();
        const fixed_vector3d* v = get_wind_vector();
        ASSERT_GE(v->i, -0xA0000);
        // The upper bound is exclusive: the largest draw gives (0xFFFF * 0x1400) >> 16 = 0x13FF,
        // and -0xA00 + 0x13FF = 0x9FF, which is 0x9FF00 once scaled back by 256.
        ASSERT_LT(v->i, 0xA0000);
        ASSERT_GE(v->j, -0xA0000);
        ASSERT_LT(v->j, 0xA0000);
        ASSERT_EQ(v->k, 0);
        low = {std::min(low.i, v->i), std::min(low.j, v->j), 0};
        high = {std::max(high.i, v->i), std::max(high.j, v->j), 0};
    }
    // It does blow about.
    EXPECT_GT(high.i - low.i, 0x80000);
    EXPECT_GT(high.j - low.j, 0x80000);
}

TEST_F(WindTest, WithoutChangeTheFirstTargetHoldsAllMap)
{
    wind_values values = default_values;
    values.change = 0;
    ASSERT_TRUE(start_wind(values));
    const fixed_vector3d first = *get_wind_vector();
    // At no more than 209 ticks a period, 2000 ticks bring at least nine new targets, none of
    // which the wind may move towards.
    for (int32_t tick = 0; tick < 2000; tick++)
        update_wind();
    EXPECT_EQ(get_wind_vector()->i, first.i);
    EXPECT_EQ(get_wind_vector()->j, first.j);
    EXPECT_NE(get_wind_definition()->target.i, first.i); // targets were drawn meanwhile
}

TEST_F(WindTest, EachNewTargetDrawsThePeriodThenTheWideAxes)
{
    // One draw is spent on the period if the extra is above zero, and one on each axis whose range
    // is at least 256. A range of 0x100 still costs a draw although its offset is always 0, while
    // 0xFF, -1 and 0 cost none.
    const struct
    {
        const char*    name;
        int32_t        extra;
        fixed_vector3d range;
        size_t         draws;
    } cases[] = {
        {"the defaults", 150, {0x140000, 0x140000, 0}, 3},
        {"no extra period", 0, {0x140000, 0x140000, 0}, 2},
        {"every axis", 10, {0x100, 0x100, 0x7FFFFFFF}, 4},
        {"no axis", 10, {0xFF, -1, 0}, 1},
    };
    for (const auto& c : cases) {
        wind_values values = {5, c.extra, 0x1000, {-0x10000, 0x20000, -0x7FFFFFFF}, c.range};
        // Seeding comes before the start, so the replay from the same seed yields exactly the
        // draws the first target used.
        set_random_seed(4242);
        ASSERT_TRUE(start_wind(values)) << c.name;
        random_replay replay = replay_draws(4242);
        ASSERT_TRUE(replay.matched);
        ASSERT_EQ(replay.draws.size(), c.draws) << c.name;
        const wind_definition* wind = get_wind_definition();
        // Walks the draws in the order the game must make them: period, then x, y, z. Swapping two
        // of them would keep the count but break the values below.
        size_t n = 0;
        int32_t period = 5;
        // For example, an extra of 150 and a draw of 0x8000 add 75, making a period of 80.
        if (c.extra > 0)
            period += (int32_t{replay.draws[n++]} * c.extra) >> 16;
        EXPECT_EQ(wind->ticks_until_new_target, period) << c.name;
        const fixed minimum[3] = {-0x10000, 0x20000, -0x7FFFFFFF};
        const fixed range[3] = {c.range.i, c.range.j, c.range.k};
        const fixed target[3] = {wind->target.i, wind->target.j, wind->target.k};
        for (int32_t axis = 0; axis < 3; axis++) {
            // Worked in steps of 256, so the low byte of the minimum is lost even without a draw.
            // With minimum -0x10000, range 0x140000 and draw 0x8000: -0x100 + 0xA00 = 0x900,
            // giving 0x90000. The 64-bit type is needed because a draw times 0x7FFFFF overflows 32
            // bits.
            const int64_t expected =
                range[axis] < 256
                    ? (minimum[axis] & ~0xFF)
                    : ((int64_t{minimum[axis]} >> 8) +
                       ((int64_t{replay.draws[n++]} * (range[axis] >> 8)) >> 16)) * 256;
            EXPECT_EQ(target[axis], expected) << c.name << " axis " << axis;
        }
        // The next target comes when the period has run out, not before.
        for (int32_t tick = 1; tick < period; tick++)
            update_wind();
        // One tick of the period is left here, so the count after the next update covers that
        // update alone.
        uint32_t seed = get_random_seed();
        EXPECT_EQ(replay_draws(seed).draws.size(), 0u);
        update_wind();
        EXPECT_EQ(replay_draws(seed).draws.size(), c.draws) << c.name;
    }
}

TEST_F(WindTest, MapsWithoutWindOrWithABrokenOneHaveNoVector)
{
    // Having no wind is a normal state: the start returns false without raising an error, and
    // updating and disposing must still work.
    for (tag none : {tag{0}, NONE_TAG}) {
        EXPECT_FALSE(initialize_wind_for_new_map(none));
        EXPECT_EQ(get_wind_vector(), nullptr);
        EXPECT_EQ(get_pending_error_kind(), error_none);
        update_wind();
        dispose_wind_for_map();
    }
    // A tag that names a wind but cannot be found is an error, unlike the two empty tags above.
    EXPECT_FALSE(initialize_wind_for_new_map('gone'));
    EXPECT_EQ(get_pending_error_kind(), error_data_missing);
    EXPECT_NE(std::string(get_collected_error_text()).find("wind definition missing."),
              std::string::npos);
    EXPECT_EQ(get_wind_vector(), nullptr);
    // Cleared so that the error check for the short tag cannot pass on this one.
    clear_error();
    dispose_wind_for_map();
    // Only 100 of the 128 bytes. The cut falls inside the raw tail, so every named setting is
    // present and the record must still be refused for its size.
    add_tag('wind', 'shrt', stored_wind(default_values).data(), 100);
    EXPECT_FALSE(initialize_wind_for_new_map('shrt'));
    EXPECT_NE(get_pending_error_kind(), error_none);
    EXPECT_EQ(get_wind_vector(), nullptr);
    clear_error();
}

TEST_F(WindTest, ExtremeDataStaysInRange)
{
    // The lowest 32-bit value is written as -0x7FFFFFFF - 1 because 0x80000000 is an unsigned
    // literal. The cases push minimum plus range past 32 bits, and try periods that are negative,
    // zero, or a single tick.
    const struct
    {
        int32_t period, extra, change;
        fixed   minimum, range;
    } cases[] = {
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {-0x7FFFFFFF - 1, 0x7FFFFFFF, 0x7FFFFFFF, -0x7FFFFFFF - 1, 0x7FFFFFFF},
        {1, 0, -1, -0x7FFFFFFF - 1, 0x7FFFFFFF},
        {0, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        const wind_values values = {c.period, c.extra, c.change, {c.minimum, c.minimum, c.minimum},
                                    {c.range, c.range, c.range}};
        ASSERT_TRUE(start_wind(values));
        const fixed_vector3d first = *get_wind_vector();
        for (int32_t tick = 0; tick < 300; tick++) {
            update_wind();
            const wind_definition* wind = get_wind_definition();
            if (c.change > 0) {
                // A change this large reaches every target at once.
                ASSERT_EQ(wind->current.i, wind->target.i);
                ASSERT_EQ(wind->current.k, wind->target.k);
            } else {
                // A negative change acts like zero: the wind stays on its first target even though
                // this case has a period of one tick.
                ASSERT_EQ(wind->current.j, first.j);
            }
        }
    }
}

TEST_F(WindTest, AProjectileCarriedByTheWindTakesItAtLaunch)
{
    wind_values values = default_values;
    // With zero ranges the wind is exactly 5, -3, 2 in fixed point, whatever the random seed.
    values.minimum = {0x50000, -0x30000, 0x20000};
    values.range = {0, 0, 0};
    ASSERT_TRUE(start_wind(values));
    projectile_definition still = projectile_record();
    still.flags = projectile_moves_without_collisions;
    // The two projectiles differ in the wind flag alone and are thrown alike, so subtracting their
    // velocities leaves just the wind, in whole units: 0x50000 becomes 5.
    projectile_definition carried = still;
    carried.flags |= projectile_carried_by_wind;
    const vector3d thrown = {7, 3, 2};
    const int16_t  a = launch(add_projectile_definition('stil', still), {3000, 3000, 100}, thrown);
    const int16_t  b = launch(add_projectile_definition('carr', carried), {3000, 3000, 100}, thrown);
    const vector3d va = get_object(get_projectile(a)->object_index)->velocity;
    const vector3d vb = get_object(get_projectile(b)->object_index)->velocity;
    EXPECT_EQ(vb.i - va.i, 5);
    EXPECT_EQ(vb.j - va.j, -3);
    EXPECT_EQ(vb.k - va.k, 2);
}

} // namespace
} // namespace object_tests
