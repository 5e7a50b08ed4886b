/*
 * Tests the file layer, which names a file or folder by a root and a path below it and turns the
 * two into a full path only when the system is called. A specification is initialized with its
 * root, then given folders and possibly a file name; a refused part marks it invalid, and later
 * operations on it fail. The fixture points the data directory and the home directory into a
 * temporary folder, so paths, permissions, error texts and enumeration can be checked on real
 * files. Roots, drive procedures, the mount table path and the last error are shared by the whole
 * process, so the order of setup calls matters and TearDown resets the drive hooks.
 */
#include "base/files.h"

#include "base/errors.h"
#include "platform/zorv_paths.h"
#include "support/environment.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Drive 0 is not mounted, drive 1 is.
std::string fixture_drives[2];

// The data directory is "data" in a temporary folder; root 1 paths are made
// absolute inside that folder.
class Files : public testing::Test
{
  protected:
    void SetUp() override
    {
        folder.make_folder(".zorv", 0700);
        folder.make_folder(".zorv/vosk2", 0700);
        folder.make_folder("data");
        folder.make_folder("work");
        zorv_setgamename("vosk2");
        // The fixture's members are constructed before SetUp, so HOME and VOSK2_DATA already point
        // into the temporary folder when the paths are worked out.
        zorv_initpaths("vosk2");
    }
    void TearDown() override
    {
        // These hooks outlive a test, and the mount table hook would keep a pointer into the mtab
        // string, which is destroyed with the fixture.
        set_cdrom_drive_procedures(nullptr, nullptr);
        set_mtab_path_for_testing(nullptr);
    }

    // A spec of root 1 for the file or folder name inside "work".
    file_specification work_spec(const char* name, bool names_file = true)
    {
        file_specification spec;
        initialize_file_specification(&spec, search_root_unchanged);
        // The return values are ignored on purpose: a refused name leaves the invalid flag in the
        // specification, and the tests of refused paths rely on getting such a one back.
        append_folder_name(&spec, folder.join("work").c_str());
        // This choice decides what file_create, file_delete and file_rename work on: a file when
        // the last part was set as a file name, a folder when it was appended as one.
        if (names_file)
            set_file_name(&spec, name);
        else
            append_folder_name(&spec, name);
        return spec;
    }

    // Lists the two fixture drives and mounts drive 1 at "cdrom" (the mount
    // table's path is kept, not copied).
    void use_fixture_drives()
    {
        fixture_drives[0] = folder.write_file("sr0", "");
        fixture_drives[1] = folder.write_file("sr1", "");
        // Both drives are listed by the procedures below, but only the second has a line in the
        // mount table, so a search has to go past drive 0 to find a mounted one.
        mtab = folder.write_file("mtab", fixture_drives[1] + " " + folder.join("cdrom") +
                                             " iso9660 ro 0 0\n");
        set_mtab_path_for_testing(mtab.c_str());
        // The lambdas capture nothing and read the drive paths from the global fixture_drives. The
        // pointers they return stay good until those strings are next assigned.
        set_cdrom_drive_procedures([] { return 2; },
                                   [](int32_t drive) { return fixture_drives[drive].c_str(); });
    }

    std::string full_path(const file_specification& spec)
    {
        char path[256];
        return build_full_path(spec.root, spec.path, path) ? path : "<none>";
    }

    // Declared before home and data because their initializers call it, and members are
    // initialized in the order of declaration.
    temporary_folder            folder;
    std::string                 mtab;
    scoped_environment_variable home{"HOME", folder.path().c_str()};
    scoped_environment_variable data{"VOSK2_DATA", folder.join("data").c_str()};
};

TEST_F(Files, PathsAreBuiltOnTheirRoot)
{
    const struct
    {
        int16_t     root;
        const char* folder;
        const char* name;
        std::string expected;
    } cases[] = {
        {search_root_data_directory, "tags", "small install",
         folder.join("data/tags/small install")},
        {search_root_unchanged, "/tmp", "cache.ann", "/tmp/cache.ann"},
        {search_root_unchanged, "local", "vosk2_lock", "local/vosk2_lock"},
        {search_root_unchanged, "local/meshes", "great battle", "local/meshes/great battle"},
        {search_root_cdrom, "tags", "small install", "<none>"}, // no drive mounted
        {7, "tags", "small install", "<none>"},
    };
    // The data root puts its directory in front, the unchanged root leaves the path as given,
    // relative or absolute, and a root with no directory or an unknown number such as 7 builds
    // nothing.
    for (const auto& entry : cases) {
        file_specification spec;
        initialize_file_specification(&spec, entry.root);
        append_folder_name(&spec, entry.folder);
        set_file_name(&spec, entry.name);
        EXPECT_EQ(full_path(spec), entry.expected) << entry.folder << " " << entry.name;
    }
}

