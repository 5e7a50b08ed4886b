#include "sound/sound_manager.h"

#include "base/errors.h"
#include "base/machine.h"
#include "base/memory_blocks.h"
#include "base/memory_budget.h"
#include "base/string_functions.h"
#include "base/world_math.h"
#include "game/game_data.h"
#include "game/preferences.h"
#include "game/shell.h"
#include "game/tick_loop.h"
#include "render/observer.h"
#include "shapes/media_coverage.h"
#include "sound/ambient_sounds.h"
#include "sound/sound_definitions.h"
#include "sound/sound_device.h"
#include "sound/sound_sources.h"
#include "tags/string_lists.h"
#include "units/monster_commands.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <new>

static constexpr const char* sound_manager_source = "sound_manager";

// ---- The "sound" preferences ----

static const byte_swap_code sound_preferences_codes[] = {
    _begin_bs_array, 1, _2byte, _2byte, _2byte, _2byte, _end_bs_array};

const byte_swap_definition sound_preferences_byte_swap = {
    "sound preferences", sizeof(sound_preferences), sound_preferences_codes};

static preferences_definition sound_preferences_definition = {
    "sound", sizeof(sound_preferences), 1, set_default_sound_preferences,
    validate_sound_preferences, &sound_preferences_byte_swap, nullptr};

constexpr int16_t full_volume = 256;
constexpr int16_t normal_pitch = 256;

void set_default_sound_preferences(void* record)
{
    *static_cast<sound_preferences*>(record) = {sound_preferences_ambient_on, 5, full_volume,
                                                normal_pitch};
}

bool validate_sound_preferences(void* record)
{
    auto* preferences = static_cast<sound_preferences*>(record);
    preferences->setting = std::clamp<int16_t>(preferences->setting, 1, 5);
    preferences->master_volume = std::clamp<int16_t>(preferences->master_volume, 0, full_volume);
    preferences->pitch_scale = std::clamp<int16_t>(preferences->pitch_scale, 1, 25600);
    return true;
}

sound_preferences* get_sound_preferences()
{
    return static_cast<sound_preferences*>(sound_preferences_definition.data);
}

// ---- Globals ----

struct sound_manager_globals
{
    bool          enabled; // from a map's sound start to its disposal
    bool          muted;
    int16_t       ambient_sound; // 'amso' for channel 7, -1 none
    int32_t       last_update_tick;
    sound_channel channels[number_of_sound_channels];
    bool          positional_updates;
};

static sound_manager_globals* globals = nullptr;

static uint16_t (*random_source)() = nullptr;

static bool          listener_set_by_test = false;
static world_point3d test_listener = {};
static angle         test_listener_facing = 0;

static int32_t get_real_ticks()
{
    return current_game_data->real_ticks.load(std::memory_order_relaxed);
}

uint16_t draw_sound_random()
{
    return random_source ? random_source() : local_random();
}

void set_sound_random_for_testing(uint16_t (*source)())
{
    random_source = source;
}

bool get_sound_listener(world_point3d* listener, angle* facing)
{
    if (listener_set_by_test) {
        *listener = test_listener;
        *facing = test_listener_facing;
        return true;
    }
    if (!get_observer_listener_position(listener))
        return false;
    *facing = get_observer_position()->facing;
    return true;
}

void set_sound_listener_for_testing(const world_point3d* listener, angle facing)
{
    listener_set_by_test = listener != nullptr;
    test_listener = listener ? *listener : world_point3d{};
    test_listener_facing = facing;
}

int16_t get_master_sound_volume()
{
    const sound_preferences* preferences = get_sound_preferences();
    return preferences ? preferences->master_volume : full_volume;
}

static void set_master_sound_volume(int16_t volume)
{
    if (sound_preferences* preferences = get_sound_preferences())
        preferences->master_volume = volume;
}

static int16_t get_pitch_scale()
{
    const sound_preferences* preferences = get_sound_preferences();
    return preferences ? preferences->pitch_scale : normal_pitch;
}

bool sound_manager_available()
{
    return globals != nullptr;
}

