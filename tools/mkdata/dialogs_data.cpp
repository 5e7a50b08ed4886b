// The dialog art collection 'baie' with what the dialog manager itself
// draws: sequence 5, the dialog background as a nine-piece frame, and
// sequence 13, the strip whose first-row pixels are the interface colours;
// and what the lists draw: sequence 0, the scroll bar's up arrow, down arrow
// and thumb in three views (normal, pressed, disabled), and sequence 4, the
// scroll bar's background as a nine-piece frame; and what the standard
// controls draw: sequences 1 and 2, the check box and the radio button (views
// off and on), 3, 8 and 11, the push buttons of three widths, 10 the page
// buttons of the post-game dialog (views off and on), 14 the slider
// thumb, 15 the number field's arrows and 16 the tabs (frame 0 up or
// selected, 1 pressed or not), 17 and 18 the plug-in chooser's add and
// remove buttons, 19 the three-state buttons of the lobby's player
// settings (views off, on and half), 20 the gather dialog's team, member,
// closed and ready buttons; and the icon popup's backgrounds: 6 behind the open grid, 7 the
// tab at the closed popup's right. Buttons are bevelled boxes with rounded,
// clear corners stored as run-length rows; the rest have plain rows.
// The other sequences stay empty until the controls that draw them exist.
// The banner collection 'inmb' holds two short animations.
// The installation carries no dialogs yet: each comes with the screen that
// opens it.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "collection_writer.h"
#include "demo_data.h"

constexpr int16_t scroll_bar_sequence = 0;
constexpr int16_t scroll_bar_background_sequence = 4;
constexpr int16_t background_sequence = 5;
constexpr int16_t palette_sequence = 13;
constexpr int16_t checkbox_sequence = 1;
constexpr int16_t radio_button_sequence = 2;
constexpr int16_t middle_button_sequence = 3;
constexpr int16_t narrow_button_sequence = 8;
constexpr int16_t page_button_sequence = 10;
constexpr int16_t wide_button_sequence = 11;
constexpr int16_t slider_thumb_sequence = 14;
constexpr int16_t number_arrows_sequence = 15;
constexpr int16_t tabs_sequence = 16;
constexpr int16_t icon_grid_sequence = 6;
constexpr int16_t icon_popup_tab_sequence = 7;
constexpr int16_t add_plugin_sequence = 17;
constexpr int16_t remove_plugin_sequence = 18;
constexpr int16_t three_state_button_sequence = 19;
constexpr int16_t team_button_sequence = 20;
constexpr int16_t sequence_count = 21;
constexpr int16_t piece_size = 8;
constexpr int16_t interface_color_count = 16;

// Colour table: index 0 is transparent in copies; 1 to 16 are the interface
// colours 0 to 15; then the background's four shades.
constexpr uint32_t palette_rgb[] = {
    0x000000,
    // interface colours: text, dim text, accent, frame, face, pressed face,
    // selection, shadow, then red, green, blue, yellow, cyan, magenta, grey,
    // white
    0xE0E0E0, 0x909090, 0xEF920E, 0x202830, 0x405060, 0x304050, 0x3060A0, 0x101418,
    0xC03030, 0x30A040, 0x3050D0, 0xE0C030, 0x30C0C0, 0xC040C0, 0x808080, 0xFFFFFF,
    // background: interior, light, middle and dark edge
    0x283848, 0x8090A0, 0x506070, 0x182028};
constexpr uint32_t first_interface_index = 1;
constexpr uint32_t interior_index = 17;

enum : uint8_t
{
    side_top = 1,
    side_left = 2,
    side_bottom = 4,
    side_right = 8
};

// Frames 0 to 8: interior, top-left, top-right, bottom-left and bottom-right
// corners, then the top, left, bottom and right edges.
static const uint8_t piece_sides[9] = {0,
                                       side_top | side_left,
                                       side_top | side_right,
                                       side_bottom | side_left,
                                       side_bottom | side_right,
                                       side_top,
                                       side_left,
                                       side_bottom,
                                       side_right};

// A piece shaded by the distance to the nearest outer side: three edge rows
// of light, middle and dark, then the interior. Edges are one pixel long
// along the side they run on: the last tile of an edge may pass its region
// and would otherwise paint over the corner after it.
static written_bitmap make_piece(int index, uint8_t sides)
{
    bool    runs_across = sides == side_top || sides == side_bottom;
    bool    runs_down = sides == side_left || sides == side_right;
    int16_t width = runs_across ? 1 : piece_size;
    int16_t height = runs_down ? 1 : piece_size;
    written_bitmap bitmap = {"background " + std::to_string(index), width, height, 4, 0, false, {}};
    for (int16_t y = 0; y < height; y++)
        for (int16_t x = 0; x < width; x++) {
            int distance = piece_size;
            if (sides & side_top)
                distance = std::min(distance, int{y});
            if (sides & side_left)
                distance = std::min(distance, int{x});
            if (sides & side_bottom)
                distance = std::min(distance, height - 1 - y);
            if (sides & side_right)
                distance = std::min(distance, width - 1 - x);
            bitmap.pixels.push_back(distance < 3 ? interior_index + 1 + static_cast<uint32_t>(distance)
                                                 : interior_index);
        }
    return bitmap;
}

