#include "interface/narration.h"

#include "base/stand_ins.h"

void run_narration_dialog(tag)
{
    announce_stand_in_call("narration", "run_narration_dialog");
}
