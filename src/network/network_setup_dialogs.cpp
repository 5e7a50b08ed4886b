#include "network/network_setup_dialogs.h"

#include "base/stand_ins.h"

// Stand-in until the setup dialogs exist: nothing is shown.
void show_join_failed_dialog(const char*)
{
    announce_stand_in_call("network_setup_dialogs", "show_join_failed_dialog");
}
