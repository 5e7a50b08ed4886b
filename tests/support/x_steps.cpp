/*
 * Plays a script of steps against a running game. take_steps hooks the sound manager's calls and
 * the shell's state changes, then turns the shell until the script is used up or its time is over.
 * On one pass the hook marks a ready step as pending, on the next it acts, sending keys and clicks
 * to the X server. Script, position and counters are statics shared with the hooks, so only one
 * script can run at a time. The helpers turn dialog rectangles into picture and then window
 * coordinates, and the fixture runs it all in a forked child.
 */
#include "support/x_steps.h"

#include "game/game_data.h"
#include "game/shell.h"
#include "interface/game_menu.h"
#include "platform/media_layer.h"
#include "render/screen.h"
#include "sound/sound_manager.h"
#include "support/started_program.h"
#include "support/window_dumps.h"
#include "support/xvfb_server.h"

#include <X11/keysym.h>

#include <cstdio>
#include <cstring>
#include <fstream>

const char* const x_program_window_name = "Vosk II: Greyharrower";
std::string       x_step_display;

static std::vector<x_step>                   steps;
static size_t                                next_step = 0;
static std::chrono::steady_clock::time_point deadline;
// Not reset by take_steps, unlike states_entered: it counts on over several scripts, which is why
// game_entered_after compares it with an earlier count.
static int32_t                               games_entered = 0;
static std::vector<int16_t>                  states_entered;
static std::chrono::steady_clock::time_point last_act;
// What the coming pass has to do: next acts the step at next_step, again repeats the one before
// it.
enum class pending_act { none, next, again };
static pending_act                           pending = pending_act::none;

void type_key(unsigned long keysym)
{
    send_x_key_press(x_step_display, get_media_window(), keysym);
    send_x_key_release(x_step_display, get_media_window(), keysym);
}

void type_text(const char* text)
{
    for (const char* c = text; *c; c++)
        type_key(static_cast<unsigned long>(*c)); // lower-case letters and digits are their keysyms
}

