/*
 * Carries out projectile groups at a place and takes a projectile through its own detonation.
 * Loading turns the tags of a group into indexes. detonate_projectile applies the mark and the
 * damage, then hands the resulting group to detonate_projectile_group, which throws pieces through
 * new_detonation_projectile and new_projectile. Damage to the object of a projectile or item leads
 * back into detonate_projectile, so these calls can nest. projectile_flag_detonate keeps a
 * projectile from being set off again while it detonates, and its record is looked up again after
 * the damage and after the group, since either may have freed it.
 */
#include "world/projectile_groups.h"

#include <algorithm>

#include "base/errors.h"
#include "base/world_math.h"
#include "sound/sound_definitions.h"
#include "units/monsters.h"
#include "world/explosions.h"
#include "world/fire.h"
#include "world/local_projectile_groups.h"
#include "world/mesh.h"
#include "world/mesh_effects.h"
#include "world/mesh_queries.h"
#include "world/objects.h"
#include "world/projectiles.h"

// Plain numbers are spans of bytes passed over. The header makes 32 bytes and the 15 parts make 15
// * 32 = 480, together the 512 of the structure; a changed field needs its code changed here too.
static const byte_swap_code projectile_group_definition_codes[] = {
    _begin_bs_array, 1,
    _4byte, _2byte, 2,                          // flags, part count, reserved
    _4byte, _4byte, _4byte,                     // mesh effect, sound, local group
    6, 6,                                       // reserved, run time
    _begin_bs_array, maximum_projectile_group_parts,
    _4byte, _4byte,                             // projectile, part flags
    _2byte, _2byte, _2byte, _2byte,             // count, random, fraction, random
    4, _2byte, 8, 2,                            // reserved, chance, reserved, run time
    _end_bs_array,
    _end_bs_array};

const byte_swap_definition projectile_group_definition_byte_swap = {
    "projectile group definition", sizeof(projectile_group_definition),
    projectile_group_definition_codes};

definition_group projectile_group_definition_group = {
    .name = "projectile group",
    .group_code = 'prgr',
    .version = 1,
    .maximum_count = 100,
    .definition_size = sizeof(projectile_group_definition),
    .postprocess = postprocess_projectile_group_definition,
    .byte_swap = &projectile_group_definition_byte_swap};

// Compared with a strict less-than: an object 1535 above the surface still leaves a mark, one at
// 1536 does not.
static constexpr int32_t mark_height_limit = 1536;

// Index -1 means no group and is answered before the definition table is asked. A definition that
// is not ready also gives null, and detonate_projectile_group then does nothing.
const projectile_group_definition* get_projectile_group_definition(int16_t index)
{
    return index != -1 && is_definition_ready(&projectile_group_definition_group, index)
               ? static_cast<const projectile_group_definition*>(
                     get_definition(&projectile_group_definition_group, index))
               : nullptr;
}

// Takes a bare tag so that it can be passed as the resolver of resolve_optional when projectile
// definitions are loaded.
int16_t get_projectile_group_definition_index(tag group_tag)
{
    return resolve_definition_reference(&projectile_group_definition_group, group_tag);
}

bool postprocess_projectile_group_definition(definition_group* group, int16_t slot, int32_t,
                                             void* record)
{
    auto* definition = static_cast<projectile_group_definition*>(record);
    // The run-time indexes are cleared before anything can fail, so an early return leaves -1 in
    // them and not the bytes that were loaded.
    definition->local_projectile_group_index = definition->mesh_effect_index =
        definition->sound_index = -1;
    // Clears all fifteen parts, also those beyond part_count, which the resolving loop below does
    // not reach.
    for (projectile_group_part& part : definition->parts)
        part.projectile_index = -1;
    // The count bounds the loop over the fixed parts array, so it is checked first: 15 passes, 16
    // or -1 fails the definition.
    if (definition->part_count < 0 || definition->part_count > maximum_projectile_group_parts) {
        report_error(error_data_corrupted, "projectile_groups", __LINE__,
                     "projectile group '%s' has #%d parts", get_definition_name(group, slot),
                     static_cast<int>(definition->part_count));
        return false;
    }
    // Both 0 and NONE_TAG mean no mesh effect and leave the index at -1; a tag that is given but
    // cannot be resolved fails the whole definition.
    if (definition->mesh_effect != 0 && definition->mesh_effect != NONE_TAG) {
        definition->mesh_effect_index = get_mesh_effect_definition_index(definition->mesh_effect);
        if (definition->mesh_effect_index == -1)
            return false;
    }
    if (definition->local_projectile_group != 0 && definition->local_projectile_group != NONE_TAG) {
        definition->local_projectile_group_index =
            get_local_projectile_group_definition_index(definition->local_projectile_group);
        if (definition->local_projectile_group_index == -1)
            return false;
    }
    // A part has no value for none: each used part must resolve. A projectile that is still being
    // loaded is accepted, so a group may throw the projectile whose detonation it is.
    for (int16_t n = 0; n < definition->part_count; n++) {
        projectile_group_part& part = definition->parts[n];
        part.projectile_index =
            resolve_definition_reference(&projectile_definition_group, part.projectile);
        if (part.projectile_index == -1)
            return false;
    }
    // Unlike the mesh effect and the local group, a sound tag of 0 is looked up here; NONE_TAG
    // alone means silence.
    if (definition->sound != NONE_TAG) {
        definition->sound_index =
            resolve_definition_reference(&sound_definition_group, definition->sound);
        if (definition->sound_index == -1)
            return false;
    }
    return true;
}

