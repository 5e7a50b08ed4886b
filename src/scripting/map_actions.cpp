/*
 * Keeps a table of scripted actions and runs the due ones while a map is played. Each record in
 * map_action_array owns one block of variable-length parameters in a buffer shared by the actions,
 * and resizing a block moves it to the end, so pointers into the buffer last only until the next
 * resize. initialize_map_actions has to come first, then the per-map setup, before
 * update_map_actions does anything. A pass triggers active actions, runs their procedures, and
 * settles the result by rescheduling or deactivating them. Parameters holding action identifiers
 * link actions together: they activate, deactivate, trigger, inhibit or extend one another.
 */
#include "scripting/map_actions.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "game/players.h"
#include "scripting/action_procedures.h"
#include "scripting/map_action_internals.h"
#include "scripting/spatial_groups.h"
#include "units/attack_ai.h"

static constexpr const char* map_actions_source = "map_actions";

// ---- The parameter types ----

static const map_action_parameter_type_definition parameter_types[number_of_map_action_parameter_types] = {
    {"flag", 1, 0, 0, -1},
    {"string", 1, 0, 1, -1},
    {"monster_identifier", 2, 0, 4, 3},
    {"action_identifier", 2, -1, 2, -1},
    {"angle", 2, 0, 5, -1},
    {"integer", 4, 0, 0, -1},
    {"world_distance", 4, 0, 0, -1},
    {"field name", 4, 'null', 0, -1},
    {"fixed", 4, 0, 0, -1},
    {"projectile", 4, -1, 2, -1}, // a projectile group
    {"string list", 4, -1, 2, -1},
    {"sound", 4, -1, 2, -1},
    {"projectile", 4, -1, 2, -1},
    {"world_point2d", 8, 0, 3, -1},
    {"world_rectangle2d", 16, 0, -1, -1},
    {"object_identifier", 2, 0, 4, 9},
    {"model_identifier", 2, 0, 6, 6},
    {"sound_source_identifier", 2, 0, 4, 5},
    {"world_point3d", 12, 0, 8, -1},
    {"local_projectile_group_identifier", 2, 0, 4, 10},
    {"model_animation_identifier", 2, 0, 7, 11},
};

const map_action_parameter_type_definition* get_map_action_parameter_type_definition(int16_t type)
{
    return type >= 0 && type < number_of_map_action_parameter_types ? &parameter_types[type]
                                                                     : nullptr;
}

// Bytes taken by count elements of a type, without the header. With pad the result is rounded up
// to a multiple of four, which keeps the next header aligned: three 2-byte elements take 6 bytes,
// or 8 padded.
int32_t map_action_parameter_size(int16_t type, int32_t count, bool pad)
{
    const map_action_parameter_type_definition* definition =
        get_map_action_parameter_type_definition(type);
    // An unknown type or a negative count has size 0, so callers get no error from here and have
    // to check the type themselves where it matters.
    if (!definition || count < 0)
        return 0;
    int32_t size = count * definition->element_size;
    return pad ? (size + 3) & ~3 : size;
}

// The stride from one parameter to the next inside an action's block: the 8-byte header plus the
// padded elements. A string of 5 bytes takes 8 + 8 = 16, and an empty parameter of whatever type
// takes 8.
int32_t get_map_action_parameter_length(int16_t type, int32_t count)
{
    return int32_t{sizeof(map_action_parameter_header)} + map_action_parameter_size(type, count, true);
}

// ---- Globals, the array and the hooks ----

struct map_action_globals
{
    bool     initialized; // for a map
    bool     debug;
    bool     first_pass_done;
    // End of the used part of the buffer. The blocks lie below it without gaps, and the bytes from
    // here up to the capacity are zero.
    int32_t  parameter_bytes_in_use;
    int32_t  parameter_buffer_capacity;
    uint8_t* parameter_buffer;
    int16_t  trigger_depth;
    // Slots of the actions being triggered, outermost first. trigger_map_action refuses to go
    // deeper at a depth of 4, so at most four entries are in use.
    int16_t  trigger_stack[5];
};

// Null until initialize_map_actions has run. Disposing of a map leaves this block allocated, and
// its initialized flag then tells whether a map is set up.
static map_action_globals* globals = nullptr;
static data_array map_action_array = {
    "map action", maximum_map_actions, sizeof(map_action), 0, {}, nullptr, nullptr};
static map_action_debug_observer debug_observer = nullptr;

// One-time setup, before any map. A second call returns at once, because the globals block is kept
// between maps.
void initialize_map_actions()
{
    if (globals)
        return;
    globals = static_cast<map_action_globals*>(allocate_block(sizeof(map_action_globals)));
    if (!globals) {
        report_error(error_out_of_memory, map_actions_source, __LINE__,
                     "couldn't allocate #%d bytes for map_action_globals",
                     int32_t{sizeof(map_action_globals)});
        return;
    }
    std::memset(globals, 0, sizeof *globals);
    initialize_spatial_groups();
    initialize_attack_ai();
    verify_action_procs();
    allocate_data_array(&map_action_array);
    globals->initialized = false;
}

// Prepares the buffer, the action table and the per-map state. It does nothing without the globals
// from initialize_map_actions.
void initialize_map_actions_for_new_map()
{
    if (!globals)
        return;
    globals->parameter_buffer_capacity = map_action_parameter_buffer_size;
    // A map set up again without a dispose between keeps one buffer.
    free_and_clear_block(&globals->parameter_buffer);
    globals->parameter_buffer =
        static_cast<uint8_t*>(allocate_block(globals->parameter_buffer_capacity));
    if (!globals->parameter_buffer) {
        report_error(error_out_of_memory, map_actions_source, __LINE__,
                     "couldn't allocate #%d bytes for parameter buffer",
                     globals->parameter_buffer_capacity);
        return;
    }
    // Kept zero beyond the bytes in use, so that padding is zero wherever
    // parameters grow into.
    std::memset(globals->parameter_buffer, 0, size_t(globals->parameter_buffer_capacity));
    initialize_spatial_groups_for_new_map();
    initialize_attack_ai_for_new_map();
    initialize_data_array(&map_action_array);
    globals->debug = false;
    globals->first_pass_done = false;
    globals->parameter_bytes_in_use = 0;
    globals->trigger_depth = 0;
    forget_loaded_map_action_string_lists();
    // Set last, since update_map_actions tests this flag and must not run on a half-prepared map.
    globals->initialized = true;
}

// Releases what belongs to the map and keeps the globals block for the next one. A second call in
// a row returns early because initialized is already false.
void dispose_map_actions()
{
    if (!globals || !globals->initialized)
        return;
    free_and_clear_block(&globals->parameter_buffer);
    forget_loaded_map_action_string_lists();
    globals->parameter_bytes_in_use = 0;
    dispose_spatial_groups();
    dispose_attack_ai();
    dispose_data_array(&map_action_array);
    globals->initialized = false;
}

data_array* get_map_action_array()
{
    return &map_action_array;
}

