#include "units/command_execution.h"

#include "base/stand_ins.h"
#include "units/monsters.h"
#include "world/objects.h"

#include <cstring>

void handle_general_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_general_command");
}

void handle_movement_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_movement_command");
}

void handle_attack_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_attack_command");
}

void handle_attack_location_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_attack_location_command");
}

void handle_pick_up_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_pick_up_command");
}

void handle_rename_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_rename_command");
}

void handle_rotation_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_rotation_command");
}

void handle_player_left_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_player_left_command");
}

void handle_chat_message_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_chat_message_command");
}

void handle_detach_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_detach_command");
}

void handle_unit_trading_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_unit_trading_command");
}

void handle_overhead_map_drawing_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_overhead_map_drawing_command");
}

void handle_alliance_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_alliance_command");
}

void handle_unit_group_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_unit_group_command");
}

void handle_formation_settings_command(const command_header*, int16_t)
{
    announce_stand_in_call("command_execution", "handle_formation_settings_command");
}

// Tests may fix the pick-up test's answer; -1 asks the unit markers' own test.
static int32_t pick_up_flags_for_testing = -1;

void set_object_pick_up_flags_for_testing(int32_t flags)
{
    pick_up_flags_for_testing = flags;
}

static uint16_t find_object_pick_up_flags(int16_t unit, int16_t object_index, int16_t identifier)
{
    if (pick_up_flags_for_testing >= 0)
        return uint16_t(pick_up_flags_for_testing);
    return get_object_pick_up_flags(unit, object_index, identifier);
}

// Every order lets a unit held in place go.
static void release_monster_object(const monster_data* monster)
{
    if (object_data* object = get_object(monster->object))
        object->flags &= ~object_flag_held_in_place;
}

static void set_bit(uint32_t* flags, uint32_t bit, bool on)
{
    *flags = on ? *flags | bit : *flags & ~bit;
}

static void set_bit(uint16_t* flags, uint16_t bit, bool on)
{
    *flags = static_cast<uint16_t>(on ? *flags | bit : *flags & ~bit);
}

void set_monster_movement(int16_t unit, int16_t waypoint_count, const world_point2d* waypoints,
                          uint16_t movement_flags, angle final_facing)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    const object_data* object = get_object(monster->object);
    if (waypoint_count == 1 && object && waypoints[0].x == object->position.x &&
        waypoints[0].y == object->position.y)
        return;
    release_monster_object(monster);
    if (movement_flags & 0x04) {
        monster->flags = (monster->flags & 0x7F27B17F) | 0x1022;
    } else {
        monster->flags = (monster->flags & 0x7F07B162) | 0x1022;
        monster->flags2 &= ~0x200;
    }
    const int16_t count = waypoint_count < 0 ? 0 : waypoint_count > 4 ? 4 : waypoint_count;
    monster->current_waypoint = 0;
    monster->waypoint_count = static_cast<int8_t>(count);
    monster->final_facing = final_facing;
    for (int16_t n = 0; n < count; n++)
        monster->waypoints[n] = waypoints[n];
    if (count > 1 && (movement_flags & 0x01)) {
        monster->flags |= 0x200;
        if (movement_flags & 0x02)
            monster->flags |= 0x400;
    }
    set_bit(&monster->flags2, 0x400, (movement_flags & 0x20) != 0);
}

void set_monster_attack_target(int16_t unit, uint16_t attack_flags, int16_t target_unit)
{
    monster_data* monster = get_monster(unit);
    if (!monster || (monster->flags2 & monster_flag2_attack_under_way))
        return;
    const uint32_t old = monster->flags;
    if ((attack_flags & 0x04) && (old & monster_flag_target_is_unit) &&
        (old & monster_flag_script_target))
        return;
    release_monster_object(monster);
    monster->flags2 &= ~0x600;
    monster->flags = old & 0x7F07BF6F;
    if (target_unit == -1) {
        monster->flags &= ~monster_flag_target_is_unit;
    } else {
        if (!(old & monster_flag_target_is_unit) || monster->target_unit != target_unit)
            monster->flags = (old & 0x5F06BE6F) | 0x8020;
        monster->flags |= 0x0F;
        if (attack_flags & 0x01)
            monster->flags |= 0x200000;
        set_bit(&monster->flags, monster_flag_special_ability, (attack_flags & 0x02) != 0);
    }
    monster->target_unit = target_unit;
    monster->waypoint_count = 0;
}

void set_monster_attack_location(int16_t unit, const world_point3d* point,
                                 uint16_t attack_location_flags)
{
    monster_data* monster = get_monster(unit);
    if (!monster || (monster->flags2 & monster_flag2_attack_under_way))
        return;
    const bool special = (attack_location_flags & 0x01) != 0;
    const bool skip_models = (attack_location_flags & 0x02) != 0;
    if ((monster->flags & monster_flag_has_target) && (monster->flags & monster_flag_target_is_point) &&
        monster->target_point.x == point->x && monster->target_point.y == point->y &&
        ((monster->flags & monster_flag_special_ability) != 0) == special &&
        ((monster->flags2 & monster_flag2_skips_models) != 0) == skip_models)
        return;
    monster->target_point = {point->x, point->y};
    monster->target_height = static_cast<int16_t>(point->z);
    release_monster_object(monster);
    monster->flags = (monster->flags & 0x7F06BF77) | 0x8037;
    if (special)
        monster->flags |= monster_flag_special_ability;
    set_bit(&monster->flags2, monster_flag2_skips_models, skip_models);
    monster->flags2 &= ~0x400;
    monster->waypoint_count = 0;
}

void set_monster_pick_up(int16_t unit, int16_t object_index, int16_t object_identifier)
{
    monster_data* monster = get_monster(unit);
    if (!monster || !find_object_pick_up_flags(unit, object_index, object_identifier))
        return;
    release_monster_object(monster);
    monster->pick_up_object = object_index;
    monster->pick_up_identifier = object_identifier;
    monster->flags2 &= ~0x600;
    monster->flags = (monster->flags & 0x7F07FF62) | 0x4022;
    monster->waypoint_count = 0;
}

void rename_monster(int16_t unit, const char* name)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    size_t length = 0;
    while (length < sizeof monster->name - 1 && name[length])
        length++;
    std::memcpy(monster->name, name, length);
    monster->name[length] = '\0';
    monster->display_change_flags |= 0x01;
}
