/*
 * Keeps wild animals moving by themselves: each action procedure goes through the units of its map
 * action and sends an animal to a new point when its timer has run out or something disturbs it.
 * The initialisers come first, as they set the timers to -1 and store what the procedures start
 * from. A procedure hands its step to for_each_animal, which finds the records; the step picks a
 * point, orders the move through send_animal and builds the next timer from the returned travel
 * time. A run that only waits takes 30 off the timer, so the pace depends on how often the actions
 * run.
 */
#include "scripting/procedures/ambient_life_procedures.h"

#include "base/world_math.h"
#include "scripting/procedures/guard_procedures.h"
#include "scripting/procedures/unit_order_procedures.h"
#include "units/monster_commands.h"
#include "units/monster_definitions.h"
#include "units/monster_movement.h"
#include "units/monsters.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/objects.h"

#include <algorithm>

namespace {

// Size of the unit array in for_each_animal, and so the largest herd one alarm can send into
// retreat. It is unrelated to the 30 a timer loses per run.
constexpr int16_t maximum_animals = 30;
// Deer use 18 to wander and 19 when alarmed; the 'soar' animals swap between 18 and 20.
constexpr int8_t  walk_sequence = 18;
constexpr int8_t  run_sequence = 19;
constexpr int8_t  alternative_walk_sequence = 20;

// The animal's record, or null when the pool had no room for it or the
// animal is knocked down: either way the procedure leaves it alone.
template <typename T> T* get_animal_record(int16_t unit, T ambient_life_data::*kind)
{
    monster_data* monster = get_monster(unit);
    if (!monster || !monster->ambient_life || monster->action == monster_action_knocked_down)
        return nullptr;
    // The caller must pass the kind this unit was initialised as; the choice is not checked
    // against the unit.
    return &(static_cast<ambient_life_data*>(monster->ambient_life)->*kind);
}

// Limits a coordinate to the map: 64 cells give the range 0 to 32767. With no cells the upper
// bound would be -1, below the lower one, which std::clamp does not allow, so it is raised to 0.
int32_t clamp_to_map(int64_t value, int32_t cells)
{
    return int32_t(std::clamp<int64_t>(value, 0, std::max(int64_t{cells} * 512 - 1, int64_t{0})));
}

// Sine and cosine count 16384 as one: a cosine of 8192 and a distance of 1536 move x by 768. The
// sum stays in 64 bits until the clamp, so a point past the edge lands on the edge instead of
// wrapping.
world_point2d point_at(const world_point2d& from, angle direction, int32_t distance)
{
    return {
        clamp_to_map(from.x + int64_t{cosine_of(direction)} * distance / 16384, get_mesh_width()),
        clamp_to_map(from.y + int64_t{sine_of(direction)} * distance / 16384,
                     get_mesh_height_in_cells())};
}

// Callers that flee pass the threat first and the animal second, so the result points away from
// the threat.
angle direction_from(const world_point2d& from, const world_point2d& to)
{
    return arctangent(to.x - from.x, to.y - from.y);
}

// Sends the unit to the point at once; the ticks the walk takes at its
// speed (0 counts as 1).
int32_t send_animal(int16_t unit, const world_point2d& destination, uint16_t flags)
{
    const movement_command_data data = {flags, 0, 0, 0};
    issue_movement_command(command_issuer_script, &data, 1, &unit, 1, &destination);
    // The estimate is a straight line, so a detour takes longer than it says. 3000 units at speed
    // 15 give 200 ticks.
    const world_point2d position = get_unit_position2d(unit);
    return distance2d(&position, &destination) / std::max<int32_t>(get_monster(unit)->speed, 1);
}

// The nearest unit other than those of the animal's own definition, not
// invisible, standing in the square of cells of that half-size around the
// animal (cut to the map) and passing the test; -1 none.
template <typename Test>
int16_t find_nearest_stranger(int16_t unit, int32_t half_size, Test accepts)
{
    const monster_data* animal = get_monster(unit);
    const world_point2d position = get_unit_position2d(unit);
    const int32_t cell_x = position.x >> mesh_cell_shift, cell_y = position.y >> mesh_cell_shift;
    int16_t       nearest = -1;
    int32_t       nearest_distance = 0;
    // The cost grows with the square of half_size: 3 covers up to 49 cells, 6 up to 169. The
    // bounds are cut to the map before get_mesh_cell is called.
    for (int32_t y = std::max(cell_y - half_size, 0);
         y <= std::min(cell_y + half_size, int32_t{get_mesh_height_in_cells()} - 1); y++) {
        for (int32_t x = std::max(cell_x - half_size, 0);
             x <= std::min(cell_x + half_size, int32_t{get_mesh_width()} - 1); x++) {
            for (int16_t index = get_mesh_cell(x, y)->first_object; index != -1;) {
                const object_data* object = get_object(index);
                if (!object)
                    break;
                // Moved on before the tests below, because their continue would otherwise come
                // back to the same object forever.
                index = object->next_object;
                if (object->owner_kind != object_owner_unit)
                    continue;
                const monster_data* other = get_monster(object->owner_index);
                if (!other || other->unit_definition == animal->unit_definition ||
                    (other->flags2 & monster_flag2_marked) || !accepts(other))
                    continue;
                const world_point2d at = {object->position.x, object->position.y};
                const int32_t       distance = distance2d(&position, &at);
                // Of two units at the same distance, the one met first stays.
                if (nearest == -1 || distance < nearest_distance) {
                    nearest = object->owner_index;
                    nearest_distance = distance;
                }
            }
        }
    }
    return nearest;
}

// r × scale / divisor of a fresh draw.
int32_t draw(int32_t scale, int32_t divisor)
{
    // A draw of 32768 with scale 5 and divisor 128 gives 1280. The product is made first, in 32
    // bits, so the scale must leave room for it.
    return int32_t{global_random()} * scale / divisor;
}

world_point2d wander_point(const world_point2d& home, int32_t base, int32_t scale, int32_t divisor)
{
    // A statement of its own fixes the order, direction before distance; as two arguments of one
    // call the language would leave it open.
    const angle direction = angle(global_random());
    return point_at(home, direction, base + draw(scale, divisor));
}

// Runs each living animal of the action with its record.
template <typename T, typename Step>
void for_each_animal(int16_t action_index, T ambient_life_data::*kind, Step step)
{
    int16_t       units[maximum_animals];
    const int16_t count = get_map_action_units(action_index, 'subj', units, maximum_animals);
    // Each step gets the whole list as well as its own unit, since a deer gives orders to its
    // herd. The record is looked up just before its step, so what earlier steps changed counts.
    for (int16_t n = 0; n < count; n++)
        if (T* record = get_animal_record(units[n], kind))
            step(units[n], *record, units, count);
}

world_point2d placed_at(int16_t unit)
{
    return get_unit_position2d(unit);
}

// A walker's record: no walk yet, home where it was placed.
template <typename T> void start_wandering(int16_t unit, T ambient_life_data::*kind)
{
    // The unit must exist and have its ambient_life in place; neither is tested here. The timer of
    // -1 makes the first run choose a walk at once.
    T& record = static_cast<ambient_life_data*>(get_monster(unit)->ambient_life)->*kind;
    record.timer = -1;
    record.home = placed_at(unit);
}

} // namespace

