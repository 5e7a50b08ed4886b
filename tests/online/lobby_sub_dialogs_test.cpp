// The lobby's small dialogs in a started copy of the program on the demo
// installation, logged in to the test meeting peer (a child on 127.0.0.1)
// where they talk to it, and driven through the dialog manager's test path:
// the player search and its room lookup, the information page and its
// statistics, the player settings and what they store, the question box and
// the join failure notice.
#include "online/lobby_sub_dialogs.h"

#include "game/players.h"
#include "game/shell.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/controls/value_controls.h"
#include "interface/entry_points.h"
#include "interface/game_controls.h"
#include "interface/modal_script.h"
#include "interface/player_lists.h"
#include "meeting_peer_child.h"
#include "network/network_game_description.h"
#include "network/yarl.h"
#include "online/metaserver_client.h"
#include "online/metaserver_lobby.h"
#include "online/metaserver_login.h"
#include "online/metaserver_preferences.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/tag_file_opening.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lobby_sub_dialogs_test_file {
namespace {

using modal_script::step;

// Repeats itself, a few milliseconds apart, until the condition holds (at
// most for the time given), so that the peer's answers can arrive.
step wait_until(std::function<bool(dialog_record*)> condition, int milliseconds = 5000)
{
    // The deadline lives on the heap because the lambda is not mutable and the script holds copies
    // of it: whichever copy runs, the same time point is read and set.
    auto deadline = std::make_shared<std::chrono::steady_clock::time_point>();
    return [condition, deadline, milliseconds](dialog_record* dialog) {
        const auto now = std::chrono::steady_clock::now();
        // A default time point means "not reached yet". The clock therefore starts on the step's
        // first turn, not when the script is built, and earlier steps use up none of the time.
        if (*deadline == std::chrono::steady_clock::time_point())
            *deadline = now + std::chrono::milliseconds(milliseconds);
        // The condition is asked before the clock, so it is tested at least once. Running out of
        // time is no failure here: the script simply goes on, and the text the test gathers must
        // show the difference.
        if (!condition(dialog) && now < *deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Stepping the script's index back makes this same step run again on the next turn.
            // The dialog gets its turn in between, which a loop inside the step would not allow.
            modal_script::next_step--;
        }
    };
}

// Turns for a while, for what must not happen.
step wait_for(int milliseconds)
{
    // The condition never holds, so the step repeats for its full time while the dialog keeps
    // running.
    return wait_until([](dialog_record*) { return false; }, milliseconds);
}

// A short name for the script join, so that scripts can be nested: the first list's steps run
// before the second's.
std::vector<step> then(std::vector<step> first, const std::vector<step>& second)
{
    return modal_script::then(std::move(first), second);
}

std::string static_text(dialog_record* dialog, int16_t id)
{
    // The buffer starts unset, so the text returned is whatever the call below writes up to its
    // NUL.
    char text[256];
    get_static_text(dialog, id, text, sizeof text);
    return text;
}

std::string edit_text(dialog_record* dialog, int16_t id)
{
    char text[256];
    get_edit_text(dialog, id, text, sizeof text);
    return text;
}

// Logged in as "tester" to a peer started with the switches, with the
// preference flags given; false when the login failed.
bool log_in(started_meeting_peer& peer, int16_t flags, network_game_description* description,
            player_information* player)
{
    // The peer prints its meeting port and two room ports on its first line. When that line did
    // not come in time the list is empty, and ports[0] below must not be read.
    if (peer.ports.size() != 3)
        return false;
    // The preferences are changed in place and saved before the login. The peer picks free ports
    // at each start, so the host has to be written anew for every peer.
    metaserver_preferences* preferences = load_metaserver_preferences();
    const std::string       host = "127.0.0.1:" + std::to_string(peer.ports[0]);
    std::strcpy(preferences->host, host.c_str());
    preferences->flags = flags;
    // This id differs from the 1234 that a save while logged in stores, which lets the settings
    // test tell whether a save took place.
    preferences->user_id = 77;
    save_metaserver_preferences(-1, nullptr, nullptr);
    std::strcpy(player->appearance.name, "Tester");
    char password[32] = "secret";
    return metaserver_login(description, player, "tester", password) == metaserver_login_done;
}

// The packets of the type the peer received, as hex.
std::vector<std::string> received(started_meeting_peer& peer, int type)
{
    // The log is read until 300 ms pass without a new line, so a packet still on its way is
    // counted. The search covers all lines kept so far, so packets read during a call for one type
    // are still found by a later call for another.
    return peer.packets_after("recv", type, 300);
}

// The hex of a text as it travels, with its NUL.
std::string hex_of(const std::string& text)
{
    std::string hex;
    char        pair[3];
    // Adding the character '\0' makes the NUL part of the string, so the loop reaches it too: "Pk"
    // becomes "506b00".
    for (char character : text + '\0') {
        // Without the cast a negative char would widen to an int such as ffffffe9, and the
        // three-byte buffer would keep "ff" instead of "e9".
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(character));
        hex += pair;
    }
    return hex;
}

