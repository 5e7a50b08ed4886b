// The pixel arithmetic the 2D drawing modules share: which targets may be
// written, the transparency level a blend uses and the blend of one pixel
// into another in each screen format. A level table T is 32 × 32 bytes:
// T[source channel + 32 × destination channel] is the 5-bit result.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/accelerated_device.h"
#include "shapes/bitmaps.h"
#include "shapes/shading_tables.h"

// Flags of targets no primitive writes: run-length rows, alpha-index pixels.
constexpr uint16_t bitmap_flags_refusing_drawing =
    bitmap_flag_run_length | bitmap_flag_alpha_index | bitmap_flag_alpha_index_other |
    bitmap_flag_not_remappable;

constexpr int32_t transparency_level_size = 32 * 32;

// A target the software primitives may write: present, in one of the
// screen's formats (an accelerated device's format belongs to that device)
// and with plain pixels.
inline bool bitmap_accepts_drawing(const bitmap_data* bitmap)
{
    return bitmap && !(bitmap->flags & bitmap_flags_refusing_drawing) &&
           !is_accelerated_pixel_format(bitmap->pixel_format) &&
           bitmap->pixel_format >= pixel_format_16_555 && bitmap->pixel_format <= pixel_format_32;
}

// The level table of level (0 to 15) of the caller's transparency tables;
// without tables, transparency table 0 serves. Null when there is none.
inline const uint8_t* transparency_level_table(const void* tables, int32_t level)
{
    const uint8_t* base = tables ? static_cast<const uint8_t*>(tables) : get_transparency_table(0);
    return base ? base + (level & 15) * transparency_level_size : nullptr;
}

inline uint32_t blend_channel(const uint8_t* level, uint32_t source, uint32_t destination)
{
    return level[(source & 31) + 32 * (destination & 31)];
}

// 5-5-5: three 5-bit channels.
inline uint16_t blend_pixel_555(uint32_t s, uint32_t d, const uint8_t* level)
{
    return static_cast<uint16_t>(blend_channel(level, s >> 10, d >> 10) << 10 |
                                 blend_channel(level, s >> 5, d >> 5) << 5 |
                                 blend_channel(level, s, d));
}

// 5-6-5: green blends its top five bits and its lowest bit becomes 0.
inline uint16_t blend_pixel_565(uint32_t s, uint32_t d, const uint8_t* level)
{
    return static_cast<uint16_t>(blend_channel(level, s >> 11, d >> 11) << 11 |
                                 blend_channel(level, s >> 6, d >> 6) << 6 |
                                 blend_channel(level, s, d));
}

// 32-bit: each byte's top five bits, the result shifted back up; the top
// byte becomes 0xff.
inline uint32_t blend_pixel_32(uint32_t s, uint32_t d, const uint8_t* level)
{
    return 0xff000000u | blend_channel(level, s >> 19, d >> 19) << 19 |
           blend_channel(level, s >> 11, d >> 11) << 11 | blend_channel(level, s >> 3, d >> 3) << 3;
}

// The blend of s into d in a screen format (0 to 2).
inline uint32_t blend_pixel(int16_t pixel_format, uint32_t s, uint32_t d, const uint8_t* level)
{
    switch (pixel_format) {
    case pixel_format_16_555:
        return blend_pixel_555(s, d, level);
    case pixel_format_16_565:
        return blend_pixel_565(s, d, level);
    default:
        return blend_pixel_32(s, d, level);
    }
}

// Pixels of collection bitmaps may lie at any byte of their data block.
template <typename Value> inline Value load_unaligned(const uint8_t* address)
{
    Value value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

// A screen format as a type, for drawing loops instantiated once per format:
// its pixel, its blend and the packing of three 5-bit channels.
template <int16_t pixel_format> struct screen_format;

template <> struct screen_format<pixel_format_16_555>
{
    using pixel = uint16_t;
    static pixel blend(uint32_t s, uint32_t d, const uint8_t* level)
    {
        return blend_pixel_555(s, d, level);
    }
    static pixel pack(uint32_t r, uint32_t g, uint32_t b)
    {
        return static_cast<pixel>(r << 10 | g << 5 | b);
    }
};

template <> struct screen_format<pixel_format_16_565>
{
    using pixel = uint16_t;
    static pixel blend(uint32_t s, uint32_t d, const uint8_t* level)
    {
        return blend_pixel_565(s, d, level);
    }
    static pixel pack(uint32_t r, uint32_t g, uint32_t b)
    {
        return static_cast<pixel>(r << 11 | g << 6 | b);
    }
};

template <> struct screen_format<pixel_format_32>
{
    using pixel = uint32_t;
    static pixel blend(uint32_t s, uint32_t d, const uint8_t* level)
    {
        return blend_pixel_32(s, d, level);
    }
    static pixel pack(uint32_t r, uint32_t g, uint32_t b)
    {
        return 0xff000000u | r << 19 | g << 11 | b << 3;
    }
};
