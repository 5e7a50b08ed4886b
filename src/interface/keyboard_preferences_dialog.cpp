/*
 * Edits working copies of the keyboard sets in a modal dialog and writes them back to the
 * preferences when it closes with OK. One heap-allocated editor record holds the copies, the
 * dialog and the index of the edited set, and the helpers work through it. Each turn of the loop
 * runs the dialog, reads the controls into the edited set, looks for two bindings on one key and
 * then handles the hit, in that order. The first filling, a change of set and the restore button
 * go through the same function, which builds the labels and key fields anew.
 */
#include "interface/keyboard_preferences_dialog.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "base/errors.h"
#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "interface/controls/choice_controls.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/text_edit.h"
#include "interface/interface.h"
#include "interface/keyboard_configurations.h"
#include "render/fonts.h"
#include "shapes/collections.h"
#include "tags/string_lists.h"

constexpr tag      keyboard_dialog_id = 'kepd';
constexpr tag      keyboard_collection = 'incp';
constexpr uint16_t keyboard_dialog_flags = 0x38;
constexpr int16_t  keyboard_pane_button = 17;

// Controls above 13 come and go: lay_out_bindings removes and creates them, so a new fixed control
// needs an id of at most 13. For the third listed binding, k = 2, the label is 18 and the key
// field 19.
enum : int16_t
{
    ok_button = 1,
    cancel_button = 2,
    conflict_text = 3,
    set_list = 5,
    restore_button = 6,
    corners_turn_checkbox = 7,
    corners_orbit_checkbox = 8,
    invert_checkbox = 9,
    edge_scrolling_checkbox = 10,
    first_template = 11,
    second_template = 12,
    spare_control = 13,
    first_label = 14 // label 14 + 2k, key field 15 + 2k
};

constexpr int16_t row_height = 19;
constexpr int16_t label_height = 17;
constexpr int16_t label_gap = 3;
constexpr int16_t key_field_width = 115;
constexpr int16_t label_margin = 5;
constexpr int32_t label_text_flags = 36;

// Pairs each checkbox with its bit, so that filling and reading the controls walk the same table
// and cannot disagree.
static const struct
{
    int16_t checkbox;
    int32_t flag;
} mouse_checkboxes[] = {{corners_turn_checkbox, mouse_top_corners_turn},
                        {corners_orbit_checkbox, mouse_bottom_corners_orbit},
                        {invert_checkbox, mouse_invert_edge_motion},
                        {edge_scrolling_checkbox, mouse_edge_scrolling}};

// The set chosen when the dialog was last used in this run; -1 before.
static int16_t last_edited_set = -1;

// The preferences stay untouched while this record is edited, so Cancel needs no undoing. The
// record is zeroed after allocation, and a null dialog then means that reading the sets or opening
// the dialog failed.
struct keyboard_editor
{
    dialog_record*   dialog;
    input_definition sets[number_of_keyboard_sets];
    mouse_controls   mouse[number_of_keyboard_sets];
    int16_t          edited; // the set being edited
    int16_t          listed[maximum_input_bindings]; // binding indexes of the listed bindings
    int16_t          listed_count;
    int16_t          action_names; // 'inan'
    int16_t          key_names;    // 'inkn'
    int16_t          messages;     // 'inps'
};

static bool binding_is_listed(const input_binding& binding)
{
    return (binding.flags & binding_listed) && binding.device == input_device_keyboard;
}

static const char* action_name(const keyboard_editor* editor, int16_t action)
{
    return get_string_list_text(editor->action_names, action);
}

static const char* key_name(const keyboard_editor* editor, int16_t key_code)
{
    return get_string_list_text(editor->key_names, key_code);
}

// The key code whose name the text is; -1 when it names none.
static int16_t find_key_code(const keyboard_editor* editor, const char* text)
{
    // Refused before the search, since a list entry with an empty name would otherwise match an
    // emptied field.
    if (!text[0])
        return -1;
    const int16_t count = count_string_list(editor->key_names);
    for (int16_t code = 0; code < count; code++)
        if (std::strcmp(key_name(editor, code), text) == 0)
            return code;
    return -1;
}

