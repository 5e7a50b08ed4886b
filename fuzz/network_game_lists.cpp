// Fuzz target: one input is a network game description as the lobby hands
// it to the lists (712 bytes in memory order; shorter inputs are padded with
// zeros, a second description may follow as its update). It goes into a game
// list, a room game list and the game panel; the lists idle, ping replies
// arrive for its host, everything is drawn into a small bitmap, and the rows
// are removed again.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "base/machine.h"
#include "interface/dialogs.h"
#include "interface/game_controls.h"
#include "interface/network_game_lists.h"
#include "scratch_folder.h"
#include "shapes/bitmaps.h"
#include "tags/definitions.h"
#include "tags/string_lists.h"
#include "tags/tag_files.h"

static bool start_up()
{
    if (!enter_scratch_folder())
        return false;
    read_system_version();
    initialize_errors("vosk2-fuzz");
    clear_definition_groups();
    register_string_definitions();
    register_game_dialog_controls();
    return true;
}

static network_game_description read_description(const uint8_t* data, size_t size)
{
    network_game_description game;
    std::memset(&game, 0, sizeof game);
    std::memcpy(&game, data, size < sizeof game ? size : sizeof game);
    return game;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = start_up();
    if (!ready)
        std::abort();
    initialize_tag_files();
    begin_string_definitions();
    network_game_description game = read_description(data, size);
    network_game_description update =
        size > sizeof game ? read_description(data + sizeof game, size - sizeof game) : game;
    update.host_address = game.host_address;
    dialog_record* dialog = new_dialog(NONE_TAG, nullptr, nullptr, -1, dialog_no_background);
    if (dialog) {
        const rectangle2d bounds = {0, 0, 120, 160};
        add_dialog_control(dialog, game_list_control_kind, 1, &bounds, "");
        add_dialog_control(dialog, room_game_list_control_kind, 2, &bounds, "");
        add_dialog_control(dialog, game_info_control_kind, 3, &bounds, "");
        reset_game_pings_for_testing(true);
        add_game_list_entry(dialog, 1, &game);
        add_peer_list_entry(dialog, 2, &game);
        set_game_info(dialog, 3, &game, -1);
        record_game_list_ping_reply(nullptr, game.host_address, 0, static_cast<int32_t>(game.ping_time));
        idle_dialogs();
        update_game_list_entry(dialog, 1, &update);
        update_peer_list_entry(dialog, 2, &update);
        bitmap_data* bitmap = new_bitmap(64, 48, 256, pixel_format_32, 0);
        if (bitmap) {
            draw_dialogs(bitmap);
            dispose_bitmap(bitmap);
        }
        remove_game_list_entry(dialog, 1, game.host_address);
        remove_peer_list_entry(dialog, 2, game.host_address);
        dispose_dialog(dialog);
    }
    reset_game_pings_for_testing(false);
    dispose_string_definitions();
    clear_error();
    close_tag_files();
    return 0;
}