bool sound_manager_enabled()
{
    return globals && globals->enabled;
}

bool ambient_sounds_enabled()
{
    const sound_preferences* preferences = get_sound_preferences();
    return preferences && (preferences->flags & sound_preferences_ambient_on);
}

int16_t get_listener_ambient_sound()
{
    return globals ? globals->ambient_sound : -1;
}

const sound_channel* get_sound_channel(int16_t channel)
{
    if (!globals || channel < 0 || channel >= number_of_sound_channels)
        return nullptr;
    return &globals->channels[channel];
}

// ---- Loudness and pan ----

struct loudness_curve
{
    int16_t near_volume;
    int32_t near_distance;
    int16_t far_volume;
    int32_t far_distance;
};

struct loudness_class
{
    loudness_curve muffled; // under media
    loudness_curve clear;
};

static const loudness_class sound_loudness_classes[] = {
    {{0, 0, 0, 0}, {256, 4096, 0, 12288}},
    {{128, 0, 0, 7168}, {256, 6144, 0, 18432}},
    {{192, 0, 0, 10240}, {256, 8192, 28, 24576}},
    {{128, 0, 0, 7168}, {256, 6144, 0, 18432}},
};

constexpr int16_t highest_loudness_class = 3;

// Tag data may carry any class; the table has four.
static int16_t clamp_loudness_class(int16_t loudness_class)
{
    return std::clamp<int16_t>(loudness_class, 0, highest_loudness_class);
}

int16_t loudness_class_volume(int16_t loudness_class, int32_t definition_flags,
                              world_distance distance, bool muffled)
{
    const struct loudness_class& curves =
        sound_loudness_classes[clamp_loudness_class(loudness_class)];
    const loudness_curve& curve =
        muffled && !(definition_flags & sound_flag_not_muffled) ? curves.muffled : curves.clear;
    if (distance <= curve.near_distance)
        return curve.near_volume;
    if (distance <= curve.far_distance)
        return static_cast<int16_t>(curve.far_volume + (curve.near_volume - curve.far_volume) *
                                                           (curve.far_distance - distance) /
                                                           (curve.far_distance - curve.near_distance));
    return curve.far_volume;
}

void compute_stereo_pan(angle relative, int16_t volume, int16_t* left, int16_t* right)
{
    int32_t c = (int32_t{relative} + 0xC000) & 0xFFFF;
    if (c > 0x8000)
        c = 0x10000 - c;
    int32_t quieter = volume - (volume >> 2);
    if (c > 0x4000) {
        *left = volume;
        *right = static_cast<int16_t>(volume - quieter * (c - 0x4000) / 0x4000);
    } else {
        *left = static_cast<int16_t>(volume - quieter * (0x4000 - c) / 0x4000);
        *right = volume;
    }
}

// Under media when the point's texel is covered and the point lies below the
// media's surface there; points off the map are never covered.
static bool point_is_muffled(const world_point3d* point)
{
    if (!point_under_media(point->x / 64, point->y / 64))
        return false;
    const world_point2d point2d = {point->x, point->y};
    return point->z < get_mesh_height(&point2d, mesh_height_media);
}

int32_t draw_random_part(int32_t range)
{
    return range < 1 ? 0 : static_cast<int32_t>(int64_t{draw_sound_random()} * range / 65536);
}

static void compute_positional_sound_parameters(sound_parameters* parameters,
                                                const sound_definition* sound,
                                                const world_point3d* location, bool keep_volume)
{
    world_point3d listener;
    angle         facing;
    parameters->has_location = location != nullptr;
    if (!location || !get_sound_listener(&listener, &facing))
        return;
    parameters->loudness_class = clamp_loudness_class(sound->loudness_class);
    parameters->location = *location;
    parameters->current_pitch = parameters->pitch;

    const world_point2d here = {location->x, location->y};
    const world_point2d there = {listener.x, listener.y};
    if (keep_volume) {
        parameters->volume = parameters->base_volume;
    } else {
        int16_t curve = loudness_class_volume(sound->loudness_class, sound->flags,
                                              distance2d(&here, &there), point_is_muffled(location));
        parameters->volume = static_cast<int16_t>(curve * parameters->base_volume / 256);
    }
    // Silence needs no pan (and far points need no angle).
    if ((here.x == there.x && here.y == there.y) || parameters->volume == 0) {
        parameters->left_volume = parameters->right_volume = parameters->volume;
        return;
    }
    angle direction = arctangent(int32_t{there.x} - here.x, int32_t{there.y} - here.y);
    compute_stereo_pan(static_cast<angle>(direction - facing), parameters->volume,
                       &parameters->left_volume, &parameters->right_volume);
}

