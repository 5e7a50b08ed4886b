// Fixed-capacity arrays of equal-sized run-time records (objects, units,
// projectiles, map actions...). Each owning module declares its array
// statically, allocates it at start-up and empties it for every map; nothing is
// allocated while a map runs. Every element begins with its 16-bit identifier,
// so a reference kept as (index, identifier) notices a slot freed and reused.
// The slot bookkeeping is shared with the salted arrays of the tag files.
#pragma once

#include <cstdint>
#include <cstring>

// 0 while the slot is free; otherwise 0x8000 to 0xFFFF, handed out in turn
// and wrapping from 0xFFFF to 0x8000.
typedef uint16_t datum_identifier;

constexpr datum_identifier first_datum_identifier = 0x8000;

// The marks that keep scans over a slot table short.
struct datum_slots
{
    int16_t          first_free_index; // no free slot lies below it
    int16_t          highest_index;    // one past the last used slot; -1: not ready for a map
    int16_t          count;            // slots in use
    datum_identifier next_identifier;
};

struct data_array
{
    char        name[16]; // for messages
    int16_t     maximum_count;
    int16_t     element_size; // bytes, identifier included
    int16_t     globals_size; // bytes of the module's globals block; 0 for none
    datum_slots slots;
    void*       elements; // maximum_count * element_size bytes
    void*       globals;  // null when globals_size is 0
};

// The identifier at the start of an element. Identifiers live in machine
// order at the start of elements whose size need not keep them aligned.
// (The lookups are inline: the simulation makes them by the thousand a tick.)
inline datum_identifier get_datum_identifier(const void* element)
{
    datum_identifier identifier;
    std::memcpy(&identifier, element, sizeof identifier);
    return identifier;
}

// Life cycle, called from the owning module's hooks.

// Start-up: allocates the elements and the globals; a failure reports
// out-of-memory, which ends the program.
void allocate_data_array(data_array* array);
// New map: every slot free, identifiers restart at 0x8000.
void initialize_data_array(data_array* array);
// Empties the array again while a map is being set up.
void reinitialize_data_array(data_array* array);
// End of map: the array is not ready until initialised again.
void dispose_data_array(data_array* array);

// Elements.

// Claims the first free slot and returns its index, with the element zeroed
// but for its new identifier; -1 when the array is full (the caller reports).
int16_t new_datum(data_array* array);
// Frees a slot that is in use.
void delete_datum(data_array* array, int16_t index);
// The element when its slot is in use and carries identifier, else null.
void* get_datum(const data_array* array, int16_t index, datum_identifier identifier);
// The element when its slot is in use, else null.
inline void* get_datum_if_used(const data_array* array, int16_t index);
// The element's address whatever its state; index must lie within the array.
void* get_datum_address(const data_array* array, int16_t index);
void* get_data_array_globals(const data_array* array);

// Gives the slot a wanted identifier (elements made from map markers keep the
// marker's). 0 does nothing; a value another used slot carries is replaced by
// the array's next identifier, without advancing it.
void set_datum_identifier(data_array* array, int16_t index, datum_identifier identifier);
// After a module filled slots directly: highest becomes one past the last
// used slot.
void recalculate_highest_datum_index(data_array* array);
// Moves the used elements, in index order and with their identifiers, to the
// front; unchanged when the temporary block cannot be had.
void compact_data_array(data_array* array);
// Adds count elements copied from a packed buffer, identifiers included; a
// copied identifier that another used slot carries is replaced by the next
// identifier (not advanced). Elements that find no free slot are dropped.
void append_datums(data_array* array, const void* elements, int16_t count);

// The slot mechanism itself, over any table of maximum_count elements of
// element_size bytes that begin with their identifiers.

// Every slot free, marks 0, next identifier 0x8000.
void empty_datum_slots(datum_slots* slots, void* elements, int16_t maximum_count,
                       int16_t element_size);
// Claims the first free slot as new_datum does; -1 when none is free.
int16_t claim_datum_slot(datum_slots* slots, void* elements, int16_t maximum_count,
                         int16_t element_size);
// Frees a used slot as delete_datum does.
void release_datum_slot(datum_slots* slots, void* elements, int16_t element_size, int16_t index);
// The element when its slot lies below highest and is in use, else null.
inline void* get_used_datum_slot(const datum_slots* slots, void* elements, int16_t element_size,
                                 int16_t index)
{
    if (index < 0 || index >= slots->highest_index)
        return nullptr;
    char* element = static_cast<char*>(elements) + int32_t{index} * element_size;
    return get_datum_identifier(element) != 0 ? element : nullptr;
}

inline void* get_datum_if_used(const data_array* array, int16_t index)
{
    return get_used_datum_slot(&array->slots, array->elements, array->element_size, index);
}
