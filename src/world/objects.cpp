/*
 * Keeps a map's objects in one fixed array of slots and threads each free-standing one into a
 * linked list of the mesh cell under it. The list is found again from the object's position, so a
 * position may change cells only between remove_object_from_cell and add_object_to_cell. An
 * attached object is in no list; it is reached through its holder, which carries it along in the
 * physics step. A new object gets its extents from set_object_shape, and animate_object and
 * update_object_physics then advance it a tick at a time and report what happened as bits. Damage
 * is weighed here too, but acting on its report or on a destroyed object is left to the caller.
 */
#include "world/objects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/data_arrays.h"
#include "base/world_math.h"
#include "base/geometry.h"
#include "render/auto_camera.h"
#include "shapes/collections.h"
#include "shapes/media_coverage.h"
#include "sound/sound_manager.h"
#include "units/monster_visibility.h"
#include "units/monsters.h"
#include "world/artifacts.h"
#include "world/explosions.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/models.h"
#include "world/projectiles.h"

// The 25 two-byte fields are the eight from the flags to the random scale, the sixteen damage
// multipliers and the threshold; with the 14 raw bytes they cover 64 bytes.
static const byte_swap_code object_definition_codes[] = {
    _begin_bs_array, 1,
    _begin_bs_array, 25, _2byte, _end_bs_array, // every field to the threshold
    14,                                         // raw
    _end_bs_array};

const byte_swap_definition object_definition_byte_swap = {
    "object definition", sizeof(object_definition), object_definition_codes};

// Stands in for a definition that is absent or not ready. 256 is 1 in its fractions, so a
// multiplier of 256 leaves damage unchanged, while an elasticity of 128 halves the speed at a
// bounce. A terminal velocity of 0 means that falling has no limit.
static constexpr object_definition default_object_definition = {
    .flags = 0,
    .gravity = -2,
    .elasticity = 128,
    .terminal_velocity = 0,
    .vitality = 256,
    .vitality_random = 0,
    .scale = 256,
    .scale_random = 0,
    .damage_multipliers = {256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256,
                           256, 256},
    .damage_threshold = 0,
    .raw = {},
};

definition_group object_definition_group = {.name = "object",
                                            .group_code = 'obje',
                                            .version = 1,
                                            .maximum_count = 64,
                                            .definition_size = sizeof(object_definition),
                                            .default_definition = &default_object_definition,
                                            .byte_swap = &object_definition_byte_swap};

static data_array object_array = {"object", maximum_objects, sizeof(object_data), 0, {}, nullptr,
                                  nullptr};

// Objects stay this far from every edge, so heights are never asked for the
// last row or column.
static constexpr world_distance object_edge_margin = 992;
// The length of a full vertical normal. bounce measures slopes on this scale: 2048 is an eighth of
// it and 0x3000 three quarters.
static constexpr int16_t        unit_normal = 16384;

// Gives a usable definition for every index, so callers read the result without a null test.
const object_definition* get_object_definition(int16_t index)
{
    if (index != -1 && is_definition_ready(&object_definition_group, index))
        return static_cast<const object_definition*>(
            get_definition(&object_definition_group, index));
    return &default_object_definition;
}

void initialize_objects()
{
    // A second start-up call keeps the array it already has instead of allocating another.
    if (!object_array.elements)
        allocate_data_array(&object_array);
    register_definition_group(&object_definition_group);
}

void initialize_objects_for_new_map()
{
    initialize_data_array(&object_array);
    begin_definition_group(&object_definition_group);
}

void dispose_objects()
{
    dispose_data_array(&object_array);
    end_definition_group(&object_definition_group);
}

// An index of -1 is a legal argument and gives null, which lets callers pass attached_object and
// list links straight in.
object_data* get_object(int16_t index)
{
    if (index < 0 || index >= maximum_objects || object_array.slots.highest_index < 0)
        return nullptr;
    return static_cast<object_data*>(get_datum_if_used(&object_array, index));
}

// A slot can be reused after its object is deleted, so a remembered index is only good together
// with the identifier it had.
object_data* get_object_with_identifier(int16_t index, int16_t identifier)
{
    object_data* object = get_object(index);
    return object && object->identifier == identifier ? object : nullptr;
}

static mesh_cell* get_cell_of(world_distance x, world_distance y)
{
    // The shift rounds downwards, so a coordinate of -1 gives cell -1 and is refused, where a
    // division would have given cell 0.
    int32_t cell_x = x >> mesh_cell_shift, cell_y = y >> mesh_cell_shift;
    if (!get_mesh_cells() || cell_x < 0 || cell_y < 0 || cell_x >= get_mesh_width() ||
        cell_y >= get_mesh_height_in_cells())
        return nullptr;
    return get_mesh_cell(cell_x, cell_y);
}

static world_distance map_world_width()
{
    return int32_t{get_mesh_width()} * mesh_cell_world_size;
}

static world_distance map_world_height()
{
    return int32_t{get_mesh_height_in_cells()} * mesh_cell_world_size;
}

bool object_cell_visible(const world_point3d* point)
{
    return cell_is_visible(point->x >> mesh_cell_shift, point->y >> mesh_cell_shift);
}

// The media coverage test of a point on a cell with a media bit.
static bool point_lies_under_media(const mesh_cell* cell, const world_point2d* point)
{
    // Coverage is asked in steps of 64 units, so 700 becomes 10. The cell's flag comes first and
    // spares the finer lookup on dry cells.
    return (get_cell_flags(cell) & cell_flags_under_media) &&
           point_under_media(point->x >> 6, point->y >> 6);
}

