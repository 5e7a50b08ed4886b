// Geometries ('geom'): the textured triangle meshes of buildings, walls and
// bridges. A definition names its collection reference and lays out, inside
// its data block, the materials, the vertices, the surfaces (triangles with
// their planes) and the drawn-after lists. Models (models.h) place
// geometries in the world through a 3 × 3 transform of int16 words with
// 512 = 1, built here from a forward and an up vector and a scale.
//
// Points in geometry coordinates are relative to the geometry's origin; the
// anchor is the point a model's position stands for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "base/world_types.h"
#include "tags/definitions.h"

constexpr int16_t maximum_geometry_definitions_per_map = 128;
constexpr int16_t geometry_transform_one = 512;

// A block inside a definition's data block.
struct geometry_block
{
    int32_t offset;
    int32_t size;
};

// The 'geom' definition, 128 bytes stored big-endian. The address slots are
// never read: the blocks' addresses live in the module.
struct geometry_definition
{
    uint32_t       flags;
    tag            collection_reference; // 'core'
    int16_t        material_count;
    int16_t        vertex_count;
    int16_t        surface_count;
    int16_t        dependency_count;
    short_point3d  anchor;
    int16_t        carried;
    uint32_t       run_time0;
    geometry_block materials;
    uint32_t       materials_address_slot; // run time
    geometry_block vertices;
    uint32_t       vertices_address_slot; // run time
    geometry_block surfaces;
    uint32_t       surfaces_address_slot; // run time
    geometry_block dependencies;
    uint32_t       dependencies_address_slot; // run time
    int32_t        data_offset; // within the tag
    int32_t        data_size;
    uint32_t       data_address_slot; // run time
    short_point3d  box_minimum;
    short_point3d  box_maximum;
    uint8_t        raw[26];
    int16_t        collection_reference_index; // run time
};
static_assert(sizeof(geometry_definition) == 128);
static_assert(offsetof(geometry_definition, materials) == 28);
static_assert(offsetof(geometry_definition, data_offset) == 76);
static_assert(offsetof(geometry_definition, box_minimum) == 88);
static_assert(offsetof(geometry_definition, collection_reference_index) == 126);
extern const byte_swap_definition geometry_definition_byte_swap;

// Surface flags.
enum : int16_t
{
    geometry_surface_blended = 0x01,      // drawn blended, after its drawn-after list
    geometry_surface_double_sided = 0x02,
    geometry_surface_drawn_farther = 0x04, // sorted 512 units behind its depth
    geometry_surface_reflective = 0x08,   // the model is drawn in reflections; drawn in the first pass
    geometry_surface_nearest_depth = 0x10, // sorted by its nearest vertex
    geometry_surface_seen_from_behind = 0x20, // set by the renderer on double-sided surfaces
    geometry_surface_not_solid = 0x40     // collision tests ignore it
};

// One corner of a surface: its texture position (16-bit fractions of the
// texture) and its vertex.
struct geometry_corner
{
    int16_t v;
    int16_t u;
    int16_t vertex_index;
    int16_t carried;
};
static_assert(sizeof(geometry_corner) == 8);

// A triangle, 64 bytes. Seen from the side its normal points to, its
// corners run clockwise.
struct geometry_surface
{
    int16_t         flags;
    vector3d        normal; // 1.14 unit vector
    int32_t         plane_constant;
    int16_t         drawn_after_start; // index into the dependency list, -1 none
    int16_t         carried0[5];
    int16_t         transparency; // rewritten by model effects
    int16_t         material_index;
    geometry_corner corners[3];
    int16_t         carried1[5];
    uint8_t         raw[2];
};
static_assert(sizeof(geometry_surface) == 64);
static_assert(offsetof(geometry_surface, drawn_after_start) == 12);
static_assert(offsetof(geometry_surface, transparency) == 24);
static_assert(offsetof(geometry_surface, corners) == 28);
static_assert(offsetof(geometry_surface, carried1) == 52);
extern const byte_swap_definition geometry_surface_byte_swap;