// Start of the whole shared buffer, or null before a map is set up. Each new map allocates another
// buffer, so the pointer must not be kept across maps.
uint8_t* get_map_action_parameter_bytes()
{
    return globals ? globals->parameter_buffer : nullptr;
}

const uint8_t* get_map_action_parameter_buffer()
{
    return get_map_action_parameter_bytes();
}

int32_t get_map_action_parameter_bytes_in_use()
{
    return globals && globals->parameter_buffer ? globals->parameter_bytes_in_use : 0;
}

// Sets the count alone: no bytes are moved and no record's offset is changed. The caller has to
// keep the blocks and the count in agreement, and the globals must exist.
void set_map_action_parameter_bytes_in_use(int32_t bytes)
{
    globals->parameter_bytes_in_use = bytes;
}

// ---- Diagnostics ----

void set_map_action_debug(map_action_debug_setting setting)
{
    if (globals)
        globals->debug = setting == map_action_debug_toggle ? !globals->debug
                                                            : setting == map_action_debug_on;
}

bool is_map_action_debug_on()
{
    return globals && globals->debug;
}

// Both sinks discard their texts: the player never sees them.
static void pass_to_debug_observer(const char* format, va_list arguments)
{
    if (!debug_observer)
        return;
    char text[256];
    std::vsnprintf(text, sizeof text, format, arguments);
    debug_observer(text);
}

void map_action_debug_message(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    pass_to_debug_observer(format, arguments);
    va_end(arguments);
}

void map_action_debug_warning(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    pass_to_debug_observer(format, arguments);
    va_end(arguments);
}

void set_map_action_debug_observer_for_testing(map_action_debug_observer observer)
{
    debug_observer = observer;
}

// ---- Action records ----

int16_t get_map_action_count()
{
    int16_t highest = map_action_array.slots.highest_index;
    return map_action_array.elements && highest > 0 ? highest : 0;
}

map_action* get_map_action(int16_t action_index)
{
    if (!map_action_array.elements || action_index < 0 || action_index >= get_map_action_count())
        return nullptr;
    return static_cast<map_action*>(get_datum_if_used(&map_action_array, action_index));
}

// Turns the identifier stored in a parameter into a slot index by a linear scan, or -1 when no
// action holds it. Lists store identifiers in 16 signed bits, so callers cast to uint16_t first: a
// stored -32768 has to be looked up as 32768, or the range test would reject it.
int16_t find_map_action_by_identifier(int32_t identifier)
{
    if (identifier < first_datum_identifier || identifier > 0xFFFF)
        return -1;
    for (int16_t index = 0; index < get_map_action_count(); index++) {
        const map_action* action = get_map_action(index);
        if (action && action->identifier == identifier)
            return index;
    }
    return -1;
}

// An identifier that is not found gives index -1, which get_map_action turns into null, so no
// separate test is needed here.
map_action* find_map_action_record(int32_t identifier)
{
    return get_map_action(find_map_action_by_identifier(identifier));
}

datum_identifier get_map_action_identifier(int16_t action_index)
{
    const map_action* action = get_map_action(action_index);
    return action ? action->identifier : 0;
}

tag get_map_action_proc_tag(int16_t action_index)
{
    const map_action* action = get_map_action(action_index);
    return action ? action->proc_tag : NONE_TAG;
}

void set_map_action_proc_tag(int16_t action_index, tag proc_tag)
{
    if (map_action* action = get_map_action(action_index))
        action->proc_tag = proc_tag;
}

// Both values are in ticks, 30 to the second. An action that is already scheduled keeps its next
// trigger tick; the new values count from the next scheduling on.
void set_map_action_delay(int16_t action_index, int32_t delay, int32_t variance)
{
    if (map_action* action = get_map_action(action_index)) {
        action->delay = delay;
        action->variance = variance;
    }
}

// ---- The parameter buffer ----

// Moves the action's block to the end of the bytes in use and gives it size
// bytes; false, nothing changed, when that does not fit. A block keeps its
// bytes up to the smaller size; bytes it gains are zero.
static bool resize_action_parameters(map_action* action, int32_t size)
{
    const int32_t in_use = globals->parameter_bytes_in_use;
    // Growing needs room for the whole new size behind the bytes in use, not just for the gain.
    // Shrinking to a size of zero or more is not refused, and callers that shrink rely on this and
    // ignore the result.
    const int32_t old_size = action->parameter_bytes;
    // The record's count of bytes is 16 bits wide.
    if (size < 0 || size > INT16_MAX ||
        (size > old_size && in_use + size >= globals->parameter_buffer_capacity)) {
        map_action_debug_warning("adjust parameters #%d==>#%d failed", old_size, size);
        return false;
    }
    uint8_t*      buffer = globals->parameter_buffer;
    const int32_t offset = action->parameter_offset;
    // Say A has 16 bytes at 0, B has 8 at 16 and C has 8 at 24, with 32 in use. Growing A to 24
    // rotates the bytes so that B starts at 0, C at 8 and A at 16, and 40 bytes are in use. A
    // block that is already last stays where it is.
    const bool moved = offset + old_size < in_use;
    if (moved) {
        std::rotate(buffer + offset, buffer + offset + old_size, buffer + in_use);
        action->parameter_offset = in_use - old_size;
    }
    // The bytes given up end at the old end of the used part, so clearing them keeps the unused
    // part zero. That is why growth needs no clearing of its own.
    if (size < old_size)
        std::memset(buffer + action->parameter_offset + size, 0, size_t(old_size - size));
    const int32_t now_in_use = in_use - old_size + size;
    globals->parameter_bytes_in_use = now_in_use;
    action->parameter_bytes = static_cast<int16_t>(size);
    // The blocks behind the moved one follow it down. An action without
    // parameters owns no bytes: its offset only has to stay within the
    // bytes in use.
    for (int16_t index = 0; index < get_map_action_count(); index++) {
        map_action* other = get_map_action(index);
        if (!other || other == action)
            continue;
        // An action without parameters can have its offset inside another action's block. If a
        // 16-byte block at 8 moves away, such an offset of 12 would become -4, so it is held at 8
        // instead.
        if (moved && other->parameter_offset > offset)
            other->parameter_offset = std::max(offset, other->parameter_offset - old_size);
        if (other->parameter_bytes == 0)
            other->parameter_offset = std::min(other->parameter_offset, now_in_use);
    }
    return true;
}

// Walks from the start of the action's block, header by header, because positions follow only from
// the lengths before them. The result is null past the last parameter, which callers use as the
// end of a loop. The pointer is stale after any action's parameters are resized.
map_action_parameter_header* get_map_action_parameter(int16_t action_index,
                                                      int16_t parameter_index)
{
    const map_action* action = get_map_action(action_index);
    if (!action || !globals->parameter_buffer || parameter_index < 0 ||
        parameter_index >= action->parameter_count)
        return nullptr;
    uint8_t* at = globals->parameter_buffer + action->parameter_offset;
    for (int16_t index = 0; index < parameter_index; index++) {
        const auto* header = reinterpret_cast<const map_action_parameter_header*>(at);
        at += get_map_action_parameter_length(header->type, header->count);
    }
    return reinterpret_cast<map_action_parameter_header*>(at);
}

