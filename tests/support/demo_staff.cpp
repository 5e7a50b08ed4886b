/*
 * Finds the staff and the units around it through the object and monster tables, and acts on a
 * unit directly through the world and attack functions. Searches pass over empty slots and return
 * indices, which the moving and firing helpers take.
 */
#include "support/demo_staff.h"

#include "units/monster_attacks.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "world/objects.h"
#include "world/projectiles.h"

#include <algorithm>
#include <utility>

int16_t find_staff_item()
{
    for (int16_t index = 0; index < maximum_objects; index++) {
        const object_data*           object = get_object(index);
        const projectile_definition* item =
            object && !(object->flags & object_flag_no_shape)
                ? get_projectile_definition(get_object_projectile_definition(object))
                : nullptr;
        if (item && item->artifact_index != -1)
            return index;
    }
    return -1;
}

std::vector<int16_t> find_army_0_units_by_distance(const world_point3d& point, int16_t unit_class)
{
    std::vector<std::pair<int64_t, int16_t>> found;
    for (int16_t unit = 0; unit < get_monster_slot_count(); unit++) {
        const monster_data*       monster = get_monster(unit);
        const monster_definition* kind = monster ? get_monster_definition(monster->definition) : nullptr;
        const object_data*        body = monster ? get_object(monster->object) : nullptr;
        if (!kind || !body || monster->team != 0 ||
            (unit_class != -1 && kind->monster_class != unit_class))
            continue;
        // Widening to 64 bits before subtracting keeps the differences and squares from
        // overflowing. The squared distance sorts like the distance itself: offsets of 3 and 4
        // give 25. Equal distances fall back to the lower unit index.
        const int64_t dx = int64_t{body->position.x} - point.x, dy = int64_t{body->position.y} - point.y;
        found.push_back({dx * dx + dy * dy, unit});
    }
    std::sort(found.begin(), found.end());
    std::vector<int16_t> units;
    for (const auto& entry : found)
        units.push_back(entry.second);
    return units;
}

// The unit must exist, as its record is used unchecked. Its body leaves the cell before the
// position changes and joins one again afterwards, which keeps cell and position in step.
void move_unit_body(int16_t unit, const world_point3d& point)
{
    const int16_t body = get_monster(unit)->object;
    remove_object_from_cell(body);
    get_object(body)->position = point;
    add_object_to_cell(body);
}

void fire_held_artifact(int16_t unit)
{
    use_monster_attack(unit, held_artifact_attack, attack_use_aim);
    use_monster_attack(unit, held_artifact_attack, attack_use_fire);
}
