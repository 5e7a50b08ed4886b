// The geometry filter: its sources, its tests in their order and what it
// writes into the result action.
#include "scripting/procedures/geometry_procedures.h"

#include "scripting/script_orders_fixture.h"
#include "world/objects.h"

#include <algorithm>
#include <functional>

namespace {

using namespace unit_tests;

// Runs the geometry filter on small worlds whose right answer can be worked out from the
// positions. Each case makes a new action, gives it a source of candidates and some tests, names
// the parameters that are to receive the result, triggers the filter once and reads those
// parameters back. The helpers keep a missing parameter apart from an empty one, since the filter
// is expected to leave either behind depending on the case. Units, markers and objects outlive a
// case, so what one case changes in the world is seen by those after it.
class GeometryFilter : public ScriptOrders
{
  protected:
    // Ten units of team 1 on a row, 500 apart from x = 2000.
    std::vector<int16_t> place_row()
    {
        // The row runs from x = 2000 to 6500 at y = 2000, and unit n stands at 2000 + 500 * n. The
        // expected slices in the tests rest on this spacing. What is returned are unit indices,
        // not identifiers.
        const int16_t        kind = add_kind({1});
        std::vector<int16_t> units;
        for (int16_t n = 0; n < 10; n++)
            units.push_back(place(kind, 2000 + 500 * n, 2000));
        return units;
    }
    // Stores the name of another parameter as the value: 'insi' holding 'in__' makes the filter
    // write those inside under 'in__'.
    static void put_field(int16_t action, tag name, tag value)
    {
        put(action, name, map_action_parameter_field_name, std::vector<int32_t>{int32_t(value)});
    }
    // The elements of the result's parameter, or {-1} when it is missing.
    static std::vector<int16_t> written(int16_t action, tag name, int16_t type)
    {
        // The search has to include empty parameters, or a list written with no elements would
        // look like one not written. Returning here also keeps a failed count from reaching the
        // resize below, where it would be turned into a huge unsigned size.
        if (!find_map_action_parameter(nullptr, action, map_action_search_includes_empty, name,
                                       type))
            return {-1};
        std::vector<int16_t> values(400);
        values.resize(size_t(get_map_action_parameter_elements(action, name, type, values.data(),
                                                               400)));
        return values;
    }
    // The elements of all that are not in part, in order.
    static std::vector<int16_t> others(const std::vector<int16_t>& all,
                                       const std::vector<int16_t>& part)
    {
        // Keeps the order of all, because the results are compared element by element.
        std::vector<int16_t> rest;
        for (int16_t element : all)
            if (std::find(part.begin(), part.end(), element) == part.end())
                rest.push_back(element);
        return rest;
    }
    // The range is half open: slice(row, 1, 4) holds the elements 1, 2 and 3.
    static std::vector<int16_t> slice(const std::vector<int16_t>& all, size_t first, size_t last)
    {
        return {all.begin() + long(first), all.begin() + long(last)};
    }
};

TEST_F(GeometryFilter, TestsSelectAndTheResultGetsBothSides)
{
    const std::vector<int16_t> row = identifiers_of(place_row());
    const int16_t              other = make_action('acli');
    const int16_t              gone = make_action('acli');
    // The identifier is read while the action still exists, so that a later case can name an
    // action that is gone.
    const int16_t              gone_identifier = int16_t(issuer_of(gone));
    delete_map_action(gone);
    // Covers the whole row, so as the deciding test it would let all ten units through.
    const world_point2d square[4] = {{0, 0}, {0, 9000}, {9000, 9000}, {9000, 0}};
    // In these cases status 2 goes with at least one identifier written on either side, and 0 with
    // none. An expected {} means written but empty, which differs from the {-1} of a parameter
    // left alone.
    const struct
    {
        const char*          name;
        std::function<void(int16_t)> parameters;
        int16_t              status;
        std::vector<int16_t> inside, outside; // {-1}: not written
    } cases[] = {
        {"no test writes nothing", [](int16_t) {}, 0, {-1}, {-1}},
        {"the circle decides over the polygon",
         [&](int16_t a) {
             put(a, 'poly', map_action_parameter_world_point2d,
                 std::vector<world_point2d>(square, square + 4));
             put_flag(a, 'clpo');
             // The circle spans x from 2300 to 3700 and so holds the units at 2500, 3000 and 3500.
             // Seven others lie in the polygon too, yet are expected outside.
             put(a, 'cent', map_action_parameter_world_point2d,
                 std::vector<world_point2d>{{3000, 2000}});
             put(a, 'radi', map_action_parameter_world_distance, std::vector<int32_t>{700});
         },
         2, slice(row, 1, 4), others(row, slice(row, 1, 4))},
        {"a polygon alone",
         [&](int16_t a) {
             // The edge at x = 3200 falls between the units at 3000 and 3500, which leaves the
             // first three inside.
             put(a, 'poly', map_action_parameter_world_point2d,
                 std::vector<world_point2d>{{0, 0}, {0, 9000}, {3200, 9000}, {3200, 0}});
             put_flag(a, 'clpo');
         },
         2, slice(row, 0, 3), slice(row, 3, 10)},
        {"a circle around a unit",
         [&](int16_t a) {
             // The centre is the last unit, at 6500. A radius of 600 reaches back to 5900, taking
             // in the unit at 6000 and the centre unit itself.
             put(a, 'cemo', map_action_parameter_monster_identifier,
                 std::vector<int16_t>{row[9]});
             put(a, 'radi', map_action_parameter_world_distance, std::vector<int32_t>{600});
         },
         2, slice(row, 8, 10), slice(row, 0, 8)},
        {"a radius without a centre tests nothing",
         [&](int16_t a) {
             put(a, 'radi', map_action_parameter_world_distance, std::vector<int32_t>{600});
         },
         0, {-1}, {-1}},
        {"a negative radius holds nobody",
         [&](int16_t a) {
             put(a, 'cent', map_action_parameter_world_point2d,
                 std::vector<world_point2d>{{3000, 2000}});
             // The sign of the radius matters: were it lost by squaring, 700 would let three units
             // in. Status 2 still follows, as the ten outside are written.
             put(a, 'radi', map_action_parameter_world_distance, std::vector<int32_t>{-700});
         },
         2, {}, row},
        {"count after the map flag", [&](int16_t a) {
             put_flag(a, '_map');
             // The first three candidates in list order pass and the other seven go to the outside
             // list, so the count works as a test and not as a cut of the output.
             put(a, 'coun', map_action_parameter_integer, std::vector<int32_t>{3});
         }, 2, slice(row, 0, 3), slice(row, 3, 10)},
        {"a count beyond the candidates", [&](int16_t a) {
             // Asking for 500 of ten takes all ten, and the outside list is written empty.
             put(a, 'coun', map_action_parameter_integer, std::vector<int32_t>{500});
         }, 2, row, {}},
        {"at most two each", [&](int16_t a) {
             put_flag(a, '_map');
             // Unlike the count, the maximum shortens what is written: the eight units beyond it
             // are dropped and do not turn up outside.
             put(a, '_max', map_action_parameter_integer, std::vector<int32_t>{2});
         }, 2, slice(row, 0, 2), {}},
        {"a negative maximum leaves empty parameters", [&](int16_t a) {
             put_flag(a, '_map');
             // Both lists are written with no elements, so the earlier 77 is gone even though the
             // status is 0.
             put(a, '_max', map_action_parameter_integer, std::vector<int32_t>{-1});
         }, 0, {}, {}},
        {"into another action", [&](int16_t a) {
             put_flag(a, '_map');
             put(a, 'resu', map_action_parameter_action_identifier,
                 std::vector<int16_t>{int16_t(issuer_of(other))});
         }, 2, row, {}},
        {"into a deleted action", [&](int16_t a) {
             put_flag(a, '_map');
             put(a, 'resu', map_action_parameter_action_identifier,
                 std::vector<int16_t>{gone_identifier});
         }, 0, {-1}, {-1}},
        {"two sources do nothing", [&](int16_t a) {
             put_flag(a, '_map');
             // A second kind of source next to 'subj' stops the filter before it writes, whatever
             // the map flag would let through.
             put(a, 'obje', map_action_parameter_object_identifier, std::vector<int16_t>{1});
         }, 0, {-1}, {-1}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const int16_t action = make_action('geom');
        put(action, 'subj', map_action_parameter_monster_identifier, row);
        put_field(action, 'insi', 'in__');
        put_field(action, 'outs', 'out_');
        test.parameters(action);
        // The case is recognised by its text, so renaming it in the table means changing this
        // string too.
        const bool    elsewhere = std::string(test.name) == "into another action";
        const int16_t result = elsewhere ? other : action;
        // An earlier list of that name and type is replaced.
        put(result, 'in__', map_action_parameter_monster_identifier, std::vector<int16_t>{77});
        EXPECT_EQ(geometry_filter_action_proc(action), test.status);
        // Where nothing should be written, the 77 put in beforehand must survive. The outside list
        // gets no such earlier value, so there the parameter must be missing.
        const std::vector<int16_t> untouched = {77};
        EXPECT_EQ(written(result, 'in__', map_action_parameter_monster_identifier),
                  test.inside == std::vector<int16_t>{-1} ? untouched : test.inside);
        EXPECT_EQ(written(result, 'out_', map_action_parameter_monster_identifier), test.outside);
    }
}

TEST_F(GeometryFilter, SubjectsDropMissingAndInactiveUnitsAndPositionsAreWritten)
{
    const std::vector<int16_t> units = place_row();
    get_monster(units[1])->flags |= monster_flag_out_of_play;
    // The first unit is listed twice, the second is out of play and 4321 names no unit, so five
    // entries come down to two.
    std::vector<int16_t> listed = identifiers_of({units[0], units[1], units[2], units[0]});
    listed.push_back(4321); // no unit
    const int16_t action = make_action('geom');
    put(action, 'subj', map_action_parameter_monster_identifier, listed);
    put_flag(action, '_map');
    put_field(action, 'insi', 'in__');
    put_field(action, 'inlo', 'whr_');
    EXPECT_EQ(geometry_filter_action_proc(action), map_action_status_succeeded);
    EXPECT_EQ(written(action, 'in__', map_action_parameter_monster_identifier),
              identifiers_of({units[0], units[2]}));
    // There is room for four points, so a count of 2 shows that the dropped entries left no
    // position behind. The points follow the order of the kept units: x = 2000 for the first and
    // 3000 for the third.
    world_point2d points[4] = {};
    ASSERT_EQ(get_map_action_parameter_elements(action, 'whr_', map_action_parameter_world_point2d,
                                                points, 4),
              2);
    EXPECT_EQ(points[0].x, 2000);
    EXPECT_EQ(points[1].x, 3000);
    EXPECT_EQ(points[1].y, 2000);
}

TEST_F(GeometryFilter, VitalityFractionsCountNoMaximumAsNothing)
{
    const std::vector<int16_t> units = place_row();
    // Pairs of vitality and maximum: a tenth, four fifths, and 5 out of 0, which has to count as a
    // fraction of 0 rather than be divided.
    const int16_t              vitality[3][2] = {{10, 100}, {80, 100}, {5, 0}};
    for (int16_t n = 0; n < 3; n++) {
        object_data* body = get_object(get_monster(units[size_t(n)])->object);
        body->vitality = vitality[n][0];
        body->maximum_vitality = vitality[n][1];
    }
    const std::vector<int16_t> three = identifiers_of({units[0], units[1], units[2]});
    // The fractions are 16.16 fixed point, so 0x8000 is one half. The unit without a maximum falls
    // below the half, and it still passes 'hef>' with -1 because 0 is greater than -1.
    const struct
    {
        tag                  name;
        int32_t              fraction;
        std::vector<int16_t> kept;
    } cases[] = {
        {'hef<', 0x8000, {three[0], three[2]}},
        {'hef>', 0x8000, {three[1]}},
        {'hef>', -1, three},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.fraction);
        // A new action for each case keeps the vitality test of the case before from applying as
        // well.
        const int16_t action = make_action('geom');
        put(action, 'subj', map_action_parameter_monster_identifier, three);
        put(action, test.name, map_action_parameter_fixed, std::vector<int32_t>{test.fraction});
        put_flag(action, '_map');
        put_field(action, 'insi', 'in__');
        geometry_filter_action_proc(action);
        EXPECT_EQ(written(action, 'in__', map_action_parameter_monster_identifier), test.kept);
    }
}

TEST_F(GeometryFilter, MarkersTeamsAndObjects)
{
    const int16_t        kind = add_kind({1});
    const int16_t        friend_kind = add_kind({0});
    const int16_t        a = place(kind, 2000, 2000), b = place(kind, 2500, 2000);
    const int16_t        c = place(friend_kind, 3000, 2000);
    const int16_t        survivor = place(kind, 3500, 2000);
    // This unit is of team 1 like a and b, so the flag alone must keep it out of the team case.
    get_monster(survivor)->flags2 |= monster_flag2_survives_team;
    get_monster(b)->flags2 |= 0x4000; // panicked
    // A marker of the reserve, whose unit is not made yet, and one too hard.
    marker_data waiting = markers[0];
    waiting.identifier = 2001;
    waiting.created_index = -1;
    marker_data hard = waiting;
    hard.identifier = 2002;
    // Above the difficulty of 1 set before the loop, so this marker's unit is not due in this
    // game.
    hard.minimum_difficulty = 9;
    markers.push_back(waiting);
    markers.push_back(hard);
    // Adding to the vector may move its storage and does change its length, so the list is handed
    // over again with the current address and count.
    set_marker_list(palette.data(), int32_t(palette.size()), markers.data(),
                    int32_t(markers.size()));
    const std::vector<int16_t> all_markers = {int16_t(get_monster(a)->identifier), 2001, 2002};

    const struct
    {
        const char*                  name;
        std::function<void(int16_t)> parameters;
        int16_t                      type;
        std::vector<int16_t>         inside;
    } cases[] = {
        {"markers",
         [&](int16_t x) {
             put(x, 'subj', map_action_parameter_monster_identifier, all_markers);
             put_flag(x, 'mark');
         },
         map_action_parameter_monster_identifier, all_markers},
        {"markers of units not made yet",
         [&](int16_t x) {
             put(x, 'subj', map_action_parameter_monster_identifier, all_markers);
             put_flag(x, 'mark');
             // Of the three markers, the first already has its unit and the third is too hard,
             // which leaves 2001. Without this flag the case above expects all three, the hard one
             // included.
             put_flag(x, 'uncr');
         },
         map_action_parameter_monster_identifier, {2001}},
        {"a team but its survivors",
         [&](int16_t x) { put(x, 'team', map_action_parameter_integer, std::vector<int32_t>{1}); },
         map_action_parameter_object_identifier, identifiers_of({a, b})},
        {"panicked units", [&](int16_t x) { put_flag(x, 'bmon'); },
         map_action_parameter_object_identifier, identifiers_of({b})},
        {"visible objects",
         [&](int16_t x) {
             const object_data* shown = get_object(get_monster(c)->object);
             object_data*       hidden = get_object(get_monster(a)->object);
             // Hides the object of unit a for good, which disturbs no other case as long as this
             // one stays last.
             hidden->flags |= object_flag_no_shape;
             put(x, 'obje', map_action_parameter_object_identifier,
                 std::vector<int16_t>{shown->identifier, hidden->identifier});
             put_flag(x, '_map');
         },
         map_action_parameter_object_identifier,
         {get_object(get_monster(c)->object)->identifier}},
    };
    current_game_data->difficulty = 1;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const int16_t action = make_action('geom');
        test.parameters(action);
        // The marker cases are found by the word in their names and get the map flag here. A new
        // case with "markers" in its name would get it too.
        if (std::string(test.name).find("markers") != std::string::npos)
            put_flag(action, '_map');
        put_field(action, 'insi', 'in__');
        EXPECT_EQ(geometry_filter_action_proc(action), map_action_status_succeeded);
        EXPECT_EQ(written(action, 'in__', test.type), test.inside);
    }
}

} // namespace
