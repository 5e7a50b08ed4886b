// The frame of a game: the status panels 'isb6', 'isb8' and 'isb1' and the
// command bars 'icb6', 'icb8' and 'icb1' (dialogs and collections of the
// same ids, one per screen size), the message button's texts 'incb', the
// game menu 'qudi' with its collection 'ingp', and the tips dialog 'gati'
// with its background 'ingh' and its tips 'ingt'. Button captions are
// rasterised from DejaVu Sans Bold.
#include <string>
#include <vector>

#include "collection_writer.h"
#include "demo_data.h"
#include "dialog_writer.h"

// Colours: 0 transparent; fixed colours; then two ramps from a button face
// to its caption's ink (up, pressed).
enum : uint32_t
{
    // These values are palette indexes, so their order must match the fixed table in
    // make_panel_palette. Index 0 has no name here and is written as a plain 0, as in the
    // portrait's frame.
    color_interior = 1,
    color_border,
    color_face,
    color_pressed_face,
    color_ink,
    color_pip_full,
    color_pip_empty,
    color_text_0, // the panel's four text colours
    color_text_1,
    color_text_2,
    color_text_3,
    color_ring,
    // Must equal the number of fixed colours, since the ramps are appended straight after them.
    // The names above end at 12, which leaves 13 to 15 as black filler that can take new colours
    // without moving the ramps.
    ramp_first = 16
};
// Shared by the palette and make_button_face, which scales ink to this many shades. The ramps fill
// 16-31 and 32-47.
constexpr uint32_t ramp_steps = 16;

// Builds the 48 colours that the panels, bars and game menu all use: 16 fixed ones, then two ramps
// of 16. Each collection gets its own copy, so a change here recolours them all.
static std::vector<rgb_color> make_panel_palette()
{
    // Entry n is the colour of enumerator n: entry 5, 0xF0E8D0, is color_ink. Inserting an entry
    // shifts every later colour and both ramps.
    static const uint32_t fixed[] = {0x000000, 0x283848, 0x8090A0, 0x405060, 0x6080A0,
                                     0xF0E8D0, 0xEFC040, 0x505860, 0xFFFFFF, 0xE0E0C0,
                                     0xEFC040, 0xA0C0E0, 0xC0A060, 0x000000, 0x000000,
                                     0x000000};
    std::vector<rgb_color> colors;
    for (uint32_t rgb : fixed)
        colors.push_back(to_demo_color(rgb));
    // The face colours repeat entries 3 and 4 of the fixed table, and the target repeats the ink
    // colour. Change them together, or captions will no longer blend into the flat colours of the
    // formation icons.
    for (uint32_t face : {0x405060u, 0x6080A0u})
        for (uint32_t step = 0; step < ramp_steps; step++)
            colors.push_back(to_demo_color(mix_demo_rgb(face, 0xF0E8D0, step, ramp_steps)));
    return colors;
}

// Appends the bitmap and one instance that refers to it, and returns the instance's index, not the
// bitmap's. Sequence frames are lists of these instance indexes.
static int16_t add_bitmap(written_collection* collection, const written_bitmap& bitmap, bool tiled)
{
    // Both indexes are taken before their push_back, while the size is still the position the new
    // element will get.
    auto index = static_cast<int16_t>(collection->bitmaps.size());
    collection->bitmaps.push_back(bitmap);
    auto instance = static_cast<int16_t>(collection->instances.size());
    // An untiled bitmap gets its centre as the offset, 16 and 12 for a 32 by 24 button; a tiled
    // one gets 0 and 0. The last field ties the instance to its bitmap.
    collection->instances.push_back({0, static_cast<int16_t>(tiled ? 0 : bitmap.width / 2),
                                     static_cast<int16_t>(tiled ? 0 : bitmap.height / 2), 0, 0,
                                     index});
    return instance;
}

// Frames of instances, each frame one instance per view.
static void set_sequence(written_collection* collection, size_t index, const char* name,
                         int16_t views, const std::vector<std::vector<int16_t>>& frames)
{
    // Sequences may be set in any order: setting 3 when only 0 exists first adds empty
    // placeholders at 1 and 2, which later calls fill in.
    while (collection->sequences.size() <= index)
        collection->sequences.push_back({"", 0, 0x10000, 1, 1, 0, 0, {-1, -1, -1}, 0, 0, 0, 0, 0, {}});
    // The reference is taken only after the list has grown, because push_back may move the
    // elements.
    written_sequence& sequence = collection->sequences[index];
    sequence.name = name;
    sequence.views = views;
    // Frames are appended, not replaced, so setting the same index twice would keep the first
    // call's frames as well. Each inner list should hold as many instances as there are views.
    for (const auto& instances : frames)
        sequence.frames.push_back({-1, instances});
}

