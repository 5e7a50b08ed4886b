// The "formations" group: its record's conversion, its built-in default and
// a map that has no formation definition of its own.
#include "units/formations.h"

#include "base/errors.h"
#include "support/started_program.h"
#include "tags/string_lists.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The record is 40 bytes: nineteen values of 2 bytes and 2 reserved bytes. The first and last
// values are checked to show that the swap covers the whole run, 0x0102 becoming 0x0201, while the
// reserved bytes must come through in their old order.
TEST(FormationDefinition, ConvertsNineteenValuesAndKeepsTheReservedBytes)
{
    EXPECT_EQ(byte_swap_program_size(formation_definition_byte_swap.codes), 40);
    formation_definition record = {};
    record.values[0] = 0x0102;
    record.values[18] = 0x0304;
    record.reserved = 0x0506;
    byte_swap_data(formation_definition_byte_swap.name, &record, sizeof record, 1,
                   formation_definition_byte_swap.codes);
    EXPECT_EQ(record.values[0], 0x0201);
    EXPECT_EQ(record.values[18], 0x0403);
    EXPECT_EQ(record.reserved, 0x0506);
}

// The layout tests further down work out their positions from these numbers, so a changed default
// changes their expected points too. For example, values 0 and 1 give lines of 4 units spaced 640
// apart, and 16384 and 21845 are a quarter and a third of a turn of 65536.
TEST(FormationDefinition, TheDefaultHasTheBuiltInSizesAndSpacings)
{
    const auto* formations = static_cast<const formation_definition*>(
        get_default_definition(&formations_definition_group));
    ASSERT_NE(formations, nullptr);
    const int16_t expected[19] = {4,   640,  8,    640,   4,     1024, 4,   1024, 640, 768,
                                  384, 1536, 768, 16384, 21845, 256,  512, 512,  768};
    for (int i = 0; i < 19; i++)
        EXPECT_EQ(formations->values[i], expected[i]) << i;
}

// A tag that no map defines must leave the group in use and no error pending; the slot of -1
// confirms that nothing was found under it.
TEST(Formations, AMapWithoutItsOwnDefinitionLoadsWithoutAnError)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        // The demo installation has 'info'; no map names 'none'.
        initialize_formations_for_new_map('none');
        return std::string(is_definition_group_in_use(&formations_definition_group) ? "in use"
                                                                                     : "unused") +
               " pending " + std::to_string(get_pending_error_kind()) + " slot " +
               std::to_string(find_definition_index(&formations_definition_group, 'none'));
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "in use pending 0 slot -1");
}

TEST(Formations, TheDemoInstallationNamesTheFormationsAndSpacesThemItsOwnWay)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c", "-w"}, home.path(), [] {
        // String definitions are begun before the formations are loaded and their names are read.
        begin_string_definitions();
        initialize_formations_for_new_map('info');
        const int16_t slot = find_definition_index(&formations_definition_group, 'info');
        const auto*   definition = static_cast<const formation_definition*>(
            get_definition(&formations_definition_group, slot));
        allocate_player_formations();
        initialize_player_formations();
        std::string names;
        for (int16_t formation = 0; formation < number_of_formations; formation++)
            names += std::string(get_formation_name(formation)) + "|";
        // A spacing of 512 instead of the built-in 640 shows that the installation's own record
        // was loaded; -1 would mean that none was found. The order of the names is the order of
        // the formation indices used in the layout tests.
        return "spacing " + std::to_string(definition ? definition->values[1] : -1) + " " + names;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "spacing 512 Line|Long line|Open line|Staggered ranks|Square|"
                                  "Scatter|Arc|Wide arc|Wedge|Circle|");
}

TEST(FormationGroupIdentifiers, CountUpAndFollowTheLastWithZero)
{
    EXPECT_EQ(get_default_formation_index(), 0);
    // Other tests in the same process may have taken identifiers already, so the start is only
    // known to be 0 or more.
    int16_t previous = new_formation_group_identifier();
    EXPECT_GE(previous, 0);
    int32_t calls = 0;
    // Climbs to 0x7fff, the largest 16-bit identifier. The limit on calls ends the loop if that
    // value does not come up, and the break below stops at the first gap instead of reporting
    // thousands of failures.
    while (previous != 0x7fff && calls++ <= 0x8000) {
        int16_t next = new_formation_group_identifier();
        EXPECT_EQ(next, previous + 1);
        if (next != previous + 1)
            break;
        previous = next;
    }
    // After 0x7fff the count starts again at 0, so identifiers stay non-negative but are reused
    // after 32768 calls.
    EXPECT_EQ(new_formation_group_identifier(), 0);
    EXPECT_EQ(new_formation_group_identifier(), 1);
}

