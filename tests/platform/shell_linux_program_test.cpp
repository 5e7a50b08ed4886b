// The shell as the program runs it: vosk2 started as a child process with its
// own HOME, on the demo installation, stopped by SIGINT.
#include "shell_linux_test_support.h"
#include "support/child_process.h"
#include "support/environment.h"
#include "support/temporary_folder.h"
#include "support/window_dumps.h"
#include "support/xvfb_server.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* const window_name = "Vosk II: Greyharrower";

const char* const already_running_message =
    "Vosk II, Qell, or Brackwyn is already running. Please exit the other application and "
    "try again.\n";

// Whether a line of text is "MM.DD.YY hh:mm:ss  " (YY: years since 1900)
// followed by line.
bool has_time_stamped_line(const std::string& text, const std::string& line)
{
    size_t found = text.find(line);
    if (found == std::string::npos)
        return false;
    size_t start = text.rfind('\n', found);
    start = start == std::string::npos ? 0 : start + 1;
    std::string stamp = text.substr(start, found - start);
    int         month, day, year, hour, minute, second;
    if (std::sscanf(stamp.c_str(), "%d.%d.%d %d:%d:%d", &month, &day, &year, &hour, &minute,
                    &second) != 6)
        return false;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%02d.%02d.%02d %02d:%02d:%02d  ", month, day, year,
                  hour, minute, second);
    return stamp == expected;
}

// A copy of vosk2 running on a thread of its own until stop().
class running_copy
{
  public:
    running_copy(const child_process_options& options, std::string lock_path)
        : lock_path(std::move(lock_path))
    {
        // A test runner that ignores SIGINT would hand that on to the copy,
        // and SDL leaves an ignored SIGINT alone.
        std::signal(SIGINT, SIG_DFL);
        runner = std::thread([this, options] {
            result = run_child_process(options);
            finished = true;
        });
    }
    ~running_copy()
    {
        if (runner.joinable())
            runner.join();
    }

    // The copy's process id once its lock file names it, past its start-up;
    // -1 when it ended or 20 s went by.
    pid_t wait_until_running()
    {
        for (int waited = 0; waited < 20000 && !finished; waited += 10) {
            std::string text = read_file(lock_path);
            pid_t       id = text.size() == 10 ? std::atoi(text.c_str()) : 0;
            if (id > 0 && kill(id, 0) == 0)
                return id;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    child_process_result stop(pid_t id)
    {
        if (id > 0)
            kill(id, SIGINT);
        runner.join();
        return result;
    }

  private:
    std::string          lock_path;
    std::thread          runner;
    std::atomic<bool>    finished{false};
    child_process_result result;
};

class Program : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        demo_data = new temporary_folder;
        child_process_options make{VOSK2_BINARY_DIR "/tools/vosk2-mkdata",
                                   {"vosk2-mkdata", demo_data->path()},
                                   {},
                                   "",
                                   180000};
        child_process_result  made = run_child_process(make);
        ASSERT_EQ(made.exit_status, 0) << made.standard_error;
    }
    static void TearDownTestSuite()
    {
        delete demo_data;
        demo_data = nullptr;
    }

