/*
 * Shows a game's scores as a table of players and teams, as a line graph over time and as a text
 * report, and runs the dialog that switches between table and graph. A page button leads to
 * show_post_game_page, which checks the page, swaps the two controls and gives the header the same
 * page and view. The table is filled before it is drawn: filling stores the rows and measures the
 * column widths in the shared 'statistics', and both rows and column headers are then drawn from
 * those widths. A change of the evaluation counter makes the next draw refill it.
 */
#include "interface/post_game_dialog.h"

#include <cstdio>
#include <cstring>

#include "base/memory_blocks.h"
#include "base/stand_ins.h"
#include "base/string_functions.h"
#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "game/game_results.h"
#include "game/players.h"
#include "game/tick_loop.h"
#include "interface/controls/control_data.h"
#include "interface/controls/list_control.h"
#include "interface/controls/standard_controls.h"
#include "interface/interface.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "shapes/collections.h"
#include "shapes/shading_tables.h"
#include "tags/string_lists.h"

// Player indexes read from result and ranking rows are checked before use.
static const player_data* checked_player(int16_t index)
{
    return index >= 0 && index < maximum_players_per_game ? get_player_data(index) : nullptr;
}

// ---- Availability ----

bool statistics_page_available(int16_t page)
{
    // Page 0 needs no condition, so there is a page to fall back on in any game mode; the ranking
    // page 1 needs a network game.
    return page == 0 || (page == 1 && current_game_data->game_mode == game_mode_network);
}

// Decides both which graph buttons are active and which pages set_score_graph_page accepts. Page 0
// plots the extra count of the score matrix and is offered in game type 10 alone.
bool score_graph_page_available(int16_t page)
{
    switch (page) {
    case 0:
        return current_game_data->game_type == 10;
    case 1:
    case 2:
    case 4:
        return true;
    default:
        return false;
    }
}

// The kinds here keep a signed record made at creation and only draw.
template <typename data_type>
static intptr_t drawing_kind_handler(int16_t message, dialog_record* dialog, int16_t id,
                                     void* parameter, uint32_t signature,
                                     void (*draw)(const data_type*, bitmap_data*,
                                                  const rectangle2d*))
{
    // Creation answers with the record's address, or 0 when no memory was had; drawing looks the
    // record up again by its signature and does nothing without one. Messages other than these two
    // go to the default handler.
    switch (message) {
    case control_message_create: {
        auto* data = new_kind_data<data_type>();
        if (data) {
            *data = data_type{};
            // Must follow the assignment above, which resets the whole record to its defaults and
            // would wipe the signature. Without the signature, later lookups could not recognise
            // the record.
            data->signature = signature;
        }
        return reinterpret_cast<intptr_t>(data);
    }
    case control_message_draw: {
        const data_type* data = find_kind_data<data_type>(dialog, id, signature);
        if (data) {
            rectangle2d bounds;
            get_dialog_control_rect(dialog, id, &bounds);
            draw(data, static_cast<control_draw_parameters*>(parameter)->bitmap, &bounds);
        }
        return 0;
    }
    default:
        return default_control_handler(message, dialog, id, parameter);
    }
}

// ---- Score graph ----

static constexpr uint32_t score_graph_signature = 'cgrf';
static constexpr int16_t  graph_title_height = 18;
static const rgb_color    black = {0, 0, 0, 0};
// A history sample's columns: damage to each player, then kills of each
// player's units, then the row player's extra count.
static constexpr int16_t score_matrix_kill_column = 16;
// One value per row, after the two blocks of sixteen columns. Kills by player 2 of player 5's
// units are in rows[2][16 + 5], and player 2's extra count is in rows[2][32].
static constexpr int16_t score_matrix_extra_column = 32;

struct score_graph_data
{
    uint32_t signature;
    int16_t  page;
};

// Absent players add nothing, except in game type 13.
static bool player_counts_for_team(int16_t player, int16_t team)
{
    const player_data* data = get_player_data(player);
    if (!data || data->team != team)
        return false;
    return current_game_data->game_type == 13 || !(data->flags & player_flag_watching);
}

// Unlike player_counts_for_team this also accepts watching players. It picks the victims' side of
// the matrix, so losses of a player who now only watches still belong to his team.
static bool player_on_team(int16_t player, int16_t team)
{
    const player_data* data = get_player_data(player);
    return data && team >= 0 && data->team == team;
}

// The page's amount of the team in one history sample.
static int64_t score_graph_amount(const score_matrix* sample, int16_t page, int16_t team)
{
    // Pages 1 and 2 take what the team did to players outside it, so kills and damage within the
    // team are left out. Page 4 turns the view round: it takes what the local team's players did
    // to the units of the given team.
    int64_t amount = 0;
    int16_t local_team = get_local_team_index();
    for (int16_t player = 0; player < maximum_players_per_game; player++) {
        bool ours = player_counts_for_team(player, team);
        for (int16_t other = 0; other < maximum_players_per_game; other++) {
            bool theirs = player_on_team(other, team);
            switch (page) {
            case 1:
                if (ours && !theirs)
                    amount += sample->rows[player][score_matrix_kill_column + other];
                break;
            case 2:
                if (ours && !theirs)
                    amount += sample->rows[player][other];
                break;
            case 4:
                if (player_counts_for_team(player, local_team) && theirs)
                    amount += sample->rows[player][score_matrix_kill_column + other];
                break;
            default:
                break;
            }
        }
        // The extra count belongs to the row player alone, so it is added outside the inner loop;
        // inside, it would be counted once for each possible opponent.
        if (page == 0 && ours)
            amount += sample->rows[player][score_matrix_extra_column];
    }
    // Units lost to anyone, the map included.
    if (page == 3)
        for (int16_t attacker = 0; attacker <= score_matrix_map_row; attacker++)
            for (int16_t other = 0; other < maximum_players_per_game; other++)
                if (player_on_team(other, team))
                    amount -= sample->rows[attacker][score_matrix_kill_column + other];
    return amount;
}

