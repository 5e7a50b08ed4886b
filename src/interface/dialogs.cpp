#include "interface/dialogs.h"

#include "base/stand_ins.h"

dialog_record* new_dialog(tag, dialog_item_hit_procedure, dialog_filter_procedure, int32_t,
                          uint32_t)
{
    announce_stand_in_call("dialogs", "new_dialog");
    return nullptr;
}

void dispose_dialog(dialog_record*)
{
    announce_stand_in_call("dialogs", "dispose_dialog");
}

bool process_dialog_events(const input_snapshot*)
{
    announce_stand_in_call("dialogs", "process_dialog_events");
    return false;
}

void idle_dialogs()
{
    announce_stand_in_call("dialogs", "idle_dialogs");
}

bool get_dialogs_dirty_rect(rectangle2d*, bool*)
{
    announce_stand_in_call("dialogs", "get_dialogs_dirty_rect");
    return false;
}

bool draw_dialogs(bitmap_data*)
{
    announce_stand_in_call("dialogs", "draw_dialogs");
    return false;
}

void invalidate_screen_rect(const rectangle2d*)
{
    announce_stand_in_call("dialogs", "invalidate_screen_rect");
}

bool dialogs_overlap_rect(const rectangle2d*)
{
    announce_stand_in_call("dialogs", "dialogs_overlap_rect");
    return false;
}

// Dialogs outlive maps: the map hook has nothing to release.
void dispose_dialogs_for_map() {}
