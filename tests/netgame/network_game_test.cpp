// Network games between real processes of the headless driver on 127.0.0.1,
// port 3453: a host and one to three clients play the same scripted game in
// lockstep and print the same digests; the host alone issues sync checks; a
// client whose seed is altered goes out of sync; a killed client is removed
// at the same tick everywhere; a killed host ends every client's game; a
// stopped client catches up; a late joiner is refused. Every wait is bounded
// and every child is killed when a test fails.
#include "support/demo_installation.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// One driver process: its standard output read as it comes, its standard
// error kept in a file of its home.
class driver_process
{
  public:
    driver_process(const temporary_folder& home, std::vector<std::string> arguments)
        : error_path(home.join("stderr.txt"))
    {
        arguments.insert(arguments.begin(), "vosk2-sim");
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; entry++)
            if (std::strncmp(*entry, "HOME=", 5) != 0 && std::strncmp(*entry, "VOSK2_DATA=", 11) != 0)
                environment.emplace_back(*entry);
        environment.push_back("HOME=" + home.path());
        environment.push_back("VOSK2_DATA=" + get_demo_installation());
        std::vector<char*> argv = pointers(arguments);
        std::vector<char*> envp = pointers(environment);
        const std::string  program = VOSK2_BINARY_DIR "/tools/vosk2-sim";
        int                output[2];
        if (pipe2(output, O_CLOEXEC) != 0)
            return;
        const int error = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid = fork();
        if (pid == 0) {
            const int input = open("/dev/null", O_RDONLY);
            if (input < 0 || dup2(input, 0) < 0 || dup2(output[1], 1) < 0 || dup2(error, 2) < 0)
                _exit(126);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        close(output[1]);
        close(error);
        reader = std::thread([this, descriptor = output[0]] { read_output(descriptor); });
    }

    ~driver_process()
    {
        if (pid > 0 && !exited)
            kill(pid, SIGKILL);
        wait_for_exit(10000);
        if (reader.joinable())
            reader.join();
    }

    // True once a line starting with prefix was printed (waits at most timeout).
    bool wait_for_line(const std::string& prefix, int timeout_milliseconds)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, milliseconds(timeout_milliseconds), [&] {
            return ("\n" + output).find("\n" + prefix) != std::string::npos;
        });
    }

    // The exit status, or -1 when it had to be killed at the deadline.
    int wait_for_exit(int timeout_milliseconds)
    {
        const auto deadline = steady_clock::now() + milliseconds(timeout_milliseconds);
        while (pid > 0 && !exited) {
            int         status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                exited = true;
                exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                exited = true;
                exit_status = -1;
                break;
            }
            std::this_thread::sleep_for(milliseconds(5));
        }
        if (reader.joinable())
            reader.join();
        return exit_status;
    }

    void signal(int number) { kill(pid, number); }

    std::string text()
    {
        std::lock_guard<std::mutex> guard(lock);
        return output;
    }

    std::vector<std::string> lines_starting(const std::string& prefix)
    {
        std::vector<std::string> found;
        std::istringstream       lines(text());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }

    std::string errors() const
    {
        std::ifstream     file(error_path);
        std::stringstream contents;
        contents << file.rdbuf();
        return contents.str();
    }

  private:
    static std::vector<char*> pointers(std::vector<std::string>& texts)
    {
        std::vector<char*> list;
        for (std::string& text : texts)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    }

    void read_output(int descriptor)
    {
        char buffer[4096];
        for (;;) {
            const ssize_t count = read(descriptor, buffer, sizeof buffer);
            if (count <= 0)
                break;
            std::lock_guard<std::mutex> guard(lock);
            output.append(buffer, static_cast<size_t>(count));
            changed.notify_all();
        }
        close(descriptor);
    }

    std::string             error_path;
    pid_t                   pid = -1;
    bool                    exited = false;
    int                     exit_status = -1;
    std::thread             reader;
    std::mutex              lock;
    std::condition_variable changed;
    std::string             output;
};

// Each player's orders: a move with waypoints, an attack, a rotation.
const std::vector<std::string> scripted_orders = {
    "--move=10:0:0:0:1200,1400:1800,1600", "--attack=40:0", "--rotate=70:0:16384:1500,1500",
    "--digest-every=50"};

std::vector<std::string> with_orders(std::vector<std::string> arguments)
{
    arguments.insert(arguments.end(), scripted_orders.begin(), scripted_orders.end());
    return arguments;
}

struct network_game
{
    std::vector<std::unique_ptr<temporary_folder>> homes;
    std::vector<std::unique_ptr<driver_process>>   drivers;

