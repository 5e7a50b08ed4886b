// The huts of the demo map as vosk2-mkdata writes them: one at the foot of
// the hill, where the tossed rock bounces off its wall, beside the bomb
// cluster; one turned a quarter in the pond, reflected by its water.
#include "demo_map_fixture.h"

#include "game/game_data.h"

#include <algorithm>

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
    EXPECT_EQ(get_mesh_lod_words()[(foot->position.x >> 10) + 32 * (foot->position.y >> 10)] & 0x9,
              0x9);
    for (const model_data* model : {foot, pond}) {
        const int32_t x = model->position.x >> 9, y = model->position.y >> 9;
        for (int32_t cy = y - 1; cy <= y; cy++)
            for (int32_t cx = x - 1; cx <= x; cx++) {
                EXPECT_EQ(get_mesh_cell(cx, cy)->flags_and_types & 0xFF, 0xEE) << cx << ", " << cy;
                EXPECT_NE(get_mesh_cell(cx, cy)->model_index, -1);
            }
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

} // namespace
} // namespace model_tests
