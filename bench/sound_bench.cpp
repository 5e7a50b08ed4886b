// The sound code's hot paths, each next to a memcpy of the output it makes:
// mixing a minute of audio with all eight channels busy, as the audio
// callback does it, and decoding a minute of ADPCM samples, as a sound's
// first play does. The "memcpy_ratio" counter is the time of one iteration
// divided by the time of copying its output.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sound/adpcm_decoder.h"
#include "sound/adpcm_encoder.h"
#include "sound/sound_device.h"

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
