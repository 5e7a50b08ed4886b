/*
 * Carries out scripted actions that steer a game: ending it, playing music, working locks,
 * launching a strike, editing mesh cells, and driving projectile groups, animations and model
 * effects. Each procedure takes an action index, reads that action's four-letter parameters and
 * flags, calls the module concerned and returns a status, with 0 for no success. Only the lock
 * keeps state of its own between runs, in a parameter of its action. It also triggers other
 * actions, which may delete it, so it compares identifiers before it goes on. The model effect
 * helpers gather their parameters into one request with 16-bit fields.
 */
#include "scripting/procedures/game_flow_procedures.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "base/world_math.h"
#include "game/game_data.h"
#include "game/game_evaluation.h"
#include "game/tick_loop.h"
#include "scripting/action_procedures.h"
#include "scripting/map_actions.h"
#include "sound/movies.h"
#include "sound/sound_sources.h"
#include "units/monster_commands.h"
#include "units/monster_movement.h"
#include "units/monsters.h"
#include "world/local_projectile_groups.h"
#include "world/markers.h"
#include "world/mesh.h"
#include "world/model_animations.h"
#include "world/model_effects.h"
#include "world/models.h"
#include "world/objects.h"
#include "world/projectiles.h"

// ---- 'endg' ----

int16_t endgame_action_proc(int16_t action_index)
{
    // Once winner_team is 0 the action leaves the game as it is. A winner_team of 1 does not stop
    // it, so a later run can still name team 0.
    game_data* game = current_game_data;
    if (game->winner_team == 0)
        return 0;
    const bool team_zero_wins = map_action_flag_present(action_index, 'ligh');
    // The winner is stored first, so that reevaluate_game() and end_game() both run with it in
    // place.
    game->winner_team = team_zero_wins ? 0 : 1;
    reevaluate_game();
    end_game();
    // Written after end_game(), and only when team 0 wins: 2 with 'fail', 1 without. When team 1
    // wins, this procedure leaves the outcome alone.
    if (team_zero_wins)
        game->outcome = map_action_flag_present(action_index, 'fail') ? 2 : 1;
    // Goes by winner_team as it stands after end_game(), not by the flag read above, and passes
    // over slots without a unit.
    if (map_action_flag_present(action_index, 'noce'))
        for (int16_t unit = 0; unit < get_monster_slot_count(); unit++) {
            monster_data* monster = get_monster(unit);
            // A unit already marked celebrating never starts to celebrate.
            if (monster && monster->team == game->winner_team)
                monster->flags |= monster_flag_celebrating;
        }
    return 0;
}

// ---- 'miss' and 'cdau' ----

int16_t mission_hint_action_proc(int16_t action_index)
{
    // The table's step_hint_forward may be null; the action then succeeds without moving the hint.
    const command_interface_procedures* interface = get_command_interface_procedures();
    if (map_action_flag_present(action_index, 'adva') && interface->step_hint_forward)
        interface->step_hint_forward();
    return map_action_status_succeeded;
}

// The fade-out and the new track are separate requests. With both given, the fade-out is asked for
// first and the track is set last. The action succeeds even when it has neither.
int16_t cd_audio_action_proc(int16_t action_index)
{
    if (map_action_flag_present(action_index, 'faou'))
        fade_out_cd_audio();
    int32_t track;
    if (get_map_action_parameter_long(action_index, 'trak', map_action_parameter_integer, &track, 0)) {
        // A fade-in passes a length of 90, no fade-in a length of 0. The track number is narrowed
        // to 16 bits for the call.
        const bool fade_in = map_action_flag_present(action_index, 'fain');
        set_cd_audio_track(int16_t(track), map_action_flag_present(action_index, 'repe'), fade_in,
                           fade_in ? 90 : 0);
    }
    return map_action_status_succeeded;
}

// ---- 'lock' ----

constexpr int32_t maximum_lock_keys = 8;

