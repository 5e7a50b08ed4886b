/*
 * Turns a search root and a relative path into a full path, then runs the POSIX calls on it. A
 * record is first initialized, then gets its folder and file name, then is created or opened;
 * reads, writes and seeks after that use only the descriptor kept in it. Once a record is marked
 * invalid it yields no path until it is initialized again. The last error, the CD-ROM mount point
 * and the one open enumeration are static state shared by the callers without a lock. Paths on the
 * CD-ROM root can be built only after is_root_available has found a mounted drive.
 */
#include "base/files.h"

#include "base/errors.h"
#include "base/stand_ins.h"
#include "base/raw_files.h"
#include "base/string_functions.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static constexpr uint32_t file_specification_magic = 'filo';

// The per-user directory holds preferences, saved games and passwords: what
// is created here is for its owner alone.
static constexpr mode_t created_file_permissions = 0600;
static constexpr mode_t created_folder_permissions = 0700;

// The folder is kept as root and relative path, not as a full path, so that each entry found can
// be handed out as a record on the same root.
struct folder_enumeration
{
    // Null while no enumeration is open; find_files_next then returns false at once.
    DIR*    directory;
    int16_t root;
    char    folder[maximum_file_path_length + 1];
};

// Indexed by search roots 0 and 1. The CD-ROM root has no entry because its state is looked up at
// each question.
static bool               root_available[2] = {true, true};
// Written by is_root_available and only read by build_full_path; empty means no drive is mounted.
static char               cdrom_mount_point[maximum_file_path_length + 1];
static folder_enumeration enumeration;
// Set through fail and succeed, so a success wipes an earlier failure. Renaming and enumerating
// leave it as it was.
static int16_t            last_file_error = error_none;

// Stand-in until the media layer lists its drives.
static int32_t count_no_cdrom_drives()
{
    announce_stand_in_call("media_layer", "get_cdrom_drive_count");
    return 0;
}

static const char* name_no_cdrom_drive(int32_t)
{
    return nullptr;
}

static cdrom_drive_count_procedure count_cdrom_drives = count_no_cdrom_drives;
static cdrom_drive_name_procedure  name_cdrom_drive = name_no_cdrom_drive;

// Each null restores its own default, so one procedure can be replaced without the other.
void set_cdrom_drive_procedures(cdrom_drive_count_procedure count, cdrom_drive_name_procedure name)
{
    count_cdrom_drives = count ? count : count_no_cdrom_drives;
    name_cdrom_drive = name ? name : name_no_cdrom_drive;
}

int32_t get_cdrom_drive_count()
{
    return count_cdrom_drives();
}

const char* get_cdrom_drive_name(int32_t drive)
{
    // The count is asked anew on each call, and a drive out of range gives null without reaching
    // the name procedure.
    return drive >= 0 && drive < count_cdrom_drives() ? name_cdrom_drive(drive) : nullptr;
}

// Until the porting layer installs its answers the data root has no
// directory and no drive is mounted.
static const char* no_data_directory()
{
    return "";
}

// Answers 0, "not mounted", and empties out where it has room for the terminator.
static int no_mount_point(const char*, char* out, int32_t maximum)
{
    if (maximum > 0)
        out[0] = '\0';
    return 0;
}

static data_directory_procedure data_directory = no_data_directory;
static mount_point_procedure    find_mount_point = no_mount_point;

void set_file_root_procedures(data_directory_procedure directory, mount_point_procedure mount_point)
{
    data_directory = directory ? directory : no_data_directory;
    find_mount_point = mount_point ? mount_point : no_mount_point;
}

bool format_path(char* buffer, int32_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf returns the length the whole text needs, without the terminator. With a size of
    // 256, a length of 255 fits and 256 is already refused.
    int length = std::vsnprintf(buffer, static_cast<size_t>(size), format, arguments);
    va_end(arguments);
    if (length >= 0 && length < size)
        return true;
    if (size > 0)
        buffer[0] = '\0';
    return false;
}

// Reads errno, so it must come directly after the failing call, before another call can change it.
void print_system_error(const char* text)
{
    print_warning("%s: %s", text, std::strerror(errno));
}

