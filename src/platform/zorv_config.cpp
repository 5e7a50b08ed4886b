/*
 * Gathers the program's settings into one growing array of key and value strings, which the typed
 * getters then search. Profile files are read line by line, each usable line is split at its first
 * "=" and ends in zorv_insertconfig, as does each option that sets a key. Because an insertion
 * replaces an earlier value, the order of the sources decides which one wins: the home file, then
 * the preferences file, then the command line. The getters turn the stored text into a number or
 * truth value on each call.
 */
#include "platform/zorv_config.h"

#include "base/errors.h"
#include "base/files.h"
#include "base/memory_blocks.h"
#include "base/string_functions.h"
#include "platform/shell_linux.h"
#include "platform/zorv_paths.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Does not count the terminating NUL, for which the line buffer has one more byte.
static constexpr int32_t maximum_profile_line_length = 8191;

// Both strings are blocks of their own, so growing the array moves the entries but leaves the
// texts where they are.
struct profile_entry
{
    char* key;
    char* value;
};

enum command_line_action
{
    print_help,
    print_version,
    set_profile_key
};

struct command_line_option
{
    const char*         long_name;
    char                short_name; // 0: long form only
    command_line_action action;
};

// The long name doubles as the profile key, so renaming an option also changes the key that other
// modules have to ask for.
static const command_line_option command_line_options[] = {
    {"help", 'h', print_help},
    {"version", 'v', print_version},
    {"fullscreen", 'f', set_profile_key},
    {"windowed", 'w', set_profile_key},
    {"nosound", 's', set_profile_key},
    {"nocdrom", 'c', set_profile_key},
    {"joker", 'j', set_profile_key},
    {"direct-mouse", 'd', set_profile_key},
    {"alt-colors", 0, set_profile_key},
    {"sw-cursor", 0, set_profile_key},
};

static profile_entry* profile = nullptr;
static int32_t        profile_count = 0;
static int32_t        profile_capacity = 0;
static char           version_banner[256];

void zorv_initialize(int argc, char** argv, const char* usage_text)
{
    // The order matters: running out of memory in the profile aborts, which needs the crash
    // handler; zorv_initconfig needs the preferences path from zorv_initpaths; and the options
    // come last so that they override both files.
    install_crash_handler();
    zorv_initpaths(argc > 0 ? argv[0] : nullptr);
    zorv_initconfig();
    zorv_parsecommandline(argc, argv, usage_text);
}

void zorv_setversion(const char* banner)
{
    copy_string(version_banner, banner, sizeof version_banner);
}

// The profile is set up before anything else: without memory for it the
// program cannot go on, and ends through the crash handler.
[[noreturn]] static void abort_without_profile_memory(int64_t size, const char* key)
{
    print_warning("couldn't allocate #%lld bytes for the profile key '%s'",
                  static_cast<long long>(size), key);
    std::abort();
}

static char* copy_profile_text(const char* text, const char* key)
{
    int64_t size = static_cast<int64_t>(std::strlen(text)) + 1;
    char*   copy = static_cast<char*>(allocate_block(size));
    if (!copy)
        abort_without_profile_memory(size, key);
    std::memcpy(copy, text, static_cast<size_t>(size));
    return copy;
}

static profile_entry* find_profile_entry(const char* key)
{
    for (int32_t i = 0; i < profile_count; i++)
        if (case_insensitive_compare(profile[i].key, key) == 0)
            return &profile[i];
    return nullptr;
}

void zorv_insertconfig(const char* key, const char* value)
{
    if (profile_entry* entry = find_profile_entry(key)) {
        // Copied before the old value is freed, because value may point into that very text, as
        // when a caller passes on what zorv_getconfig returned.
        char* new_value = copy_profile_text(value, key);
        free_block(entry->value);
        entry->value = new_value;
        return;
    }
    if (profile_count == profile_capacity) {
        // Room for 16 entries at first, then doubled: the 17th key makes it 32, the 33rd makes it
        // 64.
        int32_t capacity = profile_capacity ? 2 * profile_capacity : 16;
        int64_t size = capacity * static_cast<int64_t>(sizeof(profile_entry));
        void*   grown = reallocate_block(profile, size);
        if (!grown)
            abort_without_profile_memory(size, key);
        profile = static_cast<profile_entry*>(grown);
        profile_capacity = capacity;
    }
    profile[profile_count].key = copy_profile_text(key, key);
    profile[profile_count].value = copy_profile_text(value, key);
    // Counted only after both copies are made, so a search never meets a half-filled entry.
    profile_count++;
}

void clear_profile_for_testing()
{
    for (int32_t i = 0; i < profile_count; i++) {
        free_block(profile[i].key);
        free_block(profile[i].value);
    }
    // With the count and capacity back at 0 the next insertion starts again with a block for 16
    // entries.
    free_and_clear_block(&profile);
    profile_count = 0;
    profile_capacity = 0;
}

