/*
 * Pairs the code of each dialog control kind the game adds with the procedure that handles it, and
 * hands the pairs to the dialog system at start-up. The table holds the pairs and
 * register_game_dialog_controls walks it once, after the standard kinds. Codes and handlers come
 * from the included headers, so a new kind needs its header and a row in the table.
 */
#include "interface/game_controls.h"

#include "interface/controls/icon_popup_control.h"
#include "interface/controls/scrolling_text_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/status_entry_control.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "interface/entry_points.h"
#include "interface/network_game_lists.h"
#include "interface/player_lists.h"
#include "interface/post_game_dialog.h"
#include "interface/room_chooser.h"
#include "interface/snapshot_control.h"

// The game's kinds in their order of registration.
static const struct
{
    // A four-character constant, such as 'lstm' for scenario lists. Nothing here looks for
    // duplicates, so a code must stand in one row only.
    uint32_t        code;
    // One function serves all controls of its kind and tells them apart by the dialog and id it is
    // passed.
    control_handler handler;
} game_control_kinds[] = {
    {chat_control_kind, chat_control_handler},
    {player_list_control_kind, player_list_control_handler},
    {buddy_list_control_kind, buddy_list_control_handler},
    {order_list_control_kind, order_list_control_handler},
    {banner_control_kind, banner_control_handler},
    {score_graph_control_kind, score_graph_control_handler},             // 6th
    {statistics_list_control_kind, statistics_list_control_handler},     // 7th
    {statistics_header_control_kind, statistics_header_control_handler}, // 8th
    {room_chooser_control_kind, room_chooser_control_handler},
    {game_info_control_kind, game_info_control_handler},
    {map_preview_control_kind, map_preview_control_handler},
    {scenario_popup_control_kind, scenario_popup_control_handler},
    {game_list_control_kind, game_list_control_handler},
    {room_game_list_control_kind, room_game_list_control_handler},
    {snapshot_control_kind, snapshot_control_handler},                   // 15th
    {icon_popup_control_kind, icon_popup_control_handler},
    {status_entry_control_kind, status_entry_control_handler},           // 17th
    {scrolling_text_control_kind, scrolling_text_control_handler},       // 18th
    {key_field_control_kind, key_field_control_handler},                 // 19th
    {tag_list_control_kind, tag_list_control_handler},                   // 20th
    {report_control_kind, report_control_handler},                       // 21st
    {plugin_list_control_kind, plugin_list_control_handler},
    {entry_point_list_control_kind, entry_point_list_control_handler},
};

void register_game_dialog_controls()
{
    register_standard_controls();
    // The array gives the loop its bounds, so an added row is registered with no count to update.
    for (const auto& kind : game_control_kinds)
        register_dialog_control_type(kind.code, kind.handler);
}
