// Runs a program as a child process for program-level tests: its own argument
// list, environment and working directory, standard input from /dev/null,
// standard output and error collected, and a bounded wait (a child still
// running at the deadline is killed).
#pragma once

#include <string>
#include <vector>

struct child_process_options
{
    std::string              program;   // path of the executable
    std::vector<std::string> arguments; // argv, argv[0] included; empty: just program
    std::vector<std::string>
                environment;       // changes to a copy of ours: "NAME=value" sets, "NAME" removes
    std::string working_directory; // empty: ours
    int         timeout_milliseconds = 20000;
};

struct child_process_result
{
    bool        started = false;
    bool        timed_out = false;
    int         exit_status = -1; // when the child exited
    int         signal = 0;       // when a signal ended it
    std::string standard_output;
    std::string standard_error;
};

child_process_result run_child_process(const child_process_options& options);

// The vosk2 executable of this build.
std::string get_vosk2_executable();

// The processor time the process has used, in clock ticks; -1 when it
// cannot be read.
long used_processor_ticks(int process_id);

// Waits until the process uses less than a quarter of a core over a quarter
// of a second, as a program does once it waits for input; false when that
// did not happen within timeout_milliseconds.
bool wait_until_process_idles(int process_id, int timeout_milliseconds);
