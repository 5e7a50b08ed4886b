/*
 * Keeps the projectiles of a map in one fixed array and runs them from launch to end.
 * new_projectile claims a slot, creates the object that carries position and velocity, and links
 * the two by index; update_projectiles then gives each used slot its tick, in which steering,
 * animation, contrail, physics and lifetime choose one outcome. That outcome detonates the
 * projectile, removes it or settles it into an item, and item_to_projectile reverses the last.
 * Launches, groups and detonations can free or reuse slots, so pointers are fetched again by index
 * after such calls. The definition groups must be begun for the map before anything is launched.
 */
#include "world/projectiles.h"

#include <algorithm>
#include <cstdlib>

#include "base/data_arrays.h"
#include "base/world_math.h"
#include "game/flags.h"
#include "game/game_data.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"
#include "sound/sound_definitions.h"
#include "tags/tag_files.h"
#include "units/monsters.h"
#include "world/artifacts.h"
#include "world/lightning.h"
#include "world/local_projectile_groups.h"
#include "world/media.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/models.h"
#include "world/objects.h"
#include "world/particle_systems.h"
#include "world/projectile_groups.h"
#include "world/wind.h"

// Plain numbers are bytes passed over, and a nested array repeats its code: 10 times _2byte covers
// ten shorts. The codes add up to 256 bytes and have to follow the order of the fields in
// projectile_definition.
static const byte_swap_code projectile_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte, _4byte,                                  // flags, collection
    _2byte, _2byte, _2byte, _2byte,                  // sequences, media contact kind
    _4byte, _4byte,                                  // detonation group, contrail
    _2byte, _2byte,                                  // contrail interval and limit
    _4byte,                                          // object definition
    _begin_bs_array, 10, _2byte, _end_bs_array,      // speed to class
    _4byte,                                          // lightning system
    4,                                               // reserved
    _4byte, _4byte, _4byte, _4byte,                  // sounds, two unread words
    _begin_bs_array, 8, _2byte, _end_bs_array,       // animation to turn rate
    _4byte, _4byte,                                  // remains, removal group
    4,                                               // reserved
    _begin_bs_array, 8, _2byte, _end_bs_array,       // damage definition
    _4byte, _4byte, _4byte,                          // artifact, group, geometry
    _2byte, _2byte,                                  // launch delay
    _4byte,                                          // local projectile group
    _2byte,                                          // target search radius
    2, 80, 18, 14,                                   // reserved and run time
    _end_bs_array};

const byte_swap_definition projectile_definition_byte_swap = {
    "projectile definition", sizeof(projectile_definition), projectile_definition_codes};

// Declared ahead because the group below stores its address, while the body needs the resolvers
// defined further down.
static bool postprocess_projectile_definition(definition_group* group, int16_t slot,
                                              int32_t tag_index, void* definition);

definition_group projectile_definition_group = {.name = "projectile",
                                                .group_code = 'proj',
                                                .version = 1,
                                                .maximum_count = 172,
                                                .definition_size = sizeof(projectile_definition),
                                                .postprocess = postprocess_projectile_definition,
                                                .byte_swap = &projectile_definition_byte_swap};

static data_array projectile_array = {"projectile", maximum_projectiles, sizeof(projectile_data),
                                      0, {}, nullptr, nullptr};

static int16_t shade_1_substitute = -1; // 'indc'
static int16_t shade_4_substitute = -1; // 'inst'
static local_preference_query hiding_query = nullptr;

// How far a guided projectile may move away again from its nearest approach to the target point
// before fly detonates it.
static constexpr int16_t guided_far_margin = 64;
// Least distance between two rolling marks, so that a rolling projectile does not stamp one on
// every tick of ground contact.
static constexpr int32_t rolling_mark_spacing = 64;
static constexpr int16_t slow_contact_speed = 15;

void set_projectile_hiding_query(local_preference_query query)
{
    hiding_query = query;
}

bool projectiles_hidden_by_preference()
{
    // Until a query has been set, nothing is hidden.
    return hiding_query && hiding_query();
}

// Index -1 and definitions that are not ready both give null, which the callers take as no
// projectile. Fade carriers, whose definition index is -1, rely on this.
projectile_definition* get_projectile_definition(int16_t index)
{
    return index != -1 && is_definition_ready(&projectile_definition_group, index)
               ? static_cast<projectile_definition*>(
                     get_definition(&projectile_definition_group, index))
               : nullptr;
}

// Gives -1 when the map has no such projectile; passing that on to new_projectile launches
// nothing.
int16_t get_shade_1_substitute_definition()
{
    return shade_1_substitute;
}

int16_t get_shade_4_substitute_definition()
{
    return shade_4_substitute;
}

// The comparison includes equality, so 65535 passes for any 16-bit draw, and 0 still passes on a
// draw of 0.
bool random_chance(uint16_t chance)
{
    return global_random() <= chance;
}

// Adds 0 to n - 1 to the base: base 10, n 5 and a draw of 40000 give 10 + (200000 >> 16) = 13.
// With n 0 or less no random number is drawn, so a definition's random fields also decide how far
// the random sequence moves on.
int32_t add_random(int32_t base, int32_t n)
{
    return n > 0 ? base + static_cast<int32_t>((int64_t{n} * global_random()) >> 16) : base;
}

// Accepts a definition that is ready or is still being loaded further up the group's stack. The
// second case allows circles, such as a projectile whose detonation group throws the same
// projectile; without it neither could load. The index may thus be returned before the definition
// is ready, so use goes through the getters that test for it.
int16_t resolve_definition_reference(definition_group* group, tag tag_id)
{
    int16_t index = get_definition_index(group, tag_id);
    if (index == -1 || is_definition_ready(group, index))
        return index;
    for (int16_t n = 0; n < group->stack_depth; n++)
        if (group->stack[n] == tag_id)
            return index;
    return -1;
}

int16_t resolve_definition_if_present(definition_group* group, tag tag_id)
{
    // Asks for the tag and for a known definition first, so that a missing optional definition is
    // answered with -1 without trying to load it.
    if (find_tag(group->group_code, tag_id) == -1 && find_definition_index(group, tag_id) == -1)
        return -1;
    return resolve_definition_reference(group, tag_id);
}

// A tag that 0 or -1 leaves unresolved; false when it names something that
// cannot be had.
static bool resolve_optional(tag tag_id, bool zero_is_none, int16_t* index,
                             int16_t (*resolve)(tag))
{
    *index = -1;
    // Zero counts as none only when the caller says so. None is a success with the index at -1,
    // which differs from a named tag that fails to resolve.
    if (tag_id == NONE_TAG || (zero_is_none && tag_id == 0))
        return true;
    *index = resolve(tag_id);
    return *index != -1;
}

// Binds the group, leaving the single tag parameter that resolve_optional expects of a resolver.
static int16_t resolve_projectile(tag tag_id)
{
    return resolve_definition_reference(&projectile_definition_group, tag_id);
}

static int16_t resolve_sound(tag tag_id)
{
    return resolve_definition_reference(&sound_definition_group, tag_id);
}

