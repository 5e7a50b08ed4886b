/*
 * Checks fixed-point and floating-point geometry routines against results worked out by hand,
 * mostly with exact equality so that a change in rounding shows up. In the matrix, reflection and
 * plane tests 0x4000 stands for 1.0, and as an angle it is a quarter turn. The fixture starts the
 * world math before the body of each test runs. Tests with many inputs keep them in a local table
 * of cases and loop over it. Several inputs are chosen so that an intermediate value overflows 16
 * or 32 bits.
 */
#include "base/geometry.h"

#include <gtest/gtest.h>

#include "base/world_math.h"

namespace {

class GeometryTest : public testing::Test
{
  protected:
    // Runs again for each test in the fixture, so initialize_world_math has to tolerate repeated
    // calls in one process.
    void SetUp() override { initialize_world_math(); }
};

// Taking the expected values as a reference to a 3x3 array lets callers pass a braced list. A
// short list would still compile and fill up with zeros, so write out all nine numbers.
void expect_matrix(const rotation_matrix& matrix, const int16_t (&expected)[3][3])
{
    // EXPECT_EQ lets the loop go on after a mismatch, and the message names the element because
    // the reported location is this helper, not the caller.
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t column = 0; column < 3; ++column)
            EXPECT_EQ(matrix.rows[row][column], expected[row][column])
                << "row " << row << ", column " << column;
}

void expect_vector(const vector3d& v, int16_t i, int16_t j, int16_t k)
{
    EXPECT_EQ(v.i, i);
    EXPECT_EQ(v.j, j);
    EXPECT_EQ(v.k, k);
}

TEST_F(GeometryTest, PiConstants)
{
    EXPECT_DOUBLE_EQ(pi, 3.14159265358979323846);
    EXPECT_FLOAT_EQ(two_pi, 6.2831853f);
    EXPECT_FLOAT_EQ(radians_per_degree * 180.0f, 3.14159265f);
    EXPECT_FLOAT_EQ(degrees_per_radian * radians_per_degree, 1.0f);
}

TEST_F(GeometryTest, RotationMatrices)
{
    rotation_matrix matrix;
    // With a zero second angle, the first column is (sin, -cos, 0) of the first angle and the
    // third is (-cos, -sin, 0). Angle 0 has sin 0 and cos 0x4000, which gives the -0x4000 entries
    // below.
    build_rotation_matrix(&matrix, 0, 0);
    expect_matrix(matrix, {{0, 0, -0x4000}, {-0x4000, 0, 0}, {0, 0x4000, 0}});

    build_rotation_matrix(&matrix, 0x4000, 0);
    expect_matrix(matrix, {{0x4000, 0, 0}, {0, 0, -0x4000}, {0, 0x4000, 0}});

    // 11585 is sin(45 degrees) truncated; -(11585 * 11585) >> 14 rounds down to -8192.
    build_rotation_matrix(&matrix, 0x2000, 0x2000);
    expect_matrix(matrix, {{11585, -8192, -8192}, {-11585, -8192, -8192}, {0, 11585, -11585}});

    // Truncation toward zero keeps -11585 for the negative cosine.
    build_rotation_matrix(&matrix, 0x6000, 0);
    expect_matrix(matrix, {{11585, 0, 11585}, {11585, 0, -11585}, {0, 0x4000, 0}});

    // The inverse of a rotation is its transpose, so these rows are the columns of the 0x2000,
    // 0x2000 matrix above: its first column 11585, -11585, 0 is the first row here.
    build_inverse_rotation_matrix(&matrix, 0x2000, 0x2000);
    expect_matrix(matrix, {{11585, -11585, 0}, {-8192, -8192, 11585}, {-8192, -8192, -11585}});
}

TEST_F(GeometryTest, MatricesFromVectors)
{
    const vector3d  u = {0, 0x4000, 0};
    const vector3d  w = {0, 0, 0x4000};
    rotation_matrix matrix;
    // The first vector becomes the first column and the second the third. The middle column is
    // their cross product w x u, here (0, 0, 1) x (0, 1, 0) = (-1, 0, 0) in units of 0x4000. The
    // transposed builder puts the same three vectors in the rows.
    build_matrix_from_vectors(&matrix, &u, &w);
    expect_matrix(matrix, {{0, -0x4000, 0}, {0x4000, 0, 0}, {0, 0, 0x4000}});
    build_transposed_matrix_from_vectors(&matrix, &u, &w);
    expect_matrix(matrix, {{0, 0x4000, 0}, {-0x4000, 0, 0}, {0, 0, 0x4000}});
}

