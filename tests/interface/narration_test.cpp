// The narration screen over the real main loop in a started copy of the
// program on the demo installation, with the real tick count and the
// machine clock stepped by the test (a tenth of a second a pass): the
// demo level's briefing under copies of its header ('nar1' and the
// damaged ones), traced pass by pass through the screen's phases; and the
// slides' change times read from sequence names.
#include "interface/narration.h"

#include "base/machine.h"
#include "game/game_data.h"
#include "game/shell.h"
#include "interface/controls/scrolling_text_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/game_controls.h"
#include "interface/game_preferences.h"
#include "interface/input_controller_linux.h"
#include "modal_script.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace narration_file {
namespace {

constexpr int32_t ticks_a_pass = 3;

uint32_t clock_of_the_ticks()
{
    return static_cast<uint32_t>(current_game_data->real_ticks.load()) * 100 / 3;
}

std::string phase = "none";
std::vector<std::string> phases;

void follow_phase(const char* name)
{
    phase = name;
    phases.push_back(name);
}

// A copy of the demo level's header under tag_id with the given big-endian
// words changed (offset, value).
bool write_level_copy(tag tag_id, const std::map<int32_t, int32_t>& words)
{
    int32_t level = find_tag('mesh', 'thkm');
    tag_info info;
    uint8_t  header[1024];
    if (level == -1 || !get_tag_info(level, &info) || !tag_file_read(level, 0, 1024, header))
        return false;
    for (const auto& [offset, value] : words)
        for (int32_t byte = 0; byte < 4; byte++)
            header[offset + byte] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * byte));
    int32_t index = create_local_tag_with_id('mesh', tag_to_string(tag_id), info.version, tag_id);
    bool    written = index != -1 && tag_file_write(&index, 0, sizeof header, header);
    close_local_tag_file();
    return written;
}

std::string describe_picture(dialog_record* dialog, int16_t id)
{
    bitmap_control_state state;
    if (!get_bitmap_control_state(dialog, id, &state))
        return "none";
    char text[64];
    std::snprintf(text, sizeof text, "%s%d/%d@%04x", state.filled ? "fill " : "", state.sequence,
                  state.frame, static_cast<uint16_t>(state.alpha));
    return text;
}

std::string shown_controls(dialog_record* dialog)
{
    std::string shown;
    for (int16_t id = 1; id <= 6; id++)
        if (dialog_control_is_visible(dialog, id))
            shown += std::to_string(id);
    return shown;
}

// One line a pass: the phase, the milliseconds the clock shows, the shown
// controls, the background, the panel, the slide, the first picture's copy
// and whether the text is finished.
std::vector<std::string> trace;
uint32_t                 trace_start = 0;

modal_script::step trace_pass()
{
    return [](dialog_record* dialog) {
        if (trace.empty())
            trace_start = clock_of_the_ticks();
        char line[256];
        std::snprintf(line, sizeof line, "%s %u shown %s back %d panel %s slide %s first %s%s",
                      phase.c_str(), clock_of_the_ticks() - trace_start, shown_controls(dialog).c_str(),
                      dialog->background_sequence, describe_picture(dialog, 1).c_str(),
                      describe_picture(dialog, 5).c_str(), describe_picture(dialog, 6).c_str(),
                      scrolling_text_finished(dialog, 3) ? " finished" : "");
        trace.push_back(line);
        current_game_data->real_ticks += ticks_a_pass;
    };
}

// Every pass traced; the pass given presses the text (a click).
std::vector<modal_script::step> traced_passes(int32_t click_at = -1)
{
    std::vector<modal_script::step> steps;
    for (int32_t pass = 0; pass < 2000; pass++)
        steps.push_back(pass != click_at ? trace_pass() : [](dialog_record* dialog) {
            press_dialog_control(dialog, nullptr, 3);
            trace_pass()(dialog);
        });
    return steps;
}

// The lines of the trace in a phase.
std::vector<std::string> lines_of(const std::string& name)
{
    std::vector<std::string> lines;
    for (const std::string& line : trace)
        if (line.rfind(name + " ", 0) == 0)
            lines.push_back(line);
    return lines;
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string text;
    for (const std::string& piece : texts)
        text += piece + "\n";
    return text;
}

std::string run(const std::function<std::string()>& body)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [&] {
        register_game_dialog_controls();
        load_empty_map_or_exit();
        set_machine_tick_count_for_testing(clock_of_the_ticks);
        set_narration_phase_observer_for_testing(follow_phase);
        std::string text = body();
        set_narration_phase_observer_for_testing(nullptr);
        modal_script::stop();
        return text;
    });
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    return result.body_result;
}

