// The main menu and the screens it opens: the menu dialogs 'imm6', 'imm8'
// and 'imm1' for the three screen sizes with their collections of the same
// ids (sequences 0 to 7 the buttons, up and pressed, with their captions;
// 8 the title drawn over the background game; 9 the still background), the
// level chooser 'nega' with its background 'inng', the network notice
// 'nelf', the picture screen 'imdc' with the two pages of 'inee', and the
// splash and closing pictures. Captions and titles are rasterised from
// DejaVu Sans Bold through FreeType.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "collection_writer.h"
#include "demo_data.h"
#include "dialog_writer.h"

// An absolute path, so the menu can be built only where this font is installed; otherwise
// rasterise_caption reports the path and the builder fails.
static const char bold_face_path[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// A text as FreeType's coverage, 0 to 255 per pixel.
struct caption_image
{
    int32_t              width = 0;
    int32_t              height = 0;
    // Rows from top to bottom with no padding: pixel x, y is at y * width + x.
    std::vector<uint8_t> coverage;
};

// Rasterises one line of text (ASCII) at the pixel size; false after a
// report.
static bool rasterise_caption(const char* text, int32_t pixel_size, caption_image* image)
{
    FT_Library library;
    FT_Face    face;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    // opened and sized record how far the setup came. The steps that follow depend on them, so a
    // failure skips the drawing but still reaches the clean-up below.
    bool opened = FT_New_Face(library, bold_face_path, 0, &face) == 0;
    bool sized = opened && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size)) == 0;
    if (sized) {
        // FreeType gives these metrics in 1/64 pixel, hence the shift by 6. The descender is
        // negative below the baseline and is negated before the shift: -256 becomes 4 rows. The
        // height comes from the font and not from the letters, so captions of one size share a
        // baseline when centred.
        int32_t ascent = static_cast<int32_t>(face->size->metrics.ascender >> 6);
        int32_t descent = static_cast<int32_t>(-face->size->metrics.descender >> 6);
        image->height = ascent + descent;
        // Two passes: the width first, then the glyphs.
        for (int pass = 0; pass < 2 && sized; pass++) {
            int32_t pen = 0;
            // The first pass has settled the width by now, so the buffer can be allocated once at
            // its final size, filled with zero coverage.
            if (pass == 1)
                image->coverage.assign(size_t(image->width * image->height), 0);
            for (const char* c = text; *c && sized; c++) {
                // Each load overwrites the face's single glyph slot, so the glyph must be copied
                // out before the next character. A failure clears sized, which ends both loops and
                // becomes the result.
                sized = FT_Load_Char(face, static_cast<FT_ULong>(*c), FT_LOAD_RENDER) == 0;
                const FT_GlyphSlot slot = face->glyph;
                for (uint32_t row = 0; pass == 1 && sized && row < slot->bitmap.rows; row++)
                    for (uint32_t column = 0; column < slot->bitmap.width; column++) {
                        // bitmap_left is counted from the pen and bitmap_top upwards from the
                        // baseline, while rows here run downwards. With an ascent of 15 and a
                        // bitmap_top of 12 the glyph's first row lands on row 3.
                        int32_t x = pen + slot->bitmap_left + static_cast<int32_t>(column);
                        int32_t y = ascent - slot->bitmap_top + static_cast<int32_t>(row);
                        // The width is the sum of the advances and not the extent of the ink, so a
                        // glyph may lean past either end. Those pixels are dropped instead of
                        // being written outside the buffer.
                        if (x >= 0 && x < image->width && y >= 0 && y < image->height)
                            image->coverage[size_t(y * image->width + x)] =
                                slot->bitmap.buffer[row * static_cast<uint32_t>(slot->bitmap.pitch) + column];
                    }
                // Advances are in 1/64 pixel too. No kerning is applied, so both passes reach the
                // same total.
                pen += static_cast<int32_t>(slot->advance.x >> 6);
            }
            image->width = std::max(image->width, pen);
        }
    }
    // The face belongs to the library, so it is released first, and only if it was opened.
    if (opened)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!sized)
        std::fprintf(stderr, "vosk2-mkdata: couldn't rasterise \"%s\" from %s\n", text,
                     bold_face_path);
    return sized;
}

