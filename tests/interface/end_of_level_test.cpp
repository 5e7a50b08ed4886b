// The end-of-level sequence in a started program on the demo installation:
// levels are local copies of the demo level 'thkm' with the successors and
// end pictures each case names (a local tag is not of the base data, so it
// never ends the game), the screen is driven by scripted steps that also
// step the real-tick count, and what follows is read from the shell's
// request and setup.
#include "interface/end_of_level.h"

#include "dialog_writer.h"
#include "game/game_data.h"
#include "game/main_menu.h"
#include "game/recording.h"
#include "game/recording_dialogs.h"
#include "game/shell.h"
#include "interface/controls/standard_controls.h"
#include "interface/game_controls.h"
#include "interface/game_preferences.h"
#include "interface/post_game_dialog.h"
#include "modal_script.h"
#include "shapes/collections.h"
#include "sound/sound_definitions.h"
#include "sound/sound_manager.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/definitions.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"
#include "units/monster_initializers.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using modal_script::step;

constexpr tag demo_level = 'thkm';
// The demo level's successor: the last level of the base data.
constexpr tag last_base_level = 'thk2';
constexpr tag demo_pictures = 'thke';
constexpr tag successor_a = 'lvla';
constexpr tag successor_b = 'lvlb';
constexpr tag saved_level = 'scr1';

void reach_main_menu_without_dialogs()
{
    register_game_dialog_controls();
    initialize_game_shell();
    for (int turn = 0; turn < 100 && current_game_data->shell_state != shell_state_main_menu;
         turn++)
        update_game_shell();
    close_shell_dialog();
    load_empty_map_or_exit();
}

void put_tag(std::vector<uint8_t>* bytes, size_t at, tag value)
{
    for (int shift = 24, n = 0; shift >= 0; shift -= 8, n++)
        (*bytes)[at + size_t(n)] = static_cast<uint8_t>(uint32_t(value) >> shift);
}

// A local copy of the demo level under another id, with the header's end
// pictures (+144) and successors A (+156) and B (+160).
void make_level(tag level, tag pictures, tag a, tag b)
{
    int32_t  index = find_tag('mesh', demo_level);
    tag_info info;
    ASSERT_TRUE(get_tag_info(index, &info));
    std::vector<uint8_t> bytes(size_t(info.size));
    ASSERT_TRUE(tag_file_read(index, 0, info.size, bytes.data()));
    put_tag(&bytes, 144, pictures);
    put_tag(&bytes, 156, a);
    put_tag(&bytes, 160, b);
    int32_t copy = create_local_tag_with_id('mesh', tag_to_string(level), info.version, level);
    ASSERT_TRUE(tag_file_write(&copy, 0, info.size, bytes.data()));
    close_local_tag_file();
}

// A saved game of another level, remembered as the last one.
void save_a_game()
{
    game_setup setup = {};
    ASSERT_TRUE(setup_single_player_game(&setup, saved_level));
    start_new_recording(&setup);
    current_game_data->game_time = 300;
    std::vector<uint8_t> pixels(160 * 120 * 2);
    ASSERT_TRUE(write_saved_game(create_local_tag('save', "before the end", 3), pixels.data(),
                                 pixel_format_16_565));
    dispose_recording_for_map();
}

// Every step moves the real-tick count on, so that the screen's waits end
// at once; steps past the script only tick.
std::vector<step> ticking(std::vector<step> script)
{
    script.resize(script.size() + 40, [](dialog_record*) {});
    for (step& each : script)
        each = [each](dialog_record* dialog) {
            each(dialog);
            current_game_data->real_ticks++;
        };
    return script;
}

// Presses a control and lets its hit come back within the same pass.
step press_now(int16_t id)
{
    return [id](dialog_record* dialog) {
        press_dialog_control(dialog, nullptr, id);
        for (int n = 0; n < 12; n++) {
            input_snapshot idle = modal_script::idle_snapshot();
            enqueue_input_snapshot(&idle);
        }
    };
}

int32_t query_tags_count(tag group)
{
    tag_info query;
    initialize_tag_query(&query);
    query.group = group;
    return query_tags(&query, nullptr, -1);
}

