// The action queue: action flags and their values, the derivation of press,
// double-click and camera-alternate flags as the main loop drains, the cap on
// pending snapshots, flushing, and the camera motion of a snapshot with edge
// scrolling.
#include "interface/action_queue.h"

#include "base/errors.h"
#include "game/game_data.h"
#include "interface/interface_messages.h"
#include "game/preferences.h"
#include "input_test_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace input_tests;

using flag_set = std::set<int>;

// Builds a snapshot with flags already set, without going through a device or the timer. Bits that
// belong to a flag's value are passed as plain flags: {25, 27} is flag 25 with the value 2.
input_snapshot make_snapshot(const flag_set& flags, int16_t x = 0, int16_t y = 0)
{
    input_snapshot snapshot = {0, {0, 0}, x, y, -1, -1};
    for (int flag : flags)
        set_action_flag(&snapshot, static_cast<int16_t>(flag));
    return snapshot;
}

// The inverse of make_snapshot: it tests one bit after another, so the bits of a stored value show
// up as flags of their own.
flag_set flags_of(const input_snapshot& snapshot)
{
    flag_set flags;
    for (int16_t flag = 0; flag < number_of_action_flags; flag++)
        if (test_action_flag(&snapshot, flag))
            flags.insert(flag);
    return flags;
}

TEST(ActionFlags, EachFlagIsOneBitOfItsWordAndOthersAreIgnored)
{
    input_snapshot snapshot = make_snapshot({});
    // The two ends of both words: 0 and 31 are the lowest and highest bit of word 0, 32 and 63
    // those of word 1, hence 0x80000001 twice.
    for (int16_t flag : {0, 31, 32, 63})
        set_action_flag(&snapshot, flag);
    // One past each end of the 64 flags. Setting, testing and clearing them must leave both words
    // alone, not reach memory beside the array.
    set_action_flag(&snapshot, 64);
    set_action_flag(&snapshot, -1);
    EXPECT_EQ(snapshot.action_flags[0], 0x80000001u);
    EXPECT_EQ(snapshot.action_flags[1], 0x80000001u);
    EXPECT_FALSE(test_action_flag(&snapshot, 64));
    EXPECT_FALSE(test_action_flag(&snapshot, -1));
    clear_action_flag(&snapshot, 31);
    clear_action_flag(&snapshot, 64);
    EXPECT_EQ(snapshot.action_flags[0], 0x00000001u);
    EXPECT_EQ(snapshot.action_flags[1], 0x80000001u);
}

TEST(ActionFlags, AValueIsKeptAfterItsFlagAndTheFirstOneSetWins)
{
    input_snapshot snapshot = make_snapshot({});
    // A value whose flag is not set reads as -1, which keeps it apart from a stored 0.
    EXPECT_EQ(get_action_flag_value(&snapshot, number_key_action, number_key_value_width), -1);
    set_action_flag_value(&snapshot, number_key_action, 2);
    // Ignored, since the flag already holds a value. Merging it would add the bits of 9, flags 26
    // and 29, to the set checked next.
    set_action_flag_value(&snapshot, number_key_action, 9);
    // The value starts at the bit after flag 25: 2 is binary 10, so bit 26 stays clear and bit 27
    // is set.
    EXPECT_EQ(flags_of(snapshot), (flag_set{25, 27}));
    EXPECT_EQ(get_action_flag_value(&snapshot, number_key_action, number_key_value_width), 2);

    // The last flag of a word keeps its value at the start of that word.
    set_action_flag_value(&snapshot, 63, 5);
    EXPECT_EQ(snapshot.action_flags[1], 0x80000005u);
    EXPECT_EQ(get_action_flag_value(&snapshot, 63, 4), 5);
}

struct derivation_case
{
    const char*           name;
    std::vector<flag_set> held;    // the flags of each queued snapshot
    std::vector<flag_set> derived; // each drained snapshot's flags
};

