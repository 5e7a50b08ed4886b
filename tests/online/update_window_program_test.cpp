// The accepted update in the real program under a private X server: the
// login goes through 'nesp' by X clicks and keys, the meeting service
// announces the test update server, 'woyl' is accepted by a pointer click on
// its first button, the transfer dialog's bar is read off window dumps while
// the paced downloads arrive, and the main menu is drawn again once the tag
// files are reopened on patch level 3. Screenshots are kept in the build
// folder (update_question.ppm, update_transfer_N.ppm, update_menu_before.ppm,
// update_menu_after.ppm) for a person to look at.
#include "online/update_client.h"

#include "game/game_data.h"
#include "game/shell.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "interface/progress_dialog.h"
#include "meeting_peer_child.h"
#include "online_setup_window.h"
#include "online/metaserver_lobby.h"
#include "online/metaserver_preferences.h"
#include "platform/media_layer.h"
#include "platform/zorv_config.h"
#include "support/free_port.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/x_steps.h"
#include "tags/tag_file_opening.h"
#include "tags/tag_test_fixture.h"

#include <X11/keysym.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace update_window_program_file {
namespace {

using namespace online_setup_window;

constexpr int16_t question_accept = 1, question_text = 3;
constexpr int16_t progress_bar = 3;


// A patch whose paced download takes a while: noise after its one string
// keeps gzip from shrinking it. Two of them stay just below the 4096 bytes
// the meeting service announces, which the bar measures against.
std::string large_patch(int16_t number)
{
    std::mt19937 noise(static_cast<unsigned>(number));
    std::string  text = "patched " + std::to_string(number) + '\0';
    for (int index = 0; index < 1800; index++)
        text += static_cast<char>(noise());
    tag_tests::fixture_file file;
    file.type = 2;
    file.number = number;
    file.name = "patch " + std::to_string(number);
    file.tags = {{"names", 'str#', 'updt', text}};
    return file.bytes();
}

std::string plugins_list()
{
    std::set<std::string> names;
    if (DIR* folder = opendir("plugins")) {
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

// The bar's filled part in window pixels while it is partly filled (the
// filled colour at its left end, the dialog's own at its right end); -1
// when the bar shows one colour only.
int filled_bar_columns(const std::string& path, dialog_record* dialog)
{
    const ppm_picture picture = read_ppm(path);
    rectangle2d       bounds;
    get_dialog_control_rect(dialog, progress_bar, &bounds);
    const rectangle2d on_screen = picture_rectangle(dialog, bounds);
    int32_t left = on_screen.left, top = on_screen.top, right = on_screen.right,
            bottom = on_screen.bottom;
    map_picture_point_to_window(&left, &top);
    map_picture_point_to_window(&right, &bottom);
    const int32_t y = (top + bottom) / 2;
    if (picture.pixels.empty() || y < 0 || uint32_t(y) >= picture.height || left < 0 ||
        right <= left || uint32_t(right) > picture.width)
        return -1;
    auto at = [&](int32_t x) { return picture.pixels[size_t(y) * picture.width + size_t(x)]; };
    const uint32_t filled = at(left);
    if (filled == at(right - 1))
        return -1;
    int32_t x = left;
    while (x < right && at(x) == filled)
        x++;
    return x - left;
}

// What the observer saw of the update while the steps ran.
bool                  question_open = false;
bool                  reopened = false;
std::vector<int>      bar_readings; // distinct filled widths, in order
std::chrono::steady_clock::time_point last_dump;
int                   transfer_shots = 0;

void watch_the_update(update_phase phase)
{
    switch (phase) {
    case update_phase_question:
        question_open = true;
        break;
    case update_phase_waiting: {
        question_open = false;
        dialog_record* dialog = get_progress_dialog();
        const auto     now = std::chrono::steady_clock::now();
        if (!dialog || now - last_dump < std::chrono::milliseconds(150))
            break;
        last_dump = now;
        const std::string shot = VOSK2_BINARY_DIR "/update_transfer_probe.ppm";
        if (!dump_when_drawn(dialog, progress_bar, shot))
            break;
        const int filled = filled_bar_columns(shot, dialog);
        if (filled > 0 && (bar_readings.empty() || filled != bar_readings.back())) {
            bar_readings.push_back(filled);
            // The first few distinct stages are kept for a person.
            if (transfer_shots < 3)
                std::rename(shot.c_str(), (VOSK2_BINARY_DIR "/update_transfer_" +
                                           std::to_string(++transfer_shots) + ".ppm")
                                              .c_str());
        }
        std::remove(shot.c_str());
        break;
    }
    case update_phase_cancelled:
        break;
    case update_phase_reopened:
        reopened = true;
        break;
    }
}

bool same_pictures(const std::string& first, const std::string& second)
{
    const ppm_picture a = read_ppm(first), b = read_ppm(second);
    return !a.pixels.empty() && a.width == b.width && a.height == b.height &&
           a.pixels == b.pixels;
}

using UpdateWindowProgram = XStepsProgramTest;

TEST_F(UpdateWindowProgram, AClickAcceptsTheBarMovesAndTheMenuReturnsOnTheNewLevel)
{
    temporary_folder server_folder;
    size_t           total = 0;
    for (int16_t number : {int16_t(2), int16_t(3)}) {
        const std::string bytes = large_patch(number);
        total += bytes.size();
        server_folder.write_file("patch " + std::to_string(number), bytes);
    }
    const int  data_port = free_local_port();
    started_peer server({VOSK2_BINARY_DIR "/tests/vosk2-test-update-peer", "--control-port", "0",
                         "--exit-after", "180000", "--patch-folder", server_folder.path(),
                         "--data-port", std::to_string(data_port), "--last-patch", "3",
                         "--size", std::to_string(total), "--pace", "600"});
    std::string first;
    int         control_port = 0;
    if (server.next_line(&first, 20000))
        std::sscanf(first.c_str(), "port %d", &control_port);
    ASSERT_NE(control_port, 0) << first;
    started_meeting_peer meeting(
        {"--update", "127.0.0.1", std::to_string(control_port), "--exit-after", "180000"});
    ASSERT_FALSE(meeting.ports.empty());
    const std::string host = "127.0.0.1:" + std::to_string(meeting.ports[0]);

    const std::string menu_before = VOSK2_BINARY_DIR "/update_menu_before.ppm";
    const std::string menu_after = VOSK2_BINARY_DIR "/update_menu_after.ppm";
    const std::string question = VOSK2_BINARY_DIR "/update_question.ppm";
    const std::string text = run({"-s", "-c"}, [=] {
        open_main_menu_with_input();
        zorv_insertconfig("update-port", std::to_string(data_port).c_str());
        set_update_observer_for_testing(watch_the_update);
        std::string         text;
        // On a loaded machine a click can go unseen: while the menu stays,
        // the network button is clicked again every three seconds.
        auto                last_click = std::chrono::steady_clock::now();
        std::vector<x_step> steps = {
            {"the main menu drawn",
             [menu_before] {
                 return main_menu_ready() && dump_when_drawn(newest(), menu_network, menu_before);
             },
             [host, &last_click] {
                 metaserver_preferences* preferences = load_metaserver_preferences();
                 std::strcpy(preferences->host, host.c_str());
                 std::strcpy(preferences->login_name, "tester");
                 preferences->flags = 0;
                 save_metaserver_preferences(-1, nullptr, nullptr);
                 click_control(newest(), menu_network);
                 last_click = std::chrono::steady_clock::now();
             }},
            {"'nesp'",
             [&last_click] {
                 if (main_menu_ready() &&
                     std::chrono::steady_clock::now() - last_click > std::chrono::seconds(3)) {
                     std::fprintf(stderr, "network button clicked again\n");
                     click_control(newest(), menu_network);
                     last_click = std::chrono::steady_clock::now();
                 }
                 return setup_dialog_open();
             },
             [] { click_control(newest(), setup_online); }, true},
            {"the online service chosen",
             [] { return setup_dialog_open() && dialog_control_is_visible(newest(), setup_password); },
             [] {
                 click_control(newest(), setup_password);
                 type_text("sec");
             }},
            {"half the password typed", [] { return password_typed("sec"); },
             [] { type_text("ret"); }},
            {"the password typed", [] { return password_typed("secret"); },
             [] { type_key(XK_Return); }},
            {"'woyl' drawn",
             [question] {
                 return question_open && newest() && newest() != get_progress_dialog() &&
                        dump_when_drawn(newest(), question_text, question);
             },
             [&text] {
                 if (text.empty())
                     text += "question";
                 click_control(newest(), question_accept);
             },
             true},
            {"the main menu on the new data",
             [menu_after] {
                 // After the update the login goes on into the lobby: left at once.
                 static bool left_lobby = false;
                 dialog_record* lobby = get_metaserver_lobby_dialog();
                 if (!left_lobby && lobby && lobby == newest()) {
                     left_lobby = true;
                     click_control(lobby, lobby_leave_button);
                 }
                 return reopened && get_tag_files_patch_level() == 3 && main_menu_ready() &&
                        dump_when_drawn(newest(), menu_network, menu_after);
             },
             [&text] { text += ", the main menu again"; }},
        };
        const bool done = take_steps(steps, std::chrono::seconds(150));
        set_update_observer_for_testing(nullptr);
        // Dumps of a window are slow on a loaded machine: two distinct
        // widths, the later wider, show the bar moving.
        bool rising = bar_readings.size() >= 2;
        for (size_t index = 1; index < bar_readings.size(); index++)
            rising = rising && bar_readings[index] > bar_readings[index - 1];
        std::string readings;
        for (int filled : bar_readings)
            readings += " " + std::to_string(filled);
        std::fprintf(stderr, "bar readings:%s\n", readings.c_str());
        text += std::string(rising ? ", the bar rising" : ", the bar not seen rising:" + readings) +
                ", level " + std::to_string(get_tag_files_patch_level()) + " " + plugins_list() +
                (same_pictures(menu_before, menu_after) ? ", the menu as before"
                                                        : ", the menu drawn differently");
        return text + (done ? ", all steps" : ", stopped");
    });
    EXPECT_EQ(text, "question, the main menu again, the bar rising, level 3 [Patch 2,Patch 3], "
                    "the menu as before, all steps");
    std::string line;
    while (server.next_line(&line, 300)) {
    }
    std::string log;
    for (const std::string& entry : server.lines)
        log += entry + "\n";
    EXPECT_NE(log.find("data 2 "), std::string::npos) << log;
    EXPECT_NE(log.find("data 3 "), std::string::npos) << log;
}

} // namespace
} // namespace update_window_program_file
