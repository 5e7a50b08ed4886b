#include "sound/sound_device.h"

#include "base/memory_blocks.h"
#include "platform/zorv_config.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

// The device plays little-endian samples and the mixer writes machine-order
// ones.
static_assert(std::endian::native == std::endian::little);

constexpr std::memory_order relaxed = std::memory_order_relaxed;

struct mixer_channel
{
    // Stored by the main thread without the lock, read by the callback.
    std::atomic<int32_t> volume;
    std::atomic<int32_t> left_volume;
    std::atomic<int32_t> right_volume;
    // Set by a start (under the lock), cleared by a stop or by the callback
    // when the samples run out.
    std::atomic<int32_t> playing;
    // Written only under the audio lock, which SDL holds around the callback.
    int32_t        stereo;
    const int16_t* current;
    const int16_t* end;
};

struct mixer_globals
{
    int32_t       running; // between start_sound_device and stop_sound_device
    mixer_channel channels[number_of_mixer_channels];
};

static mixer_globals*    mixer = nullptr;
static SDL_AudioDeviceID device = 0;

static void run_audio_callback(void*, Uint8* stream, int length)
{
    // SDL2 hands the buffer over uncleared.
    std::memset(stream, 0, static_cast<size_t>(length));
    mix_sound_channels(stream, length);
}

static mixer_channel* find_mixer_channel(int16_t channel)
{
    if (!mixer || channel < 0 || channel >= number_of_mixer_channels)
        return nullptr;
    return &mixer->channels[channel];
}

static void clear_mixer_channels()
{
    SDL_LockAudioDevice(device);
    for (mixer_channel& channel : mixer->channels) {
        channel.playing.store(0, relaxed);
        channel.current = nullptr;
        channel.end = nullptr;
    }
    SDL_UnlockAudioDevice(device);
}

bool open_sound_device()
{
    if (mixer)
        return true;
    if (zorv_getconfig_bool("nosound"))
        return false;
    void* block = allocate_block(sizeof(mixer_globals));
    if (!block)
        return false;
    mixer = new (block) mixer_globals{};

    static bool exit_handler_registered = false;
    if (!exit_handler_registered) {
        std::atexit(close_sound_device);
        exit_handler_registered = true;
    }

    // Without an obtained record SDL converts to whatever the hardware plays.
    SDL_AudioSpec desired{};
    desired.freq = sound_device_frequency;
    desired.format = AUDIO_S16LSB;
    desired.channels = 2;
    desired.samples = sound_device_frames;
    desired.callback = run_audio_callback;
    // Audio is started only here, so that "nosound" needs no audio driver at all.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        free_and_clear_block(&mixer);
        return false;
    }
    device = SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        free_and_clear_block(&mixer);
        return false;
    }
    return true;
}

void pause_sound_device(bool paused)
{
    if (mixer && mixer->running)
        SDL_PauseAudioDevice(device, paused ? 1 : 0);
}

void start_sound_device()
{
    if (!mixer)
        return;
    clear_mixer_channels();
    SDL_PauseAudioDevice(device, 0);
    mixer->running = 1;
}

void stop_sound_device()
{
    if (!mixer)
        return;
    SDL_PauseAudioDevice(device, 1);
    clear_mixer_channels();
    mixer->running = 0;
}

void close_sound_device()
{
    if (!mixer)
        return;
    if (mixer->running)
        stop_sound_device();
    SDL_CloseAudioDevice(device);
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    free_and_clear_block(&mixer);
}

bool start_mixer_channel(int16_t channel, const int16_t* samples, int32_t sample_count,
                         int16_t channel_count)
{
    mixer_channel* target = find_mixer_channel(channel);
    if (!target || (channel_count != 1 && channel_count != 2) || sample_count < 0 ||
        (!samples && sample_count > 0))
        return false;
    // The callback must never see a channel half started.
    SDL_LockAudioDevice(device);
    target->stereo = channel_count == 2;
    target->current = samples;
    target->playing.store(1, relaxed);
    target->end = samples + sample_count;
    SDL_UnlockAudioDevice(device);
    return true;
}

void stop_mixer_channel(int16_t channel)
{
    if (mixer_channel* target = find_mixer_channel(channel))
        target->playing.store(0, relaxed);
}

void set_mixer_channel_volume(int16_t channel, int16_t volume, int16_t left_volume,
                              int16_t right_volume)
{
    mixer_channel* target = find_mixer_channel(channel);
    if (!target)
        return;
    target->volume.store(std::max<int32_t>(volume, 0), relaxed);
    target->left_volume.store(std::max<int32_t>(left_volume, 0), relaxed);
    target->right_volume.store(std::max<int32_t>(right_volume, 0), relaxed);
}

int32_t mixer_channel_playing(int16_t channel)
{
    mixer_channel* target = find_mixer_channel(channel);
    return target && target->playing.load(relaxed) ? 2 : 0;
}

static int16_t add_saturated(int16_t output, int32_t sample, int32_t volume)
{
    return static_cast<int16_t>(std::clamp(output + sample * volume / 128, -32768, 32767));
}

// Mixes one playing channel into length bytes of stereo output. Volumes are
// halved so that 256 becomes a factor of 128/128.
static void mix_channel(mixer_channel* channel, int16_t* output, int32_t length)
{
    int32_t volume = channel->volume.load(relaxed) >> 1;
    if (volume == 0)
        return; // held where it is until the volume rises
    int64_t sample_count = channel->end - channel->current;
    // Bytes of output the rest of the samples fill: a mono sample fills two.
    int64_t        remaining = sample_count * (channel->stereo ? 2 : 4);
    int32_t        bytes = static_cast<int32_t>(std::min<int64_t>(remaining, length));
    const int16_t* input = channel->current;
    if (channel->stereo) {
        for (int32_t i = 0; i < bytes / 2; i++)
            output[i] = add_saturated(output[i], input[i], volume);
        channel->current += bytes / 2;
    } else {
        int32_t left = channel->left_volume.load(relaxed) >> 1;
        int32_t right = channel->right_volume.load(relaxed) >> 1;
        for (int32_t i = 0; i < bytes / 4; i++) {
            output[2 * i] = add_saturated(output[2 * i], input[i], left);
            output[2 * i + 1] = add_saturated(output[2 * i + 1], input[i], right);
        }
        channel->current += bytes / 4;
    }
    if (channel->current == channel->end)
        channel->playing.store(0, relaxed);
}

void mix_sound_channels(uint8_t* stream, int32_t length)
{
    if (!mixer || length <= 0)
        return;
    int16_t* output = reinterpret_cast<int16_t*>(stream);
    // In channel order, so that saturation happens in that order too.
    for (mixer_channel& channel : mixer->channels) {
        if (channel.playing.load(relaxed))
            mix_channel(&channel, output, length);
    }
}