TEST_F(GeometryTest, CrossProductsShiftEveryComponent)
{
    vector3d       out;
    const vector3d x = {512, 0, 0};
    const vector3d y = {0, 512, 0};
    // The products are shifted down by 9 bits: 512 * 512 = 262144, and 262144 >> 9 = 512.
    cross_product3d(&x, &y, &out);
    expect_vector(out, 0, 0, 512);

    // The shift rounds down, and full-range products still fit in 32 bits
    // before the result is cut to 16 (4194240 becomes -64).
    const vector3d one = {1, 0, 0};
    const vector3d down = {0, -1, 0};
    cross_product3d(&one, &down, &out);
    expect_vector(out, 0, 0, -1);
    const vector3d extreme_a = {-32768, -32768, 0};
    const vector3d extreme_b = {32767, -32768, 0};
    // The k component is 32768 * 32768 + 32768 * 32767 = 2147450880, just under the int32_t limit
    // of 2147483647. Shifted down by 9 it is 4194240.
    cross_product3d(&extreme_a, &extreme_b, &out);
    expect_vector(out, 0, 0, -64);

    cross_product3d(&x, &y, &out);
    // All components must be computed before the first is stored. Storing j = 512 early would make
    // k come out as -512 instead of 0.
    cross_product3d(&out, &x, &out); // the output may be an input
    expect_vector(out, 0, 512, 0);
}

TEST_F(GeometryTest, ReflectionAboutAUnitNormal)
{
    const vector3d up = {0, 0, 0x4000};
    struct case_
    {
        vector3d v, expected;
    };
    // In the last case twice the component along the normal is 60000, which does not fit in
    // int16_t although the result -30000 does, so the intermediate values must be wider.
    const case_ cases[] = {
        {{0, 0, -100}, {0, 0, 100}},
        {{100, -7, -100}, {100, -7, 100}},
        {{30000, 30000, 30000}, {30000, 30000, -30000}},
    };
    for (const case_& c : cases) {
        vector3d out;
        reflect_vector3d(&c.v, &up, &out);
        expect_vector(out, c.expected.i, c.expected.j, c.expected.k);
    }
}

TEST_F(GeometryTest, DistanceToPlaneKeepsItsSignFarAway)
{
    const vector3d      up = {0, 0, 0x4000};
    const world_point3d above = {10, 20, 30};
    // The plane constant is added to the dot product, and the sum keeps the 0x4000 scale of the
    // normal: 491520 - 5 = 491515.
    EXPECT_EQ(distance_to_plane(&above, -5, &up), 30 * 0x4000 - 5);
    const world_point3d far_above = {0, 0, 200000};
    // 200000 * 0x4000 = 3276800000 is beyond int32_t. Cut to 32 bits it would turn negative and
    // put the point on the wrong side of the plane.
    EXPECT_EQ(distance_to_plane(&far_above, 0, &up), int64_t{200000} * 0x4000);
    const world_point3d far_below = {0, 0, -200000};
    EXPECT_LT(distance_to_plane(&far_below, 0, &up), 0);
}

TEST_F(GeometryTest, NormalizeFixedVector)
{
    // A 3-4-5 triangle: 0.6 * 65536 = 39321.6 and 0.8 * 65536 = 52428.8, both cut to whole
    // numbers.
    fixed_vector3d v = {3 * FIXED_ONE, 4 * FIXED_ONE, 0};
    normalize_fixed_vector3d(&v);
    EXPECT_EQ(v.i, 39321); // 0.6 truncated
    EXPECT_EQ(v.j, 52428); // 0.8 truncated
    EXPECT_EQ(v.k, 0);

    v = {-FIXED_ONE / 2, 0, 0};
    normalize_fixed_vector3d(&v);
    EXPECT_EQ(v.i, -FIXED_ONE);

    // Shorter than 1/256 in every component: no length to divide by.
    v = {100, 200, 0};
    normalize_fixed_vector3d(&v);
    EXPECT_EQ(v.i, 100);
    EXPECT_EQ(v.j, 200);
}

TEST_F(GeometryTest, NormalizeFloatVector)
{
    float_vector3d v = {3, 0, -4};
    normalize_float_vector3d(&v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0);
    EXPECT_FLOAT_EQ(v.z, -0.8f);

    // A zero vector has no direction and must come back unchanged. Dividing by its length would
    // give NaN, which fails the comparisons below.
    v = {0, 0, 0};
    normalize_float_vector3d(&v);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.z, 0);
}

