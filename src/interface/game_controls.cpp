#include "interface/game_controls.h"

#include "interface/controls/list_control.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"

// The kinds in their order of registration.
static const struct
{
    uint32_t        code;
    control_handler handler;
} game_control_kinds[] = {
    {list_control_kind, list_control_handler},
    {edit_control_kind, edit_control_handler},
    {password_control_kind, password_control_handler},
    {key_field_control_kind, key_field_control_handler},
};

void register_game_dialog_controls()
{
    for (const auto& kind : game_control_kinds)
        register_dialog_control_type(kind.code, kind.handler);
}
