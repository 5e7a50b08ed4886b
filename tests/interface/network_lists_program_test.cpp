// The real program under a private X server shows a dialog holding the
// lists of network play: a player list with a captain and his team, a chat
// log with the three kinds of line, a game list of three games, a game
// panel, a room chooser over the room table, an icon popup, a plug-in
// list, a scenario popup and a map preview. Rows and icons are clicked
// through X and the selections follow; probe pixels of the screenshot find
// the team row's box in the captain's colour; the screenshot is kept in the
// build folder (network_lists.ppm) for a person to look at.
#include "interface/controls/choice_controls.h"
#include "interface/controls/icon_popup_control.h"
#include "interface/controls/list_control.h"
#include "interface/entry_points.h"
#include "interface/game_controls.h"
#include "interface/network_game_lists.h"
#include "interface/player_lists.h"
#include "interface/room_chooser.h"

#include "dialog_writer.h"
#include "online/metaserver_client.h"
#include "online/metaserver_lobby.h"
#include "game/game_data.h"
#include "game/shell.h"
#include "interface/dialogs.h"
#include "interface/input_controller_linux.h"
#include "platform/media_layer.h"
#include "shapes/collections.h"
#include "support/pushed_events.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/xvfb_server.h"
#include "tags/local_tags.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Builds a dialog full of network lists inside the started program, clicks in it through X and
// hands back one line of text for the test to compare. open_network_lists() stores the dialog as a
// local tag, opens it and fills its controls under the ids below, which the later selection
// queries use again. Between X events the body runs turns of the shell, because a press, move or
// release takes effect only when the program gets to process it. The colour check comes last and
// reads the saved screenshot file, not the live frame.
enum : int16_t
{
    players_id = 1,
    chat_id = 2,
    games_id = 3,
    panel_id = 4,
    rooms_id = 5,
    icons_id = 6,
    plugins_id = 7,
    scenarios_id = 8,
    preview_id = 9
};

// The dialog fills the 640 x 480 interface.
const written_dialog network_lists = {
    {0, 0, 480, 640},
    {{player_list_control_kind, players_id, {20, 20, 150, 230}, "players"},
     {chat_control_kind, chat_id, {160, 20, 320, 300}, "chat"},
     {game_list_control_kind, games_id, {20, 270, 160, 620}, "games"},
     {game_info_control_kind, panel_id, {215, 320, 375, 620}, "game"},
     {room_chooser_control_kind, rooms_id, {165, 305, 209, 369}, "rooms"},
     {icon_popup_control_kind, icons_id, {20, 238, 40, 262}, "icons"},
     {plugin_list_control_kind, plugins_id, {340, 180, 470, 300}, "plug-ins"},
     {scenario_popup_control_kind, scenarios_id, {400, 320, 400, 470}, "scenarios"},
     {map_preview_control_kind, preview_id, {340, 480, 440, 620}, ""}}};

// Pure red in 16-bit channels. The screenshot check depends on red being far stronger than green
// and blue.
const rgb_color captain_red = {0xffff, 0, 0, 0};

// A player whose captain is his own id heads a team; one with another player's id belongs to that
// player's team. Clearing the record first and copying one byte less than each name field holds
// keeps the names terminated.
player_information make_player(int32_t id, int32_t captain, const char* name)
{
    player_information player;
    std::memset(&player, 0, sizeof player);
    player.player_identifier = id;
    player.captain_identifier = captain;
    player.appearance.badge_frame = 1;
    player.appearance.icon_frame = static_cast<int16_t>(id % 4);
    player.appearance.primary_color = captain_red;
    player.appearance.secondary_color = {0x2000, 0x2000, 0xc000, 0};
    std::strncpy(player.appearance.name, name, sizeof player.appearance.name - 1);
    std::strncpy(player.appearance.team_name, "Red Team", sizeof player.appearance.team_name - 1);
    return player;
}

// The address doubles as the arrival value, so the games have a fixed order among equals. The
// remainder keeps the game type within 0 to 12: addresses 11, 12 and 13 give types 11, 12 and 0.
network_game_description make_game(uint32_t address, const char* name, uint8_t players, uint16_t flags)
{
    network_game_description game;
    std::memset(&game, 0, sizeof game);
    std::strncpy(game.game_name, name, sizeof game.game_name - 1);
    std::strncpy(game.map_name, "Thick Woods", sizeof game.map_name - 1);
    game.host_address = address;
    game.flags = flags;
    game.player_count = players;
    game.parameters.game_mode = 1;
    game.parameters.game_type = static_cast<int16_t>(address % 13);
    game.parameters.player_limit = 8;
    game.parameters.time_limit = 18000;
    game.parameters.map = 'thkm';
    game.parameters.difficulty = 2;
    game.parameters.team_limit = -1;
    game_arrival(&game) = static_cast<int32_t>(address);
    // A running game gets 300 as its time left; -1 marks a game without a known time.
    game_time_left(&game) = (flags & game_row_running) ? 300 : -1;
    return game;
}

