#include "interface/game_controls.h"

#include "interface/controls/scrolling_text_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/status_entry_control.h"
#include "interface/controls/text_edit.h"
#include "interface/dialogs.h"
#include "interface/entry_points.h"
#include "interface/post_game_dialog.h"
#include "interface/snapshot_control.h"

// The game's kinds in their order of registration; the kinds of screens not
// built yet join at their places as they come.
static const struct
{
    uint32_t        code;
    control_handler handler;
} game_control_kinds[] = {
    {banner_control_kind, banner_control_handler},
    {score_graph_control_kind, score_graph_control_handler},             // 6th
    {statistics_list_control_kind, statistics_list_control_handler},     // 7th
    {statistics_header_control_kind, statistics_header_control_handler}, // 8th
    {snapshot_control_kind, snapshot_control_handler},                   // 15th
    {status_entry_control_kind, status_entry_control_handler},           // 17th
    {scrolling_text_control_kind, scrolling_text_control_handler},       // 18th
    {key_field_control_kind, key_field_control_handler},                 // 19th
    {tag_list_control_kind, tag_list_control_handler},                   // 20th
    {report_control_kind, report_control_handler},                       // 21st
    {entry_point_list_control_kind, entry_point_list_control_handler},
};

void register_game_dialog_controls()
{
    register_standard_controls();
    for (const auto& kind : game_control_kinds)
        register_dialog_control_type(kind.code, kind.handler);
}
