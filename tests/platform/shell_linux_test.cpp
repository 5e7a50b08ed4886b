/*
 * Exercises the start-up, single-instance lock, crash report, event pump and middle-button scroll
 * of the Linux shell with real directories, forked processes and pushed SDL events. The file
 * fixtures work in temporary folders, the user directory and start-up ones with HOME and
 * VOSK2_DATA pointed there. The working directory, signal actions, configuration and installed
 * procedures belong to the whole process, so fixtures save them early and put them back in
 * TearDown or in destructors. Crashes happen in a forked child, and the parent judges its wait
 * status and captured report. The scroll tests start the shell first and then swap in recording
 * procedures, whose record they compare.
 */
#include "platform/shell_linux.h"

#include "base/files.h"
#include "platform/media_layer.h"
#include "platform/window_system.h"
#include "platform/zorv_config.h"
#include "platform/zorv_paths.h"
#include "render/observer.h"
#include "support/environment.h"
#include "support/temporary_folder.h"
#include "world/mesh.h"

#include "shell_linux_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string get_working_directory()
{
    char path[PATH_MAX];
    return getcwd(path, sizeof path) ? path : "";
}

// These names are relative to the per-user directory. The table of blocked folders below has a row
// for the first and one for the last of them, so a change at either end of this list changes that
// table too.
const char* const per_user_folders[] = {"local", "plugins", "preferences", "recordings",
                                        "saved games"};

// The crash handler, which the porting layer installs, is taken out again
// after each test, so that a later failure in this process is reported by
// the test tools.
class SavedCrashSignals
{
  public:
    // Must be constructed before the crash handler is installed, or it would save that handler as
    // the state to go back to. As a fixture member it is built before SetUp runs and destroyed
    // after TearDown.
    SavedCrashSignals()
    {
        // A null new action makes sigaction a pure query: the current action is stored and nothing
        // is changed.
        sigaction(SIGABRT, nullptr, &abort_action);
        sigaction(SIGSEGV, nullptr, &fault_action);
    }
    ~SavedCrashSignals()
    {
        sigaction(SIGABRT, &abort_action, nullptr);
        sigaction(SIGSEGV, &fault_action, nullptr);
    }

  private:
    // The struct keyword is needed here, because the function sigaction hides the type of the same
    // name.
    struct sigaction abort_action;
    struct sigaction fault_action;
};

// ---- The per-user directory ----

std::string fixture_cdrom_device;

int32_t count_no_drives()
{
    return 0;
}
int32_t count_one_drive()
{
    return 1;
}
// A plain function carries no state of its own, so the path comes from the variable above. The
// pointer it returns is good only until that string is next assigned, which mount_fixture_disc
// does before it installs this procedure.
const char* name_fixture_drive(int32_t)
{
    return fixture_cdrom_device.c_str();
}

class UserDirectory : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Only the parent folder exists beforehand. The per-user directory below it is left for
        // the tests, which check that it gets made and with which permissions.
        home.make_folder(".zorv", 0700);
        data.make_folder("tags");
        // The data directory comes from VOSK2_DATA. The porting layer makes
        // the per-user directory of the home it sees: not the one under test.
        temporary_folder            elsewhere;
        scoped_environment_variable other_home("HOME", elsewhere.path().c_str());
        scoped_environment_variable data_variable("VOSK2_DATA", data.path().c_str());
        zorv_setgamename("vosk2");
        zorv_initpaths("vosk2");
    }

    void TearDown() override
    {
        // The start moves the process into the temporary home. Going back comes first, while that
        // folder still exists, and gives the next fixture a lasting directory to save.
        ASSERT_EQ(chdir(saved_directory.c_str()), 0);
        clear_profile_for_testing();
        // A start that falls back to the disc switches both of these roots off for the whole
        // process, so they are switched on again for later tests.
        set_root_available(search_root_data_directory, true);
        set_root_available(search_root_unchanged, true);
        set_cdrom_drive_procedures(nullptr, nullptr);
        set_mtab_path_for_testing(nullptr);
    }

    // Runs the start with standard error captured and hands back both its answer and its text. The
    // capture is closed whether the start succeeds or not, so a caller can run it repeatedly in
    // one test.
    bool run(std::string* errors)
    {
        testing::internal::CaptureStderr();
        bool result = initialize_user_directory("vosk2");
        *errors = testing::internal::GetCapturedStderr();
        return result;
    }

    void write_base_tag_files()
    {
        data.write_file("tags/small install", "");
        data.write_file("tags/international small install", "");
    }

    // A mounted fixture disc, with or without a "tags" folder.
    void mount_fixture_disc(bool with_tags)
    {
        fixture_cdrom_device = disc.write_file("sr0", "");
        disc.make_folder("mount");
        if (with_tags)
            disc.make_folder("mount/tags");
        // One line in mtab form: device, mount point, file system type, options and two numbers.
        // The device has to be the same path that name_fixture_drive returns, as that is what ties
        // the drive to its mount point.
        mtab = disc.write_file("mtab", fixture_cdrom_device + " " + disc.join("mount") +
                                           " iso9660 ro 0 0\n");
        set_mtab_path_for_testing(mtab.c_str());
        set_cdrom_drive_procedures(count_one_drive, name_fixture_drive);
    }

    temporary_folder            home;
    temporary_folder            data;
    temporary_folder            disc;
    std::string                 mtab; // the porting layer keeps the pointer
    // Members are built in the order of declaration, so home has to stand above this one, which
    // reads its path. Destruction runs the other way: the variable goes before the folder it
    // names.
    scoped_environment_variable home_variable{"HOME", home.path().c_str()};
    std::string                 saved_directory = get_working_directory();
};

