// The art of the network game lists: 'nepi' (player icons, the selected
// row, badges and status icons), 'negi' (an icon per game type and the
// selected row), 'insr' (the game panel's fallback preview) and 'inrg' (room
// pictures, number boxes, badges and the highlight). Plain coloured boxes,
// each frame its own colour so that tests can tell them apart.
#include <initializer_list>
#include <vector>

#include "collection_writer.h"
#include "demo_data.h"

namespace {

struct box_sequence
{
    int16_t  width;
    int16_t  height;
    int16_t  frames;
};

// A collection whose sequence n holds boxes[n].frames boxes of its size;
// frame k of every sequence is drawn in colour 1 + k (of a palette of 16).
written_collection make_box_collection(std::initializer_list<box_sequence> boxes)
{
    static const uint32_t palette[16] = {0x000000, 0x3070C0, 0xC03030, 0x30A040, 0xD0B020, 0x8040B0,
                                         0x20A0A0, 0xE07020, 0x808080, 0xF0F0F0, 0x604020, 0x2040FF,
                                         0xFF40A0, 0x40FF40, 0xA0A0FF, 0x404040};
    written_collection collection = {};
    for (uint32_t rgb : palette)
        collection.colors.push_back({static_cast<uint16_t>((rgb >> 16) * 0x101),
                                     static_cast<uint16_t>(((rgb >> 8) & 0xFF) * 0x101),
                                     static_cast<uint16_t>((rgb & 0xFF) * 0x101), 0});
    for (const box_sequence& box : boxes) {
        written_sequence sequence = single_frame_sequence("boxes", 0);
        sequence.frames.clear();
        for (int16_t frame = 0; frame < box.frames; frame++) {
            auto index = static_cast<int16_t>(collection.bitmaps.size());
            collection.bitmaps.push_back({"box", box.width, box.height, 4, 0, false,
                                          std::vector<uint32_t>(size_t(box.width) * size_t(box.height),
                                                                1u + uint32_t(frame % 15))});
            collection.instances.push_back({0, 0, 0, 0, 0, index});
            sequence.frames.push_back({-1, {static_cast<int16_t>(collection.instances.size() - 1)}});
        }
        collection.sequences.push_back(sequence);
    }
    return collection;
}

bool build_network_list_art()
{
    return add_demo_collection('nepi', "network player icons",
                               make_box_collection({{20, 15, 63}, {190, 21, 1}, {12, 12, 3}, {1, 1, 1}, {10, 10, 2}})) &&
           add_demo_collection('negi', "network game icons", make_box_collection({{36, 36, 14}, {300, 40, 1}})) &&
           add_demo_collection('insr', "network game preview", make_box_collection({{1, 1, 1}, {200, 100, 1}})) &&
           add_demo_collection('inrg', "room icons",
                               make_box_collection({{60, 40, 8}, {35, 14, 5}, {64, 44, 1}}));
}

} // namespace

static const bool registered = register_demo_data_builder("network list art", build_network_list_art);
