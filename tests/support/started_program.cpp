/*
 * Forks a child that starts the game and runs a test's body, and brings the outcome back through
 * three files in a temporary folder: the two standard streams and the body's text. The parent
 * waits, kills on a timeout and reads the files. The other shell helpers are for use inside such a
 * body: they call update_game_shell a bounded number of times, so a state that never comes ends
 * their loop. The video driver is a static that before_start can change in the child, which leaves
 * the parent's copy as it was.
 */
#include "support/started_program.h"


#include "base/memory_budget.h"
#include "game/game_data.h"
#include "game/shell.h"
#include "game/vosk.h"
#include "interface/dialogs.h"
#include "interface/game_controls.h"
#include "interface/input_controller_linux.h"
#include "interface/narration.h"
#include "network/yarl.h"
#include "platform/shell_linux.h"
#include "support/demo_installation.h"
#include "support/pushed_events.h"
#include "support/temporary_folder.h"

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

static const char* video_driver = "dummy";

void set_started_program_video_driver(const char* driver)
{
    video_driver = driver;
}

void start_game_shell_until_the_game()
{
    register_game_dialog_controls();
    initialize_game_shell();
    enable_input_sampling(true);
    // The state is tested before each turn, so a shell already in the game gets no further turn.
    for (int turn = 0; turn < 600 && current_game_data->shell_state != shell_state_game; turn++)
        update_game_shell();
}

// The narration before a level holds a started level for twenty seconds:
// a key as it opens dismisses it. Its own tests watch it themselves.
void dismiss_narration_as_it_opens(const char* phase)
{
    if (std::strcmp(phase, "fade in") != 0)
        return;
    input_snapshot key = {};
    key.typed_character = -1;
    key.key_code = key_code_space;
    key.mouse_x = key.mouse_y = -1000;
    process_dialog_events(&key);
}

void start_program(const std::vector<std::string>& arguments, const std::string& home)
{
    // Installed ahead of the start-up, so that even the first narration finds the observer in
    // place.
    set_narration_phase_observer_for_testing(dismiss_narration_as_it_opens);
    // These must be set before the shell starts SDL, which reads the driver names when it
    // initialises. The 1 replaces values inherited from the parent.
    setenv("HOME", home.c_str(), 1);
    setenv("VOSK2_DATA", get_demo_installation().c_str(), 1);
    setenv("SDL_VIDEODRIVER", video_driver, 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // argv will point into these strings, so the vector must be complete before the pointers are
    // taken: a later insertion could move them. With one argument, texts has two entries, argc is
    // 2 and argv[2] is the closing null.
    std::vector<std::string> texts = {"vosk2"};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    initialize_shell(static_cast<int>(texts.size()), argv.data());
    initialize_memory_budget();
    initialize_vosk();
    NMInitialize();
}

// Waits for the child, killing it when it takes too long; its exit status or
// -1.
static int wait_for_child(pid_t child, int timeout_milliseconds)
{
    // The steady clock keeps the limit true when the system's time is changed.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(timeout_milliseconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // A killed child still has to be reaped, or it would stay as a zombie.
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child ended by a signal has no exit status and gives -1, as one that ran out of time does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

started_program_result run_in_started_program(const std::vector<std::string>& arguments,
                                              const std::string&               home,
                                              const std::function<std::string()>& body,
                                              const std::function<void()>& before_start,
                                              int timeout_milliseconds)
{
    // Made before the fork, so that the child does not build its own.
    get_demo_installation();
    // Only the parent removes this folder: the child leaves through _exit, which runs no
    // destructors.
    temporary_folder output;
    std::string      output_path = output.join("stdout");
    std::string      error_path = output.join("stderr");
    std::string      result_path = output.join("result");
    // Text still buffered here would be copied into the child, whose own flush would then write it
    // a second time.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int standard_output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int error = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 126 tells of streams that could not be redirected, 125 below of a result file that could
        // not be opened.
        if (standard_output < 0 || error < 0 || dup2(standard_output, STDOUT_FILENO) < 0 ||
            dup2(error, STDERR_FILENO) < 0)
            _exit(126);
        // Has to come before start_program, which reads the video driver that this hook may set.
        if (before_start)
            before_start();
        start_program(arguments, home);
        std::string text = body();
        std::FILE*  file = std::fopen(result_path.c_str(), "w");
        if (!file)
            _exit(125);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        // _exit does not flush stdio, so the captured output would lose its last part without
        // this.
        std::fflush(nullptr);
        _exit(0);
    }
    started_program_result result;
    if (child < 0)
        return result;
    result.exit_status = wait_for_child(child, timeout_milliseconds);
    // read_file gives an empty text for a missing file: a child that ended inside the body has no
    // result, but its flushed output still comes back.
    result.body_result = read_file(result_path);
    result.standard_output = read_file(output_path);
    result.standard_error = read_file(error_path);
    return result;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t                   start = 0;
    // Only text closed by a line feed counts as a line: "a\n\nb" gives "a" and an empty line, and
    // the "b" is left out.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

void open_main_menu_with_input()
{
    register_game_dialog_controls();
    initialize_game_shell();
    enable_input_sampling(true);
    run_shell_until_state(shell_state_main_menu);
}

void run_timed_shell_turns(int turns)
{
    for (int turn = 0; turn < turns; turn++) {
        SDL_Delay(15);
        update_game_shell();
    }
}

bool save_screenshot_copy(const std::string& path)
{
    redraw_screen();
    push_key(SDL_KEYDOWN, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN);
    push_key(SDL_KEYUP, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN);
    // The pushed key is taken in and the shot written during these turns, so the copy has to wait
    // for them.
    for (int turn = 0; turn < 3; turn++)
        update_game_shell();
    std::error_code error;
    std::filesystem::copy_file("screen00.ppm", path, std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

bool run_shell_until_state(int16_t state, int32_t turns)
{
    for (int32_t turn = 0; turn < turns && current_game_data->shell_state != state; turn++)
        update_game_shell();
    // Looked at again after the loop, so that a state entered on the very last turn counts. With
    // turns at 0 the present state is the answer.
    return current_game_data->shell_state == state;
}

void press_control_with_keypad_key(int16_t key_code, char typed)
{
    push_key(SDL_KEYDOWN, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
    // Control goes through SDL's queue and stays down for five turns, at least 75 ms, before the
    // key is handed over; it is released only after that.
    run_timed_shell_turns(5);
    input_snapshot snapshot{};
    snapshot.key_code = key_code;
    snapshot.typed_character = typed;
    handle_input_action(&snapshot);
    push_key(SDL_KEYUP, SDLK_LCTRL, SDL_SCANCODE_LCTRL);
    run_timed_shell_turns(3);
}
