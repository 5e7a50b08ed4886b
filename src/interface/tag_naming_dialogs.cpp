/*
 * Names local tags through modal dialogs and asks the yes-or-no questions that guard replacing and
 * deleting one. A typed name passes from the edit field through a usability check, is cleaned into
 * the form a tag name takes, and is compared with the names in its group; a clash leads to a
 * question before anything is created or renamed. Both naming runs share one set-up, which refuses
 * a dialog without its OK and Cancel controls because the loops end through those. A refused name
 * leaves the dialog open for another try. Whichever function runs a dialog also disposes it.
 */
#include "interface/tag_naming_dialogs.h"

#include "base/machine.h"
#include "game/recording_dialogs.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "interface/entry_points.h"
#include "tags/tag_tables.h"
#include "shapes/collections.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"

static constexpr tag     replace_dialog = 'suyw';
static constexpr tag     delete_dialog = 'su01';
static constexpr tag     confirmation_background = 'innb';
static constexpr tag     naming_dialog = 'stpt';
static constexpr tag     naming_background = 'insh';
static constexpr int32_t maximum_compared_tags = 1000;

// Control ids of 'stpt'; run_modal_dialog reports hits by the same numbers, so the loops below
// switch on them.
enum : int16_t
{
    naming_ok = 1,
    naming_cancel = 2,
    naming_name = 3,
    naming_tags = 4,
    naming_prompt = 5
};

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
        // The message is a format that comes from data, so the name travels as a typed argument
        // and is not itself read as a format.
        const data_format_argument argument = {'s', name, 0};
        set_static_text(dialog, confirmation_text,
                        format_data_text(text, sizeof text, format, &argument, 1));
        // Hits on other controls are ignored. The yes and no buttons are the way out, which is why
        // both were looked up first.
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

// The tag of the group other than except whose name is the cleaned name
// (any case), or -1.
static int32_t find_tag_named(tag group, const char* cleaned, int32_t except)
{
    tag_info query;
    initialize_tag_query(&query);
    query.group = group;
    // At 4 bytes an index this buffer takes 4000 bytes, kept off the stack. A later call
    // overwrites it, so the function must not run in two threads at once.
    static int32_t indexes[maximum_compared_tags];
    int32_t        count = query_tags(&query, indexes, maximum_compared_tags);
    for (int32_t n = 0; n < count; n++)
        if (indexes[n] != except && case_insensitive_compare(get_tag_name(indexes[n]), cleaned) == 0)
            return indexes[n];
    return -1;
}

// The group picks the wording: 'save' gets the saved-game question, other groups the film one. The
// cleaned name is shown, as that is the name that clashed.
static bool ask_to_replace(tag group, const char* cleaned)
{
    return ask_confirmation(replace_dialog,
                            group == 'save' ? port_message_replace_saved_game
                                            : port_message_replace_film,
                            cleaned);
}

// Compares the cleaned form, not the typed text. An except of -1 leaves out no tag, since the one
// being named does not exist yet. A name that cannot be cleaned is refused without a question.
bool confirm_tag_name(tag group, const char* name)
{
    char cleaned[maximum_tag_name_length + 1];
    if (!make_local_tag_name(cleaned, name))
        return false;
    return find_tag_named(group, cleaned, -1) == -1 || ask_to_replace(group, cleaned);
}

// Asks and nothing more; the deletion is left to the caller.
bool confirm_tag_delete(tag group, int32_t tag_index)
{
    return ask_confirmation(delete_dialog,
                            group == 'save' ? port_message_delete_saved_game
                                            : port_message_delete_film,
                            get_tag_name(tag_index));
}

// The cleaned name is thrown away here: making it is just the test that something usable is left.
bool tag_name_can_be_used(const char* name)
{
    bool printable = false;
    // The cast matters where char is signed: byte 0xE9 would compare as -23 and fail, while as
    // unsigned it is 233 and counts as printable. 0x7F is a control character and is excluded by
    // itself.
    for (const char* c = name; *c && !printable; c++)
        printable = static_cast<unsigned char>(*c) > ' ' && *c != 0x7F;
    char cleaned[maximum_tag_name_length + 1];
    return printable && make_local_tag_name(cleaned, name);
}

// A name the dialog may give a tag of the group: usable, and in the group of
// films never the last recording's, which a tag of its name would replace.
static bool name_is_acceptable(tag group, const char* name)
{
    return tag_name_can_be_used(name) && !(group == 'reco' && is_last_recording_name(name));
}

// Filter for the naming dialog's tag list. A tag without an entry is left out, and the unnamed
// parameter is there for the callback's signature.
static int32_t is_local_tag_index(int32_t tag_index, int32_t)
{
    const tag_header* entry = get_tag_entry(tag_index);
    return entry && is_local_tag(entry);
}