static bool is_white_space(char c)
{
    // isspace is undefined for negative values, which a plain char above 0x7F can have.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

static char* skip_white_space(char* text)
{
    // The final NUL is no white space, so the loop stops there at the latest.
    while (is_white_space(*text))
        text++;
    return text;
}

static void cut_trailing_white_space(char* text)
{
    size_t length = std::strlen(text);
    while (length > 0 && is_white_space(text[length - 1]))
        text[--length] = '\0';
}

// One line without its newline into line; false at the end of the file.
// A line longer than the limit sets too_long and is read to its end.
static bool read_profile_line(std::FILE* file, char* line, bool* too_long)
{
    int32_t length = 0;
    int     c;
    *too_long = false;
    while ((c = std::getc(file)) != EOF && c != '\n') {
        if (length < maximum_profile_line_length)
            line[length++] = static_cast<char>(c);
        else
            *too_long = true;
    }
    line[length] = '\0';
    // A last line without a newline still counts; end of file with nothing read ends the loop in
    // zorv_parseconfig. An empty line in the middle is returned as such.
    return c != EOF || length > 0;
}

static void parse_profile_line(char* line)
{
    char* key = skip_white_space(line);
    // Splits the line in place: " speed = 3 " gives "speed" and "3", and "a=b=c" gives "a" and
    // "b=c". A carriage return before the newline goes with the trailing white space.
    char* equals = std::strchr(key, '=');
    if (!equals)
        return;
    *equals = '\0';
    cut_trailing_white_space(key);
    char* value = skip_white_space(equals + 1);
    cut_trailing_white_space(value);
    // A line such as "speed=" is ignored, so it cannot blank out a value set earlier.
    if (*key && *value)
        zorv_insertconfig(key, value);
}

void zorv_parseconfig(const char* path)
{
    std::FILE* file = std::fopen(path, "r");
    if (!file)
        return;
    static char line[maximum_profile_line_length + 1];
    bool        too_long;
    // A longer line would otherwise go on as a second line with a key of its own.
    while (read_profile_line(file, line, &too_long))
        if (!too_long)
            parse_profile_line(line);
    std::fclose(file);
}

void zorv_initconfig()
{
    char        path[maximum_zorv_path_length + 1];
    const char* home = std::getenv("HOME");
    if (home && format_path(path, sizeof path, "%s/.zorv/userprofile.txt", home))
        zorv_parseconfig(path);
    const char* preferences = zorv_getprefpath();
    // The path is empty until zorv_initpaths has run, and this file is then passed over.
    if (preferences[0] && format_path(path, sizeof path, "%s/userprofile.txt", preferences))
        zorv_parseconfig(path);
}

// Never returns; the print_help case in apply_option relies on that, having no break before the
// version case.
[[noreturn]] static void print_usage(const char* program, const char* usage_text, int status)
{
    std::printf("Vosk II: Greyharrower for Linux, built by the vosk2 project.\n"
                "Report problems to the vosk2 developers.\n\n");
    std::printf("Usage: %s [options]\n", program);
    std::printf("\t[-h | --help]        Display this help message\n"
                "\t[-v | --version]     Display the game version\n"
                "\t[-f | --fullscreen]  Run the game fullscreen\n"
                "\t[-w | --windowed]    Run the game in a window\n"
                "\t[-s | --nosound]     Do not access the soundcard\n"
                "\t[-c | --nocdrom]     Do not access the CD-ROM\n"
                "\t--sw-cursor          Use a software mouse cursor\n");
    std::printf("%s\n", usage_text ? usage_text : "");
    std::exit(status);
}

static void apply_option(const command_line_option* option, const char* program,
                         const char* usage_text)
{
    // The two finders answer null for an unknown option, and that ends the program here with
    // status 1.
    if (!option)
        print_usage(program, usage_text, 1);
    switch (option->action) {
    case print_help:
        print_usage(program, usage_text, 0);
    case print_version:
        std::printf("%s", version_banner);
        std::printf("Built with glibc-%d.%d on %s\n", 2, 0, "Jul 28 1999");
        std::exit(0);
    case set_profile_key:
        zorv_insertconfig(option->long_name, "1");
        break;
    }
}

static const command_line_option* find_long_option(const char* name)
{
    // The match is exact and respects case, and options take no value: "--fullscreen=1" is an
    // unknown option.
    for (const command_line_option& option : command_line_options)
        if (std::strcmp(option.long_name, name) == 0)
            return &option;
    return nullptr;
}

static const command_line_option* find_short_option(char letter)
{
    for (const command_line_option& option : command_line_options)
        if (option.short_name && option.short_name == letter)
            return &option;
    return nullptr;
}

void zorv_parsecommandline(int argc, char** argv, const char* usage_text)
{
    const char* program = argc > 0 && argv[0] ? argv[0] : "vosk2";
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        // Launch keywords ("-mesh thkm") follow "--"; the shell finds them in
        // the whole command line.
        if (std::strcmp(argument, "--") == 0)
            break;
        if (std::strncmp(argument, "--", 2) == 0)
            apply_option(find_long_option(argument + 2), program, usage_text);
        else if (argument[0] == '-')
            for (const char* letter = argument + 1; *letter; letter++)
                apply_option(find_short_option(*letter), program, usage_text);
    }
}

// The text belongs to the profile: it must not be freed, and it is gone once the key gets a new
// value.
const char* zorv_getconfig(const char* key)
{
    const profile_entry* entry = find_profile_entry(key);
    return entry ? entry->value : "";
}

bool zorv_getconfig_bool(const char* key)
{
    const char* value = zorv_getconfig(key);
    char*       end;
    long        number = std::strtol(value, &end, 10);
    // Leading digits are enough, so "2x" is true; "0", "-1", "on" and a missing key are false.
    if (end != value && number > 0)
        return true;
    return case_insensitive_compare(value, "true") == 0 ||
           case_insensitive_compare(value, "yes") == 0;
}

int32_t zorv_getconfig_int(const char* key)
{
    long number = std::strtol(zorv_getconfig(key), nullptr, 10);
    // Clamps instead of wrapping: "3000000000" gives 2147483647. Text without a leading number, or
    // a missing key, gives 0.
    return static_cast<int32_t>(number < INT32_MIN   ? INT32_MIN
                                : number > INT32_MAX ? INT32_MAX
                                                     : number);
}

float zorv_getconfig_float(const char* key)
{
    return std::strtof(zorv_getconfig(key), nullptr);
}
