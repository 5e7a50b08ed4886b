// CRC-32 of ISO 3309 (reflected polynomial 0xEDB88320, as in zlib and PNG).
// The tag files keep a running value over the bytes they read or write and
// store it without the final inversion; crc32_buffer gives the finished CRC.
#pragma once

#include <cstdint>

// Sets the running value to 0xFFFFFFFF.
void crc32_start(uint32_t* crc);

// Adds count bytes to the running value; no final inversion.
void crc32_update(uint32_t* crc, const void* bytes, int64_t count);

// The finished CRC-32 of a buffer: the inverse of the running value over it.
uint32_t crc32_buffer(const void* bytes, int64_t count);

struct file_specification;

// The finished CRC-32 of an open file from its position to its end, read in
// 128 KB chunks; the position is restored. 0 when memory or a read fails.
uint32_t crc32_file(file_specification* file);
