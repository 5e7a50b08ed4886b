#include "sound/adpcm_decoder.h"

#include "base/errors.h"
#include "support/game_modules.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

typedef std::vector<uint8_t> bytes;

// A packet of a big-endian header and the given code bytes, the rest of its
// 32 code bytes 0.
bytes make_packet(uint16_t header, const bytes& codes = {})
{
    bytes packet(ima_adpcm_packet_size, 0);
    packet[0] = static_cast<uint8_t>(header >> 8);
    packet[1] = static_cast<uint8_t>(header);
    std::copy(codes.begin(), codes.end(), packet.begin() + 2);
    return packet;
}

bytes join(const std::vector<bytes>& packets)
{
    bytes joined;
    for (const bytes& packet : packets)
        joined.insert(joined.end(), packet.begin(), packet.end());
    return joined;
}

std::vector<int16_t> decode(const bytes& packets, int16_t channel_count)
{
    std::vector<int16_t> samples(packets.size() / ima_adpcm_packet_size *
                                 ima_adpcm_samples_per_packet);
    int32_t count = decode_ima_adpcm_packets(packets.data(), static_cast<int32_t>(packets.size()),
                                             channel_count, samples.data(),
                                             static_cast<int32_t>(samples.size()));
    EXPECT_EQ(count, static_cast<int32_t>(samples.size()));
    return samples;
}

struct packet_case
{
    const char*          name;
    uint16_t             header;
    bytes                codes;
    std::vector<int16_t> first_samples;
};

// Worked by hand from the step table (7, 8, ... 16 at index 8, 34 at 16, 31
// at 15, 37 at 17; 12 at 5, 11 at 4; 32767 at 88) and the index moves.
const packet_case packet_cases[] = {
    // Codes 7, F, 0, 4, 9, 2: +11 (7+3+1) to index 8; -30 (2+16+8+4) to 16;
    // +4 to 15; +34 (3+31) to 17; -13 (4+9) to 16; +21 (4+17).
    {"codes_move_predictor_and_step", 0x0000, {0xF7, 0x40, 0x29}, {11, -19, -15, 19, 6, 27}},
    // Predictor -32768, index 5: code 8 takes 1 and stays at -32768; then
    // index 4 (step 11): code 7 adds 1+11+5+2.
    {"header_8005_starts_at_minus_32768_index_5", 0x8005, {0x78}, {-32768, -32749}},
    // Index 88 (step 32767): code 7 adds 61436 and saturates; code F takes it
    // back down.
    {"index_88_saturates", 0x0058, {0xF7}, {32767, 32767 - 61436}},
    // A damaged header's index 127 decodes as 88 instead of reading past the
    // step table.
    {"index_above_88_is_taken_as_88", 0x007F, {0xF7}, {32767, 32767 - 61436}},
    // The low 7 bits of the predictor are the index's: 0xFF80 is -128, 0x7F80
    // 32640; code 0 at step 7 moves by 0.
    {"negative_predictor", 0xFF80, {0x00}, {-128, -128}},
    {"largest_predictor", 0x7F80, {0x00}, {32640, 32640}},
};

class DecodesOnePacket : public testing::TestWithParam<packet_case>
{
};

TEST_P(DecodesOnePacket, FromItsHeaderCodeByCode)
{
    const packet_case&   test = GetParam();
    std::vector<int16_t> samples = decode(make_packet(test.header, test.codes), 1);
    ASSERT_EQ(samples.size(), 64u);
    std::vector<int16_t> first(samples.begin(),
                               samples.begin() + static_cast<long>(test.first_samples.size()));
    EXPECT_EQ(first, test.first_samples);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodesOnePacket, testing::ValuesIn(packet_cases),
                         [](const testing::TestParamInfo<packet_case>& info) {
                             return std::string(info.param.name);
                         });

TEST(DecodeImaAdpcm, MonoPacketsFollowEachOtherAndEachStartsFromItsHeader)
{
    // The first packet climbs with code 7; the second starts again at 0 and
    // its codes 0 keep it there.
    std::vector<int16_t> samples = decode(
        join({make_packet(0x0000, bytes(32, 0x77)), make_packet(0x0000), make_packet(0x1000)}), 1);
    ASSERT_EQ(samples.size(), 192u);
    EXPECT_EQ(samples[0], 11);
    EXPECT_GT(samples[63], 30000);
    EXPECT_EQ(samples[64], 0);
    EXPECT_EQ(samples[127], 0);
    EXPECT_EQ(samples[128], 4096);
    EXPECT_EQ(samples[191], 4096);
}

TEST(DecodeImaAdpcm, StereoPacketPairsGiveInterleavedFrames)
{
    // Left at 4096 and 8192, right at -4096 and -8192: codes 0 at step 7 keep
    // every sample at its header's predictor.
    std::vector<int16_t> samples = decode(
        join({make_packet(0x1000), make_packet(0xF000), make_packet(0x2000), make_packet(0xE000)}),
        2);
    ASSERT_EQ(samples.size(), 256u);
    for (size_t frame = 0; frame < 128; frame++) {
        int16_t left = frame < 64 ? 4096 : 8192;
        ASSERT_EQ(samples[2 * frame], left) << frame;
        ASSERT_EQ(samples[2 * frame + 1], -left) << frame;
    }
}

struct refused_case
{
    const char* name;
    int32_t     packets_size;
    int16_t     channel_count;
    int32_t     sample_capacity;
};

const refused_case refused_cases[] = {
    {"no_channels", 34, 0, 64},
    {"three_channels", 102, 3, 192},
    {"part_of_a_packet", 35, 1, 128},
    {"negative_size", -34, 1, 64},
    {"stereo_without_its_right_packet", 34, 2, 64},
    {"too_little_room", 68, 1, 127},
};

