// Determinism of the simulation, seen through vosk2-sim on the demo map: the
// same script gives the same digests, a recording replays to the same digests
// at any number of ticks per frame and at top speed, a film whose seed was
// altered trips the sync check, and damaged films are refused cleanly; a
// saved game loaded again reaches the digests of the game it was saved from.
#include "support/child_process.h"
#include "support/demo_installation.h"
#include "support/temporary_folder.h"

#include <array>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct simulation_run
{
    int                      exit_status = -1;
    std::vector<std::string> digests; // "digest <game time> <crc>" lines
    std::string              output;
    std::string              errors;
};

// Every run checks the world's links after each tick; a broken one fails
// the test that ran it.
simulation_run run_simulation(const temporary_folder& home, std::vector<std::string> arguments,
                              const std::vector<std::string>& environment = {})
{
    child_process_options options;
    options.program = VOSK2_BINARY_DIR "/tools/vosk2-sim";
    arguments.insert(arguments.begin(), "vosk2-sim");
    arguments.push_back("--check");
    options.arguments = arguments;
    options.environment = {"HOME=" + home.path(), "VOSK2_DATA=" + get_demo_installation()};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    options.timeout_milliseconds = 120000;
    child_process_result result = run_child_process(options);
    simulation_run       run;
    run.exit_status = result.exit_status;
    run.output = result.standard_output;
    run.errors = result.standard_error;
    std::istringstream lines(result.standard_output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("digest ", 0) == 0)
            run.digests.push_back(line);
        EXPECT_NE(line.rfind("broken ", 0), 0u) << line;
    }
    return run;
}

bool has_line(const simulation_run& run, const std::string& line)
{
    return ("\n" + run.output).find("\n" + line + "\n") != std::string::npos;
}

std::string recording_path(const temporary_folder& home)
{
    return home.join(".zorv/vosk2/recordings/last recording");
}

// Writes bytes over the recording's data (after its 64-byte tag header).
void patch_recording(const temporary_folder& home, long offset, const std::string& bytes)
{
    std::fstream file(recording_path(home), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(64 + offset);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The units left in play of teams 0 and 1, from the driver's "units" line.
std::pair<int, int> units_left(const simulation_run& run)
{
    std::pair<int, int> left = {-1, -1};
    size_t              at = ("\n" + run.output).find("\nunits ");
    if (at != std::string::npos)
        std::sscanf(run.output.c_str() + at, "units %d %d", &left.first, &left.second);
    return left;
}

void expect_clean_run(const simulation_run& run, const std::string& name)
{
    EXPECT_EQ(run.errors.find("AddressSanitizer"), std::string::npos) << name << run.errors;
    EXPECT_EQ(run.errors.find("runtime error"), std::string::npos) << name << run.errors;
}

TEST(Simulation, TheSameScriptGivesTheSameDigestsAndAnotherSeedOthers)
{
    temporary_folder homes[3];
    const std::vector<std::string> script = {"--frames=700", "--command=100-110:1x3",
                                             "--command=200:10"};
    simulation_run first = run_simulation(homes[0], script);
    simulation_run second = run_simulation(homes[1], script);
    std::vector<std::string> reseeded = script;
    reseeded.push_back("--seed=2");
    simulation_run other = run_simulation(homes[2], reseeded);
    ASSERT_EQ(first.exit_status, 0) << first.errors;
    EXPECT_EQ(first.digests.size(), 10u) << first.output;
    EXPECT_EQ(first.digests, second.digests);
    EXPECT_NE(first.digests, other.digests);
    EXPECT_TRUE(has_line(first, "game time 695")) << first.output;
}

TEST(Simulation, TheArmiesFightUntilBothSidesLoseUnitsAndFightAlikeEveryTime)
{
    // No command at all: the armies see each other, the swordsmen close in,
    // the archers shoot, and both sides have lost units by 600 ticks; a
    // second process whose heap is filled differently fights the same.
    temporary_folder homes[2];
    const std::vector<std::string> script = {"--frames=600", "--digest-every=50"};
    simulation_run first = run_simulation(homes[0], script);
    simulation_run second = run_simulation(homes[1], script, {"MALLOC_PERTURB_=165"});
    ASSERT_EQ(first.exit_status, 0) << first.errors;
    EXPECT_EQ(first.digests.size(), 11u) << first.output; // 50 to 550
    EXPECT_EQ(first.digests, second.digests);
    std::pair<int, int> left = units_left(first);
    EXPECT_GE(left.first, 0) << first.output;
    EXPECT_LT(left.first, 8) << first.output;
    EXPECT_GE(left.second, 0) << first.output;
    EXPECT_LT(left.second, 8) << first.output;
    expect_clean_run(second, "perturbed heap");
}

TEST(Simulation, TheBenchmarkMapsFourHundredUnitsFightForAFewHundredTicks)
{
    temporary_folder home;
    simulation_run   run = run_simulation(home, {"--map=b400", "--frames=300", "--digest-every=100"});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.digests.size(), 2u) << run.output; // 100 and 200
    std::pair<int, int> left = units_left(run);
    EXPECT_GT(left.first, 0) << run.output;
    EXPECT_GT(left.second, 0) << run.output;
    EXPECT_LT(left.first + left.second, 400) << run.output; // the fronts have met
    expect_clean_run(run, "b400");
}

TEST(Simulation, TheScriptedLevelRunsAlikeEveryTime)
{
    temporary_folder home;
    simulation_run   first = run_simulation(home, {"--map=scr1", "--frames=300", "--digest-every=100"});
    simulation_run   second = run_simulation(home, {"--map=scr1", "--frames=300", "--digest-every=100"});
    ASSERT_EQ(first.exit_status, 0) << first.errors;
    EXPECT_EQ(first.digests.size(), 2u) << first.output;
    EXPECT_EQ(first.digests, second.digests);
    expect_clean_run(first, "scr1");
}

// The line that starts with the prefix, or "".
std::string line_starting(const simulation_run& run, const std::string& prefix)
{
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            return line;
    return "";
}

// The lines of the map actions' flags and of the trigger watch.
std::string script_state(const simulation_run& run)
{
    std::istringstream lines(run.output);
    std::string        state;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("action ", 0) == 0 || line.rfind("watch ", 0) == 0)
            state += line + "\n";
    return state;
}

