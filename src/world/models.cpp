/*
 * Keeps the models placed in the map and the definitions they are built from.
 * postprocess_model_definition checks a loaded definition, addresses its blocks and binds it to
 * its geometry, and the rest of the code relies on get_model_definition returning only definitions
 * that passed. new_model takes a slot in model_array, builds the transform and the box, and writes
 * the model into the mesh cells beneath it. Those cells are the link to the collision tests, which
 * find a model through its cell and test segments against its geometry. delete_model gives the
 * cells back before it frees the slot.
 */
#include "world/models.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/data_arrays.h"
#include "base/errors.h"
#include "base/geometry.h"
#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "shapes/collection_references.h"
#include "tags/tag_files.h"
#include "units/monster_movement.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/model_animations.h"
#include "world/model_effects.h"

static constexpr const char* model_definitions_source = "model_definitions";

static constexpr uint8_t terrain_model_wall = 14;
static constexpr uint8_t terrain_model_other = 15;
static constexpr uint8_t terrain_model_removed = 6;

static const byte_swap_code model_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte, _4byte,                 // flags, geometry
    _2byte, _2byte, _2byte, _2byte, // geometry index, counts
    _4byte, _4byte, 4,              // vertex flags
    _4byte, _4byte, 4,              // permutations
    _4byte, _4byte, 4,              // model cells
    _4byte, _4byte, 4,              // data block
    _end_bs_array};
static const byte_swap_code model_permutation_codes[] = {_begin_bs_array, 1, _2byte, 58, _2byte,
                                                         _2byte, _end_bs_array};
static const byte_swap_code model_cell_codes[] = {_begin_bs_array, 1, _2byte, _2byte, 4,
                                                  _end_bs_array};
static const byte_swap_code model_vertex_flags_codes[] = {_begin_bs_array, 1, _4byte,
                                                          _end_bs_array};

const byte_swap_definition model_definition_byte_swap = {
    "model definition", sizeof(model_definition), model_definition_codes};
const byte_swap_definition model_permutation_byte_swap = {
    "model premutation", sizeof(model_permutation), model_permutation_codes};
const byte_swap_definition model_cell_byte_swap = {"model cell", sizeof(model_cell),
                                                   model_cell_codes};
const byte_swap_definition model_vertex_flags_byte_swap = {"model vertex flags", sizeof(int32_t),
                                                           model_vertex_flags_codes};

definition_group model_definition_group = {.name = "model",
                                           .group_code = 'mode',
                                           .version = 4,
                                           .maximum_count = maximum_model_definitions_per_map,
                                           .definition_size = sizeof(model_definition),
                                           .postprocess = postprocess_model_definition,
                                           .convert = convert_model_definition,
                                           .default_definition = nullptr,
                                           .byte_swap = &model_definition_byte_swap};

static data_array model_array = {"model", maximum_models_per_map, sizeof(model_data), 0,
                                 {},      nullptr,                nullptr};

// ---- Definitions ----

// The run-time addresses of each slot: a 4-byte slot cannot hold them.
namespace {
// data owns the block read from the tag, and the pointers in blocks lead into it. They are valid
// only until data is freed, so both are cleared together.
struct model_definition_run_time
{
    uint8_t*                data;
    model_definition_blocks blocks;
};
} // namespace

static model_definition_run_time model_run_times[maximum_model_definitions_per_map];

static void free_model_definition_run_time(int16_t slot)
{
    free_and_clear_block(&model_run_times[slot].data);
    model_run_times[slot] = {};
}

static bool report_corrupt_model(int32_t tag_index, const char* fault)
{
    report_error(error_data_corrupted, model_definitions_source, __LINE__,
                 "model %s is corrupt (%s).", get_tag_name(tag_index), fault);
    return false;
}

// The reason a definition's layout is unusable, or null. Models come from
// plug-ins and are converted in place: nothing is addressed before this.
static const char* find_model_layout_fault(const model_definition* definition)
{
    // The first fault found is returned and the rest go unreported. The offsets and counts come
    // from the stored data, and address_model_blocks adds them to the data pointer with no test of
    // its own.
    int32_t size = definition->data_size;
    if (!is_block_inside_data(&definition->vertex_flags, definition->vertex_flag_count,
                              sizeof(int32_t), 4, size))
        return "vertex flags outside the data";
    if (!is_block_inside_data(&definition->permutations, definition->permutation_count,
                              sizeof(model_permutation), 2, size))
        return "permutations outside the data";
    if (!is_block_inside_data(&definition->model_cells, definition->model_cell_count,
                              sizeof(model_cell), 2, size))
        return "model cells outside the data";
    // The renderer and scenery take permutations modulo the count.
    if (definition->permutation_count < 1)
        return "no permutation";
    return nullptr;
}

