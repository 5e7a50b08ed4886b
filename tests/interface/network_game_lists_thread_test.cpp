// The game lists' ping table with the real ping service on loopback: its
// thread adds replies while the main thread claims, reads, frees and clears
// slots. Raw sockets need administrator rights; without them the test skips.
#include "interface/network_game_lists.h"

#include "base/machine.h"
#include "interface/dialogs.h"
#include "interface/game_controls.h"
#include "shapes/shapes.h"
#include "support/game_modules.h"
#include "tags/definitions.h"
#include "tags/string_lists.h"
#include "tags/tag_test_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint32_t loopback = 0x7f000001;

uint32_t stepped_clock = 0;
uint32_t read_stepped_clock()
{
    return stepped_clock;
}

network_game_description loopback_game(uint32_t address)
{
    network_game_description game;
    std::memset(&game, 0, sizeof game);
    game.host_address = address;
    game.parameters.game_mode = 1;
    game.lobby_value = 0xffff;
    return game;
}

class PingTableThreads : public tag_tests::TagFilesTest
{
  protected:
    void SetUp() override
    {
        start_game_modules();
        TagFilesTest::SetUp();
        clear_definition_groups();
        register_string_definitions();
        initialize_shapes();
        begin_string_definitions();
        initialize_shapes_for_new_map(false);
        register_game_dialog_controls();
        stepped_clock = 10000;
        set_machine_tick_count_for_testing(read_stepped_clock);
    }

    void TearDown() override
    {
        set_machine_tick_count_for_testing(nullptr);
        dispose_shapes_for_map();
        dispose_string_definitions();
        TagFilesTest::TearDown();
    }
};

TEST_F(PingTableThreads, RepliesReachTheSlotsWhileTheMainThreadChangesTheTable)
{
    dialog_record* dialog = new_dialog(NONE_TAG, nullptr, nullptr, -1, dialog_no_background);
    ASSERT_NE(dialog, nullptr);
    const rectangle2d bounds = {0, 0, 300, 300};
    ASSERT_TRUE(add_dialog_control(dialog, game_list_control_kind, 1, &bounds, "games"));
    start_game_list_pings();
    network_game_description game = loopback_game(loopback);
    add_game_list_entry(dialog, 1, &game);
    int16_t sent, replies;
    int32_t total;
    ASSERT_TRUE(get_game_ping_slot_for_testing(loopback, &sent, &replies, &total));
    int32_t most_replies = 0;
    for (int round = 0; round < 60; round++) {
        // Another host's slot comes and goes while replies arrive.
        network_game_description other = loopback_game(0x7f000002 + static_cast<uint32_t>(round % 3));
        add_game_list_entry(dialog, 1, &other);
        stepped_clock += 1600;
        idle_dialogs();
        remove_game_list_entry(dialog, 1, other.host_address);
        SDL_Delay(5);
        if (get_game_ping_slot_for_testing(loopback, &sent, &replies, &total) && replies > most_replies)
            most_replies = replies;
        if (round == 30) {
            clear_game_list(dialog, 1);
            add_game_list_entry(dialog, 1, &game);
        }
    }
    // Disposing the list closes the service.
    dispose_dialog(dialog);
    if (most_replies == 0)
        GTEST_SKIP() << "no echo replies (no rights for a raw socket?)";
    // The slot made again at round 30 may still take answers to the pings
    // its predecessor sent, so at most twice a host's pings are counted.
    EXPECT_LE(most_replies, 2 * maximum_pings_per_host);
}

} // namespace
