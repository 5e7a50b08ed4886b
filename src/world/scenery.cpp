#include "world/scenery.h"

#include <algorithm>

#include "base/data_arrays.h"
#include "base/world_math.h"
#include "game/flags.h"
#include "game/game_data.h"
#include "shapes/collection_references.h"
#include "shapes/collections.h"
#include "world/explosions.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/model_animations.h"
#include "world/model_effects.h"
#include "world/models.h"
#include "world/objects.h"
#include "world/projectile_groups.h"
#include "world/projectiles.h"

// Terrain bytes (a type in each triangle's nibble) of blocked and freed cells.
static constexpr uint8_t blocked_terrain = 0xEE;
static constexpr uint8_t freed_terrain = 0x66;
// Blocking scenery this many cells around freed cells blocks its own again.
static constexpr int32_t reblocking_margin = 3;
// Radii below this block every cell of their rectangle.
static constexpr int32_t smallest_corner_rule_radius = 256;
// Scenery seated on a model drops from this height.
static constexpr world_distance seating_height = 4096;

static const byte_swap_code scenery_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte, _4byte, _4byte, _4byte, // flags, collection reference, object, projectile
    _2byte, _2byte, 4,              // flag game type, goal bit, raw
    _4byte, _4byte,                 // hit and destroyed projectile groups
    _4byte, _4byte,                 // carried
    _2byte, _2byte,                 // intact and destroyed sequences
    _2byte, _2byte, _2byte, _2byte, // carried
    _2byte, 58,                     // permutation step, raw
    _2byte, _2byte, 4,              // run time: projectile groups
    _2byte, 2, _2byte, _2byte,      // run time: reference, object, projectile
    _end_bs_array};

const byte_swap_definition scenery_definition_byte_swap = {
    "scenery definition", sizeof(scenery_definition), scenery_definition_codes};

// Nothing named: such scenery is refused by its postprocess.
static constexpr scenery_definition default_scenery_definition = {
    .flags = 0,
    .collection_reference = NONE_TAG,
    .object_definition = NONE_TAG,
    .projectile = NONE_TAG,
    .flag_game_type = -1,
    .flag_goal_bit = 0,
    .raw0 = {},
    .hit_group = NONE_TAG,
    .destroyed_group = NONE_TAG,
    .carried0 = {},
    .intact_sequence = -1,
    .destroyed_sequence = -1,
    .carried1 = {},
    .permutation_step = 0,
    .raw1 = {},
    .hit_group_index = -1,
    .destroyed_group_index = -1,
    .run_time0 = {},
    .collection_reference_index = -1,
    .run_time1 = {},
    .object_definition_index = -1,
    .projectile_definition_index = -1};

definition_group scenery_definition_group = {.name = "scenery",
                                             .group_code = 'scen',
                                             .version = 2,
                                             .maximum_count = maximum_scenery_definitions_per_map,
                                             .definition_size = sizeof(scenery_definition),
                                             .postprocess = postprocess_scenery_definition,
                                             .default_definition = &default_scenery_definition,
                                             .byte_swap = &scenery_definition_byte_swap};

static data_array animated_scenery_array = {"anim. scenery", maximum_animated_scenery,
                                            sizeof(animated_scenery_data), 0, {}, nullptr,
                                            nullptr};

// ---- Definitions ----

static void clear_scenery_run_time_fields(scenery_definition* definition)
{
    definition->hit_group_index = definition->destroyed_group_index = -1;
    definition->collection_reference_index = definition->object_definition_index = -1;
    definition->projectile_definition_index = -1;
}

// A tag of -1 names nothing; false when a tag that is set does not resolve.
static bool resolve_when_set(tag tag_id, int16_t* index, int16_t (*resolve)(tag))
{
    *index = tag_id == NONE_TAG ? int16_t{-1} : resolve(tag_id);
    return tag_id == NONE_TAG || *index != -1;
}

static int16_t resolve_projectile_definition(tag tag_id)
{
    return resolve_definition_reference(&projectile_definition_group, tag_id);
}

