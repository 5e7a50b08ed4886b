#include "units/monsters.h"

#include "base/stand_ins.h"
#include "game/game_data.h"
#include "game/players.h"
#include "units/monster_definitions.h"
#include "units/unit_definitions.h"

void initialize_monsters()
{
    register_monster_definitions();
    register_unit_definitions();
}

void initialize_monsters_for_new_map()
{
    begin_definition_group(&monster_definition_group);
    begin_definition_group(&unit_definition_group);
}

void dispose_monsters()
{
    end_definition_group(&unit_definition_group);
    end_definition_group(&monster_definition_group);
}

void update_monsters()
{
    announce_stand_in_call("monsters", "update_monsters");
}

uint32_t get_unit_palette_flags(const marker_palette_entry* entry)
{
    return static_cast<uint16_t>(entry->flags) | uint32_t{read_big_endian_16(entry->raw0)} << 16;
}

// The copy of a unit definition made for a player; -1 when none is made yet.
static int16_t find_player_unit_definition(tag tag_id, int16_t player)
{
    for (int16_t slot = 0; slot < unit_definition_group.loaded_count; ++slot) {
        const unit_definition* definition = get_unit_definition(slot);
        if (definition && definition->tag_id == tag_id && definition->player == player)
            return slot;
    }
    return -1;
}

// Only background-game players wear their own colours on their copies.
static int16_t make_player_unit_definition(tag tag_id, int16_t player)
{
    const player_data* data = get_player_data(player);
    bool               coloured = data->flags & player_flag_background_game;
    int16_t            slot = load_unit_definition(
        tag_id, coloured ? &data->appearance.primary_color : nullptr,
        coloured ? &data->appearance.secondary_color : nullptr);
    if (slot != -1)
        get_unit_definition(slot)->player = player;
    return slot;
}

void resolve_unit_marker(marker_palette_entry* entry)
{
    uint32_t flags = get_unit_palette_flags(entry);
    entry->definition_index = -1;
    if (flags & unit_palette_flag_player_0) {
        entry->definition_index = resolve_definition_index(&unit_definition_group, entry->definition);
        if (unit_definition* shared = get_unit_definition(entry->definition_index))
            shared->player = 0;
        const player_data* first = get_player_data(0);
        entry->team = first ? first->team : int16_t{-1};
        return;
    }
    const team_data* team = get_team_data(entry->team);
    if (!team)
        return;
    for (int16_t player = 0; player < get_player_count(); ++player) {
        const player_data* data = get_player_data(player);
        if (!data || data->team != entry->team)
            continue;
        int16_t slot = find_player_unit_definition(entry->definition, player);
        if (slot == -1)
            slot = make_player_unit_definition(entry->definition, player);
        if (player == team->captain)
            entry->definition_index = slot;
    }
    if (current_game_data->game_type == 13 && (flags & unit_palette_flag_shared_in_game_type_13))
        entry->definition_index = resolve_definition_index(&unit_definition_group, entry->definition);
}

int16_t new_monster(marker_data*)
{
    announce_stand_in_call("monsters", "new_monster");
    return -1;
}

int16_t get_monster_object(int16_t)
{
    announce_stand_in_call("monsters", "get_monster_object");
    return -1;
}

int16_t get_monster_definition_index(int16_t)
{
    announce_stand_in_call("monsters", "get_monster_definition_index");
    return -1;
}

int16_t get_monster_identifier(int16_t)
{
    announce_stand_in_call("monsters", "get_monster_identifier");
    return -1;
}

int16_t take_monster_power(int16_t)
{
    announce_stand_in_call("monsters", "take_monster_power");
    return 0;
}

void return_monster_to_play(int16_t)
{
    announce_stand_in_call("monsters", "return_monster_to_play");
}

void damage_monster(const damage_definition*, damage_request*, int16_t)
{
    announce_stand_in_call("monsters", "damage_monster");
}

void add_monster_removal_callback(monster_removal_callback)
{
    announce_stand_in_call("monsters", "add_monster_removal_callback");
}
