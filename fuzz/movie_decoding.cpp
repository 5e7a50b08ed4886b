// Fuzz target: one input is a movie file as a map or an installation may
// bring it. It is opened and decoded from memory through the same demuxer
// and decoder whitelists as a played movie, and every picture is converted
// into a 640 x 480 32-bit picture.
#include <cstddef>
#include <cstdint>

#include "sound/movies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8 * 1024 * 1024)
        return 0;
    decode_movie_from_memory(data, static_cast<int32_t>(size), 640, 480);
    return 0;
}
