// Saved games and films as a person reaches them: the program started under
// a private X server, its keys and clicks sent through X, step after step
// once the program shows what the step waits for (turn by turn, nested
// modal runs included, never after a fixed wait). Screenshots of the save
// dialog, of the film list and of the film list showing a film's game are
// kept in the build folder (saved_game_dialog.ppm, film_list.ppm,
// film_list_game.ppm) for a person to look at.
#include "game/game_data.h"
#include "game/recording.h"
#include "game/shell.h"
#include "interface/controls/list_control.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "interface/entry_points.h"
#include "interface/game_menu.h"
#include "interface/network_game_lists.h"
#include "interface/tips_dialog.h"
#include "platform/media_layer.h"
#include "render/screen.h"
#include "sound/sound_manager.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/window_dumps.h"
#include "support/x_steps.h"
#include "support/xvfb_server.h"
#include "tags/local_tags.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

void click_list_row(dialog_record* dialog, int16_t id, int16_t row)
{
    const list_data*  list = get_list_data(dialog, id);
    const rectangle2d on_screen = picture_rectangle(dialog, list->bounds);
    const int32_t     scrolled = list->rows[list->top_row].y + list->top_offset;
    click_picture_point(on_screen.left + 8, on_screen.top + list->margin_v + list->rows[row].y -
                                                scrolled + list->rows[row].height / 2);
}

bool control_is(dialog_record* dialog, int16_t id, uint32_t kind)
{
    const dialog_control* control = dialog ? find_dialog_control(dialog, id) : nullptr;
    return control && control->handler == find_dialog_control_handler(kind);
}

int32_t list_rows(dialog_record* dialog, int16_t id)
{
    const list_data* list = dialog ? get_list_data(dialog, id) : nullptr;
    return list ? list->count : -1;
}

std::string list_row_names(dialog_record* dialog, int16_t id)
{
    std::string names;
    for (int16_t row = 0; row < list_rows(dialog, id); row++) {
        // A row: the group, the tag's id and its name.
        char record[40] = {};
        get_list_item(dialog, id, row, record, sizeof record);
        names += std::string(row ? "," : "") + std::string(record + 8, strnlen(record + 8, 32));
    }
    return names;
}

// The game three seconds under way, its tips closed: Escape opens the game
// menu.
x_step open_game_menu_once_under_way()
{
    return {"the game under way",
            [] {
                return in_state(shell_state_game) && current_game_data->game_time >= 90 &&
                       !tips_dialog_is_open();
            },
            [] { type_key(XK_Escape); }};
}

// The time saved at, from the saved game's header.
int32_t saved_game_time(const char* name)
{
    tag_info query;
    initialize_tag_query(&query);
    query.group = 'save';
    int32_t index = -1;
    if (query_tags(&query, &index, 1) != 1 || std::strcmp(get_tag_name(index), name) != 0)
        return -1;
    recording_header header;
    return read_recording_header(index, &header) ? header.end_time : -1;
}

using RecordingsProgram = XStepsProgramTest;