// The definition a piece is launched as, and the launch flags of the
// request's bits.
static void choose_piece_definition(const projectile_group_detonation* request,
                                    const projectile_definition* own, int16_t* definition,
                                    uint16_t* flags)
{
    *flags = 0;
    // Shade 1 also makes the piece harmless. The substitute replaces the part's projectile unless
    // that one becomes an item or strikes at launch. With no substitute on the map the definition
    // becomes -1, and new_projectile then refuses the launch.
    if (request->flags & detonation_shade_1) {
        *flags |= projectile_flag_harmless | projectile_flag_shade_1;
        if (!own || !(own->flags & (projectile_becomes_item | projectile_strikes_at_launch)))
            *definition = get_shade_1_substitute_definition();
    }
    if (request->flags & detonation_shade_4)
        *flags |= projectile_flag_shade_4;
    if (request->flags & detonation_harmless)
        *flags |= projectile_flag_harmless;
    // The class is read from the part's own definition, even when a substitute was chosen above.
    // The flag makes update_projectile detonate the piece on its first tick after any delay.
    if ((request->flags & detonation_class_pieces_detonate) && own &&
        (own->class_ == 8 || own->class_ == 9))
        *flags |= projectile_flag_detonate;
}

int16_t new_detonation_projectile(const projectile_group_detonation* request,
                                  int16_t height_fraction, int16_t height_fraction_random,
                                  int16_t definition, uint32_t part_flags, bool skip)
{
    const projectile_definition* own = get_projectile_definition(definition);
    // Leaves before the draws below, so a skipped piece uses up no random numbers in this
    // function.
    if (skip && own && (own->flags & projectile_scorches))
        return -1;
    int32_t fraction = add_random(height_fraction, height_fraction_random);
    const object_data* place = get_object(request->place_object);
    projectile_launch  launch = {};
    launch.origin = request->point;
    if (place) {
        launch.origin = place->position;
        launch.velocity = place->velocity;
        launch.facing = place->facing;
        launch.elevation = place->elevation;
    }
    // A given point overrides the scatter around the place object, while facing and elevation
    // still come from that object.
    if (request->flags & detonation_point_given) {
        launch.origin = request->point;
    } else if (place) {
        if (!(part_flags & group_part_at_place_object)) {
            int64_t r = place->radius;
            int64_t dy = 0, dx = 0;
            // Scatters within the square of the object's radius. With r 128, a draw of 0 gives
            // -128, 32768 gives 0 and 65535 gives 127. The y draw comes before the x draw, and
            // swapping them would change where a given random sequence puts the piece.
            if (r > 0) {
                dy = -r + ((2 * r * global_random()) >> 16);
                dx = -r + ((2 * r * global_random()) >> 16);
            }
            launch.origin.x = static_cast<world_distance>(place->position.x + dx);
            launch.origin.y = static_cast<world_distance>(place->position.y + dy);
            // The fraction counts in 1/256 of the object's height: with bottom 0, top 512 and
            // fraction 128 the piece starts 512 * 128 >> 8 = 256 above the object's position.
            launch.origin.z = static_cast<world_distance>(
                place->position.z + 2 * place->bottom +
                ((int64_t{place->top} - place->bottom) * fraction >> 8));
        }
        // Done after the scatter, so that the ground height is read under the final x and y.
        // Without mesh cells the height worked out above stays.
        if ((part_flags & group_part_on_ground) && get_mesh_cells()) {
            const world_point2d point = {launch.origin.x, launch.origin.y};
            launch.origin.z = get_mesh_height(&point, mesh_height_ground);
        }
    }
    if (request->flags & detonation_velocity_given)
        launch.velocity = request->velocity;
    else
        scaled_direction3d(&launch.velocity, &launch.origin, &request->point, request->force);
    // Has to be set before choose_piece_definition, which overwrites it only when it picks the
    // substitute.
    launch.definition_index = definition;
    choose_piece_definition(request, own, &launch.definition_index, &launch.flags);
    launch.launch_scale = 256;
    launch.owner = launch.parent = launch.target_unit = -1;
    if (place && place->owner_kind == object_owner_unit)
        launch.owner = place->owner_index;
    // An owner named in the request wins over the unit whose object is the place.
    if (request->owner != -1)
        launch.owner = request->owner;
    // With a parent set, new_projectile copies the parent's owner and launch scale over the values
    // given here.
    if (place && place->owner_kind == object_owner_projectile)
        launch.parent = place->owner_index;
    launch.source_object = request->source_object;
    int16_t index = new_projectile(&launch);
    projectile_data* projectile = get_projectile(index);
    // The draw replaces the delay taken from the definition: a draw of 32768 gives 32768 * 15 >>
    // 15 = 15 ticks. The object of a delayed piece has no shape until wait_for_delay brings it
    // back.
    if (projectile && (request->flags & detonation_random_delay)) {
        projectile->delay = static_cast<int16_t>((int32_t{global_random()} * 15) >> 15);
        if (object_data* object = get_object(projectile->object_index); object && projectile->delay)
            object->flags |= object_flag_no_shape;
    }
    return index;
}

