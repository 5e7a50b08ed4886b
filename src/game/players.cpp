/*
 * Turns the player records of a game setup into the player and team records of the running game,
 * and answers questions about them and their alliances. The central path is
 * build_players_and_teams: it works on a private copy of the setup records, moves watchers to the
 * end, balances teams through captain links, settles colours, gives leaders team numbers and lets
 * followers inherit them. Two data arrays and a few static variables hold the outcome, and the
 * accessors near the end read from these, so their answers mean something once a build has run.
 * initialize_players has to allocate the arrays before a build. Separately, setup records can be
 * byte-swapped, coloured and sorted for listing without touching that shared state.
 */
#include "game/players.h"

#include <cstring>

#include "base/data_arrays.h"
#include "base/heap_sort.h"
#include "base/stand_ins.h"
#include "base/string_functions.h"
#include "base/world_math.h"
#include "game/announcements.h"
#include "game/game_data.h"
#include "scripting/map_actions.h"
#include "tags/string_lists.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "world/markers.h"

// The codes cover 4 * 2 + 5 * 4 + 12 = 40 bytes, the part of the record in front of the
// appearance. A field added there needs its code here in the same position.
static const byte_swap_code player_information_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte, _2byte, _2byte,         // team, computer-run, flags, login value
    _4byte, _4byte, _4byte, _4byte, _4byte, // captain, player id, three values
    12,                                     // kept as they are
    _end_bs_array};

static const byte_swap_code player_appearance_codes[] = {
    _begin_bs_array, 1,
    _2byte, _2byte, // icon and badge frames
    64,             // name and team name
    _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, // two colours
    _end_bs_array};

// The size ends where the appearance begins, because the appearance has a definition of its own
// that can also be applied alone.
const byte_swap_definition player_information_definition = {
    "player information", offsetof(player_information, appearance), player_information_codes};

const byte_swap_definition player_appearance_definition = {
    "player appearance data", sizeof(player_appearance), player_appearance_codes};

// Converts one record in place, first the leading fields and then the appearance. Swapping is its
// own inverse, so the same call converts to and from the foreign byte order, and a second call on
// the same record undoes the first.
void byte_swap_player_information(player_information* player)
{
    byte_swap_data(player_information_definition.name, player, player_information_definition.size,
                   1, player_information_definition.codes);
    byte_swap_data(player_appearance_definition.name, &player->appearance,
                   player_appearance_definition.size, 1, player_appearance_definition.codes);
}

// Slots are filled in the working order of the build, watchers last, so a player index need not
// equal the position in the setup's list.
static data_array player_array = {
    "player", maximum_players_per_game, sizeof(player_data), 0, {}, nullptr, nullptr};
static data_array team_array = {
    "team", maximum_teams_per_game, sizeof(team_data), 0, {}, nullptr, nullptr};

// -1 when there is no local player or when he watches; the local team is then -1 as well.
static int16_t local_player_index = -1;
static int16_t local_team_index = -1;
static bool    local_player_is_leader = false;
// Counted at the end of a build and not lowered when a team loses its players.
static int16_t teams_with_players = 0;
// Team slots made for the map, including reserved and empty ones; the valid team indices run from
// 0 to one less than this.
static int16_t teams_made = 0;
// Row is the team that grants the alliance, column the team it is granted to. The two directions
// are stored apart, so one can be set without the other.
static int32_t alliances[maximum_teams_per_game][maximum_teams_per_game];

static player_message_procedure player_message = nullptr;

enum : int16_t
{
    announcement_team_defeated  = 3,
    announcement_alliance_made   = 26,
    announcement_alliance_broken = 27
};

// Colours given to players whose own colour is too close to another's.
static const rgb_color team_colors[20] = {
    {0xE146, 0x0000, 0x0000, 0}, {0x0000, 0xBD6F, 0x0000, 0}, {0x7FFF, 0x2B84, 0x0000, 0},
    {0xF0A2, 0xF850, 0x0000, 0}, {0xBAE0, 0xBAE0, 0xFFFF, 0}, {0x547A, 0x51EB, 0x6666, 0},
    {0x0000, 0xD47A, 0xD47A, 0}, {0x0000, 0x0000, 0xEE13, 0}, {0xAE13, 0xFFFF, 0xFFFF, 0},
    {0xD47A, 0x5709, 0xFFFF, 0}, {0xDEB7, 0xB851, 0x0000, 0}, {0x6666, 0x6666, 0x0000, 0},
    {0x0000, 0xA665, 0xCA3C, 0}, {0xFFFF, 0xA3D6, 0xA3D6, 0}, {0xCA3C, 0x9709, 0xFFFF, 0},
    {0x0000, 0x3851, 0x8A3C, 0}, {0x6B84, 0x0000, 0x6147, 0}, {0xFFFF, 0xFFFF, 0xCF5B, 0},
    {0x35C2, 0x63D6, 0x0000, 0}, {0xBFFF, 0xC28E, 0xA665, 0}};

