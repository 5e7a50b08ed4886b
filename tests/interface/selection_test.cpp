// The battlefield input on the demo map: one frame drawn from a fixed camera
// over the local army into a bitmap of the test's, then scripted snapshots
// handed to handle_battlefield_input. The queued commands are compared with
// bytes laid out by hand, beside the selection, the state, the mode and the
// object marks. Each body runs in a started program and reports one line per
// check.
#include "interface/selection.h"

#include "base/world_math.h"
#include "frame_writer.h"
#include "game/command_queues.h"
#include "game/commands.h"
#include "game/game_data.h"
#include "game/players.h"
#include "interface/interface_messages.h"
#include "render/object_rendering.h"
#include "render/observer.h"
#include "render/picking.h"
#include "render/render.h"
#include "support/drawing_bitmaps.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "units/monster_commands.h"
#include "units/monster_definitions.h"
#include "units/monsters.h"
#include "world/mesh.h"
#include "world/markers.h"
#include "world/mesh_queries.h"
#include "world/objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The three bits of object_data::flags that belong to the selection input. has_mark tests one of
// them for a unit, and InputLeavesTheWorldAlone masks out all three before it compares objects, so
// a new mark has to be added there too.
constexpr uint32_t selected_mark = 0x00010000;
constexpr uint32_t target_mark = 0x40000000;
constexpr uint32_t highlight_mark = 0x80000000;

typedef std::vector<uint8_t> bytes;

// Pieces are appended in the order given and an empty piece adds nothing, so a payload can be
// written field by field in the order in which it is queued.
bytes join(std::initializer_list<bytes> pieces)
{
    bytes all;
    for (const bytes& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// Takes 32 bits so that counts, flags and negative angles all pass through one function; only the
// low 16 bits are kept. The conversion to unsigned comes before the shift, so a negative value has
// a defined result: be16(-4096) starts from 0xfffff000 and gives f0 00.
bytes be16(int32_t value)
{
    return {uint8_t(uint32_t(value) >> 8), uint8_t(value)};
}

// The same conversion for coordinates and heights, which may be negative: be32(-2) gives ff ff ff
// fe.
bytes be32(int32_t value)
{
    const uint32_t v = uint32_t(value);
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// A unit list as commands carry it: the count, then the identifiers.
bytes unit_list_bytes(const std::vector<int16_t>& units)
{
    // A list of n units takes 2 + 2n bytes, so an empty list is still two zero bytes.
    bytes list = be16(int32_t(units.size()));
    // The tests name units by slot index, while commands name them by identifier, so each slot is
    // translated here. attack_list makes the reverse step.
    for (int16_t unit : units)
        list = join({list, be16(get_monster_identifier(unit))});
    return list;
}

// Two lower-case digits per byte, with no separator. attack_list depends on this width when it
// cuts a payload into 16-bit words of four digits.
std::string hex(const bytes& data)
{
    std::string text;
    // Two digits and the terminating zero need three characters, so snprintf does not cut the
    // piece.
    char        piece[4];
    for (uint8_t byte : data) {
        std::snprintf(piece, sizeof piece, "%02x", byte);
        text += piece;
    }
    return text;
}

// The queued commands, "type:payload" each, the queue emptied.
std::vector<std::string> take_commands()
{
    std::vector<std::string> commands;
    // Reading is what empties the queue, so each call returns only what was queued since the
    // previous one. The tests also call it for that effect alone, to drop commands that a setup
    // step produced.
    while (const command_header* command = dequeue_outgoing_command()) {
        const uint8_t* data = reinterpret_cast<const uint8_t*>(command);
        // command->size counts the header together with the payload, so the payload runs from the
        // end of the header up to size. The text is made before the next dequeue, so no pointer
        // into the queue is kept.
        commands.push_back(std::to_string(command->type) + ":" +
                           hex(bytes(data + sizeof(command_header), data + command->size)));
    }
    return commands;
}

// Writes the expected command in the same form as take_commands, so comparing two strings covers
// the type and every payload byte. Header fields other than the type are not part of the
// comparison, though a wrong size shows as a longer or shorter payload.
std::string command(uint8_t type, const bytes& payload)
{
    return std::to_string(type) + ":" + hex(payload);
}

// The branch is chosen at compile time, so a type without a text form still compiles and prints
// "?". That is the case for the pair compared in StatusPanelQueries. A bool counts as integral and
// prints as 1 or 0, and a unit list prints as "[ 3 5 ]".
template <typename value_type> std::string describe(const value_type& value)
{
    if constexpr (std::is_integral_v<value_type>)
        return std::to_string(value);
    else if constexpr (std::is_same_v<value_type, std::string>)
        return "\"" + value + "\"";
    else if constexpr (std::is_same_v<value_type, std::vector<int16_t>>) {
        std::string text;
        for (int16_t each : value)
            text += " " + std::to_string(each);
        return "[" + text + " ]";
    } else
        return "?";
}

// One line per check: "name ok" or what differed.
struct report
{
    // Grows by one line per check and is returned as the body's result. The test compares it
    // whole, so a check that was skipped, added or moved shows up just as a failed one does.
    std::string text;

    // value_type is deduced from both arguments, which must therefore have exactly the same type.
    // This is why callers write int16_t(0) or int16_t(selection_idle) instead of the bare
    // constant.
    template <typename value_type>
    void check(const std::string& name, const value_type& actual, const value_type& expected)
    {
        if (actual == expected)
            text += name + " ok\n";
        else
            text += name + " differs: got " + describe(actual) + " want " + describe(expected) + "\n";
    }
    // Takes the queue itself, so a command can be seen by one check only. An empty expected list
    // asserts that nothing was queued since the last take, and the order of several commands
    // matters.
    void check_commands(const std::string& name, const std::vector<std::string>& expected)
    {
        std::vector<std::string> actual = take_commands();
        if (actual == expected) {
            text += name + " ok\n";
            return;
        }
        text += name + " differs:";
        for (const std::string& each : actual)
            text += " got " + each;
        for (const std::string& each : expected)
            text += " want " + each;
        text += "\n";
    }
};

// The report's lines each ending in " ok".
std::string all_ok(std::initializer_list<const char*> names)
{
    // The names have to stand in the order in which the checks run, because the result is compared
    // as one string.
    std::string text;
    for (const char* name : names)
        text += std::string(name) + " ok\n";
    return text;
}

// Keeps the order of the selection itself. Tests that compare it with a literal list therefore
// also check the order, and those that do not care sort the result first.
std::vector<int16_t> selection_units()
{
    std::vector<int16_t> units;
    for (int16_t n = 0; n < get_selection_count(); n++)
        units.push_back(get_selected_unit(n));
    return units;
}

bool has_mark(int16_t unit, uint32_t mark)
{
    // A unit without an object counts as unmarked, so a check that expects false cannot tell a
    // cleared mark from a missing object.
    const object_data* object = get_object(get_monster_object(unit));
    return object && (object->flags & mark);
}

// The frame the picks read: 320 × 240, from behind the local army.
struct battlefield
{
    // view.destination is set from this bitmap, so it has to live as long as frames are drawn
    // through the view.
    owned_bitmap         bitmap = make_bitmap(320, 240, pixel_format_16_555);
    // A test may move the camera by changing this and calling draw() again, as the item test does.
    render_view          view = {};
    // Slot indexes in ascending order, filled by draw(). Deleting a unit does not touch the list,
    // so the other entries keep their places: after own[0] is deleted, own[1] still names the same
    // unit.
    std::vector<int16_t> own;     // the local player's units in view
    // At least one is guaranteed to the test bodies, because run_on_thkm gives up when the list is
    // empty.
    std::vector<int16_t> enemies; // units of other teams in view
    // The clock of the scripted input. snapshot() is the only place that advances it, so the time
    // between two events is the sum of the ticks of the snapshots made in between.
    int32_t              tick = 1000;

    // From the south of both armies, looking north over them.
    battlefield()
    {
        // Coordinates of all units on the map are added up, so 64 bits keep the sums from
        // overflowing before the division.
        int64_t sum_x = 0, sum_y = 0, count = 0;
        for (int16_t unit = 0; unit < get_monster_slot_count(); unit++)
            if (const monster_data* monster = get_monster(unit)) {
                const object_data* object = get_object(monster->object);
                sum_x += object->position.x;
                sum_y += object->position.y;
                count++;
            }
        // With no units there is no centre to look at: nothing is drawn, both lists stay empty,
        // and run_on_thkm turns that into a readable failure.
        if (!count)
            return;
        world_point2d centre = {world_distance(sum_x / count), world_distance(sum_y / count)};
        view.destination = bitmap.get();
        view.field_of_view = 50;
        view.vertical_scale = view.horizontal_scale = 1;
        view.vertical_projection_offset = -1.0f / 7;
        // The camera stands 4500 units south of the average position and 2500 above the ground
        // there, so it keeps its relation to the armies whatever the terrain height at the centre
        // is.
        view.camera_position = {centre.x, centre.y - 4500,
                                get_mesh_height(&centre, mesh_height_ground) + 2500};
        view.facing = 0x4000;
        view.elevation = 60236;
        draw();
    }

    void draw()
    {
        // The frame comes first because screen_point projects through get_render_view(). Filling
        // the lists before rendering would judge the units by whatever view was current earlier.
        render_frame(&view);
        own.clear();
        enemies.clear();
        for (int16_t unit = 0; unit < get_monster_slot_count(); unit++) {
            const monster_data* monster = get_monster(unit);
            point2d             at;
            if (!monster || !screen_point(unit, &at))
                continue;
            // A unit of another player in the local team goes into neither list: it is not the
            // local player's to order and is no enemy either.
            if (monster->player == get_local_player_index())
                own.push_back(unit);
            else if (monster->team != get_local_team_index())
                enemies.push_back(unit);
        }
    }

    // The middle of the unit's body on the screen, well inside the view.
    bool screen_point(int16_t unit, point2d* at) const
    {
        return object_point(get_monster_object(unit), at);
    }

    // Gives false when there is no object, when its middle cannot be projected, or when the pixel
    // lies outside the margin. Only in the last case has *at been written, which at() makes use
    // of.
    bool object_point(int16_t object_index, point2d* at) const
    {
        const object_data* object = get_object(object_index);
        if (!object)
            return false;
        world_point3d middle = object->position;
        // bottom and top are offsets from the object's position, so half their sum is the middle
        // of the body: with 0 and 100 the aim is 50 above the position. A click there is more
        // likely to hit the body than one at its feet.
        middle.z += (object->bottom + object->top) / 2;
        render_vertex vertex = {};
        transform_point_to_view(get_render_view(), &middle, &vertex, false);
        compute_vertex_clip_codes(get_render_view(), &vertex);
        // A point that cannot be projected has no usable screen position, so screen_x and screen_y
        // are read only after this test.
        if (vertex.flags & vertex_cannot_be_projected)
            return false;
        *at = {vertex.screen_x, vertex.screen_y};
        // A margin of 20 pixels on each side of the 320 × 240 frame: x from 20 to 299 and y from
        // 20 to 219 pass. It leaves room for the tests to press a few pixels beside a unit.
        return at->x >= 20 && at->x < 300 && at->y >= 20 && at->y < 220;
    }

    point2d at(int16_t unit) const
    {
        // Starts from the corner and ignores the result of screen_point, so a unit that cannot be
        // projected gives {0, 0}, while one outside the margin still gives its real pixel. The
        // position is worked out anew at each call, from the unit and the current view.
        point2d point = {0, 0};
        screen_point(unit, &point);
        return point;
    }

    // A pixel over open ground, well away from every unit.
    point2d open_ground(int16_t x, int16_t y) const
    {
        // Walks down the column in steps of 3 pixels and takes the first pixel that shows bare
        // ground. From y = 40 it tries 40, 43 and so on up to 157, and if none fits it returns y =
        // 160 untested. The same start gives the same pixel while the frame stays the same, which
        // the waypoint tests need to hit a waypoint again.
        for (int16_t step = 0; step < 40; step++, y = int16_t(y + 3)) {
            pick_query query;
            // Objects and model surfaces are asked for along with the landscape, so a pixel where
            // one of them is found gives another answer than pick_landscape_points and is passed
            // over.
            begin_point_pick(&query, {x, y}, pick_objects | pick_with_slop |
                                                 pick_model_surface_points | pick_landscape_points);
            if (pick_in_view(&query) == pick_landscape_points)
                return {x, y};
        }
        return {x, y};
    }

    // The ground point under a pixel.
    world_point2d ground_at(point2d pixel) const
    {
        pick_query query;
        // Objects are not asked for, so a unit that covers the pixel does not change the answer.
        // Bodies call this to get the world point that a click at the pixel should put into a
        // command.
        begin_point_pick(&query, pixel, pick_model_surface_points | pick_landscape_points);
        pick_in_view(&query);
        return {query.world_x, query.world_y};
    }

    // Making a snapshot moves the clock even if it is never handed to the input code, so build
    // snapshots in the order in which they are sent.
    input_snapshot snapshot(point2d mouse, std::initializer_list<int16_t> flags = {},
                            int32_t ticks = 1)
    {
        tick += ticks;
        input_snapshot next = {};
        next.tick = tick;
        next.mouse_x = mouse.x;
        next.mouse_y = mouse.y;
        // The struct is zeroed above, but an idle keyboard is written as -1 in both fields. Only
        // type_line puts anything else there.
        next.typed_character = -1;
        next.key_code = -1;
        for (int16_t flag : flags)
            set_action_flag(&next, flag);
        return next;
    }

    // A call without left_button_action after a snapshot that had it is a release of the button;
    // the drags in these tests end that way.
    void send(point2d mouse, std::initializer_list<int16_t> flags = {}, int32_t ticks = 1)
    {
        input_snapshot next = snapshot(mouse, flags, ticks);
        handle_battlefield_input(&next);
    }

    // Press and release at a pixel, with held keys on both.
    void click(point2d mouse, std::initializer_list<int16_t> keys = {})
    {
        // The press carries both the held button and the moment of pressing, and the release
        // carries neither, only the keys. The click takes two ticks, so a snapshot sent t ticks
        // after it comes t + 1 ticks after the press. The double-click cases count on this.
        std::vector<int16_t> down(keys);
        down.push_back(left_button_action);
        down.push_back(left_press_action);
        input_snapshot press = snapshot(mouse);
        for (int16_t flag : down)
            set_action_flag(&press, flag);
        handle_battlefield_input(&press);
        input_snapshot release = snapshot(mouse);
        for (int16_t flag : keys)
            set_action_flag(&release, flag);
        handle_battlefield_input(&release);
    }

    // Lets time pass in steps of one tick, with the mouse in the middle of the view and nothing
    // held. If a button or key was down before, the first of these snapshots is also its release.
    void idle(int32_t snapshots)
    {
        for (int32_t n = 0; n < snapshots; n++)
            send({160, 120});
    }
};

// Common frame of the tests: starts the program in a fresh folder, starts the map, draws the field
// and runs the body. Whatever goes wrong on the way becomes the returned text, so the comparison
// in the test fails and shows the reason.
std::string run_on_thkm(const std::function<std::string(battlefield&)>& body)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [&] {
        // The pixel format has to be the one of the battlefield's bitmap, which the frames are
        // drawn into.
        if (!start_map_for_frames('thkm', pixel_format_16_555))
            return std::string("map not started");
        battlefield field;
        // The bodies use own[0] to own[2] and enemies[0] without looking at the sizes, so this
        // test is their precondition.
        if (field.own.size() < 3 || field.enemies.empty())
            return "army not in view: " + std::to_string(field.own.size()) + " own, " +
                   std::to_string(field.enemies.size()) + " enemies";
        // Drops anything queued while the map started, so that the first check sees only what its
        // body caused.
        take_commands();
        return body(field);
    });
    // Checked here once for all tests, with the error output attached, because a program that
    // ended badly may leave a result text that says little.
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    return result.body_result;
}

movement_command_data movement_of(uint16_t flags, int16_t unit)
{
    // The formation flag is always added and the formation is read from the unit at the time of
    // the call. The facing stays 0 unless the caller sets it afterwards together with
    // movement_flag_final_facing.
    return {uint16_t(flags | movement_flag_formation), get_monster(unit)->formation, 0, 0};
}

bytes movement_bytes(const movement_command_data& data, const std::vector<int16_t>& units,
                     const std::vector<world_point2d>& waypoints)
{
    // Four words, the unit list, the waypoint count and then 8 bytes per waypoint. One unit with
    // one waypoint gives 8 + 4 + 2 + 8 = 22 bytes. The count is written even when it is 0, as in
    // an order to turn in place.
    bytes payload = join({be16(data.flags), be16(data.formation), be16(data.facing), be16(0),
                          unit_list_bytes(units), be16(int32_t(waypoints.size()))});
    for (const world_point2d& point : waypoints)
        payload = join({payload, be32(point.x), be32(point.y)});
    return payload;
}

} // namespace

