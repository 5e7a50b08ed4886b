// Integer and fixed-point math of the simulation: the trig tables, angle
// arithmetic, the arctangent and arcsine searches, the integer square root,
// distances, point and vector helpers, and the two random streams. Every
// result here is part of what keeps the machines of a network game in step,
// so the rounding and search rules are exact. Main thread only.
#pragma once

#include <cstdint>

#include "base/world_types.h"

constexpr int32_t TRIG_TABLE_SIZE = 1024;

// Computes the floating-point constants and builds the trig tables; ends the
// program (out of memory) when the tables cannot be allocated. Calling it
// again keeps the tables already built.
void initialize_world_math();

// The trig tables, valid after initialize_world_math: sine and cosine in 1.14
// fixed point, tangent = sine * 16384 / cosine (INT32_MIN where the cosine is
// 0). Index them with trig_table_index.
extern const int16_t* sine_table;
extern const int16_t* cosine_table;
extern const int32_t* tangent_table;

// The table index of an angle, 0 to 1023: ((a + 32) mod 65536) >> 6.
constexpr int32_t trig_table_index(angle a)
{
    return ((a + 32) & 0xFFFF) >> 6;
}

inline int16_t sine_of(angle a)
{
    return sine_table[trig_table_index(a)];
}
inline int16_t cosine_of(angle a)
{
    return cosine_table[trig_table_index(a)];
}

// The magnitude of a - b on the circle, 0 to 0x8000.
int32_t angle_difference(angle a, angle b);

// end - start folded towards -0x7FFF..0x7FFF.
int16_t signed_angle_difference(angle start, angle end);

// The angle of the vector (dx, dy); (0, 0) gives 0x4000.
angle arctangent(int32_t dx, int32_t dy);

// The angle, -0x4000 to 0x4000, whose 1.14 sine is value; 0 when |value| >
// 0x4000.
int16_t arcsine(int32_t value);

// The synchronised stream: advanced only by simulation code that runs the
// same on every machine. Returns 0 to 65535.
uint16_t global_random();

// The stream of presentation (particles, camera, sound, interface); starts
// from 0 and is never reseeded.
uint16_t local_random();

// Sets the global seed; 0 becomes 65005.
void     set_random_seed(uint32_t seed);
uint32_t get_random_seed();

// The square root of n rounded to nearest.
int32_t isqrt(uint32_t n);
// The same over 64 bits, for squares of differences that may reach 0x7FFF.
uint64_t isqrt_wide(uint64_t n);
// Whether isqrt_wide(n) < limit, found without taking the root (searches
// compare many distances with a fixed one).
bool isqrt_wide_below(uint64_t n, int64_t limit);

// Whether a coordinate difference lies within -32767..32766, where the
// distance and polygon arithmetic may square it in 32 bits.
constexpr bool is_short_world_difference(int64_t difference)
{
    return difference >= -32767 && difference <= 32766;
}

// Sums and products formed in 64 bits kept within the fields they go to.
constexpr int16_t clamp_wide_to_int16(int64_t value)
{
    return int16_t(value > INT16_MAX ? INT16_MAX : value < INT16_MIN ? INT16_MIN : value);
}
constexpr int32_t clamp_wide_to_int32(int64_t value)
{
    return int32_t(value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value);
}

// The distance of two points; 0x7FFF when a coordinate difference lies
// outside -32767..32766, and never more than 0x7FFF.
world_distance distance2d(const world_point2d* p, const world_point2d* q);

// The distance of two points; 0x7FFF when a coordinate difference lies
// outside -32767..32766, otherwise not capped.
world_distance distance3d(const world_point3d* p, const world_point3d* q);

// Moves the point by distance along the facing.
void translate_point2d(world_point2d* point, world_distance distance, angle facing);

// Rotates the point about center by the angle (clockwise as x right, y up).
void rotate_point2d(world_point2d* point, const world_point2d* center, angle rotation);

// A vector of the given length along facing, raised by elevation.
void vector3d_from_angles(vector3d* out, int32_t length, angle facing, angle elevation);

// The direction from -> to scaled to length (truncating); zero when the
// points coincide.
void scaled_direction3d(vector3d* out, const world_point3d* to, const world_point3d* from,
                        int32_t length);

// The length of v, cut to 16 bits.
int16_t vector3d_magnitude(const vector3d* v);

void set_world_point2d(world_point2d* point, world_distance x, world_distance y);
void set_world_point3d(world_point3d* point, world_distance x, world_distance y, world_distance z);
void set_vector3d(vector3d* vector, int16_t i, int16_t j, int16_t k);
void set_short_point3d(short_point3d* point, int16_t x, int16_t y, int16_t z);