TEST_F(GeometryTest, ClosestPointOnSegment)
{
    struct case_
    {
        // "line" is the expected point on the endless line through a and b, "segment" the same
        // point held between the two ends.
        world_point2d point, a, b, line, segment;
        bool          inside;
    };
    // The position along the segment, t, runs from 0 at a to 512 at b. Point (500, 300) gives t =
    // 256 and 256 * 1000 >> 9 = 500. For x = -100, t = -51 gives -51000 >> 9 = -100, as the shift
    // rounds down. A segment that is too short answers b for both points and false, wherever the
    // point lies.
    const case_ cases[] = {
        {{500, 300}, {0, 0}, {1000, 0}, {500, 0}, {500, 0}, true},
        {{-100, 50}, {0, 0}, {1000, 0}, {-100, 0}, {0, 0}, false}, // t = -51, shifted down
        {{1500, 0}, {0, 0}, {1000, 0}, {1500, 0}, {1000, 0}, false},
        {{1000, 9}, {0, 0}, {1000, 0}, {1000, 0}, {1000, 0}, true}, // t = 512 exactly
        {{5, 5}, {0, 0}, {10, 0}, {10, 0}, {10, 0}, false},         // shorter than the limit
        {{-9, 7}, {0, 0}, {10, 0}, {10, 0}, {10, 0}, false},
        {{300000, 1}, {0, 0}, {400000, 0}, {300000, 0}, {300000, 0}, true}, // 64-bit products
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y);
        world_point2d line, segment, projected;
        EXPECT_EQ(closest_point_on_segment2d(&c.point, &c.a, &c.b, &line, &segment), c.inside);
        EXPECT_EQ(line.x, c.line.x);
        EXPECT_EQ(line.y, c.line.y);
        EXPECT_EQ(segment.x, c.segment.x);
        EXPECT_EQ(segment.y, c.segment.y);
        // The shorter routine must agree with the held point and the return value of the one
        // above.
        EXPECT_EQ(project_point_onto_segment2d(&c.point, &c.a, &c.b, &projected), c.inside);
        EXPECT_EQ(projected.x, c.segment.x);
        EXPECT_EQ(projected.y, c.segment.y);
    }
}

TEST_F(GeometryTest, PointInConvexPolygon)
{
    // Clockwise with x right and y up.
    const world_point2d square[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    // The same corners in the opposite order put the interior on the outer side of every edge, so
    // even the centre is refused.
    const world_point2d backwards[] = {{10, 0}, {10, 10}, {0, 10}, {0, 0}};
    const world_point2d huge_square[] = {
        {-1000000, -1000000}, {-1000000, 1000000}, {1000000, 1000000}, {1000000, -1000000}};
    // Edge lengths here reach 4294967295, so even the difference of two coordinates overflows 32
    // bits.
    const world_point2d whole_world[] = {{INT32_MIN, INT32_MIN},
                                         {INT32_MIN, INT32_MAX},
                                         {INT32_MAX, INT32_MAX},
                                         {INT32_MAX, INT32_MIN}};
    struct case_
    {
        const world_point2d* vertices;
        // When false, the edge from the last vertex back to the first is not tested, which leaves
        // the square open at the bottom and lets (5, -1) in.
        bool                 closed;
        world_point2d        point;
        bool                 inside;
    };
    const case_ cases[] = {
        {square, true, {5, 5}, true},
        {square, true, {0, 5}, true}, // on an edge
        {square, true, {15, 5}, false},
        {square, true, {5, -1}, false}, // only the closing edge excludes it
        {square, false, {5, -1}, true},
        {backwards, true, {5, 5}, false},
        {huge_square, true, {0, 0}, true},
        {huge_square, true, {999000, 999000}, true},
        {huge_square, true, {1001000, 0}, false},
        {huge_square, true, {-1000100, 0}, false}, // -100 >> 9 is -1, not 0
        {whole_world, true, {0, 0}, true},
    };
    // The vertex count is fixed at 4, so a polygon added to the table needs exactly four vertices.
    for (const case_& c : cases)
        EXPECT_EQ(point_in_convex_polygon(&c.point, c.vertices, 4, c.closed), c.inside)
            << c.point.x << ", " << c.point.y;
}

} // namespace
