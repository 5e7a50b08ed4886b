// The stored block of a map's actions in the mesh tag: packing, checking and
// unpacking, and the resolution of the tags its parameters name.
#include <bitset>
#include <cstring>

#include "base/byte_swapping.h"
#include "base/errors.h"
#include "base/memory_blocks.h"
#include "scripting/map_action_internals.h"
#include "scripting/map_actions.h"
#include "sound/sound_definitions.h"
#include "tags/definitions.h"
#include "tags/tag_files.h"
#include "world/projectile_groups.h"
#include "world/projectiles.h"

static constexpr const char* storage_source = "map_action_storage";

// The record: 30 bytes and the next trigger tick are carried as they stand.
static const byte_swap_code map_action_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte, _4byte, _4byte, _4byte, _4byte, _2byte, _2byte, _4byte, _2byte, 30, 4,
    _end_bs_array};
const byte_swap_definition map_action_byte_swap = {"map action", sizeof(map_action),
                                                   map_action_codes};

static const byte_swap_code map_action_parameter_header_codes[] = {
    _begin_bs_array, 1, _2byte, _2byte, _4byte, _end_bs_array};
const byte_swap_definition  map_action_parameter_header_byte_swap = {
    "map action parameter header", sizeof(map_action_parameter_header),
    map_action_parameter_header_codes};

// Converts count elements of a parameter of the type.
static void byte_swap_map_action_parameter_data(int16_t type, int32_t count, void* data)
{
    const int32_t size = map_action_parameter_size(type, count, false);
    const int32_t element_size = map_action_parameter_size(type, 1, false);
    if (element_size == 2)
        byte_swap_array("map action parameter data", data, count, _2byte);
    else if (element_size >= 4)
        byte_swap_array("map action parameter data", data, size / 4, _4byte);
}

// ---- Tags the parameters name ----

// The definition group of a type whose elements are resolved to definition
// indexes, or null.
static definition_group* get_parameter_definition_group(int16_t type)
{
    switch (type) {
    case map_action_parameter_projectile_group: return &projectile_group_definition_group;
    case map_action_parameter_sound: return &sound_definition_group;
    case map_action_parameter_projectile: return &projectile_definition_group;
    default: return nullptr;
    }
}

// Where a string-list element stood when it was loaded, and its tag, so that
// a map saved again names its lists as before.
struct loaded_string_list
{
    datum_identifier action;
    int16_t          parameter_index;
    int16_t          element;
    tag              list;
};

static loaded_string_list* loaded_string_lists = nullptr;
static int32_t             loaded_string_list_count = 0;
// Until resolution the tag elements hold tag ids (the demo data builder
// packs actions it made that way).
static bool parameters_resolved = false;

void forget_loaded_map_action_string_lists()
{
    free_and_clear_block(&loaded_string_lists);
    loaded_string_list_count = 0;
    parameters_resolved = false;
}

bool are_map_action_parameters_resolved()
{
    return parameters_resolved;
}

static void remember_loaded_string_list(const loaded_string_list& entry)
{
    // Grown in steps; a map holds a handful.
    if (loaded_string_list_count % 64 == 0) {
        void* grown = reallocate_block(loaded_string_lists,
                                       (loaded_string_list_count + 64) *
                                           int64_t{sizeof(loaded_string_list)});
        if (!grown)
            return;
        loaded_string_lists = static_cast<loaded_string_list*>(grown);
    }
    loaded_string_lists[loaded_string_list_count++] = entry;
}

static tag find_loaded_string_list(datum_identifier action, int16_t parameter_index,
                                   int16_t element)
{
    for (int32_t n = 0; n < loaded_string_list_count; n++) {
        const loaded_string_list& entry = loaded_string_lists[n];
        if (entry.action == action && entry.parameter_index == parameter_index &&
            entry.element == element)
            return entry.list;
    }
    return NONE_TAG;
}

// A tag the data lacks is not loaded (that would leave an error pending and
// fail the map): it reads -1, as does a definition that is not ready or of a
// group not in use for this map.
int32_t resolve_map_action_parameter_tag(definition_group* group, tag tag_id)
{
    if (tag_id == NONE_TAG || !is_definition_group_in_use(group) ||
        find_tag(group->group_code, tag_id) == -1)
        return -1;
    return resolve_definition_index(group, tag_id);
}