static void clear_projectile_run_time_fields(projectile_definition* definition)
{
    // Each index listed here is later compared with -1 to mean none. A new run-time index belongs
    // in the list too, or it would start with whatever bytes were loaded.
    int16_t* fields[] = {&definition->local_projectile_group_index, &definition->geometry_index,
                         &definition->projectile_group_index, &definition->lightning_system_index,
                         &definition->artifact_index, &definition->detonation_group_index,
                         &definition->contrail_index, &definition->removal_group_index,
                         &definition->remains_index, &definition->flight_sound_index,
                         &definition->contact_sound_index, &definition->collection_index,
                         &definition->shading_table_index, &definition->object_definition_index};
    for (int16_t* field : fields)
        *field = -1;
}

static bool postprocess_projectile_definition(definition_group*, int16_t, int32_t,
                                              void* record)
{
    auto* definition = static_cast<projectile_definition*>(record);
    clear_projectile_run_time_fields(definition);
    definition->object_definition_index =
        resolve_definition_reference(&object_definition_group, definition->object_definition);
    // The object definition is the one reference that has no none: without an object there is
    // nothing to carry the position, and create_projectile_object uses it untested.
    if (definition->object_definition_index == -1)
        return false;
    if (definition->collection != NONE_TAG)
        definition->collection_index = load_collection(definition->collection);
    if (definition->collection_index == -1) {
        // With no collection there are no sequences to show or stamp. The -1 in the mark sequences
        // is what keeps the later code from calling stamp_decal.
        definition->flight_sequence = definition->detonation_mark_sequence =
            definition->rolling_mark_sequence = -1;
    } else {
        for (int16_t sequence : {definition->flight_sequence, definition->detonation_mark_sequence,
                                 definition->rolling_mark_sequence})
            if (!sequence_index_valid(definition->collection_index, sequence))
                return false;
        // A projectile coloured from its source gets no shading table of its own. Its permutation
        // starts as 0, and adopt_launch_relations copies the source's colour later.
        if (!(definition->flags & projectile_colors_from_source))
            definition->shading_table_index =
                add_shading_table(definition->collection_index, nullptr, 0, 0, nullptr);
    }
    bool resolved = true;
    if (definition->flags & projectile_rides_lightning)
        resolved = resolve_optional(definition->lightning_system, false,
                                    &definition->lightning_system_index,
                                    get_lightning_definition_index);
    // Definitions that do not strike at launch get this damage flag at load time, so the flags in
    // memory can differ from the stored ones.
    if (!(definition->flags & projectile_strikes_at_launch))
        definition->damage.flags |= damage_flag_second_general_factor;
    // The call stands before && resolved on purpose: it runs even after an earlier failure, so the
    // remaining references are still tried and their indexes filled. Written the other way round,
    // the first failure would skip the rest.
    resolved = resolve_optional(definition->contrail, false, &definition->contrail_index,
                                resolve_projectile) && resolved;
    resolved = resolve_optional(definition->detonation_group, false,
                                &definition->detonation_group_index,
                                get_projectile_group_definition_index) && resolved;
    // From here the flag passed decides whether a tag of 0 means none: it does for the artifact,
    // projectile group, geometry and local group, not for the contrail, detonation group, remains,
    // removal group or sounds.
    resolved = resolve_optional(definition->artifact, true, &definition->artifact_index,
                                get_artifact_definition_index) && resolved;
    resolved = resolve_optional(definition->remains, false, &definition->remains_index,
                                resolve_projectile) && resolved;
    resolved = resolve_optional(definition->removal_group, false,
                                &definition->removal_group_index,
                                get_projectile_group_definition_index) && resolved;
    resolved = resolve_optional(definition->projectile_group, true,
                                &definition->projectile_group_index,
                                get_projectile_group_definition_index) && resolved;
    resolved = resolve_optional(definition->geometry, true, &definition->geometry_index,
                                get_geometry_definition_index) && resolved;
    resolved = resolve_optional(definition->local_projectile_group, true,
                                &definition->local_projectile_group_index,
                                get_local_projectile_group_definition_index) && resolved;
    if (!resolved)
        return false;
    // The single & evaluates both sides, so the contact sound is resolved even if the flight sound
    // failed.
    return resolve_optional(definition->flight_sound, false, &definition->flight_sound_index,
                            resolve_sound) &
           resolve_optional(definition->contact_sound, false, &definition->contact_sound_index,
                            resolve_sound);
}

void initialize_projectiles()
{
    // The array is allocated once; a later call finds the elements and keeps them.
    if (!projectile_array.elements)
        allocate_data_array(&projectile_array);
    register_definition_group(&projectile_definition_group);
    register_definition_group(&projectile_group_definition_group);
    // Lets projectiles forget a unit that is removed, so that no owner or target index outlives
    // it.
    add_monster_removal_callback(projectile_monster_removed);
}

// A definition loaded by tag id only when its tag exists, so that a missing
// one leaves no error pending.
static int16_t load_substitute_definition(tag tag_id)
{
    if (find_tag('proj', tag_id) == -1)
        return -1;
    int16_t index = get_definition_index(&projectile_definition_group, tag_id);
    // An index that was given but whose definition is not ready is turned into -1.
    return get_projectile_definition(index) ? index : -1;
}

// The array and the two groups must be started first, since the substitutes are loaded into the
// projectile group and their indexes hold for this map only.
void initialize_projectiles_for_new_map()
{
    initialize_data_array(&projectile_array);
    begin_definition_group(&projectile_definition_group);
    begin_definition_group(&projectile_group_definition_group);
    shade_1_substitute = load_substitute_definition('indc');
    shade_4_substitute = load_substitute_definition('inst');
}

void dispose_projectiles_for_map()
{
    dispose_data_array(&projectile_array);
    end_definition_group(&projectile_definition_group);
    end_definition_group(&projectile_group_definition_group);
    // The indexes belong to the group that was just ended and would point at other definitions on
    // the next map.
    shade_1_substitute = shade_4_substitute = -1;
}

// Takes any index, -1 included, and gives null for one out of range or a slot not in use. The rest
// of the code counts on this and calls it again after each step that may have freed the
// projectile.
projectile_data* get_projectile(int16_t index)
{
    if (index < 0 || index >= maximum_projectiles || projectile_array.slots.highest_index < 0)
        return nullptr;
    return static_cast<projectile_data*>(get_datum_if_used(&projectile_array, index));
}

// False also for unused slots and for fade carriers, which have no definition.
bool projectile_object_is_indestructible(int16_t projectile_index)
{
    const projectile_data* projectile = get_projectile(projectile_index);
    const projectile_definition* definition =
        projectile ? get_projectile_definition(projectile->definition_index) : nullptr;
    return definition && (definition->flags & projectile_survives_detonation);
}

// Ends a projectile silently, object and slot together, without the removal group and remains of
// delete_projectile. The object goes first because its index is read from the slot. Calling it for
// a slot already freed does nothing, which new_projectile relies on after a detonation at launch.
void free_projectile(int16_t index)
{
    projectile_data* projectile = get_projectile(index);
    if (!projectile)
        return;
    delete_object(projectile->object_index);
    delete_datum(&projectile_array, index);
}

