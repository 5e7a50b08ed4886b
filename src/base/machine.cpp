/*
 * Answers questions about the machine from the C library and the kernel's memory report, and hands
 * out fixed texts. The two memory functions read the report afresh on every call, so nothing is
 * cached between them. Results that are text go into the caller's buffer through copy_string,
 * except the login name, which lives in a static buffer, and the system name, which is a literal.
 */
#include "base/machine.h"

#include "base/string_functions.h"

#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

int16_t system_kind = 0;

static const char* const default_meminfo_path = "/proc/meminfo";
static const char*       meminfo_path = default_meminfo_path;

// The order must follow the port_message numbers. Entries with %s are templates: get_port_message
// copies them unformatted, so filling in the name is left to the caller. Empty texts pad the table
// to its 22 entries.
static const char* const port_messages[number_of_port_messages] = {
    "There is not enough memory to run Vosk II.",
    "Vosk_PVD",
    "Are you sure you want to replace the saved game \"%s\"?",
    "Are you sure you want to delete the saved game \"%s\"?",
    "Are you sure you want to replace the film \"%s\"?",
    "Are you sure you want to delete the film \"%s\"?",
    "Right Handed",
    "Left Handed",
    "User 1",
    "User 2",
    "User 3",
    "", "", "", "", "", "", "", "", "", "", "",
};

void initialize_platform() {}

void platform_alert() {}

void read_system_version() { system_kind = system_kind_linux; }

const char* get_system_name(int16_t kind)
{
    static const char* const names[] = {"", "MacOS", "Win95", "Win98", "WinNT", "Linux"};
    return kind >= 0 && kind < static_cast<int16_t>(sizeof names / sizeof names[0]) ? names[kind] : "";
}

void set_meminfo_path_for_testing(const char* path) { meminfo_path = path ? path : default_meminfo_path; }

struct memory_report
{
    int64_t total;
    int64_t free;
    int64_t buffers;
    int64_t cached;
};

// Reads the kernel's "Label: value kB" lines into bytes; lines that are
// missing or odd leave their field at 0.
static bool read_memory_report(memory_report* report)
{
    *report = {};
    FILE* file = std::fopen(meminfo_path, "r");
    if (!file)
    {
        std::fputs("Cannot open '/proc/meminfo'!\n"
                   "Your kernel needs to be compiled with the /proc filesystemsupport.\n",
                   stderr);
        return false;
    }
    char line[256];
    while (std::fgets(line, sizeof line, file))
    {
        char label[64];
        long long kilobytes = 0;
        // The width 63 leaves room for the terminator in label. The upper bound keeps the product
        // with 1024 within 2^50, far from overflowing int64_t.
        if (std::sscanf(line, "%63[^:]: %lld", label, &kilobytes) != 2 || kilobytes < 0 ||
            kilobytes > (1LL << 40))
            continue;
        int64_t bytes = static_cast<int64_t>(kilobytes) * 1024;
        if (std::strcmp(label, "MemTotal") == 0)
            report->total = bytes;
        else if (std::strcmp(label, "MemFree") == 0)
            report->free = bytes;
        else if (std::strcmp(label, "Buffers") == 0)
            report->buffers = bytes;
        else if (std::strcmp(label, "Cached") == 0)
            report->cached = bytes;
    }
    std::fclose(file);
    return true;
}

int64_t get_total_memory()
{
    memory_report report;
    return read_memory_report(&report) ? report.total : 0;
}

int64_t get_free_memory()
{
    memory_report report;
    // Buffers and page cache count as free because the kernel can largely give them back on
    // demand: 1000 kB free, 200 kB buffers and 300 kB cached give 1536000 bytes.
    return read_memory_report(&report) ? report.free + report.buffers + report.cached : 0;
}

char* get_port_message(char* buffer, int32_t size, int32_t index)
{
    const char* text = index >= 0 && index < number_of_port_messages ? port_messages[index] : "";
    copy_string(buffer, text, size);
    return buffer;
}

const char* get_login_name()
{
    // The buffer is shared by all calls, so a caller gets the same pointer each time and must not
    // free it.
    static char login_name[64];
    // The fallback goes in first and is overwritten only when an entry matches.
    copy_string(login_name, "Player", sizeof login_name);
    uid_t user = getuid();
    setpwent();
    // Walks the password database from its start, which setpwent ensures; the first entry with the
    // user id wins when several share it.
    for (passwd* entry = getpwent(); entry; entry = getpwent())
    {
        if (entry->pw_uid == user)
        {
            copy_string(login_name, entry->pw_name, sizeof login_name);
            break;
        }
    }
    endpwent();
    return login_name;
}

void get_machine_name(char* buffer, int32_t length)
{
    utsname names;
    // When uname fails the structure is not filled in, so the name is made empty before it is
    // copied.
    if (uname(&names) != 0)
        names.nodename[0] = '\0';
    copy_string(buffer, names.nodename, length);
}
