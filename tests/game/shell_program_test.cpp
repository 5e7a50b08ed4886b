// The game shell as the program runs it: vosk2 on the demo installation with
// its own HOME and SDL's dummy drivers, its log read while it runs, stopped
// by SIGINT (the quit event), and its preference files read afterwards.
#include "support/child_process.h"
#include "support/demo_installation.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// vosk2 started through a shell that sends its standard error to a file, so
// that the test can follow the log while the program runs.
// Start-up is over once the screen devices were scanned; the menu is up
// once the program then waits for input.
const std::string started_up = "Found 1 to use";

class logged_copy
{
  public:
    logged_copy(const std::string& home, const std::string& log_path,
                const std::vector<std::string>& arguments)
        : home(home), log_path(log_path)
    {
        // A test runner that ignores SIGINT would hand that on, and SDL leaves
        // an ignored SIGINT alone.
        std::signal(SIGINT, SIG_DFL);
        child_process_options options;
        options.program = "/bin/sh";
        options.arguments = {"sh", "-c", "exec \"$0\" \"$@\" 2>\"$VOSK2_TEST_LOG\"",
                             get_vosk2_executable()};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment = {"HOME=" + home, "VOSK2_DATA=" + get_demo_installation(),
                               "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                               "VOSK2_TEST_LOG=" + log_path};
        options.timeout_milliseconds = 60000;
        runner = std::thread([this, options] {
            result = run_child_process(options);
            finished = true;
        });
    }
    ~logged_copy()
    {
        if (runner.joinable())
            runner.join();
    }

    // True once the log holds the text; false when the program ended or the
    // milliseconds went by first.
    bool wait_for_log(const std::string& text, int milliseconds = 20000)
    {
        for (int waited = 0; waited < milliseconds && !finished; waited += 10) {
            if (read_file(log_path).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return read_file(log_path).find(text) != std::string::npos;
    }

    // The program's id, from its lock file; 0 when there is none.
    pid_t process_id() const
    {
        std::string lock = read_file(home + "/.zorv/vosk2/local/vosk2_lock");
        return lock.size() == 10 ? std::atoi(lock.c_str()) : 0;
    }

    // True once the program has started up and waits in its menu.
    bool wait_for_menu()
    {
        return wait_for_log(started_up) && process_id() > 0 &&
               wait_until_process_idles(process_id(), 30000);
    }

    // Sends SIGINT to the program and waits for its end.
    child_process_result stop()
    {
        pid_t id = process_id();
        if (id > 0)
            kill(id, SIGINT);
        runner.join();
        return result;
    }

  private:
    std::string          home;
    std::string          log_path;
    std::thread          runner;
    std::atomic<bool>    finished{false};
    child_process_result result;
};

// The data of a preference file: a local tag, its 64-byte header first.
std::string preference_data(const temporary_folder& home, const std::string& name)
{
    std::string file = read_file(home.join(".zorv/vosk2/preferences/" + name));
    return file.size() > 64 ? file.substr(64) : "";
}

uint32_t big_endian_32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; i++)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

uint16_t big_endian_16(const std::string& bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) << 8 |
                                 static_cast<uint8_t>(bytes[at + 1]));
}


// A HOME of its own, and a folder for the log.
class ShellProgram : public testing::Test
{
  protected:
    temporary_folder home;
    temporary_folder output;
    std::string      log = output.join("log");
};