// A bevelled face with the caption centred; pressed uses the second ramp.
static bool make_button_face(const std::string& name, const char* caption, int16_t width,
                             int16_t height, bool pressed, written_bitmap* bitmap)
{
    // Coverage starts at zero, so an empty caption skips the rasteriser and leaves a plain face.
    // The command bar's text button relies on this.
    std::vector<uint8_t> ink(size_t(width * height), 0);
    if (caption[0] && !rasterise_centred_caption(caption, 11, width, height, &ink))
        return false;
    // The ramp's first shade is the bare face and its last is full ink, so the caption's grey
    // edges fade into the face.
    const uint32_t ramp = ramp_first + (pressed ? ramp_steps : 0);
    *bitmap = {name, width, height, 4, 0, false, {}};
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            // The outermost pixel on each side is border, whatever ink lies there, so a caption
            // that reaches the edge is cut by it.
            const bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            // Ink of 0-255 becomes a step of 0-15: 255 gives 15, and 128 gives 128 * 15 / 255 = 7,
            // which is colour 23 when up and 39 when pressed.
            bitmap->pixels.push_back(edge ? uint32_t{color_border}
                                          : ramp + ink[size_t(y * width + x)] * (ramp_steps - 1) / 255);
        }
    return true;
}

// A two-state button: one frame, views up and pressed.
static bool add_two_state_button(written_collection* collection, size_t sequence, const char* caption,
                                 int16_t width, int16_t height)
{
    // Both faces are made before either is added, so a caption that fails leaves the collection
    // unchanged.
    written_bitmap up, pressed;
    if (!make_button_face(std::string(caption) + " up", caption, width, height, false, &up) ||
        !make_button_face(std::string(caption) + " pressed", caption, width, height, true, &pressed))
        return false;
    // One inner list of two instances makes one frame with two views. Braced lists are evaluated
    // from left to right, so the up face is view 0.
    set_sequence(collection, sequence, caption, 2,
                 {{add_bitmap(collection, up, false), add_bitmap(collection, pressed, false)}});
    return true;
}

// A push button: one view, frames up and pressed.
static bool add_push_button(written_collection* collection, size_t sequence, const char* caption,
                            int16_t width, int16_t height)
{
    written_bitmap up, pressed;
    if (!make_button_face(std::string(caption) + " up", caption, width, height, false, &up) ||
        !make_button_face(std::string(caption) + " pressed", caption, width, height, true, &pressed))
        return false;
    // Two inner lists of one instance each make two frames with a single view, the reverse of the
    // two-state layout.
    set_sequence(collection, sequence, caption, 1,
                 {{add_bitmap(collection, up, false)}, {add_bitmap(collection, pressed, false)}});
    return true;
}

// Each piece of the frame becomes a frame of its own with one view, in the order in which
// add_demo_frame_pieces returns them.
static void add_background(written_collection* collection, size_t sequence)
{
    std::vector<std::vector<int16_t>> frames;
    for (int16_t instance : add_demo_frame_pieces(collection, color_interior, color_border))
        frames.push_back({instance});
    set_sequence(collection, sequence, "background", 1, frames);
}

// Stores the dialog as a 'bina' tag. It can share its id with a collection because the two are
// added under different groups.
static bool add_dialog(tag tag_id, const std::string& name, const written_dialog& dialog)
{
    std::vector<uint8_t> bytes = write_dialog(dialog);
    return add_demo_tag('bina', tag_id, name.c_str(), bytes.data(),
                        static_cast<int32_t>(bytes.size()));
}

// Arithmetic on int16_t gives an int, and a braced list refuses to narrow one that isn't constant,
// so computed coordinates pass through here. The cast checks nothing: values must fit in 16 bits.
static int16_t at(int32_t value)
{
    return static_cast<int16_t>(value);
}

// ---- The status panel ----

constexpr int16_t panel_height = 64;
// A pip is a 4 by 4 coloured middle inside a border one pixel wide.
constexpr int16_t pip_size = 6;
constexpr int16_t pip_frames = 16;
// The same size as control 4 of the status panel, whose rectangle runs from 4 to 60 both ways.
constexpr int16_t portrait_size = 56;

