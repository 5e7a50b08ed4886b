/*
 * Applies hits to objects, singly or across a radius. cause_damage picks the route: an area hit
 * damages its candidates at once, while an explosion only lists them in a slot of explosion_array,
 * and update_explosions damages each one later as the front passes it. Every route ends in
 * damage_object, which rolls the damage, writes the result into the request and calls the
 * procedure for the object's owner kind. Targets are held as index plus identifier and looked up
 * again just before the hit. The array must be allocated before a map starts using it.
 */
#include "world/explosions.h"

#include <algorithm>
#include <vector>

#include "base/data_arrays.h"
#include "base/world_math.h"
#include "game/flags.h"
#include "units/monsters.h"
#include "world/mesh.h"
#include "world/objects.h"
#include "world/projectile_groups.h"
#include "world/projectiles.h"
#include "world/scenery.h"

static data_array explosion_array = {"explosion", maximum_explosions, sizeof(explosion_data), 0,
                                     {}, nullptr, nullptr};

void initialize_explosions()
{
    // A repeated call keeps the elements already allocated.
    if (!explosion_array.elements)
        allocate_data_array(&explosion_array);
}

void initialize_explosions_for_new_map()
{
    initialize_data_array(&explosion_array);
}

void dispose_explosions_for_map()
{
    dispose_data_array(&explosion_array);
}

const explosion_data* get_explosion(int16_t index)
{
    if (index < 0 || index >= maximum_explosions || explosion_array.slots.highest_index < 0)
        return nullptr;
    return static_cast<const explosion_data*>(get_datum_if_used(&explosion_array, index));
}

// The scale at distance d of a falloff over radius: 256 at the centre, 64
// near the edge.
static int16_t falloff_scale(int32_t d, int32_t radius)
{
    // Guards the division below; a radius of zero lets no damage through.
    if (radius <= 0)
        return 0;
    // Three quarters of the distance count against the radius. At d 512 of radius 1024 that is
    // 384, so the scale is 256 - 96 = 160; at d 1024 it is 256 - 192 = 64. Beyond four thirds of
    // the radius the result would turn negative, hence the floor of 0.
    int32_t scale = 256 - ((d - (d >> 2)) * 256) / radius;
    return static_cast<int16_t>(std::max(scale, 0));
}

// An object found inside a damage radius, kept by identifier so that one
// deleted meanwhile is noticed.
struct damage_candidate
{
    int16_t object;
    int16_t identifier;
    // Fits 16 bits because candidates lie below maximum_damage_radius.
    int16_t distance;
};

static bool object_kind_counts(const object_data* object, bool units_only)
{
    switch (object->owner_kind) {
    case object_owner_unit: return true;
    case object_owner_scenery:
    case object_owner_projectile:
    case object_owner_item:
    case object_owner_flag: return !units_only;
    default: return false;
    }
}

// The objects within the radius around the request's point, in the cells'
// row-by-row order and each cell's list order. The window follows the
// unclamped radius; the distance test the clamped one.
static void find_damage_candidates(const damage_definition* definition,
                                   const damage_request* request, int32_t radius, bool units_only,
                                   std::vector<damage_candidate>* candidates)
{
    if (!get_mesh_cells())
        return;
    const world_point3d& p = request->point;
    int32_t clamped = std::clamp(radius, 0, maximum_damage_radius);
    int32_t x0 = std::max((p.x - radius) >> mesh_cell_shift, 0);
    int32_t x1 = std::min((p.x + radius + 511) >> mesh_cell_shift, get_mesh_width() - 1);
    int32_t y0 = std::max((p.y - radius) >> mesh_cell_shift, 0);
    int32_t y1 =
        std::min((p.y + radius + 511) >> mesh_cell_shift, get_mesh_height_in_cells() - 1);
    for (int32_t y = y0; y <= y1; y++)
        for (int32_t x = x0; x < x1; x++)
            for (int16_t index = get_mesh_cell(x, y)->first_object; index != -1;) {
                const object_data* object = get_object(index);
                // Without the object there is no next link, so the rest of this cell's list is
                // given up.
                if (!object)
                    break;
                int16_t next = object->next_object;
                // The attacker is spared only if index and identifier both match, so another unit
                // that has since taken over the same index is still hit.
                bool    skipped =
                    (object->flags & (object_flag_no_shape | object_flag_no_collisions)) ||
                    !object_kind_counts(object, units_only) ||
                    ((definition->flags & damage_flag_spares_attacker) &&
                     object->owner_kind == object_owner_unit &&
                     object->owner_index == request->attacker && request->attacker != -1 &&
                     get_monster_identifier(object->owner_index) == request->attacker_identifier);
                if (!skipped) {
                    int32_t d = distance3d(&p, &object->position);
                    // The test is strict, so a clamped radius of 0 finds nothing.
                    if (d < clamped)
                        candidates->push_back({index, object->identifier, static_cast<int16_t>(d)});
                }
                index = next;
            }
}