// Descriptor 0 counts as closed, so a record filled with zeros does not pass for an open one.
static bool is_open(const file_specification* spec)
{
    return spec->descriptor > 0;
}

static bool names_file(const file_specification* spec)
{
    return (spec->flags & file_specification_names_file) != 0;
}

// Returns false so that callers can record the kind and leave in one statement.
static bool fail(int16_t kind)
{
    last_file_error = kind;
    return false;
}

static bool succeed()
{
    last_file_error = error_none;
    return true;
}

static bool mark_invalid(file_specification* spec)
{
    spec->flags |= file_specification_invalid;
    return false;
}

void initialize_file_specification(file_specification* spec, int16_t root)
{
    // Clears path and flags, including the invalid mark. A descriptor still held in the record is
    // forgotten, not closed.
    std::memset(spec, 0, sizeof *spec);
    spec->magic = file_specification_magic;
    spec->root = root;
    spec->descriptor = -1;
}

// True when a component of path between "/" separators is "..".
static bool contains_parent_component(const char* path)
{
    for (const char* component = path; *component;) {
        // Only a whole component counts: "a/../b" is refused, while "a..b" is one component of
        // length 4 and passes. Doubled separators give components of length 0, which are skipped.
        size_t length = std::strcspn(component, "/");
        if (length == 2 && component[0] == '.' && component[1] == '.')
            return true;
        component += length;
        if (*component == '/')
            component++;
    }
    return false;
}

bool append_folder_name(file_specification* spec, const char* folder)
{
    if ((spec->flags & file_specification_invalid) || contains_parent_component(folder))
        return mark_invalid(spec);
    // Joined in a local buffer because the old path is also an input of the formatting. When the
    // result does not fit, the record keeps its old path and only gains the invalid mark.
    char        path[maximum_file_path_length + 1];
    // An empty path gets no separator, since a leading "/" would make the result absolute.
    const char* separator = spec->path[0] ? "/" : "";
    if (!format_path(path, sizeof path, "%s%s%s", spec->path, separator, folder))
        return mark_invalid(spec);
    copy_string(spec->path, path, sizeof spec->path);
    return true;
}

// Cuts the path at its last "/" (a path without one becomes empty). No lead
// or trail byte of the two-byte text encodings equals "/", so a byte-wise
// scan finds the same separators as stepping by characters.
static void remove_last_component(char* path)
{
    char* separator = std::strrchr(path, '/');
    if (separator)
        *separator = '\0';
    else
        path[0] = '\0';
}

