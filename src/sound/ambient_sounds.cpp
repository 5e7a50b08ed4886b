/*
 * Every update gathers ambient sources into candidates afresh, weighs them by loudness and keeps
 * the winners' loop sounds running on the mixer channels set aside for them. Both layers take the
 * same path: a candidate starts blank, is raised by the parameters computed for its loop, and is
 * scaled by that loop's volume base just before a channel is given out. The listener layer has one
 * slot, which the first source holds; the nearby layer fills a list, runs the one-shots on it and
 * only then cuts it to two. Between updates only the channels and the counters in the 'amso'
 * definitions remember anything.
 */
#include "sound/ambient_sounds.h"

#include "base/world_math.h"
#include "game/game_data.h"
#include "game/shell.h"
#include "sound/sound_definitions.h"
#include "sound/sound_device.h"
#include "sound/sound_sources.h"
#include "world/fire.h"
#include "world/mesh.h"
#include "world/particle_systems.h"

#include <algorithm>

// Intensities are counted in 256ths, so this one leaves a volume as it is: 256 * volume / 256.
constexpr int16_t full_intensity = 256;
constexpr int16_t normal_pitch = 256;

// Outside the game the listener layer ignores the ambient sound setting and leaves its channel
// alone when it has nothing to play.
static bool in_game()
{
    return current_game_data->shell_state == shell_state_game;
}

// The loop sound of an 'amso' index, -1 none.
static int16_t get_ambient_loop_sound(int16_t ambient_definition)
{
    // A missing definition gives the same -1 as a definition without a loop, so callers have one
    // case to test.
    const ambient_sound_definition* ambient = get_ambient_sound_definition(ambient_definition);
    return ambient ? ambient->loop_sound_index : -1;
}

// Whether two sources of this 'amso' merge into one candidate: unless its
// loop sound keeps its instances apart.
static bool ambient_instances_merge(int16_t ambient_definition)
{
    const sound_definition* loop = get_sound_definition(get_ambient_loop_sound(ambient_definition));
    return !loop || !(loop->flags & sound_flag_spread);
}

// Each volume becomes the larger of what it holds and the loop's value times intensity / 256, so
// merged sources never add up. With intensity 128 a loop volume of 200 counts as 100: it lifts a
// stored 80 but leaves a stored 120. The sides are raised separately, so left may come from one
// source and right from another.
static void raise_candidate_volume(sound_parameters* parameters, int16_t intensity,
                                   const sound_parameters* loop)
{
    // The product needs 32 bits, since 256 * 256 = 65536 is past the 16-bit range; only the
    // quotient is narrowed.
    auto raise = [intensity](int16_t* volume, int16_t value) {
        *volume = static_cast<int16_t>(std::max<int32_t>(*volume, int32_t{intensity} * value / 256));
    };
    raise(&parameters->volume, loop->volume);
    raise(&parameters->left_volume, loop->left_volume);
    raise(&parameters->right_volume, loop->right_volume);
}

// Overwrites the whole entry for its first source but sets no volume, so a raise_candidate_volume
// call has to follow for it to be heard. The intensity and location stored here stay those of the
// first source, even when a louder one merges in later.
static void fill_candidate(ambient_sound_candidate* candidate, int16_t ambient_definition,
                           int16_t intensity, const world_point3d* location)
{
    *candidate = {};
    candidate->ambient_definition = ambient_definition;
    candidate->parameters.pitch = candidate->parameters.current_pitch = normal_pitch;
    candidate->parameters.base_volume = intensity;
    if (location)
        candidate->parameters.location = *location;
}

// Only the index is set; the parameters stay uninitialized until fill_candidate, so they must not
// be read while the index is -1.
static void clear_candidates(ambient_sound_candidate* candidates, int16_t count)
{
    for (int16_t n = 0; n < count; n++)
        candidates[n].ambient_definition = -1;
}

// ---- Channel 7 ----

// The loop's random volume (a pitch draw comes first and is dropped), or 256
// without a loop sound.
static void merge_listener_candidate(ambient_sound_candidate* candidate, int16_t intensity)
{
    sound_parameters loop = {};
    int16_t          loop_sound = get_ambient_loop_sound(candidate->ambient_definition);
    // Such a candidate still occupies the slot and keeps a different map sound out, though
    // scale_candidate_by_loop drops it afterwards.
    if (loop_sound == -1)
        loop.volume = loop.left_volume = loop.right_volume = full_intensity;
    else
        compute_sound_parameters(loop_sound, nullptr, normal_pitch, false, &loop);
    raise_candidate_volume(&candidate->parameters, intensity, &loop);
}

