/*
 * Sorts candidates by place, team or status and writes those selected and those rejected into
 * parameters of an action. The filter gathers units, unit markers, items or objects into one list
 * of identifiers and positions, a series of tests marks each entry, and the marked or unmarked
 * entries are then copied out. The tests run in a fixed order, a later one overwriting the marks
 * of an earlier, and two of them discard the list and gather units of their own. The list is
 * static, so each call has to empty it first.
 */
#include "scripting/procedures/geometry_procedures.h"

#include "base/geometry.h"
#include "game/game_data.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"
#include "scripting/procedures/unit_order_procedures.h"
#include "units/monsters.h"
#include "world/markers.h"
#include "world/objects.h"
#include "world/projectiles.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Sizes the list and also the local arrays filled from it or for it, so they must all keep to the
// same bound.
constexpr int16_t maximum_candidates = 400;

// Unit status bits the filter reads (the unit's second flags word).
constexpr uint16_t panicked_status = 0x4000;
// Units with this bit are left out by the 'team' test.
constexpr uint16_t survives_team_status = 0x1000;

// The position is a copy made when the candidate was gathered, and the tests use it in place of
// the object. The selected mark starts as false and holds the answer of the last test that ran.
struct candidate
{
    int16_t       identifier;
    world_point3d position;
    bool          selected;
};

struct candidate_list
{
    // Entries stay in the order they were gathered. 'coun' and the output limit both take from the
    // front, so this order decides who is chosen.
    candidate entries[maximum_candidates];
    int16_t   count;

    void add(int16_t identifier, const world_point3d& position)
    {
        // A full list drops further candidates without notice. An identifier that is already
        // present keeps its first position.
        if (count == maximum_candidates)
            return;
        for (int16_t n = 0; n < count; n++)
            if (entries[n].identifier == identifier)
                return;
        entries[count++] = {identifier, position, false};
    }
};

// An empty parameter counts as given, so an empty 'subj' still selects the subjects as the source.
// The null reference asks only whether it exists.
bool parameter_given(int16_t action_index, tag name, int16_t type)
{
    return find_map_action_parameter(nullptr, action_index, map_action_search_includes_empty, name,
                                     type);
}

// The unit must have an object, as there is no test for null here. The reference points into that
// object and is good only as long as the object stays in place.
const world_point3d& unit_position(const monster_data* monster)
{
    return get_object(monster->object)->position;
}

tag get_object_item_tag(const object_data* object)
{
    return get_definition_tag(&projectile_definition_group,
                              get_object_projectile_definition(object));
}

// Whether the unit passes the holding and vitality tests that are given.
bool unit_passes_tests(int16_t action_index, const monster_data* monster)
{
    int32_t            value = 0;
    const object_data* held = get_object(monster->held_object);
    const auto         holds = [held](int32_t kind) {
        // Without a held object this is false for every kind, so 'hold' fails and 'noho' passes.
        return held && get_object_item_tag(held) == tag(kind);
    };
    if (get_map_action_parameter_long(action_index, 'hold', map_action_parameter_field_name, &value,
                                      0) &&
        !holds(value))
        return false;
    if (get_map_action_parameter_long(action_index, 'noho', map_action_parameter_field_name, &value,
                                      0) &&
        holds(value))
        return false;
    // vitality / maximum against a 16.16 fraction; no maximum counts as 0.
    const object_data* body = get_object(monster->object);
    // The fractions are compared by cross-multiplying in 64 bits, which needs no division.
    // Vitality 30 of 100 against 0.5, or 32768, sets 1966080 against 3276800 and passes 'hef<'.
    // Both comparisons are strict, so exactly half passes neither. Raising the maximum to at least
    // 1 keeps the right-hand side meaningful for a body without one.
    const int64_t      vitality = body->maximum_vitality > 0 ? int64_t{body->vitality} : 0;
    const int64_t      maximum = std::max<int64_t>(body->maximum_vitality, 1);
    if (get_map_action_parameter_long(action_index, 'hef<', map_action_parameter_fixed, &value, 0) &&
        !(vitality * 65536 < value * maximum))
        return false;
    if (get_map_action_parameter_long(action_index, 'hef>', map_action_parameter_fixed, &value, 0) &&
        !(vitality * 65536 > value * maximum))
        return false;
    return true;
}