// The elements start directly behind the header. A reference holds indexes and not addresses, so
// it can be resolved again after a resize, but the pointer returned here cannot be kept over one.
void* get_map_action_parameter_data(const map_action_parameter_reference* parameter)
{
    map_action_parameter_header* header =
        get_map_action_parameter(parameter->action_index, parameter->parameter_index);
    return header ? header + 1 : nullptr;
}

// Gives parameter n count elements (-1 deletes it); the first elements keep
// their values, new ones are zero. False, nothing changed, when the buffer
// lacks room.
bool resize_map_action_parameter(int16_t action_index, int16_t parameter_index,
                                        int32_t count)
{
    map_action*                  action = get_map_action(action_index);
    map_action_parameter_header* header = get_map_action_parameter(action_index, parameter_index);
    // The header stores its count in 16 bits, so larger counts are refused before anything is
    // changed.
    if (!action || !header || count > INT16_MAX)
        return false;
    const int16_t type = header->type;
    const int32_t old_count = header->count;
    const int32_t old_length = get_map_action_parameter_length(type, old_count);
    // A deleted parameter has length 0, so its header goes as well. A count of 0 keeps the 8-byte
    // header and leaves an empty parameter.
    const int32_t new_length = count < 0 ? 0 : get_map_action_parameter_length(type, count);
    // Kept relative to the action's block, because the resize below may move that block to another
    // place in the buffer.
    int32_t       start = int32_t(reinterpret_cast<uint8_t*>(header) - globals->parameter_buffer) -
                    action->parameter_offset;
    const int32_t old_bytes = action->parameter_bytes;
    const int32_t behind = old_bytes - start - old_length;
    if (new_length > old_length) {
        // Growing: the block has to be enlarged first, so that there is room to push the
        // parameters behind this one up. The gap then opened still holds old bytes and is cleared.
        if (!resize_action_parameters(action, old_bytes + new_length - old_length))
            return false;
        uint8_t* at = globals->parameter_buffer + action->parameter_offset + start;
        std::memmove(at + new_length, at + old_length, size_t(behind));
        std::memset(at + old_length, 0, size_t(new_length - old_length));
    } else if (new_length < old_length) {
        uint8_t* at = globals->parameter_buffer + action->parameter_offset + start;
        // Shrinking goes the other way round: the parameters behind are pulled down first, and
        // then the end of the block is cut off. Cutting first would clear the tail of the last
        // parameters before they were moved.
        std::memmove(at + new_length, at + old_length, size_t(behind));
        resize_action_parameters(action, old_bytes - (old_length - new_length));
    }
    // The parameters behind a deleted one now have an index one lower, so references to them held
    // by callers point one too far.
    if (count < 0) {
        action->parameter_count--;
        return true;
    }
    auto* resized = reinterpret_cast<map_action_parameter_header*>(
        globals->parameter_buffer + action->parameter_offset + start);
    resized->count = static_cast<int16_t>(count);
    // Elements given up and padding read zero.
    const int32_t kept = map_action_parameter_size(type, std::min(count, old_count), false);
    uint8_t*      elements = reinterpret_cast<uint8_t*>(resized + 1);
    // A string going from 5 to 7 bytes has length 16 before and after, so neither branch above
    // ran. Here 5 bytes are kept and the remaining 16 - 8 - 5 = 3 are cleared.
    std::memset(elements + kept, 0, size_t(new_length - 8 - kept));
    return true;
}

// ---- Actions made and removed ----

int16_t new_map_action(int16_t copied_action_index)
{
    if (!globals || !globals->parameter_buffer)
        return -1;
    const map_action* source = nullptr;
    if (copied_action_index != -1 && !(source = get_map_action(copied_action_index)))
        return -1;
    int16_t index = new_datum(&map_action_array);
    if (index == -1)
        return -1;
    map_action* action = get_map_action(index);
    if (source) {
        // Copying the record overwrites the identifier the new slot was given, so it is saved and
        // put back. Otherwise two actions would answer to the same identifier.
        datum_identifier identifier = action->identifier;
        *action = *source;
        action->identifier = identifier;
    } else {
        action->proc_tag = NONE_TAG;
    }
    // The new action starts with an empty block at the end of the used part. This has to precede
    // the resize: a copied record still has the source's offset and size, and resizing with those
    // would move the source's bytes.
    action->parameter_offset = globals->parameter_bytes_in_use;
    action->parameter_bytes = 0;
    action->parameter_count = 0;
    bool made;
    if (source) {
        source = get_map_action(copied_action_index);
        made = resize_action_parameters(action, source->parameter_bytes);
        if (made) {
            // The bytes can be copied as they are, since headers hold types, counts and names but
            // no addresses or offsets. Links and lists in the copy thus name the same actions as
            // in the source.
            std::memcpy(globals->parameter_buffer + action->parameter_offset,
                        globals->parameter_buffer + source->parameter_offset,
                        size_t(source->parameter_bytes));
            action->parameter_count = source->parameter_count;
        }
    } else {
        made = set_map_action_name(index, "new action");
    }
    if (!made) {
        // Gives back the slot and any bytes already taken, so a failed call leaves no half-made
        // action behind.
        delete_map_action(index);
        return -1;
    }
    return index;
}

// The parameters are released while the record still says where they are, and only then the slot.
// Lists in other actions keep the old identifier; it is no longer found, and running those lists
// skips it.
void delete_map_action(int16_t action_index)
{
    map_action* action = get_map_action(action_index);
    if (!action)
        return;
    resize_action_parameters(action, 0);
    delete_datum(&map_action_array, action_index);
}

// ---- Searches ----

void begin_map_action_parameter_search(map_action_parameter_search* search, int16_t action_index,
                                       uint16_t flags, tag name, int16_t type)
{
    search->flags = flags;
    search->name = name;
    search->type = type;
    search->position = 0;
    search->depth = 1;
    search->stack[0] = {action_index, 0};
}

// Pushes the actions a 'link' names. An action searched earlier in this
// search is not searched again; the current one and those still waiting
// may be.
static void push_linked_map_actions(map_action_parameter_search* search,
                                    const map_action_parameter_header* link)
{
    const auto* identifiers = reinterpret_cast<const int16_t*>(link + 1);
    for (int16_t n = 0; n < link->count; n++) {
        int16_t linked = find_map_action_by_identifier(uint16_t(identifiers[n]));
        if (linked == -1)
            continue;
        bool searched = false;
        // Only finished entries are compared. An action linking to itself is therefore queued a
        // second time, and its parameters are returned twice, but when the second entry is read
        // the first one is finished and nothing more is queued.
        for (int16_t entry = 0; entry < search->position; entry++)
            searched = searched || search->stack[entry].action_index == linked;
        if (searched)
            continue;
        if (search->depth >= maximum_map_action_search_depth) {
            // Fetching the name starts a search of its own, but one that returns links instead of
            // following them, so it cannot come back into this function.
            char name[256];
            get_map_action_name(linked, name, sizeof name);
            print_warning("### couldn't search into %s", name);
            continue;
        }
        search->stack[search->depth++] = {linked, 0};
    }
}