bool postprocess_scenery_definition(definition_group*, int16_t, int32_t, void* record)
{
    auto* definition = static_cast<scenery_definition*>(record);
    clear_scenery_run_time_fields(definition);
    definition->object_definition_index =
        resolve_definition_reference(&object_definition_group, definition->object_definition);
    definition->collection_reference_index =
        load_collection_reference(definition->collection_reference);
    bool resolved = definition->object_definition_index != -1 &&
                    definition->collection_reference_index != -1;
    resolved = resolve_when_set(definition->projectile, &definition->projectile_definition_index,
                                resolve_projectile_definition) &&
               resolved;
    resolved = resolve_when_set(definition->hit_group, &definition->hit_group_index,
                                get_projectile_group_definition_index) &&
               resolved;
    resolved = resolve_when_set(definition->destroyed_group, &definition->destroyed_group_index,
                                get_projectile_group_definition_index) &&
               resolved;
    const collection_reference_definition* reference =
        get_collection_reference(definition->collection_reference_index);
    if (reference && reference->collection_index != -1)
        for (int16_t sequence : {definition->intact_sequence, definition->destroyed_sequence})
            resolved = sequence_index_valid(reference->collection_index, sequence) && resolved;
    return resolved;
}

void report_scenery_dependencies(const scenery_definition* definition,
                                 definition_dependency_report report)
{
    int16_t index = definition->object_definition_index;
    report('obje', definition->object_definition, &index, 0);
}

const scenery_definition* get_scenery_definition(int16_t index)
{
    if (index < 0 || index >= maximum_scenery_definitions_per_map ||
        !is_definition_ready(&scenery_definition_group, index))
        return nullptr;
    return static_cast<const scenery_definition*>(get_definition(&scenery_definition_group, index));
}

// The definition of an object owned by scenery, else null.
static const scenery_definition* get_scenery_of_object(const object_data* object)
{
    return object && object->owner_kind == object_owner_scenery
               ? get_scenery_definition(object->owner_index)
               : nullptr;
}

uint16_t get_scenery_object_flags(int16_t object_index)
{
    const scenery_definition* definition = get_scenery_of_object(get_object(object_index));
    return definition ? static_cast<uint16_t>(definition->flags) : uint16_t{0};
}

// ---- Hooks ----

void initialize_scenery()
{
    if (!animated_scenery_array.elements)
        allocate_data_array(&animated_scenery_array);
    register_definition_group(&scenery_definition_group);
}

void initialize_scenery_for_new_map()
{
    initialize_data_array(&animated_scenery_array);
    begin_definition_group(&scenery_definition_group);
}

void dispose_scenery()
{
    dispose_data_array(&animated_scenery_array);
    end_definition_group(&scenery_definition_group);
}

// ---- Blocking ----

static int16_t get_reference_collection(const scenery_definition* definition)
{
    const collection_reference_definition* reference =
        get_collection_reference(definition->collection_reference_index);
    return reference ? reference->collection_index : int16_t{-1};
}

// The intact sequence's radius at the largest scale the object may have.
static int32_t get_scenery_blocking_radius(const scenery_definition* definition)
{
    const int16_t collection = get_reference_collection(definition);
    const int16_t sequence = definition->intact_sequence;
    if (collection == -1 || sequence < 0 || sequence >= get_collection_sequence_count(collection))
        return 0;
    const object_definition* object = get_object_definition(definition->object_definition_index);
    const int64_t largest_scale = int64_t{object->scale} + object->scale_random;
    return static_cast<int32_t>((get_sequence_data(collection, sequence)->world_radius *
                                 largest_scale) >> 8);
}

// The cells a blocking radius looks at, clamped to the grid: [x0, x1] ×
// [y0, y1], empty when x0 > x1 or y0 > y1.
struct cell_rectangle
{
    int32_t x0, y0, x1, y1;
};

static cell_rectangle get_blocking_rectangle(const world_point2d* point, int32_t radius,
                                             int32_t margin)
{
    return {std::max(((point->x - radius) >> mesh_cell_shift) - margin, 0),
            std::max(((point->y - radius) >> mesh_cell_shift) - margin, 0),
            std::min(((point->x + radius) >> mesh_cell_shift) + margin, get_mesh_width() - 1),
            std::min(((point->y + radius) >> mesh_cell_shift) + margin,
                     get_mesh_height_in_cells() - 1)};
}

