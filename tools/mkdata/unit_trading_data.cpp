// The unit trading dialogs 'untr', 'unt8' and 'unt1' (one per screen size)
// over their backgrounds 'inut', 'inuu' and 'inuv', the points-left format
// 'inut', and the palette of the level that carries veterans on, 'thk2'. Controls: 1 accept, 2 cancel, 3 reset, 4-11 captions, then
// per row of the eight a type name, its cost, its range and a number field
// (12-43), and 44 the points left.
#include <string>
#include <vector>

#include "collection_writer.h"
#include "demo_data.h"
#include "dialog_writer.h"
#include "map_markers.h"
#include "units/monsters.h"

// Palette flags above bit 15 live big-endian in the two bytes after the team.
static void add_palette_flags(marker_palette_entry* entry, uint32_t flags)
{
    // ORing keeps whatever flags the entry already has, so calls for different flags add up. Bits
    // 0-15 go into the 16-bit field here. A flag of 0x00020000 leaves this field and raw0[0]
    // unchanged and sets raw0[1] to 0x02.
    entry->flags = static_cast<int16_t>(entry->flags | static_cast<int16_t>(flags & 0xFFFF));
    entry->raw0[0] = static_cast<uint8_t>(entry->raw0[0] | (flags >> 24));
    entry->raw0[1] = static_cast<uint8_t>(entry->raw0[1] | ((flags >> 16) & 0xFF));
}

// Run this once the palette and markers are filled, with the unit entries in the order
// add_unit_palette_entries gives for two teams. Flags are set by position in that order, and no
// tag or team is checked.
void mark_veterans_level_palette(std::vector<marker_palette_entry>* palette,
                                 std::vector<marker_data>* markers)
{
    // The unit entries in palette order: team 0 swordsman, archer, team 1
    // swordsman, archer.
    std::vector<size_t> units;
    // A marker's palette_index counts unit entries only, while the palette mixes types, so this
    // list maps one to the other. With one non-unit entry in front, units[1] is 2.
    for (size_t index = 0; index < palette->size(); ++index)
        if ((*palette)[index].type == marker_type_unit)
            units.push_back(index);
    // With fewer than four unit entries, both vectors stay as they were.
    if (units.size() < 4)
        return;
    add_palette_flags(&(*palette)[units[0]], unit_palette_flag_carried | unit_palette_flag_tradeable);
    add_palette_flags(&(*palette)[units[1]], unit_palette_flag_carried);
    add_palette_flags(&(*palette)[units[2]], unit_palette_flag_tradeable);
    // The copy is taken after its source was flagged, so the two high flag bytes are cleared
    // before the new flag goes in. Flags in the low 16 bits stay, as do the definition and team.
    marker_palette_entry veteran_only = (*palette)[units[1]];
    veteran_only.raw0[0] = veteran_only.raw0[1] = 0;
    add_palette_flags(&veteran_only, unit_palette_flag_out_of_play_carried);
    palette->push_back(veteran_only);
    for (const marker_data& marker : *markers) {
        if (marker.type != marker_type_unit || marker.palette_index != 1)
            continue;
        marker_data reserve = marker;
        // The units list was filled before the new entry was appended, so its size is that entry's
        // index among the units: 4 when there were four.
        reserve.palette_index = static_cast<int16_t>(units.size());
        reserve.flags |= unit_marker_flag_out_of_play;
        reserve.position.x -= 512;
        // Appending may reallocate the vector and invalidate both the loop's iterators and the
        // marker reference, so the loop must end right here. It also limits the reserve to one.
        markers->push_back(reserve);
        break;
    }
}