void resolve_map_action_parameters()
{
    forget_loaded_map_action_string_lists();
    parameters_resolved = true;
    for (int16_t action_index = 0; action_index < get_map_action_count(); action_index++) {
        const map_action* action = get_map_action(action_index);
        if (!action)
            continue;
        for (int16_t n = 0; n < action->parameter_count; n++) {
            map_action_parameter_header* header = get_map_action_parameter(action_index, n);
            auto*              elements = reinterpret_cast<int32_t*>(header + 1);
            definition_group*  group = get_parameter_definition_group(header->type);
            const bool         lists = header->type == map_action_parameter_string_list;
            for (int16_t element = 0; (group || lists) && element < header->count; element++) {
                if (lists) {
                    remember_loaded_string_list({action->identifier, n, element, elements[element]});
                    elements[element] = -1;
                } else {
                    elements[element] = resolve_map_action_parameter_tag(group, elements[element]);
                }
                header = get_map_action_parameter(action_index, n);
                elements = reinterpret_cast<int32_t*>(header + 1);
            }
        }
    }
}

// The stored form of a resolved element: the tag of its definition, or the
// list it named when loaded.
static void unresolve_parameter_elements(const map_action* action, int16_t parameter_index,
                                         int16_t type, int32_t count, int32_t* elements)
{
    definition_group* group = get_parameter_definition_group(type);
    for (int16_t element = 0; element < count; element++) {
        if (group)
            elements[element] =
                elements[element] == -1 ? NONE_TAG
                                        : get_definition_tag(group, int16_t(elements[element]));
        else if (type == map_action_parameter_string_list)
            elements[element] =
                find_loaded_string_list(action->identifier, parameter_index, element);
    }
}

// ---- Packing ----

void* pack_map_actions(int32_t* action_count, int32_t* block_size)
{
    *action_count = 0;
    *block_size = 0;
    data_array* array = get_map_action_array();
    uint8_t*    parameters = get_map_action_parameter_bytes();
    if (!parameters)
        return nullptr;
    compact_data_array(array);
    const int32_t count = get_map_action_count();
    const int32_t in_use = get_map_action_parameter_bytes_in_use();
    const int32_t records_size = count * int32_t{sizeof(map_action)};
    auto*         block = static_cast<uint8_t*>(allocate_block(records_size + in_use));
    if (!block)
        return nullptr;
    // The copy is converted, so the buffer stays resolved and in machine order.
    std::memcpy(block, get_datum_address(array, 0), size_t(records_size));
    std::memcpy(block + records_size, parameters, size_t(in_use));
    for (int16_t action_index = 0; action_index < count; action_index++) {
        const map_action* action = get_map_action(action_index);
        uint8_t*          at = block + records_size + action->parameter_offset;
        for (int16_t n = 0; n < action->parameter_count; n++) {
            auto*         header = reinterpret_cast<map_action_parameter_header*>(at);
            const int16_t type = header->type;
            const int16_t elements = header->count;
            if (parameters_resolved && map_action_parameter_size(type, 1, false) == 4)
                unresolve_parameter_elements(action, n, type, elements,
                                             reinterpret_cast<int32_t*>(header + 1));
            byte_swap_map_action_parameter_data(type, elements, header + 1);
            byte_swap_data(map_action_parameter_header_byte_swap.name, header,
                           sizeof *header, 1, map_action_parameter_header_byte_swap.codes);
            at += get_map_action_parameter_length(type, elements);
        }
    }
    byte_swap_data(map_action_byte_swap.name, block, sizeof(map_action), count,
                   map_action_byte_swap.codes);
    *action_count = count;
    *block_size = records_size + in_use;
    return block;
}

// ---- Checking and unpacking ----

// Reads stored fields in their stored order, whatever the machine's.
struct stored_reader
{
    const uint8_t* bytes;
    bool           big_endian;

    int32_t read_16(int32_t at) const
    {
        uint16_t value;
        std::memcpy(&value, bytes + at, 2);
        return int16_t(big_endian ? read_big_endian_16(bytes + at) : value);
    }
    int32_t read_32(int32_t at) const
    {
        uint32_t value;
        std::memcpy(&value, bytes + at, 4);
        return int32_t(big_endian ? read_big_endian_32(bytes + at) : value);
    }
};

// Walks one action's stored parameters; false unless they fill its block
// exactly with count valid parameters.
static bool check_stored_parameters(const stored_reader& area, int32_t offset, int32_t size,
                                    int32_t count)
{
    int32_t at = 0;
    for (int32_t n = 0; n < count; n++) {
        if (size - at < int32_t{sizeof(map_action_parameter_header)})
            return false;
        const int32_t type = area.read_16(offset + at);
        const int32_t elements = area.read_16(offset + at + 2);
        if (type < 0 || type >= number_of_map_action_parameter_types || elements < 0)
            return false;
        const int32_t length = get_map_action_parameter_length(int16_t(type), elements);
        if (length > size - at)
            return false;
        at += length;
    }
    return at == size;
}