bool rasterise_centred_caption(const char* text, int32_t pixel_size, int32_t width,
                                      int32_t height, std::vector<uint8_t>* ink)
{
    caption_image caption;
    if (!rasterise_caption(text, pixel_size, &caption))
        return false;
    ink->assign(size_t(width * height), 0);
    // The margins turn negative when the caption is larger than the box: a 260-pixel caption in a
    // 240-pixel box gives left = -10. The test in the loop then cuts ten columns from each side,
    // so an overlong caption is clipped and not reported.
    int32_t left = (width - caption.width) / 2, top = (height - caption.height) / 2;
    for (int32_t y = 0; y < caption.height; y++)
        for (int32_t x = 0; x < caption.width; x++)
            if (x + left >= 0 && x + left < width && y + top >= 0 && y + top < height)
                (*ink)[size_t((y + top) * width + x + left)] =
                    caption.coverage[size_t(y * caption.width + x)];
    return true;
}

// ---- Indexed pictures ----

// Colours of the menu collections: 0 transparent, then the background's
// gradient, then per ramp the steps from a face colour to a text colour.
constexpr uint32_t gradient_first = 1;
// These counts fix the palette's layout: 1 + 64 puts the first ramp at index 65, and four ramps of
// 16 end at 128, which still fits in a byte. make_palette must push its colours in just this
// order.
constexpr uint32_t gradient_steps = 64;
constexpr uint32_t ramp_steps = 16;
constexpr uint32_t ramp_first = gradient_first + gradient_steps;

// The values select rows of the ramps table in make_palette, so the two must be kept in the same
// order.
enum : uint32_t
{
    ramp_button_up,
    ramp_button_pressed,
    ramp_title,
    ramp_page,
    ramp_count
};

// Multiplying by 0x101 repeats the byte in both halves, so 0xFF becomes 0xFFFF and 0x80 becomes
// 0x8080, and full brightness is reached exactly. Red isn't masked, so rgb must fit in 24 bits.
rgb_color to_demo_color(uint32_t rgb)
{
    return {static_cast<uint16_t>((rgb >> 16) * 0x101), static_cast<uint16_t>(((rgb >> 8) & 0xFF) * 0x101),
            static_cast<uint16_t>((rgb & 0xFF) * 0x101), 0};
}

// Step runs from 0, which gives from, to steps - 1, which gives to. Steps must be at least 2,
// since it is divided by steps - 1, and a larger step would wrap the unsigned weight. Each channel
// is mixed on its own: 0x10 to 0x40 at step 21 of 64 is (16 * 42 + 64 * 21) / 63 = 32.
uint32_t mix_demo_rgb(uint32_t from, uint32_t to, uint32_t step, uint32_t steps)
{
    uint32_t mixed = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
        mixed |= ((a * (steps - 1 - step) + b * step) / (steps - 1)) << shift;
    }
    return mixed;
}

static std::vector<rgb_color> make_palette()
{
    static const uint32_t ramps[ramp_count][2] = {
        {0x304860, 0xF0E8D0}, // a button, up
        {0x506880, 0xFFFFFF}, // pressed
        {0x000000, 0xEFC040}, // the title (drawn without its face)
        {0x182838, 0xE0E0E0}, // information pages
    };
    // The transparent entry has to come first, as index 0 is what make_caption_bitmap writes for a
    // clear pixel.
    std::vector<rgb_color> colors = {to_demo_color(0)};
    for (uint32_t step = 0; step < gradient_steps; step++)
        colors.push_back(to_demo_color(mix_demo_rgb(0x101828, 0x402850, step, gradient_steps)));
    for (const auto& ramp : ramps)
        for (uint32_t step = 0; step < ramp_steps; step++)
            colors.push_back(to_demo_color(mix_demo_rgb(ramp[0], ramp[1], step, ramp_steps)));
    return colors;
}