void collect_subjects(int16_t action_index, candidate_list* list)
{
    int16_t       identifiers[maximum_candidates];
    const int16_t count = int16_t(get_map_action_parameter_elements(
        action_index, 'subj', map_action_parameter_monster_identifier, identifiers,
        maximum_candidates));
    // With 'mark' the identifiers are looked up among unit markers, and the markers' positions are
    // used. The holding and vitality tests do not apply then. 'uncr' keeps only markers with no
    // created unit whose minimum difficulty the game reaches.
    if (map_action_flag_present(action_index, 'mark')) {
        const bool uncreated = map_action_flag_present(action_index, 'uncr');
        for (int16_t n = 0; n < count; n++) {
            const marker_data* marker = find_marker(marker_type_unit, identifiers[n]);
            if (marker && (!uncreated || (marker->created_index == -1 &&
                                          marker->minimum_difficulty <=
                                              current_game_data->difficulty)))
                list->add(marker->identifier, marker->position);
        }
        return;
    }
    int16_t units[maximum_candidates];
    int16_t unit_count = monster_identifiers_to_indexes(identifiers, units, count);
    // Done before the loop, so that the tests, which read the unit's body without checking for
    // null, are not run on inactive units.
    unit_count = remove_inactive_monsters(units, unit_count);
    for (int16_t n = 0; n < unit_count; n++) {
        const monster_data* monster = get_monster(units[n]);
        if (unit_passes_tests(action_index, monster))
            list->add(int16_t(monster->identifier), unit_position(monster));
    }
}

void collect_items(tag kind, candidate_list* list)
{
    // Goes through every object slot. The owner kind is tested before the definition is looked up,
    // so that lookup is made only for projectiles and items.
    for (int16_t index = 0; index < maximum_objects; index++) {
        const object_data* object = get_object(index);
        if (object && !(object->flags & object_flag_no_shape) &&
            (object->owner_kind == object_owner_projectile ||
             object->owner_kind == object_owner_item) &&
            get_object_item_tag(object) == kind)
            list->add(object->identifier, object->position);
    }
}

void collect_objects(int16_t action_index, candidate_list* list)
{
    int16_t       identifiers[maximum_candidates];
    const int16_t count = int16_t(get_map_action_parameter_elements(
        action_index, 'obje', map_action_parameter_object_identifier, identifiers,
        maximum_candidates));
    int16_t       indexes[maximum_candidates];
    const int16_t found = object_identifiers_to_indexes(identifiers, indexes, count);
    for (int16_t n = 0; n < found; n++) {
        const object_data* object = get_object(indexes[n]);
        list->add(object->identifier, object->position);
    }
}

// Every unit matching, all selected, as the new candidates.
template <typename Test>
void collect_every_unit(candidate_list* list, Test test)
{
    // The earlier candidates and their marks are discarded, so 'bmon' and 'team' choose from all
    // units in the game and not just from 'subj'.
    list->count = 0;
    for (int16_t unit = 0; unit < get_monster_slot_count(); unit++) {
        const monster_data* monster = get_monster(unit);
        if (monster && test(*monster))
            list->add(int16_t(monster->identifier), unit_position(monster));
    }
    for (int16_t n = 0; n < list->count; n++)
        list->entries[n].selected = true;
}

// The circle's centre: 'cent', else the 'cemo' unit; false without one.
bool find_circle_centre(int16_t action_index, world_point2d* centre)
{
    if (get_map_action_parameter_point2d(action_index, 'cent', centre, 0))
        return true;
    int16_t identifier = 0;
    if (!get_map_action_parameter_short(action_index, 'cemo', map_action_parameter_monster_identifier,
                                        &identifier, 0))
        return false;
    int16_t unit = -1;
    // A 'cemo' unit that cannot be found leaves no centre, and the caller then skips the circle
    // test.
    if (monster_identifiers_to_indexes(&identifier, &unit, 1) == 0)
        return false;
    const world_point3d& position = unit_position(get_monster(unit));
    *centre = {position.x, position.y};
    return true;
}