// Turns the stored offsets into pointers and then swaps each block in place to machine order. It
// must run once per block read, after find_model_layout_fault has passed: a second swap would
// reverse the first.
static void address_model_blocks(const model_definition* definition,
                                 model_definition_run_time* run_time)
{
    uint8_t*                 data = run_time->data;
    model_definition_blocks* blocks = &run_time->blocks;
    blocks->vertex_flags = reinterpret_cast<int32_t*>(data + definition->vertex_flags.offset);
    blocks->permutations =
        reinterpret_cast<model_permutation*>(data + definition->permutations.offset);
    blocks->cells = reinterpret_cast<model_cell*>(data + definition->model_cells.offset);
    byte_swap_data(model_vertex_flags_byte_swap.name, blocks->vertex_flags, sizeof(int32_t),
                   definition->vertex_flag_count, model_vertex_flags_byte_swap.codes);
    byte_swap_data(model_permutation_byte_swap.name, blocks->permutations,
                   sizeof(model_permutation), definition->permutation_count,
                   model_permutation_byte_swap.codes);
    byte_swap_data(model_cell_byte_swap.name, blocks->cells, sizeof(model_cell),
                   definition->model_cell_count, model_cell_byte_swap.codes);
}

// Each permutation's collection and colour table from the geometry's
// collection reference.
static void resolve_model_permutations(const model_definition* definition,
                                       model_permutation* permutations)
{
    const geometry_definition* geometry = get_geometry_definition(definition->geometry_index);
    const collection_reference_definition* reference =
        get_collection_reference(geometry->collection_reference_index);
    // At least one table is assumed even if the reference states none, which keeps the modulo
    // below from dividing by zero.
    int16_t tables = reference ? std::clamp<int16_t>(reference->permutation_count, 1,
                                                     maximum_collection_permutations)
                               : 1;
    for (int16_t p = 0; p < definition->permutation_count; p++) {
        model_permutation* permutation = &permutations[p];
        // The double modulo wraps negative values into range too: with 4 tables, 5 becomes 1 and
        // -1 becomes 3.
        int32_t            which = ((permutation->value % tables) + tables) % tables;
        permutation->collection_index = reference ? reference->collection_index : -1;
        permutation->color_table = reference ? reference->shading_tables[which] : -1;
    }
}

// Prepares a freshly read definition for use. The order matters: the data is read, its layout is
// checked, the blocks are addressed, the geometry is found and compared, and only then is
// geometry_index stored and are the permutations resolved, which need it. Each failure returns
// false, and those after the read free the data again.
bool postprocess_model_definition(definition_group*, int16_t slot, int32_t tag_index,
                                  void* stored)
{
    auto* definition = static_cast<model_definition*>(stored);
    definition->geometry_index = -1;
    definition->vertex_flags_address_slot = definition->permutations_address_slot = 0;
    definition->model_cells_address_slot = definition->data_address_slot = 0;
    free_model_definition_run_time(slot);

    model_definition_run_time* run_time = &model_run_times[slot];
    run_time->data =
        read_definition_data_block(tag_index, definition->data_offset, definition->data_size,
                                   false, "model", model_definitions_source);
    if (!run_time->data)
        return false;
    bool ready = false;
    if (const char* fault = find_model_layout_fault(definition)) {
        report_corrupt_model(tag_index, fault);
    } else {
        address_model_blocks(definition, run_time);
        // A missing tag is this model's fault: it is reported here, not as the
        // loader's failure to open it.
        int16_t geometry_index = find_tag('geom', definition->geometry) == -1
                                     ? -1
                                     : get_geometry_definition_index(definition->geometry);
        // The vertex flags must match the geometry one for one, because shape_ground_under_model
        // runs over the geometry's vertices and reads the flag with the same index. The -1 of a
        // failed search has to come back as a null geometry here.
        const geometry_definition* geometry = get_geometry_definition(geometry_index);
        if (!geometry)
            report_error(error_unknown, model_definitions_source, __LINE__,
                         "unable to get geometry '%s' for model %s.",
                         tag_to_string(definition->geometry), get_tag_name(tag_index));
        else if (definition->vertex_flag_count != geometry->vertex_count)
            report_corrupt_model(tag_index, "vertex flags do not match the geometry");
        else if (geometry->material_count > maximum_model_materials)
            report_corrupt_model(tag_index, "the geometry has too many materials");
        else
            ready = true;
        if (ready) {
            definition->geometry_index = geometry_index;
            resolve_model_permutations(definition, run_time->blocks.permutations);
        }
    }
    // One exit frees the data for every fault above, so a refused slot has null data and
    // get_model_run_time turns it away.
    if (!ready)
        free_model_definition_run_time(slot);
    return ready;
}

bool convert_model_definition(definition_group*, int32_t, int16_t, const void*, void*)
{
    return false;
}

// The gate that both lookups below share. The index must be in range, the group must call the slot
// ready and its data must be present, so a definition and its blocks are either both available or
// both null.
static const model_definition_run_time* get_model_run_time(int16_t index)
{
    if (index < 0 || index >= maximum_model_definitions_per_map ||
        !is_definition_ready(&model_definition_group, index) || !model_run_times[index].data)
        return nullptr;
    return &model_run_times[index];
}

// A result other than null has at least one permutation and a geometry. new_model and the terrain
// code use that geometry without testing it again.
const model_definition* get_model_definition(int16_t index)
{
    return get_model_run_time(index) ? static_cast<const model_definition*>(
                                           get_definition(&model_definition_group, index))
                                     : nullptr;
}

