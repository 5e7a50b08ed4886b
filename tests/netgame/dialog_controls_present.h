// Which dialog is the newest, told by the controls it carries.
#pragma once

#include "interface/dialogs.h"

#include <cstdint>
#include <initializer_list>

inline bool has_dialog_controls(dialog_record* dialog, std::initializer_list<int16_t> ids)
{
    if (!dialog)
        return false;
    for (int16_t id : ids)
        if (!find_dialog_control(dialog, id))
            return false;
    return true;
}
