// Cut-scene movies and CD audio: movies played full-screen between the
// screens of the game, and the CD drive opened at start-up. Main thread.
#pragma once

#include "base/string_functions.h"

#include <cstdint>

// Plays a movie of the "cutscenes" folders (the first ".smk" of the name is
// changed to ".mpg" in place); false when it is missing or cannot be played.
// The movie's sound is scaled by volume / 256 and left out at 0 or with
// "nosound". Skippable movies end on Space, Escape, Return or the right
// mouse button; a quit request ends any movie and stays queued.
bool play_cutscene(char* name, bool skippable, int16_t volume);

// The movie of cut-scene slot 0 to 2 of a mesh: false when the header cannot
// be read or the slot is empty. Slot 1 may be skipped only when slot 0 is
// empty, slot 2 only when slot 1 is.
bool play_map_cutscene(tag mesh_id, int16_t slot, int16_t volume);

// Whether the movie (".smk" read as ".mpg") is in either "cutscenes" folder.
bool cutscene_exists(const char* name);

// The picture a movie draws into: the screen's drawing surface.
struct movie_picture
{
    uint8_t* pixels;
    int32_t  width;
    int32_t  height;
    int32_t  bytes_per_row;
    int16_t  pixel_format; // pixel_format_16_555, _16_565 or _32
};

// What a movie needs from the layers above it; the game shell installs them
// at start-up, tests their own. Null entries (or a null table) do nothing and
// give no picture.
struct movie_neighbour_procedures
{
    void (*dispose_map)();
    // The drawing surface; false without one.
    bool (*get_picture)(movie_picture* picture);
    // Shows the whole drawing surface in the window.
    void (*present_picture)();
    // Fills the interface rectangle with black and shows it.
    void (*clear_interface_rectangle)();
};
void set_movie_neighbour_procedures(const movie_neighbour_procedures* procedures);

// The CD audio requests of map scripts, recorded only: nothing plays.
enum : int16_t
{
    cd_audio_request_none = 0,
    cd_audio_request_play = 1,
    cd_audio_request_fade_in = 3
};
enum : uint16_t
{
    cd_audio_flag_loop = 0x1
};

struct cd_audio_state
{
    bool     available; // the drive opened with a disc in it
    int32_t  descriptor;
    int16_t  track;
    uint16_t flags;
    int16_t  request_state;
    int32_t  fade_position; // ticks
    int32_t  fade_duration;
};

// Start-up: opens the media layer's first CD drive when it holds a disc
// (nothing with "nocdrom"), and then closes it at exit.
void initialize_cd_audio();
void close_cd_audio();
void set_cd_audio_track(int16_t track, bool loop, bool fade_in, int32_t fade_ticks);
void fade_out_cd_audio();
const cd_audio_state* get_cd_audio_state();

// Opens and decodes a movie held in memory through the same demuxers and
// decoders as a played one, converting every frame to a width x height
// 32-bit picture; the number of frames, or -1 when it cannot be opened.
int32_t decode_movie_from_memory(const uint8_t* data, int32_t size, int32_t width,
                                 int32_t height);
