// The online lobby's small dialogs: the player search 'fipl' (art 'infp'),
// the player information page 'stat' (art 'inst') with its statistics list
// 'inas', the player settings 'gase' (art 'ings') and the question box
// 'meud'; and the texts of 'inms' they show: the settings' three-state
// texts (27-38), the room names (39-124), the page's texts (125, 126,
// 134-141).
#include <string>
#include <vector>

#include "collection_writer.h"
#include "demo_data.h"
#include "dialog_writer.h"
#include "service_texts.h"

namespace {

// The four numbers go straight into the rectangle as top, left, bottom, right, so the vertical one
// comes first in each pair. All are int16_t, so a swapped pair compiles silently and only shows as
// a misplaced control. A control left without a name gets an empty one.
written_control control(uint32_t kind, int16_t id, int16_t top, int16_t left, int16_t bottom,
                        int16_t right, const char* name = "")
{
    return {kind, id, {top, left, bottom, right}, name};
}

written_dialog make_search_dialog()
{
    // The label and the edit share the rows 16 to 34; the search button runs from 14 to 36, two
    // more at each end, which centres it on them. The list takes the space from 56 to 264, above
    // the buttons at 280.
    return {{0, 0, 320, 400},
            {control('butt', 1, 280, 300, 302, 388, "Select"),
             control('butt', 2, 280, 200, 302, 288, "Cancel"),
             control('slst', 3, 56, 16, 264, 384),
             control('stat', 4, 16, 16, 34, 100, "Player"),
             control('edit', 5, 16, 104, 34, 280),
             control('butt', 6, 14, 296, 36, 384, "Search")}};
}

// Statistics at the left, the player and his four descriptions at the right.
written_dialog make_information_dialog()
{
    // These are the controls that follow no regular pattern; the two loops below append the rest.
    // Together they use each id from 1 to 28 once, except 26, so a new control must keep clear of
    // the loops' ranges, 6 to 13 and 17 to 24.
    written_dialog dialog = {{0, 0, 440, 640},
                             {control('butt', 1, 400, 540, 422, 628, "OK"),
                              control('butt', 2, 400, 440, 422, 528, "Close"),
                              control('stat', 3, 16, 16, 34, 300),
                              control('stat', 4, 38, 16, 56, 300),
                              control('stat', 5, 60, 16, 78, 300),
                              control('chek', 14, 82, 16, 98, 300, "Second group"),
                              control('slst', 15, 104, 16, 300, 180),
                              control('stat', 16, 104, 190, 122, 400),
                              control('stat', 27, 306, 16, 324, 300),
                              control('stat', 28, 330, 16, 348, 300),
                              control('bitm', 25, 16, 330, 56, 370)}};
    // Ids 17 to 24 in pairs: the odd one is a text, the even one the 'sacc' bar just below it. A
    // row takes 30 of its 44 units; the last (n = 3) has its text at 262 to 280 and its bar at 282
    // to 292, still above control 27 at 306.
    for (int16_t n = 0; n < 4; n++) {
        const auto top = static_cast<int16_t>(130 + n * 44);
        dialog.controls.push_back(control('stat', static_cast<int16_t>(17 + 2 * n), top, 190,
                                          static_cast<int16_t>(top + 18), 400));
        dialog.controls.push_back(control('sacc', static_cast<int16_t>(18 + 2 * n),
                                          static_cast<int16_t>(top + 20), 190,
                                          static_cast<int16_t>(top + 30), 400));
    }
    static const char* labels[] = {"About me", "Likes", "Dislikes", "Motto"};
    // Ids 6 to 13 in pairs, an even label over an odd edit, so "Motto" (n = 3) is label 12 at 284
    // with edit 13 at 306 to 324. The column starts at 420, clear of the player's rows, which end
    // at 400.
    for (int16_t n = 0; n < 4; n++) {
        const auto top = static_cast<int16_t>(104 + n * 60);
        dialog.controls.push_back(control('stat', static_cast<int16_t>(6 + 2 * n), top, 420,
                                          static_cast<int16_t>(top + 18), 624, labels[n]));
        dialog.controls.push_back(control('edit', static_cast<int16_t>(7 + 2 * n),
                                          static_cast<int16_t>(top + 22), 420,
                                          static_cast<int16_t>(top + 40), 624));
    }
    return dialog;
}

written_dialog make_settings_dialog()
{
    // Ids 7 to 14 are left out here because the loop below fills them, which is why the two
    // closing buttons are 15 and 16.
    written_dialog dialog = {{0, 0, 420, 560},
                             {control('stat', 1, 16, 16, 34, 110, "Shown as"),
                              control('edit', 2, 16, 120, 34, 400),
                              control('chek', 3, 48, 16, 64, 260, "Favourite map"),
                              control('lstm', 4, 70, 16, 230, 260),
                              control('chek', 5, 48, 290, 64, 540, "Favourite game"),
                              control('slst', 6, 70, 290, 230, 540),
                              control('butt', 15, 380, 360, 402, 448, "Cancel"),
                              control('butt', 16, 380, 460, 402, 548, "OK")}};
    // Each row is a small unnamed button with an odd id and, to its right, an empty text with the
    // next even id. The last row has button 13 at 340 to 362 and text 14 at 342 to 360, above the
    // closing buttons at 380.
    for (int16_t n = 0; n < 4; n++) {
        const auto top = static_cast<int16_t>(244 + n * 32);
        dialog.controls.push_back(control('butt', static_cast<int16_t>(7 + 2 * n), top, 16,
                                          static_cast<int16_t>(top + 22), 40));
        dialog.controls.push_back(control('stat', static_cast<int16_t>(8 + 2 * n),
                                          static_cast<int16_t>(top + 2), 50,
                                          static_cast<int16_t>(top + 20), 540));
    }
    return dialog;
}

// Control 1 holds no text here, so the same box can serve for different questions.
written_dialog make_question_dialog()
{
    return {{0, 0, 160, 400},
            {control('stat', 1, 16, 16, 100, 384),
             control('butt', 2, 120, 200, 142, 288, "No"),
             control('butt', 3, 120, 300, 142, 388, "Yes")}};
}

bool add_dialog(tag tag_id, const char* name, const written_dialog& dialog)
{
    // The written bytes belong to this local vector, so the pointer passed on is good only until
    // the function returns.
    std::vector<uint8_t> bytes = write_dialog(dialog);
    return add_demo_tag('bina', tag_id, name, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The size leaves out the string's closing null; entries are divided by the newlines in the text
// alone.
bool add_list(tag tag_id, const char* name, const std::string& text)
{
    return add_demo_tag('stli', tag_id, name, text.data(), static_cast<int32_t>(text.size()));
}

bool build_lobby_sub_dialogs()
{
    // The chain stops at the first call that fails, and the builder then returns false with the
    // later entries not added. The tag 'stat' below names a whole dialog and has nothing to do
    // with the control kind 'stat' used in the layouts.
    return add_demo_collection('infp', "player search background",
                               make_demo_frame_collection(0x283040, 0x6080A0)) &&
           add_demo_collection('inst', "player information background",
                               make_demo_frame_collection(0x302838, 0x806090)) &&
           add_demo_collection('ings', "player settings background",
                               make_demo_frame_collection(0x283830, 0x609080)) &&
           add_dialog('fipl', "find player", make_search_dialog()) &&
           add_dialog('stat', "player information", make_information_dialog()) &&
           add_dialog('gase', "player settings", make_settings_dialog()) &&
           add_dialog('meud', "meeting service question", make_question_dialog()) &&
           add_list('inas', "player statistics items",
                    "Overall\nDamage\nFlag Hold\nFlag Hold II\nGoal Flags\nGoal Flags II\n"
                    "Flag Defence\nFlag Defence II\nFlag Count\nFlag Count II\nHolding Time\n"
                    "Carriers\nCarrier Hunt\nTarget Hunt\n");
}

// The settings' texts by button and state, the rooms' names, and the page.
bool give_texts()
{
    // Three states to a row, in the order either or everybody, yes or buddies, no or nobody. The
    // text number is 27 + 3 * row + state: row 2, state 1 gives 34, "Chat: buddies". Reordering
    // the entries changes which state a text stands for.
    static const char* settings[] = {
        "Ranked games: either", "Ranked games: yes", "Ranked games: no",
        "Team games: either",   "Team games: yes",   "Team games: no",
        "Chat: everybody",      "Chat: buddies",     "Chat: nobody",
        "Invitations: everybody", "Invitations: buddies", "Invitations: nobody"};
    for (int32_t n = 0; n < 12; n++)
        give_demo_service_text(27 + n, settings[n]);
    // Room 0 gets number 39 and room 85 gets 124, which fills the range exactly up to the page's
    // first text at 125; one more room would collide with it.
    for (int32_t room = 0; room < 86; room++)
        give_demo_service_text(39 + room, "Room " + std::to_string(room));
    // The placeholders are part of the contract with whatever fills these texts in: %d stands for
    // a number and %s for a string, so a reworded text must keep the same kind.
    give_demo_service_text(125, "Rank %d");
    give_demo_service_text(126, "Measured against %s");
    give_demo_service_text(134, "Games played: %d");
    give_demo_service_text(135, "Points: %d");
    give_demo_service_text(136, "Wins: %d");
    give_demo_service_text(137, "Kills: %d");
    give_demo_service_text(138, "Damage: %d");
    give_demo_service_text(139, "Member since %s");
    give_demo_service_text(140, "Player: %s");
    return give_demo_service_text(141, "Order: %s");
}

} // namespace

// The initialiser is there for its effect: it runs give_texts during static initialisation,
// without a call from elsewhere. Within this file, statics are initialised in order of definition,
// so the texts are given before the builder is registered.
static const bool texts_given = give_texts();
// Here the function itself is handed over, not its result, unlike the texts above, which are given
// at once.
static const bool registered =
    register_demo_data_builder("lobby sub-dialogs", build_lobby_sub_dialogs);
