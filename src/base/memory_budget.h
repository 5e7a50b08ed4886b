// The memory budget: at start-up main measures the machine, chooses a memory
// level and takes one big block for the whole run; every new map divides the
// block into up to four pools by fixed weights (bitmap, submesh and sound
// caches, and a fourth without a consumer). The movie player gives the block
// back and takes it again. Main thread only.
#pragma once

#include <cstdint>

enum : int16_t
{
    memory_pool_bitmaps = 0,
    memory_pool_submeshes = 1,
    memory_pool_sounds = 2,
    memory_pool_spare = 3,
    number_of_memory_pools = 4
};

// Reads the machine's memory, takes the big block and returns the memory
// level: 0 or 1, or -1 when memory is too small (then no block is held).
int16_t initialize_memory_budget();

// The level found by initialize_memory_budget.
int16_t get_memory_level();

// The size of the big block in bytes (0 before a budget was found).
int64_t get_memory_budget_for_testing();

// Whether the big block is held now (false between a release and the
// reacquire).
bool memory_budget_block_held_for_testing();

// The first step of every new map: lays the pools out in the big block by the
// weights of no setup, the software screen or an accelerated one.
void partition_memory_pools(bool no_setup);

// What the layout asks of the modules above: the screen's device kind (its
// weights differ for an accelerated device) and whether the sound manager
// runs (sounds get a pool only then). The screen and the sound manager
// install these at start-up; until then the screen is the software device
// and there is no sound manager. Null restores that.
typedef int16_t (*screen_device_kind_procedure)();
typedef bool (*sound_manager_available_procedure)();
void set_memory_budget_screen_procedure(screen_device_kind_procedure procedure);
void set_memory_budget_sound_procedure(sound_manager_available_procedure procedure);

// Whether the build lets pool index (0 to 3) be laid out at all.
bool memory_pool_enabled(int16_t index);

// The start of pool index (0 to 3) with its size in bytes, or null and 0 when
// the pool is not laid out for this map.
void* get_memory_pool_block(int16_t index, int64_t* size);

// The last step of every dispose: forgets the pools.
void reset_memory_pools();

// Frees the big block while a cut-scene movie plays.
void release_memory_budget();

// Takes the big block again, of the same size; ends the program with status
// 255 when it cannot.
void reacquire_memory_budget();