// Sequence 2: pips in four views (full gold, full pale, empty grey, empty
// dark), 16 frames each.
static void add_pips(written_collection* collection)
{
    // The position in this array is the view's number.
    static const uint32_t view_colors[4] = {color_pip_full, color_text_2, color_pip_empty,
                                            color_interior};
    std::vector<std::vector<int16_t>> frames(pip_frames);
    // The frame's number doesn't affect the pixels, so all 16 frames look alike. Each still gets
    // its own four bitmaps, 64 in all.
    for (int16_t frame = 0; frame < pip_frames; frame++)
        for (uint32_t color : view_colors) {
            written_bitmap pip = {"pip", pip_size, pip_size, 4, 0, false, {}};
            for (int32_t i = 0; i < pip_size * pip_size; i++) {
                // Turns the running index into a column and a row: 8 is column 2 of row 1.
                const int32_t x = i % pip_size, y = i / pip_size;
                const bool edge = x == 0 || y == 0 || x == pip_size - 1 || y == pip_size - 1;
                pip.pixels.push_back(edge ? uint32_t{color_border} : color);
            }
            frames[size_t(frame)].push_back(add_bitmap(collection, pip, false));
        }
    set_sequence(collection, 2, "pips", 4, frames);
}

// Sequence 8: the portrait's frame, a ring open in the middle.
static void add_portrait_frame(written_collection* collection)
{
    written_bitmap ring = {"portrait frame", portrait_size, portrait_size, 4, 0, false, {}};
    for (int32_t y = 0; y < portrait_size; y++)
        for (int32_t x = 0; x < portrait_size; x++) {
            // The ring is 3 pixels thick, which leaves a transparent hole of 50 by 50.
            const bool edge = x < 3 || y < 3 || x >= portrait_size - 3 || y >= portrait_size - 3;
            ring.pixels.push_back(edge ? uint32_t{color_ring} : 0u);
        }
    set_sequence(collection, 8, "portrait frame", 1, {{add_bitmap(collection, ring, false)}});
}

// Builds the collection first and then the dialog laid over it, both under tag_id. Nothing is
// added as a tag if a caption can't be drawn.
static bool build_status_panel(tag tag_id, int16_t width)
{
    written_collection collection = {};
    collection.colors = make_panel_palette();
    // Sequence numbers are given outright because they aren't consecutive: 1 and 2 belong to the
    // background and the pips.
    static const struct
    {
        size_t      sequence;
        const char* caption;
    } buttons[] = {{0, "Map"}, {3, "Menu"}, {4, "Tips"}, {5, "Draw"}, {6, "Clear"}};
    for (const auto& button : buttons)
        if (!add_two_state_button(&collection, button.sequence, button.caption, 32, 24))
            return false;
    add_background(&collection, 1);
    add_pips(&collection);
    // Has no frames; it holds the place so that the portrait's frame stays at 8 and the text
    // colours at 9.
    set_sequence(&collection, 7, "unused", 1, {});
    add_portrait_frame(&collection);
    // A bitmap used as a table: its four pixels are the palette indexes of the text colours, in
    // order.
    written_bitmap text_colors = {"text colours", 4, 1, 4, 0, false,
                                  {color_text_0, color_text_1, color_text_2, color_text_3}};
    set_sequence(&collection, 9, "text colours", 1, {{add_bitmap(&collection, text_colors, true)}});

    // Rectangles are top, left, bottom, right. The buttons at the right are placed from the right
    // edge and keep the 32 by 24 of their faces; at width 640, control 1 spans 600 to 632.
    // Controls 8 and 9 cover the same area as 2 and 3, from 68 to 516 at that width, so move them
    // together.
    const int16_t  middle = at(width / 2);
    written_dialog panel = {{0, 0, panel_height, width},
                            {{'butt', 1, {4, at(width - 40), 28, at(width - 8)}, ""},
                             {'STAT', 2, {6, 68, 58, at(middle + 40)}, ""},
                             {'stat', 3, {6, at(middle + 48), 58, at(width - 124)}, ""},
                             {'butt', 4, {4, 4, 60, 60}, ""},
                             {'butt', 5, {34, at(width - 40), 58, at(width - 8)}, ""},
                             {'butt', 6, {34, at(width - 112), 58, at(width - 80)}, ""},
                             {'butt', 7, {34, at(width - 76), 58, at(width - 44)}, ""},
                             {'stat', 8, {6, 68, 28, at(width - 124)}, ""},
                             {'stat', 9, {30, 68, 58, at(width - 124)}, ""},
                             {'butt', 10, {4, at(width - 76), 28, at(width - 44)}, ""}}};
    const std::string name = "status panel " + std::to_string(width);
    return add_demo_collection(tag_id, name.c_str(), collection) && add_dialog(tag_id, name, panel);
}

