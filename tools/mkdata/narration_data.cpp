// The narration screen before the demo level: the dialog 'prdi' and the
// level's briefing collection and text. The first picture carries the map's
// name; three slides of the hill, the huts and the pond follow while the
// text scrolls.
#include <cstring>
#include <string>

#include "collection_writer.h"
#include "demo_data.h"
#include "dialog_writer.h"
#include "narration_data.h"

// Draws a small set of indexed pictures in code and stores them, with a dialog and a text, as demo
// tags. Every pixel is an index into one palette, so the colour constants, the palette builder and
// the drawing functions must agree on the same order. Pictures go into the collection as a bitmap
// plus an instance, and sequences then refer to the instances. The builder registers itself at
// program start, runs when the installation is built, and stops at the first step that fails.
constexpr int16_t screen_width = 400;
constexpr int16_t screen_height = 300;
constexpr int16_t slide_width = 160;
constexpr int16_t slide_height = 120;

// Colours: 0 transparent, a sky ramp, a grass ramp, the title's ramp from
// the slate of the first picture to gold, then single colours. The large
// areas (the first picture, the background) are near grey, so that only
// the slides and the words stand out.
constexpr uint32_t sky_first = 1;
constexpr uint32_t sky_steps = 16;
// Each ramp starts where the one before ends: sky 1-16, grass 17-24, title 25-40, single colours
// 41-46. Changing a step count moves all later indexes along with it.
constexpr uint32_t grass_first = sky_first + sky_steps;
constexpr uint32_t grass_steps = 8;
constexpr uint32_t title_first = grass_first + grass_steps;
constexpr uint32_t title_steps = 16;
// The first step of the title ramp, so that uninked caption pixels come out in the same colour as
// the plain background.
constexpr uint32_t slate = title_first;
constexpr uint32_t gold = title_first + title_steps - 1;
constexpr uint32_t pale_text = title_first + title_steps;
constexpr uint32_t hut_wall = pale_text + 1;
constexpr uint32_t hut_roof = pale_text + 2;
constexpr uint32_t water = pale_text + 3;
constexpr uint32_t sun = pale_text + 4;
constexpr uint32_t tile_line = pale_text + 5;

// Pushes colours in exactly the order of the index constants, 47 in all; a colour added or moved
// here needs the same change there.
static std::vector<rgb_color> make_briefing_palette()
{
    std::vector<rgb_color> colors = {to_demo_color(0)};
    for (uint32_t step = 0; step < sky_steps; step++)
        colors.push_back(to_demo_color(mix_demo_rgb(0x2850A0, 0xB8D8F0, step, sky_steps)));
    for (uint32_t step = 0; step < grass_steps; step++)
        colors.push_back(to_demo_color(mix_demo_rgb(0x285018, 0x70A040, step, grass_steps)));
    for (uint32_t step = 0; step < title_steps; step++)
        colors.push_back(to_demo_color(mix_demo_rgb(0x181C24, 0xF0C848, step, title_steps)));
    // In index order: pale text, hut wall, hut roof, water, sun, tile line.
    for (uint32_t rgb : {0xF0ECD8u, 0x8A6038u, 0xA83020u, 0x3870C0u, 0xF8E070u, 0x30343Cu})
        colors.push_back(to_demo_color(rgb));
    return colors;
}

// Sky down to the horizon, which rises and falls gently; grass below it,
// lighter towards the top of the hill.
static uint32_t landscape_pixel(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The parabola peaks in the middle: on a 160 × 120 slide the horizon is row 72 at x = 0 and
    // row 52 at x = 80.
    const int32_t horizon = height * 3 / 5 - (x * (width - x)) * (height / 6) / (width * width / 4);
    // Dividing by horizon + 1 keeps the step below sky_steps, so the sky never runs into the grass
    // indexes.
    if (y < horizon)
        return sky_first + static_cast<uint32_t>(y * int32_t(sky_steps) / (horizon + 1));
    // Counts down from the lightest grass: the horizon row gets index 24, and row 119 under a
    // horizon at 72 gets 24 - 47 * 8 / 49 = 17, the darkest.
    return grass_first + grass_steps - 1 -
           static_cast<uint32_t>((y - horizon) * int32_t(grass_steps) / (height - horizon + 1));
}