const model_definition_blocks* get_model_definition_blocks(int16_t index)
{
    const model_definition_run_time* run_time = get_model_run_time(index);
    return run_time ? &run_time->blocks : nullptr;
}

// ---- Hooks ----

void initialize_models()
{
    if (!model_array.elements)
        allocate_data_array(&model_array);
    register_definition_group(&model_definition_group);
    register_definition_group(&geometry_definition_group);
}

void initialize_models_for_new_map()
{
    initialize_data_array(&model_array);
    begin_definition_group(&model_definition_group);
    begin_definition_group(&geometry_definition_group);
}

void dispose_models()
{
    dispose_data_array(&model_array);
    for (int16_t slot = 0; slot < maximum_model_definitions_per_map; slot++)
        free_model_definition_run_time(slot);
    end_definition_group(&model_definition_group);
    dispose_geometry_definitions();
}

// ---- Markers ----

void resolve_model_marker(marker_palette_entry* entry)
{
    if (entry->team == 0)
        entry->team = -1;
    entry->definition_index = entry->definition == NONE_TAG
                                  ? -1
                                  : resolve_definition_index(&model_definition_group,
                                                             entry->definition);
}

// Places a model for a map marker and links the two: the marker gets the model's index and the
// slot takes the marker's identifier. If new_model fails, -1 is returned and neither the marker
// nor the palette count changes.
int16_t new_model_from_marker(marker_data* marker)
{
    marker_palette_entry* entry = get_marker_palette_entry(marker->type, marker->palette_index);
    // The user data's first word, already in machine order, is the permutation.
    int16_t permutation;
    std::memcpy(&permutation, marker->user_data, sizeof permutation);
    model_request request = {entry->definition_index, permutation, marker->position,
                             marker->facing,          marker->elevation, -1};
    int16_t index = new_model(&request);
    if (index == -1)
        return -1;
    set_datum_identifier(&model_array, index, static_cast<datum_identifier>(marker->identifier));
    marker->created_index = index;
    entry->count++;
    return index;
}

// ---- Placement ----

model_data* get_model(int16_t model_index)
{
    if (model_index < 0 || model_index >= maximum_models_per_map ||
        model_array.slots.highest_index < 0)
        return nullptr;
    return static_cast<model_data*>(get_datum_if_used(&model_array, model_index));
}

// The world cell under a model cell's centre.
static void find_model_cell_in_world(const model_data* model, const geometry_definition* geometry,
                                     const model_cell* cell, int32_t* x, int32_t* y)
{
    // The centre is used because a corner could land on a cell border once the model is turned,
    // where rounding may pick the neighbour. The shift rounds down, so a coordinate of -1 falls in
    // cell -1, off the grid, and not in cell 0.
    const world_point3d centre = {cell->x * mesh_cell_world_size + 256,
                                  cell->y * mesh_cell_world_size + 256, 0};
    world_point3d world;
    geometry_point_to_world(&model->position, &geometry->anchor, &centre, model->transform,
                            &world);
    *x = world.x >> mesh_cell_shift;
    *y = world.y >> mesh_cell_shift;
}

// The box's cell range, clipped to the grid: [x0, x1] × [y0, y1].
static bool get_model_box_cells(const model_data* model, int32_t* x0, int32_t* y0, int32_t* x1,
                                int32_t* y1)
{
    *x0 = std::max(model->box[0].x >> mesh_cell_shift, 0);
    *y0 = std::max(model->box[0].y >> mesh_cell_shift, 0);
    *x1 = std::min((model->box[1].x - 1) >> mesh_cell_shift, get_mesh_width() - 1);
    *y1 = std::min((model->box[1].y - 1) >> mesh_cell_shift, get_mesh_height_in_cells() - 1);
    // The far edges are exclusive: a box ending exactly where cell 4 begins stops at cell 3. A box
    // wholly off the grid leaves a start above its end, which gives false, as does a map without
    // mesh cells.
    return get_mesh_cells() && *x0 <= *x1 && *y0 <= *y1;
}

// Another model on a cell of the box: one warning per shared cell.
static bool find_model_clashes(int16_t model_index, const model_data* model)
{
    int32_t x0, y0, x1, y1;
    bool    clash = false;
    if (!get_model_box_cells(model, &x0, &y0, &x1, &y1))
        return false;
    for (int32_t y = y0; y <= y1; y++)
        for (int32_t x = x0; x <= x1; x++) {
            int16_t other = get_mesh_cell(x, y)->model_index;
            if (other != -1 && other != model_index) {
                print_warning("cell (%d, %d) contains more than one model!", static_cast<int>(x),
                              static_cast<int>(y));
                clash = true;
            }
        }
    return clash;
}