// The first source to arrive holds the slot. A later one counts only when it has the same 'amso'
// and its instances merge, so the order of the calls decides which sound wins.
static void add_listener_ambient_candidate(ambient_sound_candidate* candidate,
                                           int16_t ambient_definition, int16_t intensity)
{
    if (ambient_definition == -1)
        return;
    if (candidate->ambient_definition == -1)
        fill_candidate(candidate, ambient_definition, intensity, nullptr);
    else if (candidate->ambient_definition != ambient_definition ||
             !ambient_instances_merge(ambient_definition))
        return;
    merge_listener_candidate(candidate, intensity);
}

static void collect_map_ambient_sound(ambient_sound_candidate* candidate)
{
    // The position and facing are not used: the call only tells whether there is a listener at
    // all.
    world_point3d listener;
    angle         facing;
    const mesh_header* header = get_mesh_header();
    if (header && get_sound_listener(&listener, &facing))
        add_listener_ambient_candidate(candidate, header->ambient_sound_index, full_intensity);
}

// Scales a candidate by its loop sound's volume base and takes the loop's
// class; false (the candidate drops) without a loop or below volume 1.
static bool scale_candidate_by_loop(ambient_sound_candidate* candidate)
{
    const sound_definition* loop = get_sound_definition(get_ambient_loop_sound(candidate->ambient_definition));
    if (!loop)
        return false;
    sound_parameters& parameters = candidate->parameters;
    // The volume base is in 256ths too: volume 200 with a base of 128 becomes 100, and volume 1
    // truncates to 0, which drops the candidate. The scaling is done in place, so it may run only
    // once per candidate.
    parameters.volume = static_cast<int16_t>(int32_t{parameters.volume} * loop->volume_base / 256);
    parameters.left_volume =
        static_cast<int16_t>(int32_t{parameters.left_volume} * loop->volume_base / 256);
    parameters.right_volume =
        static_cast<int16_t>(int32_t{parameters.right_volume} * loop->volume_base / 256);
    parameters.loudness_class = std::clamp<int16_t>(loop->loudness_class, 0, 3);
    return parameters.volume >= 1;
}

// Keeps channel n on the loop sound with the parameters, claiming it anew
// when it holds something else.
static void keep_channel_on(int16_t channel, int16_t loop_sound, const sound_parameters* parameters)
{
    // A channel already on this loop is not claimed again; it plays on and only its parameters
    // change.
    if (get_sound_channel(channel)->definition != loop_sound) {
        release_sound_channel(channel);
        claim_sound_channel(channel, loop_sound);
    }
    set_sound_channel_parameters(channel, parameters);
}

// A loop that ran out starts again with a new permutation.
static void restart_stopped_channel(int16_t channel)
{
    // A definition of -1 marks a free channel, which has nothing to restart.
    if (get_sound_channel(channel)->definition != -1 && !mixer_channel_playing(channel))
        restart_sound_channel(channel);
}

void update_listener_ambient_sound()
{
    ambient_sound_candidate candidate;
    clear_candidates(&candidate, 1);
    if (!in_game() || ambient_sounds_enabled()) {
        // The sound that was set goes first because the first source holds the slot; the map's own
        // only fills an empty slot or merges.
        add_listener_ambient_candidate(&candidate, get_listener_ambient_sound(), full_intensity);
        collect_map_ambient_sound(&candidate);
    }
    if (candidate.ambient_definition != -1 && scale_candidate_by_loop(&candidate)) {
        keep_channel_on(listener_ambient_channel,
                        get_ambient_loop_sound(candidate.ambient_definition), &candidate.parameters);
        restart_stopped_channel(listener_ambient_channel);
    } else if (in_game()) {
        // In the game an empty slot, also the result of switching ambient sounds off, silences the
        // channel. Elsewhere the channel is left as it is.
        release_sound_channel(listener_ambient_channel);
    }
}

// ---- Channels 5 and 6 ----

int16_t particle_sound_intensity(int16_t intensity)
{
    // Intensity 64 leaves 192 missing, and 256 - 192 * 192 / 256 = 112; 128 gives 192, while 0 and
    // 256 map to themselves.
    int32_t missing = 256 - int32_t{intensity};
    return static_cast<int16_t>(256 - missing * missing / 256);
}

