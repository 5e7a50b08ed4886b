// The demo interface: the 'stin' definition naming the interface collection
// and the demo fonts, and that collection: bitmap 0 whose first row holds
// the interface palette (pixel n names interface colour n), sequences 0-2
// and 4 the ground overlays by kind (destination, waypoint, attack target,
// unreachable) and sequence 3, the cursor pictures (view 0 the arrow, then a
// crosshair, a four-way move and a ring for the selection modes), each at
// most 16 x 16 with its key point where the pointer points.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/byte_swapping.h"
#include "collection_writer.h"
#include "demo_data.h"
#include "interface/interface.h"

static constexpr tag demo_interface_collection = 'intf';

// Palette entries past the interface colours: the cursors' outline and fill.
static constexpr uint8_t cursor_black = 57;
static constexpr uint8_t cursor_white = 58;
static constexpr int16_t palette_width = 64;

static rgb_color make_color(uint32_t rgb)
{
    auto widen = [](uint32_t byte) { return static_cast<uint16_t>(byte * 0x101); };
    return {widen(rgb >> 16 & 0xff), widen(rgb >> 8 & 0xff), widen(rgb & 0xff), 0};
}

// A channel going from one value to another over steps entries.
static uint32_t blend_channel(uint32_t from, uint32_t to, int32_t step, int32_t steps)
{
    return (from * static_cast<uint32_t>(steps - 1 - step) + to * static_cast<uint32_t>(step)) /
           static_cast<uint32_t>(steps - 1);
}

static uint32_t blend_rgb(uint32_t from, uint32_t to, int32_t step, int32_t steps)
{
    uint32_t rgb = 0;
    for (int shift : {16, 8, 0})
        rgb |= blend_channel(from >> shift & 0xff, to >> shift & 0xff, step, steps) << shift;
    return rgb;
}

// Colour 1 the battlefield markers, 2-5 the selection boxes (own, allied,
// enemy, neutral), 12-33 and 34-55 the health-bar ramps of own and other
// units from empty to full, 56 the message text.
static std::vector<rgb_color> make_interface_palette()
{
    std::vector<uint32_t> rgb(palette_width, 0x808080);
    rgb[0] = 0x000000;
    rgb[1] = 0x40ff40;
    rgb[2] = 0x30e030;
    rgb[3] = 0xf0e040;
    rgb[4] = 0xf03030;
    rgb[5] = 0xe0e0e0;
    constexpr int32_t ramp = 22;
    for (int32_t step = 0; step < ramp; step++) {
        rgb[12 + step] = step < ramp / 2 ? blend_rgb(0xe02020, 0xf0e020, step, ramp / 2)
                                         : blend_rgb(0xf0e020, 0x20e020, step - ramp / 2, ramp / 2);
        rgb[34 + step] = blend_rgb(0x802020, 0x40a0f0, step, ramp);
    }
    rgb[56] = 0xf8f0c8;
    rgb[cursor_black] = 0x000000;
    rgb[cursor_white] = 0xffffff;
    std::vector<rgb_color> colors;
    for (uint32_t value : rgb)
        colors.push_back(make_color(value));
    return colors;
}

// A picture drawn as text: 'X' the outline, 'o' the fill, '.' clear.
static written_bitmap make_picture(const char* name, const std::vector<std::string>& rows)
{
    written_bitmap bitmap = {name, static_cast<int16_t>(rows[0].size()),
                             static_cast<int16_t>(rows.size()), 4, 0, false, {}};
    for (const std::string& row : rows)
        for (char pixel : row)
            bitmap.pixels.push_back(pixel == 'X'   ? cursor_black
                                    : pixel == 'o' ? cursor_white
                                                   : 0);
    return bitmap;
}

// A 15 x 15 picture of the filled cells with a one-pixel outline around them.
template <typename fill_test>
static written_bitmap make_outlined_picture(const char* name, fill_test filled)
{
    constexpr int32_t size = 15, centre = 7;
    auto inside = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < size && y < size && filled(x - centre, y - centre);
    };
    std::vector<std::string> rows(size, std::string(size, '.'));
    for (int32_t y = 0; y < size; y++)
        for (int32_t x = 0; x < size; x++) {
            if (inside(x, y)) {
                rows[y][x] = 'o';
                continue;
            }
            for (int32_t dy = -1; dy <= 1; dy++)
                for (int32_t dx = -1; dx <= 1; dx++)
                    if (inside(x + dx, y + dy))
                        rows[y][x] = 'X';
        }
    return make_picture(name, rows);
}

static std::vector<written_bitmap> make_cursor_pictures()
{
    written_bitmap arrow = make_picture("arrow", {"X...........",
                                                  "XX..........",
                                                  "XoX.........",
                                                  "XooX........",
                                                  "XoooX.......",
                                                  "XooooX......",
                                                  "XoooooX.....",
                                                  "XooooooX....",
                                                  "XoooooooX...",
                                                  "XooooooooX..",
                                                  "XoooooXXXXX.",
                                                  "XooXooX.....",
                                                  "XoX.XooX....",
                                                  "XX..XooX....",
                                                  "X....XooX...",
                                                  ".....XXXX..."});
    written_bitmap crosshair = make_outlined_picture("crosshair", [](int32_t x, int32_t y) {
        return (x == 0 && std::abs(y) >= 2 && std::abs(y) <= 6) ||
               (y == 0 && std::abs(x) >= 2 && std::abs(x) <= 6);
    });
    written_bitmap move = make_outlined_picture("move", [](int32_t x, int32_t y) {
        int32_t across = std::abs(x), down = std::abs(y);
        return (x == 0 && down <= 5) || (y == 0 && across <= 5) ||
               (down >= 3 && across <= 5 - down) || (across >= 3 && down <= 5 - across);
    });
    written_bitmap ring = make_outlined_picture("ring", [](int32_t x, int32_t y) {
        int32_t distance = x * x + y * y;
        return distance == 0 || (distance >= 20 && distance <= 26);
    });
    return {arrow, crosshair, move, ring};
}

