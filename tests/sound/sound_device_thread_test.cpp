#include "sound/sound_device.h"

#include "platform/zorv_config.h"
#include "support/environment.h"
#include "support/headless_media_layer.h"
#include "support/temporary_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

typedef std::vector<int16_t> samples;

// Waits at most three seconds for the channel to play out.
bool wait_until_played_out(int16_t channel)
{
    for (int waited = 0; waited < 3000 && mixer_channel_playing(channel); waited += 5)
        SDL_Delay(5);
    return mixer_channel_playing(channel) == 0;
}

// The callback running on SDL's dummy driver while the main thread starts,
// stops and turns every channel up and down, as the sound manager does.
class RunningMixer : public HeadlessMediaLayer
{
  protected:
    void SetUp() override
    {
        HeadlessMediaLayer::SetUp();
        clear_profile_for_testing();
        ASSERT_TRUE(open_sound_device());
        start_sound_device();
    }
    void TearDown() override
    {
        stop_sound_device();
        close_sound_device();
        HeadlessMediaLayer::TearDown();
    }

    // The samples outlive the device's stop: a channel stopped by a plain
    // store may still be read while the current buffer is mixed.
    std::vector<samples> played =
        std::vector<samples>(number_of_mixer_channels, samples(1500, 1000));
    samples last = samples(2000, 500);
};

TEST_F(RunningMixer, TakesChannelChangesFromTheMainThread)
{
    uint32_t start = SDL_GetTicks();
    for (int32_t round = 0; SDL_GetTicks() - start < 300; round++) {
        for (int16_t channel = 0; channel < number_of_mixer_channels; channel++) {
            const samples& sound = played[static_cast<size_t>(channel)];
            if (!mixer_channel_playing(channel)) {
                ASSERT_TRUE(start_mixer_channel(channel, sound.data(),
                                                static_cast<int32_t>(sound.size()),
                                                static_cast<int16_t>(1 + channel % 2)));
            }
            int16_t volume = static_cast<int16_t>((round * 37 + channel * 11) % 257);
            set_mixer_channel_volume(channel, volume, volume, static_cast<int16_t>(256 - volume));
            if ((round + channel) % 5 == 0)
                stop_mixer_channel(channel);
        }
        SDL_Delay(1);
    }

    // A last sound plays out in the callback by itself.
    ASSERT_TRUE(start_mixer_channel(3, last.data(), 2000, 1));
    set_mixer_channel_volume(3, 256, 256, 256);
    EXPECT_TRUE(wait_until_played_out(3));
}

// The device on SDL's disk driver, which writes what the callback mixes to a
// file at the pace of real playback.
class DiskAudio : public testing::Test
{
  protected:
    temporary_folder            folder;
    std::string                 path = folder.join("output.raw");
    scoped_environment_variable video{"SDL_VIDEODRIVER", "dummy"};
    scoped_environment_variable audio{"SDL_AUDIODRIVER", "disk"};
    scoped_environment_variable file{"SDL_DISKAUDIOFILE", path.c_str()};
    scoped_environment_variable delay{"SDL_DISKAUDIODELAY", nullptr};
};

TEST_F(DiskAudio, PlaysAToneIntoTheFile)
{
    ASSERT_TRUE(start_media_layer()) << get_media_layer_error();
    clear_profile_for_testing();
    if (!open_sound_device()) {
        shut_down_media_layer();
        GTEST_SKIP() << "SDL has no disk audio driver: " << SDL_GetError();
    }
    start_sound_device();
    // 88 periods of 441 Hz (50 samples each), starting at its peak so that
    // the first sample shows where the tone begins.
    samples tone(4400);
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = static_cast<int16_t>(std::lround(10000 * std::cos(2 * M_PI * i / 50)));
    ASSERT_TRUE(start_mixer_channel(0, tone.data(), 4400, 1));
    set_mixer_channel_volume(0, 256, 256, 128);
    EXPECT_TRUE(wait_until_played_out(0));
    close_sound_device();
    shut_down_media_layer();

    std::string output = read_file(path);
    // Whole buffers of 512 frames of 16-bit stereo, enough for the tone.
    ASSERT_EQ(output.size() % 2048, 0u);
    ASSERT_GE(output.size(), 4400u * 4);
    samples written(output.size() / 2);
    memcpy(written.data(), output.data(), output.size());

    size_t first = 0;
    while (first < written.size() && written[first] == 0)
        first++;
    ASSERT_EQ(first % 2, 0u);
    ASSERT_LE(first + 2 * tone.size(), written.size());
    // Silence, the tone at full level on the left and half on the right, then
    // silence again: a callback that left its buffer uncleared would repeat
    // old output.
    samples expected(written.size(), 0);
    for (size_t i = 0; i < tone.size(); i++) {
        expected[first + 2 * i] = tone[i];
        expected[first + 2 * i + 1] = static_cast<int16_t>(tone[i] * 64 / 128);
    }
    EXPECT_EQ(written, expected);

    // 441 Hz: two sign changes per period.
    int32_t sign_changes = 0;
    for (size_t i = 1; i < tone.size(); i++)
        sign_changes += (written[first + 2 * i] < 0) != (written[first + 2 * (i - 1)] < 0);
    double seconds = tone.size() / double(sound_device_frequency);
    EXPECT_NEAR(sign_changes / 2 / seconds, 441, 3);
}

} // namespace
