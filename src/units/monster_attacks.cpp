/*
 * Chooses, aims and launches the attacks of units, and finds, replaces and forgets their targets.
 * An attack takes separate calls: aiming chooses the attack, solves the shot and stores speed,
 * facing, elevation and flight time in the unit, and a later firing call launches the projectile
 * with the help of those values. A new target is taken through one function that judges whether it
 * may replace the present one and clears what belonged to the old. The flag words, countdown and
 * launch fields of the unit carry the state from call to call, so the order in which they are set
 * and cleared matters.
 */
#include "units/monster_attacks.h"

#include <algorithm>
#include <cstdlib>

#include "base/world_math.h"
#include "game/game_data.h"
#include "game/players.h"
#include "units/monster_actions.h"
#include "units/monster_damage.h"
#include "units/monster_definitions.h"
#include "units/monster_movement.h"
#include "units/monsters.h"
#include "world/explosions.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/models.h"
#include "world/objects.h"
#include "world/artifacts.h"
#include "world/projectiles.h"

// Attack flags.
enum : uint16_t
{
    attack_flag_high_arc = 0x1,
    // Lets a falling shot go although no solution was found, at the fallback elevation the solver
    // left, unless the unit has its alternate attack flag set.
    attack_flag_fires_without_solution = 0x2,
    attack_flag_aims_at_feet = 0x4,
    attack_flag_leads_target = 0x8,
    attack_flag_uses_ammunition = 0x10,
    attack_flag_throws_held_object = 0x20,
    attack_flag_not_aimed = 0x40,
    attack_flag_special = 0x80,
    attack_flag_never_staggers = 0x100,
    attack_flag_any_alternate = 0x200,
    attack_flag_area_weapon = 0x400,
    attack_flag_only_fliers = 0x800,
    attack_flag_never_fliers = 0x1000,
    attack_flag_fixed_angle = 0x2000,
    attack_flag_line_ignores_units = 0x4000,
    // Works on targets more than 768 below and less than 2048 away: the minimum range drops to 0
    // there, and a fixed-angle attack is aimed with the ordinary solver instead.
    attack_flag_steep_down = 0x8000
};

constexpr uint16_t attack_second_flag_hits_friends = 0x1;
constexpr uint32_t monster_flag_alternate_attack = 0x200000;
constexpr uint16_t monster_flag2_panicked = 0x4000;
constexpr uint16_t damage_flag_spares_timed_victims = 0x8000;
// An attack on a point is ruled out when its projectile has both bits. One of them alone does not
// rule it out, hence the comparison against the whole mask.
constexpr uint32_t projectile_flag_pair_unusable_on_points =
    projectile_at_target_centre | projectile_strikes_at_launch;

constexpr int8_t monster_action_approaching = 6;
constexpr int8_t monster_action_aiming = 7;

// Response codes spoken here.
constexpr int16_t response_ally_in_the_way = 9;
constexpr int16_t response_area_weapon_warning = 11;

// Passes null on, so lookups can be chained and the last result tested. A definition that is not
// null therefore also proves that the unit's record exists, which several callers rely on before
// they read the record.
static const monster_definition* definition_of(const monster_data* monster)
{
    return monster ? get_monster_definition(monster->definition) : nullptr;
}

static const object_data* object_of(const monster_data* monster)
{
    return monster ? get_object(monster->object) : nullptr;
}

// Both flag bits must be set and the target's record must still be found. The unit passed in must
// not be null.
static bool targets_unit(const monster_data* monster)
{
    return (monster->flags & (monster_flag_has_target | monster_flag_target_is_unit)) ==
               (monster_flag_has_target | monster_flag_target_is_unit) &&
           get_monster(monster->target_unit);
}

static bool targets_point(const monster_data* monster)
{
    return (monster->flags & (monster_flag_has_target | monster_flag_target_is_point)) ==
           (monster_flag_has_target | monster_flag_target_is_point);
}

// The coordinates are widened before the subtraction because squares soon outgrow 32 bits: a
// difference of 60000 squares to 3600000000, more than a signed 32-bit value holds.
static uint64_t horizontal_square(const world_point3d* a, const world_point3d* b)
{
    int64_t dx = int64_t{b->x} - a->x, dy = int64_t{b->y} - a->y;
    return static_cast<uint64_t>(dx * dx + dy * dy);
}

static int32_t horizontal_distance(const world_point3d* a, const world_point3d* b)
{
    return static_cast<int32_t>(isqrt_wide(horizontal_square(a, b)));
}

// The held artifact's index is no position in the definition's list, so it is handled before the
// bounds test. The result points into definition data and is null for a unit without a definition,
// a missing artifact or an index out of bounds.
const monster_attack* get_monster_attack(int16_t unit, int16_t attack_index)
{
    const monster_data*       monster = get_monster(unit);
    const monster_definition* definition = definition_of(monster);
    if (definition && attack_index == held_artifact_attack) {
        const artifact_definition* artifact = get_artifact_definition(monster->held_artifact);
        return artifact ? &artifact->attack : nullptr;
    }
    if (!definition || attack_index < 0 || attack_index >= definition->attack_count)
        return nullptr;
    return &definition->attacks[attack_index];
}

int16_t get_monster_experience_level(int16_t unit)
{
    const monster_data*       monster = get_monster(unit);
    const monster_definition* definition = definition_of(monster);
    const object_data*        object = object_of(monster);
    if (!monster || !definition)
        return 0;
    int32_t level = monster->experience;
    // For units with this flag each full 256 of lost vitality counts as one level. With experience
    // 3, maximum 1024 and vitality 300, the loss of 724 adds 2 and gives level 5; anything higher
    // is cut to 5.
    if ((definition->flags & monster_flag_wounds_raise_experience) && object)
        level += (object->maximum_vitality - object->vitality) / 256;
    return static_cast<int16_t>(std::min<int32_t>(level, 5));
}

// Sorts a launch elevation into one mask bit, with 0x10000 as the full circle. From 22.5 degrees
// upwards (0x1000) it is 4, more than about 5.6 degrees downwards (0xfbff and below) it is 2, and
// the band between, which runs through 0, is 1 for level shots.
static uint16_t elevation_mask(angle elevation)
{
    if (elevation >= 0x1000 && elevation <= 0x7fff)
        return 4;
    if (elevation >= 0x8000 && elevation <= 0xfbff)
        return 2;
    return 1;
}

// The output must have room for each entry of the attack's sequence list. Entries of -1 are empty
// and are passed over, so what is written is packed from the front.
static int16_t list_attack_sequences(const monster_attack* attack, uint16_t mask, int16_t* out)
{
    int16_t count = 0;
    for (const monster_attack_sequence& sequence : attack->sequences)
        if (sequence.sequence != -1 && (sequence.elevation_mask & mask))
            out[count++] = sequence.sequence;
    return count;
}

// When no sequence serves the elevation, those for level shots stand in, so an attack that has
// only level sequences can still be shown on a slope. A result of 0 means that it has neither.
int16_t get_attack_sequences(const monster_attack* attack, angle elevation, int16_t* out)
{
    int16_t count = list_attack_sequences(attack, elevation_mask(elevation), out);
    return count > 0 ? count : list_attack_sequences(attack, 1, out);
}

// Draws a random number only when there is a sequence to choose from; with none it answers -1 and
// leaves the random sequence where it was.
int16_t choose_attack_sequence(const monster_attack* attack, angle elevation)
{
    int16_t sequences[4];
    int16_t count = attack ? get_attack_sequences(attack, elevation, sequences) : int16_t{0};
    return count > 0 ? sequences[global_random() % count] : int16_t{-1};
}

// The first sequence of the attack serving level shots; no draw.
static int16_t level_attack_sequence(const monster_attack* attack)
{
    int16_t sequences[4];
    return get_attack_sequences(attack, 0, sequences) > 0 ? sequences[0] : int16_t{-1};
}

static bool definition_flies(int16_t unit)
{
    const monster_definition* definition = definition_of(get_monster(unit));
    return definition && (definition->flags & monster_flag_counts_as_flier);
}

static bool monster_under_timed_effect(int16_t unit)
{
    const monster_data* monster = get_monster(unit);
    return monster && (monster->flags2 & monster_flag2_timed_effect);
}

// Where an attack's range ends for a target dz above: the height advantage
// of a falling shot and the steep shot downwards.
static void get_attack_range(const monster_attack* attack, int32_t dz, int32_t distance,
                             int32_t* minimum, int32_t* maximum)
{
    *minimum = attack->minimum_range;
    *maximum = attack->maximum_range;
    // Height changes the reach only of a projectile that falls: those that ride lightning, strike
    // at launch or hover keep the range of the definition. The height is passed as -dz because the
    // extension wants how far the shooter stands above the target.
    const projectile_definition* projectile = get_projectile_definition(attack->projectile_index);
    if (projectile && !(projectile->flags & (projectile_rides_lightning | projectile_strikes_at_launch)) &&
        !(get_object_definition(projectile->object_definition_index)->flags &
          object_definition_hovers) &&
        attack->launch_speed > 0)
        extend_range_for_height(-dz, int32_t{attack->launch_speed} + attack->launch_speed_random,
                                *minimum, maximum);
    // A target 1000 lower and 1500 away is allowed however large the attack's minimum range is;
    // 700 lower would keep that minimum.
    if ((attack->flags & attack_flag_steep_down) && dz < -768 && distance < 2048)
        *minimum = 0;
}