TEST_F(Files, SettingTheFileNameAgainReplacesIt)
{
    file_specification spec;
    initialize_file_specification(&spec, search_root_unchanged);
    append_folder_name(&spec, "recordings");
    set_file_name(&spec, "first");
    // Only the last part is replaced; the folder stays, giving "recordings/last game.film" and not
    // a path with "first" in it.
    set_file_name(&spec, "last game.film");
    EXPECT_STREQ(spec.path, "recordings/last game.film");

    const struct
    {
        int32_t     parts;
        const char* expected;
    } cases[] = {
        {file_name_full_path, "recordings/last game.film"},
        {file_name_with_extension, "last game.film"},
        {file_name_base, "last game"},
        {file_name_folder, "recordings"},
        {file_name_folder | file_name_base, "recordings/last game"},
        {file_name_extension, "film"},
    };
    // The parts are bits that can be combined: folder and base together give "recordings/last
    // game", without the extension. The extension alone comes back without its dot.
    for (const auto& entry : cases) {
        char out[256];
        get_file_name(&spec, entry.parts, out);
        EXPECT_STREQ(out, entry.expected) << entry.parts;
    }
}

TEST_F(Files, NamesBecomeOneSafePathComponent)
{
    const struct
    {
        const char* name;
        const char* expected; // null: refused
    } cases[] = {
        {"saved/game", "saved_game"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"..hidden", "..hidden"},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
    };
    for (const auto& entry : cases) {
        char out[256];
        // Each slash becomes an underscore, so the result can't lead into another folder. Names
        // that are exactly "." or ".." are refused because they would still name a folder, while
        // "..hidden" is an ordinary name and passes.
        EXPECT_EQ(reduce_to_file_name(out, entry.name, sizeof out), entry.expected != nullptr)
            << entry.name;
        // A refused name leaves an empty string in the output, not the old contents of the buffer.
        EXPECT_STREQ(out, entry.expected ? entry.expected : "") << entry.name;
    }
    char small[4];
    // A name that doesn't fit is refused rather than shortened: "long name" needs 10 bytes with
    // its terminator, and the buffer has 4.
    EXPECT_FALSE(reduce_to_file_name(small, "long name", sizeof small));
}

TEST_F(Files, RefusedPathsNameNothing)
{
    file_specification parent = work_spec("..");
    file_specification escape;
    initialize_file_specification(&escape, search_root_data_directory);
    // A ".." inside a folder path is refused as well; this one would climb out of the data
    // directory and into work.
    EXPECT_FALSE(append_folder_name(&escape, "tags/../../work"));
    file_specification overlong = work_spec("file");
    EXPECT_FALSE(append_folder_name(&overlong, std::string(300, 'a').c_str()));
    // The refused append leaves the path exactly as it was, so only the flag shows that something
    // went wrong.
    EXPECT_STREQ(overlong.path, work_spec("file").path) << "never cut";

    for (file_specification* spec : {&parent, &escape, &overlong}) {
        EXPECT_NE(spec->flags & file_specification_invalid, 0) << spec->path;
        // The invalid flag is permanent for the specification: a name that is good by itself is
        // refused too, so a caller may check just the last step.
        EXPECT_FALSE(set_file_name(spec, "then a name"));
        EXPECT_FALSE(file_create(spec));
        EXPECT_FALSE(file_exists(spec));
        EXPECT_FALSE(file_delete(spec));
        EXPECT_FALSE(begin_find_files(spec));
    }
    // Had one of the refused specifications been used after all, for example with its bad part
    // dropped, something would have been created here.
    EXPECT_TRUE(std::filesystem::is_empty(folder.join("work")));
}