// Step 3: a label and a key field per listed binding, in two columns from
// the templates.
static void lay_out_bindings(keyboard_editor* editor)
{
    // The previous set's labels and fields go first; otherwise the ids from 14 up would be added a
    // second time when the player changes sets.
    remove_dialog_controls_above(editor->dialog, spare_control);
    const input_definition& set = editor->sets[editor->edited];
    editor->listed_count = 0;
    // listed maps a row of the dialog to its place in the set's binding array.
    // read_keyboard_controls and show_conflict reuse it, so it must match the controls on screen.
    for (int16_t i = 0; i < maximum_input_bindings; i++)
        if (binding_is_listed(set.bindings[i]))
            editor->listed[editor->listed_count++] = i;
    rectangle2d first, second;
    get_dialog_control_rect(editor->dialog, first_template, &first);
    get_dialog_control_rect(editor->dialog, second_template, &second);
    const int16_t font = get_interface_font(0);
    int16_t       label_width = 0;
    for (int16_t k = 0; k < editor->listed_count; k++) {
        const int16_t action = set.bindings[editor->listed[k]].action;
        label_width = std::max(label_width, get_text_width(font, -1, action_name(editor, action)));
    }
    label_width = static_cast<int16_t>(label_width + label_margin);
    // Rounding up puts the odd binding in the first column, and the minimum of 1 keeps the divisor
    // below from being zero. With 7 bindings there are 4 rows: k = 5 gives column 5 / 4 = 1 and
    // row 5 % 4 = 1, so it sits at second.left, 19 below first.top.
    const int16_t rows = static_cast<int16_t>(std::max((editor->listed_count + 1) / 2, 1));
    for (int16_t k = 0; k < editor->listed_count; k++) {
        const int16_t left = static_cast<int16_t>(first.left + (k / rows) * (second.left - first.left));
        const int16_t top = static_cast<int16_t>(first.top + row_height * (k % rows));
        const rectangle2d label = {top, left, static_cast<int16_t>(top + label_height),
                                   static_cast<int16_t>(left + label_width)};
        const int16_t field_left = static_cast<int16_t>(label.right + label_gap);
        const rectangle2d field = {top, field_left, static_cast<int16_t>(top + label_height),
                                   static_cast<int16_t>(field_left + key_field_width)};
        const input_binding& binding = set.bindings[editor->listed[k]];
        const int16_t label_id = static_cast<int16_t>(first_label + 2 * k);
        add_dialog_control(editor->dialog, static_text_control_kind, label_id, &label,
                           action_name(editor, binding.action));
        set_static_text_style(editor->dialog, label_id, -1, 0, nullptr, label_text_flags);
        add_dialog_control(editor->dialog, key_field_control_kind,
                           static_cast<int16_t>(label_id + 1), &field, "");
        set_edit_text(editor->dialog, static_cast<int16_t>(label_id + 1),
                      key_name(editor, binding.code));
    }
}

// Step 4's filling, for the set being edited.
static void fill_keyboard_controls(keyboard_editor* editor)
{
    lay_out_bindings(editor);
    const int32_t flags = editor->mouse[editor->edited].flags;
    for (const auto& box : mouse_checkboxes)
        set_checkbox_state(editor->dialog, box.checkbox, (flags & box.flag) != 0);
    // These three boxes are active only while edge scrolling is on. Their checks are still shown
    // when it is off, so their bits survive the reading back.
    for (int16_t id : {corners_turn_checkbox, corners_orbit_checkbox, invert_checkbox})
        set_dialog_control_active(editor->dialog, id, (flags & mouse_edge_scrolling) != 0);
    select_string_list_id(editor->dialog, set_list, editor->edited);
    if (editor->listed_count > 0)
        set_dialog_focus(editor->dialog, first_label + 1);
    invalidate_dialog(editor->dialog);
}

// Step 5: the controls read back into the set being edited.
static void read_keyboard_controls(keyboard_editor* editor)
{
    input_definition& set = editor->sets[editor->edited];
    for (int16_t k = 0; k < editor->listed_count; k++) {
        char text[text_edit_buffer_size];
        get_edit_text(editor->dialog, static_cast<int16_t>(first_label + 2 * k + 1), text, sizeof text);
        // A text that names no key, such as a half-typed one, leaves the earlier code in the set,
        // and that code is what the conflict check and OK then use.
        const int16_t code = find_key_code(editor, text);
        if (code != -1)
            set.bindings[editor->listed[k]].code = code;
    }
    int32_t& flags = editor->mouse[editor->edited].flags;
    for (const auto& box : mouse_checkboxes)
        flags = get_checkbox_state(editor->dialog, box.checkbox) ? flags | box.flag : flags & ~box.flag;
}

