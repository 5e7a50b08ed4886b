// The follow camera in the running program: the main menu's background game
// starts in follow mode and draws its first frames, the first before any
// view was built, with the camera following what it was offered.
#include "game/game_data.h"
#include "game/main_menu.h"
#include "game/shell.h"
#include "interface/game_controls.h"
#include "interface/game_preferences.h"
#include "render/auto_camera.h"
#include "render/camera_modes.h"
#include "render/observer.h"
#include "support/started_program.h"
#include "world/objects.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace {

// Enters the menu as the main loop does.
void open_main_menu()
{
    register_game_dialog_controls();
    initialize_game_shell();
    set_next_shell_state(shell_state_main_menu);
    apply_shell_state_changes();
}

// The "game" preference's validation turns the background game off; the
// test turns it back on before opening the menu.
TEST(FollowCameraProgram, TheMenusBackgroundGameFollowsItsUnitsFromTheFirstFrame)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        get_game_preferences()->flags &= ~game_preferences_no_background_game;
        open_main_menu();
        std::string text = "mode " + std::to_string(get_camera_mode()) + "\n";
        // The menu's map holds no units; a thrown object gives the camera
        // its first target before any view was built.
        object_placement placement = {};
        placement.definition_index = -1;
        placement.owner_kind = object_owner_scenery;
        placement.owner_index = -1;
        placement.scale = 256;
        placement.position = {8000, 8000, 600};
        placement.collection = -1;
        const int16_t thrown = create_object(&placement);
        object_data*  object = get_object(thrown);
        object->flags &= ~object_flag_no_shape;
        object->velocity = {20, 20, 30};
        object->camera_priority = 10;
        add_auto_camera_target(thrown);
        text += "view elevation " + std::to_string(get_observer_position()->view_elevation) + "\n";
        std::set<std::pair<int32_t, int32_t>> places;
        for (int32_t frame = 0; frame < 60; ++frame) {
            update_and_draw_frame(2, false);
            places.insert({get_observer_position()->location.x,
                           get_observer_position()->location.y});
        }
        text += std::string("active ") + (get_auto_camera_state()->active ? "yes" : "no") + "\n";
        text += std::string("moved ") + (places.size() > 1 ? "yes" : "no") + "\n";
        text += std::string("view built ") +
                (get_observer_position()->view_elevation != 0 ? "yes" : "no") + "\n";
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error.find("runtime error"), std::string::npos)
        << result.standard_error;
    EXPECT_EQ(result.body_result, "mode 4\nview elevation 0\nactive yes\nmoved yes\nview built yes\n")
        << result.standard_error;
}

} // namespace