// In a game on 'thkm' Escape opens the game menu; Save shows the battle's
// thumbnail, a typed name and Return save it; Load lists it and re-enters
// the game at the saved time, and so does Reload. Back at the main menu of
// another run, Load lists it and loads it.
TEST_F(RecordingsProgram, AGameSavedThroughTheGameMenuIsLoadedAndReloadedAtTheSavedTime)
{
    const std::string shot = VOSK2_BINARY_DIR "/saved_game_dialog.ppm";
    std::string       in_game = run({"-s", "-c", "-w", "--", "-mesh", "thkm"}, [shot] {
        start_game_shell_until_the_game();
        std::string text;
        int32_t     saved_time = -1, entered = 0;
        auto        restored = [&] {
            text += " at the saved time " +
                    std::to_string(current_game_data->game_time - saved_time < 30 &&
                                                current_game_data->game_time >= saved_time) +
                    " mode " + std::to_string(current_game_data->game_mode);
        };
        bool done = take_steps(
                  {
                open_game_menu_once_under_way(),
                {"Save in the game menu", menu_button_ready(5), [] { click_control(newest(), 5); }},
                {"the save dialog drawn with its thumbnail",
                 [shot] {
                     return control_is(newest(), 6, 'snap') && dump_when_drawn(newest(), 6, shot);
                 },
                 [&] {
                     text += "save dialog lists " + std::to_string(list_rows(newest(), 4));
                     set_edit_text(newest(), 3, "");
                     type_text("march7");
                 }},
                // On a loaded machine a typed key can be lost: the name is
                // typed again when it has not arrived whole after a while.
                {"the name typed",
                 [] {
                     static auto typed = std::chrono::steady_clock::now();
                     char        name[64] = "";
                     get_edit_text(newest(), 3, name, sizeof name);
                     if (std::strcmp(name, "march7") == 0)
                         return true;
                     if (std::chrono::steady_clock::now() - typed > std::chrono::seconds(5)) {
                         typed = std::chrono::steady_clock::now();
                         set_edit_text(newest(), 3, "");
                         type_text("march7");
                     }
                     return false;
                 },
                 [] { type_key(XK_Return); }},
                {"back in the game, saved",
                 [&] {
                     return in_state(shell_state_game) &&
                            (saved_time = saved_game_time("march7")) > 0;
                 },
                 [&] { text += ", saved at " + std::to_string(saved_time >= 90); }},
                {"the game gone on", [&] { return current_game_data->game_time > saved_time + 60; },
                 [] { type_key(XK_Escape); }},
                {"Load in the game menu", menu_button_ready(7),
                 [&] {
                     entered = get_games_entered();
                     click_control(newest(), 7);
                 }},
                {"the saved-game list", [] { return control_is(newest(), 4, 'lstg'); },
                 [&] {
                     text += ", load lists " + list_row_names(newest(), 4);
                     type_key(XK_Return);
                 }},
                {"the loaded game", game_entered_after(&entered),
                 [&] {
                     text += ", loaded";
                     restored();
                 }},
                {"the loaded game gone on",
                 [&] {
                     return current_game_data->game_time > saved_time + 60 &&
                            !tips_dialog_is_open();
                 },
                 [] { type_key(XK_Escape); }},
                {"Reload in the game menu", menu_button_ready(3),
                 [&] {
                     entered = get_games_entered();
                     click_control(newest(), 3);
                 }},
                {"the reloaded game", game_entered_after(&entered),
                 [&] {
                     text += ", reloaded";
                     restored();
                 }},
            },
                  std::chrono::seconds(150));
        return text + (done ? ", all steps" : ", stopped");
    });
    ASSERT_EQ(in_game, "save dialog lists 0, saved at 1, load lists march7, loaded at the saved "
                       "time 1 mode 2, reloaded at the saved time 1 mode 2, all steps");

    const std::string list_shot = home.join("saved_game_list.ppm");
    std::string       from_menu = run({"-s", "-c", "-w"}, [list_shot] {
        open_main_menu_with_input();
        std::string text;
        int32_t     entered = 0, saved_time = saved_game_time("march7");
        bool        done = take_steps(
                         {
                       {"Load in the main menu",
                        [] {
                     return in_state(shell_state_main_menu) && newest() &&
                            dialog_control_is_active(newest(), 4);
                 },
                        [&] {
                     entered = get_games_entered();
                     click_control(newest(), 4);
                 }},
                       {"the saved-game list with the thumbnail",
                        [list_shot] {
                     return control_is(newest(), 5, 'snap') &&
                            dump_when_drawn(newest(), 5, list_shot);
                 },
                        [&] {
                     text += "listed " + list_row_names(newest(), 4);
                     type_key(XK_Return);
                 }},
                       {"the loaded game", game_entered_after(&entered),
                        [&] {
                     text += ", loaded at the saved time " +
                             std::to_string(current_game_data->game_time - saved_time < 30 &&
                                                         current_game_data->game_time >= saved_time);
                 }},
            },
                         std::chrono::seconds(150));
        return text + (done ? ", all steps" : ", stopped");
    });
    EXPECT_EQ(from_menu, "listed march7, loaded at the saved time 1, all steps");
}

