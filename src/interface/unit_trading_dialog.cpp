/*
 * Lets a team's captain spread a fixed number of points over unit types while the game is still
 * planning. Opening builds the entries, hides the status panel, fills the rows and takes the
 * budget from the starting counts; a change in a row then recomputes the points left and the
 * ceilings of the number fields. Accepting sends the fields as one command. Accept and cancel end
 * in the same close, which releases what the static record holds and restores the panel. The
 * entries are recorded before the dialog is made, so a failed opening can use that close too.
 */
#include "interface/unit_trading_dialog.h"

#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "game/game_data.h"
#include "game/players.h"
#include "interface/controls/standard_controls.h"
#include "interface/controls/value_controls.h"
#include "interface/dialogs.h"
#include "interface/game_preferences.h"
#include "interface/status_panel.h"
#include "render/drawing_primitives.h"
#include "render/screen.h"
#include "shapes/collections.h"
#include "tags/string_lists.h"
#include "units/monster_commands.h"
#include "units/monster_definitions.h"
#include "units/monster_initializers.h"
#include "units/unit_definitions.h"

// Dialog and background collection by the interface size class.
static const struct
{
    tag dialog;
    tag collection;
} trading_dialog_tags[] = {{'untr', 'inut'}, {'unt8', 'inuu'}, {'unt1', 'inuv'}};

constexpr tag      trading_strings = 'inut'; // entry 0: the points left, "%d"
constexpr uint16_t trading_dialog_flags = 0x18;

// Ids 12 to 43 are 32 controls, four to a row, which gives room for 8 rows. row_item depends on
// this spacing.
enum : int16_t
{
    accept_button = 1,
    cancel_button = 2,
    reset_button = 3,
    first_caption = 4,
    last_caption = 11,
    first_row_item = 12, // row i: name 12 + 4i, cost, "minimum/maximum", number field
    last_row_item = 43,
    points_left_text = 44
};

// Owns the entries block until closing frees it; shown_count bounds the reads from it. A value of
// -1 marks a collection or string list that is not loaded.
static struct
{
    dialog_record*      dialog = nullptr;
    unit_trading_entry* entries = nullptr;
    int16_t             shown_count = 0;
    int32_t             budget = 0;
    bool                panel_was_shown = false;
    int16_t             collection = -1;
    int16_t             strings = -1;
} trading;

// Row 2, column 3 is 12 + 4 * 2 + 3 = 23, the number field of the third row.
static int16_t row_item(int16_t row, int16_t column)
{
    return static_cast<int16_t>(first_row_item + 4 * row + column);
}

// The count is tested first, because fill_trading_rows also asks about rows beyond it, for which
// there is no entry to read.
static bool row_is_tradeable(int16_t row)
{
    return row < trading.shown_count && (trading.entries[row].flags & unit_trading_tradeable);
}

static int32_t row_value(int16_t row)
{
    return get_number_value(trading.dialog, row_item(row, 3));
}

// Each number field's maximum is what the points left can still buy.
static void refresh_trading_dialog()
{
    // The total has to be complete before a ceiling is set, since each depends on what all the
    // tradeable rows spend. The sum is kept in 64 bits so that the products of count and cost fit.
    int64_t spent = 0;
    for (int16_t row = 0; row < trading.shown_count; ++row)
        if (row_is_tradeable(row))
            spent += int64_t{row_value(row)} * trading.entries[row].cost;
    const int64_t left = trading.budget - spent;
    for (int16_t row = 0; row < trading.shown_count; ++row) {
        if (!row_is_tradeable(row))
            continue;
        const unit_trading_entry& entry = trading.entries[row];
        const int64_t             value = row_value(row);
        // With 40 points left, a cost of 15 and 3 units taken, the ceiling is 3 + 40 / 15 = 5; the
        // remaining 10 points buy nothing. The entry's own maximum still caps the result, and a
        // cost of 0 is kept out of the division.
        int64_t                   maximum = entry.cost == 0 ? value : value + left / entry.cost;
        if (maximum > entry.maximum)
            maximum = entry.maximum;
        // Just the ceiling is given here; -1 stands in the places where reset_trading_dialog
        // passes the minimum and the count.
        set_number_range(trading.dialog, row_item(row, 3), -1, static_cast<int32_t>(maximum), -1);
    }
    // The format comes from data: only the one number goes into it.
    const data_format_argument argument = {'d', nullptr, left};
    char                       text[256];
    format_data_text(text, sizeof text, get_string_list_text(trading.strings, 0), &argument, 1);
    set_static_text(trading.dialog, points_left_text, text);
}

// Restores the full range and the starting count of each shown row, then lets the refresh narrow
// the ceilings. The fields must all be set before that, as it reads them to find the total. Rows
// that are not tradeable are set too, because submitting reads them as well.
static void reset_trading_dialog()
{
    for (int16_t row = 0; row < trading.shown_count; ++row) {
        const unit_trading_entry& entry = trading.entries[row];
        set_number_range(trading.dialog, row_item(row, 3), entry.minimum, entry.maximum,
                         entry.base_count);
    }
    refresh_trading_dialog();
}

// Accept and cancel dispose the dialog inside this call, so nothing may touch it after them. A hit
// in one row refreshes all, since points spent there change what the others can afford.
static void trading_dialog_item_hit(dialog_record*, int16_t id)
{
    if (id == accept_button)
        submit_unit_trading();
    else if (id == cancel_button)
        close_unit_trading_dialog();
    else if (id == reset_button)
        reset_trading_dialog();
    else if (id >= first_row_item && id <= last_row_item)
        refresh_trading_dialog();
}