void initialize_ambient_chic(int16_t unit_index)
{
    start_wandering(unit_index, &ambient_life_data::chic);
}

void initialize_ambient_deer(int16_t unit_index)
{
    const monster_data* monster = get_monster(unit_index);
    ambient_deer_data*  record = &static_cast<ambient_life_data*>(monster->ambient_life)->deer;
    record->flags = 0;
    record->timer = -1;
    record->home = placed_at(unit_index);
    // The mark for the wound test. Left at zero, an ordinary loss of vitality would not fall below
    // it.
    record->last_vitality = get_object(monster->object)->vitality;
}

void initialize_ambient_peas(int16_t unit_index)
{
    start_wandering(unit_index, &ambient_life_data::peas);
}

// Stores no home, as its destinations are drawn from the whole map.
void initialize_ambient_soar(int16_t unit_index)
{
    const monster_data* monster = get_monster(unit_index);
    ambient_soar_data*  record = &static_cast<ambient_life_data*>(monster->ambient_life)->soar;
    record->timer = -1;
    record->sequence_timer = -1;
    object_data*        object = get_object(monster->object);
    const world_point2d position = {object->position.x, object->position.y};
    // A draw of 32768 adds 256, which puts the animal 1536 above the surface.
    object->position.z =
        get_mesh_height(&position, mesh_height_surface) + 1280 + global_random() / 128;
}

