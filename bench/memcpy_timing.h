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

// Runs body(run index) once per benchmark iteration; the mean seconds of a
// run.
template <typename Body> double seconds_per_iteration(benchmark::State& state, Body body)
{
    auto    start = std::chrono::steady_clock::now();
    int64_t runs = 0;
    for (auto _ : state) {
        body(runs);
        benchmark::ClobberMemory();
        runs++;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
           double(runs > 0 ? runs : 1);
}