bool reduce_to_file_name(char* out, const char* name, int32_t size)
{
    if (!name || !format_path(out, size, "%s", name))
        return false;
    // Separators go first, so "../x" becomes the harmless single name ".._x". After that only the
    // complete names "", "." and ".." can still mean something other than a file in the folder.
    for (char* c = out; *c; c++)
        if (*c == '/')
            *c = '_';
    if (std::strcmp(out, "") == 0 || std::strcmp(out, ".") == 0 || std::strcmp(out, "..") == 0) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool set_file_name(file_specification* spec, const char* name)
{
    char file_name[maximum_file_path_length + 1];
    if ((spec->flags & file_specification_invalid) ||
        !reduce_to_file_name(file_name, name, sizeof file_name))
        return mark_invalid(spec);
    // The last component is cut only when the flag says it is a file name. With the flag,
    // "maps/a.dat" and "b.dat" give "maps/b.dat"; without it "maps" is a folder and stays, giving
    // "maps/b.dat" too.
    if (names_file(spec))
        remove_last_component(spec->path);
    // Cleared before appending, because the old name is gone by now: if the new one does not fit,
    // the path left over is a folder.
    spec->flags &= static_cast<uint16_t>(~file_specification_names_file);
    if (!append_folder_name(spec, file_name))
        return false;
    spec->flags |= file_specification_names_file;
    return true;
}

// Works on copies, so the record is unchanged. "maps/a.b.c" splits into folder "maps", base "a.b"
// and extension "c"; a record without a file name is all folder.
void get_file_name(const file_specification* spec, int32_t parts, char* out)
{
    char folder[maximum_file_path_length + 1];
    char base[maximum_file_path_length + 1] = "";
    copy_string(folder, spec->path, sizeof folder);
    const char* extension = nullptr;
    bool        has_separator = false;
    if (names_file(spec)) {
        char* separator = std::strrchr(folder, '/');
        // Remembered separately because "/a" has an empty folder and still needs its "/" when the
        // parts are joined again.
        has_separator = separator != nullptr;
        copy_string(base, separator ? separator + 1 : folder, sizeof base);
        if (separator)
            *separator = '\0';
        else
            folder[0] = '\0';
        if (char* full_stop = std::strrchr(base, '.')) {
            *full_stop = '\0';
            // Points into base behind the new terminator, so base must not be rewritten before the
            // extension is appended.
            extension = full_stop + 1;
        }
    }
    // The parts are appended one after another, so out has to start as an empty string.
    out[0] = '\0';
    if (parts & file_name_folder)
        append_sprintf(out, "%s", folder);
    if (parts & file_name_base)
        append_sprintf(out, "%s%s", (parts & file_name_folder) && has_separator ? "/" : "", base);
    if ((parts & file_name_extension) && extension)
        append_sprintf(out, "%s%s", parts & file_name_base ? "." : "", extension);
}

// An unknown root is treated like one without a directory: out becomes empty and the result is
// false.
bool build_full_path(int16_t root, const char* path, char* out)
{
    const char* directory;
    switch (root) {
    case search_root_data_directory:
        directory = data_directory();
        break;
    case search_root_unchanged:
        // No directory is put in front, so absolute paths work on this root.
        return format_path(out, maximum_file_path_length + 1, "%s", path);
    case search_root_cdrom:
        directory = cdrom_mount_point;
        break;
    default:
        directory = "";
        break;
    }
    // Without its directory a root would turn the path into one from "/".
    if (!directory[0]) {
        out[0] = '\0';
        return false;
    }
    return format_path(out, maximum_file_path_length + 1, "%s/%s", directory, path);
}

static bool build_specification_path(const file_specification* spec, char* out)
{
    if (spec->flags & file_specification_invalid) {
        out[0] = '\0';
        return false;
    }
    return build_full_path(spec->root, spec->path, out);
}

bool is_root_available(int16_t root)
{
    switch (root) {
    case search_root_data_directory:
    case search_root_unchanged:
        return root_available[root];
    case search_root_cdrom:
        // Asks the drives in order and stops at the first that answers 1, leaving its mount
        // directory in cdrom_mount_point. The question therefore also refreshes what
        // build_full_path uses for this root.
        for (int32_t drive = 0; drive < count_cdrom_drives(); drive++) {
            const char* device = name_cdrom_drive(drive);
            if (device &&
                find_mount_point(device, cdrom_mount_point, sizeof cdrom_mount_point) == 1)
                return true;
        }
        // Drops a mount point found earlier, so that paths are not built on a disc that is no
        // longer mounted.
        cdrom_mount_point[0] = '\0';
        return false;
    default:
        return false;
    }
}

void set_root_available(int16_t root, bool available)
{
    // Other roots are ignored, which also keeps the index within the two entries.
    if (root == search_root_data_directory || root == search_root_unchanged)
        root_available[root] = available;
}

// A record that is not open gives -1, so that the system calls fail with
// EBADF instead of touching standard input.
static int get_descriptor(const file_specification* spec)
{
    return is_open(spec) ? spec->descriptor : -1;
}

// The flags choose between a file and a folder. A file is left open for writing only; to read it,
// close it and open it again with file_open_read. A folder that already exists is a failure.
bool file_create(file_specification* spec)
{
    char path[maximum_file_path_length + 1];
    if (!build_specification_path(spec, path))
        return fail(error_file_create);
    if (names_file(spec)) {
        // An existing file is emptied and keeps its permissions; the mode given here applies only
        // to a new one. O_CLOEXEC keeps the descriptor out of programs started later.
        int descriptor =
            open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, created_file_permissions);
        if (descriptor < 0) {
            print_system_error("file_create: open");
            return fail(error_file_create);
        }
        spec->descriptor = descriptor;
    } else {
        if (mkdir(path, created_folder_permissions) != 0) {
            print_system_error("file_create: mkdir");
            return fail(error_file_create);
        }
        spec->descriptor = -1;
    }
    return succeed();
}

