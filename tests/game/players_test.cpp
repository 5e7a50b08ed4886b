// Players and teams built from a game setup: watchers, team balance, team
// choice from the team seed, colours, sorting for the player lists and the
// alliance table.
#include "game/players.h"

#include "base/world_math.h"
#include "game/game_data.h"
#include "support/game_modules.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "world/markers.h"
#include "tags/string_lists.h"

#include "scripting/map_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The record itself is converted field by field in the game setup's fixture.
TEST(PlayerInformation, ConversionProgramsCoverTheRecord)
{
    // The record is converted by two programs, one for the fields before appearance and one for
    // appearance itself. The first must therefore end exactly where appearance begins, or bytes in
    // between would stay unconverted or be swapped twice.
    EXPECT_EQ(byte_swap_program_size(player_information_definition.codes),
              int32_t{offsetof(player_information, appearance)});
    EXPECT_EQ(byte_swap_program_size(player_appearance_definition.codes),
              int32_t{sizeof(player_appearance)});
    // The two sizes add up to the whole record only if nothing follows appearance, neither a field
    // nor padding. A field added behind it would be covered by neither program and fails here.
    EXPECT_EQ(player_information_definition.size + player_appearance_definition.size,
              int32_t{sizeof(player_information)});
}

constexpr rgb_color grey = {0x8000, 0x8000, 0x8000, 0};

// One player as a test writes him down. The order of the fields matters, since the tests fill them
// by position and leave the tail to the defaults: {"A", -1, 1} is a player without a team or
// captain whose identifier is 1.
struct setup_player
{
    const char* name;
    // -1 leaves the choice of a team to the build.
    int16_t     team = -1;
    int32_t     identifier = 0;
    // This is the identifier of the captain, not his index. A player who gives his own identifier
    // here is a captain himself, and -1 means he follows nobody.
    int32_t     captain = -1;
    uint16_t    flags = 0;
    rgb_color   color = grey;
};

constexpr uint32_t rules_version_2 = 0;
// Bit 18 of the game flags, 0x40000. The earlier rules have no bit of their own, so a test selects
// them by assigning flags without this one.
constexpr uint32_t rules_version_3 = 1u << 18;

class Players : public testing::Test
{
  protected:
    // Puts the shared game data into a known state before each test. The flags are assigned rather
    // than added, so nothing an earlier test switched on carries over.
    void SetUp() override
    {
        start_game_modules();
        current_game_data->game_type = 0;
        current_game_data->team_seed = 0;
        current_game_data->team_limit = 0;
        current_game_data->game_mode = game_mode_network;
        current_game_data->game_flags = rules_version_3 | game_flag_limited_visibility;
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the marker list lets go of
        // the palette while the vector still exists.
        set_marker_list(nullptr, 0, nullptr, 0);
        set_player_message_procedure(nullptr);
        dispose_players_for_map();
    }
    // The map names teams 0 to count - 1 in its unit palette.
    void use_map_teams(int16_t count)
    {
        palette.assign(static_cast<size_t>(count), marker_palette_entry{});
        for (int16_t team = 0; team < count; ++team) {
            palette[static_cast<size_t>(team)].type = marker_type_unit;
            palette[static_cast<size_t>(team)].team = team;
        }
        // The list gets a pointer into the vector, so this comes after the palette has been
        // resized and filled. Calling the helper again replaces both the vector's contents and the
        // list.
        set_marker_list(palette.data(), count, nullptr, 0);
    }
    // Turns the short descriptions into full records and builds players and teams from them. A
    // player's place in the list is his index in the records, and local is such an index too.
    void build(const std::vector<setup_player>& players, int16_t local)
    {
        // Some tests build several times in a loop, and records left from the pass before would
        // add extra players.
        records.clear();
        for (const setup_player& player : players) {
            player_information record = {};
            record.team = player.team;
            record.player_identifier = player.identifier;
            record.captain_identifier = player.captain;
            record.flags = player.flags;
            // The record starts zeroed and the last byte of the name is not written, so a name
            // that is too long is cut but still ends in a zero.
            std::strncpy(record.appearance.name, player.name, sizeof record.appearance.name - 1);
            record.appearance.primary_color = player.color;
            record.appearance.secondary_color = player.color;
            records.push_back(record);
        }
        build_players_and_teams(static_cast<int16_t>(records.size()), records.data(), local);
    }
    // The index must belong to an existing player: get_player_data answers null for others and the
    // result is used unchecked here.
    int16_t team_of(int16_t player) { return get_player_data(player)->team; }
    std::string name_of(int16_t player) { return get_player_data(player)->appearance.name; }

