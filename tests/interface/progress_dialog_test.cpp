// The progress dialog: the "progress" record, the operations over the real
// main loop (the program starts in a child as main does; the progress
// dialogs are written as local tags whose controls are the tests' recording
// kind, hiding the installation's), the delayed redraw on a stepped clock,
// the cancel poll, and the poll inside another dialog's modal run.
#include "interface/progress_dialog.h"

#include "base/machine.h"
#include "base/stand_ins.h"
#include "dialog_test_fixture.h"
#include "game/game_data.h"
#include "game/shell.h"
#include "interface/input_controller_linux.h"
#include "shapes/collections.h"
#include "sound/sound_manager.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/local_tags.h"
#include "tags/tag_tables.h"
#include "tags/string_lists.h"
#include "world/mesh.h"
#include "game/main_menu.h"
#include "interface/game_controls.h"
#include "game/preferences.h"
#include "game/vosk.h"
#include "render/screen.h"
#include "interface/controls/standard_controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace dialog_tests {
namespace progress_dialog_file {
namespace {

TEST(ProgressRecord, ConvertsTheStoredBytes)
{
    EXPECT_EQ(byte_swap_program_size(progress_preferences_byte_swap.codes), 8);
    std::ifstream file(VOSK2_SOURCE_DIR "/tests/data/interface/progress_preferences.bin",
                       std::ios::binary);
    std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(stored.size(), sizeof(progress_preferences));
    progress_preferences record;
    std::memcpy(&record, stored.data(), sizeof record);
    byte_swap_data(progress_preferences_byte_swap.name, &record, sizeof record, 1,
                   progress_preferences_byte_swap.codes);
    EXPECT_EQ(record.steps, 57);
    EXPECT_EQ(record.reserved, 0);
    EXPECT_EQ(record.milliseconds, 123456);
    byte_swap_data(progress_preferences_byte_swap.name, &record, sizeof record, 1,
                   progress_preferences_byte_swap.codes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record), sizeof record), stored);

    std::memset(&record, 0xA5, sizeof record);
    set_default_progress_preferences(&record);
    EXPECT_EQ(record.steps, 41);
    EXPECT_EQ(record.reserved, 0);
    EXPECT_EQ(record.milliseconds, 0);
}

uint32_t clock_now = 0;
uint32_t stepped_clock()
{
    return clock_now;
}

void write_local_dialog(tag tag_id, const char* name, const std::vector<uint8_t>& bytes)
{
    int32_t index = create_local_tag_with_id(dialog_tag_group, name, 1, tag_id);
    if (index == -1 ||
        !tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()))
        std::abort();
}

// The progress dialogs with the recording kind: 'prdb' with controls 1 to 4,
// 'prdn' without the bar (3).
void write_progress_dialogs()
{
    written_dialog with_bar = {{0, 0, 112, 360},
                               {test_control(1, {14, 16, 32, 344}),
                                test_control(2, {80, 264, 102, 344}),
                                test_control(3, {40, 16, 54, 344}),
                                test_control(4, {60, 16, 76, 344})}};
    write_local_dialog('prdb', "progress", write_dialog(with_bar));
    with_bar.controls.erase(with_bar.controls.begin() + 2);
    write_local_dialog('prdn', "progress without bar", write_dialog(with_bar));
}

std::string describe_progress_dialog()
{
    dialog_record* dialog = get_progress_dialog();
    if (!dialog)
        return "none";
    std::string text = std::to_string(count_dialog_controls(dialog)) + " controls";
    if (find_dialog_control(dialog, 2))
        text += dialog_control_is_visible(dialog, 2) ? ", cancel shown" : ", cancel hidden";
    text += dialog->background_collection == load_collection('inbp')   ? ", inbp"
            : dialog->background_collection == load_collection('innb') ? ", innb"
                                                                       : ", other";
    return text;
}