// Returns the running total up to and including the sample, since the history holds the amount of
// each interval: amounts of 3, 0 and 2 give 3, 3 and 5. The sum starts anew on each call. A page,
// team or sample out of range, or a missing history, gives 0.
int64_t score_graph_value(int16_t page, int16_t team, int16_t sample)
{
    int16_t             samples = 0;
    const score_matrix* history = get_score_history(&samples, nullptr, nullptr);
    if (!history || page < 0 || page >= score_graph_pages || team < 0 ||
        team >= maximum_teams_per_game || sample < 0 || sample >= samples ||
        sample >= maximum_history_samples)
        return 0;
    int64_t sum = 0;
    for (int16_t j = 0; j <= sample; j++)
        sum += score_graph_amount(&history[j], page, team);
    return sum;
}

// The scale and the lines both use this test, so a team without players neither stretches the
// graph nor gets a line.
static bool team_is_drawn(int16_t team)
{
    return get_team_data(team) && get_team_player_count(team) > 0;
}

// The team's units still in the game: where page 3 starts.
static int32_t team_unit_total(int16_t team)
{
    const team_result_row* rows = get_team_results();
    if (!rows)
        return 0;
    // The row is found by its team field; its place in the table is not taken for the team's
    // index.
    for (int16_t n = 0; n < maximum_teams_per_game; n++)
        if (rows[n].team == team)
            return rows[n].sums.units_remaining;
    return 0;
}

// Works in two passes over the teams: the first finds the largest and smallest value of the page,
// the second draws the lines in the scale that follows from them. With no history or no team to
// draw, only the shaded background appears.
static void draw_score_graph(const score_graph_data* graph, bitmap_data* bitmap,
                             const rectangle2d* bounds)
{
    fill_rectangle(bitmap, &black, bounds, nullptr, 21845, get_transparency_table(0));
    int16_t page = graph->page;
    if (page < 0 || page >= score_graph_pages)
        return;
    int16_t samples = 0, interval = 0, ticks = 0;
    if (!get_score_history(&samples, &interval, &ticks) || samples <= 0)
        return;
    // score_graph_value answers 0 for samples past this limit, so without the clamp the lines
    // would drop to 0 at their end.
    if (samples > maximum_history_samples)
        samples = maximum_history_samples;
    // The plot's edges are its outermost rows and columns, so that flat
    // lines at the bottom stay inside the control.
    rectangle2d plot = *bounds;
    plot.top = static_cast<int16_t>(plot.top + graph_title_height);
    plot.bottom = static_cast<int16_t>(plot.bottom - 1);
    plot.right = static_cast<int16_t>(plot.right - 1);
    if (plot.bottom <= plot.top || plot.right <= plot.left)
        return;

    // The first value seen sets both limits through 'any'. Starting from the zeros alone would
    // force 0 into the range even when no team has that value.
    bool    any = false;
    int64_t largest = 0, smallest = 0;
    for (int16_t team = 0; team < maximum_teams_per_game; team++) {
        if (!team_is_drawn(team))
            continue;
        for (int16_t j = 0; j < samples; j++) {
            int64_t value = score_graph_value(page, team, j);
            if (!any || value > largest)
                largest = value;
            if (!any || value < smallest)
                smallest = value;
            any = true;
        }
    }
    if (!any)
        return;
    // One above the largest value keeps the top line off the edge and the range from being empty:
    // when each value is 0, the range is 0 to 1. With a largest value of 9 and a minimum of 0 the
    // range is 10, so a plot 200 pixels high gives 20 pixels a unit and puts 9 at 180 above the
    // bottom.
    int64_t maximum = largest + 1;
    int64_t minimum = (page == 0 || page == 3) ? smallest - 1 : 0;
    // The width stands for the full intervals plus 'ticks'. With 10 samples, an interval of 30 and
    // 15 ticks it spans 315, and the last sample, number 9, lies at 270 of 315, short of the right
    // edge.
    int64_t span_ticks = int64_t{samples} * interval + ticks;
    double  x_scale = span_ticks > 0 ? double(plot.right - plot.left) / double(span_ticks) : 0.0;
    double  y_scale =
        maximum != minimum ? double(plot.bottom - plot.top) / double(maximum - minimum) : 0.0;
    // Rows count downwards, so the value is taken off the bottom edge: the minimum lands on
    // plot.bottom and the maximum on plot.top.
    auto y_of = [&](int64_t value) {
        return static_cast<int16_t>(plot.bottom - y_scale * double(value - minimum));
    };
    // The zero line is drawn only when the range reaches below 0; otherwise the bottom edge is
    // already the zero level.
    if (minimum < 0) {
        int16_t zero = y_of(0);
        draw_line(bitmap, &black, 0, nullptr, bounds, {plot.left, zero}, {plot.right, zero});
    }
    for (int16_t team = 0; team < maximum_teams_per_game; team++) {
        if (!team_is_drawn(team))
            continue;
        // The captain lends the line its colour. A team without a valid captain gets no line,
        // though its values have already counted towards the scale.
        const player_data* captain = checked_player(get_team_captain(team));
        if (!captain)
            continue;
        // Sample 0 also lies on the left edge, so the first stroke is vertical: it rises from the
        // zero level to the value of the first interval.
        point2d from = {plot.left, minimum < 0 ? y_of(0) : plot.bottom};
        if (page == 3)
            from.y = y_of(team_unit_total(team));
        for (int16_t j = 0; j < samples; j++) {
            point2d to = {static_cast<int16_t>(plot.left + x_scale * double(j) * interval),
                          y_of(score_graph_value(page, team, j))};
            draw_line(bitmap, &captain->appearance.primary_color, 0, nullptr, bounds, from, to);
            from = to;
        }
    }
}