// The ellipse equation multiplied through by both squared radii, which avoids division; 64-bit
// terms leave room for the products. Points on the outline count as inside.
static bool inside_ellipse(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t rx, int32_t ry)
{
    const int64_t dx = x - cx, dy = y - cy;
    return dx * dx * ry * ry + dy * dy * rx * rx <= int64_t{rx} * rx * ry * ry;
}

// Slide 0 the hill under the sun, 1 the huts, 2 the pond.
static written_bitmap make_slide(int32_t slide)
{
    written_bitmap bitmap = {"slide " + std::to_string(slide), slide_width, slide_height, 4, 0,
                             false, {}};
    // Pixels are appended row by row, so y must stay the outer loop.
    for (int32_t y = 0; y < slide_height; y++)
        for (int32_t x = 0; x < slide_width; x++) {
            uint32_t pixel = landscape_pixel(x, y, slide_width, slide_height);
            if (slide == 0 && inside_ellipse(x, y, 120, 24, 12, 12))
                pixel = sun;
            if (slide == 1)
                for (int32_t hut = 0; hut < 3; hut++) {
                    // Left edges at 24, 68 and 112; the middle hut stands 8 rows lower.
                    const int32_t left = 24 + hut * 44, top = 70 + (hut % 2) * 8;
                    if (x >= left && x < left + 24 && y >= top && y < top + 18)
                        pixel = hut_wall;
                    // Half the roof's width: 0 on its top row, which therefore draws nothing, and
                    // 9 * 16 / 10 = 14 on its last, so the eaves overhang the 24-wide wall by 2 on
                    // each side.
                    const int32_t reach = (y - top + 10) * 16 / 10; // the roof widens down
                    if (y >= top - 10 && y < top && x >= left + 12 - reach && x < left + 12 + reach)
                        pixel = hut_roof;
                }
            if (slide == 2 && inside_ellipse(x, y, 80, 92, 44, 14))
                pixel = water;
            bitmap.pixels.push_back(pixel);
        }
    return bitmap;
}

// The first picture: night blue, the map's name in gold and the hill's
// outline at the bottom.
static bool make_first_picture(written_bitmap* bitmap)
{
    std::vector<uint8_t> ink;
    // The caption covers all but the bottom 60 rows, so ink may only be read above that limit.
    if (!rasterise_centred_caption("Hill and Pond", 30, screen_width, screen_height - 60, &ink))
        return false;
    *bitmap = {"first picture", screen_width, screen_height, 4, 0, false, {}};
    for (int32_t y = 0; y < screen_height; y++)
        for (int32_t x = 0; x < screen_width; x++) {
            uint32_t pixel = slate;
            // Ink 0 to 255 maps onto the title ramp: 0 gives slate, 128 gives step 7 and 255 gives
            // gold, which smooths the letters' edges.
            if (y < screen_height - 60)
                pixel = title_first + ink[size_t(y * screen_width + x)] * (title_steps - 1) / 255;
            else if (y > screen_height - 40 + (x * (screen_width - x)) / 8000 - 10)
                pixel = grass_first;
            bitmap->pixels.push_back(pixel);
        }
    return true;
}

// The diagonals repeat every 16 pixels and the side is 32, so the lines run on unbroken when tiles
// are laid edge to edge.
static written_bitmap make_background_tile()
{
    written_bitmap bitmap = {"background", 32, 32, 4, 0, false, {}};
    for (int32_t y = 0; y < 32; y++)
        for (int32_t x = 0; x < 32; x++)
            bitmap.pixels.push_back((x + y) % 16 == 0 ? tile_line : slate);
    return bitmap;
}

static written_bitmap make_preview()
{
    written_bitmap bitmap = {"preview", 64, 64, 4, 0, false, {}};
    // The grass shade grows towards the centre; the sum is at most 992 + 992, and 1984 / 256 = 7
    // is the last of the eight grass steps.
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 64; x++)
            bitmap.pixels.push_back(inside_ellipse(x, y, 40, 40, 10, 6) ? water
                                    : grass_first + static_cast<uint32_t>(
                                                        (x * (63 - x) + y * (63 - y)) / 256));
    return bitmap;
}

