/*
 * Draws the in-game overlay: a title line with the game type's name and the time left, and a table
 * of teams and their players. Each call of the drawing entry decides afresh from the current
 * game's state which of the two parts to show, then packs bitmap, clip, font and scale into a
 * canvas that the helpers share. Layout is written in full-size pixels and halved on the way to
 * the screen. Names, shares and scores come from the player records and the evaluation's result
 * rows, which are only read here. The one piece of state kept between calls is a font override.
 */
#include "game/game_status.h"

#include <cstdio>

#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "game/game_results.h"
#include "game/players.h"
#include "interface/input_controller_linux.h"
#include "interface/interface.h"
#include "render/drawing_primitives.h"
#include "render/fonts.h"
#include "render/render.h"
#include "shapes/bitmaps.h"
#include "tags/string_lists.h"

// These times are in ticks, 30 to the second: 5 seconds, 30 seconds and one minute.
static constexpr int32_t table_shown_ticks = 150;
static constexpr int32_t closing_ticks = 900;
static constexpr int32_t minute_ticks = 1800;
static constexpr int16_t table_key = 7;
static constexpr int16_t row_height = 14;
static constexpr int16_t name_width = 150;
static constexpr int16_t percent_width = 40;

// -1 means no override, so the interface font for the canvas scale is used.
static int16_t font_for_testing = -1;

// Makes the decision without drawing; the key state is passed in. Both parts stay off when there
// is no game, so a caller that sees either flag set may use current_game_data without checking it.
game_status_display decide_game_status_display(bool table_key_held)
{
    game_status_display display{false, false};
    const game_data*    game = current_game_data;
    if (!game || game->shell_state != 2 || get_evaluation_counter() == 0 ||
        (game->game_flags & game_flag_single_player))
        return display;
    const bool over = game->runtime_flags & runtime_flag_game_over;
    switch (game->end_state) {
    case end_state_planning:
    case end_state_pre_end:
    case end_state_over:
        display.title = true;
        break;
    case end_state_timed: {
        // Ticks since the countdown last crossed a whole minute. From 3599 down to 3450 this runs
        // 0 to 149 and the title shows; at 3449 it is 150 and the title goes away again.
        int32_t into_minute = minute_ticks - 1 - game->countdown % minute_ticks;
        // Shown throughout the last 30 seconds, for 5 seconds after each minute mark, and for the
        // first 5 seconds of the time limit.
        display.title = game->countdown < closing_ticks || into_minute < table_shown_ticks ||
                        game->time_limit - game->countdown < table_shown_ticks;
        break;
    }
    default:
        break;
    }
    // Applies whatever the end state is, so it can turn the title on where the switch left it off.
    if (game->runtime_flags & runtime_flag_pre_end_entered)
        display.title = true;
    display.table = game->game_time < table_shown_ticks || table_key_held || over;
    return display;
}

// Full-size pixels, to be scaled by the caller. The cases must suit what format_team_score writes:
// types 3 and 4 need the widest column for their nine character positions.
int16_t get_score_column_width(int16_t game_type)
{
    switch (game_type) {
    case 0:
    case 7:
    case 8:
        return 50;
    case 3:
    case 4:
        return 130;
    case 9:
        return 60;
    case 10:
    case 11:
        return 40;
    case 12:
        return 35;
    default:
        return 20;
    }
}

void format_team_score(int16_t game_type, int16_t team, int32_t score, char* text, int32_t size)
{
    // Several cases write nothing for a score of zero, so the text must already be a valid empty
    // string.
    text[0] = '\0';
    switch (game_type) {
    case 0:
        snprintf(text, static_cast<size_t>(size), "%d", score);
        break;
    case 1:
    case 2:
    case 5:
    case 6:
        // Only zero or nonzero matters for these types; the amount is not shown.
        if (score != 0)
            snprintf(text, static_cast<size_t>(size), "%s", get_check_mark_text());
        break;
    case 3:
    case 4: {
        const team_data* data = get_team_data(team);
        int32_t          length = 0;
        // Each goal keeps its own position, with a space when not collected: goal flags 0b101 give
        // "1 3" followed by six spaces. The score is ignored here. The length test leaves room for
        // the terminator in a short buffer.
        for (int32_t bit = 0; bit < 9 && length + 2 < size; ++bit) {
            bool collected = data && (data->goal_flags & (1u << bit));
            text[length++] = collected ? static_cast<char>('1' + bit) : ' ';
        }
        text[length] = '\0';
        break;
    }
    case 9: {
        // The score is a time in ticks: 2745 gives 91 seconds, shown as "01:31". Minutes wrap at
        // 100, which keeps the text to five characters.
        int32_t seconds = score / 30;
        snprintf(text, static_cast<size_t>(size), "%02d:%02d", seconds / 60 % 100, seconds % 60);
        break;
    }
    default:
        if (score != 0)
            snprintf(text, static_cast<size_t>(size), "%d", score);
        break;
    }
}

