#include "game/announcements.h"

#include "base/stand_ins.h"

void initialize_announcements()
{
    announce_stand_in_call("announcements", "initialize_announcements");
}

void initialize_announcements_for_new_map()
{
    announce_stand_in_call("announcements", "initialize_announcements_for_new_map");
}

void dispose_announcements_for_map()
{
    announce_stand_in_call("announcements", "dispose_announcements_for_map");
}

static announcement_recorder recorder = nullptr;

void set_announcement_recorder_for_testing(announcement_recorder procedure)
{
    recorder = procedure;
}

void queue_announcement(int16_t id)
{
    announce_stand_in_call("announcements", "queue_announcement");
    if (recorder)
        recorder(id);
}

void update_announcements(int32_t)
{
    announce_stand_in_call("announcements", "update_announcements");
}
