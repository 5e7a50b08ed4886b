// Models: the buildings, walls and bridges standing on the mesh, each a
// geometry (geometry_definitions.h) placed with a transform. A model
// definition ('mode') names the geometry, the vertices that shape the ground,
// its colour permutations and the cells it occupies. A placed model claims the
// cells under its box (one model per cell), may take away their ground or
// change their terrain, and is hit by moving objects, lines of fire and
// units' paths. Models come from markers of type 6, model animations and map
// actions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/world_types.h"
#include "tags/definitions.h"
#include "world/geometry_definitions.h"
#include "world/markers.h"

constexpr int16_t maximum_models_per_map = 128;
constexpr int16_t maximum_model_definitions_per_map = 128;
constexpr int16_t maximum_model_materials = 58; // one view byte each in a permutation

// The 'mode' definition, 64 bytes stored big-endian. The address slots are
// never read: the blocks' addresses live in the module.
struct model_definition
{
    uint32_t       flags;
    tag            geometry; // 'geom'
    int16_t        geometry_index; // run time
    int16_t        vertex_flag_count;
    int16_t        permutation_count;
    int16_t        model_cell_count;
    geometry_block vertex_flags;
    uint32_t       vertex_flags_address_slot; // run time
    geometry_block permutations;
    uint32_t       permutations_address_slot; // run time
    geometry_block model_cells;
    uint32_t       model_cells_address_slot; // run time
    int32_t        data_offset; // within the tag
    int32_t        data_size;
    uint32_t       data_address_slot; // run time
};
static_assert(sizeof(model_definition) == 64);
static_assert(offsetof(model_definition, vertex_flags) == 16);
static_assert(offsetof(model_definition, model_cells) == 40);
static_assert(offsetof(model_definition, data_offset) == 52);
extern const byte_swap_definition model_definition_byte_swap;

// Vertex flag: the vertex sets the ground height of the corner it stands on.
constexpr int32_t model_vertex_shapes_ground = 0x1;

// A colour variant, 64 bytes.
struct model_permutation
{
    int16_t value;
    uint8_t view_bytes[maximum_model_materials]; // per material; 255: no bitmap
    int16_t collection_index; // run time: the geometry's collection
    int16_t color_table;      // run time: its reference's table for value
};
static_assert(sizeof(model_permutation) == 64);
extern const byte_swap_definition model_permutation_byte_swap;

// Model cell flags.
enum : uint8_t
{
    model_cell_no_ground = 0x1,
    model_cell_wall_terrain = 0x2,  // terrain type 14
    model_cell_other_terrain = 0x4  // terrain type 15
};

// A cell a model occupies, 8 bytes, in geometry coordinates: its centre is
// (x × 512 + 256, y × 512 + 256, 0).
struct model_cell
{
    int16_t x;
    int16_t y;
    uint8_t flags;
    uint8_t raw[3];
};
static_assert(sizeof(model_cell) == 8);
extern const byte_swap_definition model_cell_byte_swap;
extern const byte_swap_definition model_vertex_flags_byte_swap; // int32

// The "model" group ('mode', version 4, 128 definitions per map).
extern definition_group model_definition_group;

bool postprocess_model_definition(definition_group* group, int16_t slot, int32_t tag_index,
                                  void* definition);
bool convert_model_definition(definition_group* group, int32_t tag_index, int16_t stored_version,
                              const void* old_definition, void* definition);

// The blocks of a loaded model definition inside its data block.
struct model_definition_blocks
{
    int32_t*           vertex_flags;
    model_permutation* permutations;
    model_cell*        cells;
};

// A ready definition and its blocks; null for -1 or a slot not ready.
const model_definition*        get_model_definition(int16_t index);
const model_definition_blocks* get_model_definition_blocks(int16_t index);

enum : uint16_t
{
    model_flag_reflective = 0x1 // drawn in reflections
};