// Where the overlay writes: the bitmap, the clip, the font and the scale.
struct status_canvas
{
    bitmap_data* bitmap;
    rectangle2d  clip;
    int16_t      font;
    // Set for a half-size canvas; scaled() then halves every distance, dropping the odd pixel (35
    // becomes 17).
    bool         half;
};

static int16_t scaled(const status_canvas& canvas, int32_t pixels)
{
    return static_cast<int16_t>(canvas.half ? pixels / 2 : pixels);
}

static void draw_status_text(const status_canvas& canvas, int32_t left, int32_t top,
                             int32_t width, const rgb_color& color, const char* text,
                             uint16_t flags)
{
    rectangle2d box;
    set_rectangle(&box, static_cast<int16_t>(left), static_cast<int16_t>(top),
                  static_cast<int16_t>(left + width),
                  static_cast<int16_t>(top + scaled(canvas, row_height)));
    draw_text(canvas.bitmap, nullptr, &box, &canvas.clip, canvas.font, -1, &color, text,
              flags | text_shadowed, 0);
}

// The share of the value added with the units that is still in play.
static int32_t percent_in_play(const result_sums& sums)
{
    // 64-bit arithmetic keeps the sum and the multiplication by 100 from overflowing. With 300
    // remaining and 100 lost the result is 75; with nothing added yet it is 0 rather than a
    // division by zero.
    const int64_t total = int64_t{sums.cost_remaining} + sums.cost_lost;
    return total > 0 ? static_cast<int32_t>(int64_t{sums.cost_remaining} * 100 / total) : 0;
}

// The type's name (during planning, the planning text while bit 0x40 of the
// real ticks is set) and the time left, on the first row.
static void draw_title(const status_canvas& canvas, int16_t width)
{
    const game_data* game = current_game_data;
    const char*      title = get_game_type_name(game->game_type);
    const game_evaluation_data* evaluation = get_game_evaluation_data();
    // The bit flips every 64 ticks, so the two texts alternate about every two seconds. Without
    // the evaluation data there is no text list, and the type's name stays.
    if (game->end_state == end_state_planning && (game->real_ticks & 0x40) && evaluation)
        title = get_string_list_text(evaluation->status_text_list, 4);
    // 64 bytes is the least format_time_remaining accepts.
    char time[64];
    format_time_remaining(time, sizeof time);
    const rgb_color white = {0xffff, 0xffff, 0xffff, 0};
    const int16_t   left = scaled(canvas, 8);
    draw_status_text(canvas, left, 0, width, white, title ? title : "", 0);
    // Both texts share one box, the title at its left edge and the time at its right.
    draw_status_text(canvas, left, 0, width, white, time, text_right_aligned);
}