// Each test's body runs in the started program and returns what it saw as one text, which is
// compared outside it. Bodies therefore collect their findings in a string instead of using test
// macros, and return early with "no login" when the peer cannot be used.
class LobbySubDialogs : public testing::Test
{
  protected:
    // The body in the started program with the dialog kinds registered and
    // the network module running; its text is the test's.
    std::string run(const std::function<std::string()>& body)
    {
        const started_program_result result =
            run_in_started_program({"-s", "-c"}, home.path(), [&] {
                register_game_dialog_controls();
                load_empty_map_or_exit();
                rescan_plugins();
                build_entry_point_cache();
                // The network layer is initialised before its protocol module is started; the
                // login in the body needs both.
                NMInitialize();
                ProtocolStartModule('Inet');
                // The text is held back so that the script is stopped and the connection closed
                // however the body returned, including its early returns.
                std::string text = body();
                modal_script::stop();
                disconnect_from_metaserver();
                return text;
            });
        // A failed expectation does not end the function, so the caller still compares the text
        // and a failure shows both the error output and how far the body came.
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        return result.body_result;
    }

    // The test framework makes a new fixture object for each test, so preferences saved in this
    // folder do not reach the next test.
    temporary_folder home;
};

// The names are chosen to mislead a lookup. "x (Room 3)" in room 5 is listed as "x (Room 3) (Room
// 5)", where taking the first parentheses would give 3. Room 100 has no name to show, so that row
// reads "Nobody ()" and gives -1.
TEST_F(LobbySubDialogs, TheSearchTakesTheRoomInsideTheRowsLastParentheses)
{
    const std::string text = run([] {
        // Four players found; the list sorts their rows.
        started_meeting_peer peer({"--search-result", "Pk", "12", "--search-result", "Room 3", "7",
                                   "--search-result", "x (Room 3)", "5", "--search-result",
                                   "Nobody", "100"});
        network_game_description description = {};
        player_information       player = {};
        if (!log_in(peer, 3, &description, &player))
            return std::string("no login");
        std::string seen;
        // Choosing a row closes the dialog, so each row needs a run and a search of its own; that
        // is why four searches are expected at the end.
        for (int16_t row = 0; row < 4; row++) {
            auto row_text = std::make_shared<std::string>();
            modal_script::start(then(then(modal_script::type("Pk"), modal_script::press(6)),
                                     then({wait_until([](dialog_record* dialog) {
                                               // Rows are picked by index in a sorted list, so all
                                               // four must be there first: one arriving later could
                                               // shift the others.
                                               return count_list_items(dialog, 3) == 4;
                                           }),
                                           [row, row_text](dialog_record* dialog) {
                                               set_list_selection(dialog, 3, row);
                                               char    chosen[256] = "";
                                               int16_t position = 0;
                                               get_next_selected_string(dialog, 3, chosen,
                                                                        &position);
                                               *row_text = chosen;
                                           },
                                           [](dialog_record*) {}},
                                          modal_script::press(1))));
            // The script was only prepared above. Its steps run inside this call, so row_text is
            // filled in by the time it returns.
            const int room = run_player_search_dialog();
            seen += *row_text + " -> " + std::to_string(room) + "\n";
        }
        const std::vector<std::string> searches = received(peer, 117);
        seen += std::to_string(searches.size()) + " searches";
        // The first 16 hex digits are the 8-byte packet header. What follows must be exactly the
        // name with its NUL, "506b00"; only a mismatch adds to the text.
        if (!searches.empty() && searches[0].substr(16) != hex_of("Pk"))
            seen += " for " + searches[0].substr(16);
        return seen;
    });
    EXPECT_EQ(text, "Nobody () -> -1\n"
                    "Pk (Room 12) -> 12\n"
                    "Room 3 (Room 7) -> 7\n"
                    "x (Room 3) (Room 5) -> 5\n"
                    "4 searches");
}

