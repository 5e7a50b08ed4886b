// What the frame benchmarks share: the program started as vosk2-render
// starts it, on the demo installation written by the build's vosk2-mkdata
// into a temporary home, and a map started for a screen pixel format.
#pragma once

#include <cstdlib>
#include <string>

#include "demo_installation.h"
#include "frame_writer.h"
#include "game/program_start_up.h"
#include "game/vosk.h"
#include "shapes/bitmaps.h"

inline constexpr int16_t frame_width = 1024;
inline constexpr int16_t frame_height = 768;

inline int32_t bytes_per_pixel(int16_t format)
{
    return format == pixel_format_32 ? 4 : 2;
}

// The demo installation written by the build's vosk2-mkdata into a
// temporary home, and the program started on it; false when either fails.
inline bool start_program_on_demo_data()
{
    static int started = -1;
    if (started != -1)
        return started == 1;
    started = 0;
    char pattern[] = "/tmp/vosk2-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return false;
    std::string installation = std::string(pattern) + "/demo";
    if (!write_demo_installation(installation))
        return false;
    setenv("HOME", pattern, 1);
    setenv("VOSK2_DATA", installation.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char  name[] = "bench_frames";
    char  no_sound[] = "-s";
    char  no_cdrom[] = "-c";
    char* arguments[] = {name, no_sound, no_cdrom, nullptr};
    start_up_program(3, arguments);
    started = 1;
    return true;
}

// The demo map started for the format (again when another was last).
inline bool start_demo_map(int16_t format, tag map = 'thkm')
{
    static int16_t started_format = -1;
    static tag     started_map = 0;
    if (!start_program_on_demo_data())
        return false;
    if (started_format == format && started_map == map)
        return true;
    if (started_format != -1)
        dispose_vosk_map();
    started_format = -1;
    if (!start_map_for_frames(map, format))
        return false;
    started_format = format;
    started_map = map;
    return true;
}
