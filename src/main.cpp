// The vosk2 executable. Until the game shell exists, main runs the start-up
// steps that are built, opens a plain window and pumps the system events
// until a quit is requested (the quit event, which SDL also makes of SIGINT).
#include "base/errors.h"
#include "base/machine.h"
#include "base/memory_budget.h"
#include "platform/media_layer.h"
#include "platform/shell_linux.h"
#include "platform/window_system.h"
#include "tags/tag_file_opening.h"
#include "tags/tag_files.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

static constexpr Uint32 main_loop_turn_milliseconds = 1000 / 30;

static bool quit_requested;

// The main loop's own state requests: for now only the quit is carried out.
static void request_next_shell_state(int16_t state)
{
    if (state == shell_state_quit)
        quit_requested = true;
}

// Stand-in for the screen module, which will make the window in the mode the
// player chose: a plain window at the menus' size.
static void initialize_screen()
{
    static std::atomic<bool> printed;
    if (!printed.exchange(true))
        std::fprintf(stderr, "STUB: Call to %s, %s\n", "screen", "initialize_screen");
    SDL_Window* window = SDL_CreateWindow("Vosk II: Greyharrower", SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, 640, 480, 0);
    if (!window) {
        print_warning("couldn't create the window: %s", SDL_GetError());
        return;
    }
    set_media_window(window);
    set_input_grab(get_input_grab(), false);
}

// The game shell's start-up order, with the steps that are built so far.
static void initialize_vosk()
{
    initialize_platform();
    initialize_errors("Vosk II");
    initialize_tag_files();
    open_tag_files(-1);
    if (!acquire_instance_lock()) {
        print_warning("Vosk II, Qell, or Brackwyn is already running. Please exit the other "
                      "application and try again.");
        std::exit(1);
    }
    initialize_screen();
    handle_error();
}

int main(int argc, char** argv)
{
    shell_neighbour_procedures procedures = {};
    procedures.set_next_shell_state = request_next_shell_state;
    set_shell_neighbour_procedures(&procedures);

    initialize_shell(argc, argv);
    if (initialize_memory_budget() < 0) {
        print_warning("blam");
        std::exit(1);
    }
    initialize_vosk();
    while (!quit_requested) {
        process_system_events();
        SDL_Delay(main_loop_turn_milliseconds);
    }
    shutdown_shell();
    std::exit(0);
}