// Registers the control kinds before the dialog that uses them is opened, and fills the room table
// before the chooser is created. The returned dialog stays open for the caller to click in.
dialog_record* open_network_lists()
{
    register_game_dialog_controls();
    std::vector<uint8_t> bytes = write_dialog(network_lists);
    int32_t index = create_local_tag_with_id(dialog_tag_group, "network lists", 1, 'netl');
    // A failed tag write ends the program at once, since nothing after it could work without the
    // dialog's bytes.
    if (index == -1 || !tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()))
        std::abort();
    initialize_room_table();
    // The slots have gaps, so a slot and its place in the chooser differ: slot 3 is the second
    // icon. A chooser that returned the cell would give 1 and not 3.
    for (int16_t slot : {0, 3, 7})
        add_room(slot, static_cast<int16_t>(slot * 10), 4, 0x7f000001, 6330,
                 static_cast<int16_t>(slot == 3 ? 1 : 0));
    // Every room open: the level a room login would have given.
    const uint8_t            accepted[6] = {0, 0, 0, 0, 100, 0};
    metaserver_lobby_context lobby = {};
    handle_metaserver_event(metaserver_event_room_login_accepted, accepted, 6, &lobby);
    dialog_record* dialog = new_dialog('netl', nullptr, nullptr, -1, 0);
    const player_information captain = make_player(1, 1, "Captain");
    const player_information member = make_player(2, 1, "Member");
    const player_information other = make_player(3, 1, "Second Member");
    // The captain's team row comes above him, so the rows are the team row, then players 1, 2 and
    // 3. The third row is therefore player 2.
    for (const player_information* player : {&captain, &member, &other})
        add_player_list_entry(dialog, players_id, player, player->player_identifier, 0, true);
    const rgb_color green = {0, 0xc000, 0, 0};
    add_chat_line(dialog, chat_id, chat_line, "Captain", &captain_red, "Ready when you are.");
    add_chat_line(dialog, chat_id, chat_highlighted_line, "Member", &green, "Wait for me!");
    add_chat_line(dialog, chat_id, chat_system_line, nullptr, nullptr,
                  "A system line long enough to need wrapping over more than one row of the chat log.");
    // One game of each sort: the open one sorts to the top, which makes it the row the test
    // clicks.
    const network_game_description games[] = {make_game(11, "Open game", 3, 0),
                                              make_game(12, "Running game", 4, game_row_running),
                                              make_game(13, "Full game", 8, game_row_full)};
    for (const network_game_description& game : games)
        add_game_list_entry(dialog, games_id, &game);
    set_game_info(dialog, panel_id, &games[0], -1);
    set_room_chooser_current(dialog, rooms_id, 0, 1, 4);
    set_icon_popup_sequence(dialog, icons_id, load_collection('nepi'), 0, -1, 0, 0);
    fill_plugin_list(dialog, plugins_id, nullptr, 0, 1);
    add_scenario_popup_item(dialog, scenarios_id, 'thkm', 0x100003, "Thick Woods");
    // The popup has a single item, so index 0 is the one valid selection.
    set_popup_selection(dialog, scenarios_id, 0);
    set_map_preview(dialog, preview_id, 'thkm');
    return dialog;
}

