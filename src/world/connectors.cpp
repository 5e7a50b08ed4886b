#include "world/connectors.h"

#include "base/stand_ins.h"

void initialize_connectors()
{
    announce_stand_in_call("connectors", "initialize_connectors");
}

void initialize_connectors_for_new_map()
{
    announce_stand_in_call("connectors", "initialize_connectors_for_new_map");
}

void place_connectors_for_new_map()
{
    announce_stand_in_call("connectors", "place_connectors_for_new_map");
}

void dispose_connectors_for_map()
{
    announce_stand_in_call("connectors", "dispose_connectors_for_map");
}

void update_connectors()
{
    announce_stand_in_call("connectors", "update_connectors");
}

int16_t get_connector_definition_index(tag)
{
    announce_stand_in_call("connectors", "get_connector_definition_index");
    return -1;
}
