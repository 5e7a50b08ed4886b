// The post-game kinds over a hand-made score history of the test battle:
// which pages are offered, the graph's running sums and what is drawn.
#include "interface/post_game_dialog.h"

#include "battle_players.h"
#include "control_test_fixture.h"
#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "game/game_results.h"
#include "game/main_menu.h"
#include "game/shell.h"
#include "game/tick_loop.h"
#include "game/vosk.h"
#include "interface/controls/standard_controls.h"
#include "interface/interface.h"
#include "shapes/collections.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "tags/string_lists.h"
#include "units/monster_commands.h"
#include "units/monsters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dialog_tests {
namespace {

// On the bare dialog fixture, or (for texts and widths) on the demo
// installation's fonts and string lists.
template <typename fixture> class PostGameFixture : public fixture
{
  protected:
    void SetUp() override
    {
        fixture::SetUp();
        current_game_data->game_mode = game_mode_replay;
        current_game_data->game_type = 1;
        players.build();
        initialize_game_evaluation();
        initialize_game_evaluation_for_new_map();
        evaluation = get_game_evaluation_data();
        ASSERT_NE(evaluation, nullptr);
    }

    void TearDown() override
    {
        dispose_game_evaluation_for_map();
        players.dispose();
        fixture::TearDown();
    }

    // Anna 0 and Bert 1 are team 0 (local), Carl 2 team 1, Dora 3 and Emil
    // 4 team 2; row 16 is the map. Columns: damage to, 16 + kills of, 32
    // extra count.
    void fill_history()
    {
        evaluation->samples = 3;
        evaluation->history_interval = 300;
        evaluation->ticks_in_sample = 100;
        score_matrix* h = evaluation->history;
        h[0] = h[1] = h[2] = score_matrix{};
        h[0].rows[0][16 + 2] = 2; // Anna kills two of Carl's
        h[0].rows[0][2] = 100;    // and damages him
        h[0].rows[1][16 + 0] = 1; // Bert kills one of Anna's
        h[0].rows[0][32] = 5;
        h[0].rows[1][32] = 3;
        h[1].rows[2][16 + 3] = 1; // Carl kills one of Dora's
        h[1].rows[2][3] = 2000000000;
        h[1].rows[3][16 + 1] = 1;     // Dora kills one of Bert's
        h[2].rows[2][4] = 2000000000; // Carl's damage passes 2^31
        h[2].rows[16][16 + 4] = 2;    // the map kills two of Emil's
        h[2].rows[4][16 + 2] = 1;     // Emil kills one of Carl's
        h[2].rows[0][16 + 3] = 1;     // Anna kills one of Dora's
        h[2].rows[2][32] = 4;
    }

    battle_players        players;
    game_evaluation_data* evaluation = nullptr;
};

using PostGameStatistics = PostGameFixture<ControlTest>;

// With the demo installation's interface definition, whose fonts the lists
// and the report draw in.
class PostGameTexts : public PostGameFixture<DemoControlTest>
{
  protected:
    void SetUp() override
    {
        PostGameFixture::SetUp();
        folder.write_file("data/tags/small install",
                          read_file(get_demo_installation() + "/tags/small install"));
        ASSERT_TRUE(open_tag_files(-1));
        initialize_interface();
        initialize_shapes_for_new_map(false);
        ASSERT_TRUE(initialize_interface_for_new_map('stin'));
        ASSERT_NE(get_interface_font(interface_font_dialog), -1);
    }

