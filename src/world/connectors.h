// Connectors: fences and rope lines strung between scenery objects. The
// mesh lists chains of scenery markers; each chain becomes a connector whose
// consecutive objects (its links) are joined by segments. The ground under a
// segment is impassable (terrain type 14) until one of its objects goes,
// when the segment opens (terrain type 6). The renderer draws the segments
// as rows of upright textured pieces (connector_rendering.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_swapping.h"
#include "base/string_functions.h"
#include "base/world_types.h"
#include "tags/definitions.h"

constexpr int16_t maximum_connector_definitions_per_map = 4;
constexpr int16_t maximum_connectors = 32;
constexpr int16_t maximum_connector_links = 31;
constexpr uint8_t connector_blocked_terrain = 14;
constexpr uint8_t connector_opened_terrain = 6;

// A 'conn' definition, 32 bytes stored big-endian.
struct connector_definition
{
    uint32_t flags;                // not used
    tag      collection_reference; // 'core', required
    int16_t  piece_sequence;
    int16_t  height;          // of the line on its objects, in 1/256 of (bottom + top)
    int16_t  piece_length;    // world units
    int16_t  second_sequence; // checked, never drawn

    // Run time, rebuilt by every postprocess.
    int16_t collection_reference_index;
    int16_t collection;
    int16_t color_table; // the reference's first
    uint8_t reserved[10];
};
static_assert(sizeof(connector_definition) == 32);
static_assert(offsetof(connector_definition, collection_reference_index) == 16);
extern const byte_swap_definition connector_definition_byte_swap;

// The "connector definitions" group ('conn', version 1, 4 per map).
extern definition_group connector_definition_group;

bool postprocess_connector_definition(definition_group* group, int16_t slot, int32_t tag_index,
                                      void* definition);

// The "connector definitions" definition of a 'conn' tag, or -1 (for none too).
int16_t get_connector_definition_index(tag connector_tag);

// A ready definition, or null.
const connector_definition* get_connector_definition(int16_t index);

enum : uint32_t
{
    connector_link_has_segment = 0x1 // a segment joins this link to the next
};

struct connector_link
{
    uint32_t      flags; // connector_link_...
    int16_t       object;
    int16_t       object_identifier; // -1 and -1: none
    world_point2d last_position;     // the object's, as last seen
};
static_assert(sizeof(connector_link) == 16);

// An element of the "connectors" array, 512 bytes.
struct connector_data
{
    int16_t        identifier;
    int16_t        definition;
    int16_t        color_table;
    int16_t        link_count;
    connector_link links[maximum_connector_links];
    uint8_t        pad[8];
};
static_assert(sizeof(connector_data) == 512);

struct connector_request
{
    int16_t definition;
    struct
    {
        int16_t object;
        int16_t identifier;
    } links[maximum_connector_links];
    int16_t count;
};
static_assert(sizeof(connector_request) == 128);

// Start-up registers the group and allocates the array; a new map empties
// the array and begins the group; dispose ends both.
void initialize_connectors();
void initialize_connectors_for_new_map();
void dispose_connectors_for_map();

// New map, after the markers: a connector for every chain of the mesh's
// connector block when the mesh names a connector definition.
void place_connectors_for_new_map();

struct mesh_connector;

// Places the chains with the definition (-1: none): each marker identifier
// is looked up among the scenery markers and its object taken. A chain whose
// count lies outside 0-31 is skipped with a warning.
void place_connector_chains(int16_t definition, const mesh_connector* chains, int32_t count);

// The connector's index, or -1: nothing when the definition is -1, no pair
// names an object, or the array is full. Its segments block their cells.
int16_t new_connector(const connector_request* request);

// Per tick: links whose objects are gone are removed and their segments
// opened; the others follow their objects.
void update_connectors();

// Opens the connector's cells and frees it.
void delete_connector(int16_t index);

// A connector in use, or null.
const connector_data* get_connector(int16_t index);

// What blocking and opening call for every cell they change: by default the
// units' direction masks around it are recomputed. Null restores that.
typedef void (*connector_cell_procedure)(int32_t cell_x, int32_t cell_y);
void set_connector_cell_procedure(connector_cell_procedure procedure);