TEST_F(LobbySubDialogs, TheSearchIsCancelledByItsButtonOrALostConnection)
{
    const std::string text = run([] {
        started_meeting_peer     peer({"--search-result", "Pk", "12"});
        network_game_description description = {};
        player_information       player = {};
        if (!log_in(peer, 3, &description, &player))
            return std::string("no login");
        std::string seen;
        // Search stays disabled while the name is empty; select while no row is.
        modal_script::start(then({[&seen](dialog_record* dialog) {
                                     // Control 6 starts the search and control 1 takes the
                                     // selected row, so the expected "00" says that both are
                                     // disabled in the fresh dialog.
                                     seen += std::to_string(dialog_control_is_active(dialog, 6)) +
                                             std::to_string(dialog_control_is_active(dialog, 1)) +
                                             " ";
                                 }},
                                 modal_script::press(2)));
        seen += std::to_string(run_player_search_dialog());
        const pid_t process = peer.process;
        // No step presses a button, so the second -100 has to come from the dialog noticing that
        // the peer is gone. The last wait only keeps the script busy meanwhile.
        modal_script::start({wait_for(200), [process](dialog_record*) { kill(process, SIGKILL); },
                             wait_until([](dialog_record*) { return false; }, 5000)});
        seen += " " + std::to_string(run_player_search_dialog());
        const metaserver_lobby_context* lobby = get_metaserver_lobby_context();
        // Both ways out must give the lobby context back: a dialog pointer left here would refer
        // to a closed dialog.
        seen += lobby->dialog == nullptr && !lobby->sub_dialog_open ? " restored" : " left set";
        return seen;
    });
    EXPECT_EQ(text, "00 -100 -100 restored");
}

// The page of the local player as it shows for a list item and group.
struct page_case
{
    // The item is an id in list 15 and the flag is the state of checkbox 14; together they choose
    // one row of statistics.
    int16_t     item;
    bool        second_group;
    const char* expected;
};

// Puts the page on one line so that a single comparison covers it: five texts, then gauges 18, 20,
// 22 and 24, each read with the flag false before the slash and true after it.
std::string describe_page(dialog_record* dialog)
{
    return static_text(dialog, 27) + " | " + static_text(dialog, 16) + " | " +
           static_text(dialog, 17) + " | " + static_text(dialog, 19) + " | " +
           static_text(dialog, 28) + " | " + std::to_string(get_gauge_value(dialog, 18, false)) +
           "/" + std::to_string(get_gauge_value(dialog, 18, true)) + " " +
           std::to_string(get_gauge_value(dialog, 20, false)) + "/" +
           std::to_string(get_gauge_value(dialog, 20, true)) + " " +
           std::to_string(get_gauge_value(dialog, 22, false)) + "/" +
           std::to_string(get_gauge_value(dialog, 22, true)) + " " +
           std::to_string(get_gauge_value(dialog, 24, false)) + "/" +
           std::to_string(get_gauge_value(dialog, 24, true));
}

// Everything but the key and the name stays zero. The name is copied without a length check, so it
// must fit the appearance's name field.
player_list_row listed_player(int32_t key, const char* name)
{
    player_list_row row = {};
    row.key = key;
    std::strcpy(row.player.appearance.name, name);
    return row;
}

