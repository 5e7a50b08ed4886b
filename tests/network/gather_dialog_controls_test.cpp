// The running gather dialog's own controls on the host and on a client, on
// one machine whose session opens no socket (what goes to everybody or to
// this machine comes back to it): which are shown, the start button
// following everybody's readiness, the ready button and its text, and the
// send button following the chat edit.
#include "network/gather_dialogs.h"

#include "game/shell.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/game_controls.h"
#include "interface/modal_script.h"
#include "network/game_packets.h"
#include "network/vosk_networking.h"
#include "network_game_test_support.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace gather_dialog_controls_test_file {
namespace {

using network_game_test::bytes;
using network_game_test::make_player;
using network_game_test::test_machine;

std::vector<modal_script::step> pass_turns(int turns)
{
    return std::vector<modal_script::step>(static_cast<size_t>(turns), [](dialog_record*) {});
}

std::string text_of(dialog_record* dialog, int16_t id)
{
    char text[64];
    get_button_text(dialog, id, text, sizeof text);
    return text;
}

// "shown" lists 3, 5, 7, 12 and 13 as 1 or 0; then start, ready and send:
// on or off, the ready button with its text.
std::string controls_of(dialog_record* dialog)
{
    std::string text = "shown ";
    for (int16_t id : std::initializer_list<int16_t>{gather_parameters_button, setup_start_button, gather_hidden_control,
                       gather_remove_player_button, gather_accepting_button})
        text += dialog_control_is_visible(dialog, id) ? "1" : "0";
    // A hidden control cannot be pressed, whatever its state.
    auto on = [dialog](int16_t id) {
        return !dialog_control_is_visible(dialog, id) ? "-"
               : dialog_control_is_active(dialog, id) ? "on"
                                                      : "off";
    };
    return text + " start " + on(setup_start_button) + " ready " + on(setup_ready_button) + " " +
           text_of(dialog, setup_ready_button) + " send " + on(gather_send_button);
}

// The dialog as the local player (0 the host, 1 Ann) finds it, after Ann's
// readiness changes (by her ready button on her machine, by her record on
// the host's) and after a chat line is typed.
std::string gather_as(int16_t local)
{
    register_game_dialog_controls();
    load_empty_map_or_exit();
    test_machine machine;
    if (!machine.start())
        return "no session";
    set_game_packet_sender_for_testing(network_game_test::echo_to_self);
    network_globals.network_state = network_state_session;
    machine.become(local);
    network_globals.player_count = 2;
    network_globals.players[0] = make_player(0, -1, "Host");
    network_globals.players[0].status_values[player_ready_value] = 1;
    network_globals.players[1] = make_player(1, -1, "Ann");
    network_game_description game = {};
    std::strcpy(game.game_name, "Evening game");
    game.parameters.map = 'thkm';
    game.parameters.player_limit = 8;
    game.parameters.time_limit = 1800;
    network_globals.description = game;
    game_setup  setup = {};
    std::string seen;
    auto note = [&seen](const char* when) {
        return modal_script::step([&seen, when](dialog_record* dialog) {
            seen += std::string(when) + ": " + controls_of(dialog) + "\n";
        });
    };
    auto ann_ready = [local](bool ready) {
        if (local == 0) {
            player_information ann = network_globals.players[1];
            ann.status_values[player_ready_value] = ready ? 1 : 0;
            return std::vector<modal_script::step>{
                [ann](dialog_record*) { network_game_test::hand_in_player_notice(ann); }, [](dialog_record*) {}};
        }
        return modal_script::press(setup_ready_button);
    };
    std::vector<modal_script::step> script = pass_turns(3);
    script.push_back(note("open"));
    script = modal_script::then(script, ann_ready(true));
    script = modal_script::then(script, pass_turns(2));
    script.push_back(note("Ann ready"));
    script = modal_script::then(script, ann_ready(false));
    script = modal_script::then(script, pass_turns(2));
    script.push_back(note("Ann not ready"));
    script = modal_script::then(script, modal_script::type("hi"));
    script = modal_script::then(script, pass_turns(2));
    script.push_back(note("typed"));
    script = modal_script::then(script, modal_script::press(gather_leave_button));
    modal_script::start(script);
    gather_network_game(&setup, &game, false);
    modal_script::stop();
    machine.stop();
    return seen;
}

} // namespace
} // namespace gather_dialog_controls_test_file
using namespace gather_dialog_controls_test_file;

TEST(GatherDialogControls, TheHostsControlsAndTheReadyButtonFollowTheLocalPlayer)
{
    const struct
    {
        int16_t     local;
        const char* expected;
    } cases[] = {
        // The host alone starts, once Ann is ready; he is always ready.
        {0, "open: shown 11011 start off ready off Ready send off\n"
            "Ann ready: shown 11011 start on ready off Ready send off\n"
            "Ann not ready: shown 11011 start off ready off Ready send off\n"
            "typed: shown 11011 start off ready off Ready send on\n"},
        // Ann's own button makes her ready and not ready again.
        {1, "open: shown 00000 start - ready on Not Ready send off\n"
            "Ann ready: shown 00000 start - ready on Ready send off\n"
            "Ann not ready: shown 00000 start - ready on Not Ready send off\n"
            "typed: shown 00000 start - ready on Not Ready send on\n"},
    };
    for (const auto& test : cases) {
        temporary_folder             home;
        const started_program_result result = run_in_started_program(
            {"-s", "-c"}, home.path(), [&test] { return gather_as(test.local); });
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_EQ(result.body_result, test.expected) << "local player " << test.local << "\n"
                                                     << result.standard_error;
    }
}
