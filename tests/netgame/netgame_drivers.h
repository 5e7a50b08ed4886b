// The driver processes of a network game test on 127.0.0.1: each with its
// own home, its output read as it comes; every wait bounded, every child
// killed when a test ends.
#pragma once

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

// Starts vosk2-sim as child processes, captures what they print and compares it between machines.
// A driver_process forks the program in its constructor; a reader thread then collects standard
// output under a lock, while the test thread waits for lines or for the exit. network_game keeps
// several drivers with their homes, the first one started serving as the reference for the others.
// A test starts the players, waits for their exits, then compares the "digest " lines, since only
// after an exit is the captured text complete. A finished game's film can be replayed in the same
// home and its digests read the same way.
extern char** environ;

namespace netgame_drivers {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The lines of text that start with prefix.
inline std::vector<std::string> lines_with_prefix(const std::string& text,
                                                  const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream       lines(text);
    // rfind with position 0 tests only the start of the line, so a prefix further along does not
    // count. A last line without a newline is still taken.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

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
        // The inherited HOME and VOSK2_DATA are left out because the new values are appended at
        // the end, and a lookup that takes the first match would find the old ones.
        for (char** entry = environ; *entry; entry++)
            if (std::strncmp(*entry, "HOME=", 5) != 0 && std::strncmp(*entry, "VOSK2_DATA=", 11) != 0)
                environment.emplace_back(*entry);
        environment.push_back("HOME=" + home.path());
        environment.push_back("VOSK2_DATA=" + get_demo_installation());
        // Both lists are built before the fork: other reader threads may be running, so the child
        // should make only plain system calls before execve. They point into arguments and
        // environment, which must not change from here on.
        std::vector<char*> argv = pointers(arguments);
        std::vector<char*> envp = pointers(environment);
        const std::string  program = VOSK2_BINARY_DIR "/tools/vosk2-sim";
        int                output[2];
        // With O_CLOEXEC a driver started later does not inherit this pipe; a stray write end
        // there would keep the reader from seeing the end of output. The copies dup2 makes on 1
        // and 2 lose the flag and survive execve.
        if (pipe2(output, O_CLOEXEC) != 0)
            return;
        const int error = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid = fork();
        if (pid == 0) {
            const int input = open("/dev/null", O_RDONLY);
            if (input < 0 || dup2(input, 0) < 0 || dup2(output[1], 1) < 0 || dup2(error, 2) < 0)
                _exit(126);
            // On success execve does not return. Status 126 means the streams could not be set up,
            // 127 that the program could not be run; _exit skips the test process's exit handlers
            // and buffered output.
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        // The parent's write end has to go, or read_output would never reach the end of the pipe
        // and joining the reader would hang.
        close(output[1]);
        close(error);
        // Started in the constructor's body, when lock, changed and output, declared after reader,
        // already exist.
        reader = std::thread([this, descriptor = output[0]] { read_output(descriptor); });
    }

    ~driver_process()
    {
        if (pid > 0 && !exited)
            kill(pid, SIGKILL);
        wait_for_exit(10000);
        // The thread uses this object's members, so it must have ended before they are destroyed.
        if (reader.joinable())
            reader.join();
    }

    // True once a line starting with prefix was printed (waits at most timeout).
    bool wait_for_line(const std::string& prefix, int timeout_milliseconds)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, milliseconds(timeout_milliseconds), [&] {
            // The added newline lets the very first line match too. The whole output so far is
            // searched, so a line printed before the call counts, and a match can come before the
            // rest of its line has arrived.
            return ("\n" + output).find("\n" + prefix) != std::string::npos;
        });
    }

    // The exit status, or -1 when it had to be killed at the deadline.
    int wait_for_exit(int timeout_milliseconds)
    {
        const auto deadline = steady_clock::now() + milliseconds(timeout_milliseconds);
        // Polls every 5 ms without blocking. Once the child is reaped, exited stays true and later
        // calls return the stored status; if no child was started, pid is -1 and the result is -1
        // at once.
        while (pid > 0 && !exited) {
            int         status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                exited = true;
                // A child ended by a signal also gives -1, not just one killed at the deadline
                // below.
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
        // Joining here means text() holds everything the child wrote once this function returns.
        if (reader.joinable())
            reader.join();
        return exit_status;
    }

    void signal(int number) { kill(pid, number); }

    pid_t process_id() const { return pid; }

    // Ended with SIGTERM (killed after ten seconds); its standard error when
    // the sanitizers reported there, else empty.
    std::string stop_and_take_sanitizer_reports()
    {
        signal(SIGTERM);
        wait_for_exit(10000);
        const std::string text = errors();
        return text.find("AddressSanitizer") != std::string::npos ||
                       text.find("runtime error") != std::string::npos
                   ? text
                   : std::string();
    }

    std::string text()
    {
        // The reader may be appending at this moment, so a copy is returned instead of a
        // reference.
        std::lock_guard<std::mutex> guard(lock);
        return output;
    }

    std::vector<std::string> lines_starting(const std::string& prefix)
    {
        return lines_with_prefix(text(), prefix);
    }

    std::string errors() const
    {
        std::ifstream     file(error_path);
        std::stringstream contents;
        contents << file.rdbuf();
        return contents.str();
    }

  private:
    // Makes the null-terminated array execve expects. The pointers are into the strings
    // themselves, so texts must outlive the list and stay unmodified.
    static std::vector<char*> pointers(std::vector<std::string>& texts)
    {
        std::vector<char*> list;
        for (std::string& text : texts)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    }

    // Runs on the reader thread and owns descriptor. The lock is taken only to append, not during
    // the blocking read, so waiting tests can look at the output between chunks.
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

// Each player's orders: a move with waypoints, an attack, a rotation, a
// chat line to everybody.
inline const std::vector<std::string> scripted_orders = {
    "--move=10:0:0:0:1200,1400:1800,1600", "--attack=40:0", "--rotate=70:0:16384:1500,1500",
    "--chat=55:0:Hold the bridge", "--digest-every=50"};

inline std::vector<std::string> with_orders(std::vector<std::string> arguments)
{
    arguments.insert(arguments.end(), scripted_orders.begin(), scripted_orders.end());
    return arguments;
}

struct network_game
{
    // Declared before drivers, so the drivers are destroyed first and their processes are gone
    // before the homes are.
    std::vector<std::unique_ptr<temporary_folder>> homes;
    std::vector<std::unique_ptr<driver_process>>   drivers;

    // The unique_ptr keeps each driver at a fixed address, so the returned reference stays valid
    // when more drivers are added, and so does the pointer its reader thread holds.
    driver_process& start(std::vector<std::string> arguments)
    {
        homes.push_back(std::make_unique<temporary_folder>());
        drivers.push_back(std::make_unique<driver_process>(*homes.back(), std::move(arguments)));
        return *drivers.back();
    }

    // A host waiting for players in all, with the scripted orders.
    bool start_host(int players, int time_limit, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> host = with_orders(
            {"--net-host=" + std::to_string(players), "--net-name=Host", "--clock-rate=4",
             "--time-limit=" + std::to_string(time_limit)});
        host.insert(host.end(), extra.begin(), extra.end());
        return start(host).wait_for_line("hosting", 20000);
    }

    driver_process& start_client(int client, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> arguments =
            with_orders({"--net-join=127.0.0.1", "--net-name=Client" + std::to_string(client)});
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return start(arguments);
    }

    // A host for players in all and the clients after it.
    bool start_players(int players, int time_limit, const std::vector<std::string>& extra = {},
                       int altered_client = -1, const std::string& alteration = "")
    {
        // Clients start only after the host has printed "hosting"; extra goes to the host alone.
        if (!start_host(players, time_limit, extra))
            return false;
        // The host counts as a player: with players = 3, clients 1 and 2 are started. The default
        // altered_client of -1 matches none of them.
        for (int client = 1; client < players; client++) {
            if (client == altered_client)
                start_client(client, {alteration});
            else
                start_client(client);
        }
        return true;
    }

    void expect_clean_exits(int timeout_milliseconds)
    {
        // The timeout applies to each driver in turn, so three drivers with 60000 ms may take up
        // to 180 seconds. A driver killed at its deadline returns -1 and fails the check, and the
        // loop still goes on to the rest.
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

// The film of one machine replayed in its home: what the replay printed.
inline std::string replay_film(const temporary_folder& home,
                               const std::vector<std::string>& extra = {})
{
    // The replay runs in the home of the recorded game and truncates its stderr.txt, so that
    // game's errors must be read before this call.
    std::vector<std::string> arguments = {"--replay", "--digest-every=50"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    driver_process replay(home, arguments);
    EXPECT_EQ(replay.wait_for_exit(60000), 0) << replay.text() << replay.errors();
    return replay.text();
}

inline std::vector<std::string> replay_digests(const temporary_folder& home)
{
    return lines_with_prefix(replay_film(home), "digest ");
}

inline void expect_in_sync(network_game& game, size_t minimum_digests)
{
    // Needs at least one driver. The minimum matters because empty digest lists would compare
    // equal; the lists must then agree in number, order and content. Call it after the drivers
    // have exited, or a list may still be growing.
    const auto reference = game.drivers[0]->lines_starting("digest ");
    EXPECT_GE(reference.size(), minimum_digests) << game.drivers[0]->text();
    for (size_t i = 0; i < game.drivers.size(); i++) {
        EXPECT_EQ(game.drivers[i]->lines_starting("digest "), reference) << "driver " << i;
        EXPECT_EQ(game.drivers[i]->text().find("out of sync"), std::string::npos)
            << game.drivers[i]->text();
    }
}

} // namespace netgame_drivers
