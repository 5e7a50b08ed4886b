#include "sound/adpcm_encoder.h"

#include "base/errors.h"
#include "support/game_modules.h"
#include "sound/adpcm_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A sine of the given frequency at 22050 Hz, count samples long.
std::vector<int16_t> make_sine(double frequency, double amplitude, int32_t count)
{
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++)
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * M_PI * frequency * i / 22050)));
    return samples;
}

std::vector<int16_t> round_trip(const std::vector<int16_t>& samples, int16_t channel_count)
{
    int32_t              count = static_cast<int32_t>(samples.size());
    int32_t              packet_count = get_ima_adpcm_packet_count(count, channel_count);
    std::vector<uint8_t> packets(static_cast<size_t>(packet_count * ima_adpcm_packet_size));
    EXPECT_EQ(encode_ima_adpcm_packets(samples.data(), count, channel_count, packets.data(),
                                       static_cast<int32_t>(packets.size())),
              static_cast<int32_t>(packets.size()));
    std::vector<int16_t> decoded(static_cast<size_t>(packet_count * ima_adpcm_samples_per_packet));
    EXPECT_EQ(decode_ima_adpcm_packets(packets.data(), static_cast<int32_t>(packets.size()),
                                       channel_count, decoded.data(),
                                       static_cast<int32_t>(decoded.size())),
              static_cast<int32_t>(decoded.size()));
    return decoded;
}

// The largest difference between the samples and the start of decoded, every
// stride-th sample from first.
int32_t largest_error(const std::vector<int16_t>& samples, const std::vector<int16_t>& decoded,
                      size_t first, size_t stride)
{
    int32_t largest = 0;
    for (size_t i = first; i < samples.size(); i += stride)
        largest = std::max(largest, std::abs(samples[i] - decoded[i]));
    return largest;
}

TEST(EncodeImaAdpcm, ASineComesBackCloseToItself)
{
    // Half a second of 440 Hz at half of full scale: the steepest slope is
    // about 2000 per sample, and the quantizer follows it to within a few
    // hundred from the very first sample.
    std::vector<int16_t> sine = make_sine(440, 16000, 11025);
    std::vector<int16_t> decoded = round_trip(sine, 1);
    ASSERT_EQ(decoded.size(), 11072u); // 173 packets
    EXPECT_LT(largest_error(sine, decoded, 0, 1), 600);
    // The rest of the last packet is silence.
    EXPECT_LT(std::abs(decoded.back()), 64);
}

TEST(EncodeImaAdpcm, StereoKeepsEachSideToItsOwnPackets)
{
    // Left 440 Hz loud, right 660 Hz quiet: any mix-up of the sides shows as
    // errors of thousands.
    std::vector<int16_t> left = make_sine(440, 20000, 4000);
    std::vector<int16_t> right = make_sine(660, 3000, 4000);
    std::vector<int16_t> frames;
    for (size_t i = 0; i < left.size(); i++) {
        frames.push_back(left[i]);
        frames.push_back(right[i]);
    }
    std::vector<int16_t> decoded = round_trip(frames, 2);
    ASSERT_EQ(decoded.size(), 2u * 4032);
    EXPECT_LT(largest_error(frames, decoded, 0, 2), 600);
    EXPECT_LT(largest_error(frames, decoded, 1, 2), 120);
}

TEST(EncodeImaAdpcm, FullScaleSquareWaveStaysInRange)
{
    // Jumps between the extremes must saturate, not wrap around.
    std::vector<int16_t> square;
    for (int32_t i = 0; i < 640; i++)
        square.push_back((i / 100) % 2 ? -32768 : 32767);
    std::vector<int16_t> decoded = round_trip(square, 1);
    for (size_t i = 0; i < square.size(); i++) {
        bool low = square[i] < 0;
        // Within the ten samples after a jump the decoder is still on its way.
        if (i % 100 >= 10) {
            ASSERT_EQ(decoded[i] < 0, low) << i;
        }
    }
}

TEST(EncodeImaAdpcm, CountsPacketsPerChannel)
{
    EXPECT_EQ(get_ima_adpcm_packet_count(0, 1), 0);
    EXPECT_EQ(get_ima_adpcm_packet_count(64, 1), 1);
    EXPECT_EQ(get_ima_adpcm_packet_count(65, 1), 2);
    EXPECT_EQ(get_ima_adpcm_packet_count(130, 2), 4);
    EXPECT_EQ(get_ima_adpcm_packet_count(129, 2), -1);
    EXPECT_EQ(get_ima_adpcm_packet_count(-1, 1), -1);
    EXPECT_EQ(get_ima_adpcm_packet_count(64, 3), -1);
}

TEST(EncodeImaAdpcm, RefusesTooSmallABuffer)
{
    std::vector<int16_t> samples(65, 1000);
    std::vector<uint8_t> packets(68, 0xEE);
    start_game_modules();
    clear_error();
    EXPECT_EQ(encode_ima_adpcm_packets(samples.data(), 65, 1, packets.data(), 67), -1);
    EXPECT_EQ(get_pending_error_kind(), error_data_corrupted);
    EXPECT_EQ(packets, std::vector<uint8_t>(68, 0xEE));
    clear_error();
}

} // namespace
