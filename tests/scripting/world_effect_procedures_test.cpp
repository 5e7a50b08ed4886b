// Procedures that change the scenery: model animations ('anim'), model
// effects ('moef'), the weather ('part') and the teleport gates ('knot'),
// over the units fixture with the test models and a three-frame animation.
#include "scripting/map_actions.h"

#include "game/tick_loop.h"
#include "sound/sound_definitions.h"
#include "sound/sound_manager.h"
#include "units/units_fixture.h"
#include "world/model_animations.h"
#include "world/model_effects.h"
#include "world/models.h"
#include "world/models_fixture.h"

#include "map_action_builders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace unit_tests;
using namespace map_action_tests;

// Runs scenery procedures through execute_map_action and checks the animations, models, effects
// and gate state they change. The fixture adds a hand-built model, animation and two empty sounds
// to the units world, and observers count sounds and reports in file-level counters that SetUp
// clears. No tick loop runs: tests set the game time or update the effects themselves. The gate
// tests read the state that a 'knot' action stores as its private data, so an action must have run
// once before its state can be read.
constexpr tag animation_tag = 'tani', start_sound_tag = 'snd1', end_sound_tag = 'snd2';

// Three frames of the test model (permutations 0, 1, 0), no shadow maps.
std::string stored_animation()
{
    // Zero bytes stand for everything not written below, so the fields left out read as 0.
    std::string a(1024, '\0');
    model_tests::put16(a, 4, 3);                                 // frame count
    for (int16_t n = 0; n < 3; n++) {                            // frames at 8, 16 bytes each
        // Frame n begins at 8 + 16 * n, with the model 4 bytes in and the permutation 10 bytes in.
        // For frame 2 that is 44 and 50.
        model_tests::put32(a, 12 + 16 * n, model_tests::model_tag); // model
        model_tests::put16(a, 18 + 16 * n, uint16_t(n % 2));     // permutation
    }
    model_tests::put32(a, 960, start_sound_tag);                 // start sound
    model_tests::put32(a, 964, end_sound_tag);                   // end sound
    return a;
}

// Counted by the observers below. They live outside the fixture because the observers are plain
// functions and have no object to reach.
int32_t sounds_played = 0, successes = 0, errors = 0;

void count_sound(const char*, const char* function)
{
    // The text is compared, not the pointer, and the true or false result is added as 1 or 0.
    // Other sound calls leave the count alone.
    sounds_played += std::string(function) == "play_sound";
}

void count_reports(const char*, const char* function)
{
    successes += std::string(function) == "map_action_succeeded";
    errors += std::string(function) == "map_action_error";
}

int32_t test_runs = 0;

// Stands behind the 'test' actions that serve as start actions and waves. Returning 0 reports
// neither success nor completion.
int16_t count_test_run(int16_t)
{
    test_runs++;
    return 0;
}

// Sets up every system that a scenery procedure touches, on top of the listed units, and offers
// builders for models, animations and action parameters.
class WorldEffects : public ListedUnits
{
  protected:
    void SetUp() override
    {
        ListedUnits::SetUp();
        for (auto& entry : palette)
            resolve_unit_marker(&entry);
        initialize_map_actions();
        initialize_map_actions_for_new_map();
        // Installed after the map actions have been initialized, so that actions made with the
        // 'test' tag find their procedure.
        set_action_proc_for_testing('test', count_test_run);
        initialize_models();
        initialize_models_for_new_map();
        initialize_model_animations();
        initialize_model_animations_for_new_map();
        initialize_model_effects();
        initialize_model_effects_for_new_map();
        // The definitions build on one another: the model uses the geometry, and the animation
        // names the model and the two sounds.
        add_tag('geom', model_tests::geometry_tag, model_tests::stored_geometry().data(),
                model_tests::stored_geometry().size());
        add_tag('mode', model_tests::model_tag, model_tests::stored_model().data(),
                model_tests::stored_model().size(), 4);
        for (tag sound : {start_sound_tag, end_sound_tag}) {
            // A blank definition of the full size, marked ready, lets the sound tags resolve
            // without any sound data.
            std::vector<char> definition(size_t(sound_definition_group.definition_size), 0);
            mark_definition_ready(&sound_definition_group,
                                  add_definition(&sound_definition_group, sound, definition.data()));
        }
        const std::string animation = stored_animation();
        add_tag('anim', animation_tag, animation.data(), animation.size(), 1);
        current_game_data->game_time = 0;
        sounds_played = successes = errors = test_runs = 0;
        // The observers go on last, after the counters have been cleared, so nothing done during
        // set-up is counted.
        set_sound_call_observer_for_testing(count_sound);
        set_map_action_report_observer_for_testing(count_reports);
    }
    void TearDown() override
    {
        // The observers come off first so that clean-up is not counted. Effects and animations
        // refer to models, so they are disposed before them.
        set_map_action_report_observer_for_testing(nullptr);
        set_sound_call_observer_for_testing(nullptr);
        set_action_proc_for_testing(0, nullptr);
        dispose_model_effects();
        dispose_model_animations();
        dispose_models();
        dispose_map_actions();
        ListedUnits::TearDown();
    }

