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

#include "base/errors.h"
#include "base/machine.h"
#include "base/world_math.h"
#include "platform/zorv_paths.h"
#include "render/fonts.h"
#include "support/map_modules.h"
#include "shapes/shading_tables.h"
#include "shapes/shapes.h"
#include "sound/sound_definitions.h"
#include "tags/definitions.h"
#include "tags/string_lists.h"
#include "tags/tag_file_opening.h"
#include "tags/tag_files.h"
#include "world/media.h"
#include "world/mesh.h"

// A folder made under /tmp and the demo installation written by the build's
// vosk2-mkdata (tools/ next to bench/) into its "demo"; "" when either fails.
inline std::string write_demo_installation(std::filesystem::path* folder)
{
    char pattern[] = "/tmp/vosk2-bench-XXXXXX";
    char executable[PATH_MAX] = {};
    if (!mkdtemp(pattern) || readlink("/proc/self/exe", executable, sizeof executable - 1) < 0)
        return "";
    *folder = pattern;
    std::string mkdata =
        (std::filesystem::path(executable).parent_path().parent_path() / "tools/vosk2-mkdata").string();
    std::string installation = (*folder / "demo").string();
    pid_t       child = fork();
    if (child == 0) {
        execl(mkdata.c_str(), mkdata.c_str(), installation.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0)
        return "";
    return installation;
}

struct demo_installation
{
    std::filesystem::path    folder;
    std::vector<std::string> base_files;
    bool                     ready = false;

    demo_installation()
    {
        std::string installation = write_demo_installation(&folder);
        if (installation.empty())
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

// Start-up as a map load needs it: the artwork, string, sound and media
// groups and the mesh; more registers a program's own groups before the
// tag files are opened. False when they cannot be opened.
inline bool start_map_modules(void (*more)() = nullptr)
{
    read_system_version();
    initialize_errors("Vosk II");
    register_map_groups();
    if (more)
        more();
    return open_tag_files(-1);
}

// A new map's groups begun, as the new-map order begins them before the
// mesh is loaded.
inline void begin_map_definitions()
{
    initialize_shapes_for_new_map(false);
    begin_string_definitions();
    begin_sound_definitions();
    begin_definition_group(&media_definition_group);
    initialize_connectors_for_new_map();
}

// Start-up as text needs it: the error reporter, the shading tables, the tag
// files, and the string and font groups registered and begun; more
// registers a program's own groups after the fonts.
inline void start_font_modules(void (*more)() = nullptr)
{
    read_system_version();
    initialize_errors("vosk2-bench");
    initialize_shading_tables();
    open_tag_files(-1);
    clear_definition_groups();
    register_string_definitions();
    register_fonts();
    if (more)
        more();
    begin_string_definitions();
    initialize_fonts_for_new_map();
}
