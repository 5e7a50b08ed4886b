#include "base/heap_sort.h"
#include "base/memory_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Six bytes: a key and a label, so that equal keys can be told apart and an
// element size that is not a multiple of 4 is exercised.
struct keyed
{
    int16_t key;
    char    label[4];
};
static_assert(sizeof(keyed) == 6);

int compare_keys(const void* a, const void* b)
{
    return static_cast<const keyed*>(a)->key - static_cast<const keyed*>(b)->key;
}

std::string labels(const std::vector<keyed>& elements)
{
    std::string text;
    for (const keyed& element : elements)
        text += element.label;
    return text;
}

std::vector<keyed> sorted(std::vector<keyed> elements)
{
    heap_sort(elements.data(), static_cast<int32_t>(elements.size()), sizeof(keyed), compare_keys);
    return elements;
}
} // namespace

TEST(HeapSort, SortsIntoAscendingOrder)
{
    struct case_data
    {
        const char*        name;
        std::vector<keyed> elements;
        const char*        expected;
    };
    const case_data cases[] = {
        {"none", {}, ""},
        {"one", {{5, "a"}}, "a"},
        {"in order", {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}}, "abcde"},
        {"reversed", {{5, "e"}, {4, "d"}, {3, "c"}, {2, "b"}, {1, "a"}}, "abcde"},
        {"mixed", {{30, "c"}, {-7, "a"}, {12, "b"}, {99, "e"}, {31, "d"}}, "abcde"},
    };
    for (const case_data& c : cases)
        EXPECT_EQ(labels(sorted(c.elements)), c.expected) << c.name;
}

TEST(HeapSort, CountBelowTwoLeavesElementsAlone)
{
    std::vector<keyed> elements = {{2, "b"}, {1, "a"}};
    heap_sort(elements.data(), 1, sizeof(keyed), compare_keys);
    heap_sort(elements.data(), 0, sizeof(keyed), compare_keys);
    EXPECT_EQ(labels(elements), "ba");
}

// The order of equal keys is part of the result every machine must agree on.
// The expected permutations were traced by hand through the heap steps:
// build the heap from element n/2 down to 1, then move the top behind the
// heap and sift the new top down, preferring the right child only when the
// left one compares strictly less.
TEST(HeapSort, EqualKeysEndInTheHeapStepsOrder)
{
    EXPECT_EQ(labels(sorted({{1, "a"}, {1, "b"}, {1, "c"}, {1, "d"}})), "bcda");
    EXPECT_EQ(labels(sorted({{2, "a"}, {1, "b"}, {2, "c"}, {1, "d"}})), "bdca");
    EXPECT_EQ(
        labels(sorted({{3, "A"}, {1, "B"}, {3, "C"}, {2, "D"}, {1, "E"}, {3, "F"}, {2, "G"}})),
        "EBGDFCA");
}

TEST(FindFiles, OldEntryPointFindsNothingAndReleasesItsBlock)
{
    file_search search{allocate_block(64), 3, true, true};
    testing::internal::CaptureStderr();
    EXPECT_EQ(find_files(&search), 0);
    EXPECT_EQ(find_files(&search), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "STUB: Call to find_files, kovrith/find_files\n");
    EXPECT_EQ(search.result_count, 0);
    EXPECT_EQ(search.results, nullptr);
}
