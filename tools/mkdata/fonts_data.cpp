// Demo fonts: DejaVu Sans in its plain, bold and oblique faces, rasterised by
// FreeType when the data is built. Text is in the Mac OS Roman set: each byte
// 32-126 and 128-255 is mapped to its Unicode character by iconv and drawn as
// an 8-bit grey glyph. The rasterisation is pinned (pixel sizes, normal
// antialiasing, no LCD filter, no synthetic styles), so the bytes are the
// same on every run of one machine image.
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_LCD_FILTER_H

#include "demo_data.h"
#include "render/fonts.h"

static const char* const dejavu_folder = "/usr/share/fonts/truetype/dejavu/";

struct demo_font
{
    tag         tag_id;
    const char* name;
    const char* face_file;
    int32_t     pixel_size;
    tag         oblique_style; // style font 0, or -1
    tag         bold_style;    // style font 1, or -1
};

static const demo_font demo_fonts[] = {
    {demo_dialog_font, "dialog font", "DejaVuSans.ttf", 12, 'diai', 'diab'},
    {'diai', "dialog font oblique", "DejaVuSans-Oblique.ttf", 12, NONE_TAG, NONE_TAG},
    {'diab', "dialog font bold", "DejaVuSans-Bold.ttf", 12, NONE_TAG, NONE_TAG},
    {demo_overlay_font, "overlay font", "DejaVuSans.ttf", 13, NONE_TAG, NONE_TAG},
    {demo_small_font, "small font", "DejaVuSans.ttf", 10, NONE_TAG, NONE_TAG},
    {demo_entry_font, "entry line font", "DejaVuSans.ttf", 12, NONE_TAG, NONE_TAG},
    {demo_version_font, "version font", "DejaVuSans.ttf", 18, 'veri', 'verb'},
    {'veri', "version font oblique", "DejaVuSans-Oblique.ttf", 18, NONE_TAG, NONE_TAG},
    {'verb', "version font bold", "DejaVuSans-Bold.ttf", 18, NONE_TAG, NONE_TAG},
};

// The text bytes every font must draw: the password bullet and the check mark.
static const uint8_t required_codes[] = {165, 0xC3};

// The Unicode character of a Mac OS Roman byte; 0 when iconv knows none.
static uint32_t get_unicode_character(iconv_t converter, uint8_t byte)
{
    char    in[1] = {static_cast<char>(byte)};
    uint8_t out[4] = {};
    char*   in_pointer = in;
    char*   out_pointer = reinterpret_cast<char*>(out);
    size_t  in_left = 1;
    size_t  out_left = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in_pointer, &in_left, &out_pointer, &out_left) == size_t(-1) ||
        out_left != 0)
        return 0;
    return uint32_t{out[0]} << 24 | uint32_t{out[1]} << 16 | uint32_t{out[2]} << 8 | out[3];
}

static int16_t round_26_6(FT_Pos value)
{
    return static_cast<int16_t>((value + 32) >> 6);
}

// Appends the record of the face's current glyph under the code: its header
// in stored order, then 255 minus FreeType's grey for every pixel, padded
// to an even count.
static void append_glyph(std::string& characters, FT_Face face, uint16_t code)
{
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap&   image = slot->bitmap;
    font_character     header = {.code = code,
                                 .advance = round_26_6(slot->advance.x),
                                 .width = static_cast<int16_t>(image.width),
                                 .rows = static_cast<int16_t>(image.rows),
                                 .x_offset = static_cast<int16_t>(-slot->bitmap_left),
                                 .y_offset = static_cast<int16_t>(slot->bitmap_top),
                                 .cache_slot = 0,
                                 .reserved = {}};
    byte_swap_data(font_character_byte_swap.name, &header, sizeof header, 1,
                   font_character_byte_swap.codes);
    characters.append(reinterpret_cast<const char*>(&header), sizeof header);
    for (uint32_t row = 0; row < image.rows; row++) {
        const uint8_t* grey = image.buffer + int64_t{image.pitch} * row;
        for (uint32_t column = 0; column < image.width; column++)
            characters += static_cast<char>(255 - grey[column]);
    }
    if ((image.width * image.rows) % 2)
        characters += '\0';
}