// A click selects an own unit alone, a click on open ground moves it there
// in its formation; the selected mark blinks off for 7 snapshots; a
// Shift-click collects waypoints, at most 4, and one on the first closes a
// loop.
TEST(Selection, ClicksSelectAndMoveWithWaypoints)
{
    std::string result = run_on_thkm([](battlefield& field) {
        report        r;
        const int16_t unit = field.own[0];
        field.click(field.at(unit));
        r.check("selected alone", selection_units(), std::vector<int16_t>{unit});
        r.check("selected mark", has_mark(unit, selected_mark), true);
        r.check("state idle", get_selection_state(), int16_t(selection_idle));
        // The selection is local to this player, so selecting must not put anything into the queue
        // that carries orders.
        r.check_commands("no command for a selection", {});

        const point2d       ground = field.open_ground(160, 40);
        // The expected point is picked before the click, from the same frame that the click is
        // judged by.
        const world_point2d point = field.ground_at(ground);
        field.click(ground);
        r.check_commands("movement", {command(monster_command_movement,
                                              movement_bytes(movement_of(0, unit), {unit}, {point}))});
        // The release that gives the order also turns the mark off. The unit is still selected, so
        // the mark is expected to return by itself: six more snapshots keep it off and the seventh
        // restores it.
        r.check("mark off after the order", has_mark(unit, selected_mark), false);
        field.idle(6);
        r.check("mark off for 6 more", has_mark(unit, selected_mark), false);
        field.idle(1);
        r.check("mark back at the 7th", has_mark(unit, selected_mark), true);

        // Shift collects; the fifth point is dropped; the first closes a loop.
        std::vector<world_point2d> points;
        // Five pixels in a row at x = 40, 95, 150, 205 and 260. Only the first four go into the
        // expected list, since the fifth click finds the collection full.
        for (int16_t n = 0; n < 5; n++) {
            point2d pixel = field.open_ground(int16_t(40 + 55 * n), 30);
            if (n < 4)
                points.push_back(field.ground_at(pixel));
            field.click(pixel, {shift_action});
        }
        r.check_commands("shift clicks only collect", {});
        // open_ground gives the pixel of the first waypoint again, because the frame has not been
        // redrawn. The click closes the loop without adding a point, so the order carries four
        // waypoints and not five.
        field.click(field.open_ground(40, 30), {shift_action});
        r.check_commands("loop on the first waypoint",
                         {command(monster_command_movement,
                                  movement_bytes(movement_of(movement_flag_loop, unit), {unit},
                                                 points))});
        // The order above must have emptied the collection: two new points are collected here, and
        // the order below is expected to hold just these two.
        for (int16_t n = 0; n < 2; n++)
            field.click(field.open_ground(int16_t(40 + 55 * n), 30), {shift_action});
        // This is the pixel of the second waypoint. Hitting a waypoint other than the first adds
        // the back-and-forth flag to the loop flag.
        field.click(field.open_ground(95, 30), {shift_action});
        r.check_commands(
            "back and forth on a later one",
            {command(monster_command_movement,
                     movement_bytes(movement_of(movement_flag_loop | movement_flag_back_and_forth,
                                                unit),
                                    {unit},
                                    {field.ground_at(field.open_ground(40, 30)),
                                     field.ground_at(field.open_ground(95, 30))}))});
        return r.text;
    });
    EXPECT_EQ(result, all_ok({"selected alone", "selected mark", "state idle",
                              "no command for a selection", "movement",
                              "mark off after the order", "mark off for 6 more",
                              "mark back at the 7th", "shift clicks only collect",
                              "loop on the first waypoint", "back and forth on a later one"}));
}

