#include "scripting/sniffing.h"

#include "base/stand_ins.h"

void initialize_sniffing()
{
    announce_stand_in_call("sniffing", "initialize_sniffing");
}

void dispose_sniffing()
{
    announce_stand_in_call("sniffing", "dispose_sniffing");
}

void sniff_player_input(const input_snapshot*)
{
    announce_stand_in_call("sniffing", "sniff_player_input");
}

bool sniff_command(const command_header*)
{
    announce_stand_in_call("sniffing", "sniff_command");
    return true;
}

bool arm_sniff(const sniff_request*)
{
    announce_stand_in_call("sniffing", "arm_sniff");
    return false;
}
