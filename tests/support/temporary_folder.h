// Temporary folders for tests: each one is new and empty, lives under the
// test temporary directory and is removed with everything in it when the
// object goes away, so parallel test processes never share a path.
#pragma once

#include <string>

class temporary_folder
{
  public:
    temporary_folder();
    ~temporary_folder();
    temporary_folder(const temporary_folder&) = delete;
    temporary_folder& operator=(const temporary_folder&) = delete;

    // The folder's absolute path, without a trailing "/".
    const std::string& path() const { return folder_path; }

    // The folder's path, "/", relative.
    std::string join(const std::string& relative) const;

    // Creates the folder relative (its parent must exist) with the given mode;
    // returns its path.
    std::string make_folder(const std::string& relative, unsigned mode = 0755) const;

    // Writes contents to the file relative (its folder must exist), replacing
    // it; returns its path.
    std::string write_file(const std::string& relative, const std::string& contents) const;

  private:
    std::string folder_path;
};

// The whole contents of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

// The permission bits of a file or folder (mode & 07777); -1 when missing.
int get_permissions(const std::string& path);
