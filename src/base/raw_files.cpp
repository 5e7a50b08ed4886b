/*
 * Carries out file operations on plain paths through POSIX descriptors and hands failures back as
 * error numbers. A record gets its path first, which also marks it closed; creating or opening it
 * stores the descriptor that the position, length, read and write calls use, until closing sets it
 * back to -1. Deleting, renaming, copying and the existence test need only the path. Reads and
 * writes of whole counts all pass through one loop, which deals with short transfers and
 * interruptions for them.
 */
#include "base/raw_files.h"

#include "base/files.h"
#include "base/string_functions.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

static constexpr int32_t raw_copy_block_size = 3072;
static constexpr int64_t raw_fixed_free_space = 10000000;
static constexpr int32_t raw_working_folder_size = 256;

// Calls transfer(bytes done so far) until count bytes have moved, it moves
// nothing more, or it fails with anything but an interruption.
template <typename Transfer>
static int64_t move_all_bytes(int64_t count, int* error, Transfer transfer)
{
    int64_t done = 0;
    *error = 0;
    // A count of zero or less makes no system call and ends with 0 bytes moved and *error 0.
    while (done < count) {
        ssize_t result = transfer(done);
        // Leaves *error at 0, which is how a caller tells an early end from a system failure.
        if (result == 0)
            break;
        // With count 100 and a first transfer of 60, the next call gets done = 60 and asks for the
        // remaining 40. An interrupted call changes nothing and is simply repeated.
        if (result > 0)
            done += result;
        else if (errno != EINTR) {
            *error = errno;
            break;
        }
    }
    return done;
}

int64_t read_all_bytes(int descriptor, void* buffer, int64_t count, int* error)
{
    return move_all_bytes(count, error, [&](int64_t done) {
        return read(descriptor, static_cast<char*>(buffer) + done,
                    static_cast<size_t>(count - done));
    });
}

int64_t write_all_bytes(int descriptor, const void* data, int64_t count, int* error)
{
    return move_all_bytes(count, error, [&](int64_t done) {
        return write(descriptor, static_cast<const char*>(data) + done,
                     static_cast<size_t>(count - done));
    });
}

static int16_t system_error()
{
    // Has to be called straight after the failing call, before another library call can change
    // errno.
    return static_cast<int16_t>(errno);
}

int16_t raw_file_set_path(raw_file* file, const char* path)
{
    // The old descriptor is forgotten, not closed, so an open record must be closed before it gets
    // a new path.
    file->descriptor = -1;
    return format_path(file->path, sizeof file->path, "%s", path) ? 0 : ENAMETOOLONG;
}