class ProgressDialog : public testing::Test
{
  protected:
    // With test_dialogs the progress dialogs are the recording kind's; else
    // the installation's, with the standard kinds.
    started_program_result run(const std::function<std::string()>& body, bool test_dialogs = true)
    {
        return run_in_started_program({"-s", "-c"}, home.path(), [&] {
            register_dialog_control_type(test_kind, recording_handler);
            register_game_dialog_controls();
            initialize_game_shell();
            for (int turn = 0; turn < 100 && current_game_data->shell_state != shell_state_main_menu;
                 turn++)
                update_game_shell();
            enable_input_sampling(false);
            flush_action_queue();
            if (test_dialogs)
                write_progress_dialogs();
            return body();
        });
    }

    temporary_folder home;
};

TEST_F(ProgressDialog, OperationsAsATable)
{
    started_program_result result = run([] {
        const struct
        {
            int16_t     operation;
            const char* expected; // the answer, then the dialog afterwards
        } steps[] = {
            {progress_set_value, "0 none"}, // nothing open: nothing to act on
            {progress_set_text, "0 none"},
            {progress_redraw, "0 none"},
            {progress_poll, "0 none"},
            {progress_close, "0 none"},
            {progress_open, "0 4 controls, cancel shown, inbp"},
            {progress_open_without_bar, "0 3 controls, cancel shown, innb"},
            {progress_open_delayed, "0 4 controls, cancel hidden, inbp"},
            {progress_set_value, "0 4 controls, cancel hidden, inbp"},
            {8, "0 4 controls, cancel hidden, inbp"},
            {-1, "0 4 controls, cancel hidden, inbp"},
            {progress_close, "0 none"},
        };
        std::string text;
        for (const auto& step : steps) {
            int32_t answer = update_progress_dialog(step.operation, nullptr, 100);
            std::string line = std::to_string(answer) + " " + describe_progress_dialog();
            if (line != step.expected)
                text += "operation " + std::to_string(step.operation) + ": " + line + "\n";
        }
        // Opening again disposed the dialog open before: nothing of the
        // three opened is left but the last, and that went with the close.
        int disposed = 0;
        for (const std::string& message : messages)
            disposed += message.rfind("dispose", 0) == 0;
        return text + "disposed " + std::to_string(disposed);
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "disposed 11");
}

// A dialog tag that holds nothing gives a dialog without controls: the
// operations act on it and the job goes on.
TEST_F(ProgressDialog, AnEmptyDialogTagStillGivesADialog)
{
    started_program_result result = run([] {
        write_local_dialog('prdb', "progress", {});
        std::string text;
        for (int16_t operation : {progress_open, progress_set_value, progress_set_text,
                                  progress_redraw, progress_poll})
            text += std::to_string(update_progress_dialog(operation, "text", 10));
        text += " " + describe_progress_dialog();
        update_progress_dialog(progress_close, nullptr, 0);
        return text + "; " + describe_progress_dialog();
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "00000 0 controls, inbp; none");
}

// Operation 7 after operation 2 draws nothing until more than 5000 ms after
// the opening; after operation 0 it draws at once, and only what is dirty.
TEST_F(ProgressDialog, DelayedRedrawsWaitFiveSeconds)
{
    started_program_result result = run([] {
        clock_now = 1000;
        set_machine_tick_count_for_testing(stepped_clock);
        auto draws = [](uint32_t now) {
            clock_now = now;
            messages.clear();
            update_progress_dialog(progress_redraw, nullptr, 0);
            return std::string(messages_starting("draw 1").empty() ? " -" : " drawn");
        };
        std::string text;
        update_progress_dialog(progress_open_delayed, nullptr, 0);
        for (uint32_t now : {1000, 6000, 6001, 6002})
            text += draws(now);
        invalidate_dialog(get_progress_dialog());
        text += draws(9000);
        update_progress_dialog(progress_open, nullptr, 0);
        text += ";" + draws(9000);
        set_machine_tick_count_for_testing(nullptr);
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // After its first drawing a dialog is clean until something changes.
    EXPECT_EQ(result.body_result, " - - drawn - drawn; drawn");
}

input_snapshot script[8];
int            script_length = 0;
int            script_at = 0;

void feed_script(const char*, const char* function)
{
    if (std::strcmp(function, "update_sound_manager") == 0 && script_at < script_length)
        enqueue_input_snapshot(&script[script_at++]);
}

// The shortcut typed, then snapshots with nothing, one per main-loop turn.
void script_typing(char shortcut)
{
    script[0] = key_snapshot(40, shortcut);
    for (int i = 1; i < 8; i++)
        script[i] = snapshot_at();
    script_length = 8;
    script_at = 0;
    set_stand_in_observer_for_testing(feed_script);
    set_sound_call_observer_for_testing(feed_script);
    enqueue_input_snapshot(&script[script_at++]);
}

// Polls until the pressed control's hit comes back; the answers of each pass.
std::string poll_after_pressing(char shortcut)
{
    set_dialog_control_shortcut(get_progress_dialog(), 1, 'o', -1);
    set_dialog_control_shortcut(get_progress_dialog(), 2, 'x', -1);
    script_typing(shortcut);
    std::string answers;
    for (int pass = 0; pass < 4; pass++)
        answers += std::to_string(update_progress_dialog(progress_poll, nullptr, 0));
    set_stand_in_observer_for_testing(nullptr);
    set_sound_call_observer_for_testing(nullptr);
    flush_action_queue();
    return answers;
}

TEST_F(ProgressDialog, APollAnswersOneOnlyForTheCancelButton)
{
    started_program_result result = run([] {
        update_progress_dialog(progress_open, nullptr, 0);
        std::string text = "nothing " +
                           std::to_string(update_progress_dialog(progress_poll, nullptr, 0));
        text += ", cancel " + poll_after_pressing('x');
        text += ", first line " + poll_after_pressing('o');
        update_progress_dialog(progress_close, nullptr, 0);
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "nothing 0, cancel 0100, first line 0000");
}

// A poll inside another dialog's modal run (the item-hit procedure of the
// outer dialog opens and polls the progress dialog) returns to the outer run.
std::string inner_polls;

void poll_from_item_hit(dialog_record*, int16_t)
{
    update_progress_dialog(progress_open, nullptr, 0);
    inner_polls += std::to_string(update_progress_dialog(progress_poll, nullptr, 0));
    update_progress_dialog(progress_close, nullptr, 0);
}

TEST_F(ProgressDialog, APollInsideAModalRunReturnsToIt)
{
    started_program_result result = run([] {
        write_local_dialog('outr', "outer", write_dialog({{100, 100, 200, 300},
                                                         {test_control(5, {10, 10, 30, 90})}}));
        dialog_record* outer =
            new_dialog('outr', poll_from_item_hit, nullptr, 2, dialog_no_background);
        set_dialog_control_shortcut(outer, 5, 's', -1);
        script_typing('s');
        int16_t state = current_game_data->shell_state;
        int16_t hit = run_modal_dialog();
        set_stand_in_observer_for_testing(nullptr);
        set_sound_call_observer_for_testing(nullptr);
        std::string text = "outer hit " + std::to_string(hit) + ", inner " + inner_polls +
                           ", progress " + describe_progress_dialog() + ", state " +
                           (current_game_data->shell_state == state ? "restored" : "changed");
        dispose_dialog(outer);
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "outer hit 5, inner 0, progress none, state restored");
}

std::string line_of(int16_t id)
{
    char text[256] = {};
    if (get_progress_dialog())
        get_static_text(get_progress_dialog(), id, text, sizeof text);
    return text;
}

void write_local_strings(tag tag_id, const char* name, const std::string& text)
{
    int32_t index = create_local_tag_with_id('stli', name, 1, tag_id);
    if (index == -1 ||
        !tag_file_write(&index, 0, static_cast<int32_t>(text.size()), text.data()))
        std::abort();
}

// The lines the wrappers show: the map's line from 'in05' and the map's
// name, which both come from tags and are filled by the checked formatter.
TEST_F(ProgressDialog, LinesComeFromTheLoadingStringsAndTheMapsName)
{
    started_program_result result = run(
        [] {
            std::string text;
            update_progress_dialog(progress_open, nullptr, 0);
            text += line_of(1) + "|";
            update_progress_dialog(progress_set_text, "Waiting for players", 0);
            text += line_of(1) + "|";
            begin_loading_progress('thkm', true);
            text += line_of(1) + "|" + line_of(4) + "|";
            clear_loading_progress_text();
            text += line_of(4) + "|";
            begin_loading_progress('none', false);
            text += line_of(1) + "|" + line_of(4);
            end_loading_progress();
            return text;
        },
        false);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result,
              "Loading...|Waiting for players|Loading Hill and Pond...|"
              "Copying the map's files from the CD-ROM...|||");
}

TEST_F(ProgressDialog, FormatsFromDataFillOnlyTheMapsName)
{
    started_program_result result = run(
        [] {
            const std::string long_name(300, 'n');
            tag               names = NONE_TAG;
            if (!read_mesh_map_strings('thkm', &names))
                return std::string("no name list");
            const struct
            {
                const char* format;
                std::string name;
            } cases[] = {{"%n", "Hill"},         {"%s%s%s", "Hill"},    {"%99999d %s", ""},
                         {"at the end %", "Hill"}, {"no conversion", "Hill"}, {"%s", long_name}};
            std::string text;
            for (const auto& c : cases) {
                write_local_strings('in05', "loading lines", std::string(c.format) + "\nb\nc\n");
                write_local_strings(names, get_tag_name(find_tag('stli', names)),
                                    c.name.empty() ? "\n" : c.name + "\n");
                detach_string_list(load_string_list('in05'));
                begin_loading_progress('thkm', false);
                text += line_of(1) + "|";
                end_loading_progress();
            }
            return text;
        },
        false);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // A name is at most 63 characters.
    EXPECT_EQ(result.body_result, "%n|Hill%s%s|%99999d |at the end %|no conversion|" +
                                      std::string(63, 'n') + "|");
}

// The interface's colour at (x, y) of the screenshot, "" without one.
std::string screenshot_color(const std::string& path, int32_t x, int32_t y)
{
    std::ifstream     file(path, std::ios::binary);
    std::string       picture((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string header = "P6\n640 480\n255\n";
    if (picture.compare(0, header.size(), header) != 0 ||
        picture.size() != header.size() + 640 * 480 * 3)
        return "";
    char   text[16];
    size_t at = header.size() + (static_cast<size_t>(y) * 640 + x) * 3;
    std::snprintf(text, sizeof text, "%02x%02x%02x", static_cast<uint8_t>(picture[at]),
                  static_cast<uint8_t>(picture[at + 1]), static_cast<uint8_t>(picture[at + 2]));
    return text;
}

std::string line_during_load;
int32_t     traced_steps = 0;

// Once the load has stepped the bar (and so drawn the dialog), a screenshot.
void shoot_during_load(const char* step)
{
    traced_steps += std::strcmp(step, "step_loading_progress") == 0;
    if (std::strcmp(step, "set_sound_muted") == 0 && line_during_load.empty()) {
        line_during_load = line_of(1);
        save_screenshot();
    }
}

TEST_F(ProgressDialog, AMapLoadWithASetupShowsTheBarAndKeepsItsStepCount)
{
    const std::string folder = home.path();
    started_program_result result = run(
        [&] {
            // The screenshot goes to the working directory: the test's own.
            if (chdir(folder.c_str()) != 0)
                return std::string("no folder");
            // The load starts from the menu, which is closed first.
            close_shell_dialog();
            game_setup setup = {};
            setup_single_player_game(&setup, 'thkm');
            set_vosk_step_tracer_for_testing(shoot_during_load);
            bool loaded = initialize_vosk_for_new_map(&setup);
            set_vosk_step_tracer_for_testing(nullptr);
            preferences_definition stored = {"progress", sizeof(progress_preferences), 1,
                                             nullptr, nullptr, &progress_preferences_byte_swap,
                                             nullptr};
            const auto* record = static_cast<progress_preferences*>(load_preferences(&stored));
            std::string text = std::string(loaded ? "loaded" : "failed") + ", " +
                               line_during_load + ", dialog " +
                               (get_progress_dialog() ? "open" : "closed") + ", steps " +
                               (record && record->steps > traced_steps ? "counted" : "missing");
            dispose_preferences(&stored);
            return text;
        },
        false);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "loaded, Loading Hill and Pond..., dialog closed, steps counted");
    // The dialog is centred in the 640 x 480 interface: its frame's border
    // and interior are the 'inbp' colours, the area around it cleared.
    const std::string shot = folder + "/screen00.ppm";
    EXPECT_EQ(screenshot_color(shot, 141, 185), "8090a0");
    EXPECT_EQ(screenshot_color(shot, 150, 220), "283848");
    EXPECT_EQ(screenshot_color(shot, 20, 20), "000000");
    bool stored = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        stored |= entry.path().filename() == "progress" &&
                  entry.path().parent_path().filename() == "preferences";
    EXPECT_TRUE(stored);
}

// The bar's value, read from the progress bar kind's data (a signature
// word, then the value); -1 without a bar.
int32_t bar_value()
{
    const auto* data = get_progress_dialog()
                           ? static_cast<const uint8_t*>(get_dialog_control_data(get_progress_dialog(), 3))
                           : nullptr;
    uint32_t signature = 0;
    int16_t  value = 0;
    if (!data)
        return -1;
    std::memcpy(&signature, data, sizeof signature);
    std::memcpy(&value, data + 4, sizeof value);
    return signature == 'prog' ? value : -1;
}

// Stores a "progress" record of the given size and version with that step
// count in front.
void store_progress_record(int32_t size, int16_t version, int16_t steps)
{
    static const byte_swap_code       short_codes[] = {_begin_bs_array, 1, _2byte, 6, _end_bs_array};
    static const byte_swap_code       long_codes[] = {_begin_bs_array, 1, _2byte, 14, _end_bs_array};
    static const byte_swap_definition short_record = {"stored progress", 8, short_codes};
    static const byte_swap_definition long_record = {"stored progress", 16, long_codes};
    preferences_definition stored = {"progress", size, version, nullptr, nullptr,
                                     size == 8 ? &short_record : &long_record, nullptr};
    auto* record = static_cast<int16_t*>(load_preferences(&stored));
    if (!record)
        std::abort();
    record[0] = steps;
    save_preferences(&stored);
    dispose_preferences(&stored);
}

int16_t stored_steps()
{
    preferences_definition stored = {"progress", sizeof(progress_preferences), 1, nullptr,
                                     nullptr, &progress_preferences_byte_swap, nullptr};
    const auto* record = static_cast<progress_preferences*>(load_preferences(&stored));
    int16_t steps = record ? record->steps : -1;
    dispose_preferences(&stored);
    return steps;
}

// One map load of count steps: the bar after each step, then the count kept.
std::string load_with_steps(int count)
{
    begin_loading_progress('thkm', false);
    std::string text = std::to_string(count_dialog_controls(get_progress_dialog())) + " controls:";
    for (int step = 0; step < count; step++) {
        step_loading_progress();
        text += " " + std::to_string(bar_value());
    }
    end_loading_progress();
    return text + ", kept " + std::to_string(stored_steps());
}

// The estimate comes from the previous load: 41 steps the first time or
// for a record of another size or version; a stored 0 opens the dialog
// without a bar and still counts; a longer load keeps a full bar.
TEST_F(ProgressDialog, TheBarIsEstimatedFromThePreviousLoad)
{
    started_program_result result = run(
        [] {
            std::string text = load_with_steps(2) + "; ";
            text += load_with_steps(3) + "; ";
            store_progress_record(8, 1, 0);
            text += load_with_steps(3) + "; ";
            store_progress_record(8, 1, -5);
            text += load_with_steps(1) + "; ";
            store_progress_record(8, 2, 4);
            text += load_with_steps(1) + "; ";
            store_progress_record(16, 1, 4);
            text += load_with_steps(1) + "; ";
            // After the tag cache the bar starts again.
            begin_loading_progress('thkm', true);
            step_loading_progress();
            clear_loading_progress_text();
            text += std::to_string(bar_value());
            end_loading_progress();
            return text + ", kept " + std::to_string(stored_steps());
        },
        false);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result,
              "4 controls: 6 12, kept 2; 4 controls: 128 256 256, kept 3; "
              "3 controls: -1 -1 -1, kept 3; 4 controls: 6, kept 1; "
              "4 controls: 6, kept 1; 4 controls: 6, kept 1; 0, kept 0");
}

TEST_F(ProgressDialog, SavedGamesCountTheirChunks)
{
    started_program_result result = run(
        [] {
            std::string text;
            for (int32_t chunks : {4, 0}) {
                begin_saved_game_progress(chunks);
                text += line_of(1) + (dialog_control_is_visible(get_progress_dialog(), 2)
                                          ? " cancel shown:"
                                          : ":");
                for (int step = 0; step < 2; step++) {
                    step_saved_game_progress();
                    text += " " + std::to_string(bar_value());
                }
                end_saved_game_progress();
                text += get_progress_dialog() ? " open; " : " closed; ";
            }
            step_saved_game_progress();
            return text;
        },
        false);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "Restoring ...: 64 128 closed; Restoring ...: 6 12 closed; ");
}

// A transfer's bar is the done part of the total; a total of 0 or less
// (from the update server) leaves it empty.
TEST_F(ProgressDialog, TransfersShowTheirPartOfTheTotal)
{
    started_program_result result = run(
        [] {
            std::string text;
            const struct
            {
                int32_t total;
                int32_t done;
            } cases[] = {{200, 100}, {200, 0}, {200, 300}, {200, -50}, {0, 50}, {-1, 50},
                         {2000000000, 1999999999}};
            for (const auto& c : cases) {
                begin_transfer_progress("Downloading", c.total);
                bool cancelled = update_transfer_progress(c.done, "Downloading");
                text += std::to_string(bar_value()) + (cancelled ? "c " : " ");
                end_transfer_progress();
            }
            begin_transfer_progress("Downloading", 100);
            update_transfer_progress(50, "Unpacking");
            text += "| " + line_of(1) + " " + std::to_string(bar_value());
            end_transfer_progress();
            return text + (update_transfer_progress(10, "x") ? " cancelled" : " closed");
        },
        false);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "128 0 256 0 0 0 255 | Unpacking 128 closed");
}

// The cancel button's hit comes back from the update in whose poll it came.
TEST_F(ProgressDialog, ATransferIsCancelledInThePassOfTheHit)
{
    started_program_result result = run([] {
        begin_transfer_progress("Downloading", 100);
        std::string text = dialog_control_is_active(get_progress_dialog(), 2) ? "active " : "";
        set_dialog_control_shortcut(get_progress_dialog(), 2, 'x', -1);
        script_typing('x');
        for (int pass = 0; pass < 4; pass++)
            text += update_transfer_progress(0, "Downloading") ? "1" : "0";
        set_stand_in_observer_for_testing(nullptr);
        set_sound_call_observer_for_testing(nullptr);
        flush_action_queue();
        end_transfer_progress();
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "active 0100");
}

} // namespace
} // namespace progress_dialog_file
} // namespace dialog_tests