enum range_verdict
{
    in_range,
    too_close,
    too_far
};

// The unit must have an object. Distance is measured level between the unit and the target's
// present position, and the height difference enters only through the range limits.
static range_verdict judge_attack_range(int16_t unit, const monster_data* monster,
                                        const monster_attack* attack, int16_t mode)
{
    world_point3d target;
    get_monster_target_position(unit, &target, target_height_base, 0);
    const world_point3d& own = object_of(monster)->position;
    int32_t distance = horizontal_distance(&own, &target);
    int32_t minimum, maximum;
    get_attack_range(attack, target.z - own.z, distance, &minimum, &maximum);
    if (mode == attack_choice_in_range && (monster->flags & monster_flag_backing_off)) {
        const monster_definition* definition = definition_of(monster);
        int32_t                   turning = std::max<int32_t>(1, definition->turning_speed);
        const monster_data*       target_unit = get_monster(monster->target_unit);
        int32_t speed = (monster->flags & monster_flag_target_is_point) || !target_unit
                            ? monster->speed
                            : target_unit->speed;
        // A unit backing off would have to turn round before attacking, so the distance is cut by
        // what is covered in a half turn plus 45 ticks. With turning speed 1024 and speed 20 that
        // is (32 + 45) * 20 = 1540, and a target 3000 away is judged as if at 1460.
        distance -= (32768 / turning + 45) * speed;
    }
    if (distance < minimum)
        return too_close;
    return distance > maximum ? too_far : in_range;
}

// Whether the candidate may be used at all in the mode, range aside.
static bool attack_usable(const monster_data* monster, const monster_definition* definition,
                          const monster_attack* attack, int16_t mode)
{
    const uint16_t flags = attack->flags;
    // The special and final modes look at the attack's own flags and nothing else here; the final
    // mode wants an attack that is both special and not aimed. The tests below concern ordinary
    // choices.
    if (mode == attack_choice_special)
        return flags & attack_flag_special;
    if (mode == attack_choice_final)
        return (flags & (attack_flag_special | attack_flag_not_aimed)) ==
               (attack_flag_special | attack_flag_not_aimed);
    // While the target is under a timed effect, an attack whose damage spares such victims would
    // be wasted on it.
    if (targets_unit(monster) && monster_under_timed_effect(monster->target_unit)) {
        const projectile_definition* projectile = get_projectile_definition(attack->projectile_index);
        if (projectile && (projectile->damage.flags & damage_flag_spares_timed_victims))
            return false;
    }
    bool special_requested = monster->flags & monster_flag_special_ability;
    // The request for a special ability and the nature of the attack must agree: with the request
    // set the ordinary attacks drop out, without it the special ones do.
    if (flags & attack_flag_special) {
        if (!special_requested)
            return false;
    } else if (special_requested) {
        return false;
    } else if (!(flags & attack_flag_any_alternate)) {
        // For attacks not open to either choice, class 1 uses them only while the alternate flag
        // is set, and class 0 refuses them in the best mode while it is set. Other classes are not
        // affected by the flag here.
        bool alternate = monster->flags & monster_flag_alternate_attack;
        if (definition->monster_class == 0 && mode == attack_choice_best && alternate)
            return false;
        if (definition->monster_class == 1 && !alternate)
            return false;
    }
    if (flags & (attack_flag_only_fliers | attack_flag_never_fliers)) {
        // With no unit as target this is false, so attacks meant only for fliers drop out while
        // those that exclude fliers stay available.
        bool flier = targets_unit(monster) && definition_flies(monster->target_unit);
        if ((flags & attack_flag_only_fliers) && !flier)
            return false;
        if ((flags & attack_flag_never_fliers) && flier)
            return false;
    }
    return true;
}

// What every mode asks: the held object, ammunition, power, and the
// exclusions of an attack on a point.
static bool attack_affordable(const monster_data* monster, const monster_attack* attack)
{
    if ((attack->flags & attack_flag_throws_held_object) && monster->held_object == -1)
        return false;
    if ((attack->flags & attack_flag_uses_ammunition) && monster->ammunition <= 0)
        return false;
    // A cost equal to the power left can still be paid.
    if (attack->power_cost > monster->power)
        return false;
    if (targets_point(monster)) {
        if (attack->flags & attack_flag_not_aimed)
            return false;
        const projectile_definition* projectile = get_projectile_definition(attack->projectile_index);
        if (projectile && (projectile->flags & projectile_flag_pair_unusable_on_points) ==
                              projectile_flag_pair_unusable_on_points)
            return false;
    }
    return true;
}

// An artifact whose definition has 0 charges needs none to attack. With any other count the object
// actually held must have at least one charge left.
static bool held_artifact_attack_usable(const monster_data* monster)
{
    const artifact_definition* artifact = get_artifact_definition(monster->held_artifact);
    const object_data*         held = get_object(monster->held_object);
    return artifact && (artifact->flags & artifact_attack_usable) &&
           (artifact->charges == 0 || (held && held->charges > 0));
}

// Answers with the first usable attack that is in range. Failing that, the in-range mode gives -1,
// while the best mode gives an attack to move into range for, so its caller cannot take the result
// as proof that the target can be hit now.
int16_t choose_monster_attack(int16_t unit, int16_t mode)
{
    const monster_data*       monster = get_monster(unit);
    const monster_definition* definition = definition_of(monster);
    if (!definition || !object_of(monster))
        return -1;
    int16_t       chosen = -1;
    range_verdict chosen_verdict = too_far;
    // The held artifact's attack comes first while it may be used.
    int16_t first = held_artifact_attack_usable(monster) ? held_artifact_attack : int16_t{0};
    // The walk may start at the held artifact's index, step from there to 0 and then go on through
    // the definition's attacks. The order decides between several attacks in range, since the
    // first one wins.
    for (int16_t index = first; index < definition->attack_count;
         index = index == held_artifact_attack ? int16_t{0} : int16_t(index + 1)) {
        const monster_attack* attack = get_monster_attack(unit, index);
        if (!attack_usable(monster, definition, attack, mode) || !attack_affordable(monster, attack))
            continue;
        // These two modes take the first match whatever the distance.
        if (mode == attack_choice_special || mode == attack_choice_final)
            return index;
        range_verdict verdict = judge_attack_range(unit, monster, attack, mode);
        if (verdict == in_range)
            return index;
        if (mode == attack_choice_in_range)
            continue;
        // A too-close candidate never replaces one that was too far.
        if (chosen == -1 || !(verdict == too_close && chosen_verdict == too_far)) {
            // Otherwise the later candidate replaces the earlier. Verdicts of too close, too far,
            // too close choose the second attack; two that are both too far choose the last one.
            chosen = index;
            chosen_verdict = verdict;
        }
    }
    return chosen;
}

// Speeds beyond a velocity component's reach and gravities beyond any
// object's are cut, so that the squares below stay inside 64 bits.
constexpr int64_t largest_solution_speed = 0x7fff;

struct shot_geometry
{
    int64_t gravity; // negative falls
    int64_t speed;   // after the projectile's speed factor
    int64_t dx, dy, dz;
    int64_t horizontal;
};

// The speed factor is in 256ths: a launch speed of 300 with a factor of 128 becomes 150. Without a
// projectile definition the factor is 256 and gravity 0, which makes the solvers treat the shot as
// a straight line.
static shot_geometry measure_shot(int16_t projectile_index, const world_point3d* from,
                                  const world_point3d* to, int32_t launch_speed)
{
    shot_geometry shot = {};
    const projectile_definition* projectile = get_projectile_definition(projectile_index);
    int64_t factor = projectile ? projectile->speed_scale : 256;
    shot.gravity = projectile ? get_object_definition(projectile->object_definition_index)->gravity
                              : 0;
    shot.speed = std::clamp<int64_t>(int64_t{launch_speed} * factor / 256, 0, largest_solution_speed);
    shot.dx = int64_t{to->x} - from->x;
    shot.dy = int64_t{to->y} - from->y;
    shot.dz = int64_t{to->z} - from->z;
    shot.horizontal = static_cast<int64_t>(
        isqrt_wide(static_cast<uint64_t>(shot.dx * shot.dx + shot.dy * shot.dy)));
    return shot;
}

// Half the angle between straight down and the line: the elevation of the
// longest shot up (or down) a slope.
static angle half_line_angle(int64_t horizontal, int64_t dz)
{
    // For a level target the angle from straight down is 0x4000, so the result is 0x2000, or 45
    // degrees. A target as high as it is far gives 0x6000 and so 0x3000, or 67.5 degrees.
    return static_cast<angle>(
        arctangent(static_cast<int32_t>(-dz), static_cast<int32_t>(horizontal)) / 2);
}

static int16_t whole_ticks(int64_t ticks_fixed)
{
    // Adding 0x8000 before the shift rounds to the nearest tick: 0x28000, two and a half ticks,
    // becomes 3. Very long flights are cut to the largest 16-bit value.
    return static_cast<int16_t>(std::min<int64_t>((ticks_fixed + 0x8000) >> 16, INT16_MAX));
}

