// The lobby's loop in a started program: logged in to the test meeting
// service, the lobby runs until the service goes away, says so with message
// 6 and ends without a game; the room it was in is kept for the next login.
// Hosting from the lobby: 'nepd' confirmed announces the game and ends the
// lobby with the choice to host.
#include "online/metaserver_client_dialog.h"

#include "game/game_data.h"
#include "game/players.h"
#include "game/shell.h"
#include "interface/entry_points.h"
#include "interface/game_controls.h"
#include "interface/modal_script.h"
#include "tags/tag_file_opening.h"
#include "meeting_peer_child.h"
#include "network/network_game_description.h"
#include "online/metaserver_data.h"
#include "online/metaserver_lobby.h"
#include "online/metaserver_login.h"
#include "online/metaserver_preferences.h"
#include "shapes/collections.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "lobby_program_login.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace lobby_loop_test {
namespace {

using lobby_program_login::run_logged_in;

// Filled by note_lobby_message while the lobby runs and read by the test body afterwards. Entries
// pile up in the order the messages came and nothing clears them, so the text stands for one whole
// run of the program.
std::string lobby_messages;
void note_lobby_message(int16_t message, int16_t button)
{
    // The leading space lets the entry follow "played" or "left" directly: message 6 with button 8
    // becomes " message 6/8".
    lobby_messages += " message " + std::to_string(message) + "/" + std::to_string(button);
    // The box that shows it waits for its button: pressed once the box is
    // the newest dialog (a few turns, in case one press is missed).
    std::vector<modal_script::step> close_box;
    // Five attempts of one press and eleven idle turns make sixty steps. Once a press has closed
    // the box, the check inside the step keeps the later attempts from pressing anything in
    // whatever dialog is then in front.
    for (int attempt = 0; attempt < 5; attempt++) {
        // The background tag tells the message box from the lobby, and the second test waits until
        // button 2 can really be pressed. If either fails, the step does nothing and the next
        // attempt tries again.
        close_box.push_back([](dialog_record* dialog) {
            if (get_collection_tag(dialog->background_collection) == 'innb' &&
                modal_script::can_be_pressed(dialog, 2))
                press_dialog_control(dialog, nullptr, 2);
        });
        // Idle turns between two presses, so the box has time to react before it is pressed again.
        for (int turn = 0; turn < 11; turn++)
            close_box.push_back([](dialog_record*) {});
    }
    // The script is started from the observer because the test body is still inside the lobby call
    // at this point and cannot act. Steps left over are dropped by the modal_script::stop() that
    // follows that call.
    modal_script::start(close_box);
}

// The peer is given a limited life and the lobby is simply left running until it ends. The body
// then turns the lobby's result, the noted messages, the reloaded preferences and the peer's
// record of packets into one line of text, which the test compares outside the started program.
TEST(LobbyLoop, TheServiceGoingAwayShowsMessageSixAndLeavesTheLobby)
{
    // Must outlive the started program, which uses this folder as its home.
    temporary_folder             home;
    // The string the body returns arrives here as body_result. An early return such as "no peer"
    // therefore fails the comparison below and names the step that went wrong.
    const started_program_result run = run_in_started_program(
        {"-s", "-c"}, home.path(),
        [] {
            load_empty_map_or_exit();
            // The setup dialogs before the lobby have the dialog kinds registered.
            register_game_dialog_controls();
            NMInitialize();
            ProtocolStartModule('Inet');
            // Set before the login, so that a message shown by a failing login also ends up in the
            // text returned for it.
            set_metaserver_message_observer_for_testing(note_lobby_message);
            // The service ends itself a few seconds after it started.
            started_meeting_peer peer({"--exit-after", "10000"});
            if (peer.ports.size() != 3)
                return std::string("no peer");
            metaserver_preferences* preferences = load_metaserver_preferences();
            const std::string host = "127.0.0.1:" + std::to_string(peer.ports[0]);
            std::strcpy(preferences->host, host.c_str());
            preferences->flags = 1;
            save_metaserver_preferences(-1, nullptr, nullptr);
            network_game_description description = {};
            player_information       player = {};
            std::strcpy(player.appearance.name, "Tester");
            char       password[32] = "secret";
            game_setup setup = {};
            // The lobby needs a completed login. Any other result ends the body here, with its
            // number and the messages seen so far.
            const int16_t login = metaserver_login(&description, &player, "tester", password);
            if (login != metaserver_login_done)
                return "login " + std::to_string(login) + lobby_messages;
            // Blocks until the lobby ends. No script is running at the start: the one that closes
            // the message box is started by note_lobby_message when message 6 comes up.
            const bool played = run_metaserver_lobby(&setup, &description, &player, 'Inet', true);
            modal_script::stop();
            std::string text = played ? "played" : "left";
            text += lobby_messages;
            // Loaded again after the lobby has ended, so the room and user id reported are those
            // kept for the next login and not values remembered from before it.
            preferences = load_metaserver_preferences();
            text += " room " + std::to_string(preferences->last_room);
            text += " user " + std::to_string(preferences->user_id);
            // "recv" is seen from the peer: " info" means that it received at least one packet of
            // type 116 from this program.
            text += peer.packets_after("recv", 116, 100).empty() ? " no info" : " info";
            return text;
        },
        {}, 90000);
    // Checked apart from the text, so that a program that ended badly is told from one whose lobby
    // behaved differently. Both checks print its error output.
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    // The peer's rooms: the login enters slot 0; tester's user id is 1234.
    EXPECT_EQ(run.body_result, "left message 6/8 room 0 user 1234 info") << run.standard_error;
}


// The script presses the host button, looks at the lobby while the game dialog is in front, and
// confirms with button 1. The outcome, the lobby's visibility and the announcement the peer
// received are then put into one text.
TEST(LobbyLoop, HostingAnnouncesTheGameAndEndsTheLobby)
{
    const std::string text = run_logged_in(
        [] { return std::vector<std::string>{}; },
        [](started_meeting_peer& peer, network_game_description* description, player_information*) {
            // log_in_started has stored this same description in the lobby context, so the values
            // set here are the ones hosting starts from.
            std::strcpy(description->game_name, "Hosted");
            description->parameters.map = 'thkm';
            description->parameters.game_type = 1;
            description->parameters.time_limit = 1800;
            description->parameters.player_limit = 8;
            description->parameters.team_limit = -1;
            description->parameters.difficulty = 3;
            bool lobby_hidden = false;
            modal_script::start(modal_script::then(
                modal_script::press(lobby_host_button),
                modal_script::then({[&lobby_hidden](dialog_record*) {
                                       // Looked up between the two presses, while the lobby still
                                       // exists behind the game dialog. With no lobby at all the
                                       // flag stays false, and the text says "shown".
                                       dialog_record* lobby = get_metaserver_lobby_dialog();
                                       lobby_hidden = lobby && !(lobby->state & dialog_visible);
                                   }},
                                   modal_script::press(1))));
            // Starts at 0 so that the expected -1 can only have been written by the dialog run.
            int32_t       game_id = 0;
            // Outcome 2 is the choice to host. Joining a game gives 1, as the next test shows.
            const int16_t outcome = run_metaserver_lobby_dialog(&game_id);
            modal_script::stop();
            std::string text = "outcome " + std::to_string(outcome) + " game " +
                               std::to_string(game_id) + (lobby_hidden ? " hidden" : " shown") +
                               " players " + std::to_string(description->player_count);
            // Exactly one announcement of type 104 is expected. Any other number is reported as a
            // count, since the fields below are cut from the first packet and need it to exist.
            const std::vector<std::string> games = peer.packets_after("recv", 104, 500);
            if (games.size() != 1)
                return text + " games " + std::to_string(games.size());
            // Port 3453 and, in the blob, the room (slot 0) at +40 of the parameters.
            text += " port " + games[0].substr(16, 4) + " room " + games[0].substr(24 + 80, 4);
            return text;
        });
    // The packet is hex text with two digits to a byte, so offset 16 is byte 8 and 24 + 80 is byte
    // 12 + 40. Port 3453 is 0x0d7d.
    EXPECT_EQ(text, "outcome 2 game -1 hidden players 1 port 0d7d room 0000");
}

TEST(LobbyLoop, AProtectedGameAsksForItsPasswordAndCancelStaysInTheLobby)
{
    const auto protected_game = [] {
        network_game_description listed = {};
        std::strcpy(listed.game_name, "Protected");
        listed.parameters.map = 'thkm';
        listed.parameters.game_flags = 1u << 18;
        listed.flags = 0x2;
        // The program's own signature, so the listed game counts as having the same data and can
        // be joined.
        listed.data_signature = get_tag_data_signature();
        listed.player_count = 1;
        uint8_t       blob[maximum_game_description_blob_size];
        const int16_t length = encode_game_description(&listed, 0, blob);
        return std::vector<std::string>{"--game", "10.0.0.9", "3453", peer_hex(blob, length),
                                        "--exit-after", "60000"};
    };
    const std::string result = run_logged_in(
        protected_game,
        [](started_meeting_peer&, network_game_description* description, player_information*) {
            // One lobby: the prompt cancelled, the lobby still open; then the
            // password typed and confirmed, the game joined with it.
            std::string                     text;
            const modal_script::step        select = [](dialog_record*) {
                if (dialog_record* lobby = get_metaserver_lobby_dialog())
                    set_list_selection(lobby, lobby_game_list, 0);
            };
            // Anything in front other than the lobby counts as the password prompt.
            const modal_script::step look = [&text](dialog_record* dialog) {
                text += dialog != get_metaserver_lobby_dialog() ? "asked " : "not asked ";
            };
            // Twenty idle turns give the peer's game list time to arrive before row 0 is selected.
            std::vector<modal_script::step> script(20, [](dialog_record*) {});
            // The first pass answers the prompt with button 2, the second types the password and
            // presses button 1. The game is selected anew in both.
            for (bool cancel : {true, false}) {
                script.push_back(select);
                script = modal_script::then(script, modal_script::press(lobby_join_button));
                script.push_back(look);
                script = modal_script::then(
                    script, cancel ? modal_script::press(2)
                                   : modal_script::then(modal_script::type("pw"),
                                                        modal_script::press(1)));
                // After the cancel this adds "in the lobby; ". After the confirmed password the
                // lobby's run ends before the step gets its turn, which is why the expected text
                // goes straight from the second "asked" to the outcome.
                script.push_back([&text](dialog_record*) {
                    text += get_metaserver_lobby_dialog() ? "in the lobby; " : "lobby gone; ";
                });
            }
            modal_script::start(script);
            int32_t       game_id = 0;
            const int16_t outcome = run_metaserver_lobby_dialog(&game_id);
            modal_script::stop();
            // The description was empty before the lobby ran, so the name comes from the joined
            // listing and the password from what was typed.
            text += "outcome " + std::to_string(outcome) + " game " +
                    std::string(description->game_name) + " password " +
                    std::string(description->password);
            return text;
        });
    EXPECT_EQ(result, "asked in the lobby; asked outcome 1 game Protected password pw");
}

// The last argument of run_metaserver_lobby is false here, where the first test passes true. The
// script leaves the lobby after ten idle turns, and the packets the peer recorded show what the
// lobby sent on coming back and on going.
TEST(LobbyLoop, BackFromAGameTheLobbyTellsTheServiceAndLeaving)
{
    const std::string result = run_logged_in(
        [] { return std::vector<std::string>{}; },
        [](started_meeting_peer& peer, network_game_description* description,
           player_information* player) {
            modal_script::start(modal_script::then(std::vector<modal_script::step>(10, [](dialog_record*) {}),
                                                   modal_script::press(lobby_leave_button)));
            game_setup  setup = {};
            const bool  played = run_metaserver_lobby(&setup, description, player, 'Inet', false);
            modal_script::stop();
            std::string text = played ? "played" : "left";
            // What went to the room after the login, in order, by type.
            peer.packets_after("recv", 110, 300);
            // The peer's record also holds the traffic before the room was entered, which has to
            // be skipped.
            bool after_login = false;
            for (const std::string& line : peer.lines) {
                // 0x65 is type 101. The login line itself passes on to the checks below, but its
                // type is not among those listed.
                if (line.find(" dead0065") != std::string::npos)
                    after_login = true; // the room login
                if (!after_login || line.compare(0, 5, "recv ") != 0)
                    continue;
                // Skips the five characters of " dead"; the next four hex digits are the type, so
                // " dead0067" gives "0067".
                const std::string type = line.substr(line.find(" dead") + 5, 4);
                // In decimal these are 107, 105, 103 and 110. For 107 the four digits at offset 17
                // are added, which lie four bytes past the type, giving "006b/0000" for a value of
                // 0.
                if (type == "006b" || type == "0069" || type == "0067" || type == "006e")
                    text += " " + type + (type == "006b" ? "/" + line.substr(line.find(" dead") + 17, 4) : "");
            }
            return text;
        });
    // The room login's player data; then 107 with 0, the player data, 110 (no 105: no game
    // of this connection was announced).
    EXPECT_EQ(result, "left 0067 006b/0000 0067 006e");
}

} // namespace
} // namespace lobby_loop_test