// Makes room by dropping the explosion whose front has covered the largest share of its radius.
// Front 300 of 400 gives 49152 and beats front 512 of 1024 with 32768. Objects the dropped front
// had not reached stay undamaged. Returns -1 when nothing was freed.
static int16_t free_explosion_slot()
{
    int16_t best = -1;
    int64_t best_progress = -1;
    for (int16_t index = 0; index < maximum_explosions; index++) {
        const explosion_data* explosion = get_explosion(index);
        if (!explosion)
            continue;
        // A radius of 0 ranks as finished, which also avoids dividing by it.
        int64_t progress = explosion->radius <= 0
                               ? INT64_MAX
                               : (int64_t{explosion->front} * 65536) / explosion->radius;
        if (progress > best_progress)
            best = index, best_progress = progress;
    }
    if (best != -1)
        delete_datum(&explosion_array, best);
    return best;
}

static void start_explosion(const damage_definition* definition, const damage_request* request,
                            int32_t radius, const std::vector<damage_candidate>& candidates)
{
    int16_t index = new_datum(&explosion_array);
    // Ends with a slot or when nothing more can be freed; in the second case the new explosion is
    // dropped.
    while (index == -1 && free_explosion_slot() != -1)
        index = new_datum(&explosion_array);
    if (index == -1)
        return;
    auto* explosion = static_cast<explosion_data*>(get_datum_address(&explosion_array, index));
    // Kept across candidates: an entry just replaced now carries the flag, so the next search
    // steps over it. Once it reaches the end of the list, later candidates are dropped.
    int32_t remembered = 0;
    for (const damage_candidate& candidate : candidates) {
        explosion_object entry = {candidate.object, candidate.identifier, candidate.distance, 0};
        // Entries fill in the order the cells were searched, not by nearness.
        if (explosion->object_count < maximum_explosion_objects) {
            explosion->objects[explosion->object_count++] = entry;
            continue;
        }
        const object_data* object = get_object(candidate.object);
        if (!object || !(object->flags & object_flag_explosion_precedence))
            continue;
        // A full list: a precedence object takes the first entry after the
        // remembered one that lacks the flag.
        while (remembered < maximum_explosion_objects) {
            const object_data* listed = get_object(explosion->objects[remembered].object);
            if (!listed || !(listed->flags & object_flag_explosion_precedence))
                break;
            remembered++;
        }
        if (remembered < maximum_explosion_objects)
            explosion->objects[remembered] = entry;
    }
    explosion->front = 0;
    explosion->radius = static_cast<int16_t>(std::clamp(radius, 0, maximum_damage_radius));
    // Definition and request are stored by value, since the front goes on using them after the
    // caller has returned.
    explosion->definition = *definition;
    explosion->request = *request;
}

