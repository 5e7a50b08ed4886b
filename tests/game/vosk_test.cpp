// The game shell's module orders, traced step by step in a started program
// and compared with the orders written out here, and the map's life cycle:
// the empty map, a game's map, failures, and many loads in one run.
#include "game/game_data.h"
#include "game/main_menu.h"
#include "game/players.h"
#include "game/vosk.h"
#include "render/observer.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace vosk_file {
namespace {

// Filled by record_step inside the started program and turned into text there, because the test
// compares only the text that the body returns.
std::vector<std::string> traced_steps;

void record_step(const char* step)
{
    // The name is copied into a string, so the list does not depend on how long the caller's
    // pointer stays valid.
    traced_steps.emplace_back(step);
}

// Puts one step on each line, the form that split_lines takes apart again on the test's side. Step
// names may contain spaces, as in the entries that name a definition group, so a space could not
// separate them.
std::string join_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Joins the fixed orders below into the one list a whole run should give. Entries such as "loaded"
// that a test adds to its text go in as a further part.
std::vector<std::string> concatenate(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The last entry is the disposal of the empty map. Its own steps are traced as well, so a full
// start-up gives this list followed by dispose_order. An added start-up step has to be entered
// here at its place, since the comparison is exact.
const std::vector<std::string> start_up_order = {
    "initialize_platform",
    "clear_definition_groups",
    "initialize_errors",
    "register_preload_definitions",
    "initialize_shapes",
    "register_string_definitions",
    "register_fonts",
    "allocate_game_data",
    "initialize_tag_files",
    "open_tag_files",
    "acquire_instance_lock",
    "initialize_keyboard_configurations",
    "initialize_world_math",
    "initialize_pi_constants",
    "initialize_render",
    "initialize_interface",
    "initialize_interface_messages",
    "initialize_fades",
    "initialize_overhead_map",
    "register_definition_group media",
    "initialize_models",
    "initialize_markers",
    "initialize_objects",
    "initialize_scenery",
    "initialize_projectiles",
    "initialize_monsters",
    "initialize_explosions",
    "initialize_players",
    "initialize_game_evaluation",
    "initialize_flags",
    "initialize_mesh_effects",
    "initialize_map_actions",
    "initialize_particle_systems",
    "initialize_wind",
    "allocate_command_queues",
    "initialize_recording",
    "initialize_mesh",
    "initialize_lightning",
    "initialize_connectors",
    "initialize_fire",
    "initialize_local_projectiles",
    "initialize_model_animations",
    "initialize_key_reference_overlay",
    "initialize_cd_audio",
    "initialize_screen",
    "count_game_launch",
    "atexit save_preferences_at_exit",
    "initialize_action_queue",
    "initialize_observer",
    "initialize_formations",
    "initialize_sound_manager",
    "register_definition_group sound list",
    "initialize_announcements",
    "initialize_model_effects",
    "show_cursor",
    "handle_error",
    "dispose_vosk_map",
};

// The same list holds after start-up and after a game, so disposing takes the same steps whether
// or not a game's map was loaded. It is not the load order reversed: monsters come before
// explosions both when a map is loaded and when it is disposed. The memory pools are reset only
// after the modules have been disposed.
const std::vector<std::string> dispose_order = {
    "set_error_map_loaded",
    "dispose_preload_definitions",
    "dispose_sound_manager_for_map",
    "close_unit_trading_dialog",
    "dispose_observer_for_map",
    "end_definition_group formations",
    "dispose_camera_for_map",
    "end_definition_group media",
    "dispose_models",
    "dispose_model_effects",
    "dispose_fire_for_map",
    "dispose_mesh",
    "deactivate_command_queues",
    "dispose_particle_systems_for_map",
    "dispose_wind_for_map",
    "dispose_lightning_for_map",
    "dispose_connectors_for_map",
    "dispose_mesh_effects_for_map",
    "dispose_map_actions",
    "dispose_game_evaluation_for_map",
    "dispose_sniffing",
    "dispose_flags_for_map",
    "dispose_players_for_map",
    "dispose_monsters",
    "dispose_explosions_for_map",
    "dispose_projectiles_for_map",
    "dispose_local_projectiles_for_map",
    "dispose_model_animations",
    "dispose_scenery",
    "dispose_objects",
    "dispose_input_for_map",
    "dispose_recording_for_map",
    "dispose_overhead_map_for_map",
    "dispose_announcements_for_map",
    "end_definition_group sound list",
    "dispose_string_definitions",
    "dispose_fonts_for_map",
    "dispose_shapes_for_map",
    "dispose_interface_for_map",
    "dispose_interface_messages_for_map",
    "dispose_render_for_map",
    "dispose_game_shell_for_map",
    "dispose_status_panel",
    "dispose_command_bar",
    "dispose_dialogs_for_map",
    "reset_memory_pools",
    "handle_error",
};

// Steps 1 to 7 of a map load without a setup.
const std::vector<std::string> empty_map_order = {
    "partition_memory_pools",
    "step_loading_progress",
    "begin_string_definitions",
    "start_new_recording",
    "set_no_game_loaded",
    "initialize_shapes_for_new_map",
    "initialize_fonts_for_new_map",
    "initialize_sound_manager_for_new_map",
    "initialize_input_for_new_map",
    "initialize_interface_for_new_map",
    "reset_command_queues",
    "flush_action_queue",
    "handle_error",
    "handle_error",
};

// Steps 1 to 7 with a setup of a new single-player game.
const std::vector<std::string> game_preparation_order = {
    "partition_memory_pools",
    "step_loading_progress",
    "load_map_preload_list",
    "load_preloaded_definitions",
    "begin_string_definitions",
    "start_new_recording",
    "close_cache_tag_files",
    "update_tag_data_signature",
    "reset_player_rankings",
    "clear_monster_initializers",
    "set_random_seed",
    "initialize_game_data",
    "initialize_shapes_for_new_map",
    "initialize_fonts_for_new_map",
    "initialize_sound_manager_for_new_map",
    "initialize_input_for_new_map",
    "initialize_interface_for_new_map",
    "reset_command_queues",
    "flush_action_queue",
    "handle_error",
};

// Steps 8 to 28 of a single-player campaign level whose map has no preload
// list, begun from the menu.
const std::vector<std::string> game_map_order = {
    "initialize_render_for_new_map",
    "begin_loading_progress",
    "set_sync_countdown",
    "open_cache_tag_file",
    "step_loading_progress",
    "set_sound_muted",
    "begin_definition_group sound list",
    "initialize_announcements_for_new_map",
    "initialize_local_projectiles_for_new_map",
    "initialize_models_for_new_map",
    "initialize_model_animations_for_new_map",
    "step_loading_progress",
    "initialize_map_actions_for_new_map",
    "initialize_objects_for_new_map",
    "initialize_scenery_for_new_map",
    "initialize_projectiles_for_new_map",
    "initialize_monsters_for_new_map",
    "initialize_explosions_for_new_map",
    "initialize_mesh_effects_for_new_map",
    "step_loading_progress",
    "initialize_model_effects_for_new_map",
    "begin_definition_group media",
    "initialize_connectors_for_new_map",
    "initialize_lightning_for_new_map",
    "step_loading_progress",
    "initialize_mesh_for_new_map",
    "notify_sound_device_map_loaded",
    "initialize_accelerated_renderer_for_new_map",
    "reset_markers",
    "build_players_and_teams",
    "initialize_game_evaluation_for_new_map",
    "initialize_flags_for_new_map",
    "initialize_fire_for_new_map",
    "step_loading_progress",
    "set_error_map_loaded",
    "initialize_interface_messages_for_new_map",
    "initialize_observer_for_new_map",
    "preprocess_overhead_map",
    "initialize_wind_for_new_map",
    "initialize_particle_systems_for_new_map",
    "backup_monster_initializers",
    "place_markers_for_new_map",
    "handle_error",
    "sort_unit_types_by_name",
    "initialize_visibility_for_new_map",
    "initialize_camera_for_new_map",
    "initialize_sniffing",
    "place_connectors_for_new_map",
    "step_loading_progress",
    "preload_submesh_textures_near_observer",
    "step_loading_progress",
    "preload_monster_shapes",
    "step_loading_progress",
    "update_game_evaluation",
    "update_map_actions",
    "initialize_formations_for_new_map",
    "new_status_panel",
    "new_command_bar",
    "open_unit_trading_dialog",
    "mark_scenario_reached",
    "end_loading_progress",
    "handle_error",
};

// Traces what body runs, as lines.
template <typename Body> std::string trace(Body body)
{
    // The list is emptied first, so two traces in one body, such as a load and then a disposal,
    // each return only their own steps.
    traced_steps.clear();
    set_vosk_step_tracer_for_testing(record_step);
    body();
    // Taking the tracer out again keeps whatever the program does after the body, its own shutdown
    // included, out of the list.
    set_vosk_step_tracer_for_testing(nullptr);
    return join_lines(traced_steps);
}

// A new single-player game as the menu's new-game button sets it up.
game_setup single_player_setup(tag map_id)
{
    // Everything is zeroed first, so a field that the menu's setup leaves alone has a known value.
    game_setup setup = {};
    setup_single_player_game(&setup, map_id);
    // With this flag set the load keeps the last game's rankings and carried units and skips two
    // steps of game_preparation_order. It is cleared here so that the full order applies; the test
    // of skipped steps sets it again.
    setup.parameters.game_flags &= ~game_flag_continues_previous;
    return setup;
}

// The test framework builds a new fixture object for each test, so every test gets its own home
// folder and no files are shared between them.
class ModuleOrders : public testing::Test
{
  protected:
    temporary_folder home;
};

TEST_F(ModuleOrders, StartUpCallsEveryModuleInOrderAndEndsWithTheEmptyMapDisposed)
{
    // The second function runs before start-up and installs the tracer; the first is the body,
    // which runs once the program is up. A tracer installed in the body would be too late to see
    // any of the start-up steps.
    started_program_result result = run_in_started_program(
        {"-s", "-c", "-w"}, home.path(),
        [] {
            // Recording stops before the text is built, so the steps of the program's shutdown are
            // not part of the comparison.
            set_vosk_step_tracer_for_testing(nullptr);
            return join_lines(traced_steps);
        },
        [] { set_vosk_step_tracer_for_testing(record_step); });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(split_lines(result.body_result), concatenate({start_up_order, dispose_order}));
}

TEST_F(ModuleOrders, TheEmptyMapClearsEveryModuleAndMarksNoGameLoaded)
{
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        // The flags are given a finished game's value first, so that the load has something to
        // clear. The 16 at the end must then come from the load and not from what start-up
        // happened to leave.
        current_game_data->runtime_flags = runtime_flag_game_over;
        std::string steps = trace([] { initialize_vosk_for_new_map(nullptr); });
        return steps + "flags " + std::to_string(current_game_data->runtime_flags) + "\n";
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(split_lines(result.body_result),
              concatenate({empty_map_order, {"flags 16"}}));
}

// The load has to give the preparation steps followed directly by the map steps, with nothing
// between them, and disposing is traced separately after it. All three lists are compared as one,
// so a step that moves from one phase to another also fails.
TEST_F(ModuleOrders, AGameBringsEveryModuleUpInOrderAndDisposingFollowsItsOwnOrder)
{
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        game_setup setup = single_player_setup('thkm');
        bool       loaded = false;
        std::string load = trace([&] { loaded = initialize_vosk_for_new_map(&setup); });
        std::string dispose = trace(dispose_vosk_map);
        // Both answers are read after the map has been disposed. The mark for the first tick is
        // set by the load and cleared only later, so it is still there although no tick has run.
        return load + dispose + (loaded ? "loaded\n" : "failed\n") +
               (is_first_tick_after_map_load() ? "first tick\n" : "");
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(split_lines(result.body_result),
              concatenate({game_preparation_order, game_map_order, dispose_order,
                           {"loaded", "first tick"}}));
}

// Each case makes one change to the same single-player setup and checks only the steps which that
// change affects. The full order is covered by the test above, so a new step in the load does not
// need an entry here.
TEST_F(ModuleOrders, LoadsThatSkipStepsLeaveThemOut)
{
    const struct
    {
        const char*              name;
        // Changes the setup after it has been built, so a case can set a flag that
        // single_player_setup has cleared.
        void                     (*change)(game_setup* setup);
        // Steps that must not occur at all, while those in present must occur exactly once. The
        // background game shows why both are needed: no loading bar is begun, yet the step that
        // ends one still runs and has to cope with that.
        std::vector<std::string> absent;
        std::vector<std::string> present;
    } cases[] = {
        {"the background game opens no loading bar",
         [](game_setup* setup) { setup->parameters.game_mode = game_mode_background; },
         {"begin_loading_progress"},
         {"end_loading_progress"}},
        {"a game that continues the last keeps rankings and carried units",
         [](game_setup* setup) { setup->parameters.game_flags |= game_flag_continues_previous; },
         {"reset_player_rankings", "clear_monster_initializers"},
         {}},
        {"a restarted level gets its carried units back",
         [](game_setup* setup) { setup->parameters.game_flags |= game_flag_level_restarts; },
         {"backup_monster_initializers"},
         {"restore_monster_initializers"}},
        {"a level outside the campaign is not marked reached",
         [](game_setup* setup) { setup->parameters.game_flags &= ~game_flag_campaign_level; },
         {"mark_scenario_reached"},
         {}},
    };
    for (const auto& c : cases) {
        // A separate home and a separate program for every case, so no rankings, units or progress
        // from one load can affect the next.
        temporary_folder       case_home;
        started_program_result result = run_in_started_program({"-s", "-c", "-w"}, case_home.path(), [&] {
            game_setup setup = single_player_setup('thkm');
            c.change(&setup);
            return trace([&] { initialize_vosk_for_new_map(&setup); });
        });
        // A program that failed has no trace worth comparing, so the test stops here and the cases
        // after it are not run.
        ASSERT_EQ(result.exit_status, 0) << c.name << "\n" << result.standard_error;
        std::vector<std::string> steps = split_lines(result.body_result);
        for (const std::string& step : c.absent)
            EXPECT_EQ(std::count(steps.begin(), steps.end(), step), 0) << c.name << ": " << step;
        for (const std::string& step : c.present)
            EXPECT_EQ(std::count(steps.begin(), steps.end(), step), 1) << c.name << ": " << step;
    }
}

TEST_F(ModuleOrders, ASetupThatIsRefusedFailsTheLoadBeforeAnyMapStep)
{
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        game_setup setup = single_player_setup('thkm');
        // The setup is otherwise valid, so the player count is the sole reason for the refusal.
        setup.player_count = 17;
        // Starts as true so that a load which never gave its answer would not pass for a refused
        // one.
        bool        loaded = true;
        std::string steps = trace([&] { loaded = initialize_vosk_for_new_map(&setup); });
        return steps + (loaded ? "loaded\n" : "failed\n");
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // The load does not stop at initialize_game_data. It finishes the preparation steps, reports
    // the error in one more handle_error, and returns before initialize_render_for_new_map, the
    // first of the map steps.
    EXPECT_EQ(split_lines(result.body_result),
              concatenate({game_preparation_order, {"handle_error", "failed"}}));
    // The message is looked for as a part of the error output, which may hold other lines too. It
    // ties the failure to the player count, which the step list alone could not do.
    EXPECT_NE(result.standard_error.find("a game setup of 17 players"), std::string::npos)
        << result.standard_error;
}

TEST_F(ModuleOrders, AHundredMapsLoadedAndDisposedInOneRunLeakNothing)
{
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        game_setup setup = single_player_setup('thkm');
        int        failures = 0;
        // Even cycles load the empty map and odd ones the game's map, 50 of each. Every load
        // therefore follows the disposal of the other kind, which shows state that one kind leaves
        // behind for the other.
        for (int cycle = 0; cycle < 100; cycle++) {
            // The two calls report in opposite ways: the load returns true when it succeeds, so
            // its result is negated, while disposing returns 0 on success and is added as it is.
            failures += !initialize_vosk_for_new_map(cycle % 2 ? &setup : nullptr);
            failures += dispose_vosk_map();
        }
        std::string text = "failures " + std::to_string(failures) + "\n";
#ifdef __SANITIZE_ADDRESS__
        // The recoverable check returns nonzero when it finds leaks but lets the program go on, so
        // the text can still be returned. It runs after the last disposal, when no map is loaded.
        text += "leaks " + std::to_string(__lsan_do_recoverable_leak_check()) + "\n";
#endif
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_NE(result.body_result.find("failures 0\n"), std::string::npos) << result.body_result;
    // Builds without the address sanitizer write no line about leaks, and for them only the count
    // of failures is tested. The leak report itself goes to the error output, which is shown on
    // failure.
    EXPECT_EQ(result.body_result.find("leaks 1"), std::string::npos) << result.standard_error;
}

TEST_F(ModuleOrders, TheDemoMapStartsTheCameraAtTheLocalTeamsMarker)
{
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        game_setup setup = single_player_setup('thkm');
        // A failed load returns a word in place of the four numbers, so it shows up as a mismatch
        // in the last comparison.
        if (!initialize_vosk_for_new_map(&setup))
            return std::string("failed");
        observer_location location;
        get_observer_location(&location);
        // The text is built while the map is still loaded, because both the local team and the
        // camera position belong to it.
        std::string text = std::to_string(get_local_team_index()) + " " +
                           std::to_string(location.point.x) + " " +
                           std::to_string(location.point.y) + " " + std::to_string(location.facing);
        dispose_vosk_map();
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // Team 0's camera start: cell (8, 56), facing 0xE000.
    EXPECT_EQ(result.body_result, "0 4352 28928 57344");
}

} // namespace
} // namespace vosk_file
