/*
 * Checks the CRC-32 routines in three forms: the running value kept between calls, the finished
 * value of a buffer, and the finished value of an open file. A caller seeds the running value with
 * crc32_start and feeds it pieces through crc32_update; inverting its bits then gives what
 * crc32_buffer returns for the same bytes.
 */
#include "base/crc.h"
#include "base/files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstring>

static const char check_text[] = "123456789";

TEST(Crc, RunningValueIsTheStoredFormWithoutFinalInversion)
{
    uint32_t crc = 0;
    crc32_start(&crc);
    EXPECT_EQ(crc, 0xFFFFFFFFu);
    crc32_update(&crc, check_text, 9);
    // Inverting 0x340BC6D9 gives 0xCBF43926, the finished value that the next test expects for the
    // same nine characters.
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
    // An empty piece must leave the running value as it was.
    crc32_update(&crc, check_text + 2, 0);
    EXPECT_EQ(crc, 0xFFFFFFFFu ^ crc32_buffer(check_text, 2));
    crc32_update(&crc, check_text + 2, 4);
    crc32_update(&crc, check_text + 6, 3);
    EXPECT_EQ(crc, 0x340BC6D9u);
}

namespace {

// The file's CRC runs from its position to its end and leaves the position
// where it was; a file longer than one 128 KB chunk is read in pieces.
TEST(Crc, FileFromItsPositionWithPositionRestored)
{
    temporary_folder folder;
    std::string contents(0x20000 + 1000, '\0');
    for (size_t i = 0; i < contents.size(); i++)
        contents[i] = static_cast<char>(i * 7 + 3);
    // The five extra characters sit before the position set below, so a CRC started at the
    // beginning of the file would not match that of contents.
    std::string path = folder.write_file("data", "12345" + contents);

    file_specification file;
    initialize_file_specification(&file, search_root_unchanged);
    ASSERT_TRUE(append_folder_name(&file, folder.path().c_str()));
    ASSERT_TRUE(set_file_name(&file, "data"));
    ASSERT_TRUE(file_open(&file, file_open_read));
    ASSERT_TRUE(file_set_position(&file, 5));
    EXPECT_EQ(crc32_file(&file), crc32_buffer(contents.data(), static_cast<int64_t>(contents.size())));
    EXPECT_EQ(file_get_position(&file), 5);
    file_close(&file);
}

} // namespace
