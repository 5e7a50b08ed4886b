// What every fuzz target shares: the per-user directory is a private scratch
// folder, made once and removed when the program ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline std::string& get_scratch_folder()
{
    static std::string folder;
    return folder;
}

inline void remove_scratch_folder()
{
    std::error_code error;
    std::filesystem::remove_all(get_scratch_folder(), error);
}

// Makes the folder the working directory; false when that fails.
inline bool enter_scratch_folder()
{
    const char*  temporary = std::getenv("TMPDIR");
    std::string& folder = get_scratch_folder();
    folder = std::string(temporary && temporary[0] ? temporary : "/tmp") + "/vosk2-fuzz-XXXXXX";
    if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0)
        return false;
    std::atexit(remove_scratch_folder);
    return true;
}