// Runs in a fixed order: mesh effect and sound, local group, then the pieces. The first three need
// the place object; pieces are thrown without it too, from the request's point.
void detonate_projectile_group(const projectile_group_detonation* request)
{
    const projectile_group_definition* group = get_projectile_group_definition(request->group);
    if (!group)
        return;
    const object_data* place = get_object(request->place_object);
    // A harmless detonation leaves out the mesh effect and the sound but still shows the local
    // group and throws its pieces.
    if (!(request->flags & detonation_harmless) && place) {
        const mesh_effect_request wave = {group->mesh_effect_index,
                                          {place->position.x, place->position.y}};
        new_mesh_effect(&wave);
        play_object_sound(request->place_object, group->sound_index);
    }
    if (group->local_projectile_group_index != -1 && place) {
        const object_data*             source = get_object(request->source_object);
        local_projectile_group_request local = {};
        local.definition = group->local_projectile_group_index;
        local.point = place->position;
        // Moves the point to mid-height of the object: bottom 0 and top 512 raise it by 256.
        local.point.z += (place->bottom + place->top) / 2;
        local.followed_object = local.followed_object_identifier = -1;
        local.source_object = request->place_object;
        local.source_object_identifier = place->identifier;
        local.facing = static_cast<int16_t>(place->facing);
        local.opacity = 0xFFFF;
        // The upper five bits of the colour byte hold the colour table and the lower three the
        // shade: 26 gives table 3, with shade 2 dropped.
        local.color_table = source ? static_cast<int16_t>(source->color_byte >> 3) : -1;
        new_local_projectile_group(&local);
    }
    int16_t part_count = std::clamp<int16_t>(group->part_count, 0, maximum_projectile_group_parts);
    for (int16_t n = 0; n < part_count; n++) {
        const projectile_group_part& part = group->parts[n];
        // Count 3 with random 4 and a draw of 32768 makes 3 + 2 = 5 pieces. A total of 0 or less
        // throws none.
        int32_t pieces = add_random(part.count, part.count_random);
        // The chance is rolled anew for each piece, so a part can throw some of its pieces and not
        // others.
        for (int32_t piece = 0; piece < pieces; piece++)
            if (random_chance(part.chance))
                new_detonation_projectile(request, part.height_fraction,
                                          part.height_fraction_random, part.projectile_index,
                                          part.flags,
                                          request->flags & detonation_skip_scorching_pieces);
    }
}

