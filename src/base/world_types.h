// The shared value types of the world and the screen: world coordinates and
// distances, 16-bit angles, 16.16 fixed point, 16-bit vectors and the 1.14
// rotation matrix, plus the 16-bit points and rectangles of screen pixels.
// Every module uses them; several are stored inside tag records, so their
// sizes are pinned.
#pragma once

#include <cstdint>

// A signed distance in world units; a terrain cell is 512 units on a side.
typedef int32_t world_distance;

// 65536 to a full turn: 0 along +x, 0x4000 along +y, 0x8000 along -x, 0xC000
// along -y.
typedef uint16_t angle;

// 16.16 fixed point.
typedef int32_t fixed;

constexpr fixed   FIXED_ONE = 0x10000;
constexpr int32_t TRIG_ONE = 0x4000; // 1.0 in the 1.14 values of the trig tables
constexpr int32_t TRIG_SHIFT = 14;

struct world_point2d
{
    world_distance x, y;
};

struct world_point3d
{
    world_distance x, y, z;
};

struct world_rectangle2d
{
    world_point2d corner0, corner1;
};

// Velocities, normals and directions; 0x4000 is 1.0 for unit vectors.
struct vector3d
{
    int16_t i, j, k;
};

struct short_point3d
{
    int16_t x, y, z;
};

// A vector of 16.16 components.
struct fixed_vector3d
{
    fixed i, j, k;
};

struct float_vector3d
{
    float x, y, z;
};

// 3 x 3 coefficients in 1.14 fixed point, row by row.
struct rotation_matrix
{
    int16_t rows[3][3];
};

// Screen and bitmap pixels.
struct point2d
{
    int16_t x, y;
};

// Right and bottom are exclusive; empty when left >= right or top >= bottom.
struct rectangle2d
{
    int16_t top, left, bottom, right;
};

static_assert(sizeof(world_point2d) == 8);
static_assert(sizeof(world_point3d) == 12);
static_assert(sizeof(world_rectangle2d) == 16);
static_assert(sizeof(vector3d) == 6);
static_assert(sizeof(short_point3d) == 6);
static_assert(sizeof(fixed_vector3d) == 12);
static_assert(sizeof(float_vector3d) == 12);
static_assert(sizeof(rotation_matrix) == 18);
static_assert(sizeof(point2d) == 4);
static_assert(sizeof(rectangle2d) == 8);
