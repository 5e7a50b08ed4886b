#include "base/accelerated_device.h"

#include <gtest/gtest.h>

namespace {

// Kinds 1 to 4 are accelerated devices and formats 5 to 8 their surfaces;
// the software device (kind 0) and formats 0 to 2 are not, nor anything
// past either end.
TEST(AcceleratedDevice, KindsAndPixelFormats)
{
    struct case_
    {
        int16_t value;
        bool    accelerated_kind;
        bool    accelerated_format;
    };
    const case_ cases[] = {
        {-1, false, false},        {0, false, false}, {1, true, false},  {2, true, false},
        {3, true, false},          {4, true, false},  {5, false, true},  {6, false, true},
        {7, false, true},          {8, false, true},  {9, false, false}, {INT16_MIN, false, false},
        {INT16_MAX, false, false},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(is_accelerated_screen_device(c.value), c.accelerated_kind);
        EXPECT_EQ(is_accelerated_pixel_format(c.value), c.accelerated_format);
    }
}

// The software path depends on these answers: the cursor is never drawn in
// software on an accelerated device, and nothing else changes for one.
TEST(AcceleratedDevice, FixedAnswers)
{
    struct case_
    {
        const char* name;
        bool (*query)();
        bool answer;
    };
    const case_ cases[] = {
        {"cursor is hardware", accelerated_cursor_is_hardware, true},
        {"offers its option", accelerated_device_offers_option, false},
        {"offers the value", accelerated_device_offers_value, false},
        {"square textures", accelerated_device_wants_square_textures, false},
        {"spare query", accelerated_device_spare_query, false},
    };
    for (const case_& c : cases)
        EXPECT_EQ(c.query(), c.answer) << c.name;
}

} // namespace
