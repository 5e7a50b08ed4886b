/*
 * Hands out 32-bit handles for records in a single heap block, on top of the datum slot functions.
 * A new array has to be activated before elements are claimed, because creation leaves the records
 * uninitialised and activation empties them. Claiming packs the slot index and the record's
 * identifier into the handle; lookup takes them apart again and compares the identifier with the
 * one in the record.
 */
#include "base/salted_arrays.h"

#include <cstring>

#include "base/memory_blocks.h"

static int16_t handle_index(salted_array_handle handle)
{
    return static_cast<int16_t>(static_cast<uint32_t>(handle) & 0xFFFF);
}

static datum_identifier handle_identifier(salted_array_handle handle)
{
    // The unsigned cast keeps the sign bit from spreading in the shift: handle 0x80010003 gives
    // identifier 0x8001 and index 3.
    return static_cast<datum_identifier>(static_cast<uint32_t>(handle) >> 16);
}

salted_array* new_salted_array(const char* name, int16_t maximum_count, int16_t record_size)
{
    int64_t       record_bytes = int64_t{maximum_count} * record_size;
    salted_array* array =
        static_cast<salted_array*>(allocate_block(int64_t{sizeof(salted_array)} + record_bytes));
    if (!array)
        return nullptr;
    // Only the header is zeroed, so valid stays 0 until activation.
    std::memset(array, 0, sizeof(salted_array));
    array->name = name;
    array->maximum_count = maximum_count;
    array->record_size = record_size;
    array->signature = salted_array_signature;
    // The header's size is a multiple of its 16-byte alignment, so the records begin at a multiple
    // of 16 from the block's start.
    array->records = array + 1;
    return array;
}

void clear_salted_array(salted_array* array)
{
    empty_datum_slots(&array->slots, array->records, array->maximum_count, array->record_size);
}

void activate_salted_array(salted_array* array)
{
    array->valid = 1;
    clear_salted_array(array);
}

salted_array_handle new_salted_array_element(salted_array* array)
{
    int16_t index =
        claim_datum_slot(&array->slots, array->records, array->maximum_count, array->record_size);
    if (index == -1)
        return -1;
    const void* record =
        get_used_datum_slot(&array->slots, array->records, array->record_size, index);
    return static_cast<salted_array_handle>((uint32_t{get_datum_identifier(record)} << 16) |
                                            static_cast<uint16_t>(index));
}

void* get_salted_array_element(const salted_array* array, salted_array_handle handle)
{
    void*            record = get_used_datum_slot(&array->slots, array->records, array->record_size,
                                                  handle_index(handle));
    datum_identifier wanted = handle_identifier(handle);
    // Handle 3 has identifier 0 and accepts whichever live record is in slot 3; 0x80010003 accepts
    // it only while its identifier is 0x8001.
    return record && (wanted == 0 || wanted == get_datum_identifier(record)) ? record : nullptr;
}

void delete_salted_array_element(salted_array* array, salted_array_handle handle)
{
    release_datum_slot(&array->slots, array->records, array->record_size, handle_index(handle));
}