TEST_F(UserDirectory, IsMadeForTheOwnerAloneAndBecomesTheWorkingDirectory)
{
    write_base_tag_files();
    std::string errors;
    ASSERT_TRUE(run(&errors)) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_EQ(get_working_directory(), home.join(".zorv/vosk2"));
    EXPECT_EQ(get_permissions(home.join(".zorv/vosk2")), 0700);
    for (const char* folder : per_user_folders)
        EXPECT_EQ(get_permissions(home.join(".zorv/vosk2/") + folder), 0700) << folder;

    // The second run finds its directories already there. It has to succeed and leave what they
    // hold, as at every start after the first.
    home.write_file(".zorv/vosk2/saved games/first", "kept");
    EXPECT_TRUE(run(&errors)) << errors;
    EXPECT_EQ(read_file(home.join(".zorv/vosk2/saved games/first")), "kept");
}

// Each case puts an ordinary file where a directory is needed and expects the start to fail with
// the path in the message. In the "home" case HOME is <home>/home/home, itself a file, so the full
// path <home>/home/home/.zorv/vosk2 is shown. In the two folder cases the per-user directory
// exists already, and the message has the bare folder name, such as "local".
TEST_F(UserDirectory, AFileInThePlaceOfAFolderIsReported)
{
    const struct
    {
        const char* name;
        const char* home_below; // HOME is the case's folder and this
        const char* folder_to_make;
        const char* file_in_the_way;
        const char* shown; // null: the per-user directory's path
    } cases[] = {
        {"home", "/home", nullptr, "home", nullptr},
        {"per-user directory", "", ".zorv", ".zorv/vosk2", nullptr},
        {"first folder", "", ".zorv/vosk2", ".zorv/vosk2/local", "local"},
        {"last folder", "", ".zorv/vosk2", ".zorv/vosk2/saved games", "saved games"},
    };
    write_base_tag_files();
    for (const auto& c : cases) {
        std::string case_home = home.make_folder(c.name);
        if (c.folder_to_make)
            std::filesystem::create_directories(case_home + "/" + c.folder_to_make);
        home.write_file(std::string(c.name) + "/" + c.file_in_the_way, "");
        std::string                 used_home = case_home + c.home_below;
        scoped_environment_variable home_of_case("HOME", used_home.c_str());
        std::string                 shown = c.shown ? c.shown : used_home + "/.zorv/vosk2";

        std::string errors;
        EXPECT_FALSE(run(&errors)) << c.name;
        EXPECT_EQ(errors, "Cannot create directory \"" + shown + "\"\n") << c.name;
    }
}