TEST_F(Files, RootsWithoutADirectoryBuildNoPath)
{
    scoped_environment_variable no_data("VOSK2_DATA", nullptr);
    scoped_environment_variable search("PATH", "");
    // Called again after the environment has changed, since the call in SetUp saw the fixture's
    // VOSK2_DATA.
    zorv_initpaths("no-such-program");
    char path[256];
    EXPECT_FALSE(build_full_path(search_root_data_directory, "tags", path));
    EXPECT_FALSE(build_full_path(search_root_cdrom, "tags", path));
    EXPECT_FALSE(is_root_available(search_root_cdrom));
}

TEST_F(Files, CdromRootIsTheFirstMountedDrive)
{
    use_fixture_drives();
    EXPECT_TRUE(is_root_available(search_root_cdrom));
    char path[256];
    ASSERT_TRUE(build_full_path(search_root_cdrom, "tags", path));
    // Drive 0 is listed first but not mounted, so the root becomes the mount point of drive 1.
    EXPECT_EQ(std::string(path), folder.join("cdrom/tags"));

    // With a count of 0 there is no drive whose path could be asked for, so the second procedure
    // may be null.
    set_cdrom_drive_procedures([] { return 0; }, nullptr);
    EXPECT_FALSE(is_root_available(search_root_cdrom));
    EXPECT_FALSE(build_full_path(search_root_cdrom, "tags", path));
    set_mtab_path_for_testing(nullptr);
}

// Without the porting layer's answers (tests, tools) the data root has no
// directory and a drive the mount table lists is not found; once it installs
// them both roots are back.
TEST_F(Files, RootsWithoutThePortingLayerBuildNoPath)
{
    use_fixture_drives();
    char path[256];
    // VOSK2_DATA, the drive list and the mount table all stay in place, so the loss of these two
    // procedures alone takes both roots away.
    set_file_root_procedures(nullptr, nullptr);
    EXPECT_FALSE(build_full_path(search_root_data_directory, "tags", path));
    EXPECT_FALSE(is_root_available(search_root_cdrom));
    EXPECT_FALSE(build_full_path(search_root_cdrom, "tags", path));

    zorv_initpaths("vosk2");
    ASSERT_TRUE(build_full_path(search_root_data_directory, "tags", path));
    EXPECT_EQ(std::string(path), folder.join("data/tags"));
    EXPECT_TRUE(is_root_available(search_root_cdrom));
    set_mtab_path_for_testing(nullptr);
}

TEST_F(Files, RootsZeroAndOneFollowTheirFlag)
{
    EXPECT_TRUE(is_root_available(search_root_data_directory));
    // Availability of these two roots is a stored flag, unlike that of the CD-ROM root, which
    // depends on a mounted drive.
    set_root_available(search_root_data_directory, false);
    set_root_available(search_root_unchanged, false);
    EXPECT_FALSE(is_root_available(search_root_data_directory));
    EXPECT_FALSE(is_root_available(search_root_unchanged));
    // A number that is no root counts as unavailable.
    EXPECT_FALSE(is_root_available(3));
}

TEST_F(Files, ReadWriteAndPositions)
{
    file_specification spec = work_spec("data file");
    // Creating a file also leaves it open for writing, so the write below needs no file_open.
    ASSERT_TRUE(file_create(&spec));
    // New files can be read and written by their owner only.
    EXPECT_EQ(get_permissions(full_path(spec)), 0600);
    std::string first(100, '\0');
    for (int i = 0; i < 100; i++)
        first[i] = static_cast<char>(i);
    EXPECT_TRUE(file_write(&spec, 100, first.data()));
    EXPECT_TRUE(file_close(&spec));

    ASSERT_TRUE(file_open(&spec, file_open_read | file_open_write));
    EXPECT_EQ(file_get_length(&spec), 100);
    char buffer[10];
    EXPECT_TRUE(file_read_from_position(&spec, 40, 10, buffer));
    EXPECT_EQ(std::string(buffer, 10), first.substr(40, 10));
    // Ten bytes written at 95 replace the last five and add five more, so the length grows from
    // 100 to 105.
    EXPECT_TRUE(file_write_to_position(&spec, 95, 10, "0123456789"));
    EXPECT_EQ(file_get_length(&spec), 105);
    // The last write ended at 105, which is also the length, so nothing is cut here and the two
    // bytes that follow are added at the end: 95 + 10 + 2 = 107.
    EXPECT_TRUE(file_set_eof(&spec));
    EXPECT_TRUE(file_write(&spec, 2, "!!"));
    EXPECT_TRUE(file_close(&spec));
    EXPECT_EQ(read_file(full_path(spec)), first.substr(0, 95) + "0123456789!!");

    // Without the at-end flag the position would start at 0 and the "?" would overwrite the first
    // byte.
    ASSERT_TRUE(file_open(&spec, file_open_write | file_open_at_end));
    EXPECT_TRUE(file_write(&spec, 1, "?"));
    EXPECT_TRUE(file_close(&spec));
    EXPECT_EQ(read_file(full_path(spec)).back(), '?');
    EXPECT_EQ(get_last_file_error(), error_none);
}

