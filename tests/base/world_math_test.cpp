/*
 * Checks the integer math of the world: trigonometric tables, the angle functions that read or
 * search them, square roots, two random streams, distances, and moving points and vectors. A full
 * turn is 0x10000 angle units spread over 1024 table entries, so an entry covers 64 units, and
 * 0x4000 stands for 1.0 in the tables. The fixture builds the tables before each test. Expected
 * values are exact, down to the direction of each rounding, so a change that is merely close
 * fails.
 */
#include "base/world_math.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

class WorldMathTest : public testing::Test
{
  protected:
    void SetUp() override { initialize_world_math(); }
};

// A position-weighted sum, so that a moved entry changes it too.
template <typename T> uint32_t weighted_table_sum(const T* table)
{
    // Unsigned arithmetic wraps without undefined behaviour, so negative entries and the INT32_MIN
    // tangents can be summed as well.
    uint32_t sum = 0;
    for (int32_t i = 0; i < TRIG_TABLE_SIZE; ++i)
        sum += static_cast<uint32_t>(i + 1) * static_cast<uint32_t>(table[i]);
    return sum;
}

// A half is added before truncating: 100.53 becomes 101, but -100.53 becomes -100. The tangent is
// then the quotient of the two rounded entries, not of the exact values: entry 255 is 16384 *
// 16384 / 101 = 2657776. Where the cosine is 0, INT32_MIN stands in for the tangent.
TEST_F(WorldMathTest, TrigTablesHoldTheTruncatedValues)
{
    struct entry
    {
        int32_t index;
        int16_t sine;
        int16_t cosine;
        int32_t tangent;
    };
    // 513 is -100 where 1 is 101: negative values round upward.
    const entry entries[] = {
        {1, 101, 16384, 101},       {128, 11585, 11585, 16384},   {255, 16384, 101, 2657776},
        {256, 16384, 0, INT32_MIN}, {511, 101, -16383, -101},     {512, 0, -16384, 0},
        {513, -100, -16383, 100},   {767, -16383, -100, 2684190}, {768, -16384, 0, INT32_MIN},
        {1023, -100, 16384, -100},
    };
    for (const entry& expected : entries) {
        SCOPED_TRACE(expected.index);
        EXPECT_EQ(sine_table[expected.index], expected.sine);
        EXPECT_EQ(cosine_table[expected.index], expected.cosine);
        EXPECT_EQ(tangent_table[expected.index], expected.tangent);
    }
    // Sums of the whole tables built by the same rule independently.
    EXPECT_EQ(weighted_table_sum(sine_table), 0x5d0c67feu);
    EXPECT_EQ(weighted_table_sum(cosine_table), 0xff83fdfeu);
    EXPECT_EQ(weighted_table_sum(tangent_table), 0x90adf082u);
}

TEST_F(WorldMathTest, AnglesIndexTheTablesRoundedToTheNearestEntry)
{
    // Half an entry (0x20) is added before dividing by 64, and the sum wraps at 16 bits: 0xFFE0 +
    // 0x20 is 0x10000, which is entry 0 again, while 0xFFDF + 0x20 is 0xFFFF, entry 1023.
    EXPECT_EQ(trig_table_index(0xFFE0), 0);
    EXPECT_EQ(trig_table_index(0x001F), 0);
    EXPECT_EQ(trig_table_index(0x0020), 1);
    EXPECT_EQ(trig_table_index(0xFFDF), 1023);
    EXPECT_EQ(sine_of(0x4000), 0x4000);
    EXPECT_EQ(cosine_of(0x8000), -0x4000);
}