// One row: the name, the share in play, the score (teams only) and small
// marks in the colours of the teams it is allied to.
static void draw_status_row(const status_canvas& canvas, int16_t top, int16_t width,
                            const player_data* leader, const result_sums& sums,
                            const team_result_row* team)
{
    const rgb_color color = leader ? leader->appearance.primary_color : rgb_color{};
    const int16_t   left = scaled(canvas, 8);
    // Player rows are indented under their team. The name box shrinks by the same amount, so the
    // percent column lines up in both kinds of row.
    const int16_t   indent = team ? int16_t{0} : scaled(canvas, 12);
    rectangle2d     bar;
    set_rectangle(&bar, left, top, static_cast<int16_t>(left + width),
                  static_cast<int16_t>(top + scaled(canvas, row_height) - 1));
    frame_rectangle(canvas.bitmap, &color, &bar, &canvas.clip, 0, nullptr);
    draw_status_text(canvas, left + indent, top, scaled(canvas, name_width) - indent, color,
                     leader ? leader->appearance.name : "", 0);
    char text[32];
    snprintf(text, sizeof text, "%d%%", percent_in_play(sums));
    const int16_t percent_left = static_cast<int16_t>(left + scaled(canvas, name_width));
    draw_status_text(canvas, percent_left, top, scaled(canvas, percent_width), color, text,
                     text_right_aligned);
    // A null team marks a player row, which ends after the percentage.
    if (!team)
        return;
    const int16_t game_type = current_game_data->game_type;
    format_team_score(game_type, team->team, team->score, text, sizeof text);
    draw_status_text(canvas, percent_left + scaled(canvas, percent_width), top,
                     scaled(canvas, get_score_column_width(game_type)), color, text,
                     text_right_aligned);
    // The marks start just right of the frame, outside the row's width.
    int16_t mark_left = static_cast<int16_t>(left + width + scaled(canvas, 4));
    const int16_t mark = scaled(canvas, 6);
    for (int16_t other = 0; other < maximum_teams_per_game; ++other) {
        const player_data* captain = get_player_data(get_team_captain(other));
        // Skips the team itself and teams without a captain, who would supply the colour. Skipped
        // teams leave no gap, as mark_left moves only after a mark is drawn.
        if (other == team->team || !captain || !are_teams_allied(team->team, other))
            continue;
        rectangle2d box;
        set_rectangle(&box, mark_left, static_cast<int16_t>(top + mark / 2),
                      static_cast<int16_t>(mark_left + mark),
                      static_cast<int16_t>(top + mark / 2 + mark));
        fill_rectangle(canvas.bitmap, &captain->appearance.primary_color, &box, &canvas.clip, 0,
                       nullptr);
        mark_left = static_cast<int16_t>(mark_left + mark + 2);
    }
}

// A row per team led by a person, in rank order, and below a team of
// several players a row per player.
static void draw_team_rows(const status_canvas& canvas, int16_t width)
{
    const team_result_row*   teams = get_team_results();
    const player_result_row* players = get_player_results();
    if (!teams || !players)
        return;
    const int16_t height = scaled(canvas, row_height);
    // The first row is left for the title even when only the table is shown, so the table does not
    // jump as the title comes and goes.
    int16_t       top = height;
    // True while a whole further row fits above the bitmap's bottom edge.
    auto          room = [&] { return top + height <= canvas.bitmap->height; };
    for (int16_t index = 0; index < maximum_teams_per_game && room(); ++index) {
        const team_result_row& row = teams[index];
        const team_data*       team = get_team_data(row.team);
        int16_t                captain = get_team_captain(row.team);
        // Teams without a captain or led by the computer are left out along with all their
        // players.
        if (!team || captain == -1 || is_player_computer_controlled(captain))
            continue;
        draw_status_row(canvas, top, width, get_player_data(captain), row.sums, &row);
        top = static_cast<int16_t>(top + height);
        // A team of one gets no player row, since it would repeat the captain's name. The rows are
        // searched in result order for players whose current record names this team.
        for (int16_t at = 0; at < maximum_players_per_game && team->player_count > 1; ++at) {
            const player_data* player = get_player_data(players[at].player);
            if (!player || player->team != row.team || !room())
                continue;
            draw_status_row(canvas, top, width, player, players[at].sums, nullptr);
            top = static_cast<int16_t>(top + height);
        }
    }
}

void draw_game_status(render_view* view)
{
    if (!view || !view->destination)
        return;
    game_status_display display = decide_game_status_display(key_down(table_key));
    if (!display.title && !display.table)
        return;
    status_canvas canvas;
    canvas.bitmap = view->destination;
    // This bitmap flag selects half scale, and with it the smaller interface font below.
    canvas.half = canvas.bitmap->flags & 0x100;
    canvas.font = font_for_testing != -1
                      ? font_for_testing
                      : get_interface_font(canvas.half ? interface_font_half_overlay
                                                       : interface_font_overlay);
    set_rectangle(&canvas.clip, 0, 0, canvas.bitmap->width, canvas.bitmap->height);
    // The sum of the three columns draw_status_row lays out, so the frame encloses them: type 0
    // gives 150 + 40 + 50 = 240, or 120 at half scale.
    const int16_t width = scaled(canvas, name_width + percent_width +
                                             get_score_column_width(current_game_data->game_type));
    if (display.title)
        draw_title(canvas, width);
    if (display.table)
        draw_team_rows(canvas, width);
}

// Stays in force for later draws until -1 is passed.
void set_game_status_font_for_testing(int16_t font)
{
    font_for_testing = font;
}