TEST_F(Files, ShortReadIsAFailure)
{
    file_specification spec = work_spec("fifty");
    folder.write_file("work/fifty", std::string(50, 'x'));
    ASSERT_TRUE(file_open(&spec, file_open_read));
    char buffer[100];
    testing::internal::CaptureStderr();
    // The file holds 50 bytes, so a request for 100 fails as a whole, although the system call
    // itself succeeded.
    EXPECT_FALSE(file_read(&spec, 100, buffer));
    // The warning includes the descriptor, so the expected text is built while the file is still
    // open.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: incomplete read: 50 bytes instead of 100 on " + full_path(spec) + " (" +
                  std::to_string(spec.descriptor) + ")\n");
    EXPECT_EQ(get_last_file_error(), error_file_read);
    EXPECT_TRUE(file_close(&spec));
}

TEST_F(Files, FailuresPrintTheSystemCallAndSetTheLastError)
{
    folder.make_folder("work/full");
    // A file inside keeps rmdir from removing the folder in the "delete a full folder" case.
    folder.write_file("work/full/file", "");
    folder.write_file("work/read only", "");
    file_specification read_only = work_spec("read only");
    // Opened once before the table so that the last case has a valid descriptor that lacks write
    // access. The system answers a write to it with the same "Bad file descriptor" as for one that
    // isn't open.
    ASSERT_TRUE(file_open(&read_only, file_open_read));
    const struct
    {
        const char*           name;
        std::function<bool()> operation;
        const char*           message;
        int16_t               kind;
    } cases[] = {
        {"create in a missing folder",
         [&] {
             // The folder "none" is never created, so the open inside it fails.
             file_specification s = work_spec("none", false);
             set_file_name(&s, "x");
             return file_create(&s);
         },
         "file_create: open: No such file or directory\n", error_file_create},
        {"create an existing folder",
         [&] {
             file_specification s = work_spec("full", false);
             return file_create(&s);
         },
         "file_create: mkdir: File exists\n", error_file_create},
        {"open a missing file",
         [&] {
             // Opening a missing file sets the last error but prints nothing, as does asking
             // whether one exists; the other failures in this table print the function, the system
             // call and its reason.
             file_specification s = work_spec("missing");
             return file_open(&s, file_open_read);
         },
         "", error_file_open},
        {"close what is not open",
         [&] {
             file_specification s = work_spec("missing");
             return file_close(&s);
         },
         "file_close: close: Bad file descriptor\n", error_file_general},
        {"delete a missing file",
         [&] {
             file_specification s = work_spec("missing");
             return file_delete(&s);
         },
         "file_delete: unlink: No such file or directory\n", error_file_general},
        {"delete a full folder",
         [&] {
             file_specification s = work_spec("full", false);
             return file_delete(&s);
         },
         "file_delete: rmdir: Directory not empty\n", error_file_general},
        {"missing file exists",
         [&] {
             file_specification s = work_spec("missing");
             return file_exists(&s);
         },
         "", error_file_general},
        {"seek what is not open",
         [&] {
             file_specification s = work_spec("missing");
             return file_set_position(&s, 0);
         },
         "file_set_position: lseek: Bad file descriptor\n", error_file_general},
        {"end of what is not open",
         [&] {
             // The system call that fails is lseek, as in the case before, but setting the end of
             // a file counts as a write error.
             file_specification s = work_spec("missing");
             return file_set_eof(&s);
         },
         "file_set_eof: lseek: Bad file descriptor\n", error_file_write},
        {"write to a read-only open", [&] { return file_write(&read_only, 1, "x"); },
         "file_write: write: Bad file descriptor\n", error_file_write},
    };
    for (const auto& entry : cases) {
        // Captured separately for each case, so a stray message is charged to the operation that
        // printed it.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(entry.operation()) << entry.name;
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, entry.message) << entry.name;
        EXPECT_EQ(get_last_file_error(), entry.kind) << entry.name;
    }
    file_close(&read_only);
}