// Scales 0 to 255 onto the 16 steps of a ramp, rounding down: 128 gives step 7 and only 255
// reaches step 15. Full ink on the title ramp is therefore 65 + 32 + 15 = 112.
static uint32_t ramp_index(uint32_t ramp, uint8_t coverage)
{
    return ramp_first + ramp * ramp_steps + coverage * (ramp_steps - 1) / 255;
}

// A picture filled with its ramp's face (or transparent), a frame of the
// ramp's middle step, and the caption centred.
static bool make_caption_bitmap(const char* name, const char* text, int16_t width, int16_t height,
                                int32_t pixel_size, uint32_t ramp, bool transparent,
                                written_bitmap* bitmap)
{
    std::vector<uint8_t> coverage;
    if (!rasterise_centred_caption(text, pixel_size, width, height, &coverage))
        return false;
    *bitmap = {name, width, height, 4, 0, false, {}};
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            uint8_t ink = coverage[size_t(y * width + x)];
            // The frame is two pixels wide and wins over the caption, so ink that reaches the
            // border is hidden beneath it.
            bool    edge = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
            // A transparent picture has neither face nor frame, and its ink is either full or
            // absent. Intermediate steps would mix towards the ramp's black face and leave a dark
            // fringe over the game behind.
            if (transparent)
                bitmap->pixels.push_back(ink >= 128 ? ramp_index(ramp, 255) : 0);
            else
                bitmap->pixels.push_back(edge ? ramp_index(ramp, 128) : ramp_index(ramp, ink));
        }
    return true;
}

// The step follows x + y, so the colours run diagonally from the top left. The largest sum is
// width + height - 2, which keeps the step at 63 or below: at 640 by 480 the last pixel gives 1118
// * 64 / 1120 = 63.
static written_bitmap make_gradient_bitmap(int16_t width, int16_t height)
{
    written_bitmap bitmap = {"menu background", width, height, 4, 0, false, {}};
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            bitmap.pixels.push_back(gradient_first +
                                    static_cast<uint32_t>((x + y) * int32_t(gradient_steps) / (width + height)));
    return bitmap;
}

// Appends a bitmap with its instance, registered at its centre as the
// controls place pictures (a tiled background at its corner); the
// instance's index.
static int16_t add_picture(written_collection* collection, const written_bitmap& bitmap,
                           bool tiled = false)
{
    // One number serves as both bitmap and instance index. That holds because the collections here
    // gain bitmaps through this function alone, one instance for each; pushing a bitmap separately
    // would break the match.
    auto index = static_cast<int16_t>(collection->bitmaps.size());
    collection->bitmaps.push_back(bitmap);
    collection->instances.push_back({0, static_cast<int16_t>(tiled ? 0 : bitmap.width / 2),
                                     static_cast<int16_t>(tiled ? 0 : bitmap.height / 2), 0, 0,
                                     index});
    return index;
}

static void add_picture_sequence(written_collection* collection, const char* name,
                                 const std::vector<int16_t>& frames)
{
    written_sequence sequence = {name, 0, 0x10000, 1, 1, 0, 0, {-1, -1, -1}, 0, 0, 0, 0, 0, {}};
    // Each frame shows a single instance. The sequence's number is simply its place in the
    // collection, so the order of the calls matters to whoever looks it up.
    for (int16_t instance : frames)
        sequence.frames.push_back({-1, {instance}});
    collection->sequences.push_back(sequence);
}

// ---- The menu ----

constexpr int16_t button_width = 240;
constexpr int16_t button_height = 30;
// From one top edge to the next, which leaves 6 pixels between buttons of height 30.
constexpr int16_t button_spacing = 36;
constexpr int16_t title_width = 420;
constexpr int16_t title_height = 80;

