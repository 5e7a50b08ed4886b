// A TCP/IP game hosted on port 3453 answers the local network's requests for
// games while its gather dialog runs, not once the game has started, and
// again in the gathering of the next game. The requests are sent as the join
// list sends them, to the game's port over UDP.
#include "lan_game_sides.h"
#include "network/gather_dialogs.h"
#include "network/network_players.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace gather_lan_answers_test_file {
namespace {

// Sends one request for games to the host on 127.0.0.1 and waits a while for
// its answer: the game's name answered, or "none".
std::string ask_for_games(uint16_t port)
{
    const int asking = socket(AF_INET, SOCK_DGRAM, 0);
    if (asking < 0)
        return "no socket";
    uint32_t request[128];
    for (uint32_t& word : request)
        word = 0xFDFCFBFA;
    sockaddr_in host = {};
    host.sin_family = AF_INET;
    host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    host.sin_port = htons(port);
    std::string answer = "none";
    if (sendto(asking, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&host),
               sizeof host) == static_cast<ssize_t>(sizeof request)) {
        pollfd waiting = {asking, POLLIN, 0};
        uint8_t reply[256] = {};
        if (poll(&waiting, 1, 1500) == 1) {
            const ssize_t size = recv(asking, reply, sizeof reply, 0);
            // The answer's tag, big-endian, and the name at 20.
            if (size == 56 && reply[0] == 0xAF && reply[1] == 0xBF && reply[2] == 0xCF &&
                reply[3] == 0xDF)
                answer = std::string(reinterpret_cast<const char*>(reply + 20), strnlen(reinterpret_cast<const char*>(reply + 20), 32));
            else
                answer = "bad answer of " + std::to_string(size) + " bytes";
        }
    } else {
        answer = "not sent";
    }
    close(asking);
    return answer;
}

std::vector<modal_script::step> wait_for_turns(int turns)
{
    return std::vector<modal_script::step>(static_cast<size_t>(turns), [](dialog_record*) {});
}

std::string host_two_gatherings()
{
    network_game_description description = {};
    player_information       player = {};
    if (!lan_game_sides::open_tcp_session("Host", &description, &player))
        return "no session";
    // The join-or-gather dialog: gather, OK.
    modal_script::start(modal_script::then(modal_script::press(18), modal_script::press(1)));
    const bool hosted = connect_network_game(&description, &player, 'Inet', 0);
    modal_script::stop();
    if (!hosted)
        return "not hosting";
    const uint16_t port = network_default_port;
    std::string    seen;
    auto ask = [&seen, port](const char* when) {
        return modal_script::step([&seen, port, when](dialog_record*) {
            seen += std::string(when) + ": " + ask_for_games(port) + "\n";
        });
    };
    game_setup setup = {};
    // First game: asked while gathering, then started (the host alone is ready).
    std::vector<modal_script::step> script = wait_for_turns(3);
    script.push_back(ask("gathering"));
    script = modal_script::then(script, modal_script::press(setup_start_button));
    modal_script::start(script);
    const bool started = gather_network_game(&setup, &description, false);
    modal_script::stop();
    seen += started ? "started\n" : "not started\n";
    seen += "after the start: " + ask_for_games(port) + "\n";
    // The next game's gathering answers again until it is left.
    script = wait_for_turns(3);
    script.push_back(ask("next gathering"));
    script = modal_script::then(script, modal_script::press(gather_leave_button));
    modal_script::start(script);
    gather_network_game(&setup, &description, true);
    modal_script::stop();
    leave_network_game(false, true);
    return seen;
}

} // namespace
} // namespace gather_lan_answers_test_file
using namespace gather_lan_answers_test_file;

TEST(GatherLanAnswers, TheGatheringAnswersRequestsForGamesAndAStartedGameDoesNot)
{
    temporary_folder             home;
    const started_program_result result =
        run_in_started_program({"-s", "-c"}, home.path(), host_two_gatherings, {}, 120000);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "gathering: Fjord game\n"
                                  "started\n"
                                  "after the start: none\n"
                                  "next gathering: Fjord game\n")
        << result.standard_error;
}