TEST_F(WorldMathTest, AngleDifferences)
{
    // The shorter way round is taken, across the wrap at 0 too, so the unsigned result is at most
    // 0x8000.
    EXPECT_EQ(angle_difference(0x0010, 0xFFF0), 0x20);
    EXPECT_EQ(angle_difference(0xFFF0, 0x0010), 0x20);
    EXPECT_EQ(angle_difference(0, 0x8000), 0x8000);
    // The sign tells the way to turn from the first angle to the second: 0xFFF0 to 0x0010 is 0x20
    // forward.
    EXPECT_EQ(signed_angle_difference(0xFFF0, 0x0010), 0x20);
    EXPECT_EQ(signed_angle_difference(0x0010, 0xFFF0), -0x20);
    EXPECT_EQ(signed_angle_difference(0x1000, 0x8FFF), 0x7FFF);
    EXPECT_EQ(signed_angle_difference(0x1000, 0x9001), -0x7FFF);
}

TEST_F(WorldMathTest, ArctangentFindsTheNearestTableAngle)
{
    struct case_
    {
        int32_t dx, dy;
        angle   expected;
    };
    // Results are multiples of 64, since they name a table entry. For {100, 1} the tangent is 163,
    // nearer to entry 2 (201) than to entry 1 (101), which gives 0x0080. A zero vector counts as
    // pointing straight up.
    const case_ cases[] = {
        {0, 0, 0x4000},
        {-5, 0, 0x8000},
        {100, 100, 0x2000},
        {0, -1, 0xC000},
        {100, 1, 0x0080},
        {-100, 1, 0x7F80},
        {-100, -1, 0x8080},
        {100, -1, 0xFF80},
        {3, 4, 0x25C0},
        {-3, 4, 0x5A40},
        {-3, -4, 0xA5C0},
        {3, -4, 0xDA40},
        {1000, -1, 0x0000},
        {-70000, 1, 0x8000},
        // Equally far from two table tangents: the later index wins.
        {13, 7, 0x1440},
        {-46, -27, 0x95C0},
        // Steeper than the 32-bit tangent can hold: still straight up.
        {1, 200000, 0x4000},
        {-1, -200000, 0xC000},
    };
    for (const case_& c : cases)
        EXPECT_EQ(arctangent(c.dx, c.dy), c.expected) << c.dx << ", " << c.dy;

    // Each table direction must lead back to its own entry. Entries 255 and 256 have the same
    // sine, but their cosines, 101 and 0, keep them apart.
    for (int32_t index = 0; index < TRIG_TABLE_SIZE; ++index)
        EXPECT_EQ(arctangent(cosine_table[index], sine_table[index]),
                  static_cast<angle>(index * 64))
            << index;
}

TEST_F(WorldMathTest, ArcsineFindsTheNearestTableAngle)
{
    struct case_
    {
        int32_t value;
        int16_t expected;
    };
    // The table's uneven rounding shows here: 0x3FFF is first met at entry 254 (16256), but
    // -0x3FFF is found at 255 steps below zero (-16320). The value 151 lies halfway between 101
    // and 201. Input beyond 0x4000 either way gives 0.
    const case_ cases[] = {
        {0, 0},
        {1, 0},
        {100, 64},
        {-100, -64},
        // Halfway between two entries: the one the walk reaches first wins.
        {151, 64},
        {-16381, -16192},
        {0x3FFF, 16256},
        {0x4000, 0x4000},
        {-0x3FFF, -16320},
        {-0x4000, -0x4000},
        {8192, 5440},
        {-8192, -5440},
        {0x4001, 0},
        {-0x4001, 0},
    };
    for (const case_& c : cases)
        EXPECT_EQ(arcsine(c.value), c.expected) << c.value;

    // Entry 255 equals entry 256 (0x4000), which is found first.
    for (int32_t index = -256; index <= 256; ++index) {
        if (index == 255)
            continue;
        // Negative angles sit at the end of the table, so index -1 reads entry 1023.
        const int16_t value = sine_table[index < 0 ? index + TRIG_TABLE_SIZE : index];
        EXPECT_EQ(arcsine(value), index * 64) << index;
    }
}

