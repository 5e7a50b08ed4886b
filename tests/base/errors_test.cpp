/*
 * Checks what the error module logs, what it keeps pending and how it ends the program. Each
 * scenario runs in a forked child whose standard error goes through a pipe, because fatal errors
 * exit the process and the module's state is global to it. The child starts the module, reports
 * errors and signals a failed check through its exit status; the parent then compares that status
 * and the log text, leaving out the time-stamped first line.
 */
#include "base/errors.h"
#include "base/machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct child_result
{
    int         exit_status; // -1 when the child did not exit normally
    std::string error_output;
};

// Runs body in a forked child with standard error captured, so that fatal
// paths can be checked byte for byte without ending the test program.
template <typename Body> child_result run_in_child(Body body)
{
    int pipe_ends[2];
    EXPECT_EQ(pipe(pipe_ends), 0);
    // Text still buffered at the fork would exist in both processes and could be written twice.
    fflush(stderr);
    pid_t child = fork();
    if (child == 0)
    {
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[0]);
        body();
        fflush(stderr);
        // _exit skips exit handlers and the test framework's own shutdown, which belong to the
        // parent. It doesn't flush streams either, hence the fflush before it. A body that ends
        // through exit, as fatal errors do, still runs its handlers.
        _exit(0);
    }
    // The parent's copy of the write end has to be closed before reading; otherwise the pipe never
    // reports its end and the loop below waits forever.
    close(pipe_ends[1]);
    child_result result{-1, ""};
    char buffer[512];
    // The pipe is drained before waitpid, since a child that filled it would block in write while
    // the parent waited for it to exit.
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        result.error_output.append(buffer, static_cast<size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    return result;
}

// The opening line carries a time stamp; the rest of the log is compared exactly.
std::string without_opening_line(const std::string& log)
{
    // A log with no newline is returned whole, so a broken opening line shows up in the
    // comparison.
    size_t end = log.find('\n');
    return end == std::string::npos ? log : log.substr(end + 1);
}

// Called only inside forked children, so the state it sets up never reaches the test program or
// another test.
void start_errors()
{
    read_system_version();
    initialize_errors("Vosk II");
}

TEST(Errors, OpeningLineHasTimeStampAndPlatform)
{
    child_result result = run_in_child([] { start_errors(); });
    ASSERT_EQ(result.exit_status, 0);
    // "MM.DD.YYY hh:mm:ss  Vosk II running under Linux ------------"
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        result.error_output,
        testing::internal::RE("[0-9][0-9]\\.[0-9][0-9]\\.[0-9]+ [0-9][0-9]:[0-9][0-9]:[0-9][0-9]  "
                              "Vosk II running under Linux ------------\n")))
        << result.error_output;
}

TEST(Errors, FirstErrorStaysPendingAndEachIsLogged)
{
    // A gtest failure recorded in the child would be lost with the process, so each check ends it
    // with its own status: 3, 4 or 5 tells which one failed.
    child_result result = run_in_child([] {
        start_errors();
        report_error(error_file_read, "tag_files", 12, "couldn't read '%s'", "mesh");
        report_error(error_data_corrupted, "input/action_queue", 7, "bad snapshot");
        if (get_pending_error_kind() != error_file_read)
            _exit(3);
        // The collected text holds just the messages, one per line, without the kind and location
        // that the log adds.
        if (std::string(get_collected_error_text()) != "couldn't read 'mesh'\nbad snapshot\n")
            _exit(4);
        // The first call reports that an error was pending and clears it, so the second call finds
        // nothing and returns false.
        if (!handle_error() || get_pending_error_kind() != error_none || handle_error())
            _exit(5);
    });
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(without_opening_line(result.error_output),
              "Error: File system Read in tag_files, line #12: couldn't read 'mesh'\n\n"
              "Error: Data Corrupted in input/action_queue, line #7: bad snapshot\n\n");
}

// One run with an optional error already pending, followed by a fatal one.
struct fatal_case
{
    int16_t     pending_before;
    int16_t     fatal_kind;
    const char* expected_log;
};

class FatalErrors : public testing::TestWithParam<fatal_case> {};