void compute_sound_parameters(int16_t sound_index, const world_point3d* location,
                              int16_t pitch_factor, bool keep_volume, sound_parameters* parameters)
{
    *parameters = {};
    const sound_definition* sound = get_sound_definition(sound_index);
    if (!sound)
        return;
    int32_t pitch = sound->pitch_base + draw_random_part(sound->pitch_range);
    parameters->pitch = static_cast<int16_t>(int32_t{pitch_factor} * pitch / 256);
    parameters->base_volume =
        static_cast<int16_t>(sound->volume_base + draw_random_part(sound->volume_range));
    parameters->loudness_class = clamp_loudness_class(sound->loudness_class);
    if (!location) {
        parameters->volume = parameters->left_volume = parameters->right_volume =
            parameters->base_volume;
        parameters->current_pitch = parameters->pitch;
        return;
    }
    compute_positional_sound_parameters(parameters, sound, location, keep_volume);
}

// ---- Permutations and captions ----

int16_t choose_sound_permutation(int16_t sound_index)
{
    sound_definition* sound = get_sound_definition(sound_index);
    if (!sound)
        return -1;
    int16_t chosen = -1;
    int32_t count = std::min(sound->permutation_count, maximum_sound_permutations);
    if (draw_sound_random() <= sound->play_chance && count > 0) {
        uint32_t full = (1u << count) - 1;
        uint32_t mask = sound->played_mask & full;
        if (mask == full)
            mask = 0;
        int32_t index = draw_sound_random() % count;
        while (mask != full) {
            if (!(mask & (1u << index))) {
                mask |= 1u << index;
                if (draw_sound_random() >= get_sound_permutation(sound_index, index)->acceptance_threshold) {
                    chosen = static_cast<int16_t>(index);
                    break;
                }
            }
            index = index == 0 ? count - 1 : index - 1;
        }
        // Every permutation refused: the walk's last stop plays.
        if (chosen == -1)
            chosen = static_cast<int16_t>(index);
        sound->played_mask = static_cast<uint16_t>(mask);
    }
    sound->last_played_tick = get_real_ticks();
    return chosen;
}

static bool captions_wanted()
{
    const command_interface_procedures* interface = get_command_interface_procedures();
    return (interface->sound_captions_wanted && interface->sound_captions_wanted()) ||
           get_master_sound_volume() == 0;
}

static void show_sound_caption(int16_t sound_index, int16_t permutation)
{
    const sound_definition* sound = get_sound_definition(sound_index);
    const command_interface_procedures* interface = get_command_interface_procedures();
    if (!sound || sound->caption_list_index == -1 || !interface->post_interface_message ||
        !captions_wanted())
        return;
    int32_t term = permutation == -1 || (sound->flags & sound_flag_caption_ignores_permutation)
                       ? 0
                       : permutation;
    const char* caption = get_string_list_text(sound->caption_list_index,
                                               int32_t{sound->first_caption} + term);
    // The caption is plain text, never a format.
    if (caption[0])
        interface->post_interface_message(0, caption);
}

// ---- Channels ----

static bool channel_is_playing(int16_t channel)
{
    return mixer_channel_playing(channel) != 0;
}

static void apply_sound_channel_parameters(int16_t channel, const sound_parameters* parameters)
{
    int32_t master = get_master_sound_volume();
    sound_parameters scaled = *parameters;
    scaled.volume = static_cast<int16_t>(parameters->volume * master / 256);
    scaled.left_volume = static_cast<int16_t>(parameters->left_volume * master / 256);
    scaled.right_volume = static_cast<int16_t>(parameters->right_volume * master / 256);
    scaled.current_pitch =
        static_cast<int16_t>(int32_t{parameters->current_pitch} * get_pitch_scale() / 256);
    set_mixer_channel_volume(channel, scaled.volume, scaled.left_volume, scaled.right_volume);
}

