/*
 * Keeps pointers to the palette and marker list of the loaded mesh and turns markers into live
 * things through a table indexed by marker type. Nothing is copied: the blocks belong to the
 * caller of set_marker_list, and identifiers, counts and run-time indexes are written straight
 * into them. For a new map the list is set first, reset_markers then prepares it, and
 * place_markers_for_new_map resolves a type's palette entries before creating its markers. Lookups
 * scan from the front, so list order decides which match wins. The byte-swapping procedures work
 * on blocks passed in and leave the shared state alone.
 */
#include "world/markers.h"

#include "base/errors.h"
#include "base/heap_sort.h"
#include "base/memory_blocks.h"
#include "game/game_data.h"
#include "render/observer.h"
#include "sound/sound_sources.h"
#include "units/monsters.h"
#include "world/local_projectile_groups.h"
#include "world/model_animations.h"
#include "world/models.h"
#include "world/objects.h"
#include "world/projectiles.h"
#include "world/scenery.h"

static constexpr const char* markers_source = "markers";
static constexpr int32_t     marker_globals_size = 48;
static constexpr int32_t     placement_steps = 32;

// Plain numbers are runs of bytes left as they are. The widths must add up to the struct:
// 2+2+4+2+2+4+12+4 = 32, where the last 4 are the run-time count and definition index.
static const byte_swap_code marker_palette_entry_codes[] = {
    _begin_bs_array, 1, _2byte, _2byte, _4byte, _2byte, 2, _4byte, 12, 4, _end_bs_array};

const byte_swap_definition marker_palette_entry_byte_swap = {
    "marker palette entry", sizeof(marker_palette_entry), marker_palette_entry_codes};

// The 16 bytes of user data pass through unchanged here because their layout depends on the
// marker's type; byte_swap_marker_user_data converts them in a separate step. The widths add up to
// 64.
static const byte_swap_code marker_data_codes[] = {
    _begin_bs_array, 1,
    _4byte, _2byte, _2byte, _2byte, _2byte, // flags, type, palette index, identifier, difficulty
    _4byte, _4byte, _4byte,                 // position
    _2byte, _2byte, _2byte, _2byte,         // velocity, height
    _2byte, _2byte,                         // facing, elevation
    16, 8, 4,                               // user data, raw, run time
    _end_bs_array};

const byte_swap_definition marker_data_byte_swap = {"marker data", sizeof(marker_data),
                                                    marker_data_codes};

// The user data of sound sources and models: one word, then raw bytes.
static const byte_swap_code word_user_data_codes[] = {
    _begin_bs_array, 1, _2byte, 14, _end_bs_array};

// The sound-source type's procedures hand the sound module what it reads of
// a marker.
static void resolve_sound_source_palette_entry(marker_palette_entry* entry);
static int16_t create_sound_source_from_marker(marker_data* marker);

namespace {
// One row of the type table. A null procedure or code list means the type has no such step, so
// callers test the pointer before using it.
struct marker_type_definition
{
    tag                      group;
    const char*              name;
    marker_resolve_procedure resolve;
    marker_create_procedure  create;
    marker_delete_procedure  remove;
    const byte_swap_code*    user_data_codes;
};
} // namespace

// The marker type is the row number, so rows cannot be moved or removed without changing what
// stored markers mean. The unused rows hold the later types in place: sound sources must stay at
// row 5. Units and sound sources have no delete procedure, so delete_marker_thing does nothing for
// them.
static const marker_type_definition marker_types[number_of_marker_types] = {
    {NONE_TAG, "Observer", resolve_observer_marker, nullptr, nullptr, nullptr},
    {'scen', "Scenery", resolve_scenery_marker, place_scenery, delete_object, nullptr},
    {NONE_TAG, "Unused", nullptr, nullptr, nullptr, nullptr},
    {'unit', "Unit", resolve_unit_marker, new_monster, nullptr, nullptr},
    {NONE_TAG, "Unused", nullptr, nullptr, nullptr, nullptr},
    {'amso', "Sound Source", resolve_sound_source_palette_entry, create_sound_source_from_marker,
     nullptr, word_user_data_codes},
    {'mode', "Model", resolve_model_marker, new_model_from_marker, delete_model,
     word_user_data_codes},
    {NONE_TAG, "Unused", nullptr, nullptr, nullptr, nullptr},
    {NONE_TAG, "Unused", nullptr, nullptr, nullptr, nullptr},
    {'proj', "projectile", resolve_projectile_marker, new_projectile_from_marker, delete_object,
     nullptr},
    {'lpgr', "local projectile group", resolve_local_projectile_group_marker,
     new_local_projectile_group_from_marker, delete_local_projectile_group, nullptr},
    {'anim', "model animation", resolve_model_animation_marker, new_model_animation_from_marker,
     delete_model_animation, nullptr},
};