// Pushes the object at the head of its cell's list. It must not be in a list already: its
// next_object is overwritten, which would cut off whatever followed it there.
void add_object_to_cell(int16_t index)
{
    object_data* object = get_object(index);
    mesh_cell*   cell = object ? get_cell_of(object->position.x, object->position.y) : nullptr;
    if (!cell)
        return;
    object->next_object = cell->first_object;
    cell->first_object = index;
}

// Must run while the position is still the one the object was linked with, or the wrong list is
// searched and the old one keeps the index.
void remove_object_from_cell(int16_t index)
{
    object_data* object = get_object(index);
    mesh_cell*   cell = object ? get_cell_of(object->position.x, object->position.y) : nullptr;
    if (!cell)
        return;
    // The walk holds the address of the link and not the object, so unlinking the head and
    // unlinking a later entry are the same assignment.
    for (int16_t* link = &cell->first_object; *link != -1;) {
        if (*link == index) {
            *link = object->next_object;
            break;
        }
        object_data* linked = get_object(*link);
        if (!linked)
            break;
        link = &linked->next_object;
    }
    object->next_object = -1;
}

// Every head is cleared before anything is linked, since old links can't be trusted to match the
// slots. Objects go in by rising index, each at the head, so a list ends up with its highest index
// first. Attached objects stay out.
void rebuild_cell_object_lists()
{
    mesh_cell* cells = get_mesh_cells();
    if (!cells)
        return;
    int32_t count = int32_t{get_mesh_width()} * get_mesh_height_in_cells();
    for (int32_t n = 0; n < count; n++)
        cells[n].first_object = -1;
    for (int16_t index = 0; index < maximum_objects; index++) {
        object_data* object = get_object(index);
        if (object && !(object->flags & object_flag_attached))
            add_object_to_cell(index);
    }
}

// Returns -1 with nothing changed when the array is full. Otherwise the slot is filled, its state
// in the media worked out, and only then is it linked, as the link depends on the final position.
int16_t create_object(object_placement* placement)
{
    int16_t index = new_datum(&object_array);
    if (index == -1)
        return -1;
    world_point3d* p = &placement->position;
    // The clamped position is written back into the caller's placement, so the caller sees where
    // the object really went. The last valid coordinate is the map's size less 1.
    if (p->x < 0 || p->x >= map_world_width() || p->y < 0 || p->y >= map_world_height()) {
        p->x = std::clamp(p->x, 0, map_world_width() - 1);
        p->y = std::clamp(p->y, 0, map_world_height() - 1);
    }
    auto* object = static_cast<object_data*>(get_datum_address(&object_array, index));
    object->identifier = static_cast<int16_t>(-int32_t{object->identifier});
    // Narrowing loses nothing here: the group holds at most 64 definitions, and -1 stays -1.
    object->definition_index = static_cast<int8_t>(placement->definition_index);
    object->camera_priority = placement->camera_priority;
    object->owner_kind = placement->owner_kind;
    object->owner_index = placement->owner_index;
    object->scale = placement->scale;
    object->geometry = -1;
    object->position = *p;
    object->velocity = placement->velocity;
    object->facing = placement->facing;
    object->elevation = placement->elevation;
    object->attached_object = -1;
    object->charges = -1;
    object->pass_through_object = -1;
    object->animated_scenery = -1;
    object->next_object = -1;
    // A collection of -1 is stored as 0xFF, the value get_object_sequence takes for no collection.
    object->collection = static_cast<uint8_t>(placement->collection);
    // Stands for no sequence yet, so the first set_object_shape sees a change and starts the
    // animation from its options.
    object->sequence = 0xFF;
    object->color_byte = static_cast<uint8_t>(placement->permutation * 8);

    const object_definition* definition = get_object_definition(placement->definition_index);
    if (placement->flags & placement_at_rest)
        object->flags |= object_flag_at_rest;
    const world_point2d point = {p->x, p->y};
    // The height above the surface at creation becomes the height to keep: placed at 300 over a
    // surface at 100, the object is steered back to 200 above whatever it passes over.
    if (definition->flags & object_definition_hovers)
        object->hover_height =
            static_cast<int16_t>(p->z - get_mesh_height(&point, mesh_height_surface));
    const mesh_cell* cell = get_cell_of(p->x, p->y);
    if (cell && p->z < cell->media_height && point_lies_under_media(cell, &point)) {
        object->flags |= object_flag_in_media;
        if (p->z + object->top < cell->media_height)
            object->flags |= object_flag_submerged;
    }
    if (placement->collection == -1)
        object->flags |= object_flag_no_shape;
    add_object_to_cell(index);
    if (object->camera_priority)
        add_auto_camera_target(index);
    int32_t vitality = definition->vitality;
    // Adds a share of the spread: a spread of 40 and a draw of 32768 add 20. Without a spread
    // nothing is drawn, so such definitions don't advance the shared random sequence.
    if (definition->vitality_random > 0)
        vitality += (int32_t{definition->vitality_random} * global_random()) >> 16;
    object->vitality = static_cast<int16_t>(vitality);
    object->maximum_vitality = object->vitality;
    return index;
}

void set_object_identifier(int16_t index, int16_t identifier)
{
    if (get_object(index))
        set_datum_identifier(&object_array, index, static_cast<datum_identifier>(identifier));
}

// An attached object leaves its holder.
static void detach_from_holder(int16_t index)
{
    // An attached object doesn't know its holder, so all slots are searched. Its own attached flag
    // is left set; the caller clears it or deletes the object.
    for (int16_t holder = 0; holder < maximum_objects; holder++) {
        object_data* candidate = get_object(holder);
        if (candidate && candidate->attached_object == index)
            candidate->attached_object = -1;
    }
}