    void TearDown() override
    {
        dispose_interface_for_map();
        dispose_shapes_for_map();
        PostGameFixture::TearDown();
    }
};

TEST_F(PostGameStatistics, PagesAreOfferedByGameModeAndType)
{
    const struct
    {
        int16_t mode, type;
        bool    list[2];
        bool    graph[5];
    } cases[] = {
        {game_mode_single_player, 1, {true, false}, {false, true, true, false, true}},
        {game_mode_replay, 10, {true, false}, {true, true, true, false, true}},
        {game_mode_network, 10, {true, true}, {true, true, true, false, true}},
        {game_mode_network, 0, {true, true}, {false, true, true, false, true}},
    };
    for (const auto& row : cases) {
        current_game_data->game_mode = row.mode;
        current_game_data->game_type = row.type;
        for (int16_t page = 0; page < 2; page++)
            EXPECT_EQ(statistics_page_available(page), row.list[page])
                << row.mode << " " << row.type << " list " << page;
        for (int16_t page = 0; page < 5; page++)
            EXPECT_EQ(score_graph_page_available(page), row.graph[page])
                << row.mode << " " << row.type << " graph " << page;
        EXPECT_FALSE(statistics_page_available(2));
        EXPECT_FALSE(statistics_page_available(-1));
        EXPECT_FALSE(score_graph_page_available(5));
        EXPECT_FALSE(score_graph_page_available(-1));
    }
}

TEST_F(PostGameStatistics, GraphValuesAreRunningSumsOfEachPagesAmounts)
{
    fill_history();
    const struct
    {
        int16_t page, team;
        int64_t values[3];
    } cases[] = {
        {0, 0, {8, 8, 8}},       {0, 1, {0, 0, 4}},
        {1, 0, {2, 2, 3}}, // Bert's kill of his team mate does not count
        {1, 1, {0, 1, 1}},       {1, 2, {0, 1, 2}},
        {2, 0, {100, 100, 100}}, {2, 1, {0, 2000000000, 4000000000}},
        {2, 2, {0, 0, 0}},       {3, 0, {-1, -2, -2}},
        {3, 1, {-2, -2, -3}},    {3, 2, {0, -1, -4}}, // the map's kills count too
        {4, 0, {1, 1, 1}},       {4, 1, {2, 2, 2}},
        {4, 2, {0, 0, 1}},
    };
    for (const auto& row : cases)
        for (int16_t sample = 0; sample < 3; sample++)
            EXPECT_EQ(score_graph_value(row.page, row.team, sample), row.values[sample])
                << "page " << row.page << " team " << row.team << " sample " << sample;
    // Out of range asks answer 0.
    EXPECT_EQ(score_graph_value(2, 1, 3), 0);
    EXPECT_EQ(score_graph_value(5, 0, 0), 0);
    EXPECT_EQ(score_graph_value(1, 16, 0), 0);
    EXPECT_EQ(score_graph_value(1, -1, 0), 0);
}

TEST_F(PostGameStatistics, AbsentPlayersAddNothingButInGameType13)
{
    fill_history();
    get_player_data(1)->flags |= player_flag_watching; // Bert left
    EXPECT_EQ(score_graph_value(0, 0, 0), 5);
    current_game_data->game_type = 13;
    EXPECT_EQ(score_graph_value(0, 0, 0), 8);
}

TEST_F(PostGameStatistics, FlatGraphLinesLieOnTheBottomEdgeInTheCaptainsColours)
{
    evaluation->samples = 2;
    evaluation->history_interval = 300;
    evaluation->ticks_in_sample = 0;
    evaluation->history[0] = evaluation->history[1] = score_matrix{};
    dialog_record* dialog =
        open({{0, 0, 200, 400}, {{score_graph_control_kind, 1, {0, 0, 100, 300}, ""}}});
    ASSERT_NE(dialog, nullptr);
    set_score_graph_page(dialog, 1, 3); // never offered
    EXPECT_EQ(get_score_graph_page(dialog, 1), 0);
    set_score_graph_page(dialog, 1, 1);
    EXPECT_EQ(get_score_graph_page(dialog, 1), 1);
    owned_bitmap picture = make_bitmap(400, 200, pixel_format_32);
    draw_dialogs(picture.get());
    // Teams are drawn in order: Dora's yellow, team 2's captain, is last.
    EXPECT_EQ(read_pixel(picture.get(), 0, 99) & 0xffffff, 0xffff00u);
    EXPECT_EQ(read_pixel(picture.get(), 149, 99) & 0xffffff, 0xffff00u);
    // Above the line only the darkened fill; the history ends at sample 1,
    // x = 299 / 600 ticks × 300.
    EXPECT_NE(read_pixel(picture.get(), 100, 98) & 0xffffff, 0xffff00u);
    EXPECT_NE(read_pixel(picture.get(), 150, 99) & 0xffffff, 0xffff00u);
}

TEST_F(PostGameStatistics, ReportColoursAreSetOnlyWhereGiven)
{
    dialog_record* dialog = open({{0, 0, 200, 400},
                                  {{report_control_kind, 1, {0, 0, 100, 300}, ""},
                                   {score_graph_control_kind, 2, {100, 0, 200, 300}, ""}}});
    ASSERT_NE(dialog, nullptr);
    const rgb_color red = {0xffff, 0, 0, 0};
    EXPECT_EQ(set_report_colors(dialog, 2, &red, nullptr, nullptr), nullptr);
    void* data = set_report_colors(dialog, 1, nullptr, &red, nullptr);
    ASSERT_NE(data, nullptr);
    struct
    {
        uint32_t  signature;
        rgb_color colors[3];
    } seen;
    std::memcpy(&seen, data, sizeof seen);
    EXPECT_EQ(seen.colors[0].red, 0xffff);
    EXPECT_EQ(seen.colors[0].blue, 0xffff); // white stays
    EXPECT_EQ(seen.colors[1].green, 0);
    EXPECT_EQ(seen.colors[2].green, 0xffff);
}

struct shown_row
{
    int16_t player_row, team;
    int32_t grouped;
};

static std::vector<std::string> list_rows(dialog_record* dialog, int16_t id)
{
    std::vector<std::string> rows;
    for (int16_t n = 0; n < count_list_items(dialog, id); n++) {
        shown_row row;
        if (get_list_item(dialog, id, n, &row, sizeof row) == int16_t(sizeof row))
            rows.push_back(std::to_string(row.player_row) + "/" + std::to_string(row.team) + "/" +
                           std::to_string(row.grouped));
        else
            rows.push_back("?");
    }
    return rows;
}

TEST_F(PostGameStatistics, ListPage0GroupsTeamsOfTwoOrMoreUnderATeamRow)
{
    refill_player_rows();
    dialog_record* dialog =
        open({{0, 0, 300, 400}, {{statistics_list_control_kind, 2, {0, 0, 200, 400}, ""}}});
    ASSERT_NE(dialog, nullptr);
    // Carl, alone on team 1, has no team row and is not grouped.
    const std::vector<std::string> expected = {"-1/0/1", "0/0/1", "1/0/1", "2/1/0",
                                               "-1/2/1", "3/2/1", "4/2/1"};
    EXPECT_EQ(list_rows(dialog, 2), expected);
    EXPECT_EQ(get_statistics_list_page(dialog, 2), 0);
    // Page 1 needs a network game.
    set_statistics_list_page(dialog, 2, 1);
    EXPECT_EQ(get_statistics_list_page(dialog, 2), 0);
    // A list that was filled refills when the evaluation ran again: Bert
    // left and is still listed on page 0, as the results keep him.
    clear_list(dialog, 2);
    owned_bitmap picture = make_bitmap(400, 300, pixel_format_32);
    draw_dialogs(picture.get());
    EXPECT_TRUE(list_rows(dialog, 2).empty()) << "no evaluation, no refill";
    evaluation->evaluation_count++;
    invalidate_dialog_control(dialog, 2);
    draw_dialogs(picture.get());
    EXPECT_EQ(list_rows(dialog, 2), expected);
}

TEST_F(PostGameStatistics, ListPage1LeavesOutAbsentPlayers)
{
    current_game_data->game_mode = game_mode_network;
    rebuild_player_rankings();
    get_player_data(3)->flags |= player_flag_watching; // Dora left
    dialog_record* dialog =
        open({{0, 0, 300, 400}, {{statistics_list_control_kind, 2, {0, 0, 200, 400}, ""}}});
    ASSERT_NE(dialog, nullptr);
    set_statistics_list_page(dialog, 2, 1);
    EXPECT_EQ(get_statistics_list_page(dialog, 2), 1);
    std::vector<int16_t> shown;
    for (int16_t n = 0; n < count_list_items(dialog, 2); n++) {
        player_ranking_row row;
        ASSERT_EQ(get_list_item(dialog, 2, n, &row, sizeof row), int16_t(sizeof row));
        shown.push_back(row.player_index);
    }
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 3), 0);
    EXPECT_EQ(shown.size(), 4u);
}