void set_sound_channel_parameters(int16_t channel, const sound_parameters* parameters)
{
    if (!globals)
        return;
    globals->channels[channel].parameters = *parameters;
    apply_sound_channel_parameters(channel, parameters);
}

void release_sound_channel(int16_t channel)
{
    if (!globals)
        return;
    sound_channel& released = globals->channels[channel];
    stop_mixer_channel(channel);
    if (released.definition == -1)
        return;
    if (sound_definition* sound = get_sound_definition(released.definition))
        sound->channel_use_count--;
    released.definition = -1;
    released.source = -1;
    released.source_location = nullptr;
}

void claim_sound_channel(int16_t channel, int16_t sound_index)
{
    if (!globals)
        return;
    sound_channel& claimed = globals->channels[channel];
    if (claimed.definition != -1)
        return;
    claimed.flags = 0;
    claimed.start_tick = get_real_ticks();
    claimed.definition = sound_index;
    claimed.source = -1;
    claimed.source_location = nullptr;
    if (sound_definition* sound = get_sound_definition(sound_index))
        sound->channel_use_count++;
}

static void release_all_sound_channels()
{
    for (int16_t channel = 0; channel < number_of_sound_channels; channel++)
        release_sound_channel(channel);
}

// Loads a sound's samples on its first play, with the game clock held so the
// load's time is not taken from the game.
static void ensure_sound_samples_loaded(int16_t sound_index)
{
    if (!sound_manager_enabled() || globals->muted || get_master_sound_volume() <= 0 ||
        sound_samples_loaded(sound_index))
        return;
    int32_t size = get_sound_sample_memory_size(sound_index);
    if (size < 0)
        return;
    set_game_clock_frozen(true);
    void* memory = allocate_block(size);
    if (memory)
        load_sound_samples(sound_index, memory);
    else
        report_error(error_out_of_memory, sound_manager_source, __LINE__,
                     "couldn't allocate #%d bytes for sampled sound", size);
    set_game_clock_frozen(false);
}

// Starts the mixer channel on a permutation's samples; false when the
// permutation may not play or has none.
static bool start_permutation_samples(int16_t channel, int16_t sound_index, int16_t permutation)
{
    const sampled_sound_header* header = get_sound_permutation_header(sound_index, permutation);
    if (!header || !(header->flags & 1) || header->sample_count <= 0)
        return false;
    return start_mixer_channel(channel, get_sound_permutation_samples(sound_index, permutation),
                               header->sample_count, header->channel_count);
}

void restart_sound_channel(int16_t channel)
{
    if (!globals || globals->channels[channel].definition == -1)
        return;
    int16_t sound_index = globals->channels[channel].definition;
    int16_t permutation = choose_sound_permutation(sound_index);
    if (permutation == -1)
        return;
    ensure_sound_samples_loaded(sound_index);
    start_permutation_samples(channel, sound_index, permutation);
}

