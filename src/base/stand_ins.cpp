#include "base/stand_ins.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

constexpr int32_t maximum_announced_stand_ins = 512;

static std::mutex        announcement_mutex;
static const char*       announced_functions[maximum_announced_stand_ins];
static int32_t           announced_count = 0;
static stand_in_observer observer = nullptr;

// True the first time the function is named (or when the table is full, so
// that nothing goes unsaid). Callers name functions with literals, so the
// same pointer usually comes again: stand-ins called every tick look the
// pointer up before comparing any text.
static bool first_announcement(const char* function)
{
    for (int32_t i = 0; i < announced_count; i++)
        if (announced_functions[i] == function)
            return false;
    for (int32_t i = 0; i < announced_count; i++)
        if (std::strcmp(announced_functions[i], function) == 0)
            return false;
    if (announced_count < maximum_announced_stand_ins)
        announced_functions[announced_count++] = function;
    return true;
}

void announce_stand_in_call(const char* module, const char* function)
{
    std::lock_guard<std::mutex> lock(announcement_mutex);
    if (first_announcement(function))
        std::fprintf(stderr, "STUB: Call to %s, %s\n", module, function);
    if (observer)
        observer(module, function);
}

void set_stand_in_observer_for_testing(stand_in_observer new_observer)
{
    std::lock_guard<std::mutex> lock(announcement_mutex);
    observer = new_observer;
}
