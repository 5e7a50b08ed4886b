// The unit status entry 'STAT' drawn in a started copy of the program on the
// demo installation (the interface font, the 640 x 480 status panel's pips
// in 'isb6'): the lines of text it hands to the text drawing, the second
// count left out at 0, texts cut at 255 characters, and pips that stop
// short of the text.
#include "interface/controls/status_entry_control.h"

#include "game/shell.h"
#include "interface/game_controls.h"
#include "interface/interface.h"
#include "render/fonts.h"
#include "render/screen.h"
#include "shapes/collections.h"
#include "support/drawing_bitmaps.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "dialog_writer.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int16_t entry_width = 400;
constexpr int16_t entry_height = 40;

std::vector<std::string> drawn_lines;

void record_line(const char* text, int32_t length, int32_t, int32_t, bool shadow)
{
    if (!shadow)
        drawn_lines.push_back(std::string(text, size_t(length)));
}

// A dialog holding one entry over its whole rectangle.
dialog_record* open_entry_dialog()
{
    register_game_dialog_controls();
    const written_dialog dialog = {{0, 0, entry_height, entry_width},
                                   {{'STAT', 1, {0, 0, entry_height, entry_width}, ""}}};
    std::vector<uint8_t> bytes = write_dialog(dialog);
    int32_t index = create_local_tag_with_id('bina', "entry", 1, 'entr');
    if (index == -1 || !tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()))
        return nullptr;
    load_collection('isb6');
    return new_dialog('entr', nullptr, nullptr, -1, dialog_no_background);
}

owned_bitmap draw_entry(dialog_record* dialog)
{
    owned_bitmap bitmap = make_bitmap(entry_width, entry_height, get_screen_globals()->pixel_format);
    drawn_lines.clear();
    set_text_line_observer_for_testing(record_line);
    invalidate_dialog(dialog);
    draw_dialog(bitmap.get(), dialog);
    set_text_line_observer_for_testing(nullptr);
    return bitmap;
}

std::string run(const std::function<std::string()>& body)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [&] {
        load_empty_map_or_exit();
        return body();
    });
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    return result.body_result;
}

TEST(StatusEntry, DrawsTheTextsCutAt255AndTheSecondCountOnlyWhenNotZero)
{
    std::string text = run([] {
        dialog_record* dialog = open_entry_dialog();
        if (!dialog)
            return std::string("no dialog");
        const int16_t panel = load_collection('isb6');
        set_status_entry_title(dialog, 1, std::string(300, 'T').c_str());
        set_status_entry_text(dialog, 1, std::string(300, 't').c_str());
        set_status_entry_picture(dialog, 1, 7, panel, 0, 0);
        set_status_entry_second_picture(dialog, 1, panel, 0, 0, 0);
        draw_entry(dialog);
        size_t      longest = 0;
        std::string seen;
        for (const std::string& line : drawn_lines) {
            longest = std::max(longest, line.size());
            if (line.size() < 20)
                seen += line + " ";
        }
        seen = "longest " + std::to_string(longest <= 255) + " " + seen;
        set_status_entry_second_picture(dialog, 1, panel, 0, 0, 5);
        draw_entry(dialog);
        seen += "|";
        for (const std::string& line : drawn_lines)
            if (line.size() < 20)
                seen += " " + line;
        return seen;
    });
    // Texts end with the ellipsis where they do not fit; what reaches the
    // drawing is never more than 255 characters of either.
    EXPECT_EQ(text.rfind("longest 1 ", 0), 0u) << text;
    EXPECT_NE(text.find(" 7 |"), std::string::npos) << text;
    EXPECT_EQ(text.find(" 0 "), std::string::npos) << text;
    EXPECT_NE(text.find("| 7 5"), std::string::npos) << text;
}

// The pips of row 20 (the pips are centred down the entry) between the
// text's end and 10 pixels after it: none, while pips were drawn further
// right. Negative counts draw none.
TEST(StatusEntry, PipsStopTenPixelsBeforeTheTextsEnd)
{
    std::string text = run([] {
        dialog_record* dialog = open_entry_dialog();
        if (!dialog)
            return std::string("no dialog");
        const std::string title(20, 'W');
        set_status_entry_title(dialog, 1, title.c_str());
        set_status_entry_pips(dialog, 1, 16, 16, 0);
        owned_bitmap bitmap = draw_entry(dialog);
        const int32_t text_end = get_text_width(get_interface_font(0), 1, title.c_str());
        auto pixels_between = [&](const owned_bitmap& drawn, int32_t from, int32_t to) {
            int32_t count = 0;
            for (int32_t x = std::max(from, 0); x < std::min<int32_t>(to, entry_width); x++)
                count += read_pixel(drawn.get(), x, 20) != 0;
            return count;
        };
        std::string seen = "gap " + std::to_string(pixels_between(bitmap, text_end + 2, text_end + 10)) +
                           " pips " + std::to_string(pixels_between(bitmap, text_end + 10, entry_width) > 0);
        set_status_entry_title(dialog, 1, "");
        set_status_entry_pips(dialog, 1, -3, -1, 0);
        owned_bitmap none = draw_entry(dialog);
        seen += " negative " + std::to_string(pixels_between(none, 0, entry_width));
        return seen;
    });
    EXPECT_EQ(text, "gap 0 pips 1 negative 0");
}

} // namespace