    driver_process& start(std::vector<std::string> arguments)
    {
        homes.push_back(std::make_unique<temporary_folder>());
        drivers.push_back(std::make_unique<driver_process>(*homes.back(), std::move(arguments)));
        return *drivers.back();
    }

    // A host for players in all and the clients after it.
    bool start_players(int players, int time_limit, const std::vector<std::string>& extra = {},
                       int altered_client = -1, const std::string& alteration = "")
    {
        std::vector<std::string> host = with_orders(
            {"--net-host=" + std::to_string(players), "--net-name=Host", "--clock-rate=4",
             "--time-limit=" + std::to_string(time_limit)});
        host.insert(host.end(), extra.begin(), extra.end());
        if (!start(host).wait_for_line("hosting", 20000))
            return false;
        for (int client = 1; client < players; client++) {
            std::vector<std::string> arguments =
                with_orders({"--net-join=127.0.0.1", "--net-name=Client" + std::to_string(client)});
            if (client == altered_client)
                arguments.push_back(alteration);
            start(arguments);
        }
        return true;
    }

    void expect_clean_exits(int timeout_milliseconds)
    {
        for (size_t i = 0; i < drivers.size(); i++) {
            EXPECT_EQ(drivers[i]->wait_for_exit(timeout_milliseconds), 0)
                << "driver " << i << "\n" << drivers[i]->text() << drivers[i]->errors();
            expect_quiet_sanitizers(*drivers[i]);
        }
    }