// Button captions by sequence: ids 2, 4, 3, 5, 6, 7, 8, 9.
static const char* const button_captions[8] = {"New Game", "Continue Saved Game", "Network Game",
                                               "Films", "Tutorial", "Introduction",
                                               "Preferences", "Quit"};
// Runs parallel to button_captions: entry i is the control whose pictures are sequence i. Sequence
// 1, "Continue Saved Game", belongs to control 4 and sequence 2 to control 3, so the two arrays
// must be edited together.
static const int16_t button_ids[8] = {2, 4, 3, 5, 6, 7, 8, 9};

static bool build_menu_collection(tag tag_id, int16_t width, int16_t height)
{
    written_collection collection = {};
    collection.colors = make_palette();
    for (const char* caption : button_captions) {
        written_bitmap up, pressed;
        if (!make_caption_bitmap(caption, caption, button_width, button_height, 16, ramp_button_up,
                                 false, &up) ||
            !make_caption_bitmap(caption, caption, button_width, button_height, 16,
                                 ramp_button_pressed, false, &pressed))
            return false;
        // Separate statements fix the order of the frames: 0 is the button up, 1 is pressed.
        int16_t first = add_picture(&collection, up);
        int16_t second = add_picture(&collection, pressed);
        add_picture_sequence(&collection, caption, {first, second});
    }
    written_bitmap title;
    if (!make_caption_bitmap("title", "VOSK II", title_width, title_height, 64, ramp_title, true,
                             &title))
        return false;
    // The title and then the background are added after the eight buttons, which gives them
    // sequences 8 and 9. A ninth caption would shift both.
    add_picture_sequence(&collection, "title", {add_picture(&collection, title)});
    add_picture_sequence(&collection, "background",
                         {add_picture(&collection, make_gradient_bitmap(width, height), true)});
    std::string name = "main menu " + std::to_string(width);
    return add_demo_collection(tag_id, name.c_str(), collection);
}

static bool add_dialog(tag tag_id, const char* name, const written_dialog& dialog)
{
    std::vector<uint8_t> bytes = write_dialog(dialog);
    return add_demo_tag('bina', tag_id, name, bytes.data(), static_cast<int32_t>(bytes.size()));
}

static bool build_menu_dialog(tag tag_id, int16_t width, int16_t height)
{
    auto           centre = static_cast<int16_t>(width / 2);
    // Everything hangs from this line. For 640 by 480 it is 180, so the title spans rows 76 to 156
    // and the eighth button ends at 180 + 7 * 36 + 30 = 462, inside the 480 rows.
    auto           first_top = static_cast<int16_t>(height / 2 - 60);
    // Rectangles are given as top, left, bottom, right, so height comes before width here.
    written_dialog dialog = {{0, 0, height, width},
                             {{'bitm', 1,
                               {static_cast<int16_t>(first_top - title_height - 24),
                                static_cast<int16_t>(centre - title_width / 2),
                                static_cast<int16_t>(first_top - 24),
                                static_cast<int16_t>(centre + title_width / 2)},
                               ""}}};
    for (int16_t i = 0; i < 8; i++) {
        auto top = static_cast<int16_t>(first_top + i * button_spacing);
        // The text is left empty because the caption is already drawn into the button's pictures.
        dialog.controls.push_back({'butt', button_ids[i],
                                   {top, static_cast<int16_t>(centre - button_width / 2),
                                    static_cast<int16_t>(top + button_height),
                                    static_cast<int16_t>(centre + button_width / 2)},
                                   ""});
    }
    // Puts the controls in order of id, since the list above has 4 before 3. The ids are distinct,
    // so the result doesn't depend on how the sort treats equal items.
    std::sort(dialog.controls.begin(), dialog.controls.end(),
              [](const written_control& a, const written_control& b) { return a.id < b.id; });
    std::string name = "main menu " + std::to_string(width);
    return add_dialog(tag_id, name.c_str(), dialog);
}

// ---- The screens the menu opens ----