TEST_F(PostGameStatistics, TheDialogOffersOnlyAvailablePagesAndPausesTheGame)
{
    add_tag(dialog_tag_group, 'pocr', write_dialog([] {
                written_dialog dialog = {{0, 0, 400, 500}, {}};
                dialog.controls = {{'butt', 1, {370, 10, 390, 90}, "Close"},
                                   {statistics_list_control_kind, 2, {30, 0, 300, 500}, ""},
                                   {score_graph_control_kind, 3, {30, 0, 300, 500}, ""},
                                   {statistics_header_control_kind, 4, {0, 0, 30, 500}, ""}};
                for (int16_t id = 5; id <= 15; id++)
                    dialog.controls.push_back(
                        {'butt', id, {310, int16_t(id * 30), 330, int16_t(id * 30 + 25)}, ""});
                return dialog;
            }()));
    current_game_data->runtime_flags &= ~runtime_flag_paused;
    open_post_game_dialog();
    EXPECT_TRUE(current_game_data->runtime_flags & runtime_flag_paused);
    dialog_record* dialog = get_post_game_dialog();
    ASSERT_NE(dialog, nullptr);
    // A single-player replay of game type 1: list page 0, graph pages 1, 2
    // and 4.
    const bool active[] = {true, false, false, true, true, false, true};
    for (int16_t id = 5; id <= 11; id++)
        EXPECT_EQ(dialog_control_is_active(dialog, id), active[id - 5]) << id;
    EXPECT_TRUE(dialog_control_is_visible(dialog, 2));
    EXPECT_FALSE(dialog_control_is_visible(dialog, 3));
    EXPECT_EQ(get_dialog_default_control(dialog), 1);
    open_post_game_dialog(); // already open
    EXPECT_EQ(get_post_game_dialog(), dialog);
    close_post_game_dialog();
    EXPECT_EQ(get_post_game_dialog(), nullptr);
    EXPECT_FALSE(current_game_data->runtime_flags & runtime_flag_paused);
    // Closing twice, and a campaign level, change nothing.
    close_post_game_dialog();
    current_game_data->game_flags |= game_flag_campaign_level;
    open_post_game_dialog();
    EXPECT_FALSE(current_game_data->runtime_flags & runtime_flag_paused);
    current_game_data->game_flags &= ~game_flag_campaign_level;
}

