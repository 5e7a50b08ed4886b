#include "interface/tips_dialog.h"

#include "base/stand_ins.h"

void close_tips_dialog()
{
    announce_stand_in_call("tips_dialog", "close_tips_dialog");
}

bool tips_dialog_is_open()
{
    announce_stand_in_call("tips_dialog", "tips_dialog_is_open");
    return false;
}