// Tests bring the game modules up more than once per program.
void initialize_players()
{
    // The test on elements makes a repeated call harmless: storage that is already there is kept,
    // and just the local indices start over.
    if (!player_array.elements)
        allocate_data_array(&player_array);
    if (!team_array.elements)
        allocate_data_array(&team_array);
    local_player_index = -1;
    local_team_index = -1;
}

void dispose_players_for_map()
{
    dispose_data_array(&player_array);
    dispose_data_array(&team_array);
}

player_data* get_player_data(int16_t player)
{
    return static_cast<player_data*>(get_datum_if_used(&player_array, player));
}

team_data* get_team_data(int16_t team)
{
    return static_cast<team_data*>(get_datum_if_used(&team_array, team));
}

// A captain names himself as his captain. A free player has -1 there, and a follower has the
// identifier of somebody else.
static bool is_captain(const player_information& player)
{
    return player.captain_identifier == player.player_identifier;
}

// Colours closer than this (components compared in steps of 16) are too
// alike to tell teams apart.
static bool colors_too_close(const rgb_color& a, const rgb_color& b)
{
    // The shift keeps the sum within 32 bits: a 16-bit difference becomes at most 4095 in size,
    // and four such squares are about 67 million.
    int32_t red = (int32_t{a.red} - int32_t{b.red}) >> 4;
    int32_t green = (int32_t{a.green} - int32_t{b.green}) >> 4;
    int32_t blue = (int32_t{a.blue} - int32_t{b.blue}) >> 4;
    // The limit is 1360 squared, and blue counts double. Colours that differ in red alone are far
    // enough apart from a difference of 1360 * 16 = 21760; in blue alone about 15400 is enough.
    return red * red + green * green + 2 * blue * blue < 1849600;
}

static bool too_close_to_another(const player_information* const* list, int16_t count,
                                 int16_t index)
{
    // The player himself is skipped, since his distance to his own colour is 0 and he would always
    // count as too close.
    for (int16_t other = 0; other < count; ++other)
        if (other != index && colors_too_close(list[index]->appearance.primary_color,
                                               list[other]->appearance.primary_color))
            return true;
    return false;
}

// Ids come from peers and films, so the colour index is taken in unsigned
// arithmetic: any id picks a colour of the table.
static void separate_colors(player_information** list, int16_t count)
{
    // Running from the back makes the later players give way first, so a player at the front tends
    // to keep his own colour. Callers put the one whose colour matters most at index 0.
    for (int16_t index = count - 1; index >= 0; --index) {
        player_information* player = list[index];
        // The current colour is tested before it is replaced, so a colour that is distinct enough
        // stays. After 20 tries, one pass through the table, the last colour tried remains even if
        // it is still too close.
        for (uint32_t attempt = 0; attempt < 20 && too_close_to_another(list, count, index);
             ++attempt) {
            // The identifier picks the starting entry and the attempts walk on from there.
            // Identifier 7 gives 322 % 20 = 2, so entries 2, 3, 4 and so on are tried. The same
            // records in the same order therefore give the same colours on every machine.
            uint32_t color = (static_cast<uint32_t>(player->player_identifier) * 46u + attempt) % 20u;
            player->appearance.primary_color = team_colors[color];
        }
    }
}

static player_information* find_player_information(player_information* players, int16_t count,
                                                    int32_t player_identifier)
{
    for (int16_t index = 0; index < count; ++index)
        if (players[index].player_identifier == player_identifier)
            return &players[index];
    return nullptr;
}

