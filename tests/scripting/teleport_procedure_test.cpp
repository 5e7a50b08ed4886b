// 'moma': unit markers moved beside a team's largest supergroup, units shifted
// at once to a destination, and units taking the places of others; every
// object stays in the list of the cell under it.
#include "scripting/procedures/unit_order_procedures.h"

#include "scripting/script_orders_fixture.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/objects.h"

#include <cstring>
#include <map>
#include <string>

namespace {

using namespace unit_tests;

// Runs teleport_monsters_action_proc on a small mesh and checks where markers and units end up.
// The parameters choose the form: 'team' moves unit markers, 'dest' shifts units already in play,
// and 'targ' hands subjects the places of other units. The fixture installs a command interface
// that notes each unit taken out of the selection, since moved units must be deselected while
// moved markers concern no selection. After the moves expect_cell_lists_sound compares the object
// lists of the cells with the positions, as an object moved without relinking would be left in its
// old cell.
class TeleportProcedure : public ScriptOrders
{
  protected:
    void SetUp() override
    {
        ScriptOrders::SetUp();
        // The list is static and outlives each test, so entries of an earlier test must go before
        // this one counts its own.
        deselected().clear();
        // Value-initialised, so each procedure not set below is null.
        command_interface_procedures procedures = {};
        procedures.remove_unit_from_selection = [](int16_t unit) {
            deselected().push_back(unit);
        };
        set_command_interface_procedures(&procedures);
    }
    static std::vector<int16_t>& deselected()
    {
        static std::vector<int16_t> units;
        return units;
    }
    // Cells are stored row by row: x counts within a row and y picks the row.
    mesh_cell& cell(int32_t x, int32_t y)
    {
        return cells[size_t(x + y * cells_per_side)];
    }
    // A unit marker that has made no unit yet; its identifier.
    int16_t add_unplaced_marker(int16_t palette_index)
    {
        marker_data marker = {};
        marker.type = marker_type_unit;
        marker.palette_index = palette_index;
        // Taken before the marker is added, so the first marker gets 1000 and each later one a
        // higher number.
        marker.identifier = int16_t(1000 + markers.size());
        // A known starting place: a marker still at x 100 afterwards has not been moved.
        marker.position = {100, 100, 0};
        marker.created_index = -1;
        markers.push_back(marker);
        // Adding to the vector may move its storage, so the list is handed over again with the
        // current address and count.
        set_marker_list(palette.data(), int32_t(palette.size()), markers.data(),
                        int32_t(markers.size()));
        return marker.identifier;
    }
    // Each object in use lies exactly once in the list of the cell under it
    // and in no other.
    void expect_cell_lists_sound()
    {
        // Counts how often each object is met in the lists; an index never met reads as 0 in the
        // second pass.
        std::map<int16_t, int> seen;
        for (int32_t y = 0; y < cells_per_side; y++)
            for (int32_t x = 0; x < cells_per_side; x++)
                for (int16_t index = cell(x, y).first_object, steps = 0; index != -1;
                     index = get_object(index)->next_object) {
                    // A list that loops back on itself would never end, so the walk stops at 4096
                    // steps. The assertion leaves only this helper, not the test that called it.
                    ASSERT_LT(++steps, 4096) << "a loop in cell " << x << "," << y;
                    const object_data* object = get_object(index);
                    ASSERT_NE(object, nullptr);
                    // A cell is 512 units wide, so a shift by 9 gives its number: 5376 >> 9 is 10.
                    EXPECT_EQ(object->position.x >> 9, x) << "object " << index;
                    EXPECT_EQ(object->position.y >> 9, y) << "object " << index;
                    seen[index]++;
                }
        for (int16_t index = 0; index < 4096; index++) {
            const object_data* object = get_object(index);
            // Starting from the objects catches what the walk cannot: one missing from every list
            // has a count of 0, one linked twice has 2. Attached objects are exempt from having to
            // be in a list.
            if (object && !(object->flags & object_flag_attached)) {
                EXPECT_EQ(seen[index], 1) << "object " << index;
            }
        }
    }
};

constexpr int32_t centre_cell = 10;

TEST_F(TeleportProcedure, MarkersGoToTheFirstFreeCellOfTheRingsAroundTheLargestSupergroup)
{
    // Ring 1 round (10, 10) is tried as (9, 9), (11, 9), (9, 10), (11, 10), (9, 11), (11, 11) and
    // only then the rows between, starting with (10, 9). Facings look back at the centre with
    // 0x10000 as a full turn: from (9, 9) that is 45 degrees or 0x2000, from (11, 9) 135 degrees
    // or 0x6000, from (10, 9) 90 degrees or 0x4000.
    struct
    {
        const char*                     name;
        uint32_t                        unit_flags; // of the units in the centre cell
        std::vector<std::pair<int, int>> models;    // cells holding a model
        int32_t                         cell_x, cell_y;
        int32_t                         facing; // toward the centre; -1 not looked at
    } cases[] = {
        {"the centre cell itself", 0, {}, 10, 10, -1},
        {"hidden solid units stand in no way", 0x600, {}, 10, 10, -1},
        {"solid units: ring 1's top left", 0x400, {}, 9, 9, 0x2000},
        {"left and right columns alternate row by row", 0x400, {{9, 9}}, 11, 9, 0x6000},
        {"rows after the columns",
         0x400,
         {{9, 9}, {9, 10}, {9, 11}, {11, 9}, {11, 10}, {11, 11}},
         10,
         9,
         0x4000},
        {"a model blocks a cell", 0, {{10, 10}}, 9, 9, 0x2000},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Ground 300 around the centre cell, 0 elsewhere.
        for (int32_t y = centre_cell; y <= centre_cell + 1; y++)
            for (int32_t x = centre_cell; x <= centre_cell + 1; x++)
                cell(x, y).height = 300;
        // Has to come after the heights are set and before any object is placed, as objects placed
        // earlier would drop out of their lists.
        recalculate_mesh_cells(0, 0, cells_per_side, cells_per_side); // empties the cell lists
        const int16_t ours = add_kind({1});
        // Small and large supergroups of team 1, and a larger one of team 0.
        place_many(ours, 2, 3000, 14000);
        const std::vector<int16_t> largest = place_many(
            ours, 4, centre_cell * 512 + 255, centre_cell * 512 + 256); // centre (5376, 5376)
        // Larger than any group of team 1, so a search that ignored the team would choose this
        // one.
        place_many(add_kind({0}), 9, 14000, 3000);
        for (auto [x, y] : test.models)
            cell(x, y).model_index = 0;
        build_spatial_groups();
        const spatial_supergroup* group = first_spatial_supergroup;
        while (group && !(group->team == 1 && group->unit_count == 4))
            group = group->next;
        ASSERT_NE(group, nullptr);
        // The expected cells and facings all count from this exact centre, so the setup is checked
        // before the procedure runs.
        ASSERT_EQ(group->centre.x, centre_cell * 512 + 256);
        ASSERT_EQ(group->centre.y, centre_cell * 512 + 256);
        // Hidden units make no groups: their flags change once the groups stand.
        for (int16_t unit : largest)
            get_object(get_monster(unit)->object)->flags =
                (get_object(get_monster(unit)->object)->flags & ~0x600u) | test.unit_flags;

        // One marker without a unit and one whose unit already stands: both markers must move, but
        // only a unit made afterwards may start at the new place.
        const int16_t waiting = add_unplaced_marker(ours);
        const int16_t standing = place(ours, 1000, 1000);
        const world_point3d standing_at = get_object(get_monster(standing)->object)->position;
        const int16_t action = make_action('moma');
        // No marker made here is meant by 4321; such an identifier must be passed over without
        // failing the action.
        put(action, 'subj', map_action_parameter_monster_identifier,
            std::vector<int16_t>{waiting, int16_t(get_monster(standing)->identifier), 4321});
        put(action, 'team', map_action_parameter_integer, std::vector<int32_t>{1});
        EXPECT_EQ(teleport_monsters_action_proc(action), map_action_status_succeeded);

        // The middle of the chosen cell: cell 9 gives 9 * 512 + 256 = 4864.
        const world_point2d expected = {test.cell_x * 512 + 256, test.cell_y * 512 + 256};
        for (int16_t identifier : {waiting, int16_t(get_monster(standing)->identifier)}) {
            const marker_data* marker = find_marker(marker_type_unit, identifier);
            EXPECT_EQ(marker->position.x, expected.x);
            EXPECT_EQ(marker->position.y, expected.y);
            // The height is not that of the chosen cell. Only the four heights at (10, 10) to (11,
            // 11) are 300, so the ground in the middle of cell (9, 9) is lower, yet the marker
            // still gets 300.
            EXPECT_EQ(marker->position.z, 300); // the ground at the supergroup's centre
            if (test.facing != -1) {
                EXPECT_EQ(marker->facing, angle(test.facing));
            }
        }
        // The unit itself stays; a unit made later from the marker starts there.
        EXPECT_EQ(get_object(get_monster(standing)->object)->position.x, standing_at.x);
        EXPECT_EQ(get_object(get_monster(standing)->object)->position.y, standing_at.y);
        marker_data* marker = find_marker(marker_type_unit, waiting);
        const int16_t made = new_monster(marker);
        ASSERT_NE(made, -1);
        EXPECT_EQ(get_object(get_monster(made)->object)->position.x, expected.x);
        EXPECT_EQ(get_object(get_monster(made)->object)->position.y, expected.y);
        // Only markers were moved, so no unit may be taken out of the selection.
        EXPECT_TRUE(deselected().empty());
        expect_cell_lists_sound();

        // Nothing of one case may reach the next: the fourth and fifth put a model in cell (9, 9),
        // which the sixth expects to find free.
        reset_world();
        initialize_monsters_for_new_map();
        markers.clear();
    }
}

TEST_F(TeleportProcedure, MarkersStayWithoutASupergroupOrAFreeCell)
{
    const int16_t kind = add_kind({1});
    place_many(kind, 3, 256, 256); // in the corner cell: the rings are clamped
    // A model in each cell leaves none free, so the search runs through all its rings without
    // success.
    for (mesh_cell& each : cells)
        each.model_index = 0;
    build_spatial_groups();
    const int16_t marker = add_unplaced_marker(kind);
    // The order matters: team 99 has no supergroup and must leave the marker at 100, which could
    // no longer be seen once team 1 had moved it.
    for (int32_t team : {99, 1}) {
        SCOPED_TRACE(team);
        const int16_t action = make_action('moma');
        put(action, 'subj', map_action_parameter_monster_identifier,
            std::vector<int16_t>{marker});
        put(action, 'team', map_action_parameter_integer, std::vector<int32_t>{team});
        EXPECT_EQ(teleport_monsters_action_proc(action), map_action_status_succeeded);
        const marker_data* moved = find_marker(marker_type_unit, marker);
        if (team == 99) {
            EXPECT_EQ(moved->position.x, 100); // no supergroup: nothing moves
        } else {
            // No free cell: the supergroup's centre itself.
            EXPECT_EQ(moved->position.x, first_spatial_supergroup->centre.x);
            EXPECT_EQ(moved->position.y, first_spatial_supergroup->centre.y);
        }
    }
}

TEST_F(TeleportProcedure, ShiftedUnitsKeepTheirShapeOnTheGroundInsideTheMap)
{
    const int16_t kind = add_kind({0});
    for (mesh_cell& each : cells)
        each.height = 200;
    recalculate_mesh_cells(0, 0, cells_per_side, cells_per_side);
    // The shift is the destination less the box centre, here 8000 - 2500 = 5500 and 8000 - 3000 =
    // 5000, the same for each unit. Clamping to 0..16383 follows for each unit and axis alone:
    // near the corner 3000 + 13500 = 16500 becomes 16383, while 2000 + 13500 = 15500 stays. Units
    // pushed over an edge therefore lose their spacing, and beyond the origin two of them land on
    // the same point.
    struct
    {
        const char*                name;
        world_point2d              destination;
        std::vector<world_point2d> expected;
    } cases[] = {
        // Bounding box (2000, 2000)-(3000, 4000): centre (2500, 3000), not the
        // mean position (2333, 2666).
        {"inside", {8000, 8000}, {{7500, 7000}, {8500, 7000}, {7500, 9000}}},
        {"near the corner", {16000, 16200}, {{15500, 15200}, {16383, 15200}, {15500, 16383}}},
        {"beyond the origin", {-40000, 100}, {{0, 0}, {0, 0}, {0, 1100}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::vector<int16_t> units = {place(kind, 2000, 2000), place(kind, 3000, 2000),
                                            place(kind, 2000, 4000)};
        const int16_t action = make_action('moma');
        put_units(action, 'subj', units);
        put(action, 'dest', map_action_parameter_world_point2d,
            std::vector<world_point2d>{test.destination});
        deselected().clear();
        EXPECT_EQ(teleport_monsters_action_proc(action), map_action_status_succeeded);
        for (size_t n = 0; n < units.size(); n++) {
            const world_point3d& at = get_object(get_monster(units[n])->object)->position;
            EXPECT_EQ(at.x, test.expected[n].x) << n;
            EXPECT_EQ(at.y, test.expected[n].y) << n;
            // The ground under the new place (200 but at the map's last
            // corners, which have no neighbours to rise to).
            const world_point2d ground = {at.x, at.y};
            // The height is compared with what the mesh itself reports at the clamped point, so
            // the cases at the edge need no height worked out by hand.
            EXPECT_EQ(at.z, get_mesh_height(&ground, mesh_height_ground)) << n;
            if (std::string(test.name) == "inside") {
                EXPECT_EQ(at.z, 200) << n;
            }
        }
        // Each shifted unit is deselected exactly once, in the order of 'subj'.
        EXPECT_EQ(deselected(), units);
        expect_cell_lists_sound();
        reset_world();
        initialize_monsters_for_new_map();
        markers.clear();
        // The ground is raised again for the next case while no object stands on it, since the
        // recalculation empties the cell lists.
        for (mesh_cell& each : cells)
            each.height = 200;
        recalculate_mesh_cells(0, 0, cells_per_side, cells_per_side);
    }
}

TEST_F(TeleportProcedure, SubjectsTakeTheirTargetsPlacesBodiesAndStanding)
{
    const int16_t kind = add_kind({0});
    // The border at 2048 lies between the two: the subject is in cell 3 and the spare in cell 4 of
    // the same row. Unlinking the subject therefore cannot change the spare's next_object, which
    // the byte comparison at the end would notice.
    const int16_t subject = place(kind, 2000, 2000), spare = place(kind, 2100, 2000);
    const int16_t target = place(kind, 9000, 7000);
    object_data*  place_of = get_object(get_monster(target)->object);
    // A height unlike the ground's shows that the subject takes the target's own height instead of
    // being set on the ground. The values that follow mostly differ from one another, so that a
    // field copied into the wrong place is noticed.
    place_of->position.z = 77;
    place_of->velocity = {3, -4, 5};
    place_of->facing = 0x1234;
    place_of->elevation = 0x0100;
    place_of->scale = 300;
    place_of->radius = 90;
    place_of->bottom = -10;
    place_of->top = 400;
    place_of->collection = 7;
    place_of->sequence = 3;
    place_of->frame = 2;
    place_of->tick = 1;
    place_of->ticks_per_frame = 4;
    place_of->transfer_mode = 6;
    place_of->transfer_phase = 9;
    place_of->transfer_period = 30;
    place_of->vitality = 40;
    place_of->maximum_vitality = 80;
    monster_data* standing = get_monster(target);
    standing->battles_survived = 5;
    standing->name_index = 6;
    standing->direction_mask = 0x0F;
    standing->ammunition = 3;
    standing->experience = 9;
    std::strcpy(standing->name, "Olga");
    // A copy of the whole object, taken before the action runs, since the pointer alone would show
    // the later state.
    const object_data spare_body = *get_object(get_monster(spare)->object);

    const int16_t action = make_action('moma');
    // Subjects and targets are paired by position in the two lists, so only the first subject has
    // a target.
    put_units(action, 'subj', {subject, spare});
    put_units(action, 'targ', {target}); // shorter: the spare is left alone
    EXPECT_EQ(teleport_monsters_action_proc(action), map_action_status_succeeded);

    const object_data* body = get_object(get_monster(subject)->object);
    EXPECT_EQ(body->position.x, 9000);
    EXPECT_EQ(body->position.y, 7000);
    EXPECT_EQ(body->position.z, 77);
    EXPECT_EQ(body->velocity.i, 3);
    EXPECT_EQ(body->velocity.j, -4);
    EXPECT_EQ(body->velocity.k, 5);
    EXPECT_EQ(body->facing, angle(0x1234));
    EXPECT_EQ(body->elevation, angle(0x0100));
    EXPECT_EQ(body->scale, 300);
    EXPECT_EQ(body->radius, 90);
    EXPECT_EQ(body->bottom, -10);
    EXPECT_EQ(body->top, 400);
    EXPECT_EQ(body->collection, 7);
    EXPECT_EQ(body->sequence, 3);
    EXPECT_EQ(body->frame, 2);
    EXPECT_EQ(body->tick, 1);
    EXPECT_EQ(body->ticks_per_frame, 4);
    EXPECT_EQ(body->transfer_mode, 6);
    EXPECT_EQ(body->transfer_phase, 9);
    EXPECT_EQ(body->transfer_period, 30);
    EXPECT_EQ(body->vitality, 40);
    EXPECT_EQ(body->maximum_vitality, 80);
    const monster_data* taker = get_monster(subject);
    EXPECT_EQ(taker->battles_survived, 5);
    EXPECT_EQ(taker->name_index, 6);
    EXPECT_EQ(taker->direction_mask, 0x0F);
    EXPECT_EQ(taker->ammunition, 3);
    EXPECT_EQ(taker->experience, 9);
    EXPECT_STREQ(taker->name, "Olga");
    // Battles survived and experience pass from target to subject and are zeroed in the target, so
    // they are not held twice; the name index is copied and stays with both.
    EXPECT_EQ(standing->battles_survived, 0);
    EXPECT_EQ(standing->experience, 0);
    EXPECT_EQ(standing->name_index, 6);
    EXPECT_EQ(place_of->position.x, 9000); // the target stays
    EXPECT_EQ(std::memcmp(get_object(get_monster(spare)->object), &spare_body, sizeof spare_body),
              0);
    // Only the subject that moved is deselected, neither the spare nor the target.
    EXPECT_EQ(deselected(), std::vector<int16_t>{subject});
    // Subject and target now share cell (17, 13), whose list must hold both of them once.
    expect_cell_lists_sound();
}

TEST_F(TeleportProcedure, WithoutAnInterfaceNoSelectionIsAsked)
{
    // Takes away the interface that SetUp installed, so the procedure has nobody to ask for a
    // deselection and must still move the unit.
    set_command_interface_procedures(nullptr);
    const int16_t unit = place(add_kind({0}), 2000, 2000);
    const int16_t action = make_action('moma');
    put_units(action, 'subj', {unit});
    put(action, 'dest', map_action_parameter_world_point2d,
        std::vector<world_point2d>{{5000, 5000}});
    EXPECT_EQ(teleport_monsters_action_proc(action), map_action_status_succeeded);
    // The bounding box of a single unit is the unit's own position, so it lands exactly on the
    // destination.
    EXPECT_EQ(get_object(get_monster(unit)->object)->position.x, 5000);
    expect_cell_lists_sound();
}

} // namespace
