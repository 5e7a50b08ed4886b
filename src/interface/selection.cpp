#include "interface/selection.h"

#include "base/heap_sort.h"
#include "base/memory_blocks.h"
#include "base/stand_ins.h"
#include "base/string_functions.h"
#include "units/formations.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"

void initialize_selection()
{
    announce_stand_in_call("selection", "initialize_selection");
    allocate_player_formations();
}

void handle_battlefield_input(const input_snapshot*)
{
    announce_stand_in_call("selection", "handle_battlefield_input");
}

static int compare_unit_type_names(const void* a, const void* b)
{
    return case_insensitive_compare(get_monster_type_name(*static_cast<const int16_t*>(a), 1),
                                    get_monster_type_name(*static_cast<const int16_t*>(b), 1));
}

// The unit types in use in name order; the table serves nobody yet and is
// let go at once.
void sort_unit_types_by_name()
{
    int16_t* types = static_cast<int16_t*>(
        allocate_block(sizeof(int16_t) * maximum_monster_definitions_per_map));
    if (!types)
        return;
    int32_t count = 0;
    for (int16_t definition = 0; definition < maximum_monster_definitions_per_map; ++definition)
        if (get_monster_definition(definition))
            types[count++] = definition;
    heap_sort(types, count, sizeof(int16_t), compare_unit_type_names);
    free_block(types);
}

void highlight_team_units(bool)
{
    announce_stand_in_call("selection", "highlight_team_units");
}

bool get_drag_rectangle(rectangle2d*)
{
    announce_stand_in_call("selection", "get_drag_rectangle");
    return false;
}

bool get_facing_drag_points(world_point3d*, world_point3d*, bool*)
{
    announce_stand_in_call("selection", "get_facing_drag_points");
    return false;
}

void draw_selected_unit_markers(const render_view*, angle)
{
    announce_stand_in_call("selection", "draw_selected_unit_markers");
}

void initialize_selection_for_new_map()
{
    announce_stand_in_call("selection", "initialize_selection_for_new_map");
    initialize_player_formations();
}

void dispose_selection_for_map()
{
    announce_stand_in_call("selection", "dispose_selection_for_map");
    dispose_player_formations();
}

void set_unit_group(int16_t, int16_t, const int16_t*)
{
    announce_stand_in_call("selection", "set_unit_group");
}

void remove_unit_from_selection(int16_t)
{
    announce_stand_in_call("selection", "remove_unit_from_selection");
}