// A placed model, 128 bytes.
struct model_data
{
    int16_t       model_identifier; // the marker's identifier for markers
    uint16_t      flags;            // model_flag_...
    int16_t       definition_index;
    int16_t       permutation;
    world_point3d position; // of the geometry's anchor
    vector3d      up;       // column 2 of the rotation
    vector3d      forward;  // column 0 of the rotation
    int16_t       scale[3]; // 512 = 1
    int16_t       kept;
    int32_t       footprint[4]; // origin x, x extent end, origin y, y extent end (cells)
    int16_t       permutation_drawn;
    uint16_t      effect_progress; // 0-0xFFFF
    angle         yaw;
    angle         pitch;
    int16_t       transparency;
    int16_t       animation_index; // owning model animation, -1 none
    world_point3d box[2];          // world bounding box: minimum, maximum
    int16_t       transform[9];    // row by row, 512 = 1
    int16_t       inverse[9];
};
static_assert(sizeof(model_data) == 128);
static_assert(offsetof(model_data, footprint) == 40);
static_assert(offsetof(model_data, box) == 68);
static_assert(offsetof(model_data, transform) == 92);

struct model_request
{
    int16_t       definition_index;
    int16_t       permutation;
    world_point3d position;
    angle         yaw;
    angle         pitch;
    int16_t       animation_index; // -1 none
};

// Start-up: allocates the model array and registers the "model" and
// "geometry" groups. New map: empties the array and begins both groups.
// Dispose: empties the array, frees every definition's data and ends both
// groups.
void initialize_models();
void initialize_models_for_new_map();
void dispose_models();

// The model marker type's procedures.
void    resolve_model_marker(marker_palette_entry* entry);
int16_t new_model_from_marker(marker_data* marker);

// A model placed on its cells, or -1 (no definition, the array is full, or
// a cell of its box holds another model).
int16_t new_model(const model_request* request);

// The model's forward and up vectors from its yaw and pitch, then its
// transform and inverse with its scale (a scale of 0 leaves no inverse: the
// model is not hit).
void rebuild_model_transform(model_data* model);

// Gives back its cells (terrain 6 and ground where it changed them) and its
// slot.
void delete_model(int16_t model_index);

// A model in use, or null.
model_data* get_model(int16_t model_index);

// The first model in use with that identifier, or -1.
int16_t find_model(int16_t identifier);

// The models of count identifiers into out; identifiers without a model are
// dropped. Returns how many were found.
int16_t model_identifiers_to_indexes(const int16_t* identifiers, int16_t* out, int16_t count);

// x and y of the model's position plus its geometry's anchor.
void get_model_position(int16_t model_index, world_point2d* point);

// The model on a cell; -1 for none or outside the grid.
int16_t get_cell_model(int32_t cell_x, int32_t cell_y);

// Tests the segment start -> end against a model; on a hit true, the end
// becomes the hit point (moved push units off the surface unless it is
// steep) and normal the surface's normal in the world.
bool test_segment_against_model(int16_t model_index, const world_point3d* start,
                                world_point3d* end, vector3d* normal, int16_t push);

// A move of a body of that radius against the models of the start's cell
// and then the end's; on a hit true with end, normal and model set.
bool test_move_against_models(const world_point3d* start, world_point3d* end, vector3d* normal,
                              int16_t* model, int16_t radius);

// A line of fire launched at an angle: whether the start of its path (first)
// and its end (second) hit a model. Paths of 2048 units or more are tested
// as two 2048-unit pieces raised by the launch's rise; their middle is not.
void test_trajectory_against_models(const world_point3d* start, const world_point3d* end,
                                    angle launch_angle, bool* first, bool* second);

// Clips the segment p -> q against the rectangle [x0, x1] x [y0, y1]: 0 when
// it enters across a vertical side, 1 across a horizontal side (a corner
// counts as horizontal), with the entry point in point; -1 when it misses.
int16_t clip_segment_to_rectangle(world_distance x0, world_distance x1, world_distance y0,
                                  world_distance y1, const world_point2d* p,
                                  const world_point2d* q, world_point2d* point);
