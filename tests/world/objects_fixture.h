// What the tests of objects, projectiles, damage and projectile groups share:
// the tag file fixture with the artwork, sound, object, projectile and
// projectile group groups begun for a map, a flat 32 × 32-cell mesh held in
// memory (heights 0 unless a test raises them), a small collection of known
// sequences, and a replay of the synchronised random stream that tells how
// many draws an operation made and which values they were.
#pragma once

#include "base/errors.h"
#include "base/world_math.h"
#include "collection_writer.h"
#include "projectile_writer.h"
#include "shapes/collections.h"
#include "shapes/media_coverage.h"
#include "shapes/shading_tables.h"
#include "shapes/shapes.h"
#include "sound/sound_definitions.h"
#include "support/game_modules.h"
#include "tags/definitions.h"
#include "tags/tag_test_fixture.h"
#include "world/explosions.h"
#include "world/local_projectiles.h"
#include "world/mesh.h"
#include "world/mesh_queries.h"
#include "world/model_animations.h"
#include "world/model_effects.h"
#include "world/objects.h"
#include "world/projectile_groups.h"
#include "world/projectiles.h"
#include "world/scenery.h"
#include "world/wind.h"

#include <cstring>
#include <vector>

namespace object_tests {

constexpr tag    artwork = 'tcol';
constexpr int32_t cells_per_side = 32;

// Sequences of the test collection.
enum : int16_t
{
    flight_sequence = 0, // 2 views, 4 frames of 2 ticks, key frame 2, loop frame 1
    empty_sequence = 1,  // no view and no frame
    fade_sequence = 2    // 1 view, 2 frames of 1 tick, transfer mode 5 over 10 ticks
};

inline written_collection test_artwork()
{
    written_collection collection;
    collection.flags = 0;
    collection.colors = {{0x8000, 0x8000, 0x8000, 0}};
    collection.bitmaps = {{"dot", 1, 1, 4, 0, false, {1}}};
    collection.instances = {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};
    const std::vector<written_frame> four = {{-1, {0, 1}}, {-1, {0, 1}}, {-1, {0, 1}},
                                             {-1, {0, 1}}};
    // Scale 1.0 makes a pixel 10 world units: radius 40, bottom 0, top 80.
    collection.sequences = {
        {"flight", 0, 0x10000, 2, 2, 2, 1, {-1, -1, -1}, 0, 0, 0x40000, 0, 0x80000, four},
        {"empty", 0, 0x10000, 0, 1, 0, 0, {-1, -1, -1}, 0, 0, 0, 0, 0, {}},
        {"fade", 0, 0x10000, 1, 1, 0, 0, {-1, -1, -1}, 5, 10, 0x10000, 0, 0x10000,
         {{-1, {0}}, {-1, {0}}}}};
    return collection;
}

// What a run of draws from a seed was.
struct random_replay
{
    std::vector<uint16_t> draws;
    bool                  matched; // the stream reached the seed it ended with
};

// Replays the stream from seed until it stands where it stands now (at most
// limit draws).
inline random_replay replay_draws(uint32_t seed, int32_t limit = 64)
{
    uint32_t      end = get_random_seed();
    random_replay replay = {{}, false};
    set_random_seed(seed);
    for (int32_t n = 0; n <= limit; n++) {
        if (get_random_seed() == end) {
            replay.matched = true;
            break;
        }
        replay.draws.push_back(global_random());
    }
    set_random_seed(end);
    return replay;
}

// The modules of what stands on the map beside objects (model animations,
// model effects, scenery and the wind), started and begun for a map; and
// ended again.
inline void start_scenery_modules()
{
    initialize_model_animations();
    initialize_model_animations_for_new_map();
    initialize_model_effects();
    initialize_model_effects_for_new_map();
    initialize_scenery();
    initialize_scenery_for_new_map();
    initialize_wind();
}

inline void stop_scenery_modules()
{
    dispose_wind_for_map();
    dispose_scenery();
    dispose_model_effects();
    dispose_model_animations();
}

class WorldTest : public tag_tests::TagFilesTest
{
  public:
    mesh_header            header = {};
    std::vector<mesh_cell> cells;
    std::vector<uint16_t>  lod;

    void SetUp() override
    {
        start_game_modules();
        TagFilesTest::SetUp();
        initialize_world_math();
        build_precalculated_normal_table();
        clear_definition_groups();
        initialize_shapes();
        set_shapes_screen_format(2);
        register_sound_definitions();
        initialize_objects();
        initialize_projectiles();
        initialize_explosions();
        initialize_local_projectiles();
        initialize_shapes_for_new_map(false);
        begin_sound_definitions();
        initialize_objects_for_new_map();
        initialize_projectiles_for_new_map();
        initialize_explosions_for_new_map();
        initialize_local_projectiles_for_new_map();
        build_flat_mesh();
        set_random_seed(12345);
    }