// Terrain, ground and footprint of the model cells (placing or removing).
static void change_model_cell_terrain(model_data* model, const model_definition* definition,
                                      bool placing)
{
    const geometry_definition* geometry = get_geometry_definition(definition->geometry_index);
    const model_cell*          cells = get_model_definition_blocks(model->definition_index)->cells;
    const int32_t origin_x = model->position.x >> mesh_cell_shift;
    const int32_t origin_y = model->position.y >> mesh_cell_shift;
    int32_t       widest_x = 1, widest_y = 1;
    for (int16_t n = 0; n < definition->model_cell_count; n++) {
        int32_t x, y;
        find_model_cell_in_world(model, geometry, &cells[n], &x, &y);
        widest_x = std::max(widest_x, x - origin_x);
        widest_y = std::max(widest_y, y - origin_y);
        const uint8_t flags = cells[n].flags;
        if (!is_mesh_cell_in_grid(x, y) ||
            !(flags & (model_cell_no_ground | model_cell_wall_terrain | model_cell_other_terrain)))
            continue;
        mesh_cell*    cell = get_mesh_cell(x, y);
        // On placing, the other flag beats the wall flag, and a cell with only the no-ground flag
        // becomes wall. Removing writes its own type and does not bring back the terrain from
        // before the model.
        const uint8_t type = !placing                           ? terrain_model_removed
                             : flags & model_cell_other_terrain ? terrain_model_other
                                                                : terrain_model_wall;
        if (flags & model_cell_no_ground) {
            uint8_t cell_flags = get_cell_flags(cell);
            set_cell_flags(cell, placing ? cell_flags | cell_flag_no_ground
                                         : cell_flags & ~cell_flag_no_ground);
        }
        set_mesh_cell_terrain_types(cell, type);
        // This comes after the flags and the terrain type are stored, so that the masks are worked
        // out from the cell's new state.
        update_monster_move_masks_near_cell(x, y);
    }
    // The order is low x, high x, low y, high y, in cells. With the origin in cell 10 and the
    // farthest model cell at 13, x runs from 10 to 13.
    model->footprint[0] = origin_x;
    model->footprint[1] = origin_x + widest_x;
    model->footprint[2] = origin_y;
    model->footprint[3] = origin_y + widest_y;
}

// Claims or releases the box's cells; the model flag 0x1 follows reflective
// cells and reflective surfaces.
static void claim_model_box_cells(int16_t model_index, model_data* model, bool placing)
{
    int32_t x0, y0, x1, y1;
    bool    reflective = false;
    if (get_model_box_cells(model, &x0, &y0, &x1, &y1))
        for (int32_t y = y0; y <= y1; y++)
            for (int32_t x = x0; x <= x1; x++) {
                mesh_cell* cell = get_mesh_cell(x, y);
                reflective = reflective || (get_cell_flags(cell) & cell_flag_reflective);
                // Placing takes only free cells and removing releases only cells that carry this
                // index, so neither can take a cell from another model.
                if (placing && cell->model_index == -1)
                    cell->model_index = model_index;
                else if (!placing && cell->model_index == model_index)
                    cell->model_index = -1;
            }
    const model_definition*    definition = get_model_definition(model->definition_index);
    const geometry_definition* geometry = get_geometry_definition(definition->geometry_index);
    const geometry_surface*    surfaces = get_geometry_blocks(definition->geometry_index)->surfaces;
    // The surfaces are searched only if no cell was reflective. The flag is then set or cleared
    // outright, so a value from an earlier call cannot linger.
    for (int16_t s = 0; s < geometry->surface_count && !reflective; s++)
        reflective = (surfaces[s].flags & geometry_surface_reflective) != 0;
    model->flags = static_cast<uint16_t>(reflective ? model->flags | model_flag_reflective
                                                    : model->flags & ~model_flag_reflective);
}

// The box of the geometry's box through the transform: the per-axis extremes
// of its eight corners, so that a turned model still covers its cells.
static void build_model_box(model_data* model, const geometry_definition* geometry)
{
    const short_point3d& low = geometry->box_minimum;
    const short_point3d& high = geometry->box_maximum;
    // The bits of corner choose low or high per axis: corner 5 is binary 101 and takes high x, low
    // y and high z.
    for (int32_t corner = 0; corner < 8; corner++) {
        const world_point3d point = {corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y,
                                     corner & 4 ? high.z : low.z};
        world_point3d world;
        geometry_point_to_world(&model->position, &geometry->anchor, &point, model->transform,
                                &world);
        if (corner == 0) {
            model->box[0] = model->box[1] = world;
            continue;
        }
        model->box[0] = {std::min(model->box[0].x, world.x), std::min(model->box[0].y, world.y),
                         std::min(model->box[0].z, world.z)};
        model->box[1] = {std::max(model->box[1].x, world.x), std::max(model->box[1].y, world.y),
                         std::max(model->box[1].z, world.z)};
    }
}