// The square root of a 16.16 value, in 16.16.
static int64_t fixed_square_root(int64_t value)
{
    // Shifting by 16 more bits first keeps the root in the same scale: 4.0 is 0x40000, shifted it
    // is 2 to the 34th, and the root 0x20000 is 2.0. The value must not be negative and must leave
    // room for the shift.
    return static_cast<int64_t>(isqrt_wide(static_cast<uint64_t>(value) << 16));
}

// T (the square of the flight time) in 16.16 of the root chosen, -1 when
// there is no real flight time.
static int64_t solve_flight_time_squared(const shot_geometry& shot, bool high_arc)
{
    const int64_t g = shot.gravity, v = shot.speed;
    // With h = v * cos * t and dz = v * sin * t + g * t * t / 2, squaring and adding removes the
    // angle and leaves a quadratic in T = t * t, of which b is the middle coefficient. Gravity
    // must not be 0, because both roots are divided by its square; the caller handles that case.
    const int64_t b = -v * v - g * shot.dz;
    const int64_t range_squared = shot.horizontal * shot.horizontal + shot.dz * shot.dz;
    // Past these the squares leave 64 bits; no shot of the game comes near.
    if (b > (int64_t{1} << 31) || b < -(int64_t{1} << 31) ||
        range_squared > (int64_t{1} << 62) / (g * g))
        return -1;
    const int64_t d = b * b - range_squared * g * g;
    // A negative discriminant means that the target is beyond reach at this speed, whatever the
    // angle.
    if (d < 0)
        return -1;
    const int64_t root = static_cast<int64_t>(isqrt_wide(static_cast<uint64_t>(d)));
    // The smaller root is the flat shot. With g = -2, v = 100 and a level target 4000 away, b is
    // -10000 and the root 6000, so T is 2000 (about 45 ticks) for the flat shot and 8000 (about 89
    // ticks) for the high one.
    int64_t squared = (2 * (-b - root) * 65536) / (g * g);
    // 0x10000 is one tick squared, so a flat shot that would arrive in less than a tick gives way
    // to the longer flight.
    if (squared < 0x10000 || high_arc)
        squared = (2 * (root - b) * 65536) / (g * g);
    // The upper limit keeps the value small enough to be shifted by 16 bits when its square root
    // is taken.
    return squared >= 0 && squared < (int64_t{1} << 46) ? squared : -1;
}

bool compute_ballistic_solution(int16_t projectile_index, const world_point3d* from,
                                world_point3d* to, int16_t launch_speed, int16_t* flight_time,
                                angle* elevation, bool high_arc)
{
    // On failure the target point itself is changed: it is moved to where the best shot comes
    // down, the elevation is set for that shot and the flight time is 0. Callers that still need
    // the wanted point must keep a copy.
    const shot_geometry shot = measure_shot(projectile_index, from, to, launch_speed);
    const int64_t       g = shot.gravity, v = shot.speed;
    // Without downward gravity the shot is a straight line and counts as solved at any distance; a
    // speed of 0 gives flight time 0 instead of a division by zero.
    if (g >= 0) {
        *elevation = arctangent(static_cast<int32_t>(shot.horizontal), static_cast<int32_t>(shot.dz));
        int64_t distance = static_cast<int64_t>(isqrt_wide(
            static_cast<uint64_t>(shot.horizontal * shot.horizontal + shot.dz * shot.dz)));
        *flight_time = v > 0 ? static_cast<int16_t>(std::min<int64_t>(distance / v, INT16_MAX)) : 0;
        return true;
    }
    const int64_t squared = solve_flight_time_squared(shot, high_arc);
    if (squared >= 0) {
        const int64_t t = fixed_square_root(squared);
        const int64_t denominator = v * t;
        int64_t       sine = 0;
        if (denominator != 0) {
            // The sine is the climb needed without gravity over the path flown, with 0x4000 for
            // 1.0. In the example of the flat shot, 2000 over 100 * 44.7 gives about 7327. The
            // product with 0x4000 can outgrow 64 bits for strong gravity and long flights, hence
            // the wider type, and the clamp keeps rounding from leaving the arcsine's range.
            __int128 rise = static_cast<__int128>(shot.dz) * 65536 - g * squared / 2;
            sine = static_cast<int64_t>(std::clamp<__int128>(rise * 0x4000 / denominator,
                                                             -0x4000, 0x4000));
        }
        *elevation = static_cast<angle>(arcsine(static_cast<int32_t>(sine)));
        *flight_time = whole_ticks(t);
        return true;
    }
    const angle   best = half_line_angle(shot.horizontal, shot.dz);
    const int64_t across = v * cosine_of(best) >> TRIG_SHIFT;
    const int64_t up = v * sine_of(best) >> TRIG_SHIFT;
    // Where the best shot returns to its launch height. With g = -2, v = 100 and 45 degrees both
    // components are cut to 70, so the reach is 4900, and a target 8000 away is pulled back along
    // its own line to 4900. Its height is left as it was.
    const int64_t reach = -2 * across * up / g;
    *elevation = best;
    *flight_time = 0;
    // A target straight above or below has no direction to be moved along, and the division would
    // be by zero.
    if (shot.horizontal > 0) {
        to->x = static_cast<world_distance>(from->x + shot.dx * reach / shot.horizontal);
        to->y = static_cast<world_distance>(from->y + shot.dy * reach / shot.horizontal);
    }
    return false;
}

bool compute_fixed_speed_solution(int16_t projectile_index, const world_point3d* from,
                                  const world_point3d* to, int16_t* launch_speed,
                                  int16_t* flight_time, angle elevation)
{
    // The launch speed passed in is the most that may be used; the speed actually needed replaces
    // it. The outputs are written only on success, so after a refusal the caller's speed and
    // flight time are unchanged.
    const shot_geometry shot = measure_shot(projectile_index, from, to, *launch_speed);
    const int64_t       cosine = cosine_of(elevation), sine = sine_of(elevation);
    if (shot.gravity >= 0 || cosine <= 0)
        return false;
    // How far the target lies below the straight line of the launch; gravity must pull the shot
    // down by just this much. A target on or above the line cannot be hit by a falling shot, so a
    // value of 0 or more is refused.
    const int64_t below_line = shot.dz - shot.horizontal * sine / cosine;
    if (below_line >= 0)
        return false;
    const int64_t t = fixed_square_root((2 * below_line * 65536) / shot.gravity);
    if (t == 0)
        return false;
    // At 45 degrees with g = -2 and a level target 4000 away, the fall of 4000 takes about 63.2
    // ticks, and crossing 4000 in that time needs a speed of 89.
    const int64_t needed = (shot.horizontal * 0x4000 * 65536) / (cosine * t);
    // The speed needed may not be above the one allowed nor below roughly a tenth of it: for 200
    // the lower limit is 200 * 25 / 256 = 19.
    if (needed < shot.speed * 25 / 256 || needed > shot.speed)
        return false;
    *launch_speed = static_cast<int16_t>(needed);
    *flight_time = whole_ticks(t);
    return true;
}

void extend_range_for_height(int32_t dz, int32_t speed_sum, int32_t minimum, int32_t* maximum)
{
    if (speed_sum <= 0)
        return;
    // The range grows by 204 / speed for each unit of height, so slower shots gain more: 1000
    // above the target with speed 408 adds 500. A target above the shooter makes the term
    // negative, and the clamp stops the range from falling below the minimum.
    int64_t grown = *maximum + ((int64_t{0xcc0000} / speed_sum * dz) >> 16);
    *maximum = static_cast<int32_t>(std::clamp<int64_t>(grown, minimum, INT32_MAX));
}

// The cells [x0, x1) × [y0, y1) cut to the map.
struct cell_square
{
    int32_t x0, y0, x1, y1;
};

static cell_square clamp_cell_square(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // A square wholly off the map comes out with an end at or before its start, so the loops over
    // it do nothing.
    return {std::max(x0, 0), std::max(y0, 0), std::min<int32_t>(x1, get_mesh_width()),
            std::min<int32_t>(y1, get_mesh_height_in_cells())};
}

// Calls visit(object index, object) for every object in the cells, rows
// then columns, in each cell's order; visit answers false to stop.
template <typename visitor>
static void visit_cell_objects(const cell_square& square, visitor visit)
{
    if (!get_mesh_cells())
        return;
    for (int32_t y = square.y0; y < square.y1; ++y)
        for (int32_t x = square.x0; x < square.x1; ++x)
            for (int16_t index = get_mesh_cell(x, y)->first_object; index != -1;) {
                object_data* object = get_object(index);
                if (!object)
                    break;
                // Read before the visit, so that the walk can go on even if the visit changes the
                // object's place in the list.
                int16_t next = object->next_object;
                // Ends the walk over all the cells, not just the present one.
                if (!visit(index, object))
                    return;
                index = next;
            }
}

static bool visible_unit_object(const object_data* object)
{
    return object->owner_kind == object_owner_unit && !(object->flags & object_flag_no_shape);
}