// Works in three steps that depend on their order: colours of leaders are separated from each
// other, then those within each team, and last the members take over the captain's colour. Callers
// pass records whose captain identifiers are final, because these alone decide who belongs
// together here.
void assign_team_colors(player_information* players, int16_t count)
{
    player_information* list[maximum_players_per_game];
    if (count > maximum_players_per_game)
        count = maximum_players_per_game;

    // Captains and free players are the ones whose primary colour will stand for a team, so they
    // are compared among themselves first.
    int16_t listed = 0;
    for (int16_t index = 0; index < count; ++index)
        if (is_captain(players[index]) || players[index].captain_identifier == -1)
            list[listed++] = &players[index];
    separate_colors(list, listed);

    for (int16_t index = 0; index < count; ++index) {
        listed = 0;
        // The captain goes in at index 0 and is handled last, so his followers move away from his
        // colour rather than he from theirs. For a player without followers the list holds one
        // entry and nothing changes.
        list[listed++] = &players[index];
        for (int16_t member = 0; member < count; ++member)
            if (member != index &&
                players[member].captain_identifier == players[index].player_identifier)
                list[listed++] = &players[member];
        separate_colors(list, listed);
    }

    for (int16_t index = 0; index < count; ++index) {
        player_information& player = players[index];
        if (player.captain_identifier == -1)
            continue;
        const player_information* captain =
            find_player_information(players, count, player.captain_identifier);
        if (!captain)
            continue;
        // A member wears the captain's colour as primary and his own, already separated one as
        // secondary, which tells members of a team apart. A captain finds himself here and ends
        // with both colours equal; a free player, or one whose captain is not in the list, keeps
        // both of his.
        rgb_color former = player.appearance.primary_color;
        player.appearance.primary_color = captain->appearance.primary_color;
        player.appearance.secondary_color = former;
    }
}

// Higher badge frames come first, and equal badges are ordered by rising identifier, so the order
// does not depend on how the records arrived.
static int compare_players_for_listing(const void* a, const void* b)
{
    const player_information* first = static_cast<const player_information*>(a);
    const player_information* second = static_cast<const player_information*>(b);
    if (first->appearance.badge_frame != second->appearance.badge_frame)
        return first->appearance.badge_frame > second->appearance.badge_frame ? -1 : 1;
    if (first->player_identifier != second->player_identifier)
        return first->player_identifier < second->player_identifier ? -1 : 1;
    return 0;
}

// Orders the list so that each leader is followed directly by his members, with the leaders, and
// the members within a team, in listing order. Records beyond the maximum count are left where
// they are.
void sort_players_by_team(player_information* players, int16_t count, bool clear_orphans)
{
    if (count <= 0)
        return;
    if (count > maximum_players_per_game)
        count = maximum_players_per_game;
    // Sorting happens in a copy, because the final step writes the players array in an order that
    // refers to the sorted positions.
    player_information sorted[maximum_players_per_game];
    std::memcpy(sorted, players, sizeof(player_information) * static_cast<size_t>(count));
    heap_sort(sorted, count, sizeof(player_information), compare_players_for_listing);
    for (int16_t index = 0; index < count; ++index)
        sorted[index].flags &= ~player_flag_sort_orphan;

    int16_t order[maximum_players_per_game];
    // Each pass places the list from scratch. Take identifiers 1 to 4 with equal badges and
    // captains 1, 1, 2 and 9: the first pass places 1 and 2, but 3 follows a player who is no
    // leader and 4 follows nobody present. Both are marked as orphans, and the next pass places
    // them as leaders, giving 1, 2, 3, 4.
    for (;;) {
        int16_t placed = 0;
        for (int16_t index = 0; index < count; ++index)
            sorted[index].flags &= ~player_flag_sort_placed;
        for (int16_t index = 0; index < count; ++index) {
            player_information& leader = sorted[index];
            if ((leader.flags & player_flag_sort_placed) ||
                !(is_captain(leader) || leader.captain_identifier == -1 ||
                  (leader.flags & player_flag_sort_orphan)))
                continue;
            leader.flags |= player_flag_sort_placed;
            order[placed++] = index;
            for (int16_t member = 0; member < count; ++member) {
                player_information& follower = sorted[member];
                if (!(follower.flags & player_flag_sort_placed) &&
                    follower.captain_identifier == leader.player_identifier) {
                    follower.flags |= player_flag_sort_placed;
                    order[placed++] = member;
                }
            }
        }
        if (placed == count)
            break;
        for (int16_t index = 0; index < count; ++index) {
            if (sorted[index].flags & player_flag_sort_placed)
                continue;
            // Orphans are placed as leaders in later passes, so every failed pass adds at least
            // one and the loop must end. The placed bit set here is cleared again when the next
            // pass begins.
            sorted[index].flags |= player_flag_sort_placed | player_flag_sort_orphan;
            // With clear_orphans the player becomes free for good; without it he keeps the captain
            // identifier that could not be matched and only his place in the list changes.
            if (clear_orphans)
                sorted[index].captain_identifier = -1;
        }
    }
    // The sort bits in the flags go back to the caller as the last pass left them; the next sort
    // clears them.
    for (int16_t index = 0; index < count; ++index)
        players[index] = sorted[order[index]];
}

