// The status overlay drawn over the battlefield: the game type and the time
// left, and at times a table of the teams with their scores. A post-render
// procedure the evaluation registers at start-up.
#pragma once

#include <cstdint>

struct render_view;

// What the overlay shows this frame.
struct game_status_display
{
    bool title; // the type's name and the time
    bool table; // a row per team led by a person
};
game_status_display decide_game_status_display(bool table_key_held);

// The score column's width in pixels at full resolution.
int16_t get_score_column_width(int16_t game_type);

// A team's score in its type's form into text (at least 32 bytes).
void format_team_score(int16_t game_type, int16_t team, int32_t score, char* text, int32_t size);

// The post-render procedure.
void draw_game_status(render_view* view);

// Tests draw in a font of their own; -1 goes back to the interface's.
void set_game_status_font_for_testing(int16_t font);
