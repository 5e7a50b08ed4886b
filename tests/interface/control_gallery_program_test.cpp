// The real program under a private X server shows a dialog holding one
// control of every standard kind; a button and a check box are clicked
// through X (both hits come back from modal runs, the box is on), and a
// screenshot of the gallery is kept in the build folder
// (control_gallery.ppm) for a person to look at.
#include "interface/controls/choice_controls.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/value_controls.h"
#include "interface/game_controls.h"

#include "dialog_writer.h"
#include "game/game_data.h"
#include "game/shell.h"
#include "interface/controls/list_control.h"
#include "interface/controls/text_edit.h"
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

#include <string>

namespace {

// The gallery fills the 640 x 480 interface; the button's centre is at
// (70, 40), the check box's at (27, 77).
const written_dialog gallery = {
    {0, 0, 480, 640},
    {{button_control_kind, 1, {30, 30, 50, 110}, "Button"},
     {checkbox_control_kind, 2, {70, 20, 84, 160}, "Check box"},
     {radio_button_control_kind, 3, {100, 20, 114, 160}, "Radio"},
     {static_text_control_kind, 4, {130, 20, 150, 200}, "Static text"},
     {picture_control_kind, 5, {160, 20, 200, 200}, ""},
     {banner_control_kind, 6, {210, 20, 230, 200}, ""},
     {edit_control_kind, 7, {240, 20, 256, 200}, "field"},
     {list_control_kind, 8, {270, 20, 360, 200}, "list"},
     {popup_control_kind, 9, {30, 260, 30, 420}, "popup"},
     {string_list_control_kind, 10, {70, 260, 160, 420}, "strings"},
     {tabs_control_kind, 11, {180, 260, 198, 600}, "tabs"},
     {number_control_kind, 12, {220, 260, 240, 340}, "number"},
     {slider_control_kind, 13, {260, 260, 276, 420}, "slider"},
     {gauge_control_kind, 14, {290, 260, 300, 420}, "gauge"},
     {progress_control_kind, 15, {310, 260, 320, 420}, "progress"},
     {color_picker_control_kind, 16, {340, 260, 443, 363}, "colour"},
     {password_control_kind, 17, {380, 20, 396, 200}, "password"}}};

// Builds the gallery dialog from the table above and gives its controls contents to show. The tag
// is written at run time, so no tag file on disk has to carry it. A caller needs the shell
// initialized first, as the test below does.
dialog_record* open_gallery()
{
    // Comes before new_dialog, which has to know the control kinds that the tag names.
    register_game_dialog_controls();
    std::vector<uint8_t> bytes = write_dialog(gallery);
    int32_t index = create_local_tag_with_id(dialog_tag_group, "gallery", 1, 'galy');
    // The write is tried only with a valid index, because || stops at -1. Either failure aborts,
    // so the started program ends with a bad exit status instead of clicking on a dialog that
    // isn't there.
    if (index == -1 || !tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()))
        std::abort();
    dialog_record* dialog = new_dialog('galy', nullptr, nullptr, 300, 0);
    // The second argument here and in the calls below is a control id from the gallery table: 5 is
    // the picture, 9 the popup, 16 the colour picker.
    set_bitmap_control_picture(dialog, 5, load_collection(dialog_art_collection), 11, 0);
    for (const char* item : {"First", "Second", "Third"})
        add_popup_item(dialog, 9, item);
    set_popup_selection(dialog, 9, 1);
    for (int32_t row = 0; row < 4; row++)
        add_string_list_item(dialog, 10, ("String " + std::to_string(row)).c_str(), row, true);
    set_tab_count(dialog, 11, 3);
    for (int16_t tab = 0; tab < 3; tab++)
        set_tab_name(dialog, 11, tab, ("Tab " + std::to_string(tab)).c_str());
    set_number_range(dialog, 12, 0, 99, 42);
    set_slider_range(dialog, 13, 0, 100);
    set_slider_value(dialog, 13, 30);
    set_gauge_value(dialog, 14, 160);
    set_gauge_second_value(dialog, 14, 200);
    set_progress_value(dialog, 15, 100);
    // Channels are 16 bits wide, so 0x8000 is about half intensity.
    const rgb_color orange = {0xffff, 0x8000, 0x2000, 0};
    set_color_control_color(dialog, 16, &orange);
    set_edit_text(dialog, 7, "Editable text");
    return dialog;
}

// Takes a point in the 640 x 480 interface and sends a press of button 1 there through the X
// server. False means that the press could not be sent.
bool click_through_x(const std::string& display, int32_t x, int32_t y)
{
    // Rewrites x and y in place: the window need not be the size of the interface, and X wants
    // window coordinates.
    map_picture_point_to_window(&x, &y);
    return send_x_button_press(display, get_media_window(), 1, x, y);
}

TEST(ControlGallery, ButtonAndCheckBoxClicksThroughXComeBackAndTheGalleryIsShot)
{
    // Declared before the program is run, so the server outlives the run and is shut down last.
    xvfb_server server;
    if (!server.started())
        GTEST_SKIP() << "Xvfb could not be started";
    std::string       display = server.display_name();
    temporary_folder  home;
    std::string       shot = VOSK2_BINARY_DIR "/control_gallery.ppm";
    started_program_result result = run_in_started_program(
        {"-s", "-c"}, home.path(),
        [display, shot] {
            initialize_game_shell();
            // Gives up after 100 turns, so a start-up that never reaches the main menu can't hang
            // the test here.
            for (int turn = 0; turn < 100 && current_game_data->shell_state != shell_state_main_menu; turn++)
                update_game_shell();
            dialog_record* dialog = open_gallery();
            enable_input_sampling(true);
            for (int turn = 0; turn < 5; turn++)
                update_game_shell();
            // The click is sent before the modal run begins, since run_modal_dialog keeps control
            // until it has a hit to return. The point is the button's centre: x (30 + 110) / 2 =
            // 70, y (30 + 50) / 2 = 40.
            if (!click_through_x(display, 70, 40))
                return std::string("no X click");
            int16_t button = run_modal_dialog();
            // Lies 7 pixels in from the check box's left edge, halfway down its height of 14.
            if (!click_through_x(display, 27, 77))
                return std::string("no X click");
            int16_t box = run_modal_dialog();
            enable_input_sampling(false);
            std::string text = "hits " + std::to_string(button) + " " + std::to_string(box) + ", box "
                + (get_checkbox_state(dialog, 2) ? "on" : "off");
            // A failed screenshot lengthens the text to "hits 1 2, box on, no screenshot", which
            // fails the exact comparison below.
            return text + (save_screenshot_copy(shot) ? "" : ", no screenshot");
        },
        [] { set_started_program_video_driver("x11"); });
    // Checked first, because a program that ended badly has no meaningful body result; its error
    // output is shown instead.
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "hits 1 2, box on") << result.standard_error;
}

} // namespace
