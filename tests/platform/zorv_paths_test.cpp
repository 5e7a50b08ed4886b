/*
 * Checks how the program finds its data directory, its per-user preference folder and the mount
 * point of a device. The path tests use a temporary folder as HOME, arrange the environment, call
 * zorv_initpaths and then read what the getters return. One test starts the real executable
 * instead and reads its output. The mount tests put a small table of their own in place of the
 * system's and look devices up in it.
 */
#include "platform/zorv_paths.h"

#include "support/child_process.h"
#include "support/environment.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Paths : public testing::Test
{
  protected:
    void SetUp() override { zorv_setgamename("vosk2"); }

    std::string make_program(const std::string& relative, unsigned mode = 0755)
    {
        std::string path = folder.write_file(relative, "#!/bin/sh\n");
        chmod(path.c_str(), mode);
        return path;
    }

    // Must stay declared above home, whose initialiser calls folder.path(): members are built in
    // declaration order.
    temporary_folder            folder;
    scoped_environment_variable home{"HOME", folder.path().c_str()};
    scoped_environment_variable no_data{"VOSK2_DATA", nullptr};
};

TEST_F(Paths, DataDirectoryIsTheProgramsRealFolder)
{
    folder.make_folder("install");
    folder.make_folder("bin");
    folder.make_folder("real");
    folder.make_folder("first");
    make_program("install/vosk2");
    make_program("bin/vosk2-copy");
    make_program("real/program");
    make_program("first/vosk2-copy", 0644);
    // A relative link target is resolved from the folder that holds the link, so this one leads
    // from bin to real/program. The "link" case expects "real", where the file lies, and not
    // "bin", where PATH finds it.
    symlink("../real/program", folder.join("bin/link").c_str());

    const std::string f = folder.path();
    const struct
    {
        // A name with a slash is taken as a path; a bare name is looked up in PATH. The "~/bin"
        // search entry finds the program because HOME is the test's folder.
        std::string argv0;
        std::string search;   // PATH
        std::string expected; // relative to the folder; "-" for none
    } cases[] = {
        {f + "/install/vosk2", "/nonexistent", "install"},
        {f + "/install/../bin/vosk2-copy", "", "bin"},
        // Not executable in "first", so PATH goes on to "bin".
        {"vosk2-copy", "/nonexistent:" + f + "/first:" + f + "/bin", "bin"},
        {"link", f + "/bin", "real"},
        {"vosk2-copy", "~/bin", "bin"},
        {"missing-program", f + "/bin", "-"},
    };
    for (const auto& entry : cases) {
        scoped_environment_variable search("PATH", entry.search.c_str());
        zorv_initpaths(entry.argv0.c_str());
        EXPECT_EQ(zorv_getdatapath(), entry.expected == "-" ? "" : f + "/" + entry.expected)
            << entry.argv0;
    }
}

TEST_F(Paths, DataVariableReplacesTheDataDirectory)
{
    scoped_environment_variable data("VOSK2_DATA", "/somewhere/else");
    zorv_initpaths(make_program("vosk2").c_str());
    EXPECT_STREQ(zorv_getdatapath(), "/somewhere/else");
    EXPECT_STREQ(zorv_getdatafile("splash.bmp"), "/somewhere/else/splash.bmp");
    // A name that does not fit gives an empty string, not a shortened path that could name some
    // other file.
    EXPECT_STREQ(zorv_getdatafile(std::string(4096, 'x').c_str()), "");
}

TEST_F(Paths, PerUserFoldersAreCreatedForTheOwnerOnly)
{
    zorv_initpaths("vosk2");
    EXPECT_EQ(zorv_getprefpath(), folder.join(".zorv/vosk2"));
    EXPECT_EQ(get_permissions(folder.join(".zorv")), 0700);
    EXPECT_EQ(get_permissions(folder.join(".zorv/vosk2")), 0700);
}

