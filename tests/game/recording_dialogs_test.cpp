// The saved-game dialogs and the controls they use, run in started copies of
// the program on the demo installation and driven by pushed keys and
// clicks: the tag list ('lstg') and its filter, the thumbnail ('snap'), the
// questions before a name replaces a tag or a tag goes, the save dialog and
// the list of saved games, and saving and loading through them.
#include "game/recording_dialogs.h"

#include "base/memory_blocks.h"
#include "dialog_writer.h"
#include "game/main_menu.h"
#include "game/recording.h"
#include "game/shell.h"
#include "game/tick_loop.h"
#include "game/vosk.h"
#include "interface/controls/list_control.h"
#include "interface/controls/text_edit.h"
#include "interface/entry_points.h"
#include "interface/game_controls.h"
#include "interface/input_controller_linux.h"
#include "interface/modal_script.h"
#include "interface/network_game_lists.h"
#include "interface/player_lists.h"
#include "interface/snapshot_control.h"
#include "interface/tag_naming_dialogs.h"
#include "shapes/bitmaps.h"
#include "shapes/shading_tables.h"
#include "support/pushed_events.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

void put_16(std::vector<uint8_t>* bytes, uint16_t value)
{
    bytes->push_back(static_cast<uint8_t>(value >> 8));
    bytes->push_back(static_cast<uint8_t>(value));
}

void put_32(std::vector<uint8_t>* bytes, uint32_t value)
{
    put_16(bytes, static_cast<uint16_t>(value >> 16));
    put_16(bytes, static_cast<uint16_t>(value));
}

// A saved game's header and saved-game section as a damaged or sound file
// may hold them; the setup stays zero, the pixels all 0x11.
struct saved_game_fields
{
    int16_t version = 3;
    int16_t kind = 1;
    int32_t section_size = 2608 + 4 * 3 * 2;
    int16_t width = 4;
    int16_t height = 3;
    int16_t format = 1;
    int32_t carried_units_size = 0;
    size_t  cut_to = 0; // 0: whole
};

std::vector<uint8_t> make_saved_game(const saved_game_fields& f)
{
    std::vector<uint8_t> bytes;
    int32_t              units = 2600 + f.section_size;
    put_16(&bytes, static_cast<uint16_t>(f.version));
    put_16(&bytes, static_cast<uint16_t>(f.kind));
    put_32(&bytes, static_cast<uint32_t>(units + f.carried_units_size));
    put_32(&bytes, 100);
    put_32(&bytes, 2600);
    put_32(&bytes, static_cast<uint32_t>(f.section_size));
    put_32(&bytes, static_cast<uint32_t>(units));
    put_32(&bytes, static_cast<uint32_t>(f.carried_units_size));
    put_32(&bytes, static_cast<uint32_t>(units + f.carried_units_size));
    put_32(&bytes, 0);
    bytes.resize(2600, 0);
    put_16(&bytes, static_cast<uint16_t>(f.width));
    put_16(&bytes, static_cast<uint16_t>(f.height));
    bytes.resize(2600 + 16, 0);
    put_16(&bytes, static_cast<uint16_t>(f.format));
    bytes.resize(2600 + 2608, 0);
    bytes.resize(static_cast<size_t>(units > 5208 ? units : 5208), 0x11);
    bytes.resize(bytes.size() + static_cast<size_t>(f.carried_units_size), 0);
    put_32(&bytes, 1); // the last block, empty
    put_32(&bytes, 0);
    if (f.cut_to)
        bytes.resize(f.cut_to);
    return bytes;
}

int32_t write_tag(tag group, const char* name, int16_t version, const std::vector<uint8_t>& bytes)
{
    int32_t index = create_local_tag(group, name, version);
    if (index != -1)
        tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data());
    close_local_tag_file();
    return index;
}

started_program_result run_with_empty_map(const temporary_folder&             home,
                                          const std::function<std::string()>& body)
{
    return run_in_started_program({"-s", "-c", "-w"}, home.path(), [&] {
        register_game_dialog_controls();
        initialize_vosk_for_new_map(nullptr);
        enable_input_sampling(true);
        return body();
    });
}

void press(SDL_Keycode key, SDL_Scancode scancode)
{
    push_key(SDL_KEYDOWN, key, scancode);
    push_key(SDL_KEYUP, key, scancode);
}

