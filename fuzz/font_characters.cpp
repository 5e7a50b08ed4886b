// Fuzz target: one input is the data of a 'font' tag (the definition and its
// character records), as a plug-in may bring it. It is loaded through the
// font group (the character walk and its checks), then every character and
// the style codes are measured and drawn into a small bitmap of each target
// format the text code writes.
#include <cstdint>
#include <cstdlib>

#include "base/errors.h"
#include "base/machine.h"
#include "render/fonts.h"
#include "scratch_folder.h"
#include "shapes/bitmaps.h"
#include "shapes/shading_tables.h"
#include "tags/definitions.h"
#include "tags/local_tags.h"
#include "tags/string_lists.h"

// The groups are registered once, in a scratch per-user directory.
static bool start_up()
{
    if (!enter_scratch_folder())
        return false;
    read_system_version();
    initialize_errors("vosk2-fuzz");
    initialize_shading_tables();
    clear_definition_groups();
    register_string_definitions();
    register_fonts();
    return true;
}

static void write_local_tag(tag group, tag tag_id, const void* data, size_t size)
{
    int32_t index = create_local_tag_with_id(group, tag_to_string(tag_id), 1, tag_id);
    if (index == -1 || !tag_file_write(&index, 0, static_cast<int32_t>(size), data))
        std::abort();
}

// Every single-byte character, a two-byte one and the style codes.
static std::string make_sample_text()
{
    std::string text = "|ba|ia|pa|x\r";
    for (int32_t code = 1; code < 256; code++)
        text += static_cast<char>(code);
    return text;
}

static void draw_samples(int16_t font)
{
    static const std::string text = make_sample_text();
    static const rectangle2d rectangle = {-4, -4, 24, 40};
    for (int16_t format : {pixel_format_16_565, pixel_format_32, pixel_format_8_index}) {
        bitmap_data* bitmap = new_bitmap(32, 16, 128, format, 0);
        if (!bitmap)
            continue;
        draw_text(bitmap, nullptr, &rectangle, nullptr, font, -1, &rgb_white, text.c_str(),
                  text_wrapped | text_shadowed, 0);
        draw_text(bitmap, nullptr, &rectangle, nullptr, font, 1, &rgb_white, text.c_str(), 0,
                  0x8000);
        dispose_bitmap(bitmap);
    }
    get_text_width(font, -1, text.c_str());
    int16_t height;
    get_wrapped_text_height(text.c_str(), font, 20, &height);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = start_up();
    if (!ready)
        std::abort();
    static const char localisation[] = "0\n...\n .,\n -\n(\n.,;:!?)\n0\n";
    initialize_tag_files();
    write_local_tag('stli', 'in#1', localisation, sizeof localisation - 1);
    write_local_tag('font', 'fuzz', data, size);
    begin_string_definitions();
    initialize_fonts_for_new_map();
    int16_t font = get_font_index('fuzz');
    if (font != -1)
        draw_samples(font);
    dispose_fonts_for_map();
    dispose_string_definitions();
    clear_error();
    close_tag_files();
    return 0;
}
