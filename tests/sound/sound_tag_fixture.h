// What the tests of the sound definitions and the sound sources share: the
// tag file fixture with the sound groups in use for a map, the sound sources
// ready, and helpers that lay out stored sound records byte by byte from
// their formats, so that no fixture comes from the code under test.
#pragma once

#include "base/memory_blocks.h"
#include "sound/sound_definitions.h"
#include "sound/sound_sources.h"
#include "support/game_modules.h"
#include "tags/string_lists.h"
#include "tags/tag_test_fixture.h"

#include <string>
#include <vector>

namespace sound_tests {

using tag_tests::big_endian_16;
using tag_tests::big_endian_32;

// A permutation of a generated 'soun' tag. Its packets hold codes of 0 behind
// their headers: with step index 0 (a header of predictor & 0xFF80) every
// sample a packet gives equals the predictor.
struct fixture_permutation
{
    int16_t               channel_count;
    std::vector<uint16_t> packet_headers;
    uint16_t              acceptance_threshold = 0;
};

// Offsets in a 'soun' tag laid out by stored_sound.
constexpr size_t sound_sample_offset_at = 20;
constexpr size_t sound_sample_size_at = 24;
constexpr size_t sound_permutation_count_at = 36;
constexpr size_t sound_permutation_offset_at = 40;
constexpr size_t sound_permutation_size_at = 44;

// The offset of a field of permutation n's sample header in such a tag.
inline size_t sample_header_field_at(size_t permutation_count, size_t n, size_t field)
{
    return 64 + 32 * permutation_count + 32 * n + field;
}

// A 'soun' tag: the 64-byte definition, the permutation records at 64, then
// the sample data (a header per permutation and the packets).
inline std::string stored_sound(const std::vector<fixture_permutation>& permutations,
                                tag                                     caption_list = NONE_TAG)
{
    uint32_t count = static_cast<uint32_t>(permutations.size());
    uint32_t packet_count = 0;
    for (const fixture_permutation& permutation : permutations)
        packet_count += static_cast<uint32_t>(permutation.packet_headers.size());
    std::string bytes = big_endian_32(0) +                              // flags
                        big_endian_16(1) +                              // loudness class
                        big_endian_16(0xFFFF) +                         // play chance
                        big_endian_16(256) +                            // not read
                        big_endian_16(256) + big_endian_16(0) +         // pitch base, range
                        big_endian_16(256) + big_endian_16(0) +         // volume base, range
                        big_endian_16(0) +                              // first caption
                        big_endian_32(64 + 32 * count) +                // sample offset
                        big_endian_32(32 * count + 34 * packet_count) + // sample size
                        big_endian_32(static_cast<uint32_t>(caption_list)) +
                        std::string(4, '\0') +                             // run time
                        big_endian_32(count) + big_endian_32(64) +         // permutations
                        big_endian_32(32 * count) + std::string(16, '\0'); // run time
    for (const fixture_permutation& permutation : permutations)
        bytes += big_endian_16(0) + big_endian_16(permutation.acceptance_threshold) +
                 std::string(28, '\0');
    for (const fixture_permutation& permutation : permutations)
        bytes += big_endian_32(1) + std::string(4, '\0') + // flags, two values
                 big_endian_16(static_cast<uint16_t>(permutation.channel_count)) +
                 std::string(6, '\0') +
                 big_endian_32(static_cast<uint32_t>(permutation.packet_headers.size())) +
                 std::string(12, '\0');
    for (const fixture_permutation& permutation : permutations)
        for (uint16_t header : permutation.packet_headers)
            bytes += big_endian_16(header) + std::string(32, '\0');
    return bytes;
}

// The tag file fixture with the string, sound, sound list and ambient sound
// groups begun for a map and the sound sources ready.
class SoundTagTest : public tag_tests::TagFilesTest
{
  protected:
    void SetUp() override
    {
        start_game_modules();
        TagFilesTest::SetUp();
        static bool sources_allocated = false;
        if (!sources_allocated)
            allocate_sound_sources();
        sources_allocated = true;
        clear_definition_groups();
        register_string_definitions();
        register_sound_definitions();
        register_definition_group(&sound_list_definition_group);
        begin_string_definitions();
        begin_sound_definitions();
        begin_definition_group(&sound_list_definition_group);
        initialize_sound_sources_for_new_map();
        current_game_data->real_ticks = 0;
    }

    void TearDown() override
    {
        dispose_sound_sources();
        end_definition_group(&sound_list_definition_group);
        dispose_sound_definitions();
        dispose_string_definitions();
        TagFilesTest::TearDown();
    }

    // A local tag of the group holding bytes, named after its id unless a
    // name is given.
    static void add_tag(tag group, tag tag_id, const std::string& bytes, const char* name = nullptr)
    {
        int32_t index =
            create_local_tag_with_id(group, name ? name : tag_to_string(tag_id), 1, tag_id);
        ASSERT_NE(index, -1);
        ASSERT_TRUE(tag_file_write(&index, 0, static_cast<int32_t>(bytes.size()), bytes.data()));
    }
};

} // namespace sound_tests