static written_sequence make_sequence(const char* name, const std::vector<int16_t>& instances)
{
    written_sequence sequence = {name, 0, 0x10000, 1, 1, 0, 0, {-1, -1, -1}, 0, 0, 0, 0, 0, {}};
    for (int16_t instance : instances)
        sequence.frames.push_back({-1, {instance}});
    return sequence;
}

// Scroll-bar parts, 16 x 14: an up or down arrow or the thumb on a face of
// interface colour 4 (normal), 5 (pressed) or 7 (disabled), drawn in
// colour 0 (colour 1 when disabled).
constexpr int16_t scroll_part_width = 16;
constexpr int16_t scroll_part_height = 14;

static written_bitmap make_scroll_bar_part(int16_t part, int16_t view)
{
    static const uint32_t faces[3] = {4, 5, 7};
    uint32_t       face = first_interface_index + faces[view];
    uint32_t       ink = first_interface_index + (view == 2 ? 1 : 0);
    written_bitmap bitmap = {"scroll bar " + std::to_string(part) + " " + std::to_string(view),
                             scroll_part_width, scroll_part_height, 4, 0, false, {}};
    for (int16_t y = 0; y < scroll_part_height; y++)
        for (int16_t x = 0; x < scroll_part_width; x++) {
            bool edge = x == 0 || y == 0 || x == scroll_part_width - 1 || y == scroll_part_height - 1;
            int  from_centre = std::abs(2 * x + 1 - scroll_part_width) / 2;
            int  row = part == 0 ? y - 3 : scroll_part_height - 4 - y; // the arrow's point first
            bool mark = part == 2 ? (y >= 4 && y < 10 && x >= 4 && x < 12)
                                  : (row >= 0 && row < 7 && from_centre <= row);
            bitmap.pixels.push_back(edge ? interior_index + 3 : mark ? ink : face);
        }
    return bitmap;
}

static written_sequence make_view_sequence(const char* name,
                                           const std::vector<std::vector<int16_t>>& frames,
                                           int16_t views)
{
    written_sequence sequence = make_sequence(name, {});
    sequence.views = views;
    for (const std::vector<int16_t>& instances : frames)
        sequence.frames.push_back({-1, instances});
    return sequence;
}

// A box of face colour with a one-pixel bevel (light top and left, dark
// bottom and right, swapped when pressed) and corners cut to a radius;
// mark(x, y) paints interface colour 0 over the face.
template <typename Mark>
static written_bitmap make_box(const std::string& name, int16_t width, int16_t height, int16_t radius,
                               bool pressed, uint32_t face, bool run_length, Mark mark)
{
    written_bitmap bitmap = {name, width, height, 4, 0, run_length, {}};
    uint32_t       light = interior_index + (pressed ? 3 : 1);
    uint32_t       dark = interior_index + (pressed ? 1 : 3);
    for (int16_t y = 0; y < height; y++)
        for (int16_t x = 0; x < width; x++) {
            int dx = std::max({radius - x, x - (width - 1 - radius), 0});
            int dy = std::max({radius - y, y - (height - 1 - radius), 0});
            if (dx * dx + dy * dy > radius * radius) {
                bitmap.pixels.push_back(0);
                continue;
            }
            bool     edge_light = x == 0 || y == 0 || (dx * dx + dy * dy > (radius - 1) * (radius - 1) && (x < width / 2 || y < height / 2));
            bool     edge_dark = x == width - 1 || y == height - 1;
            uint32_t pixel = edge_dark ? dark : edge_light ? light : face;
            if (!edge_dark && !edge_light && mark(x, y))
                pixel = first_interface_index;
            bitmap.pixels.push_back(pixel);
        }
    return bitmap;
}

static int16_t add_art(written_collection* collection, const written_bitmap& bitmap)
{
    collection->bitmaps.push_back(bitmap);
    auto index = static_cast<int16_t>(collection->instances.size());
    collection->instances.push_back({0, static_cast<int16_t>(bitmap.width / 2),
                                     static_cast<int16_t>(bitmap.height / 2), 0, 0,
                                     static_cast<int16_t>(collection->bitmaps.size() - 1)});
    return index;
}