// A type of -1 and NONE_TAG let every type and name through. Empty parameters are dropped unless
// the flags ask for them, and those with exactly one element are dropped when the flags say so.
static bool passes_search_filters(const map_action_parameter_search* search,
                                  const map_action_parameter_header* header)
{
    return (search->type == -1 || header->type == search->type) &&
           (search->name == NONE_TAG || header->name == search->name) &&
           (header->count > 0 || (search->flags & map_action_search_includes_empty)) &&
           (header->count != 1 || !(search->flags & map_action_search_skips_single));
}

// Returns the next match and remembers where it stopped, so repeated calls list the matches. The
// action's own parameters come before those of linked actions. Only indexes are kept between
// calls, so blocks may move, but deleting a parameter of a searched action shifts what is still to
// come.
bool next_map_action_parameter(map_action_parameter_search* search,
                               map_action_parameter_reference* parameter)
{
    while (search->position < search->depth) {
        map_action_search_entry* entry = &search->stack[search->position];
        const map_action*        action = get_map_action(entry->action_index);
        if (!action || entry->next_parameter_index >= action->parameter_count) {
            search->position++;
            continue;
        }
        const int16_t parameter_index = entry->next_parameter_index++;
        const map_action_parameter_header* header =
            get_map_action_parameter(entry->action_index, parameter_index);
        // A link is followed before the filters are looked at, so it extends the search whatever
        // name and type are wanted. With the returns_links flag it is treated as an ordinary
        // parameter, which also confines the search to the one action.
        if (!(search->flags & map_action_search_returns_links) &&
            header->type == map_action_parameter_action_identifier && header->name == 'link') {
            push_linked_map_actions(search, header);
            continue;
        }
        if (!passes_search_filters(search, header))
            continue;
        // The caller may pass null to learn only whether there is a further match.
        if (parameter)
            *parameter = {header->name, header->type, header->count, entry->action_index,
                          parameter_index};
        return true;
    }
    return false;
}

bool find_map_action_parameter(map_action_parameter_reference* parameter, int16_t action_index,
                               uint16_t flags, tag name, int16_t type)
{
    map_action_parameter_search search;
    begin_map_action_parameter_search(&search, action_index, flags, name, type);
    return next_map_action_parameter(&search, parameter);
}

// ---- Reading parameters ----

int32_t get_map_action_parameter_elements(int16_t action_index, tag name, int16_t type,
                                          void* buffer, int32_t maximum_count)
{
    if (type == -1)
        return 0;
    const int32_t                  element_size = map_action_parameter_size(type, 1, false);
    int32_t                        copied = 0;
    map_action_parameter_search    search;
    map_action_parameter_reference parameter;
    begin_map_action_parameter_search(&search, action_index, 0, name, type);
    while (copied < maximum_count && next_map_action_parameter(&search, &parameter)) {
        int32_t count = std::min<int32_t>(parameter.count, maximum_count - copied);
        std::memcpy(static_cast<uint8_t*>(buffer) + copied * element_size,
                    get_map_action_parameter_data(&parameter), size_t(count * element_size));
        copied += count;
    }
    return copied;
}

// Copies element n of the first matching parameter into value.
static bool get_map_action_parameter_element(int16_t action_index, tag name, int16_t type,
                                             void* value, int16_t element)
{
    map_action_parameter_reference parameter;
    if (!find_map_action_parameter(&parameter, action_index, 0, name, type) || element < 0 ||
        element >= parameter.count)
        return false;
    const int32_t size = map_action_parameter_size(type, 1, false);
    std::memcpy(value, static_cast<uint8_t*>(get_map_action_parameter_data(&parameter)) +
                           element * size,
                size_t(size));
    return true;
}

// The getters of one width take any type of that element size.
static bool get_map_action_parameter_of_width(int16_t action_index, tag name, int16_t type,
                                              void* value, int32_t width, int16_t element)
{
    // Without this test an 8-byte point read through the 2-byte getter would write past the
    // caller's variable.
    if (map_action_parameter_size(type, 1, false) != width)
        return false;
    return get_map_action_parameter_element(action_index, name, type, value, element);
}

bool get_map_action_parameter_byte(int16_t action_index, tag name, int16_t type, int8_t* value,
                                   int16_t element)
{
    return get_map_action_parameter_of_width(action_index, name, type, value, 1, element);
}

bool get_map_action_parameter_short(int16_t action_index, tag name, int16_t type, int16_t* value,
                                    int16_t element)
{
    return get_map_action_parameter_of_width(action_index, name, type, value, 2, element);
}

bool get_map_action_parameter_long(int16_t action_index, tag name, int16_t type, int32_t* value,
                                   int16_t element)
{
    return get_map_action_parameter_of_width(action_index, name, type, value, 4, element);
}

bool get_map_action_parameter_point2d(int16_t action_index, tag name, world_point2d* value,
                                      int16_t element)
{
    return get_map_action_parameter_element(action_index, name,
                                            map_action_parameter_world_point2d, value, element);
}

bool get_map_action_parameter_rectangle(int16_t action_index, tag name,
                                        world_rectangle2d* value, int16_t element)
{
    return get_map_action_parameter_element(
        action_index, name, map_action_parameter_world_rectangle2d, value, element);
}

bool get_map_action_parameter_point3d(int16_t action_index, tag name, world_point3d* value,
                                      int16_t element)
{
    return get_map_action_parameter_element(action_index, name,
                                            map_action_parameter_world_point3d, value, element);
}

// Reads raw bytes kept in a string parameter of the action itself, links not followed. The stored
// count has to equal size exactly; a first match of another size fails and leaves data untouched.
// Empty parameters are included, so a size of 0 can succeed.
bool get_map_action_private_data(int16_t action_index, tag name, int32_t size, void* data)
{
    map_action_parameter_reference parameter;
    if (!find_map_action_parameter(&parameter, action_index,
                                   map_action_search_returns_links |
                                       map_action_search_includes_empty,
                                   name, map_action_parameter_string) ||
        parameter.count != size)
        return false;
    std::memcpy(data, get_map_action_parameter_data(&parameter), size_t(size));
    return true;
}

void get_map_action_name(int16_t action_index, char* name, int32_t size)
{
    map_action_parameter_reference parameter;
    if (size <= 0)
        return;
    // Links are not followed here, so an action without a name gets the placeholder text and not
    // the name of an action it links to.
    if (!find_map_action_parameter(&parameter, action_index,
                                   map_action_search_returns_links |
                                       map_action_search_includes_empty,
                                   'name', map_action_parameter_string)) {
        copy_string(name, "<unnamed action>", size);
        return;
    }
    // A stored name need not end in its zero: read no further than its count.
    int32_t length = std::min<int32_t>(parameter.count, size - 1);
    const char* text = static_cast<const char*>(get_map_action_parameter_data(&parameter));
    length = bounded_string_length(text, length);
    std::memcpy(name, text, size_t(length));
    name[length] = 0;
}