TEST_P(FatalErrors, EndTheProgramWithTheKindAsStatus)
{
    fatal_case c = GetParam();
    child_result result = run_in_child([c] {
        start_errors();
        // With neither a location nor a text, this error becomes pending but logs nothing, so the
        // expected log holds the fatal line alone.
        if (c.pending_before != error_none)
            report_error(c.pending_before, nullptr, 0, nullptr);
        report_error(c.fatal_kind, "world", 42, "it went wrong");
        _exit(99); // not reached
    });
    // The status is the fatal kind even when another error was pending first. An exit status keeps
    // only the low 8 bits, so this comparison needs kinds below 256.
    EXPECT_EQ(result.exit_status, c.fatal_kind);
    EXPECT_EQ(without_opening_line(result.error_output), c.expected_log);
}

// An assertion failure is logged as "halt" with its location, while the other kinds start with
// "Error:" and the name of the kind.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FatalErrors,
    testing::Values(fatal_case{error_file_read, error_out_of_memory,
                               "Error: Out of Memory in world, line #42: it went wrong\n\n"},
                    fatal_case{error_none, error_assertion_failure,
                               "halt in world, line #42: it went wrong\n\n"},
                    fatal_case{error_warning, error_out_of_sync,
                               "Error: Out of Sync in world, line #42: it went wrong\n\n"}));

TEST(Errors, NestedHandleErrorIsRefused)
{
    child_result result = run_in_child([] {
        start_errors();
        // An exit handler that reports a fatal error while the program is
        // already ending through handle_error.
        std::atexit([] { report_error(error_assertion_failure, nullptr, 0, nullptr); });
        // This begins the exit that runs the handler above. The handler's report is refused with a
        // line in the log, and the program still ends with the first error's status.
        report_error(error_out_of_memory, nullptr, 0, nullptr);
    });
    EXPECT_EQ(result.exit_status, error_out_of_memory);
    EXPECT_EQ(without_opening_line(result.error_output), "no recursive calls to handle_error()\n");
}

TEST(Errors, HandleErrorWithNothingPendingIsSilent)
{
    child_result result = run_in_child([] {
        start_errors();
        if (handle_error())
            _exit(3);
    });
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(without_opening_line(result.error_output), "");
}

TEST(Errors, LongTextsAreCutAndCollectionStopsBeforeOverflow)
{
    child_result result = run_in_child([] {
        start_errors();
        std::string long_text(400, 'x');
        report_error(error_warning, nullptr, 0, "%s", long_text.c_str());
        // Each entry collects 256 bytes; the fourth would pass 1023.
        for (int i = 0; i < 4; i++)
            report_error(error_warning, nullptr, 0, "%s", long_text.c_str());
        // Each entry is 255 characters and a newline, so three make 768; a fourth would make 1024.
        if (std::string(get_collected_error_text()).size() != 3 * 256)
            _exit(3);
    });
    EXPECT_EQ(result.exit_status, 0);
    std::string expected_line = std::string(255, 'x') + "\n";
    std::string log = without_opening_line(result.error_output);
    // The limit holds for the collected text only: all five reports reach the log, each cut to 255
    // characters and, having no location, followed by a single newline.
    EXPECT_EQ(log.size(), 5 * expected_line.size());
    EXPECT_EQ(log.substr(0, expected_line.size()), expected_line);
}

TEST(Errors, LogMessageAndWarningShapes)
{
    child_result result = run_in_child([] {
        start_errors();
        // A location adds the "vosk, line #3: " prefix, a null one leaves it out, and a null
        // format logs nothing even when a location is given. The ";g" in the warning is printed as
        // it stands, and none of these calls leaves an error pending.
        log_message("vosk", 3, "Quitting %s...", "demo");
        log_message(nullptr, 0, "Quitting replay...");
        log_message("vosk", 3, nullptr);
        print_warning("developer note;g");
        if (get_pending_error_kind() != error_none)
            _exit(3);
    });
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(without_opening_line(result.error_output),
              "vosk, line #3: Quitting demo...\nQuitting replay...\ndeveloper note;g\n");
}

} // namespace