// Whether a cell of the rectangle is blocked: any of its corners closer
// than the radius, or every cell of it for small radii.
static bool does_blocking_cover_cell(const world_point2d* point, int32_t radius, int32_t x,
                                     int32_t y)
{
    if (radius < smallest_corner_rule_radius)
        return true;
    for (int32_t corner = 0; corner < 4; corner++) {
        const world_point2d at = {(x + (corner & 1)) * mesh_cell_world_size,
                                  (y + (corner >> 1)) * mesh_cell_world_size};
        if (distance2d(&at, point) < radius)
            return true;
    }
    return false;
}

static bool is_cell_in_grid(int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && x < get_mesh_width() && y < get_mesh_height_in_cells();
}

// Blocking marks a cell with ground impassable in both triangles. Freeing
// gives back only what blocking made: a cell still marked so and holding no
// model (whose own impassable cells stay as they are).
static void change_blocked_cell(int32_t x, int32_t y, bool blocking)
{
    mesh_cell* cell = get_mesh_cell(x, y);
    if (get_cell_flags(cell) & cell_flag_no_ground)
        return;
    const uint8_t terrain = static_cast<uint8_t>(cell->flags_and_types & 0xFF);
    if (!blocking && (cell->model_index != -1 || terrain != blocked_terrain))
        return;
    cell->flags_and_types = static_cast<uint16_t>((cell->flags_and_types & 0xFF00) |
                                                  (blocking ? blocked_terrain : freed_terrain));
}

static void change_blocked_cells(const world_point2d* point, int32_t radius, bool blocking)
{
    if (!get_mesh_cells())
        return;
    const cell_rectangle cells = get_blocking_rectangle(point, radius, 0);
    for (int32_t y = cells.y0; y <= cells.y1; y++)
        for (int32_t x = cells.x0; x <= cells.x1; x++)
            if (does_blocking_cover_cell(point, radius, x, y))
                change_blocked_cell(x, y, blocking);
    const int32_t x = point->x >> mesh_cell_shift, y = point->y >> mesh_cell_shift;
    if (radius < smallest_corner_rule_radius && is_cell_in_grid(x, y))
        change_blocked_cell(x, y, blocking);
}

// Frees what a blocking scenery object at point blocked; blocking scenery
// within reach then blocks its own cells again, in the cells' order.
static void unblock_scenery_cells(const world_point2d* point, int32_t radius)
{
    if (!get_mesh_cells())
        return;
    change_blocked_cells(point, radius, false);
    const int32_t        reach = std::max(radius, 0);
    const cell_rectangle cells = get_blocking_rectangle(point, reach, reblocking_margin);
    for (int32_t y = cells.y0; y <= cells.y1; y++)
        for (int32_t x = cells.x0; x <= cells.x1; x++)
            for (int16_t index = get_mesh_cell(x, y)->first_object; index != -1;) {
                const object_data* object = get_object(index);
                if (!object)
                    break;
                const scenery_definition* definition = get_scenery_of_object(object);
                if (definition && (definition->flags & scenery_flag_blocks_cells)) {
                    const world_point2d at = {object->position.x, object->position.y};
                    change_blocked_cells(&at, get_scenery_blocking_radius(definition), true);
                }
                index = object->next_object;
            }
}

// ---- Animated scenery ----

static animated_scenery_data* get_animated_entry(int16_t entry)
{
    if (entry < 0 || entry >= maximum_animated_scenery ||
        animated_scenery_array.slots.highest_index < 0)
        return nullptr;
    return static_cast<animated_scenery_data*>(get_datum_if_used(&animated_scenery_array, entry));
}

const animated_scenery_data* get_animated_scenery(int16_t entry)
{
    return get_animated_entry(entry);
}

static void add_animated_scenery(int16_t object_index)
{
    object_data* object = get_object(object_index);
    if (!object)
        return;
    const int16_t entry_index = new_datum(&animated_scenery_array);
    object->animated_scenery = static_cast<int8_t>(entry_index);
    animated_scenery_data* entry = get_animated_entry(entry_index);
    if (!entry)
        return;
    if (object->flags & object_flag_plays_backwards)
        entry->flags |= animated_scenery_plays_backwards;
    entry->object_index = object_index;
    entry->collection = object->collection;
    entry->sequence = object->sequence;
    entry->frame = object->frame;
    entry->tick = object->tick;
    entry->ticks_per_frame = object->ticks_per_frame;
}

