// The unit-command dispatcher and the sync check: which commands reach their
// handler, and when a seed checkpoint from another machine marks the game out
// of sync.
#include "units/monster_commands.h"

#include "base/stand_ins.h"
#include "game/command_queues.h"
#include "game/players.h"
#include "support/game_modules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> handled;

void watch_handlers(const char*, const char* function)
{
    if (std::strncmp(function, "handle_", 7) == 0)
        handled.emplace_back(function);
}

// A game of three players in the given end state, with empty queues.
void start_game(int16_t end_state)
{
    start_game_modules();
    game_setup setup = {};
    setup.parameters.game_mode = game_mode_network;
    setup.player_count = 3;
    setup.local_player = -1;
    ASSERT_TRUE(initialize_game_data(&setup));
    current_game_data->end_state = end_state;
    build_players_and_teams(setup.player_count, setup.players, setup.local_player);
    reset_command_queues();
}

// Queues a command with an empty payload.
void queue_command(uint8_t type, uint8_t player, int32_t time)
{
    command_buffer buffer;
    buffer.header = {sizeof(command_header), type, player, time};
    ASSERT_TRUE(enqueue_incoming_command(&buffer));
}

TEST(MonsterCommands, TheDispatcherDropsUnknownPlayersAndTypes)
{
    const struct
    {
        const char* name;
        uint8_t     type;
        uint8_t     player;
        int16_t     end_state;
        const char* handler; // null: dropped
    } cases[] = {
        {"no player (255) passes", monster_command_alliance, 255, end_state_timed,
         "handle_alliance_command"},
        {"the last player passes", monster_command_alliance, 2, end_state_timed,
         "handle_alliance_command"},
        {"a player equal to the count is dropped", monster_command_alliance, 3, end_state_timed,
         nullptr},
        {"a negative player is dropped", monster_command_alliance, 128, end_state_timed, nullptr},
        {"type 17 is dropped", 17, 0, end_state_timed, nullptr},
        {"the empty command does nothing", monster_command_empty, 0, end_state_timed, nullptr},
        {"a movement while planning is dropped", monster_command_movement, 0, end_state_planning,
         nullptr},
        {"a movement after planning runs", monster_command_movement, 0, end_state_timed,
         "handle_movement_command"},
        {"an attack while planning is dropped", monster_command_attack, 0, end_state_planning,
         nullptr},
        {"a rotation while planning is dropped", monster_command_rotation, 0, end_state_planning,
         nullptr},
        {"a rename while planning runs", monster_command_rename, 0, end_state_planning,
         "handle_rename_command"},
        {"unit trading while planning runs", monster_command_unit_trading, 0, end_state_planning,
         "handle_unit_trading_command"},
    };
    set_stand_in_observer_for_testing(watch_handlers);
    for (const auto& c : cases) {
        start_game(c.end_state);
        handled.clear();
        queue_command(c.type, c.player, 10);
        execute_monster_commands(10);
        EXPECT_EQ(handled, c.handler ? std::vector<std::string>{c.handler}
                                     : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(dequeue_incoming_command(10), nullptr) << c.name;
    }
    set_stand_in_observer_for_testing(nullptr);
}

TEST(MonsterCommands, ACommandDueEarlierMarksTheGameOutOfSyncAndStillRuns)
{
    start_game(end_state_timed);
    handled.clear();
    set_stand_in_observer_for_testing(watch_handlers);
    queue_command(monster_command_chat_message, 1, 4);
    queue_command(monster_command_detach, 1, 6);
    queue_command(monster_command_alliance, 1, 7);
    execute_monster_commands(6);
    set_stand_in_observer_for_testing(nullptr);
    EXPECT_EQ(handled,
              (std::vector<std::string>{"handle_chat_message_command", "handle_detach_command"}));
    EXPECT_TRUE(current_game_data->runtime_flags & runtime_flag_out_of_sync);
}

TEST(MonsterCommands, ASyncCheckHoldsTheCheckpointBigEndian)
{
    start_game(end_state_timed);
    current_game_data->sync_seed = 0x11223344;
    current_game_data->sync_tick = 0x200;
    command_buffer        buffer;
    const command_header* command = build_sync_check_command(&buffer);
    EXPECT_EQ(command->size, 20);
    EXPECT_EQ(command->type, monster_command_sync_check);
    EXPECT_EQ(command->player, command_player_none);
    const uint8_t payload[] = {
        0x00, 0x00,             // zero
        0x00, 0x00,             // reserved
        0x11, 0x22, 0x33, 0x44, // seed
        0x00, 0x00, 0x02, 0x00, // tick
    };
    EXPECT_EQ(std::memcmp(buffer.bytes + sizeof(command_header), payload, sizeof payload), 0);
    EXPECT_EQ(byte_swap_program_size(sync_check_data_definition.codes), 12);

    issue_sync_check_command();
    const command_header* queued = dequeue_outgoing_command();
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(std::memcmp(queued, &buffer, 20), 0);
}

TEST(MonsterCommands, OnlyAnotherSeedAtTheSameCheckpointMarksTheGameOutOfSync)
{
    const struct
    {
        const char* name;
        uint32_t    seed;
        int32_t     tick;
        bool        out_of_sync;
    } cases[] = {
        {"the same seed and tick", 0xABCD, 512, false},
        {"another seed at the same tick", 0xABCE, 512, true},
        {"another seed at another tick", 0xABCE, 1024, false},
    };
    for (const auto& c : cases) {
        start_game(end_state_timed);
        current_game_data->sync_seed = c.seed;
        current_game_data->sync_tick = c.tick;
        command_buffer buffer;
        build_sync_check_command(&buffer);
        buffer.header.time = 700;
        current_game_data->sync_seed = 0xABCD;
        current_game_data->sync_tick = 512;
        ASSERT_TRUE(enqueue_incoming_command(&buffer));
        execute_monster_commands(700);
        EXPECT_EQ((current_game_data->runtime_flags & runtime_flag_out_of_sync) != 0,
                  c.out_of_sync)
            << c.name;
    }
}

} // namespace
