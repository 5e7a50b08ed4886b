#include "sound/ambient_sounds.h"

#include "game/main_menu.h"
#include "game/tick_loop.h"
#include "game/vosk.h"
#include "render/observer.h"
#include "sound_manager_fixture.h"
#include "support/started_program.h"
#include "support/temporary_folder.h"
#include "sound/sound_definitions.h"
#include "tags/definitions.h"
#include "world/mesh.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace sound_tests {
namespace {

// The manager on a 32 × 32-cell map (16384 world units a side) with the
// listener in its middle, and map sound sources placed as markers would be.
class AmbientSounds : public SoundManagerTest
{
  protected:
    void SetUp() override
    {
        SoundManagerTest::SetUp();
        header = {};
        header.width_blocks = header.height_blocks = 1;
        header.media_index = -1;
        header.ambient_sound_index = -1;
        set_mesh_for_writing(&header, nullptr, nullptr);
    }

    void TearDown() override
    {
        set_mesh_for_writing(nullptr, nullptr, nullptr);
        SoundManagerTest::TearDown();
    }

    // A loop sound of the class and volume base, a mono loop of its own tag.
    int16_t add_loop(tag id, int16_t loudness_class = 1, int16_t volume_base = 256,
                     int32_t flags = 0, int32_t permutations = 1, int32_t packets = 400)
    {
        sound_fields fields;
        fields.loudness_class = loudness_class;
        fields.volume_base = volume_base;
        fields.flags = flags;
        return add_sound(id, sound_tag(fields, permutations, packets));
    }

    // A sound source of the 'amso' at point, at volume.
    void place_source(int16_t ambient, world_point3d point, int16_t volume = 256)
    {
        placed.push_back({point, -1, 0});
        placed_source& source = placed.back();
        const sound_source_marker marker = {0, static_cast<int16_t>(100 + placed.size()), ambient,
                                            &source.position, &source.index,
                                            &source.identifier};
        ASSERT_NE(create_sound_source_marker(&marker), -1);
        set_sound_source_volume(source.identifier, volume, 0);
    }