// Rubble and removed scenery no longer sway.
static void remove_animated_scenery(object_data* object)
{
    if (get_animated_entry(object->animated_scenery))
        delete_datum(&animated_scenery_array, object->animated_scenery);
    object->animated_scenery = -1;
}

// The frames of the entry's sequence; 0 for a sequence that is not there.
static int16_t count_entry_frames(const animated_scenery_data* entry)
{
    if (entry->collection == 0xFF || entry->sequence >= get_collection_sequence_count(entry->collection))
        return 0;
    return get_sequence_data(entry->collection, entry->sequence)->frame_count;
}

static void step_animated_scenery(animated_scenery_data* entry)
{
    entry->age = static_cast<int16_t>(entry->age + 1);
    if (entry->ticks_per_frame == 0)
        return;
    if (entry->tick < entry->ticks_per_frame) {
        entry->tick++;
        return;
    }
    // A sequence without frames has no frame to wrap to: it never steps.
    const int16_t frames = count_entry_frames(entry);
    if (frames <= 0)
        return;
    const int16_t last = static_cast<int16_t>(frames - 1);
    int32_t       frame = entry->frame;
    if (entry->flags & animated_scenery_plays_backwards)
        frame = frame == 0 ? last : frame - 1;
    else if (frame >= last)
        frame = std::clamp<int32_t>(
            get_sequence_data(entry->collection, entry->sequence)->loop_frame, 0, last);
    else
        frame++;
    entry->frame = static_cast<uint8_t>(std::min<int32_t>(frame, last));
    entry->tick = 0;
}

void update_animated_scenery()
{
    for (int16_t index = 0; index < maximum_animated_scenery; index++)
        if (animated_scenery_data* entry = get_animated_entry(index))
            step_animated_scenery(entry);
}

bool get_animated_scenery_frame(int16_t entry_index, int16_t* sequence, int16_t* frame)
{
    const animated_scenery_data* entry = get_animated_entry(entry_index);
    if (!entry)
        return false;
    *sequence = entry->sequence;
    *frame = entry->frame;
    return true;
}

// ---- Placement ----

void resolve_scenery_marker(marker_palette_entry* entry)
{
    entry->definition_index = entry->definition == NONE_TAG
                                  ? -1
                                  : resolve_definition_index(&scenery_definition_group,
                                                             entry->definition);
}

// The object of a marker: the draws in the order permutation, scale (only
// with a random extra scale), facing and elevation (only with random
// facing), then the vitality's and the shape's.
static int16_t new_scenery_object(int16_t definition_index, const scenery_definition* definition,
                                  const marker_data* marker)
{
    const object_definition*               object_type =
        get_object_definition(definition->object_definition_index);
    const collection_reference_definition* reference =
        get_collection_reference(definition->collection_reference_index);
    object_placement placement = {};
    placement.flags = placement_at_rest;
    placement.definition_index = definition->object_definition_index;
    const bool item = definition->projectile_definition_index != -1;
    placement.owner_kind = item ? object_owner_item : object_owner_scenery;
    placement.owner_index = item ? definition->projectile_definition_index : definition_index;
    const int16_t tables = std::clamp<int16_t>(reference->permutation_count, 1,
                                               maximum_collection_permutations);
    placement.permutation = static_cast<uint8_t>(reference->shading_tables[global_random() % tables]);
    int32_t scale = object_type->scale;
    if (object_type->scale_random > 0)
        scale += (int32_t{global_random()} * object_type->scale_random) >> 16;
    placement.scale = static_cast<int16_t>(scale);
    placement.position = marker->position;
    placement.velocity = {marker->velocity[0], marker->velocity[1], marker->velocity[2]};
    placement.facing = marker->facing;
    placement.elevation = marker->elevation;
    if (definition->flags & scenery_flag_random_facing) {
        placement.facing = global_random();
        placement.elevation = global_random();
    }
    placement.collection = reference->collection_index;
    const int16_t index = create_object(&placement);
    if (index == -1)
        return -1;
    set_object_shape(index, definition->intact_sequence, 256, 0, 0,
                     shape_random_frame | shape_random_tick | shape_random_transfer_phase |
                         shape_random_view);
    object_data* object = get_object(index);
    if (definition->flags & scenery_flag_solid)
        object->flags |= object_flag_solid;
    if (definition->flags & scenery_flag_object_flag_4000000)
        object->flags |= 0x04000000;
    object->flags |= object_flag_came_to_rest;
    return index;
}