static score_graph_data* find_score_graph(dialog_record* dialog, int16_t id)
{
    return find_kind_data<score_graph_data>(dialog, id, score_graph_signature);
}

intptr_t score_graph_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                     void* parameter)
{
    return drawing_kind_handler<score_graph_data>(message, dialog, id, parameter,
                                                  score_graph_signature, draw_score_graph);
}

// A page that is not available leaves the present one in place and causes no redraw. The control
// redraws from the stored page, so storing it and invalidating the control is enough.
void set_score_graph_page(dialog_record* dialog, int16_t id, int16_t page)
{
    score_graph_data* graph = find_score_graph(dialog, id);
    if (!graph || !score_graph_page_available(page))
        return;
    graph->page = page;
    invalidate_dialog_control(dialog, id);
}

// Also 0 when the control is no score graph, which the caller cannot tell from page 0.
int16_t get_score_graph_page(dialog_record* dialog, int16_t id)
{
    const score_graph_data* graph = find_score_graph(dialog, id);
    return graph ? graph->page : 0;
}

// ---- Header ----

static constexpr uint32_t statistics_header_signature = 'ched';
static const rgb_color    white = {0xffff, 0xffff, 0xffff, 0};

// Declared ahead because the column headers need the list's widths and cell helpers, which are
// defined further down.
static void draw_statistics_headers(bitmap_data* bitmap, const rectangle2d* bounds, int16_t page);

struct statistics_header_data
{
    uint32_t signature;
    int16_t  page;
    int32_t  view; // 0 list, 1 graph
};

// In the list view the titles come from the widths of the list's last fill, so they stand over its
// columns. In the graph view the page number itself picks the string from 'ingn'.
static void draw_statistics_header(const statistics_header_data* header, bitmap_data* bitmap,
                                   const rectangle2d* bounds)
{
    fill_rectangle(bitmap, &black, bounds, nullptr, 10922, get_transparency_table(0));
    if (header->view == 0)
        draw_statistics_headers(bitmap, bounds, header->page);
    else {
        int16_t titles = load_optional_string_list('ingn');
        draw_text(bitmap, nullptr, bounds, nullptr, get_interface_font(interface_font_dialog), -1,
                  &white, get_string_list_text(titles, header->page),
                  text_horizontally_centred | text_vertically_centred | text_shadowed, 0);
    }
}

intptr_t statistics_header_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                           void* parameter)
{
    return drawing_kind_handler<statistics_header_data>(
        message, dialog, id, parameter, statistics_header_signature, draw_statistics_header);
}

// Page and view are stored together because the same page number means different titles in the two
// views. The page is not checked here; show_post_game_page does that before it calls.
void set_statistics_header(dialog_record* dialog, int16_t id, int16_t page, int16_t view)
{
    auto* header = find_kind_data<statistics_header_data>(dialog, id, statistics_header_signature);
    if (!header)
        return;
    header->page = page;
    header->view = view;
    invalidate_dialog_control(dialog, id);
}

// ---- Level report ----

static constexpr uint32_t report_signature = 'repo';
static constexpr int16_t  report_block_width = 330;
static constexpr int16_t  report_line_height = 14;
static constexpr int16_t  report_title_height = 25;
static constexpr int16_t  report_block_gap = 10;

// The colours start white through the member defaults, which the creation step applies with
// data_type{}; set_report_colors replaces them one by one.
struct report_data
{
    uint32_t  signature;
    rgb_color title = white;
    rgb_color first_row = white;
    rgb_color other_rows = white;
};
static_assert(sizeof(report_data) == 28);

// The strings form one sequence read through a single offset: for each listed section its title,
// then its cells line by line. Reading must keep exactly this order, since a string skipped or
// read twice would shift the ones after it. Drawing stops at the first string that is missing.
static void draw_report(const report_data* report, bitmap_data* bitmap, const rectangle2d* bounds)
{
    const post_game_text* text = get_post_game_text();
    if (!text)
        return;
    int32_t offset = 0;
    int16_t top = bounds->top;
    for (int16_t section = 0; section < post_game_text_sections; section++) {
        // A section outside the mask takes no space and consumes no string, so the following one
        // moves up into its place.
        if (!(text->section_mask & (1u << section)))
            continue;
        int16_t     lines = text->line_counts[section] > 0 ? text->line_counts[section] : 0;
        const char* title = next_post_game_text_string(text, &offset);
        if (!title)
            return;
        rectangle2d block = {top, bounds->left, static_cast<int16_t>(top + report_title_height),
                             static_cast<int16_t>(bounds->left + report_block_width)};
        draw_text(bitmap, nullptr, &block, bounds, get_interface_font(interface_font_entry_line),
                  -1, &report->title, title, text_shadowed, 0);
        const post_game_text_columns& layout = post_game_text_layout[section];
        for (int16_t line = 0; line < lines && layout.count > 0; line++) {
            int16_t row_top =
                static_cast<int16_t>(top + report_title_height + line * report_line_height);
            // The column ends count from the left edge of the control, and each cell starts where
            // the last one ended. Ends of 150 and 200 give cells from 0 to 150 and from 150 to
            // 200, the first left-aligned and the second right-aligned.
            int16_t left = bounds->left;
            for (int16_t cell = 0; cell < layout.count && cell < 4; cell++) {
                const char* string = next_post_game_text_string(text, &offset);
                if (!string)
                    return;
                int16_t     right = static_cast<int16_t>(bounds->left + layout.ends[cell]);
                rectangle2d box = {row_top, left,
                                   static_cast<int16_t>(row_top + report_line_height), right};
                draw_text(bitmap, nullptr, &box, bounds, get_interface_font(interface_font_dialog),
                          -1, line == 0 ? &report->first_row : &report->other_rows, string,
                          cell == 0 ? text_shadowed : text_shadowed | text_right_aligned, 0);
                left = right;
            }
        }
        // The next block starts below this one's title, lines and gap: a section of 3 lines takes
        // 25 + 42 + 10 = 77 pixels. The lines count even when the layout has no columns.
        top = static_cast<int16_t>(top + lines * report_line_height + report_title_height +
                                   report_block_gap);
    }
}

