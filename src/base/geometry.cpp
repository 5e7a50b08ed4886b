/*
 * Does the fixed-point vector, matrix and plane arithmetic of the world, with a few floating-point
 * helpers. Rotation matrices are built from two angles or from two vectors, and the inverse forms
 * come from the same builders by transposing. initialize_pi_constants must run before a matrix is
 * built from angles, because the conversion to radians uses two_pi, which is zero until then. The
 * two-dimensional part projects points onto segments and tests them against convex polygons,
 * widening differences to 64 bits before multiplying.
 */
#include "base/geometry.h"

#include <cmath>

#include "base/world_math.h"

double pi = 0;
float  two_pi = 0;
float  radians_per_degree = 0;
float  degrees_per_radian = 0;

void initialize_pi_constants()
{
    // The arc tangent of 1 is an eighth of a turn, so four times it is pi.
    pi = 4.0 * std::atan2(1.0, 1.0);
    two_pi = static_cast<float>(2.0 * pi);
    radians_per_degree = two_pi / 360.0f;
    degrees_per_radian = 360.0f / two_pi;
}

// Sine and cosine in 1.14, exact at the quarter turns, elsewhere truncated
// toward zero from floating point.
static void get_matrix_sine_and_cosine(angle a, int32_t* sine, int32_t* cosine)
{
    static const int32_t quarter_sines[4] = {0, TRIG_ONE, 0, -TRIG_ONE};
    static const int32_t quarter_cosines[4] = {TRIG_ONE, 0, -TRIG_ONE, 0};
    // A full turn is 65536 angle units, so 16384 is a quarter turn.
    const float          radians = two_pi * a / 65536.0f;
    for (int32_t quarter = 0; quarter < 4; ++quarter) {
        // The tolerance is about a sixth of one angle unit in radians, so it absorbs rounding but
        // does not catch the neighbouring angles.
        if (std::fabs(radians - quarter * two_pi / 4.0f) < 1.0f / 65536.0f) {
            *sine = quarter_sines[quarter];
            *cosine = quarter_cosines[quarter];
            return;
        }
    }
    *sine = static_cast<int32_t>(std::sin(static_cast<double>(radians)) * TRIG_ONE);
    *cosine = static_cast<int32_t>(std::cos(static_cast<double>(radians)) * TRIG_ONE);
}

// The product is negated before the arithmetic shift, which rounds it down.
static int16_t negated_shifted_product(int32_t a, int32_t b)
{
    // For a product of 1 this gives -1, where shifting first and negating afterwards would give 0.
    // Sines and cosines are at most 1.0 in size, so the product stays within 28 bits.
    return static_cast<int16_t>(-(a * b) >> TRIG_SHIFT);
}

static void transpose_matrix(rotation_matrix* matrix)
{
    for (int32_t row = 0; row < 3; ++row) {
        // Starts right of the diagonal so that each pair is swapped once; a full pass would swap
        // everything back.
        for (int32_t column = row + 1; column < 3; ++column) {
            const int16_t value = matrix->rows[row][column];
            matrix->rows[row][column] = matrix->rows[column][row];
            matrix->rows[column][row] = value;
        }
    }
}

// With both angles zero the rows are (0, 0, -1), (-1, 0, 0) and (0, 1, 0) in units of TRIG_ONE.
void build_rotation_matrix(rotation_matrix* matrix, angle facing, angle elevation)
{
    int32_t sa, ca, sb, cb;
    get_matrix_sine_and_cosine(facing, &sa, &ca);
    get_matrix_sine_and_cosine(elevation, &sb, &cb);
    *matrix = {{
        {static_cast<int16_t>(sa), negated_shifted_product(ca, sb),
         negated_shifted_product(ca, cb)},
        {static_cast<int16_t>(-ca), negated_shifted_product(sa, sb),
         negated_shifted_product(sa, cb)},
        {0, static_cast<int16_t>(cb), static_cast<int16_t>(-sb)},
    }};
}

