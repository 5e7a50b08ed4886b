// Joining a game of another room from the lobby: the room is entered first
// and the join waits for the own data the service sends after a room change,
// at most 45000 ms by the machine's clock. Here the clock runs fast once the
// new room is entered, so the whole wait passes in a few seconds; the test
// meeting peer withholds the own data or sends it.
#include "online/metaserver_client_dialog.h"

#include "base/machine.h"
#include "interface/controls/list_control.h"
#include "lobby_program_login.h"
#include "meeting_peer_child.h"
#include "network/network_game_description.h"
#include "online/metaserver_lobby.h"
#include "tags/tag_file_opening.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace lobby_own_data_wait_file {
namespace {

using std::chrono::steady_clock;

constexpr int16_t other_room = 5;
constexpr uint32_t fast_step = 50; // test ms per reading once in the other room

std::thread::id       lobby_thread;
std::atomic<uint32_t> fast_base{0};
std::atomic<uint32_t> fast_readings{0};

uint32_t real_milliseconds()
{
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     steady_clock::now().time_since_epoch())
                                     .count());
}

// Real time until the lobby's own thread sees the other room entered; from
// then on every reading there moves the clock on by fast_step.
uint32_t test_clock()
{
    if (std::this_thread::get_id() != lobby_thread ||
        get_metaserver_lobby_context()->current_room != other_room)
        return real_milliseconds();
    if (fast_readings.load() == 0)
        fast_base = real_milliseconds();
    return fast_base.load() + fast_step * fast_readings++;
}

std::vector<std::string> game_in_other_room()
{
    std::vector<std::string> switches = listed_game_switches("Elsewhere", other_room, "10.0.0.9");
    switches.insert(switches.end(), {"--exit-after", "60000"});
    return switches;
}

struct wait_case
{
    bool        withheld;
    std::string expected; // the join and whether the own data came
    bool        full_wait;
};

TEST(LobbyOwnDataWait, TheJoinGoesAheadWithTheOwnDataOrAfter45000MillisecondsWithout)
{
    const wait_case cases[] = {
        {false, "outcome 1 room 5 game Elsewhere own data", false},
        {true, "outcome 1 room 5 game Elsewhere no own data", true},
    };
    for (const wait_case& c : cases) {
        const std::string text = lobby_program_login::run_logged_in(
            [&c] {
                std::vector<std::string> switches = game_in_other_room();
                if (c.withheld)
                    switches.push_back("--withhold-own-data");
                return switches;
            },
            [&](started_meeting_peer&, network_game_description* description,
                player_information*) {
                dialog_record* dialog = open_metaserver_lobby_dialog();
                if (!dialog)
                    return std::string("no lobby");
                const auto deadline = steady_clock::now() + std::chrono::seconds(20);
                while (count_list_items(dialog, lobby_game_list) == 0 &&
                       steady_clock::now() < deadline)
                    run_metaserver_turns(20);
                set_list_selection(dialog, lobby_game_list, 0);
                lobby_thread = std::this_thread::get_id();
                fast_base = 0;
                fast_readings = 0;
                set_machine_tick_count_for_testing(test_clock);
                const auto    started = steady_clock::now();
                int32_t       game_id = 0;
                const int16_t outcome = handle_metaserver_lobby_hit(dialog, lobby_join_button, &game_id);
                const double real_seconds =
                    std::chrono::duration<double>(steady_clock::now() - started).count();
                const uint32_t readings = fast_readings.load();
                set_machine_tick_count_for_testing(nullptr);
                // The body runs in the started program: the figures travel in the text.
                std::string text = "outcome " + std::to_string(outcome) + " room " +
                                   std::to_string(get_metaserver_lobby_context()->current_room) +
                                   " game " + description->game_name +
                                   (own_metaserver_data_arrived() ? " own data" : " no own data");
                close_metaserver_lobby_dialog(dialog);
                return text + "|" + std::to_string(readings > 0 ? (readings - 1) * fast_step : 0) +
                       "|" + std::to_string(real_seconds);
            });
        const size_t bar = text.find('|');
        ASSERT_NE(bar, std::string::npos) << text;
        EXPECT_EQ(text.substr(0, bar), c.expected);
        const size_t second = text.find('|', bar + 1);
        const uint32_t waited = static_cast<uint32_t>(std::stoul(text.substr(bar + 1, second - bar - 1)));
        const double   real_seconds = std::stod(text.substr(second + 1));
        if (c.full_wait) {
            // The whole wait by the test clock, and no longer than one step over.
            EXPECT_GE(waited, 45000u);
            EXPECT_LE(waited, 45000u + 4 * fast_step);
            EXPECT_LT(real_seconds, 40.0);
        } else {
            EXPECT_LT(waited, 45000u);
        }
    }
}

} // namespace
} // namespace lobby_own_data_wait_file
