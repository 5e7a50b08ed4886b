// Fuzz target: one input is the data of a 'bina' tag, as a plug-in may bring
// it. It is loaded as a new dialog and as controls appended to it (the
// header, the count against the size, the definitions and the names area),
// then a few snapshots press, track and cycle through its controls, it is
// drawn into a small bitmap, and it is disposed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "base/machine.h"
#include "interface/dialogs.h"
#include "scratch_folder.h"
#include "shapes/bitmaps.h"
#include "tags/definitions.h"
#include "tags/local_tags.h"
#include "tags/string_lists.h"

// A kind that reads its name and keeps no private data, accepts the focus
// and uses keys, so every path of the manager runs.
static intptr_t fuzz_kind_handler(int16_t message, dialog_record* dialog, int16_t id,
                                  void* parameter)
{
    switch (message) {
    case control_message_create: {
        const char* name = static_cast<control_create_parameters*>(parameter)->name;
        return std::strlen(name) > 1000000 ? 1 : 0;
    }
    case control_message_focus:
    case control_message_key:
    case control_message_wants_idle:
        return 1;
    case control_message_dispose:
        return 0;
    default:
        return default_control_handler(message, dialog, id, parameter);
    }
}

static bool start_up()
{
    if (!enter_scratch_folder())
        return false;
    read_system_version();
    initialize_errors("vosk2-fuzz");
    clear_definition_groups();
    register_string_definitions();
    return register_dialog_control_type('butt', fuzz_kind_handler) &&
           register_dialog_control_type('edit', fuzz_kind_handler);
}

static void write_local_tag(tag group, tag tag_id, const void* data, size_t size)
{
    int32_t index = create_local_tag_with_id(group, tag_to_string(tag_id), 1, tag_id);
    if (index == -1 || !tag_file_write(&index, 0, static_cast<int32_t>(size), data))
        std::abort();
}

static input_snapshot make_snapshot(int16_t x, int16_t y, int16_t key, int16_t typed,
                                    bool left_press, bool left_held)
{
    input_snapshot snapshot = {};
    snapshot.mouse_x = x;
    snapshot.mouse_y = y;
    snapshot.key_code = key;
    snapshot.typed_character = typed;
    if (left_press)
        set_action_flag(&snapshot, left_press_action);
    if (left_held)
        set_action_flag(&snapshot, left_button_action);
    return snapshot;
}

static void exercise(dialog_record* dialog)
{
    set_dialog_default_control(dialog, 1);
    set_dialog_cancel_control(dialog, 2);
    for (dialog_control* control = dialog->controls; control; control = control->next) {
        int16_t x = static_cast<int16_t>(dialog->bounds.left + control->bounds.left + 1);
        int16_t y = static_cast<int16_t>(dialog->bounds.top + control->bounds.top + 1);
        const input_snapshot script[] = {make_snapshot(x, y, -1, -1, true, true),
                                         make_snapshot(x, y, -1, -1, false, false),
                                         make_snapshot(x, y, 30, -1, false, false),
                                         make_snapshot(x, y, 56, 'a', false, false)};
        for (const input_snapshot& snapshot : script)
            process_dialog_events(&snapshot);
    }
    cycle_dialog_focus(dialog, false);
    idle_dialogs();
    bitmap_data* bitmap = new_bitmap(64, 48, 128, pixel_format_32, 0);
    if (bitmap) {
        draw_dialogs(bitmap);
        dispose_bitmap(bitmap);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = start_up();
    if (!ready)
        std::abort();
    initialize_tag_files();
    write_local_tag('bina', 'fuzz', data, size);
    begin_string_definitions();
    dialog_record* dialog = new_dialog('fuzz', nullptr, nullptr, 2, dialog_no_background);
    if (dialog) {
        append_dialog_controls(dialog, 'fuzz');
        exercise(dialog);
        dispose_dialog(dialog);
    }
    dispose_string_definitions();
    clear_error();
    close_tag_files();
    return 0;
}