int16_t find_first_object_on_line(int16_t self, const world_point3d* from,
                                  const world_point3d* to, int32_t length, angle elevation,
                                  bool test_heights, bool units_exempt, bool wide)
{
    // Each solid object with a shape is projected onto the line, and the one with the smallest
    // distance along it wins. The answer is -1 when nothing stands there, and also when both
    // points lie one above the other, as the line then has no direction.
    int64_t dx = int64_t{to->x} - from->x, dy = int64_t{to->y} - from->y;
    int64_t full = static_cast<int64_t>(isqrt_wide(static_cast<uint64_t>(dx * dx + dy * dy)));
    if (full == 0)
        return -1;
    const int64_t segment = std::min<int64_t>(length, full);
    const int64_t end_x = from->x + dx * segment / full, end_y = from->y + dy * segment / full;
    // Heights are tested along a straight line at a quarter of the elevation, not along the arc:
    // 0x2000 becomes 0x800. The cast to a signed value comes first so that downward angles divide
    // properly, 0xf000 being -0x1000 and becoming -0x400.
    const int64_t slope = sine_of(static_cast<angle>(static_cast<int16_t>(elevation) / 4));
    const int64_t margin = wide ? 256 + 512 : 256;
    int64_t       best = segment;
    int16_t       found = -1;
    // One more cell is taken on each side, because an object is listed in the cell of its position
    // but its radius may reach over the line from the next. The far ends add 2 as they are
    // exclusive.
    cell_square   square = clamp_cell_square(
        static_cast<int32_t>(std::min<int64_t>(from->x, end_x) >> mesh_cell_shift) - 1,
        static_cast<int32_t>(std::min<int64_t>(from->y, end_y) >> mesh_cell_shift) - 1,
        static_cast<int32_t>(std::max<int64_t>(from->x, end_x) >> mesh_cell_shift) + 2,
        static_cast<int32_t>(std::max<int64_t>(from->y, end_y) >> mesh_cell_shift) + 2);
    visit_cell_objects(square, [&](int16_t index, const object_data* object) {
        if (index == self || (object->flags & (object_flag_solid | object_flag_no_shape)) !=
                                 object_flag_solid)
            return true;
        int64_t ox = int64_t{object->position.x} - from->x, oy = int64_t{object->position.y} - from->y;
        // On a line from the origin to (3000, 0), an object at (1000, 200) lies 1000 along and 200
        // across. With radius 100 and the narrow margin of 256 the limit is 356, so it is in the
        // way.
        int64_t along = (ox * dx + oy * dy) / full;
        int64_t across = std::abs(ox * dy - oy * dx) / full;
        if (along < 0 || along >= best || across > object->radius + margin)
            return true;
        // The exemption lifts the height test and nothing else: with it set, a unit near the line
        // counts as in the way however high or low it stands.
        bool height_exempt = units_exempt && object->owner_kind == object_owner_unit;
        if (test_heights && !height_exempt) {
            int64_t height = from->z + (slope * along >> TRIG_SHIFT);
            if (height < object->position.z + object->bottom ||
                height > object->position.z + object->top)
                return true;
        }
        // From here on only objects nearer to the start can win, and of two at equal distance the
        // first one met stays.
        best = along;
        found = index;
        return true;
    });
    return found;
}

static bool point_on_map(int64_t x, int64_t y)
{
    return x >= 0 && y >= 0 && x < int64_t{get_mesh_width()} * mesh_cell_world_size &&
           y < int64_t{get_mesh_height_in_cells()} * mesh_cell_world_size;
}

static bool cell_has_blocking_terrain(int16_t cell_x, int16_t cell_y, const world_point2d*,
                                      const world_point2d*)
{
    uint16_t types = get_mesh_cell(cell_x, cell_y)->flags_and_types;
    // The low byte holds two 4-bit types, and 15 in either of them blocks the cell. The two points
    // the walk passes in are not needed for this.
    return (types & 0xF) == 15 || (types >> 4 & 0xF) == 15;
}

bool line_of_fire_hits_ground(const world_point3d* from, const world_point3d* to,
                              angle elevation)
{
    if (!get_mesh_cells())
        return false;
    // On maps with a ceiling the elevation plays no part: the shot is stopped by blocking cells
    // along its level line.
    if (get_mesh_flags() & mesh_flag_ceiling) {
        const world_point2d start = {from->x, from->y}, end = {to->x, to->y};
        return walk_mesh_cells_along_line(&start, &end, cell_has_blocking_terrain);
    }
    int64_t dx = int64_t{to->x} - from->x, dy = int64_t{to->y} - from->y;
    int64_t full = static_cast<int64_t>(isqrt_wide(static_cast<uint64_t>(dx * dx + dy * dy)));
    // Fifteen points are tested over at most the first 2560 units. For a target 3000 away they lie
    // about 170 apart and the last is at 2389, so ground beyond that is not looked at.
    int64_t tested = std::min<int64_t>(full, 2560);
    int64_t tangent = tangent_table[trig_table_index(
        static_cast<angle>(static_cast<int16_t>(elevation) / 2))];
    for (int64_t i = 0; i < 15; ++i) {
        int64_t along = tested * i / 15;
        int64_t x = full ? from->x + dx * along / full : from->x;
        int64_t y = full ? from->y + dy * along / full : from->y;
        if (!point_on_map(x, y))
            continue;
        const world_point2d point = {static_cast<world_distance>(x), static_cast<world_distance>(y)};
        int64_t height = from->z + (along * tangent >> TRIG_SHIFT);
        if (height < get_mesh_height(&point, mesh_height_ground))
            return true;
    }
    return false;
}

static int16_t definition_class(const monster_data* monster)
{
    const monster_definition* definition = definition_of(monster);
    return definition ? definition->monster_class : int16_t{-1};
}

static angle direction_to(const object_data* from, const object_data* to)
{
    return arctangent(to->position.x - from->position.x, to->position.y - from->position.y);
}

static int32_t distance_between(const object_data* a, const object_data* b)
{
    return horizontal_distance(&a->position, &b->position);
}

// Whether a unit that has target unit K takes T instead.
static bool replaces_target(const monster_data* monster, int16_t unit, int16_t target,
                            int16_t mode)
{
    const monster_data* current = get_monster(monster->target_unit);
    // The present target's record is gone or there was none, so the new one is taken. The
    // candidate's own record must exist; the caller has checked it.
    if (!current)
        return true;
    const monster_data* candidate = get_monster(target);
    const int16_t       kind = definition_class(monster);
    const bool          no_attack = monster->flags2 & monster_flag2_no_usable_attack;
    // A class 1 unit that found no usable attack lets its target go for another unless the attack
    // was ordered. Other classes in that state do so only on a collision with a unit of the same
    // definition as the target.
    if (kind == 1 && no_attack && !(monster->flags & monster_flag_ordered_attack))
        return true;
    if (kind != 1 && no_attack && (mode & target_mode_collision) &&
        current->definition == candidate->definition)
        return true;
    // Past this test the candidate is attacking this unit and the present target is not. A
    // script's target is kept, and an ordered one gives way without force only to a unit of the
    // same definition.
    if ((monster->flags & monster_flag_script_target) ||
        ((monster->flags & monster_flag_ordered_attack) && !(mode & target_mode_forced) &&
         candidate->definition != current->definition) ||
        candidate->target_unit != unit || current->target_unit == unit)
        return false;
    const object_data* own = object_of(monster);
    const object_data* to_candidate = object_of(candidate);
    const object_data* to_current = object_of(current);
    if (!own || !to_candidate || !to_current)
        return false;
    if (mode & target_mode_collision) {
        if (!(definition_of(monster)->flags & monster_flag_switches_targets_on_collision))
            return true;
        // The candidate must lie more than 0x1000, or 22.5 degrees, nearer to the unit's facing.
        // With the present target 0x2000 off, one at 0x800 wins and one at 0x1000 does not.
        return angle_difference(own->facing, direction_to(own, to_candidate)) <
               angle_difference(own->facing, direction_to(own, to_current)) - 0x1000;
    }
    // The candidate must be nearer by more than 2048, so against a target 5000 away it has to be
    // within 2952. The gap keeps the unit from going back and forth between two attackers at about
    // the same distance.
    return distance_between(own, to_candidate) < distance_between(own, to_current) - 2048;
}

static bool wary_of(const monster_data* monster, int16_t target)
{
    switch (definition_class(monster)) {
    case 0:
    case 3:
        return definition_class(get_monster(target)) != 2;
    case 2:
        // For class 2 wariness is settled when it takes a target from having none; a later change
        // of target carries the flag over.
        return monster->target_unit != -1 ? (monster->flags & monster_flag_wary) != 0 : true;
    case 4:
    case 5:
    case 6:
        return true;
    default:
        return false;
    }
}

