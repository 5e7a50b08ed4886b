// vosk2-mkdata DIR: writes the demo installation into DIR: the five base tag
// files in DIR/tags, made by the registered builders (one per tag group),
// the window icon DIR/icon.bmp, the splash and closing pictures DIR/splash.bmp
// and DIR/trailer.bmp and the prologue movie DIR/cutscenes/prologue.mpg,
// through the tag file system itself. The tags are first made as local tags in
// a private scratch folder that serves as the per-user directory. The output
// is the same byte for byte on every run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "base/errors.h"
#include "base/heap_sort.h"
#include "base/machine.h"
#include "demo_data.h"
#include "effects_data.h"
#include "tags/local_tags.h"
#include "tags/tag_file_writer.h"
#include "tags/tag_files.h"
#include "world/mesh.h"

struct registered_builder
{
    const char*       name;
    demo_data_builder build;
};

constexpr int32_t maximum_builders = 64;

static registered_builder builders[maximum_builders];
static int32_t            builder_count = 0;

static const char* const base_file_names[number_of_base_files] = {
    "small install", "medium install", "large install", "international small install",
    "international large install"};

bool register_demo_data_builder(const char* name, demo_data_builder builder)
{
    if (builder_count == maximum_builders) {
        std::fprintf(stderr, "vosk2-mkdata: more than %d builders\n", maximum_builders);
        std::exit(1);
    }
    builders[builder_count++] = {name, builder};
    return true;
}

bool add_demo_tag(tag group, tag tag_id, const char* name, const void* data, int32_t size)
{
    const tag_group* row = get_tag_group_definition(group);
    int32_t index = row ? create_local_tag_with_id(group, name, row->version, tag_id) : -1;
    if (index != -1 && tag_file_write(&index, 0, size, data))
        return true;
    std::fprintf(stderr, "vosk2-mkdata: couldn't make tag '%s' '%s' (%s)\n", tag_to_string(group),
                 tag_to_string(tag_id), name);
    return false;
}

static int compare_builders(const void* a, const void* b)
{
    return std::strcmp(static_cast<const registered_builder*>(a)->name,
                       static_cast<const registered_builder*>(b)->name);
}

static bool is_local_tag_of_kind(const tag_header* header, void* context)
{
    return header->file_type == tag_file_type_local &&
           header->kind == *static_cast<const int32_t*>(context);
}

// Base file k holds the local tags of kind k, in the order they were made.
static bool write_base_file(const std::string& tags_folder, int32_t kind)
{
    static int32_t indexes[maximum_tag_count];
    int32_t count = query_tags_with(is_local_tag_of_kind, &kind, indexes, maximum_tag_count);
    file_specification file;
    initialize_file_specification(&file, search_root_unchanged);
    return append_folder_name(&file, tags_folder.c_str()) &&
           set_file_name(&file, base_file_names[kind]) &&
           write_monolithic_file(&file, "", tag_file_type_base_data, 0, indexes, count);
}

static bool build_installation(const std::string& tags_folder)
{
    initialize_tag_files();
    // Entry points are titled from their maps' string lists.
    set_mesh_title_reader(read_mesh_map_strings);
    heap_sort(builders, builder_count, sizeof builders[0], compare_builders);
    for (int32_t i = 0; i < builder_count; i++)
        if (!builders[i].build()) {
            std::fprintf(stderr, "vosk2-mkdata: the %s builder failed\n", builders[i].name);
            return false;
        }
    for (int32_t kind = 0; kind < number_of_base_files; kind++)
        if (!write_base_file(tags_folder, kind))
            return false;
    close_tag_files();
    return true;
}

// A private folder for the local tags; removed whatever happens.
static std::string make_scratch_folder()
{
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary && temporary[0] ? temporary : "/tmp") +
                          "/vosk2-mkdata-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// The "cutscenes" folder and the prologue in it.
static bool write_cutscenes(const std::filesystem::path& installation)
{
    std::error_code error;
    std::filesystem::create_directories(installation / "cutscenes", error);
    if (error) {
        std::fprintf(stderr, "vosk2-mkdata: couldn't create the cutscenes folder: %s\n",
                     error.message().c_str());
        return false;
    }
    return write_demo_prologue((installation / "cutscenes" / "prologue.mpg").string());
}

int main(int argc, char** argv)
{
    // --flame-group-lifetime=TICKS writes the variant some tests need.
    int flame_group_lifetime = 0, consumed = 0;
    if (argc == 3 && std::sscanf(argv[1], "--flame-group-lifetime=%d%n", &flame_group_lifetime,
                                 &consumed) == 1 &&
        argv[1][consumed] == 0 && flame_group_lifetime > 0) {
        set_demo_flame_group_lifetime(flame_group_lifetime);
        argv++;
        argc--;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: vosk2-mkdata [--flame-group-lifetime=TICKS] DIR\n");
        return 2;
    }
    std::error_code   error;
    std::filesystem::path installation = std::filesystem::absolute(argv[1], error);
    std::filesystem::path tags_folder = installation / "tags";
    std::filesystem::create_directories(tags_folder, error);
    if (error) {
        std::fprintf(stderr, "vosk2-mkdata: couldn't create %s: %s\n", tags_folder.c_str(),
                     error.message().c_str());
        return 1;
    }
    std::string scratch = make_scratch_folder();
    if (scratch.empty() || chdir(scratch.c_str()) != 0) {
        std::perror("vosk2-mkdata: scratch folder");
        return 1;
    }
    read_system_version();
    initialize_errors("vosk2-mkdata");
    bool built = build_installation(tags_folder.string()) &&
                 write_demo_icon((installation / "icon.bmp").string()) &&
                 write_demo_pictures(installation.string()) &&
                 write_cutscenes(installation);
    if (chdir("/") != 0)
        std::perror("vosk2-mkdata: chdir");
    std::filesystem::remove_all(scratch, error);
    if (!built)
        std::fprintf(stderr, "vosk2-mkdata: couldn't write the installation in %s\n",
                     installation.c_str());
    return built ? 0 : 1;
}