uint32_t reserved_teams_from_list(const int32_t* numbers, int32_t count, int16_t game_type)
{
    // The first number is the game type the list applies to and the rest are team numbers. With
    // game type 4, the list 4, 0, 2 gives the mask 5 (bits 0 and 2), and with another type it
    // gives 0. A list shorter than two names no team.
    if (count < 2 || numbers[0] != game_type)
        return 0;
    uint32_t mask = 0;
    // The numbers make a bit mask: a team outside 0-15 names nothing.
    for (int32_t index = 1; index < count; ++index)
        if (numbers[index] >= 0 && numbers[index] < maximum_teams_per_game)
            mask |= 1u << numbers[index];
    return mask;
}

// Every integer list of the map's 'prta' actions.
static uint32_t find_reserved_teams()
{
    uint32_t mask = 0;
    for (int16_t action = 0; action < get_map_action_count(); ++action) {
        const map_action* data = get_map_action(action);
        if (!data || data->proc_tag != 'prta')
            continue;
        map_action_parameter_search    search;
        map_action_parameter_reference parameter;
        begin_map_action_parameter_search(&search, action, 0, NONE_TAG,
                                          map_action_parameter_integer);
        // Masks of several lists are joined, and a list for another game type adds nothing, so a
        // map can reserve different teams for different kinds of game.
        while (next_map_action_parameter(&search, &parameter)) {
            const int32_t* numbers =
                static_cast<const int32_t*>(get_map_action_parameter_data(&parameter));
            if (numbers)
                mask |= reserved_teams_from_list(numbers, parameter.count,
                                                 current_game_data->game_type);
        }
    }
    return mask;
}

static int16_t count_bits(uint32_t mask)
{
    int16_t count = 0;
    // mask & (mask - 1) clears the lowest set bit, so the loop runs once per set bit: 12 becomes
    // 8, then 0, and the count is 2.
    for (; mask; mask &= mask - 1)
        ++count;
    return count;
}

// The highest team a unit palette entry names, plus one (at most 16).
static int16_t count_map_teams()
{
    int16_t                 highest = -1;
    marker_palette_iterator iterator;
    begin_marker_palette_iteration(&iterator, marker_type_unit, NONE_TAG);
    // Entries with a negative team leave the result alone, and a map without unit entries gives 0.
    // Teams 0 and 3 give 4, because the slots between them are made too; an entry for team 17 is
    // taken as 15 and gives 16.
    while (const marker_palette_entry* entry = next_marker_palette_entry(&iterator))
        if (entry->team > highest)
            highest = entry->team < maximum_teams_per_game ? entry->team
                                                           : maximum_teams_per_game - 1;
    return static_cast<int16_t>(highest + 1);
}

// The setup's players while the teams are made: their records in working
// order (watchers moved last) and each one's captain index.
struct team_building
{
    // The first active_count records are active players and the rest are watchers. Player datum i
    // is later made from record i, so the order must not change after that.
    player_information players[maximum_players_per_game];
    // An index into players: a captain holds his own index, a follower that of his captain, and
    // free players and watchers hold -1.
    int16_t            captain[maximum_players_per_game];
    int16_t            count;        // all players
    int16_t            active_count; // players that are not watchers
    // The local player's index in working order, or -1 when there is none or he has become a
    // watcher.
    int16_t            local;
};

// Watchers, and every player whose captain is the first watcher, go behind
// the active players and lose their captains.
static void move_watchers_last(team_building* building)
{
    int32_t watcher_identifier = -1;
    bool    has_watcher = false;
    for (int16_t index = 0; index < building->count && !has_watcher; ++index)
        if (building->players[index].flags & player_flag_watcher) {
            watcher_identifier = building->players[index].player_identifier;
            has_watcher = true;
        }
    if (!has_watcher)
        return;

    // Going from back to front is safe for the shifting below: the records that move down have
    // already been tested, so none is skipped, and watchers keep their relative order. With A, W,
    // B where W watches, B moves to index 1, W to index 2, and active_count becomes 2.
    for (int16_t index = static_cast<int16_t>(building->count - 1); index >= 0; --index) {
        player_information player = building->players[index];
        if (!(player.flags & player_flag_watcher) &&
            player.captain_identifier != watcher_identifier)
            continue;
        int16_t last = static_cast<int16_t>(building->active_count - 1);
        if (index > last)
            continue;
        for (int16_t move = index; move < last; ++move)
            building->players[move] = building->players[move + 1];
        player.captain_identifier = -1;
        building->players[last] = player;
        // The local index must follow its record. A local player who is moved out is no longer a
        // player here, and one who stood behind the gap has slid down by one.
        if (building->local == index)
            building->local = -1;
        else if (building->local > index && building->local <= last)
            --building->local;
        building->active_count = last;
    }
}

