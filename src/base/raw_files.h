// Files named by plain paths, for code that names its files that way (the
// renderer's submesh cache, the updater). Every operation answers 0 or the
// system's error number and prints nothing: the caller decides. Also the
// loops that move whole byte counts through a descriptor, which the file
// specifications use too.
#pragma once

#include <cerrno>
#include <cstdint>

struct raw_file
{
    char    path[256];
    int32_t descriptor; // -1 when not open
};

enum raw_file_access
{
    raw_file_for_reading,
    raw_file_for_writing,
    raw_file_for_reading_and_writing
};

// A read that meets the end of the file before count bytes fails with this.
constexpr int16_t raw_file_incomplete_read = ENODATA;
// A write that the system stops taking before count bytes fails with this.
constexpr int16_t raw_file_incomplete_write = ENOSPC;

// Names the file by its path (a file is named by its path on this platform,
// in a folder or not); ENAMETOOLONG when it is longer than 255 characters.
// The record is not open afterwards.
int16_t raw_file_set_path(raw_file* file, const char* path);

// Creates or empties the file (0644) and keeps it open for writing.
int16_t raw_file_create(raw_file* file);
// Creates the folder the record names (0755).
int16_t raw_folder_create(const raw_file* folder);
int16_t raw_file_open(raw_file* file, raw_file_access access, int16_t* descriptor_out);
int16_t raw_file_close(raw_file* file);

int64_t raw_file_get_position(const raw_file* file); // -1 on failure
int16_t raw_file_set_position(raw_file* file, int64_t offset);
int16_t raw_file_set_position_from_end(raw_file* file, int64_t offset);
int64_t raw_file_get_length(const raw_file* file); // 0 when it cannot be read

// All count bytes at the current position or at offset; fewer is an error.
int16_t raw_file_read(raw_file* file, int64_t count, void* buffer);
int16_t raw_file_write(raw_file* file, int64_t count, const void* data);
int16_t raw_file_read_at(raw_file* file, int64_t offset, int64_t count, void* buffer);
int16_t raw_file_write_at(raw_file* file, int64_t offset, int64_t count, const void* data);

int16_t raw_file_delete(const raw_file* file);
int16_t raw_file_rename(const raw_file* file, const raw_file* new_file);
// Copies the file into destination (created or emptied) in blocks of 3072 bytes.
int16_t raw_file_copy(const raw_file* source, const raw_file* destination);
// The path can be examined.
bool raw_file_exists(const raw_file* file);
// Equal paths, or the same open descriptor.
bool raw_files_are_same(const raw_file* a, const raw_file* b);

// The working directory in buffer (at most 256 bytes used); null on failure.
char* raw_get_working_folder(char* buffer, int32_t size);
// Services this platform does not have, answered with fixed values.
int16_t raw_get_free_space(const raw_file* volume, int64_t* bytes_out); // always 10000000 bytes
bool    raw_application_installed(const char* application);             // always true
// Whether the named application is installed: raw_application_installed's answer.
bool    application_installed(const char* application);
// True, with the name copied into volume_out, when name is the name of one of
// the media layer's CD-ROM drives.
bool raw_find_volume(const char* name, char* volume_out, int32_t size);

// Starts program with the argument list (argv[0] first, null at the end),
// without a shell, so that no text becomes a command; the child's process id
// goes to process_out. The caller waits for it.
int16_t raw_launch_program(const char* program, char* const arguments[], int32_t* process_out);

// Move count bytes unless an error stops them; the bytes moved. *error is
// the system error number, 0 when the end of the file or a full device came
// first.
int64_t read_all_bytes(int descriptor, void* buffer, int64_t count, int* error);
int64_t write_all_bytes(int descriptor, const void* data, int64_t count, int* error);
