// Demo sounds: a tone, a stereo chord and a noise of two permutations with
// captions, made from generated samples with the game's own ADPCM encoder; a
// sound list of the three; an ambient wind that loops the noise, placed by
// the demo map's pond, and the map's breeze, a soft steady hush with the tone
// now and then; the volume captions; a narration of three rising tone steps;
// a fire's crackle, looped.
// Tones come from the trig tables and noise from the local random stream
// with its fixed start, so the bytes are the same on every run.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/world_math.h"
#include "demo_data.h"
#include "map_markers.h"
#include "sound/adpcm_decoder.h"
#include "sound/adpcm_encoder.h"
#include "sound/sound_definitions.h"
#include "sound/sound_device.h"

// 22050 Hz samples: one channel, or interleaved left, right frames.
typedef std::vector<int16_t> sample_list;

// The gain of sample i of count: rising over the first 512 samples and
// falling over the last 512, in 1/512ths, so that sounds start and end
// silent.
static int32_t fade_at_edges(int32_t i, int32_t count)
{
    return std::min(std::min(i, count - 1 - i), 512);
}

// amplitude × sin(2π × frequency × t) for count samples.
static sample_list make_tone(int32_t frequency, int32_t amplitude, int32_t count)
{
    sample_list samples(static_cast<size_t>(count));
    // The angle lies in the top 16 bits of a 32-bit phase.
    uint32_t step = static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(frequency)} << 32) /
                                          sound_device_frequency);
    uint32_t phase = 0;
    for (int32_t i = 0; i < count; i++, phase += step)
        samples[static_cast<size_t>(i)] =
            static_cast<int16_t>(amplitude * sine_of(static_cast<angle>(phase >> 16)) / TRIG_ONE *
                                 fade_at_edges(i, count) / 512);
    return samples;
}

// White noise of the given amplitude, smoothed over 2^smoothing samples
// (0: none), dying away linearly unless steady.
static sample_list make_noise(int32_t amplitude, int32_t smoothing, int32_t count,
                              bool steady = false)
{
    sample_list samples(static_cast<size_t>(count));
    int32_t     level = 0;
    for (int32_t i = 0; i < count; i++) {
        int32_t value = (int32_t{local_random()} - 32768) * amplitude / 32768;
        level += (value - level) >> smoothing;
        int32_t envelope = fade_at_edges(i, count);
        if (!steady)
            envelope = envelope * (count - i) / count;
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(level * envelope / 512);
    }
    return samples;
}

// One second of each frequency in turn.
static sample_list make_tone_steps(std::initializer_list<int32_t> frequencies, int32_t amplitude,
                                   int32_t second)
{
    sample_list samples;
    for (int32_t frequency : frequencies) {
        const sample_list step = make_tone(frequency, amplitude, second);
        samples.insert(samples.end(), step.begin(), step.end());
    }
    return samples;
}

// Two channels as interleaved frames.
static sample_list interleave(const sample_list& left, const sample_list& right)
{
    sample_list frames;
    for (size_t i = 0; i < left.size(); i++) {
        frames.push_back(left[i]);
        frames.push_back(right[i]);
    }
    return frames;
}

struct demo_permutation
{
    sample_list samples;
    int16_t     channel_count;
};

// Appends size bytes of a record, converted to stored order by its codes.
void append_stored(std::vector<uint8_t>* bytes, const void* record,
                   const byte_swap_definition& definition)
{
    size_t start = bytes->size();
    bytes->resize(start + static_cast<size_t>(definition.size));
    std::memcpy(bytes->data() + start, record, static_cast<size_t>(definition.size));
    byte_swap_data(definition.name, bytes->data() + start, definition.size, 1, definition.codes);
}

// A 'soun' tag: the definition, its permutation records, then the sample
// data (a header per permutation and the packets of each in turn).
static bool add_demo_sound(tag tag_id, const char* name, sound_definition sound,
                           const std::vector<demo_permutation>& permutations)
{
    std::vector<std::vector<uint8_t>> packets;
    for (const demo_permutation& permutation : permutations) {
        int32_t count = static_cast<int32_t>(permutation.samples.size());
        int32_t packet_count = get_ima_adpcm_packet_count(count, permutation.channel_count);
        if (packet_count < 0)
            return false;
        packets.emplace_back(static_cast<size_t>(packet_count * ima_adpcm_packet_size));
        if (encode_ima_adpcm_packets(permutation.samples.data(), count, permutation.channel_count,
                                     packets.back().data(),
                                     static_cast<int32_t>(packets.back().size())) < 0)
            return false;
    }
    int32_t count = static_cast<int32_t>(permutations.size());
    int32_t packet_bytes = 0;
    for (const std::vector<uint8_t>& data : packets)
        packet_bytes += static_cast<int32_t>(data.size());
    sound.permutation_count = count;
    sound.permutation_offset = int32_t{sizeof(sound_definition)};
    sound.permutation_size = count * int32_t{sizeof(sound_permutation)};
    sound.sample_offset = sound.permutation_offset + sound.permutation_size;
    sound.sample_size = count * int32_t{sizeof(sampled_sound_header)} + packet_bytes;

    std::vector<uint8_t> bytes;
    append_stored(&bytes, &sound, sound_definition_byte_swap);
    for (int32_t permutation = 0; permutation < count; permutation++) {
        const sound_permutation record = {}; // always accepted
        append_stored(&bytes, &record, sound_permutation_byte_swap);
    }
    for (size_t permutation = 0; permutation < permutations.size(); permutation++) {
        sampled_sound_header header = {};
        header.flags = 1;
        header.channel_count = permutations[permutation].channel_count;
        header.sample_count =
            static_cast<int32_t>(packets[permutation].size()) / ima_adpcm_packet_size;
        append_stored(&bytes, &header, sampled_sound_header_byte_swap);
    }
    for (const std::vector<uint8_t>& data : packets)
        bytes.insert(bytes.end(), data.begin(), data.end());
    return add_demo_tag('soun', tag_id, name, bytes.data(), static_cast<int32_t>(bytes.size()));
}

