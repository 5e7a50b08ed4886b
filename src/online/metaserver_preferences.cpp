#include "online/metaserver_preferences.h"

#include "base/machine.h"
#include "base/stand_ins.h"
#include "base/string_functions.h"
#include "tags/string_lists.h"

#include <cstring>

// Stand-in: the defaults, as a fresh installation has them.
bool load_metaserver_preferences(metaserver_preferences* preferences)
{
    announce_stand_in_call("metaserver_preferences", "load_metaserver_preferences");
    std::memset(preferences, 0, sizeof *preferences);
    copy_string(preferences->host, get_string_list_text(load_optional_string_list('inms'), 11),
                sizeof preferences->host);
    copy_string(preferences->login_name, get_login_name(), sizeof preferences->login_name);
    preferences->flags = metaserver_flag_use_service | metaserver_flag_login_missing;
    preferences->user_id = -1;
    preferences->player_info_values[0] = -1;
    for (int32_t i = 1; i < 6; i++)
        preferences->player_info_values[i] = 2;
    return true;
}

// Stand-in: nothing is kept.
void store_metaserver_preferences(const metaserver_preferences*)
{
    announce_stand_in_call("metaserver_preferences", "store_metaserver_preferences");
}