    child_process_options options(std::vector<std::string> changes = {}) const
    {
        std::vector<std::string> environment = {"HOME=" + home.path(),
                                                "VOSK2_DATA=" + demo_data->path(),
                                                "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
        environment.insert(environment.end(), changes.begin(), changes.end());
        return {get_vosk2_executable(), {"vosk2", "-s", "-c", "-w"}, environment, "", 30000};
    }

    std::string per_user(const std::string& relative) const
    {
        return home.join(".zorv/vosk2/" + relative);
    }

    std::string lock_path() const { return per_user("local/vosk2_lock"); }

    static temporary_folder* demo_data;
    temporary_folder         home;
};

temporary_folder* Program::demo_data = nullptr;

TEST_F(Program, StartsWithItsLogLineAndFoldersAndQuitsOnSigint)
{
    home.make_folder(".zorv");
    home.write_file(".zorv/userprofile.txt", "colour = blue\nnosound = yes\n");
    running_copy copy(options(), lock_path());
    pid_t        id = copy.wait_until_running();
    ASSERT_GT(id, 0);
    EXPECT_EQ(read_file(lock_path()), format_process_id(id));
    EXPECT_EQ(get_permissions(home.join(".zorv/vosk2")), 0700);
    for (const char* folder : {"local", "plugins", "preferences", "recordings", "saved games"})
        EXPECT_EQ(get_permissions(per_user(folder)), 0700) << folder;

    child_process_result result = copy.stop(id);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_TRUE(
        has_time_stamped_line(result.standard_error, "Vosk II running under Linux ------------\n"))
        << result.standard_error;
    EXPECT_FALSE(std::filesystem::exists(lock_path()));
}

TEST_F(Program, ASecondCopyWithTheSameHomeIsRefused)
{
    running_copy first(options(), lock_path());
    pid_t        id = first.wait_until_running();
    ASSERT_GT(id, 0);

    child_process_result second = run_child_process(options());
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_NE(second.standard_error.find(already_running_message), std::string::npos)
        << second.standard_error;
    EXPECT_EQ(read_file(lock_path()), format_process_id(id));

    EXPECT_EQ(first.stop(id).exit_status, 0);
    EXPECT_FALSE(std::filesystem::exists(lock_path()));
}

TEST_F(Program, TheLockOfACopyThatIsGoneIsTakenOver)
{
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    std::filesystem::create_directories(per_user("local"));
    home.write_file(".zorv/vosk2/local/vosk2_lock", format_process_id(gone));

    running_copy copy(options(), lock_path());
    pid_t        id = copy.wait_until_running();
    ASSERT_GT(id, 0);
    EXPECT_NE(id, gone);
    EXPECT_EQ(copy.stop(id).exit_status, 0);
}

TEST_F(Program, BadSetupsEndWithAMessageAndTheirStatus)
{
    temporary_folder empty;
    std::string      home_file = empty.write_file("home", "");
    const struct
    {
        const char*              name;
        std::vector<std::string> changes;
        int                      status;
        std::string              message;
    } cases[] = {
        {"no tag files",
         {"VOSK2_DATA=" + empty.path()},
         255,
         "Unable to access a local copy of the tag files. Aborting.\n"},
        {"a home that cannot hold folders",
         {"HOME=" + home_file},
         255,
         "Cannot create directory \"" + home_file + "/.zorv/vosk2\"\n"},
        {"no display",
         {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"},
         1,
         "Couldn't initialize SDL: "},
    };
    for (const auto& c : cases) {
        child_process_result result = run_child_process(options(c.changes));
        EXPECT_EQ(result.exit_status, c.status) << c.name << "\n" << result.standard_error;
        EXPECT_NE(result.standard_error.find(c.message), std::string::npos)
            << c.name << "\n"
            << result.standard_error;
    }
}

TEST_F(Program, OnAnXServerItsWindowIsThere)
{
    xvfb_server server;
    if (std::string missing = find_why_windows_cannot_be_dumped(server.started()); !missing.empty())
        GTEST_SKIP() << missing;
    running_copy copy(options(x_program_environment(home.path())), lock_path());
    pid_t        id = copy.wait_until_running();
    ASSERT_GT(id, 0);

    std::string dump;
    for (int tries = 0; tries < 100 && dump.empty(); tries++) {
        dump = dump_named_window(window_name, home.join("window.xwd"));
        if (dump.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GE(dump.size(), 24u) << "the window was never dumped";
    EXPECT_EQ(read_dump_word(dump, 16), 640u);
    EXPECT_EQ(read_dump_word(dump, 20), 480u);

    child_process_result result = copy.stop(id);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
}

bool near_colour(uint32_t pixel, int r, int g, int b)
{
    return std::abs(static_cast<int>(pixel >> 16 & 0xFF) - r) <= 40 &&
           std::abs(static_cast<int>(pixel >> 8 & 0xFF) - g) <= 40 &&
           std::abs(static_cast<int>(pixel & 0xFF) - b) <= 40;
}

// What a dump of the 640 x 480 window shows of the demo prologue (160 x 120,
// coloured quarters, a white bar moving right 3 pixels a frame).
struct prologue_sighting
{
    bool    dumped = false;
    bool    movie = false;      // the quarters in the doubled picture's place
    bool    black_around = false;
    int32_t frame = -1;         // from the bar's place
};

prologue_sighting look_for_prologue(const std::string& dump)
{
    prologue_sighting sighting;
    uint32_t              width = 0, height = 0;
    std::vector<uint32_t> pixels = read_dump_pixels(dump, &width, &height);
    if (pixels.empty() || width != 640 || height != 480)
        return sighting;
    sighting.dumped = true;
    auto at = [&](int32_t x, int32_t y) { return pixels[y * 640 + x]; };
    // The bar: the first white column of the movie's row 60.
    int32_t bar = -1;
    for (int32_t x = 0; x < 160 && bar < 0; x++)
        if (near_colour(at(160 + 2 * x, 120 + 2 * 60), 255, 255, 255))
            bar = x;
    struct sample
    {
        int32_t x, y, r, g, b;
    };
    const sample quarters[] = {
        {20, 30, 220, 40, 40}, {60, 30, 220, 40, 40}, {100, 30, 40, 200, 60}, {140, 30, 40, 200, 60},
        {20, 90, 40, 60, 220}, {60, 90, 40, 60, 220}, {100, 90, 230, 210, 40}, {140, 90, 230, 210, 40},
    };
    int32_t seen = 0;
    for (const sample& s : quarters)
        if (near_colour(at(160 + 2 * s.x, 120 + 2 * s.y), s.r, s.g, s.b))
            seen++;
    // The bar covers at most one sample of each row.
    sighting.movie = seen >= 6;
    sighting.frame = bar >= 0 ? bar / 3 : -1;
    sighting.black_around = true;
    for (auto [x, y] : {std::pair{0, 0}, {158, 240}, {320, 118}, {481, 240}, {320, 361}, {639, 479}})
        sighting.black_around &= at(x, y) == 0;
    return sighting;
}

TEST_F(Program, OnAnXServerThePrologueShowsDoubledAndEscapeSkipsIt)
{
    if (!std::filesystem::exists(demo_data->join("cutscenes/prologue.mpg")))
        GTEST_SKIP() << "vosk2-mkdata made no prologue";
    xvfb_server server;
    if (std::string missing = find_why_windows_cannot_be_dumped(server.started()); !missing.empty())
        GTEST_SKIP() << missing;
    std::vector<std::string> environment = x_program_environment(home.path());
    environment.push_back("SDL_AUDIODRIVER=disk");
    environment.push_back("SDL_DISKAUDIOFILE=" + home.join("sound.raw"));
    child_process_options started = options(environment);
    // Its standard error goes to a file through a shell that becomes the
    // program, so that the test sees the program's lines as they come.
    std::string error_path = home.join("standard_error");
    started.program = "/bin/sh";
    started.arguments = {"sh", "-c", "exec \"$0\" -w -c 2>\"$1\"", get_vosk2_executable(),
                         error_path};
    started.timeout_milliseconds = 60000;
    running_copy copy(started, lock_path());
    pid_t        id = copy.wait_until_running();
    ASSERT_GT(id, 0);

    auto dump_window = [&] { return look_for_prologue(dump_named_window(window_name, home.join("window.xwd"))); };
    auto waited_since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::steady_clock::now() - start;
    };

    // The picture, about a second in (or the last one seen, should the
    // movie end before that under load).
    prologue_sighting sighting, seen;
    auto              start = std::chrono::steady_clock::now();
    while (waited_since(start) < std::chrono::seconds(30)) {
        sighting = dump_window();
        if (sighting.movie) {
            seen = sighting;
            if (seen.frame >= 20)
                break;
        } else if (seen.movie && sighting.dumped) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_TRUE(seen.movie) << "the prologue was never seen";
    EXPECT_TRUE(seen.black_around);
    EXPECT_LT(seen.frame, 50);

    // Escape: the picture goes, well before the movie's last frame (49).
    int32_t skipped_at = sighting.movie ? seen.frame : 50;
    ASSERT_TRUE(send_x_key_press_to_named_window(server.display_name(), window_name, XK_Escape));
    int32_t last_frame = skipped_at;
    start = std::chrono::steady_clock::now();
    do {
        sighting = dump_window();
        if (sighting.movie)
            last_frame = std::max(last_frame, sighting.frame);
    } while ((sighting.movie || !sighting.dumped) && waited_since(start) < std::chrono::seconds(30));
    EXPECT_TRUE(sighting.dumped && !sighting.movie) << "the prologue did not end";
    // How soon the key is read depends on the machine's load: the test asks
    // only that the movie ends before its last frame.
    if (skipped_at <= 35) {
        EXPECT_LT(last_frame, 49);
    }

    // The game goes on past it to the menu, where it waits for input.
    EXPECT_TRUE(wait_until_process_idles(id, 30000)) << read_file(error_path);
    EXPECT_EQ(kill(id, 0), 0);
    child_process_result result = copy.stop(id);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
}

} // namespace

// How much of a dump of the 640 × 480 window is terrain: pixels that are
// neither black nor grey, and a short digest of the picture.
struct world_view_sighting
{
    bool     dumped = false;
    int32_t  coloured = 0;
    uint64_t digest = 0;
};

world_view_sighting look_at_world_view(const std::string& dump)
{
    world_view_sighting   sighting;
    uint32_t              width = 0, height = 0;
    std::vector<uint32_t> pixels = read_dump_pixels(dump, &width, &height);
    if (pixels.empty() || width != 640 || height != 480)
        return sighting;
    sighting.dumped = true;
    for (uint32_t pixel : pixels) {
        int r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
        sighting.coloured += std::max({r, g, b}) - std::min({r, g, b}) > 24;
        sighting.digest = sighting.digest * 1099511628211u ^ pixel;
    }
    return sighting;
}

// vosk2 playing the demo map 'thkm' in a window of an X server the test
// starts, seen through xwd dumps of its window.
class DemoMapProgram : public Program
{
  protected:
    void SetUp() override
    {
        Program::SetUp();
        server = std::make_unique<xvfb_server>();
        if (std::string missing = find_why_windows_cannot_be_dumped(server->started()); !missing.empty())
            GTEST_SKIP() << missing;
    }

    child_process_options demo_map_options() const
    {
        child_process_options started = options(x_program_environment(home.path()));
        started.arguments = {"vosk2", "-s", "-c", "-w", "--", "-mesh", "thkm"};
        started.timeout_milliseconds = 120000;
        return started;
    }

    // The window's picture; "" when xwd could not dump it.
    std::string dump_window() const { return dump_named_window(window_name, home.join("window.xwd")); }

    // The first dump in a minute whose third at least is ground, or the last.
    std::string wait_for_terrain() const
    {
        std::string dump;
        auto        start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
            dump = dump_window();
            if (look_at_world_view(dump).coloured > 640 * 480 / 3)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return dump;
    }

    bool hold_key(unsigned long keysym) const
    {
        return send_x_key_press_to_named_window(server->display_name(), window_name, keysym);
    }

    std::unique_ptr<xvfb_server> server;
};

TEST_F(DemoMapProgram, OnAnXServerTheMapsTerrainIsDrawnAndMovesWithTheCamera)
{
    running_copy copy(demo_map_options(), lock_path());
    pid_t        id = copy.wait_until_running();
    ASSERT_GT(id, 0);

    // The first frames: a third of the window at least is ground.
    world_view_sighting first = look_at_world_view(wait_for_terrain());
    ASSERT_GT(first.coloured, 640 * 480 / 3) << "no terrain was seen";

    // W held: the camera moves and the picture with it.
    ASSERT_TRUE(hold_key(XK_w));
    world_view_sighting moved;
    auto                start = std::chrono::steady_clock::now();
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        moved = look_at_world_view(dump_window());
    } while ((!moved.dumped || moved.digest == first.digest) &&
             std::chrono::steady_clock::now() - start < std::chrono::seconds(30));
    EXPECT_NE(moved.digest, first.digest) << "the picture did not change";
    EXPECT_GT(moved.coloured, 640 * 480 / 3);
    child_process_result result = copy.stop(id);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
}

// Pixels of a dump that pass the test.
int32_t count_dump_pixels(const std::string& dump, const std::function<bool(uint32_t)>& test)
{
    uint32_t              width = 0, height = 0;
    std::vector<uint32_t> pixels = read_dump_pixels(dump, &width, &height);
    return static_cast<int32_t>(std::count_if(pixels.begin(), pixels.end(), test));
}

// Pixels of a dump of the 640 × 480 window that show a hut's red roof.
int32_t count_roof_pixels(const std::string& dump)
{
    return count_dump_pixels(dump, [](uint32_t pixel) {
        int r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
        return r > 70 && r > 2 * g + 20 && r > 2 * b + 20;
    });
}

// The camera starts looking away from the demo map's huts; held D turns it
// round until a red roof is on the screen.
TEST_F(DemoMapProgram, OnAnXServerTheHutsAppearAsTheCameraTurnsToThem)
{
    running_copy copy(demo_map_options(), lock_path());
    pid_t        id = copy.wait_until_running();
    ASSERT_GT(id, 0);

    std::string first = wait_for_terrain();
    ASSERT_GT(look_at_world_view(first).coloured, 640 * 480 / 3) << "no terrain was seen";
    EXPECT_LT(count_roof_pixels(first), 50);

    ASSERT_TRUE(hold_key(XK_d));
    int32_t most = 0;
    auto    start = std::chrono::steady_clock::now();
    while (most < 400 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        most = std::max(most, count_roof_pixels(dump_window()));
    }
    EXPECT_GE(most, 400) << "no hut was seen";
    child_process_result result = copy.stop(id);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
}

// The world view of the 640 × 480 window: the rows between the status
// panel and the command bar, whose texts are drawn in the units' outline
// colour.
constexpr int32_t world_view_top = 64, world_view_bottom = 448;

// Pixels of the world view of exactly one colour.
int32_t count_world_view_pixels_of_colour(const std::vector<uint32_t>& pixels, uint32_t colour)
{
    if (pixels.size() != size_t{640} * 480)
        return 0;
    return static_cast<int32_t>(std::count(pixels.begin() + world_view_top * 640,
                                           pixels.begin() + world_view_bottom * 640, colour));
}

// Whether most of the world view differs between two dumps of the window,
// as when the camera moves.
bool world_view_moved(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after)
{
    if (before.size() != size_t{640} * 480 || after.size() != before.size())
        return false;
    int32_t changed = 0;
    for (size_t i = world_view_top * 640; i < size_t{world_view_bottom} * 640; i++)
        changed += before[i] != after[i];
    return changed > (world_view_bottom - world_view_top) * 640 / 4;
}

// Sprites are drawn in their artwork's colours, unlit: the demo units' dark
// outline and the demo trees' trunk are colours nothing else on the map has.
const uint32_t unit_outline_colour = 0x101010;
const uint32_t tree_trunk_colour = 0x604020;

// The armies and the trees come into the world view as the camera turns
// round (they are small there: a few pixels each).
TEST_F(DemoMapProgram, OnAnXServerTheArmiesAndTreesAreOnTheScreen)
{
    // A slow machine turns the camera slowly: time for a round each way.
    child_process_options started = demo_map_options();
    started.timeout_milliseconds = 270000;
    running_copy copy(started, lock_path());
    pid_t        id = copy.wait_until_running();
    ASSERT_GT(id, 0);

    std::string first = wait_for_terrain();
    ASSERT_GT(look_at_world_view(first).coloured, 640 * 480 / 3) << "no terrain was seen";

    // The camera turns while the key is held, with every dump counted
    // however far apart a loaded machine takes them. A press the program did
    // not take (a loaded machine may hand it over while the window's focus
    // settles, which lets every key go) leaves the view standing: the key is
    // pressed again. false when the key could not be sent.
    uint32_t              width = 0, height = 0;
    std::vector<uint32_t> previous = read_dump_pixels(first, &width, &height);
    int32_t most_unit = count_world_view_pixels_of_colour(previous, unit_outline_colour);
    int32_t most_tree = count_world_view_pixels_of_colour(previous, tree_trunk_colour);
    auto    turn_until = [&](unsigned long keysym, const std::function<bool()>& seen) {
        if (!hold_key(keysym))
            return false;
        int32_t standing_dumps = 0;
        auto    start = std::chrono::steady_clock::now();
        while (!seen() && std::chrono::steady_clock::now() - start < std::chrono::seconds(110)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::vector<uint32_t> pixels = read_dump_pixels(dump_window(), &width, &height);
            most_unit = std::max(most_unit, count_world_view_pixels_of_colour(pixels, unit_outline_colour));
            most_tree = std::max(most_tree, count_world_view_pixels_of_colour(pixels, tree_trunk_colour));
            standing_dumps = world_view_moved(previous, pixels) ? 0 : standing_dumps + 1;
            if (standing_dumps >= 5) {
                if (!hold_key(keysym))
                    return false;
                standing_dumps = 0;
            }
            if (!pixels.empty())
                previous = pixels;
        }
        return send_x_key_release_to_named_window(server->display_name(), window_name, keysym);
    };
    // Near trees stand a little right of the first view, the armies further
    // to its left: D turns the camera right to the trees, then A left to the
    // armies.
    ASSERT_TRUE(turn_until(XK_d, [&] { return most_tree >= 10; }));
    ASSERT_TRUE(turn_until(XK_a, [&] { return most_unit >= 2; }));
    // A unit far off, at the window's edge, shows a few outline pixels, a
    // tree eight of trunk; no dump of the ground alone has either colour.
    EXPECT_GE(most_unit, 2) << "no unit was seen";
    EXPECT_GE(most_tree, 10) << "no tree was seen";
    child_process_result result = copy.stop(id);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
}

// Where a dump of the 640 × 480 window shows exactly that colour.
std::vector<std::pair<int32_t, int32_t>> find_pixels_of_colour(const std::string& dump,
                                                               uint32_t           colour)
{
    uint32_t                                 width = 0, height = 0;
    std::vector<uint32_t>                    pixels = read_dump_pixels(dump, &width, &height);
    std::vector<std::pair<int32_t, int32_t>> found;
    for (size_t i = 0; i < pixels.size(); i++)
        if (pixels[i] == colour)
            found.push_back({static_cast<int32_t>(i % width), static_cast<int32_t>(i / width)});
    return found;
}

// The lowest pixel of a tree trunk (a tree's foot on the ground) within
// reach pixels of (x, y), the nearest; {-1, -1} when none.
std::pair<int32_t, int32_t> find_tree_foot(const std::string& dump, int32_t x, int32_t y,
                                           int32_t reach)
{
    std::pair<int32_t, int32_t> foot = {-1, -1};
    int32_t                     nearest = reach * reach + 1;
    for (auto [px, py] : find_pixels_of_colour(dump, tree_trunk_colour)) {
        const int32_t distance = (px - x) * (px - x) + (py - y) * (py - y);
        if (distance < nearest || (distance == nearest && py > foot.second)) {
            nearest = distance;
            foot = {px, py};
        }
    }
    return foot;
}

// Where a dump of the window shows a firefly: bright yellow-green, which
// the grass never is (the screen's pixel format may round their colour).
std::vector<int32_t> find_firefly_pixels(const std::string& dump)
{
    uint32_t              width = 0, height = 0;
    std::vector<uint32_t> pixels = read_dump_pixels(dump, &width, &height);
    std::vector<int32_t>  found;
    for (size_t i = 0; i < pixels.size(); i++) {
        const uint32_t r = pixels[i] >> 16 & 0xFF, g = pixels[i] >> 8 & 0xFF, b = pixels[i] & 0xFF;
        if (r >= 0xB0 && g >= 0xE0 && b <= 0x70)
            found.push_back(static_cast<int32_t>(i));
    }
    return found;
}

// The local effects move while the camera holds still: the fireflies in
// view at the start are elsewhere a second later, and the picture differs
// where the smoke drifts, away from the pond's waves.
TEST_F(DemoMapProgram, OnAnXServerTheFirefliesAndTheSmokeMoveWhileTheCameraHoldsStill)
{
    running_copy copy(demo_map_options(), lock_path());
    pid_t        id = copy.wait_until_running();
    ASSERT_GT(id, 0);

    std::string first = wait_for_terrain();
    ASSERT_GT(look_at_world_view(first).coloured, 640 * 480 / 3) << "no terrain was seen";
    std::vector<int32_t> fireflies = find_firefly_pixels(first);
    auto start = std::chrono::steady_clock::now();
    while (fireflies.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        first = dump_window();
        fireflies = find_firefly_pixels(first);
    }
    EXPECT_FALSE(fireflies.empty()) << "no firefly was seen";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string second = dump_window();
    EXPECT_NE(find_firefly_pixels(second), fireflies);

    // The smoke rises in the middle of the window.
    uint32_t              width = 0, height = 0;
    std::vector<uint32_t> before = read_dump_pixels(first, &width, &height);
    std::vector<uint32_t> after = read_dump_pixels(second, &width, &height);
    ASSERT_EQ(before.size(), after.size());
    int32_t changed = 0;
    for (uint32_t y = height / 4; y < height * 3 / 4; y++)
        for (uint32_t x = width / 4; x < width * 3 / 4; x++)
            changed += before[y * width + x] != after[y * width + x];
    EXPECT_GT(changed, 20) << "the smoke did not move";
    child_process_result result = copy.stop(id);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
}

// The fire's red and yellow: no grass, path or unit in the first view has a
// red channel that far above its green.
bool is_flame_pixel(uint32_t pixel)
{
    const int r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
    return r >= 0xA0 && r > g + 0x30 && b < 0x60;
}

// The raindrops' pale blue: bluer than the grass, the smoke and the path.
bool is_rain_pixel(uint32_t pixel)
{
    const int r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
    return b >= 0x90 && b > r + 0x18 && g > r;
}

// Two dumps of the window compared: how many pixels changed, how many show
// flames in either, how many changed within reach of a flame pixel and how
// many changed showing rain in either. Flames and rain are looked for left
// of the overhead map, whose unit marks are red and its pond blue.
struct flame_comparison
{
    int32_t changed = 0, flames = 0, changed_near_flames = 0, changed_rain = 0;
};

flame_comparison compare_flames(const std::string& before_dump, const std::string& after_dump)
{
    constexpr int32_t reach = 12;
    uint32_t              width = 0, height = 0, after_width = 0, after_height = 0;
    std::vector<uint32_t> before = read_dump_pixels(before_dump, &width, &height);
    std::vector<uint32_t> after = read_dump_pixels(after_dump, &after_width, &after_height);
    flame_comparison      comparison;
    if (before.empty() || before.size() != after.size() || width != after_width)
        return comparison;
    std::vector<bool> near(before.size(), false);
    for (size_t i = 0; i < before.size(); i++) {
        const int32_t x = static_cast<int32_t>(i % width), y = static_cast<int32_t>(i / width);
        if (x >= 480 || (!is_flame_pixel(before[i]) && !is_flame_pixel(after[i])))
            continue;
        comparison.flames++;
        for (int32_t ny = std::max(0, y - reach); ny <= std::min<int32_t>(height - 1, y + reach); ny++)
            for (int32_t nx = std::max(0, x - reach); nx <= std::min<int32_t>(width - 1, x + reach); nx++)
                near[size_t(ny) * width + size_t(nx)] = true;
    }
    for (size_t i = 0; i < before.size(); i++) {
        const bool changed = before[i] != after[i];
        comparison.changed += changed;
        comparison.changed_near_flames += changed && near[i];
        comparison.changed_rain += changed && i % width < 480 &&
                                   (is_rain_pixel(before[i]) || is_rain_pixel(after[i]));
    }
    return comparison;
}

// The fire pot breaks on the first tick in the near half of the first view,
// and it rains: while the camera holds still, dumps a second apart differ
// where the flames burn and where the drops fall. The bombs by the far hut
// shake the camera now and then, so pairs of dumps are taken until one
// holds the ground still with flames in it.
TEST_F(DemoMapProgram, OnAnXServerFireAndRainMoveInTheFirstViewWhileTheCameraHoldsStill)
{
    running_copy copy(demo_map_options(), lock_path());
    pid_t        id = copy.wait_until_running();
    ASSERT_GT(id, 0);

    std::string before = wait_for_terrain();
    ASSERT_GT(look_at_world_view(before).coloured, 640 * 480 / 3) << "no terrain was seen";
    flame_comparison still;
    int32_t          most_flames = 0;
    auto             start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(90)) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::string            after = dump_window();
        const flame_comparison pair = compare_flames(before, after);
        most_flames = std::max(most_flames, pair.flames);
        before = after;
        if (pair.changed > 0 && pair.changed < 640 * 480 / 8 && pair.flames >= 20) {
            still = pair;
            break;
        }
    }
    ASSERT_GE(still.flames, 20) << "no flames while the camera held still; most flame pixels "
                                << most_flames;
    EXPECT_GE(still.changed_near_flames, 10) << "the flames did not move";
    // A view without rain shows a few dozen pale specks of the fireflies.
    EXPECT_GE(still.changed_rain, 200) << "no rain fell";
    child_process_result result = copy.stop(id);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
}

