/*
 * Turns chains of map objects into barriers: the cells under the line between two neighbouring
 * links get a blocked terrain type, and open again when an object at either end is gone. Chains
 * come from the map's connector records through new_connector, which marks the links that have a
 * segment to the next link and blocks those cells. update_connectors then looks for lost objects
 * and remembers the positions of the others, because a segment must still be found after its
 * object has vanished. Changes to the mesh go through change_cell, which also notifies the cell
 * procedure.
 */
#include "world/connectors.h"

#include <algorithm>
#include <cstdlib>

#include "base/data_arrays.h"
#include "base/errors.h"
#include "shapes/collection_references.h"
#include "shapes/collections.h"
#include "units/monster_movement.h"
#include "world/markers.h"
#include "world/mesh.h"
#include "world/objects.h"

// The run-time words at 16-21 are not converted.
static const byte_swap_code connector_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte, _4byte,                 // flags, collection reference
    _2byte, _2byte, _2byte, _2byte, // sequences, height, piece length
    6, 10,                          // run time, reserved
    _end_bs_array};

const byte_swap_definition connector_definition_byte_swap = {
    "connector definition", sizeof(connector_definition), connector_definition_codes};

static const connector_definition default_connector_definition = {
    0, NONE_TAG, 0, 256, 512, 0, -1, -1, -1, {}};

definition_group connector_definition_group = {
    .name = "connector definitions",
    .group_code = 'conn',
    .version = 1,
    .maximum_count = maximum_connector_definitions_per_map,
    .definition_size = sizeof(connector_definition),
    .postprocess = postprocess_connector_definition,
    .default_definition = &default_connector_definition,
    .byte_swap = &connector_definition_byte_swap};

static data_array connector_array = {"connectors", maximum_connectors, sizeof(connector_data), 0,
                                     {},           nullptr,            nullptr};

// Null selects update_monster_move_masks_near_cell; change_cell makes the choice at each call, so
// a procedure may be set or cleared at any time.
static connector_cell_procedure cell_procedure = nullptr;

// ---- Definitions ----

bool postprocess_connector_definition(definition_group*, int16_t, int32_t, void* record)
{
    auto* definition = static_cast<connector_definition*>(record);
    definition->collection_reference_index = definition->collection = definition->color_table = -1;
    const int16_t reference = load_collection_reference(definition->collection_reference);
    // The loaded index is not tested by itself: a reference that cannot be had shows up as null
    // here, which refuses the definition with its run-time fields still -1.
    const collection_reference_definition* loaded = get_collection_reference(reference);
    if (!loaded || loaded->collection_index == -1)
        return false;
    definition->collection_reference_index = reference;
    definition->collection = loaded->collection_index;
    definition->color_table = loaded->shading_tables[0];
    return sequence_index_valid(definition->collection, definition->piece_sequence) &&
           sequence_index_valid(definition->collection, definition->second_sequence);
}

int16_t get_connector_definition_index(tag connector_tag)
{
    if (connector_tag == NONE_TAG)
        return -1;
    return resolve_definition_index(&connector_definition_group, connector_tag);
}

const connector_definition* get_connector_definition(int16_t index)
{
    if (!is_definition_ready(&connector_definition_group, index))
        return nullptr;
    return static_cast<const connector_definition*>(
        get_definition(&connector_definition_group, index));
}

// ---- Hooks ----

void initialize_connectors()
{
    register_definition_group(&connector_definition_group);
    // The array is allocated once; a repeated start-up call keeps the existing elements.
    if (!connector_array.elements)
        allocate_data_array(&connector_array);
}

void initialize_connectors_for_new_map()
{
    initialize_data_array(&connector_array);
    begin_definition_group(&connector_definition_group);
}

void dispose_connectors_for_map()
{
    dispose_data_array(&connector_array);
    end_definition_group(&connector_definition_group);
}

static connector_data* get_connector_in_use(int16_t index)
{
    // Bad indices give null before the slot is looked up, so update_connectors can scan the full
    // range and test for null alone.
    if (index < 0 || index >= maximum_connectors || connector_array.slots.highest_index < 0)
        return nullptr;
    return static_cast<connector_data*>(get_datum_if_used(&connector_array, index));
}

const connector_data* get_connector(int16_t index)
{
    return get_connector_in_use(index);
}

void set_connector_cell_procedure(connector_cell_procedure procedure)
{
    cell_procedure = procedure;
}

// ---- Blocking ----

static void change_cell(int32_t x, int32_t y, uint8_t terrain)
{
    // A segment may run off the grid; its cells out there are skipped and the rest are still
    // changed.
    if (!is_mesh_cell_in_grid(x, y))
        return;
    set_mesh_cell_terrain_types(get_mesh_cell(x, y), terrain);
    // Units standing by the cell must see the change at once, whether it
    // opens or closes, or they step onto a fence until they change cell.
    (cell_procedure ? cell_procedure : update_monster_move_masks_near_cell)(x, y);
}

