// A test peer program started as a child process; its standard output is
// its log, read line by line with a time limit.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Owns one child process and the read end of the pipe that carries its standard output. Text moves
// from the pipe into pending_, and whole lines move from there into the caller's string and into
// lines. Copying is deleted because a second owner would signal the same process and close the
// same descriptor again.
class started_peer
{
public:
    // command: the program's path, then its arguments.
    explicit started_peer(std::vector<std::string> command)
    {
        int output[2];
        if (pipe(output) != 0)
            return;
        process = fork();
        if (process == 0)
        {
            dup2(output[1], 1);
            close(output[0]);
            std::vector<char*> argv;
            for (std::string& argument : command)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            // execv returns only when it fails. _exit then ends the child without running the
            // parent's exit handlers or flushing its copied stdio buffers.
            execv(argv[0], argv.data());
            _exit(127);
        }
        // The parent gives up its write end so that read can report end of file once the child's
        // side is closed.
        close(output[1]);
        output_ = output[0];
    }
    ~started_peer()
    {
        // The test for a positive number matters: kill with -1 would signal every process the user
        // may signal. waitpid then reaps the child, so no zombie is left.
        if (process > 0)
        {
            kill(process, SIGTERM);
            waitpid(process, nullptr, 0);
        }
        if (output_ >= 0)
            close(output_);
    }
    started_peer(const started_peer&) = delete;
    started_peer& operator=(const started_peer&) = delete;
    // The next line of the log, without its newline; false after the time.
    bool next_line(std::string* line, int milliseconds)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;)
        {
            // Lines already buffered are served before the clock is looked at, so one read that
            // brought three lines satisfies three calls without polling, even with a limit of 0.
            const size_t end = pending_.find('\n');
            if (end != std::string::npos)
            {
                *line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                lines.push_back(*line);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || output_ < 0)
                return false;
            pollfd entry = {output_, POLLIN, 0};
            if (poll(&entry, 1, int(left.count())) <= 0)
                continue;
            char          piece[4096];
            const ssize_t count = read(output_, piece, sizeof(piece));
            if (count <= 0)
                return false;
            pending_.append(piece, size_t(count));
        }
    }
    // Reads lines until one holds; false after the time.
    bool wait_for(const std::function<bool(const std::string&)>& holds, int milliseconds = 5000)
    {
        // Lines read earlier count too, so a caller may wait for something that an earlier call
        // already passed over.
        for (const std::string& line : lines)
            if (holds(line))
                return true;
        std::string line;
        while (next_line(&line, milliseconds))
            if (holds(line))
                return true;
        return false;
    }
    pid_t                    process = -1;
    std::vector<std::string> lines;

private:
    int         output_ = -1;
    std::string pending_;
};