// The launch's velocity scaled and spread, the wind added: the draws of
// creation in their order.
static vector3d launch_velocity(const projectile_definition* definition,
                                const projectile_launch* launch)
{
    // One draw scales the three components together, which keeps the direction. The scale counts
    // in 1/256: velocity 100 with speed 384 becomes 150.
    int32_t  speed = add_random(definition->speed_scale, definition->speed_scale_random);
    int32_t  components[3] = {launch->velocity.i, launch->velocity.j, launch->velocity.k};
    for (int32_t& component : components)
        component = (component * speed) >> 8;
    int32_t spread = definition->velocity_spread;
    // Each component gets its own offset from -spread to spread, both ends included. With spread
    // 10 there are 21 values, and a draw of 32768 gives (21 * 32768 >> 16) - 10 = 0.
    if (spread > 0)
        for (int32_t& component : components)
            component += static_cast<int32_t>(((2 * int64_t{spread} + 1) * global_random()) >> 16) -
                         spread;
    const fixed_vector3d* wind = get_wind_vector();
    // The wind is in 16.16 fixed point, so the shift keeps whole units: 131072 adds 2. It comes
    // after the speed scale and is not scaled by it.
    if ((definition->flags & projectile_carried_by_wind) && wind) {
        components[0] += wind->i >> 16;
        components[1] += wind->j >> 16;
        components[2] += wind->k >> 16;
    }
    return {static_cast<int16_t>(components[0]), static_cast<int16_t>(components[1]),
            static_cast<int16_t>(components[2])};
}

static int16_t create_projectile_object(int16_t slot, const projectile_definition* definition,
                                        const projectile_launch* launch)
{
    const object_definition* object_definition =
        get_object_definition(definition->object_definition_index);
    object_placement placement = {};
    placement.definition_index = definition->object_definition_index;
    placement.owner_kind = object_owner_projectile;
    // The object points back to its projectile through the slot number, which is why the slot must
    // be claimed before the object is created.
    placement.owner_index = slot;
    placement.camera_priority = static_cast<uint8_t>(definition->camera_priority);
    // The scale is drawn before the draws of launch_velocity; changing the order would change what
    // a given random sequence produces.
    placement.scale = static_cast<int16_t>(
        add_random(object_definition->scale, object_definition->scale_random));
    placement.position = launch->origin;
    placement.velocity = launch_velocity(definition, launch);
    placement.facing = launch->facing;
    placement.elevation = launch->elevation;
    placement.collection = definition->collection_index;
    placement.permutation =
        static_cast<uint8_t>(definition->shading_table_index == -1 ? 0
                                                                   : definition->shading_table_index);
    // The height of the launch is dropped for that of the media surface at the same x and y.
    if (definition->flags & projectile_at_media_surface) {
        const world_point2d point = {placement.position.x, placement.position.y};
        placement.position.z = get_mesh_height(&point, mesh_height_media);
    }
    return create_object(&placement);
}

static void set_projectile_object_flags(const projectile_definition* definition,
                                        object_data* object)
{
    uint32_t flags = definition->flags;
    if (flags & projectile_no_bounce)
        object->flags |= object_flag_no_bounce;
    if (flags & projectile_floats)
        object->flags |= object_flag_floats;
    if (flags & projectile_at_media_surface)
        object->flags |= object_flag_reflection_only;
    // The preference is read once, at launch. A hidden projectile still flies and detonates; the
    // object is merely not drawn.
    if ((flags & projectile_hidden_by_preference) && projectiles_hidden_by_preference())
        object->flags |= object_flag_not_drawn;
    if (flags & projectile_scorches)
        object->flags &= ~(object_flag_in_media | object_flag_submerged);
    // A new projectile starts in motion. With the rest flag left set, update_projectile would skip
    // its physics.
    object->flags &= ~(object_flag_at_rest | object_flag_came_to_rest);
}

static void set_projectile_shape(int16_t object_index, const projectile_definition* definition,
                                 object_data* object)
{
    int16_t rate = static_cast<int16_t>(
        add_random(definition->animation_rate, definition->animation_rate_random));
    uint16_t options = shape_random_view;
    // A projectile that detonates when its sequence ends has to play it from the start, so the
    // random frame and tick are left out; otherwise its time to detonation would vary.
    if (!(definition->flags & projectile_detonates_at_sequence_end))
        options |= shape_random_frame | shape_random_tick;
    set_object_shape(object_index, definition->flight_sequence, rate, 0, 0, options);
    // The draw is made only when the definition asks for it, because && stops at a clear flag. The
    // mirror draws below are guarded in the same way.
    if (definition->flags & projectile_random_backwards && (global_random() & 1))
        object->flags |= object_flag_plays_backwards;
    if (definition->flags & projectile_random_mirror) {
        if (global_random() & 1)
            object->flags |= object_flag_mirrored;
        // The 0x00080000 bit of the definition rules out vertical mirroring and saves its draw.
        if (!(definition->flags & 0x00080000) && (global_random() & 1))
            object->flags |= object_flag_mirrored_vertically;
    }
    if (definition->flags & projectile_moves_without_collisions)
        object->flags |= object_flag_no_collisions;
    if (definition->class_ == 8 || definition->class_ == 9)
        object->flags |= object_flag_explosion_precedence;
    if (definition->geometry_index != -1)
        object->geometry = static_cast<int8_t>(definition->geometry_index);
}

// Steps 12 to 16 of a launch: owner, source, parent, target mark, shade.
static void adopt_launch_relations(projectile_data* projectile, object_data* object,
                                   const projectile_definition* definition,
                                   const projectile_launch* launch)
{
    // The projectile is set to pass through the object of the unit that launched it, so that it
    // does not hit its own thrower on the way out.
    if (launch->owner != -1) {
        projectile->owner = launch->owner;
        projectile->owner_definition = get_monster_definition_index(launch->owner);
        object->pass_through_object = get_monster_object(launch->owner);
    }
    // Colour and frame are taken from the source only within the same collection, since they have
    // no meaning in another.
    if (const object_data* source = get_object(launch->source_object)) {
        if ((definition->flags & projectile_colors_from_source) &&
            source->collection == object->collection)
            object->color_byte = source->color_byte;
        // With the same sequence as well, the piece continues the source's frame and takes its
        // colour table, keeping its own shade in the low three bits: source 0x2B and object 0x01
        // give 0x29.
        if (source->collection == object->collection && source->sequence == object->sequence) {
            object->frame = source->frame;
            object->color_byte =
                static_cast<uint8_t>((source->color_byte & ~7) | (object->color_byte & 7));
        }
    }
    // A parent overrides the launch: its scale and owner replace those set above, even when its
    // owner is -1. Its target is taken only if the launch named none.
    if (const projectile_data* parent = get_projectile(launch->parent)) {
        projectile->launch_scale = parent->launch_scale;
        projectile->owner_definition = parent->owner_definition;
        projectile->owner = parent->owner;
        if (projectile->target_unit == -1)
            projectile->target_unit = parent->target_unit;
    }
    // The mark makes find_projectile_target pass over this unit, so that other seekers choose
    // another.
    if (projectile->target_unit != -1 && (definition->flags & projectile_marks_target))
        if (object_data* target = get_object(get_monster_object(projectile->target_unit)))
            target->flags |= object_flag_projectile_target;
    // The shade is written last, over any colour copied from the source, and changes only the low
    // three bits: 0x2B becomes 0x29. If both shade flags are set, 4 wins.
    if (launch->flags & projectile_flag_shade_1)
        object->color_byte = static_cast<uint8_t>((object->color_byte & ~7) | 1);
    if (launch->flags & projectile_flag_shade_4)
        object->color_byte = static_cast<uint8_t>((object->color_byte & ~7) | 4);
}