// Clicks the control as the player would: the button held over it, then
// released, then idle snapshots for the flash. An inactive control ignores
// it.
step click_now(int16_t id)
{
    return [id](dialog_record* dialog) {
        rectangle2d bounds;
        get_dialog_control_rect(dialog, id, &bounds);
        input_snapshot click = modal_script::idle_snapshot();
        click.mouse_x =
            static_cast<int16_t>(dialog->bounds.left + (bounds.left + bounds.right) / 2);
        click.mouse_y = static_cast<int16_t>(dialog->bounds.top + (bounds.top + bounds.bottom) / 2);
        input_snapshot release = click;
        set_action_flag(&click, left_button_action);
        enqueue_input_snapshot(&click);
        enqueue_input_snapshot(&release);
        for (int n = 0; n < 12; n++)
            enqueue_input_snapshot(&release);
    };
}

std::string sound_name()
{
    int16_t playing = get_listener_ambient_sound();
    if (playing == -1)
        return "none";
    for (tag sound : {'wisc', 'losc'})
        if (playing == resolve_definition_index(&ambient_sound_definition_group, sound))
            return tag_to_string(sound);
    return "other";
}

std::string describe_screen(dialog_record* dialog)
{
    std::string text = "shown";
    for (int16_t id : {2, 3, 4, 5, 6, 9})
        if (dialog_control_is_visible(dialog, id))
            text += " " + std::to_string(id);
    return text + " default " + std::to_string(get_dialog_default_control(dialog)) + " cancel " +
           std::to_string(dialog->cancel_control) + " cursor " +
           std::to_string(SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE) + " picture " +
           tag_to_string(get_collection_tag(dialog->background_collection)) + "/" +
           std::to_string(dialog->background_sequence) + " sound " + sound_name();
}

std::string describe_request()
{
    const shell_globals* shell = get_shell_globals();
    int16_t              carried = 0;
    get_monster_initializers(&carried);
    return "next " + std::to_string(shell->next_shell_state) + " " +
           tag_to_string(shell->setup.parameters.map) + " direct " +
           std::to_string((shell->setup.parameters.game_flags & game_flag_level_restarts) != 0) +
           " restore " + std::to_string(shell->restore_pending) + " carried " +
           std::to_string(carried) + " reached " +
           std::to_string(scenario_was_reached(successor_a)) + " cursor " +
           std::to_string(SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE);
}

struct flow_case
{
    int16_t     outcome;
    tag         a, b;
    bool        base_level; // the demo level itself: of the base data
    bool        tutorial;
    tag         pictures;
    bool        saved;
    int16_t     press; // 0: the default control
    const char* expected;
};

// Runs one case's sequence; the screen's layout (or "no screen") and the
// request that followed.
std::string run_flow_case(const flow_case& c, int32_t number)
{
    tag level = c.base_level ? last_base_level
                : c.tutorial ? '00tm'
                             : tag('lv00' + (number / 10 << 8) + number % 10);
    if (!c.base_level)
        make_level(level, c.pictures, c.a, c.b);
    if (c.saved)
        save_a_game();
    else
        forget_last_saved_game();
    // Carried units, which only a restart without a saved game drops.
    uint8_t veteran[monster_initializer_size] = {};
    std::memcpy(veteran + 8, "unit", 4);
    unpack_monster_initializers(veteran, sizeof veteran);
    set_ambient_sound(-1);
    set_next_shell_state(shell_state_none);
    shell_globals* shell = get_shell_globals();
    shell->setup.parameters.map = 'none';
    shell->setup.parameters.game_flags = 0;
    shell->restore_pending = 0;
    get_game_preferences()->reached_count = 0;
    std::string screen = "no screen";
    modal_script::start(ticking({[&screen, &c](dialog_record* dialog) {
        screen = describe_screen(dialog);
        int16_t id = c.press ? c.press : get_dialog_default_control(dialog);
        // The ending has no buttons: a click
        // on its text ends it.
        press_now(id == -1 ? 1 : id)(dialog);
    }}));
    set_last_game_outcome(c.outcome);
    run_end_of_level_sequence(level);
    modal_script::stop();
    return screen + " | " + describe_request();
}