intptr_t report_control_handler(int16_t message, dialog_record* dialog, int16_t id, void* parameter)
{
    return drawing_kind_handler<report_data>(message, dialog, id, parameter, report_signature,
                                             draw_report);
}

// A null colour keeps the present one. Returns the control's own record, still owned by the
// control, or null when it is no report. It does not invalidate the control, so the colours show
// at the next draw.
void* set_report_colors(dialog_record* dialog, int16_t id, const rgb_color* title,
                        const rgb_color* first_row, const rgb_color* other_rows)
{
    auto* report = find_kind_data<report_data>(dialog, id, report_signature);
    if (!report)
        return nullptr;
    if (title)
        report->title = *title;
    if (first_row)
        report->first_row = *first_row;
    if (other_rows)
        report->other_rows = *other_rows;
    return report;
}

// ---- Statistics list ----

static constexpr int16_t statistics_columns = 8;
static constexpr int16_t statistics_cell_size = 64;
static constexpr int16_t statistics_row_height = 21;
static constexpr int16_t name_column = 1;
static constexpr int16_t minimum_name_width = 38;

// A row of page 0; page 1 rows are copies of the ranking rows.
struct statistics_row
{
    // An index into the player result rows, not a player index; the player is named by the
    // 'player' field of that result row.
    int16_t player_row; // -1: a team row
    int16_t team;
    int32_t grouped; // the row belongs to a team of two or more players
};
static_assert(sizeof(statistics_row) == 8);

// Shared by filling, drawing and the header control. A fill writes the widths of its page, and the
// drawing code only reads them, so a page must have been filled before its widths mean anything.
// The counter holds the evaluation the rows were last built from.
static struct
{
    int16_t  widths[2][statistics_columns];
    uint16_t evaluation_counter;
} statistics;

typedef char statistics_cells[statistics_columns][statistics_cell_size];

// Bit n stands for column n, and a clear bit hides the column and frees its space. 247 is binary
// 11110111 and hides only column 3, while 115 is 1110011 and hides columns 2, 3 and 7. The name
// column is in each of these masks, as the width sum in fill_page_0 expects.
static uint16_t page_0_column_mask()
{
    int16_t type = current_game_data->game_type;
    if (type == 1 || type == 2)
        return 127;
    if (type == 3 || type == 4 || type == 7 || type == 8)
        return 247;
    if (type == 10 || type > 13)
        return 115;
    return 243;
}

// These widths replace the measured one, as the content depends on the game type: types 3 and 4
// show a row of nine digit places and get the widest column.
static int16_t page_0_first_column_width()
{
    switch (current_game_data->game_type) {
    case 0:
    case 9:
        return 50;
    case 3:
    case 4:
        return 90;
    case 7:
    case 8:
    case 10:
    case 12:
        return 25;
    default:
        return 13;
    }
}

// The 'in02' or 'in01' string over each column, -1 none.
static int16_t statistics_header_string(int16_t page, int16_t column)
{
    // Page 1 maps its columns through this table: column 2 takes string 5. On page 0 a column
    // after the first takes the string one below its number, so column 4 takes string 3, and the
    // first column's title depends on the game type.
    static const int16_t page_1_headers[statistics_columns] = {1, 0, 5, 6, 7, 2, 3, 4};
    if (page == 1)
        return page_1_headers[column];
    if (column > 0)
        return static_cast<int16_t>(column - 1);
    switch (current_game_data->game_type) {
    case 0:
        return 5;
    case 3:
        return 10;
    case 4:
        return 9;
    case 9:
        return 8;
    default:
        return -1;
    }
}

static const char* statistics_header_text(int16_t page, int16_t column)
{
    int16_t string = statistics_header_string(page, column);
    if (string < 0)
        return "";
    return get_string_list_text(load_optional_string_list(page == 1 ? 'in01' : 'in02'), string);
}

// A 32-bit field of a 32-byte result row by its byte offset.
static int32_t result_field(const void* row, int32_t offset)
{
    // Player rows and team rows are read through the same offsets, so the fields used here must
    // lie alike in both types. Copying the bytes avoids reading the row through a pointer of
    // another type.
    int32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(row) + offset, sizeof value);
    return value;
}

static void format_number(char* cell, int64_t number)
{
    std::snprintf(cell, statistics_cell_size, "%lld", static_cast<long long>(number));
}

// Minutes and seconds through the format of 'in02' string 7.
static void format_ticks(char* cell, int32_t minutes, int32_t seconds)
{
    const data_format_argument arguments[2] = {{'d', nullptr, minutes}, {'d', nullptr, seconds}};
    format_data_text(cell, statistics_cell_size,
                     get_string_list_text(load_optional_string_list('in02'), 7), arguments, 2);
}

static const player_result_row* find_player_result(int16_t row)
{
    const player_result_row* rows = get_player_results();
    return rows && row >= 0 && row < maximum_players_per_game ? &rows[row] : nullptr;
}

static const team_result_row* find_team_result(int16_t team)
{
    const team_result_row* rows = get_team_results();
    if (!rows)
        return nullptr;
    for (int16_t n = 0; n < maximum_teams_per_game; n++)
        if (rows[n].team == team)
            return &rows[n];
    return nullptr;
}

static const player_data* result_player(const player_result_row* row)
{
    return row ? checked_player(row->player) : nullptr;
}