// Whether the marker's scenery belongs in this game: its difficulty and, in
// network games, the game type.
static bool is_scenery_marker_wanted(const marker_data* marker, const marker_palette_entry* entry)
{
    if (current_game_data && current_game_data->difficulty < marker->minimum_difficulty)
        return false;
    return is_marker_palette_entry_in_game_type(entry);
}

// A flag scenery exists only in its game type and when the flags take it.
static bool is_flag_scenery_accepted(marker_data* marker, const scenery_definition* definition)
{
    if (!(definition->flags & scenery_flag_game_type_flag))
        return true;
    return current_game_data && current_game_data->game_type == definition->flag_game_type &&
           register_flag(marker, definition->flag_goal_bit);
}

int16_t place_scenery(marker_data* marker)
{
    marker_palette_entry* entry = get_marker_palette_entry(marker->type, marker->palette_index);
    marker->created_index = marker->created_identifier = -1;
    const scenery_definition* definition =
        entry ? get_scenery_definition(entry->definition_index) : nullptr;
    if (!definition || !is_scenery_marker_wanted(marker, entry))
        return -1;
    const int16_t index = new_scenery_object(entry->definition_index, definition, marker);
    if (index == -1)
        return -1;
    marker->created_index = index;
    marker->created_identifier = get_object(index)->identifier;
    entry->count++;
    const world_point2d point = {marker->position.x, marker->position.y};
    const int32_t       radius = get_scenery_blocking_radius(definition);
    if (definition->flags & scenery_flag_blocks_cells)
        change_blocked_cells(&point, radius, true);
    if (!is_flag_scenery_accepted(marker, definition)) {
        // The refused scenery leaves neither cells nor a marker pointing at
        // its freed slot behind.
        delete_object(index);
        if (definition->flags & scenery_flag_blocks_cells)
            unblock_scenery_cells(&point, radius);
        marker->created_index = marker->created_identifier = -1;
        return -1;
    }
    if (definition->flags & scenery_flag_animated)
        add_animated_scenery(index);
    return index;
}

// ---- Damage ----

// The model on the object's cell, or null.
static model_data* get_model_under_object(const object_data* object, int16_t* model_index)
{
    *model_index = object ? get_cell_model(object->position.x >> mesh_cell_shift,
                                           object->position.y >> mesh_cell_shift)
                          : int16_t{-1};
    return get_model(*model_index);
}

// Sets the animation of the model under the object to its last frame
// (destroyed) or to the frame its vitality gives, and seats the object on
// the model the new frame shows.
static void drive_model_animation(int16_t object_index, bool destroyed)
{
    object_data* object = get_object(object_index);
    int16_t      model_index;
    model_data*  model = object ? get_model_under_object(object, &model_index) : nullptr;
    model_animation_data* animation = model ? get_model_animation(model->animation_index) : nullptr;
    const model_animation_definition* definition =
        animation ? get_model_animation_definition(animation->definition_index) : nullptr;
    if (!definition)
        return;
    const int16_t animation_index = model->animation_index;
    const int32_t last = definition->frame_count - 1;
    int32_t       frame = last;
    // Data and damage flag 0x80 may leave no maximum; a vitality above it
    // gives no frame below 0.
    if (!destroyed && object->maximum_vitality > 0)
        frame = std::clamp(
            (last * (255 - int32_t{object->vitality} * 256 / object->maximum_vitality)) >> 8, 0,
            last);
    if (frame == animation->frame)
        return;
    set_model_animation_frame(animation_index, static_cast<int16_t>(frame));
    const world_point2d at = {object->position.x, object->position.y};
    const world_point3d start = {at.x, at.y, seating_height};
    world_point3d       end = {at.x, at.y, get_mesh_height(&at, mesh_height_surface)};
    vector3d            normal;
    if (get_model(animation->model_index))
        test_segment_against_model(animation->model_index, &start, &end, &normal, 0);
    object->position.z = end.z;
}