// Does not create a missing file, and prints nothing on failure, so callers can try a file that
// may be absent. A mode without read or write opens for reading.
bool file_open(file_specification* spec, int32_t mode)
{
    char path[maximum_file_path_length + 1];
    if (!build_specification_path(spec, path))
        return fail(error_file_open);
    int access = O_RDONLY;
    if ((mode & (file_open_read | file_open_write)) == (file_open_read | file_open_write))
        access = O_RDWR;
    else if (mode & file_open_write)
        access = O_WRONLY;
    int descriptor = open(path, access | O_CLOEXEC);
    if (descriptor < 0)
        return fail(error_file_open);
    if ((mode & file_open_at_end) && lseek(descriptor, 0, SEEK_END) < 0) {
        // The record has not received the descriptor yet, so it must be closed here or it would
        // leak.
        close(descriptor);
        return fail(error_file_open);
    }
    spec->descriptor = descriptor;
    return succeed();
}

bool file_close(file_specification* spec)
{
    int descriptor = get_descriptor(spec);
    // Forgotten before the close, even if that fails: Linux releases the number anyway, and a
    // second close could hit a file opened since. Closing a record that is not open fails with
    // EBADF.
    spec->descriptor = -1;
    if (close(descriptor) != 0) {
        print_system_error("file_close: close");
        return fail(error_file_general);
    }
    return succeed();
}

bool file_delete(file_specification* spec)
{
    char path[maximum_file_path_length + 1];
    if (!build_specification_path(spec, path))
        return fail(error_file_general);
    if (!names_file(spec)) {
        // rmdir removes only an empty folder, so the contents have to be deleted first.
        if (rmdir(path) != 0) {
            print_system_error("file_delete: rmdir");
            return fail(error_file_general);
        }
        return succeed();
    }
    if (unlink(path) != 0) {
        print_system_error("file_delete: unlink");
        return fail(error_file_general);
    }
    // Linux lets an open file lose its name; its storage is freed once the last descriptor is
    // closed.
    if (is_open(spec))
        close(spec->descriptor);
    spec->descriptor = -1;
    return succeed();
}

bool file_rename(file_specification* spec, const char* new_name)
{
    // The new name takes the place of the last component, file or folder.
    file_specification renamed = *spec;
    // Set for the moment so that set_file_name replaces the last component even when the record
    // names a folder. The real flags return below, and the caller's record changes only after the
    // rename has succeeded.
    renamed.flags |= file_specification_names_file;
    if (!set_file_name(&renamed, new_name))
        return false;
    renamed.flags = spec->flags;
    char old_path[maximum_file_path_length + 1];
    char new_path[maximum_file_path_length + 1];
    if (!build_specification_path(spec, old_path) || !build_specification_path(&renamed, new_path))
        return false;
    // An existing file with the new name is replaced without a question.
    if (std::rename(old_path, new_path) != 0) {
        print_system_error("file_rename: rename");
        return false;
    }
    *spec = renamed;
    return true;
}

bool file_exists(const file_specification* spec)
{
    char path[maximum_file_path_length + 1];
    // Tests for read permission, so an unreadable file counts as absent, while a readable folder
    // counts as present. Absence is also recorded as an error.
    if (!build_specification_path(spec, path) || access(path, R_OK) != 0)
        return fail(error_file_general);
    return succeed();
}

bool file_set_position(file_specification* spec, int64_t offset)
{
    // An offset past the end is accepted and the file grows only when something is written there;
    // a negative offset fails.
    if (lseek(get_descriptor(spec), offset, SEEK_SET) < 0) {
        print_system_error("file_set_position: lseek");
        return fail(error_file_general);
    }
    return succeed();
}

int64_t file_get_position(file_specification* spec)
{
    off_t position = lseek(get_descriptor(spec), 0, SEEK_CUR);
    if (position < 0) {
        print_system_error("file_get_position: lseek");
        fail(error_file_general);
        return -1;
    }
    succeed();
    return position;
}

// A failure gives 0, the same as an empty file; get_last_file_error tells them apart. The position
// does not move.
int64_t file_get_length(file_specification* spec)
{
    struct stat status;
    if (fstat(get_descriptor(spec), &status) != 0) {
        fail(error_file_general);
        return 0;
    }
    succeed();
    return status.st_size;
}