// A middle-button drag sent through X carries the ground under the pointer
// with it: a tree's foot, where the drag starts, ends under the pointer.
TEST_F(DemoMapProgram, OnAnXServerAMiddleButtonDragCarriesTheGroundUnderThePointer)
{
    running_copy copy(demo_map_options(), lock_path());
    pid_t        id = copy.wait_until_running();
    ASSERT_GT(id, 0);

    // The first view shows two trees at its right, none near the drag's end.
    std::string before = wait_for_terrain();
    ASSERT_GT(look_at_world_view(before).coloured, 640 * 480 / 3) << "no terrain was seen";
    std::pair<int32_t, int32_t> foot = find_tree_foot(before, 640, 480, 1000);
    ASSERT_NE(foot.first, -1) << "no tree in the first view";
    const int32_t to_x = 320, to_y = 300;
    ASSERT_EQ(find_tree_foot(before, to_x, to_y, 40).first, -1);

    // The foot of the nearer tree is carried to the pointer (from about
    // 270 pixels right and 100 up): the camera moved by the ground between.

    ASSERT_TRUE(send_x_drag_to_named_window(server->display_name(), window_name, 2, foot.first,
                                            foot.second, to_x, to_y));
    std::pair<int32_t, int32_t> moved = {-1, -1};
    auto                        start = std::chrono::steady_clock::now();
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        moved = find_tree_foot(dump_window(), to_x, to_y, 8);
    } while (moved.first == -1 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10));
    EXPECT_NE(moved.first, -1) << "the tree did not follow the pointer";
    child_process_result result = copy.stop(id);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
}

