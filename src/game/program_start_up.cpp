#include "game/program_start_up.h"

#include <cstdio>
#include <cstdlib>

#include "base/memory_budget.h"
#include "game/vosk.h"
#include "interface/game_controls.h"
#include "network/yarl.h"
#include "platform/shell_linux.h"

void start_up_program(int argc, char** argv)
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
}