// The area flag wins when the explosion flag is set too. Both ignore hit_object and roll the
// radius once for all candidates; the units-only type narrows the search for area hits alone.
void cause_damage(int16_t hit_object, const damage_definition* definition, damage_request* request)
{
    bool area = definition->flags & damage_flag_area;
    if (area || (definition->flags & damage_flag_explosion)) {
        int32_t radius = add_random(definition->radius, definition->radius_random);
        std::vector<damage_candidate> candidates;
        find_damage_candidates(definition, request, radius, area &&
                               definition->type == damage_type_units_only, &candidates);
        if (!area) {
            start_explosion(definition, request, radius, candidates);
            return;
        }
        int32_t clamped = std::clamp(radius, 0, maximum_damage_radius);
        for (const damage_candidate& candidate : candidates) {
            // A hit on an earlier candidate may have removed this one.
            if (!get_object_with_identifier(candidate.object, candidate.identifier))
                continue;
            request->scale = falloff_scale(candidate.distance, clamped);
            damage_object(candidate.object, definition, request);
        }
        return;
    }
    const object_data* object = get_object(hit_object);
    if (object && !(object->flags & object_flag_no_shape)) {
        request->scale = 256;
        damage_object(hit_object, definition, request);
    }
}

// The caller must set request->scale first. Damage is rolled on each call, so two objects in one
// blast can take different amounts.
void damage_object(int16_t object_index, const damage_definition* definition,
                   damage_request* request)
{
    const object_data* object = get_object(object_index);
    if (!object)
        return;
    int32_t damage = add_random(definition->damage, definition->damage_random);
    int32_t scale = request->scale;
    // Works on a local copy, leaving request->scale as it was. A speed of 512 at scale 256 gives
    // 512, which doubles the damage.
    if (definition->flags & damage_flag_scaled_by_speed)
        scale = (vector3d_magnitude(&request->velocity) * scale) >> 8;
    // Damage 64 at scale 160 gives 10240 >> 8 = 40. Negative results become 0, and the next step
    // caps at 0x7FFF so the value fits its field.
    damage = std::max((damage * scale) >> 8, 0);
    request->damage = static_cast<int16_t>(std::min(damage, 0x7FFF));
    // Area hits leave the impulse as the caller set it. Otherwise damage 64 with factor 4096 gives
    // 64.
    if (!(definition->flags & damage_flag_area))
        request->impulse = static_cast<int16_t>(
            std::min((int32_t{request->damage} * definition->impulse_factor) >> 12, 256));
    switch (object->owner_kind) {
    case object_owner_scenery: damage_scenery(definition, request, object_index); break;
    case object_owner_unit:
        if (!(definition->flags & damage_flag_spares_units))
            damage_monster(definition, request, object->owner_index);
        break;
    case object_owner_projectile:
    case object_owner_item: damage_projectile_object(definition, request, object_index); break;
    case object_owner_flag: flag_object_detonated(definition, request, object_index); break;
    default: break;
    }
}

void update_explosions()
{
    for (int16_t index = 0; index < maximum_explosions; index++) {
        auto* explosion = const_cast<explosion_data*>(get_explosion(index));
        if (!explosion)
            continue;
        const int16_t identifier = explosion->identifier;
        // The sum is formed in 32 bits and clamped so that the 16-bit front can't wrap.
        explosion->front = static_cast<int16_t>(std::clamp(
            int32_t{explosion->front} + explosion->definition.front_speed, -0x7FFF, 0x7FFF));
        bool left = false;
        for (int16_t n = 0; n < explosion->object_count && !left; n++) {
            explosion_object* entry = &explosion->objects[n];
            // An object is hit on the first tick the front exceeds its distance: at speed 100,
            // distance 250 is passed on the third tick. Damaged entries hold 0x7FFF, which no
            // front can exceed, so they are never hit twice.
            if (entry->distance >= explosion->front)
                continue;
            if (get_object_with_identifier(entry->object, entry->identifier)) {
                explosion->request.scale = falloff_scale(entry->distance, explosion->radius);
                damage_definition definition = explosion->definition;
                damage_object(entry->object, &definition, &explosion->request);
                // The slot may have been freed or reused during the damage call, as
                // free_explosion_slot does when the array is full. The identifier tells; if it
                // changed, neither the entry nor the slot may be touched any more.
                const explosion_data* now = get_explosion(index);
                if (!now || now->identifier != identifier) {
                    left = true;
                    continue;
                }
            }
            entry->distance = explosion_object_damaged;
        }
        // Listed distances are all below the radius, so a front this far has passed every entry.
        if (!left && explosion->front >= explosion->radius)
            delete_datum(&explosion_array, index);
    }
}