// The capture map's flag: a pole two pixels wide with its cloth beside it.
// The cloth shows the flag reference's white 0xE000 while no team owns it
// and, owned by the single-player game's local team "Light", that team's
// full white.
const uint32_t flag_pole_colour = 0x503010;
const uint32_t neutral_cloth_colour = 0xDFDFDF;
const uint32_t local_team_cloth_colour = 0xFFFFFF;

// Pixels of the colour within four pixels right of a flag's pole.
int32_t count_cloth_pixels(const std::string& dump, uint32_t colour)
{
    uint32_t              width = 0, height = 0;
    std::vector<uint32_t> pixels = read_dump_pixels(dump, &width, &height);
    int32_t               cloth = 0;
    for (size_t at = 0; at < pixels.size(); at++) {
        if (pixels[at] != colour)
            continue;
        const size_t x = at % width;
        for (size_t left = 1; left <= 4 && left <= x; left++)
            if (pixels[at - left] == flag_pole_colour) {
                cloth++;
                break;
            }
    }
    return cloth;
}

// The single-player game on the capture map: the map load's evaluation finds
// the local army beside the type-13 flag, so the flag flies the local team's
// colour and never the neutral one. The armies meet and contest the flag from
// about 5 s of game time on, and the other team often ends up holding it, so
// the camera's first view already shows it: a game of at most 4 ticks a frame
// is still far from that when its first frames are dumped.
TEST_F(DemoMapProgram, OnAnXServerTheSinglePlayerFlagFliesTheLocalTeamsColour)
{
    child_process_options started = demo_map_options();
    started.arguments.back() = "cptf";
    running_copy copy(started, lock_path());
    pid_t        id = copy.wait_until_running();
    ASSERT_GT(id, 0);
    std::string dump = wait_for_terrain();
    ASSERT_GT(look_at_world_view(dump).coloured, 640 * 480 / 3) << "no terrain was seen";

    // A dump may catch the window between two frames, or a unit in front of
    // the waving cloth: dumps are read until the flag is seen, for as long
    // as a loaded machine needs (the game runs slower there too, so it is
    // still far from the contest), and none may show the neutral cloth.
    int32_t    most_coloured = 0, most_neutral = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        most_coloured = std::max(most_coloured, count_cloth_pixels(dump, local_team_cloth_colour));
        most_neutral = std::max(most_neutral, count_cloth_pixels(dump, neutral_cloth_colour));
        if (most_coloured >= 6 || std::chrono::steady_clock::now() - start > std::chrono::seconds(30))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        dump = dump_window();
    }
    EXPECT_GE(most_coloured, 6) << "no flag in the local team's colour was seen";
    EXPECT_EQ(most_neutral, 0);
    child_process_result result = copy.stop(id);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
}