// Answers whether the unit ends up with this target, not whether anything changed: a refusal still
// gives true if it was the target already. Without force, an ordered target is not given up.
bool set_monster_target(int16_t unit, int16_t target, int16_t mode)
{
    monster_data* monster = get_monster(unit);
    if (!monster || !get_monster(target) || !definition_of(monster))
        return false;
    if ((monster->flags2 & monster_flag2_timed_effect) || are_monsters_allied(unit, target) ||
        ((monster->flags & monster_flag_ordered_target) && !(mode & target_mode_forced)) ||
        !replaces_target(monster, unit, target, mode))
        return monster->target_unit == target;
    if (monster->target_unit == target)
        return true;
    const bool had_target = monster->target_unit != -1;
    const bool had_no_attack = monster->flags2 & monster_flag2_no_usable_attack;
    // Worked out before anything is cleared, since it may read the present target and the wary
    // flag, both of which are overwritten below.
    const bool wary = wary_of(monster, target);
    if (object_data* object = get_object(monster->object))
        object->flags &= ~object_flag_held_in_place;
    // These flags describe dealings with the former target, such as a walk into range or a failed
    // aim, and would mislead the unit about the new one.
    monster->flags &= ~(monster_flag_walking_to_range | monster_flag_target_near |
                        monster_flag_no_firing_solution | monster_flag_backing_off |
                        monster_flag_holding | monster_flag_special_ability |
                        monster_flag_final_attack_used | monster_flag_script_target |
                        monster_flag_wary);
    monster->flags2 &= static_cast<uint16_t>(
        ~(monster_flag2_no_usable_attack | monster_flag2_attack_under_way));
    monster->target_unit = target;
    monster->flags |= monster_flag_has_target | monster_flag_target_is_unit |
                      monster_flag_plan_movement | monster_flag_idle_ready |
                      (wary ? uint32_t{monster_flag_wary} : 0u);
    // Neighbours are called when the unit had no target or could do nothing to it, so a mere
    // change of target does not alert them again.
    if ((!had_target || had_no_attack) && (mode & target_mode_alert) && !wary)
        alert_nearby_monsters(unit, target);
    return true;
}

void alert_nearby_monsters(int16_t unit, int16_t target)
{
    const monster_data*       monster = get_monster(unit);
    const monster_definition* definition = definition_of(monster);
    const object_data*        object = object_of(monster);
    if (!definition || !object)
        return;
    // Half the side of the square in cells: a radius of 5120 reaches 10 cells each way, 21 across.
    // Units in its corners are included, as no exact distance is tested.
    const int32_t half = definition->alert_radius / 512;
    const int32_t x = object->position.x >> mesh_cell_shift, y = object->position.y >> mesh_cell_shift;
    const int16_t kind = definition->monster_class;
    visit_cell_objects(clamp_cell_square(x - half, y - half, x + half + 1, y + half + 1),
                       [&](int16_t, const object_data* other) {
                           if (!visible_unit_object(other) || other->owner_index == unit)
                               return true;
                           const monster_data* ally = get_monster(other->owner_index);
                           // Neighbours that are holding are left alone. The others are given mode
                           // 0, without the alert bit, so that they do not alert units in their
                           // turn and the call ends here.
                           if (ally && ally->team == monster->team &&
                               !(ally->flags & monster_flag_holding) &&
                               definition_class(ally) == kind && kind != monster_class_never_allied)
                               set_monster_target(other->owner_index, target, 0);
                           return true;
                       });
}

// The first cell of an n-cell square placed ahead of a point by the facing
// (or centred on it), clamped to the map.
static int32_t first_square_cell(int32_t coordinate, int32_t n, int32_t weight, int32_t size)
{
    // The weight is the share of the square that lies before the point, in 65536ths: 21 cells with
    // weight 0x4000 put 5 before it. Near an edge the square is shifted to stay on the map and is
    // not made smaller unless the map itself is narrower.
    int32_t cell = (coordinate >> mesh_cell_shift) - static_cast<int32_t>(int64_t{n} * weight / 65536);
    return std::clamp(cell, 0, std::max(0, size - n));
}

static void place_search_square(const world_point2d& at, angle facing, bool centred, int32_t n,
                                cell_square* square)
{
    int32_t u = 0x8000, v = 0x8000;
    if (!centred) {
        // Turns the facing into shares for x and y so that about three quarters of the square lie
        // ahead. Facing 0 gives u = 0x4000 and v = 0x8000: a quarter behind along x, centred along
        // y. At the change of quarter, 0x2000, both are 0x4000, so the square slides round without
        // a jump.
        int32_t t = ((facing + 0x2000) % 0x4000) * 2 + 0x4000;
        switch (((facing + 0x2000) % 0x10000) >> 14) {
        case 0: u = 0x4000, v = 0x10000 - t; break;
        case 1: u = t, v = 0x4000; break;
        case 2: u = 0xc000, v = t; break;
        default: u = 0x10000 - t, v = 0xc000; break;
        }
    }
    int32_t x0 = first_square_cell(at.x, n, u, get_mesh_width());
    int32_t y0 = first_square_cell(at.y, n, v, get_mesh_height_in_cells());
    *square = clamp_cell_square(x0, y0, x0 + n, y0 + n);
}

int16_t find_monster_target(int16_t unit, int16_t mode)
{
    const monster_data*       monster = get_monster(unit);
    const monster_definition* definition = definition_of(monster);
    const object_data*        object = object_of(monster);
    if (!definition || !object || (monster->flags2 & monster_flag2_timed_effect))
        return -1;
    const monster_data* current = get_monster(monster->target_unit);
    const object_data*  current_object = object_of(current);
    const bool          panicked = monster->flags2 & monster_flag2_panicked;
    // The side of the square in cells. A unit without a target uses its vision, so a range of 5120
    // gives 11 cells; a panicked unit uses 20 whatever the mode and looks round itself evenly
    // instead of ahead.
    int32_t             n = mode == target_search_near_target ? 12
                            : mode == target_search_idle      ? 4
                            : current                         ? 21
                                                              : definition->vision_range / 512 + 1;
    if (panicked)
        n = 20;
    world_point2d centre = {object->position.x, object->position.y};
    if (mode == target_search_near_target && current_object)
        centre = {current_object->position.x, current_object->position.y};
    angle facing = current_object ? direction_to(object, current_object) : object->facing;
    cell_square square;
    place_search_square(centre, facing, panicked || mode == target_search_near_target, n, &square);

    // The current target counts for the scores unless a class 1 unit that
    // found no usable attack (and has no ordered one) lets it go.
    const monster_data* compared = current;
    if (definition->monster_class == 1 && !(monster->flags & monster_flag_ordered_attack) &&
        (monster->flags2 & monster_flag2_no_usable_attack))
        compared = nullptr;
    const bool skip_current = mode == target_search_near_unit || mode == target_search_near_target;
    // Distances stay squared until two candidates tie on the score: the
    // rounded roots decide then (a smaller square never has a larger root).
    int16_t  best = -1;
    int32_t  best_score = -1, best_distance = -1;
    uint64_t best_square = 0;
    visit_cell_objects(square, [&](int16_t, const object_data* other) {
        if (!visible_unit_object(other) || other->owner_index == unit ||
            (other->flags & object_flag_submerged) != (object->flags & object_flag_submerged))
            return true;
        int16_t             candidate = other->owner_index;
        const monster_data* seen = get_monster(candidate);
        if (!seen)
            return true;
        // An ally is no target but may point to one: if it has the same unit definition and
        // attacks a unit without orders and without being wary, its target becomes the candidate.
        // In the idle mode this is the only way to find one.
        if (are_monster_records_allied(monster, definition, seen, definition_of(seen))) {
            const uint32_t attacking = seen->flags & (monster_flag_ordered_attack |
                                                      monster_flag_target_is_unit | monster_flag_wary);
            if (seen->unit_definition != monster->unit_definition ||
                attacking != monster_flag_target_is_unit)
                return true;
            candidate = seen->target_unit;
        } else if (mode == target_search_idle) {
            return true;
        }
        const monster_data* chosen =
            candidate == other->owner_index ? seen : get_monster(candidate);
        // The checks are made on the final candidate, since an ally's target may be this very
        // unit, the target to be skipped, or a unit without an object.
        const object_data*  chosen_object = object_of(chosen);
        if (!chosen_object || candidate == unit || (skip_current && candidate == monster->target_unit) ||
            (chosen->flags2 & monster_flag2_never_searched))
            return true;
        const uint64_t square = horizontal_square(&object->position, &chosen_object->position);
        // Being of the same definition as the compared target earns a point, and the test against
        // the preference distance adds its result. A candidate that already targets this unit
        // gains another, but beside a compared target only if it has scored before.
        int32_t score = (compared && chosen->definition == compared->definition) +
                        isqrt_wide_below(square, definition->preference_distance);
        if (chosen->target_unit == unit && (!compared || score > 0))
            ++score;
        bool nearer = false;
        if (score == best_score && square < best_square) {
            // A best distance of -1 means that the root of the best square has not been taken yet.
            // Equal roots leave the earlier candidate in place.
            if (best_distance == -1)
                best_distance = static_cast<int32_t>(isqrt_wide(best_square));
            const int32_t distance = static_cast<int32_t>(isqrt_wide(square));
            nearer = distance < best_distance;
            if (nearer)
                best_distance = distance;
        }
        if (score > best_score || nearer) {
            best = candidate;
            best_score = score;
            best_square = square;
            if (!nearer)
                best_distance = -1;
        }
        return true;
    });
    return best;
}

bool sum_vitality_near_point(const world_point3d* point, int16_t team, int32_t radius)
{
    // Whole cells are counted, not exact distances: a radius of 700 gives 1212 / 512 = 2 cells on
    // each side of the point's own.
    const int32_t reach = (radius + 512) / 512;
    const int32_t x = point->x >> mesh_cell_shift, y = point->y >> mesh_cell_shift;
    int64_t       allied = 0, others = 0;
    visit_cell_objects(clamp_cell_square(x - reach, y - reach, x + reach + 1, y + reach + 1),
                       [&](int16_t, const object_data* object) {
                           const monster_data* monster = visible_unit_object(object)
                                                             ? get_monster(object->owner_index)
                                                             : nullptr;
                           // Vitality below 0 counts as 0, so a unit past dying does not lower its
                           // side's sum.
                           if (monster)
                               (monster->team == team || are_teams_allied(team, monster->team)
                                    ? allied
                                    : others) += std::max<int16_t>(object->vitality, 0);
                           return true;
                       });
    // Tells whether the blow is worth it: the others must have at least three times the vitality
    // of the point's side. Against 100 allied, 299 is refused and 300 accepted. With nobody near
    // both sums are 0 and the answer is true.
    return others >= 3 * allied;
}

