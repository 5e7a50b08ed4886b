/*
 * Checks how sounds are chosen, scaled, placed on channels, mixed and stopped, first through
 * calculations on plain values and then through the manager itself, with tags built in memory. A
 * typical test adds sound tags, starts them with play_sound and reads the outcome from the
 * channel, the definition's use count, the mixed samples or the captions the fixture recorded.
 * Time moves by hand: next_update advances the real ticks while mix uses up samples, so a finished
 * sound gives up its channel only after both. Tests that need exact choices install
 * scripted_random first and fill random_script before the request, because the order of draws
 * decides what each number means.
 */
#include "sound/sound_manager.h"

#include "base/machine.h"
#include "platform/zorv_config.h"
#include "sound_manager_fixture.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <bit>
#include <cstring>
#include <set>

namespace sound_tests {
namespace {

// ---- The "sound" record ----

TEST(SoundPreferences, TheDefaultsAreStoredAsTheirGoldenBytes)
{
    sound_preferences record;
    set_default_sound_preferences(&record);
    const uint8_t golden[] = {0x00, 0x02,  // flags: ambient sounds on
                              0x00, 0x05,  // setting
                              0x01, 0x00,  // master volume 256
                              0x01, 0x00}; // pitch scale 256
    // The swap works in place, so afterwards the record holds big-endian bytes and is good only
    // for the byte comparison below.
    byte_swap_data(sound_preferences_byte_swap.name, &record, sound_preferences_byte_swap.size, 1,
                   sound_preferences_byte_swap.codes);
    EXPECT_EQ(std::memcmp(&record, golden, sizeof golden), 0);
}

TEST(SoundPreferences, ValidationClampsEveryFieldAndAccepts)
{
    // Fields stand in the order flags, setting, master volume, pitch scale. The setting is held to
    // 1-5, the volume to 0-256 and the pitch scale to 1-25600, while the flags pass through: 9,
    // 300 and 30000 become 5, 256 and 25600. Validation repairs the record and still returns true,
    // so the result does not tell a caller that something changed.
    const struct
    {
        sound_preferences given, expected;
    } cases[] = {
        {{2, 0, -3, 0}, {2, 1, 0, 1}},
        {{3, 9, 300, 30000}, {3, 5, 256, 25600}},
        {{0, 3, 128, 512}, {0, 3, 128, 512}},
    };
    for (const auto& c : cases) {
        sound_preferences record = c.given;
        EXPECT_TRUE(validate_sound_preferences(&record));
        EXPECT_EQ(std::memcmp(&record, &c.expected, sizeof record), 0) << c.given.setting;
    }
}

// ---- Pan and loudness ----

TEST(SoundPan, TheFarEarKeepsAQuarter)
{
    // A full circle is 0x10000, so 0x4000 is a quarter turn, where the far ear gets 256 / 4 = 64.
    // The loss grows with the turn: at 0x2000 it is half of 192, leaving 256 - 96 = 160. Straight
    // ahead and straight behind leave both ears full.
    const struct
    {
        angle   relative;
        int16_t left, right;
    } cases[] = {
        {0, 256, 256},      {0x8000, 256, 256}, {0x4000, 64, 256},
        {0xC000, 256, 64},  {static_cast<angle>(-0x4000), 256, 64},
        {0x2000, 160, 256}, // halfway to the side
    };
    for (const auto& c : cases) {
        // No expected volume is -1, so an output left unwritten fails the comparison.
        int16_t left = -1, right = -1;
        compute_stereo_pan(c.relative, 256, &left, &right);
        EXPECT_EQ(left, c.left) << c.relative;
        EXPECT_EQ(right, c.right) << c.relative;
    }
}

TEST(SoundLoudness, EachClassFollowsItsCurves)
{
    // A class holds full volume up to a near distance and then falls in proportion. For class 1,
    // 12288 lies halfway between 6144 and 18432, hence 128. Class 2 still gives 28 at 30000, so
    // its halfway value at 16384 is (256 + 28) / 2 = 142. Muffled curves start lower and fall
    // sooner: class 1 begins at 128 and is down to 64 at 3584.
    const struct
    {
        int16_t loudness_class;
        int32_t flags;
        bool    muffled;
        int32_t distance;
        int16_t volume;
    } cases[] = {
        {0, 0, false, 4096, 256}, {0, 0, false, 8192, 128},  {0, 0, false, 20000, 0},
        {0, 0, true, 0, 0},       {0, 8, true, 0, 256}, // flag 8: never muffled
        {1, 0, false, 6144, 256}, {1, 0, false, 12288, 128}, {1, 0, false, 18433, 0},
        {1, 0, true, 0, 128},     {1, 0, true, 3584, 64},    {1, 0, true, 8000, 0},
        {2, 0, false, 8192, 256}, {2, 0, false, 16384, 142}, {2, 0, false, 30000, 28},
        {2, 0, true, 0, 192},     {2, 0, true, 5120, 96},    {2, 0, true, 20000, 0},
        {3, 0, false, 12288, 128}, {3, 0, true, 3584, 64},
        // Classes from tag data outside 0-3 count as the nearest.
        {7, 0, false, 12288, 128}, {-1, 0, false, 8192, 128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loudness_class_volume(c.loudness_class, c.flags, c.distance, c.muffled), c.volume)
            << "class " << c.loudness_class << " at " << c.distance << (c.muffled ? " muffled" : "");
}

// ---- Parameters and permutations ----

class SoundManager : public SoundManagerTest
{
};

TEST_F(SoundManager, PitchIsDrawnBeforeVolumeAndEmptyRangesDrawNothing)
{
    sound_fields both;
    both.pitch_range = 100;
    both.volume_range = 64;
    sound_fields volume_only;
    volume_only.volume_range = 64;
    int16_t both_index = add_sound('both', sound_tag(both));
    int16_t volume_index = add_sound('volu', sound_tag(volume_only));
    set_sound_random_for_testing(scripted_random);

    sound_parameters parameters;
    // The script is handed out front first. 0x8000 is half of 0x10000 and adds half the pitch
    // range, 50; 0x4000 is a quarter and adds 16 to the volume, giving 256 + 16 = 272. Drawn the
    // other way round, the results would be 562 and 288.
    random_script = {0x8000, 0x4000};
    // Without a location there is neither distance nor pan, so the ear volume equals the base
    // volume, which variation may carry above 256.
    compute_sound_parameters(both_index, nullptr, 512, false, &parameters);
    EXPECT_EQ(random_draws, 2);
    EXPECT_EQ(parameters.pitch, 612); // 512 × (256 + 50) / 256
    EXPECT_EQ(parameters.base_volume, 272);
    EXPECT_EQ(parameters.left_volume, 272);

    random_draws = 0;
    // With no pitch range the first number must go to the volume. Had the empty range used up a
    // draw, the volume would have missed 0x4000 and the count would be 2.
    random_script = {0x4000};
    compute_sound_parameters(volume_index, nullptr, 256, false, &parameters);
    EXPECT_EQ(random_draws, 1);
    EXPECT_EQ(parameters.pitch, 256);
    EXPECT_EQ(parameters.base_volume, 272);
}

TEST_F(SoundManager, ASoundAtTheListenersPointIsHeardEquallyByBothEars)
{
    int16_t          sound = add_sound('here', sound_tag({}));
    sound_parameters parameters;
    // Sound and listener coincide, so there is no direction to derive a pan from, and the result
    // must not favour either ear.
    compute_sound_parameters(sound, &listener, 256, false, &parameters);
    EXPECT_EQ(parameters.volume, 256);
    EXPECT_EQ(parameters.left_volume, parameters.right_volume);

    // East of a listener facing east (angle 0): straight ahead, both ears.
    const world_point3d ahead = {listener.x + 2000, listener.y, 0};
    compute_sound_parameters(sound, &ahead, 256, false, &parameters);
    EXPECT_EQ(parameters.left_volume, 256);
    EXPECT_EQ(parameters.right_volume, 256);
}

TEST_F(SoundManager, ThreePermutationsPlayInTurnAndThenStartOver)
{
    // played_mask has one bit per permutation, and a choice passes over bits already set. Three
    // choices give 1 + 2 + 4 = 7; the fourth finds none left, starts the mask afresh and marks
    // just its own pick. Collecting the choices in a set keeps the test independent of their
    // random order.
    int16_t sound = add_sound('thre', sound_tag({}, 3));
    std::set<int16_t> chosen;
    for (int n = 0; n < 3; n++)
        chosen.insert(choose_sound_permutation(sound));
    EXPECT_EQ(chosen, (std::set<int16_t>{0, 1, 2}));
    EXPECT_EQ(get_sound_definition(sound)->played_mask, 7);
    EXPECT_NE(choose_sound_permutation(sound), -1);
    EXPECT_EQ(std::popcount(unsigned{get_sound_definition(sound)->played_mask}), 1);
}

TEST_F(SoundManager, PlayChanceAndRefusalsFollowTheDraws)
{
    sound_fields never;
    never.play_chance = 0;
    int16_t always = add_sound('alwa', sound_tag({}));
    int16_t rarely = add_sound('rare', sound_tag(never));
    // Three permutations none of which accepts: the walk ends one below the
    // last it refused.
    int16_t refusing = add_sound('refu', sound_tag({}, 3, 4, 0x2000, 0xFFFF));
    int16_t sixteen = add_sound('sixt', sound_tag({}, 16, 1, 0x2000, 0xFFFF));
    set_sound_random_for_testing(scripted_random);
    // The first draw is held against the play chance and passes when it is not greater, so chance
    // 0 still plays on a 0. The second picks the starting permutation, and later ones let
    // permutations refuse. Starting at 1 of three, the walk refuses 1, 0 and 2, wraps back to 1
    // and plays that, so refusals by permutations do not silence the sound.
    const struct
    {
        const char*          name;
        int16_t              sound;
        std::deque<uint16_t> draws;
        int16_t              chosen;
    } cases[] = {
        {"0xFFFF always plays", always, {0xFFFF, 0}, 0},
        {"chance 0 plays on a draw of 0", rarely, {0, 0}, 0},
        {"chance 0 refuses a draw of 1", rarely, {1}, -1},
        {"every permutation refuses", refusing, {0, 1, 0, 0, 0}, 1},
        {"sixteen refuse", sixteen, {0, 5}, 5},
    };
    for (const auto& c : cases) {
        random_script = c.draws;
        current_game_data->real_ticks = 77;
        // The tick is stamped even when the chance turns the sound down: the third case returns -1
        // and still reads 77. Clearing it first keeps the stamp of an earlier case from passing
        // for a new one.
        get_sound_definition(c.sound)->last_played_tick = 0;
        EXPECT_EQ(choose_sound_permutation(c.sound), c.chosen) << c.name;
        EXPECT_EQ(get_sound_definition(c.sound)->last_played_tick, 77) << c.name;
    }
}

// ---- Channels ----

struct channel_case
{
    const char* name;
    int16_t     busy_count; // channels the busy sound fills first
    int16_t     busy_class;
    int16_t     busy_volume;
    int32_t     new_flags;
    int16_t     new_class;
    int16_t     new_volume;
    int16_t     expected; // the channel the new sound takes, -1 dropped
};

TEST_F(SoundManager, ChannelsAreTakenOrStolenByLoudness)
{
    // These sounds share channels 0 to 4, so a busy count of 5 leaves none free. Class is compared
    // first: a class 0 sound at 256 yields to a class 1 sound at 10. Within a class, the playing
    // volume plus 42 must be below the new one: 100 + 42 = 142 loses to 200, while 170 + 42 = 212
    // does not.
    const channel_case cases[] = {
        {"a free channel first", 3, 1, 256, 0, 1, 256, 3},
        {"louder sounds of a higher class keep theirs", 5, 2, 256, 0, 1, 256, -1},
        {"weaker by class", 5, 0, 256, 0, 1, 10, 0},
        {"weaker by volume + 42", 5, 1, 100, 0, 1, 200, 0},
        {"not weaker within 42", 5, 1, 170, 0, 1, 200, -1},
        {"bit 1 takes a free channel", 4, 1, 256, 2, 1, 256, 4},
        {"bit 1 steals a weaker one", 5, 1, 100, 2, 1, 200, 0},
    };
    int16_t id = 0;
    for (const channel_case& c : cases) {
        sound_fields busy;
        busy.flags = 2; // takes a channel of its own every time
        busy.loudness_class = c.busy_class;
        busy.volume_base = c.busy_volume;
        sound_fields next;
        next.flags = c.new_flags;
        next.loudness_class = c.new_class;
        next.volume_base = c.new_volume;
        // Adding the case number to the four-character constant changes its last character, so the
        // cases get 'bus0', 'bus1' and so on, and none reuses a definition of an earlier one.
        int16_t busy_index = add_sound('bus0' + id, sound_tag(busy));
        int16_t new_index = add_sound('new0' + id, sound_tag(next));
        id++;
        for (int16_t n = 0; n < c.busy_count; n++)
            play_sound(busy_index, -1, nullptr, 256);
        // Read before the new sound starts, so that a steal shows as exactly one release, from 5
        // to 4. Taking a free channel or dropping the new sound leaves the count alone.
        int32_t busy_uses = get_sound_definition(busy_index)->channel_use_count;
        play_sound(new_index, -1, nullptr, 256);
        EXPECT_EQ(channel_of(new_index), c.expected) << c.name;
        // A stolen channel was released first.
        EXPECT_EQ(get_sound_definition(busy_index)->channel_use_count,
                  busy_uses - (c.expected != -1 && c.busy_count == 5 ? 1 : 0))
            << c.name;
        // -1 matches any source and any definition, so this empties the channels; otherwise the
        // next case would not start from its own busy count.
        stop_sounds(-1, -1);
    }
}

TEST_F(SoundManager, ASoundOfBitZeroIsNotStartedAgainWhileItPlays)
{
    sound_fields once;
    once.flags = 1;
    sound_fields spread;
    spread.flags = 2;
    int16_t once_index = add_sound('once', sound_tag(once));
    int16_t spread_index = add_sound('sprd', sound_tag(spread));
    int16_t plain_index = add_sound('plai', sound_tag({}));
    // Together the sounds need 1 + 2 + 1 = 4 channels, fewer than the five there are. Nothing is
    // stolen, and each use count shows only how that sound's second request was treated.
    for (int16_t sound : {once_index, spread_index, plain_index}) {
        play_sound(sound, -1, nullptr, 256);
        play_sound(sound, -1, nullptr, 256);
    }
    EXPECT_EQ(get_sound_definition(once_index)->channel_use_count, 1);
    EXPECT_EQ(get_sound_definition(spread_index)->channel_use_count, 2);
    // Equal volume is not weaker: the playing one keeps its channel.
    EXPECT_EQ(get_sound_definition(plain_index)->channel_use_count, 1);
}

TEST_F(SoundManager, TheMixerGetsMasterScaledVolumesWhileTheChannelKeepsItsOwn)
{
    int16_t sound = add_sound('mast', sound_tag({}, 1, 4, 0x2000));
    get_sound_preferences()->master_volume = 128;
    play_sound(sound, -1, nullptr, 256);
    int16_t channel = channel_of(sound);
    ASSERT_NE(channel, -1);
    EXPECT_EQ(get_sound_channel(channel)->parameters.volume, 256);
    // The master volume is applied on the way to the mixer, whose scale ends at 128: a channel at
    // 256 under a master of 128 reaches it as 64, so samples of 8192 come out as 4096 in both
    // ears.
    std::vector<int16_t> output = mix();
    EXPECT_EQ(output[0], 0x2000 / 2); // 8192 × (128 / 2) / 128
    EXPECT_EQ(output[1], 0x2000 / 2);
}

// ---- play_sound ----

TEST_F(SoundManager, MutedOrSilentOnlyTheCaptionAppears)
{
    add_tag('stli', 'capt', "zero\none\ntwo\n");
    sound_fields captioned;
    // The caption is the string at first_caption plus the chosen permutation, so permutation 1
    // gives string 2, "two". Flag 0x40 leaves the permutation out of the sum, and the same choice
    // then gives "one". An index past the end of the list shows nothing.
    captioned.first_caption = 1;
    sound_fields ignoring = captioned;
    ignoring.flags = 0x40;
    sound_fields beyond;
    beyond.first_caption = 9; // past the list's end
    int16_t sound = add_sound('capd', sound_tag(captioned, 2, 4, 0x2000, 0, 'capt'));
    int16_t fixed = add_sound('fixd', sound_tag(ignoring, 2, 4, 0x2000, 0, 'capt'));
    int16_t missing = add_sound('miss', sound_tag(beyond, 1, 4, 0x2000, 0, 'capt'));
    set_sound_random_for_testing(scripted_random);

    // Muted without the caption wish: nothing at all.
    set_sound_muted(true);
    play_sound(sound, -1, nullptr, 256);
    EXPECT_TRUE(shown_captions.empty());
    captions_on = true;
    random_script = {0, 1, 0}; // chance, start at permutation 1, accepted
    play_sound(sound, -1, nullptr, 256);
    // The same draws are set again so that both sounds choose permutation 1 and their captions
    // differ only through flag 0x40.
    random_script = {0, 1, 0};
    play_sound(fixed, -1, nullptr, 256);
    play_sound(missing, -1, nullptr, 256);
    EXPECT_EQ(shown_captions, (std::vector<std::string>{"two", "one"}));
    EXPECT_FALSE(sound_is_playing(-1));
    EXPECT_FALSE(sound_samples_loaded(sound)); // not loaded for a muted play

    // Volume 0 shows captions without the wish, and mixes nothing.
    set_sound_muted(false);
    captions_on = false;
    shown_captions.clear();
    get_sound_preferences()->master_volume = 0;
    random_script = {0, 0, 0};
    play_sound(sound, -1, nullptr, 256);
    EXPECT_EQ(shown_captions, (std::vector<std::string>{"one"}));
    EXPECT_FALSE(sound_is_playing(-1));
    EXPECT_FALSE(sound_samples_loaded(sound));

    // Heard: the samples load on the first play; with the wish the caption
    // shows beside the sound.
    get_sound_preferences()->master_volume = 256;
    captions_on = true;
    shown_captions.clear();
    random_script = {0, 0, 0}; // permutation 0 played: the walk goes on to 1
    play_sound(sound, -1, nullptr, 256);
    EXPECT_TRUE(sound_samples_loaded(sound));
    EXPECT_TRUE(sound_is_playing(sound));
    EXPECT_EQ(shown_captions, (std::vector<std::string>{"two"}));
    // The samples were loaded inside play_sound, and the clock-frozen flag must not be set once
    // that call returns.
    EXPECT_FALSE(current_game_data->runtime_flags & runtime_flag_clock_frozen);
}

TEST_F(SoundManager, ASoundTooFarAwayOrWithoutAListenerEndsTheRequest)
{
    int16_t             sound = add_sound('far0', sound_tag({}));
    // The default class is silent beyond 18432, so a request from 20000 away gets no channel.
    const world_point3d far_away = {listener.x + 20000, listener.y, 0};
    play_sound(sound, 3, &far_away, 256);
    // Far outside the map: distances saturate, no cell is read.
    const world_point3d outside = {-2000000000, 2000000000, 0};
    play_sound(sound, 3, &outside, 256);
    set_sound_listener_for_testing(nullptr, 0);
    // At this point the sound would have full volume for the former listener, so the silence has
    // to come from there being no listener.
    play_sound(sound, 3, &listener, 256);
    EXPECT_FALSE(sound_is_playing(-1));
}

// ---- The update ----

// Starts a sound at a point that lives only in this call.
void play_at_passing_point(int16_t sound, world_point3d point)
{
    // Source -1 means there is no object to follow. The manager has to copy the point, since the
    // parameter is gone when this returns and a kept pointer would dangle.
    play_sound(sound, -1, &point, 256);
}

TEST_F(SoundManager, TheUpdateReleasesFinishedChannelsAndFollowsMovingSounds)
{
    int16_t short_sound = add_sound('shrt', sound_tag({}, 1, 2)); // 128 samples
    sound_fields spread;
    spread.flags = 2;
    int16_t moving_sound = add_sound('move', sound_tag(spread, 1, 400));
    play_sound(short_sound, -1, nullptr, 256);
    // Nothing has been mixed yet, so the update finds the sound unfinished and leaves it on
    // channel 0.
    next_update();
    EXPECT_EQ(channel_of(short_sound), 0);
    mix(); // 512 frames use up the 128 samples
    update_sound_manager(1); // the real tick count did not move: nothing happens
    EXPECT_EQ(channel_of(short_sound), 0);
    next_update();
    EXPECT_EQ(channel_of(short_sound), -1);

    // This point has to outlive the updates below: for source 12 the manager keeps its address and
    // reads the position again at an update.
    world_point3d object = {listener.x, listener.y + 1000, 0};
    play_sound(moving_sound, 12, &object, 256);
    play_at_passing_point(moving_sound, {listener.x, listener.y + 7000, 0});
    int16_t follows = channel_of(moving_sound);
    // Both channels hold the same definition. channel_of finds the lower one and the second play
    // took the next, which the assertion confirms before the two are told apart.
    int16_t copied = follows + 1;
    ASSERT_EQ(get_sound_channel(copied)->definition, moving_sound);
    int16_t copied_volume = get_sound_channel(copied)->parameters.volume;
    EXPECT_EQ(get_sound_channel(follows)->parameters.volume, 256);

    object.y = listener.y + 12288; // class 1: 128 there
    next_update();
    EXPECT_EQ(get_sound_channel(follows)->parameters.volume, 128);
    EXPECT_EQ(get_sound_channel(copied)->parameters.volume, copied_volume);
    EXPECT_EQ(get_sound_channel(copied)->source, -1);
    // 19000 lies past the 18432 where class 1 falls silent. A followed sound that can no longer be
    // heard gives up its channel instead of playing on at volume 0.
    object.y = listener.y + 19000;
    next_update();
    EXPECT_EQ(get_sound_channel(follows)->definition, -1);
}

TEST_F(SoundManager, DetachedSoundsStopOrPlayOnInPlace)
{
    sound_fields stopping;
    // Flag 4 ends a sound when its object is detached. Flag 2 lets the lasting sound hold one
    // channel for object 5 and another for object 6.
    stopping.flags = 4 | 2;
    sound_fields lasting;
    lasting.flags = 2;
    int16_t stops = add_sound('stop', sound_tag(stopping, 1, 400));
    int16_t lasts = add_sound('last', sound_tag(lasting, 1, 400));
    world_point3d object = {listener.x + 100, listener.y, 0};
    world_point3d other = object;
    play_sound(stops, 5, &object, 256);
    play_sound(lasts, 5, &object, 256);
    play_sound(lasts, 6, &other, 256);
    detach_sounds_from_object(5);
    EXPECT_EQ(channel_of(stops), -1);
    // This is the lower of the two lasting channels, the one started for object 5. Detaching
    // copied the object's last position into the channel and cleared the pointer.
    const sound_channel* kept = get_sound_channel(channel_of(lasts));
    EXPECT_EQ(kept->source, -1);
    EXPECT_EQ(kept->source_location, nullptr);
    EXPECT_EQ(kept->location.x, object.x);
    object.x = listener.x + 30000; // the object's memory is no longer followed
    // A channel still following the object would be 30000 away, fall silent and be released here,
    // so a count that stays at 2 shows the link is cut.
    next_update();
    EXPECT_NE(channel_of(lasts), -1);
    EXPECT_EQ(get_sound_definition(lasts)->channel_use_count, 2);

    stop_sounds(6, stops); // key matches, definition does not
    EXPECT_EQ(get_sound_definition(lasts)->channel_use_count, 2);
    stop_sounds(6, lasts);
    EXPECT_EQ(get_sound_definition(lasts)->channel_use_count, 1);
    stop_sounds(-1, -1);
    EXPECT_FALSE(sound_is_playing(-1));
}

// ---- Volume ----

TEST_F(SoundManager, TheVolumeKeysStepClampAndShowThePercentage)
{
    add_tag('stli', 'insv', "Volume\nOff\n%d%%\n");
    // Modes 0 and 1 step up and down by 32, mode 2 goes straight to 0 and mode 3 to 256. 240 + 32
    // = 272 is held to 256, and 20 - 32 to 0. The percentage is volume × 100 / 256, so 128 shows
    // 50%; at 0 the list's "Off" takes its place and the manager counts as muted.
    const struct
    {
        int16_t     start;
        int16_t     mode;
        int16_t     volume;
        std::string caption;
    } cases[] = {
        {96, 0, 128, "Volume|50%|15"},  {160, 1, 128, "Volume|50%|15"},
        {240, 0, 256, "Volume|100%|15"}, {20, 1, 0, "Volume|Off|15"},
        {128, 2, 0, "Volume|Off|15"},   {0, 3, 256, "Volume|100%|15"},
    };
    for (const auto& c : cases) {
        get_sound_preferences()->master_volume = c.start;
        // A case that ended at volume 0 left the manager muted, which must not carry over into the
        // next.
        set_sound_muted(false);
        shown_captions.clear();
        adjust_sound_volume(c.mode);
        EXPECT_EQ(get_master_sound_volume(), c.volume) << c.start << " " << c.mode;
        EXPECT_EQ(sound_is_muted(), c.volume == 0);
        EXPECT_EQ(shown_captions, std::vector<std::string>{c.caption});
    }

    testing::internal::CaptureStderr();
    // An unknown mode is reported on standard error and otherwise ignored, so the volume stays at
    // the 256 the last case left.
    adjust_sound_volume(4);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bad mode #4 to adjust_sound_volume()"),
              std::string::npos);
    EXPECT_EQ(get_master_sound_volume(), 256);

    // Outside a game no caption; the volume still changes.
    current_game_data->shell_state = shell_state_main_menu;
    shown_captions.clear();
    adjust_sound_volume(1);
    EXPECT_TRUE(shown_captions.empty());
    EXPECT_EQ(get_master_sound_volume(), 224);
}

TEST_F(SoundManager, AVolumeTextFromDataIsNeverAFormat)
{
    add_tag('stli', 'insv', "Volume\nOff\n%s%n%d\n");
    get_sound_preferences()->master_volume = 96;
    // The step gives 96 + 32 = 128, or 50 percent, and only %d is replaced by it. As a printf
    // format, %s would fetch an argument nobody passed and %n would write through one.
    adjust_sound_volume(0);
    EXPECT_EQ(shown_captions, std::vector<std::string>{"Volume|%s%n50|15"});
}

TEST_F(SoundManager, AFadeEndsInItsTimeWhileTheRealTicksStandStill)
{
    sound_fields spread;
    spread.flags = 2;
    int16_t sound = add_sound('fade', sound_tag(spread, 1, 400));
    get_sound_preferences()->master_volume = 200;
    play_sound(sound, -1, nullptr, 256);
    play_background_sound(sound);
    ASSERT_TRUE(sound_is_playing(sound));
    uint32_t start = machine_tick_count();
    // Nothing advances the real ticks during this call, so the fade has to run on the machine
    // clock or it would not end. The bounds around 300 ms leave room for coarse timing and a busy
    // machine.
    fade_out_sounds(9); // 300 ms
    uint32_t elapsed = machine_tick_count() - start;
    EXPECT_GE(elapsed, 250u);
    EXPECT_LT(elapsed, 1400u);
    EXPECT_FALSE(sound_is_playing(-1));
    EXPECT_EQ(channel_of(sound), -1);
    // Fading lowers what is heard, but the stored volume must read 200 again, or later sounds
    // would play at the faded level.
    EXPECT_EQ(get_master_sound_volume(), 200);

    play_sound(sound, -1, nullptr, 256);
    start = machine_tick_count();
    fade_out_sounds(0);
    EXPECT_LT(machine_tick_count() - start, 100u);
    EXPECT_EQ(channel_of(sound), -1);
}

TEST_F(SoundManager, SoundNeverDrawsTheSynchronisedStream)
{
    sound_fields varied;
    varied.pitch_range = 50;
    varied.volume_range = 50;
    int16_t  sound = add_sound('vari', sound_tag(varied, 3, 400));
    int16_t  ambient = add_ambient('amvr', ambient_tag(100, 5000, 'vari', 'vari', 2, 3, 1000));
    // Pitch and volume ranges, three permutations and an ambient sound give the loop many
    // occasions to draw. A draw from this stream would move its seed, so an unchanged seed shows
    // that the choices came from elsewhere.
    set_random_seed(4321);
    uint32_t seed = get_random_seed();
    set_ambient_sound(ambient);
    const world_point3d point = {listener.x + 500, listener.y, 0};
    for (int n = 0; n < 20; n++) {
        play_sound(sound, -1, &point, 256);
        next_update(4);
    }
    EXPECT_EQ(get_random_seed(), seed);
}

TEST(SoundManagerAbsent, WithNosoundEveryCallReturns)
{
    // The threadsafe style runs the test program anew for the child, so nosound is set in a
    // process where no earlier test has started the manager.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed expectation in the child would not be reported by the parent, so the conditions are
    // folded into the exit code. _Exit leaves at once, without exit handlers or static
    // destructors.
    EXPECT_EXIT(
        {
            start_game_modules();
            zorv_insertconfig("nosound", "1");
            initialize_sound_manager();
            set_command_interface_procedures(&fake_interface);
            captions_on = true;
            current_game_data->shell_state = shell_state_game;
            initialize_sound_manager_for_new_map();
            play_sound(0, -1, nullptr, 256);
            adjust_sound_volume(0);
            update_sound_manager(1);
            fade_out_sounds(30);
            bool absent = !sound_manager_available() && sound_is_muted() &&
                          !sound_is_playing(-1) && shown_captions.empty() &&
                          get_sound_channel(0) == nullptr;
            std::_Exit(absent ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace sound_tests
