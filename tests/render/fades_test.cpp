// Fades: the state allocated at start-up, the tint effect, and the start,
// update, stop and priority rules driven with rows the test supplies.
#include "render/fades.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Formats only the three components, four hex digits each, so a failed comparison prints readable
// colours; the fourth member of the colour is not checked.
std::string describe(const rgb_color& color)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04x %04x %04x", color.red, color.green, color.blue);
    return text;
}

TEST(Fades, StartUpAllocatesTheStateWithoutAGammaLevel)
{
    initialize_fades();
    const fade_state* state = get_fade_state();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->flags, 0);
    EXPECT_EQ(state->gamma_level, -1);
    EXPECT_FALSE(fade_running());
}

TEST(Fades, TheTintMovesEveryComponentTowardTheColour)
{
    color_table source = {};
    source.count = 2;
    source.colors[0] = {0x1000, 0x8000, 0xffff, 0};
    source.colors[1] = {0, 0, 0, 0};
    source.colors[2] = {0x2222, 0x2222, 0x2222, 0}; // past the count: copied unchanged
    const rgb_color color = {0xffff, 0, 0x8000, 0};
    struct
    {
        fixed       intensity;
        const char* first;
        const char* second;
    } cases[] = {
        {0, "1000 8000 ffff", "0000 0000 0000"},
        // 0x1000 + 0xefff / 2, 0x8000 - 0x8000 / 2, 0xffff - 0x7fff / 2 rounded down
        {0x8000, "87ff 4000 bfff", "7fff 0000 4000"},
        {0x10000, "ffff 0000 8000", "ffff 0000 8000"},
    };
    for (const auto& c : cases) {
        color_table destination;
        // The filler makes unwritten memory show. On a zeroed table the black entry expected at
        // intensity 0 would pass even if nothing had been written.
        std::memset(&destination, 0x55, sizeof destination);
        tint_color_table(&source, &destination, &color, c.intensity);
        EXPECT_EQ(destination.count, 2);
        EXPECT_EQ(describe(destination.colors[0]), c.first) << c.intensity;
        EXPECT_EQ(describe(destination.colors[1]), c.second) << c.intensity;
        EXPECT_EQ(describe(destination.colors[2]), "2222 2222 2222");
    }
}

// Runs one fade at a time from source to destination. The fade state and the rows live outside the
// fixture, so both ends of a test clear them.
class FadeRun : public testing::Test
{
  protected:
    void SetUp() override
    {
        initialize_fades();
        stop_fade();
        source.count = 1;
        source.colors[0] = {0, 0, 0, 0};
    }
    void TearDown() override
    {
        // Stopping applies the final intensity and so writes to destination. It has to happen
        // here, while that member still exists.
        stop_fade();
        for (int16_t type = 0; type < number_of_fade_types; type++)
            set_fade_type_for_testing(type, nullptr);
    }
    // A tint toward red (0 to 0xffff) from initial to final intensity.
    static void define(int16_t type, fixed initial, fixed final, int32_t duration, int16_t priority)
    {
        // With a black source only red changes, and it equals 0xffff × intensity >> 16. An
        // intensity of 0x8000 reads back as 0x7fff.
        fade_type_definition row = {
            tint_color_table, {0xffff, 0, 0, 0}, initial, final, duration, 0, priority};
        set_fade_type_for_testing(type, &row);
    }
    uint16_t    red() const { return destination.colors[0].red; }
    color_table source = {};
    color_table destination = {};
};

TEST_F(FadeRun, StartsAtOnceThenFollowsTheDurationFrom125Milliseconds)
{
    define(3, 0x4000, 0x10000, 1000, 0);
    ASSERT_TRUE(start_fade(3, &source, &destination, 5000));
    EXPECT_EQ(red(), 0x3fff); // 0xffff × 0x4000 >> 16
    EXPECT_TRUE(fade_running());
    // 100 ms have passed, less than the 125 ms before the first change.
    update_fades(5100); // too early: nothing changes
    EXPECT_EQ(red(), 0x3fff);
    // The tint is worked out from the source again, not from the last result: 0xffff × 0xa000 >>
    // 16 = 0x9fff.
    update_fades(5500); // 0x4000 + 0xc000 × 500 / 1000 = 0xa000
    EXPECT_EQ(red(), 0x9fff);
    EXPECT_EQ(get_fade_state()->update_time, 5500u);
    // Exactly 1000 ms after the start already counts as the end.
    update_fades(6000); // the end: final intensity, the fade is over
    EXPECT_EQ(red(), 0xffff);
    EXPECT_FALSE(fade_running());
}

TEST_F(FadeRun, StoppingAppliesTheFinalIntensity)
{
    define(3, 0, 0x8000, 1000, 0);
    ASSERT_TRUE(start_fade(3, &source, &destination, 100));
    EXPECT_EQ(red(), 0);
    stop_fade();
    EXPECT_EQ(red(), 0x7fff);
    EXPECT_FALSE(fade_running());
}

TEST_F(FadeRun, WithoutADurationOnlyTheInitialIntensity)
{
    // Initial and final intensity differ, so red would drop to 0 if the final one were applied at
    // the start or by the later update.
    define(4, 0x10000, 0, 0, 0);
    ASSERT_TRUE(start_fade(4, &source, &destination, 100));
    EXPECT_EQ(red(), 0xffff);
    EXPECT_FALSE(fade_running());
    update_fades(5000);
    EXPECT_EQ(red(), 0xffff);
}

TEST_F(FadeRun, PriorityAndTheRestartRule)
{
    // Each lasts 2000 ms, so none has run out by the last start at 1700.
    define(1, 0x1000, 0x1000, 2000, 2);
    define(2, 0x2000, 0x2000, 2000, 1); // lower
    define(5, 0x5000, 0x5000, 2000, 3); // higher
    ASSERT_TRUE(start_fade(1, &source, &destination, 1000));
    EXPECT_FALSE(start_fade(2, &source, &destination, 1100)) << "lower priority";
    EXPECT_FALSE(start_fade(1, &source, &destination, 1499)) << "restart within 500 ms";
    EXPECT_EQ(get_fade_state()->type, 1);
    EXPECT_EQ(get_fade_state()->start_time, 1000u);
    // Exactly 500 ms after the first start the same type may begin again.
    EXPECT_TRUE(start_fade(1, &source, &destination, 1500));
    EXPECT_EQ(get_fade_state()->start_time, 1500u);
    // A higher priority need not wait: only 100 ms have passed since the restart.
    EXPECT_TRUE(start_fade(5, &source, &destination, 1600));
    EXPECT_EQ(get_fade_state()->type, 5);
    stop_fade();
    EXPECT_TRUE(start_fade(2, &source, &destination, 1700)) << "nothing runs any more";
}

TEST_F(FadeRun, EmptyRowsAndTypesOutOfRangeStartNothing)
{
    EXPECT_FALSE(start_fade(7, &source, &destination, 100)); // the rows are empty
    EXPECT_FALSE(start_fade(-1, &source, &destination, 100));
    // The count itself is the first index past the last row.
    EXPECT_FALSE(start_fade(number_of_fade_types, &source, &destination, 100));
    EXPECT_FALSE(fade_running());
}

} // namespace