// The bolt a lightning-borne projectile rides: from its owner's object to
// its target's, or to the target point; without either there is none.
static int16_t start_projectile_bolt(const projectile_definition* definition,
                                     const projectile_data* projectile,
                                     const projectile_launch* launch)
{
    lightning_request request = {};
    request.system = definition->lightning_system_index;
    request.source_object = get_monster_object(projectile->owner);
    request.target_object = get_monster_object(projectile->target_unit);
    // A bolt needs something to strike: a target object, or a target point given with the launch.
    // With neither, the -1 makes new_projectile give up the launch.
    if (request.target_object == -1 && !(launch->flags & projectile_flag_target_point))
        return -1;
    // Both ends start at the launch origin. The end moves to the target point only when there is
    // no target object, so an object has precedence over a point.
    request.start = request.end = launch->origin;
    if (request.target_object == -1)
        request.end = launch->target_point;
    return new_lightning(&request);
}

// Besides refusing, it may change the launch: a seeking projectile gets its target here and a
// centred one its origin. So it has to run before the object is created from the launch.
static bool launch_is_refused(const projectile_definition* definition, projectile_launch* launch)
{
    if (definition->flags & projectile_seeks_target) {
        // Any target that came with the launch is replaced by the one found, and a seeker that
        // finds none is not launched.
        launch->target_unit = find_projectile_target(&launch->origin,
                                                     definition->target_search_radius);
        if (launch->target_unit == -1)
            return true;
    }
    if ((definition->flags & projectile_at_target_centre) && launch->target_unit != -1)
        get_object_position(object_position_centre, get_monster_object(launch->target_unit),
                            &launch->origin);
    if (definition->flags & projectile_burning) {
        // Without a mesh there is no media to put the flame out, so the launch is allowed. The
        // same holds for a point outside the mesh.
        if (!get_mesh_cells())
            return false;
        const world_point2d point = {launch->origin.x, launch->origin.y};
        int32_t cell_x = point.x >> mesh_cell_shift, cell_y = point.y >> mesh_cell_shift;
        if (cell_x >= 0 && cell_y >= 0 && cell_x < get_mesh_width() &&
            cell_y < get_mesh_height_in_cells()) {
            const mesh_cell* cell = get_mesh_cell(cell_x, cell_y);
            // A burning projectile is refused only where the cell lies under media and the surface
            // is above the origin; above the surface it may start.
            if ((get_cell_flags(cell) & cell_flags_under_media) &&
                cell->media_height > launch->origin.z)
                return true;
        }
    }
    return false;
}

// Works in stages: check, claim a slot, create the object, fill the record, take over relations,
// start bolt and local group, and last any detonation at launch. The answer is -1 both when
// nothing was launched and when the projectile struck and ended within the call, so -1 does not
// mean that nothing happened.
int16_t new_projectile(projectile_launch* launch)
{
    const projectile_definition* definition = get_projectile_definition(launch->definition_index);
    if (!definition || launch_is_refused(definition, launch))
        return -1;
    int16_t index = new_datum(&projectile_array);
    if (index == -1)
        return -1;
    int16_t object_index = create_projectile_object(index, definition, launch);
    // The slot was claimed first for the object's sake and has to be given back when no object
    // could be made.
    if (object_index == -1) {
        delete_datum(&projectile_array, index);
        return -1;
    }
    auto*        projectile = static_cast<projectile_data*>(get_datum_address(&projectile_array, index));
    object_data* object = get_object(object_index);
    projectile->flags = launch->flags;
    projectile->definition_index = launch->definition_index;
    projectile->object_index = object_index;
    projectile->lifetime = static_cast<int16_t>(add_random(definition->lifetime,
                                                           definition->lifetime_random));
    projectile->delay = static_cast<int16_t>(add_random(definition->launch_delay,
                                                        definition->launch_delay_random));
    projectile->target_unit = launch->target_unit;
    projectile->contrail_chance = definition->contrail_chance;
    projectile->launch_scale = launch->launch_scale;
    // Index 0 is a valid unit, group or bolt, so none has to be written as -1.
    // adopt_launch_relations fills in the owner later and must come after these lines.
    projectile->owner = projectile->owner_definition = projectile->delayed_group = -1;
    projectile->bolt = projectile->bolt_identifier = -1;
    // No distance measured yet; fly takes its first measurement whatever it is.
    projectile->closest_distance = -1;
    // Read once, at the place of launch, and kept: moving into other weather does not change a
    // flame's chance of being put out.
    projectile->put_out_chance = get_weather_intensity(&object->position);
    // The horizontal speed alone, as steering rebuilds i and j from it and leaves k as it is: 30
    // and 40 give 50.
    if (definition->flags & projectile_guided)
        projectile->kept_speed =
            isqrt(static_cast<uint32_t>(int32_t{object->velocity.i} * object->velocity.i +
                                        int32_t{object->velocity.j} * object->velocity.j));
    if (launch->flags & projectile_flag_target_point)
        projectile->target_point = launch->target_point;
    set_projectile_object_flags(definition, object);
    set_projectile_shape(object_index, definition, object);
    // The object stays without a shape until wait_for_delay has counted the delay down.
    if (projectile->delay != 0)
        object->flags |= object_flag_no_shape;
    adopt_launch_relations(projectile, object, definition, launch);
    // The flag makes the first tick after any delay detonate the projectile at the target centre,
    // where launch_is_refused has put it.
    if (definition->flags & projectile_at_target_centre)
        projectile->flags |= projectile_flag_detonate;

    bool failed = false;
    if (definition->flags & projectile_rides_lightning) {
        // Comes after the relations are taken over, since the bolt runs from the owner's object to
        // that of the target unit. Without a bolt the launch fails.
        projectile->bolt = start_projectile_bolt(definition, projectile, launch);
        const lightning_data* bolt = get_lightning(projectile->bolt);
        projectile->bolt_identifier = bolt ? bolt->identifier : int16_t{-1};
        failed = !bolt;
    }
    if (definition->local_projectile_group_index != -1) {
        local_projectile_group_request request = {};
        request.definition = definition->local_projectile_group_index;
        request.point = object->position;
        request.followed_object = object_index;
        request.followed_object_identifier = object->identifier;
        request.source_object = request.source_object_identifier = -1;
        request.facing = static_cast<int16_t>(object->facing);
        request.opacity = 0xFFFF;
        request.color_table = -1;
        new_local_projectile_group(&request);
    }
    play_object_sound(object_index, definition->flight_sound_index);
    bool strikes = definition->flags & projectile_strikes_at_launch;
    // A strike needs a target, while projectile_detonates_at_launch works without one. A launch
    // that failed above does not detonate.
    if (!failed && ((definition->flags & projectile_detonates_at_launch) ||
                    (strikes && projectile->target_unit != -1))) {
        detonate_projectile(nullptr, 0, index, get_monster_object(projectile->target_unit), false);
        // Not an error: it takes the path below that answers -1, because the projectile has had
        // its whole life within this call.
        failed = true;
    } else if (strikes) {
        failed = true; // a strike without a target is discarded
    }
    if (failed) {
        // After a detonation the slot is usually free and this does nothing. It matters when
        // detonate_projectile returned early, as for a harmless projectile, and left the slot in
        // use.
        free_projectile(index);
        return -1;
    }
    return index;
}

// A projectile's launch from its object's position, velocity and facing.
static projectile_launch launch_from_object(int16_t definition, const object_data* object)
{
    projectile_launch launch = {};
    launch.definition_index = definition;
    launch.origin = object->position;
    launch.velocity = object->velocity;
    launch.facing = object->facing;
    launch.elevation = object->elevation;
    // The launch scale stays 0 here. Callers set 256, or name a parent whose scale new_projectile
    // copies. The four references must be -1, because 0 would name real entries.
    launch.owner = launch.parent = launch.source_object = launch.target_unit = -1;
    return launch;
}