// ---- Writing parameters ----

bool new_map_action_parameter(map_action_parameter_reference* parameter, int16_t action_index,
                              tag name, int16_t type)
{
    map_action* action = get_map_action(action_index);
    if (!action || !get_map_action_parameter_type_definition(type) ||
        action->parameter_count == INT16_MAX)
        return false;
    // The place of the new header within the block, taken before the resize adds to
    // parameter_bytes. The block's own offset is read after it, since the block may have moved.
    const int32_t end = action->parameter_bytes;
    if (!resize_action_parameters(action, end + int32_t{sizeof(map_action_parameter_header)}))
        return false;
    auto* header = reinterpret_cast<map_action_parameter_header*>(
        globals->parameter_buffer + action->parameter_offset + end);
    *header = {type, 0, name};
    const int16_t parameter_index = action->parameter_count++;
    if (parameter)
        *parameter = {name, type, 0, action_index, parameter_index};
    return true;
}

// Replaces all elements, or zeroes them when source is null. The resize may move blocks before the
// copy is made, so source must not point into the parameter buffer. The count in the caller's
// reference is brought up to date.
bool set_map_action_parameter_elements(map_action_parameter_reference* parameter, int16_t count,
                                       const void* source)
{
    if (count < 0 ||
        !resize_map_action_parameter(parameter->action_index, parameter->parameter_index, count))
        return false;
    parameter->count = count;
    void* data = get_map_action_parameter_data(parameter);
    const int32_t size = map_action_parameter_size(parameter->type, count, false);
    if (source)
        std::memcpy(data, source, size_t(size));
    else
        std::memset(data, 0, size_t(size));
    return true;
}

// Adds elements behind the existing ones, whose number is taken from the header and not from the
// reference. With a null source the new elements stay zero, as the resize left them.
bool append_map_action_parameter_elements(map_action_parameter_reference* parameter, int16_t count,
                                          const void* source)
{
    const map_action_parameter_header* header =
        get_map_action_parameter(parameter->action_index, parameter->parameter_index);
    if (!header || count < 0)
        return false;
    const int32_t old_count = header->count;
    // A total above INT16_MAX is refused here, which makes the narrowing cast below lossless.
    if (!resize_map_action_parameter(parameter->action_index, parameter->parameter_index,
                                     old_count + count))
        return false;
    parameter->count = static_cast<int16_t>(old_count + count);
    if (source)
        std::memcpy(static_cast<uint8_t*>(get_map_action_parameter_data(parameter)) +
                        map_action_parameter_size(parameter->type, old_count, false),
                    source, size_t(map_action_parameter_size(parameter->type, count, false)));
    return true;
}

// Copies the elements into an existing parameter, which keeps its own name and type. Bytes are
// copied without conversion, and no more than the smaller type needs: three elements going from a
// 4-byte to a 2-byte type copy min(12, 6) = 6 bytes.
bool copy_map_action_parameter(const map_action_parameter_reference* source,
                               map_action_parameter_reference* destination)
{
    const map_action_parameter_header* header =
        get_map_action_parameter(source->action_index, source->parameter_index);
    if (!header || !get_map_action_parameter(destination->action_index,
                                             destination->parameter_index))
        return false;
    // Taken out of the header now, because the resize below may leave the header pointer stale.
    const int16_t type = header->type;
    const int16_t count = header->count;
    if (!resize_map_action_parameter(destination->action_index, destination->parameter_index,
                                     count))
        return false;
    destination->count = count;
    // Both are read again: resizing moved the destination's action block.
    const int32_t size = std::min(map_action_parameter_size(type, count, false),
                                  map_action_parameter_size(destination->type, count, false));
    std::memmove(get_map_action_parameter_data(destination), get_map_action_parameter_data(source),
                 size_t(size));
    return true;
}

void delete_map_action_parameter(const map_action_parameter_reference* parameter)
{
    resize_map_action_parameter(parameter->action_index, parameter->parameter_index, -1);
}

// Changing the type drops the elements, since their width may differ. The parameter has to be
// emptied first: at count 0 it is 8 bytes long in any type, so the walk over the block still finds
// the parameters behind it once the type changes.
bool set_map_action_parameter_type(map_action_parameter_reference* parameter, int16_t type)
{
    if (!get_map_action_parameter_type_definition(type) ||
        !resize_map_action_parameter(parameter->action_index, parameter->parameter_index, 0))
        return false;
    get_map_action_parameter(parameter->action_index, parameter->parameter_index)->type = type;
    parameter->type = type;
    parameter->count = 0;
    return true;
}

// Overwrites the name in place. Lengths do not change, so no block moves and other references stay
// good.
void set_map_action_parameter_name(map_action_parameter_reference* parameter, tag name)
{
    if (map_action_parameter_header* header =
            get_map_action_parameter(parameter->action_index, parameter->parameter_index)) {
        header->name = name;
        parameter->name = name;
    }
}

// Replaces every parameter of this name and type in the action itself with a single one at the end
// of its block. Null data or a count of zero or less leaves that one empty. As blocks move on the
// way, data must not point into the parameter buffer.
bool set_map_action_parameter(int16_t action_index, tag name, int16_t type, int16_t count,
                              const void* data)
{
    const map_action* action = get_map_action(action_index);
    if (!action)
        return false;
    // After a deletion the next parameter takes over the same index, so the index advances only
    // past those that are kept.
    for (int16_t index = 0; index < action->parameter_count;) {
        const map_action_parameter_header* header = get_map_action_parameter(action_index, index);
        if (header->name == name && header->type == type)
            resize_map_action_parameter(action_index, index, -1);
        else
            index++;
    }
    map_action_parameter_reference parameter;
    if (!new_map_action_parameter(&parameter, action_index, name, type))
        return false;
    return !data || count <= 0 || set_map_action_parameter_elements(&parameter, count, data);
}

// The ending zero is stored and counted, so "abc" takes 4 elements. A name whose length would not
// fit in the 16-bit count is refused before the old name is removed.
bool set_map_action_name(int16_t action_index, const char* name)
{
    const int32_t length = int32_t(std::strlen(name)) + 1;
    return length <= INT16_MAX &&
           set_map_action_parameter(action_index, 'name', map_action_parameter_string,
                                    static_cast<int16_t>(length), name);
}

// ---- Lists of actions ----

void for_each_listed_map_action(map_action_list_procedure procedure, const int16_t* identifiers,
                                int32_t count)
{
    int16_t list[maximum_listed_map_actions];
    count = std::clamp<int32_t>(count, 0, maximum_listed_map_actions);
    // Copied first, because the identifiers may lie in the parameter buffer and procedure may
    // cause them to move.
    std::memcpy(list, identifiers, size_t(count) * sizeof(int16_t));
    for (int32_t n = 0; n < count; n++)
        procedure(find_map_action_by_identifier(uint16_t(list[n])));
}