TEST(Simulation, TheTutorialOpeningWatchesTheKeysAndOrdersAndReplaysAlike)
{
    // Forward at frame 20 answers "look around"; "watch move" then waits
    // for a movement order, drops the attack of frame 30 and takes the
    // move of frame 60, which wakes "alarm" to repeat on its random delay.
    temporary_folder               homes[2];
    const std::vector<std::string> script = {"--map=scr1",   "--frames=400",  "--digest-every=20",
                                             "--actions",    "--input=20:4",  "--attack=30:0",
                                             "--move=60:0:0:0:20480,20480"};
    simulation_run first = run_simulation(homes[0], script);
    simulation_run again = run_simulation(homes[1], script);
    ASSERT_EQ(first.exit_status, 0) << first.errors;
    expect_clean_run(first, "tutorial");
    EXPECT_EQ(first.digests, again.digests);
    EXPECT_EQ(first.digests.size(), 19u) << first.output;
    // Succeeded (0x20) and spent (0x40 without 0x10); "hint" never run;
    // "alarm" active (0x10); the watch cleared (code 0) at its match.
    EXPECT_EQ(script_state(first), "action parameter samples 00\n"
                                   "action shared 00\n"
                                   "action look around 61\n"
                                   "action watch move 64\n"
                                   "action hint 04\n"
                                   "action wake 64\n"
                                   "action alarm 50\n"
                                   "action heartbeat 5d\n"
                                   "action win 04\n"
                                   "action lose 04\n"
                                   "action victory 51\n"
                                   "action defeat 51\n"
                                   "action fords 51\n"
                                   "action ford west 00\n"
                                   "action ford east 00\n"
                                   "action both fords 04\n"
                                   "action advance 40\n"
                                   "action escort 50\n"
                                   "action narrate 06\n"
                                   "action dawn 02\n"
                                   "action fly-by 64\n"
                                   "action reinforce 51\n"
                                   "action reserve 06\n"
                                   "action loiter 00\n"
                                   "action ford watch 00\n"
                                   "action ambush 04\n"
                                   "watch 0 05 8003 300 0 182\n")
        << first.output;
    for (const char* pace : {"--ticks-per-frame=1", "--ticks-per-frame=4", "--ticks-per-frame=64"}) {
        simulation_run replay = run_simulation(homes[0], {"--replay", "--actions", pace,
                                                          "--digest-every=20"});
        ASSERT_EQ(replay.exit_status, 0) << pace << replay.errors;
        EXPECT_EQ(replay.digests, first.digests) << pace;
        EXPECT_EQ(script_state(replay), script_state(first)) << pace << replay.output;
        EXPECT_FALSE(has_line(replay, "out of sync")) << pace << replay.output;
    }

    // Misses once a repeat check is due run "hint" (which succeeds): an attack long after
    // "watch move" armed, and the replay drops it again.
    const std::vector<std::string> hinted = {"--map=scr1", "--frames=250", "--digest-every=20",
                                             "--actions", "--input=20:4", "--attack=30:0",
                                             "--attack=220:0"};
    simulation_run waited = run_simulation(homes[1], hinted);
    ASSERT_EQ(waited.exit_status, 0) << waited.errors;
    EXPECT_NE(script_state(waited).find("action hint 64\n"), std::string::npos) << waited.output;
    simulation_run replay = run_simulation(homes[1], {"--replay", "--actions", "--digest-every=20"});
    EXPECT_EQ(replay.digests, waited.digests);
    EXPECT_EQ(script_state(replay), script_state(waited)) << replay.output;
}

TEST(Simulation, TheScriptedLevelEndsWhenASideIsWipedOutAndReplaysToTheSameEnd)
{
    // Past the opening (forward, then a move), the army is ordered against
    // team 1 again and again. Left alone, team 1 wipes it out instead.
    temporary_folder         homes[2];
    std::vector<std::string> script = {"--map=scr1", "--frames=9000", "--digest-every=300",
                                       "--actions", "--input=20:4",
                                       "--move=60:0:0:0:20480,20480"};
    for (int frame = 300; frame < 9000; frame += 450)
        script.push_back("--attack=" + std::to_string(frame) + ":0");
    simulation_run won = run_simulation(homes[0], script);
    ASSERT_EQ(won.exit_status, 0) << won.errors;
    expect_clean_run(won, "scripted battle");
    const std::string over = line_starting(won, "game over ");
    int over_time = -1, winner = -2, outcome = -1;
    std::sscanf(over.c_str(), "game over %d winner %d outcome %d", &over_time, &winner, &outcome);
    EXPECT_EQ(winner, 0) << won.output;
    EXPECT_EQ(outcome, 1) << won.output;
    EXPECT_LT(over_time, 9000) << won.output;
    EXPECT_TRUE(has_line(won, "shell state 12")) << won.output;
    EXPECT_TRUE(has_line(won, "action victory 61")) << won.output;
    EXPECT_TRUE(has_line(won, "action win 44")) << won.output;
    EXPECT_TRUE(has_line(won, "action lose 04")) << won.output;
    // Team 1 shrank below five: its reserve came in, and ambushed the army
    // at the ford.
    EXPECT_TRUE(has_line(won, "action reinforce 61")) << won.output;
    EXPECT_TRUE(has_line(won, "action reserve 66")) << won.output;
    EXPECT_TRUE(has_line(won, "action ambush 64")) << won.output;
    EXPECT_EQ(run_simulation(homes[1], script).digests, won.digests);

    for (const char* pace : {"--ticks-per-frame=1", "--ticks-per-frame=4", "--ticks-per-frame=64"}) {
        simulation_run replay =
            run_simulation(homes[0], {"--replay", "--actions", pace, "--digest-every=300"});
        ASSERT_EQ(replay.exit_status, 0) << pace << replay.errors;
        EXPECT_EQ(replay.digests, won.digests) << pace;
        EXPECT_EQ(line_starting(replay, "game over "), over) << pace << replay.output;
        EXPECT_EQ(line_starting(replay, "results "), line_starting(won, "results ")) << pace;
        EXPECT_EQ(script_state(replay), script_state(won)) << pace << replay.output;
    }

    simulation_run lost = run_simulation(homes[1], {"--map=scr1", "--frames=9000", "--actions"});
    ASSERT_EQ(lost.exit_status, 0) << lost.errors;
    EXPECT_NE(line_starting(lost, "game over ").find(" winner 1 "), std::string::npos)
        << lost.output;
    EXPECT_TRUE(has_line(lost, "shell state 12")) << lost.output;
    EXPECT_TRUE(has_line(lost, "action lose 44")) << lost.output;
    EXPECT_TRUE(has_line(lost, "action win 04")) << lost.output;
    simulation_run replay = run_simulation(homes[1], {"--replay"});
    EXPECT_EQ(line_starting(replay, "game over "), line_starting(lost, "game over "))
        << replay.output;
}

TEST(Simulation, TheSkirmishLevelsTroopsFightTheArmyAtTheFordAndReplayAlike)
{
    // The army goes to the ford at frame 100: the guard wakes, the legion,
    // the platoon and the band come at it, and both sides lose units. On
    // the way it passes the lookout, which calls in the assassins; the
    // latecomers are all handed to the band; wild animals roam throughout.
    // The gate brings both reserve waves in, turning its hut each time, and
    // is done; reaching the ford opens the gate there and starts the smoke,
    // thinned later.
    temporary_folder               homes[2];
    const std::vector<std::string> script = {"--map=scr2", "--frames=1500", "--digest-every=100",
                                             "--actions", "--move=100:0:0:0:14592,16384"};
    simulation_run                 first = run_simulation(homes[0], script);
    ASSERT_EQ(first.exit_status, 0) << first.errors;
    expect_clean_run(first, "skirmish");
    EXPECT_EQ(first.digests.size(), 14u) << first.output;
    const std::pair<int, int> left = units_left(first);
    EXPECT_GT(left.first, 0) << first.output;
    EXPECT_LT(left.first, 24) << first.output;
    EXPECT_LT(left.second, 48) << first.output;
    EXPECT_TRUE(has_line(first, "action guards 51")) << first.output;
    EXPECT_TRUE(has_line(first, "action lookout 61")) << first.output;
    EXPECT_TRUE(has_line(first, "action assassins 50")) << first.output;
    EXPECT_TRUE(has_line(first, "action later 71")) << first.output;
    EXPECT_TRUE(has_line(first, "action platoon 51")) << first.output;
    for (const char* line : {"action gate 61", "action gate turn 20", "action first wave 50",
                             "action second wave 50", "action open gate 60",
                             "action thin smoke 60"})
        EXPECT_TRUE(has_line(first, line)) << first.output;
    simulation_run second = run_simulation(homes[1], script);
    EXPECT_EQ(second.digests, first.digests);
    EXPECT_EQ(script_state(second), script_state(first));
    for (const char* pace : {"--ticks-per-frame=1", "--ticks-per-frame=4", "--ticks-per-frame=64"}) {
        simulation_run replay =
            run_simulation(homes[0], {"--replay", "--actions", pace, "--digest-every=100"});
        ASSERT_EQ(replay.exit_status, 0) << pace << replay.errors;
        EXPECT_EQ(replay.digests, first.digests) << pace;
        EXPECT_EQ(script_state(replay), script_state(first)) << pace << replay.output;
    }
}