// The narration of 'nar1' with the script; the trace, the phases and
// whether the level was marked reached.
std::string narrate(const std::vector<modal_script::step>& steps, tag level = 'nar1')
{
    phases.clear();
    trace.clear();
    phase = "none";
    modal_script::start(steps);
    run_narration_dialog(level);
    modal_script::stop();
    std::string text = "phases:";
    for (const std::string& name : phases)
        text += " " + name;
    text += scenario_was_reached(level) ? "\nreached\n" : "\nnot reached\n";
    return text;
}

TEST(Narration, RunsItsPhasesPassByPass)
{
    std::string text = run([] {
        if (!write_level_copy('nar1', {}))
            return std::string("no copy");
        std::string text = narrate(traced_passes());
        // The whole phases that are short, then the main phase's changes.
        text += joined(lines_of("fade in")) + joined(lines_of("cross-fade")) +
                joined(lines_of("fade out"));
        text += "title passes " + std::to_string(lines_of("title").size()) + "\n";
        std::vector<std::string> main = lines_of("main");
        std::string              slide;
        for (const std::string& line : main) {
            std::string shown = line.substr(line.find(" slide "), line.find(" first ") - line.find(" slide "));
            if (shown != slide)
                text += "main: " + line + "\n";
            slide = shown;
        }
        text += "main ends: " + (main.empty() ? "" : main.back()) + "\n";
        text += "before: " + (main.size() < 2 ? "" : main[main.size() - 2]) + "\n";
        return text;
    });
    const std::string fade_in = "phases: fade in title cross-fade main fade out movie\n"
                                "reached\n"
                                "fade in 0 shown 1 back 4 panel fill -1/-1@0000 slide 2/0@0000 first -1/-1@0000\n"
                                "fade in 100 shown 1 back 4 panel fill -1/-1@2a00 slide 2/0@0000 first -1/-1@0000\n"
                                "fade in 200 shown 1 back 4 panel fill -1/-1@5500 slide 2/0@0000 first -1/-1@0000\n"
                                "fade in 300 shown 1 back 4 panel fill -1/-1@8000 slide 2/0@0000 first -1/-1@0000\n"
                                "fade in 400 shown 1 back 4 panel fill -1/-1@aa00 slide 2/0@0000 first -1/-1@0000\n"
                                "fade in 500 shown 1 back 4 panel fill -1/-1@d500 slide 2/0@0000 first -1/-1@0000\n"
                                "fade in 600 shown 1 back 4 panel fill -1/-1@ff00 slide 2/0@0000 first -1/-1@0000\n";
    EXPECT_EQ(text.substr(0, fade_in.size()), fade_in) << text;
    EXPECT_NE(text.find("title passes 51\n"), std::string::npos) << text; // 151 ticks
    EXPECT_NE(text.find("cross-fade 5800 shown 3456 back 0 panel fill -1/-1@ff00 slide 2/0@ff00 first 4/0@0000\n"
                        "cross-fade 5900 shown 3456 back 0 panel fill -1/-1@ff00 slide 2/0@d500 first 4/0@2a00\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("cross-fade 6400 shown 3456 back 0 panel fill -1/-1@ff00 slide 2/0@0000 first 4/0@ff00\n"
                        "fade out"),
              std::string::npos)
        << text;
    // The slides change 3 and 7 seconds into the main phase, which began at
    // 6.4 s; the last change time (12 s) leaves the last slide.
    EXPECT_NE(text.find("main: main 6500 shown 345 back 0 panel fill -1/-1@ff00 slide 2/0@0000"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("main: main 9500 shown 345 back 0 panel fill -1/-1@ff00 slide 2/1@0000"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("main: main 13500 shown 345 back 0 panel fill -1/-1@ff00 slide 2/2@0000"),
              std::string::npos)
        << text;
    // The main phase ends with the pass that finishes the text (no sound).
    EXPECT_NE(text.find(" finished\nbefore: "), std::string::npos) << text;
    const size_t before = text.find("before: ");
    EXPECT_EQ(text.find("finished", before), std::string::npos) << text;
    // The panel comes back over 9 passes, a tick apart.
    std::string fade_out;
    for (size_t at = text.find("\nfade out "); at != std::string::npos; at = text.find("\nfade out ", at + 1))
        fade_out += text.substr(text.find("panel ", at) + 6, 16) + ";";
    EXPECT_EQ(fade_out, "fill -1/-1@ff00 ;fill -1/-1@df00 ;fill -1/-1@bf00 ;fill -1/-1@9f00 ;"
                        "fill -1/-1@7f00 ;fill -1/-1@5f00 ;fill -1/-1@3f00 ;fill -1/-1@1f00 ;"
                        "fill -1/-1@0000 ;")
        << text;
}

TEST(Narration, AClickOnTheTextEndsTheMainPhase)
{
    std::string text = run([] {
        if (!write_level_copy('nar1', {}))
            return std::string("no copy");
        // 7 passes of fade in, 51 of title, 7 of cross-fade: the 10th of the
        // main phase.
        std::string text = narrate(traced_passes(7 + 51 + 7 + 9));
        return text + "main passes " + std::to_string(lines_of("main").size()) + ", fade out " +
               std::to_string(lines_of("fade out").size()) + "\n";
    });
    EXPECT_EQ(text, "phases: fade in title cross-fade main fade out movie\nreached\n"
                    "main passes 10, fade out 9\n");
}

// No tick ever passes (a frozen clock): each wait gives up after 100 ms, and
// a key on the text in the first pass lets the screen end within seconds.
TEST(Narration, AFrozenClockDoesNotHoldTheScreen)
{
    std::string text = run([] {
        if (!write_level_copy('nar1', {}))
            return std::string("no copy");
        std::vector<modal_script::step> steps(200, [](dialog_record*) {});
        steps[0] = [](dialog_record* dialog) {
            input_snapshot key = modal_script::idle_snapshot();
            key.key_code = key_code_space;
            process_dialog_events(&key);
            EXPECT_TRUE(scrolling_text_dismissed(dialog, 3));
        };
        const auto start = std::chrono::steady_clock::now();
        std::string text = narrate(steps);
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return text + "passes " + std::to_string(modal_script::next_step) + ", under 5 s " +
               std::to_string(seconds < 5) + "\n";
    });
    // 7 passes of fade in, none of title (the text was dismissed), 7 of
    // cross-fade, 1 of main, 9 of fade out.
    EXPECT_EQ(text, "phases: fade in title cross-fade main fade out movie\nreached\n"
                    "passes 24, under 5 s 1\n");
}

TEST(Narration, WithoutCollectionTextOrColoursTheMovieFollowsAtOnce)
{
    std::string text = run([] {
        struct
        {
            tag                       level;
            std::map<int32_t, int32_t> words;
        } cases[] = {
            {'nar2', {{148, -1}}},        // no collection
            {'nar3', {{176, -1}}},        // no text
            {'nar4', {{148, 'nope'}}},    // a collection that is not there
            {'nar5', {{176, 'nope'}}},    // a text that is not there
            {'nar6', {{148, 'thko'}}},    // a collection without sequence 3
        };
        std::string text;
        for (const auto& test : cases) {
            if (!write_level_copy(test.level, test.words))
                return std::string("no copy");
            text += tag_to_string(test.level) + std::string(" ") + narrate(traced_passes(), test.level);
        }
        text += "missing " + narrate(traced_passes(), 'miss');
        return text;
    });
    EXPECT_EQ(text, "nar2 phases: movie\nnot reached\n"
                    "nar3 phases: movie\nnot reached\n"
                    "nar4 phases: movie\nnot reached\n"
                    "nar5 phases: movie\nnot reached\n"
                    "nar6 phases: movie\nnot reached\n"
                    "missing phases: movie\nnot reached\n");
}

TEST(Narration, ChangeTimesAreReadFromTheSequenceName)
{
    struct
    {
        std::string name;
        int32_t     size;
        std::string times;
    } cases[] = {
        {"3,4,5", 64, "3000 7000 12000"},
        {"", 64, ""},
        {",,,", 64, "0 0 0 0"},
        {"-2,x,4", 64, "0 0 4000"},
        {"2 seconds,1", 64, "2000 3000"},
        {"12", 1, "1000"},                      // within the stored length only
        {"2147483,1,99999999999", 64, "2147483000 2147483647 2147483647"}, // below 2^31
    };
    for (const auto& test : cases) {
        int32_t     times[maximum_narration_change_times];
        int32_t     count = read_narration_change_times(test.name.c_str(), test.size, times);
        std::string seen;
        for (int32_t i = 0; i < count; i++)
            seen += (i ? " " : "") + std::to_string(times[i]);
        EXPECT_EQ(seen, test.times) << test.name;
    }
    // Forty numbers: the first 19.
    std::string forty;
    for (int i = 0; i < 40; i++)
        forty += "1,";
    int32_t times[maximum_narration_change_times];
    ASSERT_EQ(read_narration_change_times(forty.c_str(), static_cast<int32_t>(forty.size()), times),
              19);
    EXPECT_EQ(times[18], 19000);
}

} // namespace
} // namespace narration_file