    std::vector<marker_palette_entry> palette;
    std::vector<player_information>   records;
};

TEST_F(Players, SinglePlayerSidesKeepTheirTeamsWithoutBalancing)
{
    current_game_data->game_flags |= game_flag_campaign_level;
    use_map_teams(3);
    set_random_seed(1234);
    // Index, team and identifier are the same number for each side, and each side names itself as
    // captain. The loop below can therefore compare teams, captains and players with one counter.
    build({{"Light", 0, 0}, {"Dark", 1, 1}, {"Neutral", 2, 2}}, 0);

    for (int16_t player = 0; player < 3; ++player) {
        EXPECT_EQ(team_of(player), player);
        EXPECT_EQ(get_team_captain(player), player);
        EXPECT_EQ(get_team_player_count(player), 1);
        EXPECT_EQ(get_team_data(player)->start_player_count, 1);
    }
    // An unchanged seed shows that the build drew nothing from the game's random numbers when the
    // sides kept their given teams.
    EXPECT_EQ(get_random_seed(), 1234u);
    EXPECT_EQ(get_local_player_index(), 0);
    EXPECT_EQ(get_local_team_index(), 0);
    EXPECT_TRUE(local_player_leads_team());
    EXPECT_EQ(get_team_count(), 3);
    EXPECT_EQ(get_player_count(), 3);
    EXPECT_TRUE(current_game_data->game_flags & game_flag_limited_visibility);
}

TEST_F(Players, SurplusCaptainsLoseTheirTeamsAndTheirMembersFillTheSmallest)
{
    use_map_teams(3);
    set_random_seed(99);
    // Captains 1 and 2 lead three each, 3 leads two, 4 and 5 lead one each.
    build({{"A", -1, 1, 1},
           {"a1", -1, 11, 1},
           {"a2", -1, 12, 1},
           {"B", -1, 2, 2},
           {"b1", -1, 21, 2},
           {"b2", -1, 22, 2},
           {"C", -1, 3, 3},
           {"c1", -1, 31, 3},
           {"D", -1, 4, 4},
           {"E", -1, 5, 5}},
          0);

    EXPECT_EQ(get_team_count(), 3);
    std::vector<int16_t> sizes;
    for (int16_t team = 0; team < 3; ++team)
        sizes.push_back(get_team_player_count(team));
    // Which team number a captain gets is not fixed by this test, so the sizes are compared in
    // sorted order. With three map teams A, B and C keep 3, 3 and 2 players. D and E are freed:
    // the first brings C to 3, and the second makes one of the teams 4.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int16_t>{3, 3, 4}));
    // The first freed player joins C's team, the only smallest one.
    int16_t c_team = team_of(6);
    // Player 6 is C himself. His team has 3 players, or 4 if the second freed player also landed
    // there, hence the lower bound.
    EXPECT_GE(get_team_player_count(c_team), 3);
    for (int16_t player = 0; player < 10; ++player)
        EXPECT_NE(team_of(player), -1) << name_of(player);
    // Indexes follow the list above: 1 is a1 behind A at 0, 4 is b1 behind B at 3, and 7 is c1
    // behind C at 6. Members must end up where their captain does.
    EXPECT_EQ(team_of(1), team_of(0));
    EXPECT_EQ(team_of(4), team_of(3));
    EXPECT_EQ(team_of(7), c_team);
    EXPECT_NE(team_of(0), team_of(3));
}