// The group request of the removal group, a media contact or a delay, at
// the projectile's object.
static projectile_group_detonation group_request_at_object(int16_t group,
                                                           const projectile_data* projectile,
                                                           const object_data* object)
{
    projectile_group_detonation request = {};
    request.group = group;
    // Source and place are both the projectile's object, so pieces start around it and can take
    // over its colour. Flags, force and velocity stay 0 for the caller to fill in.
    request.source_object = request.place_object = projectile->object_index;
    request.owner = projectile->owner;
    request.point = object->position;
    return request;
}

// Ends a projectile with its effects: removal group first, then remains, then free_projectile.
// Detonation does not come this way, except for a dud.
void delete_projectile(int16_t index)
{
    projectile_data* projectile = get_projectile(index);
    if (!projectile)
        return;
    const projectile_definition* definition = get_projectile_definition(projectile->definition_index);
    object_data* object = get_object(projectile->object_index);
    if (definition && object && definition->removal_group_index != -1) {
        projectile_group_detonation request =
            group_request_at_object(definition->removal_group_index, projectile, object);
        // The pieces take the projectile's own velocity and are not aimed by the force.
        request.flags = detonation_velocity_given;
        request.force = vector3d_magnitude(&object->velocity);
        request.velocity = object->velocity;
        detonate_projectile_group(&request);
    }
    // The group may have ended this projectile, so both pointers are fetched again before the
    // remains are launched.
    projectile = get_projectile(index);
    object = projectile ? get_object(projectile->object_index) : nullptr;
    if (definition && object && definition->remains_index != -1) {
        projectile_launch launch = launch_from_object(definition->remains_index, object);
        launch.launch_scale = 256;
        // As parent, this projectile passes its owner and scale on to the remains, which works
        // only while its slot is still in use; hence freeing comes last.
        launch.parent = index;
        launch.source_object = projectile->object_index;
        launch.target_unit = projectile->target_unit;
        new_projectile(&launch);
    }
    free_projectile(index);
}

// Frees the slot but keeps the object, which lives on as an item. free_projectile would delete the
// object as well.
void settle_projectile(int16_t index)
{
    projectile_data* projectile = get_projectile(index);
    if (!projectile)
        return;
    if (object_data* object = get_object(projectile->object_index)) {
        object->owner_kind = object_owner_item;
        // From here the owner index of the object holds a definition and no longer a slot;
        // item_to_projectile reads it to know what to launch.
        object->owner_index = projectile->definition_index;
        if (object->flags & object_flag_held)
            flag_object_landed(projectile->object_index);
        object->flags |= object_flag_at_rest | object_flag_came_to_rest;
    }
    delete_datum(&projectile_array, index);
}

// Borrows a projectile slot as a timer for fading any object. The object is taken over: its owner
// link is overwritten and, when the transfer ends, update_projectile frees both slot and object.
int16_t new_object_fade(int16_t mode, int16_t object_index, int16_t delay, int16_t period)
{
    object_data* object = get_object(object_index);
    if (!object)
        return -1;
    int16_t index = new_datum(&projectile_array);
    if (index == -1)
        return -1;
    auto* carrier = static_cast<projectile_data*>(get_datum_address(&projectile_array, index));
    // A definition of -1 marks the slot as a fade carrier; update_projectile then only animates
    // the object and never reaches the flight code.
    carrier->definition_index = -1;
    carrier->object_index = object_index;
    carrier->owner = carrier->owner_definition = carrier->target_unit = -1;
    carrier->delayed_group = carrier->bolt = carrier->bolt_identifier = -1;
    carrier->closest_distance = -1;
    carrier->delay = delay;
    object->transfer_mode = mode == 0 ? 2 : 1;
    object->transfer_phase = 0;
    object->transfer_period = static_cast<uint8_t>(period);
    object->owner_kind = object_owner_fading;
    object->owner_index = index;
    // Only mode 0 hides the object while it waits; in other modes it stays visible until its fade
    // begins.
    if (mode == 0 && delay != 0)
        object->flags |= object_flag_no_shape;
    return index;
}

// The opposite of settle_projectile. It launches a new projectile with an object of its own, then
// moves that object's contents into the item's index, so that references to the item by index
// still hold. If the launch fails, -1 is returned before the item is replaced.
int16_t item_to_projectile(int16_t object_index, int16_t owner_definition)
{
    const object_data* item = get_object(object_index);
    if (!item)
        return -1;
    projectile_launch launch = launch_from_object(item->owner_index, item);
    launch.launch_scale = 256;
    launch.source_object = object_index;
    // A colour byte whose low three bits are 1 marks an item of shade 1: 0x29 & 7 is 1. The flags
    // are rebuilt from it because the settled projectile's own flags went with its slot.
    if ((item->color_byte & 7) == 1)
        launch.flags = projectile_flag_harmless | projectile_flag_shade_1;
    // Read from the item before its contents are replaced and set on the new object before the
    // move, so these two flags survive the change.
    uint32_t kept_flags = item->flags & (object_flag_held | object_flag_solid);
    int16_t  index = new_projectile(&launch);
    projectile_data* projectile = get_projectile(index);
    if (!projectile)
        return -1;
    object_data* thrown = get_object(projectile->object_index);
    thrown->flags |= kept_flags;
    projectile->owner_definition = owner_definition;
    replace_object(object_index, projectile->object_index);
    // The projectile has to follow its object to the old index, or it would go on steering the
    // index the object was created under.
    projectile->object_index = object_index;
    return index;
}

void release_projectile_owner(int16_t index)
{
    const projectile_data* projectile = get_projectile(index);
    // Must be called while the slot still exists, since the owner is read from it; without an
    // owner nothing happens.
    if (projectile && projectile->owner != -1)
        return_monster_to_play(projectile->owner);
}

void projectile_monster_removed(int16_t unit)
{
    // Walks all the slots, because a unit does not know which projectiles refer to it. The
    // projectiles fly on without owner or target.
    for (int16_t index = 0; index < maximum_projectiles; index++)
        if (projectile_data* projectile = get_projectile(index)) {
            if (projectile->owner == unit)
                projectile->owner = -1;
            if (projectile->target_unit == unit)
                projectile->target_unit = -1;
        }
}