TEST(EndOfLevel, TheOutcomeChoosesTheLayoutSoundAndWhatFollows)
{
    static const flow_case cases[] = {
        // Victory: next level A, reached; without A the main menu.
        {1, successor_a, -1, false, false, demo_pictures, false, 0,
         "shown 2 5 9 default 2 cancel 5 cursor 1 picture thke/0 sound wisc | next 11 lvla direct "
         "0 "
         "restore 0 carried 1 reached 1 cursor 1"},
        {1, -1, -1, false, false, demo_pictures, false, 0,
         "shown 2 5 9 default 2 cancel 5 cursor 1 picture thke/0 sound wisc | next 1 none direct 0 "
         "restore 0 carried 1 reached 0 cursor 1"},
        // A failed victory with B: the victory layout, on to B; A not reached.
        {2, successor_a, successor_b, false, false, demo_pictures, false, 0,
         "shown 2 5 9 default 2 cancel 5 cursor 1 picture thke/0 sound wisc | next 11 lvlb direct "
         "0 "
         "restore 0 carried 1 reached 0 cursor 1"},
        // Without B: the defeat layout and go on (6) to A.
        {2, successor_a, -1, false, false, demo_pictures, false, 6,
         "shown 4 5 6 9 default 4 cancel 5 cursor 1 picture thke/1 sound losc | next 11 lvla "
         "direct 0 "
         "restore 0 carried 1 reached 0 cursor 1"},
        // Defeat: replay (4) straight into the game; restore (3) with a save.
        {3, successor_a, -1, false, false, demo_pictures, false, 0,
         "shown 4 5 9 default 4 cancel 5 cursor 1 picture thke/1 sound losc | next 2 lv04 direct 1 "
         "restore 0 carried 1 reached 0 cursor 1"},
        {3, -1, -1, false, false, demo_pictures, true, 0,
         "shown 3 4 5 9 default 3 cancel 5 cursor 1 picture thke/1 sound losc | next 2 scr1 direct "
         "0 "
         "restore 1 carried 1 reached 0 cursor 1"},
        {3, -1, -1, false, false, demo_pictures, true, 5,
         "shown 3 4 5 9 default 3 cancel 5 cursor 1 picture thke/1 sound losc | next 1 none direct "
         "0 "
         "restore 0 carried 1 reached 0 cursor 1"},
        // No pictures: the default at once; a defeat restarts the level
        // through its briefing without carried units, or restores. Every
        // other way keeps the carried unit each case begins with.
        {3, -1, -1, false, false, -1, false, 0,
         "no screen | next 11 lv07 direct 0 restore 0 carried 0 reached 0 cursor 1"},
        {3, -1, -1, false, false, -1, true, 0,
         "no screen | next 2 scr1 direct 0 restore 1 carried 0 reached 0 cursor 1"},
        {1, successor_a, -1, false, false, -1, false, 0,
         "no screen | next 11 lvla direct 0 restore 0 carried 1 reached 1 cursor 1"},
        // Pictures lacking the sequence (the ending's, which has no defeat
        // picture) act as none; no outcome shows nothing.
        {3, successor_a, -1, false, false, 'inge', false, 0,
         "no screen | next 11 lv10 direct 0 restore 0 carried 0 reached 0 cursor 1"},
        {0, successor_a, -1, false, false, demo_pictures, false, 0,
         "no screen | next 11 lv11 direct 0 restore 0 carried 0 reached 0 cursor 1"},
        // The tutorial has no screen, but reaches its successor.
        {1, successor_a, -1, false, true, demo_pictures, false, 0,
         "no screen | next 1 none direct 0 restore 0 carried 1 reached 1 cursor 1"},
        // The last level of the base data: the ending, then the menu; lost,
        // its defeat screen.
        {1, -1, -1, true, false, demo_pictures, false, 0,
         "shown default -1 cancel -1 cursor 0 picture inge/0 sound none | next 1 none direct 0 "
         "restore 0 carried 1 reached 0 cursor 1"},
        {3, -1, -1, true, false, demo_pictures, false, 0,
         "shown 4 5 9 default 4 cancel 5 cursor 1 picture thke/1 sound losc | next 2 thk2 direct 1 "
         "restore 0 carried 1 reached 0 cursor 1"},
    };
    temporary_folder home;
    // With the sound device (the dummy driver): the screens' sounds.
    started_program_result result = run_in_started_program({"-c"}, home.path(), [] {
        reach_main_menu_without_dialogs();
        std::string text;
        for (int32_t n = 0; n < int32_t(std::size(cases)); n++)
            text += run_flow_case(cases[n], n) + "\n";
        // An 'epdi' without its buttons shows nothing: the default acts.
        std::vector<uint8_t> bare =
            write_dialog({{0, 0, 100, 100}, {{'bitm', 1, {0, 0, 100, 100}, ""}}});
        int32_t dialog = create_local_tag_with_id('bina', "epdi", 1, 'epdi');
        tag_file_write(&dialog, 0, int32_t(bare.size()), bare.data());
        close_local_tag_file();
        text += run_flow_case({3, -1, -1, false, false, demo_pictures, false, 0, ""}, 20) + "\n";
        // End pictures the header names but the data lacks act as none.
        text += run_flow_case({1, successor_a, -1, false, false, 'nope', false, 0, ""}, 21) + "\n";
        // An unreadable header goes to the main menu.
        set_next_shell_state(shell_state_none);
        set_last_game_outcome(1);
        run_end_of_level_sequence('none');
        return text + "missing: next " + std::to_string(get_shell_globals()->next_shell_state) +
               "\n";
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    std::vector<std::string> lines = split_lines(result.body_result);
    ASSERT_EQ(lines.size(), std::size(cases) + 3) << result.body_result;
    for (size_t n = 0; n < std::size(cases); n++)
        EXPECT_EQ(lines[n], cases[n].expected) << "case " << n;
    EXPECT_EQ(lines[std::size(cases)],
              "no screen | next 11 lv20 direct 0 restore 0 carried 0 reached 0 cursor 1");
    EXPECT_EQ(lines[std::size(cases) + 1],
              "no screen | next 11 lvla direct 0 restore 0 carried 1 reached 1 cursor 1");
    EXPECT_EQ(lines.back(), "missing: next 1");
}

// A level of the demo pictures whose victory screen the script sees; the
// sequence's request afterwards.
std::string run_victory_screen(const std::vector<step>& script, tag pictures = demo_pictures)
{
    make_level('lvfd', pictures, successor_a, -1);
    set_next_shell_state(shell_state_none);
    modal_script::start(script);
    set_last_game_outcome(1);
    run_end_of_level_sequence('lvfd');
    modal_script::stop();
    return "next " + std::to_string(get_shell_globals()->next_shell_state);
}

// The fade of control 1 seen at every pass; "-" when the black is off.
step note_fade(std::string* text)
{
    return [text](dialog_record* dialog) {
        bitmap_control_state state = {};
        get_bitmap_control_state(dialog, 1, &state);
        *text += std::to_string(uint16_t(state.alpha)) + (state.filled ? " " : "- ");
    };
}

std::vector<step> noting_fades(std::string* text, int32_t passes, int32_t press_at)
{
    std::vector<step> script;
    for (int32_t pass = 0; pass < passes; pass++)
        script.push_back([text, pass, press_at](dialog_record* dialog) {
            note_fade(text)(dialog);
            if (pass == press_at)
                press_now(2)(dialog);
        });
    return script;
}

// The report's three colours, as 8-bit channels.
step note_report_colors(std::string* text)
{
    return [text](dialog_record* dialog) {
        struct
        {
            uint32_t  signature;
            rgb_color colors[3];
        } report;
        std::memcpy(&report, set_report_colors(dialog, 7, nullptr, nullptr, nullptr),
                    sizeof report);
        for (const rgb_color& color : report.colors)
            *text += std::to_string(color.red >> 8) + "," + std::to_string(color.green >> 8) + "," +
                     std::to_string(color.blue >> 8) + " ";
    };
}

TEST(EndOfLevel, ThePictureFadesInAndOutOneTickAStepAndAClickEndsTheFadeIn)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [] {
        reach_main_menu_without_dialogs();
        std::string text;
        // Nine steps in, waiting passes, a press whose hit the next pass
        // takes, nine steps out.
        std::string       colors;
        std::vector<step> script = noting_fades(&text, 22, 11);
        script[0] = [&colors, first = script[0]](dialog_record* dialog) {
            note_report_colors (&colors)(dialog);
            first(dialog);
        };
        text += run_victory_screen(ticking(script)) + "\n";
        // A press in the fourth pass of the fade in, taken in the fifth:
        // straight to the fade out.
        text += run_victory_screen(ticking(noting_fades(&text, 14, 3))) + "\n";
        // Pictures without the colours' sequence leave the report white.
        colors += "/ ";
        run_victory_screen(ticking({[&colors](dialog_record* dialog) {
                               note_report_colors (&colors)(dialog);
                               press_now(2)(dialog);
                           }}),
                           'inge');
        // With the clock frozen each step gives up its wait after 100 ms.
        std::vector<std::chrono::steady_clock::time_point> times;
        std::vector<step>                                  timed;
        for (int32_t pass = 0; pass < 9; pass++)
            timed.push_back([&times, pass](dialog_record* dialog) {
                times.push_back(std::chrono::steady_clock::now());
                if (pass == 8)
                    press_now(5)(dialog);
            });
        run_victory_screen(timed);
        int64_t shortest = 1000;
        for (size_t n = 1; n < times.size(); n++)
            shortest = std::min<int64_t>(
                shortest,
                std::chrono::duration_cast<std::chrono::milliseconds>(times[n] - times[n - 1])
                    .count());
        return text + colors + "\nfrozen passes " + std::to_string(times.size()) + " apart " +
               std::to_string(shortest >= 99);
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result,
              "0 8192 16384 24576 32768 40960 49152 57344 65280 65280- 65280- 65280- 65280- "
              "65280 57088 48896 40704 32512 24320 16128 7936 0 next 11\n"
              "0 8192 16384 24576 32768 65280 57088 48896 40704 32512 24320 16128 7936 0 "
              "next 11\n"
              "255,208,64 255,255,255 192,192,192 / 255,255,255 255,255,255 255,255,255 \n"
              "frozen passes 9 apart 1");
}

// The last recording, which the save button keeps as a film.
void write_last_recording()
{
    std::vector<uint8_t> bytes(3000, 7);
    int32_t index = create_local_tag('reco', get_film_name(film_name_last_recording), 3);
    ASSERT_TRUE(tag_file_write(&index, 0, int32_t(bytes.size()), bytes.data()));
    close_local_tag_file();
}

TEST(EndOfLevel, TheSaveButtonKeepsTheFilmOnceAndStaysForAnotherTryWhenCancelled)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [] {
        reach_main_menu_without_dialogs();
        write_last_recording();
        std::string    text;
        dialog_record* screen = nullptr;
        const int32_t  films_before = query_tags_count('reco');
        for (int16_t naming_button : {2, 1}) {
            // Save and answer the name entry; save again and cancel a second
            // entry if one comes; leave for the menu. A press's hit comes
            // back in the pass after it.
            auto on_screen = [&screen](const step& act) {
                return [&screen, act](dialog_record* dialog) {
                    if (dialog == screen)
                        act(dialog);
                };
            };
            auto elsewhere = [&screen](const step& act) {
                return [&screen, act](dialog_record* dialog) {
                    if (dialog != screen)
                        act(dialog);
                };
            };
            std::vector<step> script = {
                [&screen](dialog_record* dialog) {
                    screen = dialog;
                    press_now(9)(dialog);
                },
                [](dialog_record*) {},
                elsewhere(press_now(naming_button)),
                [](dialog_record*) {},
                on_screen([&text](dialog_record* dialog) {
                    text += "active " + std::to_string(dialog_control_is_active(dialog, 9));
                    click_now(9)(dialog);
                }),
                [](dialog_record*) {},
                [&text, &screen](dialog_record* dialog) {
                    text += " naming " + std::to_string(dialog != screen) + " ";
                    if (dialog != screen)
                        press_now(2)(dialog);
                },
                [](dialog_record*) {},
                on_screen(press_now(5))};
            // Whatever went wrong, the screens end.
            script.resize(script.size() + 20, [&screen](dialog_record* dialog) {
                press_now(dialog == screen ? 5 : 2)(dialog);
            });
            text += run_victory_screen(ticking(script));
            text += " new films " + std::to_string(query_tags_count('reco') - films_before) + "\n";
        }
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "active 1 naming 1 next 1 new films 0\n"
                                  "active 0 naming 0 next 1 new films 1\n");
}

} // namespace