TEST_F(ShellProgram, RunsToTheMenuQuitsOnSigintAndSavesThePreferencesAtExit)
{
    logged_copy      copy(home.path(), log, {"-s", "-c", "-w"});
    ASSERT_TRUE(copy.wait_for_menu()) << read_file(log);
    // Both records are written again by the exit handlers.
    std::filesystem::remove(home.join(".zorv/vosk2/preferences/game"));
    std::filesystem::remove(home.join(".zorv/vosk2/preferences/screen preferences"));

    child_process_result result = copy.stop();
    std::string          text = read_file(log);
    EXPECT_EQ(result.exit_status, 0) << text;
    EXPECT_EQ(text.find("STUB: Call to movies"), std::string::npos) << text;

    for (const char* name : {"game", "screen preferences"})
        EXPECT_EQ(get_permissions(home.join(".zorv/vosk2/preferences/") + name), 0600) << name;
    std::string game = preference_data(home, "game");
    ASSERT_EQ(game.size(), 1276u);
    EXPECT_EQ(big_endian_32(game, 0), 0x13eu);     // the default flags
    EXPECT_EQ(big_endian_16(game, 1208), 1u);      // one launch counted
    std::string screen = preference_data(home, "screen preferences");
    ASSERT_EQ(screen.size(), 12u);
    EXPECT_EQ(big_endian_32(screen, 0), 3u);       // full resolution, smoothing
    EXPECT_EQ(big_endian_16(screen, 4), 0u);       // the software device
    EXPECT_EQ(big_endian_16(screen, 6), 0u);       // its preferred mode
    EXPECT_EQ(big_endian_16(screen, 8), 256u);
}

TEST_F(ShellProgram, AMapGivenAtLaunchIsBriefedAndPlayedAndRecordedAsReached)
{
    logged_copy copy(home.path(), log, {"-s", "-c", "-w", "--", "-mesh", "thkm"});
    // The level's narration runs its course (nobody dismisses it) before the
    // level's screen comes up.
    ASSERT_TRUE(copy.wait_for_log("Running Software X11 Screen at 640 x 480", 45000))
        << read_file(log);

    child_process_result result = copy.stop();
    std::string          text = read_file(log);
    EXPECT_EQ(result.exit_status, 0) << text;
    EXPECT_EQ(text.find("STUB: Call to narration"), std::string::npos) << text;
    EXPECT_EQ(text.find("STUB: Call to movies, play_cutscene"), std::string::npos) << text;

    std::string game = preference_data(home, "game");
    ASSERT_EQ(game.size(), 1276u);
    // The demo map is the scenario every player has reached; it is not added
    // a second time.
    EXPECT_EQ(big_endian_16(game, 6), 1u);         // scenarios reached
    EXPECT_EQ(big_endian_32(game, 8), static_cast<uint32_t>('thkm'));
}

TEST_F(ShellProgram, AMissingMapFailsItsLoadAndTheProgramGoesBackToTheMainMenu)
{
    logged_copy copy(home.path(), log, {"-s", "-c", "-w", "--", "-mesh", "nope"});
    ASSERT_TRUE(copy.wait_for_menu()) << read_file(log);
    child_process_result result = copy.stop();
    std::string          text = read_file(log);
    EXPECT_EQ(result.exit_status, 0) << text;
    size_t refused = text.find(
        "Error: File system Open in definitions, line #"); // the group's kind-5 message
    ASSERT_NE(refused, std::string::npos) << text;
    EXPECT_NE(text.find("couldn't read header for mesh definition 'nope'.", refused),
              std::string::npos)
        << text;
}

TEST_F(ShellProgram, TheMainLoopWaitsForTheInputTimerInsteadOfSpinning)
{
    logged_copy      copy(home.path(), log, {"-s", "-c", "-w"});
    ASSERT_TRUE(copy.wait_for_menu()) << read_file(log);
    pid_t id = copy.process_id();
    ASSERT_GT(id, 0);

    const auto window = std::chrono::milliseconds(1500);
    long       before = used_processor_ticks(id);
    std::this_thread::sleep_for(window);
    long after = used_processor_ticks(id);
    copy.stop();
    ASSERT_GE(before, 0);
    // A main loop that spins uses the whole window; one that waits for the
    // 30 Hz ticks uses a few percent of it.
    long window_ticks = sysconf(_SC_CLK_TCK) * window.count() / 1000;
    EXPECT_LT(after - before, window_ticks / 4) << read_file(log);
}

} // namespace