// Vertices flagged to shape the ground set the height of the grid corner
// they stand exactly on.
static void shape_ground_under_model(const model_data* model, const model_definition* definition,
                                     const geometry_definition* geometry)
{
    const short_point3d* vertices = get_geometry_blocks(definition->geometry_index)->vertices;
    const int32_t* vertex_flags = get_model_definition_blocks(model->definition_index)->vertex_flags;
    for (int16_t v = 0; v < geometry->vertex_count; v++) {
        if (!(vertex_flags[v] & model_vertex_shapes_ground))
            continue;
        const world_point3d point = {vertices[v].x, vertices[v].y, vertices[v].z};
        world_point3d       world;
        geometry_point_to_world(&model->position, &geometry->anchor, &point, model->transform,
                                &world);
        // Both remainders must be 0, which puts the vertex on the low corner of the cell found
        // below. A vertex between grid corners has no cell height to set.
        if (world.x % mesh_cell_world_size || world.y % mesh_cell_world_size)
            continue;
        int32_t x = world.x >> mesh_cell_shift, y = world.y >> mesh_cell_shift;
        if (is_mesh_cell_in_grid(x, y))
            get_mesh_cell(x, y)->height = static_cast<int16_t>(world.z);
    }
}

// Derives the directions, the transform and its inverse from yaw, pitch and scale, and must be
// called after any of them changes. The box, the claimed cells and the terrain are left as they
// were at placement.
void rebuild_model_transform(model_data* model)
{
    rotation_matrix rotation;
    build_rotation_matrix(&rotation, model->yaw, model->pitch);
    model->forward = {rotation.rows[0][0], rotation.rows[1][0], rotation.rows[2][0]};
    model->up = {rotation.rows[0][2], rotation.rows[1][2], rotation.rows[2][2]};
    build_geometry_transform(&model->forward, &model->up, model->scale, model->transform,
                             model->inverse);
}

// Places a model and returns its index, or -1 when the definition is not ready, the array is full
// or another model stands on one of its cells. The transform must exist before the box, and the
// box before the cells are searched, since each is worked out from the one before.
int16_t new_model(const model_request* request)
{
    const model_definition* definition = get_model_definition(request->definition_index);
    if (!definition)
        return -1;
    const geometry_definition* geometry = get_geometry_definition(definition->geometry_index);
    int16_t                    index = new_datum(&model_array);
    if (index == -1)
        return -1;
    model_data* model = get_model(index);
    model->definition_index = request->definition_index;
    model->permutation = request->permutation;
    model->position = request->position;
    model->scale[0] = model->scale[1] = model->scale[2] = geometry_transform_one;
    model->yaw = request->yaw;
    model->pitch = request->pitch;
    model->transparency = 0;
    rebuild_model_transform(model);
    build_model_box(model, geometry);
    // A clash is found before any cell changes, so the other model keeps its
    // cells exactly as they were.
    if (find_model_clashes(index, model)) {
        // The slot is freed directly, not through delete_model, because no cell has been claimed
        // and no terrain changed so far: there is nothing to undo.
        delete_datum(&model_array, index);
        return -1;
    }
    change_model_cell_terrain(model, definition, true);
    claim_model_box_cells(index, model, true);
    model->permutation_drawn = request->permutation;
    model->effect_progress = 0;
    model->animation_index = request->animation_index;
    shape_ground_under_model(model, definition, geometry);
    return index;
}

// Removes a model. Its animation and effects drop their references first, then the cells are given
// back, and the slot is freed last because those steps still need the index or the data in it. An
// index without a model does nothing.
void delete_model(int16_t model_index)
{
    model_data* model = get_model(model_index);
    if (!model)
        return;
    // The owning animation must not delete a later model given this slot.
    forget_model_animation_model(model->animation_index, model_index);
    forget_model_effects_of_model(model_index);
    // Without its definition the model's cells cannot be worked out, so only the slot is freed.
    if (const model_definition* definition = get_model_definition(model->definition_index)) {
        change_model_cell_terrain(model, definition, false);
        claim_model_box_cells(model_index, model, false);
    }
    delete_datum(&model_array, model_index);
}

// ---- Lookups ----

int16_t find_model(int16_t identifier)
{
    // Free slots are skipped, and the lowest index wins if two models carry the identifier.
    for (int16_t index = 0; index < maximum_models_per_map; index++) {
        const model_data* model = get_model(index);
        if (model && model->model_identifier == identifier)
            return index;
    }
    return -1;
}

// Unknown identifiers are dropped and the rest close up in order: if the second of three is
// missing, out gets two indexes and 2 is returned. Writing never runs ahead of reading, so out may
// be the same array as identifiers.
int16_t model_identifiers_to_indexes(const int16_t* identifiers, int16_t* out, int16_t count)
{
    int16_t found = 0;
    for (int16_t n = 0; n < count; n++) {
        int16_t index = find_model(identifiers[n]);
        if (index != -1)
            out[found++] = index;
    }
    return found;
}

// point is left untouched when the model, its definition or its geometry is missing, so a caller
// that may pass such an index should set it beforehand.
void get_model_position(int16_t model_index, world_point2d* point)
{
    const model_data*          model = get_model(model_index);
    const model_definition*    definition = model ? get_model_definition(model->definition_index)
                                                  : nullptr;
    const geometry_definition* geometry =
        definition ? get_geometry_definition(definition->geometry_index) : nullptr;
    if (!geometry)
        return;
    *point = {model->position.x + geometry->anchor.x, model->position.y + geometry->anchor.y};
}

