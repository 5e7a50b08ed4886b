/*
 * Runs shock waves through the mesh, from loading their definitions to moving vertices tick by
 * tick. new_mesh_effect takes a slot in a fixed array and records the centre; update_mesh_effects
 * then steps the used slots, changing vertex heights and re-seating resting objects, and frees a
 * slot once its front has passed the radius. The array must be allocated and the definition group
 * begun before a wave can start. Heights are changed in place by differences between ticks, so a
 * skipped or repeated step would leave a wrong bump in the ground.
 */
#include "world/mesh_effects.h"

#include <algorithm>

#include "base/data_arrays.h"
#include "base/errors.h"
#include "base/world_math.h"
#include "render/observer.h"
#include "shapes/collection_references.h"
#include "shapes/collections.h"
#include "tags/tag_files.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/objects.h"
#include "world/projectiles.h"

static constexpr const char* mesh_effects_source = "mesh_effects";

// The codes must cover the struct exactly and in field order: 4 + 12 + 4 + 8 + 8 bytes make the 36
// that the header asserts. A field added to the definition needs its code here too.
static const byte_swap_code mesh_effect_codes[] = {
    _begin_bs_array, 1,
    _4byte,                                                  // flags
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte,          // amplitude to shake
    _4byte,                                                  // collection reference
    _2byte, _2byte, _2byte, _2byte,                          // ring
    8,                                                       // run time
    _end_bs_array};

const byte_swap_definition mesh_effect_definition_byte_swap = {
    "mesh effect", sizeof(mesh_effect_definition), mesh_effect_codes};

static bool postprocess_mesh_effect(definition_group*, int16_t, int32_t tag_index, void* data);

definition_group mesh_effect_definition_group = {
    .name = "mesh_effect",
    .group_code = 'meef',
    .version = 1,
    .maximum_count = maximum_mesh_effect_definitions_per_map,
    .definition_size = sizeof(mesh_effect_definition),
    .postprocess = postprocess_mesh_effect,
    .byte_swap = &mesh_effect_definition_byte_swap};

static data_array mesh_effect_array = {"mesh effect", maximum_mesh_effects,
                                       sizeof(mesh_effect_data), 0, {}, nullptr, nullptr};

// Waves shake the camera through this pointer, so a test can watch the call without moving a
// camera. It is not null: the setter turns null back into start_camera_shake.
static mesh_effect_shake_procedure shake_procedure = start_camera_shake;

void set_mesh_effect_shake_procedure_for_testing(mesh_effect_shake_procedure procedure)
{
    shake_procedure = procedure ? procedure : start_camera_shake;
}

static bool postprocess_mesh_effect(definition_group*, int16_t, int32_t tag_index, void* data)
{
    auto* definition = static_cast<mesh_effect_definition*>(data);
    // The run-time fields are reset before the checks, so a definition that fails them holds -1
    // indexes instead of whatever the stored bytes contained.
    definition->collection_reference_index = definition->collection_index = -1;
    definition->color_table = definition->reserved = 0;
    // The ring's segments are spaced by 65536 / n and the drawing holds 47.
    if (definition->ring_segments < 1 ||
        definition->ring_segments > maximum_mesh_effect_ring_segments) {
        // The count is checked even when the ring is not flagged visible. The lower bound keeps
        // 65536 / n from dividing by zero; at the upper bound of 47 the spacing is 1394.
        report_error(error_data_corrupted, mesh_effects_source, __LINE__,
                     "mesh effect %s has %d ring segments (1 to %d allowed).",
                     get_tag_name(tag_index), definition->ring_segments,
                     maximum_mesh_effect_ring_segments);
        return false;
    }
    // The collection has to load first, because the sequence check below needs the collection
    // index it fills in.
    if (!load_effect_collection_reference(definition->collection_reference,
                                          &definition->collection_reference_index,
                                          &definition->collection_index, &definition->color_table))
        return false;
    return sequence_index_valid(definition->collection_index, definition->ring_sequence);
}

const mesh_effect_definition* get_mesh_effect_definition(int16_t index)
{
    if (!is_definition_ready(&mesh_effect_definition_group, index))
        return nullptr;
    return static_cast<const mesh_effect_definition*>(
        get_definition(&mesh_effect_definition_group, index));
}

int16_t get_mesh_effect_definition_index(tag effect_tag)
{
    return resolve_definition_reference(&mesh_effect_definition_group, effect_tag);
}