void press_return()
{
    press(SDLK_RETURN, SDL_SCANCODE_RETURN);
}

void press_escape()
{
    press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
}

// A click at a point of the 640 x 480 screen.
void click(int32_t x, int32_t y)
{
    push_window_event(SDL_WINDOWEVENT_ENTER);
    push_mouse_motion(x, y);
    push_mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, x, y);
    push_mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, x, y);
}

// Pushes each input in turn from another thread, a second apart: a pressed
// button flashes for some frames before its dialog hears of it, and input
// pushed meanwhile would go to that dialog instead of the one it opens.
class paced_input
{
  public:
    explicit paced_input(std::vector<std::function<void()>> steps)
        : thread([steps] {
              for (const auto& step : steps) {
                  std::this_thread::sleep_for(std::chrono::seconds(1));
                  step();
              }
          })
    {
    }
    ~paced_input() { thread.join(); }

  private:
    std::thread thread;
};

TEST(SavedGamePreview, OnlyASoundThumbnailIsRead)
{
    temporary_folder       home;
    started_program_result result = run_with_empty_map(home, [] {
        const struct
        {
            const char*       name;
            saved_game_fields fields;
        } cases[] = {
            {"sound", {}},
            {"width 0", {.width = 0}},
            {"width 161", {.width = 161}},
            {"width -1", {.width = -1}},
            {"height 32767", {.height = 32767}},
            {"format 3", {.format = 3}},
            {"section too small", {.section_size = 2608 + 4 * 3 * 2 - 1}},
            {"section 0", {.section_size = 0}},
            {"version 4", {.version = 4}},
            {"a film", {.kind = 0}},
            {"truncated", {.cut_to = 4000}},
        };
        std::string text;
        for (const auto& c : cases) {
            int32_t index = write_tag('save', c.name, 3, make_saved_game(c.fields));
            int16_t width = 0, height = 0, format = -1;
            void*   pixels = read_saved_game_preview(index, &width, &height, &format);
            text += std::string(c.name) + (pixels ? " picture " : " none ") +
                    std::to_string(width) + "x" + std::to_string(height) + " " +
                    std::to_string(format) + " listed " +
                    std::to_string(recording_list_filter(index, 0)) + "\n";
            if (pixels)
                free_block(pixels);
        }
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "sound picture 4x3 1 listed 1\n"
                                  "width 0 none 0x0 -1 listed 1\n"
                                  "width 161 none 0x0 -1 listed 1\n"
                                  "width -1 none 0x0 -1 listed 1\n"
                                  "height 32767 none 0x0 -1 listed 1\n"
                                  "format 3 none 0x0 -1 listed 1\n"
                                  "section too small none 0x0 -1 listed 1\n"
                                  "section 0 none 0x0 -1 listed 1\n"
                                  "version 4 none 0x0 -1 listed 0\n"
                                  "a film none 0x0 -1 listed 1\n"
                                  "truncated none 0x0 -1 listed 1\n");
    EXPECT_NE(result.standard_error.find("is not the latest version. (4 != 3)"), std::string::npos);
}

// A dialog of the tests' own with a tag list 1 and a thumbnail 2.
dialog_record* open_list_dialog()
{
    std::vector<uint8_t> bytes = write_dialog(
        {{0, 0, 200, 400}, {{'lstg', 1, {0, 0, 200, 200}, ""}, {'snap', 2, {0, 200, 200, 400}, ""}}});
    int32_t index = create_local_tag_with_id('bina', "test list", 1, 'tlst');
    tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data());
    return new_dialog('tlst', nullptr, nullptr, -1, dialog_no_background);
}

std::string describe_rows(dialog_record* dialog)
{
    std::string text;
    for (int16_t row = 0; row < count_list_items(dialog, 1); row++) {
        tag_list_row record;
        get_list_item(dialog, 1, row, &record, sizeof record);
        text += std::string(record.name) + (get_list_selection(dialog, 1) == row ? "* " : " ");
    }
    return text;
}