// A drag box from open ground takes the orderable units under it; Alt at
// the press takes them out again; boxes past the screen and inverted are
// clamped and normalised.
TEST(Selection, DragBoxesSelectOrderableUnits)
{
    std::string result = run_on_thkm([](battlefield& field) {
        report r;
        // Presses and moves but leaves the button down, so that the caller can look at the box
        // before sending the release. The keys are set on the press alone, which shows that Alt is
        // judged at the press and need not be held during the drag.
        auto   drag = [&](point2d from, point2d to, std::initializer_list<int16_t> keys) {
            std::vector<int16_t> held(keys);
            input_snapshot       press = field.snapshot(from);
            for (int16_t flag : held)
                set_action_flag(&press, flag);
            set_action_flag(&press, left_button_action);
            set_action_flag(&press, left_press_action);
            handle_battlefield_input(&press);
            for (int16_t step = 1; step <= 4; step++) {
                // Multiplying before dividing makes the fourth step land exactly on the end point.
                // From x = 400 to -50 the steps are 288, 175, 63 and -50.
                input_snapshot motion = field.snapshot(
                    {int16_t(from.x + (to.x - from.x) * step / 4),
                     int16_t(from.y + (to.y - from.y) * step / 4)});
                set_action_flag(&motion, left_button_action);
                handle_battlefield_input(&motion);
            }
        };
        // Starts beyond the lower right corner of the 320 × 240 frame and ends beyond the upper
        // left one. The one drag thus covers both clamping and a box drawn backwards.
        drag({400, 300}, {-50, -40}, {});
        rectangle2d box;
        r.check("box while dragging", get_drag_rectangle(&box), true);
        r.check("box normalised", box.left < box.right && box.top < box.bottom, true);
        r.check("state 4", get_selection_state(), int16_t(selection_drag_box));
        field.send({0, 0});
        r.check("no box after the release", get_drag_rectangle(&box), false);
        std::vector<int16_t> chosen = selection_units();
        // An empty selection starts as false; otherwise the loop would pass without having tested
        // a single unit.
        bool                 orderable = !chosen.empty();
        for (int16_t unit : chosen)
            orderable = orderable && (get_monster_control_flags(unit) & monster_control_commands) &&
                        has_mark(unit, selected_mark);
        r.check("only orderable units", orderable, true);
        // When the box covers more than 30 units, the first one may be among those left out, so a
        // full selection is accepted in its place.
        r.check("the army in view",
                std::find(chosen.begin(), chosen.end(), field.own[0]) != chosen.end() ||
                    chosen.size() == 30,
                true);
        r.check("at most 30", chosen.size() <= 30, true);
        // The same box as before, so it covers the units that were just selected and taking them
        // out has to leave nothing.
        drag({400, 300}, {-50, -40}, {alt_action});
        field.send({0, 0});
        r.check("alt takes them out", get_selection_count(), int16_t(0));
        r.check_commands("no command", {});
        return r.text;
    });
    EXPECT_EQ(result, all_ok({"box while dragging", "box normalised", "state 4",
                              "no box after the release", "only orderable units",
                              "the army in view", "at most 30", "alt takes them out",
                              "no command"}));
}

// A click on an enemy with a selection attacks it (flags 0, the target
// alone for one attacker) and marks it for 7 snapshots; a press in modes 0
// and 4 to 8 only ends the mode; a double click needs the same place and
// time.
TEST(Selection, EnemyClicksAttackAndModesCancel)
{
    std::string result = run_on_thkm([](battlefield& field) {
        report        r;
        const int16_t unit = field.own[0];
        const int16_t enemy = field.enemies[0];
        field.click(field.at(unit));
        field.click(field.at(enemy));
        // The payload of an attack is a word of flags, the attackers and the targets. Both lists
        // hold one unit here.
        r.check_commands("attack", {command(monster_command_attack,
                                            join({be16(0), unit_list_bytes({unit}),
                                                  unit_list_bytes({enemy})}))});
        r.check("target marked", has_mark(enemy, target_mark), true);
        field.idle(4);
        r.check("still marked", has_mark(enemy, target_mark), true);
        field.idle(1);
        r.check("target mark cleared", has_mark(enemy, target_mark), false);

        // A second press 8 pixels away, or 10 ticks after the first, is no
        // double click; 7 pixels and 9 ticks is, and spreads the attack.
        const struct
        {
            const char* name;
            int16_t     dx;
            // Counted from the release of the first click, which is one tick after its press: 9
            // makes the second press 10 ticks after the first, and 8 makes it 9.
            int32_t     ticks;
            bool        double_click;
        } presses[] = {{"8 pixels away", 8, 1, false},
                       {"10 ticks later", 0, 9, false},
                       {"7 pixels, 9 ticks", 7, 8, true}};
        for (const auto& press : presses) {
            field.click(field.at(enemy));
            // The single click that opens each round gives an attack of its own, which must not be
            // mistaken for the result of the second press.
            take_commands();
            point2d second = field.at(enemy);
            second.x = int16_t(second.x + press.dx);
            // Every row sends the double-click flag, including those that expect no order. The
            // flag alone is therefore not enough: the input code compares place and time with the
            // last press itself.
            field.send(second, {left_double_click_action}, press.ticks);
            field.send(second);
            std::vector<std::string> expected;
            // The flags word is 1 for a double click instead of 0. The target list still holds
            // only the enemy, because a single attacker does not spread.
            if (press.double_click)
                expected.push_back(command(monster_command_attack,
                                           join({be16(1), unit_list_bytes({unit}),
                                                 unit_list_bytes({enemy})})));
            r.check_commands(press.name, expected);
        }

        // Renaming needs a selection, so one is made sure of before the mode is entered.
        field.click(field.at(unit));
        set_command_mode(command_mode_rename);
        r.check("rename mode", get_command_mode(), int16_t(command_mode_rename));
        char text[8];
        r.check("entry line open", read_entry_line(text, sizeof text), int16_t(entry_line_typing));
        // With a unit selected, this click would normally be a movement order. In the mode it is
        // used up by ending it, and the queue stays empty.
        field.click(field.open_ground(160, 40));
        r.check("press ends the mode", get_command_mode(), int16_t(command_mode_none));
        r.check_commands("and orders nothing", {});
        return r.text;
    });
    EXPECT_EQ(result, all_ok({"attack", "target marked", "still marked", "target mark cleared",
                              "8 pixels away", "10 ticks later", "7 pixels, 9 ticks", "rename mode", "entry line open",
                              "press ends the mode", "and orders nothing"}));
}

// Keys: select visible twice deselects, stop and scatter give general
// orders, rotation needs two units; a group key held 16 snapshots stores
// the group, released sooner recalls it.
TEST(Selection, KeysGiveOrdersAndKeepGroups)
{
    std::string result = run_on_thkm([](battlefield& field) {
        report r;
        field.send({160, 120}, {select_visible_action});
        std::vector<int16_t> visible = selection_units();
        r.check("select visible", !visible.empty() && visible.size() <= 30, true);
        // The same key with the same units already selected works as a toggle.
        field.send({160, 120}, {select_visible_action});
        r.check("again deselects", get_selection_count(), int16_t(0));

        const int16_t unit = field.own[0];
        // Opens the group mode, then holds the mode key and number key 3 for the given number of
        // snapshots. It sends no release: with 0 it only enters the mode, and after fewer than 16
        // the caller's next snapshot without the keys is the release that recalls.
        const auto    hold_group_key = [&](int16_t snapshots) {
            field.send({160, 120}, {group_mode_action, group_mode_press_action});
            for (int16_t n = 0; n < snapshots; n++) {
                input_snapshot held = field.snapshot({160, 120}, {group_mode_action});
                // number_key_action carries a value, not just a bit, and the value is the number
                // of the group.
                set_action_flag_value(&held, number_key_action, 3);
                handle_battlefield_input(&held);
            }
        };
        field.click(field.at(unit));
        field.send({160, 120}, {next_group_action});
        // No group has been stored yet, so asking for the next one replaces the selection of one
        // unit with an empty group.
        r.check("no group: group 0", selection_units(), std::vector<int16_t>{});
        field.click(field.at(unit));
        field.send({160, 120}, {rotate_left_action});
        r.check_commands("one unit does not rotate", {});
        field.send({160, 120}, {stop_action});
        // A general order is a word of flags, a word naming the order and the unit list. The
        // ability test has general_command_special_ability in the second word.
        r.check_commands("stop", {command(monster_command_general,
                                          join({be16(0), be16(0), unit_list_bytes({unit})}))});
        // One snapshot more than the seven for which an order keeps the selected marks off.
        field.idle(8);

        field.send({160, 120}, {select_visible_action});
        std::vector<int16_t> army = selection_units();
        field.send({160, 120}, {rotate_right_action});
        // The rotation turns about the average position of the selected units, so it is worked out
        // here from the objects. The division truncates, and the command must hold exactly the
        // same rounding.
        int64_t sum_x = 0, sum_y = 0;
        for (int16_t each : army) {
            const object_data* object = get_object(get_monster_object(each));
            sum_x += object->position.x;
            sum_y += object->position.y;
        }
        const int64_t count = int64_t(army.size());
        // Rotating right is a step of -4096, written as f0 00. The order of the units has to match
        // the selection too, since their list is part of the bytes.
        r.check_commands("rotation", {command(monster_command_rotation,
                                              join({be16(0), be16(-4096), be32(int32_t(sum_x / count)),
                                                    be32(int32_t(sum_y / count)),
                                                    unit_list_bytes(army)}))});

        // Group 3: held 16 snapshots stores it and sends it.
        hold_group_key(0);
        r.check("group mode", get_command_mode(), int16_t(command_mode_unit_groups));
        // At the 16th snapshot with the number key down the group is stored, without waiting for a
        // release. The mode ends by itself and the stored group is queued as a command.
        hold_group_key(16);
        r.check("stored, mode ends", get_command_mode(), int16_t(command_mode_none));
        r.check_commands("unit group command", {command(monster_command_unit_group,
                                                        join({be16(0), be16(3),
                                                              unit_list_bytes(army)}))});
        // Released after 15 it recalls the group over another selection.
        field.click(field.at(unit));
        // One snapshot short of storing. The release in idle(1) then recalls the group in place of
        // the single unit selected just before.
        hold_group_key(15);
        field.idle(1);
        r.check("recalled", selection_units(), army);
        r.check_commands("recalling sends nothing", {});
        field.send({160, 120}, {dissolve_group_action});
        r.check("dissolving deselects", get_selection_count(), int16_t(0));
        // A short press recalls, so it shows whether group 3 still holds anything after it was
        // dissolved.
        hold_group_key(1);
        field.idle(1);
        r.check("the group is gone", get_selection_count(), int16_t(0));
        r.check_commands("dissolving sends nothing", {});
        return r.text;
    });
    EXPECT_EQ(result,
              all_ok({"select visible", "again deselects", "no group: group 0",
                      "one unit does not rotate", "stop", "rotation", "group mode",
                      "stored, mode ends", "unit group command", "recalled",
                      "recalling sends nothing", "dissolving deselects", "the group is gone",
                      "dissolving sends nothing"}));
}

