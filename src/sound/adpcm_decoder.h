// The IMA ADPCM codec of the game's sound samples. A packet is 34 bytes: a
// big-endian 16-bit header (the top 9 bits the starting predictor, the low 7
// the starting step index) and 64 four-bit codes, the low nibble of each byte
// first. A stereo sound alternates left and right packets. The sound
// definitions decode a sound's packets when it is first played; the encoder
// (adpcm_encoder) steps through the same tables with decode_ima_adpcm_code.
#pragma once

#include <cstdint>

constexpr int32_t ima_adpcm_packet_size = 34;
constexpr int32_t ima_adpcm_samples_per_packet = 64;
constexpr int32_t ima_adpcm_maximum_step_index = 88;

// Where decoding stands within one packet.
struct ima_adpcm_state
{
    int32_t predictor;  // the last sample, -32768..32767
    int32_t step_index; // 0..88
};

// The quantizer step of a step index 0..88 (7 to 32767).
int32_t get_ima_adpcm_step(int32_t step_index);

// Applies one 4-bit code to state (predictor and step index) and returns the
// new predictor, which is the decoded sample.
int16_t decode_ima_adpcm_code(ima_adpcm_state* state, uint8_t code);

// Decodes packets_size bytes of packets into samples: 64 samples per packet;
// a stereo sound's packets are taken in (left, right) pairs that give 64
// interleaved frames. Each packet starts afresh from its own header. Returns
// the number of samples written, or -1 (reported as corrupted data, nothing
// written) when channel_count is not 1 or 2, packets_size is not a whole
// number of packets (of packet pairs for stereo), or sample_capacity is short
// of 64 samples per packet.
int32_t decode_ima_adpcm_packets(const uint8_t* packets, int32_t packets_size,
                                 int16_t channel_count, int16_t* samples, int32_t sample_capacity);