void initialize_mesh_effects()
{
    // The array is allocated once; a second call finds its elements and leaves them alone.
    if (!mesh_effect_array.elements)
        allocate_data_array(&mesh_effect_array);
    register_definition_group(&mesh_effect_definition_group);
}

void initialize_mesh_effects_for_new_map()
{
    initialize_data_array(&mesh_effect_array);
    begin_definition_group(&mesh_effect_definition_group);
}

void dispose_mesh_effects_for_map()
{
    dispose_data_array(&mesh_effect_array);
    end_definition_group(&mesh_effect_definition_group);
}

const mesh_effect_data* get_mesh_effect(int16_t index)
{
    // The highest_index test turns the lookup away while no slot has been used, so
    // get_datum_if_used is reached just for an index within the array's range.
    if (index < 0 || index >= maximum_mesh_effects || mesh_effect_array.slots.highest_index < 0)
        return nullptr;
    return static_cast<const mesh_effect_data*>(get_datum_if_used(&mesh_effect_array, index));
}

static mesh_effect_data* get_mesh_effect_for_writing(int16_t index)
{
    // Casting const away is legal because the elements live in this module's own writable array.
    // It lets both lookups share one set of range checks.
    return const_cast<mesh_effect_data*>(get_mesh_effect(index));
}

// Cell coordinates kept inside the map.
static int32_t clamp_column(int64_t x)
{
    // The 64-bit argument lets callers add or subtract a radius without overflow. The inner max
    // keeps the upper bound at 0 or more when the map has no width, since std::clamp is undefined
    // if its bounds are reversed.
    return int32_t(std::clamp<int64_t>(x, 0, std::max(get_mesh_width() - 1, 0)));
}

static int32_t clamp_row(int64_t y)
{
    return int32_t(std::clamp<int64_t>(y, 0, std::max(get_mesh_height_in_cells() - 1, 0)));
}

// The cells within r of the centre on both axes, grown by margin.
struct cell_box
{
    // Both corners are inclusive, so loops over the box use <=.
    int32_t x0, y0, x1, y1;
};

static cell_box effect_box(const mesh_effect_data* effect, int32_t r)
{
    // Clamping the corners separately means the box holds at least one cell even for a centre off
    // the map: with centre_x -5 and r 2, both x0 and x1 become 0.
    return {clamp_column(int64_t{effect->centre_x} - r), clamp_row(int64_t{effect->centre_y} - r),
            clamp_column(int64_t{effect->centre_x} + r), clamp_row(int64_t{effect->centre_y} + r)};
}

static int32_t radius_in_cells(int32_t radius)
{
    // Rounds up to whole cells of 512 units, so a partly covered cell counts: 512 gives 1 and 513
    // gives 2.
    return (radius + 511) >> mesh_cell_shift;
}

int16_t new_mesh_effect(const mesh_effect_request* request)
{
    // The definition and the mesh are checked before a slot is taken, so a refused request leaves
    // nothing to release.
    const mesh_effect_definition* definition = get_mesh_effect_definition(request->definition);
    if (!definition || !get_mesh_cells())
        return -1;
    int16_t index = new_datum(&mesh_effect_array);
    if (index == -1)
        return -1;
    mesh_effect_data* effect = get_mesh_effect_for_writing(index);
    effect->definition = request->definition;
    // Adding half a cell before the shift picks the nearest vertex: x 255 gives 0 and x 300 gives
    // 1. The 64-bit sum cannot overflow near the int32 limit.
    effect->centre_x = clamp_wide_to_int16((int64_t{request->point.x} + 256) >> mesh_cell_shift);
    effect->centre_y = clamp_wide_to_int16((int64_t{request->point.y} + 256) >> mesh_cell_shift);
    // The height is sampled at a point pulled inside the map, because the request may lie beyond
    // its edge. For a map 4 cells wide, x is kept within 0 to 2047.
    const world_point2d inside = {
        int32_t(std::clamp<int64_t>(request->point.x, 0, int64_t{get_mesh_width()} * 512 - 1)),
        int32_t(std::clamp<int64_t>(request->point.y, 0,
                                    int64_t{get_mesh_height_in_cells()} * 512 - 1))};
    // Sampled once, before this wave moves anything, so the stored height does not ride up and
    // down with its own bump.
    effect->surface_height = get_mesh_height(&inside, mesh_height_surface);
    effect->ticks = 0;
    effect->ring_frame = effect->ring_tick = 0;
    if (definition->camera_shake != -1)
        shake_procedure(definition->camera_shake, -1, -1);
    if (definition->radius > 0) {
        // One cell wider than the box the steps change, and the same box that step_mesh_effect
        // hands to recalculate_mesh_lod when the wave ends. The two margins must stay equal.
        const cell_box box = effect_box(effect, radius_in_cells(definition->radius) + 1);
        force_mesh_lod_detail(box.x0, box.y0, box.x1, box.y1);
    }
    return index;
}