static void start_model_animation_under_object(int16_t object_index)
{
    int16_t model_index;
    if (const model_data* model = get_model_under_object(get_object(object_index), &model_index))
        start_model_animation(model->animation_index);
}

// The model under destroyed scenery takes the permutation step at once
// through a zero-length effect, unless an effect already runs on it.
static void step_model_permutation_under_object(const object_data* object, int16_t step)
{
    int16_t                 model_index;
    const model_data*       model = get_model_under_object(object, &model_index);
    const model_definition* definition = model ? get_model_definition(model->definition_index)
                                               : nullptr;
    if (!definition)
        return;
    model_effect_request request = {};
    request.flags = model_effect_retarget;
    request.start_permutation = static_cast<int16_t>(
        std::clamp(int32_t{model->permutation} + step, 0, definition->permutation_count - 1));
    request.target_permutation = -1;
    // Key 0 would hand every surface of material 0 of the geometry, in every
    // model of it, the end value 0.
    request.surface_key = -1;
    new_model_effect(model_index, -1, &request);
}

static int16_t add_velocity_component(int16_t velocity, int16_t push)
{
    return static_cast<int16_t>(std::clamp(int32_t{velocity} + push, -0x7FFF, 0x7FFF));
}

// The push, the model's permutation step, and rubble; true when the scenery
// is to be removed.
static bool destroy_scenery_object(int16_t object_index, const scenery_definition* definition,
                                   const damage_request* request)
{
    object_data*  object = get_object(object_index);
    world_point3d centre;
    get_object_position(object_position_centre, object_index, &centre);
    vector3d push;
    scaled_direction3d(&push, &centre, &request->point, request->impulse);
    object->velocity = {add_velocity_component(object->velocity.i, push.i),
                        add_velocity_component(object->velocity.j, push.j),
                        add_velocity_component(object->velocity.k, push.k)};
    if (definition->flags & scenery_flag_steps_model_permutation)
        step_model_permutation_under_object(object, definition->permutation_step);
    remove_animated_scenery(object);
    if (definition->destroyed_sequence == -1)
        return true;
    set_object_shape(object_index, definition->destroyed_sequence, 256, 0, 0,
                     shape_random_frame | shape_random_tick | shape_random_transfer_phase |
                         shape_random_view);
    object->owner_kind = object_owner_none;
    object->flags &= ~object_flag_solid;
    return false;
}

void damage_scenery(const damage_definition* damage, damage_request* request,
                    int16_t object_index)
{
    const object_data*        object = get_object(object_index);
    const scenery_definition* definition = get_scenery_of_object(object);
    if (!definition)
        return;
    const int16_t identifier = object->identifier;
    uint8_t       report = 0;
    const bool    destroyed =
        apply_object_damage(object_index, damage, request->damage, 0, &report, nullptr);
    int16_t effect = -1;
    bool    removing = false;
    if (destroyed) {
        if (definition->flags & scenery_flag_drives_model_animation)
            drive_model_animation(object_index, true);
        if (definition->flags & scenery_flag_starts_model_animation)
            start_model_animation_under_object(object_index);
        removing = destroy_scenery_object(object_index, definition, request);
        effect = definition->destroyed_group_index;
    } else if (!(report & damage_report_nothing_applied)) {
        if (definition->flags & scenery_flag_drives_model_animation)
            drive_model_animation(object_index, false);
        effect = definition->hit_group_index;
    }
    if (effect != -1) {
        request->replacement_group = effect;
        request->flags |= damage_request_replaced_group;
        projectile_group_detonation detonation = {};
        detonation.group = effect;
        detonation.source_object = detonation.place_object = object_index;
        detonation.owner = -1;
        detonation.point = request->point;
        detonation.force = request->impulse;
        detonate_projectile_group(&detonation);
    }
    // The group may have set off anything, this object's end included.
    const object_data* remaining = get_object_with_identifier(object_index, identifier);
    if (!removing || !remaining)
        return;
    const world_point2d point = {remaining->position.x, remaining->position.y};
    delete_object(object_index);
    if (definition->flags & scenery_flag_blocks_cells)
        unblock_scenery_cells(&point, get_scenery_blocking_radius(definition));
}
