// The vosk2 executable: the shell starts the platform, every module starts in
// its fixed order, and the main loop turns until the shell state is quit.
#include <cstdlib>

#include "game/game_data.h"
#include "game/program_start_up.h"
#include "game/shell.h"
#include "interface/input_controller_linux.h"
#include "platform/shell_linux.h"

int main(int argc, char** argv)
{
    start_up_program(argc, argv);
    initialize_game_shell();
    enable_input_sampling(true);
    while (current_game_data->shell_state != shell_state_quit)
        update_game_shell();
    enable_input_sampling(false);
    shutdown_shell();
    std::exit(0);
}