TEST(Simulation, TheArtworksPixelFormatLeavesTheDigestsAlone)
{
    temporary_folder homes[2];
    const std::vector<std::string> script = {"--frames=300", "--command=100-110:1x3"};
    std::vector<std::string> sixteen = script, thirty_two = script;
    sixteen.push_back("--pixel-format=1");
    thirty_two.push_back("--pixel-format=2");
    simulation_run first = run_simulation(homes[0], sixteen);
    simulation_run second = run_simulation(homes[1], thirty_two);
    ASSERT_EQ(first.exit_status, 0) << first.errors;
    ASSERT_EQ(second.exit_status, 0) << second.errors;
    EXPECT_EQ(first.digests.size(), 4u) << first.output;
    EXPECT_EQ(first.digests, second.digests);
    expect_clean_run(first, "pixel format 1");
}

// The script run as it stands and again with one option more, each in a home
// of its own; the plain run first.
std::pair<simulation_run, simulation_run> run_without_and_with(temporary_folder (&homes)[2],
                                                               const std::vector<std::string>& script,
                                                               const char* option)
{
    std::vector<std::string> extended = script;
    extended.push_back(option);
    return {run_simulation(homes[0], script), run_simulation(homes[1], extended)};
}

TEST(Simulation, TheLocalPreferenceThatHidesProjectilesLeavesTheDigestsAlone)
{
    temporary_folder homes[2];
    auto [shown_run, hidden_run] =
        run_without_and_with(homes, {"--frames=120", "--digest-every=10"}, "--hide-projectiles");
    ASSERT_EQ(shown_run.exit_status, 0) << shown_run.errors;
    ASSERT_EQ(hidden_run.exit_status, 0) << hidden_run.errors;
    EXPECT_EQ(shown_run.digests.size(), 11u) << shown_run.output;
    EXPECT_EQ(shown_run.digests, hidden_run.digests);
    expect_clean_run(hidden_run, "hidden projectiles");
}

// The line of the named action in the run's --actions output, or "".
std::string action_line(const simulation_run& run, const std::string& name)
{
    return line_starting(run, "action " + name + " ");
}

TEST(Simulation, TheFirstOrderSendsTheEnemySwordsmenToTheGapAndTheirArrivalIsNarrated)
{
    // The forward key answers "look around"; the move of frame 60 wakes
    // "advance" and "escort". The swordsmen arrive at the gap a few hundred
    // ticks later: "advance" is credited (0x20) and its arrivals run
    // "narrate" and "dawn" once each (0x40 without 0x10).
    const std::vector<std::string> opening = {"--map=scr1", "--frames=1200", "--digest-every=100",
                                              "--actions", "--input=20:4"};
    std::vector<std::string> ordered = opening;
    ordered.push_back("--move=60:0:0:0:20480,20480");
    temporary_folder homes[2];
    auto [plain, heard] = run_without_and_with(homes, ordered, "--sound");
    ASSERT_EQ(plain.exit_status, 0) << plain.errors;
    ASSERT_EQ(heard.exit_status, 0) << heard.errors;
    expect_clean_run(plain, "advance");
    expect_clean_run(heard, "advance with sound");
    EXPECT_EQ(action_line(plain, "advance"), "action advance 60") << plain.output;
    EXPECT_EQ(action_line(plain, "escort"), "action escort 50") << plain.output;
    EXPECT_EQ(action_line(plain, "narrate"), "action narrate 66") << plain.output;
    EXPECT_EQ(action_line(plain, "dawn"), "action dawn 42") << plain.output;
    // The narration and the wind are heard, not simulated.
    EXPECT_EQ(plain.digests.size(), 11u) << plain.output;
    EXPECT_EQ(heard.digests, plain.digests);
    EXPECT_EQ(script_state(heard), script_state(plain)) << heard.output;
    simulation_run replay = run_simulation(homes[0], {"--replay", "--actions", "--digest-every=100"});
    ASSERT_EQ(replay.exit_status, 0) << replay.errors;
    EXPECT_EQ(replay.digests, plain.digests);
    EXPECT_EQ(script_state(replay), script_state(plain)) << replay.output;

    // Without an order nobody marches.
    simulation_run waiting = run_simulation(homes[1], opening);
    ASSERT_EQ(waiting.exit_status, 0) << waiting.errors;
    EXPECT_EQ(action_line(waiting, "advance"), "action advance 00") << waiting.output;
    EXPECT_EQ(action_line(waiting, "narrate"), "action narrate 06") << waiting.output;
    EXPECT_NE(waiting.digests, plain.digests);
}

TEST(Simulation, TheFirstOrderFliesTheCameraToTheMarchAndHandsItBack)
{
    const std::vector<std::string> ordered = {"--map=scr1", "--frames=600", "--digest-every=20",
                                              "--input=20:4", "--move=60:0:0:0:20480,20480"};
    temporary_folder homes[2];
    auto [plain, watched] = run_without_and_with(homes, ordered, "--camera-pose");
    ASSERT_EQ(plain.exit_status, 0) << plain.errors;
    ASSERT_EQ(watched.exit_status, 0) << watched.errors;
    EXPECT_EQ(watched.digests, plain.digests);
    expect_clean_run(watched, "camera pose");

    // The poses after each digest: still until the order, on the move, and
    // still again once the flight is over.
    std::istringstream              lines(watched.output);
    std::vector<std::array<int, 4>> poses;
    for (std::string line; std::getline(lines, line);) {
        std::array<int, 4> pose = {};
        if (std::sscanf(line.c_str(), "camera %d %d %d %d", &pose[0], &pose[1], &pose[2],
                        &pose[3]) == 4)
            poses.push_back(pose);
    }
    ASSERT_EQ(poses.size(), watched.digests.size()) << watched.output;
    ASSERT_GE(poses.size(), 25u);
    EXPECT_EQ(poses[0], poses[2]) << "ticks 20 to 60: nobody moved it";
    EXPECT_NE(poses[4], poses[2]) << "flying by tick 100";
    EXPECT_NE(poses[6], poses[4]);
    EXPECT_EQ(poses[poses.size() - 1], poses[poses.size() - 10]) << "handed back, at rest";
    EXPECT_NE(poses.back(), poses[0]);
}