    void TearDown() override
    {
        dispose_local_projectiles_for_map();
        dispose_explosions_for_map();
        dispose_projectiles_for_map();
        dispose_objects();
        set_mesh_for_writing(nullptr, nullptr, nullptr);
        dispose_media_coverage();
        dispose_sound_definitions();
        dispose_shapes_for_map();
        clear_error();
        TagFilesTest::TearDown();
    }

    // A new map's worth of objects, projectiles and explosions on a fresh
    // flat mesh, the definitions dropped.
    void reset_world()
    {
        dispose_local_projectiles_for_map();
        dispose_explosions_for_map();
        dispose_projectiles_for_map();
        dispose_objects();
        initialize_objects_for_new_map();
        initialize_projectiles_for_new_map();
        initialize_explosions_for_new_map();
        initialize_local_projectiles_for_new_map();
        header = {};
        build_flat_mesh();
    }

    void build_flat_mesh()
    {
        header.width_blocks = header.height_blocks = 1;
        header.ceiling_height = 2048;
        header.media_index = -1;
        cells.assign(size_t(cells_per_side * cells_per_side), mesh_cell{0, 0, 0, -1, 0, -1});
        lod.assign(size_t(16 * 16), 0);
        set_mesh_for_writing(&header, cells.data(), lod.data());
        recalculate_mesh_cells(0, 0, cells_per_side, cells_per_side);
        build_media_coverage(nullptr, 0, false, cells_per_side, cells_per_side, -1);
    }

    // Cells [x0, x1) × [y0, y1) become a pond: ground at ground_height,
    // media at media_height over both triangles, the texels covered.
    std::vector<uint16_t> pond_region;
    void make_pond(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int16_t ground_height,
                   int16_t media_height)
    {
        for (int32_t y = y0; y <= y1; y++)
            for (int32_t x = x0; x <= x1; x++)
                cells[size_t(x + y * cells_per_side)].height = ground_height;
        for (int32_t y = y0; y < y1; y++)
            for (int32_t x = x0; x < x1; x++) {
                mesh_cell* cell = &cells[size_t(x + y * cells_per_side)];
                cell->media_height = media_height;
                set_cell_flags(cell, cell_flags_under_media);
            }
        recalculate_mesh_cells(0, 0, cells_per_side, cells_per_side);
        for (int32_t y = y0; y < y1; y++)
            for (int32_t x = x0; x < x1; x++)
                set_cell_flags(&cells[size_t(x + y * cells_per_side)], cell_flags_under_media);
        pond_region.clear();
        for (int32_t row = 0; row < cells_per_side * 8; row++) {
            if (row >= y0 * 8 && row < y1 * 8) {
                pond_region.push_back(static_cast<uint16_t>(x0 * 8));
                pond_region.push_back(static_cast<uint16_t>(x1 * 8));
            }
            pond_region.push_back(static_cast<uint16_t>(cells_per_side * 8));
        }
        ASSERT_TRUE(build_media_coverage(pond_region.data(),
                                         static_cast<int32_t>(pond_region.size()), true,
                                         cells_per_side, cells_per_side, -1));
    }

    // A local tag of the group at the version holding the bytes.
    static void add_tag(tag group, tag tag_id, const void* bytes, size_t size, int16_t version = 1)
    {
        int32_t index = create_local_tag_with_id(group, tag_to_string(tag_id), version, tag_id);
        ASSERT_NE(index, -1);
        ASSERT_TRUE(tag_file_write(&index, 0, static_cast<int32_t>(size), bytes));
        close_local_tag_file();
    }

    // The test collection as a tag, loaded; its index.
    static int16_t load_test_artwork()
    {
        std::vector<uint8_t> bytes = write_collection(test_artwork());
        add_tag('.256', artwork, bytes.data(), bytes.size(), 4);
        return load_collection(artwork);
    }

    // An object definition built in memory, ready.
    static int16_t add_object_definition(tag tag_id, const object_definition& definition)
    {
        int16_t slot = add_definition(&object_definition_group, tag_id, &definition);
        mark_definition_ready(&object_definition_group, slot);
        return slot;
    }

    static object_definition default_object_definition()
    {
        return *get_object_definition(-1);
    }