// Whether field 24 adds up above 0 over the team rows and the player rows.
static bool damage_scores_shown()
{
    const team_result_row*   teams = get_team_results();
    const player_result_row* players = get_player_results();
    if (!teams || !players)
        return false;
    int64_t team_sum = 0, player_sum = 0;
    for (int16_t n = 0; n < maximum_players_per_game; n++) {
        team_sum += teams[n].sums.damage_score;
        player_sum += players[n].sums.damage_score;
    }
    return team_sum > 0 && player_sum > 0;
}

// Builds the texts of one row from the current results. The fill uses them to measure the columns
// and the drawing code builds them again, so the stored row needs no text of its own. Cells that
// do not apply stay empty.
static void fill_page_0_cells(const statistics_row* row, statistics_cells cells)
{
    std::memset(cells, 0, sizeof(statistics_cells));
    const player_result_row* player_row = find_player_result(row->player_row);
    const player_data*       player = result_player(player_row);
    const team_data*         team =
        row->team >= 0 && row->team < maximum_teams_per_game ? get_team_data(row->team) : nullptr;
    // A team row takes its numbers from the team's results and a player row from the player's.
    // When neither is found, the cells stay blank.
    const void* values = row->player_row == -1
                             ? static_cast<const void*>(find_team_result(row->team))
                             : static_cast<const void*>(player_row);
    if (!values)
        return;
    // Score and times belong to the team as a whole, so they stand on the team row, or on the
    // player's row when he is alone. The members under a team row leave these cells empty.
    bool    whole_team = !row->grouped || row->player_row == -1;
    int16_t type = current_game_data->game_type;
    // Its meaning follows the game type: types 1, 2, 5 and 6 only ask whether it is 0, type 9
    // reads it as ticks and others print it as a number. At 30 ticks a second, 2745 ticks give
    // 2745 / 1800 = 1 minute and 2745 / 30 % 60 = 31 seconds.
    int32_t extra = result_field(values, 28);
    if (whole_team) {
        char* cell = cells[0];
        if (type == 0)
            format_number(cell, result_field(values, 24) / 100);
        else if ((type == 1 || type == 2 || type == 5 || type == 6) && extra != 0)
            std::snprintf(cell, statistics_cell_size, "%s",
                          get_string_list_text(load_optional_string_list('in02'), 11));
        else if ((type == 3 || type == 4) && team) {
            // Each of the nine places stands for one flag, and a clear flag leaves a space so that
            // the digits keep their places. Flags of binary 101 give a 1, a space and a 3, then
            // six spaces.
            for (int16_t digit = 0; digit < 9; digit++)
                cell[digit] = (team->goal_flags & (1u << digit)) ? char('1' + digit) : ' ';
            cell[9] = '\0';
        } else if (type == 9)
            format_ticks(cell, extra / 1800, extra / 30 % 60);
        else if ((type == 7 || type == 8 || type == 10 || type == 11 || type == 12) && extra != 0)
            format_number(cell, extra);
        // A negative time means none and leaves the cell blank. A time of 5430 ticks gives 3
        // minutes, and the remaining 30 ticks make 1 second.
        for (int16_t n = 0; n < 2 && team; n++)
            if (team->reserved[n] >= 0)
                format_ticks(cells[2 + n], team->reserved[n] / 1800, team->reserved[n] % 1800 / 30);
    }
    // A team goes by the team name its captain carries. Names are cut at 31 characters, which fits
    // the cell with its final zero.
    if (row->player_row == -1) {
        const player_data* captain = team ? checked_player(team->captain) : nullptr;
        if (captain)
            std::snprintf(cells[name_column], statistics_cell_size, "%.31s",
                          captain->appearance.team_name);
    } else if (player)
        std::snprintf(cells[name_column], statistics_cell_size, "%.31s", player->appearance.name);
    format_number(cells[4], result_field(values, 12));
    format_number(cells[5], result_field(values, 20));
    // Field 24 is kept in hundredths and loses its fraction here: 1250 shows as 12. When the
    // scores do not add up above 0 the cell stays empty, though the column keeps its place.
    if (damage_scores_shown())
        format_number(cells[6], result_field(values, 24) / 100);
    format_number(cells[7], result_field(values, 4));
}

// The numbers come from the stored copy of the ranking row; only the name is looked up anew. The
// points are fixed-point with 16 fraction bits, so 98304 / 65536 shows as 1.50.
static void fill_page_1_cells(const player_ranking_row* row, statistics_cells cells)
{
    std::memset(cells, 0, sizeof(statistics_cells));
    std::snprintf(cells[0], statistics_cell_size, "%2.2f", row->points / 65536.0);
    const player_data* player = checked_player(row->player_index);
    if (player)
        std::snprintf(cells[name_column], statistics_cell_size, "%.31s", player->appearance.name);
    format_number(cells[2], row->first_places);
    format_number(cells[3], row->second_places);
    format_number(cells[4], row->third_places);
    format_number(cells[5], row->units_lost);
    format_number(cells[6], row->cost_lost / 100);
    format_number(cells[7], row->kills);
}

static int16_t list_font()
{
    return get_interface_font(interface_font_dialog);
}

// Widths only grow here, so measure_headers has to set the starting values first.
static void widen_columns(int16_t page, const statistics_cells cells, uint16_t columns)
{
    for (int16_t column = 0; column < statistics_columns; column++)
        if (columns & (1u << column)) {
            int16_t width = get_text_width(list_font(), -1, cells[column]);
            if (width > statistics.widths[page][column])
                statistics.widths[page][column] = width;
        }
}

// Overwrites the page's widths with those of its titles, so a refill does not keep widths from
// longer texts of an earlier one. A column without a title starts at 0.
static void measure_headers(int16_t page)
{
    for (int16_t column = 0; column < statistics_columns; column++)
        statistics.widths[page][column] =
            get_text_width(list_font(), -1, statistics_header_text(page, column));
}

