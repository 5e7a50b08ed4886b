/*
 * Sorts an array in place: it builds a heap with the greatest element at the front, then
 * repeatedly moves that element behind a shrinking heap. Both phases rest on sift_down, with
 * elements numbered from 1 so that the children of n are 2n and 2n + 1. The file search uses none
 * of this and finds nothing.
 */
#include "base/heap_sort.h"

#include "base/memory_blocks.h"
#include "base/stand_ins.h"

#include <cstdio>
#include <utility>

namespace {
// The elements numbered from 1, as the heap arithmetic counts them.
struct sort_heap
{
    unsigned char*    elements;
    int32_t           element_size;
    heap_sort_compare compare;

    unsigned char* at(int32_t number) const
    {
        return elements + static_cast<int64_t>(number - 1) * element_size;
    }
};
} // namespace

static void exchange_elements(const sort_heap& heap, int32_t a, int32_t b)
{
    unsigned char* first = heap.at(a);
    unsigned char* second = heap.at(b);
    for (int32_t i = 0; i < heap.element_size; i++)
        std::swap(first[i], second[i]);
}

// Moves element number down within elements 1 to last until neither child
// is greater.
static void sift_down(const sort_heap& heap, int32_t number, int32_t last)
{
    // The doubling is done in 64 bits, since a number from 2^30 up would overflow int32_t before
    // the test against last.
    for (int64_t child = int64_t{number} * 2; child <= last; child = int64_t{number} * 2) {
        int32_t larger = static_cast<int32_t>(child);
        if (larger < last && heap.compare(heap.at(larger), heap.at(larger + 1)) < 0)
            larger++;
        // Equal elements are not exchanged, and a tie between children keeps the left one;
        // changing either test changes the order of equal elements.
        if (heap.compare(heap.at(number), heap.at(larger)) >= 0)
            return;
        exchange_elements(heap, number, larger);
        number = larger;
    }
}

void heap_sort(void* elements, int32_t count, int32_t element_size, heap_sort_compare compare)
{
    if (count < 2)
        return;
    const sort_heap heap{static_cast<unsigned char*>(elements), element_size, compare};
    // Elements past count / 2 have no children, so for 5 elements the build sifts 2, then 1.
    for (int32_t number = count / 2; number >= 1; number--)
        sift_down(heap, number, count);
    for (int32_t last = count; last >= 2; last--) {
        exchange_elements(heap, 1, last);
        sift_down(heap, 1, last - 1);
    }
}

int32_t find_files(file_search* search)
{
    announce_stand_in_call("find_files", "kovrith/find_files");
    search->result_count = 0;
    if (search->owns_results && search->results)
        search->results = reallocate_block(search->results, 0);
    return 0;
}
