// Model effects: turning, cross-fades, fades, surface values and scale over
// time, their end and report, retargets, refusals and the projectile launch,
// on the test hut of a flat in-memory mesh.
#include "models_fixture.h"

#include "scripting/map_actions.h"
#include "world/model_effects.h"

#include <gtest/gtest.h>

#include <string>

namespace model_tests {
namespace {

// Runs effects on one placed hut, a tick at a time, and checks the model's fields between ticks.
// make_request gives a request that changes nothing by itself, the tests fill in what they
// examine, and new_model_effect returns 1 when it starts an effect. Outcomes are also read from
// two shared counters, successes and errors, fed by an observer on the map action reports. The
// fixture zeroes both before each test and places the hut only after the effects module and the
// model tags are ready.
constexpr world_point3d hut_spot = {5120, 5120, 0};

int32_t successes = 0, errors = 0;

// Each comparison yields 0 or 1 and is added directly, so reports from other functions leave both
// counters as they are.
void count_reports(const char*, const char* function)
{
    successes += std::string(function) == "map_action_succeeded";
    errors += std::string(function) == "map_action_error";
}

// In the permutation and surface fields -1 stands for no change, because 0 is a valid value for
// them. Scale 512 is full size. A zeroed request would instead name permutation 0 and surface key
// 0 and ask for a scale of 0.
model_effect_request make_request(int16_t flags, int16_t duration)
{
    model_effect_request request = {};
    request.flags = flags;
    request.duration = duration;
    request.target_permutation = request.start_permutation = request.surface_key = -1;
    request.scale_start = request.scale_end = 512;
    request.projectile = NONE_TAG;
    return request;
}

class ModelEffectTest : public ModelTest
{
  protected:
    int16_t hut = -1;

    void SetUp() override
    {
        ModelTest::SetUp();
        initialize_model_effects();
        initialize_model_effects_for_new_map();
        add_model_tags();
        hut = place_model(load_model_definition(), hut_spot);
        ASSERT_NE(hut, -1);
        // Both permutations are set to a known start, so that a target of 1 is a real change
        // whatever the placement chose.
        get_model(hut)->permutation = get_model(hut)->permutation_drawn = 0;
        successes = errors = 0;
        set_map_action_report_observer_for_testing(count_reports);
    }

    void TearDown() override
    {
        set_map_action_report_observer_for_testing(nullptr);
        dispose_model_effects();
        ModelTest::TearDown();
    }

    static void run(int32_t ticks)
    {
        for (int32_t n = 0; n < ticks; n++)
            update_model_effects();
    }

