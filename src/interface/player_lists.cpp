#include "interface/player_lists.h"

#include "base/stand_ins.h"

// Stand-ins until the player lists exist: they only keep the ids given.
static std::vector<int32_t> listed_ids;

void add_player_list_entry(dialog_record*, int16_t, const player_information*, int32_t player_id,
                           int32_t, bool)
{
    announce_stand_in_call("player_lists", "add_player_list_entry");
    listed_ids.push_back(player_id);
}

void clear_player_list(dialog_record*, int16_t)
{
    announce_stand_in_call("player_lists", "clear_player_list");
    listed_ids.clear();
}

void dim_player_list(dialog_record*, int16_t, bool)
{
    announce_stand_in_call("player_lists", "dim_player_list");
}

const std::vector<int32_t>& get_player_list_ids_for_testing()
{
    return listed_ids;
}