TEST_F(UserDirectory, WithoutBothSmallInstallsAndWithNocdromTheStartStops)
{
    const struct
    {
        const char* name;
        const char* file;
        const char* folder;
    } cases[] = {
        {"nothing", nullptr, nullptr},
        {"only the small install", "small install", nullptr},
        {"only the international one", "international small install", nullptr},
        {"a folder for one of them", "small install", "international small install"},
    };
    zorv_insertconfig("nocdrom", "1");
    for (const auto& c : cases) {
        // Each case starts from an empty folder. Otherwise the "small install" file of the second
        // case would still be there in the third, which adds the international one: both would be
        // present and the start would succeed.
        std::filesystem::remove_all(data.join("tags"));
        data.make_folder("tags");
        if (c.file)
            data.write_file(std::string("tags/") + c.file, "");
        // A folder with the right name does not count as a tag file, so this case fails like the
        // others.
        if (c.folder)
            data.make_folder(std::string("tags/") + c.folder);

        std::string errors;
        EXPECT_FALSE(run(&errors)) << c.name;
        EXPECT_EQ(errors, "Unable to access a local copy of the tag files. Aborting.\n") << c.name;
    }
}

TEST_F(UserDirectory, WithoutNocdromTheTagFilesAreLookedForOnTheDisc)
{
    data.write_file("tags/small install", "");
    mount_fixture_disc(true);
    std::string errors;
    EXPECT_TRUE(run(&errors));
    EXPECT_EQ(errors, "Unable to access a local copy of the tag files. Trying CDROM... Found!\n");
    // Success by way of the disc also takes two search roots out of use, the data directory among
    // them. The next test checks that a failed search leaves the data directory in use.
    EXPECT_FALSE(is_root_available(search_root_data_directory));
    EXPECT_FALSE(is_root_available(search_root_unchanged));
}

TEST_F(UserDirectory, ADiscWithoutTagsOrNoDiscStopsTheStart)
{
    for (bool disc_mounted : {true, false}) {
        if (disc_mounted)
            mount_fixture_disc(false);
        else
            set_cdrom_drive_procedures(count_no_drives, name_fixture_drive);
        std::string errors;
        EXPECT_FALSE(run(&errors));
        EXPECT_EQ(errors, "Unable to access a local copy of the tag files. Trying CDROM... "
                          "Not found, aborting.\n");
        EXPECT_TRUE(is_root_available(search_root_data_directory));
    }
}

// ---- The single-instance lock ----

class InstanceLock : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The lock is made in "local" below the working directory, so the fixture provides that
        // folder and moves there. For the same reason TearDown releases the lock before it changes
        // back.
        folder.make_folder("local");
        ASSERT_EQ(chdir(folder.path().c_str()), 0);
    }
    void TearDown() override
    {
        release_instance_lock();
        ASSERT_EQ(chdir(saved_directory.c_str()), 0);
    }

    std::string lock_path() const { return folder.join("local/vosk2_lock"); }

    temporary_folder folder;
    std::string      saved_directory = get_working_directory();
};

// Gives the id of a process that has just ended. The wait matters: an ended child that nobody has
// waited for stays as a zombie, and its id would still count as existing. The child leaves by
// _exit so that it runs no exit handlers and flushes no buffers copied from the test process.
pid_t get_dead_process_id()
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST_F(InstanceLock, HoldsThisProcessIdUntilReleased)
{
    ASSERT_TRUE(acquire_instance_lock());
    EXPECT_EQ(read_file(lock_path()), format_process_id(getpid()));
    EXPECT_EQ(get_permissions(lock_path()), 0600);
    // A second attempt is refused even within the process that holds the lock. A flock belongs to
    // one opening of the file, so a new opening conflicts with it although the process id is the
    // same.
    EXPECT_FALSE(acquire_instance_lock());

    release_instance_lock();
    EXPECT_FALSE(std::filesystem::exists(lock_path()));
    EXPECT_TRUE(acquire_instance_lock());
}

TEST_F(InstanceLock, StaleLockFilesAreTakenOver)
{
    // Nobody has these files locked, so the contents decide. They cover ids that cannot name a
    // single process (0 and -1), text that is no number, 99999999999, which is more than a 32-bit
    // id can hold, and well-formed ids with no other running copy behind them.
    const std::string stale_contents[] = {
        "         0",
        "",
        "not a pid",
        "        -1",
        "99999999999",
        format_process_id(get_dead_process_id()),
        format_process_id(getpid()), // left by an earlier run that had our id
    };
    for (const std::string& contents : stale_contents) {
        folder.write_file("local/vosk2_lock", contents);
        EXPECT_TRUE(acquire_instance_lock()) << '"' << contents << '"';
        EXPECT_EQ(read_file(lock_path()), format_process_id(getpid()));
        // Without the release the next round would be refused because of the lock held from this
        // one, whatever its file contained.
        release_instance_lock();
    }
}