int16_t get_cell_model(int32_t cell_x, int32_t cell_y)
{
    return is_mesh_cell_in_grid(cell_x, cell_y) ? get_mesh_cell(cell_x, cell_y)->model_index : -1;
}

// ---- Collisions ----

// One side of a slab in the clipping of a segment: denominator × t ≥
// numerator, t in 1/65536 of the segment. Large numerators are scaled down
// with their denominators so that the quotient stays in range.
static bool clip_slab_side(int64_t numerator, int64_t denominator, int64_t* t0, int64_t* t1)
{
    // The segment runs parallel to this side, so it lies on the inner side throughout or nowhere,
    // and the range of t stays as it is.
    if (denominator == 0)
        return numerator <= 0;
    // The sign tells which end of the range moves. A positive denominator means the segment passes
    // inward, which can raise t0; a negative one means it passes outward, which can lower t1.
    const bool entering = denominator > 0;
    if (std::llabs(numerator) >= 32769) {
        numerator /= 256;
        denominator /= 256;
    }
    // A side 1000 ahead on a segment 4000 long gives 1000 × 65536 / 4000 = 16384, a quarter of the
    // way.
    const int64_t t = denominator == 0 ? 0x7FFFFFFF : numerator * 65536 / denominator;
    if (entering)
        *t0 = std::max(*t0, t);
    else
        *t1 = std::min(*t1, t);
    return *t0 <= *t1;
}

// Clips p -> q against the box low..high over the first axes; the entering
// t (1/65536) in t_out. False when the segment misses.
static bool clip_segment_to_box(const world_distance* p, const world_distance* q,
                                const world_distance* low, const world_distance* high,
                                int32_t axes, int64_t* t_out)
{
    // The range starts as the whole segment and each side can narrow it. A segment that begins
    // inside the box therefore keeps t0 at 0, and one that would reach the box only beyond its end
    // is rejected.
    int64_t t0 = 0, t1 = 65536;
    for (int32_t axis = 0; axis < axes; axis++) {
        int64_t d = int64_t{q[axis]} - p[axis];
        if (!clip_slab_side(int64_t{low[axis]} - p[axis], d, &t0, &t1) ||
            !clip_slab_side(int64_t{p[axis]} - high[axis], -d, &t0, &t1))
            return false;
    }
    *t_out = t0;
    return true;
}

// Finds where p -> q enters the rectangle and returns 0 for an x side, 1 for a y side or -1 for
// none. From (0, 500) to (4000, 500) against x 1000..3000 and y 0..2000, t is 16384, point becomes
// (1000, 500) and the result is 0. point is written only on a hit.
int16_t clip_segment_to_rectangle(world_distance x0, world_distance x1, world_distance y0,
                                  world_distance y1, const world_point2d* p,
                                  const world_point2d* q, world_point2d* point)
{
    if (p->x == q->x && p->y == q->y)
        return -1;
    const world_distance from[2] = {p->x, p->y}, to[2] = {q->x, q->y};
    const world_distance low[2] = {x0, y0}, high[2] = {x1, y1};
    int64_t              t;
    if (!clip_segment_to_box(from, to, low, high, 2, &t))
        return -1;
    const world_point2d entry = {
        static_cast<world_distance>(p->x + ((t * (int64_t{q->x} - p->x)) >> 16)),
        static_cast<world_distance>(p->y + ((t * (int64_t{q->y} - p->y)) >> 16))};
    // The tolerance of 1 absorbs the rounding of t and of the shift. At a corner the y side wins,
    // because it is tested last. A segment that starts well inside enters at p itself, near no
    // side, and gives -1.
    int16_t side = -1;
    if (std::abs(entry.x - x0) <= 1 || std::abs(entry.x - x1) <= 1)
        side = 0;
    if (std::abs(entry.y - y0) <= 1 || std::abs(entry.y - y1) <= 1)
        side = 1;
    if (side != -1)
        *point = entry;
    return side;
}

// The sum is not shifted back, so it carries the fixed-point scale of the normal. That is enough
// for the callers, which need only its sign or a ratio.
static int64_t dot_with_normal(const vector3d* normal, int64_t x, int64_t y, int64_t z)
{
    return x * normal->i + y * normal->j + z * normal->k;
}

// Whether a point of the surface's plane lies inside its triangle: on the
// inner side of each edge, corners running clockwise about the normal.
static bool is_point_in_surface(const world_point3d* point, const geometry_surface* surface,
                                const short_point3d* vertices)
{
    // Each step takes the cross product of the point's offset and the edge, both from corner a,
    // and compares its direction with the normal. A negative result puts the point outside that
    // edge, while 0, on the edge itself, counts as inside. The modulo closes the triangle from the
    // third corner to the first.
    for (int32_t k = 0; k < 3; k++) {
        const short_point3d& a = vertices[surface->corners[k].vertex_index];
        const short_point3d& b = vertices[surface->corners[(k + 1) % 3].vertex_index];
        const int64_t px = int64_t{point->x} - a.x, py = int64_t{point->y} - a.y,
                      pz = int64_t{point->z} - a.z;
        const int64_t ex = int64_t{b.x} - a.x, ey = int64_t{b.y} - a.y, ez = int64_t{b.z} - a.z;
        const int64_t wx = (py * ez - pz * ey) >> 9, wy = (pz * ex - px * ez) >> 9,
                      wz = (px * ey - py * ex) >> 9;
        if (dot_with_normal(&surface->normal, wx, wy, wz) < 0)
            return false;
    }
    return true;
}

