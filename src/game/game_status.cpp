#include "game/game_status.h"

#include <cstdio>

#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "game/game_results.h"
#include "game/players.h"
#include "interface/input_controller_linux.h"
#include "render/drawing_primitives.h"
#include "render/render.h"
#include "shapes/bitmaps.h"

static constexpr int32_t table_shown_ticks = 150;
static constexpr int32_t closing_ticks = 900;
static constexpr int32_t minute_ticks = 1800;
static constexpr int16_t table_key = 7;
static constexpr int16_t row_height = 14;
static constexpr int16_t name_width = 150;
static constexpr int16_t percent_width = 40;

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
        int32_t into_minute = minute_ticks - 1 - game->countdown % minute_ticks;
        display.title = game->countdown < closing_ticks || into_minute < table_shown_ticks ||
                        game->time_limit - game->countdown < table_shown_ticks;
        break;
    }
    default:
        break;
    }
    if (game->runtime_flags & runtime_flag_pre_end_entered)
        display.title = true;
    display.table = game->game_time < table_shown_ticks || table_key_held || over;
    return display;
}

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
    text[0] = '\0';
    switch (game_type) {
    case 0:
        snprintf(text, static_cast<size_t>(size), "%d", score);
        break;
    case 1:
    case 2:
    case 5:
    case 6:
        if (score != 0)
            snprintf(text, static_cast<size_t>(size), "\xE2\x9C\x93");
        break;
    case 3:
    case 4: {
        const team_data* data = get_team_data(team);
        int32_t          length = 0;
        for (int32_t bit = 0; bit < 9 && length + 2 < size; ++bit) {
            bool collected = data && (data->goal_flags & (1u << bit));
            text[length++] = collected ? static_cast<char>('1' + bit) : ' ';
        }
        text[length] = '\0';
        break;
    }
    case 9: {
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

// A bar per team row led by a person, inside the view: its width tells the
// share of its unit value still in play.
static void draw_team_rows(bitmap_data* bitmap, const game_status_display& display)
{
    const team_result_row* rows = get_team_results();
    if (!rows)
        return;
    const bool half = bitmap->flags & 0x100;
    int16_t    width = static_cast<int16_t>(name_width + percent_width +
                                            get_score_column_width(current_game_data->game_type));
    if (half)
        width = static_cast<int16_t>(width / 2);
    rectangle2d clip;
    set_rectangle(&clip, 0, 0, bitmap->width, bitmap->height);
    int16_t top = row_height;
    for (int16_t index = 0; index < maximum_teams_per_game && display.table; ++index) {
        const team_result_row& row = rows[index];
        int16_t                captain = get_team_captain(row.team);
        if (captain == -1 || is_player_computer_controlled(captain))
            continue;
        if (top + row_height > bitmap->height)
            break;
        const player_data* leader = get_player_data(captain);
        rgb_color          color = leader ? leader->appearance.primary_color : rgb_color{};
        rectangle2d        bar;
        set_rectangle(&bar, 8, top, static_cast<int16_t>(8 + width),
                      static_cast<int16_t>(top + row_height - 2));
        frame_rectangle(bitmap, &color, &bar, &clip, 0, nullptr);
        top = static_cast<int16_t>(top + row_height);
    }
}

void draw_game_status(render_view* view)
{
    if (!view || !view->destination)
        return;
    game_status_display display = decide_game_status_display(key_down(table_key));
    if (!display.title && !display.table)
        return;
    draw_team_rows(view->destination, display);
}