// Step 5 of a detonation: the mark and the damage; answers the group the
// damage put in place of the detonation group.
static int16_t deal_detonation_damage(int16_t index, const projectile_definition* definition,
                                      int16_t hit_object, bool* replaced)
{
    // Neither pointer is tested here: detonate_projectile has already made sure that the
    // projectile and its object exist.
    projectile_data* projectile = get_projectile(index);
    object_data*     object = get_object(projectile->object_index);
    int16_t          group = definition->detonation_group_index;
    const world_point2d at = {object->position.x, object->position.y};
    if (object->height_above_surface < mark_height_limit &&
        definition->detonation_mark_sequence != -1)
        stamp_decal(definition->collection_index, definition->detonation_mark_sequence, &at);
    // Without damage the definition's own group stands and *replaced keeps the caller's false.
    if (definition->damage.type == damage_type_none)
        return group;
    damage_request request = {};
    request.attacker_definition = projectile->owner_definition;
    request.attacker = projectile->owner;
    request.attacker_identifier =
        projectile->owner != -1 ? get_monster_identifier(projectile->owner) : int16_t{-1};
    if ((definition->damage.flags & damage_flag_carries_power) && projectile->owner != -1)
        request.attacker_power = take_monster_power(projectile->owner);
    request.replacement_group = -1;
    request.point = object->position;
    request.velocity = object->velocity;
    request.scale = projectile->launch_scale;
    if (definition->flags & projectile_detonates_first_update)
        request.flags |= damage_request_first_update;
    cause_damage(hit_object, &definition->damage, &request);
    // The request also carries the answer back. A replacement of -1 is valid and leaves the
    // detonation without a group.
    if (request.flags & damage_request_replaced_group) {
        *replaced = true;
        return request.replacement_group;
    }
    return group;
}

void detonate_projectile(const world_point3d* point, int32_t force, int16_t index,
                         int16_t hit_object, bool keep)
{
    projectile_data* projectile = get_projectile(index);
    const projectile_definition* definition =
        projectile ? get_projectile_definition(projectile->definition_index) : nullptr;
    if (!definition || !get_object(projectile->object_index))
        return;
    bool harmless = projectile->flags & projectile_flag_harmless;
    // A harmless projectile goes on only if it strikes at launch or scorches; for others the call
    // returns with the projectile still in place.
    if (harmless && !(definition->flags & (projectile_strikes_at_launch | projectile_scorches)))
        return;
    // A dud ends through delete_projectile, which gives the removal group and the remains in place
    // of a detonation, whatever keep says.
    if (random_chance(definition->dud_chance)) {
        delete_projectile(index);
        return;
    }
    // Set before the effects: area damage that reaches this object is then ignored by
    // damage_projectile_object, where otherwise the projectile would detonate within its own
    // detonation.
    projectile->flags |= projectile_flag_detonate;
    const int16_t object_index = projectile->object_index;
    const object_data* object = get_object(object_index);
    if ((definition->flags & projectile_scorches) &&
        !((definition->flags & projectile_hidden_by_preference) &&
          projectiles_hidden_by_preference())) {
        const world_point2d at = {object->position.x, object->position.y};
        scorch_landscape_point(&at);
    }
    int16_t group = definition->detonation_group_index;
    bool    replaced = false;
    if (!harmless)
        group = deal_detonation_damage(index, definition, hit_object, &replaced);
    // The damage may have set off anything, this projectile's end included.
    projectile = get_projectile(index);
    object = get_object(object_index);
    // The slot may have been freed and taken by a new projectile, which the comparison of object
    // indexes catches.
    if (!projectile || !object || projectile->object_index != object_index)
        return;
    if (group != -1) {
        projectile_group_detonation request = {};
        request.group = group;
        if (harmless)
            request.flags |= detonation_harmless;
        if (projectile->flags & projectile_flag_shade_1)
            request.flags |= detonation_shade_1;
        // The definition sets a floor for the force: 0 with a minimum of 300 becomes 300. Harmless
        // detonations keep the force they were given.
        request.force = harmless ? force : std::max(force, int32_t{definition->minimum_detonation_force});
        request.place_object = object_index;
        request.owner = projectile->owner;
        request.source_object = object_index;
        if (point)
            request.point = *point;
        else
            get_object_position(object_position_centre, object_index, &request.point);
        // A replacement group is aimed from the object that was hit, if it still exists, even when
        // the caller gave a point. The place stays the projectile's own object.
        if (replaced && get_object(hit_object)) {
            request.source_object = hit_object;
            get_object_position(object_position_centre, hit_object, &request.point);
        }
        detonate_projectile_group(&request);
        projectile = get_projectile(index);
        object = get_object(object_index);
        if (!projectile || !object || projectile->object_index != object_index)
            return;
    }
    // Shifting by 9 turns a position into a cell of 512 units: x 1300 lies in cell 2.
    if ((definition->flags & projectile_sets_fire) && (get_mesh_flags() & mesh_flag_fire))
        start_fire_at_cell(projectile->owner_definition, projectile->owner,
                           projectile->owner != -1 ? get_monster_identifier(projectile->owner)
                                                   : int16_t{-1},
                           clamp_wide_to_int16(object->position.x >> 9),
                           clamp_wide_to_int16(object->position.y >> 9));
    // Has to come before the slot is freed, because the owner is read from the projectile.
    if (definition->flags & projectile_releases_owner)
        release_projectile_owner(index);
    // Clearing the flag lets a kept projectile take damage and detonate again. The other case uses
    // free_projectile, so no removal group or remains follow a detonation.
    if (keep)
        projectile->flags &= ~projectile_flag_detonate;
    else
        free_projectile(index);
}