TEST_F(InstanceLock, AFileNamingARunningProcessIsRefused)
{
    // The parent process is certainly another one and is running. Nobody holds a flock on the
    // file, so the id alone must bring the refusal, and the file must keep its contents.
    std::string contents = format_process_id(getppid());
    folder.write_file("local/vosk2_lock", contents);
    EXPECT_FALSE(acquire_instance_lock());
    EXPECT_EQ(read_file(lock_path()), contents);
}

// A copy that has locked the file but not yet written its id: checking the
// id alone would let both copies run.
TEST_F(InstanceLock, ACopyHoldingTheFileIsRefusedBeforeItHasWrittenItsId)
{
    int other_copy = open(lock_path().c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other_copy, 0);
    ASSERT_EQ(flock(other_copy, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(acquire_instance_lock());
    // The refused copy must leave the file in place. If it were deleted, a third copy could create
    // and lock a new file under the same name while the first still runs.
    EXPECT_TRUE(std::filesystem::exists(lock_path()));

    // Closing the only descriptor of this opening drops its flock. What remains is an unlocked
    // file without an id, which is taken over like a stale one.
    close(other_copy);
    EXPECT_TRUE(acquire_instance_lock());
}

// ---- The crash report ----

class CrashReport : public InstanceLock
{
  protected:
    void SetUp() override
    {
        InstanceLock::SetUp();
        install_crash_handler();
        ASSERT_TRUE(acquire_instance_lock());
    }

    // Runs crash in a forked child whose standard error goes to a file;
    // answers the child's wait status (the child is killed after 10 s).
    int crash_in_child(void (*crash)())
    {
        // The file is opened before the fork, so the child inherits the descriptor and only has to
        // move it onto standard error. The crash handler and the held instance lock are inherited
        // in the same way.
        int   report = open(folder.join("report").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = fork();
        if (child == 0) {
            dup2(report, STDERR_FILENO);
            // Registered in the child alone, as a trap: if the crash path ended through exit, this
            // handler's line would appear in the report and break the comparison with the expected
            // text.
            std::atexit(announce_exit_handler);
            crash();
            // Reached only if crash returns. The status 99 differs from the 6 expected after an
            // abort and is no death by signal, so either crash test fails.
            _exit(99);
        }
        close(report);
        int status = 0;
        // With WNOHANG, waitpid answers 0 while the child runs. Each round sleeps 10000
        // microseconds and adds 10 to waited, which therefore counts milliseconds of sleep: after
        // 1000 rounds the child is killed, and the blocking wait that follows collects it.
        for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; waited += 10) {
            if (waited >= 10000) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                ADD_FAILURE() << "the crashed child did not end";
                break;
            }
            usleep(10000);
        }
        return status;
    }

    std::string read_report() const { return read_file(folder.join("report")); }

    static void announce_exit_handler() { std::fputs("an exit handler ran\n", stderr); }

    SavedCrashSignals saved_signals;
};

// Writes to a page mapped without any access rights, which the processor must refuse. A write
// through a null pointer is undefined behaviour that the compiler may change or remove; volatile
// keeps this store in place.
void fault_on_protected_page()
{
    static volatile char* page = nullptr;
    page = static_cast<volatile char*>(
        mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    page[0] = 1;
}

TEST_F(CrashReport, AbortReportsDeletesTheLockAndExitsWithSixAlone)
{
    int status = crash_in_child([] { std::abort(); });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 6);
    // The whole text is compared, so anything extra on standard error fails the test, the line of
    // the exit handler included.
    EXPECT_EQ(read_report(), "\n"
                             "BUG!  Assertion failed, cleaning up.\n"
                             "Vosk II: Greyharrower for Linux, version 1.3 #2\n"
                             "Built with glibc-2.0\n"
                             "Please mail the failed assertion printed above and the contents of\n"
                             "\"autosave\" to vosk2-bugs@example.org so that we can fix it.\n");
    EXPECT_FALSE(std::filesystem::exists(lock_path()));
}

TEST_F(CrashReport, SegmentationFaultReportsAStackDumpAndEndsByTheSignal)
{
    int status = crash_in_child(fault_on_protected_page);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string heading = "\nBUG! (Segmentation Fault)  Going down hard...\n"
                                "Vosk II: Greyharrower for Linux, version 1.3 #2\n"
                                "Built with glibc-2.0\n"
                                "Stack dump:\n{\n";
    const std::string request =
        "}\n"
        "Please mail this report with a full description of what you did and\n"
        "the contents of \"autosave\" to vosk2-bugs@example.org.\n";
    // The addresses differ from run to run. The fixed text is therefore checked at both ends, and
    // what is left between is read line by line, each line being a tab, "0x" and lower-case
    // hexadecimal digits.
    std::string report = read_report();
    ASSERT_TRUE(report.starts_with(heading) && report.ends_with(request)) << report;
    std::string dump =
        report.substr(heading.size(), report.size() - heading.size() - request.size());
    int frames = 0;
    for (size_t line = 0; line < dump.size(); frames++) {
        size_t end = dump.find('\n', line);
        ASSERT_NE(end, std::string::npos) << dump;
        std::string address = dump.substr(line, end - line);
        // The prefix is 3 characters long, so a size above 3 asks for at least one digit after it.
        EXPECT_TRUE(address.starts_with("\t0x") && address.size() > 3 &&
                    address.find_first_not_of("0123456789abcdef", 3) == std::string::npos)
            << address;
        line = end + 1;
    }
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 32);
    EXPECT_FALSE(std::filesystem::exists(lock_path()));
}

