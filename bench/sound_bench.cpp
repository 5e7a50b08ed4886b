// The sound code's hot paths, each next to a memcpy of the output it makes:
// mixing a minute of audio with all eight channels busy, as the audio
// callback does it, and decoding a minute of ADPCM samples, as a sound's
// first play does. The "memcpy_ratio" counter is the time of one iteration
// divided by the time of copying its output. And the sound manager's update
// of one main-loop turn with five moving sounds and 64 map sound sources
// around the listener, whose "frame_share" counter is its time against the
// 1/30 s a turn may take (the fire and the particle systems offer no sounds
// yet).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "base/machine.h"
#include "base/world_math.h"
#include "demo_installation.h"
#include "game/game_data.h"
#include "sound/adpcm_decoder.h"
#include "sound/adpcm_encoder.h"
#include "sound/sound_definitions.h"
#include "sound/sound_device.h"
#include "sound/sound_manager.h"
#include "sound/sound_sources.h"
#include "tags/string_lists.h"
#include "tags/tag_file_opening.h"

namespace {
constexpr int32_t seconds = 60;
constexpr int32_t frames = seconds * sound_device_frequency;
constexpr int32_t buffer_bytes = 4 * sound_device_frames;

typedef std::chrono::steady_clock steady_clock;

// The fastest of several copies of bytes bytes, in seconds.
double time_memcpy(size_t bytes)
{
    std::vector<uint8_t> source(bytes, 1), destination(bytes);
    double               fastest = 1e9;
    for (int repeat = 0; repeat < 20; repeat++) {
        steady_clock::time_point start = steady_clock::now();
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
        fastest =
            std::min(fastest, std::chrono::duration<double>(steady_clock::now() - start).count());
    }
    return fastest;
}

// Runs body once per iteration and reports its time against a memcpy of
// output_bytes.
template <typename Body>
void run_against_memcpy(benchmark::State& state, size_t output_bytes, Body body)
{
    double                   memcpy_seconds = time_memcpy(output_bytes);
    steady_clock::time_point start = steady_clock::now();
    for (auto _ : state)
        body();
    double elapsed = std::chrono::duration<double>(steady_clock::now() - start).count();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output_bytes));
    state.counters["memcpy_ratio"] =
        elapsed / static_cast<double>(state.iterations()) / memcpy_seconds;
}

std::vector<int16_t> make_noise(int32_t count, uint32_t seed)
{
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int16_t& sample : samples) {
        seed = seed * 1664525 + 1013904223;
        sample = static_cast<int16_t>(seed >> 16);
    }
    return samples;
}
} // namespace

// 60 s of output with every channel playing: channels alternate mono and
// stereo and restart as soon as they run out, as looping sounds do.
static void BM_MixEightBusyChannels(benchmark::State& state)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || !open_sound_device()) {
        state.SkipWithError("no audio device");
        return;
    }
    std::vector<std::vector<int16_t>> sounds;
    for (int16_t channel = 0; channel < number_of_mixer_channels; channel++)
        sounds.push_back(make_noise(2 * sound_device_frequency, static_cast<uint32_t>(channel)));
    std::vector<uint8_t> buffer(buffer_bytes);

    run_against_memcpy(state, static_cast<size_t>(frames) * 4, [&] {
        for (int32_t mixed = 0; mixed < frames; mixed += sound_device_frames) {
            for (int16_t channel = 0; channel < number_of_mixer_channels; channel++) {
                if (mixer_channel_playing(channel))
                    continue;
                const std::vector<int16_t>& sound = sounds[static_cast<size_t>(channel)];
                start_mixer_channel(channel, sound.data(), static_cast<int32_t>(sound.size()),
                                    static_cast<int16_t>(1 + channel % 2));
                set_mixer_channel_volume(channel, 200, 180, 90);
            }
            std::memset(buffer.data(), 0, buffer.size());
            mix_sound_channels(buffer.data(), buffer_bytes);
            benchmark::DoNotOptimize(buffer.data());
        }
    });
    close_sound_device();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
