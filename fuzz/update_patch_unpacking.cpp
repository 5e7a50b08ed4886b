// Fuzz target: the input is a patch download as the data connection
// delivers it. It passes through the download buffer into the temporary
// file and is unpacked and checked as patch 2; whatever was installed is
// removed again.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "online/circular_buffer.h"
#include "online/update_client.h"
#include "scratch_folder.h"
#include "tags/tag_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready =
        enter_scratch_folder() && mkdir("plugins", 0700) == 0 && create_update_download_buffer();
    if (!ready)
        std::abort();
    if (size > (1u << 20))
        return 0;
    initialize_tag_files();
    if (!open_download_file())
        std::abort();
    for (size_t at = 0; at < size;) {
        const size_t piece = size - at < 65536 ? size - at : 65536;
        if (!write_circular_buffer(get_update_download_buffer(), data + at,
                                   static_cast<int32_t>(piece)) ||
            !write_out_file())
            std::abort();
        at += piece;
    }
    decompress_downloaded_file("Patch 2", 2);
    unlink("plugins/Patch 2");
    return 0;
}