// The palette and marker pointers are borrowed and not freed here. Each count is 0 while its
// pointer is null, which lets the loops below run without testing the pointers.
static struct
{
    void*                     globals;
    marker_progress_procedure progress;
    marker_palette_entry*     palette;
    int32_t                   palette_count;
    marker_data*              markers;
    int32_t                   marker_count;
} marker_state;

// Types come out of map data and index arrays of twelve, so values such as -1 or 12 have to be
// turned away before the index is used.
static bool is_marker_type(int16_t type)
{
    return type >= 0 && type < number_of_marker_types;
}

void initialize_markers(marker_progress_procedure progress)
{
    // Set before the early return, so a second call can change the progress procedure without
    // allocating the globals again.
    marker_state.progress = progress;
    if (marker_state.globals)
        return;
    marker_state.globals = allocate_block(marker_globals_size);
    if (!marker_state.globals)
        report_error(error_out_of_memory, markers_source, __LINE__,
                     "couldn't allocate #%d bytes for marker globals", marker_globals_size);
}

void set_marker_list(marker_palette_entry* palette, int32_t palette_count, marker_data* markers,
                     int32_t marker_count)
{
    marker_state.palette = palette;
    // A null pointer forces the count to 0, whatever count was passed with it.
    marker_state.palette_count = palette ? palette_count : 0;
    marker_state.markers = markers;
    marker_state.marker_count = markers ? marker_count : 0;
}

int32_t get_marker_list(marker_data** markers)
{
    *markers = marker_state.markers;
    return marker_state.marker_count;
}

int32_t get_marker_palette(marker_palette_entry** palette)
{
    *palette = marker_state.palette;
    return marker_state.palette_count;
}

void reset_markers()
{
    for (int32_t i = 0; i < marker_state.palette_count; i++) {
        // These fields lie inside the stored record, so they hold whatever the file had until they
        // are set here.
        marker_state.palette[i].count = 0;
        marker_state.palette[i].definition_index = -1;
    }
    // One counter per type, so a number can repeat across types: two scenery markers and a unit,
    // all stored with 0, become 1000, 1001 and 1000. A search by identifier with type -1 then
    // returns whichever comes first in the list.
    int16_t next_identifier[number_of_marker_types];
    for (int16_t& identifier : next_identifier)
        identifier = first_marker_identifier;
    for (int32_t i = 0; i < marker_state.marker_count; i++) {
        marker_data* marker = &marker_state.markers[i];
        // A marker whose type is out of range has no counter to draw from and keeps its 0.
        if (is_marker_type(marker->type) && marker->identifier == 0)
            marker->identifier = next_identifier[marker->type]++;
    }
}

// ---- Lookups ----

marker_palette_entry* get_marker_palette_entry(int16_t type, int16_t n)
{
    int16_t seen = 0;
    // The increment sits behind the type test, so seen counts entries of this type alone. With
    // palette types 1, 3, 1, asking for type 1 and n = 1 returns the entry at index 2. A negative
    // n matches nothing.
    for (int32_t i = 0; i < marker_state.palette_count; i++)
        if (marker_state.palette[i].type == type && seen++ == n)
            return &marker_state.palette[i];
    return nullptr;
}

bool is_marker_palette_entry_in_game_type(const marker_palette_entry* entry)
{
    const game_data* game = current_game_data;
    // Without game data this is false and the entry is accepted, so the code after the early
    // return can use game without testing it.
    const bool network = game && (game->game_mode == game_mode_network ||
                                  (game->game_mode == game_mode_replay &&
                                   !(game->game_flags & game_flag_single_player)));
    if (!network)
        return true;
    // The range test has to come before the shift, because shifting a 32-bit value by a negative
    // amount or by 32 or more is undefined. Game type 3 tests the mask against 8.
    return game->game_type >= 0 && game->game_type < 32 &&
           (static_cast<uint32_t>(entry->game_type_mask) & (1u << game->game_type));
}

int32_t count_markers_of_type(int16_t type)
{
    int32_t count = 0;
    for (int32_t i = 0; i < marker_state.marker_count; i++)
        count += marker_state.markers[i].type == type;
    return count;
}

