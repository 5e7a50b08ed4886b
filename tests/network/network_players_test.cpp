/*
 * Runs the rules for teams, ready flags, starting a game, accepting player data and building the
 * game setup against a player list filled by hand, and checks what they leave behind. A test
 * writes records into network_globals, calls the function under test and reads the records back.
 * Changes meant for other machines are caught in published_records, or in sent_packets once the
 * test publisher is taken out. Because this state carries over from case to case, the team table
 * refills the list and empties published_records before it makes the next change.
 */
#include "network/network_players.h"

#include "network_game_test_support.h"
#include "online/metaserver_lobby.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace network_game_test;

namespace {

// A player of a case: id, team, team closed, ready.
struct player_row
{
    // The player's identifier, which is not his position in the list: the dissolving case lists
    // ids 0, 3, 4 and 5 at positions 0 to 3.
    int32_t id;
    // The id of the team's captain, which the captain's own row holds too, or -1 without a team.
    // {1, 0, 0, 0} is player 1 in the team of player 0.
    int32_t team;
    // In the joining cases it is the captain's value that shuts the team. Dissolving a team sets
    // it back to 0 on the members' rows as well.
    int32_t closed;
    int32_t ready;
};

// The restricted room setting is put back on both sides of a test, because it decides whether a
// game can start and would otherwise leak into the next test.
class NetworkPlayers : public NetworkGameTest
{
  protected:
    void SetUp() override
    {
        NetworkGameTest::SetUp();
        set_in_restricted_room(false);
    }

    void TearDown() override
    {
        // Reset while the base fixture is still up, so the two steps undo SetUp in reverse order.
        set_in_restricted_room(false);
        NetworkGameTest::TearDown();
    }

    // Replaces the whole player list with the given rows, in their order, so that rows() can be
    // compared with a table entry position by position. The rows must fit into
    // network_globals.players, as the count is not checked here.
    void list_rows(const std::vector<player_row>& rows)
    {
        network_globals.player_count = 0;
        for (const player_row& row : rows) {
            // The records are built afresh, so flags set on a listed player by an earlier case do
            // not survive a call. A test that wants such a flag sets it after listing.
            player_information player = make_player(row.id, row.team, "P");
            player.status_values[player_ready_value] = row.ready;
            player.status_values[player_team_closed_value] = row.closed;
            network_globals.players[network_globals.player_count++] = player;
        }
    }

    // Reads the list back in the form it was written. The braces fill player_row by position and
    // its four fields have the same type, so reordering them there would swap values here without
    // a compile error.
    std::vector<player_row> rows()
    {
        std::vector<player_row> out;
        for (int16_t i = 0; i < network_globals.player_count; i++) {
            const player_information& p = network_globals.players[i];
            out.push_back({p.player_identifier, p.captain_identifier,
                           p.status_values[player_team_closed_value],
                           p.status_values[player_ready_value]});
        }
        return out;
    }