// Stored groups from commands: groups outside 0-15 and negative counts
// change nothing, unknown identifiers drop out, 31 keep 30; a unit removed
// from play leaves the selection and every group.
TEST(Selection, UnitGroupsFromCommandsAndRemovedUnits)
{
    std::string result = run_on_thkm([](battlefield& field) {
        report               r;
        // set_unit_group takes identifiers, as a command would carry them. The list runs parallel
        // to field.own, so identifiers[n] belongs to own[n].
        std::vector<int16_t> identifiers;
        for (int16_t unit : field.own)
            identifiers.push_back(get_monster_identifier(unit));
        // Recalls through the keys and not by a direct call: the number is held for one snapshot,
        // far less than the 16 that would store the selection, and the release selects the group.
        const auto recall = [&](int16_t group) {
            field.send({160, 120}, {group_mode_action, group_mode_press_action});
            input_snapshot key = field.snapshot({160, 120}, {group_mode_action});
            set_action_flag_value(&key, number_key_action, uint32_t(group));
            handle_battlefield_input(&key);
            field.idle(1);
            return selection_units();
        };
        set_unit_group(2, 2, identifiers.data());
        r.check("group 2", recall(2), std::vector<int16_t>{field.own[0], field.own[1]});
        // The first values below and above the valid range of groups.
        for (int16_t group : {int16_t(-1), int16_t(16)})
            set_unit_group(group, 1, identifiers.data());
        set_unit_group(2, -1, identifiers.data());
        // Group 2 was the target of the call with count -1, so finding both units again shows that
        // a negative count is no request to empty it.
        r.check("ignored", recall(2), std::vector<int16_t>{field.own[0], field.own[1]});
        // The middle identifier is meant to match no unit. It stands between two good ones, so the
        // check also shows that reading goes on after it and that the order is kept.
        const int16_t unknown[3] = {identifiers[0], int16_t(0x7ABC), identifiers[2]};
        set_unit_group(2, 3, unknown);
        r.check("unknown dropped", recall(2), std::vector<int16_t>{field.own[0], field.own[2]});
        // One entry for own[0] and thirty for own[1]. The result of two units shows that a unit is
        // stored once however often it is listed.
        std::vector<int16_t> many(31, identifiers[1]);
        many[0] = identifiers[0];
        set_unit_group(5, 31, many.data());
        r.check("duplicates once", recall(5), std::vector<int16_t>{field.own[0], field.own[1]});
        // The array has only 31 entries. The check relies on the count being cut to 30 before
        // anything is read; a larger limit would run past the end.
        set_unit_group(5, 1000, many.data());
        r.check("a count of 1000 reads 30", recall(5),
                std::vector<int16_t>{field.own[0], field.own[1]});
        // Unlike a negative count, 0 is a valid request and leaves an empty group.
        set_unit_group(5, 0, many.data());
        r.check("count 0 empties", recall(5), std::vector<int16_t>{});

        set_unit_group(2, 2, identifiers.data());
        recall(2);
        // The unit is in the selection and in group 2 at this moment, so its removal has to clean
        // both. field.own keeps its slot index, which lets the checks below go on using own[1].
        delete_monster(field.own[0], monster_removal_removed);
        r.check("left the selection", selection_units(), std::vector<int16_t>{field.own[1]});
        // Clears what is left of the selection, so that the last check sees what the group holds
        // and not what was selected already.
        field.send({160, 120}, {deselect_all_action});
        r.check("left the group", recall(2), std::vector<int16_t>{field.own[1]});
        return r.text;
    });
    EXPECT_EQ(result, all_ok({"group 2", "ignored", "unknown dropped", "duplicates once",
                              "a count of 1000 reads 30", "count 0 empties", "left the selection", "left the group"}));
}

namespace {

// Types the text into the open entry line, then Return.
void type_line(battlefield& field, const std::string& text)
{
    // One snapshot per character. The text is taken from typed_character, and the key code is the
    // same for all characters because only the accepting key is told apart by it.
    for (char character : text) {
        input_snapshot typed = field.snapshot({160, 120});
        typed.key_code = 45;
        // Goes through an unsigned byte so that a character above 127 does not become negative and
        // run into the -1 that means no character.
        typed.typed_character = static_cast<uint8_t>(character);
        handle_battlefield_input(&typed);
    }
    input_snapshot accept = field.snapshot({160, 120});
    accept.key_code = 56;
    handle_battlefield_input(&accept);
}

} // namespace

// Which modes the game allows and what entering them does: replays allow
// none, messages need a network game, the others a selection; a one-player
// team gives nothing away; the entry line takes 17 characters for a name
// and 49 for a message, and an accepted line gives the command and ends the
// mode.
TEST(Selection, CommandModesFollowTheGame)
{
    std::string result = run_on_thkm([](battlefield& field) {
        report        r;
        const int16_t unit = field.own[0];
        const struct
        {
            const char* name;
            // The game mode while the command mode is requested; the selection before it is made
            // in the map's own game mode.
            int16_t     game_mode;
            bool        selected;
            int16_t     mode;
            // The command mode after the request: the one asked for if it is allowed,
            // command_mode_none if not.
            int16_t     entered;
        } cases[] = {
            {"replay refuses rename", game_mode_replay, true, command_mode_rename, command_mode_none},
            {"replay allows none", game_mode_replay, true, command_mode_none, command_mode_none},
            {"groups without a selection", game_mode_single_player, false, command_mode_unit_groups,
             command_mode_unit_groups},
            {"rename needs a selection", game_mode_single_player, false, command_mode_rename,
             command_mode_none},
            {"rename", game_mode_single_player, true, command_mode_rename, command_mode_rename},
            {"attack location", game_mode_single_player, true, command_mode_attack_location,
             command_mode_attack_location},
            {"message needs a network game", game_mode_single_player, true,
             command_mode_team_message, command_mode_none},
            {"message in a network game", game_mode_network, false, command_mode_team_message,
             command_mode_team_message},
            {"alliance needs the alliance flag", game_mode_network, false, command_mode_alliance,
             command_mode_none},
            {"a one-player team keeps its units", game_mode_single_player, true,
             command_mode_give_units, command_mode_none},
        };
        const int16_t saved_mode = current_game_data->game_mode;
        for (const auto& test : cases) {
            // Each case starts from the game mode the map was started with, since the previous one
            // may have left a replay or a network game behind. The new value is set only after the
            // clicks, so it affects nothing but the request.
            current_game_data->game_mode = saved_mode;
            field.send({160, 120}, {deselect_all_action});
            field.idle(1);
            if (test.selected)
                field.click(field.at(unit));
            current_game_data->game_mode = test.game_mode;
            set_command_mode(test.mode);
            r.check(test.name, get_command_mode(), test.entered);
            // Closes the mode again, so that the next case does not start inside it.
            set_command_mode(command_mode_none);
        }
        current_game_data->game_mode = saved_mode;
        r.check_commands("no command from entering", {});

        field.click(field.at(unit));
        set_command_mode(command_mode_rename);
        // Far longer than either entry line takes, so the expected bytes show where the text is
        // cut and that the surplus characters are dropped without ending the line.
        type_line(field, std::string(300, 'n'));
        // The 17 characters are followed by a zero byte, which is part of the payload and not
        // counted in the limit.
        r.check_commands("rename cut to 17",
                         {command(monster_command_rename,
                                  join({be16(0), unit_list_bytes({unit}), bytes(17, 'n'), {0}}))});
        r.check("accepting ends the mode", get_command_mode(), int16_t(command_mode_none));

        current_game_data->game_mode = game_mode_network;
        set_command_mode(command_mode_team_message);
        type_line(field, std::string(300, 'm'));
        r.check_commands("team chat cut to 49",
                         {command(monster_command_chat_message, join({be16(1), bytes(49, 'm'), {0}}))});
        // The saved mode is put back once the message has been read from the queue.
        current_game_data->game_mode = saved_mode;
        return r.text;
    });
    EXPECT_EQ(result,
              all_ok({"replay refuses rename", "replay allows none", "groups without a selection",
                      "rename needs a selection", "rename", "attack location",
                      "message needs a network game", "message in a network game",
                      "alliance needs the alliance flag", "a one-player team keeps its units",
                      "no command from entering", "rename cut to 17", "accepting ends the mode",
                      "team chat cut to 49"}));
}

