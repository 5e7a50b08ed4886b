// Shadows and lights stamped onto the volatile shadow map: the sub-texel
// filter, darkening and brightening, the width limit and the clipping at
// the map's edges. The shadow bitmaps are the demo landscape's first tile
// narrowed in memory to the fixture's size, in a started program.
#include "render/render_shadows.h"

#include "frame_writer.h"
#include "interface/interface_messages.h"
#include "render/landscape.h"
#include "shapes/bitmaps.h"
#include "shapes/collections.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The first landscape tile shrunk to width × height with these rows of
// values; its collection and index for a shadow record.
render_shadow make_shadow_fixture(const std::vector<std::vector<uint8_t>>& rows, int16_t x, int16_t y,
                                  uint16_t intensity)
{
    bitmap_data* bitmap = get_submesh_texture(0, true);
    bitmap->width = static_cast<int16_t>(rows[0].size());
    bitmap->height = static_cast<int16_t>(rows.size());
    for (size_t row = 0; row < rows.size(); row++)
        memcpy(bitmap_row_address(bitmap, int32_t(row)), rows[row].data(), rows[row].size());
    render_shadow shadow = {};
    shadow.x = x;
    shadow.y = y;
    shadow.collection = static_cast<uint8_t>(get_mesh_header()->landscape_collection_index);
    shadow.bitmap_index = 0;
    shadow.intensity = intensity;
    return shadow;
}

uint8_t* light_at(int32_t column, int32_t row)
{
    return get_volatile_shadow_map() + row * volatile_map_size + column;
}

// The light values of a rectangle of the map, row by row.
std::string describe_lights(int32_t column, int32_t row, int32_t width, int32_t height)
{
    std::string text;
    for (int32_t y = 0; y < height; y++) {
        for (int32_t x = 0; x < width; x++)
            text += (x ? " " : "") + std::to_string(*light_at(column + x, row + y));
        text += "\n";
    }
    return text;
}

started_program_result run_with_shadow_map(const std::function<std::string()>& body)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [&] {
        if (!start_map_for_frames('thkm', 2))
            return std::string("map not started");
        return body();
    });
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    return result;
}

TEST(RenderShadows, FilterWeightsAndModes)
{
    started_program_result result = run_with_shadow_map([] {
        std::string text;
        const std::vector<std::vector<uint8_t>> square = {{255, 128}, {10, 0}};
        // At sub-texel (0, 0) and full strength each texel lands on its own
        // texel, scaled by 63 × 63 / 4096; nothing spills.
        memset(get_volatile_shadow_map(), 0, volatile_map_size * volatile_map_size);
        render_shadow aligned = make_shadow_fixture(square, 5 * 64, 7 * 64, 65535);
        composite_render_shadows(&aligned, shadow_composite_brighten);
        text += describe_lights(4, 6, 4, 4);
        // Half a texel right and down: a uniform 2 × 2 shadow shifts.
        memset(get_volatile_shadow_map(), 0, volatile_map_size * volatile_map_size);
        render_shadow half = make_shadow_fixture({{255, 255}, {255, 255}}, 5 * 64 + 32, 7 * 64 + 32, 65535);
        composite_render_shadows(&half, shadow_composite_brighten);
        text += describe_lights(5, 7, 3, 3);
        // Darkening: light 60 under any shadow becomes 64; light 200 under
        // 127 of 255 keeps (255 - 123) × 200 / 256; a zero source texel
        // leaves its light.
        memset(get_volatile_shadow_map(), 60, volatile_map_size * volatile_map_size);
        *light_at(11, 3) = 200;
        render_shadow dark = make_shadow_fixture({{2, 128, 0}}, 10 * 64, 3 * 64, 65535);
        composite_render_shadows(&dark, shadow_composite_darken);
        text += describe_lights(10, 3, 3, 1);
        // Brightening stops at 255; half strength halves the source.
        memset(get_volatile_shadow_map(), 250, volatile_map_size * volatile_map_size);
        render_shadow bright = make_shadow_fixture({{255, 40}}, 0, 0, 32768);
        composite_render_shadows(&bright, shadow_composite_brighten);
        text += describe_lights(0, 0, 2, 1);
        return text;
    });
    EXPECT_EQ(result.body_result,
              "0 0 0 0\n0 246 123 0\n0 8 0 0\n0 0 0 0\n" // (v × 3969) >> 12 of v = 254, 127, 9
              "59 121 0\n121 246 0\n0 0 0\n"
              "64 103 60\n"
              "255 255\n");
}

TEST(RenderShadows, WidthLimitAndClipping)
{
    started_program_result result = run_with_shadow_map([] {
        std::string text;
        memset(get_volatile_shadow_map() - volatile_map_guard, 0, volatile_map_block_size);
        // 32 texels wide after clipping: refused with a notice in the
        // message log; 31: drawn.
        initialize_interface_messages_for_new_map();
        render_shadow wide = make_shadow_fixture({std::vector<uint8_t>(32, 255)}, 0, 64, 65535);
        composite_render_shadows(&wide, shadow_composite_brighten);
        text += std::to_string(*light_at(0, 1)) + "\n";
        message_history_entry history[message_history_length];
        int16_t               lines = 0;
        get_message_history(history, &lines);
        text += std::string(lines ? history[lines - 1].text : "no notice") + "\n";
        render_shadow narrow = make_shadow_fixture({std::vector<uint8_t>(31, 255)}, 0, 64, 65535);
        composite_render_shadows(&narrow, shadow_composite_brighten);
        text += std::to_string(*light_at(0, 1)) + " " + std::to_string(*light_at(30, 1)) + " " +
                std::to_string(*light_at(31, 1)) + "\n";
        // 40 wide but 9 of it left of the map: 31 remain and are drawn from
        // the tenth source column on.
        std::vector<uint8_t> ramp(40);
        for (size_t i = 0; i < ramp.size(); i++)
            ramp[i] = static_cast<uint8_t>(i * 6);
        render_shadow left = make_shadow_fixture({ramp}, -9 * 64, 2 * 64, 65535);
        composite_render_shadows(&left, shadow_composite_brighten);
        text += std::to_string(*light_at(0, 2)) + "\n";
        // At the bottom-right corner only what lies inside the map is drawn;
        // nothing wraps into the next row or lands past the map.
        render_shadow corner = make_shadow_fixture({{200, 200, 200, 200}, {200, 200, 200, 200}}, 510 * 64, 511 * 64, 65535);
        composite_render_shadows(&corner, shadow_composite_brighten);
        text += std::to_string(*light_at(510, 511)) + " " + std::to_string(*light_at(511, 511)) + "\n";
        int32_t outside = 0;
        const uint8_t* block = get_volatile_shadow_map() - volatile_map_guard;
        for (int32_t i = volatile_map_guard + volatile_map_size * volatile_map_size; i < volatile_map_block_size; i++)
            outside += block[i] != 0;
        for (int32_t row = 3; row < 511; row++)
            outside += *light_at(0, row) != 0 || *light_at(1, row) != 0;
        text += "outside " + std::to_string(outside) + "\n";
        return text;
    });
    EXPECT_EQ(result.body_result, "0\n### thkm landscape shadow width #32 not in [#0,#32]\n"
                                  "246 246 0\n" +
                                      std::to_string((53 * 3969) >> 12) + "\n192 192\noutside 0\n");
}

} // namespace
