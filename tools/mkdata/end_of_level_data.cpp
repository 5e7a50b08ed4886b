// The end-of-level screens: the dialog 'epdi' (the fade picture 1, the
// buttons 2-6 and 9, the report 7), the level's end pictures (victory 0 and
// defeat 1 the size of 'epdi', and 2 whose first row holds the report's
// three colours), the ending 'inge' (dialog and picture, its scrolling text
// named with the ending's words) and the screens' ambient sounds 'wisc' and
// 'losc' over the demo sounds.
#include <string>
#include <vector>

#include "collection_writer.h"
#include "demo_data.h"
#include "dialog_writer.h"
#include "sound/sound_definitions.h"

constexpr int16_t screen_width = 640;
constexpr int16_t screen_height = 480;
constexpr int16_t ramp_steps = 32;
constexpr int16_t caption_height = 90;

// Colours: 0 transparent, then three ramps of 32 (victory, defeat, ending),
// the captions' ink and the report's three colours.
enum : uint32_t
{
    victory_ramp = 1,
    defeat_ramp = victory_ramp + ramp_steps,
    ending_ramp = defeat_ramp + ramp_steps,
    caption_ink = ending_ramp + ramp_steps,
    report_title = caption_ink + 1
};

// Step of steps (at least 2) from one 0xRRGGBB colour to the other.
static rgb_color mix(uint32_t from, uint32_t to, int32_t step, int32_t steps)
{
    auto channel = [&](int shift) {
        int32_t a = int32_t((from >> shift) & 0xFF), b = int32_t((to >> shift) & 0xFF);
        return static_cast<uint16_t>((a + (b - a) * step / (steps - 1)) * 0x101);
    };
    return {channel(16), channel(8), channel(0), 0};
}

static std::vector<rgb_color> make_end_palette()
{
    std::vector<rgb_color> colors = {{0, 0, 0, 0}};
    const uint32_t ramps[3][2] = {{0x102040, 0xE0B040}, {0x200808, 0x903020}, {0x000010, 0x304080}};
    for (const auto& ramp : ramps)
        for (int32_t step = 0; step < ramp_steps; step++)
            colors.push_back(mix(ramp[0], ramp[1], step, ramp_steps));
    for (uint32_t rgb : {0xFFF0D0u, 0xFFD040u, 0xFFFFFFu, 0xC0C0C0u})
        colors.push_back(mix(rgb, rgb, 0, 2));
    return colors;
}

// A picture the size of the screens: the ramp from top to bottom and the
// caption in the top band.
static bool make_end_picture(const char* name, const char* caption, uint32_t ramp,
                             written_bitmap* bitmap)
{
    std::vector<uint8_t> ink;
    if (!rasterise_centred_caption(caption, 48, screen_width, caption_height, &ink))
        return false;
    *bitmap = {name, screen_width, screen_height, 4, 0, false, {}};
    for (int32_t y = 0; y < screen_height; y++)
        for (int32_t x = 0; x < screen_width; x++) {
            bool inked = y < caption_height && ink[size_t(y * screen_width + x)] >= 128;
            bitmap->pixels.push_back(inked ? caption_ink
                                           : ramp + uint32_t(y * ramp_steps / screen_height));
        }
    return true;
}

static void add_picture_sequence(written_collection* collection, const char* name,
                                 const written_bitmap& bitmap)
{
    auto bitmap_index = static_cast<int16_t>(collection->bitmaps.size());
    collection->bitmaps.push_back(bitmap);
    auto instance = static_cast<int16_t>(collection->instances.size());
    // Registered at the corner: a dialog background is tiled from there.
    collection->instances.push_back({0, 0, 0, 0, 0, bitmap_index});
    collection->sequences.push_back(single_frame_sequence(name, instance));
}

static bool add_dialog(tag tag_id, const char* name, const written_dialog& dialog)
{
    std::vector<uint8_t> bytes = write_dialog(dialog);
    return add_demo_tag('bina', tag_id, name, bytes.data(), static_cast<int32_t>(bytes.size()));
}

static bool build_end_pictures()
{
    written_collection collection = {};
    collection.colors = make_end_palette();
    written_bitmap victory, defeat;
    if (!make_end_picture("victory", "Victory", victory_ramp, &victory) ||
        !make_end_picture("defeat", "Defeat", defeat_ramp, &defeat))
        return false;
    add_picture_sequence(&collection, "victory", victory);
    add_picture_sequence(&collection, "defeat", defeat);
    add_picture_sequence(
        &collection, "report colours",
        {"report colours", 3, 1, 4, 0, false, {report_title, report_title + 1, report_title + 2}});
    return add_demo_collection(demo_end_pictures, "hill and pond end pictures", collection);
}

static bool build_end_of_level_dialog()
{
    auto button = [](int16_t id, int16_t left, const char* name) {
        return written_control{'butt', id, {442, left, 464, int16_t(left + 80)}, name};
    };
    // Restore and next level share a place: one of them is always hidden.
    return add_dialog('epdi', "end of level",
                      {{0, 0, screen_height, screen_width},
                       {{'bitm', 1, {0, 0, screen_height, screen_width}, ""},
                        button(2, 544, "Next Level"),
                        button(3, 544, "Restore"),
                        button(4, 456, "Replay"),
                        button(5, 16, "Main Menu"),
                        button(6, 208, "Go On"),
                        {'repo', 7, {100, 16, 430, 346}, ""},
                        button(9, 104, "Save Film")}});
}

static bool build_ending()
{
    written_collection collection = {};
    collection.colors = make_end_palette();
    written_bitmap picture;
    if (!make_end_picture("ending", "The End", ending_ramp, &picture))
        return false;
    add_picture_sequence(&collection, "ending", picture);
    return add_demo_collection('inge', "ending picture", collection) &&
           add_dialog('inge', "ending",
                      {{0, 0, screen_height, screen_width},
                       {{'prol',
                         1,
                         {caption_height, 80, 440, 560},
                         "The hill is yours and the pond is quiet.\n"
                         "Your army rests by the wall; the campaign is over.\n"
                         "Thank you for playing."}}});
}

// The victory screen's sound loops the chord, the defeat screen's the hush.
static bool build_end_screen_sounds()
{
    const auto& defaults = *static_cast<const ambient_sound_definition*>(
        get_default_definition(&ambient_sound_definition_group));
    const struct
    {
        tag         tag_id;
        const char* name;
        tag         loop, one_shot;
    } sounds[] = {{'wisc', "victory screen", 'chrd', 'tone'},
                  {'losc', "defeat screen", 'hush', 'nois'}};
    for (const auto& sound : sounds) {
        ambient_sound_definition definition = defaults;
        definition.loop_sound = sound.loop;
        definition.one_shot_sound = sound.one_shot;
        std::vector<uint8_t> stored;
        append_stored(&stored, &definition, ambient_sound_definition_byte_swap);
        if (!add_demo_tag('amso', sound.tag_id, sound.name, stored.data(),
                          static_cast<int32_t>(stored.size())))
            return false;
    }
    return true;
}

static bool build_end_of_level_screens()
{
    return build_end_pictures() && build_end_of_level_dialog() && build_ending() &&
           build_end_screen_sounds();
}

static const bool registered =
    register_demo_data_builder("end of level", build_end_of_level_screens);