// Deletes the object and what it carries. Deleting an index that is not in use does nothing.
void delete_object(int16_t index)
{
    object_data* object = get_object(index);
    if (!object)
        return;
    // The flag decides which link leads here: an attached object is named by its holder, any other
    // by a cell list. The wrong choice would leave a link to a freed slot.
    if (object->flags & object_flag_attached)
        detach_from_holder(index);
    else
        remove_object_from_cell(index);
    detach_sounds_from_object(index);
    int16_t attached = object->attached_object;
    // The link is cut before the carried object goes, so nothing called below finds this object
    // still holding it.
    object->attached_object = -1;
    if (const object_data* copy = get_object(attached)) {
        // A fading copy goes with its carrier, which would otherwise keep
        // the freed index and later fade whatever object takes the slot.
        const projectile_data* carrier = copy->owner_kind == object_owner_fading
                                             ? get_projectile(copy->owner_index)
                                             : nullptr;
        // Only a projectile that still names this copy counts as its carrier. If the index has
        // passed to another projectile, just the copy is deleted.
        if (carrier && carrier->object_index == attached) {
            free_projectile(copy->owner_index);
        } else {
            // The carried object is in no cell list, so its sounds and its slot are all there is
            // to release.
            detach_sounds_from_object(attached);
            delete_datum(&object_array, attached);
        }
    }
    delete_datum(&object_array, index);
}

// The holder must not be carrying anything yet, since its single link is overwritten. The object's
// position stays as it was until the holder's next completed physics step copies its own over it.
void attach_object(int16_t holder_index, int16_t index)
{
    object_data* holder = get_object(holder_index);
    object_data* object = get_object(index);
    if (!holder || !object)
        return;
    remove_object_from_cell(index);
    holder->attached_object = index;
    object->flags |= object_flag_attached;
}

// Moves the object in slot b into slot a and frees b, so that whoever refers to a by index and
// identifier now finds b's contents there.
void replace_object(int16_t a, int16_t b)
{
    object_data* target = get_object(a);
    object_data* source = get_object(b);
    if (!target || !source || a == b)
        return;
    // Copied out first, because deleting b gives up its slot.
    object_data saved = *source;
    delete_object(b);
    if (!get_object(a))
        return; // a was b's attached object
    // Slot a is unlinked while it still has its old position and flags; after the copy below, the
    // old cell could no longer be found.
    if (target->flags & object_flag_attached)
        detach_from_holder(a);
    else
        remove_object_from_cell(a);
    // The identifier and the charges belong to the item taken over: a dying
    // holder's dropped staff keeps what is left of it.
    int16_t identifier = target->identifier;
    int16_t charges = target->charges;
    *target = saved;
    target->identifier = identifier;
    target->charges = charges;
    // Whatever b carried was deleted along with it, so the copied index would name a freed slot.
    target->attached_object = -1;
    target->flags &= ~object_flag_attached;
    // Links slot a at b's position and replaces the copied next_object, which belonged to b's
    // place in its list.
    add_object_to_cell(a);
}

// Copies the whole record, identifier included, into a new slot. Returns -1 when the object is not
// in use or the array is full.
int16_t duplicate_object(int16_t index)
{
    object_data* object = get_object(index);
    if (!object)
        return -1;
    int16_t copy_index = new_datum(&object_array);
    if (copy_index == -1)
        return -1;
    auto* copy = static_cast<object_data*>(get_datum_address(&object_array, copy_index));
    *copy = *object;
    copy->attached_object = -1;
    copy->charges = -1; // the charges stay with the item copied
    copy->flags &= ~(object_flag_bars_drawn | object_flag_selection_drawn | object_flag_faint_bars);
    // An attached original is in no list, so its free copy is linked by position. Otherwise the
    // copy stands in the same cell and is slipped in right behind the original, leaving the list's
    // head alone.
    if (object->flags & object_flag_attached) {
        copy->flags &= ~object_flag_attached;
        add_object_to_cell(copy_index);
    } else {
        copy->next_object = object->next_object;
        object->next_object = copy_index;
    }
    return copy_index;
}

// The sequence of the object's collection, or null.
static const sequence_data* get_object_sequence(const object_data* object, int16_t sequence)
{
    // Null is an ordinary answer: no collection, or a sequence number beyond the collection's
    // count. Callers must test for it.
    if (object->collection == 0xFF || sequence < 0 ||
        sequence >= get_collection_sequence_count(object->collection))
        return nullptr;
    return get_sequence_data(object->collection, sequence);
}

// random(n) as n × r >> 16 drawn only when n > 0; a remainder over n only
// when n > 0 (a sequence with no views or frames draws nothing).
static int32_t random_below(int32_t n)
{
    return n > 0 ? global_random() % n : 0;
}

