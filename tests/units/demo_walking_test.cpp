// Units walking on the demo map 'thkm': round the wall through its gap, to
// the edge of the pond's deep middle, and footprints on soft ground.
#include "base/world_math.h"
#include "game/game_data.h"
#include "game/main_menu.h"
#include "game/vosk.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "units/command_execution.h"
#include "units/monster_movement.h"
#include "units/monsters.h"
#include "units/pathfinding.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

// The map: a wall of impassable terrain in column 28 from row 4 to 59 with
// a gap in rows 30-33; the pond round cell (18, 18), deep within 4 cells.
// Team 0 stands east of the wall in rows 54-57.
constexpr int32_t wall_column = 28, gap_first_row = 30, gap_last_row = 33;

// A cell is 512 units wide, so half a cell, 256, is added to its corner: cell (20, 31) gives
// (10496, 16128).
world_point2d cell_centre(int32_t x, int32_t y)
{
    return {x * 512 + 256, y * 512 + 256};
}

// Runs a body on the loaded demo map in a started program; its text.
std::string on_demo_map(const std::function<std::string()>& body)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [&] {
        game_setup setup = {};
        setup_single_player_game(&setup, 'thkm');
        setup.parameters.game_flags &= ~game_flag_continues_previous;
        // A failed load comes back as ordinary text, so it is the caller's comparison of the text
        // that reports it.
        if (!initialize_vosk_for_new_map(&setup))
            return std::string("load failed");
        // The body has to finish its text before the map is disposed, because it reads units,
        // objects and cells of the loaded map.
        std::string text = body();
        dispose_vosk_map();
        return text;
    });
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; the
    // caller still gets whatever text there is.
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    return result.body_result;
}

// Gives the lowest slot that holds a unit of the team, or -1, which callers check before they use
// the slot.
int16_t first_unit_of_team(int8_t team)
{
    for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit)
        if (const monster_data* monster = get_monster(unit); monster && monster->team == team)
            return unit;
    return -1;
}

// The unit must exist and have a body, as neither pointer is checked. The height is dropped, since
// the tests measure distances on the ground.
world_point2d where(int16_t unit)
{
    const object_data* object = get_object(get_monster(unit)->object);
    return {object->position.x, object->position.y};
}

bool every_unit_idle()
{
    for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit)
        if (const monster_data* monster = get_monster(unit);
            monster && monster->action != monster_action_idle)
            return false;
    return true;
}

// Ticks the units until the walker is idle again; false at the limit. Calls
// watch after every tick.
bool walk_until_idle(int16_t unit, int32_t limit, const std::function<void()>& watch)
{
    for (int32_t tick = 0; tick < limit; tick++) {
        // The test moves the clock itself, one step after each update, so watch sees the positions
        // of the tick just finished.
        update_monsters();
        ++current_game_data->game_time;
        watch();
        // Idleness after the very first tick is ignored, so a unit that has not yet begun to act
        // on its order is not taken for one that has arrived.
        if (tick > 0 && get_monster(unit)->action == monster_action_idle)
            return true;
    }
    return false;
}

TEST(DemoWalking, AUnitOrderedBehindTheWallGoesThroughTheGap)
{
    const std::string text = on_demo_map([] {
        const int16_t unit = first_unit_of_team(0);
        if (unit == -1)
            return std::string("no unit");
        // Round the wall's southern end is longer than through the gap.
        const world_point2d goal = cell_centre(20, 31);
        set_monster_movement(unit, 1, &goal, 0, 0);
        std::string crossings;
        const bool  idle = walk_until_idle(unit, 6000, [&] {
            const world_point2d here = where(unit);
            // Shifting by 9 divides by 512 and gives the cell. Only the first tick in the wall's
            // column is recorded; a unit that is not seen there leaves the text empty and fails
            // the comparison.
            if ((here.x >> 9) == wall_column && crossings.empty())
                crossings = (here.y >> 9) >= gap_first_row && (here.y >> 9) <= gap_last_row
                                ? "through the gap; "
                                : "at row " + std::to_string(here.y >> 9) + "; ";
        });
        const world_point2d here = where(unit);
        // Arrival means within 128 units, a quarter of a cell, of the goal. The path count must be
        // back at 0, which shows that the walker's path was given up once it stopped.
        return crossings + (idle ? "idle" : "still walking") + " " +
               std::to_string(distance2d(&here, &goal) < 128) + " paths " +
               std::to_string(count_paths_in_use()) + " all idle " +
               std::to_string(every_unit_idle());
    });
    EXPECT_EQ(text, "through the gap; idle 1 paths 0 all idle 1");
}