// Lists the players team by team, with a team row ahead of teams of two or more, and then settles
// the widths. Without results the list stays empty, but the widths are still set, so the headers
// can be drawn.
static void fill_page_0(dialog_record* dialog, int16_t id)
{
    measure_headers(0);
    clear_list(dialog, id);
    const player_result_row* results = get_player_results();
    // Columns of values that grow with the rows: times, damage and losses.
    const uint16_t widened = 1u << 2 | 1u << 3 | 1u << 6 | 1u << 7;
    for (int16_t team = 0; team < maximum_teams_per_game && results; team++) {
        if (!get_team_data(team))
            continue;
        // The members are counted before a row is added, because each row must already say whether
        // it belongs to a group, and the team row comes first.
        int16_t members = 0;
        for (int16_t n = 0; n < maximum_players_per_game; n++) {
            const player_data* player = result_player(&results[n]);
            if (player && player->team == team)
                members++;
        }
        if (members == 0)
            continue;
        statistics_cells cells;
        auto             add = [&](int16_t player_row) {
            statistics_row row = {player_row, team, members > 1 ? 1 : 0};
            add_list_item(dialog, id, &row, sizeof row, 0, false);
            fill_page_0_cells(&row, cells);
            widen_columns(0, cells, widened);
        };
        if (members > 1)
            add(-1);
        for (int16_t n = 0; n < maximum_players_per_game; n++) {
            const player_data* player = result_player(&results[n]);
            if (player && player->team == team)
                add(n);
        }
    }
    for (int16_t& width : statistics.widths[0])
        width = static_cast<int16_t>(width + 5);
    // Set after the padding above, so the fixed width stays as given.
    statistics.widths[0][0] = page_0_first_column_width();
    rectangle2d bounds;
    get_dialog_control_rect(dialog, id, &bounds);
    // The name column gets what the other visible columns leave, each counted with the 5 pixels
    // added in drawing. A control 500 wide starts from 485; visible columns of 50, 45, 45, 45 and
    // 45 take 55 + 4 * 50 = 255 and leave 230. Too little or a negative rest becomes the minimum
    // name width.
    int32_t  name_width = bounds.right - bounds.left - 15;
    uint16_t mask = page_0_column_mask();
    for (int16_t column = 0; column < statistics_columns; column++)
        if (column != name_column && (mask & (1u << column)))
            name_width -= statistics.widths[0][column] + 5;
    statistics.widths[0][name_column] =
        static_cast<int16_t>(name_width < minimum_name_width ? minimum_name_width : name_width);
}

// Keeps the order of the rankings and skips players who watch or have no team. The whole ranking
// row is stored in the list, so drawing needs no lookup in the table.
static void fill_page_1(dialog_record* dialog, int16_t id)
{
    measure_headers(1);
    clear_list(dialog, id);
    int16_t                   count = 0;
    const player_ranking_row* rankings = get_player_rankings(&count);
    for (int16_t n = 0; rankings && n < count && n < maximum_players_per_game; n++) {
        const player_ranking_row& ranking = rankings[n];
        const player_data*        player = checked_player(ranking.player_index);
        if (!player || (player->flags & player_flag_watching) || player->team == -1)
            continue;
        add_list_item(dialog, id, &ranking, sizeof ranking, 0, false);
        statistics_cells cells;
        fill_page_1_cells(&ranking, cells);
        widen_columns(1, cells, 0xff);
    }
    for (int16_t& width : statistics.widths[1])
        width = static_cast<int16_t>(width + 5);
    // The points and name columns get fixed widths, overriding what was measured for them in the
    // loop.
    statistics.widths[1][0] = 40;
    statistics.widths[1][name_column] = 90;
}

// Rows and column headers both come through here, which keeps the titles over their columns. A
// hidden column does not move the left edge. The name is left-aligned behind its indent and the
// other cells are centred.
static void draw_statistics_cells(bitmap_data* bitmap, const rectangle2d* row,
                                  const rectangle2d* clip, int16_t page, uint16_t mask,
                                  const statistics_cells cells, int16_t name_indent)
{
    int16_t left = row->left;
    for (int16_t column = 0; column < statistics_columns; column++) {
        if (!(mask & (1u << column)))
            continue;
        // These 5 pixels are also counted in fill_page_0; a change here must be made there too, or
        // the columns no longer fit the control.
        int16_t     width = static_cast<int16_t>(statistics.widths[page][column] + 5);
        rectangle2d cell = {row->top, left, row->bottom, static_cast<int16_t>(left + width)};
        uint16_t    flags = text_shadowed | text_vertically_centred;
        if (column == name_column)
            cell.left = static_cast<int16_t>(cell.left + name_indent);
        else
            flags |= text_horizontally_centred;
        draw_text(bitmap, nullptr, &cell, clip, list_font(), -1, &white, cells[column], flags, 0);
        left = static_cast<int16_t>(left + width);
    }
}

static void fill_statistics_row(bitmap_data* bitmap, const rectangle2d* row,
                                const rectangle2d* clip, const rgb_color* color)
{
    rectangle2d inset = *row;
    // Two pixels off the top and bottom leave a gap between the bars of neighbouring rows: a row
    // of 21 gets a bar of 17.
    inset.top = static_cast<int16_t>(inset.top + 2);
    inset.bottom = static_cast<int16_t>(inset.bottom - 2);
    fill_rectangle(bitmap, color, &inset, clip, 0x8000, get_transparency_table(0));
}

