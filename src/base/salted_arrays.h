// Record tables created on the heap at run time (the tag file system's tag
// headers, open files, plug-ins and entry points). They use the slot and
// identifier mechanism of the data arrays, but a record is named by one 32-bit
// handle that carries both its slot index and its identifier, so a handle kept
// past the record's deletion no longer finds the slot's next occupant.
#pragma once

#include <cstdint>

#include "base/data_arrays.h"

// Slot index in the low 16 bits, the record's identifier in the high 16 bits.
// A value below 0x10000 names the slot alone; an index of 0xFFFF names nothing.
typedef int32_t salted_array_handle;

constexpr uint32_t salted_array_signature = 0x64407440;

// Header and records share one block; the records follow the header.
struct alignas(16) salted_array
{
    const char* name;
    int16_t     maximum_count;
    int16_t     record_size; // bytes, identifier included
    int32_t     valid;       // set while the array is in use
    uint32_t    signature;   // salted_array_signature marks a well-formed header
    datum_slots slots;
    void*       records;
};

// A new array whose records are not yet emptied; null when memory runs out.
// name must outlive the array. The block is released with free_block.
salted_array* new_salted_array(const char* name, int16_t maximum_count, int16_t record_size);

// Every record free, identifiers restart at 0x8000.
void clear_salted_array(salted_array* array);

// Marks the array valid and clears it.
void activate_salted_array(salted_array* array);

// Claims the first free record, zeroed but for its identifier; -1 when full.
salted_array_handle new_salted_array_element(salted_array* array);

// The record, or null when the handle names nothing, a free record, or a
// record whose identifier differs from the handle's.
void* get_salted_array_element(const salted_array* array, salted_array_handle handle);

// Frees the live record the handle names.
void delete_salted_array_element(salted_array* array, salted_array_handle handle);
