// The demo model animations: 'lamp', a hut that blinks between its two
// permutations every half second, darkening the ground under it while lit
// and sounding the demo tone at every wrap; and 'gate', the gate closed in
// frame 0 and open in frame 1, standing still until something opens it. On
// the demo map the lamp stands west of the wall, south of the pond, and the
// gate east of the bombs at the hill's foot, a cell of its box within their
// blast; both away from the huts and the armies' ways.
#include <cstring>
#include <vector>

#include "demo_data.h"
#include "map_markers.h"
#include "world/mesh.h"
#include "world/model_animations.h"

static constexpr tag lamp = 'lamp';
static constexpr tag gate = 'gate';
static constexpr tag hut = 'hut ';
static constexpr tag lamp_sound = 'tone';
static constexpr angle upright_pitch = 0xC000;

// The lamp's shadow maps: 16 × 16 texels of 64 units, the hut's 2 × 2 cells.
static constexpr int16_t lamp_shadow_side = 16;
static constexpr int32_t lamp_shadow_map_size = lamp_shadow_side * lamp_shadow_side;

struct demo_animation
{
    tag         id;
    const char* name;
    int32_t     flags;
    int16_t     ticks_per_frame;
    tag         frame_models[2];
    int16_t     frame_permutations[2];
    tag         start_sound;
    bool        shadows;
    // The floor's centre on a grid corner, in cells; the height is the ground's.
    int32_t     cell_x, cell_y;
    bool        shapes_ground; // its first frame's model
};

static const demo_animation demo_animations[] = {
    {lamp, "lamp", model_animation_definition_loops | model_animation_definition_playing, 15,
     {hut, hut}, {0, 1}, lamp_sound, true, 10, 46, true},
    {gate, "gate", 0, 0, {demo_closed_gate, demo_open_gate}, {0, 0}, NONE_TAG, false, 60, 54,
     false},
};

// Frame 0 unlit, frame 1 lit: the floor darkens, its rim a little less.
static uint8_t get_lamp_shadow_texel(int32_t frame, int32_t x, int32_t y)
{
    const bool rim = x == 0 || y == 0 || x == lamp_shadow_side - 1 || y == lamp_shadow_side - 1;
    if (frame == 0)
        return rim ? 255 : 208;
    return rim ? 176 : 112;
}

static bool build_animation(const demo_animation& animation)
{
    model_animation_definition definition = {};
    definition.flags = animation.flags;
    definition.frame_count = 2;
    definition.ticks_per_frame = animation.ticks_per_frame;
    for (int32_t n = 0; n < 2; n++) {
        definition.frames[n].model = animation.frame_models[n];
        definition.frames[n].model_index = -1;
        definition.frames[n].permutation = animation.frame_permutations[n];
    }
    definition.start_sound = animation.start_sound;
    definition.end_sound = NONE_TAG;
    definition.start_sound_index = definition.end_sound_index = -1;
    std::vector<uint8_t> maps;
    if (animation.shadows) {
        definition.shadow_map_width = definition.shadow_map_height = lamp_shadow_side;
        definition.shadow_map_stride = lamp_shadow_side;
        definition.shadow_map_x_offset = definition.shadow_map_y_offset = -512;
        for (int32_t frame = 0; frame < 2; frame++)
            for (int32_t y = 0; y < lamp_shadow_side; y++)
                for (int32_t x = 0; x < lamp_shadow_side; x++)
                    maps.push_back(get_lamp_shadow_texel(frame, x, y));
        definition.shadow_maps_offset = sizeof definition;
        definition.shadow_maps_size = 2 * lamp_shadow_map_size;
    }
    byte_swap_data(model_animation_definition_byte_swap.name, &definition, sizeof definition, 1,
                   model_animation_definition_byte_swap.codes);
    std::vector<uint8_t> bytes(sizeof definition);
    std::memcpy(bytes.data(), &definition, sizeof definition);
    bytes.insert(bytes.end(), maps.begin(), maps.end());
    return add_demo_tag('anim', animation.id, animation.name, bytes.data(),
                        static_cast<int32_t>(bytes.size()));
}

static bool build_demo_animations()
{
    for (const demo_animation& animation : demo_animations)
        if (!build_animation(animation))
            return false;
    return true;
}

static const bool registered = register_demo_data_builder("model animations",
                                                          build_demo_animations);

// ---- On the demo map ----

static world_point3d get_animation_position(const demo_animation& animation,
                                            int16_t ground_height)
{
    return {animation.cell_x * mesh_cell_world_size, animation.cell_y * mesh_cell_world_size,
            ground_height};
}

void add_model_animation_markers(std::vector<marker_palette_entry>* palette,
                                 std::vector<marker_data>* markers, int16_t ground_height)
{
    int16_t entry_index = count_palette_entries_of_type(*palette, marker_type_model_animation);
    for (const demo_animation& animation : demo_animations) {
        marker_palette_entry entry = {};
        entry.type = marker_type_model_animation;
        entry.definition = animation.id;
        entry.game_type_mask = -1;
        palette->push_back(entry);
        marker_data marker = {};
        marker.type = marker_type_model_animation;
        marker.palette_index = entry_index++;
        marker.position = get_animation_position(animation, ground_height);
        marker.elevation = upright_pitch;
        markers->push_back(marker);
    }
}

void stand_demo_animations(mesh_cell* cells, int32_t width, int16_t ground_height, bool standing)
{
    for (const demo_animation& animation : demo_animations)
        stand_demo_model(cells, width, get_animation_position(animation, ground_height),
                         animation.shapes_ground, standing);
}