// The lock's private state, 74 bytes in '#sta'.
struct lock_state
{
    // At least 1 in a stored state, since build_lock_state() refuses a lock without keys.
    int16_t key_count;
    int16_t keys[maximum_lock_keys];
    int16_t on_count;
    // on_actions[n] and off_actions[n] belong to keys[n]. Both lists are either empty or as long
    // as the key list, so a test of on_count alone tells whether they can be indexed by key.
    int16_t on_actions[maximum_lock_keys];
    int16_t off_count;
    int16_t off_actions[maximum_lock_keys];
    // The result of each key in the last completed run, 1 for success and 0 otherwise. The next
    // run compares against it to find the keys that changed.
    int16_t key_states[maximum_lock_keys];
    // The number of successful keys at the last firing, kept so that an unchanged number does not
    // fire again.
    int16_t fired_count; // -1 before the first firing
    int16_t flags;       // 0x01 'reqs'
};
// The state is saved and read back as raw bytes, so size and layout have to stay fixed: 37 values
// of 16 bits without padding.
static_assert(sizeof(lock_state) == 74);

// Fills a fresh state from the action's lists, or returns false when they cannot form a lock. A
// refused state is not saved, so the next run reads the parameters and warns again.
static bool build_lock_state(int16_t action_index, lock_state* state)
{
    *state = {};
    // The lists are cut at what the state holds.
    state->key_count = int16_t(get_map_action_parameter_elements(
        action_index, 'keys', map_action_parameter_action_identifier, state->keys, maximum_lock_keys));
    state->on_count = int16_t(get_map_action_parameter_elements(
        action_index, 'acti', map_action_parameter_action_identifier, state->on_actions,
        maximum_lock_keys));
    state->off_count = int16_t(get_map_action_parameter_elements(
        action_index, 'deac', map_action_parameter_action_identifier, state->off_actions,
        maximum_lock_keys));
    if (state->key_count == 0) {
        map_action_debug_warning("no keys found");
        return false;
    }
    // Three keys need three 'acti' and three 'deac' entries, or none of either. Three and two, or
    // three and none, are refused, because the lock indexes both lists by key.
    const bool none = state->on_count == 0 && state->off_count == 0;
    const bool each = state->on_count == state->key_count && state->off_count == state->key_count;
    if (!none && !each) {
        map_action_debug_warning(
            "activation count != deactivation count, or they don't equal 0 or number of keys");
        return false;
    }
    // No number of successful keys equals -1, so the first run sees a change even when every key
    // fails.
    state->fired_count = -1;
    state->flags = map_action_flag_present(action_index, 'reqs') ? 0x01 : 0;
    return true;
}

// Triggers the action with this identifier and returns its status. An identifier without an action
// gives 0, so a key that no longer exists counts as off. The unsigned cast restores identifiers
// above 32767, which are negative in 16 signed bits.
static int16_t trigger_listed_action(int16_t identifier)
{
    const int16_t listed = find_map_action_by_identifier(uint16_t(identifier));
    return listed == -1 ? int16_t{0} : trigger_map_action(listed);
}

int16_t lock_action_proc(int16_t action_index)
{
    lock_state state;
    // A saved state takes precedence over the parameters: once '#sta' exists, later edits to
    // 'keys', 'acti', 'deac' or 'reqs' are not read.
    if (!get_map_action_private_data(action_index, '#sta', sizeof state, &state) &&
        !build_lock_state(action_index, &state))
        return 0;
    // After other actions have run, the index alone cannot tell whether its slot still holds this
    // lock, so the identifier is kept for comparison.
    const datum_identifier own = get_map_action_identifier(action_index);

    int16_t on_count = 0;
    int16_t key_states[maximum_lock_keys];
    for (int16_t key = 0; key < state.key_count; key++) {
        // Every key is triggered on each run, even after one has failed, because the firing needs
        // the full number and the change test needs each result.
        key_states[key] = (trigger_listed_action(state.keys[key]) & map_action_status_succeeded) ? 1 : 0;
        on_count = int16_t(on_count + key_states[key]);
    }
    // A key may delete the lock itself.
    if (get_map_action_identifier(action_index) != own)
        return 0;
    // Only a key whose result changed runs its listed action. A new state starts with all
    // key_states at 0, so on the first run a succeeding key runs its on action and a failing key
    // runs nothing.
    if (state.on_count > 0)
        for (int16_t key = 0; key < state.key_count; key++)
            if (key_states[key] != state.key_states[key])
                trigger_listed_action(key_states[key] ? state.on_actions[key] : state.off_actions[key]);
    for (int16_t key = 0; key < state.key_count; key++)
        state.key_states[key] = key_states[key];

    // Fires when the number of successful keys differs from the last firing. With two of three
    // keys on, the parameter named "2" is read: its first element is the action to fire, its
    // second an optional guard. The number lies between 0 and 8, so the name is a single digit and
    // fits the buffer.
    if (on_count != state.fired_count) {
        char name[8];
        std::snprintf(name, sizeof name, "%d", on_count);
        int16_t fired = -1, guard = -1;
        const tag parameter = string_to_tag(name);
        get_map_action_parameter_short(action_index, parameter, map_action_parameter_action_identifier,
                                       &fired, 0);
        const bool has_guard = get_map_action_parameter_short(
            action_index, parameter, map_action_parameter_action_identifier, &guard, 1);
        // A guard that succeeds holds the firing back. fired_count then keeps its old value, so
        // the next run with the same number asks the guard again. After a firing, the number has
        // to change before the lock fires once more.
        if (!has_guard || !(trigger_listed_action(guard) & map_action_status_succeeded)) {
            trigger_listed_action(fired);
            state.fired_count = on_count;
        }
    }
    // The actions just triggered may have deleted the lock as well. Saving regardless would put
    // its state into whatever action now has the slot.
    if (get_map_action_identifier(action_index) == own)
        set_map_action_parameter(action_index, '#sta', map_action_parameter_string, sizeof state, &state);
    return 0;
}