TEST(TagList, ListsTheAcceptedTagsByNameAndAnswersTheSelectedTag)
{
    temporary_folder       home;
    started_program_result result = run_with_empty_map(home, [] {
        for (const char* name : {"gamma", "Alpha", "beta"})
            write_tag('save', name, 3, make_saved_game({}));
        write_tag('save', "newer", 4, make_saved_game({}));
        write_tag('save', "newer header", 3, make_saved_game({.version = 4}));
        write_tag('reco', "a film", 3, make_saved_game({.kind = 0}));
        dialog_record* dialog = open_list_dialog();
        fill_tag_list_control(dialog, 1, 'save', recording_list_filter, 0, true);
        std::string text = describe_rows(dialog);
        int32_t     selected = get_selected_tag(dialog, 1);
        text += std::string("selected ") + (selected == -1 ? "none" : get_tag_name(selected));
        delete_local_tag(selected);
        text += " after delete " + std::to_string(get_selected_tag(dialog, 1));
        dispose_dialog(dialog);
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "Alpha* beta gamma selected Alpha after delete -1");
}

// The thumbnail drawn into a 32-bit picture: the pixel at the control's
// centre, or "none" when it is still black.
std::string thumbnail_centre(dialog_record* dialog)
{
    bitmap_data* picture = new_bitmap(400, 200, 1600, pixel_format_32, 0);
    draw_dialog(picture, dialog);
    uint32_t pixel;
    std::memcpy(&pixel, bitmap_row_address(picture, 100) + 4 * 300, 4);
    dispose_bitmap(picture);
    char text[16];
    std::snprintf(text, sizeof text, "%06x", pixel & 0xFFFFFF);
    return (pixel & 0xFFFFFF) ? text : "none";
}

TEST(Thumbnail, ShowsAThumbnailOfAnyFormatInTheScreensAndNothingWithoutOne)
{
    temporary_folder       home;
    started_program_result result = run_with_empty_map(home, [] {
        set_shapes_screen_format(pixel_format_32);
        dialog_record* dialog = open_list_dialog();
        // Two by two red pixels of format 1, big-endian.
        const uint8_t red_565[8] = {0xF8, 0, 0xF8, 0, 0xF8, 0, 0xF8, 0};
        const uint8_t green_32[16] = {0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0};
        std::string   text;
        set_snapshot_pixels(dialog, 2, red_565, 2, 2, pixel_format_16_565);
        text += "red " + thumbnail_centre(dialog);
        set_snapshot_pixels(dialog, 2, green_32, 2, 2, pixel_format_32);
        text += ", green " + thumbnail_centre(dialog);
        set_snapshot_from_tag(dialog, 2, write_tag('reco', "film", 3, make_saved_game({.kind = 0})));
        text += ", film " + thumbnail_centre(dialog);
        set_snapshot_from_tag(dialog, 2, write_tag('save', "saved", 3, make_saved_game({})));
        text += ", saved " + thumbnail_centre(dialog);
        set_snapshot_from_tag(dialog, 2, -1);
        text += ", none " + thumbnail_centre(dialog);
        dispose_dialog(dialog);
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // 0x1111 in format 1: red 2, green 8, blue 17 of 31 and 63.
    EXPECT_EQ(result.body_result, "red f80000, green 00ff00, film none, saved 102088, none none");
}

TEST(TagNaming, AskedOnlyWhenTheCleanedNameIsTaken)
{
    temporary_folder       home;
    started_program_result result = run_with_empty_map(home, [] {
        write_tag('save', "a_b", 3, make_saved_game({}));
        int32_t film = write_tag('save', "film", 3, make_saved_game({}));
        static const std::string long_name(300, 'x');
        const struct
        {
            const char* name;
            bool        answer_yes; // the key pushed when a question comes
            bool        asks;
        } cases[] = {
            {"fresh", false, false},        {long_name.c_str(), false, false},
            {"../x", false, false},         {"a/b", false, true},
            {"A_B", true, true},            {"film.", false, true},
            {"   ", false, false},          {"...............................", false, false},
        };
        std::string text;
        for (const auto& c : cases) {
            if (c.asks)
                c.answer_yes ? press_return() : press_escape();
            text += std::to_string(confirm_tag_name('save', c.name));
        }
        press_escape();
        text += " delete " + std::to_string(confirm_tag_delete('save', film));
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "11101000 delete 0");
}

// 'opsg' (480 x 360, centred on the 640 x 480 screen): delete asks, and
// the list refilled then loads the other game with Return.
TEST(SavedGameList, DeletesTheSelectionAfterAskingAndLoadsTheChoice)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        register_game_dialog_controls();
        initialize_vosk_for_new_map(nullptr);
        enable_input_sampling(true);
        for (const char* name : {"one", "two"})
            write_tag('save', name, 3, make_saved_game({}));
        paced_input input({[] { click(80 + 56, 60 + 333); }, // delete "one"
                           press_return,                       // agreed
                           press_return});                     // load
        int32_t     chosen = run_saved_game_list_dialog();
        std::string text = chosen == -1 ? "none" : get_tag_name(chosen);
        press_escape();
        return text + " " + std::to_string(run_saved_game_list_dialog());
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "two -1") << result.standard_error;
}

int32_t count_saved_games()
{
    tag_info query;
    initialize_tag_query(&query);
    query.group = 'save';
    return query_tags(&query, nullptr, -1);
}

// Whether the thumbnail shows more than one colour.
bool thumbnail_varies(int32_t tag_index)
{
    int16_t width = 0, height = 0, format = 0;
    auto*   pixels = static_cast<uint8_t*>(read_saved_game_preview(tag_index, &width, &height, &format));
    if (!pixels)
        return false;
    bool varies = false;
    for (int32_t n = 1; n < width * height && !varies; n++)
        varies = std::memcmp(pixels, pixels + 2 * n, 2) != 0;
    free_block(pixels);
    return varies;
}

// Save is refused in replays and on the tutorial, cancelled without a
// trace, and saves the battle on 'thkm' under the default name, asking
// before it replaces it; the list loads it back and the shell re-simulates
// it to the time it was saved at.
TEST(SaveAndLoad, ThroughTheDialogsAGameIsSavedAndPlayedOnFromTheSavedTime)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        register_game_dialog_controls();
        enable_input_sampling(true);
        game_setup* setup = get_game_setup();
        if (!setup_single_player_game(setup, 'thkm') || !initialize_vosk_for_new_map(setup))
            return std::string("no game");
        current_game_data->real_ticks = 0;
        for (int frame = 0; frame < 30; frame++)
            run_game_ticks(10);
        std::string text;
        setup->parameters.map = '00tm';
        text += "tutorial " + std::to_string(save_game());
        setup->parameters.map = 'thkm';
        current_game_data->game_mode = game_mode_replay;
        text += " replay " + std::to_string(save_game());
        current_game_data->game_mode = game_mode_single_player;
        {
            paced_input input({press_escape});
            bool saved = save_game();
            text += " cancelled " + std::to_string(saved) + " " +
                    std::to_string(count_saved_games());
        }
        {
            paced_input input({press_return});
            bool saved = save_game();
            text += " saved " + std::to_string(saved) + " " + std::to_string(count_saved_games());
        }
        {
            // Save under the name saved last, and replace it.
            paced_input input({press_return, press_return});
            bool saved = save_game();
            text += " again " + std::to_string(saved) + " " + std::to_string(count_saved_games());
        }
        tag_info query;
        initialize_tag_query(&query);
        query.group = 'save';
        int32_t saved = -1;
        query_tags(&query, &saved, 1);
        text += std::string(" named ") + get_last_saved_game_name() + " varies " +
                std::to_string(saved != -1 && thumbnail_varies(saved));
        int32_t saved_time = current_game_data->game_time;
        text += "\n";

        shell_globals* shell = get_shell_globals();
        bool           opened;
        {
            paced_input input({press_return});
            opened = load_saved_game_chosen(&shell->setup, shell);
        }
        text += "opened " + std::to_string(opened) + " time " +
                std::to_string(shell->restore_game_time == saved_time) + " mode " +
                std::to_string(shell->setup.parameters.game_mode);
        shell->restore_pending = 1;
        dispose_vosk_map();
        if (!initialize_vosk_for_new_map(&shell->setup))
            return text + " not loaded";
        resimulate_saved_game();
        text += " resumed " + std::to_string(current_game_data->game_time == saved_time) + " mode " +
                std::to_string(current_game_data->game_mode) + " recording " +
                std::to_string(replay_finished());
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result,
              "tutorial 0 replay 0 cancelled 1 0 saved 1 1 again 1 1 named Saved Game varies 1\n"
              "opened 1 time 1 mode 0 resumed 1 mode 2 recording 1");
}

