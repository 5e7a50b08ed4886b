/*
 * Checks that a plain file, a folder, a missing path and /dev/null, given as the candidates, yield
 * no drive and no name.
 */
#include "platform/cdrom_drives.h"

#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(CdromDrives, DeviceNodesThatAreNoDrivesAreLeftOut)
{
    temporary_folder  folder;
    std::string       file    = folder.write_file("cdrom", "not a drive");
    std::string       missing = folder.join("sr0");
    const char* const paths[] = {file.c_str(), folder.path().c_str(), missing.c_str(), "/dev/null"};
    set_cdrom_device_candidates_for_testing(paths, 4);
    EXPECT_EQ(count_media_cdrom_drives(), 0);
    EXPECT_EQ(get_media_cdrom_drive_name(0), nullptr);
    EXPECT_EQ(get_media_cdrom_drive_name(-1), nullptr);
    // The candidates point into strings that end with this test, so they are taken out before it
    // returns.
    set_cdrom_device_candidates_for_testing(nullptr, 0);
}

} // namespace