// A material, 64 bytes: its sequence in the geometry's collection (-1: not
// drawn); the rest belongs to the model renderer.
struct geometry_material
{
    uint8_t raw0[32];
    int16_t sequence;
    uint8_t raw1[30];
};
static_assert(sizeof(geometry_material) == 64);
extern const byte_swap_definition geometry_material_byte_swap;

extern const byte_swap_definition geometry_vertex_byte_swap;     // short_point3d
extern const byte_swap_definition geometry_dependency_byte_swap; // int16

// What the model renderer writes for a material at every draw; one per
// material beside the definition, never in the tag's bytes.
struct geometry_material_state
{
    int16_t collection_index;
    int16_t color_table;
    int16_t bitmap_index;
    int16_t unused;
};

// The "geometry" group ('geom', version 1, 128 definitions per map).
extern definition_group geometry_definition_group;

// Allocates the definition's data block and reads it from the tag (or the
// preload's open file) into slot's storage; false after a report.
bool read_geometry_data(int32_t tag_index, int16_t slot, bool from_open_file);

// The group's procedures.
bool postprocess_geometry_definition(definition_group* group, int16_t slot, int32_t tag_index,
                                     void* definition);
bool convert_geometry_definition(definition_group* group, int32_t tag_index,
                                 int16_t stored_version, const void* old_definition,
                                 void* definition);
void list_geometry_dependencies(geometry_definition* definition,
                                definition_dependency_report report);

// End of map: frees every loaded geometry's data and ends the group.
void dispose_geometry_definitions();

// The slot of a 'geom' tag, loaded on first use; -1 when missing or not ready.
int16_t get_geometry_definition_index(tag geometry_tag);

// The blocks of a loaded geometry inside its data block.
struct geometry_blocks
{
    geometry_material*       materials;
    short_point3d*           vertices;
    geometry_surface*        surfaces;
    int16_t*                 dependencies; // null when the count is 0
    geometry_material_state* material_states;
};

// A ready definition and its blocks; null for -1 or a slot not ready.
const geometry_definition* get_geometry_definition(int16_t index);
const geometry_blocks*     get_geometry_blocks(int16_t index);

// The transform of a placed geometry: columns forward, up × forward and up,
// each scaled by its scale word (512 = 1); the inverse by cofactors (the
// transpose when unscaled). A transform without an inverse (determinant 0,
// or inverse words outside int16) gets an all-zero inverse and false.
bool build_geometry_transform(const vector3d* forward, const vector3d* up, const int16_t scale[3],
                              int16_t transform[9], int16_t inverse[9]);

// True when the inverse marks a transform that has none.
bool is_geometry_transform_singular(const int16_t inverse[9]);

// A vector through a transform as a row vector: out_j = (d . column j) >> 9,
// formed in 64 bits and truncated to int16.
void transform_geometry_vector(const world_point3d* d, const int16_t transform[9],
                               world_point3d* out);

// Geometry point -> world: position + (point - anchor) through the transform
// (unchanged when its diagonal is 512, 512, 512). World -> geometry: anchor +
// (point - position) through the inverse.
void geometry_point_to_world(const world_point3d* position, const short_point3d* anchor,
                             const world_point3d* point, const int16_t transform[9],
                             world_point3d* result);
void world_point_to_geometry(const world_point3d* position, const short_point3d* anchor,
                             const world_point3d* point, const int16_t inverse[9],
                             world_point3d* result);

// Shared with the model definitions, whose data blocks load the same way.
// The data block of a definition read from a tag into a new block; null after
// a report (a block not inside the tag cannot be read; "allocation failed for data from %s %s.", kind 8; "couldn't read
// data from %s %s.", kind 3).
uint8_t* read_definition_data_block(int32_t tag_index, int32_t offset, int32_t size,
                                    bool from_open_file, const char* kind, const char* source);

// True when count records of record_size bytes at the block's offset lie
// inside a data block of data_size bytes, the count is not negative and the
// offset keeps the records' fields aligned.
bool is_block_inside_data(const geometry_block* block, int32_t count, int32_t record_size,
                          int32_t alignment, int32_t data_size);
