// What the tests of the unit trading dialog share: finding the open dialog,
// reading its texts and the hook that makes every unit type of the local
// team tradeable.
#pragma once

#include "game/players.h"
#include "interface/controls/standard_controls.h"
#include "interface/dialogs.h"
#include "units/monsters.h"
#include "world/markers.h"

#include <string>

// The open trading dialog: the one made with flags 0x18 that has item 44.
inline dialog_record* find_trading_dialog()
{
    for (dialog_record* dialog = get_newest_dialog(); dialog; dialog = dialog->next)
        if (dialog->flags == 0x18 && find_dialog_control(dialog, 44))
            return dialog;
    return nullptr;
}

inline std::string static_text(dialog_record* dialog, int16_t id)
{
    char text[256] = {};
    get_static_text(dialog, id, text, sizeof text);
    return text;
}

// The local team's unit types become tradeable (palette flag 0x2).
inline void make_local_types_tradeable()
{
    const int16_t team = get_player_data(get_local_player_index())->team;
    for (int16_t index = 0; marker_palette_entry* entry =
                                get_marker_palette_entry(marker_type_unit, index);
         ++index)
        if (entry->team == team)
            entry->flags = static_cast<int16_t>(entry->flags | unit_palette_flag_tradeable);
}