// A killed unit leaves the lock's bloodless remains instead of its own; a
// presentation-only group, so this machine's preference alone decides it.
static void start_remains_effect(int16_t unit)
{
    const monster_data*       monster = get_monster(unit);
    const monster_definition* definition =
        monster ? get_monster_definition(monster->definition) : nullptr;
    if (!definition || (definition->flags & monster_flag_no_kill_response) ||
        !projectiles_hidden_by_preference())
        return;
    const marker_data* marker = find_marker_by_instance(marker_type_unit, unit);
    if (marker && (marker->flags & unit_marker_flag_starts_out_of_play))
        return;
    start_monster_effect_group(monster, 'nobd');
}

void forget_removed_monster(int16_t removed)
{
    // The effect reads the removed unit's own record, so this has to run while that record can
    // still be found.
    if (get_monster_removal_reason() == monster_removal_killed)
        start_remains_effect(removed);
    for (int16_t unit = 0; unit < get_monster_slot_count(); ++unit) {
        monster_data* monster = get_monster(unit);
        if (!monster || unit == removed)
            continue;
        if (monster->last_attacker == removed)
            monster->last_attacker = -1;
        if (monster->target_unit != removed)
            continue;
        // A unit out of play keeps its slot and may come back: it forgets the
        // removed unit, whose slot another unit may take, but looks for no
        // other target while hidden.
        const bool in_play = !(monster->flags & monster_flag_out_of_play);
        // Both searches come before the target is cleared: they skip the present target, and the
        // second is centred on its object.
        int16_t    next = in_play ? find_monster_target(unit, target_search_near_unit) : int16_t{-1};
        if (in_play && next == -1)
            next = find_monster_target(unit, target_search_near_target);
        // The marks of orders go before the new target is offered, because an ordered target would
        // make the unit refuse it.
        uint32_t dropped = monster_flag_ordered_target | monster_flag_ordered_attack |
                           monster_flag_target_is_unit | monster_flag_final_facing |
                           monster_flag_no_firing_solution | monster_flag_alternate_attack |
                           monster_flag_special_ability | monster_flag_script_target;
        // A unit that also has a point to attack still has a target after this.
        if (!(monster->flags & monster_flag_target_is_point))
            dropped |= monster_flag_has_target;
        monster->flags = (monster->flags & ~dropped) | monster_flag_idle_ready;
        monster->flags2 &= static_cast<uint16_t>(
            ~(monster_flag2_no_usable_attack | monster_flag2_attack_under_way));
        monster->target_unit = -1;
        if (!in_play)
            continue;
        bool accepted = next != -1 && set_monster_target(unit, next, 0);
        if (!accepted) {
            int8_t action = monster->action;
            // Only idling, moving and dodging are cut short here. A unit in another action keeps
            // it, and its waypoints and panic are dropped all the same.
            if ((action >= monster_action_idle && action <= monster_action_last_movement) ||
                action == monster_action_dodging)
                set_monster_sequence(unit, monster_action_idle, 0);
            monster->flags &= ~monster_flag_final_facing;
            monster->waypoint_count = 0;
            monster->flags2 &= static_cast<uint16_t>(~monster_flag2_panicked);
        }
    }
}

static int16_t held_object_projectile(const monster_data* monster)
{
    const object_data* held = get_object(monster->held_object);
    return held ? get_object_projectile_definition(held) : int16_t{-1};
}

// What aiming decided: the point aimed at, the facing and elevation, the
// flight time and the launch point.
struct aim
{
    world_point3d target;
    world_point3d launch;
    angle         facing;
    angle         elevation;
    int16_t       flight_time;
    // False makes an aim fail; in firing it makes the unit use the facing and elevation stored
    // when it aimed.
    bool          solved;
};

// The launch point: the key point of the sequence's frame for the facing.
static void find_launch_point(const monster_data* monster, int16_t sequence, aim* shot)
{
    const object_data* object = object_of(monster);
    shot->launch = object->position;
    // The facing must be set before this, as the key point depends on it. Without a sequence the
    // object's own position serves as the launch point.
    if (sequence != -1)
        get_object_key_point(monster->object, sequence, -1, shot->facing, &shot->launch);
}

static bool steep_downward_shot(const monster_attack* attack, const world_point3d* from,
                                const world_point3d* to)
{
    // The same limits of 768 and 2048 as for the attack's range, but measured between the two
    // points passed in, here from the launch point.
    return (attack->flags & attack_flag_steep_down) && int64_t{to->z} - from->z < -768 &&
           horizontal_distance(from, to) < 2048;
}

// Step 4 of aiming: a shot at the target unit or point.
static void aim_at_target(int16_t unit, monster_data* monster, const monster_attack* attack,
                          int16_t projectile,
                          int16_t mode, int16_t sequence, aim* shot)
{
    const monster_data* target_unit = get_monster(monster->target_unit);
    const bool          moved = target_unit && (target_unit->flags2 & monster_flag2_moved);
    const bool          point = monster->flags & monster_flag_target_is_point;
    // The lead uses the flight time left in the unit by an earlier aim, because the new one
    // depends on the target position still to be found. A firing call thus leads by the time its
    // own aim worked out.
    int32_t lead = (attack->flags & attack_flag_leads_target) && (point || moved) ? monster->flight_time
                                                                                  : 0;
    get_monster_target_position(unit, &shot->target,
                                (attack->flags & attack_flag_aims_at_feet) ? target_height_base
                                                                           : target_height_upper,
                                static_cast<int16_t>(lead));
    const object_data* object = object_of(monster);
    // The facing is first taken from the unit's centre, since the launch point cannot be found
    // without one. In firing it is then taken again from the launch point, which lies to one side
    // of the centre for many sequences.
    shot->facing = arctangent(shot->target.x - object->position.x, shot->target.y - object->position.y);
    find_launch_point(monster, sequence, shot);
    if (mode == attack_use_fire)
        shot->facing = arctangent(shot->target.x - shot->launch.x, shot->target.y - shot->launch.y);

    const projectile_definition* definition = get_projectile_definition(projectile);
    const bool direct = !definition || (definition->flags & projectile_strikes_at_launch);
    const bool hovers = definition && (get_object_definition(definition->object_definition_index)->flags &
                                       object_definition_hovers);
    shot->elevation = 0;
    shot->flight_time = 0;
    if (!direct && !hovers) {
        if ((attack->flags & attack_flag_fixed_angle) &&
            !steep_downward_shot(attack, &shot->launch, &shot->target)) {
            int64_t across = horizontal_distance(&shot->launch, &shot->target);
            shot->elevation = half_line_angle(across, int64_t{shot->target.z} - shot->launch.z);
            // The solver writes the speed it needs straight into the unit, so the launch later
            // uses that speed and not the one drawn.
            shot->solved = compute_fixed_speed_solution(projectile, &shot->launch, &shot->target,
                                                        &monster->launch_speed, &shot->flight_time,
                                                        shot->elevation);
        } else {
            shot->solved = compute_ballistic_solution(
                projectile, &shot->launch, &shot->target, monster->launch_speed, &shot->flight_time,
                &shot->elevation, attack->flags & attack_flag_high_arc);
        }
        if (!shot->solved) {
            // The mark stays even if the next line lets the shot go; it is cleared at the start of
            // the next attempt to attack.
            monster->flags |= monster_flag_no_firing_solution;
            shot->solved = (attack->flags & attack_flag_fires_without_solution) &&
                           !(monster->flags & monster_flag_alternate_attack);
        }
    } else if (!direct) {
        int32_t distance = horizontal_distance(&shot->launch, &shot->target);
        // A hovering shot flies level at elevation 0, so its time is the distance over the speed:
        // 3000 at speed 100 takes 30 ticks. A speed of 0 gives time 0 and avoids the division.
        shot->flight_time =
            attack->launch_speed > 0 ? static_cast<int16_t>(distance / attack->launch_speed) : 0;
        shot->solved = true;
    } else if (attack->flags & attack_flag_not_aimed) {
        shot->solved = false;
    } else {
        const object_data* target_object = object_of(target_unit);
        // A blow that strikes at launch has no flight to solve and counts as solved if the target
        // is within the maximum range now. A submerged unit cannot strike one that floats.
        shot->solved = horizontal_distance(&object->position, &shot->target) <= attack->maximum_range &&
                       !((object->flags & object_flag_submerged) && target_object &&
                         (target_object->flags & object_flag_floats));
    }
}