// ---- The command bar ----

constexpr int16_t bar_height = 32;
// Also the width of the single blank face in sequence 1, which has to suit every text button of
// the bar.
constexpr int16_t text_button_width = 56;
// Leaves 2 pixels above and below within the bar's height of 32.
constexpr int16_t icon_size = 28;

// Sequences 2 to 11: formation icons, dots laid out by the formation.
static void add_formation_icons(written_collection* collection)
{
    // Ten formations fill sequences 2 to 11, each with one frame whose views are up and pressed,
    // as in a two-state button.
    for (int16_t formation = 0; formation < 10; formation++) {
        std::vector<int16_t> views;
        for (bool pressed : {false, true}) {
            written_bitmap icon = {"formation " + std::to_string(formation), icon_size, icon_size, 4,
                                   0, false, {}};
            // Columns cycle through 1 to 4 and a row is added after every fourth formation, so no
            // two icons share a grid: formation 5 has 2 columns and 2 rows.
            const int32_t columns = formation % 4 + 1, rows = formation / 4 + 1;
            for (int32_t y = 0; y < icon_size; y++)
                for (int32_t x = 0; x < icon_size; x++) {
                    const bool edge = x == 0 || y == 0 || x == icon_size - 1 || y == icon_size - 1;
                    const int32_t cell_x = (x - 4) * columns / (icon_size - 8);
                    const int32_t cell_y = (y - 4) * rows / (icon_size - 8);
                    // Dots lie in the 20 by 20 area inside a margin of 4. With 2 columns the
                    // spacing is 20 / 2 = 10, so dots cover x 4-6 and 14-16. The range tests come
                    // first, which keeps negative remainders from the margin out of the result.
                    const bool dot = x >= 4 && y >= 4 && x < icon_size - 4 && y < icon_size - 4 &&
                                     (x - 4) % ((icon_size - 8) / columns) < 3 &&
                                     (y - 4) % ((icon_size - 8) / rows) < 3 && cell_x < columns &&
                                     cell_y < rows;
                    uint32_t pixel = pressed ? color_pressed_face : color_face;
                    if (edge)
                        pixel = color_border;
                    else if (dot)
                        pixel = color_ink;
                    icon.pixels.push_back(pixel);
                }
            views.push_back(add_bitmap(collection, icon, false));
        }
        set_sequence(collection, size_t(2 + formation), "formation", 2, {views});
    }
}

// The names of the buttons of each kind (kinds 6 to 15 are pictures).
static const char* bar_button_name(int16_t kind)
{
    // Indexed directly by kind, so a kind must not be negative. Kinds without a name here, such as
    // 17, get an empty string.
    static const char* const names[] = {"Message", "Stop", "Hold", "Scatter", "Retreat", "Special"};
    if (kind <= 5)
        return names[kind];
    return kind == 16 ? "Alliance" : "";
}

// Lays the buttons out from left to right in the order of kinds. Height is the screen's, and
// serves only to put the bar at the bottom: 448 to 480 on a 480-line screen.
static bool build_command_bar(tag tag_id, int16_t width, int16_t height,
                              const std::vector<int16_t>& kinds)
{
    written_collection collection = {};
    collection.colors = make_panel_palette();
    add_background(&collection, 0);
    if (!add_two_state_button(&collection, 1, "", text_button_width, icon_size))
        return false;
    add_formation_icons(&collection);
    written_dialog bar = {{at(height - bar_height), 0, height, width}, {}};
    int16_t        left = 4;
    // Ids follow position, not kind: the first picture, kind 6, is control 7 in the small bar, 8
    // in the middle one and 11 in the large one. Reordering a list renumbers its controls.
    int16_t        id = 1;
    for (int16_t kind : kinds) {
        const bool    picture = kind >= 6 && kind <= 15;
        const int16_t button_width = picture ? icon_size : text_button_width;
        bar.controls.push_back({'butt', id++, {2, left, 2 + icon_size, at(left + button_width)},
                                bar_button_name(kind)});
        // Leaves a gap of 2: a text button at 4 ends at 60 and the next starts at 62. Nothing
        // checks that the row fits the screen, so add up the widths when a list grows.
        left = at(left + button_width + 2);
    }
    const std::string name = "command bar " + std::to_string(width);
    return add_demo_collection(tag_id, name.c_str(), collection) && add_dialog(tag_id, name, bar);
}

// ---- The game menu and the tips ----