// After a game on 'thkm' the main menu's Films lists the last recording;
// keeping it asks for a name and lists the new film, and Play replays it
// (its game was left, not won: the replay plays on until ended from its
// menu, back to the film list over the main menu).
TEST_F(RecordingsProgram, TheLastGameIsKeptFromTheFilmListAndPlayedBackToTheMenu)
{
    const std::string shot = VOSK2_BINARY_DIR "/film_list.ppm";
    std::string       text = run({"-s", "-c", "-w"}, [shot] {
        open_main_menu_with_input();
        std::string text;
        int32_t     entered = 0;
        bool        done = take_steps(
                         {
                       {"New Game in the main menu",
                        [] { return in_state(shell_state_main_menu) && newest(); },
                        [] { click_control(newest(), 2); }},
                       open_game_menu_once_under_way(),
                       {"End game in the game menu", menu_button_ready(1),
                        [] { click_control(newest(), 1); }},
                       {"Films in the main menu",
                        [] {
                     return in_state(shell_state_main_menu) && newest() &&
                            dialog_control_is_active(newest(), 5);
                 },
                        [] { click_control(newest(), 5); }},
                       {"the film list drawn",
                        [shot] {
                     return control_is(newest(), 3, 'lstg') && dump_when_drawn(newest(), 3, shot);
                 },
                        [&] {
                     text += "films " + list_row_names(newest(), 3);
                     click_control(newest(), 7);
                 }},
                       {"the name asked for", [] { return control_is(newest(), 4, 'lstg'); },
                        [&] {
                     char name[64] = "";
                     get_edit_text(newest(), 3, name, sizeof name);
                     text += std::string(", named ") + name;
                     type_key(XK_Return);
                 }},
                       {"the film list again",
                        [] { return control_is(newest(), 3, 'lstg') && list_rows(newest(), 3) == 2; },
                        [&] {
                     text += ", then " + list_row_names(newest(), 3);
                     click_list_row(newest(), 3, 1);
                 }},
                       {"the kept film chosen",
                        [] {
                     int32_t film = get_selected_tag(newest(), 3);
                     return film != -1 && std::strcmp(get_tag_name(film), "Untitled Replay") == 0;
                 },
                        [&] {
                     entered = get_games_entered();
                     click_control(newest(), 1);
                 }},
                       {"its replay", game_entered_after(&entered),
                        [&] { text += ", replay mode " + std::to_string(current_game_data->game_mode); }},
                       {"the replay under way",
                        [] { return in_state(shell_state_game) && current_game_data->game_time >= 60; },
                        [] { type_key(XK_Escape); }},
                       {"End game in the replay's menu", menu_button_ready(1),
                        [] { click_control(newest(), 1); }},
                       // The menu opens the film list again, as it was the last choice.
                       {"the film list over the menu",
                        [] { return !in_state(shell_state_game) && control_is(newest(), 3, 'lstg'); },
                        [&] {
                     text += ", back at the film list";
                     type_key(XK_Escape);
                 }},
                       {"back at the menu", [] { return in_state(shell_state_main_menu); },
                        [&] { text += ", the menu"; }},
            },
                         std::chrono::seconds(150));
        return text + (done ? ", all steps" : ", stopped");
    });
    EXPECT_EQ(text, "films last recording, named Untitled Replay, then last recording,Untitled "
                    "Replay, replay mode 0, back at the film list, the menu, all steps");
}

// The shell's state observer for a game launched on a map: leaving the game
// (the recording is finished as the map goes) enters the closing picture,
// whose wait a queued key ends at once.
bool closing_picture_entered = false;

void end_closing_picture_at_once(int16_t state)
{
    if (state != shell_state_closing_picture)
        return;
    closing_picture_entered = true;
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.state = SDL_PRESSED;
    key.key.keysym.sym = SDLK_SPACE;
    key.key.keysym.scancode = SDL_SCANCODE_SPACE;
    SDL_PushEvent(&key);
}

// The film list's game panel as the screen shows it: the pixels of the
// map's preview (its grass, greener than anything else there) and of the
// white text.
struct panel_pixels
{
    int32_t green = 0;
    int32_t white = 0;
};

