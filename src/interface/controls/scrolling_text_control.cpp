#include "interface/controls/scrolling_text_control.h"

#include "base/stand_ins.h"

void scroll_text_step(dialog_record*, int16_t)
{
    announce_stand_in_call("scrolling_text_control", "scroll_text_step");
}

// No scrolling text exists yet, so none waits to be dismissed.
bool scrolling_text_dismissed(dialog_record*, int16_t)
{
    announce_stand_in_call("scrolling_text_control", "scrolling_text_dismissed");
    return true;
}