// What a dump of the 640 × 480 window shows in the overhead map's place:
// the 128 × 128 picture of 'thkm' 5 pixels from the world view's top and
// right edges, the view starting below the status panel's 64 rows.
constexpr int32_t overhead_map_top = 64 + 5;
struct overhead_map_sighting
{
    int32_t green = 0, red = 0; // blips: one channel far above the others
    int32_t arrow = 0;          // the camera arrow and outline, pure yellow
    int32_t arrow_x = 0, arrow_y = 0; // their mean position
};

overhead_map_sighting look_at_overhead_map(const std::string& dump)
{
    overhead_map_sighting sighting;
    uint32_t              width = 0, height = 0;
    std::vector<uint32_t> pixels = read_dump_pixels(dump, &width, &height);
    if (pixels.empty() || width != 640 || height != 480)
        return sighting;
    int64_t sum_x = 0, sum_y = 0;
    for (int32_t y = overhead_map_top; y < overhead_map_top + 128; y++)
        for (int32_t x = 640 - 128 - 5; x < 640 - 5; x++) {
            const uint32_t pixel = pixels[size_t(y) * width + size_t(x)] & 0xFFFFFF;
            const int r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
            if (pixel == 0xFFFF00) {
                sighting.arrow++;
                sum_x += x;
                sum_y += y;
            } else if (g > 150 && g > 4 * r && g > 4 * b) {
                sighting.green++;
            } else if (r > 150 && r > 4 * g && r > 4 * b) {
                sighting.red++;
            }
        }
    if (sighting.arrow) {
        sighting.arrow_x = static_cast<int32_t>(sum_x / sighting.arrow);
        sighting.arrow_y = static_cast<int32_t>(sum_y / sighting.arrow);
    }
    return sighting;
}