// Step 5: straight ahead along the wanted facing to the attack's range.
static void aim_ahead(const monster_data* monster, const monster_attack* attack, int16_t sequence,
                      aim* shot)
{
    shot->elevation = 0;
    shot->facing = monster->wanted_facing;
    find_launch_point(monster, sequence, shot);
    world_point2d end = {shot->launch.x, shot->launch.y};
    translate_point2d(&end, attack->maximum_range, shot->facing);
    shot->target = {end.x, end.y, shot->launch.z};
    // Beyond the map's edge there is no ground to ask for, so the point keeps the launch height.
    if (point_on_map(end.x, end.y))
        shot->target.z = get_mesh_height(&end, mesh_height_ground);
    shot->solved = true;
}

// Both ends of a long path are looked at; its middle flies over what stands
// between.
static bool trajectory_meets_model(const aim& shot)
{
    bool first = false, second = false;
    test_trajectory_against_models(&shot.launch, &shot.target, shot.elevation, &first, &second);
    return first || second;
}

// Step 7: whether the aimed shot may go; false stops it (the unit may have
// side-stepped or spoken).
static bool shot_may_go(int16_t unit, monster_data* monster, const monster_attack* attack,
                        int16_t projectile, const aim& shot)
{
    const projectile_definition* definition = get_projectile_definition(projectile);
    const object_data*           object = object_of(monster);
    // A projectile that strikes at launch skips the tests for models and ground. One that hovers
    // or rides lightning skips the ground alone.
    if (definition && !(definition->flags & projectile_strikes_at_launch)) {
        if (!(monster->flags2 & monster_flag2_skips_models) && trajectory_meets_model(shot))
            return false;
        const bool falls = !(get_object_definition(definition->object_definition_index)->flags &
                             object_definition_hovers);
        if (falls && !(definition->flags & projectile_rides_lightning) &&
            line_of_fire_hits_ground(&shot.launch, &shot.target, shot.elevation))
            return false;
    }
    const bool point = monster->flags & monster_flag_target_is_point;
    world_point3d start = shot.launch;
    world_point2d back = {start.x, start.y};
    // The line starts one radius behind the launch point, so that something standing between the
    // unit and the point where the shot appears is also found.
    translate_point2d(&back, object->radius, static_cast<angle>(shot.facing + 0x8000));
    start.x = back.x;
    start.y = back.y;
    const bool units_exempt = attack->flags & attack_flag_line_ignores_units;
    // Only the near part of the path is looked at, 768 units for a point and 2048 for a unit.
    int16_t    blocker = find_first_object_on_line(monster->object, &start, &shot.target,
                                                   point ? 768 : 2048, shot.elevation, true,
                                                   units_exempt, false);
    if (const object_data* in_way = get_object(blocker)) {
        // A solid object that is no unit stops the shot and makes the unit step aside, so that a
        // later attempt starts from another place.
        if (in_way->owner_kind != object_owner_unit) {
            side_step_monster(unit, blocker);
            return false;
        }
        // An ally in the way stops the shot. If it is walking the unit only speaks, as the ally
        // may clear the line by itself; otherwise the unit steps aside. A unit that is not allied
        // does not stop the shot, even if it is not the target.
        if (in_way->owner_index != monster->target_unit && are_monsters_allied(unit, in_way->owner_index)) {
            const monster_data* ally = get_monster(in_way->owner_index);
            if (ally && ally->action >= monster_action_first_movement &&
                ally->action <= monster_action_last_movement)
                play_monster_response(unit, response_ally_in_the_way);
            else
                side_step_monster(unit, blocker);
            return false;
        }
    }
    const object_data* target = object_of(get_monster(monster->target_unit));
    if (!point && target && !(monster->flags & monster_flag_ordered_attack)) {
        // The line is now walked from the target back towards the launch point, which covers the
        // far end of a long shot that the first test did not reach. Ordered attacks and points are
        // spared this test.
        int16_t behind = find_first_object_on_line(monster->target_unit == -1 ? int16_t{-1}
                                                                               : get_monster(monster->target_unit)->object,
                                                   &target->position, &shot.launch, 2048,
                                                   shot.elevation, true, units_exempt, false);
        const object_data* in_way = get_object(behind);
        if (in_way && behind != monster->object &&
            (in_way->owner_kind != object_owner_unit || are_monsters_allied(unit, in_way->owner_index)))
            return false;
    }
    if ((attack->flags & attack_flag_area_weapon) && !point && target && definition) {
        int32_t radius = int32_t{definition->damage.radius} + definition->damage.radius_random;
        // The largest radius the blow can have is used. An order overrides a poor balance of
        // vitality, and the unit then speaks a warning but still attacks.
        if (!sum_vitality_near_point(&shot.target, monster->team, radius)) {
            if (!(monster->flags & monster_flag_ordered_attack))
                return false;
            play_monster_response(unit, response_area_weapon_warning);
        }
    }
    return true;
}

static void add_recovery(int16_t unit, const monster_attack* attack)
{
    // Looked up again and tested, since the launch before this call may have removed the unit.
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    int32_t level = get_monster_experience_level(unit);
    // With 30 ticks, level 2 and a reduction of 5 the base is 20, and the random part adds 0, 1 or
    // 2 for draws below 32768. The sum is added to the countdown and does not replace it.
    int32_t ticks = attack->recovery_ticks - level * attack->recovery_reduction +
                    ((int32_t{global_random()} * 3) >> 15);
    monster->countdown = static_cast<int16_t>(monster->countdown + ticks);
}

// Step 8: the shot leaves.
static void launch_shot(int16_t unit, monster_data* monster, int16_t attack_index,
                        const monster_attack* attack, int16_t projectile, int16_t mode, bool unaimed,
                        aim shot)
{
    // Marks the attack as spent, so that neither a repeated firing call nor an interruption
    // launches a second shot until the next aim clears it.
    monster->flags |= monster_flag_shot_fired;
    monster->flags2 &= static_cast<uint16_t>(~monster_flag2_attack_under_way);
    const bool throws = attack->flags & attack_flag_throws_held_object;
    projectile_launch launch = {};
    launch.flags = projectile_flag_target_point;
    launch.launch_scale = 256;
    launch.origin = shot.launch;
    launch.target_point = shot.target;
    launch.owner = unit;
    launch.parent = -1;
    launch.source_object = throws ? monster->held_object : monster->object;
    launch.target_unit = -1;
    // An attack cut short, or one whose unit is marked ready to idle, aims at no unit. An unaimed
    // attack names its own unit instead.
    if (mode != attack_use_interrupted && !(monster->flags & monster_flag_idle_ready))
        launch.target_unit = unaimed ? unit : targets_unit(monster) ? monster->target_unit : int16_t{-1};
    int32_t speed = monster->launch_speed;
    // An interrupted attack lets its shot go wild: a speed of 300 becomes 150 to 299, and facing
    // and elevation each stray by up to about 22.5 degrees, from -0xfff to 0x1000.
    if (mode == attack_use_interrupted) {
        int32_t half = speed / 2;
        if (half > 0)
            speed = half + global_random() % half;
        shot.elevation = static_cast<angle>(shot.elevation + 0x1000 - (global_random() & 0x1fff));
        shot.facing = static_cast<angle>(shot.facing + 0x1000 - (global_random() & 0x1fff));
        if (attack->flags & attack_flag_uses_ammunition)
            projectile = definition_of(monster)->ammunition_projectile;
    }
    vector3d_from_angles(&launch.velocity, speed, shot.facing, shot.elevation);
    // Experience narrows the spread: 20 with a reduction of 4 is 8 at level 3, and then each
    // velocity component is drawn from 17 values starting 8 below it. At 0 nothing is drawn.
    int32_t spread = std::max<int32_t>(0, attack->spread - get_monster_experience_level(unit) *
                                                               attack->spread_reduction);
    if (spread > 0)
        for (int16_t* component : {&launch.velocity.i, &launch.velocity.j, &launch.velocity.k})
            *component = static_cast<int16_t>(add_random(*component - spread, 2 * spread + 1));
    launch.definition_index = projectile;
    launch.facing = shot.facing;
    launch.elevation = shot.elevation;
    // An attack without a projectile launches nothing, but what follows still takes its charge,
    // ammunition and power.
    int16_t flying = projectile != -1 ? new_projectile(&launch) : int16_t{-1};
    bool    used_up = false;
    if (attack_index == held_artifact_attack) {
        const artifact_definition* artifact = get_artifact_definition(monster->held_artifact);
        object_data*               held = get_object(monster->held_object);
        if (held && held->charges > 0)
            --held->charges;
        monster->display_change_flags |= 0x08;
        used_up = artifact && (artifact->flags & artifact_used_up_when_empty) && held &&
                  held->charges <= 0;
    }
    if (throws || used_up) {
        // The object thrown or used up lives on as the projectile's object.
        const projectile_data* thrown = get_projectile(flying);
        const object_data*     held = get_object(monster->held_object);
        int16_t                identifier = held ? held->identifier : int16_t{-1};
        // The identifier is saved before the held object is deleted and given to the projectile's
        // object afterwards, so the two objects do not carry it at the same time.
        if (held)
            delete_object(monster->held_object);
        if (thrown && held)
            set_object_identifier(thrown->object_index, identifier);
        monster->held_object = -1;
        monster->held_artifact = -1;
        // The held artifact's attack index means nothing once the artifact is gone, so it must not
        // stay behind as the action's parameter.
        if (monster->action_parameter == held_artifact_attack)
            monster->action_parameter = -1;
        monster->display_change_flags |= 0x08;
    }
    if (attack->flags & attack_flag_uses_ammunition) {
        --monster->ammunition;
        monster->display_change_flags |= 0x80;
    }
    monster->power = static_cast<int16_t>(std::max(0, monster->power - attack->power_cost));
    monster->flags2 &= static_cast<uint16_t>(~monster_flag2_skips_models);
    // A point is attacked once and then forgotten; the unit keeps a target only if it also has a
    // unit to attack.
    monster->flags &= ~monster_flag_target_is_point;
    if (!targets_unit(monster))
        monster->flags &= ~monster_flag_has_target;
}