// What the status panel reads: the changed flag once, the names joined, the
// summaries, and texts cut to the caller's buffer.
TEST(Selection, StatusPanelQueries)
{
    std::string result = run_on_thkm([](battlefield& field) {
        report        r;
        const int16_t unit = field.own[0];
        const int16_t enemy = field.enemies[0];
        field.click(field.at(unit));
        // The first call is kept in a variable because the order in which function arguments are
        // evaluated is not fixed. With both calls inside make_pair, the one that finds the flag
        // set could land in either place.
        const bool first = selection_changed();
        r.check("changed once", std::make_pair(first, selection_changed()),
                std::make_pair(true, false));
        char text[512];
        get_selection_summary(text, sizeof text);
        const int16_t kind = get_monster_definition_index(unit);
        r.check("one own unit", std::string(text),
                "(" + std::string(get_monster_type_name(kind, 1)) + ")");
        get_selection_name(text, sizeof text);
        r.check("its name", std::string(text), std::string(get_monster_name(unit)));

        field.send({160, 120}, {deselect_all_action});
        field.idle(1);
        // With nothing selected, a click on an enemy selects it; with own units selected the same
        // click would be an attack. That is why the selection is emptied first.
        field.click(field.at(enemy));
        r.check("foreign", selection_is_foreign(), true);
        // Called directly and not through keys, so the refusal is shown to lie in the order and
        // the mode themselves.
        order_general(general_command_stop);
        set_command_mode(command_mode_rename);
        r.check_commands("a foreign selection takes no orders", {});
        r.check("nor enters a mode", get_command_mode(), int16_t(command_mode_none));
        const player_data* owner = get_player_data(get_monster(enemy)->player);
        const std::string  kind_text =
            "(" + std::string(get_monster_type_name(get_monster_definition_index(enemy), 1)) + ")";
        const uint32_t flags = current_game_data->game_flags;
        for (bool campaign : {false, true}) {
            // Only the campaign bit is changed and the other flags are kept, so the two summaries
            // differ by that bit alone. Outside a campaign the owner's name follows the kind after
            // a space.
            current_game_data->game_flags =
                campaign ? flags | game_flag_campaign_level : flags & ~game_flag_campaign_level;
            get_selection_summary(text, sizeof text);
            r.check(campaign ? "a campaign leaves teams 1 and 2 unnamed" : "an enemy names its owner",
                    std::string(text),
                    campaign ? kind_text : kind_text + " " + owner->appearance.name);
        }
        current_game_data->game_flags = flags;

        field.send({160, 120}, {deselect_all_action});
        field.send({160, 120}, {select_visible_action});
        std::vector<int16_t> army = selection_units();
        // Counts the selected units per definition index. Both the expected summary and the most
        // common kind are derived from it.
        int16_t counts[maximum_monster_definitions_per_map] = {};
        std::string names;
        for (size_t n = 0; n < army.size(); n++) {
            counts[get_monster_definition_index(army[n])]++;
            // The units are given the short names U0, U1 and so on in selection order, which makes
            // the joined text predictable and short enough for the buffer.
            std::snprintf(get_monster(army[n])->name, sizeof get_monster(army[n])->name, "U%d",
                          int(n));
            names += (n ? ", U" : "U") + std::to_string(n);
        }
        std::string summary;
        int16_t     most = -1;
        // The kinds are listed by ascending definition index, not by how many there are of each.
        // The name function is given the count, so it can choose the form that fits it.
        for (int16_t each = 0; each < maximum_monster_definitions_per_map; each++)
            if (counts[each]) {
                summary += (summary.empty() ? "" : ", ") + std::to_string(counts[each]) + " " +
                           get_monster_type_name(each, counts[each]);
                // Only a strictly larger count replaces the current choice, so of two kinds with
                // equal numbers the one with the lower index is expected.
                if (most == -1 || counts[each] > counts[most])
                    most = each;
            }
        get_selection_summary(text, sizeof text);
        r.check("several kinds", std::string(text), summary);
        get_selection_name(text, sizeof text);
        r.check("names joined", std::string(text), names + ".");
        // Room for five characters and the terminating zero: "U0, U1." is cut to "U0, U".
        char small[6];
        get_selection_name(small, sizeof small);
        r.check("cut to the buffer", std::string(small), (names + ".").substr(0, 5));
        // The call needs somewhere to write these, but the test compares only the definition index
        // it returns.
        int16_t collection, sequence, permutation;
        r.check("most common kind", get_selection_portrait(&collection, &sequence, &permutation),
                most);
        return r.text;
    });
    EXPECT_EQ(result, all_ok({"changed once", "one own unit", "its name", "foreign",
                              "a foreign selection takes no orders", "nor enters a mode",
                              "an enemy names its owner", "a campaign leaves teams 1 and 2 unnamed",
                              "several kinds", "names joined",
                              "cut to the buffer", "most common kind"}));
}

// The input changes nothing in the world but the marks and the formation
// field, and never draws from the synchronised random stream.
TEST(Selection, InputLeavesTheWorldAlone)
{
    std::string result = run_on_thkm([](battlefield& field) {
        report     r;
        // Turns all units and objects into one string of their raw bytes. The fields that the
        // input may change are cleared in copies, so the world itself is not touched, and a change
        // in another field makes the strings differ.
        const auto world = [] {
            std::string state;
            for (int16_t unit = 0; unit < get_monster_slot_count(); unit++)
                if (const monster_data* monster = get_monster(unit)) {
                    monster_data copy = *monster;
                    copy.formation = 0;
                    copy.display_change_flags = 0;
                    state.append(reinterpret_cast<const char*>(&copy), sizeof copy);
                }
            for (int16_t index = 0; index < maximum_objects; index++)
                if (const object_data* object = get_object(index)) {
                    object_data copy = *object;
                    copy.flags &= ~(selected_mark | target_mark | highlight_mark);
                    state.append(reinterpret_cast<const char*>(&copy), sizeof copy);
                }
            return state;
        };
        const std::string before = world();
        // Units may share random numbers with other machines in a network game, so local input
        // that drew one would put this machine out of step even if nothing visible changed.
        const uint32_t    seed = get_random_seed();
        // Forty rounds mix the kinds of input tested singly elsewhere: clicks on own units, on an
        // enemy and on the ground, number keys, selecting, scattering and rotating. Each round
        // starts from what the last one left, so odd combinations occur too.
        for (int16_t round = 0; round < 40; round++) {
            const int16_t unit = field.own[size_t(round) % field.own.size()];
            // Every third round, beginning with the first, holds Shift, so clicks that replace the
            // selection alternate with clicks that extend it.
            field.click(field.at(unit), round % 3 ? std::initializer_list<int16_t>{}
                                                  : std::initializer_list<int16_t>{shift_action});
            field.click(field.at(field.enemies[0]));
            field.click(field.open_ground(int16_t(20 + round * 7), 40));
            input_snapshot number = field.snapshot({160, 120}, {number_press_action});
            set_action_flag_value(&number, number_key_action, uint32_t(round % 10));
            handle_battlefield_input(&number);
            field.send({160, 120}, {round % 2 ? scatter_action : select_visible_action});
            // The mouse moves from corner to corner over the rounds and reaches (351, 234) in the
            // last one, which is past the right edge of the frame.
            field.send({int16_t(round * 9), int16_t(round * 6)}, {rotate_left_action});
        }
        // The rounds have queued many commands, but queuing is all that happens to them here. The
        // unchanged world shows that orders take effect only when they are carried out.
        take_commands();
        // Compared as a bool, because a difference would otherwise print the raw bytes of the
        // whole world into the report.
        r.check("world unchanged", world() == before, true);
        r.check("random seed unchanged", get_random_seed(), seed);
        return r.text;
    });
    EXPECT_EQ(result, all_ok({"world unchanged", "random seed unchanged"}));
}

namespace {

// The units of one list of a queued attack command: 0 the attackers, 1 the
// targets; sorted.
std::vector<int16_t> attack_list(const std::string& queued, int16_t which)
{
    std::vector<int16_t> units;
    const size_t         colon = queued.find(':');
    // Any other command gives an empty list, which no caller expects, so a wrong type fails the
    // check without a special case.
    if (colon == std::string::npos || queued.substr(0, colon) != std::to_string(monster_command_attack))
        return units;
    const std::string payload = queued.substr(colon + 1);
    // Reads the word number at of the payload, four hex digits each. The cast brings values from
    // 0x8000 up back to the negative identifiers they were written from.
    const auto word = [&](size_t at) { return int16_t(std::stoi(payload.substr(at * 4, 4), nullptr, 16)); };
    // Word 0 holds the flags, so the first list starts at word 1. With two attackers and one
    // target, word 1 is the count 2, words 2 and 3 are the attackers, word 4 is the count 1 and
    // word 5 is the target.
    size_t at = 1;
    // The position of the second list depends on the length of the first, so the attackers are
    // stepped over even when only the targets are wanted.
    for (int16_t list = 0; list <= which; list++) {
        const int16_t count = word(at++);
        for (int16_t n = 0; n < count; n++, at++)
            if (list == which)
                for (int16_t unit = 0; unit < get_monster_slot_count(); unit++)
                    if (get_monster(unit) && get_monster_identifier(unit) == word(at))
                        units.push_back(unit);
    }
    std::sort(units.begin(), units.end());
    return units;
}

// Every unit on the map of the local team (or of the others), sorted.
std::vector<int16_t> units_of_team(bool local)
{
    // Takes in the whole map, unlike own and enemies, which hold only what is in view, and counts
    // team-mates' units as local. Walking the slots upwards makes the result sorted already.
    std::vector<int16_t> units;
    for (int16_t unit = 0; unit < get_monster_slot_count(); unit++)
        if (const monster_data* monster = get_monster(unit);
            monster && (monster->team == get_local_team_index()) == local)
            units.push_back(unit);
    return units;
}

std::vector<int16_t> units_of_kind(const std::vector<int16_t>& units, int16_t like)
{
    std::vector<int16_t> same;
    // Kind means the same collection_index, not the same definition, so two definitions that share
    // a collection count as one.
    for (int16_t unit : units)
        if (get_monster_definition(get_monster_definition_index(unit))->collection_index ==
            get_monster_definition(get_monster_definition_index(like))->collection_index)
            same.push_back(unit);
    std::sort(same.begin(), same.end());
    return same;
}

} // namespace

