// The saved-game dialogs: the list of saved games 'opsg' over 'in#1', the
// save dialog 'sagd' over 'insg', and the questions before a tag is
// replaced ('suyw') or deleted ('su01') over the existing 'innb'.
#include <vector>

#include "collection_writer.h"
#include "demo_data.h"
#include "dialog_writer.h"

// Lays out four dialogs as literal item lists, turns each into bytes and stores them as 'bina'
// tags, together with two background collections. A builder function does this work and is handed
// over by a static initialiser, so it runs only when the registry calls it. Its result is true
// only if each tag and collection was added.
static bool add_saved_game_dialog(tag tag_id, const char* name, const written_dialog& dialog)
{
    // The bytes belong to this local vector, so the pointer handed on is valid only until this
    // function returns.
    std::vector<uint8_t> bytes = write_dialog(dialog);
    return add_demo_tag('bina', tag_id, name, bytes.data(), static_cast<int32_t>(bytes.size()));
}

static bool build_saved_game_dialogs()
{
    // Rectangles run top, left, bottom, right: {322, 384, 344, 464} is a button 22 high and 80
    // wide, ending 16 short of the 480 wide dialog's right edge.
    written_dialog list = {{0, 0, 360, 480},
                           {{'butt', 1, {322, 384, 344, 464}, "Load"},
                            {'butt', 2, {322, 296, 344, 376}, "Cancel"},
                            {'stat', 3, {14, 16, 32, 464}, "Load a saved game"},
                            {'lstg', 4, {40, 16, 310, 236}, ""},
                            {'snap', 5, {40, 256, 180, 456}, ""},
                            {'butt', 6, {322, 16, 344, 96}, "Delete"}}};
    // Item numbers differ from the list dialog's: the title is 5 here, not 3, and the 'snap' item
    // 6, not 5. The 'lstg' item stays 4 but starts at 70 instead of 40, leaving room for the edit
    // field.
    written_dialog save = {{0, 0, 360, 480},
                           {{'butt', 1, {322, 384, 344, 464}, "Save"},
                            {'butt', 2, {322, 296, 344, 376}, "Cancel"},
                            {'edit', 3, {40, 16, 60, 236}, ""},
                            {'lstg', 4, {70, 16, 310, 236}, ""},
                            {'stat', 5, {14, 16, 32, 464}, "Save the game"},
                            {'snap', 6, {40, 256, 180, 456}, ""}}};
    written_dialog replace = {{0, 0, 160, 400},
                              {{'butt', 1, {124, 304, 146, 384}, "Replace"},
                               {'butt', 2, {124, 216, 146, 296}, "Cancel"},
                               {'stat', 3, {16, 16, 110, 384}, ""}}};
    // Same geometry and item numbers as the replace question; only the first button's title
    // differs.
    written_dialog remove = {{0, 0, 160, 400},
                             {{'butt', 1, {124, 304, 146, 384}, "Delete"},
                              {'butt', 2, {124, 216, 146, 296}, "Cancel"},
                              {'stat', 3, {16, 16, 110, 384}, ""}}};
    // The && chain stops at the first failure, so later entries are then not attempted.
    return add_demo_collection('in#1', "saved game list background",
                               make_demo_frame_collection(0x303828, 0x90A080)) &&
           add_demo_collection('insg', "save dialog background",
                               make_demo_frame_collection(0x383028, 0xA09080)) &&
           add_saved_game_dialog('opsg', "saved game list", list) &&
           add_saved_game_dialog('sagd', "save game", save) &&
           add_saved_game_dialog('suyw', "replace tag question", replace) &&
           add_saved_game_dialog('su01', "delete tag question", remove);
}

// The variable exists for its initialiser, which registers the builder during static
// initialisation; static linkage lets other sources reuse the name.
static const bool registered =
    register_demo_data_builder("saved game dialogs", build_saved_game_dialogs);