std::string cell_text(dialog_record* dialog, int16_t row, int16_t column)
{
    char text[64];
    get_statistics_cell_text(dialog, 2, row, column, text, sizeof text);
    return text;
}

// Rows 0 and 3 of page 0: team 0's row and Carl, alone on team 1.
TEST_F(PostGameTexts, TheFirstColumnShowsWhatTheGameTypeScores)
{
    refill_player_rows();
    team_data* team = get_team_data(1);
    ASSERT_NE(team, nullptr);
    team->goal_flags = 0x105; // goals 1, 3 and 9
    const struct
    {
        int16_t     type;
        int32_t     damage, extra; // fields 24 and 28 of Carl's and his team's rows
        const char* team_row;
        const char* carl;
    } cases[] = {
        {0, 12345, 0, "0", "123"}, // damage / 100
        {1, 0, 1, "", "Winner"},   // 'in02' 11 when field 28 is set
        {2, 0, 0, "", ""},
        {3, 0, 0, "         ", "1 3     9"}, // goals by team flag
        {9, 0, 1900, "0m 0s", "1m 3s"},      // ticks through 'in02' 7
        {10, 0, 7, "", "7"},                 // field 28 when set
        {13, 0, 7, "", ""},
    };
    for (const auto& row : cases) {
        current_game_data->game_type = row.type;
        evaluation->player_rows[2].sums.damage_score = row.damage;
        evaluation->player_rows[2].extra_count = row.extra;
        for (team_result_row& team_row : evaluation->team_rows)
            if (team_row.team == 1) {
                team_row.sums.damage_score = row.damage;
                team_row.score = row.extra;
            }
        dialog_record* dialog =
            open({{0, 0, 300, 400}, {{statistics_list_control_kind, 2, {0, 0, 200, 400}, ""}}});
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(count_list_items(dialog, 2), 7);
        EXPECT_EQ(cell_text(dialog, 0, 0), row.team_row) << "type " << row.type;
        EXPECT_EQ(cell_text(dialog, 3, 0), row.carl) << "type " << row.type;
        // A grouped player's row leaves it to the team row.
        EXPECT_EQ(cell_text(dialog, 1, 0), "") << "type " << row.type;
        EXPECT_EQ(cell_text(dialog, 3, 1), "Carl");
        close(dialog);
    }
}

