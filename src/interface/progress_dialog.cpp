#include "interface/progress_dialog.h"

#include "base/stand_ins.h"

void begin_loading_progress(tag, bool)
{
    announce_stand_in_call("progress_dialog", "begin_loading_progress");
}

void clear_loading_progress_text()
{
    announce_stand_in_call("progress_dialog", "clear_loading_progress_text");
}

void end_loading_progress()
{
    announce_stand_in_call("progress_dialog", "end_loading_progress");
}

void begin_saved_game_progress(int32_t)
{
    announce_stand_in_call("progress_dialog", "begin_saved_game_progress");
}

void step_saved_game_progress()
{
    announce_stand_in_call("progress_dialog", "step_saved_game_progress");
}

void end_saved_game_progress()
{
    announce_stand_in_call("progress_dialog", "end_saved_game_progress");
}
