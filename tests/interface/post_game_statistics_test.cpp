// The post-game kinds over a hand-made score history of the test battle:
// which pages are offered, the graph's running sums and what is drawn.
#include "interface/post_game_dialog.h"

#include "battle_players.h"
#include "control_test_fixture.h"
#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "game/game_results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dialog_tests {
namespace {

class PostGameStatistics : public ControlTest
{
  protected:
    void SetUp() override
    {
        ControlTest::SetUp();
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
        ControlTest::TearDown();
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

} // namespace
} // namespace dialog_tests