// The attack spreads over the target's neighbours when more than 2 units
// attack: by a single click to every unit of an unallied team nearby, by a
// Shift-click or a double click to the target's own kind; two attackers hit
// the target alone. A double click on an own unit selects its kind nearby.
TEST(Selection, AttacksSpreadAndDoubleClicksSelectSimilarUnits)
{
    std::string result = run_on_thkm([](battlefield& field) {
        report        r;
        const int16_t enemy = field.enemies[0];
        const std::vector<int16_t> enemies = units_of_team(false);
        // Attackers of a class other than 1, whose attacks spread by the
        // click's rule (class 1 spreads a single click by the double
        // click's, and a double click not at all).
        std::vector<int16_t> fighters;
        // The class is looked at because the single-click check expects the plain spreading rule,
        // which units of class 1 do not follow.
        for (int16_t unit : field.own)
            if (get_monster_definition(get_monster_definition_index(unit))->monster_class != 1)
                fighters.push_back(unit);
        if (fighters.size() < 3)
            return std::string("fewer than 3 fighters in view");
        // Selects two or three fighters from scratch, clicks the enemy with the given keys and
        // returns the targets of the resulting attack. Anything but exactly one queued command
        // gives an empty list, which fails the comparison.
        const auto attack = [&](bool two_attackers, std::initializer_list<int16_t> keys) {
            field.send({160, 120}, {deselect_all_action});
            field.idle(1);
            field.click(field.at(fighters[0]));
            for (size_t n = 1; n < (two_attackers ? 2u : 3u); n++)
                field.click(field.at(fighters[n]), {shift_action});
            // Drops whatever the selecting clicks queued, so that only the click on the enemy
            // counts.
            take_commands();
            field.click(field.at(enemy), keys);
            std::vector<std::string> queued = take_commands();
            return queued.size() == 1 ? attack_list(queued[0], 1) : std::vector<int16_t>{};
        };
        r.check("two attackers: the target alone", attack(true, {}), std::vector<int16_t>{enemy});
        // Expects all units of other teams on the map, so the check relies on the map having them
        // close enough together to count as neighbours of the target.
        r.check("single click: the unallied units nearby", attack(false, {}), enemies);
        r.check("shift: the target's kind", attack(false, {shift_action}),
                units_of_kind(enemies, enemy));
        // Run only for its last click, which serves as the first half of the double click; its own
        // command has been taken already. The next press comes two ticks after the release and so
        // three after the press, well within the limit of nine.
        attack(false, {});
        field.send(field.at(enemy), {left_double_click_action}, 2);
        std::vector<std::string> queued = take_commands();
        r.check("double click: the target's kind",
                queued.size() == 1 ? attack_list(queued[0], 1) : std::vector<int16_t>{},
                units_of_kind(enemies, enemy));
        // The first four digits after the colon are the flags word, which tells the double click
        // apart from the Shift-click with its equal target list.
        r.check("double click flags", queued.size() == 1 ? queued[0].substr(queued[0].find(':') + 1, 4)
                                                         : std::string(),
                std::string("0001"));

        field.send({160, 120}, {deselect_all_action});
        field.idle(1);
        const int16_t unit = field.own[0];
        field.click(field.at(unit));
        field.send(field.at(unit), {left_double_click_action}, 2);
        std::vector<int16_t> chosen = selection_units();
        std::sort(chosen.begin(), chosen.end());
        // Sorted before the comparison, since the order in which similar units are found is not
        // what is tested. The expected list covers the local team on the whole map.
        r.check("select similar", chosen, units_of_kind(units_of_team(true), unit));
        r.check_commands("selecting sends nothing", {});
        return r.text;
    });
    EXPECT_EQ(result, all_ok({"two attackers: the target alone",
                              "single click: the unallied units nearby", "shift: the target's kind",
                              "double click: the target's kind", "double click flags",
                              "select similar", "selecting sends nothing"}));
}

// Attack-location mode orders an attack on the ground at its height and
// stays on; a drag from the ground gives the movement a facing; a drag from
// a selected unit turns the units without moving them; a unit removed
// between press and release leaves nothing behind.
TEST(Selection, AttackLocationsAndFacingDrags)
{
    std::string result = run_on_thkm([](battlefield& field) {
        report        r;
        const int16_t unit = field.own[0];
        field.click(field.at(unit));
        field.send({160, 120}, {attack_location_mode_action, attack_location_press_action});
        r.check("attack location mode", get_command_mode(), int16_t(command_mode_attack_location));
        const point2d       ground = field.open_ground(160, 40);
        const world_point2d point = field.ground_at(ground);
        // The mode key is held on the press and the release, as it would be while aiming.
        field.click(ground, {attack_location_mode_action});
        // Two zero words, then x, y and the ground height as 32-bit values, then the units. The
        // height is looked up at the same point that the click should have picked.
        r.check_commands("attack location",
                         {command(monster_command_attack_location,
                                  join({be16(0), be16(0), be32(point.x), be32(point.y),
                                        be32(get_mesh_height(&point, mesh_height_ground)),
                                        unit_list_bytes({unit})}))});
        r.check("the mode stays", get_command_mode(), int16_t(command_mode_attack_location));
        // The release above was the last snapshot with the key down. Nine idle snapshots go just
        // past the eight after which the mode lapses.
        field.idle(9);
        r.check("and ends 8 snapshots after its key", get_command_mode(), int16_t(command_mode_none));

        // From the ground: 6 pixels make a facing drag to the press point.
        const point2d       to = {int16_t(ground.x + 6), ground.y};
        const world_point2d end = field.ground_at(to);
        input_snapshot      press = field.snapshot(ground, {left_button_action, left_press_action});
        handle_battlefield_input(&press);
        field.send(to, {left_button_action});
        r.check("facing drag", get_selection_state(), int16_t(selection_facing_drag));
        world_point3d from_point, mouse_point;
        // Starts as true so that the check for false proves the call has written it.
        bool          on_object = true;
        r.check("arrow points", get_facing_drag_points(&from_point, &mouse_point, &on_object), true);
        r.check("from the press", on_object, false);
        field.send(to);
        movement_command_data facing = movement_of(movement_flag_final_facing, unit);
        // The angle from the pressed ground point to the released one. The first argument is the
        // difference in x and the second the one in y.
        facing.facing = arctangent(end.x - point.x, end.y - point.y);
        r.check_commands("movement with a facing",
                         {command(monster_command_movement, movement_bytes(facing, {unit}, {point}))});

        // From the selected unit: no waypoints, the facing from the unit.
        field.idle(8);
        // The unit is selected already, so a drag from it does not draw a box but turns it. Thirty
        // pixels to the right is well past the six that were enough above.
        const point2d       at = field.at(unit);
        const point2d       beyond = {int16_t(at.x + 30), at.y};
        const world_point2d aim = field.ground_at(beyond);
        const object_data*  body = get_object(get_monster_object(unit));
        press = field.snapshot(at, {left_button_action, left_press_action});
        handle_battlefield_input(&press);
        field.send(beyond, {left_button_action});
        field.send(beyond);
        // Measured from the unit's own position and not from the ground under the pressed pixel,
        // which lies behind the unit as the camera sees it. The flags and the formation are kept
        // from the previous order.
        facing.facing = arctangent(aim.x - body->position.x, aim.y - body->position.y);
        // The empty waypoint list leaves a count of 0 in the payload, so the units have a facing
        // to take and nowhere to go.
        r.check_commands("turning in place",
                         {command(monster_command_movement, movement_bytes(facing, {unit}, {}))});

        // Removed between press and release.
        field.idle(8);
        // A press on another own unit, which the release would normally select.
        press = field.snapshot(field.at(field.own[1]), {left_button_action, left_press_action});
        handle_battlefield_input(&press);
        // The unit disappears while the input code still remembers the press on it, so the release
        // has to notice that the pressed unit is no longer there.
        delete_monster(field.own[1], monster_removal_removed);
        field.send(field.at(field.own[1]));
        // The unit selected before the press is not expected back either: the selection ends up
        // empty.
        r.check("nothing selected", selection_units(), std::vector<int16_t>{});
        r.check_commands("nothing ordered", {});
        return r.text;
    });
    EXPECT_EQ(result, all_ok({"attack location mode", "attack location", "the mode stays",
                              "and ends 8 snapshots after its key", "facing drag", "arrow points",
                              "from the press", "movement with a facing", "turning in place",
                              "nothing selected", "nothing ordered"}));
}

namespace {

// The kinds of the ground markers listed, in order.
std::vector<int16_t> marker_kinds()
{
    std::vector<int16_t> kinds;
    world_point3d        position;
    // The return value is the kind of the marker. The position is filled in by the call but not
    // compared, so the tests check kinds and order only.
    for (int16_t n = 0; n < get_render_overlay_count(); n++)
        kinds.push_back(get_render_overlay(n, &position));
    return kinds;
}

} // namespace

// The destination markers: intermediate (1) while Shift collects, final (0)
// at the last point of an order, and 4 wherever the ground's terrain is
// forbidden to every selected unit, whatever the point; an attack on a
// location shows its own (2). A press whose frame was drawn over before
// the release still orders the pressed point.
TEST(Selection, DestinationMarkersShowTheirKinds)
{
    std::string result = run_on_thkm([](battlefield& field) {
        report         r;
        const int16_t  unit = field.own[0];
        monster_data*  monster = get_monster(unit);
        // The cases change the mask of the live unit, so the original is kept and put back after
        // the loop.
        const uint16_t mask = monster->terrain_mask;
        const point2d  near = field.open_ground(120, 40), far = field.open_ground(200, 40);
        const world_point2d near_point = field.ground_at(near);
        // terrain_mask has one bit per terrain type, and a set bit forbids that terrain to the
        // unit. Adding the bit under the near point makes it forbidden without the need for a
        // special place on the map.
        const uint16_t      near_terrain = uint16_t(1u << get_terrain_type(&near_point));
        const struct
        {
            const char*          name;
            bool                 collect_first; // a Shift-click on near first
            bool                 shift;         // on the second click, at far
            bool                 forbid_near;
            std::vector<int16_t> kinds;
        } cases[] = {
            {"collecting shows intermediate", false, true, false, {1}},
            {"an order shows final", false, false, false, {0}},
            {"waypoints then the final point", true, false, false, {1, 0}},
            {"forbidden terrain", true, false, true, {4, 0}},
            {"forbidden while collecting", true, true, true, {4, 1}},
        };
        // The list of markers is compared exactly, so none may be left from the case before.
        // Deselecting and eight idle snapshots clear them before the next click.
        for (const auto& test : cases) {
            field.send({160, 120}, {deselect_all_action});
            field.idle(8);
            field.click(field.at(unit));
            // Written for every case, so that the plain mask is back after a case that forbade the
            // terrain. It is set after the selecting click and before the points are clicked.
            monster->terrain_mask = test.forbid_near ? uint16_t(mask | near_terrain) : mask;
            if (test.collect_first)
                field.click(near, {shift_action});
            field.click(far, test.shift ? std::initializer_list<int16_t>{shift_action}
                                        : std::initializer_list<int16_t>{});
            // The far point's terrain may be the near one's.
            std::vector<int16_t> expected = test.kinds;
            const world_point2d  far_point = field.ground_at(far);
            // Forbidding works by terrain type and not by place. If both points lie on the same
            // type, the far one is forbidden as well and its marker becomes 4 in place of 0 or 1.
            if (test.forbid_near && (1u << get_terrain_type(&far_point)) & near_terrain)
                expected.back() = 4;
            r.check(test.name, marker_kinds(), expected);
            take_commands();
        }
        monster->terrain_mask = mask;

        field.idle(8);
        field.send({160, 120}, {attack_location_mode_action, attack_location_press_action});
        field.click(near, {attack_location_mode_action});
        r.check("attack location", marker_kinds(), std::vector<int16_t>{2});
        // Long enough for the mode to lapse after its key was released; the next press would
        // otherwise be another attack on the ground.
        field.idle(10);
        take_commands();

        // The press's pick is kept: a frame drawn before the release does not
        // change where the units go.
        input_snapshot press = field.snapshot(far, {left_button_action, left_press_action});
        handle_battlefield_input(&press);
        // Renders and picks anew between press and release. An input that picked again at the
        // release, or kept only a reference into the old frame, could lose the pressed point here.
        field.draw();
        field.send(far);
        r.check_commands("pressed point after a newer frame",
                         {command(monster_command_movement,
                                  movement_bytes(movement_of(0, unit), {unit}, {field.ground_at(far)}))});
        return r.text;
    });
    EXPECT_EQ(result, all_ok({"collecting shows intermediate", "an order shows final",
                              "waypoints then the final point", "forbidden terrain",
                              "forbidden while collecting", "attack location",
                              "pressed point after a newer frame"}));
}