// The RGB of the screenshot's pixel, or -1 when the file is not a P6 picture.
int32_t read_ppm_pixel(const std::string& path, int x, int y)
{
    // Binary mode matters where text mode would change bytes of the pixel data. A missing file
    // leaves magic empty and ends in the -1 below.
    std::ifstream file(path, std::ios::binary);
    std::string   magic;
    int           width = 0, height = 0, maximum = 0;
    file >> magic >> width >> height >> maximum;
    // Exactly one whitespace byte separates the header from the pixels. Leaving it unread would
    // shift the colours by one channel.
    file.get();
    if (magic != "P6" || x >= width || y >= height)
        return -1;
    // Three bytes per pixel, row by row, counted from the end of the header. In a picture 640
    // wide, the pixel at x 124, y 32 starts at 3 * (32 * 640 + 124) = 61812.
    file.seekg(static_cast<std::streamoff>(3 * (int64_t{y} * width + x)), std::ios::cur);
    unsigned char rgb[3];
    if (!file.read(reinterpret_cast<char*>(rgb), 3))
        return -1;
    // The packed colour lies between 0 and 0xffffff, so it can't be mistaken for the -1 of a
    // failed read.
    return (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
}

TEST(NetworkListsProgram, RowsAndIconsFollowXClicksAndTheTeamRowWearsTheCaptainsColour)
{
    xvfb_server server;
    if (!server.started())
        GTEST_SKIP() << "Xvfb could not be started";
    // The display name and the screenshot path are prepared here and captured by value, so the
    // body carries its own copies.
    std::string            display = server.display_name();
    temporary_folder       home;
    std::string            shot = VOSK2_BINARY_DIR "/network_lists.ppm";
    started_program_result result = run_in_started_program(
        {"-s", "-c"}, home.path(),
        [display, shot] {
            open_main_menu_with_input();
            dialog_record* dialog = open_network_lists();
            // One turn is one pass of the shell's update, in which waiting events can be handled.
            auto turns = [](int count) {
                for (int turn = 0; turn < count; turn++)
                    update_game_shell();
            };
            turns(5);
            const std::string window = SDL_GetWindowTitle(get_media_window());
            // Presses at one point and releases at another, as a popup needs: the press opens it
            // and the release chooses. For a list row both points are the same. Points are given
            // as x, y, while the dialog's rectangles start with the top, so the icon popup at top
            // 20, left 238 is pressed at 245, 25. After a failed send no more events go out,
            // though the turns still run.
            auto click = [&](int x, int y, int to_x, int to_y) {
                map_picture_point_to_window(&x, &y);
                map_picture_point_to_window(&to_x, &to_y);
                bool sent = send_x_button_press_to_named_window(display, window, 1, x, y);
                turns(4);
                sent = sent && move_x_pointer_in_named_window(display, window, to_x, to_y);
                turns(4);
                sent = sent && send_x_button_release_to_named_window(display, window, 1, to_x, to_y);
                turns(6);
                return sent;
            };
            // The icon popup's second cell; the room chooser's second cell
            // (slot 3); the third player row (21 pixels each, 2 below the
            // top); the first game row (40 pixels).
            std::string text;
            // The clicks run in this order and stop at the first that can't be sent; the text
            // returned then differs from the expected line and fails the test. For the third
            // player row, y is 20 + 2 + 42 + 10 = 74, inside the row that runs from 64 to 85.
            if (!click(245, 25, 266, 25) || !click(320, 180, 380, 180) || !click(120, 20 + 2 + 21 * 2 + 10, 120, 20 + 2 + 21 * 2 + 10) ||
                !click(400, 20 + 2 + 20, 400, 20 + 2 + 20))
                return std::string("no X pointer");
            network_game_description game;
            // The game's name is read only after the query reports a selection, because until then
            // the record is uninitialized.
            text += "player " + std::to_string(get_selected_player_id(dialog, players_id)) + ", game " +
                    (get_selected_game_list_entry(dialog, games_id, &game) ? game.game_name : "none") +
                    ", icon " + std::to_string(get_icon_popup_selection(dialog, icons_id)) + ", room " +
                    std::to_string(get_room_chooser_selection(dialog, rooms_id));
            enable_input_sampling(false);
            bool shot_kept = save_screenshot_copy(shot);
            // The team row's box: 2 pixels into the row, the row 2 into the list.
            int32_t box = read_ppm_pixel("screen00.ppm", 20 + 2 + 2 + 100, 20 + 2 + 2 + 8);
            // Accepts shades of red and not one exact value: red must exceed 0x60, with green and
            // blue each below half of it. A pixel of 0x80, 0x30, 0x30 passes since 96 is less than
            // 128; white or grey can't pass.
            bool    red = box != -1 && ((box >> 16) & 0xff) > 0x60 && ((box >> 8) & 0xff) * 2 < ((box >> 16) & 0xff) &&
                       (box & 0xff) * 2 < ((box >> 16) & 0xff);
            return text + ", team box " + (red ? "red" : "not red") + (shot_kept ? "" : ", no screenshot");
        },
        [] { set_started_program_video_driver("x11"); });
    // The exit status is checked first, so a crash is reported with the program's error output and
    // not as a mere text mismatch.
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "player 2, game Open game, icon 1, room 3, team box red")
        << result.standard_error;
}

} // namespace
