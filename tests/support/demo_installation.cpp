#include "support/demo_installation.h"

#include "support/child_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

const std::string& get_demo_installation()
{
    static temporary_folder folder;
    static bool             made = false;
    static std::string      path = folder.join("demo");
    if (!made) {
        made = true;
        child_process_options options;
        options.program = VOSK2_BINARY_DIR "/tools/vosk2-mkdata";
        options.arguments = {options.program, path};
        // A second of work that a machine loaded with parallel test runs
        // can stretch past the default 20 seconds.
        options.timeout_milliseconds = 180000;
        child_process_result result = run_child_process(options);
        if (!result.started || result.exit_status != 0)
            ADD_FAILURE() << "vosk2-mkdata failed (" << result.exit_status << "):\n"
                          << result.standard_error;
        // Programs started on it go straight past the prologue; the movie
        // tests take the movie from beside it.
        std::error_code error;
        std::filesystem::rename(path + "/cutscenes/prologue.mpg", folder.join("prologue.mpg"),
                                error);
    }
    return path;
}

std::string get_demo_prologue_movie()
{
    std::string    installation = get_demo_installation();
    std::string    movie = std::filesystem::path(installation).parent_path() / "prologue.mpg";
    std::error_code error;
    return std::filesystem::is_regular_file(movie, error) ? movie : std::string();
}