// ---- 'ligh' ----

int16_t lightning_action_proc(int16_t action_index)
{
    constexpr int16_t maximum_subjects = 400;
    int16_t           identifiers[maximum_subjects];
    int16_t           units[maximum_subjects];
    int16_t           count = int16_t(get_map_action_parameter_elements(
        action_index, 'subj', map_action_parameter_monster_identifier, identifiers, maximum_subjects));
    // From here on, count is the number of entries in units[], which holds unit indexes rather
    // than identifiers.
    count = monster_identifiers_to_indexes(identifiers, units, count);
    int16_t source;
    int32_t radius, projectile;
    // At least one unit and all of 'soun', 'radi' and 'proj' are required; short of that nothing
    // is launched.
    if (count == 0 ||
        !get_map_action_parameter_short(action_index, 'soun',
                                        map_action_parameter_sound_source_identifier, &source, 0) ||
        !get_map_action_parameter_long(action_index, 'radi', map_action_parameter_world_distance,
                                       &radius, 0) ||
        !get_map_action_parameter_long(action_index, 'proj', map_action_parameter_projectile,
                                       &projectile, 0))
        return 0;

    projectile_launch launch = {};
    get_sound_source_location(source, &launch.origin);
    const world_point2d origin = {launch.origin.x, launch.origin.y};
    launch.target_unit = -1;
    // nearest starts at the radius and shrinks, so one comparison tests both range and closeness.
    // With a radius of 1000 and subjects at 1200, 700 and 900, the second is chosen. A subject
    // exactly at the radius is out of range, and of two equally near ones the earlier in the list
    // stays. Height plays no part in the distance.
    int32_t nearest = radius;
    for (int16_t n = 0; n < count; n++) {
        const object_data* object = get_object(get_monster_object(units[n]));
        if (!object)
            continue;
        const world_point2d position = {object->position.x, object->position.y};
        const int32_t       distance = distance2d(&origin, &position);
        if (distance < nearest) {
            nearest = distance;
            launch.target_unit = units[n];
            launch.target_point = object->position;
        }
    }
    // The launch also goes ahead when no subject is in range: target_unit is then -1 and
    // target_point keeps the zeros of the initializer.
    launch.definition_index = int16_t(projectile);
    launch.flags = projectile_flag_detonate;
    launch.launch_scale = 256;
    launch.owner = -1;
    launch.parent = -1;
    launch.source_object = -1;
    new_projectile(&launch);
    return 0;
}

// ---- 'mece' ----

