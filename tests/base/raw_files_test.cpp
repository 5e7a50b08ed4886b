/*
 * Checks the raw file calls against real files in a temporary folder. A raw_file record carries a
 * path and a descriptor: the path is set first, create or open makes the file ready for use, and
 * close ends that. Most calls answer 0 on success or an error number, which the tests compare
 * directly. The last tests cover the fixed platform answers, the CD-ROM hooks and the launching of
 * programs.
 */
#include "base/raw_files.h"

#include "base/files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>

namespace {

class RawFiles : public testing::Test
{
  protected:
    // Sets up a record for a path in the test folder without creating or opening anything. It uses
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    raw_file named(const std::string& relative)
    {
        raw_file file;
        EXPECT_EQ(raw_file_set_path(&file, folder.join(relative).c_str()), 0);
        return file;
    }

    temporary_folder folder;
};

TEST_F(RawFiles, ReadWriteAndPositions)
{
    raw_file file = named("cache");
    ASSERT_EQ(raw_file_create(&file), 0);
    // No open is needed here, as create leaves the file ready for writing.
    EXPECT_EQ(raw_file_write(&file, 10, "0123456789"), 0);
    // Writing at 20 after only 10 bytes leaves a gap, and the length becomes 20 + 3 = 23.
    EXPECT_EQ(raw_file_write_at(&file, 20, 3, "end"), 0);
    EXPECT_EQ(raw_file_close(&file), 0);

    int16_t descriptor = -1;
    ASSERT_EQ(raw_file_open(&file, raw_file_for_reading, &descriptor), 0);
    EXPECT_EQ(descriptor, file.descriptor);
    EXPECT_EQ(raw_file_get_length(&file), 23);
    // Zero-filled, so the three bytes read later are followed by a NUL and can be compared as a
    // string.
    char buffer[4] = {};
    EXPECT_EQ(raw_file_set_position_from_end(&file, -3), 0);
    EXPECT_EQ(raw_file_read(&file, 3, buffer), 0);
    EXPECT_STREQ(buffer, "end");
    EXPECT_EQ(raw_file_get_position(&file), 23);
    EXPECT_EQ(raw_file_read_at(&file, 2, 3, buffer), 0);
    EXPECT_STREQ(buffer, "234");
    EXPECT_EQ(raw_file_close(&file), 0);
}

TEST_F(RawFiles, ShortReadsAreErrors)
{
    folder.write_file("fifty", std::string(50, 'x'));
    raw_file file = named("fifty");
    int16_t  descriptor;
    ASSERT_EQ(raw_file_open(&file, raw_file_for_reading, &descriptor), 0);
    char buffer[100];
    EXPECT_EQ(raw_file_read(&file, 100, buffer), raw_file_incomplete_read);
    EXPECT_EQ(raw_file_read_at(&file, 1000, 1, buffer), raw_file_incomplete_read);
    // Reading zero bytes succeeds even past the end, since nothing is missing.
    EXPECT_EQ(raw_file_read_at(&file, 1000, 0, buffer), 0);
    EXPECT_EQ(raw_file_close(&file), 0);
}

TEST_F(RawFiles, FailuresAnswerTheSystemErrorNumber)
{
    raw_file missing = named("missing");
    int16_t  descriptor;
    EXPECT_EQ(raw_file_open(&missing, raw_file_for_reading, &descriptor), ENOENT);
    EXPECT_EQ(raw_file_delete(&missing), ENOENT);
    // The failed open left no descriptor to close, hence EBADF.
    EXPECT_EQ(raw_file_close(&missing), EBADF);
    EXPECT_FALSE(raw_file_exists(&missing));
    raw_file folder_file = named("sub");
    EXPECT_EQ(raw_folder_create(&folder_file), 0);
    EXPECT_EQ(raw_folder_create(&folder_file), EEXIST);
    // The record held a valid path before. A name that is too long empties it, so later calls
    // cannot act on the old file or a shortened name.
    EXPECT_EQ(raw_file_set_path(&missing, std::string(300, 'a').c_str()), ENAMETOOLONG);
    EXPECT_STREQ(missing.path, "") << "never cut into another name";
}

TEST_F(RawFiles, CopyRenameAndDelete)
{
    std::string contents;
    // As 7 is odd, the bytes run through all 256 values, including NUL, so a copy that treats the
    // data as text would fail.
    for (int i = 0; i < 10000; i++)
        contents += static_cast<char>(i * 7);
    folder.write_file("source", contents);
    raw_file source = named("source");
    raw_file copy = named("copy");
    EXPECT_EQ(raw_file_copy(&source, &copy), 0);
    EXPECT_EQ(read_file(copy.path), contents);
    raw_file missing = named("missing");
    // The failed copy must leave the existing target in place, because the rename below still
    // needs it.
    EXPECT_EQ(raw_file_copy(&missing, &copy), ENOENT);

    raw_file renamed = named("renamed");
    EXPECT_EQ(raw_file_rename(&copy, &renamed), 0);
    EXPECT_FALSE(raw_file_exists(&copy));
    EXPECT_TRUE(raw_file_exists(&renamed));
    EXPECT_EQ(raw_file_delete(&renamed), 0);
    EXPECT_FALSE(raw_file_exists(&renamed));
}

TEST_F(RawFiles, SameFileByPathOrOpenDescriptor)
{
    folder.write_file("one", "");
    raw_file first = named("one");
    raw_file second = named("other name");
    EXPECT_FALSE(raw_files_are_same(&first, &second)) << "two records that are not open";
    EXPECT_TRUE(raw_files_are_same(&first, &first));
    int16_t descriptor;
    ASSERT_EQ(raw_file_open(&first, raw_file_for_reading, &descriptor), 0);
    // The paths still differ, so the match comes from the shared descriptor alone. Only the first
    // record is closed, as both hold the same descriptor.
    second.descriptor = first.descriptor;
    EXPECT_TRUE(raw_files_are_same(&first, &second));
    EXPECT_EQ(raw_file_close(&first), 0);
}

TEST_F(RawFiles, FixedPlatformAnswers)
{
    int64_t bytes = 0;
    EXPECT_EQ(raw_get_free_space(nullptr, &bytes), 0);
    EXPECT_EQ(bytes, 10000000);
    EXPECT_TRUE(raw_application_installed("anything"));
    char working[256];
    ASSERT_NE(raw_get_working_folder(working, sizeof working), nullptr);
    EXPECT_EQ(working[0], '/');

    // The hooks report one drive, /dev/hdc, so that name is found and /dev/hdd is not. They stay
    // set until replaced, which is why nulls are passed at the end.
    set_cdrom_drive_procedures([] { return 1; }, [](int32_t) { return "/dev/hdc"; });
    char volume[32] = "";
    EXPECT_TRUE(raw_find_volume("/dev/hdc", volume, sizeof volume));
    EXPECT_STREQ(volume, "/dev/hdc");
    EXPECT_FALSE(raw_find_volume("/dev/hdd", volume, sizeof volume));
    set_cdrom_drive_procedures(nullptr, nullptr);
}

TEST_F(RawFiles, LaunchedProgramsGetTheirArgumentsWithoutAShell)
{
    // Through a shell this would touch "name" and run a second command.
    const std::string odd_name = "name; echo injected > injected";
    std::string       path = folder.join(odd_name);
    // The list starts with the program's own name and must end with a null pointer. The entries
    // are char*, so the path has to be a modifiable string that outlives the call.
    char*             arguments[] = {const_cast<char*>("touch"), path.data(), nullptr};
    int32_t           process = 0;
    ASSERT_EQ(raw_launch_program("/usr/bin/touch", arguments, &process), 0);
    int status = 0;
    // The launch returns without waiting for the program, so the file can be looked for only after
    // waitpid has seen it exit.
    ASSERT_EQ(waitpid(process, &status, 0), process);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    raw_file created = named(odd_name);
    EXPECT_TRUE(raw_file_exists(&created));

    // A program that cannot be started is reported by the call itself, not through a child's exit
    // status.
    EXPECT_EQ(raw_launch_program(folder.join("no program").c_str(), arguments, &process), ENOENT);
}

} // namespace