    // The test model at a point with a permutation and an identifier.
    static int16_t place_model(world_distance x, world_distance y, int16_t identifier,
                               int16_t permutation = 0)
    {
        model_request request = {
            resolve_definition_index(&model_definition_group, model_tests::model_tag), permutation,
            {x, y, 0}, 0, 0, -1};
        const int16_t model = new_model(&request);
        EXPECT_NE(model, -1);
        // Actions name a model by this identifier, not by its index. The request has no place for
        // it, so it is written afterwards.
        get_model(model)->model_identifier = identifier;
        return model;
    }
    // The test animation at a point, at a frame; its identifier is 2000 + its
    // index.
    static int16_t start_animation(world_distance x, world_distance y, int16_t frame)
    {
        model_animation_request request = {};
        request.definition_index =
            resolve_definition_index(&model_animation_definition_group, animation_tag);
        request.placement.position = {x, y, 0};
        const int16_t animation = new_model_animation(&request);
        EXPECT_NE(animation, -1);
        // Set by hand so that a test can work out the identifier from the index: animation 0 is
        // named as 2000.
        get_model_animation(animation)->model_animation_identifier = int16_t(2000 + animation);
        // The frame is set directly, which places the animation there without playing it.
        set_model_animation_frame(animation, frame);
        return animation;
    }
    // The value is always 32 bits wide, and the type says how to read it: as an integer, a
    // fixed-point number or a distance.
    static void add_long(int16_t action, tag name, int16_t type, int32_t value)
    {
        add_parameter(action, name, type, 1, &value);
    }
    static void add_short(int16_t action, tag name, int16_t type, std::vector<int16_t> values)
    {
        add_parameter(action, name, type, int16_t(values.size()), values.data());
    }
    static void add_flag(int16_t action, tag name)
    {
        const int8_t value = 1;
        add_parameter(action, name, map_action_parameter_flag, 1, &value);
    }
    static const world_point2d& units_centre()
    {
        // Static, because callers pass its address on as parameter data.
        static const world_point2d point = {5120, 4352};
        return point;
    }
    // A unit marker not yet made into a unit; its identifier.
    int16_t add_waiting_marker(world_distance x, world_distance y)
    {
        marker_data marker = {};
        marker.type = marker_type_unit;
        // Counts from 1000 by the marker's own index, read before the push.
        marker.identifier = static_cast<int16_t>(1000 + markers.size());
        marker.position = {x, y, 0};
        marker.created_index = -1;
        markers.push_back(marker);
        // The push may have moved the markers, so the game is given the new pointer and count.
        set_marker_list(palette.data(), int32_t(palette.size()), markers.data(),
                        int32_t(markers.size()));
        return marker.identifier;
    }
};

// ---- 'anim' ----