bool inside_circle(const world_point3d& point, const world_point2d& centre, int64_t radius)
{
    // The checks on dx and dy come first to keep the squares in range: the radius is below 2^31,
    // so each square is below 2^62 and their sum fits 64 bits. A point on the circle is outside:
    // offset 3 and 4 with radius 5 compares 25 with 25. A radius of 0 or less holds nothing.
    const int64_t dx = int64_t{point.x} - centre.x, dy = int64_t{point.y} - centre.y;
    return std::llabs(dx) < radius && std::llabs(dy) < radius && dx * dx + dy * dy < radius * radius;
}

// Runs the tests that are given in their order, each overwriting the
// selection of the earlier; false when none was given.
bool apply_tests(int16_t action_index, candidate_list* list)
{
    // A polygon and a circle given together yield the circle's answer, not their overlap. If this
    // stays false, the filter ends without writing.
    bool          tested = false;
    world_point2d polygon[maximum_polygon_vertices];
    const int32_t vertex_count = get_map_action_polygon(action_index, polygon);
    if (vertex_count > 0) {
        const bool closed = map_action_flag_present(action_index, 'clpo');
        for (int16_t n = 0; n < list->count; n++) {
            const world_point2d point = {list->entries[n].position.x, list->entries[n].position.y};
            list->entries[n].selected = point_in_convex_polygon(&point, polygon, vertex_count,
                                                                closed);
        }
        tested = true;
    }
    int32_t       radius = 0;
    world_point2d centre;
    // A radius without a usable centre does not count as a test, so the marks of the polygon stay.
    if (get_map_action_parameter_long(action_index, 'radi', map_action_parameter_world_distance,
                                      &radius, 0) &&
        find_circle_centre(action_index, &centre)) {
        for (int16_t n = 0; n < list->count; n++)
            list->entries[n].selected = inside_circle(list->entries[n].position, centre, radius);
        tested = true;
    }
    // Selects every candidate, whatever the polygon or circle decided.
    if (map_action_flag_present(action_index, '_map')) {
        for (int16_t n = 0; n < list->count; n++)
            list->entries[n].selected = true;
        tested = true;
    }
    if (map_action_flag_present(action_index, 'bmon')) {
        collect_every_unit(list, [](const monster_data& monster) {
            return (monster.flags2 & panicked_status) != 0;
        });
        tested = true;
    }
    int32_t team = 0;
    if (get_map_action_parameter_long(action_index, 'team', map_action_parameter_integer, &team,
                                      0)) {
        collect_every_unit(list, [team](const monster_data& monster) {
            // A unit without a marker can still pass. One whose marker starts out of play is left
            // out, even if the unit exists and is on the team.
            const marker_data* marker = find_marker(marker_type_unit, int16_t(monster.identifier));
            return monster.team == team && !(monster.flags2 & survives_team_status) &&
                   !(marker && (marker->flags & unit_marker_flag_starts_out_of_play));
        });
        tested = true;
    }
    int32_t first = 0;
    // Marks by place in the list: 3 selects the first three and rejects the rest, 0 or less
    // rejects all. As the last test it also cuts down the units gathered by 'team' or 'bmon'.
    if (get_map_action_parameter_long(action_index, 'coun', map_action_parameter_integer, &first,
                                      0)) {
        for (int16_t n = 0; n < list->count; n++)
            list->entries[n].selected = n < first;
        tested = true;
    }
    return tested;
}