// An item every selected unit can take: a click orders it picked up and
// marks it for 7 snapshots; a unit that cannot take it turns the click into
// one on the ground behind it, and without a selection it is no order.
TEST(Selection, ItemsEverySelectedUnitCanTakeArePickedUp)
{
    std::string result = run_on_thkm([](battlefield& field) {
        report        r;
        const int16_t first = field.own[0], second = field.own[1];
        // The camera looks at the last item of the map (the staff), the units
        // are chosen as a group.
        int16_t item = -1;
        // Goes through all objects without stopping, so the last item found is the one used.
        for (int16_t index = 0; index < maximum_objects; index++)
            if (const object_data* object = get_object(index);
                object && object->owner_kind == object_owner_item)
                item = index;
        if (item == -1)
            return std::string("no item");
        const world_point3d spot = get_object(item)->position;
        // The same offsets as for the armies, but measured from the item's own height instead of
        // the ground's.
        field.view.camera_position = {spot.x, spot.y - 4500, spot.z + 2500};
        // Redrawing refills own and enemies for the new view, where the two units may no longer
        // appear. Their slot indexes were therefore taken before, and they are selected as a group
        // instead of by clicks.
        field.draw();
        point2d at = {0, 0};
        if (!field.object_point(item, &at))
            return std::string("the item is not in view");
        // The pick-up order names the item by its object index and its identifier together, so
        // both are needed for the expected bytes.
        const int16_t identifier = get_object(item)->identifier;
        const int16_t both[2] = {get_monster_identifier(first), get_monster_identifier(second)};
        set_unit_group(0, 2, both);
        // Group 0 is the only one stored, so asking for the next group selects it, in the order
        // first, second. The idle snapshots let marks from an earlier order run out.
        const auto select_both = [&] {
            field.send({160, 120}, {deselect_all_action});
            field.send({160, 120}, {next_group_action});
            field.idle(8);
        };
        // Reduces the queue to its command types, such as "3 " for a single command of type 3. It
        // is used where the check is about which order was given and not about its exact bytes.
        const auto    type_of = [](const std::vector<std::string>& queued) {
            std::string types;
            for (const std::string& each : queued)
                types += each.substr(0, each.find(':')) + " ";
            return types;
        };
        const std::string movement = std::to_string(monster_command_movement) + " ";

        field.click(at);
        // The queue must hold nothing at all, not even a movement, because there is no unit that
        // could be ordered.
        r.check("without a selection", type_of(take_commands()), std::string());
        select_both();
        field.click(at);
        r.check_commands("picked up",
                         {command(monster_command_pick_up,
                                  join({be16(0), be16(0), be16(item), be16(identifier),
                                        unit_list_bytes({first, second})}))});
        r.check("item marked", (get_object(item)->flags & target_mark) != 0, true);
        field.idle(7);
        r.check("mark cleared", (get_object(item)->flags & target_mark) != 0, false);

        // One of them holds something already.
        select_both();
        monster_data* holder = get_monster(second);
        // Any object other than -1 makes the unit count as holding something; the first unit's own
        // object serves because it is sure to exist. The field is set back to -1 below before the
        // body ends.
        holder->held_object = get_monster_object(first);
        field.click(at);
        // One unit that cannot take the item is enough: no pick-up is given for the other one
        // alone, and both are sent to the ground instead.
        r.check("one cannot take it", type_of(take_commands()), movement);
        holder->held_object = -1;
        return r.text;
    });
    EXPECT_EQ(result, all_ok({"without a selection", "picked up", "item marked", "mark cleared",
                              "one cannot take it"}));
}

// Mode 3 asks the selected units' special abilities: all unaimed orders the
// ability at once, all aimed enters the mode, units without one (or unable
// to use it now) do not count, and units that disagree give nothing. In the
// mode a click on a friend is an attack by those that may hit friends.
TEST(Selection, SpecialAbilityModeFollowsTheUnitsStatuses)
{
    std::string result = run_on_thkm([](battlefield& field) {
        report r;
        // Two kinds in view: the first unit's and another.
        const int16_t first = field.own[0];
        // The attack flags belong to the definition and are shared by all units of a kind. Two
        // different kinds are needed so that the two selected units can be given different
        // abilities.
        int16_t       other = -1;
        for (int16_t unit : field.own)
            if (other == -1 &&
                get_monster_definition_index(unit) != get_monster_definition_index(first))
                other = unit;
        if (other == -1)
            return std::string("one kind in view");
        // References into the live definitions, so each change below applies at once to every unit
        // of that kind. The values are saved next and restored at the end.
        monster_attack& first_attack =
            get_monster_definition(get_monster_definition_index(first))->attacks[0];
        monster_attack& other_attack =
            get_monster_definition(get_monster_definition_index(other))->attacks[0];
        const uint16_t first_flags = first_attack.flags, other_flags = other_attack.flags;
        const int16_t  first_cost = first_attack.power_cost;
        // An unaimed ability has both bits and an aimed one the special bit alone. The mask
        // unaimed therefore also serves to clear both bits before a case sets its own.
        constexpr uint16_t none = 0, aimed = monster_attack_special,
                           unaimed = monster_attack_special | monster_attack_unaimed;
        const struct
        {
            const char* name;
            uint16_t    first_kind, other_kind;
            bool        costly; // the first kind's ability costs more than its power
            int16_t     mode;
            bool        ordered;
        } cases[] = {
            {"no ability", none, none, false, command_mode_none, false},
            {"unaimed goes at once", unaimed, unaimed, false, command_mode_none, true},
            {"aimed enters the mode", aimed, aimed, false, command_mode_special_ability, false},
            {"one without does not count", aimed, none, false, command_mode_special_ability,
             false},
            {"nor one that cannot pay", unaimed, aimed, true, command_mode_special_ability, false},
            {"aimed and unaimed disagree", aimed, unaimed, false, command_mode_none, false},
        };
        // Builds the selection from the two units and requests the mode last, after the flags of
        // the case are in place, because the units are asked about their abilities at that moment.
        const auto select_both_in_mode_3 = [&] {
            field.send({160, 120}, {deselect_all_action});
            field.idle(8);
            field.click(field.at(first));
            field.click(field.at(other), {shift_action});
            take_commands();
            set_command_mode(command_mode_special_ability);
        };
        for (const auto& test : cases) {
            first_attack.flags = uint16_t((first_flags & ~unaimed) | test.first_kind);
            other_attack.flags = uint16_t((other_flags & ~unaimed) | test.other_kind);
            // One more than the unit has makes the ability just too expensive, and a cost of 0
            // makes it affordable whatever power the unit has.
            first_attack.power_cost = test.costly ? int16_t(get_monster(first)->power + 1) : 0;
            select_both_in_mode_3();
            r.check(std::string(test.name) + " mode", get_command_mode(), test.mode);
            // The unaimed case gives a single general order for both units, and the mode is never
            // entered. In the other cases nothing may be queued yet, since an aimed ability still
            // waits for its target.
            r.check_commands(std::string(test.name) + " order",
                             test.ordered ? std::vector<std::string>{command(
                                                monster_command_general,
                                                join({be16(0), be16(general_command_special_ability),
                                                      unit_list_bytes({first, other})}))}
                                          : std::vector<std::string>{});
            set_command_mode(command_mode_none);
        }
        // Mode 3 on a unit of the own team: the units whose ability can hit
        // friends attack it, the others leave the selection; with none that
        // can, the click selects the unit.
        const int16_t target = field.own[1] != other ? field.own[1] : field.own[2];
        const uint16_t first_second_flags = first_attack.second_flags;
        // The last case may have left a cost that the unit cannot pay, and it would then not count
        // here.
        first_attack.power_cost = 0;
        for (bool friendly : {true, false}) {
            first_attack.flags = uint16_t(first_flags | aimed);
            other_attack.flags = uint16_t(other_flags | aimed);
            // Bit 0 of second_flags lets the ability hit friends. Only the first kind's bit is
            // changed, so the other kind serves as the one that cannot and drops out of the
            // selection.
            first_attack.second_flags =
                uint16_t(friendly ? first_second_flags | 1 : first_second_flags & ~1);
            select_both_in_mode_3();
            field.click(field.at(target));
            const std::string name = friendly ? "friend attacked" : "friend selected";
            // The flags word is 2 for an attack with the special ability. When nobody can hit a
            // friend the click falls back to plain selecting, so no order is queued and the target
            // becomes the selection.
            r.check_commands(name + " order",
                             friendly ? std::vector<std::string>{command(
                                            monster_command_attack,
                                            join({be16(2), unit_list_bytes({first}),
                                                  unit_list_bytes({target})}))}
                                      : std::vector<std::string>{});
            r.check(name + " selection", selection_units(),
                    std::vector<int16_t>{friendly ? first : target});
            set_command_mode(command_mode_none);
        }
        // The definitions are put back field by field, since the changes were made to the
        // program's own data.
        first_attack.second_flags = first_second_flags;
        first_attack.flags = first_flags;
        other_attack.flags = other_flags;
        first_attack.power_cost = first_cost;
        return r.text;
    });
    EXPECT_EQ(result, all_ok({"no ability mode", "no ability order", "unaimed goes at once mode",
                              "unaimed goes at once order", "aimed enters the mode mode",
                              "aimed enters the mode order", "one without does not count mode",
                              "one without does not count order", "nor one that cannot pay mode",
                              "nor one that cannot pay order", "aimed and unaimed disagree mode",
                              "aimed and unaimed disagree order", "friend attacked order",
                              "friend attacked selection", "friend selected order",
                              "friend selected selection"}));
}

