#include "base/memory_budget.h"

#include <string>

#include <gtest/gtest.h>

#include "base/machine.h"
#include "support/temporary_folder.h"

namespace {

constexpr int64_t MEBIBYTE = 1024 * 1024;

// A meminfo text in the kernel's current layout; free memory is MemFree +
// Buffers + Cached, and the look-alike labels around them must not count.
std::string meminfo_text(int64_t total_kilobytes, int64_t free_kilobytes, int64_t buffers_kilobytes,
                         int64_t cached_kilobytes)
{
    return "MemTotal:       " + std::to_string(total_kilobytes) + " kB\n" +
           "MemFree:        " + std::to_string(free_kilobytes) + " kB\n" +
           "MemAvailable:   99999999 kB\n" +
           "Buffers:        " + std::to_string(buffers_kilobytes) + " kB\n" +
           "Cached:         " + std::to_string(cached_kilobytes) + " kB\n" +
           "SwapCached:     99999999 kB\n" + "Active:         12345 kB\n";
}

class MemoryBudgetTest : public testing::Test
{
  protected:
    void TearDown() override { set_meminfo_path_for_testing(nullptr); }

    void use_meminfo(const std::string& text)
    {
        set_meminfo_path_for_testing(nullptr);
        meminfo_path = folder.write_file("meminfo", text);
        set_meminfo_path_for_testing(meminfo_path.c_str());
    }

    temporary_folder folder;
    std::string      meminfo_path;
};

TEST_F(MemoryBudgetTest, LevelsFollowTheSmallerOfTotalAndFreeMemory)
{
    struct case_
    {
        int64_t total_kilobytes, free_kilobytes, buffers_kilobytes, cached_kilobytes;
        int16_t level;
        int64_t budget;
    };
    const int64_t mib = 1024; // in kilobytes
    const case_   cases[] = {
          {20 * mib, 20 * mib, 0, 0, 0, 7 * MEBIBYTE},
          {24 * mib, 24 * mib, 0, 0, 0, 11 * MEBIBYTE},
          {25 * mib, 10 * mib, 6 * mib, 9 * mib, 1, 12 * MEBIBYTE},
          {200 * mib, 200 * mib, 0, 0, 1, 67 * MEBIBYTE},
          {19 * mib, 19 * mib, 0, 0, -1, 0},
          {13 * mib, 13 * mib, 0, 0, -1, 0},
          // Machines of today: sizes far beyond 32 bits of bytes.
          {64 * 1024 * mib, 40 * 1024 * mib, 2 * mib, 9 * 1024 * mib, 1, 67 * MEBIBYTE},
          {16 * 1024 * mib, 20 * mib, 3 * mib, 7 * mib, 1, 17 * MEBIBYTE},
          {20 * mib, 64 * 1024 * mib, 0, 0, 0, 7 * MEBIBYTE},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.total_kilobytes << " kB total, " << c.free_kilobytes << " kB free");
        use_meminfo(meminfo_text(c.total_kilobytes, c.free_kilobytes, c.buffers_kilobytes,
                                 c.cached_kilobytes));
        EXPECT_EQ(initialize_memory_budget(), c.level);
        EXPECT_EQ(get_memory_level(), c.level);
        EXPECT_EQ(get_memory_budget_for_testing(), c.budget);
    }
}

TEST_F(MemoryBudgetTest, UnreadableMemoryReportIsTooLittleMemory)
{
    set_meminfo_path_for_testing("/nonexistent/meminfo");
    testing::internal::CaptureStderr();
    EXPECT_EQ(initialize_memory_budget(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot open '/proc/meminfo'!"),
              std::string::npos);
    EXPECT_EQ(get_memory_budget_for_testing(), 0);

    use_meminfo("total: used: free: shared: buffers: cached:\nMem: 1 2 3 4 5 6\n\xff\xfe garbage");
    EXPECT_EQ(initialize_memory_budget(), -1);
}

TEST_F(MemoryBudgetTest, OnlyTheSparePoolCanBeLaidOut)
{
    EXPECT_FALSE(memory_pool_enabled(memory_pool_bitmaps));
    EXPECT_FALSE(memory_pool_enabled(memory_pool_submeshes));
    EXPECT_FALSE(memory_pool_enabled(memory_pool_sounds));
    EXPECT_TRUE(memory_pool_enabled(memory_pool_spare));
}

// Without a setup and with the software screen the spare pool weighs 0, so
// no pool is laid out; the block survives a movie's release and reacquire.
TEST_F(MemoryBudgetTest, NoPoolIsLaidOutForTheSoftwareScreen)
{
    use_meminfo(meminfo_text(200 * 1024, 200 * 1024, 0, 0));
    ASSERT_EQ(initialize_memory_budget(), 1);

    for (bool no_setup : {true, false}) {
        partition_memory_pools(no_setup);
        for (int16_t index = 0; index < number_of_memory_pools; ++index) {
            int64_t size = -1;
            EXPECT_EQ(get_memory_pool_block(index, &size), nullptr) << index;
            EXPECT_EQ(size, 0) << index;
        }
        reset_memory_pools();
    }

    release_memory_budget();
    reacquire_memory_budget();
    EXPECT_EQ(get_memory_level(), 1);
    EXPECT_EQ(get_memory_budget_for_testing(), 67 * MEBIBYTE);
}

// The screen and the sound manager install what the layout asks of them: an
// accelerated device lays out the spare pool from what the fixed submesh
// pool leaves (67 - 5 MiB), shared with the sounds' weight once the sound
// manager runs. Without a setup the device does not matter.
TEST_F(MemoryBudgetTest, InstalledScreenAndSoundAnswersChooseTheWeights)
{
    use_meminfo(meminfo_text(200 * 1024, 200 * 1024, 0, 0));
    ASSERT_EQ(initialize_memory_budget(), 1);

    struct case_
    {
        int16_t device_kind;
        bool    sound;
        bool    no_setup;
        int64_t spare_size;
    };
    static int16_t device_kind;
    static bool    sound;
    const case_    cases[] = {
           {1, false, false, 62 * MEBIBYTE * 5 / 10},
           {4, true, false, (62 * MEBIBYTE * 5 / 14) & ~int64_t{15}},
           {0, true, false, 0},
           {1, true, true, 0},
    };
    set_memory_budget_screen_procedure([] { return device_kind; });
    set_memory_budget_sound_procedure([] { return sound; });
    for (const case_& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.device_kind << ", sound " << c.sound
                                        << ", no setup " << c.no_setup);
        device_kind = c.device_kind;
        sound = c.sound;
        partition_memory_pools(c.no_setup);
        int64_t size = -1;
        void*   block = get_memory_pool_block(memory_pool_spare, &size);
        EXPECT_EQ(size, c.spare_size);
        EXPECT_EQ(block != nullptr, c.spare_size != 0);
        reset_memory_pools();
    }

    // Nulls bring back the software device without sound: nothing laid out.
    set_memory_budget_screen_procedure(nullptr);
    set_memory_budget_sound_procedure(nullptr);
    device_kind = 1;
    partition_memory_pools(false);
    int64_t size = -1;
    EXPECT_EQ(get_memory_pool_block(memory_pool_spare, &size), nullptr);
    reset_memory_pools();
}

} // namespace
