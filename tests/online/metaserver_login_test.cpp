// The answer to the service's password challenge, by type; the login's
// outcomes, messages and stored record in a started program against the test
// peer; the login's message box.
#include "online/metaserver_login.h"

#include "base/stand_ins.h"
#include "game/players.h"
#include "game/shell.h"
#include "interface/controls/standard_controls.h"
#include "interface/game_controls.h"
#include "interface/modal_script.h"
#include "meeting_peer_child.h"
#include "network/network_game_description.h"
#include "online/lobby_sub_dialogs.h"
#include "online/metaserver_lobby.h"
#include "online/metaserver_preferences.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "shapes/collections.h"
#include "tags/string_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

TEST(PasswordChallenge, OnlyTypeOneIsAnsweredFromTheKey)
{
    uint8_t key[account_key_size], salt[password_salt_size];
    for (int i = 0; i < 16; i++) {
        key[i] = uint8_t(i * 7 + 1);
        salt[i] = uint8_t(200 - i);
    }
    uint8_t expected[password_answer_size];
    ASSERT_TRUE(compute_type_one_answer(key, salt, expected));
    const uint8_t zeros[password_answer_size] = {};
    for (int16_t type : {int16_t{1}, int16_t{0}, int16_t{5}, int16_t{-1}}) {
        SCOPED_TRACE(type);
        uint8_t answer[password_answer_size];
        // The buffer is filled with 0x55 first, so an answer left untouched for types 0, 5 or -1
        // differs from the expected zeros and fails.
        std::memset(answer, 0x55, sizeof(answer));
        answer_password_challenge(key, salt, answer, type);
        EXPECT_EQ(std::memcmp(answer, type == 1 ? expected : zeros, sizeof(answer)), 0);
    }
}