BENCHMARK(BM_MixEightBusyChannels)->Unit(benchmark::kMillisecond);

// 60 s of a mono 440 Hz tone, decoded from its packets.
static void BM_DecodeSixtySecondsOfAdpcm(benchmark::State& state)
{
    std::vector<int16_t> tone(frames);
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 440 * i / 22050.0)));
    int32_t              packet_count = get_ima_adpcm_packet_count(frames, 1);
    int32_t              packets_size = packet_count * ima_adpcm_packet_size;
    std::vector<uint8_t> packets(static_cast<size_t>(packets_size));
    encode_ima_adpcm_packets(tone.data(), frames, 1, packets.data(), packets_size);
    std::vector<int16_t> decoded(static_cast<size_t>(packet_count * ima_adpcm_samples_per_packet));

    run_against_memcpy(state, decoded.size() * 2, [&] {
        decode_ima_adpcm_packets(packets.data(), packets_size, 1, decoded.data(),
                                 static_cast<int32_t>(decoded.size()));
        benchmark::DoNotOptimize(decoded.data());
    });
}
BENCHMARK(BM_DecodeSixtySecondsOfAdpcm)->Unit(benchmark::kMillisecond);

// One turn's update with five positional sounds moving around the listener
// and 64 sound sources within its hearing range, the ambient layers on.
static void BM_UpdateSoundManager(benchmark::State& state)
{
    static demo_installation installation;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    read_system_version();
    initialize_errors("Vosk II");
    initialize_world_math();
    allocate_game_data();
    clear_definition_groups();
    register_string_definitions();
    if (!installation.ready || !open_tag_files(-1)) {
        state.SkipWithError("no demo installation");
        return;
    }
    initialize_sound_manager();
    if (!sound_manager_available()) {
        state.SkipWithError("no sound manager");
        return;
    }
    begin_string_definitions();
    initialize_sound_manager_for_new_map();
    int16_t tone = get_definition_index(&sound_definition_group, 'tone');
    int16_t wind = get_definition_index(&ambient_sound_definition_group, 'wind');
    const world_point3d listener = {16384, 16384, 0};
    set_sound_listener_for_testing(&listener, 0);

    std::vector<world_point3d> positions(maximum_sound_sources);
    std::vector<int16_t>       created(2 * maximum_sound_sources);
    for (int16_t n = 0; n < maximum_sound_sources; n++) {
        positions[size_t(n)] = {listener.x + (n % 8) * 700 - 2800, listener.y + (n / 8) * 700 - 2800, 0};
        const sound_source_marker marker = {0, n, wind, &positions[size_t(n)], &created[size_t(2 * n)],
                                            &created[size_t(2 * n + 1)]};
        create_sound_source_marker(&marker);
    }
    world_point3d moving[5];
    for (int16_t n = 0; n < 5; n++) {
        moving[n] = {listener.x + 1000 * n, listener.y - 1000, 0};
        play_sound(tone, n, &moving[n], 256);
    }
    pause_sound_device(true); // the channels keep playing while the update runs

    steady_clock::time_point start = steady_clock::now();
    for (auto _ : state) {
        for (world_point3d& point : moving)
            point.x = listener.x + ((point.x - listener.x + 37) % 4000);
        current_game_data->real_ticks += 1;
        update_sound_manager(1);
    }
    double elapsed = std::chrono::duration<double>(steady_clock::now() - start).count();
    state.counters["frame_share"] = elapsed / static_cast<double>(state.iterations()) * 30.0;
    set_sound_listener_for_testing(nullptr, 0);
    dispose_sound_manager_for_map();
    dispose_string_definitions();
}
BENCHMARK(BM_UpdateSoundManager)->Unit(benchmark::kMicrosecond);
