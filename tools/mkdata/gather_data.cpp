// The network game's gather dialog 'ne#1' and post-game dialog 'endi', both
// over the background collection 'innd'. The gather dialog: the game's
// description (2), parameters (3), leave (4), start (5), the players (6), a
// hidden spare (7), the chat lines (8), edit (9) and send (10), and the team,
// remove, open/close, member, team-closed and ready buttons (11-16). The
// post-game dialog: a hidden spare (1), save the film (3), leave (4), next
// game (5), players (6), chat (8-10), the statistics header, list and graph
// (11-13) and their page buttons (14-20).
#include <vector>

#include "collection_writer.h"
#include "demo_data.h"
#include "dialog_writer.h"

namespace {

written_control button(int16_t id, int16_t top, int16_t left, int16_t width, const char* name)
{
    return {'butt', id, {top, left, static_cast<int16_t>(top + 22), static_cast<int16_t>(left + width)},
            name};
}

written_dialog make_gather_dialog()
{
    return {{0, 0, 440, 600},
            {{'game', 2, {16, 16, 176, 296}, ""},
             button(3, 404, 16, 120, "Parameters"),
             button(4, 404, 344, 120, "Leave"),
             button(5, 404, 472, 112, "Start"),
             {'plli', 6, {16, 312, 236, 584}, ""},
             {'stat', 7, {184, 16, 200, 296}, ""},
             {'chat', 8, {208, 16, 340, 296}, ""},
             {'edit', 9, {348, 16, 368, 216}, ""},
             button(10, 347, 224, 72, "Send"),
             button(11, 244, 312, 120, "Team"),
             button(12, 372, 16, 120, "Remove"),
             button(13, 372, 144, 120, "Close Game"),
             button(14, 276, 312, 120, "Remove Member"),
             button(15, 276, 464, 120, "Close Team"),
             button(16, 308, 464, 120, "Ready")}};
}

written_dialog make_network_post_game_dialog()
{
    written_dialog dialog = {{0, 0, 480, 600},
                             {{'stat', 1, {8, 16, 24, 296}, ""},
                              button(3, 444, 16, 120, "Save Film"),
                              button(4, 444, 344, 120, "Leave"),
                              button(5, 444, 472, 112, "Next Game"),
                              {'plli', 6, {268, 312, 428, 584}, ""},
                              {'chat', 8, {268, 16, 404, 296}, ""},
                              {'edit', 9, {412, 16, 432, 216}, ""},
                              button(10, 411, 224, 72, "Send"),
                              {'ched', 11, {30, 16, 52, 584}, ""},
                              {'cstt', 12, {52, 16, 200, 584}, ""},
                              {'cgrf', 13, {52, 16, 200, 584}, ""}}};
    static const char* names[] = {"Results", "Rankings", "Points", "Kills", "Damage", "Losses", "Killed"};
    for (int16_t id = 14; id <= 20; id++)
        dialog.controls.push_back(
            button(id, 212, static_cast<int16_t>(16 + (id - 14) * 84), 80, names[id - 14]));
    return dialog;
}

bool add_dialog(tag tag_id, const char* name, const written_dialog& dialog)
{
    std::vector<uint8_t> bytes = write_dialog(dialog);
    return add_demo_tag('bina', tag_id, name, bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool build_gather_dialogs()
{
    return add_demo_collection('innd', "gather dialog background",
                               make_demo_frame_collection(0x203028, 0x70A080)) &&
           add_dialog('ne#1', "gather dialog", make_gather_dialog()) &&
           add_dialog('endi', "network post-game dialog", make_network_post_game_dialog());
}

} // namespace

static const bool registered = register_demo_data_builder("gather dialogs", build_gather_dialogs);