int16_t raw_file_create(raw_file* file)
{
    // O_CLOEXEC keeps the descriptor from being inherited by programs that raw_launch_program
    // starts.
    int descriptor = open(file->path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return system_error();
    file->descriptor = descriptor;
    return 0;
}

int16_t raw_folder_create(const raw_file* folder)
{
    return mkdir(folder->path, 0755) == 0 ? 0 : system_error();
}

int16_t raw_file_open(raw_file* file, raw_file_access access, int16_t* descriptor_out)
{
    // Indexed by raw_file_access, so the order must follow the enumerators. Without O_CREAT,
    // opening a missing file fails.
    static const int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    int              descriptor = open(file->path, flags[access] | O_CLOEXEC);
    if (descriptor < 0)
        return system_error();
    file->descriptor = descriptor;
    *descriptor_out = static_cast<int16_t>(descriptor);
    return 0;
}

int16_t raw_file_close(raw_file* file)
{
    int descriptor = file->descriptor;
    // Cleared before the result is known, so the record counts as closed even when close reports
    // an error; the system may give the same number to the next file opened.
    file->descriptor = -1;
    return close(descriptor) == 0 ? 0 : system_error();
}

int64_t raw_file_get_position(const raw_file* file)
{
    return lseek(file->descriptor, 0, SEEK_CUR);
}

int16_t raw_file_set_position(raw_file* file, int64_t offset)
{
    return lseek(file->descriptor, offset, SEEK_SET) < 0 ? system_error() : 0;
}

int16_t raw_file_set_position_from_end(raw_file* file, int64_t offset)
{
    return lseek(file->descriptor, offset, SEEK_END) < 0 ? system_error() : 0;
}

int64_t raw_file_get_length(const raw_file* file)
{
    struct stat status;
    // A failure gives the same 0 as an empty file.
    return fstat(file->descriptor, &status) == 0 ? status.st_size : 0;
}

int16_t raw_file_read(raw_file* file, int64_t count, void* buffer)
{
    // Without this test a count of -1 would pass as success: the loop moves 0 bytes, and 0 is not
    // less than -1.
    if (count < 0)
        return EINVAL;
    int error;
    // Asking for 100 bytes with 40 left gives raw_file_incomplete_read, yet those 40 bytes are in
    // buffer and the position has moved past them.
    if (read_all_bytes(file->descriptor, buffer, count, &error) < count)
        return error ? static_cast<int16_t>(error) : raw_file_incomplete_read;
    return 0;
}

int16_t raw_file_write(raw_file* file, int64_t count, const void* data)
{
    if (count < 0)
        return EINVAL;
    int error;
    if (write_all_bytes(file->descriptor, data, count, &error) < count)
        return error ? static_cast<int16_t>(error) : raw_file_incomplete_write;
    return 0;
}

int16_t raw_file_read_at(raw_file* file, int64_t offset, int64_t count, void* buffer)
{
    int16_t error = raw_file_set_position(file, offset);
    // The seek moves the record's own position, which afterwards stands behind the bytes read and
    // is not put back. When the seek fails, nothing is read.
    return error ? error : raw_file_read(file, count, buffer);
}

int16_t raw_file_write_at(raw_file* file, int64_t offset, int64_t count, const void* data)
{
    int16_t error = raw_file_set_position(file, offset);
    return error ? error : raw_file_write(file, count, data);
}

int16_t raw_file_delete(const raw_file* file)
{
    return unlink(file->path) == 0 ? 0 : system_error();
}

int16_t raw_file_rename(const raw_file* file, const raw_file* new_file)
{
    return std::rename(file->path, new_file->path) == 0 ? 0 : system_error();
}

int16_t raw_file_copy(const raw_file* source, const raw_file* destination)
{
    // Opens descriptors of its own, so neither record has to be open and their positions do not
    // move.
    int from = open(source->path, O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return system_error();
    int to = open(destination->path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (to < 0) {
        // Saved before close, which may overwrite errno.
        int16_t error = system_error();
        close(from);
        return error;
    }
    char    block[raw_copy_block_size];
    int     error = 0;
    int64_t count;
    // A file of 7000 bytes moves as 3072, 3072 and 856 bytes, then a read of 0 ends the loop. A
    // block cut short by a read error is not written.
    while ((count = read_all_bytes(from, block, sizeof block, &error)) > 0 && !error)
        if (write_all_bytes(to, block, count, &error) < count) {
            error = error ? error : raw_file_incomplete_write;
            break;
        }
    close(from);
    // The system may report a delayed write error only at close, so this result counts too, unless
    // an earlier error is already held. After a failure the destination stays as far as it was
    // written.
    if (close(to) != 0 && !error)
        error = errno;
    return static_cast<int16_t>(error);
}

bool raw_file_exists(const raw_file* file)
{
    struct stat status;
    return stat(file->path, &status) == 0;
}

bool raw_files_are_same(const raw_file* a, const raw_file* b)
{
    // Paths are compared as text, so two spellings of one file differ here. The test for >= 0
    // keeps two closed records, both at -1, from counting as the same.
    return std::strcmp(a->path, b->path) == 0 ||
           (a->descriptor >= 0 && a->descriptor == b->descriptor);
}

char* raw_get_working_folder(char* buffer, int32_t size)
{
    return getcwd(buffer, static_cast<size_t>(
                              size < raw_working_folder_size ? size : raw_working_folder_size));
}

int16_t raw_get_free_space(const raw_file*, int64_t* bytes_out)
{
    *bytes_out = raw_fixed_free_space;
    return 0;
}

bool raw_application_installed(const char*)
{
    return true;
}

bool application_installed(const char* application)
{
    return raw_application_installed(application);
}

bool raw_find_volume(const char* name, char* volume_out, int32_t size)
{
    for (int32_t drive = 0; drive < get_cdrom_drive_count(); drive++) {
        const char* drive_name = get_cdrom_drive_name(drive);
        if (drive_name && std::strcmp(drive_name, name) == 0) {
            copy_string(volume_out, name, size);
            return true;
        }
    }
    return false;
}

int16_t raw_launch_program(const char* program, char* const arguments[], int32_t* process_out)
{
    pid_t process;
    // posix_spawn returns its error number instead of setting errno, so system_error does not
    // apply. The program is taken as a path, without a search through PATH, and the child gets
    // this process's environment.
    int   error = posix_spawn(&process, program, nullptr, nullptr, arguments, environ);
    if (error)
        return static_cast<int16_t>(error);
    *process_out = process;
    return 0;
}