TEST_F(InputTest, DrainingDerivesPressDoubleClickAndCameraAlternateFlags)
{
    // Flags 34 and 37 are held buttons; each gets its press flag one higher and its double-click
    // flag two higher. The empty sets between two clicks count the snapshots since the release,
    // which puts the limit between 9 and 10. Flag 48 swaps 2, 3, 4 and 5 for 8, 9, 0 and 1 and
    // stays set itself.
    const derivation_case cases[] = {
        {"a click held for one snapshot", {{34}, {}}, {{34, 35}, {}}},
        {"a press 5 snapshots after the release is a double click",
         {{34}, {}, {}, {}, {}, {}, {34}},
         {{34, 35}, {}, {}, {}, {}, {}, {34, 35, 36}}},
        {"9 snapshots after is still one",
         {{37}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {37}},
         {{37, 38}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {37, 38, 39}}},
        {"10 snapshots after is a new click",
         {{34}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {34}},
         {{34, 35}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {34, 35}}},
        {"a button held on is pressed once", {{34}, {34}, {34}}, {{34, 35}, {34}, {34}}},
        {"a press flag is set in the first snapshot only", {{12}, {12}, {12}, {}, {12}},
         {{12}, {}, {}, {}, {12}}},
        {"held flags get their press flags",
         {{15, 19}, {15, 19}},
         {{15, 19, 45, 46}, {15, 19}}},
        {"number key 3 held: flag 25 with the value 2, pressed once",
         {{25, 27}, {25, 27}},
         {{25, 27, 44}, {25, 27}}},
        {"with the camera alternate held, forward zooms in", {{48, 2}}, {{48, 8}}},
        {"backward zooms out and turning orbits",
         {{48, 3, 4, 5}},
         {{48, 9, 0, 1}}},
        {"without it nothing is swapped", {{2, 3, 4, 5}}, {{2, 3, 4, 5}}},
        {"flags that derive nothing pass as they are", {{14, 23, 33, 40, 41, 42, 43, 50}},
         {{14, 23, 33, 40, 41, 42, 43, 50}}},
    };
    for (const derivation_case& test : cases) {
        SCOPED_TRACE(test.name);
        // Derivation remembers earlier snapshots across drains, so each case has to start from a
        // settled state. Otherwise the first case's click, released one snapshot before the second
        // case presses 34, would turn that press into a double click.
        settle_derivation();
        std::vector<flag_set> derived;
        for (const flag_set& held : test.held) {
            input_snapshot snapshot = make_snapshot(held);
            enqueue_input_snapshot(&snapshot);
            // Draining after each snapshot leaves exactly one in drained, and shows that presses
            // and click gaps are tracked from one drain to the next.
            ASSERT_EQ(drain(), 1);
            derived.push_back(flags_of(drained[0]));
        }
        EXPECT_EQ(derived, test.derived);
    }
}

TEST_F(InputTest, AStalledMainLoopGetsThirtySnapshotsInOrderAndTheRestAreDropped)
{
    // Three rounds take the indexes round the 64 slots.
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        // make_snapshot leaves the tick at 0, so the 100, 101 and 102 expected below can only come
        // from the queue's own stamping with the real tick count.
        current_game_data->real_ticks = 100 + round;
        // Ten more than the cap of 30. The x coordinate numbers the snapshots, so the check below
        // proves that the oldest 30 survive in order and that x 30 to 39 are lost. Three rounds of
        // 30 move the indexes by 90, past the 64 slots.
        for (int16_t x = 0; x < 40; x++) {
            input_snapshot snapshot = make_snapshot({}, x);
            enqueue_input_snapshot(&snapshot);
        }
        ASSERT_EQ(drain(), 30);
        ASSERT_EQ(drained.size(), 30u);
        for (int16_t x = 0; x < 30; x++) {
            EXPECT_EQ(drained[x].mouse_x, x);
            EXPECT_EQ(drained[x].tick, 100 + round);
        }
        // The dropped ten must not turn up in a later drain.
        EXPECT_EQ(drain(), 0);
    }
}

TEST_F(InputTest, FlushingDropsWhatIsPending)
{
    for (int i = 0; i < 5; i++) {
        input_snapshot snapshot = make_snapshot({34});
        enqueue_input_snapshot(&snapshot);
    }
    flush_action_queue();
    EXPECT_EQ(drain(), 0);
    EXPECT_TRUE(drained.empty());
}

// Observer that stands in for the collecting one. It still records the snapshot, so the test can
// count how many were handled before the flush took effect.
void flush_while_handling(const input_snapshot* snapshot)
{
    drained.push_back(*snapshot);
    flush_action_queue();
}

TEST_F(InputTest, AHandlerThatFlushesTheQueueEndsTheDrain)
{
    for (int16_t x = 0; x < 5; x++) {
        input_snapshot snapshot = make_snapshot({}, x);
        enqueue_input_snapshot(&snapshot);
    }
    set_input_snapshot_observer_for_testing(flush_while_handling);
    // The result counts what was pending when the drain began, not what was handled: the flush
    // during x 0 discards x 1 to 4, yet 5 comes back.
    EXPECT_EQ(drain(), 5); // the nominal ticks of the turn
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(drained[0].mouse_x, 0);
    // The observer outlives the test body, so the collecting one is put back for the drain below
    // and for later tests.
    set_input_snapshot_observer_for_testing(input_tests::collect_snapshot);
    EXPECT_EQ(drain(), 0);
}

