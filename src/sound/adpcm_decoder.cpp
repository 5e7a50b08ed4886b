/*
 * Expands 4-bit codes into 16-bit samples by keeping a running predictor and a step size that
 * adapts to each code. decode_ima_adpcm_packets checks the sizes, then hands each packet to
 * decode_packet, which seeds a fresh state from the header and feeds the codes in order to
 * decode_ima_adpcm_code. Order matters within a packet, because each code builds on the state the
 * last one left.
 */
#include "sound/adpcm_decoder.h"

#include "base/byte_swapping.h"
#include "base/errors.h"

#include <algorithm>
#include <iterator>

static const int16_t step_table[] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
static_assert(std::size(step_table) == ima_adpcm_maximum_step_index + 1);

// Codes 8-15 move the index as codes 0-7 do; only the magnitude bits count.
static const int8_t index_table[] = {-1, -1, -1, -1, 2, 4, 6, 8};

int32_t get_ima_adpcm_step(int32_t step_index)
{
    return step_table[step_index];
}

int16_t decode_ima_adpcm_code(ima_adpcm_state* state, uint8_t code)
{
    int32_t step = step_table[state->step_index];
    // Starting from an eighth of the step means even code 0 moves the predictor once the step is 8
    // or more. From predictor 0 and index 0 (step 7), code 7 adds 0 + 7 + 3 + 1 = 11 and moves the
    // index to 8; code 15 subtracts 11 instead.
    int32_t difference = step >> 3;
    if (code & 4)
        difference += step;
    if (code & 2)
        difference += step >> 1;
    if (code & 1)
        difference += step >> 2;
    int32_t predictor = state->predictor + ((code & 8) ? -difference : difference);
    // The clamped value is kept, so later codes build on it and the 16-bit return cannot wrap.
    state->predictor = std::clamp(predictor, -32768, 32767);
    // This clamp keeps the next step_table lookup in bounds.
    state->step_index =
        std::clamp(state->step_index + index_table[code & 7], 0, ima_adpcm_maximum_step_index);
    return static_cast<int16_t>(state->predictor);
}

// The header keeps 7 bits for the step index, but the step table ends at 88:
// a larger value from a damaged packet is taken as 88 rather than read past
// the table.
static ima_adpcm_state read_packet_header(const uint8_t* packet)
{
    uint16_t        header = read_big_endian_16(packet);
    ima_adpcm_state state;
    // The predictor's low 7 bits are lost to the index: header 0xFF85 gives predictor -128 and
    // index 5.
    state.predictor = static_cast<int16_t>(header & 0xFF80);
    state.step_index = std::min<int32_t>(header & 0x7F, ima_adpcm_maximum_step_index);
    return state;
}

// Writes the packet's 64 samples stride samples apart.
static void decode_packet(const uint8_t* packet, int16_t* samples, int32_t stride)
{
    ima_adpcm_state state = read_packet_header(packet);
    const uint8_t*  codes = packet + 2;
    for (int32_t i = 0; i < ima_adpcm_samples_per_packet / 2; i++) {
        samples[(2 * i) * stride] = decode_ima_adpcm_code(&state, codes[i] & 0x0F);
        samples[(2 * i + 1) * stride] = decode_ima_adpcm_code(&state, codes[i] >> 4);
    }
}

int32_t decode_ima_adpcm_packets(const uint8_t* packets, int32_t packets_size,
                                 int16_t channel_count, int16_t* samples, int32_t sample_capacity)
{
    bool    known_layout = channel_count == 1 || channel_count == 2;
    int32_t group_size = known_layout ? ima_adpcm_packet_size * channel_count : 0;
    int32_t packet_count = packets_size / ima_adpcm_packet_size;
    // The layout test must come first, since group_size is 0 for an unknown layout and would be a
    // zero divisor. The product is 64-bit so that a large size cannot overflow past the capacity
    // test.
    if (!known_layout || packets_size < 0 || packets_size % group_size != 0 ||
        static_cast<int64_t>(packet_count) * ima_adpcm_samples_per_packet > sample_capacity) {
        report_error(error_data_corrupted, "adpcm_decoder", __LINE__,
                     "can't decode %d bytes of %d-channel sound into %d samples", packets_size,
                     channel_count, sample_capacity);
        return -1;
    }

    for (int32_t group = 0; group < packet_count / channel_count; group++) {
        // In stereo, group 1 starts at byte 68 and sample 128; its right packet starts at byte 102
        // and fills samples 129, 131 and so on.
        const uint8_t* group_packets = packets + group * group_size;
        int16_t* group_samples = samples + group * channel_count * ima_adpcm_samples_per_packet;
        for (int32_t channel = 0; channel < channel_count; channel++)
            decode_packet(group_packets + channel * ima_adpcm_packet_size, group_samples + channel,
                          channel_count);
    }
    return packet_count * ima_adpcm_samples_per_packet;
}
