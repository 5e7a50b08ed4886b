// The vosk2 executable. For now start-up is the porting layer alone: the
// command line and profile are read, the per-user directory is made, and the
// version banner is printed.
#include "platform/zorv_config.h"
#include "platform/zorv_paths.h"

#include <cstdio>

static const char* const game_usage_text =
    "\t[-d | --direct-mouse] Enable DGA DirectMouse.\n"
    "\t[-a | --alt-colors]   Use alternate colors for the map view.\n"
    "\n\nYou can use the VOSK2_DATA environment variable to force the\n"
    "Vosk II installation directory.\n";

int main(int argc, char** argv)
{
    char banner[128];
    std::snprintf(banner, sizeof banner, "Vosk II: Greyharrower for Linux, version 1.3 #%d\n", 2);
    zorv_setversion(banner);
    zorv_setgamename("vosk2");
    zorv_initialize(argc, argv, game_usage_text);
    std::fputs(banner, stdout);
    return 0;
}