static void draw_page_0_row(bitmap_data* bitmap, const rectangle2d* row, const rectangle2d* clip,
                            const void* record, int16_t record_size, int32_t, int16_t)
{
    // The size tells the row types apart: a row stored for the other page is not drawn.
    if (record_size != static_cast<int16_t>(sizeof(statistics_row)))
        return;
    statistics_row statistics_record;
    std::memcpy(&statistics_record, record, sizeof statistics_record);
    const player_data* player = result_player(find_player_result(statistics_record.player_row));
    // A team row takes the captain's primary colour, its members their own secondary colour, and a
    // player alone his primary colour. If no player is found there is no bar, but the cells are
    // still drawn.
    const rgb_color*   color = nullptr;
    if (statistics_record.player_row == -1) {
        const player_data* captain =
            statistics_record.team >= 0 && statistics_record.team < maximum_teams_per_game
                ? checked_player(get_team_captain(statistics_record.team))
                : nullptr;
        color = captain ? &captain->appearance.primary_color : nullptr;
    } else if (player)
        color = statistics_record.grouped ? &player->appearance.secondary_color
                                          : &player->appearance.primary_color;
    if (color)
        fill_statistics_row(bitmap, row, clip, color);
    statistics_cells cells;
    fill_page_0_cells(&statistics_record, cells);
    bool indented = statistics_record.grouped && statistics_record.player_row != -1;
    draw_statistics_cells(bitmap, row, clip, 0, page_0_column_mask(), cells, indented ? 10 : 0);
}

static void draw_page_1_row(bitmap_data* bitmap, const rectangle2d* row, const rectangle2d* clip,
                            const void* record, int16_t record_size, int32_t, int16_t)
{
    if (record_size != static_cast<int16_t>(sizeof(player_ranking_row)))
        return;
    player_ranking_row ranking;
    std::memcpy(&ranking, record, sizeof ranking);
    const player_data* player = checked_player(ranking.player_index);
    if (player)
        fill_statistics_row(bitmap, row, clip, &player->appearance.primary_color);
    statistics_cells cells;
    fill_page_1_cells(&ranking, cells);
    draw_statistics_cells(bitmap, row, clip, 1, 0xff, cells, 0);
}

// The handler is compared first because the user data of another list would not be a page number.
// Null also covers a list whose page block could not be allocated.
static int16_t* find_statistics_page(dialog_record* dialog, int16_t id)
{
    dialog_control* node = find_dialog_control(dialog, id);
    if (!node || node->handler != statistics_list_control_handler)
        return nullptr;
    return static_cast<int16_t*>(get_list_user_data(dialog, id));
}

// Rows and draw procedure change together, since each page stores its own row type and each
// procedure accepts only its own.
static void fill_statistics_list(dialog_record* dialog, int16_t id, int16_t page)
{
    if (page == 1)
        fill_page_1(dialog, id);
    else
        fill_page_0(dialog, id);
    set_list_draw_proc(dialog, id, page == 1 ? draw_page_1_row : draw_page_0_row);
}

intptr_t statistics_list_control_handler(int16_t message, dialog_record* dialog, int16_t id,
                                         void* parameter)
{
    if (message == control_message_initialize && get_list_data(dialog, id)) {
        // The plain list handler goes first, and its answer is returned after this kind has added
        // its page number, rows and look.
        intptr_t answer = list_control_handler(message, dialog, id, parameter);
        auto*    page = static_cast<int16_t*>(allocate_block(sizeof(int16_t)));
        if (page)
            *page = 0;
        set_list_user_data(dialog, id, page);
        fill_statistics_list(dialog, id, 0);
        set_list_row_height(dialog, id, statistics_row_height);
        set_list_flag(dialog, id, list_takes_focus | list_draws_frame, false);
        set_list_flag(dialog, id, list_draws_bar_background, true);
        set_list_margins(dialog, id, 2, 2);
        // Notes which evaluation the rows just filled belong to, so that the first draw does not
        // fill them again without need.
        statistics.evaluation_counter = get_evaluation_counter();
        return answer;
    }
    if (message == control_message_dispose) {
        // The list's pointer is cleared before the block is freed, so that nothing finds the freed
        // page number. The message then goes on to the list handler for its own cleanup.
        if (int16_t* page = find_statistics_page(dialog, id)) {
            set_list_user_data(dialog, id, nullptr);
            free_block(page);
        }
    }
    if (message == control_message_draw) {
        const int16_t* page = find_statistics_page(dialog, id);
        if (!page)
            return 0;
        // New results can change the teams, rows and widths, so the list is filled again, on the
        // page it shows, before the list handler draws it.
        if (get_evaluation_counter() != statistics.evaluation_counter) {
            statistics.evaluation_counter = get_evaluation_counter();
            fill_statistics_list(dialog, id, *page);
        }
        set_list_draw_proc(dialog, id, *page == 1 ? draw_page_1_row : draw_page_0_row);
    }
    return list_control_handler(message, dialog, id, parameter);
}

void set_statistics_list_page(dialog_record* dialog, int16_t id, int16_t page)
{
    int16_t* stored = find_statistics_page(dialog, id);
    if (!stored || !statistics_page_available(page))
        return;
    *stored = page;
    invalidate_dialog_control(dialog, id);
    fill_statistics_list(dialog, id, page);
}

int16_t get_statistics_list_page(dialog_record* dialog, int16_t id)
{
    const int16_t* page = find_statistics_page(dialog, id);
    return page ? *page : 0;
}

// The width without the 5 pixels that drawing adds to each column. It belongs to the last fill of
// that page and is 0 before the first one or when an index is out of range.
int16_t get_statistics_column_width(int16_t page, int16_t column)
{
    return (page == 0 || page == 1) && column >= 0 && column < statistics_columns
               ? statistics.widths[page][column]
               : 0;
}

