/*
 * Carries out four map actions that send units to their nearest destination, play a sound from the
 * subject nearest the listener, fade ambient sound sources and aim a healer at the weakest ally.
 * Each procedure reads its parameters by tag through the action's index, narrows its list, then
 * issues commands or sounds and returns status bits. No state is kept between runs, so a repeated
 * action chooses afresh from current positions and vitality. A missing destination, volume,
 * duration or vitality limit ends the run with a debug warning and status 0, while a missing sound
 * still counts as success.
 */
#include "scripting/procedures/route_procedures.h"

#include "base/world_math.h"
#include "render/observer.h"
#include "scripting/map_actions.h"
#include "scripting/procedures/unit_order_procedures.h"
#include "sound/sound_manager.h"
#include "sound/sound_sources.h"
#include "units/monster_commands.h"
#include "units/monsters.h"
#include "world/objects.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int16_t maximum_subjects = 400;
constexpr int16_t maximum_destinations = 400;
constexpr int16_t maximum_ambient_sources = 20;

// The object is reached through the monster without a check, so unit must be the index of an
// existing monster.
const object_data* unit_object(int16_t unit)
{
    return get_object(get_monster(unit)->object);
}

// The unit's vitality over its maximum in 1/65536; -1 for a maximum of 0 or
// less, whose unit is never chosen.
int64_t vitality_fraction(int16_t unit)
{
    const object_data* object = unit_object(unit);
    if (object->maximum_vitality <= 0)
        return -1;
    // Shifting before dividing keeps the fraction: vitality 30 of 120 gives 30 × 65536 / 120 =
    // 16384, a quarter. That is the scale of a fixed parameter, so it compares directly with the
    // threshold.
    return (int64_t{object->vitality} << 16) / object->maximum_vitality;
}

} // namespace

int16_t route_action_proc(int16_t action_index)
{
    int16_t units[maximum_subjects];
    int16_t count = get_map_action_units(action_index, 'subj', units, maximum_subjects);
    count = remove_user_controlled_monsters(units, count);
    if (count == 0)
        return map_action_status_succeeded | map_action_status_done;
    world_point2d destinations[maximum_destinations];
    const int32_t destination_count =
        get_map_action_parameter_elements(action_index, 'dest', map_action_parameter_world_point2d,
                                          destinations, maximum_destinations);
    // Checked before the search because destinations[0] seeds the nearest distance below and would
    // be uninitialised with an empty list.
    if (destination_count == 0) {
        map_action_debug_warning("missing destination list");
        return 0;
    }
    const int32_t             issuer = get_map_action_issuer(action_index);
    const movement_command_data data = {};
    for (int16_t n = 0; n < count; n++) {
        const world_point2d here = {unit_object(units[n])->position.x,
                                    unit_object(units[n])->position.y};
        int32_t        nearest = 0;
        world_distance nearest_distance = distance2d(&here, &destinations[0]);
        for (int32_t d = 1; d < destination_count; d++) {
            const world_distance distance = distance2d(&here, &destinations[d]);
            if (distance < nearest_distance) {
                nearest = d;
                nearest_distance = distance;
            }
        }
        // Each unit gets its own one-point command, since two subjects may have different nearest
        // destinations.
        issue_movement_command(issuer, &data, 1, &units[n], 1, &destinations[nearest]);
    }
    return 0;
}

int16_t sound_action_proc(int16_t action_index)
{
    int16_t units[maximum_subjects];
    int16_t count = get_map_action_units(action_index, 'subj', units, maximum_subjects);
    int8_t  over = 0;
    // Only the presence of 'over' counts, as its value is never examined. With it, units a player
    // controls stay among the candidates.
    if (!get_map_action_parameter_byte(action_index, 'over', map_action_parameter_flag, &over, 0))
        count = remove_user_controlled_monsters(units, count);
    int32_t sound = -1; // a definition index once the parameters are resolved
    if (!get_map_action_parameter_long(action_index, 'soun', map_action_parameter_sound, &sound,
                                       0) ||
        sound < 0 || sound > INT16_MAX)
        return map_action_status_succeeded;
    map_action_parameter_reference subjects;
    // Separates an action with no 'subj' at all, which plays the sound tied to no unit, from one
    // whose subjects are gone or unseen, which plays nothing.
    const bool had_subjects = find_map_action_parameter(&subjects, action_index, 0, 'subj',
                                                        map_action_parameter_monster_identifier);
    if (!had_subjects) {
        play_sound(int16_t(sound), -1, nullptr, 256);
        return map_action_status_succeeded;
    }
    world_point3d listener = {0, 0, 0};
    get_observer_listener_position(&listener);
    int16_t        nearest = -1;
    world_distance nearest_distance = std::numeric_limits<world_distance>::max();
    for (int16_t n = 0; n < count; n++) {
        const world_point3d* position = &unit_object(units[n])->position;
        if (!object_cell_visible(position))
            continue;
        const world_distance distance = distance3d(position, &listener);
        if (nearest == -1 || distance < nearest_distance) {
            nearest = units[n];
            nearest_distance = distance;
        }
    }
    if (nearest != -1)
        play_object_sound(get_monster(nearest)->object, int16_t(sound));
    return map_action_status_succeeded;
}

