// Test code run inside modal runs over the real main loop: one step per
// main-loop turn (at the sound manager's update, the turn's last step),
// each handed the newest dialog, so that a test presses controls, types
// into fields and looks at the dialog while its owner waits in
// run_modal_dialog, nested runs included.
#pragma once

#include "game/input_snapshots.h"
#include "interface/action_queue.h"
#include "interface/controls/list_control.h"
#include "interface/dialogs.h"
#include "interface/input_controller_linux.h"
#include "sound/sound_manager.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace modal_script {

using step = std::function<void(dialog_record*)>;

inline std::vector<step> steps;
inline size_t            next_step = 0;

// A snapshot with nothing held, nothing typed and the pointer far away.
inline input_snapshot idle_snapshot()
{
    input_snapshot snapshot = {};
    snapshot.typed_character = -1;
    snapshot.key_code = -1;
    snapshot.mouse_x = snapshot.mouse_y = -1000;
    return snapshot;
}

// Outside modal runs: lets presses come back as hits at once (a push
// button flashes for nine snapshots before it reports).
inline void deliver_hits()
{
    for (int i = 0; i < 12; i++) {
        input_snapshot snapshot = idle_snapshot();
        process_dialog_events(&snapshot);
    }
}

inline void run_next_step(const char*, const char* function)
{
    if (std::strcmp(function, "update_sound_manager") != 0 || next_step >= steps.size())
        return;
    // Hits come back as the dialogs take snapshots: one with nothing held
    // for every turn.
    static input_snapshot idle = idle_snapshot();
    enqueue_input_snapshot(&idle);
    const step current = steps[next_step++];
    if (dialog_record* dialog = get_newest_dialog())
        current(dialog);
}

inline void start(const std::vector<step>& script)
{
    steps = script;
    next_step = 0;
    enable_input_sampling(false);
    flush_action_queue();
    set_sound_call_observer_for_testing(run_next_step);
}

inline void stop()
{
    set_sound_call_observer_for_testing(nullptr);
    steps.clear();
}

// Whether a click or a key could reach the control: the dialogs' own input
// skips inactive and hidden ones.
inline bool can_be_pressed(dialog_record* dialog, int16_t id)
{
    return dialog_control_is_active(dialog, id) && dialog_control_is_visible(dialog, id);
}

// Presses the control as a click would, then lets the hit come back (a
// push button flashes for nine turns before it reports). An inactive or
// hidden control is left alone, as a click would leave it.
inline std::vector<step> press(int16_t id)
{
    std::vector<step> script = {[id](dialog_record* dialog) {
        if (can_be_pressed(dialog, id))
            press_dialog_control(dialog, nullptr, id);
    }};
    for (int turn = 0; turn < 11; turn++)
        script.push_back([](dialog_record*) {});
    return script;
}

// Clicks the row of a list with the left button; as the second click of a
// double click when double_click is set.
inline std::vector<step> click_row(int16_t id, int16_t row, bool double_click = false)
{
    std::vector<step> script = {[id, row, double_click](dialog_record* dialog) {
        list_data* list = get_list_data(dialog, id);
        if (!list || row >= list->count || !can_be_pressed(dialog, id))
            return;
        input_snapshot snapshot = idle_snapshot();
        const int32_t scrolled = list->rows[list->top_row].y + list->top_offset;
        snapshot.mouse_x = static_cast<int16_t>(list->bounds.left + 8);
        snapshot.mouse_y = static_cast<int16_t>(list->bounds.top + list->margin_v +
                                                list->rows[row].y - scrolled +
                                                list->rows[row].height / 2);
        // A release first ends whatever the list tracked.
        press_dialog_control(dialog, &snapshot, id);
        set_action_flag(&snapshot, left_button_action);
        if (double_click)
            set_action_flag(&snapshot, left_double_click_action);
        press_dialog_control(dialog, &snapshot, id);
    }};
    for (int turn = 0; turn < 11; turn++)
        script.push_back([](dialog_record*) {});
    return script;
}

// Types the text into the focused field as keys would: a snapshot a
// character, taken in the next turn; the dialog's owner hears of the change
// the turn after.
inline std::vector<step> type(const std::string& text)
{
    return {[text](dialog_record*) {
                for (char character : text) {
                    input_snapshot typed = idle_snapshot();
                    typed.key_code = key_code_q; // a letter key; what it types is the character
                    typed.typed_character = static_cast<uint8_t>(character);
                    enqueue_input_snapshot(&typed);
                }
            },
            [](dialog_record*) {}};
}

inline std::vector<step> then(std::vector<step> first, const std::vector<step>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

} // namespace modal_script
