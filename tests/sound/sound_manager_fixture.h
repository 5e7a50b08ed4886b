// What the tests of the sound manager and its ambient layers share: the tag
// file fixture with the manager started on SDL's dummy audio driver and a
// map's sound begun, the device held paused so that only the test mixes;
// sound tags laid out byte by byte; a scripted random source that counts its
// draws; a fake interface that records captions; a fixed listener.
#pragma once

#include "base/byte_swapping.h"
#include "base/world_math.h"
#include "game/shell.h"
#include "sound/sound_device.h"
#include "sound/sound_manager.h"
#include "sound_tag_fixture.h"
#include "support/environment.h"
#include "units/monster_commands.h"

#include <deque>
#include <string>
#include <vector>

namespace sound_tests {

// Fields of a 'soun' tag that tests change from stored_sound's defaults.
struct sound_fields
{
    int32_t  flags = 0;
    int16_t  loudness_class = 1;
    uint16_t play_chance = 0xFFFF;
    int16_t  pitch_base = 256;
    int16_t  pitch_range = 0;
    int16_t  volume_base = 256;
    int16_t  volume_range = 0;
    int16_t  first_caption = 0;
};

inline void patch_16(std::string* bytes, size_t offset, uint16_t value)
{
    bytes->replace(offset, 2, big_endian_16(value));
}

// A mono sound of permutations × packets packets whose every sample is
// sample_value (a multiple of 128).
inline std::string sound_tag(const sound_fields& fields, int32_t permutations = 1,
                             int32_t packets = 4, int16_t sample_value = 0x2000,
                             uint16_t threshold = 0, tag caption_list = NONE_TAG)
{
    std::vector<fixture_permutation> list;
    for (int32_t n = 0; n < permutations; n++)
        list.push_back({1, std::vector<uint16_t>(static_cast<size_t>(packets),
                                                 static_cast<uint16_t>(sample_value)),
                        threshold});
    std::string bytes = stored_sound(list, caption_list);
    bytes.replace(0, 4, big_endian_32(static_cast<uint32_t>(fields.flags)));
    patch_16(&bytes, 4, static_cast<uint16_t>(fields.loudness_class));
    patch_16(&bytes, 6, fields.play_chance);
    patch_16(&bytes, 10, static_cast<uint16_t>(fields.pitch_base));
    patch_16(&bytes, 12, static_cast<uint16_t>(fields.pitch_range));
    patch_16(&bytes, 14, static_cast<uint16_t>(fields.volume_base));
    patch_16(&bytes, 16, static_cast<uint16_t>(fields.volume_range));
    patch_16(&bytes, 18, static_cast<uint16_t>(fields.first_caption));
    return bytes;
}

// An 'amso' tag.
inline std::string ambient_tag(int16_t inner, int16_t outer, tag loop, tag one_shot = NONE_TAG,
                               int16_t delay_base = 150, int16_t delay_range = 150,
                               int16_t distance_range = 3072)
{
    return big_endian_32(0) + big_endian_16(static_cast<uint16_t>(inner)) +
           big_endian_16(static_cast<uint16_t>(outer)) +
           big_endian_16(static_cast<uint16_t>(delay_base)) +
           big_endian_16(static_cast<uint16_t>(delay_range)) +
           big_endian_32(static_cast<uint32_t>(loop)) +
           big_endian_32(static_cast<uint32_t>(one_shot)) + std::string(16, '\xFF') +
           big_endian_16(static_cast<uint16_t>(distance_range)) + std::string(26, '\0');
}

// Random values the test scripts, 0x8000 once the script runs out; every
// draw counts.
inline std::deque<uint16_t> random_script;
inline int32_t              random_draws = 0;

inline uint16_t scripted_random()
{
    random_draws++;
    if (random_script.empty())
        return 0x8000;
    uint16_t value = random_script.front();
    random_script.pop_front();
    return value;
}

// What the fake interface was shown.
inline std::vector<std::string> shown_captions;
inline bool                     captions_on = false;

inline const command_interface_procedures fake_interface = {
    [](int16_t, const char* text) { shown_captions.push_back(text); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](const char* title, const char* subtitle, int32_t ticks) {
        shown_captions.push_back(std::string(title ? title : "") + "|" +
                                 (subtitle ? subtitle : "") + "|" + std::to_string(ticks));
    },
    [] { return captions_on; },
    nullptr,
    nullptr,
    nullptr};

class SoundManagerTest : public tag_tests::TagFilesTest
{
  protected:
    void SetUp() override
    {
        start_game_modules();
        initialize_world_math();
        TagFilesTest::SetUp();
        clear_definition_groups();
        register_string_definitions();
        initialize_sound_manager();
        ASSERT_TRUE(sound_manager_available());
        register_definition_group(&sound_list_definition_group);
        begin_string_definitions();
        begin_definition_group(&sound_list_definition_group);
        current_game_data->real_ticks = 1;
        current_game_data->shell_state = shell_state_game;
        initialize_sound_manager_for_new_map();
        pause_sound_device(true);
        set_command_interface_procedures(&fake_interface);
        set_sound_listener_for_testing(&listener, 0);
        shown_captions.clear();
        captions_on = false;
        random_script.clear();
        random_draws = 0;
    }

    void TearDown() override
    {
        set_sound_random_for_testing(nullptr);
        dispose_sound_manager_for_map();
        set_sound_listener_for_testing(nullptr, 0);
        set_command_interface_procedures(nullptr);
        end_definition_group(&sound_list_definition_group);
        dispose_string_definitions();
        TagFilesTest::TearDown();
    }

    // Adds a local tag and answers its definition index in the group.
    static int16_t add_sound(tag id, const std::string& bytes)
    {
        add_tag('soun', id, bytes);
        return get_definition_index(&sound_definition_group, id);
    }
    static int16_t add_ambient(tag id, const std::string& bytes)
    {
        add_tag('amso', id, bytes);
        return get_definition_index(&ambient_sound_definition_group, id);
    }
    static void add_tag(tag group, tag id, const std::string& bytes)
    {
        int32_t index = create_local_tag_with_id(group, tag_to_string(id), 1, id);
        ASSERT_NE(index, -1);
        ASSERT_TRUE(tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()));
    }

    // The channel holding a sound, -1 none.
    static int16_t channel_of(int16_t sound_index)
    {
        for (int16_t channel = 0; channel < number_of_sound_channels; channel++)
            if (get_sound_channel(channel)->definition == sound_index)
                return channel;
        return -1;
    }

    // One more real tick, then the manager's update.
    static void next_update(int32_t ticks = 1)
    {
        current_game_data->real_ticks += ticks;
        update_sound_manager(ticks);
    }

    // One buffer of output mixed from silence.
    static std::vector<int16_t> mix()
    {
        std::vector<int16_t> output(2 * sound_device_frames, 0);
        mix_sound_channels(reinterpret_cast<uint8_t*>(output.data()),
                           static_cast<int32_t>(output.size() * 2));
        return output;
    }

    scoped_environment_variable audio{"SDL_AUDIODRIVER", "dummy"};
    world_point3d               listener = {8192, 8192, 0};
};

} // namespace sound_tests
