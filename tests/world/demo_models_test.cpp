// The huts of the demo map as vosk2-mkdata writes them: one at the foot of
// the hill, where the tossed rock bounces off its wall, beside the bomb
// cluster; one turned a quarter in the pond, reflected by its water. And its
// model animations: the lamp hut that blinks, the gate that waits closed.
#include "demo_map_fixture.h"

#include "base/stand_ins.h"
#include "game/game_data.h"
#include "world/mesh_queries.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace model_tests {
namespace {

class DemoModels : public object_tests::DemoMapTest
{
  protected:
    static const model_data* hut(int16_t n)
    {
        marker_iterator iterator;
        begin_marker_iteration(&iterator, marker_type_model, -1, -1);
        const marker_data* marker = next_marker(&iterator);
        for (int16_t i = 0; i < n && marker; i++)
            marker = next_marker(&iterator);
        return marker ? get_model(marker->created_index) : nullptr;
    }

    static int16_t ground_at_corner(int32_t x, int32_t y) { return get_mesh_cell(x, y)->height; }

    // The animation of the palette entry n of type 11.
    static int16_t animation(int16_t n)
    {
        marker_iterator iterator;
        begin_marker_iteration(&iterator, marker_type_model_animation, n, -1);
        const marker_data* marker = next_marker(&iterator);
        return marker ? marker->created_index : int16_t{-1};
    }

    // The LOD word whose corner A is the cell at a model's position: the map
    // was saved with the model standing when it splits its top and left sides.
    static uint16_t lod_word_at(const world_point3d& position)
    {
        return get_mesh_lod_words()[(position.x >> 10) + 32 * (position.y >> 10)];
    }

    static void expect_box_terrain(const model_data* model, bool impassable)
    {
        const int32_t x = model->position.x >> 9, y = model->position.y >> 9;
        for (int32_t cy = y - 1; cy <= y; cy++)
            for (int32_t cx = x - 1; cx <= x; cx++) {
                EXPECT_EQ((get_mesh_cell(cx, cy)->flags_and_types & 0xFF) == 0xEE, impassable)
                    << cx << ", " << cy;
                EXPECT_NE(get_mesh_cell(cx, cy)->model_index, -1);
            }
    }

    static inline int32_t sounds_played = 0;
    static void count_sounds(const char*, const char* function)
    {
        sounds_played += std::string(function) == "play_sound";
    }