void add_nearby_ambient_candidate(ambient_candidate_list* list, const world_point3d* location,
                                  int16_t ambient_definition, int16_t intensity)
{
    if (ambient_definition == -1)
        return;
    ambient_sound_candidate* target = nullptr;
    // Entries fill from the front without gaps, so the first empty one proves that no match
    // follows. A source whose instances stay apart passes over its equals and takes an entry of
    // its own.
    for (ambient_sound_candidate& entry : list->entries) {
        if (entry.ambient_definition == ambient_definition &&
            ambient_instances_merge(ambient_definition)) {
            target = &entry;
            break;
        }
        if (entry.ambient_definition == -1) {
            fill_candidate(&entry, ambient_definition, intensity, location);
            list->count++;
            target = &entry;
            break;
        }
    }
    // An 'amso' without a loop keeps its entry, so that its one-shot can still play; its volume
    // stays blank and it gets no channel.
    int16_t loop_sound = get_ambient_loop_sound(ambient_definition);
    if (!target || loop_sound == -1)
        return;
    sound_parameters loop;
    // The loudness is worked out at this source's own point, even when the entry it merges into
    // keeps the location of an earlier one.
    compute_sound_parameters(loop_sound, location, normal_pitch, true, &loop);
    raise_candidate_volume(&target->parameters, intensity, &loop);
}

// Fits the list to the callback collect_fire_ambient_sounds expects; context is the list itself.
static void add_fire_candidate(void* context, const world_point3d* point,
                               int16_t ambient_definition, int16_t volume)
{
    add_nearby_ambient_candidate(static_cast<ambient_candidate_list*>(context), point,
                                 ambient_definition, volume);
}

static void add_sound_source_candidate(const world_point3d* location, int16_t ambient_definition,
                                       int16_t volume, void* context)
{
    add_nearby_ambient_candidate(static_cast<ambient_candidate_list*>(context), location,
                                 ambient_definition, volume);
}

static void collect_sound_source_candidates(ambient_candidate_list* list)
{
    world_point3d listener;
    angle         facing;
    if (!get_sound_listener(&listener, &facing))
        return;
    int16_t particle_ambient, intensity;
    // The particle system is given no place of its own, so the listener's point stands in for it.
    if (get_particle_system_sound(&particle_ambient, &intensity))
        add_nearby_ambient_candidate(list, &listener, particle_ambient,
                                     particle_sound_intensity(intensity));
    collect_audible_sound_sources(&listener, add_sound_source_candidate, list);
}

// The world's extent on one axis, 0 to cells × 512 − 1.
static int32_t clamp_into_map(int64_t coordinate, int16_t cells)
{
    // A map 64 cells wide allows 0 to 32767. The inner maximum keeps the upper bound from falling
    // to -1 for zero cells, since std::clamp needs its bounds in order.
    return static_cast<int32_t>(
        std::clamp<int64_t>(coordinate, 0, std::max<int64_t>(0, int64_t{cells} * mesh_cell_world_size - 1)));
}

// Plays an 'amso' one-shot at a random point within its distance range of
// location, on the map.
static void play_ambient_one_shot(const ambient_sound_definition* ambient,
                                  const world_point3d*            location)
{
    angle         direction = draw_sound_random();
    world_point2d around = {location->x, location->y};
    translate_point2d(&around, draw_random_part(ambient->one_shot_distance_range), direction);
    // Only x and y move; the height is still that of the source.
    const world_point3d point = {clamp_into_map(around.x, get_mesh_width()),
                                 clamp_into_map(around.y, get_mesh_height_in_cells()),
                                 location->z};
    play_sound(ambient->one_shot_sound_index, -1, &point, normal_pitch);
}

// The one-shots: each definition counts the ticks since its last one (the
// count is shared by all its sources) and plays again once its delay has
// passed; the first pass after a source comes in range only draws a delay.
static void update_ambient_one_shots(const ambient_candidate_list* list, int32_t ticks)
{
    for (const ambient_sound_candidate& candidate : list->entries) {
        ambient_sound_definition* ambient = get_ambient_sound_definition(candidate.ambient_definition);
        if (!ambient || ambient->one_shot_sound_index == -1)
            continue;
        // Stopping at INT16_MAX keeps a long wait from wrapping round to a negative count.
        ambient->ticks_since_one_shot = static_cast<int16_t>(
            std::clamp<int64_t>(int64_t{ambient->ticks_since_one_shot} + ticks, 0, INT16_MAX));
        // The count has to exceed the delay: with a delay of 100 the sound is due at 101 ticks,
        // not at 100.
        if (ambient->ticks_since_one_shot <= ambient->one_shot_delay)
            continue;
        // A delay of 0 means none has been drawn yet, so this pass stays silent and goes on to
        // draw one.
        if (ambient->one_shot_delay != 0)
            play_ambient_one_shot(ambient, &candidate.parameters.location);
        ambient->ticks_since_one_shot = 0;
        int32_t delay = ambient->one_shot_delay_base + draw_random_part(ambient->one_shot_delay_range);
        ambient->one_shot_delay = static_cast<int16_t>(std::clamp<int32_t>(delay, 0, INT16_MAX));
    }
}

