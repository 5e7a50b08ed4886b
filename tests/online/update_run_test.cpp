// The updater in the started program: logged in to the test meeting
// service, which announces the test update server; 'woyl' answered by pushed
// keys, the waits' real ticks sped up by the test where it wants a time-out.
#include "online/update_client.h"

#include "game/game_data.h"
#include "game/shell.h"
#include "interface/dialogs.h"
#include "interface/game_controls.h"
#include "interface/progress_dialog.h"
#include "interface/input_controller_linux.h"
#include "meeting_peer_child.h"
#include "network/network_game_description.h"
#include "network/tcp_module.h"
#include "online/metaserver_login.h"
#include "online/metaserver_preferences.h"
#include "platform/zorv_config.h"
#include "support/free_port.h"
#include "support/pushed_events.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/tag_file_opening.h"
#include "tags/tag_test_fixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace update_run_test {
namespace {


// The type and number inside the file are chosen apart from the name it is stored under in the
// server's folder, so a test can plant a mismatch: patch_bytes(1, 2) stored as "patch 2" is
// refused as no patch, and patch_bytes(2, 3) stored under that same name is refused for its
// number.
std::string patch_bytes(int16_t type, int16_t number)
{
    tag_tests::fixture_file file;
    file.type = type;
    file.number = number;
    file.name = "patch " + std::to_string(number);
    // The string's closing zero byte is added as a char, so std::string counts it in its length
    // and it becomes part of the tag's data.
    file.tags = {{"names", 'str#', 'updt', "patched " + std::to_string(number) + '\0'}};
    return file.bytes();
}

std::string file_text(const std::string& path)
{
    std::ifstream      file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return file ? text.str() : "<none>";
}

// A folder that cannot be opened and one without visible entries both give "[]". Entries that
// start with a dot are left out, which also drops "." and "..".
std::string folder_list(const std::string& path)
{
    // readdir returns entries in no fixed order; the set sorts them, so that "[Patch 2,Patch 3]"
    // can be compared as plain text.
    std::set<std::string> names;
    if (DIR* folder = opendir(path.c_str())) {
        while (dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.')
                names.insert(entry->d_name);
        closedir(folder);
    }
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ",") + name;
    return "[" + text + "]";
}

// accept_then_cancel answers the question just as accept does, then presses control 2 of the
// transfer dialog during the wait.
enum class answer
{
    accept,
    decline,
    accept_then_cancel
};

// How the test plays the player: its answer to 'woyl', and real ticks
// added on every turn of a wait (the fast tick source).
answer  player_answer = answer::accept;
// A run's body sets player_answer and this value, but none of the three variables below. The
// expected texts therefore count on each body starting with them at the values given here.
int32_t ticks_per_turn = 0;
int32_t waiting_turns = 0;
bool    cancel_shown = false;
bool    reopened = false;

// The update calls this observer at its phases. It feeds input and ticks in from there, and notes
// which phases came by, for the body to report afterwards.
void play_the_player(update_phase phase)
{
    switch (phase) {
    case update_phase_question: {
        const bool yes = player_answer != answer::decline;
        // Return accepts and Escape declines. The release is pushed along with the press, so that
        // the key is not left held down.
        push_key(SDL_KEYDOWN, yes ? SDLK_RETURN : SDLK_ESCAPE,
                 yes ? SDL_SCANCODE_RETURN : SDL_SCANCODE_ESCAPE);
        push_key(SDL_KEYUP, yes ? SDLK_RETURN : SDLK_ESCAPE,
                 yes ? SDL_SCANCODE_RETURN : SDL_SCANCODE_ESCAPE);
        break;
    }
    case update_phase_waiting:
        // The counter is raised before the answer is looked at, so it counts turns in every case.
        // Values 0, 1 and 2 pass first; the press comes on the fourth turn and is not repeated, as
        // the counter is then past 3.
        if (waiting_turns++ == 3 && player_answer == answer::accept_then_cancel)
            press_dialog_control(get_progress_dialog(), nullptr, 2);
        // With 200 ticks added per turn a wait reaches its time-out after far fewer turns; with 0
        // the clock is left alone.
        current_game_data->real_ticks += ticks_per_turn;
        break;
    case update_phase_cancelled:
        cancel_shown = true;
        break;
    case update_phase_reopened:
        reopened = true;
        break;
    }
}

// The cases fill this struct by position, so a new field belongs at the end; one put in the middle
// would shift the values of the existing cases.
struct update_case
{
    const char*              name;
    std::vector<std::string> switches; // of the update server
    std::vector<int16_t>     patches;  // "patch N" in its folder, good ones
    answer                   player = answer::accept;
    int32_t                  ticks_per_turn = 0;
    // What the run left: "level L latest N [plugins folder] list TEXT result R"
    // ("cancelled" when the cancel text showed, "signature changed",
    // "reopened" once the tag files were reopened).
    const char* expected;
    // Null skips this check and the next one, and a negative patch_requests skips the count. Zero
    // is a real expectation: no patch may be asked for.
    const char* warning = nullptr;      // must be on standard error (once)
    const char* server_log = nullptr;   // must be in the server's log
    int         patch_requests = -1;    // 205 packets the server got, when given
    bool        use_default_port = false;
};

struct update_outcome
{
    started_program_result run;
    std::vector<std::string> server_lines;
};

// Starts the update server, then the meeting service that announces it, then the program that logs
// in, and returns what the program and the server left. The caller owns server_folder, so files it
// wrote there beforehand are served too.
update_outcome run_update_case(const update_case& c, const temporary_folder& server_folder)
{
    for (int16_t number : c.patches)
        server_folder.write_file("patch " + std::to_string(number), patch_bytes(2, number));
    const int data_port = c.use_default_port ? 749 : free_local_port();
    // The server is given 0 as its control port and names the one it really uses in its first
    // line, which is read below. That port is needed for the meeting service's switches, so the
    // server has to be started first.
    std::vector<std::string> switches = {VOSK2_BINARY_DIR "/tests/vosk2-test-update-peer",
                                         "--control-port", "0", "--exit-after", "120000",
                                         "--patch-folder", server_folder.path(),
                                         "--data-port", std::to_string(data_port)};
    switches.insert(switches.end(), c.switches.begin(), c.switches.end());
    started_peer server(switches);
    std::string  first;
    int          control_port = 0;
    if (server.next_line(&first, 20000))
        std::sscanf(first.c_str(), "port %d", &control_port);
    started_meeting_peer meeting(
        {"--update", "127.0.0.1", std::to_string(control_port), "--exit-after", "120000"});
    temporary_folder home;
    update_outcome   outcome;
    outcome.run = run_in_started_program(
        {"-s", "-c"}, home.path(),
        [&] {
            load_empty_map_or_exit();
            register_game_dialog_controls();
            enable_input_sampling(true);
            NMInitialize();
            ProtocolStartModule('Inet');
            // Left unset for the default port, so that the client has to come to 749 by itself.
            if (!c.use_default_port)
                zorv_insertconfig("update-port", std::to_string(data_port).c_str());
            player_answer = c.player;
            ticks_per_turn = c.ticks_per_turn;
            set_update_observer_for_testing(play_the_player);
            metaserver_preferences* preferences = load_metaserver_preferences();
            // Port 1 stands in when the meeting service reported no port; this avoids indexing an
            // empty vector, and the case then fails on its result text.
            std::snprintf(preferences->host, sizeof preferences->host, "127.0.0.1:%d",
                          meeting.ports.empty() ? 1 : meeting.ports[0]);
            preferences->flags = 3;
            preferences->user_id = 77;
            save_metaserver_preferences(-1, nullptr, nullptr);
            // The signature and the folder list are taken before the login, because the update
            // runs inside metaserver_login and may change both.
            const uint32_t           signature = get_tag_data_signature();
            const std::string        plugins_before = folder_list("plugins");
            network_game_description description = {};
            player_information       player = {};
            player.appearance = make_fixture_appearance();
            char password[32] = "secret";
            const int16_t result = metaserver_login(&description, &player, "tester", password);
            // The disconnect comes before the count of registered sockets below, which would
            // otherwise still include the login's own connection.
            disconnect_from_metaserver();
            std::string text = "level " + std::to_string(get_tag_files_patch_level()) +
                               " latest " + std::to_string(get_latest_patch_number()) + " " +
                               folder_list("plugins") + " list " + file_text("downloads.txt") +
                               " result " + std::to_string(result);
            // From here on a remark is added just when its condition holds. An expected text
            // without "buffer left" or "sockets left" thus also asserts that the buffer was
            // released and the sockets closed.
            if (plugins_before != "[]")
                text += " plugins before " + plugins_before;
            if (get_tag_data_signature() != signature)
                text += " signature changed";
            if (cancel_shown)
                text += " cancelled";
            if (reopened)
                text += " reopened";
            if (file_text("xo94") != "<none>" || file_text("xo94 unpacked") != "<none>")
                text += " temporary file left";
            if (get_update_download_buffer())
                text += " buffer left";
            // Sockets may be given up a little after the disconnect, so the count gets up to 100
            // waits of 10 ms, about one second, to reach zero.
            for (int wait = 0; wait < 100 && tcp_registered_socket_count() != 0; wait++)
                usleep(10000);
            if (tcp_registered_socket_count() != 0)
                text += " sockets left";
            return text;
        },
        {}, 60000);
    std::string line;
    // Reads on until no further line comes, so that server.lines holds the log of the whole run
    // before it is copied.
    while (server.next_line(&line, 300)) {
    }
    outcome.server_lines = server.lines;
    return outcome;
}

// Counts the lines that begin with start. With "recv 00cd" this counts received packets of type
// 205, which is 0xcd.
int count_lines(const std::vector<std::string>& lines, const std::string& start)
{
    int count = 0;
    for (const std::string& line : lines)
        count += line.compare(0, start.size(), start) == 0;
    return count;
}

// Each case gets a fresh server folder, so patches of an earlier case cannot be served in a later
// one.
void check_case(const update_case& c)
{
    SCOPED_TRACE(c.name);
    temporary_folder     server_folder;
    const update_outcome outcome = run_update_case(c, server_folder);
    EXPECT_EQ(outcome.run.exit_status, 0) << outcome.run.standard_error;
    EXPECT_EQ(outcome.run.body_result, c.expected) << outcome.run.standard_error;
    if (c.warning) {
        const std::string& errors = outcome.run.standard_error;
        const size_t       at = errors.find(c.warning);
        EXPECT_NE(at, std::string::npos) << errors;
        // A second search, one character past the first match, proves that the warning was given
        // once.
        if (at != std::string::npos) {
            EXPECT_EQ(errors.find(c.warning, at + 1), std::string::npos) << errors;
        }
    }
    std::string log;
    for (const std::string& line : outcome.server_lines)
        log += line + "\n";
    if (c.server_log) {
        EXPECT_NE(log.find(c.server_log), std::string::npos) << log;
    }
    if (c.patch_requests >= 0) {
        EXPECT_EQ(count_lines(outcome.server_lines, "recv 00cd"), c.patch_requests) << log;
    }
}

constexpr const char* nothing_changed = "level 1 latest 1 [] list <none> result 0";

TEST(UpdateRun, TheAcceptedUpdateInstallsBothPatchesAndReopensTheTagFilesOnThem)
{
    check_case({"two patches", {"--last-patch", "3", "--size", "4000"}, {2, 3}, answer::accept, 0,
                "level 3 latest 3 [Patch 2,Patch 3] list Patch 2\nPatch 3\n result 0 signature "
                "changed reopened",
                nullptr, "recv 00c8000800040001", 2});
}

TEST(UpdateRun, DecliningChangesNothingAndOpensNoSocket)
{
    // The patches are on offer all the same, so an unchanged folder is due to the answer and not
    // to an empty server.
    update_case c = {"declined", {"--last-patch", "3"}, {2, 3}, answer::decline, 0,
                     nothing_changed};
    temporary_folder     server_folder;
    const update_outcome outcome = run_update_case(c, server_folder);
    EXPECT_EQ(outcome.run.body_result, c.expected) << outcome.run.standard_error;
    // The server never saw a connection: only its port line.
    EXPECT_EQ(outcome.server_lines.size(), 1u);
}

TEST(UpdateRun, TimeOutsCancelsAndBrokenStreamsEndOnTheCancelPathWithTheOldLevel)
{
    // The two spaces after "list" enclose the text of an empty downloads.txt.
    const char* cancelled = "level 1 latest 1 [] list  result 0 cancelled";
    // The cases with 200 ticks per turn depend on a time-out to end. The cancel button and the
    // control length of 2 must end the wait without one, so their ticks stay at 0.
    const update_case cases[] = {
        {"silent server", {"--silent", "--last-patch", "3"}, {2, 3}, answer::accept, 200,
         cancelled},
        {"cancel in the transfer dialog", {"--silent", "--last-patch", "3"}, {2, 3},
         answer::accept_then_cancel, 0, cancelled},
        {"a control length of 600", {"--versions-length", "600", "--last-patch", "3"}, {2, 3},
         answer::accept, 200, cancelled, "received an unusually large packet"},
        {"a control length of 2", {"--versions-length", "2", "--last-patch", "3"}, {2, 3},
         answer::accept, 0, cancelled},
        {"dropped half-way", {"--fault", "drop-half-way", "--last-patch", "3"}, {2, 3},
         answer::accept, 200, "level 1 latest 1 [] list  result 0 cancelled",
         "receive operation timed out"},
    };
    for (const update_case& c : cases)
        check_case(c);
}

TEST(UpdateRun, BadDownloadsAreRefusedAndNothingLaterIsAsked)
{
    // Unlike a cancelled run, a refused one still reopens the tag files, on the old level. The
    // single request expected below shows that patch 3 is not asked for once patch 2 was refused.
    const char* refused = "level 1 latest 1 [] list  result 0 reopened";
    const update_case cases[] = {
        {"not gzip", {"--fault", "not-gzip", "--last-patch", "3"}, {2, 3}, answer::accept, 0,
         refused, "patch 2 refused: it is no gzip data", nullptr, 1},
        {"truncated", {"--fault", "truncated", "--last-patch", "3"}, {2, 3}, answer::accept, 0,
         refused, "patch 2 refused", nullptr, 1},
        {"bad CRC", {"--fault", "bad-crc", "--last-patch", "3"}, {2, 3}, answer::accept, 0,
         refused, "patch 2 refused", nullptr, 1},
    };
    for (const update_case& c : cases)
        check_case(c);
    // Files that unpack well but are no patch 2.
    for (const auto& [name, type, number, why] :
         {std::tuple{"a plug-in", int16_t{1}, int16_t{2}, "it is no patch"},
          std::tuple{"another number", int16_t{2}, int16_t{3}, "another patch number"}}) {
        SCOPED_TRACE(name);
        temporary_folder server_folder;
        // The name says 2 while the content may say otherwise; the server sends the file by its
        // name, and the client has to look inside.
        server_folder.write_file("patch 2", patch_bytes(type, number));
        server_folder.write_file("patch 3", patch_bytes(2, 3));
        // The patch list stays empty here, as run_update_case would write good files over the ones
        // just stored.
        const update_case    c = {name, {"--last-patch", "3"}, {}, answer::accept, 0, refused};
        const update_outcome outcome = run_update_case(c, server_folder);
        EXPECT_EQ(outcome.run.body_result, refused) << outcome.run.standard_error;
        EXPECT_NE(outcome.run.standard_error.find(why), std::string::npos)
            << outcome.run.standard_error;
        EXPECT_EQ(count_lines(outcome.server_lines, "recv 00cd"), 1);
    }
}

TEST(UpdateRun, TheServersNumbersOnlyBoundWhatIsAsked)
{
    std::vector<int16_t> many;
    // This makes 39 patches, 2 to 40. The case that announces 1000 expects 32 requests, so the
    // asking stops while the folder still has patches to give.
    for (int16_t number = 2; number <= 40; number++)
        many.push_back(number);
    const update_case cases[] = {
        {"last patch equal to ours", {"--last-patch", "1"}, {2, 3}, answer::accept, 0,
         "level 1 latest 1 [] list  result 0 reopened", nullptr, nullptr, 0},
        // Thirty-two patches more than the tag files can hold open at once:
        // the reopening fails and this run's patches go again.
        {"1000 announced", {"--last-patch", "1000"}, many, answer::accept, 0,
         "level 1 latest 1 [] list  result 0 reopened",
         "update: the tag files would not open with the new patches", nullptr, 32},
        {"the application downloads", {"--application-version", "5", "--first-value", "3",
                                        "--last-patch", "2"},
         {2}, answer::accept, 0,
         "level 2 latest 2 [Patch 2] list Patch 2\n result 0 signature changed reopened", nullptr,
         "recv 00cb", 1},
        {"a foreign data connection first", {"--foreign-first", "--last-patch", "2"}, {2},
         answer::accept, 0,
         "level 2 latest 2 [Patch 2] list Patch 2\n result 0 signature changed reopened",
         "a data connection from 127.0.0.2 was refused", "foreign closed", 1},
    };
    for (const update_case& c : cases)
        check_case(c);
}

TEST(UpdateRun, ADataPortThatCannotBeOpenedEndsTheUpdateAtOnce)
{
    // Another listener holds the port.
    const int   holder = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address means any interface and port 0, for which the kernel picks a free port;
    // getsockname then tells which one.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);
    const int port = ntohs(address.sin_port);
    temporary_folder home;
    const started_program_result run = run_in_started_program(
        {"-s", "-c"}, home.path(),
        [&] {
            load_empty_map_or_exit();
            register_game_dialog_controls();
            enable_input_sampling(true);
            NMInitialize();
            ProtocolStartModule('Inet');
            zorv_insertconfig("update-port", std::to_string(port).c_str());
            player_answer = answer::accept;
            set_update_observer_for_testing(play_the_player);
            // The client is called directly, with no login before it; 0x7F000001 is 127.0.0.1.
            run_update_client(1000, 0x7F000001, 1);
            return std::string(cancel_shown ? "cancelled" : "went on") + " " +
                   folder_list("plugins") +
                   (tcp_registered_socket_count() ? " sockets left" : "");
        });
    // The holder stays open until the run is over, or the client could bind the port after all.
    close(holder);
    EXPECT_EQ(run.body_result, "cancelled []") << run.standard_error;
    EXPECT_NE(run.standard_error.find("could not be opened"), std::string::npos)
        << run.standard_error;
}

TEST(UpdateRun, TheDefaultDataPortIs749)
{
    // Ports below 1024 are by default reserved for privileged processes on Linux.
    if (geteuid() != 0)
        GTEST_SKIP() << "binding port 749 needs root here";
    // The final true makes run_update_case leave "update-port" unset and start the server on 749.
    check_case({"port 749", {"--last-patch", "2"}, {2}, answer::accept, 0,
                "level 2 latest 2 [Patch 2] list Patch 2\n result 0 signature changed reopened", nullptr,
                "data 2 ", 1, true});
}

} // namespace
} // namespace update_run_test