int16_t ambient_sound_action_proc(int16_t action_index)
{
    int16_t       sources[maximum_ambient_sources];
    const int32_t source_count = get_map_action_parameter_elements(
        action_index, 'subj', map_action_parameter_sound_source_identifier, sources,
        maximum_ambient_sources);
    int32_t volume = 0, duration = 0;
    if (source_count == 0) {
        map_action_debug_warning("missing sound source identifier list");
        return 0;
    }
    // The 16.16 volume is later cut to steps of 1/256, so 0x8000, a half, becomes 128 and anything
    // from 1.0 up becomes 256.
    if (!get_map_action_parameter_long(action_index, 'volu', map_action_parameter_fixed, &volume,
                                       0)) {
        map_action_debug_warning("missing volume");
        return 0;
    }
    if (!get_map_action_parameter_long(action_index, 'dura', map_action_parameter_fixed,
                                       &duration, 0)) {
        map_action_debug_warning("missing fade duration");
        return 0;
    }
    // A source's volume runs 0..256; a duration of 0 or less fades at once.
    const int16_t target = int16_t(std::clamp(volume >> 8, 0, 256));
    // Duration is 16.16 and counts 30 ticks to the unit: 0x18000, or 1.5, gives 45. The product
    // needs 64 bits because durations above about 71 million would overflow 32.
    const int32_t ticks = int32_t(std::clamp<int64_t>((int64_t{duration} * 30) >> 16, 0,
                                                      std::numeric_limits<int32_t>::max()));
    for (int32_t n = 0; n < source_count; n++) {
        map_action_debug_message("setting ambient sound identifier %d volume to 0x%x over %d ticks",
                                 sources[n], target, ticks);
        set_sound_source_volume(sources[n], target, ticks);
    }
    return 0;
}

int16_t heal_weakest_ally_action_proc(int16_t action_index)
{
    int16_t healers[maximum_subjects], allies[maximum_subjects];
    int16_t healer_count = get_map_action_units(action_index, 'subj', healers, maximum_subjects);
    healer_count = remove_inactive_monsters(healers, healer_count);
    int16_t ally_count = get_map_action_units(action_index, 'ally', allies, maximum_subjects);
    ally_count = remove_inactive_monsters(allies, ally_count);
    // An empty list ends the run before the fallback action, which is tried only when both lists
    // have units and no ally qualifies.
    if (healer_count == 0 || ally_count == 0)
        return 0;
    int32_t threshold = 0;
    if (!get_map_action_parameter_long(action_index, '<vit', map_action_parameter_fixed,
                                       &threshold, 0)) {
        map_action_debug_warning("missing vitality fraction");
        return 0;
    }
    int16_t weakest = -1;
    int64_t weakest_fraction = 0;
    for (int16_t n = 0; n < ally_count; n++) {
        const int64_t fraction = vitality_fraction(allies[n]);
        // Skips allies without a maximum, those at or above the limit, and those at full vitality
        // even when the limit is over 1.0. With a limit of 0x8000, 50 of 100 is exactly 32768 and
        // is not chosen.
        if (fraction < 0 || fraction >= threshold || fraction >= 0x10000)
            continue;
        if (weakest == -1 || fraction < weakest_fraction) {
            weakest = allies[n];
            weakest_fraction = fraction;
        }
    }
    if (weakest != -1) {
        const attack_command_data data = {attack_flag_special_ability};
        // Healing goes out as an attack command carrying the special-ability flag, and only the
        // first remaining healer gets it, whatever its distance from the ally.
        issue_attack_command(get_map_action_issuer(action_index), &data, 1, &healers[0], 1,
                             &weakest);
        return map_action_status_succeeded;
    }
    int16_t fallback = 0;
    if (get_map_action_parameter_short(action_index, 'fall', map_action_parameter_action_identifier,
                                       &fallback, 0)) {
        // The status stays 0 even after the fallback is triggered, so success is reported only for
        // a heal order.
        const int16_t fallback_index = find_map_action_by_identifier(uint16_t(fallback));
        if (fallback_index != -1)
            trigger_map_action(fallback_index);
    }
    return 0;
}