// The overhead map opens with the level: its picture at the top right with
// green blips for the local army, red ones for the enemy (a single-player
// game shows them) and the camera's arrow in yellow; a click on the map
// moves the camera, and the arrow with it.
TEST_F(DemoMapProgram, OnAnXServerTheOverheadMapShowsTheArmiesAndAClickMovesTheCamera)
{
    running_copy copy(demo_map_options(), lock_path());
    pid_t        id = copy.wait_until_running();
    ASSERT_GT(id, 0);
    ASSERT_GT(look_at_world_view(wait_for_terrain()).coloured, 640 * 480 / 3) << "no terrain";

    overhead_map_sighting first;
    auto                  start = std::chrono::steady_clock::now();
    while ((first.green < 4 || first.red < 4 || first.arrow < 10) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        first = look_at_overhead_map(dump_window());
    }
    EXPECT_GE(first.green, 4) << "no blip of the local army";
    EXPECT_GE(first.red, 4) << "no blip of the enemy";
    ASSERT_GE(first.arrow, 10) << "no camera arrow";

    // A click in the map's opposite quarter from the arrow.
    const int32_t left = 640 - 128 - 5, top = overhead_map_top;
    const int32_t to_x = first.arrow_x < left + 64 ? left + 100 : left + 28;
    const int32_t to_y = first.arrow_y < top + 64 ? top + 100 : top + 28;
    ASSERT_TRUE(send_x_button_press_to_named_window(server->display_name(), window_name, 1, to_x, to_y));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(send_x_button_release_to_named_window(server->display_name(), window_name, 1, to_x, to_y));
    overhead_map_sighting moved;
    start = std::chrono::steady_clock::now();
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        moved = look_at_overhead_map(dump_window());
    } while ((moved.arrow < 10 || std::abs(moved.arrow_x - first.arrow_x) + std::abs(moved.arrow_y - first.arrow_y) < 20) &&
             std::chrono::steady_clock::now() - start < std::chrono::seconds(20));
    EXPECT_GE(std::abs(moved.arrow_x - first.arrow_x) + std::abs(moved.arrow_y - first.arrow_y), 20)
        << "the arrow stayed at " << first.arrow_x << ", " << first.arrow_y;
    child_process_result result = copy.stop(id);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
}