// The records of every character the face has; false after a message.
static bool rasterise_characters(FT_Face face, iconv_t converter, std::string& characters,
                                 int32_t* count, const demo_font& font)
{
    bool has_required[sizeof required_codes] = {};
    for (int32_t byte = 32; byte <= 255; byte++) {
        if (byte == 127)
            continue;
        uint32_t unicode = get_unicode_character(converter, static_cast<uint8_t>(byte));
        FT_UInt  glyph = unicode ? FT_Get_Char_Index(face, unicode) : 0;
        if (glyph == 0)
            continue;
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0 ||
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0 ||
            (face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && face->glyph->bitmap.rows)) {
            std::fprintf(stderr, "vosk2-mkdata: couldn't render character %d of %s\n", byte,
                         font.name);
            return false;
        }
        append_glyph(characters, face, static_cast<uint16_t>(byte));
        (*count)++;
        for (size_t i = 0; i < sizeof required_codes; i++)
            has_required[i] |= byte == required_codes[i];
    }
    for (size_t i = 0; i < sizeof required_codes; i++)
        if (!has_required[i]) {
            std::fprintf(stderr, "vosk2-mkdata: %s lacks character %d\n", font.name,
                         required_codes[i]);
            return false;
        }
    return true;
}

static bool build_font(FT_Library library, iconv_t converter, const demo_font& font)
{
    std::string path = std::string(dejavu_folder) + font.face_file;
    FT_Face     face;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        std::fprintf(stderr, "vosk2-mkdata: couldn't open %s\n", path.c_str());
        return false;
    }
    std::string characters;
    int32_t     count = 0;
    bool        built = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font.pixel_size)) == 0 &&
                 rasterise_characters(face, converter, characters, &count, font);
    if (built) {
        const FT_Size_Metrics& metrics = face->size->metrics;
        font_definition        definition = {
                   .flags = 0,
                   .ascent = round_26_6(metrics.ascender),
                   .descent = round_26_6(-metrics.descender),
                   .leading = static_cast<int16_t>(font.pixel_size > 12 ? 2 : 1),
                   .margin = 0,
                   .character_count = count,
                   .character_data_offset = sizeof(font_definition),
                   .character_data_size = static_cast<int32_t>(characters.size()),
                   .style_font_tags = {font.oblique_style, font.bold_style, NONE_TAG, NONE_TAG},
                   .reserved = {},
                   .accelerated_block_slot = 0,
                   .style_font_indexes = {},
                   .character_data_slot = 0,
                   .lead_byte_table_slot = 0};
        byte_swap_data(font_definition_byte_swap.name, &definition, sizeof definition, 1,
                       font_definition_byte_swap.codes);
        std::string bytes(reinterpret_cast<const char*>(&definition), sizeof definition);
        bytes += characters;
        built = add_demo_tag('font', font.tag_id, font.name, bytes.data(),
                             static_cast<int32_t>(bytes.size()));
    }
    FT_Done_Face(face);
    return built;
}

static bool build_fonts()
{
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "vosk2-mkdata: couldn't start FreeType\n");
        return false;
    }
    FT_Library_SetLcdFilter(library, FT_LCD_FILTER_NONE);
    iconv_t converter = iconv_open("UTF-32BE", "MACINTOSH");
    bool    built = converter != iconv_t(-1);
    if (!built)
        std::fprintf(stderr, "vosk2-mkdata: iconv has no MACINTOSH conversion\n");
    for (const demo_font& font : demo_fonts)
        built = built && build_font(library, converter, font);
    if (converter != iconv_t(-1))
        iconv_close(converter);
    FT_Done_FreeType(library);
    return built;
}

static const bool registered = register_demo_data_builder("fonts", build_fonts);