constexpr uint32_t face_up = first_interface_index + 4;
constexpr uint32_t face_pressed = first_interface_index + 5;

static bool no_mark(int, int)
{
    return false;
}

// Frames up and pressed, one view.
static written_sequence make_push_button(written_collection* collection, const char* name, int16_t width)
{
    std::vector<std::vector<int16_t>> frames;
    for (bool pressed : {false, true})
        frames.push_back({add_art(collection, make_box(std::string(name) + (pressed ? " pressed" : " up"),
                                                       width, 22, 5, pressed,
                                                       pressed ? face_pressed : face_up, true, no_mark))});
    return make_view_sequence(name, frames, 1);
}

// Views off and on (and, with three, a half mark), frames up and pressed.
static written_sequence make_state_button(written_collection* collection, const char* name,
                                          int16_t width, int16_t height, int16_t radius,
                                          int16_t views)
{
    static const char* view_names[] = {" off ", " on ", " half "};
    std::vector<std::vector<int16_t>> frames(2);
    for (int16_t frame = 0; frame < 2; frame++)
        for (int16_t view = 0; view < views; view++) {
            auto mark = [view](int x, int y) {
                return view != 0 && x >= 4 && x < (view == 1 ? 10 : 7) && y >= 4 && y < 10;
            };
            frames[frame].push_back(add_art(collection,
                                            make_box(std::string(name) + view_names[view] + std::to_string(frame),
                                                     width, height, radius, frame == 1,
                                                     frame ? face_pressed : face_up, true, mark)));
        }
    return make_view_sequence(name, frames, views);
}

static written_sequence make_two_state_button(written_collection* collection, const char* name,
                                              int16_t width, int16_t height, int16_t radius)
{
    return make_state_button(collection, name, width, height, radius, 2);
}

// The icon popup's grid lies on a dark panel (interface colour 7) with a
// light top and left edge, larger than any grid so that it is only cut; the
// closed popup shows a tab with a downward arrow at its right.
static void add_icon_popup_art(written_collection* collection, std::vector<written_sequence>* sequences)
{
    constexpr int16_t panel_size = 256;
    written_bitmap    panel = {"icon grid", panel_size, panel_size, 4, 0, false, {}};
    for (int16_t y = 0; y < panel_size; y++)
        for (int16_t x = 0; x < panel_size; x++)
            panel.pixels.push_back(x == 0 || y == 0 ? interior_index + 1 : first_interface_index + 7);
    (*sequences)[icon_grid_sequence] = make_sequence("icon grid", {add_art(collection, panel)});
    auto arrow = [](int x, int y) { return y >= 5 && y < 8 && x >= 1 + (y - 5) && x < 7 - (y - 5); };
    (*sequences)[icon_popup_tab_sequence] =
        make_sequence("icon popup tab", {add_art(collection, make_box("icon popup tab", 8, 14, 0, false, face_up,
                                                                      false, arrow))});
}

static void add_control_art(written_collection* collection, std::vector<written_sequence>* sequences)
{
    (*sequences)[checkbox_sequence] = make_two_state_button(collection, "check box", 14, 14, 1);
    (*sequences)[radio_button_sequence] = make_two_state_button(collection, "radio button", 14, 14, 6);
    (*sequences)[narrow_button_sequence] = make_push_button(collection, "narrow button", 60);
    (*sequences)[middle_button_sequence] = make_push_button(collection, "button", 88);
    (*sequences)[wide_button_sequence] = make_push_button(collection, "wide button", 120);
    std::vector<int16_t> thumb_views;
    for (bool pressed : {false, true})
        thumb_views.push_back(add_art(collection, make_box(pressed ? "thumb pressed" : "thumb", 10, 16, 0,
                                                           pressed, pressed ? face_pressed : face_up,
                                                           false, no_mark)));
    (*sequences)[slider_thumb_sequence] = make_view_sequence("slider thumb", {thumb_views}, 2);
    std::vector<std::vector<int16_t>> arrows;
    for (int16_t pressed = 0; pressed < 3; pressed++) {
        // Frame 1 draws the up arrow pressed, frame 2 the down arrow.
        auto mark = [](int x, int y) {
            int row = y < 10 ? y - 2 : 17 - y;
            return row >= 0 && row < 5 && std::abs(2 * x + 1 - 12) / 2 <= row;
        };
        arrows.push_back({add_art(collection, make_box("arrows " + std::to_string(pressed), 12, 20, 0,
                                                       pressed != 0, pressed ? face_pressed : face_up,
                                                       false, mark))});
    }
    (*sequences)[number_arrows_sequence] = make_view_sequence("number arrows", arrows, 1);
    std::vector<std::vector<int16_t>> tabs;
    for (bool selected : {true, false})
        tabs.push_back({add_art(collection, make_box(selected ? "tab selected" : "tab", 60, 18, 3, !selected,
                                                     selected ? face_up : face_pressed, false, no_mark))});
    (*sequences)[tabs_sequence] = make_view_sequence("tabs", tabs, 1);
    // The post-game dialog's page buttons: on while their page is shown.
    (*sequences)[page_button_sequence] = make_two_state_button(collection, "page button", 84, 22, 5);
    add_icon_popup_art(collection, sequences);
    // The plug-in chooser's add and remove buttons.
    (*sequences)[add_plugin_sequence] = make_two_state_button(collection, "add plug-in", 40, 22, 4);
    (*sequences)[remove_plugin_sequence] = make_two_state_button(collection, "remove plug-in", 40, 22, 4);
    (*sequences)[team_button_sequence] = make_push_button(collection, "team button", 120);
    // The lobby's player settings: one of three answers.
    (*sequences)[three_state_button_sequence] =
        make_state_button(collection, "three-state button", 24, 22, 4, 3);
}