// Flat ground markers, 16 × 8, run-length as sprites are drawn: a ring in
// the markers' colour (destination), a small dot (waypoint), a ring in the
// enemy's box colour (attack target) and a cross in it (unreachable).
static std::vector<written_bitmap> make_ground_markers()
{
    struct
    {
        const char* name;
        uint32_t    color;
        int32_t     shape; // 0 ring, 1 dot, 2 cross
    } const markers[] = {{"destination", 1, 0}, {"waypoint", 1, 1}, {"attack target", 3, 0},
                         {"unreachable", 3, 2}};
    std::vector<written_bitmap> bitmaps;
    for (const auto& marker : markers) {
        written_bitmap bitmap = {marker.name, 16, 8, 4, 0, true, {}};
        for (int32_t y = 0; y < 8; y++)
            for (int32_t x = 0; x < 16; x++) {
                const int32_t dx = 2 * x - 15, dy = 4 * y - 14; // the ellipse squeezed 2:1
                const int32_t distance = dx * dx + dy * dy;
                const bool    drawn = marker.shape == 0 ? distance >= 120 && distance <= 225
                                      : marker.shape == 1
                                          ? distance <= 40
                                          : std::abs(dx - dy) <= 2 || std::abs(dx + dy) <= 2;
                bitmap.pixels.push_back(drawn ? marker.color : 0);
            }
        bitmaps.push_back(bitmap);
    }
    return bitmaps;
}

static written_sequence make_sequence(const char* name, int16_t views,
                                      std::vector<int16_t> instances)
{
    return {name, 0, 0x10000, views, 1, 0, 0, {NONE_TAG, NONE_TAG, NONE_TAG}, 0, 0, 0, 0, 0,
            {{-1, std::move(instances)}}};
}

static written_collection make_interface_collection()
{
    written_collection collection = {};
    collection.colors = make_interface_palette();
    written_bitmap palette = {"palette", palette_width, 1, 4, 0, false, {}};
    for (int16_t n = 0; n < palette_width; n++)
        palette.pixels.push_back(static_cast<uint32_t>(n));
    collection.bitmaps.push_back(palette);
    collection.instances.push_back({0, 0, 0, 0, 0, 0});

    // The cursor sequence is sequence 3; the palette fills 0 to 2.
    std::vector<int16_t> cursor_instances;
    const int16_t        key_points[][2] = {{0, 0}, {7, 7}, {7, 7}, {7, 7}};
    std::vector<written_bitmap> cursors = make_cursor_pictures();
    for (size_t n = 0; n < cursors.size(); n++) {
        auto bitmap_index = static_cast<int16_t>(collection.bitmaps.size());
        collection.bitmaps.push_back(cursors[n]);
        cursor_instances.push_back(static_cast<int16_t>(collection.instances.size()));
        collection.instances.push_back(
            {0, key_points[n][0], key_points[n][1], key_points[n][0], key_points[n][1],
             bitmap_index});
    }
    // The ground overlays by kind: 0 destination, 1 waypoint, 2 attack
    // target, then the cursors, then 4 unreachable.
    std::vector<written_sequence> overlays;
    for (const written_bitmap& marker : make_ground_markers()) {
        overlays.push_back(make_sequence(marker.name.c_str(), 1,
                                         {static_cast<int16_t>(collection.instances.size())}));
        collection.instances.push_back({0, static_cast<int16_t>(marker.width / 2),
                                        static_cast<int16_t>(marker.height - 1), 0, 0,
                                        static_cast<int16_t>(collection.bitmaps.size())});
        collection.bitmaps.push_back(marker);
    }
    collection.sequences = {overlays[0], overlays[1], overlays[2]};
    collection.sequences.push_back(make_sequence(
        "cursors", static_cast<int16_t>(cursor_instances.size()), cursor_instances));
    collection.sequences.push_back(overlays[3]);
    return collection;
}

// The stored 'stin': every run-time field and reserved byte zero.
static std::vector<uint8_t> make_interface_definition()
{
    interface_definition definition;
    std::memset(&definition, 0, sizeof definition);
    definition.collection_tag = demo_interface_collection;
    const tag fonts[number_of_interface_fonts] = {demo_dialog_font, demo_overlay_font,
                                                  demo_small_font,  demo_entry_font,
                                                  demo_version_font, NONE_TAG};
    std::memcpy(definition.font_tags, fonts, sizeof fonts);
    definition.reserved_tags[0] = NONE_TAG;
    definition.reserved_tags[1] = NONE_TAG;
    byte_swap_data(interface_definition_byte_swap.name, &definition, sizeof definition, 1,
                   interface_definition_byte_swap.codes);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&definition);
    return {bytes, bytes + sizeof definition};
}

static bool build_interface()
{
    std::vector<uint8_t> definition = make_interface_definition();
    return add_demo_collection(demo_interface_collection, "interface",
                               make_interface_collection()) &&
           add_demo_tag('inte', 'stin', "interface", definition.data(),
                        static_cast<int32_t>(definition.size()));
}

static const bool registered = register_demo_data_builder("interface", build_interface);