TEST_F(Players, ACaptainLeftAloneBecomesFreeAndTakesAFreeTeam)
{
    // Y's team takes one of the three, so X still finds a team without players and need not join
    // Y.
    use_map_teams(3);
    const rgb_color red = {0xF000, 0x1000, 0x1000, 0}, blue = {0x1000, 0x1000, 0xF000, 0};
    // X led a team whose members did not come; Y leads one member.
    build({{"X", -1, 10, 10, 0, red}, {"Y", -1, 20, 20, 0, blue}, {"y", -1, 21, 20, 0, blue}},
          0);

    EXPECT_NE(team_of(0), -1);
    EXPECT_NE(team_of(0), team_of(1));
    // X has nobody with him, yet the team he is given counts him as its captain, by player index
    // and not by identifier.
    EXPECT_EQ(get_team_captain(team_of(0)), 0);
    EXPECT_EQ(get_team_player_count(team_of(0)), 1);
    EXPECT_EQ(get_team_player_count(team_of(1)), 2);
    // As a free player he keeps his colours; a captain's secondary colour
    // becomes his former primary one.
    EXPECT_EQ(get_player_data(0)->appearance.secondary_color.red, red.red);
    EXPECT_EQ(get_player_data(2)->appearance.primary_color.blue,
              get_player_data(1)->appearance.primary_color.blue);
}

TEST_F(Players, WatchersAndTheirTeamStayOutAndTheLocalIndexFollowsTheMoves)
{
    // The players come in as A, W, M, B. W is a watcher, and M goes with him because his captain
    // identifier 2 is W's. The build moves both to the end, giving A, B, W, M. So B as local
    // player goes from index 3 to 1, A stays at 0, and M at 2 has no local index afterwards.
    const struct
    {
        int16_t local;
        int16_t local_after; // -1: moved out as a watcher
    } cases[] = {{2, -1}, {3, 1}, {0, 0}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.local);
        use_map_teams(3);
        // The first case has a watching local player, for whom the build clears this flag. It has
        // to be set again or the later cases would start without it.
        current_game_data->game_flags |= game_flag_limited_visibility;
        build({{"A", -1, 1, 1},
               {"W", -1, 2, 2, player_flag_watcher},
               {"M", -1, 3, 2},
               {"B", -1, 4, 4}},
              test.local);

        EXPECT_EQ(name_of(0), "A");
        EXPECT_EQ(name_of(1), "B");
        EXPECT_EQ(name_of(2), "W");
        EXPECT_EQ(name_of(3), "M");
        EXPECT_NE(team_of(0), -1);
        EXPECT_NE(team_of(1), -1);
        for (int16_t watcher = 2; watcher < 4; ++watcher) {
            EXPECT_EQ(team_of(watcher), -1);
            // M came in without any flag, so this bit is set by the build for everyone moved out,
            // not copied from the setup.
            EXPECT_TRUE(get_player_data(watcher)->flags & player_flag_watching);
        }
        EXPECT_FALSE(get_player_data(0)->flags & player_flag_watching);
        EXPECT_EQ(get_local_player_index(), test.local_after);
        // The test for -1 has to come first, since team_of would go through a null pointer for a
        // player who does not exist.
        EXPECT_EQ(get_local_team_index(), test.local_after == -1 ? -1 : team_of(test.local_after));
        EXPECT_EQ(bool(current_game_data->game_flags & game_flag_limited_visibility),
                  test.local_after != -1);
        EXPECT_EQ(get_team_count(), 2);
    }
}

TEST_F(Players, TeamSeedChoosesWhereFreePlayersStartLooking)
{
    // Assigning the flags drops the bit for the later rules that SetUp had set.
    current_game_data->game_flags = rules_version_2;
    current_game_data->team_seed = 3;
    use_map_teams(4);
    build({{"first", -1, 0}, {"second", -1, 1}}, 0);
    // The team seed 3 is the first team looked at, and it is free. For the second player the
    // search goes on past the last of the four teams and wraps round to 0.
    EXPECT_EQ(team_of(0), 3);
    EXPECT_EQ(team_of(1), 0);
}

