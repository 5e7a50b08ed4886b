/*
 * Hands out, frees, looks up and packs fixed-size slots in which an identifier of 0 means free.
 * Claiming and releasing on a data_array pass its slots and elements on to functions that work on
 * bare tables as well. An array is allocated once, must be initialised before the first claim, and
 * keeps its memory when disposed. Lookups and scans rely on the marks in datum_slots, so code that
 * changes identifiers directly must keep the marks in step.
 */
#include "base/data_arrays.h"

#include <cstring>

#include "base/errors.h"
#include "base/memory_blocks.h"

static char* element_at(void* elements, int16_t element_size, int16_t index)
{
    return static_cast<char*>(elements) + int32_t{index} * element_size;
}

static void set_element_identifier(void* element, datum_identifier identifier)
{
    std::memcpy(element, &identifier, sizeof identifier);
}

// Wraps past 0xFFFF to 0x8000 instead of 0, because 0 would mark the new element's slot as free.
static datum_identifier advance_identifier(datum_identifier identifier)
{
    return identifier == 0xFFFF ? first_datum_identifier
                                : static_cast<datum_identifier>(identifier + 1);
}

void empty_datum_slots(datum_slots* slots, void* elements, int16_t maximum_count,
                       int16_t element_size)
{
    slots->first_free_index = 0;
    slots->highest_index = 0;
    slots->count = 0;
    slots->next_identifier = first_datum_identifier;
    for (int16_t index = 0; index < maximum_count; index++)
        set_element_identifier(element_at(elements, element_size, index), 0);
}

int16_t claim_datum_slot(datum_slots* slots, void* elements, int16_t maximum_count,
                         int16_t element_size)
{
    // Slots below first_free_index are known to be used, so the scan skips them. The mark is only
    // a lower bound: the slot it names may be used too, and then the loop steps over it.
    for (int16_t index = slots->first_free_index; index < maximum_count; index++) {
        char* element = element_at(elements, element_size, index);
        if (get_datum_identifier(element) != 0)
            continue;
        // Clears what the slot's last user left behind; the identifier must be written after this,
        // not before.
        std::memset(element, 0, static_cast<size_t>(element_size));
        set_element_identifier(element, slots->next_identifier);
        slots->next_identifier = advance_identifier(slots->next_identifier);
        slots->count += 1;
        slots->first_free_index = static_cast<int16_t>(index + 1);
        if (slots->highest_index < index + 1)
            slots->highest_index = static_cast<int16_t>(index + 1);
        return index;
    }
    return -1;
}

// The slot must be in use, since count drops without a check. When the last used slot goes,
// highest_index also moves down over free slots before it: with 0, 1 and 4 in use and
// highest_index 5, releasing 4 finds 3 and 2 free and stops at 2.
void release_datum_slot(datum_slots* slots, void* elements, int16_t element_size, int16_t index)
{
    set_element_identifier(element_at(elements, element_size, index), 0);
    if (index < slots->first_free_index)
        slots->first_free_index = index;
    if (index + 1 == slots->highest_index) {
        while (slots->highest_index > 0 &&
               get_datum_identifier(element_at(
                   elements, element_size, static_cast<int16_t>(slots->highest_index - 1))) == 0)
            slots->highest_index -= 1;
    }
    slots->count -= 1;
}

void allocate_data_array(data_array* array)
{
    // Widened to 32 bits first, as the product of two 16-bit values can exceed 32767.
    int32_t element_bytes = int32_t{array->maximum_count} * array->element_size;
    array->elements = allocate_block(element_bytes);
    if (!array->elements)
        report_error(error_out_of_memory, "data_arrays", __LINE__,
                     "couldn't allocate #%d bytes for %s data array.", element_bytes, array->name);
    array->globals = nullptr;
    if (array->globals_size > 0) {
        array->globals = allocate_block(array->globals_size);
        if (!array->globals)
            report_error(error_out_of_memory, "data_arrays", __LINE__,
                         "couldn't allocate #%d bytes for %s globals.",
                         int32_t{array->globals_size}, array->name);
    }
    // With -1 here every index from 0 up fails the bounds test in get_used_datum_slot, so lookups
    // give null until initialize_data_array sets the mark to 0.
    array->slots.highest_index = -1;
}

void initialize_data_array(data_array* array)
{
    empty_datum_slots(&array->slots, array->elements, array->maximum_count, array->element_size);
}

void reinitialize_data_array(data_array* array)
{
    initialize_data_array(array);
}

