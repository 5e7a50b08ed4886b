// What the world asks of the loaded mesh: the triangle under a point, ground
// and media heights, terrain types, the 256 precalculated normals, the walk
// over the cells a segment crosses, the level-of-detail words of 2 × 2 cells,
// the landscape textures of each 32 × 32-cell block and the marks stamped
// into them, and the media's ambient effect.
//
// Every cell is split into two triangles along a diagonal: a cell whose x and
// y have equal parity runs from its own corner to (x + 1, y + 1), selector 0
// (the first triangle, toward (x, y + 1)) or 1; a cell of unequal parity runs
// from (x + 1, y) to (x, y + 1), selector 2 (the first, toward its own
// corner) or 3. Heights interpolate linearly over the triangle under a point.
#pragma once

#include <cstdint>

#include "base/world_types.h"
#include "world/mesh.h"

struct bitmap_data;
struct media_definition;

constexpr int32_t number_of_precalculated_normals = 256;

// Which height get_mesh_height answers.
enum : int16_t
{
    mesh_height_surface = 0, // media height at corners whose cell is under media
    mesh_height_ground = 1,
    mesh_height_media = 2
};

// A precalculated normal: a 1.14 unit vector with its facing and elevation.
struct precalculated_normal
{
    int16_t x, y, z;
    angle   facing;
    angle   elevation;
    int16_t unused[3];
};
static_assert(sizeof(precalculated_normal) == 16);

// Start-up: builds the 256 normals (ring by ring from straight up).
void build_precalculated_normal_table();
const precalculated_normal* get_precalculated_normal(int32_t index);

// The nine grid neighbour offsets (in cells) for a grid this wide, in the
// direction order (1, 1), (1, -1), (-1, -1), (-1, 1), (0, 1), (1, 0),
// (0, -1), (-1, 0), (0, 0); pathfinding uses the same order.
void           set_mesh_neighbour_offsets(int16_t width);
const int16_t* get_mesh_neighbour_offsets();

// The triangle of a world point, 0-3.
int16_t get_triangle_selector(world_distance x, world_distance y);

// The height of a kind (mesh_height_...) at a world point; -4096 when its
// cell has no ground. The caller keeps the point inside the grid; a triangle
// corner outside the cell array counts 0.
int16_t get_mesh_height(const world_point2d* point, int16_t kind);

// The terrain type (0-15) of the triangle under a point.
int16_t get_terrain_type(const world_point2d* point);

// The normal of the triangle under a point, and of a cell's first or second
// triangle.
const precalculated_normal* get_point_normal(const world_point2d* point);
const precalculated_normal* get_cell_triangle_normal(const mesh_cell* cell, bool second);

// The media bit of the triangle under a point: 0x08 (first triangle) or 0x10
// (second) when it lies under media, else 0.
uint8_t get_point_media_bit(const world_point2d* point);

// Calls test for the cells the segment crosses, from the start's, until one
// answers true (then true). Cells outside the grid are never handed over:
// a segment that has left the grid ends the walk.
typedef bool (*mesh_cell_test)(int16_t cell_x, int16_t cell_y, const world_point2d* start,
                               const world_point2d* end);
bool walk_mesh_cells_along_line(const world_point2d* start, const world_point2d* end,
                                mesh_cell_test test);

// The index of the normal nearest a 1.14 unit vector (ties: the lowest).
int16_t find_nearest_normal(const vector3d* vector);

// LOD words: one per 2 × 2 cells; low 4 bits split the sides (1 top, 2 right,
// 4 bottom, 8 left), 0x10-0x80 ground at the corner cells, the high byte
// their media bits. Both do nothing when the mesh has no LOD data.
uint16_t compute_mesh_lod_word(int32_t block_x, int32_t block_y);
void     recalculate_mesh_lod(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void     force_mesh_lod_detail(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Sets bits 0x10-0x80 of the words (a0, b0) to (a1, b1) inclusive to the
// ground-present bits of their corner cells; words outside the grid are
// skipped.
void update_mesh_lod_ground_bits(int32_t a0, int32_t b0, int32_t a1, int32_t b1);

// Recomputes the cells [x0, x1) × [y0, y1): object and model links cleared,
// triangle normals from the ground heights, derived flags and the LOD words.
void recalculate_mesh_cells(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Gives both triangles of the cells [x0, x1) × [y0, y1) terrain type 6.
void reset_mesh_terrain_types(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Landscape block n's colour texture (bitmap 2n of the landscape collection)
// and its shadow texture (2n + 1); null when the collection has none. Every
// bitmap is in memory once its collection loaded, so read changes nothing.
bitmap_data* get_submesh_texture(int32_t block, bool read);
bitmap_data* get_submesh_shadow_texture(int32_t block, bool read);

// The colour or shadow texel at texel coordinates (64 world units each); -1
// outside the map or the block's texture.
int16_t get_landscape_color_texel(int32_t texel_x, int32_t texel_y);
int16_t get_landscape_shadow_texel(int32_t texel_x, int32_t texel_y);
// Writes a shadow texel; nothing outside the map or the block's texture.
void    set_landscape_shadow_texel(int32_t texel_x, int32_t texel_y, uint8_t value);

// Darkens the landscape under a point through the landscape collection's
// remap table (nothing without one), sparing texels under media.
void scorch_landscape_point(const world_point2d* point);

// Stamp a decal of a collection (kind) and sequence (value) into the
// landscape at a point; the first draws its random selector from
// global_random (simulation), the second from local_random (presentation).
void stamp_decal(int16_t kind, int16_t value, const world_point2d* point);
void stamp_cosmetic_decal(int16_t kind, int16_t value, const world_point2d* point);

// At load: starts the media's ambient local projectile group at the map's
// centre when it names one; the group's index goes into the media (-1 none)
// and its identifier is kept here.
void start_media_effect(media_definition* media);
// The media's ambient group while its slot still carries the identifier it
// was started with, else -1.
int16_t get_media_effect_group(const media_definition* media);

// The ambient effect's countdown in ticks (-1 at load); the scene build steps
// it.
int32_t* get_media_effect_countdown();
