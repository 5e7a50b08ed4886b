// The film dialogs: the film list 'serd' over 'invs' and the naming dialog
// 'stpt' over 'insh' that names, keeps and renames films. The film list
// shows the chosen film's game (5) and its players (6).
#include <vector>

#include "collection_writer.h"
#include "demo_data.h"
#include "dialog_writer.h"

// Serialises the dialog with write_dialog and stores the result as a 'bina' tag; false from
// add_demo_tag goes straight back to the caller.
static bool add_film_dialog(tag tag_id, const char* name, const written_dialog& dialog)
{
    std::vector<uint8_t> bytes = write_dialog(dialog);
    // The pointer is good only during this call, since the vector is freed on return.
    return add_demo_tag('bina', tag_id, name, bytes.data(), static_cast<int32_t>(bytes.size()));
}

static bool build_film_dialogs()
{
    // Rectangles run top, left, bottom, right: Play at {322, 384, 344, 464} is 22 high and 80
    // wide, 8 to the right of Cancel, which ends at 376. Controls are told apart by their numbers,
    // which need not follow the order here.
    written_dialog films = {{0, 0, 360, 480},
                            {{'butt', 1, {322, 384, 344, 464}, "Play"},
                             {'butt', 2, {322, 296, 344, 376}, "Cancel"},
                             {'lstg', 3, {40, 16, 310, 236}, ""},
                             {'butt', 7, {40, 256, 62, 456}, "Keep Last Game"},
                             {'butt', 8, {322, 16, 344, 96}, "Delete"},
                             {'butt', 9, {72, 256, 94, 456}, "Play Last Game"},
                             {'game', 5, {104, 256, 204, 464}, ""},
                             {'plli', 6, {212, 256, 310, 464}, ""},
                             {'butt', 13, {322, 104, 344, 184}, "Rename"}}};
    written_dialog naming = {{0, 0, 360, 400},
                             {{'butt', 1, {322, 304, 344, 384}, "OK"},
                              {'butt', 2, {322, 216, 344, 296}, "Cancel"},
                              {'edit', 3, {50, 16, 70, 384}, ""},
                              {'lstg', 4, {80, 16, 310, 384}, ""},
                              {'stat', 5, {14, 16, 42, 384}, ""}}};
    // The chain stops at the first failure, so a background that can't be added keeps both dialogs
    // from being written.
    return add_demo_collection('invs', "film list background",
                               make_demo_frame_collection(0x283038, 0x8090A0)) &&
           add_demo_collection('insh', "naming dialog background",
                               make_demo_frame_collection(0x302838, 0x9080A0)) &&
           add_film_dialog('serd', "film list", films) &&
           add_film_dialog('stpt', "tag naming", naming);
}

// Initialising this constant hands over the builder, which is static and called nowhere else here.
static const bool registered = register_demo_data_builder("film dialogs", build_film_dialogs);