// Writes the identifiers or the positions of the selected (or rejected)
// candidates into the result's parameter named by the field; the number of
// elements written.
int16_t write_candidates(int16_t action_index, tag field, int16_t result,
                         const candidate_list& list, bool selected, int16_t type, int16_t maximum)
{
    // The field's value is itself a name: 'insi' says which parameter of the result receives the
    // selected identifiers. Without the field nothing is written.
    int32_t name = 0;
    if (!get_map_action_parameter_long(action_index, field, map_action_parameter_field_name, &name,
                                       0))
        return 0;
    int16_t       identifiers[maximum_candidates];
    world_point2d points[maximum_candidates];
    int16_t       count = 0;
    // Both arrays are filled side by side, and the type decides which of them is written. The
    // caller keeps maximum within list.count, so neither can overflow.
    for (int16_t n = 0; n < list.count && count < maximum; n++)
        if (list.entries[n].selected == selected) {
            identifiers[count] = list.entries[n].identifier;
            points[count] = {list.entries[n].position.x, list.entries[n].position.y};
            count++;
        }
    const void* data = type == map_action_parameter_world_point2d ? static_cast<const void*>(points)
                                                                  : identifiers;
    // A parameter that could not be set counts as no elements, so it does not add to the filter's
    // success.
    return set_map_action_parameter(result, tag(name), type, count, data) ? count : 0;
}

} // namespace

int16_t geometry_filter_action_proc(int16_t action_index)
{
    const bool subjects = parameter_given(action_index, 'subj',
                                          map_action_parameter_monster_identifier);
    const bool items = parameter_given(action_index, 'type', map_action_parameter_field_name);
    const bool objects = parameter_given(action_index, 'obje',
                                         map_action_parameter_object_identifier);
    // The three sources exclude each other; with more than one the filter does nothing.
    if (int(subjects) + int(items) + int(objects) > 1)
        return 0;
    static candidate_list list;
    // Until here the list still holds the entries of the previous call.
    list.count = 0;
    int32_t kind = 0;
    if (subjects)
        collect_subjects(action_index, &list);
    else if (items &&
             get_map_action_parameter_long(action_index, 'type', map_action_parameter_field_name,
                                           &kind, 0))
        collect_items(tag(kind), &list);
    else if (objects)
        collect_objects(action_index, &list);
    // An empty list normally ends the filter. 'bmon' and 'team' gather their own units, so with
    // either of them it goes on, even without a source.
    if (list.count == 0 && !map_action_flag_present(action_index, 'bmon') &&
        !parameter_given(action_index, 'team', map_action_parameter_integer))
        return 0;
    if (!apply_tests(action_index, &list))
        return 0;
    // Results go into this action unless 'resu' names another. If the named action does not exist
    // the filter ends, rather than falling back on this one.
    int16_t result = action_index;
    int16_t named = 0;
    if (get_map_action_parameter_short(action_index, 'resu', map_action_parameter_action_identifier,
                                       &named, 0))
        result = find_map_action_by_identifier(uint16_t(named));
    if (result == -1)
        return 0;
    // Read after the tests, since they may have replaced the list and changed its count. Without
    // '_max' the whole list may be written.
    int32_t maximum = list.count;
    get_map_action_parameter_long(action_index, '_max', map_action_parameter_integer, &maximum, 0);
    // The limit holds for each output on its own: with ten candidates, six of them selected, and
    // '_max' 4, 'insi' gets four and 'outs' four. A negative '_max' counts as 0.
    const int16_t limit = int16_t(std::clamp<int32_t>(maximum, 0, list.count));
    const int16_t type = subjects ? map_action_parameter_monster_identifier
                                  : map_action_parameter_object_identifier;
    int32_t written = 0;
    written += write_candidates(action_index, 'insi', result, list, true, type, limit);
    written += write_candidates(action_index, 'outs', result, list, false, type, limit);
    // Uses the same order and limit as the identifiers, so element n here is the position of
    // element n written for 'insi'.
    written += write_candidates(action_index, 'inlo', result, list, true,
                                map_action_parameter_world_point2d, limit);
    written += write_candidates(action_index, 'oulo', result, list, false,
                                map_action_parameter_world_point2d, limit);
    // One element written by any of the outputs is enough for success. Tests that ran but led to
    // nothing written return 0.
    return written > 0 ? int16_t{map_action_status_succeeded} : int16_t{0};
}
