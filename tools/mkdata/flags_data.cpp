// The flags of the capture map 'cptf': the collection 'flgs' (a pole with a
// cloth that its owner's colours recolour), its reference (a white cloth for
// no owner), the object definition 'flgo', the projectile 'pflg' whose item
// the portable flag is, and one flag scenery per game type: 'flg1' and
// 'flg2' (the fixed flags of game types 1 and 2), 'gl30' and 'gl31' (the
// goal flags of type 3, goal bits 0 and 1), 'flga' (the portable flag of type
// 10) and 'flgd' (type 13, the single-player game). On the map: the three
// fixed flags on the local army's way north, the goal flags near it, the
// portable flag between the armies and the type-13 flag beside the local
// army, within 2560 of it and out of the other army's reach.
#include <vector>

#include "collection_writer.h"
#include "demo_data.h"
#include "map_markers.h"
#include "projectile_writer.h"
#include "shapes/bitmaps.h"
#include "shapes/collections.h"
#include "world/objects.h"
#include "world/scenery.h"

static constexpr tag flag_artwork = 'flgs';
static constexpr tag flag_object = 'flgo';
static constexpr tag flag_item = 'pflg';

// Colours: 0 transparent, 1 the cloth (recoloured), 2 the pole.
static constexpr uint32_t cloth_color = 1, pole_color = 2;

// A pole two pixels wide and 16 high with the cloth at its top.
static written_bitmap flag_bitmap()
{
    written_bitmap bitmap = {"flag", 8, 16, pixel_format_8_index, bitmap_flag_transparent, true, {}};
    for (int32_t y = 0; y < bitmap.height; y++)
        for (int32_t x = 0; x < bitmap.width; x++)
            bitmap.pixels.push_back(x < 2 ? pole_color : y < 6 ? cloth_color : 0);
    return bitmap;
}

static bool build_flag_artwork()
{
    written_collection collection = {};
    collection.colors = {{0, 0, 0, 0}, {0xFFFF, 0, 0, 0}, {0x5000, 0x3000, 0x1000, 0}};
    written_hue_change cloth = {};
    cloth.hue_end = 0x7FFF;
    cloth.color_set[0] = 1 << cloth_color;
    cloth.flags = hue_change_flag_primary;
    collection.hue_changes = {cloth};
    collection.bitmaps = {flag_bitmap()};
    collection.instances = {{0, 0, 16, 0, 0, 0}};
    written_sequence flag = {};
    flag.name = "flag";
    flag.flags = sequence_flag_no_rotation;
    flag.scale = 0x10000;
    flag.views = 1;
    flag.ticks_per_frame = 1;
    flag.sounds = {NONE_TAG, NONE_TAG, NONE_TAG};
    flag.radius = 4 * 0x10000;
    flag.top = 16 * 0x10000;
    flag.frames = {{-1, {0}}};
    collection.sequences = {flag};
    std::array<rgb_color, 8> white;
    white.fill({0xE000, 0xE000, 0xE000, 0});
    return add_demo_collection(flag_artwork, "flags", collection) &&
           add_demo_collection_reference(
               flag_artwork, "flags",
               write_collection_reference(flag_artwork, {white}, 0, {0, 0, 0, 0}));
}

static bool build_flag_object_and_item()
{
    object_definition object = {};
    object.gravity = -2;
    object.elasticity = 64;
    object.vitality = 1000;
    object.scale = 256;
    for (int16_t& multiplier : object.damage_multipliers)
        multiplier = 256;
    byte_swap_data(object_definition_byte_swap.name, &object, sizeof object, 1,
                   object_definition_byte_swap.codes);
    // The portable flag lies as an item and flies when struck, until it
    // rests again.
    projectile_definition item = unreferenced_projectile_definition(flag_artwork, 0, flag_object);
    item.flags = projectile_becomes_item;
    item.contact_detonation_chance = 0;
    item.lifetime = 0;
    byte_swap_data(projectile_definition_byte_swap.name, &item, sizeof item, 1,
                   projectile_definition_byte_swap.codes);
    return add_demo_tag('obje', flag_object, "flag", &object, sizeof object) &&
           add_demo_tag('proj', flag_item, "portable flag", &item, sizeof item);
}

// A flag scenery of the game type and goal bit (-1 none); a portable one
// is an item of 'pflg' and solid, so that walkers run into it.
struct flag_kind
{
    tag         scenery;
    const char* name;
    int16_t     game_type;
    int16_t     goal_bit;
    bool        portable;
};

static constexpr flag_kind flag_kinds[] = {
    {'flg1', "flag of type 1", 1, -1, false},   {'flg2', "flag of type 2", 2, -1, false},
    {'gl30', "goal flag 0", 3, 0, false},        {'gl31', "goal flag 1", 3, 1, false},
    {'flga', "portable flag", 10, -1, true},     {'flgd', "flag of type 13", 13, -1, false},
};

static bool add_flag_scenery(const flag_kind& kind)
{
    scenery_definition definition = *static_cast<const scenery_definition*>(
        get_default_definition(&scenery_definition_group));
    definition.flags = scenery_flag_game_type_flag | (kind.portable ? scenery_flag_solid : 0);
    definition.collection_reference = flag_artwork;
    definition.object_definition = flag_object;
    definition.projectile = kind.portable ? flag_item : NONE_TAG;
    definition.flag_game_type = kind.game_type;
    definition.flag_goal_bit = kind.goal_bit;
    definition.intact_sequence = 0;
    definition.hit_group_index = definition.destroyed_group_index = 0;
    definition.collection_reference_index = definition.object_definition_index = 0;
    definition.projectile_definition_index = 0;
    byte_swap_data(scenery_definition_byte_swap.name, &definition, sizeof definition, 1,
                   scenery_definition_byte_swap.codes);
    return add_demo_tag('scen', kind.scenery, kind.name, &definition, sizeof definition);
}

static bool build_flags()
{
    if (!build_flag_artwork() || !build_flag_object_and_item())
        return false;
    for (const flag_kind& kind : flag_kinds)
        if (!add_flag_scenery(kind))
            return false;
    return true;
}

static const bool registered = register_demo_data_builder("flags", build_flags);

// Where each kind's flags stand, in cells (the local army stands in columns
// 36 and 37 of rows 54 to 57, the other army in columns 41 and 42).
struct placed_flag
{
    int16_t kind; // of flag_kinds
    int32_t x, y;
};

static constexpr placed_flag placed_flags[] = {
    {0, 33, 48}, {0, 34, 38}, {0, 40, 30}, // type 1
    {1, 33, 48}, {1, 34, 38}, {1, 40, 30}, // type 2
    {2, 32, 50}, {3, 36, 44},              // type 3
    {4, 39, 48},                           // type 10
    {5, 34, 55},                           // type 13
};

void add_flag_markers(std::vector<marker_palette_entry>* palette,
                      std::vector<marker_data>* markers, int16_t ground_height)
{
    int16_t first_entry = count_palette_entries_of_type(*palette, marker_type_scenery);
    for (const flag_kind& kind : flag_kinds) {
        marker_palette_entry entry = {};
        entry.type = marker_type_scenery;
        entry.definition = kind.scenery;
        entry.team = -1;
        entry.game_type_mask = 1 << kind.game_type;
        palette->push_back(entry);
    }
    for (const placed_flag& placed : placed_flags) {
        marker_data marker = {};
        marker.type = marker_type_scenery;
        marker.palette_index = static_cast<int16_t>(first_entry + placed.kind);
        marker.position = {placed.x * 512 + 256, placed.y * 512 + 256, ground_height};
        markers->push_back(marker);
    }
}
