// The demo map started for frames in a benchmark program: the demo
// installation written by the build's vosk2-mkdata into a temporary home,
// the program started on it as vosk2-render starts it, and a map ('thkm'
// unless named) started for a pixel format (again when another was last).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "demo_installation.h"
#include "frame_writer.h"
#include "game/program_start_up.h"
#include "game/vosk.h"
#include "render/render_nodes.h"
#include "shapes/bitmaps.h"

// The demo installation written by the build's vosk2-mkdata into a
// temporary home, and the program started on it; false when either fails.
inline bool start_program_on_demo_data()
{
    static int started = -1;
    if (started != -1)
        return started == 1;
    started = 0;
    std::filesystem::path folder;
    std::string           installation = write_demo_installation(&folder);
    if (installation.empty())
        return false;
    setenv("HOME", folder.c_str(), 1);
    setenv("VOSK2_DATA", installation.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char  name[] = "bench_landscape";
    char  no_sound[] = "-s";
    char  no_cdrom[] = "-c";
    char* arguments[] = {name, no_sound, no_cdrom, nullptr};
    start_up_program(3, arguments);
    started = 1;
    return true;
}

// The map started for the format (again when another map or format was
// last).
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

// Two triangles, clockwise, over a width × height frame: corners 0-1-2 and
// 2-3-0 of the frame's corners clockwise from the top left, each corner's
// texture position its pixel position times across / width and down /
// height.
inline void cover_frame_with_triangles(int16_t width, int16_t height, int16_t kind, int32_t across,
                                       int32_t down, render_vertex corners[4], render_triangle_node nodes[2])
{
    const int16_t xy[4][2] = {{0, 0}, {width, 0}, {width, height}, {0, height}};
    for (int i = 0; i < 4; i++) {
        corners[i] = {};
        corners[i].screen_x = xy[i][0];
        corners[i].screen_y = xy[i][1];
    }
    const int order[2][3] = {{0, 1, 2}, {2, 3, 0}};
    for (int n = 0; n < 2; n++) {
        nodes[n] = {};
        nodes[n].kind = kind;
        for (int c = 0; c < 3; c++) {
            int i = order[n][c];
            nodes[n].corners[c] = {&corners[i], int32_t(int64_t(xy[i][0]) * across / width),
                                   int32_t(int64_t(xy[i][1]) * down / height)};
        }
    }
}