// A stranger within three cells overrides the timer, so the animal is sent off again on each run
// while one stays near.
int16_t ambient_chic_action_proc(int16_t action_index)
{
    for_each_animal(
        action_index, &ambient_life_data::chic,
        [](int16_t unit, ambient_chic_data& record, const int16_t*, int16_t) {
            const int16_t threat =
                find_nearest_stranger(unit, 3, [](const monster_data*) { return true; });
            int32_t travel;
            if (threat != -1) {
                const angle away =
                    direction_from(get_unit_position2d(threat), get_unit_position2d(unit));
                // Measured from home, not from the animal, so repeated scares do not drive it ever
                // farther away. A draw of 32768 gives 1536 + 1536 = 3072.
                travel = send_animal(unit, point_at(record.home, away, 1536 + draw(3, 64)), 0);
            } else if (record.timer <= 0) {
                travel = send_animal(unit, wander_point(record.home, 0, 5, 128), 0);
            } else {
                record.timer -= 30;
                return;
            }
            // Travel of 100 and a draw of 32768 give 100 + 75 - 60 = 115; the next runs leave 85,
            // 55, 25 and -5, and the one after sends the animal on. A short walk can give zero or
            // less, and then the next run acts.
            record.timer = travel + draw(75, 32768) - 60;
        });
    return 0;
}

// A stranger nearby and a wound from a known attacker both make a deer flee, and both are checked
// before the timer is looked at.
int16_t ambient_deer_action_proc(int16_t action_index)
{
    for_each_animal(
        action_index, &ambient_life_data::deer,
        [](int16_t unit, ambient_deer_data& record, const int16_t* herd, int16_t herd_size) {
            bool          reset = false;
            // Strangers of monster_class_never_allied raise no alarm; one without a definition
            // does.
            const int16_t alarm = find_nearest_stranger(unit, 6, [](const monster_data* other) {
                const monster_definition* definition = get_monster_definition(other->definition);
                return !definition || definition->monster_class != monster_class_never_allied;
            });
            if (alarm != -1) {
                const general_command_data retreat = {0, general_command_retreat};
                // One deer's alarm sends the whole list, in batches of at most
                // maximum_command_units. The timer, sequence and flag below change for this deer
                // alone.
                for (int16_t first = 0; first < herd_size; first += maximum_command_units)
                    issue_general_command(
                        command_issuer_script, &retreat,
                        std::min<int16_t>(maximum_command_units, int16_t(herd_size - first)),
                        herd + first);
                record.timer = 150 + draw(15, 16384);
                set_monster_moving_sequence(unit, run_sequence);
                record.flags |= 1;
                reset = true;
            }
            const monster_data* monster = get_monster(unit);
            const int16_t       vitality = get_object(monster->object)->vitality;
            // Comes after the alarm, so when both apply the run from the attacker is the later
            // order.
            if (vitality < record.last_vitality) {
                if (get_monster(monster->last_attacker)) {
                    const angle away = direction_from(get_unit_position2d(monster->last_attacker),
                                                      get_unit_position2d(unit));
                    send_animal(unit, point_at(record.home, away, 7680), movement_flag_run);
                    record.timer = 150 + draw(15, 16384);
                    record.flags |= 1;
                    reset = true;
                }
                // Lowered even when no attacker is found, so one wound is acted on once.
                record.last_vitality = vitality;
            }
            // Without this return the timer just set would lose 30 in the same run.
            if (reset)
                return;
            if (record.timer > 0) {
                record.timer -= 30;
                return;
            }
            if (record.flags & 1) {
                // The place the flight led to becomes the centre of later wandering. Bit 0 is
                // cleared so that home then stays put instead of drifting with each walk.
                record.home = get_unit_position2d(unit);
                record.flags &= ~1;
            }
            const int32_t travel = send_animal(unit, wander_point(record.home, 512, 5, 128), 0);
            set_monster_moving_sequence(unit, walk_sequence);
            // Leaves at least 540 ticks beyond the estimated walk; a draw of 32768 adds 300.
            record.timer = travel + draw(75, 8192) + 540;
        });
    return 0;
}