// The animation restarts only when the sequence changes or a restart is asked for, so repeating a
// call with the same sequence doesn't hold it on its first frame. The extents are worked out again
// every time and so follow a changed scale. An unknown sequence changes nothing; -1 only hides the
// object.
void set_object_shape(int16_t index, int16_t sequence_index, int16_t tick_scale,
                      int16_t transfer_mode, int16_t transfer_period, uint16_t options)
{
    object_data* object = get_object(index);
    if (!object)
        return;
    if (sequence_index == -1) {
        object->flags |= object_flag_no_shape;
        return;
    }
    const sequence_data* sequence = get_object_sequence(object, sequence_index);
    if (!sequence)
        return;
    if (sequence_index != object->sequence || (options & shape_always_restart)) {
        object->sequence = static_cast<uint8_t>(sequence_index);
        object->view = static_cast<uint8_t>(
            (options & shape_random_view) ? random_below(sequence->view_count) : 0);
        // A tick scale of 256 is normal speed: 128 turns 4 ticks per frame into 2. A result of 0
        // becomes 1, because animate_object doesn't advance frames at 0 ticks.
        int32_t ticks = (int32_t{tick_scale} * sequence->ticks_per_frame) >> 8;
        object->ticks_per_frame = static_cast<uint8_t>(ticks < 1 ? 1 : ticks);
        if (options & shape_loop_frame)
            object->frame = static_cast<uint8_t>(sequence->loop_frame);
        else if (options & shape_random_frame)
            object->frame = static_cast<uint8_t>(random_below(sequence->frame_count));
        else
            object->frame = 0;
        // Drawn from the sequence's unscaled ticks, so it can reach past the scaled count;
        // animate_object then counts from 0.
        object->tick = static_cast<uint8_t>(
            (options & shape_random_tick) ? random_below(sequence->ticks_per_frame) : 0);
        // Events still pending from the sequence before must not be taken for events of the new
        // one.
        object->flags &= ~object_events;
    }
    // The scale is in 256ths: a radius of 100 at scale 192 becomes 75. Collisions and the media
    // tests use these scaled extents.
    object->radius = static_cast<int16_t>((int32_t{sequence->world_radius} * object->scale) >> 8);
    object->bottom = static_cast<int16_t>((int32_t{sequence->world_bottom} * object->scale) >> 8);
    object->top = static_cast<int16_t>((int32_t{sequence->world_top} * object->scale) >> 8);
    int32_t mode = transfer_mode, period = transfer_period;
    // Mode 0 asks for the sequence's own transfer mode, with its period scaled like the frames and
    // kept at 1 or more.
    if (transfer_mode == 0) {
        mode = sequence->transfer_mode;
        period = (int32_t{tick_scale} * sequence->transfer_period) >> 8;
        period = period < 1 ? 1 : period;
    }
    // Modes 5 to 7 are not interrupted by a new shape; animate_object takes them to their end.
    if (object->transfer_mode < 5 || object->transfer_mode > 7) {
        object->transfer_mode = static_cast<uint8_t>(mode);
        object->transfer_period = static_cast<uint8_t>(period);
        object->transfer_phase = static_cast<uint8_t>(
            (options & shape_random_transfer_phase) ? random_below(object->transfer_period) : 0);
    }
    // Bit 0 of keep_hidden outlasts a change of shape: the new sequence is set up, but the object
    // doesn't reappear.
    if (!(object->keep_hidden & 1))
        object->flags &= ~object_flag_no_shape;
}

void play_object_sound(int16_t index, int16_t sound_index)
{
    const object_data* object = get_object(index);
    if (object && sound_index != -1)
        play_sound(sound_index, index, &object->position, 256);
}

// A sequence sound, asked only where the local player sees the object.
static void play_sequence_sound(int16_t index, const object_data* object, int16_t sound_index)
{
    if (object_cell_visible(&object->position))
        play_object_sound(index, sound_index);
}

// Advances frame and transfer by one tick and replaces the event flags with those of this tick, so
// they have to be read before the next call. A hidden object returns early, its animation and old
// events standing still.
void animate_object(int16_t index)
{
    object_data* object = get_object(index);
    if (!object || (object->flags & object_flag_no_shape))
        return;
    uint32_t             events = 0;
    const sequence_data* sequence = get_object_sequence(object, object->sequence);
    if (object->ticks_per_frame > 0 && sequence && sequence->frame_count > 0) {
        // This holds only for a fresh start. Once a tick has passed, the stored tick is at least
        // 1, even after a wrap to frame 0, so the starting sound doesn't repeat with each loop.
        if (object->frame == 0 && object->tick == 0)
            play_sequence_sound(index, object, sequence->sound_indexes[0]);
        // The tick is stored as 1 up to ticks_per_frame, and a full count is read as 0 the next
        // time. With 3 ticks per frame it runs 1, 2, 3, 1, and the frame changes at each 3.
        int32_t tick = (object->tick < object->ticks_per_frame ? object->tick : 0) + 1;
        object->tick = static_cast<uint8_t>(tick);
        if (tick >= object->ticks_per_frame) {
            events |= object_event_new_frame;
            int32_t frame = object->frame;
            bool    wrapped = false;
            // Backwards play wraps to the last frame, forward play to the loop frame: with 8
            // frames and loop frame 3, frame 7 is followed by 3.
            if (object->flags & object_flag_plays_backwards) {
                if (--frame < 0)
                    frame = sequence->frame_count - 1, wrapped = true;
            } else if (++frame >= sequence->frame_count) {
                frame = sequence->loop_frame, wrapped = true;
            }
            object->frame = static_cast<uint8_t>(frame);
            if (wrapped) {
                events |= object_event_sequence_wrapped;
                play_sequence_sound(index, object, sequence->sound_indexes[2]);
            }
            // Tested on the frame just reached, so a key frame of 0 is not reported at the start
            // of a sequence, only when a wrap or backwards play arrives there. One tick can both
            // wrap and reach the key frame.
            if (frame == sequence->key_frame) {
                events |= object_event_key_frame;
                play_sequence_sound(index, object, sequence->sound_indexes[1]);
            }
        }
    }
    if (object->transfer_mode != 0) {
        object->transfer_phase = static_cast<uint8_t>(object->transfer_phase + 1);
        if (object->transfer_phase > object->transfer_period) {
            // Mode 6 stays at its last phase and reports no end, so it lasts until the mode is
            // changed.
            if (object->transfer_mode == 6) {
                object->transfer_phase = object->transfer_period;
            } else {
                // Mode 5 passes into mode 7 with a period of 60 to 123 ticks taken from the index,
                // so objects that change over together don't all finish together. Index 3 gives
                // 1011 & 63 = 51, so 111 ticks.
                if (object->transfer_mode == 5) {
                    object->transfer_mode = 7;
                    object->transfer_period = static_cast<uint8_t>((index * 337 & 63) + 60);
                }
                events |= object_event_transfer_ended;
                object->transfer_phase = 0;
            }
        }
    }
    object->flags = (object->flags & ~object_events) | events;
}

