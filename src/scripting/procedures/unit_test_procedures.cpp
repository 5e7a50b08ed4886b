#include "scripting/procedures/unit_test_procedures.h"

#include "base/stand_ins.h"

int16_t test_units_action_proc(int16_t)
{
    announce_stand_in_call("unit_test_procedures", "test_units_action_proc");
    return 0;
}