TEST_F(Files, FoldersAreCreatedForTheOwnerAndRemovedWhenEmpty)
{
    file_specification spec = work_spec("saved games", false);
    ASSERT_TRUE(file_create(&spec));
    // Folders need the execute bit to be entered, hence 0700 where files get 0600.
    EXPECT_EQ(get_permissions(full_path(spec)), 0700);
    EXPECT_TRUE(file_exists(&spec));
    EXPECT_TRUE(file_delete(&spec));
    EXPECT_FALSE(file_exists(&spec));
}

TEST_F(Files, RenameStaysInTheFolder)
{
    folder.write_file("work/old name", "contents");
    file_specification spec = work_spec("old name");
    // The new name is reduced like any other file name, so "new/name" becomes "new_name" in the
    // same folder. The specification is updated as well and names the renamed file afterwards.
    ASSERT_TRUE(file_rename(&spec, "new/name"));
    EXPECT_EQ(full_path(spec), folder.join("work/new_name"));
    EXPECT_EQ(read_file(folder.join("work/new_name")), "contents");
    // A name that can't be reduced makes the rename fail before any file is touched.
    EXPECT_FALSE(file_rename(&spec, ".."));

    file_specification sub = work_spec("sub", false);
    ASSERT_TRUE(file_create(&sub));
    ASSERT_TRUE(file_rename(&sub, "renamed"));
    EXPECT_EQ(full_path(sub), folder.join("work/renamed"));
    EXPECT_EQ(get_permissions(folder.join("work/renamed")), 0700);

    testing::internal::CaptureStderr();
    file_specification missing = work_spec("missing");
    EXPECT_FALSE(file_rename(&missing, "other"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "file_rename: rename: No such file or directory\n");
}

TEST_F(Files, DeletingAnOpenFileClosesIt)
{
    file_specification spec = work_spec("lock");
    ASSERT_TRUE(file_create(&spec));
    // The file is still open from file_create. Deleting it also closes the descriptor and sets it
    // to -1, so no file_close follows.
    ASSERT_TRUE(file_delete(&spec));
    EXPECT_EQ(spec.descriptor, -1);
    EXPECT_FALSE(file_exists(&spec));
}

TEST_F(Files, EnumerationListsTheRegularFiles)
{
    folder.make_folder("data/plugins");
    folder.write_file("data/plugins/first", "");
    folder.write_file("data/plugins/second.patch", "");
    folder.make_folder("data/plugins/a folder");
    // The link's target doesn't exist, so stat, which follows links, fails on it. The enumeration
    // prints that and goes on with the next entry.
    symlink("nowhere", folder.join("data/plugins/dangling").c_str());

    file_specification plugins;
    initialize_file_specification(&plugins, search_root_data_directory);
    append_folder_name(&plugins, "plugins");
    ASSERT_TRUE(begin_find_files(&plugins));
    std::vector<std::string> found;
    file_specification       entry;
    testing::internal::CaptureStderr();
    // The enumeration's progress is not kept in a specification that the caller passes on:
    // find_files_next gets only the entry to fill, and continues what begin_find_files started.
    while (find_files_next(&entry)) {
        EXPECT_EQ(entry.root, search_root_data_directory);
        EXPECT_NE(entry.flags & file_specification_names_file, 0);
        // The path is relative to the root, "plugins/first" for example, so the entry can be used
        // like a specification built by hand.
        found.push_back(entry.path);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "find_files_next: stat: No such file or directory\n");
    // The system returns directory entries in no fixed order, so they are sorted before comparing.
    // The subfolder and the dangling link must be absent.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"plugins/first", "plugins/second.patch"}));
    EXPECT_FALSE(find_files_next(&entry)) << "the enumeration has ended";
}

} // namespace