class RefusesToDecode : public testing::TestWithParam<refused_case>
{
};

TEST_P(RefusesToDecode, AndWritesNothing)
{
    const refused_case&  test = GetParam();
    bytes                packets(102, 0x77);
    std::vector<int16_t> samples(256, 123);
    start_game_modules();
    clear_error();
    EXPECT_EQ(decode_ima_adpcm_packets(packets.data(), test.packets_size, test.channel_count,
                                       samples.data(), test.sample_capacity),
              -1);
    EXPECT_EQ(get_pending_error_kind(), error_data_corrupted);
    EXPECT_EQ(samples, std::vector<int16_t>(256, 123));
    clear_error();
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusesToDecode, testing::ValuesIn(refused_cases),
                         [](const testing::TestParamInfo<refused_case>& info) {
                             return std::string(info.param.name);
                         });

TEST(DecodeImaAdpcm, NothingToDecodeGivesNoSamples)
{
    EXPECT_EQ(decode_ima_adpcm_packets(nullptr, 0, 2, nullptr, 0), 0);
}

// --- The same packets through FFmpeg's decoder of the format ---

std::string find_program(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (size_t start = 0; start <= folders.size();) {
        size_t      end = folders.find(':', start);
        std::string folder = folders.substr(start, end - start);
        std::string candidate = folder + "/" + name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return "";
}

void append_32(bytes* out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<uint8_t>(value >> shift));
}

void append_text(bytes* out, const char* text)
{
    out->insert(out->end(), text, text + 4);
}

// An AIFF-C file of 'ima4' packets at 22050 Hz, packets alternating between
// the channels.
bytes make_aiff_c_file(const bytes& packets, int16_t channel_count)
{
    uint32_t packets_per_channel =
        static_cast<uint32_t>(packets.size() / ima_adpcm_packet_size / channel_count);
    bytes file;
    append_text(&file, "FORM");
    append_32(&file, static_cast<uint32_t>(4 + 12 + 32 + 16 + packets.size()));
    append_text(&file, "AIFC");
    append_text(&file, "FVER");
    append_32(&file, 4);
    append_32(&file, 0xA2805140); // the AIFF-C version 1 time stamp
    append_text(&file, "COMM");
    append_32(&file, 24);
    file.push_back(0);
    file.push_back(static_cast<uint8_t>(channel_count));
    append_32(&file, packets_per_channel); // frames: packets of 64 samples
    file.insert(file.end(), {0, 16});      // bits per decoded sample
    // 22050 as an 80-bit extended float: exponent 16383 + 14, mantissa
    // 22050 << 49.
    file.insert(file.end(), {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0});
    append_text(&file, "ima4");
    file.insert(file.end(), {0, 0}); // empty compression name, padded
    append_text(&file, "SSND");
    append_32(&file, static_cast<uint32_t>(8 + packets.size()));
    append_32(&file, 0); // offset
    append_32(&file, 0); // block size
    file.insert(file.end(), packets.begin(), packets.end());
    return file;
}

// Packets of random codes with random headers. FFmpeg's decoder carries a
// channel's predictor over from its previous packet when the new header has
// the same step index and a predictor within 127 of it; these headers keep
// clear of that case, so both decoders start every packet from its header.
bytes make_random_stereo_packets(int32_t pairs)
{
    std::mt19937    random(20240612);
    ima_adpcm_state last[2] = {{0, 0}, {0, 0}};
    bytes           packets;
    for (int32_t packet = 0; packet < 2 * pairs; packet++) {
        ima_adpcm_state& channel = last[packet % 2];
        int32_t          predictor = static_cast<int32_t>(random() % 512) * 128 - 32768;
        int32_t          index = static_cast<int32_t>(random() % 89);
        if (index == channel.step_index && std::abs(predictor - channel.predictor) <= 127)
            index = (index + 1) % 89;
        bytes codes(32);
        for (uint8_t& code : codes)
            code = static_cast<uint8_t>(random());
        bytes made = make_packet(static_cast<uint16_t>(predictor | index), codes);
        packets.insert(packets.end(), made.begin(), made.end());

        channel = {predictor, index};
        for (uint8_t code : codes) {
            decode_ima_adpcm_code(&channel, code & 0x0F);
            decode_ima_adpcm_code(&channel, code >> 4);
        }
    }
    return packets;
}

TEST(DecodeImaAdpcm, AgreesWithFfmpegSampleForSample)
{
    std::string ffmpeg = find_program("ffmpeg");
    if (ffmpeg.empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    bytes            packets = make_random_stereo_packets(40);
    temporary_folder folder;
    bytes            file = make_aiff_c_file(packets, 2);
    std::string      input = folder.write_file("tone.aifc", std::string(file.begin(), file.end()));
    std::string      output = folder.join("tone.raw");

    child_process_result result =
        run_child_process({ffmpeg,
                           {"ffmpeg", "-nostdin", "-v", "error", "-i", input, "-f", "s16le", "-c:a",
                            "pcm_s16le", output},
                           {},
                           "",
                           20000});
    ASSERT_TRUE(result.started);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;

    std::string          decoded = read_file(output);
    std::vector<int16_t> ours = decode(packets, 2);
    ASSERT_EQ(decoded.size(), ours.size() * 2);
    std::vector<int16_t> theirs(ours.size());
    for (size_t i = 0; i < theirs.size(); i++)
        theirs[i] = static_cast<int16_t>(static_cast<uint8_t>(decoded[2 * i]) |
                                         static_cast<uint8_t>(decoded[2 * i + 1]) << 8);
    EXPECT_EQ(ours, theirs);
}

} // namespace
