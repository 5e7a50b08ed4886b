// The porting layer's paths: the home directory, the data directory (where
// the program lies, unless VOSK2_DATA names another), the per-user
// preferences directory it creates, and the mount point of a CD-ROM drive.
// Set up once at start-up by zorv_initialize, which hands the data directory
// and the mount-point lookup to the files; read by the shell.
#pragma once

#include <cstdint>

constexpr int32_t maximum_zorv_path_length = 4095;
constexpr int32_t maximum_game_name_length = 100;

// HOME when it is set, else the home directory of the real user id's entry in
// the password database; null when there is neither.
const char* zorv_gethomedir();

// At most 100 characters; set by the shell before zorv_initpaths.
void zorv_setgamename(const char* name);

// Finds the data directory from argv0 (through PATH when argv0 holds no "/")
// or <GAME NAME>_DATA, and creates ~/.zorv and ~/.zorv/<game name> (0700)
// when they are not writable, saying so on standard output.
void zorv_initpaths(const char* argv0);

// The data directory ("" when it could not be found) and the per-user
// preferences directory ("" before zorv_initpaths or when it does not fit).
const char* zorv_getdatapath();
const char* zorv_getprefpath();

// The data directory, "/", name in one static buffer; "" when that is longer
// than 4095 characters.
const char* zorv_getdatafile(const char* name);

// The mount directory of device (its real path) from the mount table into
// out (maximum bytes): 1 found, 0 not mounted, -1 error (no device, a device
// that cannot be resolved, an unreadable table, a directory that does not fit).
int zorv_getmountpoint(const char* device, char* out, int32_t maximum);

// Tests point the mount table at a fixture file; null restores "/etc/mtab".
void set_mtab_path_for_testing(const char* path);