// Gives the text as it would be drawn, built from the stored row. With room for at least one
// character the text starts out empty and stays so for a missing row, a column out of range or
// another kind of control; a size of 0 or less leaves it untouched.
void get_statistics_cell_text(dialog_record* dialog, int16_t id, int16_t row, int16_t column,
                              char* text, int32_t size)
{
    if (size <= 0)
        return;
    text[0] = '\0';
    const int16_t* page = find_statistics_page(dialog, id);
    if (!page || column < 0 || column >= statistics_columns)
        return;
    statistics_cells cells;
    // The page decides which record type the row holds, and the size returned must match it before
    // the record is used.
    if (*page == 1) {
        player_ranking_row ranking;
        if (get_list_item(dialog, id, row, &ranking, sizeof ranking) != int16_t(sizeof ranking))
            return;
        fill_page_1_cells(&ranking, cells);
    } else {
        statistics_row record;
        if (get_list_item(dialog, id, row, &record, sizeof record) != int16_t(sizeof record))
            return;
        fill_page_0_cells(&record, cells);
    }
    copy_string(text, cells[column], size);
}

// The column headers over the list, in the widths of its last fill.
static void draw_statistics_headers(bitmap_data* bitmap, const rectangle2d* bounds, int16_t page)
{
    if (page != 0 && page != 1)
        return;
    statistics_cells cells;
    for (int16_t column = 0; column < statistics_columns; column++)
        std::snprintf(cells[column], statistics_cell_size, "%s",
                      statistics_header_text(page, column));
    draw_statistics_cells(bitmap, bounds, bounds, page, page == 1 ? 0xff : page_0_column_mask(),
                          cells, 0);
}

// ---- The post-game dialog ----

static constexpr tag     post_game_dialog_tag = 'pocr';
static constexpr tag     post_game_background = 'infs';
static constexpr int16_t page_button_sequence = 10;

// The control ids of the dialog. The two ranges of page buttons are consecutive, so a page is the
// id less the first of its range: id 9 is graph page 9 - 7 = 2.
enum : int16_t
{
    post_game_close = 1,
    post_game_list = 2,
    post_game_graph = 3,
    post_game_header = 4,
    post_game_first_list_button = 5,  // 5-6: list pages 0-1
    post_game_first_graph_button = 7, // 7-11: graph pages 0-4
    post_game_last_page_button = 11,
    post_game_last_button = 15
};

static dialog_record* post_game_dialog = nullptr;

// Changes the page in one step for the list or graph, the header and the buttons, so they cannot
// disagree. Ids outside the page buttons and pages not available return before anything has
// changed.
static void show_post_game_page(dialog_record* dialog, int16_t hit)
{
    if (hit < post_game_first_list_button || hit > post_game_last_page_button)
        return;
    bool    list = hit < post_game_first_graph_button;
    int16_t page = static_cast<int16_t>(
        hit - (list ? post_game_first_list_button : post_game_first_graph_button));
    if (list ? !statistics_page_available(page) : !score_graph_page_available(page))
        return;
    set_dialog_control_visible(dialog, post_game_list, list);
    set_dialog_control_visible(dialog, post_game_graph, !list);
    if (list)
        set_statistics_list_page(dialog, post_game_list, page);
    else
        set_score_graph_page(dialog, post_game_graph, page);
    set_statistics_header(dialog, post_game_header, page, list ? 0 : 1);
    // The buttons hold their state, so the others have to be released by hand for just one to look
    // pressed.
    for (int16_t button = post_game_first_list_button; button <= post_game_last_page_button;
         button++)
        set_button_state(dialog, button, button == hit ? 1 : 0);
}

static void post_game_item_hit(dialog_record* dialog, int16_t id)
{
    // Other ids are passed on unchecked, as show_post_game_page ignores those that are no page
    // buttons.
    if (id == post_game_close)
        close_post_game_dialog();
    else
        show_post_game_page(dialog, id);
}

// Does nothing while the dialog is already open or in a campaign level. The game is paused only
// once the dialog exists, so a failed creation leaves it running.
void open_post_game_dialog()
{
    if (post_game_dialog || (current_game_data->game_flags & game_flag_campaign_level))
        return;
    dialog_record* dialog = new_dialog(post_game_dialog_tag, post_game_item_hit, nullptr, -1,
                                       dialog_modal_kind | dialog_centred);
    if (!dialog)
        return;
    post_game_dialog = dialog;
    set_dialog_default_control(dialog, post_game_close);
    set_list_flag(dialog, post_game_list, list_draws_frame, true);
    set_dialog_background(dialog, load_collection(post_game_background),
                          dialog->background_sequence);
    int16_t art = load_collection(dialog_art_collection);
    for (int16_t button = post_game_first_list_button; button <= post_game_last_button; button++) {
        set_button_style(dialog, button, button_state_stays);
        set_button_picture(dialog, button, art, page_button_sequence);
    }
    // Buttons of pages this game does not offer are made inactive, by the same tests that
    // show_post_game_page applies to a hit.
    for (int16_t page = 0; page < 2; page++)
        set_dialog_control_active(dialog, static_cast<int16_t>(post_game_first_list_button + page),
                                  statistics_page_available(page));
    for (int16_t page = 0; page < score_graph_pages; page++)
        set_dialog_control_active(dialog, static_cast<int16_t>(post_game_first_graph_button + page),
                                  score_graph_page_available(page));
    // List page 0 is available in each game, so this first call is not refused and sets the
    // visible control, the header and the pressed button.
    show_post_game_page(dialog, post_game_first_list_button);
    set_game_paused(true);
}

// The pause is lifted only when a dialog was open, so a call without one does not resume a game
// paused for another reason. Clearing the pointer lets the dialog be opened again.
void close_post_game_dialog()
{
    if (!post_game_dialog)
        return;
    dispose_dialog(post_game_dialog);
    post_game_dialog = nullptr;
    set_game_paused(false);
}

// Null while the dialog is closed. The dialog stays owned here, and the pointer is of no use after
// close_post_game_dialog.
dialog_record* get_post_game_dialog()
{
    return post_game_dialog;
}