// Two listed bindings of the edited set on one key: reported in control 3
// and OK inactive. True when there is such a pair.
static bool show_conflict(keyboard_editor* editor)
{
    // Each pair is compared once and the first match ends the search, so one conflict is reported
    // at a time. The codes come from the set and not from the fields, so read_keyboard_controls
    // must have run before.
    const input_definition& set = editor->sets[editor->edited];
    for (int16_t a = 0; a < editor->listed_count; a++)
        for (int16_t b = static_cast<int16_t>(a + 1); b < editor->listed_count; b++) {
            const input_binding& first = set.bindings[editor->listed[a]];
            const input_binding& second = set.bindings[editor->listed[b]];
            if (first.code != second.code)
                continue;
            const data_format_argument arguments[] = {{'s', key_name(editor, first.code), 0},
                                                      {'s', action_name(editor, first.action), 0},
                                                      {'s', action_name(editor, second.action), 0}};
            char text[static_text_size];
            format_data_text(text, sizeof text, get_string_list_text(editor->messages, 0), arguments, 3);
            set_static_text(editor->dialog, conflict_text, text);
            set_dialog_control_active(editor->dialog, ok_button, false);
            return true;
        }
    set_static_text(editor->dialog, conflict_text, "");
    set_dialog_control_active(editor->dialog, ok_button, true);
    return false;
}

// Overwrites the loaded preferences with each array in one copy, so the editor's arrays must keep
// the layout of those in input_preferences. Nothing is saved when the preferences do not load.
static void store_keyboard_sets(const keyboard_editor* editor)
{
    auto* preferences = static_cast<input_preferences*>(load_preferences(&input_preferences_definition));
    if (preferences) {
        preferences->current_set = editor->edited;
        std::memcpy(preferences->sets, editor->sets, sizeof editor->sets);
        std::memcpy(preferences->mouse, editor->mouse, sizeof editor->mouse);
        save_preferences(&input_preferences_definition);
    }
    dispose_preferences(&input_preferences_definition);
}

static bool read_keyboard_sets(keyboard_editor* editor)
{
    auto* preferences = static_cast<input_preferences*>(load_preferences(&input_preferences_definition));
    if (!preferences)
        return false;
    std::memcpy(editor->sets, preferences->sets, sizeof editor->sets);
    std::memcpy(editor->mouse, preferences->mouse, sizeof editor->mouse);
    dispose_preferences(&input_preferences_definition);
    // The index and name of each set come from the standard sets, whatever the preferences hold;
    // the bindings and mouse flags stay as they were saved.
    for (int16_t index = 0; index < number_of_keyboard_sets; index++) {
        input_definition standard;
        mouse_controls   mouse;
        get_standard_keyboard_set(&standard, &mouse, index);
        editor->sets[index].index = index;
        std::memcpy(editor->sets[index].name, standard.name, sizeof standard.name);
    }
    return true;
}

static void fill_set_list(keyboard_editor* editor)
{
    set_string_list_sorted(editor->dialog, set_list, false);
    set_list_compare_proc(editor->dialog, set_list, nullptr);
    for (int16_t index = 0; index < number_of_keyboard_sets; index++) {
        // One byte longer than the stored name and zeroed, so a name that fills its whole field is
        // still terminated.
        char name[sizeof editor->sets[index].name + 1] = {};
        std::memcpy(name, editor->sets[index].name, sizeof editor->sets[index].name);
        // The item's id is the set's index; keyboard_dialog_hit gets it back as the chosen set.
        add_string_list_item(editor->dialog, set_list, name, index, true);
    }
    set_list_flag(editor->dialog, set_list, list_click_keeps_selection, true);
    set_list_flag(editor->dialog, set_list, list_draws_frame, false);
}