// The t (512 = the whole segment) at which start -> end crosses the
// surface's plane, or -1 when it does not.
static int64_t find_plane_crossing(const geometry_surface* surface, const world_point3d* start,
                                   const world_point3d* end)
{
    int64_t from = distance_to_plane(start, surface->plane_constant, &surface->normal);
    int64_t to = distance_to_plane(end, surface->plane_constant, &surface->normal);
    // A point on the plane counts as the side of the other; both on it never
    // cross.
    if ((from == 0 && to == 0) || (from < 0 && to < 0) || (from > 0 && to > 0))
        return -1;
    // This is the change in distance over the whole segment, so -from divided by it gives the
    // crossing. From 300 with a change of -400, t is -300 × 512 / -400 = 384, three quarters of
    // the way.
    int64_t denominator = dot_with_normal(&surface->normal, int64_t{end->x} - start->x,
                                          int64_t{end->y} - start->y, int64_t{end->z} - start->z);
    // Dividing both keeps their ratio nearly the same. The divisor may drop to 0 by this, so the
    // zero test has to follow it.
    if (std::llabs(from) > 0x400000) {
        from /= 256;
        denominator /= 256;
    }
    if (denominator == 0)
        return -1;
    return -from * 512 / denominator;
}

// Finds the first solid surface that start -> end meets. On a hit, end becomes the hit point,
// normal the surface's normal in world directions and the result is true; on a miss both stay as
// they were. push is a distance along the surface normal by which the hit may be moved.
bool test_segment_against_model(int16_t model_index, const world_point3d* start,
                                world_point3d* end, vector3d* normal, int16_t push)
{
    const model_data*       model = get_model(model_index);
    const model_definition* definition = model ? get_model_definition(model->definition_index)
                                               : nullptr;
    // The surfaces are tested in the geometry's own space, which needs an inverse, so a model
    // whose transform has none is never hit.
    if (!definition || is_geometry_transform_singular(model->inverse))
        return false;
    const world_distance from[3] = {start->x, start->y, start->z};
    const world_distance to[3] = {end->x, end->y, end->z};
    const world_distance low[3] = {model->box[0].x, model->box[0].y, model->box[0].z};
    const world_distance high[3] = {model->box[1].x, model->box[1].y, model->box[1].z};
    int64_t              entry;
    if (!clip_segment_to_box(from, to, low, high, 3, &entry))
        return false;

    const int16_t              geometry_index = definition->geometry_index;
    const geometry_definition* geometry = get_geometry_definition(geometry_index);
    const geometry_blocks*     blocks = get_geometry_blocks(geometry_index);
    const geometry_surface*    surfaces = blocks->surfaces;
    const short_point3d*       vertices = blocks->vertices;
    world_point3d              local_start, local_end, hit = {};
    // Moving the two end points into geometry space once saves moving each surface out of it, and
    // t along the segment means the same in both spaces.
    world_point_to_geometry(&model->position, &geometry->anchor, start, model->inverse,
                            &local_start);
    world_point_to_geometry(&model->position, &geometry->anchor, end, model->inverse, &local_end);
    // One above the largest valid t of 512, so that a surface hit at the very end still counts.
    int64_t                 best = 513;
    const geometry_surface* hit_surface = nullptr;
    for (int16_t s = 0; s < geometry->surface_count; s++) {
        const geometry_surface* surface = &surfaces[s];
        if (surface->flags & geometry_surface_not_solid)
            continue;
        int64_t t = find_plane_crossing(surface, &local_start, &local_end);
        // Surfaces no nearer than the best hit are dropped before the costlier triangle test. With
        // equal t the earlier surface stays.
        if (t < 0 || t > 512 || t >= best)
            continue;
        const world_point3d point = {
            static_cast<world_distance>(local_start.x +
                                        ((t * (int64_t{local_end.x} - local_start.x)) >> 9)),
            static_cast<world_distance>(local_start.y +
                                        ((t * (int64_t{local_end.y} - local_start.y)) >> 9)),
            static_cast<world_distance>(local_start.z +
                                        ((t * (int64_t{local_end.z} - local_start.z)) >> 9))};
        if (!is_point_in_surface(&point, surface, vertices))
            continue;
        best = t;
        hit = point;
        hit_surface = surface;
    }
    if (!hit_surface)
        return false;

    const world_point3d surface_normal = {hit_surface->normal.i, hit_surface->normal.j,
                                          hit_surface->normal.k};
    world_point3d       world_normal;
    transform_geometry_vector(&surface_normal, model->transform, &world_normal);
    *normal = {static_cast<int16_t>(world_normal.x), static_cast<int16_t>(world_normal.y),
               static_cast<int16_t>(world_normal.z)};
    // Steep surfaces keep the hit point on them; gentler ones lift it off.
    if (push != 0 && world_normal.z <= 16183) {
        // A surface whose world normal has z above 16183 leaves the hit on the plane. The shift
        // takes out the normal's fixed-point scale, so push counts in geometry units and is scaled
        // along with the model by the transform that follows.
        hit.x += (push * surface_normal.x) >> TRIG_SHIFT;
        hit.y += (push * surface_normal.y) >> TRIG_SHIFT;
        hit.z += (push * surface_normal.z) >> TRIG_SHIFT;
    }
    geometry_point_to_world(&model->position, &geometry->anchor, &hit, model->transform, end);
    return true;
}

