// Calls into modules that are not built yet reach named stand-ins, kept in
// the module files that will later hold the real procedures, so that each
// module's own work replaces bodies and leaves its callers alone. A stand-in
// says once on standard error that it was called and answers what its
// callers rely on. Any thread may call.
#pragma once

// Prints "STUB: Call to <module>, <function>" the first time this function is
// named, and tells the test observer of every call.
void announce_stand_in_call(const char* module, const char* function);

// Tests watch every stand-in call; null stops watching.
typedef void (*stand_in_observer)(const char* module, const char* function);
void set_stand_in_observer_for_testing(stand_in_observer observer);