// Every pass of the program, nested modal runs included, updates the sound
// manager: the steps are tried there. A step acts a pass after its ready()
// held: a slow ready() (a window dump, a loaded machine) lets the 30 Hz
// snapshots fill the action queue, which then drops the snapshots of our
// keys and clicks; the pass between drains it.
static void run_ready_step(const char*, const char* function)
{
    // The observer hears of other sound calls too; this one marks a pass. Passes that follow the
    // last step also end here, so the last step is not repeated.
    if (std::strcmp(function, "update_sound_manager") != 0 || next_step >= steps.size())
        return;
    // A nested modal run keeps take_steps from reaching its own time check, so Escape is sent from
    // here, on each late pass, until the dialog has gone.
    if (std::chrono::steady_clock::now() > deadline) {
        if (current_game_data->shell_state == shell_state_modal_dialog)
            type_key(XK_Escape);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (pending != pending_act::none) {
        const bool again = pending == pending_act::again;
        // Cleared, and next_step moved on, before act() is called: an act may open a modal run
        // whose passes come back into this function. With next_step at 2, next acts step 2 and
        // leaves 3, while again acts step 1 and leaves 2.
        pending = pending_act::none;
        x_step& step = steps[again ? next_step - 1 : next_step++];
        std::fprintf(stderr, "step%s: %s\n", again ? " again" : "", step.what);
        last_act = now;
        step.act();
        return;
    }
    // The waiting step comes first; a repeat is considered only while it is not ready.
    if (steps[next_step].ready()) {
        pending = pending_act::next;
        return;
    }
    // last_act is renewed by a repeat as well, so repeats stay more than three seconds apart.
    if (next_step > 0 && steps[next_step - 1].again && now - last_act > std::chrono::seconds(3) &&
        steps[next_step - 1].ready())
        pending = pending_act::again;
}

static void count_games(int16_t state)
{
    games_entered += state == shell_state_game;
    states_entered.push_back(state);
}

const std::vector<int16_t>& get_states_entered()
{
    return states_entered;
}

int32_t get_games_entered()
{
    return games_entered;
}

bool take_steps(std::vector<x_step> script, std::chrono::seconds allowed)
{
    steps = std::move(script);
    next_step = 0;
    pending = pending_act::none;
    // Assigning the list drops the states of an earlier script.
    states_entered = {current_game_data->shell_state};
    set_sound_call_observer_for_testing(run_ready_step);
    set_shell_state_observer_for_testing(count_games);
    deadline = std::chrono::steady_clock::now() + allowed;
    while (next_step < steps.size() && std::chrono::steady_clock::now() < deadline)
        update_game_shell();
    // Taken off so that shell turns run by the body afterwards do not reach the hooks.
    set_sound_call_observer_for_testing(nullptr);
    set_shell_state_observer_for_testing(nullptr);
    if (next_step < steps.size())
        std::fprintf(stderr, "still waiting for: %s\n", steps[next_step].what);
    return next_step == steps.size();
}

rectangle2d picture_rectangle(dialog_record* dialog, const rectangle2d& local)
{
    // Adds two offsets: with the interface's left at 20, the dialog's at 100 and the local left at
    // 8, the result is 128. The returned fields go in the order top, left, bottom, right.
    rectangle2d interface;
    get_interface_rectangle(&interface);
    const int16_t left = static_cast<int16_t>(interface.left + dialog->bounds.left);
    const int16_t top = static_cast<int16_t>(interface.top + dialog->bounds.top);
    return {static_cast<int16_t>(top + local.top), static_cast<int16_t>(left + local.left),
            static_cast<int16_t>(top + local.bottom), static_cast<int16_t>(left + local.right)};
}

void click_picture_point(int32_t x, int32_t y)
{
    // Changes x and y in place, from picture to window coordinates, which the button event is sent
    // in.
    map_picture_point_to_window(&x, &y);
    send_x_button_press(x_step_display, get_media_window(), 1, x, y);
}

void click_control(dialog_record* dialog, int16_t id)
{
    rectangle2d bounds;
    get_dialog_control_rect(dialog, id, &bounds);
    const rectangle2d on_screen = picture_rectangle(dialog, bounds);
    click_picture_point((on_screen.left + on_screen.right) / 2,
                        (on_screen.top + on_screen.bottom) / 2);
}

bool dump_when_drawn(dialog_record* dialog, int16_t id, const std::string& path)
{
    std::string dump = dump_named_window(x_program_window_name, path + ".xwd");
    // The raw dump is needed only in memory, and a file that xwd never made is no trouble here.
    std::remove((path + ".xwd").c_str());
    uint32_t              width = 0, height = 0;
    std::vector<uint32_t> pixels = read_dump_pixels(dump, &width, &height);
    // No window yet, or a dump of another kind: a step using this as its ready() simply tries
    // again on a later pass.
    if (pixels.empty())
        return false;
    rectangle2d bounds;
    get_dialog_control_rect(dialog, id, &bounds);
    const rectangle2d on_screen = picture_rectangle(dialog, bounds);
    int32_t           left = on_screen.left, top = on_screen.top, right = on_screen.right,
            bottom = on_screen.bottom;
    // Both corners are mapped, so the area also fits a window whose scale differs from the
    // picture's.
    map_picture_point_to_window(&left, &top);
    map_picture_point_to_window(&right, &bottom);
    bool varies = false;
    // Compares each pixel with the top left one and stops at the first difference. An area wholly
    // past the right or bottom edge is never entered and counts as not drawn.
    for (int32_t y = top; y < bottom && y < static_cast<int32_t>(height) && !varies; y++)
        for (int32_t x = left; x < right && x < static_cast<int32_t>(width) && !varies; x++)
            varies = pixels[static_cast<size_t>(y) * width + x] !=
                     pixels[static_cast<size_t>(top) * width + left];
    if (!varies)
        return false;
    std::ofstream picture(path, std::ios::binary);
    picture << "P6\n" << width << " " << height << "\n255\n";
    // The cast keeps the low byte, so 0x123456 is written as 12, 34, 56: red, green, blue.
    for (uint32_t pixel : pixels)
        picture << static_cast<char>(pixel >> 16) << static_cast<char>(pixel >> 8)
                << static_cast<char>(pixel);
    return true;
}

dialog_record* newest()
{
    return get_newest_dialog();
}

bool in_state(int16_t state)
{
    return current_game_data->shell_state == state;
}

std::function<bool()> game_entered_after(const int32_t* entered_before)
{
    // Holds the pointer, not the count: the number is read whenever the condition is tried, so an
    // earlier step may still store it. The integer must outlive the returned function.
    return [entered_before] {
        return games_entered > *entered_before && in_state(shell_state_game) &&
               !get_shell_globals()->restore_pending;
    };
}

std::function<bool()> menu_button_ready(int16_t id)
{
    // The order matters: newest() may be null, and is tested before it is asked about the control.
    return
        [id] { return game_menu_is_open() && newest() && dialog_control_is_active(newest(), id); };
}

void XStepsProgramTest::SetUp()
{
    if (std::string missing = find_why_windows_cannot_be_dumped(server.started());
        !missing.empty())
        GTEST_SKIP() << missing;
}

std::string XStepsProgramTest::run(const std::vector<std::string>&     arguments,
                                   const std::function<std::string()>& body)
{
    std::string            name = server.display_name();
    // The body runs in the child, so x_step_display is set there and not in the test's process.
    // The child as a whole has 200 seconds, which must cover the start-up and the time allowed to
    // its scripts.
    started_program_result result = run_in_started_program(
        arguments, home.path(),
        [&, name] {
            x_step_display = name;
            return body();
        },
        [] { set_started_program_video_driver("x11"); }, 200000);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    // The child's standard error holds the log of steps taken and the one still waited for, so it
    // goes into the failure.
    if (result.body_result.find("all steps") == std::string::npos)
        ADD_FAILURE() << result.standard_error;
    return result.body_result;
}
