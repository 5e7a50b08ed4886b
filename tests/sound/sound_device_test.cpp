/*
 * Opens the sound device without starting it, starts channels on small sample arrays, mixes
 * 512-frame buffers by calling the mixer directly, and compares the output sample by sample.
 * Keeping the callback away is what makes the results exact, since nothing else advances a channel
 * between two calls. A table covers volume arithmetic on one channel; the other tests cover sounds
 * spanning buffers, saturation, refused starts, stopping and a closed or disabled device. Played
 * samples must outlive the mixing, because channels are given pointers to the tests' own arrays.
 */
#include "sound/sound_device.h"

#include "platform/zorv_config.h"
#include "support/headless_media_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<int16_t> samples;

// One callback's worth of output: 512 stereo frames.
constexpr size_t buffer_samples = 2 * sound_device_frames;

// The device open on SDL's dummy driver but never started, so the callback
// stays away and each test mixes buffers itself.
class Mixer : public HeadlessMediaLayer
{
  protected:
    void SetUp() override
    {
        HeadlessMediaLayer::SetUp();
        // Must precede the open: a nosound entry left in the profile would keep the device from
        // opening.
        clear_profile_for_testing();
        ASSERT_TRUE(open_sound_device());
    }
    void TearDown() override
    {
        close_sound_device();
        HeadlessMediaLayer::TearDown();
    }

    // Mixes one buffer over output, which starts as given and is 0 beyond.
    static samples mix(samples output = {})
    {
        // The fixed length matters as much as the zeros: {30000, -30000} becomes those two samples
        // and 1022 zeros.
        output.resize(buffer_samples, 0);
        // The mixer takes its length in bytes: 1024 samples of two bytes make 2048.
        mix_sound_channels(reinterpret_cast<uint8_t*>(output.data()),
                           static_cast<int32_t>(output.size() * 2));
        return output;
    }

    // Starts a full-volume channel on samples, which the test keeps alive.
    static void start(int16_t channel, const samples& played, int16_t channel_count)
    {
        // A failed assertion leaves only this helper, before the volume is set; the calling test
        // goes on.
        ASSERT_TRUE(start_mixer_channel(channel, played.data(), static_cast<int32_t>(played.size()),
                                        channel_count));
        // 256 / 2 is 128, and dividing by 128 again gives each sample back unchanged.
        set_mixer_channel_volume(channel, 256, 256, 256);
    }
};

// out + in * (volume / 2) / 128, truncated toward zero and saturated.
struct mix_case
{
    const char* name;
    int16_t     channel_count;
    samples     played;
    // Stereo channels use only the first value, so left and right may be 0 in their rows. For mono
    // channels the first only decides whether the channel plays, and the other two scale each
    // side.
    int16_t     volumes[3]; // volume, left, right
    samples     before;
    samples     after;
    // Whether the channel is still active after one buffer. A held channel consumes no samples, so
    // even a two-sample sound stays active.
    bool        still_playing;
};

// Volumes are halved as integers first: 3 becomes 1, so 255 gives 255 / 128 = 1, and 1 becomes 0,
// which holds the channel. At volume 128, -3 * 64 / 128 is -1.5 and truncates to -1, where
// rounding down would give -2.
const mix_case mix_cases[] = {
    {"full_volume_unchanged", 2, {-32768, 32767, -5}, {256, 0, 0}, {}, {-32768, 32767, -5}, false},
    {"half_volume_to_zero", 2, {3, -3, 1001, -1001}, {128, 0, 0}, {}, {1, -1, 500, -500}, false},
    {"volume_255_halved_by_shift", 2, {128, -128}, {255, 0, 0}, {}, {127, -127}, false},
    {"volume_3_divides_by_128", 2, {255, -255, 12800}, {3, 0, 0}, {}, {1, -1, 100}, false},
    {"mono_to_the_left_only", 1, {100, -200}, {256, 256, 0}, {}, {100, 0, -200, 0}, false},
    {"mono_panned", 1, {1000, -1000}, {256, 128, 64}, {}, {500, 250, -500, -250}, false},
    {"mono_volume_only_gates", 1, {1000}, {2, 256, 256}, {}, {1000, 1000}, false},
    {"sums_saturate", 2, {10000, -10000}, {256, 0, 0}, {30000, -30000}, {32767, -32768}, false},
    {"volume_1_holds", 2, {1000, 1000}, {1, 256, 256}, {5}, {5}, true},
    {"negative_volume_holds", 2, {1000, 1000}, {-50, 256, 256}, {}, {}, true},
};

