/*
 * Makes a uniquely named folder, offers helpers that build paths and entries below it, and deletes
 * the whole tree at the end. Failures while making things are reported with ADD_FAILURE, which
 * fails the running test but lets it go on, so a path is returned even then. The free functions
 * report through their return values instead.
 */
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

temporary_folder::temporary_folder()
{
    std::string pattern = testing::TempDir() + "vosk2_XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data()))
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
    char resolved[PATH_MAX];
    // Code under test resolves real paths; the folder's own path is already one.
    folder_path = realpath(pattern.c_str(), resolved) ? resolved : pattern;
}

static int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    // Tests may leave folders without write or search rights behind.
    chmod(path, 0700);
    return std::remove(path);
}

temporary_folder::~temporary_folder()
{
    // FTW_DEPTH visits a folder's contents before the folder, which can only be removed once
    // empty. FTW_PHYS does not follow symbolic links, so the link goes and its target stays.
    nftw(folder_path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string temporary_folder::join(const std::string& relative) const
{
    return folder_path + "/" + relative;
}

std::string temporary_folder::make_folder(const std::string& relative, unsigned mode) const
{
    std::string path = join(relative);
    if (mkdir(path.c_str(), mode) != 0)
        ADD_FAILURE() << "mkdir failed for " << path;
    return path;
}

std::string temporary_folder::write_file(const std::string& relative,
                                         const std::string& contents) const
{
    std::string   path = join(relative);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
    if (!file)
        ADD_FAILURE() << "cannot write " << path;
    return path;
}

std::string read_file(const std::string& path)
{
    std::ifstream      file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

int get_permissions(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}