    // Finds the surface through the model definition and not through the placed hut, so it still
    // works after the hut is deleted. Surfaces belong to the loaded geometry and keep their values
    // from one hut to the next.
    const geometry_surface* hut_surface(int16_t n)
    {
        const model_definition* definition =
            get_model_definition(find_definition_index(&model_definition_group, model_tag));
        return &get_geometry_blocks(definition->geometry_index)->surfaces[n];
    }
};

TEST_F(ModelEffectTest, AnEndlessTurnComesRoundEvery1024TicksAndNeverReports)
{
    // Duration -1 means without end. At 64 per tick, 512 ticks add 0x8000, half a turn, and 1024
    // add 0x10000, which wraps to the starting yaw in 16 bits.
    model_effect_request request = make_request(0, -1);
    request.yaw_change = 64;
    ASSERT_EQ(new_model_effect(hut, 7, &request), 1);
    const model_data before = *get_model(hut);
    run(512);
    EXPECT_EQ(get_model(hut)->yaw, static_cast<angle>(before.yaw + 0x8000));
    EXPECT_NE(get_model(hut)->forward.i, before.forward.i);
    run(512);
    EXPECT_EQ(get_model(hut)->yaw, before.yaw);
    // The nine entries are compared exactly. A transform turned a little further from its own last
    // value each tick would gather rounding errors and could miss this match.
    for (int32_t n = 0; n < 9; n++)
        EXPECT_EQ(get_model(hut)->transform[n], before.transform[n]) << n;
    EXPECT_EQ(successes, 0);
    EXPECT_NE(get_model_effect(0), nullptr);
}

TEST_F(ModelEffectTest, ATimedEffectRunsAndEndsOnce)
{
    struct timed_case
    {
        const char* name;
        int16_t     flags;
        int16_t     transparency_half, transparency_end;
    };
    // Transparency is an unsigned 16-bit amount kept in a signed field. At half time progress is
    // 50 * 65535 / 100 = 32767, so a fade out shows 0x7FFF, and a fade in shows the rest, 0xFFFF -
    // 0x7FFF = 0x8000. A finished fade out holds 0xFFFF, which reads as -1.
    const timed_case cases[] = {
        {"cross-fade", 0, 0, 0},
        {"fade out: vanishes", model_effect_fade_out, 0x7FFF, -1},
        {"fade in: appears", model_effect_fade_in, static_cast<int16_t>(0x8000), 0},
        {"scaled and deleted", model_effect_scale | model_effect_delete_at_end, 0, 0},
    };
    for (const timed_case& c : cases) {
        SCOPED_TRACE(c.name);
        successes = 0;
        if (!get_model(hut))
            hut = place_model(load_model_definition(), hut_spot);
        model_data* model = get_model(hut);
        model->permutation = model->permutation_drawn = 0;
        // The hut is shared by the cases, and a finished fade out leaves it fully transparent, so
        // this is cleared before the next one.
        model->transparency = 0;
        model_effect_request request = make_request(c.flags, 100);
        request.target_permutation = 1;
        request.surface_key = 0;         // both of the hut's surfaces
        request.surface_end_value = 1256; // from 0x100
        request.scale_start = 512, request.scale_end = 256;
        ASSERT_EQ(new_model_effect(hut, -1, &request), 1);
        // While the fade runs, the old permutation stays in one field and the target is in
        // permutation_drawn. They become equal again when the effect ends.
        EXPECT_EQ(model->permutation, 0);
        EXPECT_EQ(model->permutation_drawn, 1);
        run(50);
        EXPECT_EQ(model->effect_progress, 50 * 0xFFFF / 100);
        EXPECT_EQ(model->transparency, c.transparency_half);
        // Halfway from 256 to 1256 is 756. The scale goes from 512 to 256 and passes 384, but only
        // with the scale flag; without it the requested scales are ignored and 512 stays.
        EXPECT_EQ(hut_surface(0)->transparency, 0x100 + (1256 - 0x100) / 2);
        EXPECT_EQ(hut_surface(1)->transparency, 0x100 + (1256 - 0x100) / 2);
        EXPECT_EQ(model->scale[2], c.flags & model_effect_scale ? 384 : 512);
        run(50);
        EXPECT_EQ(successes, 1);
        EXPECT_EQ(get_model_effect(0), nullptr);
        EXPECT_EQ(hut_surface(0)->transparency, 1256);
        if (c.flags & model_effect_delete_at_end) {
            EXPECT_EQ(get_model(hut), nullptr);
            continue;
        }
        EXPECT_EQ(model->permutation, 1);
        EXPECT_EQ(model->permutation_drawn, 1);
        EXPECT_EQ(model->effect_progress, 0);
        EXPECT_EQ(model->transparency, c.transparency_end);
        // Further ticks after the end must not report a second time.
        run(5);
        EXPECT_EQ(successes, 1);
        // The surfaces go back for the next case.
        const_cast<geometry_surface*>(hut_surface(0))->transparency = 0x100;
        const_cast<geometry_surface*>(hut_surface(1))->transparency = 0x100;
    }
}

TEST_F(ModelEffectTest, ARetargetRunsTheCrossFadeBack)
{
    model_effect_request request = make_request(0, 100);
    request.target_permutation = 1;
    ASSERT_EQ(new_model_effect(hut, -1, &request), 1);
    run(50);
    // This request has no target yet. It must leave the running fade alone, with 50 ticks elapsed
    // and the same permutation drawn.
    model_effect_request retarget = make_request(model_effect_retarget, 100);
    EXPECT_EQ(new_model_effect(hut, -1, &retarget), 0); // target -1: nothing
    EXPECT_EQ(get_model(hut)->permutation_drawn, 1);
    EXPECT_EQ(get_model_effect(0)->elapsed, 50);
    retarget.target_permutation = 0;
    // The return value is 0 here too, since no new effect is started, yet the running one is
    // turned round: 1 becomes the permutation left behind and 0 the one drawn.
    EXPECT_EQ(new_model_effect(hut, -1, &retarget), 0);
    EXPECT_EQ(get_model(hut)->permutation, 1);
    EXPECT_EQ(get_model(hut)->permutation_drawn, 0);
    // The way back takes 50 more ticks, not the full 100. Stopping after 49 pins the end to the
    // exact tick.
    run(49);
    EXPECT_EQ(successes, 0);
    run(1);
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(get_model(hut)->permutation, 0);
    // With nothing running a retarget starts an effect.
    EXPECT_EQ(new_model_effect(hut, -1, &retarget), 1);
}

TEST_F(ModelEffectTest, AZeroLengthEffectSwitchesAtOnceAndReportsOnce)
{
    // A duration of 0 is valid, and progress can't be found by dividing by it. The target is drawn
    // as soon as the effect is created, before a single update.
    model_effect_request request = make_request(0, 0);
    request.target_permutation = 1;
    ASSERT_EQ(new_model_effect(hut, -1, &request), 1);
    EXPECT_EQ(get_model(hut)->permutation_drawn, 1);
    run(3);
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(get_model(hut)->permutation, 1);
}

TEST_F(ModelEffectTest, RefusedRequestsReportAnErrorOnce)
{
    model_effect_request request = make_request(0, 10);
    EXPECT_EQ(new_model_effect(-1, -1, &request), 0);
    EXPECT_EQ(errors, 1);
    // The -1 of an endless effect is the one negative duration accepted in these tests; -5 is
    // refused.
    request.duration = -5;
    EXPECT_EQ(new_model_effect(hut, -1, &request), 0);
    EXPECT_EQ(errors, 2);
    request.duration = 10;
    // Fills every effect slot on the same hut, which shows that one model can carry several
    // effects at once. The next request is refused for want of a slot, with just one more report.
    for (int16_t n = 0; n < maximum_model_effects_per_map; n++)
        ASSERT_EQ(new_model_effect(hut, -1, &request), 1);
    EXPECT_EQ(new_model_effect(hut, -1, &request), 0);
    EXPECT_EQ(errors, 3);
}

TEST_F(ModelEffectTest, AProjectileThatDoesNotResolveIsReportedAndTheEffectRuns)
{
    model_effect_request request = make_request(model_effect_launch_projectile, 10);
    request.projectile = 'none';
    EXPECT_EQ(new_model_effect(hut, -1, &request), 1);
    // Asks for at least one report, not an exact number, because resolving the tag may report as
    // well. The effect itself must still start.
    EXPECT_GE(errors, 1);
    EXPECT_NE(get_model_effect(0), nullptr);
}

TEST_F(ModelEffectTest, AProjectileThatResolvesIsLaunchedAloneFromTheRequestedPoint)
{
    const int16_t spark = add_projectile_definition('sprk', projectile_record());
    // A projectile already in flight, in the first slot, of another scale:
    // the launch must not take it for its parent.
    projectile_launch earlier = {};
    earlier.definition_index = spark;
    earlier.origin = {1000, 1000, 100};
    earlier.launch_scale = 100;
    earlier.owner = earlier.parent = earlier.source_object = earlier.target_unit = -1;
    const int16_t first = new_projectile(&earlier);
    ASSERT_NE(first, -1);

    model_effect_request request = make_request(model_effect_launch_projectile, 10);
    request.projectile = 'sprk';
    request.projectile_location = {5000, 6000, 300};
    ASSERT_EQ(new_model_effect(hut, -1, &request), 1);
    EXPECT_EQ(errors, 0);
    const projectile_data* launched = nullptr;
    // Searches for a single projectile besides the earlier one. A second find sets the pointer
    // back to null, so two launches fail the assertion below just as none would.
    for (int16_t index = 0; index < maximum_projectiles; index++)
        if (index != first && get_projectile(index))
            launched = launched ? nullptr : get_projectile(index);
    ASSERT_NE(launched, nullptr);
    EXPECT_EQ(launched->definition_index, spark);
    EXPECT_EQ(launched->flags, 1);
    // The earlier projectile was launched at scale 100. Getting 256 here shows that the new one
    // took nothing from it.
    EXPECT_EQ(launched->launch_scale, 256);
    EXPECT_EQ(launched->owner, -1);
    EXPECT_EQ(launched->target_unit, -1);
    const world_point3d& at = get_object(launched->object_index)->position;
    EXPECT_EQ(at.x, 5000);
    EXPECT_EQ(at.y, 6000);
    EXPECT_EQ(at.z, 300);
    EXPECT_NE(get_model_effect(0), nullptr);
}

TEST_F(ModelEffectTest, OddRatesAndScalesStayInRange)
{
    model_effect_request request = make_request(model_effect_scale, 4);
    // A rate of 0x8000 is half a turn per tick, the largest step 16 bits can tell from a smaller
    // turn the other way. Four ticks make two full turns.
    request.yaw_change = 0x8000;
    request.surface_key = 99; // no surface has it
    // The two ends of the range a scale can take here, 0 and the largest 16-bit signed value. Both
    // must be reached exactly on the last tick, without overflow on the way.
    for (int16_t scale : {int16_t{0}, int16_t{32767}}) {
        request.scale_end = scale;
        ASSERT_EQ(new_model_effect(hut, -1, &request), 1);
        run(4);
        EXPECT_EQ(get_model(hut)->scale[0], scale);
        EXPECT_EQ(hut_surface(0)->transparency, 0x100);
    }
    // Scaled to 0 it has no inverse and is not hit.
    request.scale_end = 0;
    new_model_effect(hut, -1, &request);
    run(4);
    world_point3d start = {5120, 5120, 300}, end = {5120, 5120, 0};
    vector3d      normal;
    EXPECT_FALSE(test_segment_against_model(hut, &start, &end, &normal, 0));
}

TEST_F(ModelEffectTest, AHalfSizeHutIsMissedWhereTheFullSizeRoofWasHit)
{
    // The line drops at (-420, +380) from the hut's centre. At half size that spot matches (-840,
    // +760) on the full-size model, which lies off the roof.
    const world_point3d start = {4700, 5500, 300}, end = {4700, 5500, 0};
    world_point3d       hit = end;
    vector3d            normal;
    // The hit at full size is the control: without it, the miss further down could also come from
    // a line that was badly placed. The end point is passed as writable, so it is set back before
    // the second call.
    ASSERT_TRUE(test_segment_against_model(hut, &start, &hit, &normal, 0));
    model_effect_request request = make_request(model_effect_scale, 10);
    request.scale_end = 256;
    ASSERT_EQ(new_model_effect(hut, -1, &request), 1);
    run(10);
    hit = end;
    EXPECT_FALSE(test_segment_against_model(hut, &start, &hit, &normal, 0));
}

TEST_F(ModelEffectTest, DeletingTheModelFreesItsEffectsWithoutAReport)
{
    model_effect_request request = make_request(0, -1);
    request.yaw_change = 64;
    ASSERT_EQ(new_model_effect(hut, -1, &request), 1);
    // The endless effect would otherwise go on turning whatever model next gets this index. Being
    // cut off this way is not a success, so nothing is reported.
    delete_model(hut);
    EXPECT_EQ(get_model_effect(0), nullptr);
    // A later model in the slot is left alone.
    const int16_t other = place_model(load_model_definition(), hut_spot);
    const angle   yaw = get_model(other)->yaw;
    run(3);
    EXPECT_EQ(get_model(other)->yaw, yaw);
    EXPECT_EQ(successes, 0);
}

} // namespace
} // namespace model_tests
