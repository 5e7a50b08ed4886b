// Setting up a single-player game on a given map.
#include "game/main_menu.h"

#include "interface/game_preferences.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string describe_player(const player_information& player)
{
    char text[120];
    std::snprintf(text, sizeof text, "%s team %d computer %d captain %d colours %04x %04x %04x",
                  player.appearance.name, player.team, player.computer_controlled,
                  player.captain_identifier, player.appearance.primary_color.red,
                  player.appearance.primary_color.green, player.appearance.secondary_color.blue);
    return text;
}

TEST(SinglePlayerGame, AGivenMapGetsTheCampaignSetupWithThreeSides)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        get_game_preferences()->difficulty = 4;
        game_setup setup = {};
        setup.parameters.game_flags = game_flag_level_restarts;
        bool       chosen = setup_single_player_game(&setup, 'demo');
        const new_game_parameters& parameters = setup.parameters;
        char text[200];
        std::snprintf(text, sizeof text,
                      "%s mode %d type %d map %s flags %#x limit %d difficulty %d plug-ins %d "
                      "local %d players %d\n",
                      chosen ? "chosen" : "cancelled", parameters.game_mode, parameters.game_type,
                      tag_to_string(parameters.map), parameters.game_flags,
                      parameters.time_limit, parameters.difficulty,
                      parameters.required_plugin_count, setup.local_player, setup.player_count);
        std::string description = text;
        for (int16_t i = 0; i < setup.player_count; i++)
            description += describe_player(setup.players[i]) + "\n";
        game_setup unchosen = {};
        description += setup_single_player_game(&unchosen, NONE_TAG) ? "chosen" : "cancelled";
        return description;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result,
              "chosen mode 2 type 13 map demo flags 0x460fc limit 0 difficulty 4 plug-ins 0 "
              "local 0 players 3\n"
              "Light team 0 computer 0 captain -1 colours ffff ffff ffff\n"
              "Dark team 1 computer 1 captain -1 colours 4000 4000 4000\n"
              "Neutral team 2 computer 1 captain -1 colours 4000 0000 0000\n"
              "cancelled");
}

} // namespace