// Later entries move down one place, which keeps their order and leaves no gap; the freed last
// entry is marked empty.
static void remove_candidate(ambient_candidate_list* list, int16_t index)
{
    for (int16_t n = index; n + 1 < list->count; n++)
        list->entries[n] = list->entries[n + 1];
    list->count--;
    list->entries[list->count].ambient_definition = -1;
}

// The class decides first and the volume only within a class: class 1 at volume 250 is weaker than
// class 2 at volume 10. Equal candidates count as weaker, which makes the later one lose when it
// is passed as a.
static bool is_weaker(const sound_parameters* a, const sound_parameters* b)
{
    return a->loudness_class < b->loudness_class ||
           (a->loudness_class == b->loudness_class && a->volume <= b->volume);
}

// Keeps the two strongest: the weakest goes while three or more remain
// (lowest class, then lowest volume, the later on a tie).
static void keep_strongest_candidates(ambient_candidate_list* list)
{
    // After a removal n stays put, because the next entry has moved into its place.
    for (int16_t n = 0; n < list->count;) {
        if (scale_candidate_by_loop(&list->entries[n]))
            n++;
        else
            remove_candidate(list, n);
    }
    while (list->count >= 3) {
        int16_t weakest = 0;
        for (int16_t n = 1; n < list->count; n++)
            if (is_weaker(&list->entries[n].parameters, &list->entries[weakest].parameters))
                weakest = n;
        remove_candidate(list, weakest);
    }
}

// Works in two passes so that loops do not trade channels when the list's order changes: with A on
// channel 5 and B on 6, a list of B, A leaves both where they are. Only channels whose loop is no
// longer wanted are released and given what is left.
static void assign_nearby_channels(const ambient_candidate_list* list)
{
    constexpr int16_t channel_count = 2;
    bool              taken[maximum_nearby_ambient_candidates] = {};
    bool              kept[channel_count] = {};
    for (int16_t c = 0; c < channel_count; c++) {
        int16_t channel = first_nearby_ambient_channel + c;
        int16_t held = get_sound_channel(channel)->definition;
        for (int16_t n = 0; n < list->count && held != -1; n++) {
            if (!taken[n] && get_ambient_loop_sound(list->entries[n].ambient_definition) == held) {
                set_sound_channel_parameters(channel, &list->entries[n].parameters);
                // Marking the entry taken matters when both channels hold the same loop: each then
                // needs a candidate of its own.
                taken[n] = kept[c] = true;
                break;
            }
        }
    }
    for (int16_t c = 0; c < channel_count; c++) {
        int16_t channel = first_nearby_ambient_channel + c;
        if (kept[c])
            continue;
        // The release comes before looking for a candidate, so a channel for which none is left
        // falls silent.
        release_sound_channel(channel);
        for (int16_t n = 0; n < list->count; n++) {
            if (taken[n])
                continue;
            taken[n] = true;
            claim_sound_channel(channel, get_ambient_loop_sound(list->entries[n].ambient_definition));
            set_sound_channel_parameters(channel, &list->entries[n].parameters);
            break;
        }
    }
    for (int16_t c = 0; c < channel_count; c++)
        restart_stopped_channel(first_nearby_ambient_channel + c);
}

void update_nearby_ambient_sounds(int32_t ticks)
{
    ambient_candidate_list list;
    clear_candidates(list.entries, maximum_nearby_ambient_candidates);
    list.count = 0;
    // The fire counts what it offers; the list keeps its own count.
    int16_t offered = 0;
    collect_fire_ambient_sounds(&list, &offered, add_fire_candidate);
    // This setting holds back the particle system and the map's sources; the fire's sources are
    // asked for either way.
    if (ambient_sounds_enabled())
        collect_sound_source_candidates(&list);
    // The one-shots must run before the list is cut, or a source that wins no channel, or has no
    // loop, would never play its own.
    update_ambient_one_shots(&list, ticks);
    keep_strongest_candidates(&list);
    assign_nearby_channels(&list);
}