void build_inverse_rotation_matrix(rotation_matrix* matrix, angle facing, angle elevation)
{
    build_rotation_matrix(matrix, facing, elevation);
    // The inverse of a rotation is its transpose, so no division is needed.
    transpose_matrix(matrix);
}

// a x b with each component shifted right; the differences of two 16-bit
// products always fit in 32 bits.
static vector3d shifted_cross_product(const vector3d* a, const vector3d* b, int32_t shift)
{
    return {static_cast<int16_t>((a->j * b->k - a->k * b->j) >> shift),
            static_cast<int16_t>((a->k * b->i - a->i * b->k) >> shift),
            static_cast<int16_t>((a->i * b->j - a->j * b->i) >> shift)};
}

void build_transposed_matrix_from_vectors(rotation_matrix* matrix, const vector3d* u,
                                          const vector3d* w)
{
    // The middle row is w x u, shifted so that two 1.14 unit vectors give a 1.14 result. u and w
    // are taken as they are and must already be perpendicular unit vectors for the matrix to be a
    // rotation. For u = (1, 0, 0) and w = (0, 0, 1) the row is (0, 1, 0).
    const vector3d cross = shifted_cross_product(w, u, TRIG_SHIFT);
    *matrix = {{
        {u->i, u->j, u->k},
        {cross.i, cross.j, cross.k},
        {w->i, w->j, w->k},
    }};
}

void build_matrix_from_vectors(rotation_matrix* matrix, const vector3d* u, const vector3d* w)
{
    build_transposed_matrix_from_vectors(matrix, u, w);
    transpose_matrix(matrix);
}

// The normal must be a unit vector in 1.14. For v = (100, 0, -50) and a normal along k, along is
// -50, the amount subtracted is -100, and the result is (100, 0, 50).
void reflect_vector3d(const vector3d* v, const vector3d* normal, vector3d* out)
{
    const int64_t along =
        (int64_t{v->i} * normal->i + int64_t{v->j} * normal->j + int64_t{v->k} * normal->k) >>
        TRIG_SHIFT;
    // Twice the component along the normal: a shift of 13, not 14.
    *out = {static_cast<int16_t>(v->i - ((normal->i * along) >> 13)),
            static_cast<int16_t>(v->j - ((normal->j * along) >> 13)),
            static_cast<int16_t>(v->k - ((normal->k * along) >> 13))};
}

void cross_product3d(const vector3d* a, const vector3d* b, vector3d* out)
{
    *out = shifted_cross_product(a, b, 9);
}

// The result is not shifted back: with a 1.14 unit normal it is 16384 times the distance, and
// constant must have that same scale. It is positive on the side the normal points to.
int64_t distance_to_plane(const world_point3d* point, int32_t constant, const vector3d* normal)
{
    return int64_t{point->x} * normal->i + int64_t{point->y} * normal->j +
           int64_t{point->z} * normal->k + constant;
}

void normalize_fixed_vector3d(fixed_vector3d* v)
{
    // Keeps 8 fractional bits, so that the three squares add up within 32 unsigned bits. Each
    // component must be within 128 units to survive the cut to 16 bits.
    const int32_t i = static_cast<int16_t>(v->i >> 8);
    const int32_t j = static_cast<int16_t>(v->j >> 8);
    const int32_t k = static_cast<int16_t>(v->k >> 8);
    const int32_t norm = isqrt(static_cast<uint32_t>(i * i) + static_cast<uint32_t>(j * j) +
                               static_cast<uint32_t>(k * k));
    // Tiny vectors also end here, since components from 0 to 255 shift down to zero; they stay
    // unchanged.
    if (norm == 0)
        return;
    const double length = norm / 256.0;
    // Only the length is coarse; the components keep their full precision. (3, 4, 0) gives a norm
    // of 1280, a length of 5 and the result (0.6, 0.8, 0).
    v->i = static_cast<fixed>(static_cast<double>(v->i) / FIXED_ONE / length * FIXED_ONE);
    v->j = static_cast<fixed>(static_cast<double>(v->j) / FIXED_ONE / length * FIXED_ONE);
    v->k = static_cast<fixed>(static_cast<double>(v->k) / FIXED_ONE / length * FIXED_ONE);
}

