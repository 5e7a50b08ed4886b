#include "scripting/action_procedures.h"

#include "base/stand_ins.h"

void verify_action_procs()
{
    announce_stand_in_call("action_procedures", "verify_action_procs");
}