// The checks stored data must pass before anything is copied or converted:
// it comes from plug-ins and downloaded maps.
static const char* check_stored_map_actions(int32_t action_count, int32_t block_size,
                                            const uint8_t* block, bool big_endian)
{
    if (action_count < 0 || action_count > maximum_map_actions)
        return "action count";
    const int32_t records_size = action_count * int32_t{sizeof(map_action)};
    if (block_size < records_size)
        return "records outside the block";
    const int32_t area_size = block_size - records_size;
    if (area_size > map_action_parameter_buffer_size)
        return "parameter area too large";
    const stored_reader records = {block, big_endian};
    const stored_reader area = {block + records_size, big_endian};
    // Each byte of the area belongs to exactly one action.
    static std::bitset<map_action_parameter_buffer_size> claimed;
    claimed.reset();
    int64_t claimed_size = 0;
    for (int32_t n = 0; n < action_count; n++) {
        const int32_t record = n * int32_t{sizeof(map_action)};
        const int32_t count = records.read_16(record + offsetof(map_action, parameter_count));
        const int32_t size = records.read_16(record + offsetof(map_action, parameter_bytes));
        const int32_t offset = records.read_32(record + offsetof(map_action, parameter_offset));
        if (count < 0 || size < 0 || offset < 0 || offset > area_size - size)
            return "parameters outside the area";
        for (int32_t byte = offset; byte < offset + size; byte++) {
            if (claimed[size_t(byte)])
                return "actions sharing parameter bytes";
            claimed[size_t(byte)] = true;
        }
        claimed_size += size;
        if (!check_stored_parameters(area, offset, size, count))
            return "parameter list";
    }
    if (claimed_size != area_size)
        return "gap between parameter blocks";
    return nullptr;
}

bool unpack_map_actions(int32_t action_count, int32_t block_size, void* block, bool swap)
{
    const auto* bytes = static_cast<const uint8_t*>(block);
    const char* fault = check_stored_map_actions(action_count, block_size, bytes, swap);
    if (fault) {
        report_error(error_data_corrupted, storage_source, __LINE__,
                     "map actions are corrupt (%s).", fault);
        return false;
    }
    uint8_t*      buffer = get_map_action_parameter_bytes();
    const int32_t in_use = get_map_action_parameter_bytes_in_use();
    const int32_t records_size = action_count * int32_t{sizeof(map_action)};
    const int32_t area_size = block_size - records_size;
    data_array*   array = get_map_action_array();
    if (action_count == 0 && area_size == 0)
        return true;
    if (!buffer || in_use + area_size > map_action_parameter_buffer_size ||
        array->slots.count + action_count > maximum_map_actions) {
        report_error(error_data_corrupted, storage_source, __LINE__,
                     "map actions do not fit (%d actions, %d parameter bytes).", action_count,
                     area_size);
        return false;
    }
    // Converted in aligned copies: the mesh's block need not be.
    auto* records = static_cast<map_action*>(allocate_block(records_size));
    if (!records && records_size > 0) {
        report_error(error_out_of_memory, storage_source, __LINE__,
                     "couldn't allocate #%d bytes for map actions", records_size);
        return false;
    }
    std::memcpy(records, bytes, size_t(records_size));
    if (swap)
        byte_swap_data(map_action_byte_swap.name, records, sizeof(map_action), action_count,
                       map_action_byte_swap.codes);
    // Actions already made for this map keep their bytes; the loaded ones
    // follow them.
    for (int32_t n = 0; n < action_count; n++)
        records[n].parameter_offset += in_use;
    append_datums(array, records, static_cast<int16_t>(action_count));
    free_block(records);
    uint8_t* area = buffer + in_use;
    std::memcpy(area, bytes + records_size, size_t(area_size));
    for (int32_t at = 0; swap && at < area_size;) {
        auto* header = reinterpret_cast<map_action_parameter_header*>(area + at);
        byte_swap_data(map_action_parameter_header_byte_swap.name, header, sizeof *header, 1,
                       map_action_parameter_header_byte_swap.codes);
        byte_swap_map_action_parameter_data(header->type, header->count, header + 1);
        at += get_map_action_parameter_length(header->type, header->count);
    }
    set_map_action_parameter_bytes_in_use(in_use + area_size);
    return true;
}
