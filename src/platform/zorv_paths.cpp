/*
 * Works out where the program's data and the user's preferences live and keeps both paths in
 * static buffers that the getters hand out. zorv_initpaths fills them in one pass: it settles the
 * home directory and game name, derives the data directory from the program's own location or an
 * environment variable, and creates the preferences folders. Before that pass the paths are empty.
 * Finding a device's mount directory is separate and reads the mount table on each call.
 */
#include "platform/zorv_paths.h"

#include "base/errors.h"
#include "base/files.h"
#include "base/string_functions.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mntent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

static constexpr int32_t zorv_path_size = maximum_zorv_path_length + 1;
static const char* const default_mtab_path = "/etc/mtab";

static char        game_name[maximum_game_name_length + 1];
static char        data_path[zorv_path_size];
static char        preferences_path[zorv_path_size];
static const char* mtab_path = default_mtab_path;

// The result belongs to the environment or to getpwuid's static storage: callers must not free it,
// and a later getpwuid call may overwrite it. Null when neither source names a directory.
const char* zorv_gethomedir()
{
    const char* home = std::getenv("HOME");
    if (home && home[0])
        return home;
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir && entry->pw_dir[0] ? entry->pw_dir : nullptr;
}

// Has to come before zorv_initpaths, which falls back to argv0 for an empty name and builds the
// preferences path and the data variable from it.
void zorv_setgamename(const char* name)
{
    copy_string(game_name, name, sizeof game_name);
}

const char* zorv_getdatapath()
{
    return data_path;
}

const char* zorv_getprefpath()
{
    return preferences_path;
}

const char* zorv_getdatafile(const char* name)
{
    // Shared by all calls, so a caller that needs two names at once must copy the first.
    static char path[zorv_path_size];
    format_path(path, sizeof path, "%s/%s", data_path, name);
    return path;
}

void set_mtab_path_for_testing(const char* path)
{
    // Only the pointer is kept, so the string must outlive its use.
    mtab_path = path ? path : default_mtab_path;
}

static bool is_executable_file(const char* path)
{
    struct stat status;
    // Directories usually pass the X_OK test as well, hence the check for a regular file.
    return stat(path, &status) == 0 && S_ISREG(status.st_mode) && access(path, X_OK) == 0;
}

// The program's own path: argv0 when it names a path, else the first PATH
// entry holding an executable file of that name.
static bool find_program(const char* argv0, const char* home, char* out)
{
    if (std::strchr(argv0, '/'))
        return format_path(out, zorv_path_size, "%s", argv0);
    const char* search = std::getenv("PATH");
    for (const char* entry = search; entry && *entry;) {
        int  length = static_cast<int>(std::strcspn(entry, ":"));
        char folder[zorv_path_size];
        bool fits;
        // An empty PATH entry, as in "/bin::/usr/bin", stands for the current directory.
        if (length < 2)
            fits = format_path(folder, sizeof folder, ".");
        else if (entry[0] == '~')
            fits = format_path(folder, sizeof folder, "%s%.*s", home, length - 1, entry + 1);
        else
            fits = format_path(folder, sizeof folder, "%.*s", length, entry);
        if (fits && format_path(out, zorv_path_size, "%s/%s", folder, argv0) &&
            is_executable_file(out))
            return true;
        // Steps over the colon too; the last entry has none, and the step then lands on the NUL
        // that ends the loop.
        entry += entry[length] ? length + 1 : length;
    }
    out[0] = '\0';
    return false;
}

static void find_data_directory(const char* argv0, const char* home)
{
    data_path[0] = '\0';
    char program[zorv_path_size];
    char resolved[PATH_MAX];
    // realpath follows links to the real program and resolves a relative argv0 against the working
    // directory, so this must run before that directory is changed.
    if (find_program(argv0, home, program) && realpath(program, resolved)) {
        char* separator = std::strrchr(resolved, '/');
        // "/opt/game/vosk2" becomes "/opt/game"; for "/vosk2" the slash itself is kept, giving "/"
        // and not an empty path.
        separator[separator == resolved ? 1 : 0] = '\0';
        copy_string(data_path, resolved, sizeof data_path);
    }

    char variable[maximum_game_name_length + sizeof "_DATA"];
    format_path(variable, sizeof variable, "%s_DATA", game_name);
    uppercase_string(variable);
    const char* replacement = std::getenv(variable);
    if (!replacement)
        return;
    // A value that is too long leaves the directory found above in place.
    if (std::strlen(replacement) > static_cast<size_t>(maximum_zorv_path_length))
        print_warning("%s is longer than %d characters and is ignored", variable,
                      maximum_zorv_path_length);
    else
        copy_string(data_path, replacement, sizeof data_path);
}

// owner is "Zorv" for the porting layer's folder, else the game name.
static void create_preferences_directory(const char* owner)
{
    if (access(preferences_path, W_OK) == 0)
        return;
    std::printf("Creating %s preferences directory: %s\n", owner, preferences_path);
    mkdir(preferences_path, 0700);
}

void zorv_initpaths(const char* argv0)
{
    if (!argv0)
        argv0 = "";
    const char* home = zorv_gethomedir();
    if (!home)
        home = ".";
    if (!game_name[0])
        zorv_setgamename(argv0);
    find_data_directory(argv0, home);
    set_file_root_procedures(zorv_getdatapath, zorv_getmountpoint);

    bool fits = format_path(preferences_path, sizeof preferences_path, "%s/.zorv/", home);
    // mkdir creates one level only, so ".zorv" has to exist before the game's folder inside it.
    if (fits) {
        create_preferences_directory("Zorv");
        fits =
            format_path(preferences_path, sizeof preferences_path, "%s/.zorv/%s", home, game_name);
    }
    if (!fits) {
        print_warning("the home directory's path is too long: %.64s...", home);
        return;
    }
    create_preferences_directory(game_name);
}

// Returns 1 with the directory in out, 0 when the device is not in the mount table, and -1 on an
// error.
int zorv_getmountpoint(const char* device, char* out, int32_t maximum)
{
    if (maximum > 0)
        out[0] = '\0';
    if (!device)
        return -1;
    char resolved[PATH_MAX];
    // A device name may be a symbolic link while the table lists the real device, so the link is
    // resolved before comparing.
    if (!realpath(device, resolved)) {
        print_system_error("realpath() on your CD-ROM failed");
        return -1;
    }
    FILE* table = setmntent(mtab_path, "r");
    if (!table)
        return -1;
    int    result = 0;
    mntent entry;
    char   line[4 * PATH_MAX];
    while (getmntent_r(table, &entry, line, sizeof line)) {
        if (std::strcmp(entry.mnt_fsname, resolved) != 0)
            continue;
        // A mount directory too long for out is refused rather than cut.
        result = format_path(out, maximum, "%s", entry.mnt_dir) ? 1 : -1;
        if (result < 0)
            print_warning("the mount directory of %s is longer than %d characters", resolved,
                          maximum - 1);
        break;
    }
    endmntent(table);
    return result;
}