static written_dialog make_trading_dialog(int16_t width)
{
    const int16_t  row_height = 18, first_row = 48;
    // This comes to 48 + 144 + 40 = 232: the last row ends at 190, and the buttons fill 200 to
    // 222. Rectangles run top, left, bottom, right.
    const int16_t  height = first_row + 8 * row_height + 40;
    written_dialog dialog = {{0, 0, height, width}, {}};
    auto&          controls = dialog.controls;
    const int16_t  bottom = static_cast<int16_t>(height - 10);
    controls.push_back({'butt', 1, {int16_t(bottom - 22), int16_t(width - 100), bottom, int16_t(width - 16)}, "Accept"});
    controls.push_back({'butt', 2, {int16_t(bottom - 22), int16_t(width - 192), bottom, int16_t(width - 108)}, "Cancel"});
    controls.push_back({'butt', 3, {int16_t(bottom - 22), int16_t(width - 284), bottom, int16_t(width - 200)}, "Reset"});
    static const char* captions[] = {"Unit Trading", "Type", "Cost", "Range",
                                     "Count",        "",     "",     "Share your points out before the battle."};
    static const int16_t caption_columns[][2] = {{16, 200}, {16, 160}, {170, 220}, {230, 290},
                                                 {300, 380}, {390, 400}, {400, 410}, {210, 620}};
    // Left edges stay fixed to line up with the row columns below, which ignore the width. Only
    // right edges scale: 200 becomes 250 at width 800. The product is computed as int, since 620 *
    // 1024 would overflow 16 bits. The two empty captions keep numbers 4 to 11 unbroken.
    for (int16_t index = 0; index < 8; ++index) {
        const int16_t top = index == 0 || index == 7 ? 8 : 28;
        controls.push_back({'stat', int16_t(4 + index),
                            {top, caption_columns[index][0], int16_t(top + 16),
                             int16_t(caption_columns[index][1] * width / 640)},
                            captions[index]});
    }
    for (int16_t row = 0; row < 8; ++row) {
        const int16_t top = static_cast<int16_t>(first_row + row * row_height);
        // Four numbers per row: row 0 takes 12-15 and row 7 takes 40-43, just below the 44 used
        // after the loop.
        const int16_t item = static_cast<int16_t>(12 + 4 * row);
        const int16_t line = static_cast<int16_t>(top + row_height - 2);
        controls.push_back({'stat', item, {top, 16, line, 160}, ""});
        controls.push_back({'stat', int16_t(item + 1), {top, 170, line, 220}, ""});
        controls.push_back({'stat', int16_t(item + 2), {top, 230, line, 290}, ""});
        controls.push_back({'numb', int16_t(item + 3), {top, 300, line, 380}, ""});
    }
    controls.push_back({'stat', 44, {int16_t(bottom - 20), 16, bottom, 300}, ""});
    return dialog;
}

static bool build_unit_trading_dialogs()
{
    static const char points_left[] = "Points left: %d\n";
    static const struct
    {
        tag         dialog, background;
        int16_t     width;
        const char* name;
    } sizes[] = {{'untr', 'inut', 640, "unit trading 640"},
                 {'unt8', 'inuu', 800, "unit trading 800"},
                 {'unt1', 'inuv', 1024, "unit trading 1024"}};
    for (const auto& size : sizes) {
        const std::vector<uint8_t> bytes = write_dialog(make_trading_dialog(size.width));
        // The first failure ends the build, skipping the remaining sizes and the points-left text.
        if (!add_demo_collection(size.background, size.name,
                                 make_demo_frame_collection(0x283848, 0x8090A0)) ||
            !add_demo_tag('bina', size.dialog, size.name, bytes.data(),
                          static_cast<int32_t>(bytes.size())))
            return false;
    }
    // The size leaves out the terminating zero, as strlen does for the other string lists. This
    // 'inut' is in group 'stli', apart from the background collection of the same tag.
    return add_demo_tag('stli', 'inut', "unit trading", points_left, sizeof points_left - 1);
}

// The initialiser runs for its side effect during static initialisation. The language fixes no
// order between source files, so the builder can't count on its place among the others.
static const bool registered =
    register_demo_data_builder("unit trading", build_unit_trading_dialogs);