// Uses the first matching list that is not empty, searching linked actions too. False means there
// was none and procedure was not called.
bool for_each_map_action_in_parameter(map_action_list_procedure procedure, int16_t action_index,
                                      tag name)
{
    map_action_parameter_reference parameter;
    if (!find_map_action_parameter(&parameter, action_index, 0, name,
                                   map_action_parameter_action_identifier))
        return false;
    for_each_listed_map_action(
        procedure, static_cast<const int16_t*>(get_map_action_parameter_data(&parameter)),
        parameter.count);
    return true;
}

// ---- The editor's header ----

void get_map_action_header(int16_t action_index, map_action_editor_header* header)
{
    const map_action* action = get_map_action(action_index);
    if (!action)
        return;
    header->expiration_mode = action->expiration_mode;
    header->activate_once = action->flags & map_action_flag_activate_once;
    header->initially_active = action->flags & map_action_flag_initially_active;
    header->no_delay_on_activation = action->flags & map_action_flag_no_delay_on_activation;
    header->no_delay_on_repeat = action->flags & map_action_flag_no_delay_on_repeat;
    get_map_action_name(action_index, header->name, sizeof header->name);
    copy_string(header->proc_tag_text,
                action->proc_tag == NONE_TAG ? "" : tag_to_string(action->proc_tag),
                sizeof header->proc_tag_text);
    // Ticks are shown as seconds, 30 to one, so 45 ticks read "1.50". The second text is the
    // longest delay, delay plus variance, summed in 64 bits because two large values would
    // overflow 32.
    std::snprintf(header->delay_text, sizeof header->delay_text, "%3.2f", action->delay / 30.0);
    std::snprintf(header->maximum_delay_text, sizeof header->maximum_delay_text, "%3.2f",
                  (int64_t{action->delay} + action->variance) / 30.0);
}

// Seconds of text as ticks, kept within 32 bits.
static int32_t parse_seconds_as_ticks(const char* text)
{
    double seconds = std::strtod(text, nullptr);
    // A NaN passes through clamp unchanged, and converting it to an integer is undefined, so it is
    // caught first.
    if (std::isnan(seconds))
        return 0;
    return int32_t(std::clamp(seconds * 30.0, double(INT32_MIN), double(INT32_MAX)));
}

// Takes the editor's values into the record. Out-of-range input is brought into range instead of
// being refused.
void set_map_action_header(int16_t action_index, const map_action_editor_header* header)
{
    map_action* action = get_map_action(action_index);
    if (!action)
        return;
    action->expiration_mode = std::clamp<int16_t>(header->expiration_mode, 0, 5);
    const struct
    {
        bool     set;
        uint32_t flag;
    } flags[] = {{header->activate_once, map_action_flag_activate_once},
                 {header->initially_active, map_action_flag_initially_active},
                 {header->no_delay_on_activation, map_action_flag_no_delay_on_activation},
                 {header->no_delay_on_repeat, map_action_flag_no_delay_on_repeat}};
    // Changes just the four flags the editor shows. Others, such as whether the action is active
    // or has succeeded, stay as they are.
    for (const auto& flag : flags)
        action->flags = flag.set ? action->flags | flag.flag : action->flags & ~flag.flag;
    char proc_tag_text[sizeof header->proc_tag_text];
    // lowercase_string works on this copy, as the caller's header is const.
    copy_string(proc_tag_text, header->proc_tag_text, sizeof proc_tag_text);
    action->proc_tag = string_to_tag(lowercase_string(proc_tag_text));
    int32_t delay = parse_seconds_as_ticks(header->delay_text);
    // The editor gives the longest delay and the record keeps the difference: "2.00" and "5.00"
    // are 60 and 150 ticks, so the variance is 90. A maximum below the delay makes the variance
    // negative, which add_ticks_with_variance treats as none.
    int64_t variance = int64_t{parse_seconds_as_ticks(header->maximum_delay_text)} - delay;
    action->delay = delay;
    action->variance = int32_t(std::clamp<int64_t>(variance, INT32_MIN, INT32_MAX));
    // The name last: it may move the parameters, never the record.
    char name[sizeof header->name];
    copy_string(name, header->name, sizeof name);
    set_map_action_name(action_index, name);
}

// ---- The engine ----

// The lists an action's own parameters name, and what each does to the
// actions it lists.
enum map_action_list_operation : int16_t
{
    list_activates,
    list_deactivates,
    list_triggers
};

// Pairs the name of a list parameter with what is done to the actions in it. Each event passes its
// own small table of these to run_map_action_lists.
struct map_action_list_step
{
    tag                       name;
    map_action_list_operation operation;
};

// Activations and deactivations under way: an action listing itself (or a
// ring of actions) in the lists its own activation or deactivation runs
// would otherwise recurse without end.
static bool activation_under_way[maximum_map_actions];
static bool deactivation_under_way[maximum_map_actions];

// Slots are reused, so an index alone does not prove that the same action is still there. Callers
// note the identifier before running anything that may delete actions and compare it afterwards; a
// free slot has identifier 0.
static bool map_action_still_holds(int16_t action_index, datum_identifier identifier)
{
    return get_map_action_identifier(action_index) == identifier;
}

// These calls can run further lists of their own, which may delete actions or move parameters. The
// status of a triggered action is dropped here, so one triggered from a list is not settled the
// way update_map_actions settles those it triggers.
static void apply_list_operation(map_action_list_operation operation, int16_t listed_index)
{
    switch (operation) {
    case list_activates: activate_map_action(listed_index); break;
    case list_deactivates: deactivate_map_action(listed_index); break;
    case list_triggers: trigger_map_action(listed_index); break;
    }
}

// Runs the action's own lists named in steps, in parameter order (links not
// followed, at most 30 identifiers of each). False when the action's slot
// stopped holding it along the way: nothing more may be done to it.
static bool run_map_action_lists(int16_t action_index, const map_action_list_step* steps,
                                 int32_t step_count)
{
    const datum_identifier identifier = get_map_action_identifier(action_index);
    for (int16_t parameter_index = 0;; parameter_index++) {
        // Looked up again by index in each round, since the lists already run may have moved the
        // block.
        const map_action_parameter_header* header =
            get_map_action_parameter(action_index, parameter_index);
        if (!header)
            return map_action_still_holds(action_index, identifier);
        if (header->type != map_action_parameter_action_identifier || header->count <= 0)
            continue;
        const map_action_list_step* step = nullptr;
        // The first step with the list's name decides. Parameters whose names are not in the table
        // are passed over.
        for (int32_t n = 0; n < step_count && !step; n++)
            if (steps[n].name == header->name)
                step = &steps[n];
        if (!step)
            continue;
        int16_t       list[maximum_listed_map_actions];
        const int32_t count = std::min<int32_t>(header->count, maximum_listed_map_actions);
        // The operations below may move the buffer, so the identifiers are copied out before the
        // first one runs.
        std::memcpy(list, header + 1, size_t(count) * sizeof(int16_t));
        for (int32_t n = 0; n < count; n++) {
            int16_t listed_index = find_map_action_by_identifier(uint16_t(list[n]));
            if (listed_index != -1)
                apply_list_operation(step->operation, listed_index);
            // Checked after each operation, because any of them may have removed this very action,
            // and the next round would then read another action's parameters.
            if (!map_action_still_holds(action_index, identifier))
                return false;
        }
    }
}