int16_t mesh_cell_action_proc(int16_t action_index)
{
    constexpr int32_t maximum_points = 64;
    world_point2d     points[maximum_points];
    const int32_t     count = get_map_action_parameter_elements(
        action_index, 'pnts', map_action_parameter_world_point2d, points, maximum_points);
    if (count == 0)
        return 0;
    // 'kill' has three cases: absent leaves the cell's flags alone, true sets cell_flag_no_ground,
    // and false clears it.
    int8_t     kill = 0;
    const bool has_kill =
        get_map_action_parameter_byte(action_index, 'kill', map_action_parameter_flag, &kill, 0);
    int32_t terrain = 0;
    // Two 4-bit fields: a type outside 0-15 would spill into the other.
    const bool has_terrain = get_map_action_parameter_long(action_index, 'teco',
                                                           map_action_parameter_integer, &terrain, 0) &&
                             terrain >= 0 && terrain <= 15;
    for (int32_t n = 0; n < count; n++) {
        // The shift turns world coordinates into cell coordinates. A point that is negative or off
        // the grid is skipped while the others still apply, and the action succeeds even if all of
        // them are skipped.
        const int32_t x = points[n].x >> mesh_cell_shift;
        const int32_t y = points[n].y >> mesh_cell_shift;
        if (points[n].x < 0 || points[n].y < 0 || !is_mesh_cell_in_grid(x, y))
            continue;
        mesh_cell* cell = get_mesh_cell(x, y);
        if (has_kill) {
            const uint8_t flags = get_cell_flags(cell);
            // Only the no-ground bit changes; the cell's other flags are written back as they were
            // read.
            set_cell_flags(cell, kill ? flags | cell_flag_no_ground : flags & ~cell_flag_no_ground);
        }
        if (has_terrain)
            set_mesh_cell_terrain_types(cell, uint8_t(terrain));
        // Comes after both edits, so that the movement masks are updated from the cell's new flags
        // and terrain.
        update_monster_move_masks_near_cell(x, y);
    }
    return map_action_status_succeeded;
}

// ---- 'lpgr' ----

int16_t local_projectile_group_action_proc(int16_t action_index)
{
    int16_t       identifiers[maximum_local_projectile_groups];
    const int16_t count = static_cast<int16_t>(get_map_action_parameter_elements(
        action_index, 'grou', map_action_parameter_local_projectile_group_identifier, identifiers,
        maximum_local_projectile_groups));
    // Groups are created before the identifiers are turned into indexes, so one switched on here
    // can take its opacity in the same run. A marker whose created_index is not -1 is passed over,
    // which keeps a repeated '__on' from creating its group twice.
    if (map_action_flag_present(action_index, '__on'))
        for (int16_t n = 0; n < count; n++) {
            marker_data* marker = find_marker(marker_type_local_projectile_group, identifiers[n]);
            if (marker && marker->created_index == -1) {
                // Cleared before the call, so that the group is created from a marker without this
                // bit.
                marker->flags &= ~uint32_t{0x1};
                new_local_projectile_group_from_marker(marker);
            }
        }
    int16_t       indexes[maximum_local_projectile_groups];
    const int16_t found = local_projectile_group_identifiers_to_indexes(identifiers, indexes, count);
    int32_t       opacity = 0;
    const bool    has_opacity = get_map_action_parameter_long(action_index, 'opac',
                                                              map_action_parameter_fixed, &opacity, 0);
    const bool    off = map_action_flag_present(action_index, '_off');
    for (int16_t n = 0; n < found; n++) {
        // 1.0 in 16.16 is 65536, one more than 16 bits hold, so it becomes 65535; negative values
        // become 0. Without 'opac' the group keeps its opacity.
        if (has_opacity)
            set_local_projectile_group_opacity(indexes[n],
                                               static_cast<uint16_t>(std::clamp(opacity, 0, 0xFFFF)));
        // Stopping comes last, so with '__on' and '_off' together a group is created first and
        // then stopped.
        if (off)
            stop_local_projectile_group(indexes[n]);
    }
    return map_action_status_succeeded;
}

// ---- 'anim' ----

// Whether the animation's current frame meets every condition given.
static bool meets_frame_conditions(int16_t action_index, const model_animation_data* animation)
{
    // The conditions are combined and strict: '___>' 4 with '___<' 8 passes frames 5 to 7. An
    // absent one passes, so an action without conditions accepts every animation.
    int32_t value;
    if (get_map_action_parameter_long(action_index, '___>', map_action_parameter_integer, &value, 0) &&
        !(animation->frame > value))
        return false;
    if (get_map_action_parameter_long(action_index, '___<', map_action_parameter_integer, &value, 0) &&
        !(animation->frame < value))
        return false;
    return !get_map_action_parameter_long(action_index, '___=', map_action_parameter_integer,
                                          &value, 0) ||
           animation->frame == value;
}