// Tests a move against the model of the start cell and, if that misses, against that of the end
// cell; cells in between are not looked at. A miss leaves end as it was, so the second test still
// sees the whole move. model is written only on a hit.
bool test_move_against_models(const world_point3d* start, world_point3d* end, vector3d* normal,
                              int16_t* model, int16_t radius)
{
    const int32_t start_x = start->x >> mesh_cell_shift, start_y = start->y >> mesh_cell_shift;
    const int32_t end_x = end->x >> mesh_cell_shift, end_y = end->y >> mesh_cell_shift;
    const int16_t first = get_cell_model(start_x, start_y);
    if (first != -1 && test_segment_against_model(first, start, end, normal, radius)) {
        *model = first;
        return true;
    }
    if (end_x == start_x && end_y == start_y)
        return false;
    const int16_t second = get_cell_model(end_x, end_y);
    // A model that covers both cells has already missed, so it is not tested twice.
    if (second == -1 || second == first ||
        !test_segment_against_model(second, start, end, normal, radius))
        return false;
    *model = second;
    return true;
}

// The 3D segment a trajectory walk tests each crossed cell's model against;
// the walk hands over only 2D points.
static world_point3d trajectory_start, trajectory_end;

// Callback of the cell walk. test_segment_against_model overwrites its end point on a hit, so a
// copy is passed and trajectory_end stays whole. The hit point and the normal are dropped, since
// only yes or no is wanted.
static bool test_cell_model_on_trajectory(int16_t cell_x, int16_t cell_y, const world_point2d*,
                                          const world_point2d*)
{
    int16_t model = get_cell_model(cell_x, cell_y);
    if (model == -1)
        return false;
    world_point3d end = trajectory_end;
    vector3d      normal;
    return test_segment_against_model(model, &trajectory_start, &end, &normal, 0);
}

static bool walk_trajectory_piece(const world_point3d* start, const world_point3d* end)
{
    // The end points must be stored before the walk starts, because the callback reads them from
    // these shared variables. One walk must finish before the next begins.
    trajectory_start = *start;
    trajectory_end = *end;
    const world_point2d from = {start->x, start->y}, to = {end->x, end->y};
    return walk_mesh_cells_along_line(&from, &to, test_cell_model_on_trajectory);
}

// Approximates an arc by straight pieces at its two ends and reports for each whether a model is
// in the way. Below a distance of 2048 one straight test answers for both; from there on, the part
// between the pieces is not tested.
void test_trajectory_against_models(const world_point3d* start, const world_point3d* end,
                                    angle launch_angle, bool* first, bool* second)
{
    const int64_t dx = int64_t{end->x} - start->x, dy = int64_t{end->y} - start->y,
                  dz = int64_t{end->z} - start->z;
    const int64_t distance = static_cast<int64_t>(isqrt_wide(
        static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy) +
        static_cast<uint64_t>(dz * dz)));
    if (distance < 2048) {
        *first = *second = walk_trajectory_piece(start, end);
        return;
    }
    // 0x8000000 / distance scales the direction to a length of 2048 once shifted by 16. With dx
    // and distance both 4096, that is 32768 × 4096 >> 16 = 2048.
    const int64_t hx = ((0x8000000 / distance) * dx) >> 16;
    const int64_t hy = ((0x8000000 / distance) * dy) >> 16;
    const int64_t length = static_cast<int64_t>(isqrt_wide(static_cast<uint64_t>(hx * hx + hy * hy)));
    // The angle is read as signed before halving, so a downward launch stays downward: 0xFE00 is
    // -512 and halves to -256, not to a large positive angle.
    const angle   half = static_cast<angle>(static_cast<int16_t>(launch_angle) / 2);
    const int64_t cosine = cosine_of(half);
    // rise is the horizontal length times the tangent of half the launch angle. A cosine of 0
    // would be a division by zero, so rise is 0 then.
    const int64_t rise = cosine == 0 ? 0 : length * sine_of(half) / cosine;
    const world_point3d first_end = {static_cast<world_distance>(start->x + hx),
                                     static_cast<world_distance>(start->y + hy),
                                     static_cast<world_distance>(start->z + rise)};
    // The second piece starts one step short of the end and the same rise above it, mirroring the
    // first piece for the descent.
    const world_point3d second_start = {static_cast<world_distance>(end->x - hx),
                                        static_cast<world_distance>(end->y - hy),
                                        static_cast<world_distance>(end->z + rise)};
    *first = walk_trajectory_piece(start, &first_end);
    *second = walk_trajectory_piece(&second_start, end);
}
