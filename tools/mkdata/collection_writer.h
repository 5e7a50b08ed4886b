// Writers of artwork tags in their stored big-endian form: a collection
// ('.256') from a description of its colours, hue changes, bitmaps,
// instances, sequences and shadow maps, and a collection reference ('core').
// vosk2-mkdata makes its collections with them and the tests write their
// collections through them.
//
// A written collection is its 320-byte definition, then the data block: the
// colour table, hue changes, bitmap references, instances, sequence
// references, shadow maps, blend and remap tables, the sequences' data and
// the bitmaps, each starting on a 4-byte boundary. Empty sections have
// offset and size 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/string_functions.h"
#include "shapes/colors.h"

struct written_bitmap
{
    std::string name;
    int16_t     width;
    int16_t     height;
    int16_t     pixel_format; // 2, 3 or 4 (see shapes/bitmaps.h)
    uint16_t    flags;        // stored flags; run-length adds 0x4
    bool        run_length;   // rows as spans of the non-zero pixels
    // width × height pixel values, row by row.
    std::vector<uint32_t> pixels;
};

struct written_instance
{
    int32_t flags;
    int16_t registration_x;
    int16_t registration_y;
    int16_t key_x;
    int16_t key_y;
    int16_t bitmap_index;
};

struct written_frame
{
    int16_t              shadow_map_index;
    std::vector<int16_t> instances; // one per view
};

struct written_sequence
{
    std::string                name;
    uint32_t                   flags;
    int32_t                    scale;
    int16_t                    views;
    int16_t                    ticks_per_frame;
    int16_t                    key_frame;
    int16_t                    loop_frame;
    std::array<tag, 3>         sounds; // -1 none
    int16_t                    transfer_mode;
    int16_t                    transfer_period;
    int32_t                    radius; // 16.16 pixels
    int32_t                    bottom;
    int32_t                    top;
    std::vector<written_frame> frames;
};

struct written_hue_change
{
    int16_t                 hue_start;
    int16_t                 hue_end;
    std::array<uint8_t, 32> color_set;
    int16_t                 minimum_saturation;
    int16_t                 reference_hue;
    int16_t                 flags;
};

struct written_shadow_map
{
    uint32_t flags;
    int32_t  registration_x;
    int32_t  registration_y;
    int16_t  bitmap_index;
};

struct written_collection
{
    uint32_t                        flags; // 0x100: a landscape collection
    std::vector<rgb_color>          colors;
    std::vector<written_hue_change> hue_changes;
    std::vector<written_bitmap>     bitmaps;
    std::vector<written_instance>   instances;
    std::vector<written_sequence>   sequences;
    std::vector<written_shadow_map> shadow_maps;
    std::vector<uint8_t>            blend_table; // empty or 65536 bytes
    std::vector<uint8_t>            remap_table; // empty or 256 bytes
};

// The tag's data.
std::vector<uint8_t> write_collection(const written_collection& collection);

// A sequence of one view and one frame showing the instance, at scale 1 and
// without sounds.
written_sequence single_frame_sequence(const char* name, int16_t instance);

// One bitmap as stored (header, zero row slots, rows).
std::vector<uint8_t> write_stored_bitmap(const written_bitmap& bitmap);

// A 'core' tag's 384 bytes.
std::vector<uint8_t>
write_collection_reference(tag                                          collection,
                           const std::vector<std::array<rgb_color, 8>>& permutations,
                           int16_t tint_amount, const rgb_color& tint_color);

// A blend table for a palette, as the landscape rasterizers read it.
std::vector<uint8_t> make_blend_table(const std::vector<rgb_color>& colors);
