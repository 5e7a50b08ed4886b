/*
 * Gives a wild animal the map action that drives it and a small state record carved from one
 * shared pool. Creating the action leads on to carving the record, whose size and initialiser come
 * from a single table of kinds. The pool and its free count are the shared state: the count starts
 * at zero, so records can be had only after both the start-up call and the new-map call have run.
 */
#include "units/monster_ambient_life.h"

#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "scripting/map_actions.h"
#include "scripting/procedures/ambient_life_procedures.h"
#include "units/monsters.h"

static uint8_t* ambient_life_pool = nullptr;
static int32_t  ambient_life_pool_free = 0;

// Map-action parameter type of unit identifiers.
constexpr int16_t parameter_type_unit_identifiers = 2;

void initialize_monster_ambient_life()
{
    if (ambient_life_pool)
        return;
    ambient_life_pool = static_cast<uint8_t*>(allocate_block(ambient_life_pool_size));
    if (!ambient_life_pool)
        report_error(error_out_of_memory, "monster_ambient_life", __LINE__,
                     "couldn't allocate #%d bytes for monster map action memory pool",
                     ambient_life_pool_size);
}

void initialize_monster_ambient_life_for_new_map()
{
    // Only the count goes back; the next records overlay the old ones, so a record from the former
    // map must no longer be used.
    ambient_life_pool_free = ambient_life_pool_size;
}

// The kinds, their state sizes and initialisers, in one table.
static const struct
{
    tag     kind;
    int32_t size;
    void (*initialize)(int16_t unit);
} ambient_life_kinds[] = {
    {'chic', sizeof(ambient_chic_data), initialize_ambient_chic},
    {'deer', sizeof(ambient_deer_data), initialize_ambient_deer},
    {'peas', sizeof(ambient_peas_data), initialize_ambient_peas},
    {'soar', sizeof(ambient_soar_data), initialize_ambient_soar},
};

int32_t get_ambient_life_data_size(tag kind)
{
    for (const auto& entry : ambient_life_kinds)
        if (entry.kind == kind)
            return entry.size;
    return 0;
}

void initialize_ambient_life_data(tag kind, int16_t unit)
{
    for (const auto& entry : ambient_life_kinds)
        if (entry.kind == kind)
            entry.initialize(unit);
}

void allocate_ambient_life_data(tag kind, int16_t unit)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    monster->ambient_life = nullptr;
    int32_t size = get_ambient_life_data_size(kind);
    if (size == 0 || !ambient_life_pool)
        return;
    if (size > ambient_life_pool_free) {
        print_warning("overflowed monster map action memory pool");
        return;
    }
    // Carved front to back: the records are small and the pool is emptied
    // as a whole, so no block header or alignment is kept.
    uint8_t* state = ambient_life_pool + (ambient_life_pool_size - ambient_life_pool_free);
    // The pool may still hold bytes of an earlier map, and the initialiser is promised a zeroed
    // record.
    std::memset(state, 0, static_cast<size_t>(size));
    monster->ambient_life = state;
    initialize_ambient_life_data(kind, unit);
    // With 4096 bytes free, a 12-byte record starts at offset 0 and leaves 4084, which puts the
    // next one at offset 12.
    ambient_life_pool_free -= size;
}

void create_ambient_life_action(int16_t unit, tag kind)
{
    int16_t action = new_map_action(-1);
    // Without an action the unit gets no state record either.
    if (action == -1) {
        print_warning("couldn't create new map action for ambient life monster %d", unit);
        return;
    }
    map_action_editor_header header = {};
    // The header is read first so that fields not set below keep the values the new action came
    // with.
    get_map_action_header(action, &header);
    std::snprintf(header.name, sizeof header.name, "monster %d ambient action", unit);
    std::snprintf(header.proc_tag_text, sizeof header.proc_tag_text, "%s", tag_to_string(kind));
    header.expiration_mode = map_action_expires_on_successful_execution;
    header.initially_active = true;
    set_map_action_header(action, &header);
    map_action_parameter_reference parameter = {};
    int16_t identifier = get_monster_identifier(unit);
    if (new_map_action_parameter(&parameter, action, 'subj', parameter_type_unit_identifiers))
        append_map_action_parameter_elements(&parameter, 1, &identifier);
    allocate_ambient_life_data(kind, unit);
}
