#include "online/update_client.h"

#include "base/stand_ins.h"

// Stand-ins until the updater exists: nothing is fetched, and the version
// reported is 0, as the updater's own will be until it has installed one.
void run_update_client(int32_t, uint32_t, int16_t)
{
    announce_stand_in_call("update_client", "run_update_client");
}

int32_t get_update_application_version()
{
    announce_stand_in_call("update_client", "get_update_application_version");
    return 0;
}
