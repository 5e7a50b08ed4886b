// The vosk2 executable: the shell starts the platform, every module starts in
// its fixed order, and the main loop turns until the shell state is quit.
#include <cstdio>
#include <cstdlib>

#include "base/memory_budget.h"
#include "game/game_data.h"
#include "game/shell.h"
#include "game/vosk.h"
#include "interface/game_controls.h"
#include "interface/input_controller_linux.h"
#include "network/yarl.h"
#include "platform/shell_linux.h"

int main(int argc, char** argv)
{
    initialize_shell(argc, argv);
    // Too little memory ends the program with status 1 rather than 0, so
    // that whoever started it sees that it did not run.
    if (initialize_memory_budget() < 0) {
        std::fprintf(stderr, "blam\n");
        std::exit(1);
    }
    register_game_dialog_controls();
    initialize_vosk();
    NMInitialize();
    initialize_game_shell();
    enable_input_sampling(true);
    while (current_game_data->shell_state != shell_state_quit)
        update_game_shell();
    enable_input_sampling(false);
    shutdown_shell();
    std::exit(0);
}