// Translates captain identifiers into indices among the active players. A captain who is missing
// or watching leaves the index at -1, so the player counts as free when teams are given out,
// although his identifier field is not changed here.
static void find_captains(team_building* building)
{
    for (int16_t index = 0; index < building->count; ++index) {
        building->captain[index] = -1;
        int32_t captain_identifier = building->players[index].captain_identifier;
        if (index >= building->active_count || captain_identifier == -1)
            continue;
        for (int16_t other = 0; other < building->active_count; ++other)
            if (building->players[other].player_identifier == captain_identifier) {
                building->captain[index] = other;
                break;
            }
    }
}

// Index and identifier are changed together, here and in set_player_captain. Team assignment reads
// the index while assign_team_colors reads the identifier, so changing one alone would give
// players the colours of a team they are not in.
static void make_player_free(team_building* building, int16_t player)
{
    building->captain[player] = -1;
    building->players[player].captain_identifier = -1;
}

static void set_player_captain(team_building* building, int16_t player, int16_t captain)
{
    building->captain[player] = captain;
    building->players[player].captain_identifier = building->players[captain].player_identifier;
}

// The index of the n-th active player for whom the test holds.
template <typename test>
static int16_t find_nth_player(const team_building* building, int32_t n, test holds)
{
    // n counts from 0 and drops only at players who pass the test. The result is -1 when fewer
    // than n + 1 players pass.
    for (int16_t index = 0; index < building->active_count; ++index)
        if (holds(index) && n-- == 0)
            return index;
    return -1;
}

// Drops the weakest teams above the limit, then hands free players teams or
// places in the smallest teams until they fit.
static void balance_teams(team_building* building, int16_t limit)
{
    int16_t* captain = building->captain;
    // Every pass counts again and then turns one free player into a captain or follower, so the
    // loop ends. With limit 2 and four free players, two become captains, the third joins one of
    // these teams, the fourth joins the other, and the result is two teams of two. The limit has
    // to be at least 1, or there would be no team to join; the caller sees to that.
    for (;;) {
        int16_t members[maximum_players_per_game] = {};
        int16_t captains = 0, free_players = 0;
        for (int16_t index = 0; index < building->active_count; ++index) {
            if (captain[index] == index)
                ++captains;
            if (captain[index] == -1)
                ++free_players;
            else
                ++members[captain[index]];
        }
        // Members include the captain, so dropping a team frees its whole size. With limit 2 and
        // teams of 3, 1 and 2, the single player is freed and then joins the team of 2, leaving 3
        // and 3. Among equally weak teams the one with the lowest index goes.
        while (captains > limit) {
            int16_t weakest = -1;
            for (int16_t index = 0; index < building->active_count; ++index)
                if (captain[index] == index && (weakest == -1 || members[index] < members[weakest]))
                    weakest = index;
            for (int16_t index = 0; index < building->active_count; ++index)
                if (captain[index] == weakest)
                    make_player_free(building, index);
            free_players = static_cast<int16_t>(free_players + members[weakest]);
            members[weakest] = 0;
            --captains;
        }
        // Free players are left alone while there are enough places for each to lead a team of his
        // own; give_leaders_teams then handles them like captains.
        if (captains + free_players <= limit || free_players == 0)
            break;

        auto    is_free = [captain](int16_t index) { return captain[index] == -1; };
        // The draws use the shared random generator, so a change in their number or order gives
        // different teams for the same seed.
        int16_t chosen = find_nth_player(building, global_random() % free_players, is_free);
        if (captains < limit) {
            set_player_captain(building, chosen, chosen);
            continue;
        }
        // Finds the smallest size and how many teams have it, so that the draw below chooses
        // evenly among them. A smaller team found later restarts the count.
        int16_t fewest = 0x7fff, smallest_teams = 0;
        for (int16_t index = 0; index < building->active_count; ++index)
            if (captain[index] == index) {
                if (members[index] < fewest) {
                    fewest = members[index];
                    smallest_teams = 0;
                }
                if (members[index] == fewest)
                    ++smallest_teams;
            }
        auto is_smallest = [captain, &members, fewest](int16_t index) {
            return captain[index] == index && members[index] == fewest;
        };
        set_player_captain(building, chosen,
                           find_nth_player(building, global_random() % smallest_teams, is_smallest));
    }
    // A captain without followers becomes free again. He still gets a team like a captain, but the
    // colouring then leaves him his own secondary colour.
    for (int16_t index = 0; index < building->active_count; ++index) {
        if (captain[index] != index)
            continue;
        bool alone = true;
        for (int16_t other = 0; other < building->active_count; ++other)
            if (other != index && captain[other] == index)
                alone = false;
        if (alone)
            make_player_free(building, index);
    }
}