void normalize_float_vector3d(float_vector3d* v)
{
    const float length = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    // A zero vector has no direction and is left alone, which also avoids dividing by zero.
    if (length == 0)
        return;
    v->x /= length;
    v->y /= length;
    v->z /= length;
}

bool closest_point_on_segment2d(const world_point2d* point, const world_point2d* a,
                                const world_point2d* b, world_point2d* line_point,
                                world_point2d* segment_point)
{
    const int64_t ex = int64_t{b->x} - a->x;
    const int64_t ey = int64_t{b->y} - a->y;
    const int64_t length_squared = ex * ex + ey * ey;
    // Below 512 the shifted divisor further down would be zero. Such a short segment is treated as
    // the point b, and the result is false.
    if (length_squared < 512) {
        *line_point = *b;
        *segment_point = *b;
        return false;
    }

    // t is the position along the segment in 1/512ths.
    const int64_t t =
        ((int64_t{point->x} - a->x) * ex + (int64_t{point->y} - a->y) * ey) / (length_squared >> 9);
    // For a = (0, 0), b = (1024, 0) and point (256, 100), t is 262144 / 2048 = 128, a quarter of
    // the way, and the projection is (256, 0).
    const world_point2d projection = {static_cast<world_distance>(a->x + ((ex * t) >> 9)),
                                      static_cast<world_distance>(a->y + ((ey * t) >> 9))};
    *line_point = projection;
    *segment_point = t < 0 ? *a : t > 512 ? *b : projection;
    // Both ends count as on the segment. Outside it line_point still lies on the extended line,
    // while segment_point is the nearer end.
    return t >= 0 && t <= 512;
}

bool project_point_onto_segment2d(const world_point2d* point, const world_point2d* a,
                                  const world_point2d* b, world_point2d* out)
{
    world_point2d line_point;
    return closest_point_on_segment2d(point, a, b, &line_point, out);
}

// Differences too long to square in 32 bits are shifted right by 9 before the
// cross product; which side a far point lies on depends on that.
static void get_short_difference(const world_point2d* to, const world_point2d* from, int64_t* dx,
                                 int64_t* dy)
{
    *dx = int64_t{to->x} - from->x;
    *dy = int64_t{to->y} - from->y;
    // One long component shifts both, so the direction is kept apart from the lost low bits.
    if (!is_short_world_difference(*dx) || !is_short_world_difference(*dy)) {
        *dx >>= 9;
        *dy >>= 9;
    }
}

static bool point_inside_edge(const world_point2d* point, const world_point2d* from,
                              const world_point2d* to)
{
    int64_t dx, dy, ex, ey;
    get_short_difference(point, from, &dx, &dy);
    get_short_difference(to, from, &ex, &ey);
    // Only the sign matters, so the two differences may have been scaled differently. For an edge
    // from (0, 0) to (0, 10) the point (5, 0) gives 50 and is inside; points on the edge give 0
    // and are inside too.
    return dx * ey - dy * ex >= 0;
}

// The vertices must run so that the interior lies on the side point_inside_edge accepts. Without
// closed, the edge from the last vertex back to the first is not tested.
bool point_in_convex_polygon(const world_point2d* point, const world_point2d* vertices,
                             int32_t count, bool closed)
{
    for (int32_t i = 1; i < count; ++i) {
        if (!point_inside_edge(point, &vertices[i - 1], &vertices[i]))
            return false;
    }
    // With no vertices the answer is true and the array is not read.
    return !closed || count <= 0 || point_inside_edge(point, &vertices[count - 1], &vertices[0]);
}