TEST_F(PostGameTexts, ColumnsAreAsWideAsTheirTextsAndTheNameTakesTheRestButAtLeast38)
{
    refill_player_rows();
    evaluation->player_rows[2].sums.kills = 123456789; // wider than its header
    const int16_t font = get_interface_font(interface_font_dialog);
    const struct
    {
        int16_t  type;
        uint16_t mask;
        int16_t  first;
    } types[] = {{0, 243, 50}, {1, 127, 13},  {3, 247, 90},
                 {7, 247, 25}, {10, 115, 25}, {14, 115, 13}};
    for (const auto& type : types)
        for (int16_t width : {int16_t(600), int16_t(120)}) {
            current_game_data->game_type = type.type;
            dialog_record* dialog = open(
                {{0, 0, 300, 640}, {{statistics_list_control_kind, 2, {0, 0, 200, width}, ""}}});
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(get_statistics_column_width(0, 0), type.first) << type.type;
            int32_t rest = width - 15;
            for (int16_t column = 0; column < 8; column++)
                if (column != 1 && (type.mask & (1u << column)))
                    rest -= get_statistics_column_width(0, column) + 5;
            EXPECT_EQ(get_statistics_column_width(0, 1), std::max<int32_t>(rest, 38))
                << type.type << " " << width;
            close(dialog);
        }
    // Kills (column 5) keep their header's width; losses (7) grow to the
    // values shown; every measured width has 5 pixels more.
    const char* kills_header = get_string_list_text(load_optional_string_list('in02'), 4);
    EXPECT_EQ(get_statistics_column_width(0, 5), get_text_width(font, -1, kills_header) + 5);
    evaluation->player_rows[2].sums.units_lost = 987654321;
    dialog_record* dialog =
        open({{0, 0, 300, 640}, {{statistics_list_control_kind, 2, {0, 0, 200, 600}, ""}}});
    EXPECT_EQ(get_statistics_column_width(0, 7), get_text_width(font, -1, "987654321") + 5);
    close(dialog);
}

TEST_F(PostGameTexts, ReportBlocksStandTenPixelsApartEachTitleAndItsLines)
{
    // Sections 0, 2 and 5 with 1, 2 and 1 lines; section 2 has four cells a
    // line. The record is the evaluation's own, written as a game would.
    auto* text = const_cast<post_game_text*>(get_post_game_text());
    *text = post_game_text{};
    text->section_mask = 1u << 0 | 1u << 2 | 1u << 5;
    text->line_counts[0] = 1;
    text->line_counts[2] = 2;
    text->line_counts[5] = 1;
    const char strings[] = "Title\0Line\0Units\0A\0B\0C\0D\0E\0F\0G\0H\0Score\0Ratio\0";
    std::memcpy(text->text, strings, sizeof strings - 1);
    text->used_length = int16_t(sizeof strings - 1);
    dialog_record* dialog =
        open({{0, 0, 300, 400}, {{report_control_kind, 7, {0, 0, 300, 400}, ""}}});
    ASSERT_NE(dialog, nullptr);
    const rgb_color red = {0xffff, 0, 0, 0}, green = {0, 0xffff, 0, 0}, blue = {0, 0, 0xffff, 0};
    set_report_colors(dialog, 7, &red, &green, &blue);
    owned_bitmap picture = make_bitmap(400, 300, pixel_format_32);
    draw_dialogs(picture.get());
    // The rows holding each colour, by colour: titles at 0, 49 (0 + 1 x 14
    // + 25 + 10) and 112 (49 + 2 x 14 + 25 + 10), 25 high; lines 14 high
    // from 25 below each title.
    auto rows_of = [&](uint32_t rgb) {
        std::string rows;
        for (int16_t y = 0; y < 300; y++) {
            bool seen = false;
            for (int16_t x = 0; x < 400 && !seen; x++)
                seen = (read_pixel(picture.get(), x, y) & 0xffffff) == rgb;
            rows += seen ? '#' : '.';
        }
        return rows;
    };
    auto within = [](const std::string& rows, std::vector<std::pair<int, int>> bands) {
        for (size_t y = 0; y < rows.size(); y++) {
            bool inside = false;
            for (auto [top, bottom] : bands)
                inside |= int(y) >= top && int(y) < bottom;
            if (rows[y] == '#' && !inside)
                return "row " + std::to_string(y) + " outside";
        }
        for (auto [top, bottom] : bands)
            if (rows.substr(size_t(top), size_t(bottom - top)).find('#') == std::string::npos)
                return "nothing in " + std::to_string(top);
        return std::string("ok");
    };
    EXPECT_EQ(within(rows_of(0xff0000), {{0, 25}, {49, 74}, {112, 137}}), "ok");
    EXPECT_EQ(within(rows_of(0x00ff00), {{25, 39}, {74, 88}, {137, 151}}), "ok");
    EXPECT_EQ(within(rows_of(0x0000ff), {{88, 102}}), "ok");
    // Section 2's cells end at 150, 210, 270 and 330: nothing is drawn to
    // their right.
    for (int16_t y = 0; y < 300; y++)
        for (int16_t x = 331; x < 400; x++)
            ASSERT_EQ(read_pixel(picture.get(), x, y) & 0xffffff, 0u) << x << " " << y;
    // Line counts beyond the strings stop the report where they end.
    text->line_counts[5] = 40;
    invalidate_dialog(dialog);
    draw_dialogs(picture.get());
    close(dialog);
}

} // namespace
} // namespace dialog_tests

