// The hot calls of the base library: claiming, finding and freeing data-array
// elements, and converting a buffer of stored records set beside a plain copy
// of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/byte_swapping.h"
#include "base/data_arrays.h"
#include "base/memory_blocks.h"

namespace {
// The size and capacity of the object array.
constexpr int16_t object_count = 4096;
constexpr int16_t object_size = 72;

struct allocated_array
{
    data_array array{"bench objects", object_count, object_size, 0, {}, nullptr, nullptr};

    allocated_array()
    {
        allocate_data_array(&array);
        initialize_data_array(&array);
    }
    ~allocated_array() { free_block(array.elements); }
};

// A 64 KB buffer of records mixing 32-bit and 16-bit fields.
constexpr int32_t    swap_buffer_size = 64 * 1024;
constexpr int32_t    record_size = 16;
const byte_swap_code record_codes[] = {_begin_bs_array, 1,      _4byte, _4byte,
                                       _2byte,          _2byte, _4byte, _end_bs_array};
} // namespace

// One new_datum and one delete_datum on an array that stays half full.
static void BM_NewAndDeleteDatum(benchmark::State& state)
{
    allocated_array objects;
    for (int16_t i = 0; i < object_count / 2; i++)
        new_datum(&objects.array);
    int16_t victim = 0;
    for (auto _ : state) {
        delete_datum(&objects.array, victim);
        int16_t index = new_datum(&objects.array);
        benchmark::DoNotOptimize(index);
        victim = static_cast<int16_t>((victim + 7) % (object_count / 2));
    }
}
BENCHMARK(BM_NewAndDeleteDatum);

// get_datum over every element of a full array.
static void BM_GetDatum(benchmark::State& state)
{
    allocated_array               objects;
    std::vector<datum_identifier> identifiers(object_count);
    for (int16_t i = 0; i < object_count; i++) {
        int16_t index = new_datum(&objects.array);
        identifiers[index] = get_datum_identifier(get_datum_address(&objects.array, index));
    }
    for (auto _ : state) {
        for (int16_t i = 0; i < object_count; i++)
            benchmark::DoNotOptimize(get_datum(&objects.array, i, identifiers[i]));
    }
    state.SetItemsProcessed(state.iterations() * object_count);
}
BENCHMARK(BM_GetDatum);

static void BM_ByteSwapData64K(benchmark::State& state)
{
    std::vector<unsigned char> buffer(swap_buffer_size, 0x5A);
    for (auto _ : state) {
        byte_swap_data("bench records", buffer.data(), record_size, swap_buffer_size / record_size,
                       record_codes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * swap_buffer_size);
}
BENCHMARK(BM_ByteSwapData64K);

static void BM_Memcpy64K(benchmark::State& state)
{
    std::vector<unsigned char> source(swap_buffer_size, 0x5A);
    std::vector<unsigned char> destination(swap_buffer_size);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), swap_buffer_size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * swap_buffer_size);
}
BENCHMARK(BM_Memcpy64K);