int32_t get_mesh_effect_front(const mesh_effect_data* effect, const mesh_effect_definition* definition)
{
    // With a start radius of 256 and a speed of 128, the front stands at 640 after 3 ticks. The
    // product is taken in 64 bits and clamped at the end.
    return clamp_wide_to_int32(int64_t{definition->start_radius} +
                               int64_t{definition->speed} * effect->ticks);
}

// The bump's height under a front of the given amplitude at distance d.
static int32_t bump_height(int64_t front, int64_t amplitude, int64_t d, int64_t sharpness)
{
    // An upside-down parabola centred on the front, cut off at 0; squaring the offset makes both
    // sides alike. With amplitude 100 and sharpness 256, a vertex 128 units from the front rises
    // 100 - 32 = 68, and one 227 units away gets 0. A larger sharpness narrows the bump.
    const int64_t offset = front - d;
    const int64_t bump = amplitude - ((((offset * offset) >> 9) * sharpness) >> 8);
    return bump > 0 ? clamp_wide_to_int32(bump) : 0;
}

// The amplitude fades linearly to 0 as the front reaches the radius.
static int64_t amplitude_at(int64_t front, int32_t amplitude, int32_t radius)
{
    // The share is a fraction of 65536. With amplitude 200, radius 1024 and front 256 it is 49152,
    // which gives 150. The radius must not be 0; step_mesh_effect turns such waves away first.
    const int64_t share = std::max<int64_t>(0, 65536 - front * 65536 / radius);
    return (amplitude * share) >> 16;
}

static bool vertex_touches_model(int32_t x, int32_t y)
{
    // A vertex is a corner of its own cell and of the neighbours at x - 1 and y - 1, so up to four
    // cells are looked at. On the map's first row or column the clamp simply repeats a cell.
    const int32_t xs[2] = {x, clamp_column(int64_t{x} - 1)};
    const int32_t ys[2] = {y, clamp_row(int64_t{y} - 1)};
    for (int32_t row : ys)
        for (int32_t column : xs)
            if (get_mesh_cell(column, row)->model_index != -1)
                return true;
    return false;
}

// Objects resting on the cell follow its new surface; flying units stay.
static void reseat_resting_objects(const mesh_cell* cell, bool has_media)
{
    for (int16_t index = cell->first_object; index != -1;) {
        object_data* object = get_object(index);
        // Without the object its next link is unknown, so the rest of the list cannot be followed.
        if (!object)
            break;
        // The link is read before the continues below; moved after them, a skipped object would be
        // visited forever.
        index = object->next_object;
        // Masking both flags and comparing with one passes just the objects that are at rest and
        // do have a shape.
        if ((object->flags & (object_flag_at_rest | object_flag_no_shape)) != object_flag_at_rest)
            continue;
        if (object->owner_kind == object_owner_unit) {
            const monster_data*       unit = get_monster(object->owner_index);
            const monster_definition* kind = unit ? get_monster_definition(unit->definition) : nullptr;
            if (kind && (kind->flags & monster_flag_flies))
                continue;
        }
        const world_point2d point = {object->position.x, object->position.y};
        // A floating object sits on the media where there is some; others go to the ground height,
        // even in a cell under media.
        const bool on_media = has_media && (object->flags & object_flag_floats);
        object->position.z = get_mesh_height(&point, on_media ? mesh_height_media : mesh_height_ground);
    }
}

static void move_vertex(int32_t x, int32_t y, int32_t change)
{
    mesh_cell*    cell = get_mesh_cell(x, y);
    // Under media the wave moves the media's surface and leaves the ground height as it was.
    const bool    has_media = get_cell_flags(cell) & cell_flags_under_media;
    int16_t*      height = has_media ? &cell->media_height : &cell->height;
    // A hill pushed past the int16 range stays a hill.
    *height = clamp_wide_to_int16(int64_t{*height} + change);
    reseat_resting_objects(cell, has_media);
}