int32_t count_palette_entries_of_type(int16_t type)
{
    int32_t count = 0;
    for (int32_t i = 0; i < marker_state.palette_count; i++)
        count += marker_state.palette[i].type == type;
    return count;
}

void begin_marker_iteration(marker_iterator* iterator, int16_t type, int16_t palette_index,
                            int16_t instance)
{
    *iterator = {type, palette_index, instance, -1};
}

marker_data* next_marker(marker_iterator* iterator)
{
    // Starts one past the last match; begin_marker_iteration sets last to -1 so that the first
    // call looks at index 0.
    for (int32_t i = iterator->last + 1; i < marker_state.marker_count; i++) {
        marker_data* marker = &marker_state.markers[i];
        // The instance is compared with created_index, so searching by instance makes sense once
        // the markers have been placed.
        if ((iterator->type == -1 || marker->type == iterator->type) &&
            (iterator->palette_index == -1 || marker->palette_index == iterator->palette_index) &&
            (iterator->instance == -1 || marker->created_index == iterator->instance)) {
            iterator->last = i;
            return marker;
        }
    }
    // Leaving last at the count makes further calls return null again until the iteration is begun
    // anew.
    iterator->last = marker_state.marker_count;
    return nullptr;
}

marker_data* find_marker(int16_t type, int16_t identifier)
{
    for (int32_t i = 0; i < marker_state.marker_count; i++) {
        marker_data* marker = &marker_state.markers[i];
        if ((type == -1 || marker->type == type) && marker->identifier == identifier)
            return marker;
    }
    return nullptr;
}

// An instance of -1 is the iterator's wildcard: it yields the first marker of the type, not one
// without a created thing.
marker_data* find_marker_by_instance(int16_t type, int16_t instance)
{
    marker_iterator iterator;
    begin_marker_iteration(&iterator, type, -1, instance);
    return next_marker(&iterator);
}

void begin_marker_palette_iteration(marker_palette_iterator* iterator, int16_t type,
                                    tag definition)
{
    *iterator = {type, definition, -1, 0};
}

marker_palette_entry* next_marker_palette_entry(marker_palette_iterator* iterator)
{
    for (int32_t i = iterator->last + 1; i < marker_state.palette_count; i++) {
        marker_palette_entry* entry = &marker_state.palette[i];
        bool                  of_type = iterator->type == -1 || entry->type == iterator->type;
        if (of_type && (iterator->definition == NONE_TAG ||
                        entry->definition == iterator->definition)) {
            iterator->last = i;
            // Matching entries are counted as well as the skipped ones of the type, so after a
            // match with a given type, counted - 1 is the palette_index a marker would use. If the
            // second scenery entry matches, counted is 2 and get_marker_palette_entry finds it
            // with n = 1.
            iterator->counted++;
            return entry;
        }
        iterator->counted += of_type;
    }
    iterator->last = marker_state.palette_count;
    return nullptr;
}

// ---- The type table ----

marker_resolve_procedure get_marker_type_resolve_procedure(int16_t type)
{
    return is_marker_type(type) ? marker_types[type].resolve : nullptr;
}

tag get_marker_type_group(int16_t type)
{
    return is_marker_type(type) ? marker_types[type].group : NONE_TAG;
}

const char* get_marker_type_name(int16_t type)
{
    return is_marker_type(type) ? marker_types[type].name : nullptr;
}

int16_t create_marker_thing(marker_data* marker)
{
    if (!is_marker_type(marker->type) || !marker_types[marker->type].create)
        return -1;
    return marker_types[marker->type].create(marker);
}

void delete_marker_thing(marker_data* marker)
{
    // The type test comes first because the table is indexed right after it.
    if (is_marker_type(marker->type) && marker_types[marker->type].remove &&
        marker->created_index != -1)
        marker_types[marker->type].remove(marker->created_index);
}

// ---- Sound sources ----

static void resolve_sound_source_palette_entry(marker_palette_entry* entry)
{
    entry->definition_index = resolve_sound_source_marker(entry->definition);
}