// ---- The event pump ----

TEST_F(ShellEventPump, TheQuitEventRequestsTheQuitState)
{
    push_quit_event();
    process_system_events();
    EXPECT_EQ(recorded.requested_states, std::vector<int16_t>{shell_state_quit});
}

TEST_F(ShellEventPump, SystemKeysToggleTheGrabAndTakeScreenshots)
{
    const struct
    {
        const char* name;
        SDL_Keycode key;
        Uint16      modifiers;
        Uint8       repeat;
        bool        toggles_grab;
        int         screenshots;
    } cases[] = {
        {"Scroll Lock", SDLK_SCROLLLOCK, KMOD_NONE, 0, true, 0},
        {"F14", SDLK_F14, KMOD_NONE, 0, true, 0},
        {"left Ctrl+G", SDLK_g, KMOD_LCTRL, 0, true, 0},
        {"right Ctrl+G", SDLK_g, KMOD_RCTRL, 0, true, 0},
        {"G alone", SDLK_g, KMOD_NONE, 0, false, 0},
        {"Shift+G", SDLK_g, KMOD_LSHIFT, 0, false, 0},
        {"Print", SDLK_PRINTSCREEN, KMOD_NONE, 0, false, 1},
        {"F13", SDLK_F13, KMOD_NONE, 0, false, 1},
        {"a held Print", SDLK_PRINTSCREEN, KMOD_NONE, 1, false, 0},
        {"Z alone", SDLK_z, KMOD_NONE, 0, false, 0},
    };
    for (const auto& c : cases) {
        recorded.screenshots = 0;
        // The grab carries over from one case to the next, so each case compares with the state
        // just before its key. An expected value of on or off would depend on the order of the
        // rows.
        bool grab = get_input_grab();
        push_key_press(c.key, c.modifiers, c.repeat);
        process_system_events();
        EXPECT_EQ(get_input_grab() != grab, c.toggles_grab) << c.name;
        EXPECT_EQ(recorded.screenshots, c.screenshots) << c.name;
        EXPECT_FALSE(system_is_paused()) << c.name;
    }
}

TEST_F(ShellEventPump, AnUncoveredOrRestoredWindowIsShownWholeAgain)
{
    const struct
    {
        SDL_WindowEventID change;
        int               presentations;
    } cases[] = {
        {SDL_WINDOWEVENT_EXPOSED, 1},
        {SDL_WINDOWEVENT_RESTORED, 1},
        {SDL_WINDOWEVENT_MOVED, 0},
        {SDL_WINDOWEVENT_SHOWN, 0},
    };
    for (const auto& c : cases) {
        recorded.whole_screen_presentations = 0;
        push_window_event(c.change);
        process_system_events();
        EXPECT_EQ(recorded.whole_screen_presentations, c.presentations) << c.change;
    }
}

TEST_F(ShellEventPump, InANetworkGameFocusLossPausesUntilTheWindowIsActiveAgain)
{
    recorded.network_game = true;
    push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    process_system_events();
    EXPECT_TRUE(system_is_paused());
    EXPECT_TRUE(get_window_iconified());
    EXPECT_EQ(recorded.audio_pauses, std::vector<bool>{true});

    // What iconifying brings by itself changes nothing.
    push_window_event(SDL_WINDOWEVENT_MINIMIZED);
    process_system_events();
    // The list still has a single entry: the minimize event that follows the pause must neither
    // pause the audio a second time nor resume it.
    EXPECT_EQ(recorded.audio_pauses, std::vector<bool>{true});

    push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    process_system_events();
    EXPECT_FALSE(system_is_paused());
    EXPECT_EQ(recorded.audio_pauses, (std::vector<bool>{true, false}));
}

