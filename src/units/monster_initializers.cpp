#include "units/monster_initializers.h"

#include "base/stand_ins.h"

void clear_monster_initializers()
{
    announce_stand_in_call("monster_initializers", "clear_monster_initializers");
}

void backup_monster_initializers()
{
    announce_stand_in_call("monster_initializers", "backup_monster_initializers");
}

void restore_monster_initializers()
{
    announce_stand_in_call("monster_initializers", "restore_monster_initializers");
}

void open_unit_trading_dialog()
{
    announce_stand_in_call("monster_initializers", "open_unit_trading_dialog");
}

void close_unit_trading_dialog()
{
    announce_stand_in_call("monster_initializers", "close_unit_trading_dialog");
}

bool get_unit_trading_dialog_rectangle(rectangle2d*)
{
    announce_stand_in_call("monster_initializers", "get_unit_trading_dialog_rectangle");
    return false;
}

// Until the units are carried, there are none to pack.
void pack_monster_initializers(void*, int32_t* length)
{
    announce_stand_in_call("monster_initializers", "pack_monster_initializers");
    *length = 0;
}

void unpack_monster_initializers(const void*, int32_t)
{
    announce_stand_in_call("monster_initializers", "unpack_monster_initializers");
}

void collect_veterans()
{
    announce_stand_in_call("monster_initializers", "collect_veterans");
}

void submit_unit_trading()
{
    announce_stand_in_call("monster_initializers", "submit_unit_trading");
}

void apply_unit_trading(int16_t, int16_t, const int16_t*)
{
    announce_stand_in_call("monster_initializers", "apply_unit_trading");
}

const monster_initializer* get_monster_initializers(int16_t* count)
{
    announce_stand_in_call("monster_initializers", "get_monster_initializers");
    *count = 0;
    return nullptr;
}