// Takes no notice of strangers. Walks aim at least 5120 from home before the cut to the map; a
// draw of 32768 makes it 5120 + 2560 = 7680.
int16_t ambient_peas_action_proc(int16_t action_index)
{
    for_each_animal(action_index, &ambient_life_data::peas,
                    [](int16_t unit, ambient_peas_data& record, const int16_t*, int16_t) {
                        if (record.timer > 0) {
                            record.timer -= 30;
                            return;
                        }
                        const int32_t travel =
                            send_animal(unit, wander_point(record.home, 5120, 5, 64), 0);
                        record.timer = travel + draw(75, 16384) - 60;
                    });
    return 0;
}

int16_t ambient_soar_action_proc(int16_t action_index)
{
    for_each_animal(
        action_index, &ambient_life_data::soar,
        [](int16_t unit, ambient_soar_data& record, const int16_t*, int16_t) {
            const monster_data* monster = get_monster(unit);
            if (record.sequence_timer <= 0) {
                // A draw of 32768 gives 105, which falls to 75, 45, 15 and -15 before the run that
                // swaps again.
                record.sequence_timer = 90 + draw(15, 32768);
                set_monster_moving_sequence(unit,
                                            monster->action_parameter == alternative_walk_sequence
                                                ? walk_sequence
                                                : alternative_walk_sequence);
            } else {
                record.sequence_timer -= 30;
            }
            const object_data* object = get_object(monster->object);
            // An animal that is not in its first movement, or has no velocity, gets a new
            // destination in this same run, whatever time was left.
            if (monster->action != monster_action_first_movement ||
                (object->velocity.i == 0 && object->velocity.j == 0 && object->velocity.k == 0))
                record.timer = 0;
            if (record.timer > 0) {
                record.timer -= 30;
                return;
            }
            // The floor of 1 keeps the scales of the draws below from turning negative.
            const int32_t       width = std::max<int32_t>(get_mesh_width(), 1);
            const int32_t       height = std::max<int32_t>(get_mesh_height_in_cells(), 1);
            // Cell and offset are drawn apart, which keeps the point inside the map without
            // clamp_to_map. With 64 cells and draws of 32768 the cell is 31 and the offset 255, so
            // x is 31 × 512 + 255 = 16127.
            const int32_t       x_cell = draw(width - 1, 65536), x_offset = draw(511, 65536);
            const int32_t       y_cell = draw(height - 1, 65536), y_offset = draw(511, 65536);
            const world_point2d destination = {x_cell * 512 + x_offset, y_cell * 512 + y_offset};
            // Travel of 200 gives 140, spent after five runs, and the sixth sends a new order.
            // With runs 30 ticks apart that is tick 180, before the animal arrives and stops.
            record.timer = send_animal(unit, destination, 0) - 60;
        });
    return 0;
}