struct edge_case
{
    const char* name;
    int16_t     x, y;
    int32_t     mouse_flags;
    float       forward, strafe, facing, orbit;
};

TEST(EdgeScrolling, ThePointerNearAnEdgeMovesTheCamera)
{
    const rectangle2d screen = {0, 0, 600, 800};
    const float       third = 1.0f / 30; // 5 pixels into a 75-pixel corner band, halved
    // Rectangles run top, left, bottom, right, so the screen is 800 wide and 600 high. Along a
    // plain edge the speed falls from 1 to 0 over 10 pixels: 3 pixels away gives (10 - 3) / 10 =
    // 0.7. Of the mouse flags, 1 appears in every case, 2 inverts strafe and facing but not
    // forward, 4 makes the corners turn and 8 makes them orbit. With neither 4 nor 8, a corner is
    // just two plain edges, 0.5 each at 5 pixels.
    const edge_case   cases[] = {
        {"inside", 400, 300, 15, 0, 0, 0, 0},
        {"5 pixels from the top", 400, 5, 1, 0.5f, 0, 0, 0},
        {"at the top", 400, 0, 1, 1, 0, 0, 0},
        {"10 pixels from the top", 400, 10, 1, 0, 0, 0, 0},
        {"5 pixels from the bottom", 400, 595, 1, -0.5f, 0, 0, 0},
        {"3 pixels from the left", 3, 300, 1, 0, -0.7f, 0, 0},
        {"3 pixels from the right", 797, 300, 1, 0, 0.7f, 0, 0},
        {"inverted", 3, 300, 3, 0, 0.7f, 0, 0},
        {"top left corner turning", 5, 5, 5, 0.025f, -third, -0.35f, 0},
        {"top right corner turning", 795, 5, 5, 0.025f, third, 0.35f, 0},
        {"top left corner inverted", 5, 5, 7, 0.025f, third, 0.35f, 0},
        {"bottom right corner orbiting", 795, 595, 9, -0.025f, third, 0, 0.35f},
        {"bottom left corner orbiting", 5, 595, 9, -0.025f, -third, 0, -0.35f},
        {"top corners without their band", 5, 5, 1, 0.5f, -0.5f, 0, 0},
    };
    for (const edge_case& test : cases) {
        SCOPED_TRACE(test.name);
        // Filled with 9 so that a component the function fails to write shows up, even where 0 is
        // expected.
        input_motion motion = {9, 9, 9, 9, 9};
        get_edge_scroll_motion(&screen, test.x, test.y, test.mouse_flags, &motion);
        EXPECT_NEAR(motion.forward, test.forward, 1e-5);
        EXPECT_NEAR(motion.strafe, test.strafe, 1e-5);
        EXPECT_NEAR(motion.facing, test.facing, 1e-5);
        EXPECT_NEAR(motion.orbit, test.orbit, 1e-5);
    }
}

// The current set's mouse controls with these flags, stored as the player's
// dialog would store them.
void store_mouse_flags(int32_t flags)
{
    // The flags go into the stored preferences, and the keyboard set is loaded only after the
    // save, so that it picks up the new values.
    auto* preferences =
        static_cast<input_preferences*>(load_preferences(&input_preferences_definition));
    preferences->mouse[0].flags = flags;
    save_preferences(&input_preferences_definition);
    dispose_preferences(&input_preferences_definition);
    load_keyboard_set(0);
}

// apply_input_motion with the whole screen as world view and input screen.
input_snapshot apply_motion(input_snapshot snapshot, int16_t camera_mode = 0)
{
    // With the view at the origin and full resolution, making the pointer relative leaves its
    // position unchanged. The snapshot is taken by value, so callers can apply the same one
    // repeatedly.
    const rectangle2d screen = {0, 0, 600, 800};
    apply_input_motion(&snapshot, &screen, &screen, true, camera_mode);
    return snapshot;
}