TEST_F(Players, LaterRulesDrawTeamsFromTheTeamSeedAndLeaveTheGameSeedAlone)
{
    current_game_data->team_seed = 7;
    use_map_teams(8);
    std::vector<int16_t> first_teams;
    // The two passes differ in the game's random seed and share the team seed. Equal teams in both
    // show that the draw depends on the team seed alone.
    for (uint32_t seed : {5u, 600u}) {
        set_random_seed(seed);
        build({{"first", -1, 0}, {"second", -1, 1}, {"third", -1, 2}}, 0);
        EXPECT_EQ(get_random_seed(), seed);
        std::vector<int16_t> teams = {team_of(0), team_of(1), team_of(2)};
        // The first pass supplies the teams to compare with, so its own comparison below holds
        // trivially and the second pass does the checking.
        if (first_teams.empty())
            first_teams = teams;
        EXPECT_EQ(teams, first_teams);
    }
}

TEST_F(Players, ReservedTeamsComeFromListsOfTheCurrentGameType)
{
    const struct
    {
        // The first number is the game type the list is for, the rest are team numbers.
        std::vector<int32_t> numbers;
        // One bit for each reserved team. Teams 1 and 3 give 2 + 8 = 0xA, and teams 0 and 15 give
        // 1 + 0x8000 = 0x8001.
        uint32_t             mask;
    } cases[] = {
        {{4, 1, 3}, 0xA},
        {{4, 0, 15, 16, -1, 0x7fffffff}, 0x8001}, // outside 0-15 names nothing
        {{5, 1, 3}, 0},                           // another game type
        {{4}, 0},                                 // too short
    };
    for (const auto& test : cases)
        EXPECT_EQ(reserved_teams_from_list(test.numbers.data(),
                                           static_cast<int32_t>(test.numbers.size()), 4),
                  test.mask);
}

TEST_F(Players, AMapsPrtaActionLeavesItsTeamsWithoutPlayers)
{
    // The list hangs on a linked action, as scripts share their lists.
    initialize_map_actions();
    initialize_map_actions_for_new_map();
    int16_t prta = new_map_action(-1), lists = new_map_action(-1);
    ASSERT_NE(lists, -1);
    set_map_action_proc_tag(prta, 'prta');
    // Game type 0, which SetUp made the current one, followed by team 2 as the reserved team.
    const int32_t numbers[] = {0, 2};
    ASSERT_TRUE(set_map_action_parameter(lists, 'team', map_action_parameter_integer, 2, numbers));
    // The link holds the identifier of the other action, not the index that new_map_action
    // returned.
    const int16_t link = int16_t(get_map_action_identifier(lists));
    ASSERT_TRUE(set_map_action_parameter(prta, 'link', map_action_parameter_action_identifier, 1, &link));
    use_map_teams(3);
    // The actions have to be complete before the build, which reads the reserved teams from them.
    // Four free players then share teams 0 and 1, although team 2 is empty.
    build({{"A", -1, 1}, {"B", -1, 2}, {"C", -1, 3}, {"D", -1, 4}}, 0);
    EXPECT_EQ(get_team_player_count(2), 0);
    EXPECT_EQ(get_team_player_count(0) + get_team_player_count(1), 4);
    dispose_map_actions();
}

TEST_F(Players, ColoursTooCloseToAnotherTakeATableColourByPlayerId)
{
    // (id × 46 + attempt) mod 20 in 32 unsigned bits, first attempt.
    const struct
    {
        // Worked through: 9 × 46 = 414 leaves 14. -5 × 46 = -230 wraps to 4294967066 and leaves 6,
        // where a signed remainder would be -10. 0x7fffffff × 46 wraps to 4294967250 and leaves
        // 10.
        int32_t   identifier;
        rgb_color expected;
    } cases[] = {
        {9, {0xCA3C, 0x9709, 0xFFFF, 0}},          // colour 14
        {-5, {0x0000, 0xD47A, 0xD47A, 0}},         // colour 6
        {0x7fffffff, {0xDEB7, 0xB851, 0x0000, 0}}, // colour 10
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.identifier);
        player_information players[2] = {};
        players[0].player_identifier = 7;
        players[0].captain_identifier = -1;
        players[0].appearance.primary_color = {0x1000, 0x1000, 0x1000, 0};
        players[1].player_identifier = test.identifier;
        players[1].captain_identifier = -1;
        // This differs from the first player's colour by 0x10 in red and 8 in blue, which counts
        // as too close. The earlier player keeps his colour and the later one has to change.
        players[1].appearance.primary_color = {0x1010, 0x1000, 0x1008, 0};
        assign_team_colors(players, 2);
        EXPECT_EQ(players[0].appearance.primary_color.red, 0x1000);
        const rgb_color& got = players[1].appearance.primary_color;
        EXPECT_EQ(got.red, test.expected.red);
        EXPECT_EQ(got.green, test.expected.green);
        EXPECT_EQ(got.blue, test.expected.blue);
    }
}

