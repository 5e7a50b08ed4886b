// The demo installation the benchmarks load: written once per program by
// vosk2-mkdata of the same build (tools/ next to bench/) into a temporary
// folder that also serves as home, with the per-user directory as working
// directory and the tag file system started.
#pragma once

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/zorv_paths.h"
#include "tags/tag_files.h"

struct demo_installation
{
    std::filesystem::path    folder;
    std::vector<std::string> base_files;
    bool                     ready = false;

    demo_installation()
    {
        char pattern[] = "/tmp/vosk2-bench-XXXXXX";
        char executable[PATH_MAX] = {};
        if (!mkdtemp(pattern) || readlink("/proc/self/exe", executable, sizeof executable - 1) < 0)
            return;
        folder = pattern;
        std::string mkdata =
            (std::filesystem::path(executable).parent_path().parent_path() / "tools/vosk2-mkdata")
                .string();
        std::string installation = (folder / "demo").string();
        pid_t       child = fork();
        if (child == 0) {
            execl(mkdata.c_str(), mkdata.c_str(), installation.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || status != 0)
            return;
        for (const auto& entry : std::filesystem::directory_iterator(installation + "/tags"))
            base_files.push_back(entry.path().string());
        setenv("HOME", folder.c_str(), 1);
        setenv("VOSK2_DATA", installation.c_str(), 1);
        zorv_setgamename("vosk2");
        zorv_initpaths("vosk2");
        ready = chdir(zorv_getprefpath()) == 0;
        initialize_tag_files();
    }

    ~demo_installation()
    {
        close_tag_files();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

inline demo_installation& get_installation()
{
    static demo_installation installation;
    return installation;
}