TEST_F(InputTest, EdgeScrollingActsOnceThePointerWasInsideSinceTheLastFlush)
{
    store_mouse_flags(mouse_edge_scrolling);
    const input_snapshot at_top = make_snapshot({}, 400, 5);
    EXPECT_EQ(flags_of(apply_motion(at_top)), flag_set{}) << "not armed yet";
    // The result is not needed: this call only puts the pointer inside the screen, which arms edge
    // scrolling for the next one.
    apply_motion(make_snapshot({}, 400, 300));
    EXPECT_EQ(flags_of(apply_motion(at_top)), flag_set{move_forward_action});
    EXPECT_EQ(flags_of(apply_motion(make_snapshot({34}, 400, 5))), flag_set{34})
        << "not while the left button is held";
    flush_action_queue();
    EXPECT_EQ(flags_of(apply_motion(at_top)), flag_set{}) << "disarmed by the flush";

    store_mouse_flags(0);
    // Arms again after the flush, so the empty result below is due to the setting and not to a
    // disarmed pointer.
    apply_motion(make_snapshot({}, 400, 300));
    EXPECT_EQ(flags_of(apply_motion(at_top)), flag_set{}) << "edge scrolling off";
}

TEST_F(InputTest, CameraFlagsBecomeMotionUnlessTheCameraIsNotThePlayers)
{
    store_mouse_flags(0);
    // The pointer rests mid-screen and edge scrolling is off, so no flag can come from the mouse.
    // Camera mode 0x4 then strips 2, 3, 5 and 7, while 9 and the button flag 34 remain.
    const input_snapshot keys = make_snapshot({2, 3, 5, 7, 9, 34}, 400, 300);
    EXPECT_EQ(flags_of(apply_motion(keys)), (flag_set{2, 3, 5, 7, 9, 34}));
    EXPECT_EQ(flags_of(apply_motion(keys, 0x4)), (flag_set{9, 34}));
}

// A shown hint ends within 15 ticks once the player presses a button.
TEST_F(InputTest, APressShortensTheHint)
{
    static bool started = false;
    // The static flag limits this setup to one run per process, even if the test is repeated.
    if (!started)
        initialize_interface_messages();
    started = true;
    const int16_t mode = current_game_data->game_mode;
    current_game_data->game_mode = game_mode_single_player;
    initialize_interface_messages_for_new_map(); // shows hint 0
    clear_error();                               // no dialog art for the entry line here
    // Flag 34 without its press flag 35. Nothing is drained here, so press flags are not derived
    // and must be given by hand, as 38 is further down.
    apply_motion(make_snapshot({34}, 400, 300)); // held, no press
    current_game_data->real_ticks = 15;
    const bool shown_after_holding = hint_is_shown();
    // Back to tick 0, so that the press, like the hold before it, is judged exactly 15 ticks
    // later.
    current_game_data->real_ticks = 0;
    apply_motion(make_snapshot({37, 38}, 400, 300));
    current_game_data->real_ticks = 15;
    const bool shown_after_press = hint_is_shown();
    // The results are kept in variables so that the shared game mode and the messages are restored
    // before anything is checked.
    current_game_data->game_mode = mode;
    dispose_interface_messages_for_map();
    EXPECT_TRUE(shown_after_holding);
    EXPECT_FALSE(shown_after_press);
}

struct relative_point_case
{
    const char* name;
    int16_t     x, y;
    bool        full_resolution;
    int16_t     relative_x, relative_y;
};

TEST_F(InputTest, TheMousePointBecomesRelativeToTheWorldView)
{
    const rectangle2d    world_view = {10, 20, 410, 620};
    const rectangle2d    screen = {0, 0, 480, 640};
    // The view's left edge is 20 and its top 10. At half resolution (26 - 20) / 2 = 3 and (14 -
    // 10) / 2 = 2. Left of the view, (15 - 20) / 2 = -2.5 becomes -3, rounded down rather than
    // toward zero. Above it, 5 - 10 = -5 stays as it is, though x is still halved to 5.
    const relative_point_case cases[] = {
        {"full resolution", 25, 11, true, 5, 1},
        {"half resolution", 26, 14, false, 3, 2},
        {"left of the view stays left of it", 15, 14, false, -3, 2},
        {"above the view is not halved", 30, 5, false, 5, -5},
    };
    for (const relative_point_case& test : cases) {
        SCOPED_TRACE(test.name);
        // Built anew for each case, because the call overwrites the mouse point in place.
        input_snapshot snapshot = make_snapshot({}, test.x, test.y);
        apply_input_motion(&snapshot, &world_view, &screen, test.full_resolution, 0);
        EXPECT_EQ(snapshot.mouse_x, test.relative_x);
        EXPECT_EQ(snapshot.mouse_y, test.relative_y);
    }
}

} // namespace