TEST_F(Players, DistantColoursStayAndMembersWearTheirCaptainsColour)
{
    // Player 0 leads himself, player 1 follows him, and player 2 has no captain. The three primary
    // colours are far apart, so none is replaced for being too close.
    player_information players[3] = {};
    const rgb_color    red = {0xF000, 0, 0, 0}, green = {0, 0xF000, 0, 0}, blue = {0, 0, 0xF000, 0};
    players[0].player_identifier = 1;
    players[0].captain_identifier = 1;
    players[0].appearance.primary_color = red;
    players[1].player_identifier = 2;
    players[1].captain_identifier = 1;
    players[1].appearance.primary_color = green;
    players[2].player_identifier = 3;
    players[2].captain_identifier = -1;
    players[2].appearance.primary_color = blue;
    players[2].appearance.secondary_color = green;
    assign_team_colors(players, 3);
    EXPECT_EQ(players[1].appearance.primary_color.red, red.red);
    // The member's own primary colour is not lost: it moves to his secondary colour when the
    // captain's red takes its place.
    EXPECT_EQ(players[1].appearance.secondary_color.green, green.green);
    // The secondary colour was zero before the call, so red here shows that the captain's primary
    // was copied into it.
    EXPECT_EQ(players[0].appearance.secondary_color.red, red.red);
    EXPECT_EQ(players[2].appearance.primary_color.blue, blue.blue);
    EXPECT_EQ(players[2].appearance.secondary_color.green, green.green);
}

TEST_F(Players, SortingGroupsMembersBehindTheirCaptainsAndOrphansLast)
{
    auto make = [](int32_t id, int32_t captain, int16_t badge) {
        player_information player = {};
        player.player_identifier = id;
        player.captain_identifier = captain;
        player.appearance.badge_frame = badge;
        return player;
    };
    for (bool clear_orphans : {false, true}) {
        SCOPED_TRACE(clear_orphans);
        // 5 follows 9, who is not in the list; 2 follows captain 3.
        player_information players[5] = {make(2, 3, 0), make(5, 9, 0), make(3, 3, 1),
                                          make(4, -1, 1), make(1, -1, 1)};
        // Sorts the array in place and leaves its marks in each record's flags. With clear_orphans
        // an orphan also loses the captain identifier that matches nobody.
        sort_players_by_team(players, 5, clear_orphans);
        std::vector<int32_t> order;
        for (const player_information& player : players)
            order.push_back(player.player_identifier);
        // Badge 1 players in id order (1, 3 with his member 2 of badge 0, 4),
        // then the orphan.
        EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 2, 4, 5}));
        // The records came in with flags of 0, so the exact comparison also shows that no other
        // bit was set.
        EXPECT_EQ(players[4].flags, player_flag_sort_placed | player_flag_sort_orphan);
        EXPECT_EQ(players[4].captain_identifier, clear_orphans ? -1 : 9);
        EXPECT_EQ(players[0].flags, player_flag_sort_placed);
    }
}