TEST(Simulation, TheFollowCameraLeavesTheDigestsAlone)
{
    temporary_folder homes[2];
    auto [plain, followed] = run_without_and_with(
        homes, {"--frames=600", "--digest-every=30", "--command=100-110:1x3"}, "--follow-camera");
    ASSERT_EQ(plain.exit_status, 0) << plain.errors;
    ASSERT_EQ(followed.exit_status, 0) << followed.errors;
    EXPECT_EQ(plain.digests.size(), 19u) << plain.output;
    EXPECT_EQ(plain.digests, followed.digests);
    expect_clean_run(followed, "follow camera");

    // A camera line follows each digest, and the camera does move.
    std::istringstream lines(followed.output);
    std::vector<std::string> cameras;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("camera ", 0) == 0)
            cameras.push_back(line);
    EXPECT_EQ(cameras.size(), followed.digests.size()) << followed.output;
    ASSERT_FALSE(cameras.empty());
    EXPECT_NE(cameras.front(), cameras.back()) << followed.output;
}

// Drawing every frame (terrain, models, units with their bars and shadows,
// the local effects, in 5-6-5 and in 32-bit pixels) changes nothing the
// world keeps and draws nothing from its random stream.
TEST(Simulation, RenderingEveryFrameLeavesTheDigestsAlone)
{
    const std::vector<std::string> script = {"--frames=400", "--digest-every=20",
                                             "--command=100-110:1x3", "--follow-camera"};
    temporary_folder plain_home;
    simulation_run   plain = run_simulation(plain_home, script);
    ASSERT_EQ(plain.exit_status, 0) << plain.errors;
    // The game may end before the last frame.
    EXPECT_GE(plain.digests.size(), 15u) << plain.output;
    for (const char* format : {"--pixel-format=1", "--pixel-format=2"}) {
        temporary_folder         home;
        std::vector<std::string> drawn = script;
        drawn.push_back("--render");
        drawn.push_back(format);
        simulation_run rendered = run_simulation(home, drawn);
        ASSERT_EQ(rendered.exit_status, 0) << rendered.errors;
        EXPECT_EQ(plain.digests, rendered.digests) << format;
        expect_clean_run(rendered, "rendered");
        // The map's local effects ran meanwhile: the groups of its four
        // markers and the pond's ripples at least, with their projectiles.
        int groups = 0, projectiles = 0;
        const size_t at = rendered.output.find("local effects ");
        ASSERT_NE(at, std::string::npos) << rendered.output;
        std::sscanf(rendered.output.c_str() + at, "local effects %d %d", &groups, &projectiles);
        EXPECT_GE(groups, 5) << format;
        EXPECT_GE(projectiles, 40) << format;
    }
}

// The demo map's fire pot breaks on the first tick and lights its dry grass;
// the fire spreads no further than three cells, goes out and leaves its
// cells flagged; meanwhile the rain changes state. Drawing every frame (the
// flames, the smoke and the rain) leaves the digests alone.
TEST(Simulation, ThePotsFireBurnsOutNearItWhileTheWeatherChanges)
{
    const std::vector<std::string> script = {"--frames=1800", "--digest-every=100", "--fire",
                                             "--drop-targets"};
    temporary_folder plain_home, drawn_home;
    simulation_run   plain = run_simulation(plain_home, script);
    ASSERT_EQ(plain.exit_status, 0) << plain.errors;
    expect_clean_run(plain, "fire");
    std::vector<std::pair<int, int>> fire; // game time, burning cells
    std::vector<int>                 weather_states;
    std::vector<std::pair<int, int>> burnt;
    std::istringstream               lines(plain.output);
    for (std::string line; std::getline(lines, line);) {
        int time = 0, value = 0;
        if (std::sscanf(line.c_str(), "fire %d %d", &time, &value) == 2)
            fire.push_back({time, value});
        if (std::sscanf(line.c_str(), "weather %d %d", &time, &value) == 2)
            weather_states.push_back(value);
        if (line.rfind("burnt", 0) == 0) {
            std::istringstream cells(line.substr(5));
            int                x = 0, y = 0;
            char               comma = 0;
            while (cells >> x >> comma >> y)
                burnt.push_back({x, y});
        }
    }
    ASSERT_FALSE(fire.empty()) << plain.output;
    EXPECT_EQ(fire.front().first, 1) << "the pot breaks on the first tick";
    EXPECT_EQ(fire.back().second, 0) << "the fire goes out";
    // The pot stands on cell (15, 52).
    EXPECT_NE(std::find(burnt.begin(), burnt.end(), std::make_pair(15, 52)), burnt.end());
    for (const auto& [x, y] : burnt) {
        EXPECT_LE(std::abs(x - 15), 3) << x << "," << y;
        EXPECT_LE(std::abs(y - 52), 3) << x << "," << y;
    }
    ASSERT_GE(weather_states.size(), 2u) << plain.output;

    std::vector<std::string> drawn = script;
    drawn.push_back("--render");
    simulation_run rendered = run_simulation(drawn_home, drawn);
    ASSERT_EQ(rendered.exit_status, 0) << rendered.errors;
    EXPECT_EQ(rendered.digests, plain.digests);
    expect_clean_run(rendered, "fire drawn");
}

// The same fire in an installation whose flame groups end after 60 ticks:
// drawn frames delete the flame templates early, and the fire burns out
// with the same digests with frames and without.
TEST(Simulation, FlameTemplatesEndingEarlyLeaveTheFiresDigestsAlone)
{
    temporary_folder      variant, plain_home, drawn_home;
    child_process_options make{VOSK2_BINARY_DIR "/tools/vosk2-mkdata",
                               {"vosk2-mkdata", "--flame-group-lifetime=60", variant.path()},
                               {},
                               "",
                               180000};
    const child_process_result made = run_child_process(make);
    ASSERT_EQ(made.exit_status, 0) << made.standard_error;
    const std::vector<std::string> environment = {"VOSK2_DATA=" + variant.path()};
    std::vector<std::string>       script = {"--frames=1800", "--digest-every=100", "--fire",
                                             "--drop-targets"};
    const simulation_run           plain = run_simulation(plain_home, script, environment);
    script.push_back("--render");
    const simulation_run drawn = run_simulation(drawn_home, script, environment);
    ASSERT_EQ(plain.exit_status, 0) << plain.errors;
    ASSERT_EQ(drawn.exit_status, 0) << drawn.errors;
    expect_clean_run(plain, "short flames");
    expect_clean_run(drawn, "short flames drawn");
    EXPECT_EQ(drawn.digests, plain.digests);
    // The pot lights on the first tick; the last change of the burning
    // cells is to none.
    int first_time = -1, time = 0, cells = -1;
    std::istringstream lines(drawn.output);
    for (std::string line; std::getline(lines, line);)
        if (std::sscanf(line.c_str(), "fire %d %d", &time, &cells) == 2 && first_time == -1)
            first_time = time;
    EXPECT_EQ(first_time, 1) << drawn.output;
    EXPECT_EQ(cells, 0) << drawn.output;
}

