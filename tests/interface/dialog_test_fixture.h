// What the dialog tests share: the tag file fixture with the string lists
// and the artwork begun, dialogs written by the demo data's dialog writer
// into local 'bina' and 'ditl' tags, and a control kind 'tst ' of the tests'
// own that records every message it gets and answers as each case sets.
#pragma once

#include "dialog_writer.h"
#include "interface/dialogs.h"
#include "shapes/shapes.h"
#include "support/game_modules.h"
#include "tags/definitions.h"
#include "tags/string_lists.h"
#include "tags/tag_test_fixture.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace dialog_tests {

constexpr uint32_t test_kind = 'tst ';

// How the test kind answers, by control id.
struct kind_answers
{
    std::set<int16_t> accepts_focus;
    std::set<int16_t> uses_keys;
    std::set<int16_t> wants_idle;
    std::set<int16_t> redraws_on_idle;
};

inline kind_answers             answers;
inline std::vector<std::string> messages; // "create 3 OK", "focus 3 1", "draw 3 0" ...
inline std::vector<std::string> hits;
inline std::map<int16_t, std::string> created_names; // by id
inline void (*key_hook)() = nullptr; // called at every key message     // "<dialog tag> <id>", from the item-hit procedure

inline std::string id_text(int16_t id)
{
    return std::to_string(id);
}

inline intptr_t recording_handler(int16_t message, dialog_record* dialog, int16_t id,
                                  void* parameter)
{
    switch (message) {
    case control_message_create: {
        auto* create = static_cast<control_create_parameters*>(parameter);
        const control_definition* definition = create->definition;
        messages.push_back("create " + id_text(id) + " " + create->name + " options " +
                           std::to_string(definition->options) + " words " +
                           std::to_string(definition->kind_data_4) + "," +
                           std::to_string(definition->kind_data_8) + "," +
                           std::to_string(definition->kind_data_10));
        created_names[id] = create->name;
        // Controls with ids of 0 or less never get the dispose message:
        // like decorations, they keep no data.
        if (id <= 0)
            return 0;
        break;
    }
    case control_message_initialize:
        messages.push_back("initialize " + id_text(id));
        break;
    case control_message_dispose:
        messages.push_back("dispose " + id_text(id));
        break;
    case control_message_click:
        messages.push_back("click " + id_text(id));
        break;
    case control_message_key:
        if (key_hook)
            key_hook();
        messages.push_back("key " + id_text(id) + " " +
                           std::to_string(static_cast<control_input_parameters*>(parameter)
                                              ->snapshot->key_code));
        return answers.uses_keys.count(id) ? 1 : 0;
    case control_message_focus:
        messages.push_back("focus " + id_text(id) + " " +
                           std::to_string(static_cast<control_focus_parameters*>(parameter)->gain));
        return answers.accepts_focus.count(id) ? 1 : 0;
    case control_message_draw:
        messages.push_back(
            "draw " + id_text(id) + " " +
            std::to_string(static_cast<control_draw_parameters*>(parameter)->has_focus));
        return 0;
    case control_message_state_changed: {
        auto* state = static_cast<control_state_parameters*>(parameter);
        messages.push_back("state " + id_text(id) + " " + std::to_string(state->active) + " " +
                           std::to_string(state->visible));
        return 0;
    }
    case control_message_wants_idle:
        return answers.wants_idle.count(id) ? 1 : 0;
    case control_message_idle:
        messages.push_back("idle " + id_text(id));
        return answers.redraws_on_idle.count(id) ? 1 : 0;
    default:
        break;
    }
    return default_control_handler(message, dialog, id, parameter);
}

// The messages that begin with prefix, joined by "; ".
inline std::string messages_starting(const std::string& prefix)
{
    std::string joined;
    for (const std::string& message : messages)
        if (message.rfind(prefix, 0) == 0)
            joined += (joined.empty() ? "" : "; ") + message;
    return joined;
}

