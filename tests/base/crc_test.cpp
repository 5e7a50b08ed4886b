#include "base/crc.h"

#include <gtest/gtest.h>

#include <cstring>

static const char check_text[] = "123456789";

TEST(Crc, RunningValueIsTheStoredFormWithoutFinalInversion)
{
    uint32_t crc = 0;
    crc32_start(&crc);
    EXPECT_EQ(crc, 0xFFFFFFFFu);
    crc32_update(&crc, check_text, 9);
    EXPECT_EQ(crc, 0x340BC6D9u);
}

TEST(Crc, BufferGivesTheFinishedStandardCrc)
{
    EXPECT_EQ(crc32_buffer(check_text, 9), 0xCBF43926u);
    EXPECT_EQ(crc32_buffer(check_text, 0), 0u);
    const unsigned char zeros[4] = {};
    EXPECT_EQ(crc32_buffer(zeros, 4), 0x2144DF1Cu);
}

TEST(Crc, UpdatesContinueAcrossPieces)
{
    uint32_t crc;
    crc32_start(&crc);
    crc32_update(&crc, check_text, 2);
    crc32_update(&crc, check_text + 2, 0);
    EXPECT_EQ(crc, 0xFFFFFFFFu ^ crc32_buffer(check_text, 2));
    crc32_update(&crc, check_text + 2, 4);
    crc32_update(&crc, check_text + 6, 3);
    EXPECT_EQ(crc, 0x340BC6D9u);
}