int16_t model_animation_action_proc(int16_t action_index)
{
    int16_t       identifiers[maximum_model_animations_per_map];
    int16_t       animations[maximum_model_animations_per_map];
    const int16_t listed = static_cast<int16_t>(get_map_action_parameter_elements(
        action_index, 'subj', map_action_parameter_model_animation_identifier, identifiers,
        maximum_model_animations_per_map));
    const int16_t count = model_animation_identifiers_to_indexes(identifiers, animations, listed);
    const bool    forward = map_action_flag_present(action_index, 'stfo');
    const bool    backward = map_action_flag_present(action_index, 'stba');
    const bool    reset = map_action_flag_present(action_index, 'rese');
    // The action doubles as a test. It succeeds only if at least one animation was found and all
    // of them met the conditions. One that fails is left untouched, but the rest are still driven.
    bool          all_met = count > 0;
    for (int16_t n = 0; n < count; n++) {
        const int16_t         index = animations[n];
        model_animation_data* animation = get_model_animation(index);
        if (!meets_frame_conditions(action_index, animation)) {
            all_met = false;
            continue;
        }
        const model_animation_definition* definition =
            get_model_animation_definition(animation->definition_index);
        // A frame_count of 10 makes 9 the last frame. Without a definition, frame 0 stands in for
        // it.
        const int16_t last = definition ? int16_t(definition->frame_count - 1) : int16_t{0};
        if (map_action_flag_present(action_index, 'back'))
            animation->flags |= model_animation_back_and_forth;
        if (map_action_flag_present(action_index, 'cycl'))
            animation->flags |= model_animation_loops;
        // The direction is set before the start, and 'rese' then puts the frame at the end the
        // motion sets out from: 0 forwards, the last frame backwards. With both 'stfo' and 'stba'
        // the backward branch runs second, so its direction is the one that stays.
        if (forward) {
            animation->flags |= model_animation_moving_forward;
            start_model_animation(index);
            if (reset)
                set_model_animation_frame(index, 0);
        }
        if (backward) {
            animation->flags &= uint16_t(~model_animation_moving_forward);
            start_model_animation(index);
            if (reset)
                set_model_animation_frame(index, last);
        }
        if (map_action_flag_present(action_index, 'adva'))
            advance_model_animation(index);
        // Placed after the starts and the advance, so 'stop' overrides a start given in the same
        // action.
        if (map_action_flag_present(action_index, 'stop'))
            animation->playing = 0;
        if (!definition)
            continue;
        // The frame is looked at after all the steps above, so the sound plays only if the
        // animation still stands at the end it sets out from. Starting it from the middle is
        // silent.
        if (forward && animation->frame == 0)
            play_model_animation_sound(index, definition->start_sound_index);
        else if (backward && animation->frame == last)
            play_model_animation_sound(index, definition->end_sound_index);
    }
    return all_met ? int16_t{map_action_status_succeeded} : int16_t{0};
}

// ---- 'moef' ----

// The model named by 'anim' (its current model), else by 'mode'; -1 none.
static int16_t find_effect_model(int16_t action_index)
{
    int16_t identifier;
    // 'anim' takes precedence even when it leads nowhere: if no animation is found the answer is
    // -1, and 'mode' is not tried.
    if (get_map_action_parameter_short(action_index, 'anim',
                                       map_action_parameter_model_animation_identifier, &identifier,
                                       0)) {
        const model_animation_data* animation = get_model_animation(find_model_animation(identifier));
        return animation ? animation->model_index : int16_t{-1};
    }
    if (get_map_action_parameter_short(action_index, 'mode', map_action_parameter_model_identifier,
                                       &identifier, 0))
        return find_model(identifier);
    return -1;
}

