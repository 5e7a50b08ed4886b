#include "units/monster_movement.h"

#include "base/stand_ins.h"
#include "game/players.h"
#include "units/monsters.h"
#include "units/pathfinding.h"
#include "world/mesh.h"
#include "world/objects.h"

void plan_monster_movement(int16_t)
{
    announce_stand_in_call("monster_movement", "plan_monster_movement");
}

int16_t check_monster_target_range(int16_t)
{
    announce_stand_in_call("monster_movement", "check_monster_target_range");
    return 0;
}

bool follow_path(int16_t)
{
    announce_stand_in_call("monster_movement", "follow_path");
    return false;
}

void side_step_monster(int16_t, int16_t)
{
    announce_stand_in_call("monster_movement", "side_step_monster");
}

void delete_path(int16_t path)
{
    delete_path(&path);
}

// Which triangle of which cell each bit looks at; the triangles touching a
// cell's edges swap with the parity of its diagonal.
struct direction_mask_triangle
{
    uint8_t bit;
    int8_t  dx, dy;
    bool    high_nibble;
};

static const direction_mask_triangle direction_mask_triangles[2][6] = {
    {{0x01, 0, 0, true}, {0x02, 0, 0, false}, {0x10, 0, -1, true},
     {0x20, -1, 0, false}, {0x40, 0, 1, false}, {0x80, 1, 0, true}},
    {{0x01, 0, 0, true}, {0x02, 0, 0, false}, {0x10, 0, -1, false},
     {0x20, -1, 0, false}, {0x40, 0, 1, true}, {0x80, 1, 0, true}},
};

static int32_t clamp_to_inner_cells(int32_t coordinate, int32_t size)
{
    const int32_t low = mesh_cell_world_size, high = (size - 1) * mesh_cell_world_size - 1;
    return coordinate < low ? low : coordinate > high ? high : coordinate;
}

uint8_t get_monster_direction_mask(uint16_t terrain_mask, const world_point2d* point)
{
    const int32_t x = clamp_to_inner_cells(point->x, get_mesh_width());
    const int32_t y = clamp_to_inner_cells(point->y, get_mesh_height_in_cells());
    const int32_t parity = ((x ^ y) >> mesh_cell_shift) & 1;
    const int32_t cell_x = x >> mesh_cell_shift, cell_y = y >> mesh_cell_shift;
    uint8_t       mask = 0;
    for (const direction_mask_triangle& triangle : direction_mask_triangles[parity]) {
        const uint16_t types =
            get_mesh_cell(cell_x + triangle.dx, cell_y + triangle.dy)->flags_and_types;
        const int32_t type = triangle.high_nibble ? types >> 4 & 0xF : types & 0xF;
        if (terrain_mask >> type & 1)
            mask |= triangle.bit;
    }
    return mask;
}

static bool monster_attacks_point(const monster_data* monster)
{
    return (monster->flags & (monster_flag_has_target | monster_flag_target_is_point)) ==
           (monster_flag_has_target | monster_flag_target_is_point);
}

static bool monster_closes_on_target(const monster_data* monster)
{
    return monster->action >= 6 && monster->action <= monster_action_attacking;
}

bool monsters_may_pass(int16_t a, int16_t b)
{
    const monster_data* first = get_monster(a);
    const monster_data* second = get_monster(b);
    if (!first || !second || !are_monsters_allied(a, b) || monster_attacks_point(first) ||
        monster_attacks_point(second))
        return false;
    const bool targets_other = (first->flags & monster_flag_target_is_unit) && first->target_unit != b;
    return !((monster_closes_on_target(first) || monster_closes_on_target(second)) && !targets_other);
}

void update_monster_move_masks_near_cell(int32_t cell_x, int32_t cell_y)
{
    for (int16_t unit = 0; unit < get_monster_slot_count(); unit++) {
        monster_data*      monster = get_monster(unit);
        const object_data* object = monster ? get_object(monster->object) : nullptr;
        if (!object)
            continue;
        const int32_t dx = (object->position.x >> mesh_cell_shift) - cell_x;
        const int32_t dy = (object->position.y >> mesh_cell_shift) - cell_y;
        if (dx < -1 || dx > 1 || dy < -1 || dy > 1)
            continue;
        const world_point2d point = {object->position.x, object->position.y};
        monster->direction_mask = get_monster_direction_mask(monster->terrain_mask, &point);
        monster->flags |= monster_flag_plan_movement;
    }
}
