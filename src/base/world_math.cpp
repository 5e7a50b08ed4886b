/*
 * Builds three lookup tables once and bases the angle work on them: sine and cosine are read
 * directly, while the arctangent and arcsine search the tables for the nearest entry. The
 * functions that use the tables need initialize_world_math to have succeeded first, because they
 * do not test the pointers. Intermediate products are mostly formed in 64 bits, then shifted or
 * divided back to the width of the field that receives them. Distances and scaled directions share
 * one integer square root. The two random streams run the same generator on separate seeds, so
 * drawing from one does not move the other.
 */
#include "base/world_math.h"

#include <cmath>
#include <cstdlib>

#include "base/errors.h"
#include "base/geometry.h"
#include "base/memory_blocks.h"

const int16_t* sine_table = nullptr;
const int16_t* cosine_table = nullptr;
const int32_t* tangent_table = nullptr;

static uint32_t global_seed = 0;
static uint32_t local_seed = 0;

// The table entries the floating-point rule only approximates.
struct cardinal_entry
{
    int32_t index;
    int16_t sine;
    int16_t cosine;
};

// The quarter turns are written out as exact values. Computed, the sine at 768 would be -16384 +
// 0.5 = -16383.5, which truncates to -16383 instead of -16384.
static const cardinal_entry cardinal_entries[] = {
    {0, 0, TRIG_ONE},
    {256, TRIG_ONE, 0},
    {512, 0, -TRIG_ONE},
    {768, -TRIG_ONE, 0},
};

// Every computed entry lies at least 0.0004 away from a rounding boundary, so
// any sin and cos within a few ulps of exact give the same tables everywhere.
static void build_trig_tables(int16_t* sine, int16_t* cosine, int32_t* tangent)
{
    const double two_pi = 8.0 * std::atan2(1.0, 1.0);
    for (int32_t i = 0; i < TRIG_TABLE_SIZE; ++i) {
        const double radians = two_pi * i / TRIG_TABLE_SIZE;
        // Adding 0.5 and truncating toward zero rounds negative values upward,
        // not away from zero: the rule every machine's tables follow.
        sine[i] = static_cast<int16_t>(std::sin(radians) * TRIG_ONE + 0.5);
        cosine[i] = static_cast<int16_t>(std::cos(radians) * TRIG_ONE + 0.5);
    }
    // These replacements must come before the tangents, which are divided from the final sine and
    // cosine entries.
    for (const cardinal_entry& entry : cardinal_entries) {
        sine[entry.index] = entry.sine;
        cosine[entry.index] = entry.cosine;
    }
    // The product is at most 16384 * 16384 = 2^28, so it fits 32 bits.
    for (int32_t i = 0; i < TRIG_TABLE_SIZE; ++i)
        tangent[i] = cosine[i] ? sine[i] * TRIG_ONE / cosine[i] : INT32_MIN;
}

void initialize_world_math()
{
    initialize_pi_constants();
    // A set sine_table marks all three tables as built, since the pointers are published only
    // after every allocation and the filling have succeeded.
    if (sine_table)
        return;

    int16_t* sine = static_cast<int16_t*>(allocate_block(TRIG_TABLE_SIZE * sizeof(int16_t)));
    int16_t* cosine = static_cast<int16_t*>(allocate_block(TRIG_TABLE_SIZE * sizeof(int16_t)));
    int32_t* tangent = static_cast<int32_t*>(allocate_block(TRIG_TABLE_SIZE * sizeof(int32_t)));
    if (!sine || !cosine || !tangent) {
        report_error(error_out_of_memory, "world_math", __LINE__, "couldn't allocate trig tables.");
        return;
    }
    build_trig_tables(sine, cosine, tangent);
    sine_table = sine;
    cosine_table = cosine;
    tangent_table = tangent;
}

int32_t angle_difference(angle a, angle b)
{
    // The mask wraps a negative difference onto the circle: 0x1000 - 0xF000 becomes 0x2000. The
    // other way round gives 0xE000, which the next line folds to 0x2000 as well.
    const int32_t difference = (a - b) & 0xFFFF;
    return difference > 0x7FFF ? 0x10000 - difference : difference;
}

int16_t signed_angle_difference(angle start, angle end)
{
    // Both angles widen to int, so the raw difference spans -65535 to 65535 and one fold is
    // enough. An exact half turn ends as -0x8000 in either direction.
    int32_t difference = end - start;
    if (difference > 0x7FFF)
        difference -= 0x10000;
    else if (difference < -0x7FFF)
        difference += 0x10000;
    return static_cast<int16_t>(difference);
}

// Zero has no strict sign, so an exact table match also ends the arctangent search.
static bool have_same_strict_sign(int64_t a, int64_t b)
{
    return (a > 0 && b > 0) || (a < 0 && b < 0);
}

