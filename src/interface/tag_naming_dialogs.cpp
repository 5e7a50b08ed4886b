#include "interface/tag_naming_dialogs.h"

#include "base/machine.h"
#include "interface/controls/standard_controls.h"
#include "interface/dialogs.h"
#include "shapes/collections.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"

static constexpr tag     replace_dialog = 'suyw';
static constexpr tag     delete_dialog = 'su01';
static constexpr tag     confirmation_background = 'innb';
static constexpr int32_t maximum_compared_tags = 1000;

// Asks the port message about the name; true for yes. A dialog without its
// buttons could not be ended, so it counts as a no.
static bool ask_confirmation(tag dialog_id, int32_t message, const char* name)
{
    dialog_record* dialog = new_dialog(dialog_id, nullptr, nullptr, -1, dialog_centred);
    if (!dialog)
        return false;
    bool agreed = false;
    if (find_dialog_control(dialog, confirmation_yes) &&
        find_dialog_control(dialog, confirmation_no)) {
        set_dialog_background(dialog, load_collection(confirmation_background),
                              dialog->background_sequence);
        set_dialog_default_control(dialog, confirmation_yes);
        set_dialog_cancel_control(dialog, confirmation_no);
        char format[256];
        char text[static_text_size];
        get_port_message(format, sizeof format, message);
        const data_format_argument argument = {'s', name, 0};
        set_static_text(dialog, confirmation_text,
                        format_data_text(text, sizeof text, format, &argument, 1));
        for (;;) {
            int16_t hit = run_modal_dialog();
            if (hit == confirmation_yes || hit == confirmation_no) {
                agreed = hit == confirmation_yes;
                break;
            }
        }
    }
    dispose_dialog(dialog);
    return agreed;
}

bool confirm_tag_name(tag group, const char* name)
{
    char cleaned[maximum_tag_name_length + 1];
    if (!make_local_tag_name(cleaned, name))
        return false;
    tag_info query;
    initialize_tag_query(&query);
    query.group = group;
    static int32_t indexes[maximum_compared_tags];
    int32_t        count = query_tags(&query, indexes, maximum_compared_tags);
    bool           taken = false;
    for (int32_t n = 0; n < count && !taken; n++)
        taken = case_insensitive_compare(get_tag_name(indexes[n]), cleaned) == 0;
    if (!taken)
        return true;
    return ask_confirmation(replace_dialog,
                            group == 'save' ? port_message_replace_saved_game
                                            : port_message_replace_film,
                            cleaned);
}

bool confirm_tag_delete(tag group, int32_t tag_index)
{
    return ask_confirmation(delete_dialog,
                            group == 'save' ? port_message_delete_saved_game
                                            : port_message_delete_film,
                            get_tag_name(tag_index));
}