TEST_F(LobbySubDialogs, TheOwnPageShowsTheStatisticsAndSendsTheEditedTexts)
{
    const std::string text = run([] {
        started_meeting_peer     peer({"--statistics-name", "Tester"});
        network_game_description description = {};
        player_information       player = {};
        if (!log_in(peer, 3, &description, &player))
            return std::string("no login");
        // Rows are numbered by their index r in the peer's page: the overall
        // row is 1, items 1-13 go through the game-type table from row 2, the
        // second group starts at row 18; row 3's second maximum is 0.
        static const page_case cases[] = {
            {0, false,
             "Rank 101 | Games played: 501 | Points: 11 | Wins: 1 | Measured against "
             "Scale 1 | 44/4 1/128 64/128 256/128"},
            {5, false,
             "Rank 102 | Games played: 502 | Points: 12 | Wins: 2 | Measured against "
             "Scale 2 | 48/8 1/128 64/128 256/128"},
            {1, false,
             "Rank 103 | Games played: 503 | Points: 13 | Wins: 3 | Measured against "
             "Scale 3 | 52/12 0/0 64/128 256/128"},
            {13, false,
             "Rank 105 | Games played: 505 | Points: 15 | Wins: 5 | Measured against "
             "Scale 5 | 60/20 3/128 64/128 256/128"},
            {12, false,
             "Rank 108 | Games played: 508 | Points: 18 | Wins: 8 | Measured against "
             "Scale 8 | 72/32 4/128 65/128 256/128"},
            {0, true,
             "Rank 119 | Games played: 519 | Points: 29 | Wins: 19 | Measured against "
             "Scale 19 | 116/76 10/128 65/128 256/128"},
        };
        std::string       seen;
        std::vector<step> script = {
            [&seen](dialog_record* dialog) {
                // This has to be the first step, before the peer's answer is handled: it records
                // the empty page, with list 15 still disabled and items 5 and 14 hidden.
                seen += "before: " + describe_page(dialog) + " list " +
                        std::to_string(dialog_control_is_active(dialog, 15)) + " texts " +
                        std::to_string(dialog_control_is_visible(dialog, 5)) +
                        std::to_string(dialog_control_is_visible(dialog, 14)) + "\n";
            },
            wait_until([](dialog_record* dialog) { return dialog_control_is_active(dialog, 15); }),
            [](dialog_record*) {},
            [&seen](dialog_record* dialog) {
                seen += static_text(dialog, 3) + " | " + static_text(dialog, 4) + " | " +
                        static_text(dialog, 5) + " | " + edit_text(dialog, 7) + " " +
                        edit_text(dialog, 13) + " | shown " +
                        std::to_string(dialog_control_is_visible(dialog, 14)) + "\n";
            }};
        // The peer's numbers follow from the row r: rank 100 + r, games 500 + r, points 10 + r,
        // wins r, and a first gauge of 40 + 4r over 4r. Item 5 reads row 2, so it shows rank 102,
        // 502 games and 48/8, and a wrong row shows at once.
        for (const page_case& c : cases) {
            script.push_back([c](dialog_record* dialog) {
                select_string_list_id(dialog, 15, c.item);
                set_checkbox_state(dialog, 14, c.second_group);
            });
            // An empty step lets the dialog have a turn, so that the page is filled for the new
            // choice before the next step reads it.
            script.push_back([](dialog_record*) {});
            script.push_back([&seen, c](dialog_record* dialog) {
                const std::string page = describe_page(dialog);
                // Only a mismatch is written down, so the expected text at the end has no item
                // lines when all six pages are right.
                if (page != c.expected)
                    seen += "item " + std::to_string(c.item) + (c.second_group ? " second" : "") +
                            ": " + page + "\n";
            });
        }
        // The description edited, and one far too long for the packet.
        script.push_back([](dialog_record* dialog) {
            // The short text goes in the first field, where it can be checked whole, while the two
            // 250-character ones push the total past what the packet can hold.
            set_edit_text(dialog, 7, "New about");
            set_edit_text(dialog, 9, std::string(250, 'l').c_str());
            set_edit_text(dialog, 11, std::string(250, 'd').c_str());
        });
        modal_script::start(then(script, modal_script::press(1)));
        // The row carries the logged-in user's own id, which makes the page editable and lets
        // button 1 send the texts.
        const player_list_row own = listed_player(get_user_id(), "Tester");
        seen += "result " + std::to_string(run_player_info_dialog(&own)) + "\n";
        const std::vector<std::string> requests = received(peer, 121);
        const std::vector<std::string> texts = received(peer, 122);
        seen += std::to_string(requests.size()) + " requests, " + std::to_string(texts.size()) +
                " texts";
        if (!texts.empty()) {
            const std::string& packet = texts[0];
            // Two hex digits stand for one byte, so the packet may have at most 880 digits: 8
            // bytes of header and 432 of texts.
            if (packet.size() / 2 > 8 + 432)
                seen += " too long";
            // The compared hex includes the NUL, so the first text must also end right after "New
            // about".
            if (packet.compare(16, hex_of("New about").size(), hex_of("New about")) != 0)
                seen += " without the edit";
        }
        return seen;
    });
    // One request for the whole run means that moving between items and groups reads statistics
    // already received and does not ask the peer again.
    EXPECT_EQ(text,
              "before: Rank 0 | Games played: 0 | Points: 0 | Wins: 0 | Measured against  | "
              "0/0 0/0 0/0 0/0 list 0 texts 00\n"
              "Player: Tester | Member since Jan 1999 | Order: About | About Motto | shown 1\n"
              "result 0\n"
              "1 requests, 1 texts");
}

