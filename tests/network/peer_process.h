// A child process of vosk2-netpeer with pipes to its input and output, for
// the tests that run peers of a session as programs of their own.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace peer_test {

// A peer program running as a child, with pipes to its input and output.
class child_peer
{
  public:
    explicit child_peer(const std::vector<std::string>& arguments)
    {
        int to_child[2], from_child[2];
        EXPECT_EQ(pipe(to_child), 0);
        EXPECT_EQ(pipe(from_child), 0);
        pid = fork();
        if (pid == 0) {
            dup2(to_child[0], STDIN_FILENO);
            dup2(from_child[1], STDOUT_FILENO);
            close(to_child[1]);
            close(from_child[0]);
            std::vector<char*> argv;
            const std::string  program = VOSK2_BINARY_DIR "/tools/vosk2-netpeer";
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        input = to_child[1];
        output = from_child[0];
    }

    ~child_peer()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(input);
        close(output);
    }

    void say(const std::string& line)
    {
        const std::string text = line + "\n";
        EXPECT_EQ(write(input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // The next whole line the child printed, or "" when none is there yet.
    std::string take_line()
    {
        char    byte;
        pollfd  waiting = {output, POLLIN, 0};
        while (poll(&waiting, 1, 0) == 1 && read(output, &byte, 1) == 1) {
            if (byte == '\n') {
                std::string line;
                line.swap(pending);
                lines.push_back(line);
                return line;
            }
            pending += byte;
        }
        return "";
    }

    // Reads the whole lines printed so far into lines (an empty line ends
    // a pass early; the next pass goes on).
    void read_lines()
    {
        while (!take_line().empty())
            continue;
    }

    bool printed(const std::string& line) const
    {
        for (const std::string& each : lines)
            if (each == line)
                return true;
        return false;
    }

    // Ends the child at once, as a crash would.
    void kill_now()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    // Leaves the session and waits for the child's exit status.
    int quit()
    {
        say("quit");
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<std::string> lines;

  private:
    pid_t       pid = -1;
    int         input = -1;
    int         output = -1;
    std::string pending;
};

} // namespace peer_test
