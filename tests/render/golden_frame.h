// Golden frames: pictures of the renderer a person has looked at, kept
// under tests/data/render. VOSK2_UPDATE_GOLDEN=1 rewrites them from the
// frame just written (by hand, never in CI).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// Compares the picture file written with the golden one; the test is
// skipped when the golden frame was rewritten instead.
inline void expect_golden_frame(const std::string& written, const std::string& golden)
{
    std::ifstream     actual_file(written, std::ios::binary);
    std::stringstream actual;
    actual << actual_file.rdbuf();
    if (const char* update = std::getenv("VOSK2_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(golden, std::ios::binary) << actual.str();
        GTEST_SKIP() << "golden frame rewritten: " << golden;
    }
    std::ifstream     golden_file(golden, std::ios::binary);
    std::stringstream expected;
    expected << golden_file.rdbuf();
    EXPECT_TRUE(actual.str() == expected.str()) << "compare " << written << " with " << golden;
}