static bool build_information_pages()
{
    static const char* const pages[] = {"Welcome to the battlefield", "Press a key to go on"};
    written_collection collection = {};
    collection.colors = make_palette();
    for (const char* text : pages) {
        written_bitmap page;
        if (!make_caption_bitmap(text, text, 480, 320, 24, ramp_page, false, &page))
            return false;
        // Each page is a sequence of one frame, so the pages are told apart by sequence number in
        // the order of the array.
        add_picture_sequence(&collection, text, {add_picture(&collection, page)});
    }
    // The dialog and its picture control are 480 by 320, the size the pages are drawn at, so both
    // have to change together.
    return add_demo_collection('inee', "information pages", collection) &&
           add_dialog('imdc', "picture screen", {{0, 0, 320, 480}, {{'bitm', 1, {0, 0, 320, 480}, ""}}});
}

static bool build_level_chooser()
{
    written_dialog chooser = {{0, 0, 300, 440},
                              {{'butt', 1, {262, 344, 284, 424}, "OK"},
                               {'butt', 2, {262, 256, 284, 336}, "Cancel"},
                               {'lstm', 3, {40, 16, 250, 236}, ""},
                               {'bitm', 4, {40, 252, 200, 424}, ""},
                               {'stat', 5, {14, 16, 32, 424}, "Choose a level"}}};
    written_dialog notice = {{0, 0, 160, 400},
                             {{'butt', 1, {124, 304, 146, 384}, "OK"},
                              {'butt', 2, {124, 144, 146, 296}, "Don't Show Again"},
                              {'stat', 3, {16, 16, 110, 384}, ""}}};
    return add_demo_collection('inng', "level chooser background",
                               make_demo_frame_collection(0x283848, 0x8090A0)) &&
           add_dialog('nega', "level chooser", chooser) &&
           add_dialog('nelf', "network notice", notice);
}

static bool build_main_menu()
{
    // Each size uses one id twice, for the collection and for its 'bina' dialog; the differing tag
    // types keep them apart. The first failure ends the chain, and the whole builder then reports
    // false.
    return build_menu_collection('imm6', 640, 480) && build_menu_dialog('imm6', 640, 480) &&
           build_menu_collection('imm8', 800, 600) && build_menu_dialog('imm8', 800, 600) &&
           build_menu_collection('imm1', 1024, 768) && build_menu_dialog('imm1', 1024, 768) &&
           build_level_chooser() && build_information_pages();
}

static const bool registered = register_demo_data_builder("main menu", build_main_menu);

// ---- The splash and closing pictures ----

// A 640 x 480 picture: the gradient with a title centred on it.
static bool write_title_picture(const std::string& path, const char* title, uint32_t from,
                                uint32_t to)
{
    constexpr int32_t width = 640, height = 480;
    std::vector<uint8_t> coverage;
    if (!rasterise_centred_caption(title, 56, width, height, &coverage))
        return false;
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            uint8_t  ink = coverage[size_t(y * width + x)];
            // The row is scaled to 0 to 255 as a step of 256. Row 240 gives 127 and the last row
            // 254, so the bottom comes within one step of the end colour.
            uint32_t ground = mix_demo_rgb(from, to, static_cast<uint32_t>(y * 255 / height), 256);
            // The coverage serves directly as the mixing step: 0 leaves the ground, 255 gives the
            // full title colour, and values between smooth the edges of the letters. These are
            // direct colours, so no ramp is needed.
            pixels.push_back(mix_demo_rgb(ground, 0xF0D070, ink, 256));
        }
    return write_demo_bitmap_file(path, width, height, pixels);
}

bool write_demo_pictures(const std::string& installation)
{
    // The pictures are written in order, and if the splash fails the closing one isn't attempted.
    return write_title_picture(installation + "/splash.bmp", "VOSK II", 0x101830, 0x503020) &&
           write_title_picture(installation + "/trailer.bmp", "Thank you for playing", 0x201010,
                               0x101830);
}