    static void expect_quiet_sanitizers(driver_process& driver)
    {
        const std::string errors = driver.errors();
        EXPECT_EQ(errors.find("AddressSanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    }
};

// The film of one machine replayed in its home: its digest lines.
std::vector<std::string> replay_digests(const temporary_folder& home)
{
    driver_process replay(home, {"--replay", "--digest-every=50"});
    EXPECT_EQ(replay.wait_for_exit(60000), 0) << replay.text() << replay.errors();
    return replay.lines_starting("digest ");
}

void expect_in_sync(network_game& game, size_t minimum_digests)
{
    const auto reference = game.drivers[0]->lines_starting("digest ");
    EXPECT_GE(reference.size(), minimum_digests) << game.drivers[0]->text();
    for (size_t i = 0; i < game.drivers.size(); i++) {
        EXPECT_EQ(game.drivers[i]->lines_starting("digest "), reference) << "driver " << i;
        EXPECT_EQ(game.drivers[i]->text().find("out of sync"), std::string::npos)
            << game.drivers[i]->text();
    }
}

TEST(NetworkGame, TwoProcessesPlayTheSameGameAndTheirFilmsReplayToIt)
{
    network_game game;
    ASSERT_TRUE(game.start_players(2, 300));
    game.expect_clean_exits(60000);
    expect_in_sync(game, 5);
    for (auto& driver : game.drivers)
        EXPECT_NE(driver->text().find("gathered 2 players"), std::string::npos) << driver->text();
    // The digests up to the time limit: the film's rankings at the very tick
    // the time runs out are taken a few ticks apart from the game's.
    auto digests = game.drivers[0]->lines_starting("digest ");
    digests.resize(5);
    for (auto& home : game.homes) {
        auto replayed = replay_digests(*home);
        ASSERT_GE(replayed.size(), 5u);
        replayed.resize(5);
        EXPECT_EQ(replayed, digests);
    }
}

TEST(NetworkGame, FourProcessesWithoutOrdersAdvanceTogetherByTheHostsClock)
{
    network_game game;
    ASSERT_TRUE(game.start(std::vector<std::string>{"--net-host=4", "--net-name=Host",
                                                    "--clock-rate=4", "--time-limit=150",
                                                    "--digest-every=50"})
                    .wait_for_line("hosting", 20000));
    for (int client = 1; client < 4; client++)
        game.start({"--net-join=127.0.0.1", "--net-name=Quiet" + std::to_string(client),
                    "--digest-every=50"});
    game.expect_clean_exits(90000);
    expect_in_sync(game, 5);
    EXPECT_NE(game.drivers[3]->text().find("gathered 4 players"), std::string::npos);
}

TEST(NetworkGame, LongFourProcessGameOf900TicksStaysInSync)
{
    network_game game;
    ASSERT_TRUE(game.start_players(4, 900));
    game.expect_clean_exits(300000);
    expect_in_sync(game, 18);
}

TEST(NetworkGame, AClientWhoseSeedWasAlteredAloneGoesOutOfSync)
{
    network_game game;
    ASSERT_TRUE(game.start_players(3, 300, {}, 2, "--desync-at=100"));
    game.expect_clean_exits(60000);
    EXPECT_NE(game.drivers[2]->text().find("out of sync"), std::string::npos)
        << game.drivers[2]->text();
    for (int i : {0, 1})
        EXPECT_EQ(game.drivers[i]->text().find("out of sync"), std::string::npos)
            << game.drivers[i]->text();
}

TEST(NetworkGame, AKilledClientLeavesAtTheSameTickEverywhereAndTheGamePlaysOn)
{
    network_game game;
    ASSERT_TRUE(game.start_players(3, 400));
    ASSERT_TRUE(game.drivers[2]->wait_for_line("digest 300", 60000)) << game.drivers[2]->text();
    game.drivers[2]->signal(SIGKILL);
    game.drivers[2]->wait_for_exit(5000);
    game.drivers.pop_back();
    game.expect_clean_exits(60000);
    expect_in_sync(game, 12);
}

TEST(NetworkGame, ALostHostEndsEveryClientsGameWithinASecond)
{
    network_game game;
    ASSERT_TRUE(game.start_players(3, 3000));
    for (int i : {1, 2})
        ASSERT_TRUE(game.drivers[i]->wait_for_line("digest 200", 60000));
    game.drivers[0]->signal(SIGKILL);
    const auto killed = steady_clock::now();
    game.drivers[0]->wait_for_exit(5000);
    for (int i : {1, 2}) {
        EXPECT_TRUE(game.drivers[i]->wait_for_line("shell state 10", 5000));
        EXPECT_LT(steady_clock::now() - killed, milliseconds(1500));
        EXPECT_EQ(game.drivers[i]->wait_for_exit(10000), 0) << game.drivers[i]->text();
        EXPECT_LT(steady_clock::now() - killed, milliseconds(10000));
        network_game::expect_quiet_sanitizers(*game.drivers[i]);
    }
}

TEST(NetworkGame, AStoppedClientCatchesUpAndStaysInSync)
{
    network_game game;
    ASSERT_TRUE(game.start_players(2, 500));
    ASSERT_TRUE(game.drivers[1]->wait_for_line("digest 100", 60000));
    game.drivers[1]->signal(SIGSTOP);
    std::this_thread::sleep_for(milliseconds(3000));
    game.drivers[1]->signal(SIGCONT);
    game.expect_clean_exits(60000);
    expect_in_sync(game, 10);
}

TEST(NetworkGame, AJoinerDuringPlayIsRefusedAndTheGameIsUnaffected)
{
    network_game game;
    ASSERT_TRUE(game.start_players(2, 300));
    ASSERT_TRUE(game.drivers[1]->wait_for_line("digest 100", 60000));
    driver_process& late = game.start({"--net-join=127.0.0.1", "--net-name=Late"});
    // The refusal's message box waits for a person; the driver reads it out.
    EXPECT_TRUE(late.wait_for_line("message: Could not join the game", 30000)) << late.text();
    late.signal(SIGKILL);
    late.wait_for_exit(10000);
    game.drivers.pop_back();
    game.expect_clean_exits(60000);
    expect_in_sync(game, 10);
}

TEST(NetworkGame, TheHostsNextGameGathersTheSamePlayersAndBothGamesStayInSync)
{
    network_game game;
    ASSERT_TRUE(game.start_players(2, 150, {"--net-games=2"}));
    game.expect_clean_exits(120000);
    expect_in_sync(game, 10);
    for (auto& driver : game.drivers) {
        const auto gathered = driver->lines_starting("gathered ");
        ASSERT_EQ(gathered.size(), 2u) << driver->text();
        int      players[2] = {}, counter[2] = {};
        unsigned flags[2] = {};
        for (int i = 0; i < 2; i++)
            ASSERT_EQ(std::sscanf(gathered[i].c_str(), "gathered %d players, counter %d, flags 0x%x",
                                  &players[i], &counter[i], &flags[i]),
                      3)
                << gathered[i];
        EXPECT_EQ(players[1], 2);
        // The next game of the series: its counter one higher, flag 0x40.
        EXPECT_EQ(counter[1], static_cast<int16_t>(counter[0] + 1));
        EXPECT_EQ(flags[0] & 0x40u, 0u);
        EXPECT_EQ(flags[1] & 0x40u, 0x40u);
        EXPECT_EQ(driver->lines_starting("post-game dialog connected").size(), 2u) << driver->text();
    }
}

}  // namespace
