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

// A folder search that fills a block of results. Folders are enumerated with
// begin_find_files (base/files.h); this older entry point finds nothing.
struct file_search
{
    void*   results;       // a block from allocate_block, or null
    int32_t result_count;
    bool    owns_results;  // the search resizes its own block
    bool    sort_by_name;
};

// Reports itself as a stand-in, empties the results and returns 0.
int32_t find_files(file_search* search);