// Counts with the sequence's own ticks, not the object's scaled ones: key frame 4 at 3 ticks per
// frame gives 12. The result is 0 when asked for zero or when there is no object or sequence.
int16_t get_object_key_frame_ticks(int16_t index, bool zero)
{
    const object_data* object = get_object(index);
    if (zero || !object)
        return 0;
    const sequence_data* sequence = get_object_sequence(object, object->sequence);
    return sequence ? static_cast<int16_t>(sequence->ticks_per_frame * sequence->key_frame) : 0;
}

// Leaves the point untouched when the object is not in use. The centre lies halfway between the
// scaled extents: bottom -20 and top 100 raise it by 40.
void get_object_position(int16_t kind, int16_t index, world_point3d* point)
{
    const object_data* object = get_object(index);
    if (!object)
        return;
    *point = object->position;
    if (kind == object_position_centre)
        point->z += (object->bottom + object->top) / 2;
}

// Finds the key point of a frame as if the object faced the given way, which need not be its own
// facing. If the sequence or frame can't be had, the point is the object's position. A frame of -1
// means the key frame.
void get_object_key_point(int16_t index, int16_t sequence_index, int16_t frame_index, angle facing,
                          world_point3d* point)
{
    const object_data* object = get_object(index);
    if (!object)
        return;
    *point = object->position;
    const sequence_data* sequence = get_object_sequence(object, sequence_index);
    if (!sequence)
        return;
    if (frame_index == -1)
        frame_index = sequence->key_frame;
    if (frame_index < 0 || frame_index >= sequence->frame_count)
        return;
    const sequence_frame* frame = get_sequence_frame(sequence, frame_index);
    if (!frame)
        return;
    // Worked in 64 bits because the scaled offsets are multiplied again by sine and cosine below.
    int64_t forward = (int64_t{frame->key_reach} * object->scale) >> 8;
    int64_t side = (int64_t{frame->key_offset_x} * object->scale) >> 8;
    int64_t up = (int64_t{frame->key_offset_y} * object->scale) >> 8;
    if (object->flags & object_flag_mirrored)
        side = -side;
    int64_t cosine = cosine_of(facing), sine = sine_of(facing);
    // Turns the offsets by the facing: at angle 0 the reach adds to x and the side offset to y.
    // The upward offset is not turned.
    point->x += static_cast<world_distance>((forward * cosine - side * sine) >> TRIG_SHIFT);
    point->y += static_cast<world_distance>((forward * sine + side * cosine) >> TRIG_SHIFT);
    point->z += static_cast<world_distance>(up);
}

// Identifiers without a visible object are dropped, so places in the two arrays need not
// correspond. The lowest index wins when several objects share an identifier. The output needs
// room for count entries.
int16_t object_identifiers_to_indexes(const int16_t* identifiers, int16_t* indexes, int16_t count)
{
    int16_t written = 0;
    for (int16_t n = 0; n < count; n++)
        for (int16_t index = 0; index < maximum_objects; index++) {
            const object_data* object = get_object(index);
            if (object && !(object->flags & object_flag_no_shape) &&
                object->identifier == identifiers[n]) {
                indexes[written++] = index;
                break;
            }
        }
    return written;
}

// What one physics step found at the new point.
struct physics_step
{
    world_point3d position;
    // The height that stops a fall: the ground, or the media's surface for an object that floats.
    int32_t       surface;
    bool          under_media;
    // Something was touched and normal is set, so the velocity is to be reflected.
    bool          contact;
    // The step can't be resolved; its new position is thrown away.
    bool          stuck;
    vector3d      normal;
    // Flags in the lower half, the index of the object hit in the upper 16 bits.
    uint32_t      result;
    // Collected apart from the object's flags, which still hold the last step's state for
    // comparison.
    uint32_t      new_flags;
};

// Where a cell has no ground, a hovering object keeps its height, or hovers
// over the model standing there.
static int32_t find_model_surface_under(const world_point2d* point, int32_t z,
                                        int32_t hover_height)
{
    int16_t model = get_cell_model(point->x >> mesh_cell_shift, point->y >> mesh_cell_shift);
    const world_point3d top = {point->x, point->y, 4096};
    world_point3d       bottom = {point->x, point->y, -4096};
    vector3d            normal;
    // The line runs straight down through the point, and a hit moves its lower end to the model's
    // surface. Without one the current height comes back, so the object neither rises nor sinks.
    if (model == -1 || !test_segment_against_model(model, &top, &bottom, &normal, 0))
        return z;
    return bottom.z + hover_height;
}

static void move_vertically(object_data* object, const object_definition* definition,
                            const physics_step* step, world_distance* z)
{
    // A hovering object ignores gravity and vertical speed. It closes on its target by at most 32
    // units a step, so from 100 towards 200 it goes to 132, and a cliff doesn't make it jump.
    if (definition->flags & object_definition_hovers) {
        const world_point2d point = {step->position.x, step->position.y};
        int32_t             surface = get_mesh_height(&point, mesh_height_surface);
        int32_t target = surface == mesh_no_ground_height
                             ? find_model_surface_under(&point, *z, object->hover_height)
                             : surface + object->hover_height;
        *z += std::clamp(target - *z, -32, 32);
        return;
    }
    // Gravity is added only while the speed is still above the limit, so it can pass it by part of
    // a step: with gravity -2 and a limit of -40, -39 becomes -41 and stays there.
    if (definition->terminal_velocity == 0 || object->velocity.k > definition->terminal_velocity)
        object->velocity.k = static_cast<int16_t>(object->velocity.k + definition->gravity);
    *z += object->velocity.k;
}

