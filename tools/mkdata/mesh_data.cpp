// A demo map: the 'mesh' tag 'demo' with a blank header and no cells yet,
// and the string list that names it. The map can be launched ("-mesh demo")
// and brought up; its terrain comes with the mesh loader.
#include <cstdint>
#include <cstring>

#include "base/byte_swapping.h"
#include "demo_data.h"

static constexpr tag     demo_map = 'demo';
static constexpr int32_t mesh_header_size = 1024;

static const char demo_map_names[] = "Demo Map\nA small map of the demo installation.\n";

// Offsets of the header's fields that name other tags; -1 names none.
static const int32_t tag_field_offsets[] = {4,   72,  80,  124, 144, 148, 152, 156, 160,
                                            164, 168, 176, 228, 252, 256, 492};

static bool build_demo_map()
{
    unsigned char header[mesh_header_size] = {};
    write_big_endian_32(header + 0, static_cast<uint32_t>(demo_map)); // landscape collection
    for (int32_t offset : tag_field_offsets)
        write_big_endian_32(header + offset, 0xFFFFFFFF);
    write_big_endian_32(header + 24, mesh_header_size); // the data block follows the header
    write_big_endian_32(header + 68, static_cast<uint32_t>('gras'));
    write_big_endian_32(header + 140, static_cast<uint32_t>(demo_map)); // map string list
    write_big_endian_16(header + 244, 0xFFFF);
    return add_demo_tag('stli', demo_map, "demo map names", demo_map_names,
                        static_cast<int32_t>(std::strlen(demo_map_names))) &&
           add_demo_tag('mesh', demo_map, "demo map", header, mesh_header_size);
}

static const bool registered = register_demo_data_builder("mesh", build_demo_map);