int16_t find_projectile_target(const world_point3d* point, int16_t radius)
{
    if (!get_mesh_cells())
        return -1;
    // A radius below 1 stands for 4 cells, which makes a square of 9 by 9.
    int32_t r = radius < 1 ? 4 : radius;
    int32_t side = 2 * r + 1;
    // Near an edge the square is shifted inward, not cut: in a mesh 64 wide, cell 62 with r 4
    // would start at 58 but is held to 55 and covers 55 to 63. A mesh narrower than the square
    // starts at 0 and is cut by x1.
    int32_t x0 = std::clamp((point->x >> mesh_cell_shift) - r, 0,
                            std::max(get_mesh_width() - side, 0));
    int32_t y0 = std::clamp((point->y >> mesh_cell_shift) - r, 0,
                            std::max(get_mesh_height_in_cells() - side, 0));
    int32_t x1 = std::min(x0 + side, int32_t{get_mesh_width()});
    int32_t y1 = std::min(y0 + side, int32_t{get_mesh_height_in_cells()});
    int16_t best = -1;
    int32_t best_distance = 0;
    const world_point2d from = {point->x, point->y};
    for (int32_t y = y0; y < y1; y++)
        for (int32_t x = x0; x < x1; x++)
            for (int16_t index = get_mesh_cell(x, y)->first_object; index != -1;) {
                const object_data* object = get_object(index);
                // A link to a missing object ends the list of this cell; the search goes on with
                // the next cell.
                if (!object)
                    break;
                // Units without a shape and units already marked by another projectile are left
                // out.
                if (object->owner_kind == object_owner_unit &&
                    !(object->flags & (object_flag_no_shape | object_flag_projectile_target))) {
                    const world_point2d at = {object->position.x, object->position.y};
                    int32_t d = distance2d(&from, &at);
                    // The strict comparison keeps the first of two units at equal distance, so the
                    // result depends on the order of cells and lists.
                    if (best == -1 || d < best_distance)
                        best = index, best_distance = d;
                }
                index = object->next_object;
            }
    if (best == -1)
        return -1;
    object_data* chosen = get_object(best);
    // Marked at once, so that the next seeker launched in the same tick chooses another unit.
    chosen->flags |= object_flag_projectile_target;
    // The search works on objects, but the answer is the index of the unit.
    return chosen->owner_index;
}

static void steer_projectile(projectile_data* projectile, const projectile_definition* definition,
                             object_data* object)
{
    const object_data* target = get_object(get_monster_object(projectile->target_unit));
    // When the target's object is gone the projectile keeps its present course.
    if (!target)
        return;
    angle   heading = arctangent(object->velocity.i, object->velocity.j);
    angle   wanted = arctangent(target->position.x - object->position.x,
                                target->position.y - object->position.y);
    int32_t difference = signed_angle_difference(heading, wanted);
    if (difference == 0)
        return;
    // Steering runs on every eighth tick, so the turn rate of one tick is taken eight times: rate
    // 10 allows 80, and a difference of 200 turns by 80 while one of 50 turns all the way.
    int32_t largest = int32_t{definition->turn_rate} * 8;
    if (std::abs(difference) > largest)
        heading = static_cast<angle>(heading + (difference > 0 ? largest : -largest));
    else
        heading = wanted;
    // Rebuilt from the kept speed and not from the current velocity, so that rounding does not
    // slow the projectile turn by turn. The shift by 14 takes 16384 as one: a full cosine with
    // speed 50 gives 50.
    object->velocity.i =
        static_cast<int16_t>((int64_t{cosine_of(heading)} * projectile->kept_speed) >> 14);
    object->velocity.j =
        static_cast<int16_t>((int64_t{sine_of(heading)} * projectile->kept_speed) >> 14);
}

// What one tick chose for a projectile; a later choice wins.
enum projectile_outcome
{
    outcome_none,
    outcome_detonate,
    outcome_remove,
    outcome_settle
};

static void make_contrail(int16_t index, projectile_data* projectile,
                          const projectile_definition* definition, const object_data* object)
{
    if (definition->contrail == NONE_TAG || (object->flags & object_flag_submerged) ||
        projectile->contrails_made >= definition->contrail_limit)
        return;
    // Tested before the timer is advanced. With interval 3 and a timer just reset, the calls see
    // 0, 1, 2, 3 and 4, so the fifth is due. If the chance then fails, the timer is not reset and
    // the next tick tries again.
    bool due = definition->contrail_interval < projectile->contrail_timer;
    projectile->contrail_timer = static_cast<int16_t>(projectile->contrail_timer + 1);
    if (!due || !random_chance(projectile->contrail_chance))
        return;
    // Counted before the launch, so a contrail that is refused still uses up one of the limit.
    projectile->contrails_made++;
    projectile->contrail_timer = 0;
    int16_t contrail = definition->contrail_index;
    // A shaded projectile leaves the substitute in place of its own contrail, and leaves nothing
    // when the map lacks it.
    if (projectile->flags & projectile_flag_shade_1)
        contrail = shade_1_substitute;
    else if (projectile->flags & projectile_flag_shade_4)
        contrail = shade_4_substitute;
    projectile_launch launch = launch_from_object(contrail, object);
    launch.parent = index;
    launch.source_object = projectile->object_index;
    new_projectile(&launch);
    // Launching can detonate something and free this projectile, so its chance is changed only if
    // it is still there.
    projectile = get_projectile(index);
    int32_t step = definition->contrail_chance_step;
    if (projectile && step != 0) {
        int32_t now = projectile->contrail_chance, target = definition->contrail_target_chance;
        // Moves toward the target by the size of the step, whatever its sign, and does not
        // overshoot: from 100 to 130 with step 20 it goes to 120, then to 130.
        if (std::abs(target - now) < std::abs(step))
            now = target;
        else
            now += target > now ? std::abs(step) : -std::abs(step);
        projectile->contrail_chance = static_cast<uint16_t>(now);
    }
}

static void touch_media(projectile_data* projectile,
                        const projectile_definition* definition, const object_data* object,
                        uint32_t result, projectile_outcome* outcome)
{
    int16_t kind = -1;
    // The definition's flags come before its own contact kind, in the order burning, floating,
    // scorching. A stored kind outside 0 to 2 gives no group.
    if (definition->flags & projectile_burning)
        kind = 5;
    else if (definition->flags & projectile_floats)
        kind = 4;
    else if (definition->flags & projectile_scorches)
        kind = 3;
    else if (definition->media_contact_kind >= 0 && definition->media_contact_kind < 3)
        kind = definition->media_contact_kind;
    if (kind != -1) {
        int16_t group = get_media_projectile_group(kind);
        if (group != -1) {
            projectile_group_detonation request = group_request_at_object(group, projectile, object);
            const world_point2d point = {object->position.x, object->position.y};
            // The given point puts the pieces at the surface itself, not scattered around the
            // object, which may already be well below it.
            request.flags = detonation_velocity_given | detonation_point_given;
            request.point.z = get_mesh_height(&point, mesh_height_media);
            // Turns the fall into a splash: a vertical speed of -30 throws the pieces up with 60.
            request.velocity = {object->velocity.i, object->velocity.j,
                                static_cast<int16_t>(2 * std::abs(int32_t{object->velocity.k}))};
            detonate_projectile_group(&request);
        }
    }
    // Surfacing also carries out the group, but only entry can detonate. The group may have freed
    // the projectile, so nothing of it is read from here on.
    if ((result & physics_entered_media) && random_chance(definition->media_detonation_chance))
        *outcome = outcome_detonate;
}