TEST_F(WorldMathTest, IsqrtRoundsToNearest)
{
    // The root goes up once n passes r * r + r: 12 is 3 * 3 + 3 and still gives 3, while 13 gives
    // 4. The largest input gives 65536, which no longer fits 16 bits.
    const uint32_t cases[][2] = {
        {0, 0},
        {1, 1},
        {2, 1},
        {3, 2},
        {4, 2},
        {12, 3},
        {13, 4},
        {16, 4},
        {2147352578u, 46340},
        {2700000000u, 51962},
        {0xFFFFFFFFu, 65536},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isqrt(c[0]), static_cast<int32_t>(c[1])) << c[0];
}

TEST_F(WorldMathTest, ARootIsBelowALimitExactlyWhenTheRoundedRootIs)
{
    // Around every rounding boundary of small roots, and at the ends of the
    // 64-bit range.
    for (uint64_t n = 0; n < 5000; ++n)
        for (int64_t limit : {-1, 0, 1, 2, 3, 7, 8, 50, 70, 71})
            ASSERT_EQ(isqrt_wide_below(n, limit), static_cast<int64_t>(isqrt_wide(n)) < limit)
                << n << " " << limit;
    // The last value in the list, r * r + r with r = 0xFFFFFFFF, is the largest that still rounds
    // to r. The top of the range rounds up to 0x100000000, one more than 32 bits can hold.
    const uint64_t top = ~uint64_t{0};
    for (uint64_t n : {top, top - 1, uint64_t{0xFFFFFFFF} * 0xFFFFFFFF,
                       uint64_t{0xFFFFFFFF} * 0xFFFFFFFF + 0xFFFFFFFF})
        for (int64_t limit : {int64_t{0xFFFFFFFF}, int64_t{0x100000000}, int64_t{0x100000001}})
            EXPECT_EQ(isqrt_wide_below(n, limit), static_cast<int64_t>(isqrt_wide(n)) < limit)
                << n << " " << limit;
}

TEST_F(WorldMathTest, RandomSeedOfZeroBecomes65005)
{
    set_random_seed(0);
    EXPECT_EQ(get_random_seed(), 65005u);
    EXPECT_EQ(global_random(), 28109);
}

TEST_F(WorldMathTest, GlobalStreamFollowsTheLinearCongruence)
{
    set_random_seed(1);
    for (uint16_t expected : {15496, 24200, 33046, 46195, 3312})
        EXPECT_EQ(global_random(), expected);
    // A draw is the upper half of the new seed: 217083232 >> 16 is 3312, the last number drawn
    // above.
    EXPECT_EQ(get_random_seed(), 217083232u);
}