inline void record_hit(dialog_record* dialog, int16_t id)
{
    hits.push_back(std::to_string(dialog->owner_values[0]) + " " + std::to_string(id));
}

inline written_control test_control(int16_t id, rectangle2d bounds, const std::string& name = "")
{
    return {test_kind, id, bounds, name.empty() ? "control " + std::to_string(id) : name};
}

// A snapshot with nothing held and nothing typed, the pointer at (x, y).
inline input_snapshot snapshot_at(int16_t x = -1000, int16_t y = -1000)
{
    input_snapshot snapshot = {};
    snapshot.typed_character = -1;
    snapshot.key_code = -1;
    snapshot.mouse_x = x;
    snapshot.mouse_y = y;
    return snapshot;
}

inline input_snapshot key_snapshot(int16_t key_code, int16_t typed = -1,
                                   std::vector<int16_t> held = {})
{
    input_snapshot snapshot = snapshot_at();
    snapshot.key_code = key_code;
    snapshot.typed_character = typed;
    for (int16_t flag : held)
        set_action_flag(&snapshot, flag);
    return snapshot;
}

inline input_snapshot mouse_snapshot(int16_t x, int16_t y, std::vector<int16_t> held)
{
    input_snapshot snapshot = snapshot_at(x, y);
    for (int16_t flag : held)
        set_action_flag(&snapshot, flag);
    return snapshot;
}

class DialogTest : public tag_tests::TagFilesTest
{
  protected:
    void SetUp() override
    {
        start_game_modules();
        TagFilesTest::SetUp();
        clear_definition_groups();
        register_string_definitions();
        initialize_shapes();
        begin_string_definitions();
        initialize_shapes_for_new_map(false);
        ASSERT_TRUE(register_dialog_control_type(test_kind, recording_handler));
        frame = new_bitmap(640, 480, 640 * 4, pixel_format_32, 0);
        ASSERT_NE(frame, nullptr);
        answers = {};
        messages.clear();
        hits.clear();
        created_names.clear();
    }

    void TearDown() override
    {
        for (dialog_record* dialog : opened)
            dispose_dialog(dialog);
        dispose_bitmap(frame);
        dispose_shapes_for_map();
        dispose_string_definitions();
        TagFilesTest::TearDown();
    }

    static void add_tag(tag group, tag tag_id, const std::vector<uint8_t>& bytes)
    {
        int32_t index = create_local_tag_with_id(group, tag_to_string(tag_id), 1, tag_id);
        ASSERT_NE(index, -1);
        ASSERT_TRUE(tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()));
    }

    // Writes the dialog under a new tag id and opens it; the fixture
    // disposes it unless the test does (forget).
    dialog_record* open(const written_dialog& dialog, uint16_t flags = dialog_no_background,
                        int16_t period = -1, dialog_filter_procedure filter = nullptr)
    {
        tag tag_id = next_tag_id++;
        add_tag(dialog_tag_group, tag_id, write_dialog(dialog));
        return open_tag(tag_id, flags, period, filter);
    }

    dialog_record* open_tag(tag tag_id, uint16_t flags = dialog_no_background, int16_t period = -1,
                            dialog_filter_procedure filter = nullptr)
    {
        dialog_record* record = new_dialog(tag_id, record_hit, filter, period, flags);
        if (record) {
            record->owner_values[0] = static_cast<int16_t>(opened.size() + 1);
            opened.push_back(record);
        }
        return record;
    }

    void close(dialog_record* dialog)
    {
        std::erase(opened, dialog);
        dispose_dialog(dialog);
    }

    // The ids of the dialog's control list, head first.
    static std::vector<int16_t> control_ids(dialog_record* dialog)
    {
        std::vector<int16_t> ids;
        for (dialog_control* control = dialog->controls; control; control = control->next)
            ids.push_back(control->id);
        return ids;
    }

    std::vector<dialog_record*> opened;
    bitmap_data*                frame = nullptr; // the interface's drawing bitmap, 640 x 480
    tag                         next_tag_id = 'dl00';
};

} // namespace dialog_tests
