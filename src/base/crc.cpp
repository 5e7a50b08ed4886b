#include "base/crc.h"

#include <zlib.h>

// zlib keeps its value inverted between calls; the running value is its
// inverse, so each update inverts on the way in and on the way out.
void crc32_start(uint32_t* crc)
{
    *crc = 0xFFFFFFFF;
}

void crc32_update(uint32_t* crc, const void* bytes, int64_t count)
{
    if (count <= 0)
        return;
    uLong finished = crc32_z(*crc ^ 0xFFFFFFFFul, static_cast<const Bytef*>(bytes),
                             static_cast<z_size_t>(count));
    *crc = static_cast<uint32_t>(finished) ^ 0xFFFFFFFF;
}

uint32_t crc32_buffer(const void* bytes, int64_t count)
{
    uint32_t crc;
    crc32_start(&crc);
    crc32_update(&crc, bytes, count);
    return crc ^ 0xFFFFFFFF;
}
