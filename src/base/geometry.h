// Geometry on top of the world math: 1.14 rotation matrices, matrices from two
// vectors, reflection and cross products of vector3d, the nearest point of a
// segment, the point-in-convex-polygon test, a plane distance, and the few
// floating-point helpers of the mesh code. The shifts and truncations of the
// integer operations are part of their results. Main thread only.
#pragma once

#include <cstdint>

#include "base/world_types.h"

// Set by initialize_pi_constants.
extern double pi;
extern float  two_pi;
extern float  radians_per_degree;
extern float  degrees_per_radian;

void initialize_pi_constants();

// Row 0: sa, -(ca sb) >> 14, -(ca cb) >> 14; row 1: -ca, -(sa sb) >> 14,
// -(sa cb) >> 14; row 2: 0, cb, -sb, with a = facing and b = elevation.
void build_rotation_matrix(rotation_matrix* matrix, angle facing, angle elevation);

// The transpose of build_rotation_matrix for the same angles.
void build_inverse_rotation_matrix(rotation_matrix* matrix, angle facing, angle elevation);

// Columns u, (w x u) >> 14 and w.
void build_matrix_from_vectors(rotation_matrix* matrix, const vector3d* u, const vector3d* w);

// Rows u, (w x u) >> 14 and w.
void build_transposed_matrix_from_vectors(rotation_matrix* matrix, const vector3d* u,
                                          const vector3d* w);

// Reflects v about the 1.14 unit normal into out.
void reflect_vector3d(const vector3d* v, const vector3d* normal, vector3d* out);

// a x b with every component shifted right by 9.
void cross_product3d(const vector3d* a, const vector3d* b, vector3d* out);

// point . normal + constant, unshifted; the sign tells the side of the plane.
int64_t distance_to_plane(const world_point3d* point, int32_t constant, const vector3d* normal);

// Scales a 16.16 vector to length 1.0; components must stay below 128.0 in
// magnitude. A vector too short to measure is left as it is.
void normalize_fixed_vector3d(fixed_vector3d* v);

// Scales v to length 1; a zero vector is left as it is.
void normalize_float_vector3d(float_vector3d* v);

// Projects point on the segment a-b: line_point gets the projection on the
// line, segment_point the nearest point of the segment. True when the
// projection falls within the segment; a segment whose squared length is
// below 512 gives b for both and false.
bool closest_point_on_segment2d(const world_point2d* point, const world_point2d* a,
                                const world_point2d* b, world_point2d* line_point,
                                world_point2d* segment_point);

// The segment point of closest_point_on_segment2d, with the same result.
bool project_point_onto_segment2d(const world_point2d* point, const world_point2d* a,
                                  const world_point2d* b, world_point2d* out);

// True when point lies on the inner side (x right, y up: the right-hand side
// of each edge, so clockwise lists) of every edge of vertices[0..count-1];
// closed adds the edge from the last vertex back to the first. Points on an
// edge count as inside.
bool point_in_convex_polygon(const world_point2d* point, const world_point2d* vertices,
                             int32_t count, bool closed);
