// The lobby's ways into its real sub-dialogs in a started program logged in
// to the test meeting service: a listed game that cannot be joined explains
// itself in 'jogf'; the service's questions (events 8-10) go through 'meud'
// and an accepted event 8 leaves the lobby; hosting from a restricted room
// hides 'nepd''s cooperative and 0x100000 options.
#include "online/lobby_sub_dialogs.h"
#include "online/metaserver_client_dialog.h"

#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/dialogs.h"
#include "interface/modal_script.h"
#include "lobby_program_login.h"
#include "network/network_game_description.h"
#include "online/metaserver_lobby.h"
#include "tags/string_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace lobby_sub_dialog_paths_test_file {
namespace {

using lobby_program_login::run_logged_in;
using modal_script::then;

std::string text_of(dialog_record* dialog, int16_t id)
{
    // Starts empty, so a control that yields no text compares as "".
    char text[256] = "";
    get_static_text(dialog, id, text, sizeof text);
    return text;
}

// The peer's switches listing one game of room 0 with the flags and the
// data signature changed by the given value.
std::vector<std::string> listed_game(uint32_t flags, uint32_t signature_change)
{
    network_game_description listed = {};
    std::strcpy(listed.game_name, "Listed");
    listed.parameters.map = 'thkm';
    listed.flags = flags;
    // A change of 0 leaves the program's own signature, so the data matches. Any other value flips
    // at least one bit and is sure to differ.
    listed.data_signature = get_tag_data_signature() ^ signature_change;
    listed.player_count = 1;
    uint8_t       blob[maximum_game_description_blob_size];
    const int16_t length = encode_game_description(&listed, 0, blob);
    return {"--game", "10.0.0.9", "3453", peer_hex(blob, length), "--exit-after", "60000"};
}

// Runs the lobby dialog with the script; the outcome appended to text.
std::string run_lobby(std::vector<modal_script::step> script, std::string* text)
{
    // The script has to be in place first, because the dialog run below does not return until the
    // lobby ends.
    modal_script::start(script);
    int32_t       game_id = 0;
    const int16_t outcome = run_metaserver_lobby_dialog(&game_id);
    // Stopped before the caller's variables go away, since the steps hold references to them.
    modal_script::stop();
    // The text is read through the pointer only now, after the steps have added to it. Taken by
    // value, it would still be empty.
    return *text + "outcome " + std::to_string(outcome);
}

// Idle turns in which the lobby can handle what the service sends, such as the game list or the
// data after a room change.
std::vector<modal_script::step> settle()
{
    return std::vector<modal_script::step>(20, [](dialog_record*) {});
}

// For both cases the listed game is selected and joined. The script compares the notice with the
// string from the tags, closes it, checks that the lobby is in front again and leaves.
TEST(LobbySubDialogPaths, AGameThatCannotBeJoinedShowsWhyInJogfAndTheLobbyStays)
{
    const struct
    {
        // The flags and the signature change go into the listed game; the text is the index in
        // 'inms' of the explanation expected for it.
        uint32_t    flags, signature_change;
        int16_t     text;
    } cases[] = {
        {0x1, 0, 160},          // running
        {0x4, 0x5a5a5a5a, 159}, // other data, not playable here
    };
    for (const auto& each : cases) {
        const std::string result = run_logged_in(
            [&] { return listed_game(each.flags, each.signature_change); },
            [&](started_meeting_peer&, network_game_description*, player_information*) {
                // Read inside the started program, where the tag files are open, so the test does
                // not depend on the wording.
                const std::string expected =
                    get_string_list_text(load_optional_string_list('inms'), each.text);
                std::string text;
                std::vector<modal_script::step> script = settle();
                script.push_back([](dialog_record* dialog) {
                    set_list_selection(dialog, lobby_game_list, 0);
                });
                script = then(script, modal_script::press(lobby_join_button));
                script.push_back([&](dialog_record* dialog) {
                    // Tells three results apart: no dialog opened, the expected notice, or another
                    // text, which is quoted to make a failure readable. An empty expected string
                    // never counts as a match, so a missing string list cannot pass for a notice.
                    text += dialog == get_metaserver_lobby_dialog() ? "no notice; "
                            : text_of(dialog, 2) == expected && !expected.empty()
                                ? "notice; "
                                : "notice \"" + text_of(dialog, 2) + "\"; ";
                });
                script = then(script, modal_script::press(1));
                // Button 1 must have closed the notice and left the lobby in front. "elsewhere"
                // means that some other dialog is there.
                script.push_back([&](dialog_record* dialog) {
                    text += dialog == get_metaserver_lobby_dialog() ? "lobby; " : "elsewhere; ";
                });
                script = then(script, modal_script::press(lobby_leave_button));
                return run_lobby(script, &text);
            });
        EXPECT_EQ(result, "notice; lobby; outcome -1") << "string " << each.text;
    }
}

// The events are handed to the lobby directly instead of being sent by the peer. Four questions
// run in one lobby, and the accepted event 8 comes last because it ends the lobby.
TEST(LobbySubDialogPaths, TheServicesQuestionsAskThroughMeudAndAnAcceptedEightLeaves)
{
    const std::string result = run_logged_in(
        [] { return std::vector<std::string>{}; },
        [](started_meeting_peer&, network_game_description*, player_information*) {
            std::string text;
            // Each question answered with the button; event 8 declined and
            // event 9 accepted leave the lobby open, event 8 accepted ends it.
            const struct
            {
                // Button 3 accepts and button 2 declines.
                int16_t event, button;
            } questions[] = {{8, 2}, {9, 3}, {10, 2}, {8, 3}};
            std::vector<modal_script::step> script = settle();
            for (const auto& question : questions) {
                // The question is copied into the step, while text is shared by reference so that
                // it gathers the notes of all four.
                script.push_back([&text, question](dialog_record*) {
                    // sizeof counts the closing zero as well, so 18 bytes are passed for the 17
                    // characters.
                    static const char asked[] = "Start the helper?";
                    // The answer is pressed by the steps that run inside the
                    // question's own modal run.
                    const std::vector<modal_script::step> answer =
                        modal_script::press(question.button);
                    // The question's modal run takes its steps from the same script. The answer
                    // therefore goes in at next_step, ahead of the idle turns already queued;
                    // appended at the end, it would come too late to close the question.
                    modal_script::steps.insert(
                        modal_script::steps.begin() + static_cast<long>(modal_script::next_step),
                        answer.begin(), answer.end());
                    // Inserted second at the same place, so it ends up before the answer: the
                    // script reads the question first and then presses the button.
                    modal_script::steps.insert(
                        modal_script::steps.begin() + static_cast<long>(modal_script::next_step),
                        [&text](dialog_record* dialog) {
                            text += dialog != get_metaserver_lobby_dialog()
                                        ? "asked \"" + text_of(dialog, 1) + "\" "
                                        : "not asked ";
                        });
                    // Returns once the question has been answered, so the state read next already
                    // reflects the button: 6 after event 8 is declined, 10 after it is accepted,
                    // and 2 after events 9 and 10.
                    handle_metaserver_event(question.event, asked, sizeof asked,
                                            get_metaserver_lobby_context());
                    text += "state " + std::to_string(get_metaserver_lobby_context()->state) + "; ";
                });
                // Idle turns after the question let the lobby act on the new state: it stays open
                // through the first three and ends after the fourth.
                script = then(script, settle());
            }
            // Reached only if the lobby outlives the accepted event 8. The expected text has no
            // "still open; ", so the lobby must have ended during the idle turns before it.
            script.push_back([&text](dialog_record*) { text += "still open; "; });
            return run_lobby(script, &text);
        });
    EXPECT_EQ(result, "asked \"Start the helper?\" state 6; asked \"Start the helper?\" state 2; "
                      "asked \"Start the helper?\" state 2; asked \"Start the helper?\" state 10; "
                      "outcome -1");
}

// The same lobby opens the hosting dialog twice, first in room 0 and then in room 5, and notes
// which of the two controls can be seen. Button 2 closes the dialog without hosting, so the lobby
// is there for the next pass.
TEST(LobbySubDialogPaths, HostingFromARestrictedRoomHidesTheCooperativeAndOption35Boxes)
{
    const std::string result = run_logged_in(
        [] { return std::vector<std::string>{"--exit-after", "60000"}; },
        [](started_meeting_peer&, network_game_description* description, player_information*) {
            std::strcpy(description->game_name, "Hosted");
            description->parameters.map = 'thkm';
            description->parameters.game_type = 1;
            description->parameters.time_limit = 1800;
            description->parameters.player_limit = 8;
            description->parameters.team_limit = -1;
            std::string text;
            std::vector<modal_script::step> script;
            for (int16_t room : {0, 5}) {
                script = then(script, settle());
                // The login has already entered room 0, so the first pass changes nothing and only
                // the second one joins a room.
                script.push_back([room](dialog_record* dialog) {
                    if (room != get_metaserver_lobby_context()->current_room)
                        join_metaserver_room(dialog, lobby_room_chooser, room, true);
                });
                // The room change needs some turns to take effect before the hosting dialog is
                // opened, since what it hides depends on the current room.
                script = then(script, settle());
                script = then(script, modal_script::press(lobby_host_button));
                // The dialog in front is now the hosting one. The two visibility results are
                // printed as digits side by side: "11" when controls 22 and 35 both show, "00"
                // when both are hidden.
                script.push_back([&text, room](dialog_record* dialog) {
                    text += "room " + std::to_string(room) + ": " +
                            (in_restricted_room() ? "restricted " : "open ") +
                            std::to_string(dialog_control_is_visible(dialog, 22)) +
                            std::to_string(dialog_control_is_visible(dialog, 35)) + "; ";
                });
                script = then(script, modal_script::press(2));
            }
            // Leaving is what gives the outcome -1 at the end of the expected text.
            script = then(script, modal_script::press(lobby_leave_button));
            return run_lobby(script, &text);
        });
    EXPECT_EQ(result, "room 0: open 11; room 5: restricted 00; outcome -1");
}

} // namespace
} // namespace lobby_sub_dialog_paths_test_file
