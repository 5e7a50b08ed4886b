// Saved games and films as a person reaches them: the program started under
// a private X server, its keys and clicks sent through X, step after step
// once the program shows what the step waits for (turn by turn, nested
// modal runs included, never after a fixed wait). Screenshots of the save
// dialog and of the film list are kept in the build folder
// (saved_game_dialog.ppm, film_list.ppm) for a person to look at.
#include "game/game_data.h"
#include "game/recording.h"
#include "game/shell.h"
#include "interface/controls/list_control.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "interface/entry_points.h"
#include "interface/game_menu.h"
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
                {"the battle under way",
                 [] {
                     return in_state(shell_state_game) && current_game_data->game_time >= 90 &&
                            !tips_dialog_is_open();
                 },
                 [] { type_key(XK_Escape); }},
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
                {"the name typed",
                 [] {
                     char name[64] = "";
                     get_edit_text(newest(), 3, name, sizeof name);
                     return std::strcmp(name, "march7") == 0;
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
                       {"the game under way",
                        [] {
                     return in_state(shell_state_game) && current_game_data->game_time >= 90 &&
                            !tips_dialog_is_open();
                 },
                        [] { type_key(XK_Escape); }},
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

} // namespace