// Channels 0-4 for a new sound, by the definition's flags: bit 1 takes a
// free channel first; without it a sound already playing restarts (or, with
// bit 0, is refused); otherwise a free channel, else a weaker one. A chosen
// channel is released first. -1 when none qualifies.
static int16_t choose_sound_channel(int16_t sound_index, const sound_parameters* parameters)
{
    const sound_definition* sound = get_sound_definition(sound_index);
    bool free[number_of_played_sound_channels];
    bool same[number_of_played_sound_channels];
    bool weaker[number_of_played_sound_channels];
    bool any_same = false;
    for (int16_t channel = 0; channel < number_of_played_sound_channels; channel++) {
        const sound_channel& held = globals->channels[channel];
        free[channel] = held.definition == -1 || !channel_is_playing(channel);
        same[channel] = !free[channel] && held.definition == sound_index;
        weaker[channel] = held.parameters.loudness_class < parameters->loudness_class ||
                          (held.parameters.loudness_class == parameters->loudness_class &&
                           held.parameters.volume + 42 < parameters->volume);
        any_same = any_same || same[channel];
    }
    bool    no_repeat = sound->flags & sound_flag_no_repeat;
    bool    spread = sound->flags & sound_flag_spread;
    int16_t chosen = -1;
    auto    first = [&](auto accepts) {
        for (int16_t channel = 0; channel < number_of_played_sound_channels; channel++)
            if (accepts(channel))
                return channel;
        return int16_t{-1};
    };
    if (spread) {
        chosen = first([&](int16_t n) { return free[n]; });
        if (chosen == -1)
            chosen = first([&](int16_t n) { return weaker[n] && !(no_repeat && same[n]); });
    } else if (any_same) {
        if (!no_repeat)
            chosen = first([&](int16_t n) { return same[n] && weaker[n]; });
    } else {
        chosen = first([&](int16_t n) { return free[n]; });
        if (chosen == -1)
            chosen = first([&](int16_t n) { return weaker[n]; });
    }
    if (chosen != -1 && globals->channels[chosen].definition != -1)
        release_sound_channel(chosen);
    return chosen;
}

static int16_t start_sound_on_channel(int16_t sound_index, const sound_parameters* parameters)
{
    int16_t permutation = choose_sound_permutation(sound_index);
    show_sound_caption(sound_index, permutation);
    if (permutation == -1 || parameters->volume <= 0)
        return -1;
    int16_t channel = choose_sound_channel(sound_index, parameters);
    if (channel == -1 || channel_is_playing(channel))
        return -1;
    ensure_sound_samples_loaded(sound_index);
    if (!sound_samples_loaded(sound_index))
        return -1;
    const sampled_sound_header* header = get_sound_permutation_header(sound_index, permutation);
    if (!header || !(header->flags & 1) || header->sample_count <= 0) {
        release_sound_channel(channel);
        return -1;
    }
    claim_sound_channel(channel, sound_index);
    set_sound_channel_parameters(channel, parameters);
    start_permutation_samples(channel, sound_index, permutation);
    return channel;
}

// ---- Playing ----

static void (*call_observer)(const char* module, const char* function) = nullptr;

void set_sound_call_observer_for_testing(void (*observer)(const char* module,
                                                          const char* function))
{
    call_observer = observer;
}

void play_sound(int16_t sound_index, int32_t source, const world_point3d* location, int16_t pitch)
{
    if (call_observer)
        call_observer(sound_manager_source, "play_sound");
    if (!sound_manager_enabled() || sound_index == -1 || !get_sound_definition(sound_index))
        return;
    if (globals->muted || get_master_sound_volume() <= 0) {
        show_sound_caption(sound_index, choose_sound_permutation(sound_index));
        return;
    }
    sound_parameters parameters;
    compute_sound_parameters(sound_index, location, pitch, false, &parameters);
    if (parameters.volume <= 0)
        return;
    parameters.no_source = location == nullptr;
    int16_t channel = start_sound_on_channel(sound_index, &parameters);
    if (channel == -1)
        return;
    sound_channel& started = globals->channels[channel];
    if (!location) {
        started.flags |= sound_channel_without_location;
        started.source = -1;
        return;
    }
    // Without a key nothing tells the sound its point moved or went away, so
    // it keeps a copy of the point rather than the caller's address.
    started.location = *location;
    started.source = static_cast<int16_t>(source);
    started.source_location = source == -1 ? nullptr : location;
}

void play_background_sound(int16_t sound_index)
{
    if (!sound_manager_enabled() || globals->muted || get_master_sound_volume() <= 0 ||
        sound_index == -1 || !get_sound_definition(sound_index))
        return;
    sound_parameters parameters;
    compute_sound_parameters(sound_index, nullptr, normal_pitch, false, &parameters);
    if (parameters.volume <= 0)
        return;
    if (globals->channels[listener_ambient_channel].definition != sound_index)
        release_sound_channel(listener_ambient_channel);
    claim_sound_channel(listener_ambient_channel, sound_index);
    int16_t permutation = choose_sound_permutation(sound_index);
    if (permutation == -1)
        return;
    ensure_sound_samples_loaded(sound_index);
    set_sound_channel_parameters(listener_ambient_channel, &parameters);
    start_permutation_samples(listener_ambient_channel, sound_index, permutation);
}