namespace metaserver_login_file {
namespace {

// What the observers noted during the current login, in the order it happened. run_login clears it
// just before logging in and places it after the result number.
std::string shown;

std::string service_string(int16_t n)
{
    return get_string_list_text(load_optional_string_list('inms'), n);
}

// Every message is noted, then looked at in its box (the text, the button's
// label and the default control) and the button pressed.
void note_message(int16_t message, int16_t button)
{
    // A correct box leaves just the two string numbers, such as " message 7/8". Any difference in
    // text, label or default control adds the box's contents, so the comparison with the expected
    // line fails and shows what was there.
    shown += " message " + std::to_string(message) + "/" + std::to_string(button);
    // The numbers are captured by value because the step runs after this function has returned.
    modal_script::start(modal_script::then(
        {[message, button](dialog_record* dialog) {
            char text[256] = {}, label[256] = {};
            get_static_text(dialog, 1, text, sizeof(text));
            get_button_text(dialog, 2, label, sizeof(label));
            if (text != service_string(message) || label != service_string(button) ||
                get_dialog_default_control(dialog) != 2)
                shown += " (box \"" + std::string(text) + "\" \"" + label + "\")";
        }},
        modal_script::press(2)));
}
// No expected line contains " updater", so a call to run_update_client during any case makes that
// case fail.
void note_stand_in(const char*, const char* function)
{
    if (std::strcmp(function, "run_update_client") == 0)
        shown += " updater";
}

// One row of the login table. The expected text is compared as a whole with what run_login
// returns, so anything extra it reports counts as a failure.
struct login_case
{
    std::vector<std::string> switches;
    const char*              password;
    int16_t                  flags;
    const char*              expected;
    bool                     cancel = false; // control 2 of the connecting dialog pressed
};

// One login against a peer started with the switches; what came of it.
std::string run_login(const login_case& c, bool listening)
{
    // The peer belongs to this one call, so a switch such as a refusal cannot carry over into the
    // next login.
    started_meeting_peer peer(c.switches);
    if (peer.ports.size() != 3)
        return "no peer";
    metaserver_preferences* preferences = load_metaserver_preferences();
    // With listening false the peer still runs, but the login is sent to port 1 instead of the
    // peer's own port.
    const std::string       host = "127.0.0.1:" + std::to_string(listening ? peer.ports[0] : 1);
    std::strcpy(preferences->host, host.c_str());
    preferences->flags = c.flags;
    // 77 is 0x4d, which is how the case with flags 1 comes to expect "id 0000004d"; with flags 3
    // the peer receives ffffffff instead.
    preferences->user_id = 77;
    save_metaserver_preferences(-1, nullptr, nullptr);
    network_game_description description = {};
    player_information       player = {};
    player.appearance = make_fixture_appearance();
    // The buffer starts as zeros and has to be writable, since the login is expected to wipe it.
    // The copy is unchecked, so a password in the table may have at most 31 characters.
    char password[32] = {};
    std::strcpy(password, c.password);
    shown.clear();
    // The script has to be waiting before the login starts, because the call below returns only
    // once the login has ended.
    if (c.cancel)
        modal_script::start(modal_script::press(2));
    const int16_t result = metaserver_login(&description, &player, "tester", password);
    // Ends a script that was not used up, so that it cannot press a button in a later login's
    // dialog.
    modal_script::stop();
    // Unless logged in, the lobby state is back to 0: the message tells the outcome.
    std::string text = "result " + std::to_string(result) + shown;
    // All 32 bytes are compared by giving the length explicitly; a plain C string would end at the
    // first zero and miss letters left behind it.
    if (std::string(password, sizeof(password)) != std::string(sizeof(password), '\0'))
        text += " password kept";
    // These two checks complement each other: a finished login must leave the connection open, and
    // every other result must leave neither a connection nor any rooms.
    if (result == metaserver_login_done && !metaserver_client_connected())
        text += " closed";
    if (result != metaserver_login_done && (metaserver_client_connected() || count_rooms()))
        text += " left open";
    // Done after every outcome, so the next login starts unconnected.
    disconnect_from_metaserver();
    // The condition never holds, so this simply waits out the time limit and lets late lines from
    // the peer arrive before its packets are looked up.
    peer.wait_for([](const std::string&) { return false; }, 100);
    // The id is cut from the first such packet as eight hex digits. When none arrived nothing is
    // added, as with the sixteen-character password, whose whole line is "result 2".
    const std::vector<std::string> logins = peer.packets("recv", 100);
    // A cancelled login may reach the peer or not.
    if (listening && !logins.empty() && !c.cancel)
        text += " id " + logins[0].substr(32, 8);
    return text;
}

// The body in the started program on the menus' empty map, with the network
// module running and its own HOME. A table of logins, each against a peer
// started for it, takes long on a loaded machine: three minutes are allowed.
started_program_result run_with_network(const temporary_folder& home,
                                        const std::function<std::string()>& body)
{
    return run_in_started_program(
        {"-s", "-c"}, home.path(),
        [&] {
            // The controls, the map and the network module are set up before the body runs, since
            // its logins open dialogs and connections.
            register_game_dialog_controls();
            load_empty_map_or_exit();
            NMInitialize();
            ProtocolStartModule('Inet');
            return body();
        },
        {}, 180000);
}

TEST(MetaserverLogin, OutcomesMessagesAndResults)
{
    temporary_folder             home;
    const started_program_result run = run_with_network(home,
        [] {
            // Installed inside the body because the observers must act in the started program, not
            // in the test's own process.
            set_metaserver_message_observer_for_testing(note_message);
            set_stand_in_observer_for_testing(note_stand_in);
            // In "result 2 message 1/8 id ffffffff" the login returned 2, showed string 1 with
            // string 8 as the button, and sent that id. A wrong password and refusal 12 end alike.
            // One refusing room still lets the login through, while refusal by every room gives
            // message 5. Cancelling shows no message.
            const login_case cases[] = {
                {{}, "secret", 3, "result 1 id ffffffff"},
                {{}, "secret", 1, "result 1 id 0000004d"},
                {{}, "wrong", 3, "result 4 message 7/8 id ffffffff"},
                {{"--refuse", "3"}, "secret", 3, "result 2 message 1/8 id ffffffff"},
                {{"--refuse", "2"}, "secret", 3, "result 0 message 2/8 id ffffffff"},
                {{"--refuse", "1"}, "secret", 3, "result 0 message 3/8 id ffffffff"},
                {{"--refuse", "12"}, "secret", 3, "result 4 message 7/8 id ffffffff"},
                {{"--refuse", "14"}, "secret", 3, "result 0 message 162/8 id ffffffff"},
                {{"--no-rooms"}, "secret", 3, "result 0 message 5/8 id ffffffff"},
                {{"--every-room-refuses"}, "secret", 3, "result 0 message 5/8 id ffffffff"},
                {{"--refusing-room", "0", "--room-refuse-code", "15"}, "secret", 3,
                 "result 1 id ffffffff"},
                {{"--slow-login", "2000"}, "secret", 3, "result 0", true},
                {{}, "sixteen-letters!", 3, "result 2"},
            };
            std::string text;
            // Mismatches are collected rather than stopping the loop, so one run reports every
            // failing case.
            for (const login_case& c : cases) {
                const std::string got = run_login(c, true);
                if (got != c.expected)
                    text += "got \"" + got + "\" for \"" + c.expected + "\"\n";
            }
            // No id is expected here, since run_login leaves it out when the login was not sent to
            // the peer.
            const std::string refused = run_login({{}, "secret", 3, ""}, false);
            if (refused != "result 0 message 4/8")
                text += "nothing listening: " + refused + "\n";
            // The word "all" tells a completed table from a body that ended without returning
            // anything.
            return text.empty() ? std::string("all") : text;
        });
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(run.body_result, "all");
}

TEST(MetaserverLogin, TheRememberedKeyLogsInAndNoPasswordIsStored)
{
    temporary_folder             home;
    const started_program_result run = run_with_network(home,
        [] {
            // The three logins share one home folder and one stored record, so their order
            // matters: flags 7 keeps the key, the next login relies on it, and flags 3 wipes it.
            std::string text = run_login({{}, "secret", 7, ""}, true);
            metaserver_preferences* preferences = load_metaserver_preferences();
            uint8_t                 key[account_key_size];
            // The key depends on the login name too, so this must be the same "tester" that
            // run_login passes.
            compute_account_key("secret", "tester", key);
            text += std::memcmp(preferences->account_key, key, sizeof(key)) == 0 ? " key"
                                                                                 : " no key";
            // The password is empty and run_login does not touch the stored key, so success here
            // has to come from the key kept by the first login.
            text += " | " + run_login({{}, "", 7, ""}, true);
            text += " | " + run_login({{}, "secret", 3, ""}, true);
            preferences = load_metaserver_preferences();
            const uint8_t zeros[account_key_size] = {};
            text += std::memcmp(preferences->account_key, zeros, sizeof(zeros)) == 0 ? " wiped"
                                                                                     : " kept";
            return text;
        });
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(run.body_result, "result 1 id ffffffff key | result 1 id ffffffff | "
                               "result 1 id ffffffff wiped");
    // No file the program wrote holds the password, nor does its output.
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        if (!entry.is_regular_file())
            continue;
        files++;
        EXPECT_EQ(read_file(entry.path().string()).find("secret"), std::string::npos)
            << entry.path();
    }
    // An empty folder would pass the loop without anything having been checked.
    EXPECT_GT(files, 0);
    EXPECT_EQ(run.standard_output.find("secret"), std::string::npos);
    EXPECT_EQ(run.standard_error.find("secret"), std::string::npos);
}

// A box over a logged-in connection: its text and label as given over the
// 'innb' background with the button as default control; packets keep being
// served while it is open (the buddy list the peer sends in answer to an
// update arrives), and it stays open, turn after turn, until its button is hit.
TEST(MetaserverLogin, TheMessageBoxServesTheConnectionUntilItsButtonIsHit)
{
    temporary_folder             home;
    const started_program_result run = run_with_network(home, [] {
        started_meeting_peer peer({});
        if (peer.ports.size() != 3)
            return std::string("no peer");
        metaserver_preferences* preferences = load_metaserver_preferences();
        std::strcpy(preferences->host, ("127.0.0.1:" + std::to_string(peer.ports[0])).c_str());
        preferences->flags = 3;
        save_metaserver_preferences(-1, nullptr, nullptr);
        network_game_description description = {};
        player_information       player = {};
        player.appearance = make_fixture_appearance();
        char password[32] = "secret";
        if (metaserver_login(&description, &player, "tester", password) != metaserver_login_done)
            return std::string("no login");

        std::string    text;
        // These are shared by reference between the script's steps and the code after the box, so
        // they have to outlive the script.
        dialog_record* box = nullptr;
        int            turns = 0;
        bool           pressed = false;
        std::vector<modal_script::step> script = {[&](dialog_record* dialog) {
            box = dialog;
            char shown_text[256] = {}, label[256] = {};
            get_static_text(dialog, 1, shown_text, sizeof(shown_text));
            get_button_text(dialog, 2, label, sizeof(label));
            text += std::string(shown_text) + " / " + label + " / default " +
                    std::to_string(get_dialog_default_control(dialog)) + " / " +
                    tag_to_string(get_collection_tag(dialog->background_collection));
            // Sent while the box is open; the peer's answer can change the buddy's status from 0
            // only if packets are still being handled.
            send_buddy_update(99, 1);
        }};
        // The number of turns until the answer arrives is not known, so there are plenty of
        // identical steps; those left over after the press return at once.
        for (int turn = 0; turn < 400; turn++)
            script.push_back([&](dialog_record* dialog) {
                if (pressed)
                    return;
                turns++;
                if (dialog != box) {
                    text += ", closed early";
                    pressed = true;
                    return;
                }
                // The box is kept open for at least 30 turns even if the answer comes sooner: an
                // answer at turn 12 still waits until turn 30. Without an answer, turn 390 presses
                // the button anyway, before the 400 steps run out, and "not served" is reported.
                if ((get_buddy_status(99) == 0 || turns < 30) && turns < 390) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    return;
                }
                text += get_buddy_status(99) == 2 ? ", served" : ", not served";
                press_dialog_control(dialog, nullptr, 2);
                pressed = true;
            });
        modal_script::start(script);
        show_metaserver_message_dialog("A word from the service", "Fine");
        modal_script::stop();
        // Being pressed is not enough: the box must also have stopped being the newest dialog once
        // the call has returned.
        text += pressed && get_newest_dialog() != box ? ", closed by its button" : ", still open";
        disconnect_from_metaserver();
        return text;
    });
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(run.body_result, "A word from the service / Fine / default 2 / innb, served, "
                               "closed by its button")
        << run.standard_error;
}

} // namespace
} // namespace metaserver_login_file