static bool build_game_menu()
{
    written_collection collection = {};
    collection.colors = make_panel_palette();
    add_background(&collection, 0);
    // These captions are drawn into the bitmaps, so the picture buttons in the dialog below carry
    // no text.
    static const struct
    {
        size_t      sequence;
        const char* caption;
    } buttons[] = {{1, "Campaign"}, {2, "Battle"}, {3, "Save"}, {4, "Restart"}, {5, "Load"},
                   {6, "Reload"}};
    for (const auto& button : buttons)
        if (!add_push_button(&collection, button.sequence, button.caption, 120, 26))
            return false;
    // Centred on a 640 by 480 screen, with controls measured from the dialog's own corner.
    // Controls 3, 4, 5 and 7 are 120 by 26, the size of the faces above. Controls 6 and 8 hold
    // different texts in one and the same rectangle.
    written_dialog menu = {{110, 170, 370, 470},
                           {{'butt', 1, {222, 16, 244, 140}, "End Game"},
                            {'butt', 2, {222, 160, 244, 284}, "Resume"},
                            {'butt', 3, {60, 16, 86, 136}, ""},
                            {'butt', 4, {60, 164, 86, 284}, ""},
                            {'butt', 5, {96, 16, 122, 136}, ""},
                            {'stat', 6, {136, 16, 210, 284}, "Ending the game ends it for every player."},
                            {'butt', 7, {96, 164, 122, 284}, ""},
                            {'stat', 8, {136, 16, 210, 284}, "Ending the game leaves it to the others."},
                            {'bitm', 9, {14, 90, 42, 210}, ""}}};
    return add_demo_collection('ingp', "game menu", collection) &&
           add_dialog('qudi', "game menu", menu);
}

static bool build_tips_dialog()
{
    // One string a line: two headings, then four tips. The size passed on leaves out the
    // terminating zero.
    static const char tips[] = "General\nThis Map\n"
                               "Press ? at any time to read the tips again.\n"
                               "Escape opens the game menu, which pauses the game.\n"
                               "The overhead map shows the whole battlefield.\n"
                               "Formations keep your units together on the march.\n";
    // Also centred on 640 by 480: 320 high and 400 wide. Controls 3 and 7 share a top edge but not
    // a column, since 3 ends at 290 and 7 starts at 300.
    written_dialog dialog = {{80, 120, 400, 520},
                             {{'butt', 1, {286, 304, 308, 384}, "OK"},
                              {'chek', 2, {256, 16, 274, 300}, "Show tips when a level starts"},
                              {'stat', 3, {48, 16, 140, 290}, ""},
                              {'slst', 4, {150, 16, 246, 384}, ""},
                              {'butt', 5, {286, 200, 308, 296}, "Next Tip"},
                              {'tabc', 6, {14, 16, 40, 384}, ""},
                              {'stat', 7, {48, 300, 64, 384}, ""}}};
    return add_demo_collection('ingh', "tips background",
                               make_demo_frame_collection(0x283848, 0x8090A0)) &&
           add_demo_tag('stli', 'ingt', "tips", tips, sizeof tips - 1) &&
           add_dialog('gati', "tips", dialog);
}

// Runs the builders in a chain of &&, so the first failure stops the rest and is returned.
static bool build_game_panels()
{
    static const char message_texts[] = "To Team\nTo All\n";
    // Kinds 6 to 15 are pictures and the others are text buttons. This list leaves out 8, 11, 12
    // and 16; its last button ends at 560 of 640 pixels.
    const std::vector<int16_t> small = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 13, 14, 15};
    // Has every kind from 0 to 16 once, with 16 placed among the text buttons; the row ends at 708
    // of 800.
    const std::vector<int16_t> middle = {0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // Kind 17 is a text button without a name, here three times after the message button. The row
    // ends at 882 of 1024.
    const std::vector<int16_t> large = {0,  17, 17, 17, 1,  2,  3,  4,  5,  16,
                                        6,  7,  8,  9,  10, 11, 12, 13, 14, 15};
    return build_status_panel('isb6', 640) && build_status_panel('isb8', 800) &&
           build_status_panel('isb1', 1024) && build_command_bar('icb6', 640, 480, small) &&
           build_command_bar('icb8', 800, 600, middle) &&
           build_command_bar('icb1', 1024, 768, large) &&
           add_demo_tag('stli', 'incb', "message button", message_texts,
                        sizeof message_texts - 1) &&
           build_game_menu() && build_tips_dialog();
}

// Initialising this constant is what registers the builder; its value isn't used here.
static const bool registered = register_demo_data_builder("game panels", build_game_panels);
