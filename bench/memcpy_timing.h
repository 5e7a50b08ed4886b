// The yardstick the drawing benchmarks report against: a plain memcpy.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

// Seconds for one memcpy of bytes, averaged over passes.
inline double seconds_per_memcpy(size_t bytes, int passes)
{
    std::vector<char> from(bytes, 1), to(bytes);
    auto              start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < passes; pass++) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / passes;
}
