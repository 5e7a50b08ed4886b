// The unit trading dialog on the demo level, in a started program under the
// dummy driver: when it opens, where, what its rows show, how the points
// left follow the number fields, and what accepting and cancelling give
// back to the status panel.
#include "interface/unit_trading_dialog.h"

#include "game/game_data.h"
#include "game/main_menu.h"
#include "game/players.h"
#include "game/tick_loop.h"
#include "game/vosk.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/value_controls.h"
#include "interface/dialogs.h"
#include "interface/game_controls.h"
#include "interface/status_panel.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "unit_trading_helpers.h"
#include "units/monsters.h"
#include "world/markers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The demo level with a planning phase, trading on or off.
bool start_trading_level(bool trading)
{
    game_setup setup = {};
    setup_single_player_game(&setup, 'thkm');
    setup.parameters.game_flags &= ~(game_flag_continues_previous | game_flag_units_traded);
    if (trading)
        setup.parameters.game_flags |= game_flag_units_traded;
    setup.parameters.time_limit = 9000;
    setup.parameters.planning_time = 900;
    return initialize_vosk_for_new_map(&setup);
}

// Presses a control and passes idle snapshots until its flash ends and the
// dialog hears of the hit.
void press(dialog_record* dialog, int16_t id)
{
    press_dialog_control(dialog, nullptr, id);
    for (int turn = 0; turn < 12; ++turn) {
        input_snapshot idle = {};
        idle.typed_character = -1;
        idle.key_code = -1;
        idle.mouse_x = idle.mouse_y = -1000;
        process_dialog_events(&idle);
    }
}

TEST(UnitTradingDialog, OpensForTheCaptainWhilePlanningAndGivesThePanelBack)
{
    temporary_folder home;
    started_program_result result =
        run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
            std::string text;
            register_game_dialog_controls();
            if (!start_trading_level(false))
                return std::string("failed");
            text += "without trading " + std::to_string(get_unit_trading_dialog_rectangle(nullptr));
            dispose_vosk_map();
            if (!start_trading_level(true))
                return std::string("failed");
            // The demo level's types are all fixed: the dialog opens with no row.
            rectangle2d bounds = {};
            text += "\nfixed types " + std::to_string(get_unit_trading_dialog_rectangle(&bounds)) +
                    " at " + std::to_string(bounds.top) + "," + std::to_string(bounds.left) +
                    " panel " + std::to_string(get_status_panel_rect(nullptr));
            dialog_record* dialog = find_trading_dialog();
            text += " row 0 " + std::to_string(dialog_control_is_visible(dialog, 12)) + "/" +
                    std::to_string(dialog_control_is_visible(dialog, 15));
            text += "\nleft " + static_text(dialog, 44);
            press(dialog, 2); // cancel
            text += "\ncancelled " + std::to_string(get_unit_trading_dialog_rectangle(nullptr)) +
                    " panel " + std::to_string(get_status_panel_rect(nullptr));
            show_status_panel(true);

            make_local_types_tradeable();
            open_unit_trading_dialog();
            dialog = find_trading_dialog();
            text += "\ntradeable panel " + std::to_string(get_status_panel_rect(nullptr)) +
                    " row 0 " + std::to_string(dialog_control_is_visible(dialog, 12)) + " " +
                    static_text(dialog, 12) + " cost " + static_text(dialog, 13) + " range " +
                    static_text(dialog, 14) + " value " +
                    std::to_string(get_number_value(dialog, 15));
            const int32_t value = get_number_value(dialog, 15);
            set_number_range(dialog, 15, -1, -1, value - 1);
            press(dialog, 15);
            text += "\none fewer: " + static_text(dialog, 44);
            press(dialog, 3); // reset
            text += "\nreset: " + static_text(dialog, 44) + " value " +
                    std::to_string(get_number_value(dialog, 15));
            press(dialog, 1); // accept
            text += "\naccepted " + std::to_string(get_unit_trading_dialog_rectangle(nullptr)) +
                    " panel " + std::to_string(get_status_panel_rect(nullptr));

            // The planning phase ending with the dialog open sends its choice.
            open_unit_trading_dialog();
            current_game_data->ticks_available = 2000;
            while (current_game_data->end_state == end_state_planning &&
                   current_game_data->game_time < 1000)
                run_game_ticks(30);
            text += "\nplanning over " +
                    std::to_string(get_unit_trading_dialog_rectangle(nullptr)) + " panel " +
                    std::to_string(get_status_panel_rect(nullptr));
            dispose_vosk_map();
            return text;
        });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // The panel was shown when the dialog opened: closing shows it again.
    EXPECT_EQ(result.body_result, "without trading 0\n"
                                  "fixed types 1 at 0,0 panel 0 row 0 0/0\n"
                                  "left Points left: 0\n"
                                  "cancelled 0 panel 1\n"
                                  "tradeable panel 0 row 0 1 archers cost 5 range 0/4 value 4\n"
                                  "one fewer: Points left: 5\n"
                                  "reset: Points left: 0 value 4\n"
                                  "accepted 0 panel 1\n"
                                  "planning over 0 panel 1")
        << result.standard_error;
}

} // namespace
