#include "sound/adpcm_encoder.h"

#include "base/byte_swapping.h"
#include "base/errors.h"
#include "sound/adpcm_decoder.h"

#include <algorithm>

int32_t get_ima_adpcm_packet_count(int32_t sample_count, int16_t channel_count)
{
    if ((channel_count != 1 && channel_count != 2) || sample_count < 0 ||
        sample_count % channel_count != 0)
        return -1;
    int32_t frame_count = sample_count / channel_count;
    int32_t packets_per_channel =
        (frame_count + ima_adpcm_samples_per_packet - 1) / ima_adpcm_samples_per_packet;
    return packets_per_channel * channel_count;
}

// The standard IMA quantization of the sample's distance from the predictor.
static uint8_t quantize_sample(const ima_adpcm_state& state, int32_t sample)
{
    int32_t difference = sample - state.predictor;
    uint8_t code = 0;
    if (difference < 0) {
        code = 8;
        difference = -difference;
    }
    int32_t step = get_ima_adpcm_step(state.step_index);
    for (uint8_t bit = 4; bit != 0; bit >>= 1, step >>= 1) {
        if (difference >= step) {
            code |= bit;
            difference -= step;
        }
    }
    return code;
}

// The 64 samples of one packet: those at first, first + stride..., with
// silence at or past sample_count. Returns how many are real samples.
static int32_t gather_packet_samples(const int16_t* samples, int32_t sample_count, int32_t first,
                                     int32_t stride, int32_t* gathered)
{
    int32_t real_count = 0;
    for (int32_t i = 0; i < ima_adpcm_samples_per_packet; i++) {
        int32_t index = first + i * stride;
        gathered[i] = index < sample_count ? samples[index] : 0;
        real_count += index < sample_count;
    }
    return real_count;
}

// Quantizes the packet from state, storing the codes when codes is not null;
// returns the sum of the squared errors of its first real_count samples (the
// silence that fills up a sound's last packet does not count).
static int64_t quantize_packet(ima_adpcm_state state, const int32_t* gathered, int32_t real_count,
                               uint8_t* codes)
{
    int64_t squared_error = 0;
    for (int32_t i = 0; i < ima_adpcm_samples_per_packet; i++) {
        uint8_t code = quantize_sample(state, gathered[i]);
        int64_t error = decode_ima_adpcm_code(&state, code) - gathered[i];
        if (i < real_count)
            squared_error += error * error;
        if (!codes)
            continue;
        if (i % 2 == 0)
            codes[i / 2] = code;
        else
            codes[i / 2] |= static_cast<uint8_t>(code << 4);
    }
    return squared_error;
}

// Encodes one packet. The header is free to name any step index, so the
// encoder takes the one that follows the packet's samples best, rather than
// waiting for the step to adapt (as a sound starting loud would otherwise).
static void encode_packet(const int32_t* gathered, int32_t real_count, uint8_t* packet)
{
    // The header keeps the top 9 bits of the starting predictor.
    ima_adpcm_state state;
    state.predictor = std::clamp(((gathered[0] + 64) >> 7) << 7, -32768, 32767 & 0xFF80);
    state.step_index = 0;
    int64_t least_error = quantize_packet(state, gathered, real_count, nullptr);
    for (int32_t index = 1; index <= ima_adpcm_maximum_step_index; index++) {
        ima_adpcm_state candidate = {state.predictor, index};
        int64_t         error = quantize_packet(candidate, gathered, real_count, nullptr);
        if (error < least_error) {
            least_error = error;
            state.step_index = index;
        }
    }
    write_big_endian_16(packet,
                        static_cast<uint16_t>((state.predictor & 0xFF80) | state.step_index));
    quantize_packet(state, gathered, real_count, packet + 2);
}

int32_t encode_ima_adpcm_packets(const int16_t* samples, int32_t sample_count,
                                 int16_t channel_count, uint8_t* packets, int32_t packets_size)
{
    int32_t packet_count = get_ima_adpcm_packet_count(sample_count, channel_count);
    if (packet_count < 0 ||
        static_cast<int64_t>(packet_count) * ima_adpcm_packet_size > packets_size) {
        report_error(error_data_corrupted, "adpcm_encoder", __LINE__,
                     "can't encode %d samples of %d channels into %d bytes", sample_count,
                     channel_count, packets_size);
        return -1;
    }

    for (int32_t packet = 0; packet < packet_count; packet++) {
        int32_t channel = packet % channel_count;
        int32_t first_frame = (packet / channel_count) * ima_adpcm_samples_per_packet;
        int32_t gathered[ima_adpcm_samples_per_packet];
        int32_t real_count = gather_packet_samples(
            samples, sample_count, first_frame * channel_count + channel, channel_count, gathered);
        encode_packet(gathered, real_count, packets + packet * ima_adpcm_packet_size);
    }
    return packet_count * ima_adpcm_packet_size;
}