// Appends the bitmap with one instance (registration at x, y); its index.
static int16_t add_picture(written_collection* collection, const written_bitmap& bitmap,
                           int16_t registration_x, int16_t registration_y)
{
    // Both indexes are taken before the push, while the size is still the new element's position.
    // The result is the instance's index, which is what frames refer to.
    const auto bitmap_index = static_cast<int16_t>(collection->bitmaps.size());
    collection->bitmaps.push_back(bitmap);
    const auto instance = static_cast<int16_t>(collection->instances.size());
    collection->instances.push_back(
        {0, registration_x, registration_y, registration_x, registration_y, bitmap_index});
    return instance;
}

static bool make_briefing_collection(written_collection* collection)
{
    // Drawn before the collection is reset, so a failed caption leaves the caller's collection
    // untouched.
    written_bitmap first;
    if (!make_first_picture(&first))
        return false;
    *collection = {};
    collection->colors = make_briefing_palette();
    collection->sequences.push_back(
        single_frame_sequence("background", add_picture(collection, make_background_tile(), 0, 0)));
    collection->sequences.push_back(
        single_frame_sequence("preview", add_picture(collection, make_preview(), 32, 32)));
    // The slides are placed by their centre.
    written_sequence slides = single_frame_sequence("3,4,5", 0);
    // Drops the placeholder frame on instance 0, the background, before the three real frames go
    // in.
    slides.frames.clear();
    for (int32_t slide = 0; slide < 3; slide++)
        slides.frames.push_back(
            {-1, {add_picture(collection, make_slide(slide), slide_width / 2, slide_height / 2)}});
    collection->sequences.push_back(slides);
    // Two pixels that carry palette indexes, the title's colour first and the text's second.
    written_bitmap colors = {"colors", 2, 1, 4, 0, false, {gold, pale_text}};
    collection->sequences.push_back(
        single_frame_sequence("title and text colors", add_picture(collection, colors, 0, 0)));
    collection->sequences.push_back(
        single_frame_sequence("first picture", add_picture(collection, first, 0, 0)));
    return true;
}

static written_dialog make_narration_dialog()
{
    // Rectangles are top, left, bottom, right. Item 5 is exactly one slide in size, so a change of
    // the slide size moves its bottom and right edges too.
    return {{0, 0, screen_height, screen_width},
            {{'bitm', 1, {0, 0, screen_height, screen_width}, ""},
             {'butt', 2, {266, 310, 288, 390}, "Skip"},
             {'prol', 3, {56, 186, 290, 390}, ""},
             {'stat', 4, {12, 12, 44, 388}, ""},
             {'bitm', 5, {56, 10, 56 + slide_height, 10 + slide_width}, ""},
             {'bitm', 6, {0, 0, screen_height, screen_width}, ""}}};
}

// The two literals join into one string, with the carriage return as the only line break.
static const char briefing_text[] =
    "An enemy band camps beyond the hill.\r"
    "Hold the field, then drive them off.";

static bool build_narration()
{
    // Left unset here because make_briefing_collection assigns it in full before succeeding, and
    // the && chain doesn't read it otherwise.
    written_collection collection;
    std::vector<uint8_t> dialog = write_dialog(make_narration_dialog());
    return make_briefing_collection(&collection) &&
           add_demo_collection(demo_briefing_collection, "thkm briefing", collection) &&
           add_demo_tag('text', demo_briefing_text, "thkm briefing", briefing_text,
                        static_cast<int32_t>(std::strlen(briefing_text))) &&
           add_demo_tag('bina', 'prdi', "narration", dialog.data(),
                        static_cast<int32_t>(dialog.size()));
}

// Exists for its initialiser, which registers the builder before main sorts the builders by name;
// the order in which files register therefore doesn't matter.
static const bool registered = register_demo_data_builder("narration", build_narration);