panel_pixels count_panel_pixels(dialog_record* dialog, int16_t id, const std::string& dump_path)
{
    std::string dump = dump_named_window(x_program_window_name, dump_path);
    std::remove(dump_path.c_str());
    uint32_t              width = 0, height = 0;
    std::vector<uint32_t> pixels = read_dump_pixels(dump, &width, &height);
    rectangle2d           bounds;
    get_dialog_control_rect(dialog, id, &bounds);
    const rectangle2d on_screen = picture_rectangle(dialog, bounds);
    int32_t left = on_screen.left, top = on_screen.top, right = on_screen.right, bottom = on_screen.bottom;
    map_picture_point_to_window(&left, &top);
    map_picture_point_to_window(&right, &bottom);
    panel_pixels counted;
    for (int32_t y = top; y < bottom && y < static_cast<int32_t>(height); y++)
        for (int32_t x = left; x < right && x < static_cast<int32_t>(width); x++) {
            uint32_t pixel = pixels[static_cast<size_t>(y) * width + x];
            uint32_t red = pixel >> 16 & 0xff, green = pixel >> 8 & 0xff, blue = pixel & 0xff;
            counted.green += green > red + 0x18 && green > blue + 0x18;
            counted.white += pixel == 0xffffff;
        }
    return counted;
}

// A game launched on 'thkm' played a little and left; started again, the
// main menu's Films lists its recording, and its row shows the film's game:
// the map's preview picture and its name in the game panel.
TEST_F(RecordingsProgram, TheFilmListShowsTheLastGamesMapAfterARestart)
{
    std::string played = run({"-w", "-s", "-c", "--", "-mesh", "thkm"}, [] {
        start_game_shell_until_the_game();
        bool done = take_steps(
            {
                open_game_menu_once_under_way(),
                {"End game in the game menu", menu_button_ready(1), [] { click_control(newest(), 1); },
                 true},
            },
            std::chrono::seconds(60));
        set_shell_state_observer_for_testing(end_closing_picture_at_once);
        for (int turn = 0; turn < 2000 && done && !closing_picture_entered; turn++)
            update_game_shell();
        set_shell_state_observer_for_testing(nullptr);
        return std::string(closing_picture_entered ? "left" : "still in the game") + (done ? ", all steps" : "");
    });
    ASSERT_EQ(played, "left, all steps");

    const std::string shot = VOSK2_BINARY_DIR "/film_list_game.ppm";
    std::string       text = run({"-w", "-s", "-c"}, [shot, this] {
        open_main_menu_with_input();
        std::string text;
        bool        done = take_steps(
            {
                {"Films in the main menu",
                 [] {
                     return in_state(shell_state_main_menu) && newest() && dialog_control_is_active(newest(), 5);
                 },
                 [] { click_control(newest(), 5); }, true},
                {"the film list", [] { return control_is(newest(), 3, 'lstg') && list_rows(newest(), 3) == 1; },
                 [&] {
                     if (text.empty())
                         text += "films " + list_row_names(newest(), 3);
                     click_list_row(newest(), 3, 0);
                 },
                 true},
                {"the film's game drawn",
                 [shot] {
                     return get_selected_tag(newest(), 3) != -1 && dialog_control_is_visible(newest(), 5) &&
                            dump_when_drawn(newest(), 5, shot);
                 },
                 [&] {
                     std::string panel;
                     get_game_info_text_for_testing(newest(), 5, &panel);
                     panel_pixels counted = count_panel_pixels(newest(), 5, home.join("panel.xwd"));
                     text += ", panel " + panel.substr(0, panel.find('\n', panel.find('\n') + 1)) +
                             ", preview " + (counted.green > 1000 ? "shown" : "missing") + ", text " +
                             (counted.white > 50 ? "shown" : "missing");
                 }},
                {"the film list left",
                 [] { return control_is(newest(), 3, 'lstg'); },
                 [] { type_key(XK_Escape); }, true},
                {"back at the menu", [] { return in_state(shell_state_main_menu); }, [] {}},
            },
            std::chrono::seconds(60));
        return text + (done ? ", all steps" : ", stopped");
    });
    EXPECT_EQ(text, "films last recording, panel last recording\nHill and Pond, preview shown, text shown, all steps");
}

} // namespace