// Captains and free players take the first free team from where they start
// looking: the team they want, or one drawn from the team seed.
static void give_leaders_teams(team_building* building, uint32_t reserved, int16_t playable)
{
    int16_t version = get_game_rules_version();
    uint32_t saved_seed = get_random_seed();
    // From rules version 3 on, the teams are drawn from the setup's team seed. The generator's own
    // seed is put back at the end, so these draws do not shift the random sequence used
    // afterwards.
    if (version >= 3)
        set_random_seed(static_cast<uint32_t>(current_game_data->team_seed));

    for (int16_t index = 0; index < building->active_count; ++index) {
        int16_t captain = building->captain[index];
        if (captain != -1 && captain != index)
            continue;
        player_data* player = get_player_data(index);
        // Without a playable team, leaders stay on team -1. Past this test teams_made is above 0,
        // which the remainders below need.
        if (playable <= 0)
            continue;
        int16_t start = player->team_wanted;
        if (start == -1) {
            if (version >= 3)
                start = static_cast<int16_t>(global_random() % teams_made);
            else
                start = static_cast<int16_t>((current_game_data->team_seed + index) % teams_made);
        }
        // A wanted team beyond the map's slots starts the search at team 0.
        if (start < 0 || start >= teams_made)
            start = 0;
        // The search wraps round the slots once. With 4 slots, a start at 3, teams 3 and 0 taken
        // and team 1 reserved, the leader gets team 2. If nothing is free his team stays -1.
        for (int16_t step = 0; step < teams_made; ++step) {
            int16_t    team_index = static_cast<int16_t>((start + step) % teams_made);
            team_data* team = get_team_data(team_index);
            if (team->player_count != 0 || (reserved & (1u << team_index)))
                continue;
            team->player_count = 1;
            team->captain = index;
            player->team = team_index;
            break;
        }
        // A free local player counts as a leader too, provided he did get a team.
        if (index == building->local && player->team != -1)
            local_player_is_leader = true;
    }
    if (version >= 3)
        set_random_seed(saved_seed);
}

