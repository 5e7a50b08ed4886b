// Opening the demo installation and reading every tag through the tag file
// system, set beside reading the same base files with plain open and read.
// The demo installation is made once (demo_installation.h).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "demo_installation.h"
#include "tags/local_tags.h"
#include "tags/tag_file_opening.h"
#include "tags/tag_files.h"

namespace {

std::vector<char> buffer(16 << 20);

// Every base file read whole with open and read: the bytes moved.
int64_t read_base_files_plainly(const demo_installation& installation)
{
    int64_t bytes = 0;
    for (const std::string& path : installation.base_files) {
        int descriptor = open(path.c_str(), O_RDONLY);
        for (ssize_t count; (count = read(descriptor, buffer.data(), buffer.size())) > 0;)
            bytes += count;
        close(descriptor);
    }
    return bytes;
}

// Opens the installation and reads every visible tag whole: the bytes read.
int64_t open_and_read_every_tag()
{
    static std::vector<int32_t> indexes(maximum_tag_count);
    open_tag_files(-1);
    tag_info any;
    initialize_tag_query(&any);
    int32_t count = query_tags(&any, indexes.data(), maximum_tag_count);
    int64_t bytes = 0;
    for (int32_t i = 0; i < count; i++) {
        tag_info info;
        if (get_tag_info(indexes[i], &info) &&
            tag_file_read_ahead(indexes[i], 0, info.size, buffer.data()))
            bytes += info.size;
    }
    return bytes;
}

double seconds_per_plain_pass(const demo_installation& installation)
{
    constexpr int passes = 1000;
    auto          start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < passes; pass++)
        benchmark::DoNotOptimize(read_base_files_plainly(installation));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / passes;
}

} // namespace

// The counter plain_read_ratio is this benchmark's time per pass over the
// time of one pass of plain reads of the same files.
static void BM_OpenInstallationAndReadEveryTag(benchmark::State& state)
{
    demo_installation& installation = get_installation();
    if (!installation.ready) {
        state.SkipWithError("the demo installation could not be made");
        return;
    }
    double  plain = seconds_per_plain_pass(installation);
    int64_t bytes = 0;
    auto    start = std::chrono::steady_clock::now();
    for (auto _ : state)
        bytes += open_and_read_every_tag();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(bytes);
    state.counters["plain_read_ratio"] =
        seconds / static_cast<double>(state.iterations()) / plain;
}
BENCHMARK(BM_OpenInstallationAndReadEveryTag);

static void BM_ReadBaseFilesPlainly(benchmark::State& state)
{
    demo_installation& installation = get_installation();
    if (!installation.ready) {
        state.SkipWithError("the demo installation could not be made");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state)
        bytes += read_base_files_plainly(installation);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadBaseFilesPlainly);
