// The one sorting routine: an in-place heap sort of fixed-size elements. It is
// not stable, but the order it leaves equal elements in follows from its exact
// steps, so every machine sorts a table the same way; use it wherever the
// order matters to the simulation or to rankings.
#pragma once

#include <cstdint>

// Negative when a comes before b, 0 when equal, positive otherwise.
typedef int (*heap_sort_compare)(const void* a, const void* b);

// Sorts count elements of element_size bytes into ascending order; allocates
// nothing. Counts below 2 leave the elements alone.
void heap_sort(void* elements, int32_t count, int32_t element_size, heap_sort_compare compare);