// Rebuilds the player and team arrays from the setup and replaces what the previous build left,
// alliances included. The caller's records are copied and not changed. A count outside the allowed
// range is clamped, and a local index outside the list means no local player.
void build_players_and_teams(int16_t player_count, const player_information* players,
                             int16_t local_player)
{
    team_building building;
    building.count = player_count < 0 ? 0
                     : player_count > maximum_players_per_game ? maximum_players_per_game
                                                               : player_count;
    std::memcpy(building.players, players,
                sizeof(player_information) * static_cast<size_t>(building.count));
    building.active_count = building.count;
    building.local = local_player >= 0 && local_player < building.count ? local_player : -1;

    uint32_t reserved = find_reserved_teams();
    // Has to come before the local index is published and the player records are made, because it
    // reorders the records and may drop the local player.
    move_watchers_last(&building);

    local_player_index = building.local;
    local_player_is_leader = false;
    initialize_data_array(&player_array);
    initialize_data_array(&team_array);
    reset_alliances();

    teams_made = count_map_teams();
    for (int16_t index = 0; index < teams_made; ++index) {
        team_data* team = get_team_data(new_datum(&team_array));
        team->reserved[0] = team->reserved[1] = -1;
        team->captain = -1;
    }
    // The mask can name more teams than the map's palette does, so the difference can fall below 0
    // and is held there.
    int16_t playable = static_cast<int16_t>(teams_made - count_bits(reserved & 0xffffu));
    if (playable < 0)
        playable = 0;

    for (int16_t index = 0; index < building.count; ++index) {
        const player_information& information = building.players[index];
        player_data*              player = get_player_data(new_datum(&player_array));
        player->computer_controlled = information.computer_controlled;
        player->team = -1;
        player->team_wanted = information.team;
        // A player may not want a reserved team: the wish becomes -1, and a starting team is drawn
        // for him instead.
        if (information.team >= 0 && information.team < maximum_teams_per_game &&
            (reserved & (1u << information.team)))
            player->team_wanted = -1;
        player->flags = information.flags;
        player->player_identifier = information.player_identifier;
    }
    find_captains(&building);

    // Campaign levels keep the captains as they were set up. Elsewhere the setup's limit applies
    // only from 1 up to the playable teams: with 6 playable, a limit of 3 gives 3 and a limit of 8
    // gives 6.
    if (playable > 0 && !(current_game_data->game_flags & game_flag_campaign_level)) {
        int16_t limit = playable;
        if (current_game_data->team_limit > 0 && current_game_data->team_limit <= playable)
            limit = current_game_data->team_limit;
        balance_teams(&building, limit);
    }

    // Balancing rewrites captain identifiers, so the colours must be settled after it and before
    // the appearances are copied.
    assign_team_colors(building.players, building.active_count);
    for (int16_t index = 0; index < building.count; ++index) {
        player_data*              player = get_player_data(index);
        // The identifiers were copied from these same records, so the search does find one.
        const player_information* information = find_player_information(
            building.players, building.count, player->player_identifier);
        player->appearance = information->appearance;
    }

    give_leaders_teams(&building, reserved, playable);

    for (int16_t index = 0; index < building.count; ++index) {
        player_data* player = get_player_data(index);
        int16_t      captain = building.captain[index];
        // Followers take a team only after all leaders have been through theirs, because a captain
        // may stand behind his followers in the list. If the captain got no team, the follower has
        // none either and no team is counted up.
        if (player->team == -1 && captain != -1) {
            player->team = get_player_data(captain)->team;
            if (player->team != -1)
                ++get_team_data(player->team)->player_count;
        }
        // Taken before the watching flag is added below, so the starting flags show what the setup
        // said.
        player->start_flags = static_cast<int16_t>(player->flags);
    }

    teams_with_players = 0;
    for (int16_t index = 0; index < teams_made; ++index) {
        team_data* team = get_team_data(index);
        // Keeps the size at the start of the game beside the current count, which are equal at
        // this point.
        team->start_player_count = team->player_count;
        if (team->player_count > 0)
            ++teams_with_players;
    }

    // This also marks players who were not watchers themselves but had the first watcher as
    // captain.
    for (int16_t index = building.active_count; index < building.count; ++index)
        get_player_data(index)->flags |= player_flag_watching;

    // A watcher has no local player index at this point, so he gets no local team and the limited
    // visibility is cleared for him.
    local_team_index = local_player_index == -1 ? -1 : get_player_data(local_player_index)->team;
    if (local_player_index == -1)
        clear_limited_visibility();
}

// get_player_count answers from the player array's highest index, so its result depends on this
// after slots have changed.
void recount_players_and_teams()
{
    recalculate_highest_datum_index(&player_array);
    recalculate_highest_datum_index(&team_array);
}

void mark_team_announced(int16_t team)
{
    team_data* data = get_team_data(team);
    // The flag makes the announcement happen once per team however often this is called; an
    // unknown team is ignored.
    if (!data || (data->flags & team_flag_announced))
        return;
    data->flags |= team_flag_announced;
    queue_announcement(announcement_team_defeated);
}

void set_player_message_procedure(player_message_procedure procedure)
{
    // With null, alliance changes are still recorded and announced, but no text is sent.
    player_message = procedure;
}

// A team goes by its captain's team name when it has company, else by the
// captain's own name.
static const char* get_team_name(int16_t team)
{
    const team_data*   data = get_team_data(team);
    const player_data* captain = data ? get_player_data(data->captain) : nullptr;
    if (!captain)
        return "";
    return data->player_count >= 2 ? captain->appearance.team_name : captain->appearance.name;
}

// The message list's entries are data: only "%s" (twice at most) and "%%"
// are taken as conversions; anything else is copied as it stands.
static void format_team_message(char* buffer, size_t size, const char* format,
                                const char* first, const char* second)
{
    // Fills the buffer and cuts off what does not fit, keeping one byte for the terminator, so
    // size must be at least 1. The format "%s and %s: 100%%" with A and B gives "A and B: 100%". A
    // third "%s" is copied as text, as is a single percent sign at the end.
    const char* texts[2] = {first, second};
    int         used = 0;
    size_t      length = 0;
    auto        append = [&](const char* text, size_t count) {
        for (size_t index = 0; index < count && text[index] && length + 1 < size; ++index)
            buffer[length++] = text[index];
    };
    for (const char* cursor = format; *cursor; ++cursor) {
        if (cursor[0] == '%' && cursor[1] == 's' && used < 2) {
            append(texts[used++], SIZE_MAX);
            ++cursor;
        } else if (cursor[0] == '%' && cursor[1] == '%') {
            append("%", 1);
            ++cursor;
        } else {
            append(cursor, 1);
        }
    }
    buffer[length] = 0;
}

