/*
 * Walks the unit, path and object slots and the mesh's cell lists, and stops at the first link
 * that does not hold. Each check returns a short text naming the fault and the slot or cell
 * number, or an empty string to pass. Units and paths are checked first, and the cell lists only
 * if those pass. The checks only read the world.
 */
#include "world_checks.h"

#include <vector>

#include "units/monsters.h"
#include "units/pathfinding.h"
#include "world/mesh.h"
#include "world/objects.h"

static std::string describe(const char* what, int32_t index)
{
    return std::string(what) + " " + std::to_string(index);
}

static std::string check_units()
{
    for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit) {
        const monster_data* monster = get_monster(unit);
        if (!monster)
            continue;
        const object_data* object = get_object(monster->object);
        if (!object || object->owner_kind != object_owner_unit || object->owner_index != unit)
            return describe("unit's object does not point back: unit", unit);
        if (monster->target_unit != -1 && !get_monster(monster->target_unit))
            return describe("target is no unit in use: unit", unit);
        if (monster->waypoint_count < 0 || monster->waypoint_count > 4)
            return describe("waypoint count out of range: unit", unit);
    }
    for (int16_t index = 0; index < get_path_slot_limit(); ++index) {
        const path_data* path = get_path(index);
        if (!path)
            continue;
        // The range test comes before the cast, so an index too large for int16_t cannot wrap
        // round to a valid slot.
        const monster_data* owner = path->unit_index >= 0 && path->unit_index < maximum_monsters_per_map
                                        ? get_monster(static_cast<int16_t>(path->unit_index))
                                        : nullptr;
        if (!owner || owner->path != index)
            return describe("path belongs to no unit: path", index);
    }
    return "";
}

static std::string check_cell_lists()
{
    // With no mesh loaded there are no lists to walk, which counts as a pass.
    if (!get_mesh_cells())
        return "";
    std::vector<int32_t> listed(size_t(maximum_objects), 0);
    const int32_t width = get_mesh_width(), height = get_mesh_height_in_cells();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            int32_t steps = 0;
            for (int16_t index = get_mesh_cell(x, y)->first_object; index != -1; ++steps) {
                const object_data* object = get_object(index);
                // A looped list never reaches -1, so the step count is what ends the walk. The
                // cell is reported as one number: x 3, y 2 in a mesh 32 wide gives 67.
                if (!object || steps > maximum_objects)
                    return describe("cell list holds a free slot or loops: cell", x + y * width);
                if ((object->position.x >> mesh_cell_shift) != x ||
                    (object->position.y >> mesh_cell_shift) != y)
                    return describe("object listed in another cell: object", index);
                ++listed[size_t(index)];
                index = object->next_object;
            }
        }
    for (int16_t index = 0; index < maximum_objects; ++index) {
        const object_data* object = get_object(index);
        // Attached objects may be in no list. For the others a count of 0 means the object was
        // lost from its cell, since a second listing would already have failed above as a loop or
        // a wrong cell.
        if (object && !(object->flags & object_flag_attached) && listed[size_t(index)] != 1)
            return describe("object not in exactly one cell list: object", index);
    }
    return "";
}

std::string check_world_links()
{
    std::string broken = check_units();
    return broken.empty() ? check_cell_lists() : broken;
}