// The objects of one cell that the mover may hit.
static void collide_in_cell(int16_t index, object_data* object, int32_t cell_x, int32_t cell_y,
                            world_distance old_z, physics_step* step)
{
    if (cell_x < 0 || cell_y < 0 || cell_x >= get_mesh_width() ||
        cell_y >= get_mesh_height_in_cells())
        return;
    for (int16_t other_index = get_mesh_cell(cell_x, cell_y)->first_object;
         other_index != -1 && !step->stuck;) {
        const object_data* other = get_object(other_index);
        if (!other)
            break;
        int16_t next = other->next_object;
        // Passed over are the mover itself, the one object it may pass through, and anything
        // hidden or not solid. The masked comparison demands the solid bit set and the hidden bit
        // clear at once.
        if (other_index == index || other_index == object->pass_through_object ||
            (other->flags & (object_flag_no_shape | object_flag_solid)) != object_flag_solid) {
            other_index = next;
            continue;
        }
        // Both objects are upright cylinders, and just touching doesn't count. The square test is
        // a cheap first sieve: with a reach of 80 and offsets of 60 and 60 it passes, but 7200 is
        // not below 6400, so they miss. The step's position is read afresh for each object, as an
        // earlier hit may have moved it.
        int64_t reach = int64_t{object->radius} + other->radius;
        int64_t dx = int64_t{step->position.x} - other->position.x;
        int64_t dy = int64_t{step->position.y} - other->position.y;
        world_distance z = step->position.z;
        bool overlaps = std::llabs(dx) < reach && std::llabs(dy) < reach &&
                        dx * dx + dy * dy < reach * reach &&
                        object->bottom + z < other->top + other->position.z &&
                        other->bottom + other->position.z < object->top + z;
        if (overlaps) {
            // The first hit has already moved the step clear; overlapping another object from
            // there leaves no room, so the step is given up. The first object's index stays in the
            // result.
            if (step->result & physics_object_hit) {
                step->result |= physics_second_object_hit;
                step->stuck = true;
                return;
            }
            // The heights before the move tell which face was struck: wholly above means landing
            // on top, wholly below means hitting the underside, and anything else is a blow from
            // the side.
            if (old_z + object->bottom > other->position.z + other->top) {
                step->normal = {0, 0, unit_normal};
                step->position.z = other->position.z + other->top;
            } else if (old_z + object->top < other->position.z + other->bottom) {
                step->normal = {0, 0, -unit_normal};
                step->position.z = other->position.z + other->bottom;
            } else {
                // The mover is set on the line from the other's centre through its own, 32 units
                // beyond touching distance: a reach of 80 puts it 112 away.
                angle a = arctangent(static_cast<int32_t>(dx), static_cast<int32_t>(dy));
                step->normal = {cosine_of(a), sine_of(a), 0};
                world_point2d pushed = {other->position.x, other->position.y};
                translate_point2d(&pushed, static_cast<world_distance>(reach + 32), a);
                step->position.x = pushed.x;
                step->position.y = pushed.y;
            }
            // The index can be merged in with an or because a step records just one; a second hit
            // returns above.
            step->result |= physics_object_hit | uint32_t(other_index) << 16;
            if ((object->flags | other->flags) & object_flag_no_bounce)
                step->result |= physics_no_bounce;
            step->contact = true;
            // An object belonging to a projectile stops the mover outright: the hit is reported
            // and the mover goes back.
            if (other->owner_kind == object_owner_projectile)
                step->stuck = true;
        }
        other_index = next;
    }
}

static void collide_with_objects(int16_t index, object_data* object, world_distance old_z,
                                 physics_step* step)
{
    // An object is listed only under the cell of its centre, so neighbours must be searched too.
    // The half of the cell the point is in picks the nearer one on each axis: offset 100 looks to
    // the lower side, 300 to the higher. The cells left out are more than 256 units away.
    int32_t cell_x = step->position.x >> mesh_cell_shift;
    int32_t cell_y = step->position.y >> mesh_cell_shift;
    int32_t side_x = (step->position.x & 511) <= 255 ? -1 : 1;
    int32_t side_y = (step->position.y & 511) <= 255 ? -1 : 1;
    const int32_t cells[4][2] = {{cell_x, cell_y},
                                 {cell_x + side_x, cell_y},
                                 {cell_x, cell_y + side_y},
                                 {cell_x + side_x, cell_y + side_y}};
    for (const auto& cell : cells) {
        if (step->stuck)
            return;
        collide_in_cell(index, object, cell[0], cell[1], old_z, step);
    }
}

static void bounce(object_data* object, const object_definition* definition, physics_step* step)
{
    int32_t e = definition->elasticity;
    int32_t normal_z = std::abs(int32_t{step->normal.k});
    // Steep surfaces give back more speed, unless an object was hit. Elasticity rises towards 192
    // as the normal becomes level: 128 turns into 160 at a normal height of 1024 and into 192 at
    // 0.
    if (!(step->result & physics_object_hit) && normal_z <= 2047 && e <= 191)
        e += ((192 - e) * (2048 - normal_z)) >> 11;
    vector3d reflected;
    reflect_vector3d(&object->velocity, &step->normal, &reflected);
    object->velocity = {static_cast<int16_t>((int32_t{reflected.i} * e) >> 8),
                        static_cast<int16_t>((int32_t{reflected.j} * e) >> 8),
                        static_cast<int16_t>((int32_t{reflected.k} * e) >> 8)};
    const vector3d& v = object->velocity;
    // Judged on the speed left after the bounce; 2, -1 and 1 add up to 4 and count as still. A
    // model hit sets the ground bit too, so objects can settle on models, but a hit on another
    // object alone doesn't bring them to rest.
    if ((step->result & physics_ground_contact) &&
        std::abs(int32_t{v.i}) + std::abs(int32_t{v.j}) + std::abs(int32_t{v.k}) <= 4) {
        if (step->normal.k > 0x3000 || step->under_media || (v.i <= 4 && v.j <= 4)) {
            object->velocity = {0, 0, 0};
            step->new_flags |= object_flag_at_rest | object_flag_came_to_rest;
            if ((object->flags & object_flag_floats) && step->under_media)
                step->new_flags |= object_flag_floating_at_rest;
        } else {
            object->velocity.k = 5;
        }
    }
}