// The physics step of a flying projectile and what its result chooses.
static void fly(int16_t index, projectile_data* projectile, const projectile_definition* definition,
                object_data* object, uint32_t* result, int16_t* contact_sound,
                projectile_outcome* outcome)
{
    // Copied because the projectile may be gone when the index is needed again after the physics
    // and the media group.
    int16_t object_index = projectile->object_index;
    *result = update_object_physics(object_index);
    object = get_object(object_index);
    if (!object)
        return;
    if ((definition->flags & projectile_guided) &&
        (projectile->flags & projectile_flag_target_point)) {
        const world_point2d at = {object->position.x, object->position.y};
        const world_point2d to = {projectile->target_point.x, projectile->target_point.y};
        int32_t distance = distance2d(&at, &to);
        // The nearest approach so far is kept on the projectile; -1 lets the first distance in.
        if (projectile->closest_distance == -1 || projectile->closest_distance > distance)
            projectile->closest_distance = distance;
        // Detonates once the projectile has clearly passed its point: with a nearest approach of
        // 200 it still flies at 264 and detonates at 265.
        if (distance > projectile->closest_distance + guided_far_margin) {
            projectile->kept_speed = 0;
            object->velocity.i = object->velocity.j = 0;
            *outcome = outcome_detonate;
        }
    }
    if (*result & (physics_entered_media | physics_left_media))
        touch_media(projectile, definition, object, *result, outcome);
    projectile = get_projectile(index);
    object = get_object(object_index);
    if (!projectile || !object)
        return;
    if (*result & (physics_ground_contact | physics_ceiling_contact | physics_object_hit | 0x10)) {
        *contact_sound = definition->contact_sound_index;
        if (*result & physics_object_hit) {
            // The upper half of the result holds the index of the object hit and counts only
            // together with physics_object_hit: 0x0005 in the upper half means object 5.
            int16_t hit = static_cast<int16_t>(*result >> 16);
            const object_data* other = get_object(hit);
            // Keeps the same object from being hit again on the following ticks.
            object->pass_through_object = hit;
            // Hitting a unit makes it the new target; hitting anything else clears the target.
            projectile->target_unit =
                other && other->owner_kind == object_owner_unit ? other->owner_index : -1;
        }
        if (random_chance(definition->contact_detonation_chance)) {
            const vector3d& v = object->velocity;
            bool slow = v.i <= slow_contact_speed && v.j <= slow_contact_speed &&
                        v.k <= slow_contact_speed;
            // For this damage type a contact with i, j and k all at 15 or less does not detonate.
            // As the roll already passed, that contact leaves no rolling mark either.
            if (!(definition->damage.type == damage_type_slow_contact && slow))
                *outcome = outcome_detonate;
        } else if ((*result & physics_ground_contact) && definition->rolling_mark_sequence != -1) {
            const world_point2d at = {object->position.x, object->position.y};
            if (distance2d(&at, &projectile->last_mark_point) >= rolling_mark_spacing) {
                stamp_decal(definition->collection_index, definition->rolling_mark_sequence, &at);
                projectile->last_mark_point = at;
            }
        }
        // The contrail chance starts over from the definition's value, undoing the steps made so
        // far.
        if (definition->flags & projectile_contact_resets_contrail)
            projectile->contrail_chance = definition->contrail_chance;
    }
    // Runs after the contact choices, so coming to rest overrides them; for a definition with both
    // flags, settling wins over detonating.
    if (object->flags & object_flag_came_to_rest) {
        if (definition->flags & projectile_detonates_at_rest)
            *outcome = outcome_detonate;
        if (definition->flags & projectile_becomes_item)
            *outcome = outcome_settle;
    }
}

// Step 1 of a tick: true while the delay still holds the projectile.
static bool wait_for_delay(projectile_data* projectile, object_data* object)
{
    if (projectile->delay == 0)
        return false;
    // Delay 3 holds the projectile for two ticks; on the third it reaches 0 and the rest of that
    // tick runs as usual.
    projectile->delay = static_cast<int16_t>(projectile->delay - 1);
    if (projectile->delay != 0)
        return true;
    if (projectile->delayed_group != -1) {
        projectile_group_detonation request =
            group_request_at_object(projectile->delayed_group, projectile, object);
        request.point.z = 0;
        detonate_projectile_group(&request);
    }
    // The delayed group may have removed the object, so it is fetched again before it is shown.
    // The lowest bit of keep_hidden leaves it hidden.
    object = get_object(projectile->object_index);
    if (object && !(object->keep_hidden & 1))
        object->flags &= ~object_flag_no_shape;
    return false;
}

// Step 12: what the tick chose.
static void finish_projectile_tick(int16_t index, const projectile_definition* definition,
                                   projectile_outcome outcome, int16_t hit, uint32_t result)
{
    switch (outcome) {
    case outcome_detonate:
        // A repeating projectile is kept while lifetime remains, and the count has already gone
        // down by then. One that detonates on each tick with lifetime 3 sees 2, 1 and 0: two
        // detonations that keep it and a last that ends it.
        if (definition->flags & projectile_detonates_repeatedly)
            detonate_projectile(nullptr, 0, index, -1, get_projectile(index)->lifetime > 0);
        else
            detonate_projectile(nullptr, 0, index, hit,
                                (definition->flags & projectile_survives_detonation) ||
                                    (result & physics_no_bounce));
        break;
    case outcome_remove: delete_projectile(index); break;
    case outcome_settle: settle_projectile(index); break;
    case outcome_none: break;
    }
}

// Step 6: a projectile riding a bolt follows its head and strikes where it
// arrives, at a unit it touches on the way, or at the ground it meets.
// False when its bolt is gone: the projectile then flies on its own, so its
// lifetime still ends it.
static bool update_lightning_projectile(int16_t index, uint32_t* result, int16_t* hit,
                                        projectile_outcome* outcome)
{
    projectile_data* projectile = get_projectile(index);
    // The identifier guards against a bolt slot that has been taken by another bolt since the
    // launch.
    lightning_data*  bolt = get_lightning_with_identifier(projectile->bolt, projectile->bolt_identifier);
    if (!bolt)
        return false;
    const int16_t object_index = projectile->object_index;
    object_data*  object = get_object(object_index);
    // The velocity is the whole distance to the head of the bolt, so that one physics step brings
    // the projectile there and reports what it meets on the way.
    object->velocity = {clamp_wide_to_int16(int64_t{bolt->head.x} - object->position.x),
                        clamp_wide_to_int16(int64_t{bolt->head.y} - object->position.y),
                        clamp_wide_to_int16(int64_t{bolt->head.z} - object->position.z)};
    // The body is given a set size for the physics step, whatever the object definition says, so
    // that units near the bolt's path can be hit.
    object->radius = 128;
    object->bottom = -64;
    object->top = 64;
    object->flags &= ~object_flag_at_rest;
    *result = update_object_physics(object_index);
    object = get_object(object_index);
    if (!object)
        return true;
    if (bolt->state == lightning_arrived) {
        // The cell lists depend on the position, so the object leaves its old cell before the move
        // and joins the new one after it. Otherwise searches by cell would look for it in the
        // wrong place.
        remove_object_from_cell(object_index);
        object->position = bolt->end;
        add_object_to_cell(object_index);
        *hit = get_object_with_identifier(bolt->target_object, bolt->target_identifier)
                   ? bolt->target_object
                   : int16_t{-1};
        *outcome = outcome_detonate;
    } else if (*result & physics_object_hit) {
        const int16_t      touched = static_cast<int16_t>(*result >> 16);
        const object_data* other = get_object(touched);
        // Only units stop the bolt on its way; any other object hit is passed and the outcome
        // stays as it was.
        if (other && other->owner_kind == object_owner_unit) {
            *hit = touched;
            projectile->target_unit = other->owner_index;
            // The bolt is tied to the unit it touched, with its identifier, so that it ends there
            // and not at its first target.
            bolt->target_object = touched;
            bolt->target_identifier = other->identifier;
            *outcome = outcome_detonate;
        }
    } else if (*result & physics_ground_contact) {
        const lightning_system_definition* system = get_lightning_system_definition(bolt->system);
        // A bolt whose system cannot be found is stopped by the ground, like one without the
        // passing flag.
        if (!system || !(system->flags & lightning_passes_ground)) {
            bolt->target_object = -1;
            retarget_lightning(projectile->bolt, nullptr, &bolt->head);
            *outcome = outcome_detonate;
        }
    }
    return true;
}