// The projectile of a projectile or item object (an item gets one); -1 when
// none, or when it is already detonating.
static int16_t find_object_projectile(int16_t object_index, int16_t owner_definition)
{
    const object_data* object = get_object(object_index);
    if (!object)
        return -1;
    int16_t index = -1;
    // Asking about an item changes it: item_to_projectile launches it as a projectile under the
    // same object index. Other kinds of owner leave the index at -1.
    if (object->owner_kind == object_owner_projectile)
        index = object->owner_index;
    else if (object->owner_kind == object_owner_item)
        index = item_to_projectile(object_index, owner_definition);
    const projectile_data* projectile = get_projectile(index);
    return projectile && !(projectile->flags & projectile_flag_detonate) ? index : -1;
}

// Area damage only hurts the object and may detonate it where it is; other damage also pushes it.
// Both detonate only when apply_object_damage answers true.
void damage_projectile_object(const damage_definition* definition, damage_request* request,
                              int16_t object_index)
{
    if (definition->flags & damage_flag_area) {
        const object_data* object = get_object(object_index);
        if (object && object->owner_kind == object_owner_projectile) {
            const projectile_data* projectile = get_projectile(object->owner_index);
            if (projectile && (projectile->flags & projectile_flag_detonate))
                return;
        }
        // Tested before the search below, so that an item which withstands area damage is not
        // turned into a projectile.
        if (!apply_object_damage(object_index, definition, request->damage, 0, nullptr, nullptr))
            return;
        int16_t index = find_object_projectile(object_index, request->attacker_definition);
        if (index != -1)
            detonate_projectile(&request->point, 0, index, -1, false);
        return;
    }
    // Damage that is not of the area kind and has no impulse does nothing here, not even to the
    // object's condition.
    if (request->impulse < 1)
        return;
    // An item must become a projectile before the push, since update_projectiles moves only
    // objects that have one. The object is fetched afterwards because the conversion replaces its
    // contents.
    int16_t index = find_object_projectile(object_index, request->attacker_definition);
    object_data* object = get_object(object_index);
    if (index == -1 || !object)
        return;
    world_point3d from = request->point;
    // Lowering the point by 128 tilts the line to the object, and with it the vertical part of the
    // push.
    from.z -= 128;
    vector3d push;
    scaled_direction3d(&push, &object->position, &from, request->impulse);
    bool at_rest = object->flags & object_flag_at_rest;
    object->velocity = {static_cast<int16_t>(object->velocity.i + push.i),
                        static_cast<int16_t>(object->velocity.j + push.j),
                        static_cast<int16_t>(object->velocity.k + push.k)};
    // An object at rest is not pushed down into what it lies on: a vertical speed of -20 becomes
    // 20.
    if (at_rest && object->velocity.k < 0)
        object->velocity.k = static_cast<int16_t>(-object->velocity.k);
    // With the rest flags cleared, the next tick runs the physics of the projectile again.
    object->flags &= ~(object_flag_at_rest | object_flag_came_to_rest);
    if (apply_object_damage(object_index, definition, request->damage, 0, nullptr, nullptr))
        detonate_projectile(&request->point, request->impulse, index, -1, false);
}