// One tick of a wave; false when it has ended.
static bool step_mesh_effect(mesh_effect_data* effect, const mesh_effect_definition* definition)
{
    const int32_t radius = definition->radius;
    // Leaving here also protects amplitude_at from dividing by zero.
    if (radius <= 0)
        return false;
    const cell_box box = effect_box(effect, radius_in_cells(radius));
    const int64_t  front = get_mesh_effect_front(effect, definition);
    if (front > radius) {
        // The front has passed the radius, so detail is worked out again from the final heights
        // over the box that new_mesh_effect forced to full detail.
        const cell_box grown = effect_box(effect, radius_in_cells(radius) + 1);
        recalculate_mesh_lod(grown.x0, grown.y0, grown.x1, grown.y1);
        return false;
    }
    const int64_t amplitude = amplitude_at(front, definition->amplitude, radius);
    const bool    first = effect->ticks == 0;
    // The first tick has no earlier bump to take away. An amplitude of 0 makes the earlier bump 0
    // for a sharpness of 0 or more, so the whole first bump is added.
    const int64_t previous_front = first ? front : front - definition->speed;
    const int64_t previous_amplitude =
        first ? 0 : amplitude_at(previous_front, definition->amplitude, radius);
    for (int32_t y = box.y0; y <= box.y1; y++)
        for (int32_t x = box.x0; x <= box.x1; x++) {
            // Vertices at the corners of a model's cells keep their height, so the ground under a
            // model does not shift.
            if (vertex_touches_model(x, y))
                continue;
            const int64_t dx = int64_t{x - effect->centre_x} * 512;
            const int64_t dy = int64_t{y - effect->centre_y} * 512;
            // The distance is in world units, like the front: 3 cells across and 4 down give 1536
            // and 2048, and so 2560.
            const int64_t d = int64_t(isqrt_wide(uint64_t(dx * dx + dy * dy)));
            // A vertex whose bump was 40 on the last tick and is 68 now moves by 28. Once the
            // front has gone by, the differences turn negative and bring it down again.
            int32_t change = bump_height(front, amplitude, d, definition->sharpness) -
                             bump_height(previous_front, previous_amplitude, d, definition->sharpness);
            if (definition->flags & mesh_effect_lowers)
                change = -change;
            // Skipping unmoved vertices also spares the walk through the objects in their cells.
            if (change != 0)
                move_vertex(x, y, change);
        }
    // Counted after the heights are done, so the first step has its front at start_radius. Between
    // updates get_mesh_effect_front therefore gives the position the next step will use.
    effect->ticks++;
    return true;
}

static void animate_ring(mesh_effect_data* effect, const mesh_effect_definition* definition)
{
    if (definition->ring_sequence < 0)
        return;
    const sequence_data* sequence =
        get_sequence_data(definition->collection_index, definition->ring_sequence);
    // This also keeps the remainder below from dividing by zero.
    if (!sequence || sequence->frame_count <= 0)
        return;
    // With 3 ticks per frame and 4 frames, the frame changes on every third call and runs 0, 1, 2,
    // 3, 0. A value of 1 or less changes it on every call.
    if (++effect->ring_tick < sequence->ticks_per_frame)
        return;
    effect->ring_frame = int16_t((effect->ring_frame + 1) % sequence->frame_count);
    effect->ring_tick = 0;
}

void update_mesh_effects()
{
    if (mesh_effect_array.slots.highest_index < 0 || !get_mesh_cells())
        return;
    for (int16_t index = 0; index < maximum_mesh_effects; index++) {
        mesh_effect_data* effect = get_mesh_effect_for_writing(index);
        if (!effect)
            continue;
        const mesh_effect_definition* definition = get_mesh_effect_definition(effect->definition);
        if (!definition || !step_mesh_effect(effect, definition)) {
            // A wave whose definition is no longer ready is dropped as well as one that has ended.
            // Deleting during the loop does not upset it, because it walks fixed slot numbers.
            delete_datum(&mesh_effect_array, index);
            continue;
        }
        if (definition->flags & mesh_effect_ring_visible)
            animate_ring(effect, definition);
    }
}
