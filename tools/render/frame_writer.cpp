/*
 * Draws one frame of a map into a bitmap and saves it as a picture. start_map_for_frames has to
 * succeed first, since it sets the shapes' pixel format and the active rasterizers that the
 * drawing relies on. Both drawing functions fill one render_view from the camera, and
 * write_frame_picture reads the finished pixels back from the bitmap alone.
 */
#include "frame_writer.h"

#include <cstdio>
#include <vector>

#include "game/game_data.h"
#include "game/main_menu.h"
#include "game/shell.h"
#include "game/vosk.h"
#include "render/rasterizers.h"
#include "render/render.h"
#include "render/render_nodes.h"
#include "render/screen.h"
#include "shapes/bitmaps.h"
#include "shapes/shading_tables.h"

frame_camera get_demo_frame_camera()
{
    return {{9000, 9000, 5000}, 0x2000, 59000, false, 0};
}

bool start_map_for_frames(tag map, int16_t pixel_format)
{
    // Set before the map is initialized, so that what is built during loading is already for this
    // format.
    set_shapes_screen_format(pixel_format);
    game_setup* setup = get_game_setup();
    if (!setup_single_player_game(setup, map))
        return false;
    // The same frame every time: the units' colours come from the seeds.
    setup->parameters.random_seed = 1;
    setup->parameters.team_seed = 1;
    if (!initialize_vosk_for_new_map(setup))
        return false;
    // The headless screen has no format of its own to choose the set by.
    if (const rasterizer_set* set = get_static_rasterizer_set(pixel_format))
        *get_active_rasterizer_set() = *set;
    return true;
}

void render_map_frame(const frame_camera* camera, bitmap_data* destination, bool terrain_only)
{
    render_map_frame_with_flags(camera, destination,
                                terrain_only ? uint8_t(view_flag_no_objects | view_flag_no_models |
                                                       view_flag_no_callbacks)
                                             : uint8_t(0));
}

void render_map_frame_with_flags(const frame_camera* camera, bitmap_data* destination, uint8_t view_flags)
{
    render_view view = {};
    view.destination = destination;
    view.field_of_view = 50;
    view.vertical_scale = view.horizontal_scale = 1;
    view.vertical_projection_offset = -1.0f / 7;
    view.camera_position = camera->position;
    view.facing = camera->facing;
    view.elevation = camera->elevation;
    view.real_ticks = camera->real_ticks;
    view.flags = view_flags;
    // Added to the caller's flags, so a camera at rest counts even when view_flags does not
    // mention it.
    if (camera->at_rest)
        view.flags |= view_flag_camera_at_rest;
    render_frame(&view);
}

bool write_frame_picture(const bitmap_data* picture, const char* path)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    std::fprintf(file, "P6\n%d %d\n255\n", picture->width, picture->height);
    // The pixel size is kept as a power of two: a log2 of 2 gives 1 << 2 = 4 bytes, a log2 of 1
    // gives 2.
    int32_t              bytes_per_pixel = 1 << picture->log2_bytes_per_pixel;
    std::vector<uint8_t> row_bytes(size_t(picture->width) * 3);
    bool                 written = true;
    for (int32_t row = 0; row < picture->height && written; row++) {
        const uint8_t* pixel = bitmap_row_address(picture, row);
        for (int32_t column = 0; column < picture->width; column++)
            read_screen_pixel(pixel + column * bytes_per_pixel, picture->pixel_format,
                              &row_bytes[size_t(column) * 3]);
        written = std::fwrite(row_bytes.data(), 1, row_bytes.size(), file) == row_bytes.size();
    }
    // fclose stands first so that the file is closed even after a failed write. It also flushes
    // the stream, so a full disk may show only here.
    return std::fclose(file) == 0 && written;
}
