// Decoding the demo prologue at top speed and converting every picture to a
// 640 x 480 32-bit bitmap, as playing it does. The "playing_time_ratio"
// counter is the time of one iteration divided by the movie's two seconds.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "demo_installation.h"
#include "sound/movies.h"

namespace {

constexpr double prologue_seconds = 2.0;

void decode_prologue(benchmark::State& state)
{
    std::ifstream file(get_installation().folder / "demo" / "cutscenes" / "prologue.mpg",
                       std::ios::binary);
    std::string movie((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (movie.empty()) {
        state.SkipWithError("vosk2-mkdata made no prologue movie");
        return;
    }
    for (auto _ : state) {
        int32_t frames = decode_movie_from_memory(reinterpret_cast<const uint8_t*>(movie.data()),
                                                  static_cast<int32_t>(movie.size()), 640, 480);
        benchmark::DoNotOptimize(frames);
    }
    state.counters["playing_time_ratio"] = benchmark::Counter(
        state.iterations() / prologue_seconds,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(decode_prologue)->Unit(benchmark::kMillisecond);

} // namespace