angle arctangent(int32_t dx, int32_t dy)
{
    // Handled first because the tangent divides by dx.
    if (dx == 0)
        return dy >= 0 ? 0x4000 : 0xC000;

    // Computed wide: the same tangent as 32 bits wherever those do not
    // overflow, and a correct angle for steep vectors where they would.
    const int64_t tangent = static_cast<int64_t>(dy) * TRIG_ONE / dx;
    // Reached when dy is 0 or too small against dx to leave a whole unit after the division.
    if (tangent == 0)
        return dx < 0 ? 0x8000 : 0;

    // The quadrants' searches start at 1, 257, 513 and 769.
    int32_t start = dy > 0 ? 1 : 513;
    if (tangent < 0)
        start += 256;

    // Where the entry before the quadrant is INT32_MIN (256 and 768), it stands for a tangent
    // below the whole quadrant; the subtraction needs 64 bits for it.
    int64_t previous = tangent - tangent_table[start - 1];
    for (int32_t i = start; i < start + 255; ++i) {
        const int64_t current = tangent - tangent_table[i];
        // The tangent rises within a quadrant, so the sign change brackets the wanted value and
        // the nearer neighbour wins, the later one on a tie. For (1, 1) the tangent is 16384,
        // entry 128 matches exactly and the angle is 128 * 64 = 0x2000.
        if (!have_same_strict_sign(previous, current)) {
            const int32_t index = std::llabs(previous) < std::llabs(current) ? i - 1 : i;
            return static_cast<angle>(index * 64);
        }
        previous = current;
    }
    // No crossing puts the result on the quadrant's end. (1, 1000) gives 16384000, above entry
    // 255, hence 0x4000; in the fourth quadrant 1024 * 64 wraps to 0.
    return static_cast<angle>((start + 255) * 64);
}

// Negative indexes read the table from its end.
static int16_t signed_sine_entry(int32_t index)
{
    return sine_table[index < 0 ? index + TRIG_TABLE_SIZE : index];
}

int16_t arcsine(int32_t value)
{
    // This range also bounds the walks below: entries -256 and 256 hold -16384 and 16384, so each
    // walk meets an entry that stops it.
    if (value < -TRIG_ONE || value > TRIG_ONE)
        return 0;

    // A straight-line first guess from -256 to 256, corrected by walking. For 8192 it is 128 with
    // entry 11585; the walk down stops at 85 with 8163, which is nearer than 8250 at 86, so the
    // result is 85 * 64 = 5440.
    int32_t index = value >> 6;
    if (signed_sine_entry(index) < value) {
        while (signed_sine_entry(index) < value)
            ++index;
        if (signed_sine_entry(index) != value && std::abs(signed_sine_entry(index - 1) - value) <
                                                     std::abs(signed_sine_entry(index) - value))
            --index;
    } else if (signed_sine_entry(index) > value) {
        while (signed_sine_entry(index) > value)
            --index;
        if (signed_sine_entry(index) != value && std::abs(signed_sine_entry(index + 1) - value) <
                                                     std::abs(signed_sine_entry(index) - value))
            ++index;
    }
    return static_cast<int16_t>(index * 64);
}

// A linear congruential step modulo 2^32. The upper half is returned because the low bits of such
// a generator repeat after short periods. From seed 0 the first draw is 15470.
static uint16_t advance_random(uint32_t* seed)
{
    *seed = *seed * 1664525u + 1013904223u;
    return static_cast<uint16_t>(*seed >> 16);
}

uint16_t global_random()
{
    return advance_random(&global_seed);
}

uint16_t local_random()
{
    return advance_random(&local_seed);
}

void set_random_seed(uint32_t seed)
{
    global_seed = seed ? seed : 65005;
}

// Returns the current state, which moves with each global draw, not the value last set. Setting a
// nonzero state again resumes the stream from that point.
uint32_t get_random_seed()
{
    return global_seed;
}

// Wide enough for the squared lengths of any two world points; for 32-bit
// inputs it gives exactly the 32-bit rule's result.
uint64_t isqrt_wide(uint64_t n)
{
    // Finds the root one binary digit at a time, from the highest; n shrinks to the remainder. For
    // 7 the root is 2 with remainder 3, which rounds up to 3; for 6 the remainder 2 leaves it at
    // 2.
    uint64_t root = 0;
    for (uint64_t bit = uint64_t{1} << 62; bit != 0; bit >>= 2) {
        if (n >= root + bit) {
            n -= root + bit;
            root = root / 2 + bit;
        } else {
            root /= 2;
        }
    }
    // The remainder beyond root * root decides the rounding to nearest.
    if (n > root)
        ++root;
    return root;
}

// The root rounds to at most m exactly when n <= m * m + m.
bool isqrt_wide_below(uint64_t n, int64_t limit)
{
    if (limit <= 0)
        return false;
    // The largest root of a 64-bit value rounds to 2^32, so a greater limit is above every root.
    // It also keeps m * m + m below 2^64.
    if (limit > 0x100000000)
        return true;
    const uint64_t m = static_cast<uint64_t>(limit - 1);
    return n <= m * m + m;
}

int32_t isqrt(uint32_t n)
{
    return static_cast<int32_t>(isqrt_wide(n));
}