// One tick of one slot: delay, fade, steering, animation, contrail, then either the bolt or free
// flight, and last burning, lifetime and flags. Most steps only write the outcome, which
// finish_projectile_tick carries out at the end, so the order of the steps decides which of
// several choices holds.
static void update_projectile(int16_t index)
{
    projectile_data* projectile = get_projectile(index);
    object_data*     object = projectile ? get_object(projectile->object_index) : nullptr;
    if (!object)
        return;
    if (wait_for_delay(projectile, object))
        return;
    // The end of a delay can carry out a group, so the pointers from before the wait are not used
    // any further.
    projectile = get_projectile(index);
    object = projectile ? get_object(projectile->object_index) : nullptr;
    if (!object)
        return;
    // A fade carrier has no definition and needs only its animation; when the transfer ends, slot
    // and object are freed together.
    if (projectile->definition_index == -1) {
        animate_object(projectile->object_index);
        if (object->flags & object_event_transfer_ended) {
            release_projectile_owner(index);
            free_projectile(index);
        }
        return;
    }
    const projectile_definition* definition = get_projectile_definition(projectile->definition_index);
    if (!definition)
        return;
    const int16_t      object_index = projectile->object_index;
    projectile_outcome outcome = outcome_none;
    bool at_rest = object->flags & object_flag_at_rest;
    // True when the game time is 7, 15, 23 and so on, which matches the eight ticks of turning
    // that steer_projectile allows per call.
    if (current_game_data && (current_game_data->game_time & 7) == 7 && !at_rest &&
        (definition->flags & projectile_guided) && projectile->target_unit != -1)
        steer_projectile(projectile, definition, object);
    // A resting object is animated only if its definition asks for it or waits for an animation
    // event to detonate.
    if (!at_rest || (definition->flags & (projectile_detonates_at_sequence_end |
                                          projectile_detonates_at_fade_end |
                                          projectile_animates_at_rest))) {
        animate_object(object_index);
        if (((object->flags & object_event_sequence_wrapped) &&
             (definition->flags & projectile_detonates_at_sequence_end)) ||
            ((object->flags & object_event_transfer_ended) &&
             (definition->flags & projectile_detonates_at_fade_end))) {
            // With the harmless flag cleared, a detonation at the end of a sequence or fade deals
            // its damage even if the projectile was launched harmless.
            projectile->flags &= ~projectile_flag_harmless;
            outcome = outcome_detonate;
        }
    }
    make_contrail(index, projectile, definition, object);
    projectile = get_projectile(index);
    object = get_object(object_index);
    if (!projectile || !object)
        return;
    uint32_t result = 0;
    int16_t  contact_sound = -1;
    int16_t  hit = -1;
    // On a bolt the tick ends here, so burning, lifetime and the detonate flag are not looked at.
    // Once the bolt is gone the call answers false and the projectile goes on as a free one.
    if ((definition->flags & projectile_rides_lightning) && projectile->bolt != -1 &&
        update_lightning_projectile(index, &result, &hit, &outcome)) {
        if (get_projectile(index) && get_object(object_index))
            finish_projectile_tick(index, definition, outcome, hit, result);
        return;
    }
    if (!(object->flags & object_flag_at_rest)) {
        fly(index, projectile, definition, object, &result, &contact_sound, &outcome);
        projectile = get_projectile(index);
        object = get_object(object_index);
        if (!projectile || !object)
            return;
    }
    if (definition->flags & projectile_burning) {
        int32_t time = current_game_data ? current_game_data->game_time : 0;
        // Adding the index spreads the rolls over the ticks: slot 5 is rolled at times 27, 59 and
        // so on. Being in media puts the flame out without a roll.
        if ((object->flags & object_flag_in_media) ||
            (((time + index) & 31) == 0 && random_chance(projectile->put_out_chance)))
            outcome = outcome_remove;
    }
    // The value before the decrement is tested, so a lifetime of 1 ends on this tick, and one of 0
    // does not trigger the end here.
    int16_t lifetime = projectile->lifetime;
    projectile->lifetime = static_cast<int16_t>(lifetime - 1);
    if (lifetime == 1)
        outcome = (definition->flags & projectile_removed_at_end_of_life) ? outcome_remove
                                                                          : outcome_detonate;
    // Placed last so that a forced detonation overrides removal, settling and the end of life.
    if ((projectile->flags & projectile_flag_detonate) ||
        (definition->flags & projectile_detonates_first_update))
        outcome = outcome_detonate;
    // The detonation replaces the contact sound. It is played before the outcome is carried out,
    // while the object still exists.
    if (contact_sound != -1 && outcome != outcome_detonate)
        play_object_sound(object_index, contact_sound);
    finish_projectile_tick(index, definition, outcome,
                           (result & physics_object_hit) ? static_cast<int16_t>(result >> 16) : -1,
                           result);
}

void update_projectiles()
{
    // Goes upward through the slots: a projectile launched during the pass gets its first tick at
    // once if its slot is higher than the current one, otherwise in the next pass.
    for (int16_t index = 0; index < maximum_projectiles; index++)
        update_projectile(index);
}

void resolve_projectile_marker(marker_palette_entry* entry)
{
    int16_t index = get_definition_index(&projectile_definition_group, entry->definition);
    // A palette entry whose definition cannot be used is stored as -1, and its markers then create
    // nothing.
    entry->definition_index = get_projectile_definition(index) ? index : -1;
}

int16_t new_projectile_from_marker(marker_data* marker)
{
    marker_palette_entry* entry = get_marker_palette_entry(marker->type, marker->palette_index);
    // The marker's minimum difficulty counts only while there is game data; without it the marker
    // is placed.
    if (!entry || entry->definition_index == -1 ||
        (current_game_data && current_game_data->difficulty < marker->minimum_difficulty))
        return -1;
    const projectile_definition* definition = get_projectile_definition(entry->definition_index);
    if (!definition)
        return -1;
    projectile_launch launch = {};
    launch.definition_index = entry->definition_index;
    launch.origin = marker->position;
    launch.velocity = {marker->velocity[0], marker->velocity[1], marker->velocity[2]};
    launch.height_above_ground = marker->height;
    launch.facing = marker->facing;
    launch.elevation = marker->elevation;
    launch.owner = launch.parent = launch.source_object = launch.target_unit = -1;
    int16_t          index = new_projectile(&launch);
    projectile_data* projectile = get_projectile(index);
    if (!projectile)
        return -1;
    // Kept aside because settling below frees the slot, while the object goes on under this index.
    int16_t object_index = projectile->object_index;
    set_object_identifier(object_index, marker->identifier);
    // Bit 0x4 makes the first tick after any delay detonate the projectile. Otherwise one with no
    // vertical speed becomes an item at once, unless it animates at rest, and no longer takes up a
    // slot.
    if (marker->flags & 0x4)
        projectile->flags |= projectile_flag_detonate;
    else if (marker->velocity[2] == 0 && !(definition->flags & projectile_animates_at_rest))
        settle_projectile(index);
    marker->created_index = object_index;
    // The object still exists in both cases: the flag only marks the projectile, and settling
    // keeps the object.
    marker->created_identifier = get_object(object_index)->identifier;
    entry->count++;
    return object_index;
}
