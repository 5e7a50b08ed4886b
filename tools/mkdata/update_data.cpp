// The updater's question 'woyl' (its text, accept as control 1, cancel as
// control 2) and its texts in 'inms': the transfer dialog's lines, the list
// of downloaded files (149), a patch's file name (157) and folder (158).
#include "update_data.h"

#include "demo_data.h"
#include "dialog_writer.h"

std::vector<std::pair<int32_t, const char*>> update_service_texts()
{
    return {{142, "Updating the game data"},
            {143, "Waiting for the update server..."},
            {144, "Receiving the update"},
            {145, "The update's data port %d could not be opened."},
            {146, "Patch %d was damaged and was not installed."},
            {147, "Loading the new game data..."},
            {148, "Receiving patch %d"},
            {149, "downloads.txt"},
            {157, "Patch %d"},
            {158, "plugins"},
            {161, "(%d bytes)"}};
}

namespace {

bool build_update_question()
{
    const written_dialog dialog = {
        {0, 0, 140, 400},
        {{'butt', 1, {100, 300, 122, 388}, "Update"},
         {'butt', 2, {100, 200, 122, 288}, "Not now"},
         {'stat', 3, {16, 16, 80, 384},
          "New game data is available. Download and install it now?"}}};
    const std::vector<uint8_t> bytes = write_dialog(dialog);
    return add_demo_tag('bina', 'woyl', "update question", bytes.data(),
                        static_cast<int32_t>(bytes.size()));
}

} // namespace

static const bool registered = register_demo_data_builder("update question", build_update_question);