world_distance distance2d(const world_point2d* p, const world_point2d* q)
{
    const int64_t dx = int64_t{p->x} - q->x;
    const int64_t dy = int64_t{p->y} - q->y;
    if (!is_short_world_difference(dx) || !is_short_world_difference(dy))
        return 0x7FFF;
    // Two squares of at most 32767 sum to 2147352578, which fits. The root can still reach about
    // 46340, hence the cap.
    const int32_t distance = isqrt(static_cast<uint32_t>(dx * dx + dy * dy));
    return distance > 0x7FFF ? 0x7FFF : distance;
}

world_distance distance3d(const world_point3d* p, const world_point3d* q)
{
    const int64_t dx = int64_t{p->x} - q->x;
    const int64_t dy = int64_t{p->y} - q->y;
    const int64_t dz = int64_t{p->z} - q->z;
    if (!is_short_world_difference(dx) || !is_short_world_difference(dy) ||
        !is_short_world_difference(dz))
        return 0x7FFF;
    // Three such squares reach 3221028867, which fits 32 bits only as an unsigned value.
    return isqrt(static_cast<uint32_t>(dx * dx + dy * dy + dz * dz));
}

// The products are taken in 64 bits so that long distances do not overflow;
// the results equal the 32-bit ones wherever those fit.
void translate_point2d(world_point2d* point, world_distance distance, angle facing)
{
    // The shift rounds down, not toward zero: a distance of 1 at facing 0x2000 leaves x alone, but
    // at 0x6000 it moves x by -1.
    point->x = static_cast<world_distance>(point->x +
                                           ((int64_t{distance} * cosine_of(facing)) >> TRIG_SHIFT));
    point->y = static_cast<world_distance>(point->y +
                                           ((int64_t{distance} * sine_of(facing)) >> TRIG_SHIFT));
}

void rotate_point2d(world_point2d* point, const world_point2d* center, angle rotation)
{
    // Both offsets are taken before x is overwritten, since the new y depends on the old x. An
    // offset of (100, 0) turned by 0x4000 becomes (0, -100).
    const int64_t dx = int64_t{point->x} - center->x;
    const int64_t dy = int64_t{point->y} - center->y;
    const int64_t sine = sine_of(rotation);
    const int64_t cosine = cosine_of(rotation);
    point->x = static_cast<world_distance>(center->x + ((cosine * dx + dy * sine) >> TRIG_SHIFT));
    point->y = static_cast<world_distance>(((dy * cosine - sine * dx) >> TRIG_SHIFT) + center->y);
}

void vector3d_from_angles(vector3d* out, int32_t length, angle facing, angle elevation)
{
    // The length is first projected onto the ground plane, then split by facing, with each step
    // rounding down. Length 1000 at elevation 0x2000 and facing 0 gives (707, 0, 707).
    const int64_t horizontal = (int64_t{length} * cosine_of(elevation)) >> TRIG_SHIFT;
    out->i = static_cast<int16_t>((horizontal * cosine_of(facing)) >> TRIG_SHIFT);
    out->j = static_cast<int16_t>((horizontal * sine_of(facing)) >> TRIG_SHIFT);
    out->k = static_cast<int16_t>((int64_t{length} * sine_of(elevation)) >> TRIG_SHIFT);
}

void scaled_direction3d(vector3d* out, const world_point3d* to, const world_point3d* from,
                        int32_t length)
{
    const int64_t dx = int64_t{to->x} - from->x;
    const int64_t dy = int64_t{to->y} - from->y;
    const int64_t dz = int64_t{to->z} - from->z;
    int64_t       norm =
        static_cast<int64_t>(isqrt_wide(static_cast<uint64_t>(dx * dx + dy * dy + dz * dz)));
    // Avoids dividing by zero; all three differences are 0 here, so the result is the zero vector.
    if (norm == 0)
        norm = 1;
    out->i = static_cast<int16_t>(length * dx / norm);
    out->j = static_cast<int16_t>(length * dy / norm);
    out->k = static_cast<int16_t>(length * dz / norm);
}

int16_t vector3d_magnitude(const vector3d* v)
{
    // Each square fits an int, but three can reach 3 * 2^30, so they are added unsigned.
    const uint32_t sum = static_cast<uint32_t>(v->i * v->i) + static_cast<uint32_t>(v->j * v->j) +
                         static_cast<uint32_t>(v->k * v->k);
    return static_cast<int16_t>(isqrt(sum));
}

void set_world_point2d(world_point2d* point, world_distance x, world_distance y)
{
    *point = {x, y};
}

void set_world_point3d(world_point3d* point, world_distance x, world_distance y, world_distance z)
{
    *point = {x, y, z};
}

void set_vector3d(vector3d* vector, int16_t i, int16_t j, int16_t k)
{
    *vector = {i, j, k};
}

void set_short_point3d(short_point3d* point, int16_t x, int16_t y, int16_t z)
{
    *point = {x, y, z};
}