TEST_F(LobbySubDialogs, OnlyTheStatisticsOfThePlayerAskedForArriveAndAnotherPlayersPageIsReadOnly)
{
    struct arrival_case
    {
        std::vector<std::string> switches;
        int32_t                  key; // 0: the local user
        const char*              name;
        const char*              expected;
    };
    const std::string text = run([] {
        // The first two cases differ only in the name asked for, which decides whether the peer's
        // answer is taken. The third is the user's own page with a short answer: the statistics
        // are not shown, yet the texts can still be edited and are sent.
        const arrival_case cases[] = {
            {{"--statistics-name", "Tester"}, 99, "Tester", "arrived, edits 0, 0 texts"},
            {{"--statistics-name", "Tester"}, 99, "Other", "not arrived, edits 0, 0 texts"},
            {{"--statistics-name", "Tester", "--statistics-short"},
             0,
             "Tester",
             "not arrived, edits 1, 1 texts"},
        };
        std::string seen;
        for (const arrival_case& c : cases) {
            // Each case has its own peer, so the packets counted below belong to that case alone.
            started_meeting_peer     peer(c.switches);
            network_game_description description = {};
            player_information       player = {};
            if (!log_in(peer, 3, &description, &player))
                return std::string("no login");
            auto arrived = std::make_shared<bool>(false);
            auto editable = std::make_shared<bool>(false);
            // The condition also records what it sees on each turn, so the flags hold the state at
            // the last check. When nothing arrives, that is after the full 1500 ms.
            modal_script::start(then({wait_until(
                                         [arrived, editable](dialog_record* dialog) {
                                             *editable = dialog_control_is_active(dialog, 7);
                                             // The single equals sign is meant: the state is
                                             // stored and also returned as the condition.
                                             return *arrived = dialog_control_is_active(dialog, 15);
                                         },
                                         1500)},
                                     modal_script::press(1)));
            // A key of 0 stands for the local user, whose id is known only after the login and so
            // cannot be written in the table.
            const player_list_row row = listed_player(c.key ? c.key : get_user_id(), c.name);
            run_player_info_dialog(&row);
            const std::string outcome = std::string(*arrived ? "arrived" : "not arrived") +
                                        ", edits " + std::to_string(*editable) + ", " +
                                        std::to_string(received(peer, 122).size()) + " texts";
            if (outcome != c.expected)
                seen += std::string(c.name) + ": " + outcome + "\n";
            // The connection is closed before this case's peer goes out of scope and the next case
            // logs in.
            disconnect_from_metaserver();
        }
        return seen.empty() ? std::string("all") : seen;
    });
    EXPECT_EQ(text, "all");
}

