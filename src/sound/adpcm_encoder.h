// The IMA ADPCM encoder: turns 16-bit samples into the packets that
// adpcm_decoder reads (the standard IMA quantization, the same tables and
// nibble order). Nothing in the game calls it: it serves the demo-data
// builder, which makes the sounds of its installation, and the tests.
#pragma once

#include <cstdint>

// The number of packets that sample_count samples need (for two channels,
// interleaved left, right frames): whole packets per channel, in left, right
// pairs. -1 when channel_count is not 1 or 2, or sample_count is negative or,
// for two channels, odd.
int32_t get_ima_adpcm_packet_count(int32_t sample_count, int16_t channel_count);

// Encodes sample_count samples into packets, which has room for packets_size
// bytes; the last packet of each channel is filled up with silence. Each
// packet's header holds its first sample rounded to the 9 bits it keeps and
// the step index that follows the packet's samples with the least error.
// Returns the number of bytes written, or -1 (reported) when the count or the
// channels are refused by get_ima_adpcm_packet_count or packets is too small.
int32_t encode_ima_adpcm_packets(const int16_t* samples, int32_t sample_count,
                                 int16_t channel_count, uint8_t* packets, int32_t packets_size);
