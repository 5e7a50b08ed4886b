// Frames of the demo map in the renderer's tests: a body run in a started
// program with 'thkm' loaded for a pixel format, and golden frames, pictures
// a person has looked at, kept under tests/data/render. VOSK2_UPDATE_GOLDEN=1
// rewrites a golden frame from the frame just written (by hand, never in CI).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "frame_writer.h"
#include "render/render_debug.h"
#include "render/render_nodes.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "world/local_projectile_groups.h"

// The body's report, from a started program with 'thkm' loaded for the
// pixel format; "map not started" when it could not be.
inline std::string run_on_demo_map(int16_t pixel_format, const std::function<std::string()>& body)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-s", "-c"}, home.path(), [&] {
        if (!start_map_for_frames('thkm', pixel_format))
            return std::string("map not started");
        return body();
    });
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    return result.body_result;
}

// Removes the demo map's local effects (the groups of its markers and the
// pond's ripples), for tests of what else a frame shows: their sprites and
// the fireflies' lights on the ground would count there.
inline void delete_every_local_projectile_group()
{
    for (int16_t index = 0; index < maximum_local_projectile_groups; index++)
        delete_local_projectile_group(index);
}

// A group of the demo's 'lpgr' at point (its height added), or -1.
inline int16_t start_demo_group(tag group_tag, world_point3d point)
{
    local_projectile_group_request request = {};
    request.definition = get_local_projectile_group_definition_index(group_tag);
    request.point = point;
    request.followed_object = request.followed_object_identifier = -1;
    request.source_object = request.source_object_identifier = -1;
    request.opacity = 0xFFFF;
    request.color_table = -1;
    return new_local_projectile_group(&request);
}

// Draws the view's frame; what it drew.
inline render_statistics draw_counted_frame(render_view* view)
{
    render_frame(view);
    render_statistics statistics;
    get_render_statistics(&statistics);
    return statistics;
}

// Carves the worst-case landscape of a 64 × 64-cell window from what the
// frame left of the pool: its triangle nodes, vertices and the units'
// rectangles. "refused 0", or the first piece refused.
inline std::string carve_worst_case_landscape()
{
    render_memory_statistics before;
    get_render_memory_statistics(&before);
    for (int i = 0; i < 2 * 64 * 64; i++)
        if (!allocate_render_memory(sizeof(render_triangle_node)))
            return "landscape node " + std::to_string(i) + " refused";
    for (int i = 0; i < 65 * 65; i++)
        if (!allocate_render_memory(sizeof(render_vertex)))
            return "vertex " + std::to_string(i) + " refused";
    for (int i = 0; i < 400 * 3; i++)
        if (!allocate_render_memory(sizeof(render_rectangle_node)))
            return "unit rectangle " + std::to_string(i) + " refused";
    render_memory_statistics after;
    get_render_memory_statistics(&after);
    return "refused " + std::to_string(after.refused_requests - before.refused_requests);
}

// Compares the picture file written with the golden one; the test is
// skipped when the golden frame was rewritten instead.
inline void expect_golden_frame(const std::string& written, const std::string& golden)
{
    std::ifstream     actual_file(written, std::ios::binary);
    std::stringstream actual;
    actual << actual_file.rdbuf();
    if (const char* update = std::getenv("VOSK2_UPDATE_GOLDEN");
        update && std::string(update) == "1") {
        std::ofstream(golden, std::ios::binary) << actual.str();
        GTEST_SKIP() << "golden frame rewritten: " << golden;
    }
    std::ifstream     golden_file(golden, std::ios::binary);
    std::stringstream expected;
    expected << golden_file.rdbuf();
    EXPECT_TRUE(actual.str() == expected.str()) << "compare " << written << " with " << golden;
}
