// The post-game statistics: the dialog after a replay and the kinds that
// show a game's results, also used by the end-of-level screen: 'cgrf' (the
// score graph), 'ched' (the header over a list or the graph) and 'repo' (the
// level report).
#pragma once

#include <cstdint>

#include "interface/dialogs.h"
#include "shapes/colors.h"

// Closes it when it is open and unpauses the game.
void close_post_game_dialog();

// Opens the dialog over a replay that ended.
void open_post_game_dialog();

// The open dialog, null when none is.
dialog_record* get_post_game_dialog();

constexpr uint32_t score_graph_control_kind = 'cgrf';
constexpr uint32_t statistics_list_control_kind = 'cstt';
constexpr uint32_t statistics_header_control_kind = 'ched';
constexpr uint32_t report_control_kind = 'repo';

intptr_t score_graph_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                     void* parameter);
// A list of the results (page 0) or the rankings (page 1); it refills itself
// whenever the evaluation has run again.
intptr_t statistics_list_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                         void* parameter);
intptr_t statistics_header_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                           void* parameter);
intptr_t report_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                void* parameter);

// List pages: 0 always, 1 only in a network game.
bool statistics_page_available(int16_t page);

void    set_statistics_list_page(dialog_record* dialog, int16_t id, int16_t page);
int16_t get_statistics_list_page(dialog_record* dialog, int16_t id);

// What a list shows: a column's width (0-7) as the page's last fill measured
// it, and the text of a row's cell on the list's page ("" for a row or
// column it does not have).
int16_t get_statistics_column_width(int16_t page, int16_t column);
void    get_statistics_cell_text(dialog_record* dialog, int16_t id, int16_t row, int16_t column,
                                 char* text, int32_t size);

// Graph pages 0-4: 0 points (game type 10 only), 1 kills, 2 damage, 3 units
// lost (never offered), 4 the team's units the local team killed.
constexpr int16_t score_graph_pages = 5;
bool              score_graph_page_available(int16_t page);

// The setters ignore a page that is not available.
void    set_score_graph_page(dialog_record* dialog, int16_t id, int16_t page);
int16_t get_score_graph_page(dialog_record* dialog, int16_t id);

// view: 0 a list page's column headers, 1 the graph page's title.
void set_statistics_header(dialog_record* dialog, int16_t id, int16_t page, int16_t view);

// Copies each colour given (null keeps it); answers the control's data, null
// for a control of another kind.
void* set_report_colors(dialog_record* dialog, int16_t id, const rgb_color* title,
                        const rgb_color* first_row, const rgb_color* other_rows);

// The graph's y value of the team at history sample (the running sum of the
// page's amounts over samples 0..sample); 0 out of range. 64 bits: damage
// summed over a long game passes 2^31.
int64_t score_graph_value(int16_t page, int16_t team, int16_t sample);