// 'inhi' (any succeeded action inhibits) or 'prer' (each list needs one
// succeeded action): true when the test stops the trigger. Reads whole lists.
static bool map_action_test_stops_trigger(int16_t action_index, tag name, int16_t status)
{
    for (int16_t parameter_index = 0;; parameter_index++) {
        const map_action_parameter_header* header =
            get_map_action_parameter(action_index, parameter_index);
        if (!header)
            return false;
        if (header->name != name || header->type != map_action_parameter_action_identifier ||
            header->count <= 0)
            continue;
        int16_t any_succeeded = 0;
        // Pointing into the buffer is fine in this loop, as testing flags resizes nothing.
        const auto* identifiers = reinterpret_cast<const int16_t*>(header + 1);
        for (int16_t n = 0; n < header->count && !any_succeeded; n++)
            any_succeeded = test_map_action_list(&identifiers[n], 1, 0);
        if (any_succeeded == status)
            return true;
    }
}

// Status 0 asks whether any listed action has succeeded and gives 1 or 0. Any other status asks
// whether all have, and gives that status back or 0. An identifier without an action counts as not
// succeeded. An empty list returns status itself: not any, but all.
int16_t test_map_action_list(const int16_t* identifiers, int32_t count, int16_t status)
{
    for (int32_t n = 0; n < count; n++) {
        const map_action* action = find_map_action_record(uint16_t(identifiers[n]));
        const bool succeeded = action && (action->flags & map_action_flag_succeeded);
        if (status == 0 && succeeded)
            return 1;
        if (status != 0 && !succeeded)
            return 0;
    }
    return status;
}

// Sets the tick at which the action is next due and returns it. The first scheduling after an
// activation and the later repeats have separate flags for skipping the delay, and with the
// matching flag set the action is due at once.
int32_t schedule_map_action(int16_t action_index, bool first)
{
    map_action* action = get_map_action(action_index);
    if (!action)
        return 0;
    const int32_t now = current_game_data ? current_game_data->game_time : 0;
    const uint32_t no_delay =
        first ? map_action_flag_no_delay_on_activation : map_action_flag_no_delay_on_repeat;
    action->next_trigger_tick =
        action->flags & no_delay ? now : add_ticks_with_variance(now, action->delay, action->variance);
    return action->next_trigger_tick;
}

// Adds the delay and a random share of the variance. A random value of 32768 takes half of it, so
// a variance of 90 adds 45 ticks. A variance of zero or less adds nothing and draws no random
// number.
int32_t add_ticks_with_variance(int32_t now, int32_t delay, int32_t variance)
{
    int64_t later = int64_t{now} + delay;
    if (variance > 0)
        later += (int64_t{global_random()} * variance) >> 16;
    // A delay near the top of 32 bits would wrap into the past and run at
    // every pass.
    return int32_t(std::clamp<int64_t>(later, INT32_MIN, INT32_MAX));
}

int16_t get_map_action_trigger_depth()
{
    return globals ? globals->trigger_depth : 0;
}

// Runs the activation lists, then marks the action active and schedules it. Nothing happens if it
// is active already, is being activated further up the call chain, or may be activated once and
// has been.
void activate_map_action(int16_t action_index)
{
    map_action* action = get_map_action(action_index);
    if (!action || activation_under_way[action_index] || (action->flags & map_action_flag_active) ||
        ((action->flags & map_action_flag_activate_once) &&
         (action->flags & map_action_flag_has_been_activated)))
        return;
    static constexpr map_action_list_step steps[] = {{'acoa', list_activates},
                                                     {'deoa', list_deactivates}};
    activation_under_way[action_index] = true;
    // The action is not yet active while its lists run. Naming itself in 'deoa' therefore has no
    // effect, and it still becomes active afterwards.
    const bool holds = run_map_action_lists(action_index, steps, 2);
    activation_under_way[action_index] = false;
    if (!holds)
        return;
    action = get_map_action(action_index);
    // The fresh mark lasts until execute_map_action has run the action's procedure for the first
    // time after this activation.
    action->flags |= map_action_flag_active | map_action_flag_has_been_activated |
                     map_action_flag_fresh_activation;
    schedule_map_action(action_index, true);
}

// Runs the deactivation lists and then clears the active flag. An inactive action is left alone
// and its lists do not run. The index passed in is returned in each case.
int16_t deactivate_map_action(int16_t action_index)
{
    const map_action* action = get_map_action(action_index);
    if (!action || deactivation_under_way[action_index] || !(action->flags & map_action_flag_active))
        return action_index;
    static constexpr map_action_list_step steps[] = {{'acod', list_activates},
                                                     {'deod', list_deactivates}};
    deactivation_under_way[action_index] = true;
    // The flag is still set during the lists, so an 'acod' list naming this action finds it active
    // and does nothing, and the deactivation goes through.
    const bool holds = run_map_action_lists(action_index, steps, 2);
    deactivation_under_way[action_index] = false;
    if (holds)
        get_map_action(action_index)->flags &= ~uint32_t{map_action_flag_active};
    return action_index;
}

// Calls the procedure registered for the action's tag and returns its status. Without a tag or a
// procedure the status is 0, which trigger_map_action still marks as executed, so such an action
// ends up treated as failed.
int16_t execute_map_action(int16_t action_index)
{
    const map_action* action = get_map_action(action_index);
    if (!action)
        return 0;
    if (action->proc_tag == NONE_TAG) {
        map_action_debug_warning("can't execute NULL actions");
        return 0;
    }
    map_action_proc procedure = get_action_proc(action->proc_tag);
    if (!procedure) {
        map_action_debug_warning("couldn't locate action tag '%s'.", tag_to_string(action->proc_tag));
        return 0;
    }
    const datum_identifier identifier = action->identifier;
    // The two flags are cleared only after the call, so the procedure can still see whether this
    // is a fresh activation and whether the last run succeeded. The outcome of this run is
    // recorded later from the status.
    const int16_t status = procedure(action_index);
    // A procedure may have deleted its action, and the slot may hold another.
    if (map_action_still_holds(action_index, identifier))
        get_map_action(action_index)->flags &=
            ~uint32_t{map_action_flag_succeeded | map_action_flag_fresh_activation};
    return status;
}

