#include "online/lobby_sub_dialogs.h"

#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "online/metaserver_client.h"
#include "shapes/collections.h"

enum : int16_t
{
    password_ok = 1,
    password_cancel = 2,
    password_field = 4
};

static constexpr int16_t game_password_size = 32;

bool ask_metaserver_password(char* password)
{
    password[0] = '\0';
    dialog_record* dialog = new_dialog('gapd', nullptr, nullptr, period_none, dialog_centred);
    if (!dialog)
        return false;
    bool entered = false;
    // Without its cancel button the prompt could not be left: it counts as
    // cancelled.
    if (find_dialog_control(dialog, password_cancel)) {
        set_dialog_background(dialog, load_collection('innb'), dialog->background_sequence);
        set_dialog_default_control(dialog, password_ok);
        set_dialog_cancel_control(dialog, password_cancel);
        if (text_edit* edit = get_edit_control_data(dialog, password_field))
            set_text_edit_max_length(edit, game_password_size - 1);
        set_dialog_focus(dialog, password_field);
        int16_t hit;
        do
            hit = run_modal_dialog();
        while (hit != password_ok && hit != password_cancel);
        entered = hit == password_ok;
        if (entered)
            get_edit_text(dialog, password_field, password, game_password_size);
    }
    dispose_dialog(dialog);
    return entered;
}

// ---- The message box of the login ----

enum : int16_t
{
    message_text = 1,
    message_button = 2
};

void show_metaserver_message_dialog(const char* text, const char* button)
{
    // A period of one turn, so that packets keep arriving between turns.
    dialog_record* dialog = new_dialog('prdn', nullptr, nullptr, 0, dialog_centred);
    if (!dialog)
        return;
    // Without its button the box could not be left.
    if (find_dialog_control(dialog, message_button)) {
        set_dialog_background(dialog, load_collection('innb'), dialog->background_sequence);
        set_static_text(dialog, message_text, text ? text : "");
        set_button_text(dialog, message_button, button ? button : "");
        set_dialog_default_control(dialog, message_button);
        while (run_modal_dialog() != message_button)
            idle_metaserver_client();
    }
    dispose_dialog(dialog);
}
