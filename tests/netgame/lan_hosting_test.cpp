// A game hosted from the TCP/IP join-or-gather dialog on port 3453 and found
// by another process on the local network: the host gathers, the second
// program's join list shows the game (its requests go to the loopback
// broadcast address) and a double click on the row joins it. Both are started
// copies of the program with their own homes; the second runs in a process
// forked before the first starts, so neither forks from a threaded process.
#include "lan_game_sides.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace lan_hosting_test_file {
namespace {

using lan_game_sides::host_body;
using lan_game_sides::joiner_body;

std::string read_text(const std::string& path)
{
    std::ifstream     file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(LanHosting, ASecondProgramFindsTheHostedGameInItsListAndJoinsByDoubleClick)
{
    temporary_folder host_home, joiner_home, results;
    const std::string joiner_result = results.join("joiner.txt");
    const pid_t       joiner = fork();
    if (joiner == 0) {
        const started_program_result result =
            run_in_started_program({"-s", "-c"}, joiner_home.path(), joiner_body, {}, 120000);
        std::ofstream(joiner_result) << "exit " << result.exit_status << "\n"
                                     << result.body_result << "--\n"
                                     << result.standard_error;
        _exit(0);
    }
    ASSERT_GT(joiner, 0);
    const started_program_result host =
        run_in_started_program({"-s", "-c"}, host_home.path(), host_body, {}, 120000);
    int status = 0;
    waitpid(joiner, &status, 0);
    EXPECT_EQ(host.exit_status, 0) << host.standard_error;
    EXPECT_EQ(host.body_result, "hosting as server 1\nplayers 2 second Guest\n")
        << host.standard_error;
    const std::string joined = read_text(joiner_result);
    EXPECT_EQ(joined.substr(0, joined.find("--\n")),
              "exit 0\nrows 1 first \"Fjord game\"\njoined as server 0\nplayers 2\n")
        << joined;
}

} // namespace
} // namespace lan_hosting_test_file
