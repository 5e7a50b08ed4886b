#include "interface/preferences_dialog.h"

#include "base/stand_ins.h"

void run_preferences_dialog()
{
    announce_stand_in_call("preferences_dialog", "run_preferences_dialog");
}
