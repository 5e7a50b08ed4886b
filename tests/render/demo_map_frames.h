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