// Values past the 16-bit range stop at its ends: 40000 becomes 32767, where a plain cast would
// wrap to -25536.
static int16_t clamp_to_short(int64_t value)
{
    return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// An integer parameter as a 16-bit field, or otherwise when absent.
static int16_t read_short_integer(int16_t action_index, tag name, int16_t otherwise)
{
    int32_t value;
    return get_map_action_parameter_long(action_index, name, map_action_parameter_integer, &value, 0)
               ? clamp_to_short(value)
               : otherwise;
}

// A 16.16 scale to the effect's 512 = 1: the low 23 bits over 128, towards
// zero.
static int16_t convert_effect_scale(int32_t value)
{
    // 65536, which is 1.0, gives 512, and -65536 gives -512 because the remainder keeps its sign.
    // 64.0 would give 32768 and is held at 32767, while 128.0 leaves no remainder and gives 0.
    return clamp_to_short(int64_t{value} % 0x800000 / 128);
}

// Fills the effect request from the action's parameters.
static void read_model_effect_request(int16_t action_index, model_effect_request* request)
{
    *request = {};
    // Seconds come in 16.16 and become ticks at 30 a second: 2.5 is 163840, and times 30 over
    // 65536 that is 75. The product is taken in 64 bits because it outgrows 32 from about 1092
    // seconds. Without 'dura' the duration is -1.
    int32_t seconds;
    // Map data may ask for more ticks than the field holds.
    request->duration = get_map_action_parameter_long(action_index, 'dura',
                                                      map_action_parameter_fixed, &seconds, 0)
                            ? clamp_to_short(int64_t{seconds} * 30 / 65536)
                            : int16_t{-1};
    // An absent angle leaves its change at the zero set above.
    int16_t turn = 0;
    if (get_map_action_parameter_short(action_index, 'dyaw', map_action_parameter_angle, &turn, 0))
        request->yaw_change = angle(turn);
    if (get_map_action_parameter_short(action_index, 'dpit', map_action_parameter_angle, &turn, 0))
        request->pitch_change = angle(turn);
    request->target_permutation = read_short_integer(action_index, 'newp', -1);
    request->start_permutation = read_short_integer(action_index, 'perm', -1);
    constexpr struct
    {
        tag     name;
        int16_t flag;
    } flags[] = {{'fain', 0x01}, {'faou', 0x02}, {'dele', 0x04}, {'peon', 0x20}};
    // Each flag present adds its bit, so 'fain' with 'dele' gives 0x05. The scale and projectile
    // parts below add theirs to the same field.
    for (const auto& flag : flags)
        if (map_action_flag_present(action_index, flag.name))
            request->flags |= flag.flag;

    int32_t material, transparency;
    // Stays -1 unless both 'mate' and 'mafi' are given; either one alone is ignored.
    request->surface_key = -1;
    if (get_map_action_parameter_long(action_index, 'mate', map_action_parameter_integer, &material,
                                      0) &&
        get_map_action_parameter_long(action_index, 'mafi', map_action_parameter_fixed,
                                      &transparency, 0)) {
        request->surface_key = clamp_to_short(material);
        // The value is turned round: 0 gives 0xFFFF, 0x8000 gives 0x7FFF, and 0x10000 is first
        // clamped and gives 0. The signed field carries the 16 bits unchanged, so 0xFFFF is stored
        // as -1.
        request->surface_end_value = int16_t(uint16_t(0xFFFF - std::clamp(transparency, 0, 0xFFFF)));
    }
    int32_t scales[2];
    // Both elements of 'insc' are needed. With only one, start and end stay at 512 and the scale
    // flag is not set.
    request->scale_start = request->scale_end = 512;
    if (get_map_action_parameter_long(action_index, 'insc', map_action_parameter_fixed, &scales[0],
                                      0) &&
        get_map_action_parameter_long(action_index, 'insc', map_action_parameter_fixed, &scales[1],
                                      1)) {
        request->scale_start = convert_effect_scale(scales[0]);
        request->scale_end = convert_effect_scale(scales[1]);
        request->flags |= model_effect_scale;
    }
    int32_t projectile;
    // The projectile needs both its name and 'orig'; with one missing, the tag stays NONE_TAG and
    // no launch flag is set.
    request->projectile = NONE_TAG;
    if (get_map_action_parameter_long(action_index, 'proj', map_action_parameter_field_name,
                                      &projectile, 0) &&
        get_map_action_parameter_point3d(action_index, 'orig', &request->projectile_location, 0)) {
        request->projectile = tag(projectile);
        request->flags |= model_effect_launch_projectile;
    }
}

int16_t model_effect_action_proc(int16_t action_index)
{
    const int16_t model = find_effect_model(action_index);
    // Covers the -1 of find_effect_model() as well as an index without a model, so a request is
    // built only for a model that exists.
    if (!get_model(model))
        return 0;
    model_effect_request request;
    read_model_effect_request(action_index, &request);
    new_model_effect(model, get_map_action_identifier(action_index), &request);
    return 0;
}