// Moves the position to the end; the file's length stays as it is.
bool file_set_eof(file_specification* spec)
{
    if (lseek(get_descriptor(spec), 0, SEEK_END) < 0) {
        print_system_error("file_set_eof: lseek");
        return fail(error_file_write);
    }
    return succeed();
}

// The full path for messages; the relative one when it cannot be built.
static void get_message_path(const file_specification* spec, char* out)
{
    if (!build_specification_path(spec, out))
        copy_string(out, spec->path, maximum_file_path_length + 1);
}

bool file_read(file_specification* spec, int64_t count, void* buffer)
{
    if (count < 0)
        return fail(error_file_read);
    int     descriptor = get_descriptor(spec);
    int     error;
    int64_t done = read_all_bytes(descriptor, buffer, count, &error);
    if (done == count)
        return succeed();
    char path[maximum_file_path_length + 1];
    get_message_path(spec, path);
    // A nonzero error is a failed system call; zero with too few bytes means that the data ended
    // early.
    if (error)
        print_warning("%s: file_read: read: %s", path, std::strerror(error));
    else
        print_warning("Warning: incomplete read: %d bytes instead of %ld on %s (%d)",
                      static_cast<int>(done), static_cast<long>(count), path, descriptor);
    return fail(error_file_read);
}

bool file_write(file_specification* spec, int64_t count, const void* data)
{
    if (count < 0)
        return fail(error_file_write);
    int     error;
    int64_t done = write_all_bytes(get_descriptor(spec), data, count, &error);
    if (done == count)
        return succeed();
    if (error)
        print_warning("file_write: write: %s", std::strerror(error));
    else
        print_warning("Warning: incomplete write: %d bytes instead of %ld", static_cast<int>(done),
                      static_cast<long>(count));
    return fail(error_file_write);
}

bool file_read_from_position(file_specification* spec, int64_t offset, int64_t count, void* buffer)
{
    // A failed seek skips the transfer and leaves error_file_general as the last error. After a
    // transfer the earlier position is not restored.
    return file_set_position(spec, offset) && file_read(spec, count, buffer);
}

bool file_write_to_position(file_specification* spec, int64_t offset, int64_t count,
                            const void* data)
{
    return file_set_position(spec, offset) && file_write(spec, count, data);
}

static void end_find_files()
{
    if (enumeration.directory && closedir(enumeration.directory) != 0)
        print_system_error("closedir");
    enumeration.directory = nullptr;
}

bool begin_find_files(const file_specification* folder)
{
    // Closes the stream of an enumeration that was not run to its end, which would otherwise leak.
    end_find_files();
    char path[maximum_file_path_length + 1];
    if (!build_specification_path(folder, path))
        return false;
    enumeration.directory = opendir(path);
    enumeration.root = folder->root;
    copy_string(enumeration.folder, folder->path, sizeof enumeration.folder);
    return enumeration.directory != nullptr;
}

bool find_files_next(file_specification* spec_out)
{
    while (enumeration.directory) {
        const dirent* entry = readdir(enumeration.directory);
        // The end of the folder and a read error both give null, and both end the enumeration.
        if (!entry)
            break;
        file_specification candidate;
        initialize_file_specification(&candidate, enumeration.root);
        // The flags are still clear, so set_file_name appends the entry to this folder instead of
        // replacing its last component.
        copy_string(candidate.path, enumeration.folder, sizeof candidate.path);
        char path[maximum_file_path_length + 1];
        // This also skips "." and "..", which set_file_name refuses, and entries whose path would
        // be too long.
        if (!set_file_name(&candidate, entry->d_name) ||
            !build_specification_path(&candidate, path))
            continue;
        struct stat status;
        // stat follows symbolic links, so a link to a regular file is returned as well. An entry
        // that cannot be examined is skipped and the search goes on.
        if (stat(path, &status) != 0) {
            print_system_error("find_files_next: stat");
            continue;
        }
        if (S_ISREG(status.st_mode)) {
            *spec_out = candidate;
            return true;
        }
    }
    end_find_files();
    return false;
}

int16_t get_last_file_error()
{
    int16_t kind = last_file_error;
    last_file_error = error_none;
    return kind;
}