// Two animations of a bar sweeping across, three and four frames long, at
// 4 and 6 ticks a frame.
static bool build_banner_art(const std::vector<rgb_color>& colors)
{
    written_collection collection = {};
    collection.colors = colors;
    const int16_t frame_counts[2] = {3, 4};
    const int16_t durations[2] = {4, 6};
    for (int16_t animation = 0; animation < 2; animation++) {
        written_sequence sequence = make_sequence(animation ? "banner 1" : "banner 0", {});
        sequence.ticks_per_frame = durations[animation];
        for (int16_t frame = 0; frame < frame_counts[animation]; frame++) {
            int16_t bar = static_cast<int16_t>(frame * 8);
            auto    mark = [bar](int x, int) { return x >= bar + 2 && x < bar + 8; };
            sequence.frames.push_back({-1, {add_art(&collection, make_box("banner " + std::to_string(animation) + " " + std::to_string(frame),
                                                                          40, 12, 2, animation == 1, face_up, frame % 2 == 0, mark))}});
        }
        collection.sequences.push_back(sequence);
    }
    return add_demo_collection('inmb', "banner", collection);
}

static bool build_dialog_art()
{
    written_collection collection = {};
    for (uint32_t rgb : palette_rgb)
        collection.colors.push_back({static_cast<uint16_t>((rgb >> 16) * 0x101),
                                     static_cast<uint16_t>(((rgb >> 8) & 0xFF) * 0x101),
                                     static_cast<uint16_t>((rgb & 0xFF) * 0x101), 0});
    std::vector<int16_t> background_frames;
    for (int16_t piece = 0; piece < 9; piece++) {
        collection.bitmaps.push_back(make_piece(piece, piece_sides[piece]));
        collection.instances.push_back({0, 0, 0, 0, 0, piece});
        background_frames.push_back(piece);
    }
    written_bitmap strip = {"interface colours", interface_color_count, 1, 4, 0, false, {}};
    for (uint32_t color = 0; color < interface_color_count; color++)
        strip.pixels.push_back(first_interface_index + color);
    collection.bitmaps.push_back(strip);
    collection.instances.push_back({0, 0, 0, 0, 0, 9});
    std::vector<std::vector<int16_t>> scroll_frames(3);
    for (int16_t part = 0; part < 3; part++)
        for (int16_t view = 0; view < 3; view++) {
            collection.bitmaps.push_back(make_scroll_bar_part(part, view));
            int16_t index = static_cast<int16_t>(collection.instances.size());
            collection.instances.push_back({0, 0, 0, 0, 0, static_cast<int16_t>(collection.bitmaps.size() - 1)});
            scroll_frames[part].push_back(index);
        }
    std::vector<std::vector<int16_t>> bar_background_frames;
    for (int16_t piece : background_frames)
        bar_background_frames.push_back({piece, piece, piece});
    std::vector<written_sequence> sequences(sequence_count, make_sequence("", {}));
    sequences[scroll_bar_sequence] = make_view_sequence("scroll bar", scroll_frames, 3);
    sequences[scroll_bar_background_sequence] =
        make_view_sequence("scroll bar background", bar_background_frames, 3);
    sequences[background_sequence] = make_sequence("dialog background", background_frames);
    sequences[palette_sequence] = make_sequence("interface colours", {9});
    add_control_art(&collection, &sequences);
    collection.sequences = sequences;
    return add_demo_collection('baie', "dialog art", collection) && build_banner_art(collection.colors);
}

static const bool registered = register_demo_data_builder("dialog art", build_dialog_art);
