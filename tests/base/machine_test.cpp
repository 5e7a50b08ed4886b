/*
 * Checks the messages, memory figures and names that the machine layer reports. The memory tests
 * write a made-up meminfo file, point the reader at it through set_meminfo_path_for_testing, and
 * undo that in TearDown.
 */
#include "base/machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

TEST(Machine, PortMessages)
{
    char buffer[128];
    // Message 4 comes back with its %s still in place: the text is fetched, not formatted.
    EXPECT_STREQ(get_port_message(buffer, sizeof buffer, port_message_first_game_name), "Vosk_PVD");
    EXPECT_STREQ(get_port_message(buffer, sizeof buffer, 4),
                 "Are you sure you want to replace the film \"%s\"?");
    EXPECT_STREQ(get_port_message(buffer, sizeof buffer, 10), "User 3");
    EXPECT_STREQ(get_port_message(buffer, sizeof buffer, 22), "");
    // Six bytes leave room for five characters and the NUL, which "Right" fills exactly.
    char small[6];
    EXPECT_STREQ(get_port_message(small, sizeof small, 6), "Right");
}

class MemoryReport : public testing::Test
{
protected:
    void write_meminfo(const char* text)
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        std::fputs(text, file);
        std::fclose(file);
        set_meminfo_path_for_testing(path.c_str());
    }
    // Restores the default before the file is removed and before the path string is destroyed. In
    // the missing-file test nothing was written, and the failed remove is ignored.
    void TearDown() override
    {
        set_meminfo_path_for_testing(nullptr);
        std::remove(path.c_str());
    }
    // The process id keeps test processes running side by side from overwriting each other's file.
    std::string path = testing::TempDir() + "meminfo_" + std::to_string(getpid());
};

TEST_F(MemoryReport, ReadsTheKernelsLabelsInKilobytes)
{
    write_meminfo("MemTotal:       16318412 kB\n"
                  "MemFree:         1000000 kB\n"
                  "MemAvailable:    9000000 kB\n"
                  "Buffers:          200000 kB\n"
                  "Cached:          3000000 kB\n"
                  "SwapCached:            0 kB\n");
    EXPECT_EQ(get_total_memory(), INT64_C(16318412) * 1024);
    // Free memory is MemFree + Buffers + Cached: 1000000 + 200000 + 3000000 = 4200000 kB.
    // MemAvailable must not be added.
    EXPECT_EQ(get_free_memory(), INT64_C(4200000) * 1024);
}

TEST_F(MemoryReport, OddLinesAreSkipped)
{
    // A label without a number counts as 0 and does not stop the reading of later lines. The
    // absent Buffers and Cached lines add nothing.
    write_meminfo("garbage\n\x01\x02\nMemTotal: lots kB\nMemFree: 2048 kB\n");
    EXPECT_EQ(get_total_memory(), 0);
    EXPECT_EQ(get_free_memory(), 2048 * 1024);
}

TEST_F(MemoryReport, MissingFileGivesZero)
{
    set_meminfo_path_for_testing("/nonexistent/meminfo");
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_total_memory(), 0);
    std::string output = testing::internal::GetCapturedStderr();
    // The message names /proc/meminfo whatever path was set, and the match is exact, down to the
    // missing space in "filesystemsupport".
    EXPECT_EQ(output, "Cannot open '/proc/meminfo'!\n"
                      "Your kernel needs to be compiled with the /proc filesystemsupport.\n");
}

TEST(Machine, NamesAndSystemKind)
{
    read_system_version();
    EXPECT_EQ(system_kind, system_kind_linux);
    EXPECT_STREQ(get_system_name(system_kind), "Linux");
    EXPECT_STRNE(get_login_name(), "");
    // Room for three characters and the NUL, so a longer machine name must be cut and still
    // terminated.
    char name[4];
    get_machine_name(name, sizeof name);
    EXPECT_LE(std::string(name).size(), 3u);
}

} // namespace
