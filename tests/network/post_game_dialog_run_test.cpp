// The post-game dialog run in a started program: its statistics buttons
// follow which pages the game offers, the first list page comes up with its
// button selected, a pressed button shows its page and alone is selected,
// and save writes the film once and turns itself off. A host whose editing
// copy of the description cannot be had ends the program as out of memory.
#include "network/gather_dialogs.h"

#include "base/errors.h"
#include "game/game_data.h"
#include "game/recording.h"
#include "game/recording_dialogs.h"
#include "game/shell.h"
#include "interface/controls/standard_controls.h"
#include "interface/game_controls.h"
#include "interface/modal_script.h"
#include "interface/post_game_dialog.h"
#include "network_game_test_support.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace post_game_dialog_run_test_file {
namespace {

using network_game_test::make_player;
using network_game_test::test_machine;

// The buttons 14-20 as enabled (1) or not, the selected ones, the page shown
// and whether save can be pressed.
std::string look_at_post_game_dialog(dialog_record* dialog)
{
    std::string seen = "enabled ";
    for (int16_t id = post_game_first_page_button; id <= post_game_last_page_button; id++)
        seen += dialog_control_is_active(dialog, id) ? "1" : "0";
    seen += " selected";
    for (int16_t id = post_game_first_page_button; id <= post_game_last_page_button; id++)
        if (get_button_state(dialog, id) == 1)
            seen += " " + std::to_string(id);
    const bool list = dialog_control_is_visible(dialog, post_game_statistics_list);
    const bool graph = dialog_control_is_visible(dialog, post_game_score_graph);
    if (list && !graph)
        seen += ", list page " +
                std::to_string(get_statistics_list_page(dialog, post_game_statistics_list));
    else if (graph && !list)
        seen += ", graph page " + std::to_string(get_score_graph_page(dialog, post_game_score_graph));
    else
        seen += ", list and graph both " + std::to_string(list);
    seen += ", save ";
    seen += dialog_control_is_active(dialog, post_game_save_button) ? "on" : "off";
    return seen + "\n";
}

std::string film_name_at(std::time_t when)
{
    std::tm local_time;
    char    name[32] = "";
    if (localtime_r(&when, &local_time))
        make_network_recording_name(&local_time, name, sizeof name);
    return name;
}

// Runs the dialog of a client whose host is gone over a game of the mode
// and type, with a last recording of known bytes, pressing save, then the
// kills graph (17), the second list page (15) and leave.
std::string run_post_game_dialog(int16_t mode, int16_t type)
{
    register_game_dialog_controls();
    load_empty_map_or_exit();
    current_game_data->game_mode = mode;
    current_game_data->game_type = type;
    std::vector<uint8_t> recording(3000);
    for (size_t i = 0; i < recording.size(); i++)
        recording[i] = static_cast<uint8_t>(i * 13);
    int32_t last = create_local_tag('reco', get_film_name(film_name_last_recording), recording_version);
    if (last == -1 ||
        !tag_file_write(&last, 0, static_cast<int32_t>(recording.size()), recording.data()))
        return "no last recording";
    close_local_tag_file();

    test_machine machine;
    if (!machine.start())
        return "no session";
    const player_information players[] = {make_player(0, -1, "Host"), make_player(1, -1, "Ann")};
    network_globals.player_count = 2;
    std::memcpy(network_globals.players, players, sizeof players);
    machine.become(1);
    std::string seen;
    auto        look = [&seen](dialog_record* dialog) { seen += look_at_post_game_dialog(dialog); };
    std::vector<modal_script::step> script = {look};
    for (int16_t id : {int16_t{post_game_save_button}, int16_t{17}, int16_t{15}}) {
        script = modal_script::then(script, modal_script::press(id));
        script.push_back(look);
    }
    // Pressed once more, the turned-off save makes no second film.
    script = modal_script::then(script, modal_script::press(post_game_save_button));
    script = modal_script::then(script, modal_script::press(gather_leave_button));
    const std::time_t before = std::time(nullptr);
    modal_script::start(script);
    network_game_description description = {};
    const bool next = run_network_game_end_dialog(&description, false);
    modal_script::stop();
    seen += next ? "next game\n" : "left\n";
    int32_t film = find_named_recording('reco', film_name_at(before).c_str());
    if (film == -1)
        film = find_named_recording('reco', film_name_at(std::time(nullptr)).c_str());
    tag_info info = {};
    std::vector<uint8_t> saved;
    if (film != -1 && get_tag_info(film, &info)) {
        saved.resize(static_cast<size_t>(info.size));
        if (!saved.empty() && !tag_file_read(film, 0, info.size, saved.data()))
            saved.clear();
    }
    seen += film == -1                          ? "no film"
            : info.version != recording_version ? "film of version " + std::to_string(info.version)
            : saved == recording                ? "film holds the recording"
                                                : "film holds other bytes";
    machine.stop();
    return seen;
}

TEST(PostGameDialogRun, PageButtonsFollowTheGameAndSaveWritesTheFilmOnce)
{
    const struct
    {
        int16_t     mode, type;
        const char* enabled; // buttons 14-20
    } cases[] = {
        // A network game of type 10 offers every page but the units-lost graph.
        {game_mode_network, 10, "1111101"},
        // Elsewhere neither the second list nor the points graph.
        {0, 0, "1001101"},
    };
    for (const auto& game : cases) {
        SCOPED_TRACE(std::to_string(game.mode) + "/" + std::to_string(game.type));
        temporary_folder             home;
        const started_program_result result = run_in_started_program(
            {"-s", "-c"}, home.path(), [&game] { return run_post_game_dialog(game.mode, game.type); });
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        const std::string enabled = game.enabled;
        const std::string second_list = enabled[1] == '1' ? ", list page 1" : ", graph page 1";
        const std::string second_selected = enabled[1] == '1' ? "15" : "17";
        EXPECT_EQ(result.body_result,
                  "enabled " + enabled + " selected 14, list page 0, save on\n" +
                  "enabled " + enabled + " selected 14, list page 0, save off\n" +
                  "enabled " + enabled + " selected 17, graph page 1, save off\n" +
                  "enabled " + enabled + " selected " + second_selected + second_list +
                  ", save off\nleft\nfilm holds the recording")
            << result.standard_error;
    }
}

void* no_description_block(int64_t)
{
    return nullptr;
}

// The host's gather and post-game dialogs both take the block first.
TEST(PostGameDialogRunDeathTest, AHostWithoutItsDescriptionBlockEndsOutOfMemory)
{
    for (const bool gather : {true, false}) {
        SCOPED_TRACE(gather ? "gather" : "post-game");
        temporary_folder home;
        EXPECT_EXIT(
            {
                start_program({"-s", "-c"}, home.path());
                register_game_dialog_controls();
                load_empty_map_or_exit();
                test_machine machine;
                if (!machine.start())
                    std::_Exit(3);
                const player_information host = make_player(0, -1, "Host");
                network_globals.player_count = 1;
                network_globals.players[0] = host;
                set_description_allocator_for_testing(no_description_block);
                // Should the dialog open after all, it is left at once.
                modal_script::start(modal_script::press(gather_leave_button));
                network_game_description description = {};
                game_setup               setup = {};
                if (gather)
                    gather_network_game(&setup, &description, false);
                else
                    run_network_game_end_dialog(&description, true);
                std::fprintf(stderr, "still running\n");
                std::_Exit(4);
            },
            testing::ExitedWithCode(error_out_of_memory),
            "There is not enough memory for a network game");
    }
}

} // namespace
} // namespace post_game_dialog_run_test_file