static bool build_sounds()
{
    initialize_world_math();
    const int32_t second = sound_device_frequency;

    // The groups' defaults: full volume, normal pitch, always played.
    const auto& default_sound =
        *static_cast<const sound_definition*>(get_default_definition(&sound_definition_group));
    sound_definition tone = default_sound;
    sound_definition chord = default_sound;
    chord.loudness_class = 2;
    sound_definition noise = default_sound;
    noise.pitch_range = 32;
    noise.volume_range = 32;
    noise.caption_list_tag = 'snca';
    noise.first_caption = 2;

    static const char     captions[] = "tone\nchord\nhiss\nrumble\n";
    sound_list_definition list = {};
    list.count = 3;
    const tag listed[] = {'tone', 'chrd', 'nois'};
    for (int16_t n = 0; n < list.count; n++)
        list.entries[n].sound = listed[n];

    ambient_sound_definition wind = *static_cast<const ambient_sound_definition*>(
        get_default_definition(&ambient_sound_definition_group));
    wind.inner_radius = 2048;
    wind.outer_radius = 6144;
    wind.loop_sound = 'nois';
    wind.one_shot_sound = 'tone';

    sound_definition hush = default_sound;
    hush.volume_base = 128;
    ambient_sound_definition breeze = *static_cast<const ambient_sound_definition*>(
        get_default_definition(&ambient_sound_definition_group));
    breeze.loop_sound = 'hush';
    breeze.one_shot_sound = 'tone';
    breeze.one_shot_delay_base = 300;
    breeze.one_shot_delay_range = 150;
    breeze.one_shot_distance_range = 3072;
    static const char volume_captions[] = "Volume\nOff\n%d%%\n";
    // A fire's crackle, looped near the burning cells.
    ambient_sound_definition fire = *static_cast<const ambient_sound_definition*>(
        get_default_definition(&ambient_sound_definition_group));
    fire.inner_radius = 1024;
    fire.outer_radius = 4096;
    fire.loop_sound = 'crak';

    std::vector<uint8_t> stored_list;
    append_stored(&stored_list, &list, sound_list_definition_byte_swap);
    std::vector<uint8_t> stored_wind;
    append_stored(&stored_wind, &wind, ambient_sound_definition_byte_swap);
    std::vector<uint8_t> stored_breeze;
    append_stored(&stored_breeze, &breeze, ambient_sound_definition_byte_swap);
    std::vector<uint8_t> stored_fire;
    append_stored(&stored_fire, &fire, ambient_sound_definition_byte_swap);
    return add_demo_sound('tone', "demo tone", tone, {{make_tone(440, 12000, second / 4), 1}}) &&
           add_demo_sound(
               'chrd', "demo chord", chord,
               {{interleave(make_tone(440, 9000, second / 2), make_tone(660, 9000, second / 2)),
                 2}}) &&
           add_demo_sound(
               'nois', "demo noise", noise,
               {{make_noise(16000, 0, second / 2), 1}, {make_noise(24000, 3, second), 1}}) &&
           add_demo_tag('stli', 'snca', "demo sound captions", captions,
                        static_cast<int32_t>(std::strlen(captions))) &&
           add_demo_tag('soli', 'demo', "demo sounds", stored_list.data(),
                        static_cast<int32_t>(stored_list.size())) &&
           add_demo_tag('amso', 'wind', "demo wind", stored_wind.data(),
                        static_cast<int32_t>(stored_wind.size())) &&
           add_demo_sound('hush', "demo hush", hush,
                          {{make_noise(4000, 4, 2 * second, true), 1}}) &&
           add_demo_tag('amso', 'brze', "demo breeze", stored_breeze.data(),
                        static_cast<int32_t>(stored_breeze.size())) &&
           add_demo_tag('stli', 'insv', "volume captions", volume_captions,
                        static_cast<int32_t>(std::strlen(volume_captions))) &&
           add_demo_sound('narr', "demo narration", default_sound,
                          {{make_tone_steps({330, 440, 550}, 10000, second), 1}}) &&
           add_demo_sound('crak', "demo crackle", default_sound,
                          {{make_noise(20000, 1, second / 2), 1}}) &&
           add_demo_tag('amso', 'amfi', "fire crackle", stored_fire.data(),
                        static_cast<int32_t>(stored_fire.size()));
}

void add_sound_source_markers(std::vector<marker_palette_entry>* palette,
                              std::vector<marker_data>* markers, int16_t ground_height)
{
    marker_palette_entry entry = {};
    entry.type = marker_type_sound_source;
    entry.definition = 'wind';
    entry.game_type_mask = -1;
    palette->push_back(entry);
    // On the pond's southern shore.
    marker_data marker = {};
    marker.type = marker_type_sound_source;
    marker.palette_index = 0;
    marker.position = {18 * 512 + 256, 26 * 512 + 256, ground_height};
    markers->push_back(marker);
}

static const bool registered = register_demo_data_builder("sounds", build_sounds);