// 'stpt' with its prompt, the group's local tags and the name being edited;
// null when it cannot be made or nothing in it could end the run.
static dialog_record* open_naming_dialog(tag group, const char* name, const char* prompt)
{
    dialog_record* dialog = new_dialog(naming_dialog, nullptr, nullptr, -1, dialog_centred);
    if (!dialog)
        return nullptr;
    // Tested before anything is filled in, so callers get null here just as when the dialog could
    // not be created, with nothing left to dispose.
    if (!find_dialog_control(dialog, naming_ok) || !find_dialog_control(dialog, naming_cancel)) {
        dispose_dialog(dialog);
        return nullptr;
    }
    set_dialog_background(dialog, load_collection(naming_background), dialog->background_sequence);
    set_dialog_default_control(dialog, naming_ok);
    set_dialog_cancel_control(dialog, naming_cancel);
    set_static_text(dialog, naming_prompt, prompt ? prompt : "");
    fill_tag_list_control(dialog, naming_tags, group, is_local_tag_index, 0, true);
    set_list_double_click_control(dialog, naming_tags, naming_ok);
    // The limit leaves out the terminator, which is why the buffers that receive the text have one
    // byte more. It is set before the initial name goes in.
    if (text_edit* edit = get_edit_control_data(dialog, naming_name))
        set_text_edit_max_length(edit, maximum_tag_name_length);
    set_edit_text(dialog, naming_name, name ? name : "");
    set_dialog_focus(dialog, naming_name);
    return dialog;
}

// The buffer must hold maximum_tag_name_length + 1 bytes. It is ended first, so a read that writes
// nothing gives an empty name, which is then refused.
static void read_typed_name(dialog_record* dialog, char* name)
{
    name[0] = '\0';
    get_edit_text(dialog, naming_name, name, maximum_tag_name_length + 1);
}

// Judges usability alone. A film name that name_is_acceptable refuses still leaves OK active, and
// the press is turned down in the loop.
static void update_ok_button(dialog_record* dialog)
{
    char name[maximum_tag_name_length + 1];
    read_typed_name(dialog, name);
    set_dialog_control_active(dialog, naming_ok, tag_name_can_be_used(name));
}

int32_t run_name_entry_dialog(tag group, const char* initial_name, const char* prompt,
                              int16_t version)
{
    dialog_record* dialog = open_naming_dialog(group, initial_name, prompt);
    if (!dialog)
        return -1;
    // Run once before the loop, because the initial name may be empty and no edit has reported a
    // hit yet.
    update_ok_button(dialog);
    int32_t created = -1;
    for (bool running = true; running;) {
        char name[maximum_tag_name_length + 1];
        switch (run_modal_dialog()) {
        case naming_ok:
            read_typed_name(dialog, name);
            // The acceptability test comes first, so the player is not asked about replacing a tag
            // for a name that would be refused anyway. A no keeps the loop running with the typed
            // text in place.
            if (name_is_acceptable(group, name) && confirm_tag_name(group, name)) {
                created = create_local_tag(group, name, version);
                running = false;
            }
            // Redraws after either outcome, since a question dialog may have been on top of this
            // one.
            invalidate_all_dialogs();
            break;
        case naming_cancel:
            running = false;
            break;
        case naming_name:
            update_ok_button(dialog);
            break;
        default:
            break;
        }
    }
    dispose_dialog(dialog);
    return created;
}

// Renames the tag, first deleting the other tag of that name when the
// player agrees to replace it (a taken name would refuse the rename). The
// tag itself never clashes, so a change of case asks nothing. False when
// the player declines or the rename fails; the dialog then stays.
static bool rename_after_asking(tag group, int32_t tag_index, const char* name)
{
    char cleaned[maximum_tag_name_length + 1];
    if (!make_local_tag_name(cleaned, name))
        return false;
    int32_t clash = find_tag_named(group, cleaned, tag_index);
    // The order of the tests carries the rule: the other tag is deleted only after a yes, and a
    // failed deletion stops the rename.
    if (clash != -1 && (!ask_to_replace(group, cleaned) || !delete_local_tag(clash)))
        return false;
    // The index is this function's own copy, so whatever the call writes through the pointer does
    // not reach the caller.
    return rename_local_tag(&tag_index, cleaned);
}

bool run_rename_dialog(tag group, int32_t tag_index, const char* prompt)
{
    // The field starts with the tag's present name, and pressing OK on it unchanged finds no
    // clash, as the tag itself is left out of the search.
    dialog_record* dialog = open_naming_dialog(group, get_tag_name(tag_index), prompt);
    if (!dialog)
        return false;
    set_button_text(dialog, naming_ok, "Rename");
    bool renamed = false;
    for (bool running = true; running;) {
        char name[maximum_tag_name_length + 1];
        switch (run_modal_dialog()) {
        case naming_ok:
            read_typed_name(dialog, name);
            // When the rename does not go through, the loop continues with the same tag, and the
            // player can type another name or cancel.
            if (name_is_acceptable(group, name) && rename_after_asking(group, tag_index, name)) {
                renamed = true;
                running = false;
            }
            invalidate_all_dialogs();
            break;
        case naming_cancel:
            running = false;
            break;
        default:
            break;
        }
    }
    dispose_dialog(dialog);
    return renamed;
}