// The swordsman nearest to the staff picks it up and calls bolts on the
// enemies as they come, while the bombs' waves have moved the ground: the
// same script, its replay at any pace and its run with every frame drawn
// give the same digests, and the order changes them from the plain run's.
TEST(Simulation, TheStaffsBoltsAndTheBombsWavesRunAlikeEveryTime)
{
    const std::vector<std::string> plain_script = {"--frames=900", "--digest-every=100"};
    std::vector<std::string>       script = plain_script;
    script.push_back("--pick-up=10");
    temporary_folder homes[3];
    simulation_run   first = run_simulation(homes[0], script);
    ASSERT_EQ(first.exit_status, 0) << first.errors;
    expect_clean_run(first, "staff");
    EXPECT_EQ(first.digests.size(), 8u) << first.output;
    EXPECT_NE(run_simulation(homes[1], plain_script).digests, first.digests);
    EXPECT_EQ(run_simulation(homes[1], script).digests, first.digests);
    std::vector<std::string> drawn = script;
    drawn.push_back("--render");
    EXPECT_EQ(run_simulation(homes[2], drawn).digests, first.digests);
    for (const char* pace : {"--ticks-per-frame=1", "--ticks-per-frame=64"}) {
        simulation_run replay = run_simulation(homes[0], {"--replay", pace, "--digest-every=100"});
        ASSERT_EQ(replay.exit_status, 0) << pace << replay.errors;
        EXPECT_EQ(replay.digests, first.digests) << pace;
    }
}

TEST(Simulation, ARecordingReplaysToTheSameDigestsAtAnyTicksPerFrame)
{
    temporary_folder home;
    // Many commands a frame fill a block every few ticks; a game that ends
    // runs through the end states.
    simulation_run recorded = run_simulation(
        home, {"--frames=1000", "--time-limit=500", "--command=1-600:1x20", "--command=50:7"});
    ASSERT_EQ(recorded.exit_status, 0) << recorded.errors;
    EXPECT_TRUE(has_line(recorded, "shell state 12")) << recorded.output;
    EXPECT_TRUE(has_line(recorded, "game time 800")) << recorded.output;
    ASSERT_EQ(recorded.digests.size(), 12u) << recorded.output;

    const std::vector<std::vector<std::string>> replays = {
        {"--ticks-per-frame=1"},
        {"--ticks-per-frame=4"},
        {"--ticks-per-frame=64"},
        {"--ticks-per-frame=64", "--top-speed"},
    };
    for (const auto& arguments : replays) {
        std::vector<std::string> replay = arguments;
        replay.push_back("--replay");
        simulation_run run = run_simulation(home, replay);
        std::string    name = arguments.back();
        ASSERT_EQ(run.exit_status, 0) << name << run.errors;
        EXPECT_EQ(run.digests, recorded.digests) << name;
        EXPECT_FALSE(has_line(run, "out of sync")) << name << run.output;
        EXPECT_TRUE(has_line(run, "game time 800")) << name << run.output;
        // A replay that ends goes back to the menu.
        EXPECT_TRUE(has_line(run, "shell state 1")) << name << run.output;
    }
}

TEST(Simulation, ABattleOfTheDamageTypeEndsByEliminationAndReplaysToTheSameEnd)
{
    // The local army is ordered to attack again and again, so that one side
    // is wiped out; the game ends, and the loop stops 300 ticks later. The
    // orders come 450 ticks apart: an archer out of arrows that is ordered
    // to attack backs off from the swordsman chasing it, and on this map it
    // can back off past the southern edge, which takes it out of play while
    // its side still counts it, so the battle would never be decided.
    temporary_folder         home;
    std::vector<std::string> script = {"--map=thkm", "--game-type=0", "--frames=9000",
                                       "--digest-every=300"};
    for (int frame = 450; frame < 9000; frame += 450)
        script.push_back("--attack=" + std::to_string(frame) + ":0");
    script.push_back("--keep=thkm battle");
    simulation_run first = run_simulation(home, script);
    ASSERT_EQ(first.exit_status, 0) << first.errors;
    expect_clean_run(first, "battle");
    EXPECT_TRUE(has_line(first, "kept thkm battle")) << first.output;
    std::string over = line_starting(first, "game over ");
    std::string results = line_starting(first, "results ");
    ASSERT_FALSE(over.empty()) << first.output;
    EXPECT_TRUE(has_line(first, "shell state 12")) << first.output;
    EXPECT_EQ(over.find(" winner -1 "), std::string::npos) << over;
    EXPECT_EQ(results.size(), std::string("results ").size() + 2 * 664) << results;

    simulation_run replay = run_simulation(home, {"--replay", "--digest-every=300"});
    ASSERT_EQ(replay.exit_status, 0) << replay.errors;
    EXPECT_EQ(replay.digests, first.digests);
    EXPECT_EQ(line_starting(replay, "game over "), over) << replay.output;
    EXPECT_EQ(line_starting(replay, "results "), results) << replay.output;

    // Kept as a film, the battle replays alike after another game has taken
    // the last recording; the last recording's own name keeps nothing.
    simulation_run other = run_simulation(home, {"--map=thkm", "--game-type=0", "--frames=30",
                                                 "--keep=LAST recording"});
    EXPECT_TRUE(has_line(other, "not kept LAST recording")) << other.output;
    simulation_run film =
        run_simulation(home, {"--replay=thkm battle", "--digest-every=300"});
    ASSERT_EQ(film.exit_status, 0) << film.errors;
    EXPECT_EQ(film.digests, first.digests);
    EXPECT_EQ(line_starting(film, "results "), results) << film.output;
    simulation_run missing = run_simulation(home, {"--replay=no such film"});
    EXPECT_EQ(missing.exit_status, 1) << missing.output;
}

TEST(Simulation, OnTheCaptureMapTheGameHoldsAtItsTimeLimitUntilItsTeamHoldsEveryFlag)
{
    // Type 1 with a time limit of 1800: the local army walks to the three
    // flags on its way north, the last one only after the time limit, and
    // the game ends once that one is held; an army that stops at the first
    // flag keeps the game waiting. Type 3 ends when the army has walked
    // over both goal flags.
    temporary_folder               homes[3];
    const std::vector<std::string> type_1 = {"--map=cptf", "--game-type=1", "--time-limit=1800",
                                             "--frames=3000", "--digest-every=500",
                                             "--move=30:0:0:0:17152,24832"};
    std::vector<std::string> round = type_1;
    round.push_back("--move=700:0:0:0:17664,19712");
    round.push_back("--move=1750:0:0:0:20736,15616");
    simulation_run held = run_simulation(homes[0], round);
    ASSERT_EQ(held.exit_status, 0) << held.errors;
    expect_clean_run(held, "capture");
    int over_time = -1, winner = -2;
    std::sscanf(line_starting(held, "game over ").c_str(), "game over %d winner %d", &over_time,
                &winner);
    EXPECT_GT(over_time, 1800 + 300) << held.output;
    EXPECT_EQ(winner, 0) << held.output;

    simulation_run waiting = run_simulation(homes[1], type_1);
    ASSERT_EQ(waiting.exit_status, 0) << waiting.errors;
    EXPECT_EQ(line_starting(waiting, "game over "), "") << waiting.output;
    EXPECT_TRUE(has_line(waiting, "game time 2995")) << waiting.output;

    for (const char* pacing : {"--ticks-per-frame=1", "--ticks-per-frame=4", "--ticks-per-frame=64"}) {
        simulation_run replay = run_simulation(homes[0], {"--replay", "--digest-every=500", pacing});
        ASSERT_EQ(replay.exit_status, 0) << pacing << replay.errors;
        EXPECT_EQ(replay.digests, held.digests) << pacing;
        EXPECT_EQ(line_starting(replay, "game over "), line_starting(held, "game over "))
            << pacing << replay.output;
    }

    simulation_run goals =
        run_simulation(homes[2], {"--map=cptf", "--game-type=3", "--frames=3000",
                                  "--move=30:0:0:0:16640,25856", "--move=600:0:0:0:18688,22784"});
    ASSERT_EQ(goals.exit_status, 0) << goals.errors;
    EXPECT_NE(line_starting(goals, "game over ").find(" winner 0 "), std::string::npos)
        << goals.output;
    EXPECT_EQ(run_simulation(homes[2], {"--map=cptf", "--game-type=3", "--frames=3000",
                                        "--move=30:0:0:0:16640,25856",
                                        "--move=600:0:0:0:18688,22784"})
                  .digests,
              goals.digests);
}