// Firing on a unit of an allied team ends the alliance, unless newer rules
// let a special attack that may hit friends do so.
static void break_alliance_by_shot(const monster_data* monster, const monster_attack* attack)
{
    const monster_data* target = targets_unit(monster) ? get_monster(monster->target_unit) : nullptr;
    if (!target || target->team == monster->team || !are_teams_allied(monster->team, target->team))
        return;
    if (game_rules_version_at_least(3) && (attack->flags & attack_flag_special) &&
        (attack->second_flags & attack_second_flag_hits_friends))
        return;
    set_team_alliance(monster->team, target->team, 0);
}

// For an aim the answer tells whether the unit has entered the aiming action; in the other modes,
// whether a shot was launched. The attack index passed to an aim becomes the action's parameter,
// which tells the later steps which attack is under way.
bool use_monster_attack(int16_t unit, int16_t attack_index, int16_t mode)
{
    monster_data*         monster = get_monster(unit);
    const monster_attack* attack = get_monster_attack(unit, attack_index);
    if (!attack || !object_of(monster))
        return false;
    int16_t projectile = attack->projectile_index;
    // An attack on the unit itself, one marked as not aimed and one without a projectile need no
    // target and are not tested for obstacles.
    bool    unaimed = (monster->target_unit == unit && (monster->flags & monster_flag_target_is_unit)) ||
                   (attack->flags & attack_flag_not_aimed) || projectile == -1;
    if (monster->flags2 & monster_flag2_marked)
        set_monster_marked(unit, false);
    if (mode == attack_use_interrupted && (monster->flags & monster_flag_shot_fired))
        return false;
    // A thrown object flies as itself, so its own projectile replaces the one in the attack.
    if (attack->flags & attack_flag_throws_held_object)
        projectile = held_object_projectile(monster);
    if (unaimed)
        monster->flags &= ~monster_flag_idle_ready;
    const bool has_target = monster->flags & (monster_flag_target_is_unit | monster_flag_target_is_point);
    if (mode == attack_use_aim) {
        if (!unaimed && !has_target)
            return false;
        // The random speed is drawn once, in aiming. The shot is solved for this speed, so firing
        // must use the same one.
        monster->launch_speed =
            static_cast<int16_t>(add_random(attack->launch_speed, attack->launch_speed_random));
    }
    const int16_t sequence = mode == attack_use_aim ? level_attack_sequence(attack)
                                                    : int16_t{object_of(monster)->sequence};
    aim shot = {};
    // The shot goes straight ahead along the wanted facing when there is nothing to aim at, when
    // the attack is interrupted, or when the unit is to fire while marked ready to idle.
    if (!unaimed && mode != attack_use_interrupted && has_target &&
        !(mode == attack_use_fire && (monster->flags & monster_flag_idle_ready)))
        aim_at_target(unit, monster, attack, projectile, mode, sequence, &shot);
    else
        aim_ahead(monster, attack, sequence, &shot);
    if (!shot.solved) {
        if (mode == attack_use_aim)
            return false;
        // The target may have moved out of reach since the aim; the shot then leaves as it was
        // aimed.
        shot.elevation = monster->launch_elevation;
        shot.facing = monster->wanted_facing;
    }
    bool result = true;
    if (mode == attack_use_aim) {
        // An unaimed attack keeps the unit's present facing, so it does not turn first.
        if (unaimed)
            monster->wanted_facing = shot.facing = object_of(monster)->facing;
        else if (!shot_may_go(unit, monster, attack, projectile, shot))
            return false;
        monster->wanted_facing = shot.facing;
        monster->launch_elevation = shot.elevation;
        monster->flight_time = shot.flight_time;
        // The mark of a fired shot must be cleared here, or the firing call would launch nothing.
        monster->flags &= ~(monster_flag_shot_fired | monster_flag_idle_ready);
        set_monster_sequence(unit, monster_action_aiming, static_cast<int8_t>(attack_index));
    } else {
        result = false;
        // A draw below the threshold loses the shot, though the recovery below is added all the
        // same. No number is drawn once the shot has gone.
        if (!(monster->flags & monster_flag_shot_fired) && global_random() >= attack->skip_threshold) {
            launch_shot(unit, monster, attack_index, attack, projectile, mode, unaimed, shot);
            result = true;
        }
    }
    add_recovery(unit, attack);
    // The record is looked up again because the launch may have removed the unit. A successful aim
    // is enough to end the alliance; it does not wait for the shot.
    if (result && get_monster(unit))
        break_alliance_by_shot(monster, attack);
    return result;
}

bool monster_try_attack(int16_t unit)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return false;
    // Cleared first, so that afterwards the flag tells about this attempt and not an earlier one.
    monster->flags &= ~monster_flag_no_firing_solution;
    bool attacked = false;
    // A unit stepping aside does not attack, but it goes through the countdown and the marks of a
    // failed attempt like any other.
    if (!(monster->flags & monster_flag_side_stepping)) {
        int16_t attack = choose_monster_attack(unit, attack_choice_in_range);
        attacked = attack != -1 && use_monster_attack(unit, attack, attack_use_aim);
    }
    // Set after the attack was tried, so it replaces the recovery that aiming added. On campaign
    // levels computer-controlled players wait longer at the two lowest difficulties, 45 and 30
    // ticks.
    monster->countdown = 15;
    const game_data* game = current_game_data;
    if ((game->game_flags & game_flag_campaign_level) && is_player_computer_controlled(monster->player)) {
        if (game->difficulty == 0)
            monster->countdown = 45;
        else if (game->difficulty == 1)
            monster->countdown = 30;
    }
    if (!attacked) {
        monster->flags &= ~monster_flag_script_target;
        if (monster->action == monster_action_approaching) {
            monster->flags |= monster_flag_plan_movement;
            monster->flags &= ~monster_flag_walking_to_range;
        }
        // This mark lets the unit change its target more readily and search without regard to the
        // present one, until an attack succeeds or a new target is set.
        monster->flags2 = static_cast<uint16_t>(
            (monster->flags2 | monster_flag2_no_usable_attack) & ~monster_flag2_attack_under_way);
    } else {
        monster->flags &= ~monster_flag_backing_off;
        monster->flags2 = static_cast<uint16_t>(
            (monster->flags2 & ~monster_flag2_no_usable_attack) | monster_flag2_attack_under_way);
    }
    return attacked;
}

void enter_monster_attack(int16_t unit)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    // Read before the sequence is set, because entering an action also sets its parameter.
    int16_t attack_index = monster->action_parameter;
    set_monster_sequence(unit, monster_action_attacking, static_cast<int8_t>(attack_index));
    // The request is used up as the attack begins, so the next choice is again among ordinary
    // attacks.
    if (monster->flags & monster_flag_special_ability)
        monster->flags = (monster->flags & ~monster_flag_special_ability) | monster_flag_final_attack_used;
    const monster_attack*        attack = get_monster_attack(unit, attack_index);
    const projectile_definition* projectile =
        attack ? get_projectile_definition(attack->projectile_index) : nullptr;
    // What follows gives the target a chance to dodge, and concerns only aimed blows at a unit
    // that land at once.
    if (!projectile || !(projectile->flags & projectile_strikes_at_launch) ||
        (attack->flags & attack_flag_not_aimed) || !targets_unit(monster))
        return;
    int16_t                   target_unit = monster->target_unit;
    monster_data*             target = get_monster(target_unit);
    const monster_definition* target_definition = definition_of(target);
    int32_t                   ticks = get_object_key_frame_ticks(monster->object, false) + 4;
    // The target dodges if it has a sequence for it, is itself closing in on this unit and is
    // about to act. More than 4 ticks means that the key frame is still ahead; 30 or more is too
    // early to dodge.
    if (target_definition && target_definition->sequences[monster_sequence_dodge] != -1 &&
        target->target_unit == unit && target->action == monster_action_approaching &&
        target->countdown < 10 && ticks > 4 && ticks < 30) {
        // Its own next step is put off by 30 ticks to leave time for the dodge, whose parameter is
        // the ticks until the blow, including the 4 added above.
        target->countdown = static_cast<int16_t>(target->countdown + 30);
        set_monster_sequence(target_unit, monster_action_dodging, static_cast<int8_t>(ticks));
    }
}

void use_monster_final_attack(int16_t unit)
{
    monster_data* monster = get_monster(unit);
    if (!monster)
        return;
    int16_t attack = choose_monster_attack(unit, attack_choice_final);
    if (attack != -1) {
        use_monster_attack(unit, attack, attack_use_aim);
        // Set even when the aim was refused, so the final attack counts as used after one attempt.
        // The special ability request below is dropped whether or not there was such an attack.
        monster->flags |= monster_flag_final_attack_used;
    }
    monster->flags &= ~monster_flag_special_ability;
}
