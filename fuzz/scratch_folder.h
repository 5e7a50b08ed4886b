// The fuzz targets that need a per-user directory work in a private scratch
// folder, made once and removed when the program ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline std::string& scratch_folder_path()
{
    static std::string path;
    return path;
}

inline void remove_scratch_folder()
{
    std::error_code error;
    std::filesystem::remove_all(scratch_folder_path(), error);
}

// Makes the folder and enters it; false when that fails.
inline bool enter_scratch_folder()
{
    const char*  temporary = std::getenv("TMPDIR");
    std::string& path = scratch_folder_path();
    path = std::string(temporary && temporary[0] ? temporary : "/tmp") + "/vosk2-fuzz-XXXXXX";
    if (!mkdtemp(path.data()) || chdir(path.c_str()) != 0)
        return false;
    std::atexit(remove_scratch_folder);
    return true;
}
