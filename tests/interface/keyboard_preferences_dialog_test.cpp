// The keyboard dialog over the real main loop in a started copy of the
// program on the demo installation's 'kepd': the layout from the templates,
// a shared key reported and refused, the standard set restored under its
// own name, and the "input" record OK writes.
#include "interface/keyboard_preferences_dialog.h"

#include "game/game_data.h"
#include "game/shell.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/game_controls.h"
#include "interface/keyboard_configurations.h"
#include "modal_script.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using modal_script::step;

// Gives a control's rectangle as "top,left,bottom,right", the order the expected texts rely on.
// Like selected_set it turns the state of the dialog into text, because the steps run in the
// started program and what they saw comes back as one string.
std::string rectangle_text(dialog_record* dialog, int16_t id)
{
    rectangle2d r = {};
    get_dialog_control_rect(dialog, id, &r);
    return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) +
           "," + std::to_string(r.right);
}

// Gives the id and the name of the row selected in list 5, as in "3 User 2". The two come from
// separate calls, so the text also shows whether they agree.
std::string selected_set(dialog_record* dialog)
{
    char    name[256] = "";
    int16_t position = 0;
    get_next_selected_string(dialog, 5, name, &position);
    return std::to_string(get_selected_string_list_id(dialog, 5)) + " " + name;
}

// The steps build on each other: the shared key makes the first click on row 3 fail, the new code
// for field 17 clears the conflict, and the same click then succeeds.
TEST(KeyboardDialog, ASharedKeyIsReportedAndRefusedUntilFixedAndOkStoresTheSets)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [] {
        register_game_dialog_controls();
        initialize_game_shell();
        // At most 100 turns, so a shell that never reaches the main menu cannot keep this loop
        // running.
        for (int turn = 0; turn < 100 && current_game_data->shell_state != shell_state_main_menu; turn++)
            update_game_shell();
        close_shell_dialog();
        load_empty_map_or_exit();
        std::string       seen;
        // The steps hold seen by reference, so it is declared first and outlives the script.
        std::vector<step> script = {[&seen](dialog_record* dialog) {
            seen += "set " + selected_set(dialog) + "\n";
            // Labels 14 + 2k, fields 15 + 2k from template 11 at (84, 220)
            // in 19-pixel rows.
            seen += "rows " + rectangle_text(dialog, 14) + " " + rectangle_text(dialog, 16) +
                    " field " + rectangle_text(dialog, 15) + "\n";
            char forward[64];
            get_edit_text(dialog, 15, forward, sizeof forward);
            set_edit_text(dialog, 17, forward); // backward on forward's key
        }};
        // The message and the state of OK are read in the step after the edit, not in the one that
        // makes it.
        script.push_back([&seen](dialog_record* dialog) {
            char conflict[256];
            get_static_text(dialog, 3, conflict, sizeof conflict);
            seen += std::string("conflict \"") + conflict + "\" ok " +
                    std::to_string(dialog_control_is_active(dialog, 1)) + "\n";
        });
        script = modal_script::then(script, modal_script::click_row(5, 3));
        script = modal_script::then(script, {[&seen](dialog_record* dialog) {
                                        seen += "switch refused: " + selected_set(dialog) + "\n";
                                        set_key_field_code(dialog, 17, 13); // F13, bound to nothing
                                    }});
        script = modal_script::then(script, modal_script::click_row(5, 3));
        script = modal_script::then(script, modal_script::press(6));
        script = modal_script::then(script, {[&seen](dialog_record* dialog) {
                                        seen += "restored: " + selected_set(dialog) + "\n";
                                    }});
        script = modal_script::then(script, modal_script::press(1));
        // The steps have to be in place before the dialog opens, since the call below gives its
        // result after the last of them has pressed OK.
        modal_script::start(script);
        const bool ok = edit_keyboard_preferences();
        modal_script::stop();
        seen += "ok " + std::to_string(ok) + " current " + std::to_string(get_keyboard_set_index()) + "\n";
        std::ifstream file("preferences/input", std::ios::binary);
        std::string   stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (stored.size() < 2664)
            return seen + "no input record";
        // Counting 2664 bytes back from the end leaves out whatever header the file has, without
        // knowing its length.
        const std::string record = stored.substr(stored.size() - 2664);
        // The current set (int16 at 0), then set 0's binding 9 (the second
        // listed one, Move backward) at 4 + 96 + 9 x 8: device 1 (keyboard),
        // code 13.
        const unsigned char expected_current[] = {0x00, 0x03};
        const unsigned char expected_binding[] = {0x00, 0x01, 0x00, 0x0D};
        // Set 0 must keep the changed key although set 3 was restored and is current. The binding
        // lies at 4 + 96 + 72 = 172, and the name of set 3 is read from 4 + 1536 = 1540 up to its
        // terminator.
        seen += "stored current " +
                std::to_string(record.compare(0, 2, reinterpret_cast<const char*>(expected_current), 2) == 0) +
                " binding " +
                std::to_string(record.compare(172, 4, reinterpret_cast<const char*>(expected_binding), 4) == 0) +
                " name \"" + std::string(record.c_str() + 4 + 3 * 512) + "\"\n";

        return seen;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result.substr(0, result.body_result.find("rows")), "set 0 Right Handed\n");
    // The labels are 17 pixels high and 19 apart: 84 to 101, then 103 to 120. The right edges are
    // left out of the searched text.
    EXPECT_NE(result.body_result.find("rows 84,220,101,"), std::string::npos) << result.body_result;
    EXPECT_NE(result.body_result.find(" 103,220,120,"), std::string::npos) << result.body_result;
    const std::string tail = result.body_result.substr(result.body_result.find("conflict"));
    EXPECT_EQ(tail,
              "conflict \"The key W is bound to both Move forward and Move backward.\" ok 0\n"
              "switch refused: 0 Right Handed\n"
              "restored: 3 User 2\n"
              "ok 1 current 3\n"
              "stored current 1 binding 1 name \"User 2\"\n");
}

} // namespace
