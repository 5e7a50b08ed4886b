// The real program under a private X server: Alt+P typed on the main menu
// opens the preferences dialog, where a difficulty is chosen and OK pressed;
// the "game" file in the per-user "preferences" folder then holds the new
// difficulty.
#include "game/game_data.h"
#include "game/shell.h"
#include "interface/game_preferences.h"
#include "interface/input_controller_linux.h"
#include "modal_script.h"
#include "platform/media_layer.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "support/xvfb_server.h"

#include <SDL.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

dialog_record* main_menu = nullptr;
bool           dialog_seen = false;

// The script's steps run only once a dialog over the main menu is open.
void run_over_the_main_menu(const char* source, const char* function)
{
    if (get_newest_dialog() == main_menu)
        return;
    dialog_seen = true;
    modal_script::run_next_step(source, function);
}

int stored_difficulty()
{
    std::ifstream     file("preferences/game", std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The record is the file's last 1276 bytes; the difficulty its sixth.
    return stored.size() >= 1276 ? int(uint8_t(stored[stored.size() - 1276 + 5])) : -1;
}

TEST(PreferencesProgram, AltPOnTheMainMenuOpensThePreferencesAndOkSavesTheDifficulty)
{
    xvfb_server server;
    if (!server.started())
        GTEST_SKIP() << "Xvfb could not be started";
    const std::string      display = server.display_name();
    temporary_folder       home;
    started_program_result result = run_in_started_program(
        {"-s", "-c"}, home.path(),
        [display] {
            open_main_menu_with_input();
            run_timed_shell_turns(5);
            main_menu = get_newest_dialog();
            if (current_game_data->shell_state != shell_state_main_menu || !main_menu)
                return std::string("no main menu");
            std::string text = "difficulty " + std::to_string(get_game_preferences()->difficulty);
            // Difficulty row 4, then OK.
            modal_script::steps =
                modal_script::then(modal_script::click_row(14, 4), modal_script::press(1));
            modal_script::next_step = 0;
            set_sound_call_observer_for_testing(run_over_the_main_menu);
            SDL_Window* window = get_media_window();
            if (!send_x_key_press(display, window, XK_Alt_L) ||
                !send_x_key_press(display, window, XK_p))
                return text + ", no X keys";
            send_x_key_release(display, window, XK_p);
            send_x_key_release(display, window, XK_Alt_L);
            // The dialog runs inside one of these turns until OK closes it.
            for (int turn = 0; turn < 400 && !(dialog_seen && get_newest_dialog() == main_menu);
                 turn++)
                run_timed_shell_turns(1);
            // OK was pressed when the dialog closed.
            const bool script_ran = dialog_seen && modal_script::next_step > 13;
            modal_script::stop();
            enable_input_sampling(false);
            return text + (script_ran ? ", chosen and accepted" : ", the dialog did not run") +
                   ", back on the menu " + std::to_string(get_newest_dialog() == main_menu) +
                   ", now " + std::to_string(get_game_preferences()->difficulty) + ", stored " +
                   std::to_string(stored_difficulty());
        },
        [] { set_started_program_video_driver("x11"); });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result,
              "difficulty 2, chosen and accepted, back on the menu 1, now 4, stored 4")
        << result.standard_error;
}

} // namespace
