// Network games between real processes of the headless driver on 127.0.0.1,
// port 3453: a host and one to three clients play the same scripted game in
// lockstep and print the same digests; the host alone issues sync checks; a
// client whose seed is altered goes out of sync; a killed client is removed
// at the same tick everywhere; a killed host ends every client's game; a
// stopped client catches up; a joiner during play is refused, one during the
// gather holds the start until he is ready. Every wait is bounded and every
// child is killed when a test fails.
#include "netgame_drivers.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace netgame_drivers;

// The game times and players of the sync checks among a run's lines.
std::vector<std::pair<int, int>> sync_checks_in(const std::string& text)
{
    std::vector<std::pair<int, int>> checks;
    for (const std::string& line : lines_with_prefix(text, "command ")) {
        int time = 0, player = 0, type = 0;
        if (std::sscanf(line.c_str(), "command %d %d %d", &time, &player, &type) == 3 &&
            type == 1)
            checks.emplace_back(time, player);
    }
    return checks;
}

TEST(NetworkGame, TwoProcessesPlayTheSameGameAndTheirFilmsReplayToIt)
{
    network_game game;
    ASSERT_TRUE(game.start_players(2, 360, {"--commands"}));
    game.expect_clean_exits(60000);
    expect_in_sync(game, 7);
    for (auto& driver : game.drivers)
        EXPECT_NE(driver->text().find("gathered 2 players"), std::string::npos) << driver->text();
    int host_player = -1;
    ASSERT_EQ(std::sscanf(game.drivers[0]->lines_starting("local player ").at(0).c_str(),
                          "local player %d", &host_player),
              1);
    // The digests up to the time limit: the film's rankings at the very tick
    // the time runs out are taken a few ticks apart from the game's.
    auto digests = game.drivers[0]->lines_starting("digest ");
    digests.resize(7);
    for (auto& home : game.homes) {
        const std::string film = replay_film(*home, {"--commands"});
        auto              replayed = lines_with_prefix(film, "digest ");
        ASSERT_GE(replayed.size(), 7u);
        replayed.resize(7);
        EXPECT_EQ(replayed, digests);
        // Every film holds the host's sync checks alone, one per 170 ticks
        // (and the few ticks of the command lead).
        const auto checks = sync_checks_in(film);
        ASSERT_GE(checks.size(), 2u) << film;
        int previous = 0;
        for (const auto& [time, player] : checks) {
            EXPECT_EQ(player, host_player) << film;
            EXPECT_NEAR(time - previous, 170, 4) << film;
            previous = time;
        }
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
        // The clients see the host's connection close at once; the margin
        // over the second is for a machine running many sanitized tests.
        EXPECT_LT(steady_clock::now() - killed, milliseconds(3000));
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

TEST(NetworkGame, AJoinerDuringTheGatherHoldsTheStartUntilHeIsReady)
{
    network_game game;
    ASSERT_TRUE(game.start_host(3, 200));
    driver_process& early = game.start_client(1);
    ASSERT_TRUE(early.wait_for_line("ready", 30000)) << early.text();
    driver_process& late = game.start_client(2, {"--ready-after=1500"});
    ASSERT_TRUE(late.wait_for_line("joined", 30000)) << late.text();
    // Everybody else is ready and the player limit is reached: only the
    // late joiner holds the start.
    std::this_thread::sleep_for(milliseconds(700));
    EXPECT_EQ(late.text().find("\nready"), std::string::npos);
    EXPECT_EQ(game.drivers[0]->text().find("gathered"), std::string::npos)
        << game.drivers[0]->text();
    ASSERT_TRUE(late.wait_for_line("ready", 30000));
    game.expect_clean_exits(60000);
    expect_in_sync(game, 4);
    for (auto& driver : game.drivers)
        EXPECT_NE(driver->text().find("gathered 3 players"), std::string::npos) << driver->text();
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
    // Every machine's film is of the second game and replays to its digests
    // (before the tick the time runs out, as in the one-game test).
    const std::string host_text = game.drivers[0]->text();
    const auto second_game = lines_with_prefix(
        host_text.substr(host_text.find("\ngathered ", host_text.find("\ngathered ") + 1)),
        "digest ");
    ASSERT_GE(second_game.size(), 3u) << host_text;
    const std::vector<std::string> digests(second_game.begin(), second_game.begin() + 2);
    for (auto& home : game.homes) {
        auto replayed = replay_digests(*home);
        ASSERT_GE(replayed.size(), 3u);
        replayed.resize(2);
        EXPECT_EQ(replayed, digests);
    }
}

}  // namespace
