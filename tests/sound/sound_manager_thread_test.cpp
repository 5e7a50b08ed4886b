// The sound manager while SDL's audio thread mixes: the main thread starts,
// steals, moves, detaches, stops, fades and rescales channels, including
// from definitions that tag data made odd, as the callback reads them.
#include "sound/sound_manager.h"

#include "sound_manager_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace sound_tests {
namespace {

class RunningSoundManager : public SoundManagerTest
{
};

TEST_F(RunningSoundManager, ChannelChangesMeetTheRunningMixer)
{
    sound_fields spread;
    spread.flags = 2 | 4;
    sound_fields odd;
    odd.loudness_class = 7;
    odd.play_chance = 0;
    sound_fields negative;
    negative.loudness_class = -1;
    negative.flags = 1;
    const int16_t sounds[] = {
        add_sound('shrt', sound_tag(spread, 2, 2)),
        add_sound('long', sound_tag(spread, 1, 40)),
        add_sound('oddc', sound_tag(odd, 16, 2, 0x2000, 0xFFFF)),
        add_sound('negc', sound_tag(negative, 1, 8)),
    };
    // A map sound source looping on channel 5, restarted as it runs out.
    int16_t       ambient = add_ambient('lpam', ambient_tag(4000, 6000, 'shrt', 'long', 5, 5, 500));
    world_point3d source_position = listener;
    int16_t       created[2];
    const sound_source_marker marker = {0, 7, ambient, &source_position, &created[0], &created[1]};
    ASSERT_NE(create_sound_source_marker(&marker), -1);
    pause_sound_device(false);
    world_point3d object = {listener.x + 300, listener.y, 0};
    for (int32_t turn = 0; turn < 150; turn++) {
        int16_t sound = sounds[turn % 4];
        object.x = listener.x + (turn * 97) % 9000;
        play_sound(sound, static_cast<int16_t>(turn % 3), &object, 256);
        play_sound(sound, -1, nullptr, 256);
        if (turn % 7 == 0)
            adjust_sound_volume(static_cast<int16_t>(turn % 4));
        if (turn % 11 == 0)
            detach_sounds_from_object(static_cast<int16_t>(turn % 3));
        if (turn % 13 == 0)
            stop_sounds(-1, sound);
        next_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    fade_out_sounds(3);
    EXPECT_FALSE(sound_is_playing(-1));
}

} // namespace
} // namespace sound_tests