TEST(DemoWalking, AUnitSentIntoTheDeepWaterStopsAtItsEdge)
{
    const std::string text = on_demo_map([] {
        const int16_t unit = first_unit_of_team(0);
        if (unit == -1)
            return std::string("no unit");
        const world_point2d centre = cell_centre(18, 18);
        set_monster_movement(unit, 1, &centre, 0, 0);
        int32_t    nearest = 0x7FFF;
        const bool idle = walk_until_idle(unit, 8000, [&] {
            const world_point2d here = where(unit);
            // Tracks the closest approach over the whole walk, so a unit that waded in and came
            // out again would still be caught.
            nearest = std::min<int32_t>(nearest, distance2d(&here, &centre));
        });
        // The deep middle reaches 4 cells (2048 units) out from the centre.
        const world_point2d here = where(unit);
        const int32_t       left = distance2d(&here, &centre);
        // The closest approach may cut into the deep radius by one cell, 2048 - 512 = 1536, but no
        // further. The final distance must be under 3072, so a unit that gave up far from the pond
        // fails too.
        return std::string(idle ? "idle" : "still walking") + " " +
               std::to_string(nearest >= 4 * 512 - 512 && left < 6 * 512) + " paths " +
               std::to_string(count_paths_in_use());
    });
    EXPECT_EQ(text, "idle 1 paths 0");
}

TEST(DemoWalking, AFootprintDarkensOneShadowTexelFromTheLocalStream)
{
    const std::string text = on_demo_map([] {
        const int16_t unit = first_unit_of_team(0);
        if (unit == -1)
            return std::string("no unit");
        const world_point2d here = where(unit);
        // Only the low byte of the cell's field is replaced; the mask 0xFF00 keeps the high byte
        // as the map had it.
        get_mesh_cell(here.x >> 9, here.y >> 9)->flags_and_types &= 0xFF00;
        get_mesh_cell(here.x >> 9, here.y >> 9)->flags_and_types |= 0x77; // soft ground
        // A shadow texel covers 64 units, so a cell is 8 texels wide; the body's x of 10496 would
        // fall in texel 164.
        const int32_t texel_x = here.x >> 6, texel_y = here.y >> 6;
        // Levels a block of 5 by 5 texels round the body to 0x80, so that whatever differs
        // afterwards is the footprint's work.
        for (int32_t y = texel_y - 2; y <= texel_y + 2; y++)
            for (int32_t x = texel_x - 2; x <= texel_x + 2; x++)
                set_landscape_shadow_texel(x, y, 0x80);
        // Read after the setup and compared at the end: a footprint must not draw from the seeded
        // stream.
        const uint32_t seed = get_random_seed();
        leave_monster_footprint(get_monster(unit)->object, 7);
        std::string darkened;
        for (int32_t y = texel_y - 2; y <= texel_y + 2; y++)
            for (int32_t x = texel_x - 2; x <= texel_x + 2; x++)
                if (get_landscape_shadow_texel(x, y) != 0x80)
                    darkened += std::to_string(0x80 - get_landscape_shadow_texel(x, y)) + " ";
        // Each changed texel adds its own number, so two darkened texels, or none, give a text
        // that matches none of the accepted ones.
        return darkened + (get_random_seed() == seed ? "seed kept" : "seed moved");
    });
    // The amount of darkening varies, so four results are accepted, each with exactly one texel
    // changed by 6 to 9.
    EXPECT_TRUE(text == "6 seed kept" || text == "7 seed kept" || text == "8 seed kept" ||
                text == "9 seed kept")
        << text;
}

} // namespace