TEST_F(LobbySubDialogs, ALostConnectionEndsTheInformationPage)
{
    const std::string text = run([] {
        started_meeting_peer     peer({});
        network_game_description description = {};
        player_information       player = {};
        if (!log_in(peer, 3, &description, &player))
            return std::string("no login");
        const pid_t process = peer.process;
        // The first wait lets the page run while still connected, so that the loss happens in an
        // open dialog. As no button is pressed, the result must come from the loss itself.
        modal_script::start(
            {wait_for(200), [process](dialog_record*) { kill(process, SIGKILL); }, wait_for(5000)});
        const player_list_row row = listed_player(99, "Other");
        return std::to_string(run_player_info_dialog(&row));
    });
    EXPECT_EQ(text, "-100");
}

std::string describe_settings(dialog_record* dialog)
{
    std::string text = edit_text(dialog, 2) + " |";
    // Each box is followed by the control it governs, so a pair reads as ticked, then enabled:
    // "11" for box 3 means that it is ticked and control 4 can be used.
    for (int16_t id : {3, 5})
        text += " " + std::to_string(get_checkbox_state(dialog, id)) +
                std::to_string(dialog_control_is_active(dialog, static_cast<int16_t>(id + 1)));
    text += " |";
    // Each of these buttons has its caption in the item after it, so the state number and the
    // words shown for it are checked together.
    for (int16_t id : {7, 9, 11, 13})
        text += " " + std::to_string(get_button_state(dialog, id)) + " " +
                static_text(dialog, static_cast<int16_t>(id + 1)) + ";";
    return text;
}

std::string stored_settings()
{
    // The settings are read back through the preferences, not from the dialog, so the line shows
    // what was really stored.
    metaserver_player_info        info;
    const metaserver_preferences* preferences = load_metaserver_preferences();
    get_stored_player_info(preferences, &info);
    std::string text = std::string(info.name) + " [" + info.text + "]";
    for (int n = 1; n < 7; n++)
        text += " " + std::to_string(info.values[n]);
    return text + " user " + std::to_string(preferences->user_id);
}

