// What the list and text-field tests share: the dialog fixture with the
// list and text kinds registered and a clock the tests step themselves; and
// a fixture on the demo installation's dialog art and fonts for drawing.
#pragma once

#include "base/machine.h"
#include "dialog_test_fixture.h"
#include "interface/controls/list_control.h"
#include "interface/controls/text_edit.h"
#include "interface/game_controls.h"
#include "render/fonts.h"
#include "shapes/shading_tables.h"
#include "support/demo_installation.h"
#include "support/drawing_bitmaps.h"
#include "tags/tag_file_opening.h"

#include <fstream>
#include <iterator>

namespace dialog_tests {

inline uint32_t stepped_clock = 0;

inline uint32_t read_stepped_clock()
{
    return stepped_clock;
}

class ControlTest : public DialogTest
{
  protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        register_game_dialog_controls();
        stepped_clock = 10000;
        set_machine_tick_count_for_testing(read_stepped_clock);
    }

    void TearDown() override
    {
        set_machine_tick_count_for_testing(nullptr);
        DialogTest::TearDown();
    }

    // A press, and the button held, at (x, y).
    static input_snapshot press_at(int16_t x, int16_t y)
    {
        return mouse_snapshot(x, y, {left_press_action, left_button_action});
    }
    static input_snapshot hold_at(int16_t x, int16_t y)
    {
        return mouse_snapshot(x, y, {left_button_action});
    }

    // The mouse at (x, y) to the dialogs, the left button held (and just
    // pressed) or released; a hit is reported with the snapshot after the
    // release, which follows it.
    static void send(int16_t x, int16_t y, bool held, bool press = false)
    {
        std::vector<int16_t> flags;
        if (held)
            flags.push_back(left_button_action);
        if (press)
            flags.push_back(left_press_action);
        input_snapshot snapshot = mouse_snapshot(x, y, flags);
        process_dialog_events(&snapshot);
        if (!held) {
            input_snapshot next = snapshot_at();
            process_dialog_events(&next);
        }
    }
};

// The demo installation's tag files open, its fonts loaded: text has widths
// and the scroll bar its art.
class DemoControlTest : public ControlTest
{
  protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        for (const char* file : {"large install", "international small install"})
            folder.write_file(std::string("data/tags/") + file,
                              read_file(get_demo_installation() + "/tags/" + file));
        ASSERT_TRUE(open_tag_files(-1));
        register_fonts();
        initialize_fonts_for_new_map();
        font = get_font_index('dial');
        ASSERT_NE(font, -1);
    }

    void TearDown() override
    {
        dispose_fonts_for_map();
        set_shapes_screen_format(pixel_format_32);
        ControlTest::TearDown();
    }

    static std::string read_file(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    int16_t font = -1;
};

} // namespace dialog_tests
