// Runs the game's start-up in a forked child for tests of the game shell: the
// child gets its own HOME, the demo installation and SDL's dummy drivers,
// starts as main does (initialize_shell with the arguments, the memory
// budget, initialize_vosk, the network modules) and then runs the test's body. The body's text
// comes back with the child's standard output and error. The child ends with _exit, so
// exit handlers (the test program's own included) do not run; a body that
// exits by itself belongs in a death test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct started_program_result
{
    int         exit_status = -1; // -1 when the child was killed or did not end in time
    std::string body_result;
    std::string standard_output;
    std::string standard_error;
};

// arguments are those after the program's name; home is the HOME folder,
// which the caller keeps to look at the per-user directory afterwards;
// before_start runs in the child just before the start-up; a child still
// running after timeout_milliseconds is killed.
started_program_result run_in_started_program(const std::vector<std::string>& arguments,
                                              const std::string&               home,
                                              const std::function<std::string()>& body,
                                              const std::function<void()>& before_start = {},
                                              int timeout_milliseconds = 60000);

// The SDL video driver the start-up uses: "dummy" unless a test's
// before_start names another (the driver name must outlive the start-up).
void set_started_program_video_driver(const char* driver);

// The same start-up in the calling process, for death tests.
void start_program(const std::vector<std::string>& arguments, const std::string& home);

// In a body: the game shell started as the main loop starts it, with input
// sampling on, turned until the game has begun (at most 600 turns).
void start_game_shell_until_the_game();

// In a started program's body: the shell started as the main loop starts it,
// with the player's input sampled, and its turns run until the main menu is
// up.
void open_main_menu_with_input();

// Control held with a keypad key in a running game, the key handed to the
// shell as its input hands a typed key (the media layer reports the keypad's
// plus and minus as the plain keys): with key_code_keypad_plus a
// single-player game is won, with key_code_keypad_minus lost. Runs a few
// timed turns around it.
void press_control_with_keypad_key(int16_t key_code, char typed);

// In a started program: a narration phase observer that dismisses the
// narration with a key as it opens (the start-up installs it).
void dismiss_narration_as_it_opens(const char* phase);

// The shell's turns until it enters the state, at most turns of them;
// whether it did.
bool run_shell_until_state(int16_t state, int32_t turns = 300);

// Shell turns 15 ms apart, so that ticks pass and frames are drawn.
void run_timed_shell_turns(int turns);

// The screen redrawn and shot with the Print key (screen00.ppm in the
// working folder), a copy kept at path; false when no copy was made.
bool save_screenshot_copy(const std::string& path);

// The lines of a body's text, without their line feeds.
std::vector<std::string> split_lines(const std::string& text);
