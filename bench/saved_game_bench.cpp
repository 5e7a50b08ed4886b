// Loading a saved game taken at game time 9000 on the benchmark map 'b400'
// (400 units fighting): seconds from Load to the first playable frame, next
// to the same 9000 ticks simply run. Each is a run of the build's vosk2-sim
// (tools/ next to bench/) on the demo installation, as the game loads it;
// the start-up and map load of a one-frame run are taken off both, so that
// resimulation_overhead compares the re-simulation with the ticks it
// replays (1.0: it costs nothing beyond them).
#include <benchmark/benchmark.h>

#include "demo_installation.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Game time runs the lead (5 ticks) behind the driver's frames.
constexpr int32_t saved_at = 9000;
constexpr int32_t save_frame = saved_at + 5;
constexpr double  tick_seconds = 1.0 / 30;

struct sim_run
{
    double      seconds = -1; // -1: it failed
    std::string output;
};

std::string sim_path()
{
    char executable[PATH_MAX] = {};
    if (readlink("/proc/self/exe", executable, sizeof executable - 1) < 0)
        return "";
    return (std::filesystem::path(executable).parent_path().parent_path() / "tools/vosk2-sim")
        .string();
}

// One run of vosk2-sim with the arguments, its standard output kept.
sim_run run_sim(const std::filesystem::path& folder, std::vector<std::string> arguments)
{
    sim_run     run;
    std::string program = sim_path();
    std::string output_path = (folder / "sim_output").string();
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto  start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        int output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int quiet = open("/dev/null", O_WRONLY);
        if (output < 0 || quiet < 0 || dup2(output, 1) < 0 || dup2(quiet, 2) < 0)
            _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ifstream file(output_path);
    run.output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return run;
}

// The demo installation in a folder that is also the runs' home, with the
// game saved at 9000 in it; empty when either failed.
std::filesystem::path prepare_saved_game()
{
    static std::filesystem::path folder;
    static bool                  tried = false;
    if (tried)
        return folder;
    tried = true;
    std::filesystem::path made;
    std::string           installation = write_demo_installation(&made);
    if (installation.empty())
        return folder;
    setenv("HOME", made.c_str(), 1);
    setenv("VOSK2_DATA", installation.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sim_run saved = run_sim(made, {"--map=b400", "--frames=" + std::to_string(save_frame),
                                   "--save-at=" + std::to_string(save_frame) + ":bench"});
    if (saved.output.find("saved bench at " + std::to_string(saved_at) + " ok") !=
        std::string::npos)
        folder = made;
    return folder;
}

} // namespace

static void BM_LoadSavedGameAt9000OnB400(benchmark::State& state)
{
    std::filesystem::path folder = prepare_saved_game();
    if (folder.empty()) {
        state.SkipWithError("the game could not be saved at 9000 on 'b400'");
        return;
    }
    double start_up = 0, load = 0, ticks = 0;
    int    runs = 0;
    for (auto _ : state) {
        sim_run started = run_sim(folder, {"--map=b400", "--frames=1"});
        sim_run loaded = run_sim(folder, {"--load=bench", "--frames=1"});
        sim_run played = run_sim(folder, {"--map=b400", "--frames=" + std::to_string(save_frame)});
        if (started.seconds < 0 || played.seconds < 0 ||
            loaded.output.find("loaded at " + std::to_string(saved_at)) == std::string::npos) {
            state.SkipWithError("a run of vosk2-sim failed");
            return;
        }
        start_up += started.seconds;
        load += loaded.seconds;
        ticks += played.seconds - started.seconds;
        runs++;
    }
    load /= runs;
    start_up /= runs;
    ticks /= runs;
    state.counters["load_seconds"] = load;
    state.counters["start_up_seconds"] = start_up;
    state.counters["ticks_seconds"] = ticks;
    state.counters["ticks_per_second"] = saved_at / ticks;
    state.counters["game_seconds_replayed"] = saved_at * tick_seconds;
    state.counters["resimulation_overhead"] = (load - start_up) / ticks;
}
BENCHMARK(BM_LoadSavedGameAt9000OnB400)->Unit(benchmark::kSecond)->Iterations(3);
