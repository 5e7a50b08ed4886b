// The post-game statistics dialog 'pocr': close (1), the list (2), the graph
// (3) over the same place, the header (4) and the page buttons (5-6 lists,
// 7-11 graphs, 12-15 spare); its background 'infs' and the header and title
// texts 'in01', 'in02' and 'ingn'.
#include <cstring>

#include "collection_writer.h"
#include "demo_data.h"
#include "dialog_writer.h"

static written_dialog make_post_game_dialog()
{
    written_dialog     dialog = {{0, 0, 400, 560},
                                 {{'butt', 1, {364, 464, 386, 544}, "Close"},
                                  {'cstt', 2, {52, 16, 300, 544}, ""},
                                  {'cgrf', 3, {52, 16, 300, 544}, ""},
                                  {'ched', 4, {30, 16, 52, 544}, ""}}};
    // Indexed by id - 5, so the array needs one name for each id of the loop below, 5 to 15; the
    // spare buttons have empty names.
    static const char* names[] = {"Results", "Rankings", "Points", "Kills", "Damage", "Losses",
                                  "Killed",  "",         "",       "",      ""};
    for (int16_t id = 5; id <= 15; id++) {
        // Six buttons fit in a row: id 5 is at top 308, left 16, id 10 at left 456, and id 11
        // starts the second row at top 334. Id 15 ends at 356, above the close button at 364.
        int16_t column = static_cast<int16_t>((id - 5) % 6);
        int16_t row = static_cast<int16_t>((id - 5) / 6);
        int16_t top = static_cast<int16_t>(308 + row * 26);
        int16_t left = static_cast<int16_t>(16 + column * 88);
        dialog.controls.push_back(
            {'butt',
             id,
             {top, left, static_cast<int16_t>(top + 22), static_cast<int16_t>(left + 84)},
             names[id - 5]});
    }
    return dialog;
}

static bool add_text_list(tag tag_id, const char* name, const char* text)
{
    return add_demo_tag('stli', tag_id, name, text, static_cast<int32_t>(std::strlen(text)));
}

// The graph titles of 'ingn' stand in the order of the graph buttons 7 to 11. Entry 7 of 'in02',
// "%dm %ds", is a format for two integers among the headings, so it must keep its place and both
// placeholders.
static bool build_post_game_dialog()
{
    // Kept in a named variable because the chain below needs both its pointer and its size.
    std::vector<uint8_t> bytes = write_dialog(make_post_game_dialog());
    return add_demo_collection('infs', "post-game background",
                               make_demo_frame_collection(0x202838, 0x607090)) &&
           add_demo_tag('bina', 'pocr', "post-game statistics", bytes.data(),
                        static_cast<int32_t>(bytes.size())) &&
           add_text_list('in01', "ranking headers",
                         "Player\nRating\nLost\nLost value\nKills\nFirst\nSecond\nThird\n") &&
           add_text_list('in02', "result headers",
                         "Name\nTime A\nTime B\nLeft\nKills\nDamage\nLost\n%dm %ds\nTime\n"
                         "Flags\nGoals\nWinner\n") &&
           add_text_list('ingn', "graph titles",
                         "Points\nKills\nDamage\nLosses\nUnits killed by your team\n");
}

static const bool registered =
    register_demo_data_builder("post-game dialog", build_post_game_dialog);
