#include "render/fades.h"

#include "base/stand_ins.h"

void initialize_fades()
{
    announce_stand_in_call("fades", "initialize_fades");
}