TEST(Simulation, AFilmWhoseSeedWasAlteredTripsTheSyncCheck)
{
    temporary_folder home;
    ASSERT_EQ(run_simulation(home, {"--frames=400"}).exit_status, 0);
    simulation_run faithful = run_simulation(home, {"--replay"});
    EXPECT_FALSE(has_line(faithful, "out of sync")) << faithful.output;
    // The setup's random seed: header 36, parameters 24.
    patch_recording(home, 36 + 24, std::string("\x00\x00\x00\x02", 4));
    simulation_run altered = run_simulation(home, {"--replay"});
    ASSERT_EQ(altered.exit_status, 0) << altered.errors;
    EXPECT_TRUE(has_line(altered, "out of sync")) << altered.output;
}

TEST(Simulation, DamagedFilmsAreRefusedCleanly)
{
    const struct
    {
        const char* name;
        long        offset;     // into the data; -1: the data is cut to size
        std::string bytes;
        long        size;
        const char* error;      // the "error kind" line expected
        const char* outcome;    // the line that shows how the replay ended
    } cases[] = {
        {"cut inside its header", -1, "", 1000, "error kind 10", "game not started"},
        {"cut inside its block", -1, "", -5, "error kind 10", "shell state 1"},
        {"of version 4", 0, std::string("\x00\x04", 2), 0, "error kind 3", "game not started"},
        {"with a block of 4000 bytes", 2600 + 4, std::string("\x0f\xa0", 2), 0, "error kind 10",
         "shell state 1"},
        {"with a command of 3 bytes", 2608, std::string("\x00\x03", 2), 0, "error kind 10",
         "shell state 1"},
        {"with a command past its block", 2608, std::string("\x07\xff", 2), 0, "error kind 10",
         "shell state 1"},
        {"with 17 players", 36 + 556, std::string("\x00\x11", 2), 0, "error kind 10",
         "game not started"},
        {"with 7 bytes of carried units", 24, std::string("\x00\x00\x00\x07", 4), 0,
         "error kind 10", "game not started"},
        {"with carried units past its end", 24, std::string("\x00\x00\x3e\x80", 4), 0,
         "error kind 10", "game not started"},
    };
    temporary_folder source;
    ASSERT_EQ(run_simulation(source, {"--frames=300", "--command=10-20:1x5"}).exit_status, 0);
    const std::string film = read_file(recording_path(source));
    ASSERT_GT(film.size(), 64u + 2600u + 8u);
    for (const auto& c : cases) {
        temporary_folder home;
        home.make_folder(".zorv", 0700);
        home.make_folder(".zorv/vosk2", 0700);
        home.make_folder(".zorv/vosk2/recordings", 0700);
        std::string damaged = film;
        if (c.offset == -1)
            damaged.resize(c.size > 0 ? 64 + c.size : damaged.size() + c.size);
        home.write_file(".zorv/vosk2/recordings/last recording", damaged);
        if (c.offset != -1)
            patch_recording(home, c.offset, c.bytes);
        simulation_run run = run_simulation(home, {"--replay"});
        EXPECT_TRUE(has_line(run, c.error)) << c.name << "\n" << run.output << run.errors;
        EXPECT_TRUE(has_line(run, c.outcome)) << c.name << "\n" << run.output;
        EXPECT_EQ(run.exit_status, std::string(c.outcome) == "game not started" ? 1 : 0) << c.name;
        expect_clean_run(run, c.name);
    }
}

// The local player's army ordered about: in formation to the wall's gap
// and behind it, ordered on, turned, set on the enemy, taunting, stopped, and
// sent to a point far off the map (clamped to it).
const std::vector<std::string> army_orders = {
    "--move=30:0x18:0:0:16500,16384:13000,16384",
    "--move=200:0x18:0:0:16500,15000:12000,15000",
    "--move=230:0x08:4:0:14000,20000",
    "--rotate=300:0:0x4000:18000,28000",
    "--attack=350:0",
    "--general=400:5",
    "--general=450:0",
    "--move=500:0:0:0:2147483647,-2147483648",
};

TEST(Simulation, ARunningSoundManagerLeavesTheDigestsAlone)
{
    temporary_folder homes[2];
    std::vector<std::string> script = {"--frames=400", "--digest-every=40"};
    script.insert(script.end(), army_orders.begin(), army_orders.end());
    std::vector<std::string> heard = script;
    heard.push_back("--sound");
    simulation_run silent_run = run_simulation(homes[0], script);
    simulation_run heard_run = run_simulation(homes[1], heard);
    ASSERT_EQ(silent_run.exit_status, 0) << silent_run.errors;
    ASSERT_EQ(heard_run.exit_status, 0) << heard_run.errors;
    EXPECT_EQ(silent_run.digests.size(), 9u) << silent_run.output;
    EXPECT_EQ(silent_run.digests, heard_run.digests);
    expect_clean_run(heard_run, "sound");
}

TEST(Simulation, OrdersInFormationRecordAndReplayToTheSameDigests)
{
    temporary_folder homes[3];
    std::vector<std::string> script = {"--frames=640"};
    script.insert(script.end(), army_orders.begin(), army_orders.end());
    simulation_run recorded = run_simulation(homes[0], script);
    simulation_run repeated = run_simulation(homes[1], script);
    simulation_run idle = run_simulation(homes[2], {"--frames=640"});
    ASSERT_EQ(recorded.exit_status, 0) << recorded.errors;
    ASSERT_EQ(recorded.digests.size(), 9u) << recorded.output;
    EXPECT_EQ(recorded.digests, repeated.digests);
    // The first order, at frame 30, changed the units before the first digest.
    EXPECT_NE(recorded.digests[0], idle.digests[0]);
    expect_clean_run(recorded, "orders");
    for (const char* pace : {"--ticks-per-frame=1", "--ticks-per-frame=4", "--ticks-per-frame=64"}) {
        simulation_run run = run_simulation(homes[0], {pace, "--replay"});
        ASSERT_EQ(run.exit_status, 0) << pace << run.errors;
        EXPECT_EQ(run.digests, recorded.digests) << pace;
        EXPECT_FALSE(has_line(run, "out of sync")) << pace << run.output;
    }
}

