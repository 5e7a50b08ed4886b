// The progress dialogs: 'prdb' (main line, cancel button, bar, second line)
// and 'prdn' (the same without the bar), their background collections 'inbp'
// and 'innb' (a nine-piece frame at sequence 5, the sequence a dialog's
// background keeps), and the loading lines of 'in05'.
#include <cstring>
#include <string>

#include "collection_writer.h"
#include "demo_data.h"
#include "dialog_writer.h"

constexpr int16_t frame_sequence = 5;
constexpr int16_t piece_size = 8;

std::vector<int16_t> add_demo_frame_pieces(written_collection* collection, uint32_t interior,
                                           uint32_t border)
{
    // Pieces 0 to 8: interior, the four corners (top left, top right, bottom
    // left, bottom right), then the top, left, bottom and right edges; each
    // piece's outer sides are two pixels of border. Edges are one pixel
    // long along their side so that their last tile never covers a corner.
    static const char* outer_sides[9] = {"", "tl", "tr", "bl", "br", "t", "l", "b", "r"};
    std::vector<int16_t> instances;
    for (int16_t piece = 0; piece < 9; piece++) {
        const char* sides = outer_sides[piece];
        bool        across = piece == 5 || piece == 7;
        bool        down = piece == 6 || piece == 8;
        int16_t     width = across ? 1 : piece_size;
        int16_t     height = down ? 1 : piece_size;
        written_bitmap bitmap = {"frame " + std::to_string(piece), width, height, 4, 0, false, {}};
        for (int16_t y = 0; y < height; y++)
            for (int16_t x = 0; x < width; x++) {
                bool edge = (std::strchr(sides, 't') && y < 2) ||
                            (std::strchr(sides, 'l') && x < 2) ||
                            (std::strchr(sides, 'b') && y >= height - 2) ||
                            (std::strchr(sides, 'r') && x >= width - 2);
                bitmap.pixels.push_back(edge ? border : interior);
            }
        auto index = static_cast<int16_t>(collection->bitmaps.size());
        collection->bitmaps.push_back(bitmap);
        instances.push_back(static_cast<int16_t>(collection->instances.size()));
        collection->instances.push_back({0, 0, 0, 0, 0, index});
    }
    return instances;
}

// Colours: 0 transparent, 1 the interior, 2 the border.
written_collection make_demo_frame_collection(uint32_t interior, uint32_t border)
{
    written_collection collection = {};
    for (uint32_t rgb : {0u, interior, border})
        collection.colors.push_back({static_cast<uint16_t>((rgb >> 16) * 0x101),
                                     static_cast<uint16_t>(((rgb >> 8) & 0xFF) * 0x101),
                                     static_cast<uint16_t>((rgb & 0xFF) * 0x101), 0});
    std::vector<int16_t> frames = add_demo_frame_pieces(&collection, 1, 2);
    for (int16_t sequence = 0; sequence <= frame_sequence; sequence++) {
        written_sequence written = {sequence == frame_sequence ? "progress background" : "",
                                    0, 0x10000, 1, 1, 0, 0, {-1, -1, -1}, 0, 0, 0, 0, 0, {}};
        if (sequence == frame_sequence)
            for (int16_t instance : frames)
                written.frames.push_back({-1, {instance}});
        collection.sequences.push_back(written);
    }
    return collection;
}

static written_dialog make_progress_dialog(bool with_bar)
{
    written_dialog dialog = {{0, 0, 112, 360},
                             {{'stat', 1, {14, 16, 32, 344}, ""},
                              {'butt', 2, {80, 264, 102, 344}, "Cancel"}}};
    if (with_bar)
        dialog.controls.push_back({'prog', 3, {40, 16, 54, 344}, ""});
    dialog.controls.push_back({'stat', 4, {60, 16, 76, 344}, ""});
    return dialog;
}

static bool add_dialog(tag tag_id, const char* name, const written_dialog& dialog)
{
    std::vector<uint8_t> bytes = write_dialog(dialog);
    return add_demo_tag('bina', tag_id, name, bytes.data(), static_cast<int32_t>(bytes.size()));
}

static bool build_progress_dialogs()
{
    static const char loading_lines[] = "Loading %s...\n"
                                        "Restoring %s...\n"
                                        "Copying the map's files from the CD-ROM...\n";
    return add_demo_collection('inbp', "progress bar background",
                               make_demo_frame_collection(0x283848, 0x8090A0)) &&
           add_demo_collection('innb', "progress background",
                               make_demo_frame_collection(0x283848, 0x506070)) &&
           add_dialog('prdb', "progress", make_progress_dialog(true)) &&
           add_dialog('prdn', "progress without bar", make_progress_dialog(false)) &&
           add_demo_tag('stli', 'in05', "loading lines", loading_lines,
                        static_cast<int32_t>(std::strlen(loading_lines)));
}

static const bool registered = register_demo_data_builder("progress dialogs", build_progress_dialogs);