// Step 6 for one control hit; true when the dialog is to close (ok says how).
static bool keyboard_dialog_hit(keyboard_editor* editor, int16_t hit, bool conflict, bool* ok)
{
    switch (hit) {
    case ok_button:
        // The conflict may have been found in the very pass that brings this hit, when OK was
        // still active, so the button's state alone is not enough.
        if (conflict)
            return false;
        store_keyboard_sets(editor);
        *ok = true;
        return true;
    case cancel_button:
        return true;
    case set_list: {
        const int32_t chosen = get_selected_string_list_id(editor->dialog, set_list);
        // show_conflict looks at the edited set alone, so leaving a set with a conflict would let
        // it be saved unseen. The highlight is put back on the edited set instead.
        if (conflict || chosen < 0 || chosen >= number_of_keyboard_sets) {
            select_string_list_id(editor->dialog, set_list, editor->edited);
            return false;
        }
        if (chosen != editor->edited) {
            // The controls were already read into the old set earlier in this pass, so changing
            // the index loses no edits.
            editor->edited = static_cast<int16_t>(chosen);
            fill_keyboard_controls(editor);
        }
        return false;
    }
    case restore_button: {
        // Allowed during a conflict, which makes it a way out of one. Without a valid row the
        // edited set is restored. The conflict text and the OK button follow in the next pass,
        // when show_conflict runs again.
        const int32_t chosen = get_selected_string_list_id(editor->dialog, set_list);
        const int16_t index = chosen >= 0 && chosen < number_of_keyboard_sets
            ? static_cast<int16_t>(chosen)
            : editor->edited;
        get_standard_keyboard_set(&editor->sets[index], &editor->mouse[index], index);
        fill_keyboard_controls(editor);
        return false;
    }
    case edge_scrolling_checkbox: {
        // read_keyboard_controls has already stored this bit in the same pass; the work left is to
        // switch the three dependent boxes on or off.
        const bool on = get_checkbox_state(editor->dialog, edge_scrolling_checkbox);
        int32_t&   flags = editor->mouse[editor->edited].flags;
        flags = on ? flags | mouse_edge_scrolling : flags & ~mouse_edge_scrolling;
        for (int16_t id : {corners_turn_checkbox, corners_orbit_checkbox, invert_checkbox})
            set_dialog_control_active(editor->dialog, id, on);
        return false;
    }
    default:
        return false;
    }
}

bool edit_keyboard_preferences()
{
    auto* editor = static_cast<keyboard_editor*>(allocate_block(sizeof(keyboard_editor)));
    if (!editor) {
        report_error(error_out_of_memory, "input/edit_keyboard_prefs", __LINE__,
                     "not enough memory to allocate %d bytes for input definitions!",
                     static_cast<int>(sizeof editor->sets));
        return false;
    }
    std::memset(static_cast<void*>(editor), 0, sizeof *editor);
    bool ok = false;
    if (read_keyboard_sets(editor)) {
        editor->dialog = new_dialog(keyboard_dialog_id, nullptr, nullptr, 0, keyboard_dialog_flags);
    }
    if (editor->dialog) {
        const int16_t collection = load_collection(keyboard_collection);
        set_dialog_background(editor->dialog, collection, 0);
        editor->action_names = load_optional_string_list('inan');
        editor->key_names = load_optional_string_list('inkn');
        editor->messages = load_optional_string_list('inps');
        set_dialog_control_visible(editor->dialog, first_template, false);
        set_dialog_control_visible(editor->dialog, second_template, false);
        set_dialog_control_visible(editor->dialog, spare_control, false);
        // The set last edited in this run is preferred over the one in use. An index outside the
        // sets, from either source, becomes 0, since it goes on to index the arrays.
        editor->edited = last_edited_set >= 0 ? last_edited_set : get_keyboard_set_index();
        if (editor->edited < 0 || editor->edited >= number_of_keyboard_sets)
            editor->edited = 0;
        fill_set_list(editor);
        fill_keyboard_controls(editor);
        for (;;) {
            const int16_t hit = run_modal_dialog();
            // Reading must come before the check, and both before the hit, because OK saves what
            // was read and a change of set leaves it behind.
            read_keyboard_controls(editor);
            const bool conflict = show_conflict(editor);
            if (keyboard_dialog_hit(editor, hit, conflict, &ok))
                break;
        }
        // Kept after Cancel too, so the dialog opens again on the same set.
        last_edited_set = editor->edited;
        dispose_dialog(editor->dialog);
        if (collection != -1)
            unload_collection(collection);
        for (int16_t list : {editor->messages, editor->key_names, editor->action_names})
            unload_string_list(list);
        // The edited set is loaded after it was saved, and not at all on Cancel.
        if (ok)
            load_keyboard_set(editor->edited);
    }
    free_block(editor);
    return ok;
}

// Answers true for every message; whether the keyboard dialog closed with OK is not passed on.
bool input_preferences_pane(dialog_record*, int16_t message, int16_t control)
{
    if (message == 2 && control == keyboard_pane_button)
        edit_keyboard_preferences();
    return true;
}
