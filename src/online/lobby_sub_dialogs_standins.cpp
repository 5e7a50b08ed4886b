// Stand-ins for the lobby's small dialogs until they are built.
#include "online/lobby_sub_dialogs.h"

#include "base/stand_ins.h"

int run_player_search_dialog()
{
    announce_stand_in_call("lobby_sub_dialogs", "run_player_search_dialog");
    // The header's run_dialog_cancelled, so the search reads as cancelled rather than as -1, a
    // chosen row that names no room.
    return -100;
}

void run_join_failure_dialog(const char*)
{
    announce_stand_in_call("lobby_sub_dialogs", "run_join_failure_dialog");
}

int run_player_info_dialog(const player_list_row*)
{
    announce_stand_in_call("lobby_sub_dialogs", "run_player_info_dialog");
    // The ordinary result; run_dialog_cancelled would report a lost connection.
    return 0;
}

void run_player_settings_dialog(int16_t)
{
    announce_stand_in_call("lobby_sub_dialogs", "run_player_settings_dialog");
}

bool run_metaserver_question_dialog(const char*)
{
    announce_stand_in_call("lobby_sub_dialogs", "run_metaserver_question_dialog");
    // Reads as a question that was not accepted.
    return false;
}