std::vector<uint8_t> read_tag_bytes(int32_t index)
{
    tag_info info;
    get_tag_info(index, &info);
    std::vector<uint8_t> bytes(static_cast<size_t>(info.size));
    tag_file_read(index, 0, info.size, bytes.data());
    return bytes;
}

// The film's bytes as the tag holds them after the copy, and whether it went.
std::string copy_into(const char* film_name, bool delete_last)
{
    std::vector<uint8_t> recording(5000);
    for (size_t i = 0; i < recording.size(); i++)
        recording[i] = static_cast<uint8_t>(i * 7 + i / 256);
    int32_t last = write_tag('reco', get_film_name(film_name_last_recording), 3, recording);
    if (delete_last)
        delete_local_tag(last);
    int32_t film = write_tag('reco', "kept", 3, {});
    bool    copied = copy_last_recording(film_name ? get_tag_id(film) : 'none');
    close_local_tag_file();
    std::vector<uint8_t> bytes = read_tag_bytes(find_tag('reco', get_tag_id(film)));
    return std::to_string(copied) + (bytes == recording ? " identical" : " ") +
           (bytes.empty() ? "empty" : "");
}

TEST(CopyLastRecording, CopiesEveryByteOnlyWhenBothTagsExist)
{
    temporary_folder       home;
    started_program_result result = run_with_empty_map(home, [] {
        return copy_into("kept", false) + ", no film " + copy_into(nullptr, false) +
               ", no last recording " + copy_into("kept", true);
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "1 identical, no film 0 empty, no last recording 0 empty");
}

// ---- The naming dialogs and the list of films, driven by scripted steps ----

using modal_script::step;

// The films' names in table order.
std::string film_names()
{
    tag_info query;
    initialize_tag_query(&query);
    query.group = 'reco';
    int32_t     indexes[16];
    int32_t     count = query_tags(&query, indexes, 16);
    std::string text;
    for (int32_t n = 0; n < count; n++)
        text += std::string(n ? "," : "") + get_tag_name(indexes[n]);
    return text;
}

std::vector<uint8_t> make_film()
{
    return make_saved_game({.kind = 0});
}

// The name field emptied and the name typed into it.
std::vector<step> type_name(const char* name)
{
    return modal_script::then({[](dialog_record* dialog) { set_edit_text(dialog, 3, ""); }},
                              modal_script::type(name));
}

// Runs the dialog under the script; Cancel (or no, in a question) ends
// whatever the script left open.
template <typename Run> auto run_script(std::vector<step> script, Run run)
{
    for (int n = 0; n < 4; n++)
        script = modal_script::then(script, modal_script::press(2));
    modal_script::start(script);
    auto answer = run();
    modal_script::stop();
    return answer;
}

// Each case's steps go to the naming dialog and the question it may ask;
// "stays" marks a dialog still open after its OK, "ok 0" an inactive OK.
TEST(TagNaming, NamesAndRenamesFilmsAskingBeforeOneIsReplaced)
{
    temporary_folder       home;
    started_program_result result = run_with_empty_map(home, [] {
        write_tag('reco', get_film_name(film_name_last_recording), 3, make_film());
        write_tag('reco', "alpha", 3, make_film());
        tag         beta_id = get_tag_id(write_tag('reco', "beta", 3, make_film()));
        std::string text;
        const step  look_ok = [&text](dialog_record* dialog) {
            text += "ok " + std::to_string(dialog_control_is_active(dialog, 1)) + " ";
        };
        const step stays = [&text](dialog_record* dialog) {
            char name[64] = "";
            get_edit_text(dialog, 3, name, sizeof name);
            text += std::string("stays ") + name + " ";
        };
        auto enter = [&](const char* initial, std::vector<step> script) {
            int32_t index = run_script(script, [&] {
                return run_name_entry_dialog('reco', initial, "Name the film", 3);
            });
            text += std::to_string(index != -1) + " " + film_names() + "\n";
        };
        auto rename = [&](const char* name, std::vector<step> script) {
            script = modal_script::then(type_name(name), script);
            bool renamed = run_script(script, [&] {
                return run_rename_dialog('reco', find_tag('reco', beta_id), "Rename the film");
            });
            text += std::to_string(renamed) + " " + film_names() + "\n";
        };
        using modal_script::press;
        using modal_script::then;
        // Blanks leave OK inactive; the last recording's name is refused.
        enter("   ", {look_ok});
        enter("x", then(then({look_ok}, type_name("LAST recording")), then(press(1), {stays})));
        // A name differing only in case asks: no keeps the dialog, yes replaces.
        enter("ALPHA", then(then(press(1), press(confirmation_no)),
                            then({stays}, then(press(1), press(confirmation_yes)))));
        enter("", then(type_name("a/b"), press(1)));
        // A change of case asks nothing; onto another film it asks.
        rename("BETA", press(1));
        rename("ALPHA", then(then(press(1), press(confirmation_no)), {stays}));
        rename("last recording", then(press(1), {stays}));
        rename("alpha", then(press(1), press(confirmation_yes)));
        text += "same id " + std::to_string(find_tag('reco', beta_id) != -1);
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "ok 0 0 last recording,alpha,beta\n"
                                  "ok 1 stays LAST recording 0 last recording,alpha,beta\n"
                                  "stays ALPHA 1 last recording,ALPHA,beta\n"
                                  "1 last recording,ALPHA,beta,a_b\n"
                                  "1 last recording,ALPHA,BETA,a_b\n"
                                  "stays ALPHA 0 last recording,ALPHA,BETA,a_b\n"
                                  "stays last recording 0 last recording,ALPHA,BETA,a_b\n"
                                  "1 last recording,alpha,a_b\n"
                                  "same id 1")
        << result.standard_error;
}

// Which of the list's buttons work: keep, play last, delete, rename. (The
// demo list has no game panel and player list yet to hide.)
std::string film_list_state(dialog_record* dialog)
{
    std::string text;
    for (int16_t id : {7, 9, 8, 13})
        text += std::to_string(dialog_control_is_active(dialog, id));
    return text;
}

int32_t find_film(const char* name)
{
    return find_named_recording('reco', name);
}

// 'serd' over the films written: keep, rename and delete through their
// dialogs; play and play last end the list with what opening answers.
TEST(FilmList, KeepsRenamesAndDeletesAndPlaysTheChosenFilm)
{
    temporary_folder       home;
    started_program_result result = run_with_empty_map(home, [] {
        using modal_script::click_row;
        using modal_script::press;
        using modal_script::then;
        std::string text;
        const step  look = [&text](dialog_record* dialog) {
            text += film_list_state(dialog) + " ";
        };
        auto run_list = [&](std::vector<step> script) {
            bool answer = run_script(script, [] { return run_replay_dialog(get_game_setup()); });
            text += std::to_string(answer) + " " + film_names() + "\n";
        };
        // Without films nothing works but Cancel; without a last recording
        // neither keep nor play last.
        run_list({look});
        write_tag('reco', "alpha", 3, make_film());
        run_list({look});
        const network_game_description* shown = get_game_info_for_testing();
        text += std::string("shown ") + (shown ? shown->game_name : "none") + "\n";
        // Keep names a copy of the last recording ("Untitled Replay"); rename
        // on the last recording keeps another; rename, then delete after asking.
        write_tag('reco', get_film_name(film_name_last_recording), 3, make_film());
        std::vector<step> script = then({look}, then(press(7), press(1))); // Untitled Replay
        script = then(script, then(click_row(3, 1), press(13)));            // last recording
        script = then(script, then(type_name("copy"), press(1)));
        script = then(script, then(click_row(3, 3), press(13)));             // Untitled Replay
        script = then(script, then(type_name("kept"), press(1)));
        script = then(script, then(click_row(3, 0), press(8)));              // alpha
        script = then(script, then(press(confirmation_no), press(8)));
        script = then(script, then(press(confirmation_yes), {look}));
        run_list(script);
        std::vector<uint8_t> last = read_tag_bytes(find_film(get_film_name(film_name_last_recording)));
        text += "identical " +
                std::to_string(read_tag_bytes(find_film("kept")) == last &&
                               read_tag_bytes(find_film("copy")) == last) + "\n";
        // Play, play last and a double click end the list with opening's answer.
        game_setup setup;
        bool       opens = open_recording(get_tag_id(find_film("copy")), &setup, true);
        dispose_recording_for_map();
        for (const std::vector<step>& play :
             {then(click_row(3, 0), press(1)), press(9), then(click_row(3, 0), click_row(3, 0, true))}) {
            // Ended before the Cancel after the script was reached.
            modal_script::start(then(play, press(2)));
            bool answer = run_replay_dialog(get_game_setup());
            dispose_recording_for_map();
            text += std::to_string(answer == opens) + " ended " +
                    std::to_string(modal_script::next_step <= play.size()) + " ";
            modal_script::stop();
        }
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "0000 0 \n"
                                  "0011 0 alpha\n"
                                  "shown alpha\n"
                                  "1111 1111 0 last recording,kept,copy\n"
                                  "identical 1\n"
                                  "1 ended 1 1 ended 1 1 ended 1 ")
        << result.standard_error;
}

// A film whose header holds the setup: a network game of these players, ids
// counted from 11, computer players where the mask's bit is set.
std::vector<uint8_t> make_network_film(int16_t player_count, uint32_t computer_mask)
{
    std::vector<uint8_t> bytes = make_film();
    game_setup           setup = {};
    setup.parameters.game_mode = game_mode_network;
    setup.player_count = player_count;
    for (int16_t n = 0; n < player_count && n < maximum_players_per_game; n++) {
        setup.players[n].player_identifier = 11 + n;
        setup.players[n].computer_controlled = (computer_mask >> n) & 1;
    }
    // A 17th player is only a count: the header has room for 16.
    byte_swap_game_setup(&setup);
    std::memcpy(bytes.data() + offsetof(recording_header, setup), &setup, sizeof setup);
    return bytes;
}

// What the list shows of its selection: the name handed to the game panel
// and the ids handed to the player list.
std::string shown_film(dialog_record* dialog)
{
    const network_game_description* shown = get_game_info_for_testing();
    std::string                     text = shown ? shown->game_name : "none";
    text += " [";
    for (int16_t row = 0; row < count_list_items(dialog, 6); row++)
        if (!player_list_row_is_team(dialog, 6, row, nullptr))
            text += " " + std::to_string(get_player_list_entry(dialog, 6, row));
    return text + " ]";
}

// Films that cannot be read stay out of the list; a network film lists its
// people, one whose setup is refused nobody; an inactive button does nothing
// when clicked; after a deletion the new selection is shown.
TEST(FilmList, ListsOnlyReadableFilmsAndShowsThePeopleOfANetworkFilm)
{
    temporary_folder       home;
    started_program_result result = run_with_empty_map(home, [] {
        using modal_script::click_row;
        using modal_script::press;
        using modal_script::then;
        write_tag('reco', "good", 3, make_film());
        write_tag('reco', "network", 3, make_network_film(3, 0x2));
        write_tag('reco', "crowd", 3, make_network_film(17, 0));
        write_tag('reco', "version 4", 3, make_saved_game({.version = 4, .kind = 0}));
        write_tag('reco', "cut", 3, make_saved_game({.kind = 0, .cut_to = 1000}));
        std::string text;
        const step  look = [&text](dialog_record* dialog) {
            list_data* list = get_list_data(dialog, 3);
            text += list ? std::to_string(list->count) + " films, " + film_list_state(dialog) + " " +
                               shown_film(dialog) + "\n"
                         : std::string("no list\n");
        };
        // Keep is inactive without a last recording: clicked, it opens nothing.
        std::vector<step> script = then({look}, then(press(7), {look}));
        script = then(script, then(click_row(3, 2), {look}));
        script = then(script, then(click_row(3, 0), {look}));
        script = then(script, then(then(press(8), press(confirmation_yes)), {look}));
        bool answer = run_script(script, [] { return run_replay_dialog(get_game_setup()); });
        text += std::to_string(answer) + " " + film_names() + "\n";
        // A film whose setup is sound opens: a double click ends the list
        // with true and the film's setup, as a replay.
        game_setup setup = {};
        answer = run_script(then(click_row(3, 1), click_row(3, 1, true)),
                            [&setup] { return run_replay_dialog(&setup); });
        dispose_recording_for_map();
        return text + "played " + std::to_string(answer) + " players " +
               std::to_string(setup.player_count) + " mode " +
               std::to_string(setup.parameters.game_mode);
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "3 films, 0011 crowd [ ]\n"
                                  "3 films, 0011 crowd [ ]\n"
                                  "3 films, 0011 network [ 11 13 ]\n"
                                  "3 films, 0011 crowd [ ]\n"
                                  "2 films, 0011 good [ ]\n"
                                  "0 good,network,version 4,cut\n"
                                  "played 1 players 3 mode 0")
        << result.standard_error;
}

} // namespace
