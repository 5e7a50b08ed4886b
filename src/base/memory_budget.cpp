/*
 * Turns the machine's memory into a budget and a level, holds one block of that size, and divides
 * it into pools by weight. The budget has to be initialized before pools are partitioned, and pool
 * addresses can be fetched only between a partition and the next reset. Releasing the block keeps
 * the budget figure, which is how the reacquire knows the size to ask for. Pools own nothing:
 * their addresses point into the big block and are set only by partitioning.
 */
#include "base/memory_budget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "base/accelerated_device.h"
#include "base/machine.h"
#include "base/memory_blocks.h"

constexpr int64_t MEBIBYTE = 1024 * 1024;

// More memory than this buys nothing; this much is left to the system and the
// program's other allocations.
constexpr int64_t largest_useful_memory = 80 * MEBIBYTE;
constexpr int64_t memory_left_outside = 13 * MEBIBYTE;
constexpr int64_t submesh_pool_size = 5 * MEBIBYTE;

struct memory_level_definition
{
    int64_t needed;
    int64_t reserved;
};

// Ordered from the smallest need to the greatest, because the search stops at the first level that
// does not fit. The index is the level number.
static const memory_level_definition memory_levels[] = {
    {7 * MEBIBYTE, 0},
    {12 * MEBIBYTE, 0},
};

enum
{
    weights_without_setup,
    weights_software_device,
    weights_accelerated_device,
    number_of_weight_tables
};

// Rows follow the weights enumeration above, columns the pool numbers. A weight of 0 leaves the
// pool out.
static const int16_t pool_weight_tables[number_of_weight_tables][number_of_memory_pools] = {
    {2, 0, 6, 0},
    {5, 1, 4, 0},
    {5, 1, 4, 5},
};

// This build loads bitmaps, submeshes and sounds directly, without caches.
static const bool pool_switches[number_of_memory_pools] = {false, false, false, true};

struct memory_pool
{
    int16_t weight;
    bool    enabled;
    int64_t size;
    void*   base;
};

struct memory_budget_state
{
    int64_t     budget;
    int16_t     level;
    void*       big_block;
    memory_pool pools[number_of_memory_pools];
    bool        partitioned;
};

static memory_budget_state budget_state = {0, -1, nullptr, {}, false};

// Until the screen and the sound manager install their answers (and in tests
// and the headless driver) the screen is the software device and there is no
// sound manager.
static int16_t software_screen_device_kind()
{
    return 0;
}

static bool no_sound_manager()
{
    return false;
}

static screen_device_kind_procedure      screen_device_kind = software_screen_device_kind;
static sound_manager_available_procedure sound_manager_runs = no_sound_manager;

void set_memory_budget_screen_procedure(screen_device_kind_procedure procedure)
{
    // Null is replaced by the default, so the pointer can be called without a test.
    screen_device_kind = procedure ? procedure : software_screen_device_kind;
}

void set_memory_budget_sound_procedure(sound_manager_available_procedure procedure)
{
    sound_manager_runs = procedure ? procedure : no_sound_manager;
}

int16_t initialize_memory_budget()
{
    // An earlier block goes back first, so a repeated call neither leaks it nor counts it as
    // memory in use.
    free_and_clear_block(&budget_state.big_block);

    const int64_t available =
        std::min({get_total_memory(), get_free_memory(), largest_useful_memory});
    // With 40 MiB free on a larger machine the budget is 27 MiB, which reaches level 1; 23 MiB
    // free gives 10 MiB and level 0; 19 MiB gives 6 MiB and level -1. The cap of 80 MiB limits the
    // budget to 67 MiB.
    int64_t budget = available - memory_left_outside;
    int16_t level = -1;
    if (budget > 0) {
        for (int16_t candidate = 0; candidate < static_cast<int16_t>(std::size(memory_levels));
             ++candidate) {
            const memory_level_definition& definition = memory_levels[candidate];
            if (budget < definition.needed + definition.reserved)
                break;
            level = candidate;
            budget -= definition.reserved;
        }
    }
    if (level >= 0) {
        budget_state.big_block = allocate_block(budget);
        // A refused allocation ends like too little memory: level -1 and a budget of 0.
        if (!budget_state.big_block)
            level = -1;
    }
    budget_state.budget = level >= 0 ? budget : 0;
    budget_state.level = level;
    return level;
}

int16_t get_memory_level()
{
    return budget_state.level;
}

int64_t get_memory_budget_for_testing()
{
    return budget_state.budget;
}

bool memory_budget_block_held_for_testing()
{
    return budget_state.big_block != nullptr;
}

void partition_memory_pools(bool no_setup)
{
    int32_t table = weights_without_setup;
    if (!no_setup)
        table = is_accelerated_screen_device(screen_device_kind()) ? weights_accelerated_device
                                                                   : weights_software_device;
    int16_t weights[number_of_memory_pools];
    std::copy(std::begin(pool_weight_tables[table]), std::end(pool_weight_tables[table]), weights);
    // Clearing the weight before the sum is taken lets the remaining pools share what sounds would
    // have had.
    if (!sound_manager_runs())
        weights[memory_pool_sounds] = 0;

    // The submesh pool has a fixed size; the others share what is left.
    int64_t budget = budget_state.budget;
    if (weights[memory_pool_submeshes] != 0)
        budget -= submesh_pool_size;
    // Switched-off pools still count here, so an enabled pool gets only its own share. Each row of
    // the table gives bitmaps a weight, so the sum cannot be 0.
    const int64_t weight_sum =
        weights[memory_pool_bitmaps] + weights[memory_pool_sounds] + weights[memory_pool_spare];

    char* cursor = static_cast<char*>(budget_state.big_block);
    for (int16_t index = 0; index < number_of_memory_pools; ++index) {
        memory_pool& pool = budget_state.pools[index];
        pool.weight = weights[index];
        pool.enabled = pool.weight != 0 && pool_switches[index];
        pool.size = 0;
        pool.base = nullptr;
        if (!pool.enabled)
            continue;
        // Rounding down to 16 keeps the next pool aligned and the total within the budget. For 67
        // MiB on an accelerated device with sound, the spare pool gets 62 MiB * 5 / 14, rounded to
        // 23218464 bytes.
        pool.size = index == memory_pool_submeshes
                        ? submesh_pool_size
                        : (budget * pool.weight / weight_sum) & ~int64_t{15};
        pool.base = cursor;
        cursor += pool.size;
    }
    budget_state.partitioned = true;
}

bool memory_pool_enabled(int16_t index)
{
    // Tells only the fixed switch; a pool can be enabled here and still have weight 0 in the
    // current layout.
    return pool_switches[index];
}

void* get_memory_pool_block(int16_t index, int64_t* size)
{
    const memory_pool& pool = budget_state.pools[index];
    // Resetting leaves the pool entries as they were, so the partitioned flag must be tested along
    // with enabled.
    if (!budget_state.partitioned || !pool.enabled) {
        *size = 0;
        return nullptr;
    }
    *size = pool.size;
    return pool.base;
}

void reset_memory_pools()
{
    budget_state.partitioned = false;
}

void release_memory_budget()
{
    free_and_clear_block(&budget_state.big_block);
}

void reacquire_memory_budget()
{
    budget_state.big_block = allocate_block(budget_state.budget);
    if (!budget_state.big_block)
        std::exit(255);
}