TEST_F(WorldEffects, AnimationsChangeWhenTheirFramesMeetTheConditions)
{
    struct animation_case
    {
        const char*          name;
        std::vector<tag>     flags;
        // For example '___<' with 2 accepts the animation at frame 0 and refuses the one at frame
        // 2.
        tag                  condition; // 0 none
        int32_t              value;
        // The cases that change both animations return 2. As soon as one of them fails the
        // condition the action returns 0, although the other has changed.
        int16_t              status;
        // Frames after the action. 'rese' goes to the end from which play starts: frame 2 when
        // moving backward and frame 0 when moving forward.
        int16_t              frames[2];    // of the animations at frames 0 and 2
        bool                 playing[2];
        bool                 forward[2];
        // 'adva' moves one frame and plays no sound, even though the animation is running
        // afterwards.
        int32_t              sounds;
    };
    const animation_case cases[] = {
        {"a condition one of two fails", {'stfo'}, '___=', 0, 0, {0, 2}, {true, false}, {true, true}, 1},
        {"backward from the last frame", {'stba', 'rese'}, 0, 0, 2, {2, 2}, {true, true}, {false, false}, 2},
        {"a step forward below frame 2", {'stfo', 'adva'}, '___<', 2, 0, {1, 2}, {true, false}, {true, true}, 0},
        {"greater than 1, back to frame 0", {'stfo', 'rese'}, '___>', 1, 0, {0, 0}, {false, true}, {true, true}, 1},
        {"started and stopped", {'stfo', 'stop'}, 0, 0, 2, {0, 2}, {false, false}, {true, true}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Animations are removed before the models they show. Both systems then start empty, so
        // each case begins from the same two animations.
        dispose_model_animations();
        dispose_models();
        initialize_models_for_new_map();
        initialize_model_animations_for_new_map();
        sounds_played = 0;
        // Elements of a braced list are made from left to right, so index 0 is the animation at
        // frame 0 and index 1 the one at frame 2.
        const int16_t animations[2] = {start_animation(2048, 2048, 0), start_animation(8192, 2048, 2)};
        const int16_t action = make_map_action('anim');
        add_short(action, 'subj', map_action_parameter_model_animation_identifier,
                  {int16_t(2000 + animations[0]), int16_t(2000 + animations[1])});
        for (tag flag : c.flags)
            add_flag(action, flag);
        // Without a condition the parameter is left out, and both animations are changed whatever
        // their frame.
        if (c.condition)
            add_long(action, c.condition, map_action_parameter_integer, c.value);
        EXPECT_EQ(execute_map_action(action), c.status);
        for (int n = 0; n < 2; n++) {
            const model_animation_data* animation = get_model_animation(animations[n]);
            EXPECT_EQ(animation->frame, c.frames[n]) << n;
            EXPECT_EQ(animation->playing != 0, c.playing[n]) << n;
            // New animations move forward, so a true value is also what an untouched animation
            // shows.
            EXPECT_EQ((animation->flags & model_animation_moving_forward) != 0, c.forward[n]) << n;
        }
        EXPECT_EQ(sounds_played, c.sounds);
    }
}

TEST_F(WorldEffects, AnimationFlagsSetLoopingAndBackAndForth)
{
    const int16_t animation = start_animation(2048, 2048, 0);
    const int16_t action = make_map_action('anim');
    add_short(action, 'subj', map_action_parameter_model_animation_identifier,
              {int16_t(2000 + animation)});
    add_flag(action, 'back');
    add_flag(action, 'cycl');
    EXPECT_EQ(execute_map_action(action), map_action_status_succeeded);
    // Both bits must be set together: neither flag cancels the other here.
    EXPECT_EQ(get_model_animation(animation)->flags & (model_animation_loops |
                                                       model_animation_back_and_forth),
              model_animation_loops | model_animation_back_and_forth);
    // Once the animation is gone the action finds none and fails.
    delete_model_animation(animation);
    EXPECT_EQ(execute_map_action(action), 0);
}

// ---- 'moef' ----

struct effect_expectation
{
    int16_t flags;
    // In ticks, 30 to a second, and -1 when 'dura' is missing. The largest fixed value would be
    // about 983039 ticks, far more than 16 bits hold, so it is cut to 32767.
    int16_t duration;
    angle   yaw_change;
    int16_t target_permutation;
    // A value of -1 means no surface change, and then the end value is not compared.
    int16_t surface_key;
    // The complement of the fixed-point 'mafi': 0x4000, a quarter, gives 0xFFFF - 0x4000 = 0xBFFF.
    // Negative input counts as 0 and gives 0xFFFF. The cast only fits the bits into a signed
    // field.
    int16_t surface_end_value;
    // Here 512 is the normal size: a fixed 1.0, 0x10000, is divided by 128. The largest input
    // gives 16777215, which is cut to 32767.
    int16_t scale_start, scale_end;
};

// Each case adds parameters to an action that already names its model, then compares the effect
// that was started. Fields that a case does not touch must keep their defaults.
TEST_F(WorldEffects, ModelEffectParametersBecomeTheRequest)
{
    using setup = void (*)(int16_t);
    struct effect_case
    {
        const char*        name;
        setup              parameters;
        effect_expectation expected;
    };
    const effect_case cases[] = {
        {"nothing but the model", [](int16_t) {}, {0, -1, 0, 0, -1, 0, 512, 512}},
        {"seconds to ticks, turning, a new permutation",
         [](int16_t a) {
             // 0x28000 / 0x10000 is 2.5 seconds, which at 30 ticks a second makes 75.
             add_long(a, 'dura', map_action_parameter_fixed, 0x28000); // 2.5
             add_short(a, 'dyaw', map_action_parameter_angle, {64});
             add_long(a, 'newp', map_action_parameter_integer, 1);
         },
         {0, 75, 64, 1, -1, 0, 512, 512}},
        {"a duration past the field is clamped",
         [](int16_t a) { add_long(a, 'dura', map_action_parameter_fixed, 0x7FFFFFFF); },
         {0, 32767, 0, 0, -1, 0, 512, 512}},
        {"the flags",
         [](int16_t a) {
             // Four flags give 0x27, which is the four bits 0x20, 0x04, 0x02 and 0x01.
             for (tag flag : {'fain', 'faou', 'dele', 'peon'})
                 add_flag(a, flag);
         },
         {0x27, -1, 0, 0, -1, 0, 512, 512}},
        {"material and its transparency",
         [](int16_t a) {
             // The material needs its 'mafi' value to count: a later case gives 'mate' alone and
             // gets a surface key of -1.
             add_long(a, 'mate', map_action_parameter_integer, 3);
             add_long(a, 'mafi', map_action_parameter_fixed, 0x4000);
         },
         {0, -1, 0, 0, 3, int16_t(0xBFFF), 512, 512}},
        {"transparency below zero is clamped",
         [](int16_t a) {
             add_long(a, 'mate', map_action_parameter_integer, 3);
             add_long(a, 'mafi', map_action_parameter_fixed, -5);
         },
         {0, -1, 0, 0, 3, int16_t(0xFFFF), 512, 512}},
        {"a material alone is no surface change",
         [](int16_t a) { add_long(a, 'mate', map_action_parameter_integer, 3); },
         {0, -1, 0, 0, -1, 0, 512, 512}},
        {"scales of two elements",
         [](int16_t a) {
             // The first element is the starting scale and the second the final one. Both are
             // required; a single element leaves the scale flag off and both fields at 512.
             const int32_t scales[2] = {0x10000, 0x7FFFFFFF}; // 1.0, past the field
             add_parameter(a, 'insc', map_action_parameter_fixed, 2, scales);
         },
         {model_effect_scale, -1, 0, 0, -1, 0, 512, 32767}},
        {"a scale of one element is none",
         [](int16_t a) { add_long(a, 'insc', map_action_parameter_fixed, 0x20000); },
         {0, -1, 0, 0, -1, 0, 512, 512}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dispose_models();
        initialize_models_for_new_map();
        // The effects are emptied for each case so that the new one gets index 0, where it is
        // looked up below.
        initialize_model_effects_for_new_map();
        place_model(4096, 4096, 1500);
        const int16_t action = make_map_action('moef');
        add_short(action, 'mode', map_action_parameter_model_identifier, {1500});
        c.parameters(action);
        // Starting an effect returns 0; success is reported later, when the effect has ended.
        EXPECT_EQ(execute_map_action(action), 0);
        const model_effect_data* effect = get_model_effect(0);
        ASSERT_NE(effect, nullptr);
        const effect_expectation& e = c.expected;
        EXPECT_EQ(effect->flags, e.flags);
        EXPECT_EQ(effect->duration, e.duration);
        EXPECT_EQ(effect->yaw_change, e.yaw_change);
        EXPECT_EQ(effect->target_permutation, e.target_permutation);
        EXPECT_EQ(effect->surface_key, e.surface_key);
        if (e.surface_key != -1) {
            EXPECT_EQ(effect->surface_end_value, e.surface_end_value);
        }
        EXPECT_EQ(effect->scale_start, e.scale_start);
        EXPECT_EQ(effect->scale_end, e.scale_end);
        // The case's action is removed, so none of them is left over when the next one is made.
        delete_map_action(action);
    }
}

// The animation's model goes before 'mode'; no model, nothing; the action
// succeeds when its effect ends and runs its error lists when it cannot
// start.
TEST_F(WorldEffects, ModelEffectsFindTheirModelAndReportToTheirAction)
{
    const int16_t hut = place_model(4096, 4096, 1500);
    const int16_t animation = start_animation(8192, 8192, 0);
    const int16_t action = make_map_action('moef');
    add_short(action, 'mode', map_action_parameter_model_identifier, {1500});
    // Both 'mode' and 'anim' are given, and the effect must take the animation's model instead of
    // the hut.
    add_short(action, 'anim', map_action_parameter_model_animation_identifier,
              {int16_t(2000 + animation)});
    // 65536 / 30 is 2184 in whole numbers, and 2184 * 30 = 65520 falls short of one full tick of
    // 65536, so the duration is 0.
    add_long(action, 'dura', map_action_parameter_fixed, 0x10000 / 30); // one tick, truncated: 0
    // 'perm' changes the model as the effect starts, while 'newp' only sets the permutation that
    // the effect leads to.
    add_long(action, 'perm', map_action_parameter_integer, 1);
    execute_map_action(action);
    const model_effect_data* effect = get_model_effect(0);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->model_index, get_model_animation(animation)->model_index);
    EXPECT_EQ(get_model(effect->model_index)->permutation, 1);
    EXPECT_EQ(effect->duration, 0);
    // With a duration of 0 a single update ends the effect. That reports success to the action and
    // frees index 0.
    update_model_effects();
    EXPECT_EQ(successes, 1);
    EXPECT_TRUE(get_map_action(action)->flags & map_action_flag_succeeded);

    const int16_t refused = make_map_action('moef');
    add_short(refused, 'mode', map_action_parameter_model_identifier, {1500});
    // Minus one second. No effect can start from it, so the error is reported and index 0 stays
    // empty.
    add_long(refused, 'dura', map_action_parameter_fixed, -0x10000);
    execute_map_action(refused);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(get_model_effect(0), nullptr);

    const int16_t gone = make_map_action('moef');
    add_short(gone, 'mode', map_action_parameter_model_identifier, {1501});
    execute_map_action(gone);
    EXPECT_EQ(get_model_effect(0), nullptr);
    // The count is still 1: a model that cannot be found ends the action quietly, unlike an effect
    // that is refused.
    EXPECT_EQ(errors, 1);
    EXPECT_NE(get_model(hut), nullptr);
}

// ---- 'part' ----

TEST_F(WorldEffects, TheWeatherActionSucceedsWhenItChangesSomething)
{
    // Without parameters nothing changes, so the result is 0 and not success.
    const int16_t none = make_map_action('part');
    EXPECT_EQ(execute_map_action(none), 0);
    const int16_t switched = make_map_action('part');
    add_flag(switched, 'swit');
    EXPECT_EQ(execute_map_action(switched), map_action_status_succeeded);
    const int16_t multiplied = make_map_action('part');
    // A fixed-point 2.0. The multiplier alone is enough for the action to succeed.
    add_long(multiplied, 'mult', map_action_parameter_fixed, 0x20000);
    EXPECT_EQ(execute_map_action(multiplied), map_action_status_succeeded);
}

// ---- 'knot' ----

// Fields of the gate's 264-byte state.
struct knot_view
{
    std::string bytes;
    int16_t     s16(size_t at) const
    {
        // The low byte comes first. Going through uint8_t keeps a byte of 0x80 or more from
        // spreading its sign into the high half.
        return int16_t(uint16_t(uint8_t(bytes[at])) | uint16_t(uint8_t(bytes[at + 1])) << 8);
    }
    int32_t s32(size_t at) const
    {
        // Built from two 16-bit halves, low half first. The inner cast stops a negative low half
        // from overwriting the high one.
        return int32_t(uint32_t(uint16_t(s16(at))) | uint32_t(uint16_t(s16(at + 2))) << 16);
    }
    // In the tests below 0 is an idle gate, 1 a gate bringing a wave in and 2 a gate sending units
    // out.
    int16_t state() const { return s16(16); }
    // It is 1 in a linked gate that has yet to send its units, and 0 once they are gone or when
    // there is no link.
    int32_t out_mode() const { return s32(20); }
    int32_t model_count() const { return s32(32); }
    // A wave is still counted while it arrives and leaves the queue when the gate closes. The
    // queue holds at most 16.
    int16_t waves() const { return s16(154); }
    int16_t outgoing() const { return s16(252); }
    // The linked gate, or -1 for none.
    int16_t next() const { return s16(254); }
};

knot_view read_knot(int16_t action)
{
    knot_view view;
    // The buffer gets its full size first, because the call below writes straight into it.
    view.bytes.assign(264, '\0');
    EXPECT_TRUE(get_map_action_private_data(action, '#glo', 264, view.bytes.data()));
    return view;
}

// Builds gates and waves and steps them by hand: run_at sets the clock and executes the action
// once, so a gate changes state only when a test runs it.
class Gates : public WorldEffects
{
  protected:
    // A gate of two models around (4096, 4096) with a duration of one
    // second.
    int16_t make_gate(int16_t first_model_identifier, world_distance x, world_distance y)
    {
        // The models stand 1024 to either side of the centre, with permutations 0 and 1 so that
        // the drawn permutation can be followed for each of them.
        place_model(x - 1024, y, first_model_identifier, 0);
        place_model(x + 1024, y, int16_t(first_model_identifier + 1), 1);
        const int16_t gate = make_map_action('knot');
        add_short(gate, 'mode', map_action_parameter_model_identifier,
                  {first_model_identifier, int16_t(first_model_identifier + 1)});
        // One second is 30 ticks. A gate opened at time 0 is still busy at 30 and closes at 31.
        add_long(gate, 'dura', map_action_parameter_fixed, 0x10000);
        add_long(gate, 'radi', map_action_parameter_world_distance, 1024);
        add_parameter(gate, 'cent', map_action_parameter_world_point2d, 1, &centre_of(x, y));
        return gate;
    }
    static const world_point2d& centre_of(world_distance x, world_distance y)
    {
        // There is one point for all calls, and each call overwrites it. The reference is good for
        // an immediate add_parameter, not for keeping two centres at once.
        static world_point2d point;
        point = {x, y};
        return point;
    }
    // A wave of two waiting markers at a point.
    int16_t make_wave(world_distance x, world_distance y, std::vector<int16_t>* wave_markers)
    {
        const int16_t wave = make_map_action('test');
        *wave_markers = {add_waiting_marker(x, y), add_waiting_marker(x + 512, y)};
        // A wave is an ordinary action whose 'subj' lists the markers. They stand 512 apart, so
        // the wave's centre is at x + 256.
        add_short(wave, 'subj', map_action_parameter_monster_identifier, *wave_markers);
        return wave;
    }
    int16_t unit_of_marker(int16_t identifier)
    {
        // Gives -1 as long as the marker has no unit, so callers check before using the result.
        return find_marker(marker_type_unit, identifier)->created_index;
    }
    const world_point3d& position_of(int16_t unit)
    {
        return get_object(get_monster(unit)->object)->position;
    }
    int16_t run_at(int16_t action, int32_t time)
    {
        current_game_data->game_time = time;
        return execute_map_action(action);
    }
};

// Follows two waves through one gate: the first arrives, the gate closes, the units in it block
// the second until they are dead, and then the second comes.
TEST_F(Gates, WavesComeInOneAfterTheOtherWhileTheGateIsClear)
{
    const int16_t gate = make_gate(1500, 4096, 4096);
    std::vector<int16_t> first, second;
    const int16_t waves[2] = {make_wave(12000, 12000, &first), make_wave(2048, 12000, &second)};
    add_short(gate, 'wave', map_action_parameter_action_identifier,
              {identifier(waves[0]), identifier(waves[1])});
    const int16_t start = make_map_action('test');
    add_short(gate, 'strt', map_action_parameter_action_identifier, {identifier(start)});

    EXPECT_EQ(run_at(gate, 0), 0);
    EXPECT_EQ(read_knot(gate).state(), 1);
    EXPECT_EQ(test_runs, 1); // the start action
    // The wave's centre (12256, 12000) lands on the gate's.
    const int16_t arrived = unit_of_marker(first[0]);
    ASSERT_NE(get_monster(arrived), nullptr);
    // The whole wave moves by the distance between the two centres, so the first unit lands at
    // 3840, still 256 to the left of the gate's centre.
    EXPECT_EQ(position_of(arrived).x, 12000 + 4096 - 12256);
    EXPECT_EQ(position_of(arrived).y, 4096);
    // While the gate is busy its models draw permutation + 4: 0 becomes 4 and 1 becomes 5. Closing
    // brings back 0 and 1.
    EXPECT_EQ(get_model(find_model(1500))->permutation_drawn, 4);
    EXPECT_EQ(get_model(find_model(1501))->permutation_drawn, 5);

    EXPECT_EQ(run_at(gate, 30), 0);
    EXPECT_EQ(read_knot(gate).state(), 1);
    EXPECT_EQ(run_at(gate, 31), 0);
    const knot_view idle = read_knot(gate);
    EXPECT_EQ(idle.state(), 0);
    // Closing takes the finished wave off the incoming queue, leaving one of two, and puts it on
    // the outgoing queue.
    EXPECT_EQ(idle.waves(), 1);
    EXPECT_EQ(idle.outgoing(), 1);
    EXPECT_TRUE(get_map_action(waves[0])->flags & map_action_flag_active);
    EXPECT_EQ(get_model(find_model(1500))->permutation_drawn, 0);
    EXPECT_EQ(get_model(find_model(1501))->permutation_drawn, 1);

    // A unit in the gate keeps the second wave waiting.
    for (int16_t marker : first) {
        monster_data* monster = get_monster(unit_of_marker(marker));
        // No tick loop ends the arrival here, so the flags are cleared by hand. A unit that is
        // still out of play would not stand in the gate's way.
        monster->flags &= ~monster_flag_out_of_play; // as when its arrival ends
        get_object(monster->object)->flags &= ~object_flag_no_shape;
    }
    EXPECT_EQ(run_at(gate, 40), 0);
    EXPECT_EQ(read_knot(gate).state(), 0);
    EXPECT_EQ(find_marker(marker_type_unit, second[0])->created_index, -1);
    // Units without vitality no longer block the gate, so the second wave may come at the next
    // run.
    for (int16_t marker : first)
        get_object(get_monster(unit_of_marker(marker))->object)->vitality = 0;
    EXPECT_EQ(run_at(gate, 50), 0);
    EXPECT_EQ(read_knot(gate).state(), 1);
    EXPECT_NE(get_monster(unit_of_marker(second[0])), nullptr);
    // The second wave came at 50, so 82 is more than 30 ticks later and the gate closes. This run
    // still returns 0; the next one finds no wave left and reports the end.
    EXPECT_EQ(run_at(gate, 82), 0);
    EXPECT_EQ(run_at(gate, 90), map_action_status_succeeded | map_action_status_done);
}

// Two gates name each other as 'next'. Both must have been run before either can send, and the
// units in the first then come out at the second.
TEST_F(Gates, LinkedGatesExchangeTheUnitsStandingInThem)
{
    const int16_t a = make_gate(1500, 4096, 4096);
    const int16_t b = make_gate(1510, 12288, 12288);
    std::vector<int16_t> unused_a, unused_b;
    const int16_t wave_a = make_wave(2048, 14000, &unused_a);
    const int16_t wave_b = make_wave(3072, 14000, &unused_b);
    add_short(a, 'next', map_action_parameter_action_identifier, {identifier(b)});
    add_short(a, 'wave', map_action_parameter_action_identifier, {identifier(wave_a)});
    add_short(a, 'acow', map_action_parameter_action_identifier, {identifier(b)});
    add_short(b, 'next', map_action_parameter_action_identifier, {identifier(a)});
    add_short(b, 'wave', map_action_parameter_action_identifier, {identifier(wave_b)});
    // Both lie within 1024 of the first gate's centre at (4096, 4096). The third unit is 1904 away
    // and must stay behind.
    const int16_t travellers[2] = {place(0, 4000, 4100), place(0, 4300, 3900)};
    const int16_t stay = place(0, 6000, 4096); // outside the radius

    EXPECT_EQ(run_at(a, 0), 0); // b has no state yet
    EXPECT_EQ(read_knot(a).state(), 0);
    // The first gate wants to send but has to wait, because its partner has not run and has no
    // state to receive anything.
    EXPECT_EQ(read_knot(a).out_mode(), 1);
    EXPECT_EQ(read_knot(a).outgoing(), 1);
    EXPECT_EQ(run_at(b, 0), 0);
    // Running the second gate puts the first into its sending state as well, so one gate's run
    // writes to the other's state.
    EXPECT_EQ(read_knot(a).state(), 2);
    EXPECT_EQ(read_knot(b).state(), 2);
    int16_t listed[4];
    // The wave's subjects have been replaced: its two markers are gone and the units found in the
    // gate are listed. This is how a wave action carries units across.
    ASSERT_EQ(get_map_action_parameter_elements(wave_a, 'subj',
                                                map_action_parameter_monster_identifier, listed, 4),
              2);
    EXPECT_EQ(listed[0], int16_t(get_monster(travellers[0])->identifier));
    EXPECT_EQ(listed[1], int16_t(get_monster(travellers[1])->identifier));
    // Nobody stood in the second gate, so its wave is emptied as well and does not keep its old
    // markers.
    EXPECT_EQ(get_map_action_parameter_elements(wave_b, 'subj',
                                                map_action_parameter_monster_identifier, listed, 4),
              0);
    EXPECT_TRUE(get_monster(travellers[0])->flags & monster_flag_out_of_play);
    EXPECT_FALSE(get_monster(stay)->flags & monster_flag_out_of_play);

    // Time 31 is past the 30 ticks of the duration, so the sending ends.
    EXPECT_EQ(run_at(a, 31), 0); // sent out to b's wave queue
    EXPECT_EQ(read_knot(a).state(), 0);
    EXPECT_EQ(read_knot(a).out_mode(), 0);
    EXPECT_EQ(read_knot(b).waves(), 2);
    EXPECT_EQ(run_at(b, 31), 0); // b's empty wave back to its outgoing queue
    EXPECT_EQ(read_knot(b).outgoing(), 1);
    EXPECT_EQ(run_at(b, 40), 0);
    EXPECT_EQ(read_knot(b).state(), 1);
    for (int16_t traveller : travellers) {
        // The travellers' centre is (4150, 4000), so they stand 150 to either side in x and 100 in
        // y. Carried over they are at x 12138 and 12438, within the 200 allowed.
        EXPECT_NEAR(position_of(traveller).x, 12288, 200);
        EXPECT_NEAR(position_of(traveller).y, 12288, 200);
    }
}

// Six models, seventeen waves, a link to itself (no link) and a zero
// duration; a wave carried past the map's edge is clamped into it; without
// models the gate is done.
TEST_F(Gates, BadGatesAreCutToTheirState)
{
    // One model more than the gate's state keeps; the sixth is left out without an error.
    for (int16_t n = 0; n < 6; n++)
        place_model(1024 + 2048 * n, 2048, int16_t(1500 + n));
    const int16_t gate = make_map_action('knot');
    add_short(gate, 'mode', map_action_parameter_model_identifier,
              {1500, 1501, 1502, 1503, 1504, 1505});
    // A gate that names itself gets -1 as its link and has nothing to send.
    add_short(gate, 'next', map_action_parameter_action_identifier, {identifier(gate)});
    std::vector<int16_t> edge;
    const int16_t        wave = make_wave(8000, 9000, &edge);
    // The same wave is listed seventeen times, and the state keeps sixteen of them.
    add_short(gate, 'wave', map_action_parameter_action_identifier,
              std::vector<int16_t>(17, identifier(wave)));
    add_parameter(gate, 'cent', map_action_parameter_world_point2d, 1, &centre_of(16300, 9000));
    add_long(gate, 'radi', map_action_parameter_world_distance, 100);
    add_long(gate, 'dura', map_action_parameter_fixed, 0);

    EXPECT_EQ(run_at(gate, 0), 0);
    const knot_view built = read_knot(gate);
    EXPECT_EQ(built.model_count(), 5);
    EXPECT_EQ(built.waves(), 16);
    EXPECT_EQ(built.next(), -1);
    EXPECT_EQ(built.out_mode(), 0);
    EXPECT_EQ(built.state(), 1);
    // The wave's centre 8256 goes to 16300: 8512 would land at 16556.
    EXPECT_EQ(find_marker(marker_type_unit, edge[0])->position.x, 16300 - 256);
    EXPECT_EQ(find_marker(marker_type_unit, edge[1])->position.x, 16383);
    // With a duration of zero the gate closes at the next tick, and the wave leaves the queue only
    // then: 16 become 15.
    EXPECT_EQ(run_at(gate, 1), 0);
    EXPECT_EQ(read_knot(gate).state(), 0);
    EXPECT_EQ(read_knot(gate).waves(), 15);

    const int16_t empty = make_map_action('knot');
    // A gate without models is done at its first run and stores no state, so the lookup below
    // finds nothing.
    EXPECT_EQ(run_at(empty, 0), map_action_status_done);
    char state[264];
    EXPECT_FALSE(get_map_action_private_data(empty, '#glo', 264, state));
}

// ---- Every procedure ----

// Each procedure of the table runs once with the parameters the families
// read; none of them is a stand-in any more.
TEST_F(WorldEffects, EveryProcedureIsBuilt)
{
    const tag procedures[] = {
        'guar', 'grou', 'rout', 'spup', 'gene', 'move', 'atta', 'plat', 'plmo', 'plsc',
        'squa', 'mung', 'soun', 'endg', 'tuni', 'ctrl', 'wand', 'acli', 'surr', 'look',
        'obmo', 'part', 'snif', 'goal', 'plan', 'ngty', 'pick', 'lead', 'obco', 'legi',
        'geom', 'moef', 'knot', 'lock', 'ambi', 'foll', 'mece', 'sham', 'suic', 'mele',
        'lpgr', 'girl', 'assa', 'invi', 'mean', 'ligh', 'dela', 'moma', 'cdau', 'anim',
        'miss', 'plyc', 'chic', 'deer', 'soar', 'peas'};
    // Ties the list to its expected length, so that a tag dropped or added by accident stops the
    // build.
    static_assert(sizeof procedures / sizeof procedures[0] == 56);
    const std::vector<int16_t> units = {int16_t(get_monster(place_at_cell(0, 8, 8))->identifier),
                                        int16_t(get_monster(place_at_cell(1, 12, 8))->identifier)};
    place_model(4096, 12288, 1500);
    const int16_t animation = start_animation(12288, 12288, 0);
    const int16_t other = make_map_action('test');
    for (tag procedure : procedures) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&procedure), 4));
        const int16_t action = make_map_action(procedure);
        add_short(action, 'subj', map_action_parameter_monster_identifier, units);
        // 'subj' is added a second time with another type. Parameters are looked up by name and
        // type together, so unit and animation procedures each find their own list.
        add_short(action, 'subj', map_action_parameter_model_animation_identifier,
                  {int16_t(2000 + animation)});
        add_short(action, 'mode', map_action_parameter_model_identifier, {1500});
        add_short(action, 'keys', map_action_parameter_action_identifier, {identifier(other)});
        add_short(action, 'wave', map_action_parameter_action_identifier, {identifier(other)});
        add_parameter(action, 'cent', map_action_parameter_world_point2d, 1,
                      &units_centre());
        add_parameter(action, 'dest', map_action_parameter_world_point2d, 1, &units_centre());
        add_long(action, 'radi', map_action_parameter_world_distance, 1024);
        add_long(action, 'dura', map_action_parameter_fixed, 0x10000);
        add_long(action, 'team', map_action_parameter_integer, 0);
        add_flag(action, 'swit');
        add_flag(action, 'adva');
        // Calls made while the action was being built are dropped, so what is listed afterwards
        // comes from running it.
        stand_in_calls().clear();
        // The status is ignored on purpose: with one common set of parameters some procedures may
        // have nothing to do.
        execute_map_action(action);
        for (const auto& [function, calls] : stand_in_calls())
            EXPECT_EQ(function.find("_action_proc"), std::string::npos) << function;
    }
}

} // namespace