// The marker's palette entry must exist, since it is used without a test; place_markers_of_type
// makes sure of that before it calls this.
static int16_t create_sound_source_from_marker(marker_data* marker)
{
    marker_palette_entry* entry = get_marker_palette_entry(marker->type, marker->palette_index);
    // Position, created index and created identifier go out as addresses inside the marker, so the
    // sound module works on the marker's own fields.
    sound_source_marker   source = {marker->flags,       marker->identifier,
                                    entry->definition_index, &marker->position,
                                    &marker->created_index, &marker->created_identifier};
    int16_t index = create_sound_source_marker(&source);
    // A source that could not be created is not counted against its palette entry.
    if (index != -1)
        entry->count++;
    return index;
}

// ---- Placement ----

static void step_marker_progress()
{
    if (marker_state.progress)
        marker_state.progress();
}

static void place_markers_of_type(int16_t type)
{
    const marker_type_definition& definition = marker_types[type];
    // All entries of the type are resolved before the first marker is created, because creation
    // reads the result: the sound source procedure passes on entry->definition_index.
    if (definition.resolve)
        for (int32_t i = 0; i < marker_state.palette_count; i++)
            if (marker_state.palette[i].type == type)
                definition.resolve(&marker_state.palette[i]);
    for (int32_t i = 0; i < marker_state.marker_count; i++) {
        marker_data* marker = &marker_state.markers[i];
        if (marker->type != type)
            continue;
        // Cleared even for types that create nothing, since the stored bytes could otherwise look
        // like the index of a live thing.
        marker->created_index = -1;
        if (!definition.create)
            continue;
        // The create procedures look the entry up and rely on finding it.
        if (!get_marker_palette_entry(type, marker->palette_index)) {
            // A marker with a dangling palette index costs a warning and is skipped; the rest of
            // the map is still placed.
            print_warning("### %s marker #%d names palette entry #%d, which doesn't exist",
                          definition.name, marker->identifier, marker->palette_index);
            continue;
        }
        // The returned index is not stored here, so created_index stays -1 unless it is written
        // through the marker during creation.
        definition.create(marker);
    }
}

void place_markers_for_new_map()
{
    for (int16_t type = 0; type < number_of_marker_types; type++) {
        step_marker_progress();
        place_markers_of_type(type);
    }
    // The loop above took 12 steps, one per type, so 20 more bring the total to 32 however few
    // markers the map has.
    for (int32_t step = number_of_marker_types; step < placement_steps; step++)
        step_marker_progress();
}

// ---- Conversion and sorting ----

void byte_swap_marker_palette(marker_palette_entry* entries, int32_t count)
{
    byte_swap_data(marker_palette_entry_byte_swap.name, entries, sizeof(marker_palette_entry),
                   count, marker_palette_entry_byte_swap.codes);
}

// A marker's user data by its type's codes (none for most types, and for a
// type out of range).
static void byte_swap_marker_user_data(marker_data* marker)
{
    if (is_marker_type(marker->type) && marker_types[marker->type].user_data_codes)
        byte_swap_data("marker user data", marker->user_data, sizeof marker->user_data, 1,
                       marker_types[marker->type].user_data_codes);
}

void byte_swap_markers_from_file(marker_data* markers, int32_t count)
{
    for (int32_t i = 0; i < count; i++) {
        byte_swap_data(marker_data_byte_swap.name, &markers[i], sizeof(marker_data), 1,
                       marker_data_byte_swap.codes);
        // With its bytes still reversed, a type of 5 would read as 1280, fail the range test and
        // leave the user data unconverted. The record therefore has to be swapped first.
        byte_swap_marker_user_data(&markers[i]);
    }
}

void byte_swap_markers_to_file(marker_data* markers, int32_t count)
{
    for (int32_t i = 0; i < count; i++) {
        // Must come before the record is swapped, while the type can still be read.
        byte_swap_marker_user_data(&markers[i]);
        byte_swap_data(marker_data_byte_swap.name, &markers[i], sizeof(marker_data), 1,
                       marker_data_byte_swap.codes);
    }
}

// Subtracting a from b gives the descending order: types 1 and 6 compare as 5, so 1 goes after 6.
// Both are 16-bit values widened to int, so the difference cannot overflow.
static int compare_marker_types_descending(const void* a, const void* b)
{
    return static_cast<const marker_data*>(b)->type - static_cast<const marker_data*>(a)->type;
}

// The records themselves move within the mesh's block, so a marker pointer or list index taken
// earlier may refer to another marker afterwards. Heap sort is not stable: markers of equal type
// can change their order among themselves.
void sort_markers()
{
    heap_sort(marker_state.markers, marker_state.marker_count, sizeof(marker_data),
              compare_marker_types_descending);
}