bool sound_is_playing(int16_t sound_index)
{
    if (!globals)
        return false;
    for (int16_t channel = 0; channel < number_of_sound_channels; channel++) {
        int16_t held = globals->channels[channel].definition;
        if (held != -1 && (sound_index == -1 || held == sound_index) && channel_is_playing(channel))
            return true;
    }
    return false;
}

void stop_sounds(int16_t source, int16_t sound_index)
{
    if (!sound_manager_enabled())
        return;
    for (int16_t channel = 0; channel < number_of_played_sound_channels; channel++) {
        const sound_channel& held = globals->channels[channel];
        if (held.definition != -1 && (source == -1 || held.source == source) &&
            (sound_index == -1 || held.definition == sound_index))
            release_sound_channel(channel);
    }
}

void detach_sounds_from_object(int16_t object_index)
{
    if (!sound_manager_enabled() || object_index == -1)
        return;
    for (int16_t channel = 0; channel < number_of_played_sound_channels; channel++) {
        sound_channel& held = globals->channels[channel];
        if (held.definition == -1 || held.source != object_index)
            continue;
        const sound_definition* sound = get_sound_definition(held.definition);
        if (sound && (sound->flags & sound_flag_stops_with_source)) {
            release_sound_channel(channel);
        } else {
            held.source_location = nullptr;
            held.source = -1;
        }
    }
}

void set_ambient_sound(int16_t ambient_index)
{
    if (globals)
        globals->ambient_sound = ambient_index;
}

void set_positional_sound_updates(bool on)
{
    if (globals)
        globals->positional_updates = on;
}

bool positional_sound_updates_enabled()
{
    return globals && globals->positional_updates;
}

bool set_sound_muted(bool muted)
{
    if (globals)
        globals->muted = muted;
    return muted;
}

bool sound_is_muted()
{
    return !globals || globals->muted;
}

// ---- Volume ----

void update_sound_channel_volumes()
{
    if (!sound_manager_enabled())
        return;
    for (int16_t channel = 0; channel < number_of_sound_channels; channel++)
        if (globals->channels[channel].definition != -1)
            apply_sound_channel_parameters(channel, &globals->channels[channel].parameters);
}

constexpr int32_t volume_caption_ticks = 15;

static void show_volume_caption(int16_t volume)
{
    const command_interface_procedures* interface = get_command_interface_procedures();
    if (!interface->show_caption || current_game_data->shell_state != shell_state_game)
        return;
    int16_t list = load_string_list('insv');
    // The text comes from data: it is filled through the checked formatter,
    // with the one number declared.
    const data_format_argument percent = {'d', nullptr, int64_t{volume} * 100 / 256};
    char                       text[128];
    format_data_text(text, sizeof text, get_string_list_text(list, volume > 0 ? 2 : 1), &percent,
                     1);
    interface->show_caption(get_string_list_text(list, 0), text, volume_caption_ticks);
}

void adjust_sound_volume(int16_t mode)
{
    if (call_observer)
        call_observer(sound_manager_source, "adjust_sound_volume");
    if (!sound_manager_enabled())
        return;
    static const int16_t steps[] = {32, -32, -256, 256};
    if (mode < 0 || mode > 3) {
        print_warning("bad mode #%d to adjust_sound_volume()", mode);
        return;
    }
    int16_t volume =
        static_cast<int16_t>(std::clamp(get_master_sound_volume() + steps[mode], 0, 256));
    show_volume_caption(volume);
    set_master_sound_volume(volume);
    globals->muted = volume == 0;
}

constexpr int32_t fade_step_milliseconds = 4;
constexpr int32_t fade_grace_milliseconds = 1000;

