// The preferences dialog over the real main loop in a started copy of the
// program, on the demo installation's 'pref' with the menus' empty map
// loaded (no game, so no "sound" record): the panes set up, OK and Cancel,
// the lock with its two password prompts and the stored digest, and the
// screen pane's lists.
#include "interface/preferences_dialog.h"

#include "game/game_data.h"
#include "game/shell.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/controls/value_controls.h"
#include "interface/game_controls.h"
#include "interface/game_preferences.h"
#include "modal_script.h"
#include "render/screen.h"
#include "sound/sound_manager.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using modal_script::step;

// Turns the shell until its state is the main menu, then closes the dialog the shell has open and
// loads the empty map, so a body starts with no dialog in its way. Nothing is returned: if the
// menu is not reached, the later steps run all the same.
void reach_main_menu_without_dialogs()
{
    register_game_dialog_controls();
    initialize_game_shell();
    // The limit of 100 turns keeps a shell that stays in another state from hanging the test.
    for (int turn = 0; turn < 100 && current_game_data->shell_state != shell_state_main_menu; turn++)
        update_game_shell();
    close_shell_dialog();
    load_empty_map_or_exit();
}

// Reads a whole file by a path relative to the working directory, so it is called from inside a
// body, in the started program. Binary mode keeps the record's bytes as they are. A file that
// cannot be opened gives an empty string, which callers must tell apart from a stored record.
std::string read_user_file(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Describes the record in memory, not the saved file, so a call after the dialog closes shows what
// OK or Cancel left there. The flags are printed in hexadecimal with their prefix, as in "0x13e".
std::string describe_record()
{
    const game_preferences* preferences = get_game_preferences();
    char text[80];
    std::snprintf(text, sizeof text, "difficulty %d flags %#x", preferences->difficulty,
                  preferences->flags);
    return text;
}

// Each test runs its body in the started program and gets back one string of findings, which the
// test then compares outside. Bodies therefore append what they see to a text instead of asserting
// on the spot.
class PreferencesDialog : public testing::Test
{
  protected:
    // Without a sound device unless sound is set: then the menus' map loads
    // the "sound" record.
    std::string run(const std::function<std::string()>& body, bool sound = false)
    {
        const std::vector<std::string> arguments =
            sound ? std::vector<std::string>{"-c"} : std::vector<std::string>{"-s", "-c"};
        // The order matters: the menu is reached before the body opens its dialog, and the script
        // is stopped once the body is done, before its text is handed back.
        started_program_result result = run_in_started_program(arguments, home.path(), [&] {
            reach_main_menu_without_dialogs();
            std::string text = body();
            modal_script::stop();
            return text;
        });
        // An EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
        // After a failed start the caller still compares the text, and the program's error output
        // is shown with the failure.
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        return result.body_result;
    }

    // Belongs to the fixture object, which is made anew for each test, so preferences saved by one
    // test are not found by the next.
    temporary_folder home;
};

// Makes the same two changes twice, leaving first by button 2 and then by button 1, and describes
// the record after each run. The second run starts from the values the cancelled one must have
// left alone.
TEST_F(PreferencesDialog, OkStoresTheGamePaneAndSavesTheRecordWhileCancelChangesNothing)
{
    std::string text = run([] {
        game_preferences* preferences = get_game_preferences();
        preferences->difficulty = 1;
        // Set with |= so that the record's other flags stay as loaded; they show up in the
        // expected 0x13e.
        preferences->flags |= game_preferences_status_panel_shown | game_preferences_captions;
        std::string seen;
        // What the panes set up, then a choice of difficulty 4 and check box
        // 22 cleared, cancelled.
        modal_script::start(modal_script::then(
            {[&seen](dialog_record* dialog) {
                 char description[256];
                 get_static_text(dialog, 18, description, sizeof description);
                 char lock[64];
                 get_button_text(dialog, 15, lock, sizeof lock);
                 seen += "selected " + std::to_string(get_selected_string_list_id(dialog, 14)) +
                         " of " + std::to_string(count_list_items(dialog, 14)) + " \"" +
                         description + "\" lock \"" + lock + "\" boxes " +
                         std::to_string(get_checkbox_state(dialog, 16)) +
                         std::to_string(get_checkbox_state(dialog, 22)) +
                         std::to_string(get_checkbox_state(dialog, 23)) + "\n";
                 // Without a "sound" record the sound pane's controls rest.
                 seen += "sound " + std::to_string(dialog_control_is_active(dialog, 4)) +
                         std::to_string(dialog_control_is_active(dialog, 5)) +
                         std::to_string(dialog_control_is_active(dialog, 6)) + "\n";
                 // Cleared after the three boxes were read, so "boxes 111" shows what the pane set
                 // up and not this change.
                 set_checkbox_state(dialog, 22, false);
             }},
            modal_script::then(modal_script::click_row(14, 4),
                               {[&seen](dialog_record* dialog) {
                                   // Read while the dialog is still open: the description must
                                   // change with the clicked row, before any button is pressed.
                                   char description[256];
                                   get_static_text(dialog, 18, description, sizeof description);
                                   seen += std::string("follows \"") + description + "\"\n";
                               }})));
        // The script may still be extended after start, since its steps need the dialog that
        // run_preferences_dialog opens below.
        modal_script::steps = modal_script::then(modal_script::steps, modal_script::press(2));
        run_preferences_dialog();
        seen += "cancelled: " + describe_record() + "\n";
        modal_script::start(modal_script::then(
            modal_script::click_row(14, 4), modal_script::then({[](dialog_record* dialog) {
                                                                    set_checkbox_state(dialog, 22, false);
                                                                }},
                                                               modal_script::press(1))));
        run_preferences_dialog();
        seen += "accepted: " + describe_record() + "\n";
        // The saved record: difficulty 4 at offset 4, flags at 0.
        const std::string stored = read_user_file("preferences/game");
        // The record is taken as the last 1276 bytes, whatever stands before it. In a file of 1300
        // bytes it would begin at 24, and the byte read below would be number 29. A shorter file
        // is reported as -1.
        const size_t      record = stored.size() >= 1276 ? stored.size() - 1276 : 0;
        // Byte 5 is the low byte of the difficulty at offset 4, stored high byte first: 4 is kept
        // as 0, 4. The cast to uint8_t keeps a byte above 127 from turning negative.
        seen += "stored difficulty " +
                std::to_string(stored.size() >= 1276 ? int(uint8_t(stored[record + 5])) : -1) + "\n";
        return seen;
    });
    // Accepting changes the flags in the single bit 0x10, from 0x13e to 0x12e, which is check box
    // 22; the cancelled line still has both old values.
    EXPECT_EQ(text,
              "selected 1 of 5 \"The enemy is slow to notice you.\" lock \"Lock\" boxes 111\n"
              "sound 000\n"
              "follows \"Every mistake costs a unit.\"\n"
              "cancelled: difficulty 1 flags 0x13e\n"
              "accepted: difficulty 4 flags 0x12e\n"
              "stored difficulty 4\n");
}

// Collects the pane's whole state but checks three pieces of it. The number of devices and the
// state of boxes 7 and 8 are not compared, and appear in the message when a check fails.
TEST_F(PreferencesDialog, TheScreenPaneListsTheModesAndKeepsWhatNoDeviceOffersDisabled)
{
    std::string text = run([] {
        std::string seen;
        modal_script::start(modal_script::then(
            {[&seen](dialog_record* dialog) {
                char row[256];
                int16_t position = 0;
                // The position is both where the search starts and where it is kept between calls;
                // 0 starts at the top of the list.
                get_next_selected_string(dialog, 19, row, &position);
                seen += "devices " + std::to_string(count_list_items(dialog, 10)) + " modes " +
                        std::to_string(count_list_items(dialog, 19)) + " selected \"" + row + "\"\n";
                seen += "boxes " + std::to_string(get_checkbox_state(dialog, 7)) +
                        std::to_string(get_checkbox_state(dialog, 8)) + " option " +
                        std::to_string(dialog_control_is_active(dialog, 21)) +
                        std::to_string(get_checkbox_state(dialog, 21)) + " value " +
                        std::to_string(dialog_control_is_active(dialog, 11)) +
                        std::to_string(dialog_control_is_active(dialog, 12)) + "\n";
                // Flips the box instead of setting it, so the test holds whichever way smoothing
                // was set at the start.
                set_checkbox_state(dialog, 8, !get_checkbox_state(dialog, 8));
            }},
            modal_script::press(1)));
        const uint32_t flags_before = get_screen_preferences()->flags;
        run_preferences_dialog();
        // Loaded into a fresh structure, so that the comparison is with what OK stored and not
        // with the live preferences.
        screen_preferences stored = {};
        load_screen_preferences(&stored);
        // The exclusive or leaves the bits that differ, and the mask keeps smoothing alone: set
        // before and clear after, or the reverse, both give 1.
        seen += "smoothing flipped " +
                std::to_string(((flags_before ^ stored.flags) & screen_landscape_smoothing) != 0) +
                "\n";
        return seen;
    });
    // The dummy driver's display takes any size: the three size classes,
    // the preferred one in italics.
    EXPECT_NE(text.find("modes 3 selected \"|i640 x 480, 70 Hz|p\""), std::string::npos) << text;
    // Control 21 is inactive and unchecked, and 11 and 12 are inactive. The line end in the
    // searched text ties the match to the whole tail of the line.
    EXPECT_NE(text.find("option 00 value 00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("smoothing flipped 1\n"), std::string::npos) << text;
}

// The lock: a new password typed twice differently is asked again with both
// fields cleared; the stored field holds a digest and never the password; a
// wrong password clears the field, the right one unlocks.
TEST_F(PreferencesDialog, TheLockTakesAPasswordTypedTwiceAlikeAndUnlocksOnlyWithIt)
{
    // One script leads through the preferences dialog and its prompts; each step is handed the
    // dialog it acts on. The final Cancel leaves the preferences dialog, yet the digest stays in
    // the record and the file is not empty: the lock does not wait for OK.
    std::string text = run([] {
        std::string seen;
        // Fills one or two edit fields; -1 as the second means a prompt with a single field. The
        // arguments are captured by value because the step runs long after this call has returned.
        auto type = [](int16_t first, const char* a, int16_t second, const char* b) {
            return step([=](dialog_record* dialog) {
                set_edit_text(dialog, first, a);
                if (second != -1)
                    set_edit_text(dialog, second, b);
            });
        };
        // Label and field are copied into the step, while seen is held by reference and must
        // outlive the script; it does, as the body's own variable.
        auto look = [&seen](const char* label, int16_t field) {
            return step([&seen, label, field](dialog_record* dialog) {
                char typed[64];
                get_edit_text(dialog, field, typed, sizeof typed);
                seen += std::string(label) + " \"" + typed + "\"\n";
            });
        };
        std::vector<step> script = modal_script::press(15);
        script = modal_script::then(script, {type(3, "marmot", 4, "marmots")});
        script = modal_script::then(script, modal_script::press(1));
        script = modal_script::then(script, {look("asked again", 4)});
        script = modal_script::then(script, {type(3, "marmot", 4, "marmot")});
        script = modal_script::then(script, modal_script::press(1));
        // The lock is on: unlocking asks the password.
        script = modal_script::then(script, modal_script::press(15));
        // The unlocking prompt has the one field 3, hence -1 for the second.
        script = modal_script::then(script, {type(3, "badger", -1, nullptr)});
        script = modal_script::then(script, modal_script::press(1));
        script = modal_script::then(script, {look("wrong cleared", 3)});
        script = modal_script::then(script, {type(3, "marmot", -1, nullptr)});
        script = modal_script::then(script, modal_script::press(1));
        script = modal_script::then(script, modal_script::press(2));
        modal_script::start(script);
        game_preferences* preferences = get_game_preferences();
        run_preferences_dialog();
        // Prints the masked bit itself, so a lock still on would show the flag's value and not 1.
        // The marker is the field's first byte: 1 for a digest, where the plain "marmot" would
        // give 109, the letter m.
        seen += "lock " + std::to_string(preferences->flags & game_preferences_lock_on) +
                " marker " + std::to_string(uint8_t(preferences->lock_password[0])) + "\n";
        // An empty file would not hold the password either, so whether anything was stored is
        // reported beside the search.
        const std::string stored = read_user_file("preferences/game");
        seen += "stored " + std::to_string(!stored.empty()) + " holds the password " +
                std::to_string(stored.find("marmot") != std::string::npos) + "\n";
        return seen;
    });
    EXPECT_EQ(text,
              "asked again \"\"\n"
              "wrong cleared \"\"\n"
              "lock 0 marker 1\n"
              "stored 1 holds the password 0\n");
}

// A field an earlier version stored in plain text matches once and becomes
// a digest at once; a 64-byte field without a terminator is read within
// the field; an empty field unlocks without a prompt.
TEST_F(PreferencesDialog, APlainTextFieldMatchesOnceAndIsReplacedByADigest)
{
    std::string text = run([] {
        game_preferences* preferences = get_game_preferences();
        std::string       seen;
        // Zeroes the whole field first, so that nothing of an older value is left behind the
        // terminator of "otter".
        std::memset(preferences->lock_password, 0, sizeof preferences->lock_password);
        std::strcpy(preferences->lock_password, "otter");
        seen += std::to_string(lock_password_matches("otters")) +
                std::to_string(lock_password_matches("otter")) + " marker " +
                std::to_string(uint8_t(preferences->lock_password[0])) + " again " +
                std::to_string(lock_password_matches("otter")) +
                std::to_string(lock_password_matches("otte")) + "\n";
        // Fills the field to its last byte, leaving no terminator. The 64 letters compared below
        // match only if reading stops at the field's end.
        std::memset(preferences->lock_password, 'q', sizeof preferences->lock_password);
        const std::string full(64, 'q');
        seen += "full field " + std::to_string(lock_password_matches(full.c_str())) + "\n";
        std::memset(preferences->lock_password, 0, sizeof preferences->lock_password);
        preferences->flags |= game_preferences_lock_on;
        // No step answers a prompt: button 15 is followed at once by button 2, which must reach
        // the preferences dialog itself. Leaving by Cancel does not put the lock back on.
        modal_script::start(modal_script::then(modal_script::press(15), modal_script::press(2)));
        run_preferences_dialog();
        seen += "unlocked " + std::to_string(!(preferences->flags & game_preferences_lock_on)) + "\n";
        return seen;
    });
    // A longer and a shorter word, "otters" and "otte", are both refused, before and after the
    // field becomes a digest; "otter" is taken both times.
    EXPECT_EQ(text, "01 marker 1 again 10\nfull field 1\nunlocked 1\n");
}

// With the "sound" record loaded, the volume slider moves the master volume
// while the dialog is open; Cancel restores it, OK keeps it.
TEST_F(PreferencesDialog, TheVolumeFollowsTheSliderLiveAndCancelRestoresIt)
{
    std::string text = run(
        [] {
            // Ends with a text that cannot equal the expected one, so a missing record fails the
            // comparison below.
            if (!get_sound_preferences())
                return std::string("no sound record");
            std::string   seen;
            const int16_t before = get_master_sound_volume();
            // Of the three digits the middle one asks whether control 5 is visible, the others
            // whether 4 and 6 are active; 101 means that 5 is hidden.
            const auto    look = [&seen](const char* label) {
                return std::vector<step>{[&seen, label](dialog_record* dialog) {
                    seen += std::string(label) + ": slider " +
                            std::to_string(get_slider_value(dialog, 4)) + " volume " +
                            std::to_string(get_master_sound_volume()) + " controls " +
                            std::to_string(dialog_control_is_active(dialog, 4)) +
                            std::to_string(dialog_control_is_visible(dialog, 5)) +
                            std::to_string(dialog_control_is_active(dialog, 6)) + "\n";
                }};
            };
            // The thumb dragged to a quarter of the track and let go.
            std::vector<step> drag = {[](dialog_record* dialog) {
                rectangle2d bounds;
                get_dialog_control_rect(dialog, 4, &bounds);
                // The thumb's middle runs from 8 pixels inside the left edge to 8 inside the
                // right, over values up to 256. On a slider 272 wide the track is 256: value 200
                // lies at left + 208, the quarter at left + 72, which gives 64.
                const int32_t  track = bounds.right - bounds.left - 16;
                input_snapshot snapshot = modal_script::idle_snapshot();
                snapshot.mouse_y = int16_t((bounds.top + bounds.bottom) / 2);
                // Computed from the slider's present value, so the press lands on the thumb in
                // both rounds.
                snapshot.mouse_x = int16_t(bounds.left + 8 + get_slider_value(dialog, 4) * track / 256);
                set_action_flag(&snapshot, left_button_action);
                press_dialog_control(dialog, &snapshot, 4);
                snapshot.mouse_x = int16_t(bounds.left + 8 + track / 4);
                press_dialog_control(dialog, &snapshot, 4);
                // The idle snapshot lacks the button flag that the two presses carried, which is
                // what ends the drag.
                const input_snapshot released = modal_script::idle_snapshot();
                press_dialog_control(dialog, &released, 4);
            }};
            // Idle steps between the release and the second look, so that the dialog's loop goes
            // on before the volume is read.
            for (int turn = 0; turn < 11; turn++)
                drag.push_back([](dialog_record*) {});
            // Cancel comes first, then OK. Each round sets 200 again before opening, because the
            // slider takes its starting value from the record.
            for (int16_t button : {2, 1}) {
                get_sound_preferences()->master_volume = 200;
                modal_script::start(
                    modal_script::then(modal_script::then(look("opened"), drag),
                                       modal_script::then(look("moved"), modal_script::press(button))));
                run_preferences_dialog();
                seen += std::string(button == 1 ? "ok" : "cancel") + ": volume " +
                        std::to_string(get_master_sound_volume()) + "\n";
            }
            // Puts back the volume found at the start, since the OK round leaves 64 in force.
            get_sound_preferences()->master_volume = before;
            return seen;
        },
        true);
    EXPECT_EQ(text,
              "opened: slider 200 volume 200 controls 101\n"
              "moved: slider 64 volume 64 controls 101\n"
              "cancel: volume 200\n"
              "opened: slider 200 volume 200 controls 101\n"
              "moved: slider 64 volume 64 controls 101\n"
              "ok: volume 64\n");
}

} // namespace