    struct placed_source
    {
        world_point3d position;
        int16_t       index;
        int16_t       identifier;
    };
    std::deque<placed_source> placed;
    mesh_header               header;
};

TEST_F(AmbientSounds, ChannelSevenGoesSilentInAGameButKeepsABackgroundSoundOutside)
{
    int16_t narration = add_loop('narr');
    play_background_sound(narration);
    current_game_data->shell_state = shell_state_next_level;
    next_update();
    EXPECT_EQ(get_sound_channel(listener_ambient_channel)->definition, narration);
    current_game_data->shell_state = shell_state_game;
    next_update();
    EXPECT_EQ(get_sound_channel(listener_ambient_channel)->definition, -1);
}

TEST_F(AmbientSounds, ChannelSevenPlaysTheChosenOrTheMapsAmbientSound)
{
    int16_t quiet = add_loop('quie', 1, 128);
    int16_t breeze = add_loop('brez');
    int16_t chosen = add_ambient('chos', ambient_tag(100, 200, 'quie'));
    int16_t map = add_ambient('mapa', ambient_tag(100, 200, 'brez'));
    header.ambient_sound_index = map;
    next_update();
    const sound_channel* channel = get_sound_channel(listener_ambient_channel);
    EXPECT_EQ(channel->definition, breeze);
    EXPECT_EQ(channel->parameters.volume, 256);
    EXPECT_EQ(mixer_channel_playing(listener_ambient_channel), 2);

    // The chosen one comes first; the map's, another 'amso', is ignored.
    set_ambient_sound(chosen);
    next_update();
    EXPECT_EQ(channel->definition, quiet);
    EXPECT_EQ(channel->parameters.volume, 64); // 256 × 128 / 256, then × 128 / 256

    // Ambient sounds off: silent in a game, heard outside one.
    get_sound_preferences()->flags = 0;
    current_game_data->shell_state = shell_state_next_level;
    next_update();
    EXPECT_EQ(channel->definition, quiet);
    current_game_data->shell_state = shell_state_game;
    next_update();
    EXPECT_EQ(channel->definition, -1);
}

TEST_F(AmbientSounds, SourcesOfOneAmbientSoundMergeAtTheFirstOnesPoint)
{
    add_loop('loop');
    add_loop('apar', 1, 256, 2); // keeps its instances apart
    int16_t merging = add_ambient('merg', ambient_tag(100, 200, 'loop'));
    int16_t apart = add_ambient('apar', ambient_tag(100, 200, 'apar'));
    const world_point3d first = {listener.x, listener.y + 3000, 0};
    const world_point3d second = {listener.x, listener.y, 0};

    ambient_candidate_list list = {};
    for (ambient_sound_candidate& entry : list.entries)
        entry.ambient_definition = -1;
    add_nearby_ambient_candidate(&list, &first, merging, 100);
    add_nearby_ambient_candidate(&list, &second, merging, 200);
    add_nearby_ambient_candidate(&list, &first, apart, 100);
    add_nearby_ambient_candidate(&list, &second, apart, 100);
    ASSERT_EQ(list.count, 3);
    const sound_parameters& merged = list.entries[0].parameters;
    EXPECT_EQ(merged.location.y, first.y);
    EXPECT_EQ(merged.volume, 200);
    EXPECT_EQ(merged.left_volume, 200);
    EXPECT_EQ(merged.right_volume, 200);
    EXPECT_EQ(list.entries[1].ambient_definition, apart);
    EXPECT_EQ(list.entries[2].ambient_definition, apart);

    // Seven entries full: nothing more is added.
    for (int n = 3; n < 9; n++)
        add_nearby_ambient_candidate(&list, &first, apart, 50);
    EXPECT_EQ(list.count, maximum_nearby_ambient_candidates);
}

TEST_F(AmbientSounds, TheTwoStrongestSourcesTakeChannelsFiveAndSixAndKeepThem)
{
    const tag loops[] = {'lo50', 'l100', 'l150', 'l200'};
    const tag ambients[] = {'am50', 'a100', 'a150', 'a200'};
    const int16_t volumes[] = {50, 100, 150, 200};
    int16_t loop_index[4];
    for (int n = 0; n < 4; n++) {
        loop_index[n] = add_loop(loops[n]);
        place_source(add_ambient(ambients[n], ambient_tag(4000, 6000, loops[n])), listener,
                     volumes[n]);
    }
    next_update();
    const sound_channel* five = get_sound_channel(5);
    const sound_channel* six = get_sound_channel(6);
    EXPECT_EQ(five->definition, loop_index[2]); // the 150, first in array order
    EXPECT_EQ(six->definition, loop_index[3]);
    EXPECT_EQ(five->parameters.volume, 150);
    EXPECT_EQ(six->parameters.volume, 200);
    int32_t six_claimed = six->start_tick;

    // The 150 one falls below the 100 one: channel 6 keeps its loop,
    // channel 5 goes to the 100 one.
    set_sound_source_volume(placed[2].identifier, 20, 0);
    next_update();
    EXPECT_EQ(five->definition, loop_index[1]);
    EXPECT_EQ(six->definition, loop_index[3]);
    EXPECT_EQ(six->start_tick, six_claimed);

    // Ambient sounds off: both go silent.
    get_sound_preferences()->flags = 0;
    next_update();
    EXPECT_EQ(five->definition, -1);
    EXPECT_EQ(six->definition, -1);
}

TEST_F(AmbientSounds, ALoopThatRanOutStartsAgainWithANewPermutation)
{
    int16_t loop = add_loop('shrt', 1, 256, 0, 2, 2); // two permutations of 128 samples
    place_source(add_ambient('shor', ambient_tag(4000, 6000, 'shrt')), listener);
    next_update();
    ASSERT_EQ(get_sound_channel(5)->definition, loop);
    uint16_t first_mask = get_sound_definition(loop)->played_mask;
    mix();
    EXPECT_EQ(mixer_channel_playing(5), 0);
    next_update();
    EXPECT_EQ(mixer_channel_playing(5), 2);
    EXPECT_EQ(get_sound_definition(loop)->played_mask, 3);
    EXPECT_NE(first_mask, 3);
}

TEST_F(AmbientSounds, OneShotsWaitTheirDelayAndPlayAroundTheSourceOnTheMap)
{
    add_loop('bed0');
    sound_fields spread;
    spread.flags = 2;
    int16_t tone = add_sound('tone', sound_tag(spread, 1, 400));
    // Near the map's corner, so that many points around it lie off the map.
    const world_point3d corner = {100, 200, 0};
    place_source(add_ambient('ones', ambient_tag(12000, 16000, 'bed0', 'tone', 150, 0, 3072)),
                 corner);
    auto plays = [&] { return get_sound_definition(tone)->channel_use_count; };
    next_update(1); // the source comes in range: the first delay is drawn
    EXPECT_EQ(plays(), 0);
    next_update(150);
    EXPECT_EQ(plays(), 0);
    next_update(1);
    EXPECT_EQ(plays(), 1);
    for (int n = 0; n < 3; n++) {
        next_update(100);
        next_update(51);
    }
    EXPECT_EQ(plays(), 4);
    for (int16_t channel = 0; channel < number_of_played_sound_channels; channel++) {
        const sound_channel* played = get_sound_channel(channel);
        if (played->definition != tone)
            continue;
        EXPECT_EQ(played->source, -1);
        EXPECT_EQ(played->source_location, nullptr);
        EXPECT_GE(played->location.x, 0);
        EXPECT_GE(played->location.y, 0);
        EXPECT_LE(played->location.x, 100 + 3072);
        EXPECT_LE(played->location.y, 200 + 3072);
    }
}

TEST_F(AmbientSounds, RadiiFromDataThatCrossOrAreZeroAreHandled)
{
    add_loop('crs0');
    add_loop('zer0');
    int16_t crossed = add_ambient('crss', ambient_tag(5000, 1000, 'crs0'));
    int16_t zero = add_ambient('zero', ambient_tag(0, 0, 'zer0'));
    place_source(crossed, {listener.x + 500, listener.y, 0});
    place_source(zero, listener);
    next_update();
    EXPECT_EQ(get_sound_channel(5)->parameters.volume, 256); // within the inner radius
    EXPECT_EQ(get_sound_channel(6)->definition, -1);         // at the outer radius: nothing
    placed[0].position.x = listener.x + 2000;                // beyond the crossed outer radius
    next_update();
    EXPECT_EQ(get_sound_channel(5)->definition, -1);
}

// Runs the manager's turns for milliseconds, a real tick each.
void run_sound_turns(int32_t milliseconds)
{
    for (int32_t elapsed = 0; elapsed < milliseconds; elapsed += 33) {
        current_game_data->real_ticks += 1;
        update_sound_manager(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
}

// The root mean square of the 16-bit samples in bytes [from, to) of a file.
double measure_rms(const std::string& bytes, size_t from, size_t to)
{
    from &= ~size_t{3};
    to = std::min(to, bytes.size()) & ~size_t{3};
    double  sum = 0;
    int64_t count = 0;
    for (size_t at = from; at + 2 <= to; at += 2, count++) {
        int16_t sample;
        std::memcpy(&sample, bytes.data() + at, 2);
        sum += static_cast<double>(sample) * sample;
    }
    return count ? std::sqrt(sum / static_cast<double>(count)) : 0;
}

// The demo map 'thkm' started as a game that is heard; false when the map
// could not be started.
bool start_demo_game_with_sound()
{
    game_setup setup = {};
    setup_single_player_game(&setup, 'thkm');
    if (!initialize_vosk_for_new_map(&setup))
        return false;
    set_sound_muted(false);
    current_game_data->shell_state = shell_state_game;
    return true;
}

TEST(AmbientSoundsHeard, TheWindByThePondIsHeardThereAndNotBeyondItsRadius)
{
    temporary_folder home;
    const std::string sound_file = home.join("sound.raw");
    started_program_result result = run_in_started_program({"-c"}, home.path(), [&] {
        close_shell_dialog();
        // The device again, on the driver that writes what it plays to a file
        // at the pace of real time.
        close_sound_device();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", sound_file.c_str(), 1);
        unsetenv("SDL_DISKAUDIODELAY");
        if (!open_sound_device())
            return std::string("no disk audio");
        if (!start_demo_game_with_sound())
            return std::string("no map");
        // The listener, 3072 ahead of the camera, at the wind's marker by the
        // pond, then far from it.
        observer_location by_the_pond = {{18 * 512 + 256 - 3072, 26 * 512 + 256}, 0};
        set_observer_position(&by_the_pond, 0);
        run_sound_turns(1500);
        auto near_end = std::filesystem::file_size(sound_file);
        observer_location far_away = {{26000 - 3072, 26000}, 0};
        set_observer_position(&far_away, 0);
        run_sound_turns(1500);
        auto far_end = std::filesystem::file_size(sound_file);
        dispose_vosk_map();
        close_sound_device();
        return std::to_string(near_end) + " " + std::to_string(far_end);
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    size_t near_end = 0, far_end = 0;
    ASSERT_EQ(std::sscanf(result.body_result.c_str(), "%zu %zu", &near_end, &far_end), 2)
        << result.body_result;
    std::ifstream     file(sound_file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Stereo 16-bit frames at 22050 Hz: 88200 bytes a second.
    const size_t second = 88200;
    ASSERT_GT(near_end, second);
    ASSERT_GT(far_end, near_end + second);
    double near = measure_rms(bytes, near_end - second / 2, near_end);
    double far = measure_rms(bytes, far_end - second / 2, far_end);
    EXPECT_GT(near, 1000.0);
    EXPECT_GT(near, 4 * far) << "near " << near << ", far " << far;
}

// The demo map's fire pot lights its grass on the first tick: with the
// listener beside the burning cells the real ambient layer gives the crackle
// 'amfi' a nearby channel, and far from them none.
TEST(AmbientSoundsHeard, TheDemoFireCracklesOnANearbyChannelBesideTheListener)
{
    temporary_folder       home;
    started_program_result result = run_in_started_program({"-c"}, home.path(), [&] {
        close_shell_dialog();
        if (!start_demo_game_with_sound())
            return std::string("no map");
        current_game_data->real_ticks = 0;
        for (int frame = 0; frame < 100 && current_game_data->game_time < 10; frame++)
            run_game_ticks(1);
        const ambient_sound_definition* crackle = get_ambient_sound_definition(
            find_definition_index(&ambient_sound_definition_group, 'amfi'));
        if (!crackle)
            return std::string("no 'amfi'");
        // The listener stands 3072 ahead of the camera: beside the pot's
        // cell (15, 52), then far from it.
        std::string text;
        for (world_point2d listener : {world_point2d{15 * 512 + 256, 52 * 512 + 256},
                                       world_point2d{50 * 512, 10 * 512}}) {
            observer_location camera = {{listener.x - 3072, listener.y}, 0};
            set_observer_position(&camera, 0);
            current_game_data->real_ticks += 1;
            update_sound_manager(1);
            int crackling = 0;
            for (int16_t channel = first_nearby_ambient_channel;
                 channel < first_nearby_ambient_channel + 2; channel++)
                crackling += get_sound_channel(channel)->definition == crackle->loop_sound_index;
            text += std::to_string(crackling) + " ";
        }
        dispose_vosk_map();
        return text;
    });
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.body_result, "1 0 ");
}

TEST(AmbientSoundIntensity, AParticleSystemIsHeardRisingFast)
{
    const int16_t cases[][2] = {{0, 0}, {64, 112}, {128, 192}, {256, 256}};
    for (const auto& c : cases)
        EXPECT_EQ(particle_sound_intensity(c[0]), c[1]) << c[0];
}

} // namespace
} // namespace sound_tests
