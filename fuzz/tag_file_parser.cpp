// Fuzz target: one input is a plug-in file found by the scan. It goes through
// the header check, the tag headers and the entry points, is entered for a
// game, and every tag it offers is read both ways. The same bytes are also
// taken as a list of required plug-ins from a peer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "scratch_folder.h"
#include "tags/local_tags.h"
#include "tags/tag_file_opening.h"
#include "tags/tag_files.h"

static void write_plugin_file(const uint8_t* data, size_t size)
{
    FILE* stream = std::fopen("plugins/fuzzed", "wb");
    if (!stream)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, stream) != size)
        std::abort();
    std::fclose(stream);
}

static void read_every_tag()
{
    static char buffer[0x10000];
    tag_info    any;
    initialize_tag_query(&any);
    static int32_t indexes[maximum_tag_count];
    int32_t        count = query_tags(&any, indexes, maximum_tag_count);
    for (int32_t i = 0; i < count; i++) {
        tag_info info;
        if (!get_tag_info(indexes[i], &info))
            continue;
        int32_t size = info.size < int32_t{sizeof buffer} ? info.size : int32_t{sizeof buffer};
        tag_file_read(indexes[i], 0, size, buffer);
        tag_file_read_ahead(indexes[i], info.size - size, size, buffer);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = enter_scratch_folder();
    if (!ready)
        std::abort();
    initialize_tag_files();
    write_plugin_file(data, size);
    open_tag_files(-1);
    rescan_plugins();
    list_entry_points(nullptr);
    open_game_plugin(0);
    read_every_tag();
    close_game_plugin();
    close_tag_files();

    int16_t rows[maximum_required_plugin_count];
    int32_t count;
    char    missing[256];
    decode_required_plugins(rows, &count, data,
                            size < required_plugin_list_size ? int32_t(size)
                                                             : required_plugin_list_size,
                            missing, sizeof missing);
    return 0;
}