// The local stream's start is only visible in a fresh process; draws from the
// global stream must not move it.
TEST(WorldMathDeathTest, LocalStreamStartsFromZeroApartFromTheGlobalOne)
{
    // GoogleTest runs suites whose names end in DeathTest before the others, so no other test here
    // has drawn from the local stream when this child process starts.
    EXPECT_EXIT(
        {
            set_random_seed(7);
            bool matches = true;
            for (uint16_t expected : {15470, 18256, 53708, 43769, 25170}) {
                global_random();
                matches = matches && local_random() == expected;
            }
            std::exit(matches && get_random_seed() != 7 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(WorldMathTest, DistancesSaturate)
{
    struct case_
    {
        world_point2d  p, q;
        world_distance expected;
    };
    // Here the root itself is capped: 30000 on both axes would be 42426. The INT32 extremes are
    // 0xFFFFFFFF apart, so even the subtraction needs more than 32 bits.
    const case_ cases[] = {
        {{0, 0}, {3, 4}, 5},
        {{32766, 0}, {0, 0}, 32766},
        {{32767, 0}, {0, 0}, 0x7FFF},
        {{-32767, 0}, {0, 0}, 32767},
        {{-32768, 0}, {0, 0}, 0x7FFF},
        {{30000, 30000}, {0, 0}, 0x7FFF},
        {{INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}, 0x7FFF},
    };
    for (const case_& c : cases)
        EXPECT_EQ(distance2d(&c.p, &c.q), c.expected) << c.p.x << ", " << c.p.y;

    const world_point3d origin = {0, 0, 0};
    const world_point3d far = {30000, 30000, 30000};
    const world_point3d beyond = {0, 0, 40000};
    const world_point3d near = {-2, 3, 6};
    // In three dimensions the root is not capped, so the result can exceed 0x7FFF. Yet 40000 along
    // a single axis does give 0x7FFF.
    EXPECT_EQ(distance3d(&far, &origin), 51962);
    EXPECT_EQ(distance3d(&beyond, &origin), 0x7FFF);
    EXPECT_EQ(distance3d(&near, &origin), 7);
}

TEST_F(WorldMathTest, PointsMoveAlongTheTableDirections)
{
    world_point2d point = {10, 20};
    translate_point2d(&point, 100, 0x4000);
    EXPECT_EQ(point.x, 10);
    EXPECT_EQ(point.y, 120);

    // The product of a long distance and a cosine needs more than 32 bits.
    point = {0, 0};
    translate_point2d(&point, 200000, 0);
    EXPECT_EQ(point.x, 200000);
    EXPECT_EQ(point.y, 0);

    // Arithmetic shifts round down: 100 * 101 >> 14 is 0, -100 * 101 >> 14 is -1.
    point = {0, 0};
    translate_point2d(&point, -100, 0x0040);
    EXPECT_EQ(point.x, -100);
    EXPECT_EQ(point.y, -1);

    // A quarter turn takes +x to -y.
    const world_point2d center = {100, 100};
    point = {110, 100};
    // This turns the opposite way from translate_point2d, where the angle 0x4000 leads towards +y.
    rotate_point2d(&point, &center, 0x4000);
    EXPECT_EQ(point.x, 100);
    EXPECT_EQ(point.y, 90);
}

TEST_F(WorldMathTest, VectorsFromAnglesAndPoints)
{
    vector3d v;
    vector3d_from_angles(&v, 100, 0x4000, 0);
    EXPECT_EQ(v.i, 0);
    EXPECT_EQ(v.j, 100);
    EXPECT_EQ(v.k, 0);
    vector3d_from_angles(&v, 100, 0, 0x4000);
    EXPECT_EQ(v.i, 0);
    EXPECT_EQ(v.k, 100);
    // The second angle is applied first: 1000 * 11585 >> 14 is 707, the height k and also the
    // length left in the plane. Two shifts in a row lose a fraction each, hence 499 and not 500.
    vector3d_from_angles(&v, 1000, 0x2000, 0x2000);
    EXPECT_EQ(v.i, 499); // (707 * 11585) >> 14
    EXPECT_EQ(v.j, 499);
    EXPECT_EQ(v.k, 707);

    const world_point3d origin = {0, 0, 0};
    struct case_
    {
        world_point3d to;
        int32_t       length;
        vector3d      expected;
    };
    // Each component is difference * length / distance, with the distance already rounded: 30 * 10
    // / 50 is 6, but {1, 1, 1} gets 100 / 2 = 50 where the exact value is near 57. Two equal
    // points give a zero vector instead of a division by zero.
    const case_ cases[] = {
        {{30, 40, 0}, 10, {6, 8, 0}},
        {{1, 1, 1}, 100, {50, 50, 50}},       // isqrt(3) = 2
        {{-1, -1, -1}, 100, {-50, -50, -50}}, // truncated toward zero
        {{0, 0, 0}, 100, {0, 0, 0}},
        {{200000, 0, 0}, 0x4000, {0x4000, 0, 0}}, // squares beyond 32 bits
    };
    for (const case_& c : cases) {
        scaled_direction3d(&v, &c.to, &origin, c.length);
        EXPECT_EQ(v.i, c.expected.i) << c.to.x;
        EXPECT_EQ(v.j, c.expected.j) << c.to.x;
        EXPECT_EQ(v.k, c.expected.k) << c.to.x;
    }

    set_vector3d(&v, 3, 4, 12);
    EXPECT_EQ(vector3d_magnitude(&v), 13);
    set_vector3d(&v, -0x4000, 0, 0);
    EXPECT_EQ(vector3d_magnitude(&v), 0x4000);
}

} // namespace