namespace {

// The map's players again, as a network game's: the local player and those
// of team_of (index: player, value: team), captains first in each team.
void rebuild_players(const std::vector<int16_t>& team_of)
{
    std::vector<player_information> records(team_of.size());
    for (size_t n = 0; n < team_of.size(); n++) {
        records[n] = {};
        records[n].team = team_of[n];
        // Identifiers count from 1 while players are indexed from 0, so player n has the
        // identifier n + 1.
        records[n].player_identifier = int32_t(n + 1);
        // Finds the first player with the same team, who becomes its captain. The search ends at
        // the player himself at the latest. With teams {0, 0, 1, 0}, player 3 gets captain 0 and
        // so the identifier 1, while player 2 leads his own team.
        size_t captain = 0;
        while (team_of[captain] != team_of[n])
            captain++;
        records[n].captain_identifier = int32_t(captain + 1);
        std::snprintf(records[n].appearance.name, sizeof records[n].appearance.name, "P%d", int(n));
    }
    // The map makes as many teams as its highest unit team asks for: one of
    // its entries asks for the highest team wanted while they are built.
    marker_palette_entry* entry = get_marker_palette_entry(marker_type_unit, 0);
    const int16_t         entry_team = entry ? entry->team : 0;
    // The palette may have no such entry, in which case nothing is raised. Otherwise its team is
    // changed only for the duration of the build and put back right after it.
    if (entry)
        entry->team = *std::max_element(team_of.begin(), team_of.end());
    const uint32_t flags = current_game_data->game_flags;
    // The players are built with the campaign flag alone, and the game's own flags return before
    // anything else reads them.
    current_game_data->game_flags = game_flag_campaign_level;
    build_players_and_teams(int16_t(records.size()), records.data(), 0);
    current_game_data->game_flags = flags;
    if (entry)
        entry->team = entry_team;
}

void press_number(battlefield& field, int16_t value)
{
    // A plain number press without the group key, so in the modes that wait for a number it is
    // taken as the choice of a player or team.
    input_snapshot number = field.snapshot({160, 120}, {number_press_action});
    set_action_flag_value(&number, number_key_action, uint32_t(value));
    handle_battlefield_input(&number);
}

} // namespace

// Giving units away: a one-player team keeps them, with one team-mate they
// go to him at once, with more the mode waits for the number of the
// team-mate (from 0, the local player skipped); units not owned go to the
// local player himself.
TEST(Selection, UnitsGoToTheNthTeamMate)
{
    std::string result = run_on_thkm([](battlefield& field) {
        report        r;
        const int16_t unit = field.own[0];
        // The payload is a zero word, the receiving player and the units. Player is the index, the
        // same numbering as in the teams of the cases.
        const auto    detach = [&](int16_t player) {
            return command(monster_command_detach,
                           join({be16(0), be16(player), unit_list_bytes({unit})}));
        };
        const struct
        {
            // In {0, 0, 1, 0} the local player 0 has the team-mates 1 and 3. Key 0 therefore means
            // player 1 and key 1 means player 3, and key 2 finds nobody, so the mode keeps
            // waiting.
            const char*          name;
            std::vector<int16_t> teams; // by player; player 0 is local
            int16_t              number; // the key pressed in mode 7, -1 none
            int16_t              mode;   // after set_command_mode(7)
            int16_t              receiver;
        } cases[] = {
            {"alone in the team", {0, 1}, -1, command_mode_none, -1},
            {"one team-mate at once", {0, 1, 0}, -1, command_mode_none, 2},
            {"two team-mates wait", {0, 0, 1, 0}, -1, command_mode_give_units, -1},
            {"key 1: the second team-mate", {0, 0, 1, 0}, 1, command_mode_none, 3},
            {"key 0: the first", {0, 0, 1, 0}, 0, command_mode_none, 1},
            {"key 2: nobody", {0, 0, 1, 0}, 2, command_mode_give_units, -1},
        };
        for (const auto& test : cases) {
            rebuild_players(test.teams);
            field.send({160, 120}, {deselect_all_action});
            field.idle(8);
            field.click(field.at(unit));
            // With exactly one team-mate this call already queues the order and leaves the mode,
            // so no key is pressed in that case.
            set_command_mode(command_mode_give_units);
            if (test.number != -1)
                press_number(field, test.number);
            r.check(std::string(test.name) + " mode", get_command_mode(), test.mode);
            r.check_commands(std::string(test.name) + " order",
                             test.receiver == -1 ? std::vector<std::string>{}
                                                 : std::vector<std::string>{detach(test.receiver)});
            // Units that were given away leave the selection at once, without waiting for the
            // order to be carried out. Where nobody received them, the one unit stays selected.
            r.check(std::string(test.name) + " selection", get_selection_count(),
                    int16_t(test.receiver == -1 ? 1 : 0));
            // Two of the cases leave the mode waiting for a number, which must not reach into the
            // next one.
            set_command_mode(command_mode_none);
        }
        return r.text;
    });
    // Built in step with the loop above: three lines per case, in the order mode, order,
    // selection.
    std::string expected;
    for (const char* name : {"alone in the team", "one team-mate at once", "two team-mates wait",
                             "key 1: the second team-mate", "key 0: the first", "key 2: nobody"})
        for (const char* part : {" mode ok\n", " order ok\n", " selection ok\n"})
            expected += std::string(name) + part;
    EXPECT_EQ(result, expected);
}

// The alliance mode needs a network game that lets alliances change, the
// local player leading his team and more than two teams standing; the
// number key then toggles the alliance with the other teams with players,
// counted from 1.
TEST(Selection, AllianceModeConditionsAndToggles)
{
    std::string result = run_on_thkm([](battlefield& field) {
        report         r;
        const int16_t  saved_mode = current_game_data->game_mode;
        const uint32_t saved_flags = current_game_data->game_flags;
        // Three zero words and the other team's index, with no unit list: an alliance is an order
        // between teams and needs no selection.
        const auto     alliance = [](int16_t team) {
            return command(monster_command_alliance, join({be16(0), be16(0), be16(0), be16(team)}));
        };
        // Each value breaks one of the conditions for the mode and leaves the others met, so a
        // refusal can be laid to that one.
        enum team_change
        {
            as_is,
            single_player,
            no_alliance_flag,
            campaign,
            not_captain,
            third_team_eliminated,
            local_team_eliminated
        };
        const struct
        {
            const char* name;
            team_change change;
            int16_t     number; // -1 none
            int16_t     mode;
            int16_t     team; // toggled, -1 none
        } cases[] = {
            {"three teams", as_is, -1, command_mode_alliance, -1},
            {"single player", single_player, -1, command_mode_none, -1},
            {"alliances fixed", no_alliance_flag, -1, command_mode_none, -1},
            {"campaign level", campaign, -1, command_mode_none, -1},
            {"not the captain", not_captain, -1, command_mode_none, -1},
            {"two teams standing", third_team_eliminated, -1, command_mode_none, -1},
            {"key 0: team 1", as_is, 0, command_mode_none, 1},
            {"key 1: team 3 (team 2 has no players)", as_is, 1, command_mode_none, 3},
            {"key 2: no such team", as_is, 2, command_mode_alliance, -1},
            {"local team eliminated", local_team_eliminated, 0, command_mode_alliance, -1},
        };
        for (const auto& test : cases) {
            // Teams 0 (local, led by player 1), 1 and 3; team 2 without players.
            rebuild_players({0, 1, 3});
            field.send({160, 120}, {deselect_all_action});
            field.idle(8);
            current_game_data->game_mode =
                test.change == single_player ? game_mode_single_player : game_mode_network;
            // Both flags are cleared first and then set as the case asks, so the result does not
            // depend on how the map was started.
            current_game_data->game_flags =
                (saved_flags & ~(game_flag_campaign_level | game_flag_alliances_may_change)) |
                (test.change == no_alliance_flag ? 0u : uint32_t(game_flag_alliances_may_change)) |
                (test.change == campaign ? uint32_t(game_flag_campaign_level) : 0u);
            // Makes player 1 the captain of team 0, so the local player, who has index 0, no
            // longer leads it.
            if (test.change == not_captain)
                get_team_data(0)->captain = 1;
            // Of the teams 0, 1 and 3 only two are left standing, and with one opponent there is
            // nobody to ally against.
            if (test.change == third_team_eliminated)
                get_team_data(3)->flags |= team_flag_eliminated;
            set_command_mode(command_mode_alliance);
            // Done after the mode was entered, because this case is about the key: an eliminated
            // team can no longer toggle an alliance, and the mode stays open without an order.
            if (test.change == local_team_eliminated)
                get_team_data(0)->flags |= team_flag_eliminated;
            // Value 0 means the first other team that has players. Team 2 has none and is passed
            // over, so value 1 means team 3 and value 2 finds no team.
            if (test.number != -1)
                press_number(field, test.number);
            r.check(std::string(test.name) + " mode", get_command_mode(), test.mode);
            r.check_commands(std::string(test.name) + " order",
                             test.team == -1 ? std::vector<std::string>{}
                                             : std::vector<std::string>{alliance(test.team)});
            set_command_mode(command_mode_none);
        }
        // The loop leaves the mode and flags of its last case in the running game, so both are put
        // back before the body returns.
        current_game_data->game_mode = saved_mode;
        current_game_data->game_flags = saved_flags;
        return r.text;
    });
    std::string expected;
    for (const char* name :
         {"three teams", "single player", "alliances fixed", "campaign level", "not the captain",
          "two teams standing", "key 0: team 1", "key 1: team 3 (team 2 has no players)",
          "key 2: no such team", "local team eliminated"})
        for (const char* part : {" mode ok\n", " order ok\n"})
            expected += std::string(name) + part;
    EXPECT_EQ(result, expected);
}