TEST_F(LobbySubDialogs, TheSettingsShowTheStoredValuesAndOkSendsAndStoresThem)
{
    const std::string text = run([] {
        started_meeting_peer     peer({});
        network_game_description description = {};
        player_information       player = {};
        if (!log_in(peer, 1, &description, &player))
            return std::string("no login");
        metaserver_preferences* preferences = load_metaserver_preferences();
        metaserver_player_info  info = {};
        // With -1 here the icon box comes up unticked. Choosing icon 4 later turns this number
        // into 4.
        info.values[1] = -1;
        info.values[2] = 2;
        info.values[3] = 0;
        info.values[4] = 2;
        info.values[5] = 1;
        info.values[6] = 0;
        std::strcpy(info.name, "Tes");
        store_player_info(preferences, &info);
        // A recognisable pattern, so that a save from the dialog that touched the account key
        // would show in the comparison below.
        std::memset(preferences->account_key, 0x5A, sizeof preferences->account_key);
        save_metaserver_preferences(-1, nullptr, nullptr);
        // The save above stores the logged-in user's id; another one held
        // only in memory shows whether a cancelled dialog saves.
        preferences->user_id = 77;

        std::string seen;
        // Makes a script step that writes the dialog's present state under a label. It refers to
        // the text above, which outlives the three dialogs run here.
        auto        describe = [&seen](const char* when) {
            return step([&seen, when](dialog_record* dialog) {
                seen += std::string(when) + ": " + describe_settings(dialog) + "\n";
            });
        };
        // Cancelled after changes: nothing is stored or sent.
        modal_script::start(
            then(then({describe("shown")}, modal_script::press(7)), modal_script::press(15)));
        run_player_settings_dialog(0);
        // "user 77" is the proof that nothing was saved, since a save would have put 1234 there.
        seen += "cancelled: " + stored_settings() + "\n";
        // A name typed over the selection, a button cycled once, the scenario
        // and the icon boxes ticked and icon 4 chosen.
        modal_script::start(
            then(then(then(modal_script::type("Newcomer"), modal_script::press(7)),
                      then(modal_script::press(3), modal_script::press(5))),
                 then({[](dialog_record* dialog) { select_string_list_id(dialog, 6, 4); },
                       describe("changed")},
                      modal_script::press(16))));
        run_player_settings_dialog(0);
        // Pressing button 7 once moved it from state 1 to 2, and the third stored number went from
        // 0 to 1 with it. The id is now 1234 because this time the preferences were saved.
        seen += "saved: " + stored_settings() + "\n";
        const uint8_t key[16] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A,
                                 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
        seen += std::memcmp(load_metaserver_preferences()->account_key, key, sizeof key) == 0
                    ? "key kept\n"
                    : "key changed\n";
        // Shown again as stored.
        modal_script::start(then({describe("again")}, modal_script::press(15)));
        run_player_settings_dialog(0);
        // Three dialogs have run by now, and only the one closed with button 16 may have sent a
        // packet.
        seen += std::to_string(received(peer, 116).size()) + " sent\n";
        return seen;
    });
    // The demo installation lists its capture map under the lobby's mask:
    // the box ticked stores the selected scenario's name, and comes back
    // ticked.
    EXPECT_EQ(text, "shown: Tes | 00 00 | 1 Ranked games: yes; 0 Team games: either; "
                    "2 Invitations: nobody; 1 Chat: buddies;\n"
                    "cancelled: Tes [] -1 2 0 2 1 0 user 77\n"
                    "changed: Newcomer | 11 11 | 2 Ranked games: no; 0 Team games: either; "
                    "2 Invitations: nobody; 1 Chat: buddies;\n"
                    "saved: Newcomer [Capture the Flags] 4 2 1 2 1 0 user 1234\n"
                    "key kept\n"
                    "again: Newcomer | 11 11 | 2 Ranked games: no; 0 Team games: either; "
                    "2 Invitations: nobody; 1 Chat: buddies;\n"
                    "1 sent\n");
}

TEST_F(LobbySubDialogs, TheQuestionBoxAnswersAndIsTheLobbysDialogWhileItRuns)
{
    const std::string text = run([] {
        std::string seen;
        // Button 3 answers yes and button 2 no. No peer is started here, as these boxes need no
        // login.
        for (int16_t button : {3, 2}) {
            modal_script::start(then({[&seen](dialog_record* dialog) {
                                         // The context is looked at while the box is open, since
                                         // it is set back once the box closes.
                                         const metaserver_lobby_context* lobby =
                                             get_metaserver_lobby_context();
                                         seen += static_text(dialog, 1) +
                                                 (lobby->dialog == dialog && lobby->sub_dialog_open
                                                      ? " current "
                                                      : " not current ");
                                     }},
                                     modal_script::press(button)));
            seen += run_metaserver_question_dialog("Launch it?") ? "yes\n" : "no\n";
        }
        modal_script::start(then({[&seen](dialog_record* dialog) {
                                     // Item 2 holds the message passed in, and items 3 to 6 must
                                     // stay hidden, hence the "0000" expected.
                                     seen += static_text(dialog, 2) + " ";
                                     for (int16_t id = 3; id <= 6; id++)
                                         seen +=
                                             std::to_string(dialog_control_is_visible(dialog, id));
                                 }},
                                 modal_script::press(1)));
        run_join_failure_dialog("The game has started.");
        const metaserver_lobby_context* lobby = get_metaserver_lobby_context();
        // Checked once after all three boxes, so a context left set by the last of them would show
        // here.
        seen += lobby->dialog == nullptr && !lobby->sub_dialog_open ? " restored" : " left set";
        return seen;
    });
    EXPECT_EQ(text,
              "Launch it? current yes\nLaunch it? current no\nThe game has started. 0000 restored");
}

} // namespace
} // namespace lobby_sub_dialogs_test_file