// Moves the object one step and returns what it met. The order matters: the sideways move picks
// the surface, the surface limits the fall, and collisions start from the corrected point. The
// object's velocity changes along the way, but its position and flags are stored only at the end.
uint32_t update_object_physics(int16_t index)
{
    object_data* object = get_object(index);
    if (!object || !get_mesh_cells())
        return 0;
    const object_definition* definition = get_object_definition(object->definition_index);
    const world_point3d      old_position = object->position;
    physics_step             step = {old_position, 0, false, false, false, {0, 0, 0}, 0, 0};

    // 1. The new point, kept off the edges.
    const world_distance limits[2] = {map_world_width() - object_edge_margin - 1,
                                      map_world_height() - object_edge_margin - 1};
    world_distance* coordinates[2] = {&step.position.x, &step.position.y};
    int16_t*        velocities[2] = {&object->velocity.i, &object->velocity.j};
    for (int n = 0; n < 2; n++) {
        *coordinates[n] += *velocities[n];
        // At the margin the object turns back: from x 1000 with velocity -20 it would reach 980,
        // so it is put at 992 with velocity 20.
        if (*coordinates[n] < object_edge_margin || *coordinates[n] > limits[n]) {
            *coordinates[n] = std::clamp(*coordinates[n], object_edge_margin, limits[n]);
            *velocities[n] = static_cast<int16_t>(-*velocities[n]);
            step.result |= physics_map_edge;
        }
    }

    // 2. The surface under it.
    const world_point2d point = {step.position.x, step.position.y};
    // The margin keeps the point inside the grid, so the cell is used below without a null test.
    // This needs a map larger than two margins each way.
    const mesh_cell*    cell = get_cell_of(point.x, point.y);
    step.surface = get_mesh_height(&point, mesh_height_ground);
    if (get_cell_flags(cell) & cell_flags_under_media) {
        step.under_media = point_under_media(point.x >> 6, point.y >> 6);
        if (object->flags & object_flag_floats)
            step.surface = get_mesh_height(&point, mesh_height_media);
    }

    // 3, 4. Vertical motion and contact with the ground or the ceiling.
    move_vertically(object, definition, &step, &step.position.z);
    const mesh_header* header = get_mesh_header();
    if (step.position.z < step.surface) {
        // The media's surface is level, so its normal is vertical; on the ground the mesh's normal
        // at the point sends the object off along the slope.
        if (step.under_media && step.surface == cell->media_height)
            step.normal = {0, 0, -unit_normal};
        else {
            const precalculated_normal* normal = get_point_normal(&point);
            step.normal = {normal->x, normal->y, normal->z};
        }
        step.position.z = step.surface;
        step.result |= physics_ground_contact;
        step.contact = true;
        // An object set exactly on the media's surface fails the strict comparison in step 6, so
        // it is marked here.
        if (step.under_media)
            step.new_flags |= object_flag_in_media;
    } else if ((get_mesh_flags() & mesh_flag_ceiling) && header &&
               step.position.z > header->ceiling_height) {
        step.result |= physics_ceiling_contact;
        step.normal = {0, 0, unit_normal};
        step.position.z = header->ceiling_height;
        step.contact = true;
    }
    // Taken before the collisions, so being moved by a model or an object doesn't alter the stored
    // height.
    int32_t height_above_surface = step.position.z - step.surface;

    // 6. Media.
    if (step.under_media && step.position.z < cell->media_height) {
        step.new_flags |= object_flag_in_media;
        // The object still has the flag of the last step, so entering is reported only on the step
        // that crosses over.
        if (!(object->flags & object_flag_in_media))
            step.result |= physics_entered_media;
        if (step.position.z + object->top < cell->media_height)
            step.new_flags |= object_flag_submerged;
    } else if (object->flags & object_flag_in_media) {
        step.result |= physics_left_media;
    }

    // 7. Collisions with models and objects.
    bool moved = std::memcmp(&step.position, &old_position, sizeof old_position) != 0;
    // An object that hasn't moved looks for no collisions of its own; moving objects still find
    // it.
    if (!(definition->flags & object_definition_never_collides) &&
        !(object->flags & object_flag_no_collisions) && moved) {
        world_point3d model_point = step.position;
        vector3d      model_normal;
        int16_t       model_index;
        if (test_move_against_models(&old_position, &model_point, &model_normal, &model_index,
                                     object->radius)) {
            step.position = model_point;
            step.normal = model_normal;
            step.result |= physics_ground_contact;
            step.contact = true;
            const world_point2d model_point2d = {model_point.x, model_point.y};
            // A model can press the object below the ground. Keeping that point would leave it
            // buried, so the step is given up.
            if (model_point.z < get_mesh_height(&model_point2d, mesh_height_ground))
                step.stuck = true;
        }
        if (!step.stuck)
            collide_with_objects(index, object, old_position.z, &step);
    }

    // 8. Stuck: back on the old spot.
    if (step.stuck) {
        // x and y were never overwritten, so the object is still in the right cell list. Only its
        // height is set to the surface there, and its velocity is dropped.
        const world_point2d old_point = {old_position.x, old_position.y};
        object->position.z = get_mesh_height(&old_point, mesh_height_surface);
        object->velocity = {0, 0, 0};
        return step.result;
    }

    // 9. Bounce.
    if (step.contact && !(step.result & physics_no_bounce))
        bounce(object, definition, &step);

    // 10. Store, carry the attached object, change cells.
    const mesh_cell* old_cell = get_cell_of(old_position.x, old_position.y);
    const mesh_cell* new_cell = get_cell_of(step.position.x, step.position.y);
    // Unlinking reads the stored position, so it comes before the new one is written, and linking
    // comes after.
    if (old_cell != new_cell)
        remove_object_from_cell(index);
    object->position = step.position;
    object->height_above_surface = static_cast<int16_t>(height_above_surface);
    // The attached object has no step of its own here: it takes over place, motion and direction,
    // and being in no list it needs no relinking.
    if (object_data* attached = get_object(object->attached_object)) {
        attached->position = object->position;
        attached->velocity = object->velocity;
        attached->height_above_surface = object->height_above_surface;
        attached->facing = object->facing;
        attached->elevation = object->elevation;
    }
    if (old_cell != new_cell) {
        add_object_to_cell(index);
        step.result |= physics_changed_cell;
    }
    // Bits 4 to 8 are cleared before this step's flags go in, so what they held lasts only if it
    // was found again.
    object->flags = (object->flags & ~uint32_t{0x1F0}) | step.new_flags;
    return step.result;
}