// The elements and globals stay allocated for the next map; only the mark changes, which makes
// lookups give null.
void dispose_data_array(data_array* array)
{
    if (array->elements)
        array->slots.highest_index = -1;
}

int16_t new_datum(data_array* array)
{
    return claim_datum_slot(&array->slots, array->elements, array->maximum_count,
                            array->element_size);
}

void delete_datum(data_array* array, int16_t index)
{
    release_datum_slot(&array->slots, array->elements, array->element_size, index);
}

void* get_datum(const data_array* array, int16_t index, datum_identifier identifier)
{
    // A free slot has already become null here, so a reference with identifier 0 can never match.
    void* element = get_datum_if_used(array, index);
    return element && get_datum_identifier(element) == identifier ? element : nullptr;
}

void* get_datum_address(const data_array* array, int16_t index)
{
    return element_at(array->elements, array->element_size, index);
}

void* get_data_array_globals(const data_array* array)
{
    return array->globals;
}

// Whether a used slot other than except_index carries the identifier.
static bool identifier_used_elsewhere(const data_array* array, datum_identifier identifier,
                                      int16_t except_index)
{
    // The slot being changed is left out because it may already hold the wanted value: in a fresh
    // array the first claim gives 0x8000, and a stored 0x8000 must not clash with itself. Slots
    // from highest_index up are not looked at, so that mark must be right beforehand.
    for (int16_t index = 0; index < array->slots.highest_index; index++) {
        if (index != except_index &&
            get_datum_identifier(element_at(array->elements, array->element_size, index)) ==
                identifier)
            return true;
    }
    return false;
}

// Stores a wanted identifier in a slot unless another slot already carries it;
// then the slot takes the next identifier, which is not advanced.
static void give_unique_identifier(data_array* array, int16_t index, datum_identifier identifier)
{
    if (identifier_used_elsewhere(array, identifier, index))
        identifier = array->slots.next_identifier;
    set_element_identifier(element_at(array->elements, array->element_size, index), identifier);
}

void set_datum_identifier(data_array* array, int16_t index, datum_identifier identifier)
{
    // Storing 0 would free the slot without count or the other marks following.
    if (identifier != 0)
        give_unique_identifier(array, index, identifier);
}

void recalculate_highest_datum_index(data_array* array)
{
    // Starts from the capacity, not from the old mark, which may be too low after a direct fill.
    // first_free_index and count are left as they were.
    int16_t highest = array->maximum_count;
    while (highest > 0 && get_datum_identifier(element_at(array->elements, array->element_size,
                                                          static_cast<int16_t>(highest - 1))) == 0)
        highest -= 1;
    array->slots.highest_index = highest;
}

// Elements get new indexes, so a reference kept by index must be renewed afterwards. With slots 0,
// 2 and 5 in use, they move to 0, 1 and 2 and the three marks become 3; next_identifier goes on
// from where it was.
void compact_data_array(data_array* array)
{
    int32_t element_bytes = int32_t{array->maximum_count} * array->element_size;
    char*   packed = static_cast<char*>(allocate_block(element_bytes));
    if (!packed)
        return;
    // The whole block is copied back below, so these zeros are what frees the slots behind the
    // packed elements.
    std::memset(packed, 0, static_cast<size_t>(element_bytes));
    int16_t used = 0;
    for (int16_t index = 0; index < array->slots.highest_index; index++) {
        const char* element = element_at(array->elements, array->element_size, index);
        if (get_datum_identifier(element) == 0)
            continue;
        std::memcpy(element_at(packed, array->element_size, used), element,
                    static_cast<size_t>(array->element_size));
        used++;
    }
    std::memcpy(array->elements, packed, static_cast<size_t>(element_bytes));
    free_block(packed);
    array->slots.first_free_index = used;
    array->slots.highest_index = used;
    array->slots.count = used;
}

void append_datums(data_array* array, const void* elements, int16_t count)
{
    const char* source = static_cast<const char*>(elements);
    for (int16_t i = 0; i < count; i++, source += array->element_size) {
        int16_t index = new_datum(array);
        if (index == -1)
            return;
        // A stored element without an identifier keeps the one its slot was
        // given: copying the 0 would leave a counted slot that reads as free.
        datum_identifier stored = get_datum_identifier(source);
        // Copies only what follows the identifier, so the slot stays marked as used with the value
        // new_datum gave it.
        std::memcpy(static_cast<char*>(get_datum_address(array, index)) + sizeof stored,
                    source + sizeof stored,
                    static_cast<size_t>(array->element_size) - sizeof stored);
        if (stored != 0)
            give_unique_identifier(array, index, stored);
    }
}