static bool valid_alliance_team(int16_t team)
{
    return team >= 0 && team < teams_made && team < maximum_teams_per_game;
}

// Sets one direction only: team's stance towards other_team. The call does nothing when the game
// does not permit changes, when a team has no slot on this map, or when both are the same.
void set_team_alliance(int16_t team, int16_t other_team, int32_t allied)
{
    if (!(current_game_data->game_flags & game_flag_alliances_may_change) ||
        !valid_alliance_team(team) || !valid_alliance_team(other_team) || team == other_team)
        return;
    alliances[team][other_team] = allied;
    bool replay = current_game_data->game_mode == game_mode_replay;
    if (team == local_team_index)
        queue_announcement(allied ? announcement_alliance_made : announcement_alliance_broken);
    // In a live game the local team's own change is announced but not written out as a message. In
    // a replay it gets the message as well.
    if ((team == local_team_index && !replay) || !player_message)
        return;

    int16_t     list = load_string_list('inal');
    // Entry 2 of the list stands for the local team in a live game; a replay uses the team's real
    // name. Entry 0 is the text for an alliance made and entry 1 for one broken.
    const char* other_name = !replay && other_team == local_team_index
                                 ? get_string_list_text(list, 2)
                                 : get_team_name(other_team);
    char message[256];
    format_team_message(message, sizeof message, get_string_list_text(list, allied ? 0 : 1),
                        get_team_name(team), other_name);
    player_message(message);
}

bool are_teams_allied(int16_t team, int16_t other_team)
{
    if (team < 0 || team >= maximum_teams_per_game || other_team < 0 ||
        other_team >= maximum_teams_per_game)
        return false;
    // The answer can differ when the arguments are exchanged, since each team grants its alliance
    // separately. A team in the range 0 to 15 is allied with itself even without an entry in the
    // table.
    return team == other_team || alliances[team][other_team] != 0;
}

bool are_monsters_allied(int16_t unit, int16_t other_unit)
{
    const monster_data* first = get_monster(unit);
    const monster_data* second = get_monster(other_unit);
    if (!first || !second)
        return false;
    return are_monster_records_allied(first, get_monster_definition(first->definition), second,
                                      get_monster_definition(second->definition));
}

bool are_monster_records_allied(const monster_data* first, const monster_definition* first_kind,
                                const monster_data* second, const monster_definition* second_kind)
{
    // This test comes before the teams are compared, so a monster of this class has no allies even
    // on its own team. A null definition skips the test for that monster, but both monster records
    // must be present.
    if ((first_kind && first_kind->monster_class == monster_class_never_allied) ||
        (second_kind && second_kind->monster_class == monster_class_never_allied))
        return false;
    return are_teams_allied(first->team, second->team);
}

void reset_alliances()
{
    std::memset(alliances, 0, sizeof alliances);
}

void break_all_alliances_if_any()
{
    for (int16_t team = 0; team < maximum_teams_per_game; ++team)
        for (int16_t other = 0; other < maximum_teams_per_game; ++other)
            if (team != other && alliances[team][other]) {
                // The first alliance found clears the whole table and ends the search, so there is
                // one announcement however many alliances existed, and none when there were none.
                reset_alliances();
                queue_announcement(announcement_alliance_broken);
                return;
            }
}

int16_t get_local_team_index()
{
    return local_team_index;
}

bool local_player_leads_team()
{
    return local_player_is_leader;
}

bool is_team_eliminated(int16_t team)
{
    const team_data* data = get_team_data(team);
    return data && (data->flags & team_flag_eliminated);
}

void set_team_count_for_testing(int16_t count)
{
    // Holds until the next build counts the teams again.
    teams_with_players = count;
}

int16_t get_team_count()
{
    return teams_with_players;
}

int16_t get_team_slot_count()
{
    return teams_made;
}

int16_t get_local_player_index()
{
    return local_player_index;
}

int16_t get_player_count()
{
    // Slots are filled from the front without gaps, so the highest index serves as the count,
    // watchers included. An empty array gives 0.
    return player_array.slots.highest_index > 0 ? player_array.slots.highest_index : 0;
}

int16_t get_team_player_count(int16_t team)
{
    const team_data* data = get_team_data(team);
    return data ? data->player_count : 0;
}

int16_t get_team_captain(int16_t team)
{
    const team_data* data = get_team_data(team);
    // The captain is a player index, not an identifier; -1 also stands for a team that nobody
    // leads.
    return data ? data->captain : -1;
}

bool is_player_computer_controlled(int16_t player)
{
    const player_data* data = get_player_data(player);
    return data && data->computer_controlled != 0;
}