// The local player's team when he captains it, else -1.
static int16_t get_captained_team()
{
    // No local player, no team and a team captained by another all come out as -1, which keeps the
    // dialog from opening.
    const int16_t      player = get_local_player_index();
    const player_data* data = player == -1 ? nullptr : get_player_data(player);
    if (!data || data->team == -1 || get_team_captain(data->team) != player)
        return -1;
    return data->team;
}

static void fill_trading_rows()
{
    for (int16_t id = first_caption; id <= last_caption; ++id) {
        const bool plain = id == 4 || id == 7 || id == 8 || id == 11;
        set_static_text_style(trading.dialog, id, -1, 0, nullptr, plain ? 0x20 : 0x24);
    }
    trading.budget = 0;
    // Runs over the full number of slots instead of shown_count, so unused rows are hidden along
    // with those that cannot be traded.
    for (int16_t row = 0; row < maximum_shown_unit_trading_entries; ++row) {
        const bool tradeable = row_is_tradeable(row);
        for (int16_t column = 0; column < 4; ++column)
            set_dialog_control_visible(trading.dialog, row_item(row, column), tradeable);
        if (!tradeable)
            continue;
        const unit_trading_entry& entry = trading.entries[row];
        const monster_definition* kind = get_monster_definition(
            get_unit_definition(entry.unit_definition)->monster_definition_index);
        set_static_text(trading.dialog, row_item(row, 0),
                        get_string_list_text(kind->type_name_list, 1));
        char text[256];
        bounded_sprintf(text, "%d", entry.cost);
        set_static_text(trading.dialog, row_item(row, 1), text);
        bounded_sprintf(text, "%d/%d", entry.minimum, entry.maximum);
        set_static_text(trading.dialog, row_item(row, 2), text);
        // The budget is the cost of the starting counts: 4 units at 10 and 2 at 25 make 90, so
        // that choice leaves 0 points. Rows that are not tradeable stay out, as they do in the
        // refresh.
        trading.budget += int32_t{entry.base_count} * entry.cost;
    }
}

void open_unit_trading_dialog()
{
    if (trading.dialog || !(current_game_data->game_flags & game_flag_units_traded) ||
        current_game_data->end_state != end_state_planning)
        return;
    const int16_t team = get_captained_team();
    // The size class indexes the table of three dialogs directly, hence the range test below.
    const int16_t size_class = get_screen_globals()->size_class;
    if (team == -1 || size_class < 0 || size_class > 2)
        return;
    int16_t             shown = 0;
    unit_trading_entry* entries = build_unit_trading_entries(team, &shown);
    // An empty list can still be an allocated block, and it is freed here because the record has
    // not taken it over yet.
    if (!entries || shown == 0) {
        if (entries)
            free_block(entries);
        return;
    }
    // Recorded before the panel is hidden: close_unit_trading_dialog returns early without entries
    // or a dialog, and would then not bring the panel back.
    trading.entries = entries;
    trading.shown_count = shown;
    const game_preferences* preferences = get_game_preferences();
    // Read before the panel is hidden, because hiding it is mirrored in the preferences and the
    // earlier state would be lost.
    trading.panel_was_shown =
        preferences && (preferences->flags & game_preferences_status_panel_shown);
    show_status_panel(false);
    trading.strings = load_string_list(trading_strings);
    trading.collection = load_collection(trading_dialog_tags[size_class].collection);
    trading.dialog = new_dialog(trading_dialog_tags[size_class].dialog, trading_dialog_item_hit,
                                nullptr, period_none, trading_dialog_flags);
    if (!trading.dialog) {
        close_unit_trading_dialog();
        return;
    }
    set_dialog_background(trading.dialog, trading.collection, trading.dialog->background_sequence);
    rectangle2d bounds;
    get_dialog_rect(trading.dialog, &bounds);
    // Moves the rectangle to the origin without resizing it: left 40, top 30, right 680, bottom
    // 130 becomes 0, 0, 640, 100, and the panel height is then set to 100.
    offset_rectangle(&bounds, static_cast<int16_t>(-bounds.left), static_cast<int16_t>(-bounds.top));
    move_dialog(trading.dialog, &bounds);
    set_status_panel_height(static_cast<int16_t>(bounds.bottom - bounds.top));
    // Must come before the reset, whose refresh subtracts from the budget computed here.
    fill_trading_rows();
    reset_trading_dialog();
}

void submit_unit_trading()
{
    if (!trading.dialog)
        return;
    // Position in the array is the row's position in the entries, so rows that are not tradeable
    // keep their place. The values are copied out before closing disposes the fields.
    int16_t values[maximum_shown_unit_trading_entries] = {};
    for (int16_t row = 0; row < trading.shown_count; ++row)
        values[row] = static_cast<int16_t>(row_value(row));
    const unit_trading_command_data data = {0};
    issue_unit_trading_command(&data, trading.shown_count, values);
    close_unit_trading_dialog();
}

void close_unit_trading_dialog()
{
    if (!trading.entries && !trading.dialog)
        return;
    // Gives the panel its usual 64 pixels again, in place of the dialog's height.
    set_status_panel_height(-1);
    if (trading.entries)
        free_block(trading.entries);
    if (trading.dialog)
        dispose_dialog(trading.dialog);
    if (trading.collection != -1)
        unload_collection(trading.collection);
    if (trading.strings != -1)
        unload_string_list(trading.strings);
    // Saved because the next line clears the record. By the time the panel is shown again,
    // get_unit_trading_dialog_rectangle already reports the dialog as closed.
    const bool shown = trading.panel_was_shown;
    trading = {};
    show_status_panel(shown);
}

bool get_unit_trading_dialog_rectangle(rectangle2d* rectangle)
{
    if (!trading.dialog)
        return false;
    if (rectangle)
        get_dialog_rect(trading.dialog, rectangle);
    return true;
}