// The cells of one major-axis column (or row) of the walk: from the minor
// cell where the line enters it to the one where it leaves it.
static void change_cell_run(int32_t major, int32_t minor_from, int32_t minor_to, bool x_major,
                            uint8_t terrain)
{
    const int32_t step = minor_to >= minor_from ? 1 : -1;
    // Both ends are included, and the test comes after the change, so that equal ends still change
    // one cell. The run may go up or down.
    for (int32_t minor = minor_from;; minor += step) {
        if (x_major)
            change_cell(major, minor, terrain);
        else
            change_cell(minor, major, terrain);
        if (minor == minor_to)
            break;
    }
}

// Walks the cells from a's cell to b's cell cell by cell along the axis of
// the larger difference; the other coordinate follows the line through a
// and b with an 8-bit slope, and where it changes within a step both cells
// are changed, so that the cells touch edge to edge. Differences may reach
// 2^24, so the slope and the products are 64-bit.
static void change_segment_cells(const world_point2d& a, const world_point2d& b, uint8_t terrain)
{
    // Example with cells of 512: a = (100, 100), b = (1300, 700). x is the major axis and the
    // slope is 600 * 256 / 1200 = 128. The line leaves column 0 at y = 100 + (412 * 128 >> 8) =
    // 306, in row 0, and column 1 at y = 100 + (924 * 128 >> 8) = 562, in row 1. The changed cells
    // are (0, 0), (1, 0), (1, 1) and (2, 1).
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    const bool    x_major = std::llabs(dx) >= std::llabs(dy);
    const int64_t major_a = x_major ? a.x : a.y, major_b = x_major ? b.x : b.y;
    const int64_t minor_a = x_major ? a.y : a.x, minor_b = x_major ? b.y : b.x;
    const int64_t major_difference = major_b - major_a;
    // The major difference is zero only when both points coincide; the walk then has a single
    // cell, and the division must be avoided.
    const int64_t slope = major_difference ? ((minor_b - minor_a) * 256) / major_difference : 0;
    const int64_t minor_low = std::min(minor_a, minor_b), minor_high = std::max(minor_a, minor_b);
    const int32_t first = int32_t(major_a >> mesh_cell_shift);
    const int32_t last = int32_t(major_b >> mesh_cell_shift);
    const int32_t step = last >= first ? 1 : -1;
    int32_t       entry_minor = int32_t(minor_a >> mesh_cell_shift);
    for (int32_t cell = first;; cell += step) {
        int32_t exit_minor;
        if (cell == last) {
            // The last step ends in b's own cell instead of following the slope, so the rounding
            // of the slope cannot make the walk miss its end.
            exit_minor = int32_t(minor_b >> mesh_cell_shift);
        } else {
            // The line leaves this cell at the boundary towards the next.
            const int64_t boundary = int64_t(step > 0 ? cell + 1 : cell) << mesh_cell_shift;
            // The clamp keeps rounding from carrying the line past either end, which would change
            // cells outside the rows or columns between a and b.
            const int64_t minor =
                std::clamp(minor_a + (((boundary - major_a) * slope) >> 8), minor_low, minor_high);
            exit_minor = int32_t(minor >> mesh_cell_shift);
        }
        change_cell_run(cell, entry_minor, exit_minor, x_major, terrain);
        if (cell == last)
            break;
        entry_minor = exit_minor;
    }
}

static const connector_link* next_link(const connector_data* connector, int16_t link)
{
    // Past the last link this wraps to the first, which keeps the index in range. new_connector
    // leaves the last link without a segment, so a chain is not closed into a ring.
    return &connector->links[link + 1 < connector->link_count ? link + 1 : 0];
}

static void change_link_segment(const connector_data* connector, int16_t link, uint8_t terrain)
{
    change_segment_cells(connector->links[link].last_position,
                         next_link(connector, link)->last_position, terrain);
}

// Safe to repeat while segments stand: cells that are blocked already get the same terrain again.
// remove_link relies on this to restore shared cells.
static void block_connector_segments(const connector_data* connector)
{
    for (int16_t link = 0; link < connector->link_count; link++)
        if (connector->links[link].flags & connector_link_has_segment)
            change_link_segment(connector, link, connector_blocked_terrain);
}

// Clears the link's segment; its cells open only when it was set, since an
// unset segment never blocked anything (it may cross a wall of the map).
static bool open_link_segment(connector_data* connector, int16_t link)
{
    connector_link* entry = &connector->links[link];
    // The flag is read before it is cleared, because it decides whether cells open and what the
    // caller learns. The link positions must still be in place at this point.
    const bool      set = entry->flags & connector_link_has_segment;
    entry->flags &= ~connector_link_has_segment;
    if (set)
        change_link_segment(connector, link, connector_opened_terrain);
    return set;
}

// ---- Creation and removal ----