TEST_F(Players, AlliancesAreOneWayAndNeedTheGameFlag)
{
    use_map_teams(6);
    build({{"A", 0, 0}, {"B", 5, 1}, {"C", 2, 2}}, 0);

    // The flags from SetUp do not allow alliances to change, so this first attempt must have no
    // effect.
    set_team_alliance(2, 5, 1);
    EXPECT_FALSE(are_teams_allied(2, 5));
    current_game_data->game_flags |= game_flag_alliances_may_change;
    set_team_alliance(2, 5, 1);
    EXPECT_TRUE(are_teams_allied(2, 5));
    EXPECT_FALSE(are_teams_allied(5, 2));
    // A team counts as its own ally without any entry being set, even team 3, which has no player
    // here.
    EXPECT_TRUE(are_teams_allied(3, 3));

    // The pairs {16, 16} and {-5, -5} matter most: the range has to be checked before the rule
    // that equal teams are allied, or they would answer true.
    const int16_t outside[][2] = {{-1, 2}, {2, 16}, {16, 16}, {-5, -5}, {0x7fff, 0}};
    for (const auto& pair : outside) {
        set_team_alliance(pair[0], pair[1], 1);
        EXPECT_FALSE(are_teams_allied(pair[0], pair[1]));
    }
    // Team 6 lies below the limit of 16 but past the map's teams 0 to 5, so comparing with the
    // table's size alone would let it through.
    set_team_alliance(2, 6, 1); // past the teams made
    EXPECT_FALSE(are_teams_allied(2, 6));

    break_all_alliances_if_any();
    EXPECT_FALSE(are_teams_allied(2, 5));
}

// The demo installation's 'inal' list: "%s allied with %s.", "%s broke the
// alliance with %s." and "you".
TEST(PlayersStarted, AllianceMessagesNameTheTeamsUnlessTheLocalTeamChangedIt)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [] {
        // It is static so that the message procedure below can reach it without a capture; a
        // lambda with captures does not convert to a plain function pointer.
        static std::string messages;
        begin_string_definitions();
        set_player_message_procedure([](const char* text) { messages += std::string(text) + "|"; });
        current_game_data->game_mode = game_mode_network;
        current_game_data->game_flags = game_flag_alliances_may_change;
        static marker_palette_entry palette[3] = {};
        for (int16_t team = 0; team < 3; ++team) {
            palette[team].type = marker_type_unit;
            palette[team].team = team;
        }
        set_marker_list(palette, 3, nullptr, 0);
        player_information players[4] = {};
        const char* names[4] = {"Ann", "Bob", "Cid", "Dee"};
        const int16_t teams[4] = {0, 1, 2, 2};
        for (int16_t index = 0; index < 4; ++index) {
            players[index].team = teams[index];
            players[index].player_identifier = index;
            // Dee names Cid, whose identifier is 2, as captain. That makes team 2 the one team
            // with two players.
            players[index].captain_identifier = index == 3 ? 2 : -1;
            std::strcpy(players[index].appearance.name, names[index]);
            std::strcpy(players[index].appearance.team_name, "Crew");
        }
        build_players_and_teams(4, players, 0);

        // Each message names the team that acts and then the other. Teams of one go by the
        // player's name, Ann or Bob, and the team of two by its team name, Crew, though all four
        // records carry that name.
        set_team_alliance(0, 1, 1); // the local team's own change
        set_team_alliance(1, 2, 1);
        // Dropping an alliance this test never set still produces a message, with the local team
        // written as "you".
        set_team_alliance(2, 0, 0);
        // In a replay the local team's change is announced as well, and under the name Ann instead
        // of "you".
        current_game_data->game_mode = game_mode_replay;
        set_team_alliance(0, 2, 1);
        set_marker_list(nullptr, 0, nullptr, 0);
        return messages;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "Bob allied with Crew.|Crew broke the alliance with you.|"
                                  "Ann allied with Crew.|");
}

TEST_F(Players, TeamFlagsAndAccessorsAnswerForMissingPlayersAndTeams)
{
    use_map_teams(2);
    build({{"A", 0, 0}, {"B", 1, 1}}, 0);
    EXPECT_FALSE(is_team_eliminated(0));
    // Marking twice must leave the same single flag, so the mark sets a bit rather than toggling
    // or counting.
    mark_team_announced(1);
    mark_team_announced(1);
    EXPECT_EQ(get_team_data(1)->flags, team_flag_announced);
    // Just below the first index, just past the two players and teams, past the last possible
    // team, and the largest 16-bit value.
    const int16_t missing[] = {-1, 2, 16, 0x7fff};
    for (int16_t index : missing) {
        EXPECT_EQ(get_player_data(index), nullptr);
        EXPECT_EQ(get_team_player_count(index), 0);
        EXPECT_EQ(get_team_captain(index), -1);
        EXPECT_FALSE(is_player_computer_controlled(index));
        EXPECT_FALSE(is_team_eliminated(index));
    }
}

} // namespace
