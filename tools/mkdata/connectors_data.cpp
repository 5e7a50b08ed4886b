// The demo fence: the 'conn' fence (rails 512 units long at 200/256 of its
// posts' height, its rail and broken rail sequences in the effects
// collection), the post scenery 'post' (removed when destroyed, a frail
// solid body) and, on the demo map, five posts in a line south of the bomb
// cluster with the chain record that joins them. Only the fourth post
// stands within a bomb's blast (656 units from the nearest, 700 reach);
// every other post lies more than 700 from each bomb.
#include <iterator>
#include <vector>

#include "demo_data.h"
#include "effects_data.h"
#include "map_markers.h"
#include "shapes/bitmaps.h"
#include "shapes/collections.h"
#include "world/connectors.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/objects.h"
#include "world/scenery.h"

static constexpr tag post_tag = 'post';

enum : int16_t
{
    rail_sequence = first_connector_effect_sequence,
    broken_rail_sequence,
    post_sequence
};

// A plank of the light colour edged in the dark one along its long sides.
static written_bitmap plank_bitmap(const char* name, int16_t width, int16_t height, uint8_t light,
                                   uint8_t dark)
{
    written_bitmap bitmap = {name, width, height, pixel_format_8_index, 0, false, {}};
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            bitmap.pixels.push_back(y == 0 || y == height - 1 ? dark : light);
    return bitmap;
}

void add_connector_effect_sequences(written_collection* collection)
{
    const uint8_t wood = add_effect_color(collection, {0xA000, 0x7000, 0x3800, 0});
    const uint8_t bark = add_effect_color(collection, {0x4800, 0x3000, 0x1400, 0});
    const uint8_t grey = add_effect_color(collection, {0x7000, 0x6800, 0x6000, 0});
    // A rail is 16 × 8 pixels about its middle: 40 units above and below the
    // line (the pieces are textured quads, whose textures need sides that
    // are powers of two); a post 3 × 14 pixels on its foot, 140 units tall.
    const int16_t rail = add_effect_instance(collection, plank_bitmap("rail", 16, 8, wood, bark), 0, 8, 4);
    const int16_t broken =
        add_effect_instance(collection, plank_bitmap("broken rail", 16, 8, grey, bark), 0, 8, 4);
    // The post is drawn as a sprite, which walks run-length rows only.
    written_bitmap post_bitmap = plank_bitmap("post", 3, 14, bark, bark);
    post_bitmap.run_length = true;
    const int16_t post = add_effect_instance(collection, post_bitmap, 0, 1, 14);
    set_effect_sequence(collection, rail_sequence, effect_sequence("rail", 1, {rail}));
    set_effect_sequence(collection, broken_rail_sequence, effect_sequence("broken rail", 1, {broken}));
    written_sequence standing = effect_sequence("post", 1, {post});
    standing.flags = sequence_flag_no_rotation;
    standing.radius = 20 * 0x10000 / 10; // pixels of 10 world units
    standing.top = 140 * 0x10000 / 10;
    set_effect_sequence(collection, post_sequence, standing);
}

static bool build_fence()
{
    connector_definition fence = *static_cast<const connector_definition*>(
        get_default_definition(&connector_definition_group));
    fence.collection_reference = demo_effects_collection;
    fence.piece_sequence = rail_sequence;
    fence.height = 200;
    fence.piece_length = 512;
    fence.second_sequence = broken_rail_sequence;
    fence.collection_reference_index = fence.collection = fence.color_table = 0;
    byte_swap_data(connector_definition_byte_swap.name, &fence, sizeof fence, 1,
                   connector_definition_byte_swap.codes);
    return add_demo_tag('conn', demo_fence, "fence", &fence, sizeof fence);
}

// The one blast that reaches the nearest post deals it 30 to 36.
static bool build_post()
{
    object_definition body = {};
    body.vitality = 10;
    body.scale = 256;
    for (int16_t& multiplier : body.damage_multipliers)
        multiplier = 256;
    byte_swap_data(object_definition_byte_swap.name, &body, sizeof body, 1,
                   object_definition_byte_swap.codes);
    // Without a destroyed sequence the post goes, and its links with it.
    return add_demo_tag('obje', post_tag, "post", &body, sizeof body) &&
           add_demo_scenery_definition(post_tag, "post", scenery_flag_solid,
                                       demo_effects_collection, post_tag, post_sequence, -1,
                                       NONE_TAG, 0);
}

static bool build_connectors()
{
    return build_fence() && build_post();
}

static const bool registered = register_demo_data_builder("connectors", build_connectors);

// ---- The demo map ----

// In cell row 54, from the hill's foot to the gate's west side.
static constexpr int32_t fence_y = 54 * 512 + 132;
static constexpr int32_t fence_posts_x[] = {27184, 27984, 28784, 29584, 30184};

void add_fence_markers(std::vector<marker_palette_entry>* palette,
                       std::vector<marker_data>* markers, int16_t ground_height)
{
    int16_t entry_index = count_palette_entries_of_type(*palette, marker_type_scenery);
    marker_palette_entry entry = {};
    entry.type = marker_type_scenery;
    entry.definition = post_tag;
    entry.game_type_mask = -1;
    palette->push_back(entry);
    int16_t identifier = first_demo_fence_marker;
    for (int32_t x : fence_posts_x) {
        const world_point2d point = {x, fence_y};
        marker_data marker = {};
        marker.type = marker_type_scenery;
        marker.palette_index = entry_index;
        marker.identifier = identifier++;
        marker.position = {x, fence_y,
                           get_mesh_cells() ? get_mesh_height(&point, mesh_height_ground) : ground_height};
        markers->push_back(marker);
    }
}

mesh_connector get_demo_fence_chain()
{
    mesh_connector chain = {};
    for (int16_t n = 0; n < int16_t(std::size(fence_posts_x)); n++)
        chain.marker_identifiers[n] = int16_t(first_demo_fence_marker + n);
    chain.count = int16_t(std::size(fence_posts_x));
    return chain;
}