int16_t new_connector(const connector_request* request)
{
    const int16_t count = std::clamp<int16_t>(request->count, 0, maximum_connector_links);
    bool          any_object = false;
    for (int16_t link = 0; link < count; link++)
        any_object = any_object || request->links[link].object != -1;
    // One named object is enough to go on. A request in which no link names an object takes no
    // slot in the array.
    if (request->definition == -1 || !any_object)
        return -1;
    const int16_t index = new_datum(&connector_array);
    if (index == -1)
        return -1;
    connector_data*             connector = get_connector_in_use(index);
    const connector_definition* definition = get_connector_definition(request->definition);
    connector->definition = request->definition;
    connector->color_table = definition ? definition->color_table : int16_t{-1};
    connector->link_count = count;
    for (int16_t link = 0; link < count; link++) {
        connector_link* entry = &connector->links[link];
        entry->object = request->links[link].object;
        entry->object_identifier = request->links[link].identifier;
        const object_data* object = get_object_with_identifier(entry->object, entry->object_identifier);
        if (entry->object == -1 || !object) {
            entry->object = entry->object_identifier = -1;
            entry->flags = 0;
            // A segment needs an object at both ends, so a missing one also cancels the segment
            // leading to it. With four links and the third missing, links 0 and 1 keep their
            // segment and link 3 stands alone.
            if (link > 0)
                connector->links[link - 1].flags &= ~connector_link_has_segment;
            continue;
        }
        entry->flags = connector_link_has_segment;
        entry->last_position = {object->position.x, object->position.y};
    }
    // The last link has no successor, so its flag must go before the cells are blocked; otherwise
    // next_link would give it a segment back to link 0.
    if (count > 0)
        connector->links[count - 1].flags &= ~connector_link_has_segment;
    block_connector_segments(connector);
    return index;
}

void place_connector_chains(int16_t definition, const mesh_connector* chains, int32_t count)
{
    if (definition == -1)
        return;
    for (int32_t chain = 0; chain < count; chain++) {
        const mesh_connector& record = chains[chain];
        // The count comes from the map file and bounds the identifiers read.
        if (record.count < 0 || record.count > maximum_connector_links) {
            print_warning("### connector #%d has %d links (0 to %d)", chain, record.count,
                          maximum_connector_links);
            continue;
        }
        connector_request request = {};
        request.definition = definition;
        request.count = record.count;
        for (int16_t link = 0; link < record.count; link++) {
            // The markers' objects must have been created by now, since the link takes its index
            // and identifier from the marker. A marker that is not found leaves a gap in the
            // chain, with -1 for both.
            const marker_data* marker = find_marker(marker_type_scenery, record.marker_identifiers[link]);
            request.links[link].object = marker ? marker->created_index : int16_t{-1};
            request.links[link].identifier = marker ? marker->created_identifier : int16_t{-1};
        }
        new_connector(&request);
    }
}

void place_connectors_for_new_map()
{
    const mesh_header* header = get_mesh_header();
    if (header && get_mesh_connectors())
        place_connector_chains(header->connector_definitions_index, get_mesh_connectors(),
                               header->connector_count);
}

// Removes a link whose object went: the segments at it open, the later
// links move down.
static void remove_link(connector_data* connector, int16_t link)
{
    // The segment leading to a link is stored in the link before it, so two entries are opened.
    // Both must be opened before the links move down, as their cells are computed from
    // neighbouring positions.
    const int16_t previous = link > 0 ? link - 1 : connector->link_count - 1;
    bool          opened = open_link_segment(connector, previous);
    // The call stands left of the || so that it runs even when the previous segment was opened;
    // the other way round it would be skipped.
    opened = open_link_segment(connector, link) || opened;
    for (int16_t later = link; later + 1 < connector->link_count; later++)
        connector->links[later] = connector->links[later + 1];
    connector->link_count--;
    connector->links[connector->link_count] = {};
    // The open segments' end cells are shared with the neighbouring segments,
    // which still stand.
    if (opened)
        block_connector_segments(connector);
}

void update_connectors()
{
    for (int16_t index = 0; index < maximum_connectors; index++) {
        connector_data* connector = get_connector_in_use(index);
        if (!connector)
            continue;
        // Backwards, because remove_link moves the later links down: those have been visited
        // already, and none is skipped. The count may shrink during the loop without harm.
        for (int16_t link = int16_t(connector->link_count - 1); link >= 0; link--) {
            connector_link*    entry = &connector->links[link];
            const object_data* object = get_object_with_identifier(entry->object, entry->object_identifier);
            if (!object)
                remove_link(connector, link);
            else
                entry->last_position = {object->position.x, object->position.y};
        }
    }
}

void delete_connector(int16_t index)
{
    connector_data* connector = get_connector_in_use(index);
    if (!connector)
        return;
    // The cells are opened while the slot still holds the links and their positions. No blocking
    // again is needed here, since no segment of this connector remains.
    for (int16_t link = 0; link < connector->link_count; link++)
        open_link_segment(connector, link);
    delete_datum(&connector_array, index);
}
