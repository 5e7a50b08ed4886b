// The demo map as the installation holds it: two armies of four swordsmen
// and four archers, teams 0 and 1, each unit of its team's captain, the
// background-game player's units in colours of their own.
#include "game/game_data.h"
#include "game/main_menu.h"
#include "game/players.h"
#include "game/vosk.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "units/unit_definitions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Loads the demo map in a started program, checks the unit in each slot against its team's player
// and colours, and hands one text back to the test. A unit that fails adds "unit N wrong; " in
// front of the counts, so the single comparison with "8 8 teams 2" covers numbers, owners and
// colours together.
TEST(DemoUnits, TheDemoMapPlacesTwoArmiesOfTheirCaptains)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [] {
        game_setup setup = {};
        setup_single_player_game(&setup, 'thkm');
        setup.parameters.game_flags &= ~game_flag_continues_previous;
        // Set before the load, since the map is loaded from this setup; the colour check below
        // expects it to mark team 1.
        setup.players[1].flags |= player_flag_background_game; // "Dark", team 1
        if (!initialize_vosk_for_new_map(&setup))
            return std::string("load failed");
        int         per_team[2] = {0, 0};
        std::string text;
        for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit) {
            const monster_data* monster = get_monster(unit);
            // Besides skipping empty slots, this keeps the team within the two elements of
            // per_team.
            if (!monster || monster->team < 0 || monster->team > 1)
                continue;
            ++per_team[monster->team];
            const unit_definition* type = get_unit_definition(monster->unit_definition);
            // Looks the type's tag up again: a unit in shared colours has the same collection
            // reference as the definition found there, one in its own colours a different one.
            int16_t shared = find_definition_index(&unit_definition_group, type->tag_id);
            bool own_colours = type->collection_reference_index !=
                               get_unit_definition(shared)->collection_reference_index;
            if (type->player != monster->player || own_colours != (monster->team == 1))
                text += "unit " + std::to_string(unit) + " wrong; ";
        }
        text += std::to_string(per_team[0]) + " " + std::to_string(per_team[1]) + " teams " +
                std::to_string(get_team_count());
        dispose_vosk_map();
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "8 8 teams 2") << result.standard_error;
}

} // namespace