TEST(Simulation, MalformedCommandsInAFilmChangeNothing)
{
    const std::string unit = "8000", block = "0000000000000000";
    std::string thirty_one_units = "001f", five_waypoints = "0005";
    for (int n = 0; n < 31; n++)
        thirty_one_units += unit;
    for (int n = 0; n < 5; n++)
        five_waypoints += "0000138800001388";
    const std::vector<std::string> malformed = {
        "--raw=40:3:" + block + thirty_one_units + "0000",               // 31 units
        "--raw=41:3:" + block + "0001" + unit + five_waypoints,          // 5 waypoints
        "--raw=42:3:" + block + "0001" + unit + "0000",                  // no waypoint, no centre
        "--raw=43:3:" + block + "0002" + unit,                           // a list past the size
        "--raw=44:2:00000000ffff",                                       // a negative count
        "--raw=45:7:00000001" + unit + "616263",                         // a name without its NUL
        "--raw=46:17:",                                                  // type 17
        "--raw=47:11:000000100001" + unit,                          // detach to player 16
        "--raw=48:14:0000000000000010",                                  // alliance with team 16
        "--raw=49:15:000000100001" + unit,                          // unit group 16
        "--raw=50:16:" + std::string(80, '0'),                           // no units per rank
        "--raw=51:4:0001",                                               // an attack cut short
    };
    temporary_folder homes[2];
    std::vector<std::string> clean = {"--frames=400"};
    clean.insert(clean.end(), army_orders.begin(), army_orders.begin() + 4);
    std::vector<std::string> damaged = clean;
    damaged.insert(damaged.end(), malformed.begin(), malformed.end());
    simulation_run with = run_simulation(homes[0], damaged);
    simulation_run without = run_simulation(homes[1], clean);
    ASSERT_EQ(with.exit_status, 0) << with.errors;
    EXPECT_EQ(with.digests.size(), 6u) << with.output;
    EXPECT_EQ(with.digests, without.digests);
    expect_clean_run(with, "malformed commands");
    for (int replay = 0; replay < 2; replay++) {
        simulation_run run = run_simulation(homes[0], {"--ticks-per-frame=4", "--replay"});
        EXPECT_EQ(run.digests, with.digests);
        expect_clean_run(run, "malformed commands replayed");
    }
}

// The "unit <index> <x> <y> <waypoints>" lines of --positions.
std::vector<std::vector<int>> unit_positions(const simulation_run& run)
{
    std::vector<std::vector<int>> units;
    std::istringstream            lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string        word;
        std::vector<int>   values(4);
        if (fields >> word >> values[0] >> values[1] >> values[2] >> values[3] && word == "unit")
            units.push_back(values);
    }
    return units;
}

TEST(Simulation, TheArmyWalksThroughTheGapInFormationAndKeepsItsSlots)
{
    // Lines of four facing +x, 512 apart (the demo map's own spacing):
    // sides -768, -256, 256, 768 about the waypoint, the second rank 512
    // behind. The wall stands at x 14336 with its gap at y 15360-17408.
    temporary_folder homes[2];
    // The armies stand within sight: they ally before the first tick and
    // forget the targets they picked when placed, so that nobody fights.
    const std::vector<std::string> walk = {"--positions", "--drop-targets",
                                           "--raw=1:14:0000000000000001",
                                           "--raw=1:14:0000000000010000",
                                           "--move=30:0x18:0:0:16500,16384:13000,16384"};
    std::vector<std::string> first = walk, second = walk;
    first.push_back("--frames=900");
    second.push_back("--frames=1800");
    second.push_back("--move=900:0x18:0:0:11000,20000");
    const simulation_run there = run_simulation(homes[0], first);
    const simulation_run on = run_simulation(homes[1], second);
    const auto at_gap = unit_positions(there), further = unit_positions(on);
    ASSERT_EQ(at_gap.size(), 8u) << there.output;
    ASSERT_EQ(further.size(), 8u) << on.output;
    std::vector<std::pair<int, int>> slots;
    for (size_t n = 0; n < 8; n++) {
        SCOPED_TRACE(n);
        const int side = at_gap[n][2] - 16384, depth = at_gap[n][1] - 13000;
        EXPECT_TRUE(depth == 0 || depth == -512) << depth;
        EXPECT_TRUE(side == -768 || side == -256 || side == 256 || side == 768) << side;
        EXPECT_EQ(at_gap[n][3], 0); // arrived
        slots.emplace_back(depth, side);
        // Ordered on with the same facing, every unit keeps its place.
        EXPECT_EQ(further[n][0], at_gap[n][0]);
        EXPECT_EQ(further[n][1] - 11000, depth);
        EXPECT_EQ(further[n][2] - 20000, side);
    }
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(std::unique(slots.begin(), slots.end()), slots.end()); // one unit a slot
    expect_clean_run(on, "walking");
}

TEST(Simulation, TheArmyWalksThroughTheFenceWhereTheBombsFelledAPost)
{
    // The fence south of the bombs blocks cell row 54 from x 53 to 58; the
    // bombs fell its fourth post on the first ticks, opening cells 57 and 58.
    // Ordered from south of the opening to north of it, the army walks
    // through: by frame 700 units stand in the opened cells and beyond,
    // where a way round the fence's west end would take twice as long.
    temporary_folder               home;
    const simulation_run           run = run_simulation(
        home, {"--positions", "--drop-targets", "--raw=1:14:0000000000000001",
               "--raw=1:14:0000000000010000", "--move=30:0x18:0:0:29440,29952:29440,27136",
               "--frames=700"});
    const auto units = unit_positions(run);
    ASSERT_EQ(units.size(), 8u) << run.output;
    int32_t in_opening = 0, beyond = 0;
    for (const auto& unit : units) {
        const int32_t column = unit[1] / 512, row = unit[2] / 512;
        in_opening += row == 54 && (column == 57 || column == 58);
        beyond += row < 54 && column >= 56 && column <= 58 && unit[3] == 0;
    }
    EXPECT_GT(in_opening, 0) << run.output;
    EXPECT_GT(beyond, 0) << run.output;
    expect_clean_run(run, "through the fence");
}

// ---- Saved games ----

// The digests of a run by game time.
std::map<std::string, std::string> digests_by_time(const simulation_run& run)
{
    std::map<std::string, std::string> digests;
    for (const std::string& line : run.digests)
        digests[line.substr(7, line.find(' ', 7) - 7)] = line;
    return digests;
}

void expect_saved_game_run(const simulation_run& run, const char* name)
{
    EXPECT_EQ(run.exit_status, 0) << name << run.errors;
    expect_clean_run(run, name);
    EXPECT_FALSE(has_line(run, "out of sync")) << name << run.output;
}

TEST(SavedGameSimulation, ALoadedGameReachesTheOriginalsDigestsAndItsRecordingReplays)
{
    temporary_folder home;
    simulation_run   original =
        run_simulation(home, {"--digest-every=300", "--frames=3905", "--attack=10:0",
                              "--move=400:0:0:0:20480,20480", "--save-at=900:battle"});
    expect_saved_game_run(original, "original");
    ASSERT_NE(original.output.find("saved battle at "), std::string::npos) << original.output;

    simulation_run loaded =
        run_simulation(home, {"--digest-every=300", "--load=battle", "--frames=3020"});
    expect_saved_game_run(loaded, "loaded");
    ASSERT_NE(loaded.output.find("loaded at "), std::string::npos) << loaded.output;
    for (const char* time : {"300", "600", "900", "1200", "2400", "3900"}) {
        ASSERT_EQ(digests_by_time(original).count(time), 1u) << time << original.output;
        EXPECT_EQ(digests_by_time(loaded)[time], digests_by_time(original)[time]) << time;
    }

    simulation_run replayed = run_simulation(home, {"--digest-every=300", "--replay"});
    expect_saved_game_run(replayed, "replayed");
    for (const char* time : {"600", "900", "1200", "3900"})
        EXPECT_EQ(digests_by_time(replayed)[time], digests_by_time(loaded)[time]) << time;
}

