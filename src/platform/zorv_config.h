// The porting layer's profile: the key-value lines of the two
// "userprofile.txt" files and the command-line options, held in one list that
// every other module asks by key. Keys compare ignoring case and occur once.
// Filled at start-up by zorv_initialize on the main thread.
#pragma once

#include <cstdint>

// Installs the crash handler, zorv_initpaths(argv[0]), zorv_initconfig(),
// then zorv_parsecommandline (which prints and exits for -h, -v and unknown
// options). usage_text is the game's own part of the usage text.
void zorv_initialize(int argc, char** argv, const char* usage_text);

// The version banner (with its newline) that -v prints; set by the shell
// before zorv_initialize.
void zorv_setversion(const char* banner);

// Replaces the value of key, or appends the pair.
void zorv_insertconfig(const char* key, const char* value);

// Reads one profile file of "key = value" lines; a file that cannot be opened
// is skipped. There are no comments; the first "=" splits a line; lines
// longer than 8191 characters are skipped whole.
void zorv_parseconfig(const char* path);

// Reads $HOME/.zorv/userprofile.txt (when HOME is set), then
// userprofile.txt in the preferences directory, whose keys win.
void zorv_initconfig();

// Options up to "--" (launch keywords follow it): each sets the key of its
// long name to "1"; -h prints the usage text and exits with 0, -v the version
// and exits with 0, an unknown option the usage text and exits with 1.
void zorv_parsecommandline(int argc, char** argv, const char* usage_text);

// The value of key; "" when missing.
const char* zorv_getconfig(const char* key);

// True for a positive decimal number, "true" and "yes" (any case).
bool zorv_getconfig_bool(const char* key);

int32_t zorv_getconfig_int(const char* key);
float   zorv_getconfig_float(const char* key);

// Tests start from an empty profile.
void clear_profile_for_testing();