namespace {

// The local army's units (mine) or the other teams', at most as many as a
// command takes.
std::vector<int16_t> find_battle_units(bool mine)
{
    std::vector<int16_t> units;
    const int16_t        player = get_local_player_index();
    const player_data*   local = get_player_data(player);
    for (int16_t unit = 0; unit < get_monster_slot_count() && units.size() < 30; unit++) {
        const monster_data* monster = get_monster(unit);
        if (monster && (mine ? monster->player == player : local && monster->team != local->team))
            units.push_back(unit);
    }
    return units;
}

// The demo level played as a plain game of type 0, the local army sent to
// attack every 450 ticks, then the post-game dialog of the demo data over it:
// what its list shows, row by row, against the evaluation's results.
TEST(PostGameDialog, ShowsTheResultsOfAPlayedTwoTeamGame)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [] {
        register_game_dialog_controls();
        game_setup* setup = get_game_setup();
        if (!setup_single_player_game(setup, 'thkm'))
            return std::string("no setup");
        setup->parameters.game_type = 0;
        setup->parameters.game_flags &= ~(game_flag_campaign_level | game_flag_continues_previous);
        setup->parameters.random_seed = 1;
        setup->parameters.team_seed = 1;
        if (!initialize_vosk_for_new_map(setup))
            return std::string("no game");
        current_game_data->real_ticks = 0;
        for (int32_t tick = 0; tick < 2400; tick++) {
            if (tick % 450 == 0) {
                std::vector<int16_t>      mine = find_battle_units(true);
                std::vector<int16_t>      theirs = find_battle_units(false);
                const attack_command_data attack = {0};
                issue_attack_command(-1, &attack, int16_t(mine.size()), mine.data(),
                                     int16_t(theirs.size()), theirs.data());
            }
            run_game_ticks(1);
        }
        open_post_game_dialog();
        dialog_record* dialog = get_post_game_dialog();
        if (!dialog)
            return std::string("no dialog");
        int16_t art = -1, sequence = -1;
        get_button_picture(dialog, 5, &art, &sequence);
        std::string text =
            "page button " + std::string(tag_to_string(get_collection_tag(art))) + "/" +
            std::to_string(sequence) + " views " +
            std::to_string(get_sequence_counts(art, sequence, sequence_count_views)) + "\n";
        // Each row's name, units left, kills and losses, and for a team or
        // a player alone the first column (damage / 100), against the rows
        // of the results.
        int32_t kills = 0;
        for (int16_t row = 0; row < count_list_items(dialog, 2); row++) {
            struct
            {
                int16_t player_row, team;
                int32_t grouped;
            } shown;
            get_list_item(dialog, 2, row, &shown, sizeof shown);
            const result_sums* sums = nullptr;
            std::string        name;
            if (shown.player_row == -1) {
                for (int16_t n = 0; n < 16; n++)
                    if (get_team_results()[n].team == shown.team)
                        sums = &get_team_results()[n].sums;
                name = get_player_data(get_team_captain(shown.team))->appearance.team_name;
            } else {
                const player_result_row& player = get_player_results()[shown.player_row];
                sums = &player.sums;
                name = get_player_data(player.player)->appearance.name;
                kills += sums->kills;
            }
            char cells[8][64];
            for (int16_t column = 0; column < 8; column++)
                get_statistics_cell_text(dialog, 2, row, column, cells[column], 64);
            bool alone_or_team = shown.player_row == -1 || !shown.grouped;
            bool same = sums && name == cells[1] &&
                        std::to_string(sums->units_remaining) == cells[4] &&
                        std::to_string(sums->kills) == cells[5] &&
                        std::to_string(sums->units_lost) == cells[7] &&
                        (alone_or_team ? std::to_string(sums->damage_score / 100) : "") == cells[0];
            std::string team = "team " + std::to_string(shown.team);
            text += (shown.player_row == -1 ? team
                     : shown.grouped        ? std::string(cells[1]) + " in " + team
                                            : std::string(cells[1]) + " alone") +
                    (same ? " as the results\n" : " differs\n");
        }
        return text + "kills " + std::to_string(kills > 0);
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "page button baie/10 views 2\n"
                                  "Light alone as the results\n"
                                  "team 1 as the results\n"
                                  "Dark in team 1 as the results\n"
                                  "Neutral in team 1 as the results\n"
                                  "kills 1");
}

} // namespace