// Each table row runs as a test of its own, with a freshly opened device.
class MixesOneChannel : public Mixer, public testing::WithParamInterface<mix_case>
{
};

TEST_P(MixesOneChannel, IntoTheBuffer)
{
    const mix_case& test = GetParam();
    ASSERT_TRUE(start_mixer_channel(0, test.played.data(), static_cast<int32_t>(test.played.size()),
                                    test.channel_count));
    set_mixer_channel_volume(0, test.volumes[0], test.volumes[1], test.volumes[2]);
    samples expected = test.after;
    expected.resize(buffer_samples, 0);
    // Comparing the whole buffer also catches anything written past the end of the sound.
    EXPECT_EQ(mix(test.before), expected);
    EXPECT_EQ(mixer_channel_playing(0), test.still_playing ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MixesOneChannel, testing::ValuesIn(mix_cases),
                         [](const testing::TestParamInfo<mix_case>& info) {
                             // Row names become test names, so they must be unique and hold only
                             // letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST_F(Mixer, AHeldChannelResumesWhereItWasWhenItsVolumeRises)
{
    samples played = {700, 701, 702, 703};
    start(0, played, 2);
    set_mixer_channel_volume(0, 1, 256, 256);
    // Had holding advanced the position, this first buffer would already have used up all four
    // samples.
    mix();
    mix();
    set_mixer_channel_volume(0, 256, 256, 256);
    samples output = mix();
    EXPECT_EQ(samples(output.begin(), output.begin() + 5), samples({700, 701, 702, 703, 0}));
}

TEST_F(Mixer, AMonoChannelOfAHundredSamplesEndsAfterAHundredFrames)
{
    samples played(100);
    // Values start at 1, so a played sample can't be mistaken for the silence after the end.
    for (size_t i = 0; i < played.size(); i++)
        played[i] = static_cast<int16_t>(i + 1);
    ASSERT_TRUE(start_mixer_channel(3, played.data(), 100, 1));
    set_mixer_channel_volume(3, 256, 256, 0);
    samples output = mix();
    for (size_t frame = 0; frame < sound_device_frames; frame++) {
        ASSERT_EQ(output[2 * frame], frame < 100 ? played[frame] : 0) << frame;
        ASSERT_EQ(output[2 * frame + 1], 0) << frame;
    }
    EXPECT_EQ(mixer_channel_playing(3), 0);
}

TEST_F(Mixer, ChannelsLongerThanABufferGoOnInTheNext)
{
    // 600 mono samples fill 512 frames and then 88; 1500 stereo samples fill
    // a buffer of 1024 and then 476.
    samples mono(600), stereo(1500);
    // With mono[i] = i and stereo[i] = -i, each output sample is its frame number minus its sample
    // number, which shows both read positions at once.
    for (size_t i = 0; i < mono.size(); i++)
        mono[i] = static_cast<int16_t>(i);
    for (size_t i = 0; i < stereo.size(); i++)
        stereo[i] = static_cast<int16_t>(-static_cast<int32_t>(i));
    start(0, mono, 1);
    start(1, stereo, 2);

    samples first = mix();
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[1], -1);
    EXPECT_EQ(first[1022], 511 - 1022);
    EXPECT_EQ(first[1023], 511 - 1023);
    EXPECT_EQ(mixer_channel_playing(0), 2);
    EXPECT_EQ(mixer_channel_playing(1), 2);

    samples second = mix();
    EXPECT_EQ(second[0], 512 - 1024);
    // Sample 175 is the right side of frame 87: mono sample 512 + 87 = 599, its last, and stereo
    // sample 1024 + 175 = 1199.
    EXPECT_EQ(second[175], 599 - 1199);
    EXPECT_EQ(second[176], -1200);
    EXPECT_EQ(second[475], -1499);
    EXPECT_EQ(second[476], 0);
    EXPECT_EQ(mixer_channel_playing(0), 0);
    EXPECT_EQ(mixer_channel_playing(1), 0);
}

TEST_F(Mixer, TwoFullScaleChannelsInPhaseSaturate)
{
    samples loud = {30000, -30000, 32767, -32768};
    start(4, loud, 2);
    start(5, loud, 2);
    samples output = mix();
    EXPECT_EQ(samples(output.begin(), output.begin() + 4), samples({32767, -32768, 32767, -32768}));
}

TEST_F(Mixer, SaturationFollowsTheChannelOrder)
{
    // 30000 + 30000 stops at 32767 before channel 2 takes 30000 away; the
    // other way round, the sum never leaves the range.
    samples up = {30000, -30000}, down = {-30000, 30000};
    start(0, up, 2);
    start(1, up, 2);
    start(2, down, 2);
    samples output = mix();
    EXPECT_EQ(output[0], 2767);
    EXPECT_EQ(output[1], -2768);

    // The two-sample sounds ended in the first mix, so the same channels can be started again in
    // the other order.
    start(0, down, 2);
    start(1, up, 2);
    start(2, up, 2);
    output = mix();
    EXPECT_EQ(output[0], 30000);
    EXPECT_EQ(output[1], -30000);
}

TEST_F(Mixer, MixesEightChannelsAndNoMore)
{
    std::vector<samples> played;
    // Each channel plays its own bit, 1 to 128, so the sum of 255 needs all eight; without channel
    // 1 it would be 253.
    for (int32_t channel = 0; channel < number_of_mixer_channels; channel++)
        played.push_back(samples(1, static_cast<int16_t>(1 << channel)));
    for (int16_t channel = 0; channel < number_of_mixer_channels; channel++)
        start(channel, played[static_cast<size_t>(channel)], 1);
    samples output = mix();
    EXPECT_EQ(output[0], 255);
    EXPECT_EQ(output[1], 255);

    EXPECT_FALSE(start_mixer_channel(8, played[0].data(), 1, 1));
    EXPECT_FALSE(start_mixer_channel(-1, played[0].data(), 1, 1));
    EXPECT_EQ(mixer_channel_playing(8), 0);
}

TEST_F(Mixer, RefusesWhatItCannotPlay)
{
    samples played = {1, 2};
    EXPECT_FALSE(start_mixer_channel(0, played.data(), 2, 0));
    EXPECT_FALSE(start_mixer_channel(0, played.data(), 2, 3));
    EXPECT_FALSE(start_mixer_channel(0, played.data(), -2, 1));
    EXPECT_FALSE(start_mixer_channel(0, nullptr, 2, 1));
    // Refused starts leave the channel idle.
    EXPECT_EQ(mixer_channel_playing(0), 0);
    // An empty sound starts and ends in the next buffer.
    EXPECT_TRUE(start_mixer_channel(0, nullptr, 0, 1));
    EXPECT_EQ(mixer_channel_playing(0), 2);
    set_mixer_channel_volume(0, 256, 256, 256);
    EXPECT_EQ(mix(), samples(buffer_samples, 0));
    EXPECT_EQ(mixer_channel_playing(0), 0);
}

TEST_F(Mixer, AStoppedChannelIsNotMixed)
{
    samples played = {1000, 1000};
    start(6, played, 2);
    stop_mixer_channel(6);
    EXPECT_EQ(mixer_channel_playing(6), 0);
    EXPECT_EQ(mix(), samples(buffer_samples, 0));
}

TEST_F(Mixer, StartingAndStoppingTheDeviceClearsEveryChannel)
{
    samples played = {1000, 1000};
    start(0, played, 2);
    start_sound_device();
    EXPECT_EQ(mixer_channel_playing(0), 0);
    // The device is running now, so the callback may play these two samples before the stop; the
    // answer is 0 either way.
    start(7, played, 2);
    stop_sound_device();
    EXPECT_EQ(mixer_channel_playing(7), 0);
    EXPECT_EQ(mix(), samples(buffer_samples, 0));
}

TEST_F(Mixer, AClosedDeviceTakesNoChannels)
{
    samples played = {1000, 1000};
    close_sound_device();
    EXPECT_FALSE(start_mixer_channel(0, played.data(), 2, 2));
    EXPECT_EQ(mix(), samples(buffer_samples, 0));
    // Opening again shows that closing isn't final, and gives TearDown a device to close.
    ASSERT_TRUE(open_sound_device());
    EXPECT_TRUE(start_mixer_channel(0, played.data(), 2, 2));
}

class NoSound : public HeadlessMediaLayer
{
};

TEST_F(NoSound, OpensNoDevice)
{
    clear_profile_for_testing();
    // Set after the profile is cleared and before the open, which has to see it.
    zorv_insertconfig("nosound", "1");
    EXPECT_FALSE(open_sound_device());
    samples played = {1000, 1000};
    EXPECT_FALSE(start_mixer_channel(0, played.data(), 2, 2));
    // No device of ours exists: SDL's first opened device would be number 2.
    EXPECT_EQ(SDL_GetAudioDeviceStatus(2), SDL_AUDIO_STOPPED);
    // Keeps the setting from reaching later tests.
    clear_profile_for_testing();
}

} // namespace
