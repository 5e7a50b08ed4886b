// Files named by a search root and a relative path: the data directory, the
// working (per-user) directory or the mounted CD-ROM. Every file of the tag
// file system, the lock file and the movie player goes through here; the
// operations print the failing system call and leave reporting to the caller.
#pragma once

#include <cstdint>

constexpr int32_t maximum_file_path_length = 255;

enum search_root : int16_t
{
    search_root_data_directory = 0, // the data directory the porting layer found
    search_root_unchanged = 1,      // absolute, or relative to the working directory
    search_root_cdrom = 2           // the mount point of the first mounted CD-ROM drive
};

enum : uint16_t
{
    file_specification_names_file = 0x1, // the path ends in a file name
    file_specification_invalid = 0x2     // a name was refused: the record names nothing
};

struct file_specification
{
    uint32_t magic; // 'filo'
    uint16_t flags;
    int16_t  root;
    char     path[maximum_file_path_length + 1];
    int32_t  descriptor; // 0 or -1 when not open
};

enum : int32_t
{
    file_name_folder = 0x1,
    file_name_base = 0x2,
    file_name_extension = 0x4,
    file_name_with_extension = file_name_base | file_name_extension,
    file_name_full_path = file_name_folder | file_name_base | file_name_extension
};

enum : int32_t
{
    file_open_read = 0x1,
    file_open_write = 0x2,
    file_open_at_end = 0x4
};

// Record and path building.
void initialize_file_specification(file_specification* spec, int16_t root);
// Appends folder (one or more components; "/" first unless the path is
// empty). A ".." component or a path past 255 characters is refused: false,
// and the record is marked invalid.
bool append_folder_name(file_specification* spec, const char* folder);
// Replaces the file name the path ends in, if any, by name reduced to a safe
// file name (reduce_to_file_name); false and the record marked invalid when
// the name is refused or does not fit.
bool set_file_name(file_specification* spec, const char* name);
// The parts asked for (file_name_...) into out, which holds at least 256 bytes.
void get_file_name(const file_specification* spec, int32_t parts, char* out);
// The full path of path on root into out (256 bytes); false when the root has
// no directory yet or the result would be longer than 255 characters.
bool build_full_path(int16_t root, const char* path, char* out);
bool is_root_available(int16_t root);
// The shell marks roots 0 and 1 unavailable when the tag files lie only on
// the CD-ROM.
void set_root_available(int16_t root, bool available);

// Copies name into out (size bytes) as one safe path component: every "/"
// becomes "_". "", "." and "..", and names that do not fit, are refused with
// false and an empty out. Names typed by players or read from data become
// file names only through here.
bool reduce_to_file_name(char* out, const char* name, int32_t size);

// Formats a path into buffer (size bytes); false with an empty buffer when it
// does not fit, so that a path is never cut into another file's name.
bool format_path(char* buffer, int32_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Prints "<text>: <the system's description of errno>" on standard error.
void print_system_error(const char* text);

// Operations; each returns false (or 0) on failure.
bool    file_create(file_specification* spec); // a file is left open
bool    file_open(file_specification* spec, int32_t mode);
bool    file_close(file_specification* spec);
bool    file_delete(file_specification* spec);
bool    file_rename(file_specification* spec, const char* new_name);
bool    file_exists(const file_specification* spec);
bool    file_set_position(file_specification* spec, int64_t offset);
int64_t file_get_length(file_specification* spec);
int64_t file_get_position(file_specification* spec); // -1 on failure
bool    file_set_eof(file_specification* spec);
// True only when all count bytes were transferred.
bool file_read(file_specification* spec, int64_t count, void* buffer);
bool file_write(file_specification* spec, int64_t count, const void* data);
bool file_read_from_position(file_specification* spec, int64_t offset, int64_t count, void* buffer);
bool file_write_to_position(file_specification* spec, int64_t offset, int64_t count,
                            const void* data);

// Enumerates the regular files of a folder, one at a time into spec_out;
// false when none is left (the enumeration then ends). A new begin replaces
// the open enumeration.
bool begin_find_files(const file_specification* folder);
bool find_files_next(file_specification* spec_out);

// The error kind of the last operation (0 after a success); reading clears it.
int16_t get_last_file_error();

// The porting layer's answers for the roots: the data directory ("" while
// there is none) and the mount directory of a CD-ROM device into out (maximum
// bytes; 1 found, 0 not mounted, -1 error). It installs them when it finds its
// paths at start-up; until then the data root has no directory and no drive
// is mounted. Nulls restore that.
typedef const char* (*data_directory_procedure)();
typedef int (*mount_point_procedure)(const char* device, char* out, int32_t maximum);
void set_file_root_procedures(data_directory_procedure directory,
                              mount_point_procedure    mount_point);

// The media layer's CD-ROM drives: how many, and the device path of each.
// They come with the media layer; until then the drive list is a stand-in
// with no drives. Tests hand in fixture lists; nulls restore the default.
typedef int32_t (*cdrom_drive_count_procedure)();
typedef const char* (*cdrom_drive_name_procedure)(int32_t drive);
void set_cdrom_drive_procedures(cdrom_drive_count_procedure count, cdrom_drive_name_procedure name);
int32_t     get_cdrom_drive_count();
const char* get_cdrom_drive_name(int32_t drive);