    // An object of a definition (-1 the default) at a point, no shape, with
    // radius, bottom and top set by hand.
    static int16_t place_object(world_distance x, world_distance y, world_distance z,
                                int16_t definition = -1, int16_t radius = 50, int16_t top = 100)
    {
        object_placement placement = {};
        placement.definition_index = definition;
        placement.owner_kind = object_owner_scenery;
        placement.owner_index = -1;
        placement.scale = 256;
        placement.position = {x, y, z};
        placement.collection = -1;
        int16_t index = create_object(&placement);
        if (object_data* object = get_object(index)) {
            object->radius = radius;
            object->bottom = 0;
            object->top = top;
            object->flags &= ~object_flag_no_shape;
        }
        return index;
    }

    // A projectile definition as its postprocess would leave it: no artwork
    // (collection -1) unless given, every reference none, full chances.
    static projectile_definition projectile_record(int16_t collection = -1)
    {
        projectile_definition definition = unreferenced_projectile_definition(
            collection == -1 ? NONE_TAG : artwork,
            collection == -1 ? int16_t{-1} : int16_t{flight_sequence}, 'obje');
        definition.lifetime = 1000;
        definition.local_projectile_group_index = definition.geometry_index = -1;
        definition.projectile_group_index = definition.lightning_system_index = -1;
        definition.artifact_index = definition.detonation_group_index = -1;
        definition.contrail_index = definition.removal_group_index = -1;
        definition.remains_index = definition.flight_sound_index = -1;
        definition.contact_sound_index = -1;
        definition.collection_index = collection;
        definition.shading_table_index = -1;
        definition.object_definition_index = -1;
        return definition;
    }

    // A local projectile group definition without artwork or physics (its
    // run-time indexes -1) unless the record names them.
    static int16_t add_local_group_definition(tag tag_id,
                                              const local_projectile_group_definition& definition)
    {
        int16_t slot = add_definition(&local_projectile_group_definition_group, tag_id, &definition);
        mark_definition_ready(&local_projectile_group_definition_group, slot);
        return slot;
    }

    static local_projectile_group_definition local_group_record()
    {
        local_projectile_group_definition definition =
            *static_cast<const local_projectile_group_definition*>(
                get_default_definition(&local_projectile_group_definition_group));
        definition.collection_reference_index = definition.collection_index = -1;
        definition.unused_run_time = definition.local_physics_index = -1;
        return definition;
    }

    static int16_t count_local_projectile_groups()
    {
        return get_local_projectile_group_array()->slots.count;
    }

    static int16_t add_projectile_definition(tag tag_id, const projectile_definition& definition)
    {
        int16_t slot = add_definition(&projectile_definition_group, tag_id, &definition);
        mark_definition_ready(&projectile_definition_group, slot);
        return slot;
    }

    // A group of one part throwing count pieces of a definition every time.
    static int16_t add_group(tag tag_id, int16_t piece, int16_t count)
    {
        projectile_group_definition group = {};
        group.part_count = 1;
        group.mesh_effect = group.sound = group.local_projectile_group = NONE_TAG;
        group.local_projectile_group_index = group.mesh_effect_index = group.sound_index = -1;
        group.parts[0].count = count;
        group.parts[0].chance = 0xFFFF;
        group.parts[0].projectile_index = piece;
        int16_t slot = add_definition(&projectile_group_definition_group, tag_id, &group);
        mark_definition_ready(&projectile_group_definition_group, slot);
        return slot;
    }

    static projectile_launch launch_of(int16_t definition, world_point3d origin,
                                       vector3d velocity = {0, 0, 0})
    {
        projectile_launch launch = {};
        launch.definition_index = definition;
        launch.origin = origin;
        launch.velocity = velocity;
        launch.owner = launch.parent = launch.source_object = launch.target_unit = -1;
        return launch;
    }

    static int16_t launch(int16_t definition, world_point3d origin, vector3d velocity = {0, 0, 0})
    {
        projectile_launch request = launch_of(definition, origin, velocity);
        return new_projectile(&request);
    }

    static int32_t count_projectiles(int16_t definition)
    {
        int32_t count = 0;
        for (int16_t index = 0; index < maximum_projectiles; index++)
            if (const projectile_data* projectile = get_projectile(index))
                count += projectile->definition_index == definition;
        return count;
    }

    static int32_t count_objects()
    {
        int32_t count = 0;
        for (int16_t index = 0; index < maximum_objects; index++)
            count += get_object(index) != nullptr;
        return count;
    }

    // The objects of a cell's list in order.
    std::vector<int16_t> cell_list(int32_t x, int32_t y) const
    {
        std::vector<int16_t> list;
        for (int16_t index = cells[size_t(x + y * cells_per_side)].first_object;
             index != -1 && list.size() <= size_t(maximum_objects);) {
            list.push_back(index);
            const object_data* object = get_object(index);
            index = object ? object->next_object : -1;
        }
        return list;
    }
};

} // namespace object_tests