// The multiplier index of a damage type, -1 for the types that draw a dud.
static int16_t multiplier_index_of_type(int16_t type)
{
    // Types 1 and 9 share a multiplier. Type 11 also gives -1, but apply_object_damage handles it
    // before it would draw a dud.
    switch (type) {
    case 0: return 2;
    case 1: return 4;
    case 8: return 3;
    case 9: return 4;
    case 10: return 7;
    default: return -1;
    }
}

const int16_t* get_object_damage_multipliers(const object_data* object)
{
    // A unit's held artifact replaces the multipliers altogether; they are not combined with those
    // of the object's definition. The damage threshold still comes from the definition.
    if (object->owner_kind == object_owner_unit) {
        const monster_data*        unit = get_monster(object->owner_index);
        const artifact_definition* artifact =
            unit ? get_artifact_definition(unit->held_artifact) : nullptr;
        if (artifact)
            return artifact->damage_factors;
    }
    return get_object_definition(object->definition_index)->damage_multipliers;
}

// Takes the damage off the vitality and returns whether the object is destroyed, leaving its
// removal to the caller. Both outputs may be null. An index not in use reports no bits, no damage
// and false.
bool apply_object_damage(int16_t index, const damage_definition* damage, int32_t amount,
                         uint16_t dud_chance, uint8_t* report, int16_t* applied_amount)
{
    object_data* object = get_object(index);
    uint8_t      bits = 0;
    int16_t      applied = 0;
    bool         destroyed = false;
    if (object) {
        const int16_t* multipliers = get_object_damage_multipliers(object);
        const object_definition* definition = get_object_definition(object->definition_index);
        bool    dud = false;
        int16_t multiplier_index = multiplier_index_of_type(damage->type);
        if (multiplier_index != -1) {
            // Multipliers are in 256ths: 100 at 128 becomes 50.
            amount = (amount * multipliers[multiplier_index]) >> 8;
        } else if (damage->type == 11) {
            // This type takes no vitality. Its amount of 0 doesn't exceed a threshold of 0 or
            // more, so the report also says that nothing was applied, next to the conversion bit.
            amount = 0;
            if (multipliers[8] != 0)
                bits |= damage_report_conversion;
        } else {
            // The chance is in 65536ths, so 16384 fails about one time in four. The draw happens
            // even for an amount of 0, which keeps the random sequence independent of the amount.
            dud = global_random() < dud_chance;
            if (amount != 0) {
                amount = (amount * multipliers[(damage->flags & 0x08) ? 1 : 0]) >> 8;
                // An amount that the multiplier rounds away counts as a dud: 3 at 64 is 192, which
                // shifts to 0.
                dud = dud || amount == 0;
            }
        }
        // Damage has to exceed the threshold: 10 against a threshold of 10 does nothing. What gets
        // through is not reduced by it.
        if (dud || amount <= definition->damage_threshold) {
            bits |= damage_report_nothing_applied;
        } else {
            // Capped at what is left, so vitality stops at 0 and the applied amount is the real
            // loss: 50 against 30 applies 30 and destroys.
            amount = std::min(amount, int32_t{object->vitality});
            // Flag 0x80 takes the same amount off the maximum.
            if (damage->flags & 0x80)
                object->maximum_vitality = static_cast<int16_t>(object->maximum_vitality - amount);
            object->vitality = static_cast<int16_t>(object->vitality - amount);
            applied = static_cast<int16_t>(amount);
            destroyed = object->vitality <= 0;
        }
        // These side effects are reported even when the damage itself was a dud or too small. A
        // multiplier of 0 makes the object immune to the first two; the stagger bit depends on the
        // damage alone.
        if ((damage->flags & 0x10) && multipliers[5] != 0)
            bits |= damage_report_knock_down;
        if ((damage->flags & 0x8000) && multipliers[8] != 0)
            bits |= damage_report_timed_effect;
        if (damage->flags & 0x20)
            bits |= damage_report_stagger;
        // Such a projectile's object still loses vitality and the loss is reported, but it is
        // never declared destroyed.
        if (object->owner_kind == object_owner_projectile &&
            projectile_object_is_indestructible(object->owner_index))
            destroyed = false;
    }
    if (report)
        *report = bits;
    if (applied_amount)
        *applied_amount = applied;
    return destroyed;
}
