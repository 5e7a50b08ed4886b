// The audio driver and its mixer: opens SDL's audio device once at start-up
// and, in SDL's audio callback, mixes eight channels of 16-bit samples into
// 22050 Hz signed 16-bit stereo, without resampling or pitch. The sound manager
// drives channel n from its own channel n: it hands each channel a sample
// range, a channel count and three volumes, and restarts channels for
// looping; the cut-scene player closes and reopens the device around a movie.
//
// The channel operations run on the main thread. A channel start takes the
// audio lock; volume changes and stops are single atomic stores that the
// callback reads once per buffer without a lock.
#pragma once

#include <cstdint>

constexpr int32_t number_of_mixer_channels = 8;
constexpr int32_t sound_device_frequency = 22050;
constexpr int32_t sound_device_frames = 512; // stereo frames per callback

// Allocates the mixer and opens the device, paused: false when the profile
// option "nosound" is set, memory is short or SDL refuses (the game then runs
// silently). True at once when the device is already open. The first open
// registers close_sound_device as an exit handler.
bool open_sound_device();

// Clears every channel and lets the callback run (at the start of a map).
void start_sound_device();

// Pauses the callback and clears every channel (at the end of a map); once it
// returns no channel's samples are read any more.
void stop_sound_device();
// Holds or resumes the output while the game is paused; the channels keep their places.
void pause_sound_device(bool paused);

// Closes the device and frees the mixer; nothing when it is not open.
void close_sound_device();

// Plays sample_count samples from samples on channel 0-7, from the first: mono
// samples for a channel_count of 1, interleaved left, right frames for 2.
// False (nothing changes) when the device is not open, the channel or the
// channel count is out of range, or the count is negative. The samples must
// stay in place until the device is stopped or closed: a channel stopped
// without the lock may still be read while the current buffer is mixed.
bool start_mixer_channel(int16_t channel, const int16_t* samples, int32_t sample_count,
                         int16_t channel_count);

// Stops a channel where it is.
void stop_mixer_channel(int16_t channel);

// Sets a channel's volumes, 0-256 (256 full; a negative one counts as 0):
// volume scales stereo samples and gates every sample (below 2 the channel
// holds where it is), left and right scale mono samples into the two sides.
void set_mixer_channel_volume(int16_t channel, int16_t volume, int16_t left_volume,
                              int16_t right_volume);

// 2 while a channel has samples left to play, else 0.
int32_t mixer_channel_playing(int16_t channel);

// Adds every playing channel, in channel order and saturating, into length
// bytes of stereo 16-bit output at stream, and moves the channels on. The
// audio callback clears its buffer and calls this; nothing when the device is
// not open.
void mix_sound_channels(uint8_t* stream, int32_t length);