void fade_out_sounds(int32_t duration)
{
    if (!sound_manager_enabled())
        return;
    int16_t master = get_master_sound_volume();
    // The real tick count stands still while the clock is frozen or the input
    // timer is stopped, so the fade runs on the machine clock, with a
    // deadline of its own.
    if (duration > 0 && sound_is_playing(-1)) {
        int64_t  length = int64_t{duration} * 1000 / 30;
        uint32_t start = machine_tick_count();
        for (;;) {
            int64_t elapsed = machine_tick_count() - start;
            int64_t faded = std::min<int64_t>(256, length > 0 ? elapsed * 256 / length : 256);
            set_master_sound_volume(static_cast<int16_t>((256 - faded) * master / 256));
            update_sound_channel_volumes();
            if (faded >= 256 || elapsed >= length + fade_grace_milliseconds)
                break;
            SDL_Delay(fade_step_milliseconds);
        }
    }
    release_all_sound_channels();
    set_master_sound_volume(master);
}

// ---- The per-turn update ----

static void free_finished_sound_channels()
{
    for (int16_t channel = 0; channel < number_of_played_sound_channels; channel++)
        if (globals->channels[channel].definition != -1 && !channel_is_playing(channel))
            release_sound_channel(channel);
}

static void move_positional_sounds()
{
    for (int16_t channel = 0; channel < number_of_played_sound_channels; channel++) {
        sound_channel& held = globals->channels[channel];
        const sound_definition* sound = get_sound_definition(held.definition);
        if (!sound)
            continue;
        if (held.source_location)
            held.location = *held.source_location;
        sound_parameters parameters = held.parameters;
        parameters.location = held.location;
        compute_positional_sound_parameters(
            &parameters, sound,
            (held.flags & sound_channel_without_location) ? nullptr : &held.location, false);
        if (parameters.volume != 0)
            set_sound_channel_parameters(channel, &parameters);
        else
            release_sound_channel(channel);
    }
}

void update_sound_manager(int32_t ticks)
{
    if (call_observer)
        call_observer(sound_manager_source, "update_sound_manager");
    if (!sound_manager_enabled() || get_real_ticks() == globals->last_update_tick)
        return;
    free_finished_sound_channels();
    if (globals->positional_updates)
        move_positional_sounds();
    update_listener_ambient_sound();
    update_nearby_ambient_sounds(ticks);
    globals->last_update_tick = get_real_ticks();
}

// ---- Lifecycle ----

void initialize_sound_manager()
{
    set_memory_budget_sound_procedure(sound_manager_available);
    register_sound_definitions();
    allocate_sound_sources();
    if (globals)
        return;
    void* block = allocate_block(sizeof(sound_manager_globals));
    if (!block) {
        report_error(error_out_of_memory, sound_manager_source, __LINE__,
                     "couldn't allocate #%d bytes for sound manager globals",
                     static_cast<int32_t>(sizeof(sound_manager_globals)));
        return;
    }
    globals = new (block) sound_manager_globals{};
    globals->ambient_sound = -1;
    globals->positional_updates = true;
    for (sound_channel& channel : globals->channels)
        channel.definition = -1;
    if (!open_sound_device())
        free_and_clear_block(&globals);
}

void initialize_sound_manager_for_new_map()
{
    begin_sound_definitions();
    initialize_sound_sources_for_new_map();
    if (!globals)
        return;
    load_preferences(&sound_preferences_definition);
    start_sound_device();
    for (sound_channel& channel : globals->channels) {
        channel = {};
        channel.definition = -1;
        channel.source = -1;
    }
    globals->last_update_tick = 0;
    globals->enabled = true;
    globals->muted = false;
    globals->ambient_sound = -1;
}

void dispose_sound_manager_for_map()
{
    if (sound_manager_enabled()) {
        fade_out_sounds(30);
        stop_sound_device();
        free_sound_samples();
        globals->enabled = false;
    }
    if (globals && get_sound_preferences()) {
        save_preferences(&sound_preferences_definition);
        dispose_preferences(&sound_preferences_definition);
    }
    dispose_sound_definitions();
    dispose_sound_sources();
}

void notify_sound_device_map_loaded() {}