TEST_F(ShellEventPump, InANetworkGamePauseAndCtrlZToggleThePause)
{
    recorded.network_game = true;
    const struct
    {
        SDL_Keycode key;
        Uint16      modifiers;
    } keys[] = {{SDLK_PAUSE, KMOD_NONE}, {SDLK_z, KMOD_LCTRL}};
    for (const auto& key : keys) {
        push_key_press(key.key, key.modifiers);
        process_system_events();
        EXPECT_TRUE(system_is_paused()) << key.key;
        push_key_press(key.key, key.modifiers);
        process_system_events();
        EXPECT_FALSE(system_is_paused()) << key.key;
    }
    // Two keys with two presses each give four changes. Comparing the full list shows that each
    // press changed the audio exactly once.
    EXPECT_EQ(recorded.audio_pauses, (std::vector<bool>{true, false, true, false}));
}

TEST(Shell, IsNeverInTheBackground)
{
    EXPECT_FALSE(application_in_background());
}

// ---- Start-up in this process ----

class StartedShell : public testing::Test
{
  protected:
    void SetUp() override
    {
        data.make_folder("tags");
        // With both tag files present the start has no reason to look for a disc.
        data.write_file("tags/small install", "");
        data.write_file("tags/international small install", "");
    }

    void TearDown() override
    {
        stop();
        set_shell_neighbour_procedures(nullptr);
    }

    // Builds an argument list like the one main receives. The pointers are taken after the program
    // name is inserted, since the insertion can move the strings. They end with the null that the
    // count leaves out: {"-c"} gives a count of 2 and three entries. The strings belong to this
    // call and are gone when it returns.
    void start(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "vosk2");
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        initialize_shell(static_cast<int>(arguments.size()), argv.data());
        started = true;
    }

    // Undoes start so that one test can start the shell several times. TearDown calls it again,
    // and the flag turns that into nothing when the test has already stopped the shell.
    void stop()
    {
        if (!started)
            return;
        shut_down_media_layer();
        ASSERT_EQ(chdir(saved_directory.c_str()), 0);
        clear_profile_for_testing();
        set_cdrom_drive_procedures(nullptr, nullptr);
        started = false;
    }

    temporary_folder            home;
    temporary_folder            data;
    scoped_environment_variable home_variable{"HOME", home.path().c_str()};
    scoped_environment_variable data_variable{"VOSK2_DATA", data.path().c_str()};
    // SDL's dummy drivers let the shell start on a machine without a display or a sound device.
    // They are chosen through the environment, so they have to be set before start is called.
    scoped_environment_variable video{"SDL_VIDEODRIVER", "dummy"};
    scoped_environment_variable audio{"SDL_AUDIODRIVER", "dummy"};
    std::string                 saved_directory = get_working_directory();
    SavedCrashSignals           saved_signals;
    bool                        started = false;
};

TEST_F(StartedShell, CommandLineTextJoinsTheArgumentsUpTo79Characters)
{
    std::vector<std::string> many = {"-c", "--"};
    std::string              joined = "-c --";
    for (int i = 0; i < 20; i++) {
        many.push_back("abcdefghi");
        joined += " abcdefghi";
    }
    const struct
    {
        std::vector<std::string> arguments;
        std::string              expected;
    } cases[] = {
        {{}, ""},
        {{"-c", "--", "-mesh", "thkm"}, "-c -- -mesh thkm"},
        {many, joined.substr(0, 79)},
    };
    for (const auto& c : cases) {
        start(c.arguments);
        EXPECT_EQ(get_command_line(), c.expected);
        stop();
    }
}

// Pushes one mouse event with the fields its type uses, as motion and button events share the
// storage of the union. SDL_PushEvent runs the installed event filter before it queues the event,
// so the scroll code has seen it when this returns and the tests need not pump events.
void push_mouse(Uint32 type, Uint8 button, int32_t x, int32_t y)
{
    SDL_Event event{};
    event.type = type;
    if (type == SDL_MOUSEMOTION) {
        event.motion.x = x;
        event.motion.y = y;
    } else {
        event.button.button = button;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.x = x;
        event.button.y = y;
    }
    SDL_PushEvent(&event);
}