// Checks the inhibiting and required actions, runs the matching lists and, if nothing stops it,
// the procedure. A result of 0 means that the action was not executed. It does not look at the
// active flag or the due tick; update_map_actions does that for the actions it picks.
int16_t trigger_map_action(int16_t action_index)
{
    if (!globals || !get_map_action(action_index))
        return 0;
    // Depths 0 to 3 are accepted, so triggers nest four deep at most. This also keeps
    // trigger_stack within its bounds.
    if (globals->trigger_depth > 3) {
        map_action_debug_warning("recursion limit is #%d", int32_t{globals->trigger_depth});
        return 0;
    }
    // An action already being triggered is refused, so A triggering B and B triggering A ends at
    // the second A.
    for (int16_t n = 0; n < globals->trigger_depth; n++)
        if (globals->trigger_stack[n] == action_index) {
            map_action_debug_warning("no trigger recursion");
            return 0;
        }
    globals->trigger_stack[globals->trigger_depth++] = action_index;
    const datum_identifier identifier = get_map_action_identifier(action_index);
    int16_t status = 0;
    // Inhibition is tested first: if both tests would stop the trigger, just the 'acin' lists run
    // and the 'acmp' lists do not.
    if (map_action_test_stops_trigger(action_index, 'inhi', 1)) {
        static constexpr map_action_list_step steps[] = {{'acin', list_activates}};
        run_map_action_lists(action_index, steps, 1);
    } else if (map_action_test_stops_trigger(action_index, 'prer', 0)) {
        static constexpr map_action_list_step steps[] = {{'acmp', list_activates}};
        run_map_action_lists(action_index, steps, 1);
    } else {
        static constexpr map_action_list_step steps[] = {
            {'acot', list_activates}, {'acoe', list_activates}, {'trsi', list_triggers}};
        // If the lists led to the action's removal, the procedure is not called and the status
        // stays 0.
        if (run_map_action_lists(action_index, steps, 3))
            status = int16_t(execute_map_action(action_index) | map_action_status_executed);
    }
    // None of the branches above returns, so each entry pushed is taken off again. A return added
    // between the push and this line would leave the depth too high for good.
    globals->trigger_depth--;
    return map_action_still_holds(action_index, identifier) ? status : 0;
}

static void (*report_observer)(const char*, const char*) = nullptr;

void set_map_action_report_observer_for_testing(void (*observer)(const char* module,
                                                                 const char* function))
{
    report_observer = observer;
}

// Records the success, runs its lists and ends an action that expires on success. When it is
// called while a trigger is being settled, the later deactivation there finds the action inactive
// and does nothing.
void map_action_succeeded(int16_t action_index)
{
    if (report_observer)
        report_observer("map_actions", "map_action_succeeded");
    map_action* action = get_map_action(action_index);
    if (!action)
        return;
    action->flags |= map_action_flag_succeeded;
    static constexpr map_action_list_step steps[] = {{'acos', list_activates},
                                                     {'deos', list_deactivates}};
    if (run_map_action_lists(action_index, steps, 2) &&
        get_map_action(action_index)->expiration_mode == map_action_expires_on_successful_execution)
        deactivate_map_action(action_index);
}

// The flag is cleared before the lists run, so tests made from then on no longer count this action
// as succeeded.
void map_action_failed(int16_t action_index)
{
    map_action* action = get_map_action(action_index);
    if (!action)
        return;
    action->flags &= ~uint32_t{map_action_flag_succeeded};
    static constexpr map_action_list_step steps[] = {{'acof', list_activates}};
    run_map_action_lists(action_index, steps, 1);
}

// Runs the error lists and nothing else: the succeeded and active flags of this action are not
// changed by the error itself.
void map_action_error(int16_t action_index)
{
    if (report_observer)
        report_observer("map_actions", "map_action_error");
    static constexpr map_action_list_step steps[] = {{'acer', list_activates},
                                                     {'deer', list_deactivates}};
    if (get_map_action(action_index))
        run_map_action_lists(action_index, steps, 2);
}

// Whether a triggered action with that status stays active.
static bool map_action_is_kept(int16_t expiration_mode, int16_t status)
{
    const bool executed = status & map_action_status_executed;
    const bool succeeded = status & map_action_status_succeeded;
    if (status & map_action_status_done)
        return false;
    switch (expiration_mode) {
    case map_action_expires_on_execution: return !executed;
    case map_action_expires_on_successful_execution: return !(executed && succeeded);
    case map_action_never_expires: return true;
    case map_action_expires_on_failed_execution: return !(executed && !succeeded);
    default: return false;
    }
}

// Applies a trigger's status to the action: success or failure, then
// deactivation or the next trigger tick.
static void settle_triggered_map_action(int16_t action_index, int16_t status)
{
    const datum_identifier identifier = get_map_action_identifier(action_index);
    if (status & map_action_status_executed) {
        if (status & map_action_status_succeeded)
            map_action_succeeded(action_index);
        else
            map_action_failed(action_index);
        // Those lists may have removed the action, and the expiration mode would then be read from
        // an empty slot or another action.
        if (!map_action_still_holds(action_index, identifier))
            return;
    }
    if (map_action_is_kept(get_map_action(action_index)->expiration_mode, status))
        schedule_map_action(action_index, false);
    else
        deactivate_map_action(action_index);
}

// Does its work on game ticks divisible by 32, so due times are in effect rounded up: an action
// due at tick 70 runs at 96.
void update_map_actions()
{
    if (!globals || !globals->initialized || !current_game_data ||
        current_game_data->game_time % 32 != 0)
        return;
    const int32_t now = current_game_data->game_time;
    // Actions marked as initially active are activated in the first pass, not during map setup, so
    // their delays count from the game time of that pass.
    if (!globals->first_pass_done) {
        for (int16_t index = 0; index < get_map_action_count(); index++) {
            const map_action* action = get_map_action(index);
            if (action && (action->flags & map_action_flag_initially_active))
                activate_map_action(index);
        }
        globals->first_pass_done = true;
    }
    // The groups are rebuilt before any action is triggered, so procedures that use them see those
    // of this pass. update_attack_ai comes after the triggers and works with what they have left.
    build_spatial_groups();
    clear_attack_ai_groups();
    // In this mode no action is triggered. One team is handled per pass instead, in turn: with 3
    // teams, tick 160 gives 5 % 3, team 2. The test for a positive count avoids a division by
    // zero.
    if (current_game_data->game_mode == game_mode_background) {
        const int16_t team_count = get_team_count();
        if (team_count > 0)
            add_player_units_to_attack_ai(int16_t((now / 32) % team_count));
    } else {
        // The bound is read again in each round, as triggers may add actions. One activated during
        // the pass and due at once still runs in it if its index is higher than the current one;
        // with a lower index it waits for the next pass.
        for (int16_t index = 0; index < get_map_action_count(); index++) {
            const map_action* action = get_map_action(index);
            if (!action || !(action->flags & map_action_flag_active) ||
                action->next_trigger_tick > now)
                continue;
            const datum_identifier identifier = action->identifier;
            const int16_t          status = trigger_map_action(index);
            // A trigger that removed its own action leaves nothing to settle, and the slot may
            // already hold a new action that this status does not concern.
            if (map_action_still_holds(index, identifier))
                settle_triggered_map_action(index, status);
        }
    }
    update_attack_ai();
}

