#include "network/network_setup_dialogs.h"

#include "base/stand_ins.h"

#include <cstdio>

// Stand-in: cancelled, so the main menu's network button leads back to it.
bool run_network_setup_dialog(player_appearance*, uint32_t*, int16_t*, char*, char*)
{
    announce_stand_in_call("network_setup_dialogs", "run_network_setup_dialog");
    return false;
}

bool run_join_or_gather_dialog(uint32_t, net_session*, const char*, const char*, const char*,
                               const void*, int16_t)
{
    announce_stand_in_call("network_setup_dialogs", "run_join_or_gather_dialog");
    return false;
}

// Stand-in: the text goes to standard error instead of a dialog.
void show_network_error_dialog(const char* text, const char*)
{
    announce_stand_in_call("network_setup_dialogs", "show_network_error_dialog");
    std::fprintf(stderr, "%s\n", text);
}

// Stand-in until the setup dialogs exist: nothing is shown.
void show_join_failed_dialog(const char*)
{
    announce_stand_in_call("network_setup_dialogs", "show_join_failed_dialog");
}