    void TearDown() override
    {
        set_stand_in_observer_for_testing(nullptr);
        DemoMapTest::TearDown();
    }
};

TEST_F(DemoModels, BothHutsStandOnTheirFloors)
{
    const model_data* foot = hut(0);
    const model_data* pond = hut(1);
    ASSERT_NE(foot, nullptr);
    ASSERT_NE(pond, nullptr);
    EXPECT_EQ(foot->permutation, 0);
    EXPECT_EQ(pond->permutation, 1);
    EXPECT_EQ(foot->flags & model_flag_reflective, 0);
    EXPECT_EQ(pond->flags & model_flag_reflective, model_flag_reflective);
    // The map was saved with its huts standing: the LOD word whose corner A
    // is a cell of the foot hut's box splits its top and left sides.
    EXPECT_EQ(lod_word_at(foot->position) & 0x9, 0x9);
    for (const model_data* model : {foot, pond}) {
        const int32_t x = model->position.x >> 9, y = model->position.y >> 9;
        expect_box_terrain(model, true);
        for (int32_t dy : {-1, 1})
            for (int32_t dx : {-1, 1})
                EXPECT_EQ(ground_at_corner(x + dx, y + dy), model->position.z);
    }
}

TEST_F(DemoModels, TheRockBouncesOffTheFootHutAndTheBombsReachIt)
{
    const model_data* foot = hut(0);
    ASSERT_NE(foot, nullptr);
    const int16_t foot_index = get_cell_model(foot->position.x >> 9, foot->position.y >> 9);
    marker_iterator iterator;
    begin_marker_iteration(&iterator, marker_type_projectile, 0, -1);
    const marker_data* rock_marker = next_marker(&iterator);
    ASSERT_NE(rock_marker, nullptr);
    const int16_t rock = rock_marker->created_index;

    // The live bomb (flag 0x4) lies within its blast's reach of a box cell.
    begin_marker_iteration(&iterator, marker_type_projectile, 1, -1);
    const marker_data* live = next_marker(&iterator);
    while (live && !(live->flags & 0x4))
        live = next_marker(&iterator);
    ASSERT_NE(live, nullptr);
    const world_distance nearest_x = std::clamp(live->position.x, foot->box[0].x, foot->box[1].x);
    const world_distance nearest_y = std::clamp(live->position.y, foot->box[0].y, foot->box[1].y);
    const world_point2d  bomb = {live->position.x, live->position.y}, box = {nearest_x, nearest_y};
    EXPECT_LT(distance2d(&bomb, &box), 700);

    bool bounced = false;
    for (int32_t tick = 0; tick < 120 && !bounced; tick++) {
        const object_data* object = get_object(rock);
        ASSERT_NE(object, nullptr);
        const world_point3d before = object->position;
        const vector3d      velocity = object->velocity;
        update_projectiles();
        update_explosions();
        current_game_data->game_time++;
        if (velocity.i > 0 && get_object(rock)->velocity.i < 0) {
            // The move of this step runs into the hut.
            world_point3d end = {before.x + velocity.i, before.y + velocity.j,
                                 before.z + velocity.k};
            vector3d      normal;
            int16_t       model = -1;
            EXPECT_TRUE(test_move_against_models(&before, &end, &normal, &model,
                                                 object->radius));
            EXPECT_EQ(model, foot_index);
            EXPECT_LT(normal.i, 0);
            bounced = true;
        }
    }
    EXPECT_TRUE(bounced);
}

TEST_F(DemoModels, TheLampBlinksEveryHalfSecondOnOneModelAndSoundsAtEveryWrap)
{
    const int16_t lamp = animation(0);
    model_animation_data* animated = get_model_animation(lamp);
    ASSERT_NE(animated, nullptr);
    EXPECT_EQ(animated->frame, 0);
    EXPECT_EQ(animated->playing, 1);
    const int16_t model = animated->model_index;
    ASSERT_NE(get_model(model), nullptr);
    EXPECT_EQ(lod_word_at(get_model(model)->position) & 0x9, 0x9);
    expect_box_terrain(get_model(model), true);

    // The lit frame darkens the ground it was saved from.
    model_animation_shadow_state state;
    ASSERT_TRUE(get_model_animation_shadow_state(lamp, &state));
    const int32_t stride = state.definition->shadow_map_stride;
    const int32_t centre = 8 * stride + 8, map_size = state.definition->shadow_map_height * stride;
    EXPECT_EQ(state.saved_texels[centre],
              get_landscape_shadow_texel(state.texel_x + 8, state.texel_y + 8));
    EXPECT_LT(state.shadow_maps[map_size + centre], state.shadow_maps[centre]);
    EXPECT_LT(state.shadow_maps[map_size + centre], state.saved_texels[centre]);

    set_stand_in_observer_for_testing(count_sounds);
    sounds_played = 0;
    std::string changes;
    int16_t     frame = animated->frame;
    for (int32_t tick = 1; tick <= 64; tick++) {
        update_model_animations();
        if (animated->frame != frame)
            changes += std::to_string(tick) + " ";
        frame = animated->frame;
        ASSERT_EQ(animated->model_index, model) << tick;
        ASSERT_EQ(get_model(model)->permutation, frame);
        ASSERT_EQ(get_model(model)->permutation_drawn, frame);
    }
    EXPECT_EQ(changes, "16 32 48 64 ");
    EXPECT_EQ(sounds_played, 2);
}

TEST_F(DemoModels, TheGateWaitsClosedWithinTheBombsReachAndOpensToAWalkableModel)
{
    const int16_t gate = animation(1);
    model_animation_data* animated = get_model_animation(gate);
    ASSERT_NE(animated, nullptr);
    const int16_t closed = animated->model_index;
    ASSERT_NE(get_model(closed), nullptr);
    EXPECT_EQ(get_model(closed)->definition_index,
              find_definition_index(&model_definition_group, 'gatc'));
    EXPECT_EQ(lod_word_at(get_model(closed)->position) & 0x9, 0x9);
    expect_box_terrain(get_model(closed), true);
    for (int32_t tick = 0; tick < 100; tick++)
        update_model_animations();
    EXPECT_EQ(animated->frame, 0);
    EXPECT_EQ(animated->model_index, closed);

    // A bomb item lies within its blast's reach of a cell of the gate's box.
    const model_data* model = get_model(closed);
    bool              reached = false;
    marker_iterator   iterator;
    begin_marker_iteration(&iterator, marker_type_projectile, 1, -1);
    for (const marker_data* bomb = next_marker(&iterator); bomb; bomb = next_marker(&iterator))
        for (int32_t y = model->box[0].y >> 9; y <= (model->box[1].y - 1) >> 9; y++)
            for (int32_t x = model->box[0].x >> 9; x <= (model->box[1].x - 1) >> 9; x++) {
                const world_point2d cell = {x * 512 + 256, y * 512 + 256};
                const world_point2d at = {bomb->position.x, bomb->position.y};
                reached = reached || distance2d(&at, &cell) < 700;
            }
    EXPECT_TRUE(reached);

    set_model_animation_frame(gate, 1);
    const model_data* open = get_model(animated->model_index);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->definition_index, find_definition_index(&model_definition_group, 'gato'));
    expect_box_terrain(open, false);
}

} // namespace
} // namespace model_tests