    // Keeps the order of publishing and any repeats, so {0, 1, 1} means that the record of player
    // 1 went out twice.
    static std::vector<int32_t> published_ids()
    {
        std::vector<int32_t> ids;
        for (const player_information& record : published_records)
            ids.push_back(record.player_identifier);
        return ids;
    }
};

// Comparing two vectors of rows needs this operator, which is found because it stands in the same
// namespace as player_row.
bool operator==(const player_row& a, const player_row& b)
{
    return a.id == b.id && a.team == b.team && a.closed == b.closed && a.ready == b.ready;
}

// GoogleTest finds this by its name and argument type and uses it when a comparison fails. Without
// it a row would be printed as raw bytes.
void PrintTo(const player_row& row, std::ostream* out)
{
    *out << "{" << row.id << ", team " << row.team << ", closed " << row.closed << ", ready "
         << row.ready << "}";
}

// Player 0 is the local player in these cases: toggle_team_closed and the ready calls change his
// row, and he is the one who keeps his ready flag when a member departs.
TEST_F(NetworkPlayers, TheTeamRulesAsTheHostAppliesThem)
{
    const struct
    {
        const char*                 name;
        std::vector<player_row>     before;
        std::function<void()>       change;
        // The whole list is compared, so a change that touches a bystander fails as well. A
        // refused change repeats the rows of before.
        std::vector<player_row>     after;
        // Ids in the order their records went out, empty for a refused change. A record can go out
        // without a visible difference: when member 2 of three departs, player 0 is published
        // though his row stays the same.
        std::vector<int32_t>        published;
    } cases[] = {
        {"joining a captain without a team makes him captain of team his id",
         {{0, -1, 0, 1}, {1, -1, 0, 0}},
         [] { set_player_team(1, 0); },
         {{0, 0, 0, 1}, {1, 0, 0, 0}},
         {0, 1}},
        {"joining a team",
         {{0, 0, 0, 1}, {1, 0, 0, 0}, {2, -1, 0, 0}},
         [] { set_player_team(2, 0); },
         {{0, 0, 0, 1}, {1, 0, 0, 0}, {2, 0, 0, 0}},
         {2}},
        {"a closed team cannot be joined",
         {{0, 0, 1, 1}, {1, 0, 0, 0}, {2, -1, 0, 0}},
         [] { set_player_team(2, 0); },
         {{0, 0, 1, 1}, {1, 0, 0, 0}, {2, -1, 0, 0}},
         {}},
        {"a member of another team cannot be joined",
         {{0, 1, 0, 1}, {1, 1, 0, 0}, {2, -1, 0, 0}},
         [] { set_player_team(2, 0); },
         {{0, 1, 0, 1}, {1, 1, 0, 0}, {2, -1, 0, 0}},
         {}},
        {"a player not listed joins nothing",
         {{0, -1, 0, 1}},
         [] { set_player_team(7, 0); },
         {{0, -1, 0, 1}},
         {}},
        {"the captain leaving dissolves his team and reopens it",
         {{0, 0, 1, 1}, {1, 0, 0, 0}, {2, 0, 0, 0}},
         [] { set_player_team(0, -1); },
         {{0, -1, 0, 1}, {1, -1, 0, 0}, {2, -1, 0, 0}},
         {0, 1, 2}},
        {"leaving a team of two dissolves it",
         {{0, 0, 1, 1}, {1, 0, 0, 0}},
         [] { set_player_team(1, -1); },
         {{0, -1, 0, 1}, {1, -1, 0, 0}},
         {0, 1}},
        {"leaving a larger team",
         {{0, 0, 0, 1}, {1, 0, 0, 0}, {2, 0, 0, 0}},
         [] { set_player_team(2, -1); },
         {{0, 0, 0, 1}, {1, 0, 0, 0}, {2, -1, 0, 0}},
         {2}},
        {"leaving without a team",
         {{0, -1, 0, 1}},
         [] { set_player_team(0, -1); },
         {{0, -1, 0, 1}},
         {}},
        {"dissolving",
         {{0, 3, 1, 1}, {3, 3, 1, 0}, {4, 3, 0, 1}, {5, -1, 0, 0}},
         [] { dissolve_team(3); },
         {{0, -1, 0, 1}, {3, -1, 0, 0}, {4, -1, 0, 1}, {5, -1, 0, 0}},
         {0, 3, 4}},
        {"a departed member of three: the others lose their ready flags, the local one not",
         {{0, 1, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}, {3, -1, 0, 1}},
         [] { release_departed_player_team(2); },
         {{0, 1, 0, 1}, {1, 1, 0, 0}, {2, 1, 0, 1}, {3, -1, 0, 1}},
         {0, 1}},
        {"a departed captain: his team dissolves",
         {{0, 1, 0, 1}, {1, 1, 1, 1}, {2, 1, 0, 1}},
         [] { release_departed_player_team(1); },
         {{0, -1, 0, 1}, {1, 1, 1, 1}, {2, -1, 0, 0}},
         {0, 2}},
        {"a departed player without a team",
         {{0, -1, 0, 1}, {1, -1, 0, 1}},
         [] { release_departed_player_team(1); },
         {{0, -1, 0, 1}, {1, -1, 0, 1}},
         {}},
        {"the captain removes a member of three",
         {{0, 0, 0, 1}, {1, 0, 0, 0}, {2, 0, 0, 0}},
         [] { remove_team_member(2); },
         {{0, 0, 0, 1}, {1, 0, 0, 0}, {2, -1, 0, 0}},
         {2}},
        {"the captain removes the other of two",
         {{0, 0, 1, 1}, {1, 0, 0, 0}},
         [] { remove_team_member(1); },
         {{0, -1, 0, 1}, {1, -1, 0, 0}},
         {0, 1, 1}},
        {"nobody removes a player of another team",
         {{0, 0, 0, 1}, {1, 0, 0, 0}, {2, 2, 0, 0}},
         [] { remove_team_member(2); },
         {{0, 0, 0, 1}, {1, 0, 0, 0}, {2, 2, 0, 0}},
         {}},
        {"closing the own team and opening it again",
         {{0, 0, 0, 1}, {1, 0, 0, 0}},
         [] { toggle_team_closed(); },
         {{0, 0, 1, 1}, {1, 0, 0, 0}},
         {0}},
        {"ready, not ready",
         {{0, -1, 0, 1}, {1, -1, 0, 0}},
         [] {
             // The flag ends at 1, where it began, so the rows alone could not tell this from
             // doing nothing. The two published records of player 0 show that both calls took
             // effect.
             clear_local_ready();
             set_local_ready();
         },
         {{0, -1, 0, 1}, {1, -1, 0, 0}},
         {0, 0}},
        {"clearing every ready flag",
         {{0, -1, 0, 1}, {1, -1, 0, 1}},
         [] { clear_ready_flags(); },
         {{0, -1, 0, 0}, {1, -1, 0, 0}},
         {0, 1}},
    };
    for (const auto& c : cases) {
        // Names the case in the message of a failure below, which otherwise would give just the
        // line in the loop.
        SCOPED_TRACE(c.name);
        list_rows(c.before);
        // Records pile up from case to case, and listing the players does not empty them.
        published_records.clear();
        c.change();
        EXPECT_EQ(rows(), c.after);
        EXPECT_EQ(published_ids(), c.published);
    }
}

// Unlike release_departed_player_team, this clears the ready flag of the removed player 2 as well,
// and publishes nothing. His row is still listed with its team afterwards.
TEST_F(NetworkPlayers, RemovingAPlayerClearsHisTeamsReadyFlagsButTheLocalOne)
{
    list_rows({{0, 1, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}, {3, -1, 0, 1}});
    remove_player(2);
    EXPECT_EQ(rows(), (std::vector<player_row>{{0, 1, 0, 1}, {1, 1, 0, 0}, {2, 1, 0, 0},
                                               {3, -1, 0, 1}}));
    EXPECT_TRUE(published_records.empty()) << "only the local list changes";
}

TEST_F(NetworkPlayers, InTheTenLaunchAChangeGoesOutAsAPlayerInformationPacket)
{
    // The test publisher would catch the change before it became a packet, so it is taken out and
    // the change is looked for in sent_packets.
    set_player_publisher_for_testing(nullptr);
    network_globals.launch_kind = ten_launch_kind;
    list_rows({{0, -1, 0, 1}});
    toggle_team_closed();
    // An assertion that ends the test, since the lines below index the first packet.
    ASSERT_EQ(sent_packets.size(), 1u);
    EXPECT_EQ(header_of(sent_packets[0])->what, player_information_packet_type);
    EXPECT_EQ(header_of(sent_packets[0])->receiver, 255);
    player_information record;
    // The record begins 14 bytes into the packet. It is copied out rather than read in place,
    // because that offset need not suit the alignment of player_information.
    std::memcpy(&record, sent_packets[0].data() + 14, sizeof record);
    // The record travels with its bytes swapped, so its fields mean nothing here until they are
    // swapped back.
    byte_swap_player_information(&record);
    EXPECT_EQ(record.status_values[player_team_closed_value], 1);
}

// In the restricted room the gather dialog wants four players, not counting an observing host or
// his teammate. Five with an observer leave four and can start; five with an observer and his
// teammate leave three and cannot. Elsewhere one player is enough, and so are three from the
// post-game dialog.
TEST_F(NetworkPlayers, TheGameCanStartWithEnoughPlayersInARestrictedRoom)
{
    const struct
    {
        const char* name;
        bool        restricted;
        uint32_t    dialog;
        int         players;
        // With -1 the host observes without a team; with 0 he observes as captain of team 0, which
        // player 1 joins.
        int32_t     observer_team; // -2: nobody observes
        bool        can_start;
    } cases[] = {
        {"anywhere else, alone", false, gather_dialog_identifier, 1, -2, true},
        {"restricted, 3 players", true, gather_dialog_identifier, 3, -2, false},
        {"restricted, 4 players", true, gather_dialog_identifier, 4, -2, true},
        {"restricted, 4 with an observer host", true, gather_dialog_identifier, 4, -1, false},
        {"restricted, 5 with an observer host", true, gather_dialog_identifier, 5, -1, true},
        {"restricted, 5 with an observer host and his teammate", true, gather_dialog_identifier,
         5, 0, false},
        {"restricted, 6 with an observer host and his teammate", true, gather_dialog_identifier,
         6, 0, true},
        {"restricted, 3 from the post-game dialog", true, post_game_dialog_identifier, 3, -2,
         true},
        {"restricted, 3 from the game lists", true, 0, 3, -2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are written for each case, as they would otherwise keep the values of the
        // case before.
        set_in_restricted_room(c.restricted);
        network_globals.setup_dialog_identifier = c.dialog;
        std::vector<player_row> players;
        // Everybody is listed as ready, so that the number of players alone decides both answers
        // below.
        for (int i = 0; i < c.players; i++)
            players.push_back({i, i == 1 && c.observer_team == 0 ? 0 : -1, 0, 1});
        // A captain names himself, so the host's row needs team 0 too, not just that of player 1.
        if (c.observer_team == 0)
            players[0].team = 0;
        list_rows(players);
        // Set after listing, because list_rows overwrites the record and its flags.
        if (c.observer_team != -2)
            network_globals.players[0].flags |= player_flag_watcher;
        EXPECT_EQ(network_game_can_start(), c.can_start);
        EXPECT_EQ(all_players_ready(), c.can_start);
    }
    // Outside the restricted room two players are enough, so the missing ready flag is the one
    // thing left that can refuse.
    list_rows({{0, -1, 0, 1}, {1, -1, 0, 0}});
    set_in_restricted_room(false);
    EXPECT_FALSE(all_players_ready()) << "player 1 is not ready";
}

// Two teams of three, each of one order other than 0, set the flag. The other cases each break one
// part of that: a zero, a mixed team, a short team, a single team, players without a team.
TEST_F(NetworkPlayers, TheOrderMatchFlagWantsTeamsOfThreeOfOneOrderEach)
{
    struct member
    {
        int32_t team;
        int16_t order;
    };
    const struct
    {
        const char*         name;
        std::vector<member> players;
        bool                flag;
    } cases[] = {
        {"two teams of three", {{0, 5}, {0, 5}, {0, 5}, {3, 9}, {3, 9}, {3, 9}}, true},
        {"one member of order 0", {{0, 5}, {0, 5}, {0, 0}, {3, 9}, {3, 9}, {3, 9}}, false},
        {"two orders in a team", {{0, 5}, {0, 6}, {0, 5}, {3, 9}, {3, 9}, {3, 9}}, false},
        {"a team of two", {{0, 5}, {0, 5}, {0, 5}, {3, 9}, {3, 9}}, false},
        {"one group", {{0, 5}, {0, 5}, {0, 5}}, false},
        {"players without a team", {{0, 5}, {0, 5}, {0, 5}, {-1, 9}, {-1, 9}, {-1, 9}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        network_globals.player_count = 0;
        int32_t id = 0;
        for (const member& m : c.players) {
            // Ids run from 0 in list order, so teams 0 and 3 are named after the first member of
            // each group of three.
            player_information player = make_player(id++, m.team, "P");
            player.login_value = m.order;
            network_globals.players[network_globals.player_count++] = player;
        }
        // Starts from the opposite of the expected flag, so that both setting and clearing are
        // seen. Clearing 0x8000 from 0x8001 must leave 0x1, which shows that the other bit is not
        // touched.
        network_globals.host_description.parameters.game_flags = c.flag ? 0 : 0x8001;
        update_order_match_flag();
        EXPECT_EQ(network_globals.host_description.parameters.game_flags,
                  c.flag ? 0x8000u : 0x1u);
    }
}

// The arguments are the sender, the player whose data it is, and the record with swapped bytes.
// Player 0 is the host, 1 is captain of 2, and 3 has no team.
TEST_F(NetworkPlayers, TheHostTakesOnlyPlayerDataAPlayerMayChange)
{
    list_rows({{0, -1, 0, 1}, {1, 1, 0, 0}, {2, 1, 0, 0}, {3, -1, 0, 0}});
    // Works on a copy, so the caller's record keeps its native byte order and can be changed
    // further. Swapping twice gives the original, which is why back uses the same function.
    auto stored = [](const player_information& record) {
        player_information copy = record;
        byte_swap_player_information(&copy);
        return copy;
    };
    auto back = [](player_information record) {
        byte_swap_player_information(&record);
        return record;
    };
    // Anything from the host.
    player_information any = make_player(3, 0, "Renamed");
    player_information data = stored(any);
    EXPECT_TRUE(check_player_data_change(0, 3, &data));

    // A player's own record: the team stays as the host has it, the id his.
    player_information own = network_globals.players[3];
    // Player 3 claims team 1 and id 9 along with a new name. The change is accepted, but the check
    // writes the host's team and id into the data itself.
    own.captain_identifier = 1;
    own.player_identifier = 9;
    std::strcpy(own.appearance.name, "Cyrus");
    data = stored(own);
    ASSERT_TRUE(check_player_data_change(3, 3, &data));
    // Read from data, not from own, because the corrections were made there.
    const player_information taken = back(data);
    EXPECT_EQ(taken.captain_identifier, -1);
    EXPECT_EQ(taken.player_identifier, 3);
    EXPECT_STREQ(taken.appearance.name, "Cyrus");

    // The captain takes a member out: team -1, closed 0 and nothing else.
    player_information member = network_globals.players[2];
    member.captain_identifier = -1;
    data = stored(member);
    EXPECT_TRUE(check_player_data_change(1, 2, &data));
    // One field beyond the removal makes the check refuse the whole record, where a player's own
    // record would have been corrected and taken.
    std::strcpy(member.appearance.name, "Stolen");
    data = stored(member);
    EXPECT_FALSE(check_player_data_change(1, 2, &data));
    // Not his member, or somebody else's record.
    player_information outsider = network_globals.players[3];
    // Player 3 already has team -1, so this record asks for nothing new. It is refused because he
    // is not in the team of player 1.
    outsider.captain_identifier = -1;
    data = stored(outsider);
    EXPECT_FALSE(check_player_data_change(1, 3, &data));
    data = stored(network_globals.players[1]);
    EXPECT_FALSE(check_player_data_change(3, 1, &data));
    // Names that do not end, and ids not listed.
    player_information unterminated = network_globals.players[3];
    // Fills the name to its last byte and leaves no terminator, so reading it as a string would
    // run past the field.
    std::memset(unterminated.appearance.name, 'x', sizeof unterminated.appearance.name);
    data = stored(unterminated);
    EXPECT_FALSE(check_player_data_change(3, 3, &data));
    // The list holds ids 0 to 3, so neither the id in the record nor the one passed with it has a
    // player.
    data = stored(make_player(0x7fffffff, -1, "Nobody"));
    EXPECT_FALSE(check_player_data_change(3, 0x7fff, &data));
}

TEST_F(NetworkPlayers, EveryMachineBuildsTheSameSetup)
{
    network_globals.description.parameters.game_mode = game_mode_network;
    network_globals.description.parameters.time_limit = 9000;
    network_globals.description.parameters.team_limit = 4;
    // Bob (2) leads Ann (1); Cy (3) names a captain who is not there.
    list_players({make_player(0, -1, "Host"), make_player(1, 2, "Ann"), make_player(2, 2, "Bob"),
                  make_player(3, 7, "Cy")});
    // The session's count is kept equal to the length of the list just written.
    session->player_count = 4;
    for (int16_t local : {0, 1, 3}) {
        SCOPED_TRACE(local);
        // Changes which player is local before building, so the same list is seen from the host, a
        // member and a lone player.
        become(local);
        game_setup setup;
        build_network_game_setup(&setup);
        ASSERT_EQ(setup.player_count, 4);
        // local_player is a position in the setup, so the id is looked up through it instead of
        // comparing the two numbers.
        EXPECT_EQ(setup.players[setup.local_player].player_identifier, local);
        for (int16_t i = 0; i < 4; i++) {
            EXPECT_EQ(setup.players[i].team, -1);
            EXPECT_EQ(setup.players[i].computer_controlled, 0);
            // Found by id, as the order of the players in the setup is not assumed. Captain 7 is
            // not listed, so he is replaced by -1.
            if (setup.players[i].player_identifier == 3) {
                EXPECT_EQ(setup.players[i].captain_identifier, -1) << "alone in his team";
            }
        }
        EXPECT_EQ(setup.parameters.time_limit, 9000);
        EXPECT_TRUE(validate_game_setup(&setup));
    }
}

TEST_F(NetworkPlayers, ACooperativeGameGivesTheHumansOneTeamAndAddsTwoComputerPlayers)
{
    network_globals.description.parameters.game_mode = game_mode_network;
    network_globals.description.parameters.game_flags = network_game_flag_cooperative;
    network_globals.description.parameters.time_limit = 9000;
    // Both limits start with real values, so the -1 and 0 expected below can come only from the
    // cooperative rules.
    network_globals.description.parameters.team_limit = 4;
    list_players({make_player(0, -1, "Host"), make_player(1, 2, "Ann"), make_player(2, 2, "Bob"),
                  make_player(3, -1, "Cy")});
    session->player_count = 4;
    game_setup setup;
    build_network_game_setup(&setup);
    // Four humans and two computer players. The loops below rely on the humans filling positions 0
    // to 3.
    ASSERT_EQ(setup.player_count, 6);
    for (int16_t i = 0; i < 4; i++) {
        EXPECT_EQ(setup.players[i].team, 0);
        // Ann and Bob name captain 2 and the others name nobody, so 2 becomes the captain of all
        // four, the host included.
        EXPECT_EQ(setup.players[i].captain_identifier, 2) << "the common team";
    }
    EXPECT_EQ(setup.parameters.team_limit, -1);
    EXPECT_EQ(setup.parameters.time_limit, 0);
    EXPECT_EQ(setup.parameters.game_flags, network_game_flag_cooperative | 0x20u);
    const struct
    {
        const char* name;
        int16_t     side;
        rgb_color   primary;
        rgb_color   secondary;
    } computers[] = {{"Dark", 1, {0, 0, 65535, 0}, {0, 65535, 65535, 0}},
                     {"Neutral", 2, {16384, 0, 0, 0}, {16384, 0, 0, 0}}};
    for (int i = 0; i < 2; i++) {
        const player_information& player = setup.players[4 + i];
        SCOPED_TRACE(computers[i].name);
        EXPECT_STREQ(player.appearance.name, computers[i].name);
        EXPECT_EQ(player.team, computers[i].side);
        EXPECT_EQ(player.computer_controlled, 1);
        EXPECT_EQ(player.captain_identifier, -1);
        EXPECT_EQ(player.player_identifier, -1);
        EXPECT_EQ(player.status_values[player_online_user_value], -1);
        // Compares the 8 bytes of a colour at once, its fourth component included.
        EXPECT_EQ(std::memcmp(&player.appearance.primary_color, &computers[i].primary, 8), 0);
        EXPECT_EQ(std::memcmp(&player.appearance.secondary_color, &computers[i].secondary, 8), 0);
    }
    // The computer players' ids of -1 must pass validation too.
    EXPECT_TRUE(validate_game_setup(&setup));
}

} // namespace