// The counter starts below 0 with the program: a fresh process (the
// threadsafe style runs the test anew) gets 0 first.
TEST(FormationGroupIdentifiers, TheFirstOfAProgramIsZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit status, 0 when its first identifier is 0 and 1 otherwise.
    // _Exit leaves without running static destructors or exit handlers.
    EXPECT_EXIT(std::_Exit(new_formation_group_identifier() == 0 ? 0 : 1),
                testing::ExitedWithCode(0), "");
}

} // namespace

// Layouts, the player table and the settings every machine sends.
#include "base/world_math.h"
#include "game/command_queues.h"
#include "units/command_execution.h"
#include "units/monster_commands.h"
#include "units_fixture.h"

#include <vector>

namespace unit_tests {
namespace {

// The two vectors run in parallel: element n of each belongs to unit n of the layout.
struct laid_out
{
    std::vector<world_point2d> positions;
    std::vector<angle>         facings;
};

// Lays out units for player -1, which stands for no player. The buffers are filled with (-7, -7)
// and 0x5555 first, so a unit the layout skipped shows up as a wrong value, and they are cut to
// count before they are returned.
laid_out lay_out(int16_t formation, int16_t count, angle facing = 0,
                 world_point2d center = {10000, 10000})
{
    laid_out result;
    result.positions.assign(size_t(count) + 1, world_point2d{-7, -7});
    result.facings.assign(size_t(count) + 1, 0x5555);
    layout_formation(-1, formation, &center, result.positions.data(), result.facings.data(), facing,
                     count);
    result.positions.resize(size_t(count));
    result.facings.resize(size_t(count));
    return result;
}

// Turns the positions into pairs, which compare with == and print their numbers when an
// expectation fails.
std::vector<std::pair<int32_t, int32_t>> points_of(const laid_out& layout)
{
    std::vector<std::pair<int32_t, int32_t>> points;
    for (const world_point2d& p : layout.positions)
        points.emplace_back(p.x, p.y);
    return points;
}

class Layouts : public testing::Test
{
  protected:
    void SetUp() override { initialize_world_math(); }
};

// Facing 0 puts depth along x and side along y: a unit at depth g and side h
// from the centre (10000, 10000) stands at (10000 + g, 10000 + h).
TEST_F(Layouts, EachFormationPlacesItsUnitsWhereTheDefaultsSay)
{
    using points = std::vector<std::pair<int32_t, int32_t>>;
    // Ranks are centred on the side axis and follow each other backwards. Five in lines of four
    // stand at sides -960, -320, 320 and 960, with the fifth alone at depth -640 and side 0.
    // Staggered ranks shift by half a step instead: the two left over take sides -1024 and 0,
    // between the places of the rank ahead. A wedge starts 512 ahead of the centre and widens by
    // 512 on each side per rank, from side 0 with an odd count and from 256 with an even one.
    const struct
    {
        const char* name;
        int16_t     formation;
        int16_t     count;
        angle       facing;
        points      expected;
    } cases[] = {
        {"five in lines of four: the fifth behind", 0, 5, 0,
         {{10000, 9040}, {10000, 9680}, {10000, 10320}, {10000, 10960}, {9360, 10000}}},
        {"lines turned a quarter: side becomes -x", 0, 2, 0x4000, {{10320, 10000}, {9680, 10000}}},
        {"lines of eight", 1, 3, 0, {{10000, 9360}, {10000, 10000}, {10000, 10640}}},
        {"wide lines of four", 2, 2, 0, {{10000, 9488}, {10000, 10512}}},
        {"staggered ranks of 4 and 5 with six units", 3, 6, 0,
         {{10000, 8464}, {10000, 9488}, {10000, 10512}, {10000, 11536}, {8976, 8976},
          {8976, 10000}}},
        {"a square of five: three a rank", 4, 5, 0,
         {{10000, 9360}, {10000, 10000}, {10000, 10640}, {9360, 9680}, {9360, 10320}}},
        {"a wedge of five: one on the apex", 8, 5, 0,
         {{10512, 10000}, {10000, 10512}, {10000, 9488}, {9488, 11024}, {9488, 8976}}},
        {"a wedge of four: a pair at the apex", 8, 4, 0,
         {{10512, 10256}, {10512, 9744}, {10000, 10768}, {10000, 9232}}},
        {"one unit stands on the centre", 9, 1, 0x1234, {{10000, 10000}}},
        {"an index without a layout uses lines", 12, 2, 0, {{10000, 9680}, {10000, 10320}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        laid_out layout = lay_out(c.formation, c.count, c.facing);
        EXPECT_EQ(points_of(layout), c.expected);
        // In these layouts the units all share the ordered facing, even the single unit of the
        // circle; the arcs and fuller circles, tested separately, turn each unit.
        for (angle facing : layout.facings)
            EXPECT_EQ(facing, c.facing);
    }
    // Count 0 writes nothing.
    world_point2d center = {1, 2}, untouched = {-7, -7};
    angle         facing = 0x5555;
    layout_formation(-1, 0, &center, &untouched, &facing, 0, 0);
    EXPECT_EQ(untouched.x, -7);
    EXPECT_EQ(facing, 0x5555);
}

TEST_F(Layouts, TheSquareTakesTheCeilingOfTheRootPerRank)
{
    // Starts at 3, the smallest count that leaves a unit for the second rank; with 2 units the
    // index per_rank would lie past the end.
    for (int16_t count = 3; count <= 16; count++) {
        SCOPED_TRACE(count);
        // The rounded-up root by hand: 3 and 4 units stand two a rank, 5 to 9 three, 10 to 16
        // four. The last unit of the first rank is then at depth 0 and the next one 640 behind it.
        const int32_t per_rank = count <= 4 ? 2 : count <= 9 ? 3 : 4;
        laid_out      layout = lay_out(4, count);
        EXPECT_EQ(layout.positions[size_t(per_rank) - 1].x, 10000);
        EXPECT_EQ(layout.positions[size_t(per_rank)].x, 10000 - 640);
    }
}

TEST_F(Layouts, ArcsAndTheCircleFollowTheirRadii)
{
    // Two units on the quarter-turn arc: the needed radius 488 is below the
    // minimum 1536, and the arc spans 5215.
    laid_out arc = lay_out(6, 2);
    // The span of 5215 is one gap of 768 on a radius of 1536, 768 * 65536 / (2π * 1536). Halving
    // it rounds down, so the facings are -2607 and 2608.
    EXPECT_EQ(arc.facings, (std::vector<angle>{angle(-2607), 2608}));
    // The arc's centre lies one radius ahead of the formation's centre. Units stand back from it
    // against their own facing, so they look inwards at it.
    const world_point2d arc_center = {10000 + 1536, 10000};
    for (size_t n = 0; n < 2; n++) {
        // Sines and cosines are scaled by 16384, hence the shift by 14. The expected value has to
        // multiply before it shifts to round in the same way.
        EXPECT_EQ(arc.positions[n].x, arc_center.x - ((1536 * cosine_of(arc.facings[n])) >> 14));
        EXPECT_EQ(arc.positions[n].y, arc_center.y - ((1536 * sine_of(arc.facings[n])) >> 14));
    }
    // Nine units round a circle of radius 1100, the first straight ahead.
    laid_out circle = lay_out(9, 9);
    // The radius comes from the spacing: nine gaps of 768 make a circumference of 6912, and 6912 /
    // 2π is 1100. Here units stand out from the centre along their facing, so they look outwards,
    // unlike on an arc.
    EXPECT_EQ(circle.positions[0].x, 11100);
    EXPECT_EQ(circle.positions[0].y, 10000);
    for (size_t n = 0; n < 9; n++) {
        EXPECT_EQ(circle.facings[n], angle(n * 65536 / 9));
        EXPECT_EQ(circle.positions[n].x, 10000 + ((1100 * cosine_of(circle.facings[n])) >> 14));
    }
    // Thirty units on the third-of-a-turn arc need more than the minimum.
    laid_out wide = lay_out(7, 30);
    // The product is formed in 32-bit integers before the cast. The 29 gaps of thirty units fit,
    // but 43 gaps would overflow, so a larger count needs a wider type.
    const int32_t needed = int32_t(float(29 * 768 * 65536) / (6.28318530718f * 21845.0f));
    EXPECT_EQ(needed, 10634); // 1459617792 / 137257.1
    EXPECT_EQ(wide.positions[15].x, 10000 + needed - ((needed * cosine_of(wide.facings[15])) >> 14));
}

TEST_F(Layouts, AScatterDependsOnTheCentreAlone)
{
    // Both random streams are put in a different state before each layout, the seeded one by its
    // seed and the local one by ten draws, so a layout that took from either would be likely to
    // differ.
    set_random_seed(1);
    laid_out first = lay_out(5, 12);
    set_random_seed(999);
    for (int n = 0; n < 10; n++)
        local_random();
    laid_out second = lay_out(5, 12);
    EXPECT_EQ(points_of(first), points_of(second));
    EXPECT_EQ(first.positions[0].x, 10000);
    EXPECT_EQ(first.positions[0].y, 10000);
    EXPECT_NE(points_of(first), points_of(lay_out(5, 12, 0, {10000, 10512})));
    // Besides the first unit standing on the centre, the scatter stays within 768 * 5 / 2 = 1920
    // units of it along each axis.
    for (const world_point2d& p : first.positions) {
        EXPECT_LE(std::abs(p.x - 10000), 768 * 5 / 2);
        EXPECT_LE(std::abs(p.y - 10000), 768 * 5 / 2);
    }
}

TEST_F(Layouts, FormationFitsAsksTheFirstRankOrAnArc)
{
    // Lines and staggered ranks fit while the units fill no more than the first rank, 4 or 8 by
    // default. Arcs fit even with 30. Square, scatter, wedge and circle are refused even for one
    // or two units, and so are indices outside 0 to 9.
    const struct
    {
        int16_t formation;
        int16_t count;
        bool    fits;
    } cases[] = {
        {0, 4, true}, {0, 5, false}, {1, 8, true}, {1, 9, false}, {2, 4, true},
        {3, 4, true}, {3, 5, false}, {4, 1, false}, {5, 2, false}, {6, 30, true},
        {7, 30, true}, {8, 2, false}, {9, 2, false}, {-1, 1, false}, {10, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formation_fits(-1, c.formation, c.count), c.fits)
            << c.formation << " " << c.count;
    EXPECT_TRUE(formation_exists(9));
    EXPECT_FALSE(formation_exists(10));
    EXPECT_FALSE(formation_exists(-1));
}

// Adds a formation table for the players to the army fixture, so that settings can be sent,
// received and stored.
class FormationSettings : public Army
{
  protected:
    // The table is allocated before it is filled, and TearDown undoes this in reverse, before the
    // army goes.
    void SetUp() override
    {
        Army::SetUp();
        initialize_formations();
        allocate_player_formations();
        initialize_player_formations();
    }
    void TearDown() override
    {
        dispose_player_formations();
        Army::TearDown();
    }
    // The definition of the one formation-settings command queued.
    static formation_definition take_settings()
    {
        // Stays zeroed if no command was queued, so the caller's comparison fails as well instead
        // of reading through a null pointer.
        formation_definition  definition = {};
        const command_header* command = dequeue_outgoing_command();
        EXPECT_NE(command, nullptr);
        if (!command)
            return definition;
        EXPECT_EQ(command->type, monster_command_formation_settings);
        // The 40 bytes of the definition and 8 more.
        EXPECT_EQ(command->size, 48);
        command_reader reader;
        begin_reading_command(&reader, command);
        // Reads with the definition's own swap codes, so the values come back in the machine's
        // order and can be compared directly.
        read_command_data(&reader, sizeof definition, formation_definition_byte_swap.codes,
                          &definition);
        // A second command in the queue would mean that the settings went out more than once.
        EXPECT_EQ(dequeue_outgoing_command(), nullptr);
        return definition;
    }
    // Takes the definition by value because it is swapped in place: the tag needs the stored byte
    // order, while the caller's record stays readable.
    static void add_info(tag tag_id, formation_definition definition)
    {
        byte_swap_data(formation_definition_byte_swap.name, &definition, sizeof definition, 1,
                       formation_definition_byte_swap.codes);
        add_tag('form', tag_id, &definition, sizeof definition);
    }
};

TEST_F(FormationSettings, TheMapsDefinitionIsSentUnlessTheLayoutsCannotUseIt)
{
    // A copy rather than a reference, so it still holds the built-in values whatever is loaded
    // later.
    const formation_definition defaults = *get_player_formation(-1);
    const struct
    {
        const char* name;
        int         field; // -1: no 'info'
        int16_t     value;
        bool        sent;  // the map's own values go out
    } cases[] = {
        {"no definition", -1, 0, false},
        {"wider lines", 1, 900, true},
        {"no units per rank", 0, 0, false},
        {"staggered ranks of none", 6, 0, false},
        {"no scatter distance", 9, 0, false},
        {"no arc radius", 11, -5, false},
        {"no arc angle", 14, 0, false},
        {"a circle spacing of 0 is fine", 18, 0, true},
    };
    tag map_tag = 'frm0';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Incrementing the tag changes its last character, so the cases use 'frm1' to 'frm8' and
        // none finds a record added for an earlier one.
        map_tag++; // a tag of its own for every case
        formation_definition info = defaults;
        // Marks each map record with a spacing of 900, which the defaults do not have, so one
        // value tells whose definition was sent.
        info.values[1] = 900;
        if (c.field >= 0) {
            info.values[c.field] = c.value;
            add_info(map_tag, info);
        }
        // The group is begun after the tag is added and ended with each case, so every case loads
        // afresh.
        begin_definition_group(&formations_definition_group);
        initialize_formations_for_new_map(map_tag);
        EXPECT_EQ(get_pending_error_kind(), 0);
        send_formation_settings();
        formation_definition sent = take_settings();
        // One unusable field rejects the whole record: the spacing of 900 is valid, yet 640 goes
        // out when, for example, the scatter distance is 0.
        EXPECT_EQ(sent.values[1], c.sent ? 900 : defaults.values[1]);
        end_definition_group(&formations_definition_group);
    }
}

TEST_F(FormationSettings, AStoredDefinitionIsThePlayersAndBadOnesAreRefused)
{
    const struct
    {
        const char* name;
        uint8_t     player;
        int         field;
        int16_t     value;
        bool        stored;
    } cases[] = {
        {"player 2 lines of two", 2, 0, 2, true},
        {"no units per rank", 2, 4, 0, false},
        {"no arc angle", 2, 13, 0, false},
        {"player 16 is outside the table", 16, 0, 3, false},
        {"no player at all", 255, 0, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the defaults back in the table, so that a definition stored by an earlier case
        // cannot pass for this one's.
        initialize_player_formations();
        formation_definition sent = *get_player_formation(-1);
        // The value must differ from the default, or a refused definition would look stored: 3
        // units per rank against the built-in 4, for instance.
        sent.values[c.field] = c.value;
        issue_formation_settings_command(-1, &sent);
        command_buffer buffer;
        const command_header* queued = dequeue_outgoing_command();
        ASSERT_NE(queued, nullptr);
        // The queued command is const, so it is copied before the sending player is changed; the
        // copy takes the command's own size, header and data together.
        std::memcpy(&buffer, queued, size_t(queued->size));
        buffer.header.player = c.player;
        handle_formation_settings_command(&buffer.header, -1);
        // A player outside the table cannot be looked up, so for 16 and 255 entry 2 is watched
        // instead and must keep its default.
        const int16_t watched = c.player < 16 ? c.player : 2;
        EXPECT_EQ(get_player_formation(watched)->values[c.field] == c.value, c.stored);
        for (int16_t other = 0; other < 16; other++) {
            if (other != watched) {
                // All 40 bytes of the other entries must still equal the defaults, which catches a
                // definition stored under the wrong player.
                EXPECT_EQ(std::memcmp(get_player_formation(other), get_player_formation(-1), 40), 0);
            }
        }
    }
}

} // namespace
} // namespace unit_tests