// The saved game's last block holds the order given just before saving,
// stamped beyond the time of saving; an order given at once after loading
// runs behind it, not late.
TEST(SavedGameSimulation, AnOrderRightAfterLoadingRunsInStepWithTheSavedOnes)
{
    temporary_folder home;
    simulation_run   original =
        run_simulation(home, {"--digest-every=300", "--frames=910", "--attack=900:0",
                              "--save-at=900:ordered"});
    expect_saved_game_run(original, "original");
    simulation_run loaded =
        run_simulation(home, {"--digest-every=300", "--load=ordered", "--frames=700",
                              "--move=1:0:0:0:20480,20480"});
    expect_saved_game_run(loaded, "loaded");
    // The new order may share the saved one's tick, so only the time before
    // it is compared.
    EXPECT_EQ(digests_by_time(loaded)["600"], digests_by_time(original)["600"]);
    simulation_run replayed = run_simulation(home, {"--digest-every=300", "--replay"});
    expect_saved_game_run(replayed, "replayed");
    ASSERT_EQ(digests_by_time(loaded).count("1500"), 1u) << loaded.output;
    for (const char* time : {"900", "1200", "1500"})
        EXPECT_EQ(digests_by_time(replayed)[time], digests_by_time(loaded)[time]) << time;
}

// Saved games are refused cleanly when their names or data are no good.
TEST(SavedGameSimulation, AMissingSavedGameIsNotStarted)
{
    temporary_folder home;
    simulation_run   run = run_simulation(home, {"--load=nothing"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(has_line(run, "game not started")) << run.output;
}

} // namespace

TEST(Simulation, TheBackgroundGameFightsUnderTheAttackAIAlikeEveryTime)
{
    // Four armies of six in the corners, out of each other's sight: only the
    // attack AI, handing one team a pass, brings them together. Units of
    // several teams have died by 5400 ticks, alike at 1 and 4 ticks a frame.
    temporary_folder home;
    simulation_run   first = run_simulation(home, {"--background", "--frames=5400", "--seed=7"});
    simulation_run   again = run_simulation(home, {"--background", "--frames=5400", "--seed=7"});
    simulation_run   faster = run_simulation(
        home, {"--background", "--frames=1350", "--ticks-per-frame=4", "--seed=7"});
    ASSERT_EQ(first.exit_status, 0) << first.output << first.errors;
    EXPECT_GT(first.digests.size(), 10u);
    EXPECT_EQ(first.digests, again.digests);
    EXPECT_EQ(first.digests, faster.digests);
    int    left[4] = {-1, -1, -1, -1};
    size_t at = ("\n" + first.output).find("\nunits ");
    ASSERT_NE(at, std::string::npos) << first.output;
    ASSERT_EQ(std::sscanf(first.output.c_str() + at, "units %d %d %d %d", &left[0], &left[1],
                          &left[2], &left[3]),
              4)
        << first.output;
    EXPECT_GE(std::count_if(std::begin(left), std::end(left), [](int n) { return n < 6; }), 2)
        << first.output;
}

namespace {

// The lines of a run's output that start with prefix, by level: 0 before the
// first "level" line, then one list per level the run went on to.
std::vector<std::vector<std::string>> lines_by_level(const simulation_run& run,
                                                     const std::string& prefix)
{
    std::vector<std::vector<std::string>> levels(1);
    std::istringstream                    lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("level ", 0) == 0)
            levels.emplace_back();
        else if (line.rfind(prefix, 0) == 0)
            levels.back().push_back(line);
    }
    return levels;
}

} // namespace

TEST(CarriedUnits, AWonLevelsVeteransComeToTheNextAndARestartGetsTheSameOnes)
{
    temporary_folder home;
    simulation_run   run =
        run_simulation(home, {"--attack=1:0", "--win-at=300", "--frames=800", "--digest-every=100",
                              "--next-level=thk2", "--restart"});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    const auto carried = lines_by_level(run, "carried ");
    const auto veterans = lines_by_level(run, "veteran ");
    const auto games = lines_by_level(run, "game over ");
    ASSERT_EQ(carried.size(), 3u) << run.output;
    for (const auto& level : games) {
        ASSERT_EQ(level.size(), 1u) << run.output;
        EXPECT_NE(level[0].find(" winner 0 outcome 1"), std::string::npos) << level[0];
    }
    EXPECT_TRUE(carried[0].empty()) << run.output;
    ASSERT_FALSE(carried[1].empty()) << run.output;
    ASSERT_EQ(veterans[1].size(), carried[1].size()) << run.output;
    // Each veteran is a carried unit of the first level with its name and
    // experience, one level survived.
    for (const std::string& veteran : veterans[1]) {
        const std::string unit = veteran.substr(8, veteran.rfind(' ') - 8);
        EXPECT_NE(std::find(carried[1].begin(), carried[1].end(), "carried " + unit + " 1"),
                  carried[1].end())
            << veteran << "\n" << run.output;
        EXPECT_EQ(veteran.substr(veteran.rfind(' ')), " 1") << veteran;
    }
    // The restart starts with the list the level started with, not the one
    // its own victory collected.
    EXPECT_EQ(carried[2], carried[1]);
    EXPECT_EQ(veterans[2], veterans[1]);

    // The restart's recording holds the veterans it started with, and its
    // replay claims them alike.
    simulation_run replay =
        run_simulation(home, {"--replay", "--digest-every=100", "--next-level=thk2"});
    ASSERT_EQ(replay.exit_status, 0) << replay.errors;
    EXPECT_EQ(lines_by_level(replay, "carried ")[0], carried[2]) << replay.output;
    EXPECT_EQ(lines_by_level(replay, "veteran ")[0], veterans[2]) << replay.output;
    simulation_run again =
        run_simulation(home, {"--replay", "--digest-every=100", "--ticks-per-frame=4"});
    EXPECT_EQ(again.digests, replay.digests);
}

TEST(CarriedUnits, ATradingChoiceInThePlanningPhaseRemakesTheArmyAndReplaysAlike)
{
    temporary_folder home;
    // Swordsmen (4 points, tradeable) first, then the archers (5 points,
    // with a reserve out of play): two swordsmen fewer pay for one archer more.
    const std::vector<std::string> level = {"--map=thk2", "--time-limit=3000", "--planning=300",
                                            "--frames=200", "--digest-every=50"};
    std::vector<std::string> traded = level;
    traded.push_back("--trade=5:2,5");
    simulation_run plain = run_simulation(home, level);
    simulation_run run = run_simulation(home, traded);
    ASSERT_EQ(plain.exit_status, 0) << plain.errors;
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    ASSERT_FALSE(run.digests.empty()) << run.output;
    EXPECT_NE(run.digests, plain.digests);

    simulation_run replay = run_simulation(home, {"--replay", "--digest-every=50", "--frames=200"});
    ASSERT_EQ(replay.exit_status, 0) << replay.errors;
    EXPECT_EQ(replay.digests, run.digests);
    EXPECT_EQ(units_left(replay), units_left(run));

    // A choice that breaks a rule changes nothing on any machine.
    for (const char* refused : {"--trade=5:3,5", "--trade=5:-1,4", "--trade=5:4,4,4",
                                "--trade=5:32767,4"}) {
        std::vector<std::string> arguments = level;
        arguments.push_back(refused);
        simulation_run refused_run = run_simulation(home, arguments);
        EXPECT_EQ(refused_run.digests, plain.digests) << refused;
    }
}