void drag_to(int32_t x, int32_t y)
{
    push_mouse(SDL_MOUSEMOTION, 0, x, y);
}

using scroll_list = std::vector<std::pair<int32_t, int32_t>>;

// The event filter that follows the middle button is installed at start-up.
class MiddleButtonScroll : public StartedShell
{
  protected:
    void SetUp() override
    {
        StartedShell::SetUp();
        // The shell starts with its usual procedures. The record is cleared and the recording
        // procedures go in afterwards, so a test finds only the calls it caused itself.
        start({"-c"});
        recorded = {};
        set_shell_neighbour_procedures(&recording_procedures);
    }
};

TEST_F(MiddleButtonScroll, DragMovesTheCameraByTheGroundBetweenPressAndPointer)
{
    push_mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 100, 100);
    drag_to(110, 120);
    drag_to(130, 140);
    update_middle_button_scroll();
    // Both motions are answered by one step from the press to the last pointer position. The
    // recorded ground has 16 units to a pixel: (130 - 100) * 16 = 480 and (140 - 100) * 16 = 640,
    // with the sign turned round.
    EXPECT_EQ(recorded.scrolls, (scroll_list{{-480, -640}}));

    update_middle_button_scroll(); // no motion since
    drag_to(130, 150);             // from where the last step ended
    update_middle_button_scroll();
    EXPECT_EQ(recorded.scrolls, (scroll_list{{-480, -640}, {0, -160}}));

    push_mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 130, 150);
    drag_to(200, 200);
    // After the middle button is released, neither plain motion nor a drag with the right button
    // may scroll, so the count stays at 2.
    push_mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 200, 200);
    drag_to(250, 250);
    update_middle_button_scroll();
    EXPECT_EQ(recorded.scrolls.size(), 2u);
}

TEST_F(MiddleButtonScroll, DragOffTheGroundWaitsAndAStillDragMovesNothing)
{
    push_mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 10, 10);
    drag_to(20, 20);
    recorded.pick_succeeds = false;
    update_middle_button_scroll();
    EXPECT_TRUE(recorded.scrolls.empty());

    recorded.pick_succeeds = true;
    drag_to(30, 30);
    update_middle_button_scroll();
    // The failed step kept the starting point at (10, 10), so this one covers the whole way: (30 -
    // 10) * 16 = 320. Had the start moved on to (20, 20), only 160 would be left.
    EXPECT_EQ(recorded.scrolls, (scroll_list{{-320, -320}}));

    // A motion event that ends where the last step ended gives a difference of zero, and no scroll
    // call is made for it.
    drag_to(30, 30);
    update_middle_button_scroll();
    EXPECT_EQ(recorded.scrolls.size(), 1u);
}

TEST_F(MiddleButtonScroll, TheCameraMovesSoThatTheGroundFollowsThePointer)
{
    mesh_header header = {};
    header.width_blocks = header.height_blocks = 2;
    set_mesh_for_writing(&header, nullptr, nullptr);
    initialize_observer();
    // The facing is deliberately not zero. If the step were turned by the direction of view, the
    // exact offsets expected below would not come out.
    const observer_location start = {{20000, 20000}, 0x1234};
    set_observer_position(&start, 0);
    // Works on a copy, so the shared recording procedures stay as they are. Only the scroll call
    // goes to the real observer; the ground under the pointer still comes from the recorded
    // version with its 16 units to a pixel.
    shell_neighbour_procedures procedures = recording_procedures;
    procedures.scroll_observer = scroll_observer;
    set_shell_neighbour_procedures(&procedures);

    push_mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 100, 100);
    drag_to(110, 120);
    update_middle_button_scroll();
    observer_location moved;
    get_observer_location(&moved);
    // The pointer went 160 and 320 units over the ground: the camera goes the
    // other way, so the ground it grabbed stays under it.
    EXPECT_EQ(moved.point.x, 20000 - 160);
    EXPECT_EQ(moved.point.y, 20000 - 320);
    EXPECT_EQ(moved.facing, 0x1234);
    // The header is a local variable of this test, so the mesh is taken away again before it goes
    // out of scope.
    set_mesh_for_writing(nullptr, nullptr, nullptr);
}

} // namespace