TEST_F(Paths, OverlongHomeCreatesNothing)
{
    // The 4100 letters alone exceed Linux's limit of 4096 bytes for a path. The temporary folder
    // starts empty, so anything created in it on the way would show in the last check.
    std::string                 long_home = folder.path() + "/" + std::string(4100, 'h');
    scoped_environment_variable home_variable("HOME", long_home.c_str());
    zorv_initpaths("vosk2");
    EXPECT_STREQ(zorv_getprefpath(), "");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(Paths, HomeFallsBackToThePasswordDatabase)
{
    scoped_environment_variable no_home("HOME", nullptr);
    ASSERT_NE(zorv_gethomedir(), nullptr);
    EXPECT_EQ(zorv_gethomedir()[0], '/');
}

TEST(PerUserDirectory, TheProgramAnnouncesEachFolderItCreates)
{
    temporary_folder      home;
    child_process_options options{
        get_vosk2_executable(), {"vosk2", "-v"}, {"HOME=" + home.path()}, "", 20000};
    child_process_result first = run_child_process(options);
    EXPECT_EQ(first.exit_status, 0);
    EXPECT_TRUE(
        first.standard_output.starts_with("Creating Zorv preferences directory: " + home.path() +
                                          "/.zorv/\n"
                                          "Creating vosk2 preferences directory: " +
                                          home.path() + "/.zorv/vosk2\n"))
        << first.standard_output;
    EXPECT_EQ(get_permissions(home.join(".zorv/vosk2")), 0700);

    // Same HOME as before: both folders now exist, so nothing may be announced.
    child_process_result second = run_child_process(options);
    EXPECT_EQ(second.standard_output.find("Creating"), std::string::npos);
}

class MountPoints : public testing::Test
{
  protected:
    void SetUp() override
    {
        folder.write_file("sr0", "");
        folder.write_file("sr1", "");
        symlink("sr1", folder.join("cdrom").c_str());
        // A mount table writes a space as \040, which the lookup has to turn back into "cd one".
        // The root entry stands first so that the search must get past a line that does not match.
        mtab = folder.write_file("mtab", "/dev/sda1 / ext4 rw 0 0\n" + folder.path() +
                                             "/sr1 /media/cd\\040one iso9660 ro 0 0\n");
        set_mtab_path_for_testing(mtab.c_str());
    }
    // Runs before the members are destroyed, so the path is reset while mtab still holds its text.
    void TearDown() override { set_mtab_path_for_testing(nullptr); }

    temporary_folder folder;
    std::string      mtab;
};

TEST_F(MountPoints, DevicesAreLookedUpByTheirRealPath)
{
    const struct
    {
        std::string device; // relative to the folder; "" for a null device
        int         maximum;
        // 1 means mounted, 0 means the device exists but is not in the table, and -1 is an error.
        int         expected;
        const char* mount_point;
    } cases[] = {
        {"sr1", 256, 1, "/media/cd one"},
        {"cdrom", 256, 1, "/media/cd one"},
        {"sr0", 256, 0, ""},
        {"missing", 256, -1, ""},
        {"", 256, -1, ""},
        // A directory that does not fit is refused, not cut.
        {"sr1", 8, -1, ""},
    };
    for (const auto& entry : cases) {
        // Starts with text in it, so the cases that expect "" show that the buffer is emptied on
        // failure too.
        char        out[256] = "stale";
        std::string device = folder.join(entry.device);
        EXPECT_EQ(
            zorv_getmountpoint(entry.device.empty() ? nullptr : device.c_str(), out, entry.maximum),
            entry.expected)
            << entry.device;
        EXPECT_STREQ(out, entry.mount_point) << entry.device;
    }
}

TEST_F(MountPoints, MissingTableIsAnError)
{
    mtab = folder.join("no mtab");
    set_mtab_path_for_testing(mtab.c_str());
    char out[256];
    EXPECT_EQ(zorv_getmountpoint(folder.join("sr1").c_str(), out, sizeof out), -1);
}

} // namespace
