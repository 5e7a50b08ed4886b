/*
 * Runs a program to completion and gathers what it wrote, how it ended and whether it outlasted
 * its time limit, and measures how busy a running process is. A run prepares the argument and
 * environment lists, forks, reads both pipes in the parent until they close or time runs out, then
 * reaps the child. The two processor time functions stand apart from this: they sample /proc by
 * process id and work on a process started elsewhere.
 */
#include "support/child_process.h"

#include "support/temporary_folder.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::string get_vosk2_executable()
{
    return VOSK2_BINARY_DIR "/src/vosk2";
}

// Each change first drops the entries of that name, then appends its own text if it holds '='.
// Comparing with "name=" keeps longer names apart: "HOME=/tmp" removes entries that begin with
// "HOME=", but not "HOMEPAGE=x". A later change to the same name wins.
static std::vector<std::string> build_environment(const std::vector<std::string>& changes)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; entry++)
        environment.emplace_back(*entry);
    for (const std::string& change : changes) {
        std::string name = change.substr(0, change.find('='));
        std::erase_if(environment, [&](const std::string& entry) {
            return entry.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (change.find('=') != std::string::npos)
            environment.push_back(change);
    }
    return environment;
}

// The pointers lead into the strings of texts, so that vector must stay alive and unchanged until
// execve. The closing null is how execve finds the end of the list.
static std::vector<char*> build_pointer_list(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Only async-signal-safe calls between fork and exec: the parent may run
// other threads.
[[noreturn]] static void run_in_child(const child_process_options& options, char** arguments,
                                      char** environment, int output, int error)
{
    // dup2 leaves the copies at 0, 1 and 2 open across execve, while the pipe descriptors
    // themselves close there. Status 126 means that this preparation failed, 127 that execve did.
    int input = open("/dev/null", O_RDONLY);
    if (input < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(error, 2) < 0)
        _exit(126);
    // This comes before execve, so a relative program path is looked up from the new working
    // directory.
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
        _exit(126);
    execve(options.program.c_str(), arguments, environment);
    _exit(127);
}

// Drains both pipes until they close or the deadline passes.
static bool collect_output(int output, int error, child_process_result* result,
                           int timeout_milliseconds)
{
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_milliseconds);
    pollfd       descriptors[2] = {{output, POLLIN, 0}, {error, POLLIN, 0}};
    std::string* targets[2] = {&result->standard_output, &result->standard_error};
    int          open_count = 2;
    while (open_count > 0) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0)
            return false;
        // poll skips entries whose descriptor is negative, so a finished stream no longer wakes
        // the loop while the other is still read. An interrupted poll goes round again with the
        // time left worked out anew.
        int ready = poll(descriptors, 2, static_cast<int>(remaining.count()));
        if (ready < 0 && errno != EINTR)
            return false;
        for (int i = 0; i < 2 && ready > 0; i++) {
            if (descriptors[i].fd < 0 || descriptors[i].revents == 0)
                continue;
            char    buffer[4096];
            ssize_t count = read(descriptors[i].fd, buffer, sizeof buffer);
            // End of file and read errors other than an interruption both retire the stream.
            if (count > 0)
                targets[i]->append(buffer, static_cast<size_t>(count));
            else if (count == 0 || errno != EINTR) {
                descriptors[i].fd = -1;
                open_count--;
            }
        }
    }
    return true;
}

child_process_result run_child_process(const child_process_options& options)
{
    child_process_result     result;
    std::vector<std::string> argument_texts = options.arguments;
    if (argument_texts.empty())
        argument_texts.push_back(options.program);
    // All lists are built before the fork, because allocating memory in the child would not be
    // async-signal-safe.
    std::vector<std::string> environment_texts = build_environment(options.environment);
    std::vector<char*>       arguments = build_pointer_list(argument_texts);
    std::vector<char*>       environment = build_pointer_list(environment_texts);

    int output[2];
    int error[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return result;
    if (pipe2(error, O_CLOEXEC) != 0) {
        close(output[0]);
        close(output[1]);
        return result;
    }
    pid_t child = fork();
    if (child == 0)
        run_in_child(options, arguments.data(), environment.data(), output[1], error[1]);
    // The parent must give up its write ends, or the pipes would never report end of file.
    close(output[1]);
    close(error[1]);
    if (child > 0) {
        result.started = true;
        result.timed_out =
            !collect_output(output[0], error[0], &result, options.timeout_milliseconds);
        // The kill comes before waitpid, which would otherwise block for as long as the child
        // keeps running.
        if (result.timed_out)
            kill(child, SIGKILL);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR)
            continue;
        if (WIFEXITED(status))
            result.exit_status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.signal = WTERMSIG(status);
    }
    close(output[0]);
    close(error[0]);
    return result;
}

long used_processor_ticks(int process_id)
{
    std::string status = read_file("/proc/" + std::to_string(process_id) + "/stat");
    // The name stands in parentheses and may itself hold spaces or ')', so the last ')' marks its
    // end. From "7 (a) b) S 1", reading resumes at "S", which is field 3.
    size_t      name_end = status.rfind(')');
    if (name_end == std::string::npos)
        return -1;
    // After the name: state, then fields 4 to 13; user and system time are
    // fields 14 and 15.
    std::istringstream fields(status.substr(name_end + 2));
    std::string        skipped;
    for (int field = 3; field <= 13; field++)
        fields >> skipped;
    long user = -1, system = -1;
    fields >> user >> system;
    return user < 0 || system < 0 ? -1 : user + system;
}

bool wait_until_process_idles(int process_id, int timeout_milliseconds)
{
    const auto window = std::chrono::milliseconds(250);
    // With 100 ticks a second the window is 25 ticks, and 25 / 4 gives 6, so a process that used
    // at most 5 counts as idle.
    const long window_ticks = sysconf(_SC_CLK_TCK) * window.count() / 1000;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const long before = used_processor_ticks(process_id);
        std::this_thread::sleep_for(window);
        const long after = used_processor_ticks(process_id);
        if (before < 0 || after < 0)
            return false;
        if (after - before < window_ticks / 4)
            return true;
    }
    return false;
}
