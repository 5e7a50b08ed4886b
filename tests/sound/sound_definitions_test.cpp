/*
 * Checks how sound, sound list and ambient sound tags become usable definitions, using bytes laid
 * out by hand, built by the fixture or taken from the demo installation. A test adds its tags
 * first and then asks the group for an index, which loads the record, swaps its bytes and looks up
 * the captions and sounds it names. Samples are a separate second step: the test asks for the
 * memory size, allocates a block and has the packets decoded into it. A definition that fails
 * keeps its slot but yields null, and its message is found in the collected error text. That error
 * state lasts between steps, so tests clear it before provoking the next error.
 */
#include "sound/sound_definitions.h"

#include "sound_tag_fixture.h"
#include "support/demo_installation.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>

namespace sound_tests {
namespace {

using tag_tests::put_big_endian_32;
using testing::HasSubstr;

// record_size is written out as a number in the table, so it is independent of both the
// definition's size and its codes.
struct byte_swap_case
{
    const byte_swap_definition* definition;
    int32_t                     record_size;
};

// The stated size and the length covered by the codes are compared separately. A field added to a
// record but not to its program would otherwise leave the fields after it swapped at the wrong
// places.
TEST(SoundByteSwapping, EveryProgramCoversItsRecord)
{
    const byte_swap_case cases[] = {{&sound_definition_byte_swap, 64},
                                    {&sound_permutation_byte_swap, 32},
                                    {&sampled_sound_header_byte_swap, 32},
                                    {&sound_list_definition_byte_swap, 256},
                                    {&ambient_sound_definition_byte_swap, 64}};
    for (const byte_swap_case& test : cases) {
        SCOPED_TRACE(test.definition->name);
        EXPECT_EQ(test.definition->size, test.record_size);
        EXPECT_EQ(byte_swap_program_size(test.definition->codes), test.record_size);
    }
}

// A sound of two permutations laid out by hand: a mono one of three packets
// and a stereo one of four, with run-time fields full of rubbish.
std::string golden_sound()
{
    // The record takes 64 bytes, the two permutations the 64 after it, and the sample data runs
    // from 128 to 430: two headers of 32 bytes and seven packets of 34, 302 bytes in all. Each
    // literal is given its length because it contains zero bytes, at which a plain conversion
    // would stop.
    std::string definition = std::string("\x00\x00\x00\x45", 4) + // flags
                             std::string("\x00\x02", 2) +         // loudness class 2
                             std::string("\xC0\x00", 2) +         // play chance
                             std::string("\x01\x00", 2) +         // 256, not read
                             std::string("\x01\x20", 2) +         // pitch base 288
                             std::string("\x00\x10", 2) +         // pitch range 16
                             std::string("\x00\xC8", 2) +         // volume base 200
                             std::string("\x00\x28", 2) +         // volume range 40
                             std::string("\x00\x03", 2) +         // first caption 3
                             std::string("\x00\x00\x00\x80", 4) + // sample offset 128
                             std::string("\x00\x00\x01\x2E", 4) + // sample size 64 + 7 × 34
                             "capt" +                             // caption list
                             std::string(4, '\xAA') +             // run time
                             std::string("\x00\x00\x00\x02", 4) + // two permutations
                             std::string("\x00\x00\x00\x40", 4) + // at 64
                             std::string("\x00\x00\x00\x40", 4) + // 64 bytes of them
                             std::string(16, '\xBB');             // run time
    // Two records of 2 + 2 + 28 = 32 bytes. The differing fillers p and q show which record a byte
    // came from.
    std::string permutations = std::string("\x00\x07", 2) +       // not read
                               std::string("\x00\x00", 2) +       // threshold 0
                               std::string(28, 'p') +             // carried unchanged
                               std::string("\x12\x34", 2) +       // not read
                               std::string("\x80\x00", 2) +       // threshold 0x8000
                               std::string(28, 'q');
    // Each header is 32 bytes, with the channel count at 8 and the packet count at 16. Both
    // headers come ahead of the packets, so the packets of the second permutation follow directly
    // on those of the first.
    std::string headers = std::string("\x00\x00\x00\x01", 4) + // playable
                          std::string(4, '\0') +               // two values
                          std::string("\x00\x01", 2) +         // mono
                          std::string("\xEE\xEE", 2) +         // carried unchanged
                          std::string(4, '\0') +               // a value
                          std::string("\x00\x00\x00\x03", 4) + // three packets
                          std::string(8, '\0') +               // two values
                          std::string(4, '\xFF') +             // run time
                          std::string("\x00\x00\x00\x01", 4) + // playable
                          std::string(4, '\0') +               // two values
                          std::string("\x00\x02", 2) +         // stereo
                          std::string(6, '\0') +               // unchanged, a value
                          std::string("\x00\x00\x00\x04", 4) + // four packets
                          std::string(8, '\0') +               // two values
                          std::string(4, '\xFF');              // run time
    // Packets of step index 0 and codes 0 give their predictor 64 times:
    // 128, 256 and 384, then left -128, right 512, left -256, right 640.
    std::string packets;
    // A packet is a two-byte header and 32 bytes holding 64 four-bit codes. The header's upper
    // nine bits are the predictor and its lower seven the step index, so 0x0080 means 128 with
    // index 0, and 0xFF80 means -128. At index 0 a code of 0 adds nothing, which keeps the value
    // constant.
    for (const char* header :
         {"\x00\x80", "\x01\x00", "\x01\x80", "\xFF\x80", "\x02\x00", "\xFF\x00", "\x02\x80"})
        packets += std::string(header, 2) + std::string(32, '\0');
    return definition + permutations + headers + packets;
}

class SoundDefinitions : public SoundTagTest
{
  protected:
    static std::string collected_errors() { return get_collected_error_text(); }
};

// The caption tag only has to exist before the index is asked for, since the lookup happens while
// the definition is loaded. The next test adds the two tags the other way round.
TEST_F(SoundDefinitions, ASoundIsReadWithItsPermutationsAndCaptions)
{
    add_tag('stli', 'capt', "first\nsecond");
    add_tag('soun', 'gold', golden_sound());
    int16_t slot = get_definition_index(&sound_definition_group, 'gold');
    ASSERT_NE(slot, -1);
    // Looking up an index can hand back a slot even for a definition that failed, so the error
    // state is checked besides the slot.
    EXPECT_EQ(get_pending_error_kind(), error_none) << collected_errors();
    const sound_definition* sound = get_sound_definition(slot);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->flags, 0x45);
    EXPECT_EQ(sound->loudness_class, 2);
    EXPECT_EQ(sound->play_chance, 0xC000);
    EXPECT_EQ(sound->unused, 256);
    EXPECT_EQ(sound->pitch_base, 288);
    EXPECT_EQ(sound->pitch_range, 16);
    EXPECT_EQ(sound->volume_base, 200);
    EXPECT_EQ(sound->volume_range, 40);
    EXPECT_EQ(sound->first_caption, 3);
    EXPECT_EQ(sound->sample_offset, 128);
    EXPECT_EQ(sound->sample_size, 302);
    EXPECT_EQ(sound->caption_list_tag, 'capt');
    // The tag stores 0xAA bytes in this place. Equality with the index of the loaded list shows
    // that they were replaced and not carried over.
    EXPECT_EQ(sound->caption_list_index, load_string_list('capt'));
    EXPECT_STREQ(get_string_list_text(sound->caption_list_index, 1), "second");
    EXPECT_EQ(sound->permutation_count, 2);
    EXPECT_EQ(sound->permutation_offset, 64);
    EXPECT_EQ(sound->permutation_size, 64);
    // These run-time fields were 0xBB bytes in the tag and must start at zero; rubbish left here
    // would look like channels in use and permutations already played.
    EXPECT_EQ(sound->channel_use_count, 0);
    EXPECT_EQ(sound->played_mask, 0);
    EXPECT_EQ(sound->last_played_tick, 0);

    const sound_permutation* second = get_sound_permutation(slot, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->unused, 0x1234);
    EXPECT_EQ(second->acceptance_threshold, 0x8000);
    EXPECT_EQ(second->unused_bytes[27], 'q');
    EXPECT_EQ(get_sound_permutation(slot, 0)->acceptance_threshold, 0);
    // With two permutations the valid numbers are 0 and 1. The first one past the end and a
    // negative one both give null.
    EXPECT_EQ(get_sound_permutation(slot, 2), nullptr);
    EXPECT_EQ(get_sound_permutation(slot, -1), nullptr);

    // The preloader's read path gives the same records.
    ASSERT_TRUE(load_sound_permutations(find_tag('soun', 'gold'), slot, true));
    EXPECT_EQ(get_sound_permutation(slot, 1)->acceptance_threshold, 0x8000);
}

TEST_F(SoundDefinitions, SamplesAreDecodedBehindTheirHeadersInPermutationOrder)
{
    add_tag('soun', 'gold', golden_sound());
    add_tag('stli', 'capt', "caption");
    int16_t slot = get_definition_index(&sound_definition_group, 'gold');
    // Having the definition does not bring the samples along, so the accessors for headers give
    // null until load_sound_samples has succeeded.
    EXPECT_FALSE(sound_samples_loaded(slot));
    EXPECT_EQ(get_sound_permutation_header(slot, 0), nullptr);

    int32_t size = get_sound_sample_memory_size(slot);
    // Two headers of 32 bytes stay in front, and each packet of 34 bytes grows to 64 samples of
    // two bytes: 64 + 7 × 128 = 960.
    ASSERT_EQ(size, 64 + 7 * 128);
    ASSERT_TRUE(load_sound_samples(slot, allocate_block(size)));
    EXPECT_TRUE(sound_samples_loaded(slot));

    const sampled_sound_header* mono = get_sound_permutation_header(slot, 0);
    const sampled_sound_header* stereo = get_sound_permutation_header(slot, 1);
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(stereo, nullptr);
    EXPECT_EQ(mono->flags, 1);
    EXPECT_EQ(mono->channel_count, 1);
    EXPECT_EQ(mono->unused_bytes[0], 0xEE);
    // The stored header counts packets, the loaded one samples: 3 × 64 = 192.
    EXPECT_EQ(mono->sample_count, 192);
    EXPECT_EQ(stereo->channel_count, 2);
    // Counts the values of both channels together, 4 × 64 = 256, which is 128 for each side.
    EXPECT_EQ(stereo->sample_count, 256);
    EXPECT_EQ(get_sound_permutation_header(slot, 2), nullptr);

    const int16_t* samples = get_sound_permutation_samples(slot, 0);
    ASSERT_NE(samples, nullptr);
    // The first and last sample of each packet are checked, so a packet decoded one place too
    // early or too late shows up at an edge.
    const std::vector<std::pair<int32_t, int16_t>> mono_samples = {
        {0, 128}, {63, 128}, {64, 256}, {127, 256}, {128, 384}, {191, 384}};
    for (const auto& [at, value] : mono_samples)
        EXPECT_EQ(samples[at], value) << "mono sample " << at;
    samples = get_sound_permutation_samples(slot, 1);
    ASSERT_NE(samples, nullptr);
    // Packets alternate between left and right while the samples are interleaved one by one. The
    // first pair of packets fills 0 to 127 with left on even and right on odd places; the second
    // pair fills 128 to 255.
    const std::vector<std::pair<int32_t, int16_t>> stereo_samples = {
        {0, -128}, {1, 512}, {126, -128}, {127, 512}, {128, -256}, {129, 640}, {255, 640}};
    for (const auto& [at, value] : stereo_samples)
        EXPECT_EQ(samples[at], value) << "stereo sample " << at;
    EXPECT_EQ(get_pending_error_kind(), error_none) << collected_errors();

    // The samples go with the definitions at the end of the map.
    dispose_sound_definitions();
    EXPECT_EQ(get_sound_definition(slot), nullptr);
    // Leaves the definitions begun, as the test found them.
    begin_sound_definitions();
}

TEST_F(SoundDefinitions, PermutationsLongerThanTheBufferAreDecodedInPieces)
{
    // 30840 packets fill the decompression buffer; the 30841st comes with the
    // second read.
    fixture_permutation long_one{1, {}};
    // Predictors run from -12800 to 12672 in steps of 128, so the lower seven bits stay 0 and each
    // packet decodes to one constant value. The pattern repeats after 200 packets, but neighbours
    // always differ.
    for (int32_t packet = 0; packet < 30842; packet++)
        long_one.packet_headers.push_back(static_cast<uint16_t>((packet % 200 - 100) * 128));
    add_tag('soun', 'long', stored_sound({long_one}));
    int16_t slot = get_definition_index(&sound_definition_group, 'long');
    int32_t size = get_sound_sample_memory_size(slot);
    // One header and 30842 packets of 128 decoded bytes; stored, the 30840 packets that fill the
    // buffer take 30840 × 34 = 1048560 bytes.
    ASSERT_EQ(size, 32 + 30842 * 128);
    ASSERT_TRUE(load_sound_samples(slot, allocate_block(size)));
    const int16_t* samples = get_sound_permutation_samples(slot, 0);
    ASSERT_EQ(get_sound_permutation_header(slot, 0)->sample_count, 30842 * 64);
    // Packets on both sides of the seam are compared: 30839, 30840 and 30841 should give -7808,
    // -7680 and -7552. A packet lost or read twice between the two reads would shift these values.
    for (int32_t packet : {0, 30839, 30840, 30841})
        EXPECT_EQ(samples[packet * 64 + 63], (packet % 200 - 100) * 128) << "packet " << packet;
}

// has_captions is judged by whether the loaded definition got a caption list index other than -1.
struct caption_case
{
    tag  caption_list;
    bool has_captions;
};

TEST_F(SoundDefinitions, SmallCaptionTagsMeanNoCaptions)
{
    // Both lists exist, so a result of -1 for 0xFF0000 can only mean that it was not looked up.
    // 0xFF0001 is the smallest tag among the cases that is.
    add_tag('stli', 0xFF0000, "never looked up", "ff0000");
    add_tag('stli', 0xFF0001, "looked up", "ff0001");
    const caption_case cases[] = {
        {NONE_TAG, false}, {0, false}, {0xFF0000, false}, {0xFF0001, true}};
    tag sound_id = 'cap0';
    for (const caption_case& test : cases) {
        SCOPED_TRACE(test.caption_list);
        // The tag is counted up so that each case loads a sound of its own and does not meet the
        // definition of the case before.
        add_tag('soun', ++sound_id, stored_sound({{1, {0x0080}}}, test.caption_list));
        const sound_definition* sound =
            get_sound_definition(get_definition_index(&sound_definition_group, sound_id));
        ASSERT_NE(sound, nullptr);
        // Compares two truth values, so an index where none belongs fails as well as a missing
        // one.
        EXPECT_EQ(sound->caption_list_index != -1, test.has_captions);
    }
    EXPECT_EQ(get_pending_error_kind(), error_none) << collected_errors();

    // A caption list that cannot be had fails the definition: its slot is
    // handed back but never ready.
    add_tag('soun', 'nocp', stored_sound({{1, {0x0080}}}, 'none'));
    int16_t slot = get_definition_index(&sound_definition_group, 'nocp');
    EXPECT_NE(slot, -1);
    EXPECT_EQ(get_sound_definition(slot), nullptr);
    EXPECT_THAT(collected_errors(), HasSubstr("sound definition postprocess failed on 'nocp'."));
}

// In patch_at and kept_size 0 stands for leaving the bytes as they are. That works because no case
// patches offset 0 or cuts a tag to nothing.
struct refused_sound_case
{
    const char*        what;
    const std::string* bytes;
    size_t             patch_at; // a 32-bit field set to value, unless 0
    uint32_t           value;
    size_t             kept_size; // the tag is cut to this size, unless 0
    const char*        message;
};

constexpr const char* permutation_message = "couldn't read permutation list from sound 'bad'.";
constexpr const char* sample_message = "sample data of sound 'bad' does not fit its tag.";

TEST_F(SoundDefinitions, SoundsWhosePermutationsOrSamplesDoNotFitAreRefused)
{
    // Two mono permutations of two packets: records at 64, samples at 128.
    const std::string good = stored_sound({{1, {0x0080, 0x0100}}, {1, {0x0180, 0x0200}}});
    // Nothing in these bytes is patched or cut; the number of permutations alone is the reason for
    // the refusal.
    const std::string seventeen =
        stored_sound(std::vector<fixture_permutation>(17, fixture_permutation{1, {0x0080}}));
    // Each case breaks one thing. 80 bytes end in the middle of the first record, and 32 bytes of
    // records cannot hold two. An offset of 0x7FFFFFF0 plus 64 passes the largest signed 32-bit
    // number, so a careless sum would turn negative and seem to fit. 0xFFFFFFF0 is -16 as a signed
    // offset, and a sample size of 32 is less than the two headers need.
    const refused_sound_case cases[] = {
        {"records cut off", &good, 0, 0, 80, permutation_message},
        {"seventeen permutations", &seventeen, 0, 0, 0, permutation_message},
        {"negative count", &good, sound_permutation_count_at, 0xFFFFFFFF, 0, permutation_message},
        {"records shorter than the count", &good, sound_permutation_size_at, 32, 0,
         permutation_message},
        {"records far out", &good, sound_permutation_offset_at, 0x7FFFFFF0, 0, permutation_message},
        {"packets cut off", &good, 0, 0, good.size() - 1, sample_message},
        {"huge sample size", &good, sound_sample_size_at, 0x7FFFFFFF, 0, sample_message},
        {"samples shorter than the headers", &good, sound_sample_size_at, 32, 0, sample_message},
        {"negative sample offset", &good, sound_sample_offset_at, 0xFFFFFFF0, 0, sample_message}};
    for (const refused_sound_case& test : cases) {
        SCOPED_TRACE(test.what);
        std::string bytes = *test.bytes;
        if (test.patch_at)
            put_big_endian_32(bytes, test.patch_at, test.value);
        if (test.kept_size)
            bytes.resize(test.kept_size);
        // Ending and beginning the group drops its loaded definitions. The tag 'bad0' is used in
        // each round, and without this the lookup would find the failed definition of the round
        // before.
        end_definition_group(&sound_definition_group);
        begin_definition_group(&sound_definition_group);
        // Clears what earlier rounds reported, so that the kind and the message checked below
        // belong to this case.
        clear_error();
        add_tag('soun', 'bad0', bytes, "bad");

        int16_t slot = get_definition_index(&sound_definition_group, 'bad0');
        ASSERT_NE(slot, -1);
        EXPECT_EQ(get_pending_error_kind(), error_file_read);
        EXPECT_THAT(collected_errors(), HasSubstr(test.message));
        // The sound keeps its slot, failed: nothing of it can be played.
        EXPECT_FALSE(is_definition_ready(&sound_definition_group, slot));
        EXPECT_EQ(get_sound_definition(slot), nullptr);
        EXPECT_EQ(get_sound_permutation(slot, 0), nullptr);
        // The size is -1, not 0, so a failed sound cannot be mistaken for one without samples.
        EXPECT_EQ(get_sound_sample_memory_size(slot), -1);
    }

    // The game goes on with the sounds that are sound.
    clear_error();
    add_tag('soun', 'good', good);
    int16_t slot = get_definition_index(&sound_definition_group, 'good');
    ASSERT_TRUE(load_sound_samples(slot, allocate_block(get_sound_sample_memory_size(slot))));
    // Sample 64 is the first of the second packet, whose header 0x0200 holds the predictor 512.
    // Reading it from permutation 1 also shows that the packets of permutation 0 were passed over
    // correctly.
    EXPECT_EQ(get_sound_permutation_samples(slot, 1)[64], 512);
    EXPECT_EQ(get_pending_error_kind(), error_none) << collected_errors();
}

// sixteen_bits tells the width of the field: the channel count at 8 takes two bytes and the packet
// count at 16 takes four. Writing four bytes at 8 would spoil the bytes behind the channel count
// as well.
struct refused_header_case
{
    const char* what;
    size_t      field; // in the second permutation's header
    uint32_t    value;
    bool        sixteen_bits;
};

TEST_F(SoundDefinitions, SampleHeadersThatDoNotFitTheirDataLeaveTheSoundWithoutSamples)
{
    // The header belongs to a permutation of three packets. Called stereo, it would leave a left
    // packet without its right one; a count of 4 reaches past the end of the data.
    const refused_header_case cases[] = {{"three channels", 8, 3, true},
                                         {"no channels", 8, 0, true},
                                         {"an odd stereo packet count", 8, 2, true},
                                         {"more packets than the data holds", 16, 4, false},
                                         {"a negative packet count", 16, 0xFFFFFFFF, false}};
    tag                       sound_id = 'hdr0';
    for (const refused_header_case& test : cases) {
        SCOPED_TRACE(test.what);
        // Mono permutations of two and three packets.
        std::string bytes = stored_sound({{1, {0x0080, 0x0100}}, {1, {0, 0, 0}}});
        // Points into the header of permutation 1 in a sound of two, leaving the first permutation
        // intact.
        size_t      at = sample_header_field_at(2, 1, test.field);
        if (test.sixteen_bits)
            bytes.replace(at, 2, big_endian_16(static_cast<uint16_t>(test.value)));
        else
            put_big_endian_32(bytes, at, test.value);
        add_tag('soun', ++sound_id, bytes);
        int16_t slot = get_definition_index(&sound_definition_group, sound_id);
        // The definition itself still loads, as the sample headers are judged only when the
        // samples are. The error state is then cleared so that what follows can be put down to
        // that second step.
        ASSERT_NE(get_sound_definition(slot), nullptr);
        clear_error();

        EXPECT_FALSE(load_sound_samples(slot, allocate_block(get_sound_sample_memory_size(slot))));
        EXPECT_EQ(get_pending_error_kind(), error_file_read);
        EXPECT_THAT(collected_errors(), HasSubstr("couldn't read headers for sound."));
        EXPECT_FALSE(sound_samples_loaded(slot));
        // Permutation 0 was intact, yet it gives no samples either: one bad header leaves the
        // whole sound without them.
        EXPECT_EQ(get_sound_permutation_samples(slot, 0), nullptr);
    }
}

// A list of three entries (a sound, none, a missing sound) laid out by hand.
std::string golden_sound_list()
{
    // The count and 14 unused bytes take 16 bytes, then come entries of 8: a sound tag and four
    // more bytes. The padding to 256 leaves room for (256 - 16) / 8 = 30 entries.
    std::string list = std::string("\x00\x03", 2) + std::string(14, '\x11') + // count, unused
                       "gold" + std::string("\x22\x22", 2) + std::string("\x33\x33", 2) +
                       std::string("\xFF\xFF\xFF\xFF", 4) + std::string(4, '\x33') + //
                       "miss" + std::string(4, '\x33');
    return list + std::string(256 - list.size(), '\0');
}

TEST_F(SoundDefinitions, ASoundListFindsTheSoundOfEveryEntry)
{
    add_tag('soun', 'gold', stored_sound({{1, {0x0080}}}));
    add_tag('soli', 'list', golden_sound_list());
    int16_t list = get_definition_index(&sound_list_definition_group, 'list');
    ASSERT_NE(list, -1);
    // The missing sound is reported by the group and leaves its entry empty.
    EXPECT_THAT(collected_errors(), HasSubstr("couldn't read header for sound definition 'miss'."));
    // A missing sound empties its entry without failing the list, so the other entries stay
    // usable. An ambient sound is stricter and fails as a whole.
    EXPECT_THAT(collected_errors(), testing::Not(HasSubstr("postprocess failed")));

    int16_t gold = find_definition_index(&sound_definition_group, 'gold');
    ASSERT_NE(gold, -1);
    // Entry 1 holds no tag and entry 2 a sound that is missing. 3 is past the count but inside the
    // record, 29 is the last place of the record, and 30 and -1 lie outside it; each of them gives
    // -1.
    const std::vector<std::pair<int16_t, int16_t>> entries = {{0, gold}, {1, -1},  {2, -1}, {3, -1},
                                                              {-1, -1},  {29, -1}, {30, -1}};
    for (const auto& [n, sound] : entries)
        EXPECT_EQ(get_sound_list_sound(list, n), sound) << "entry " << n;
    // A list index of -1, as a failed lookup would hand on, is accepted and finds no sound.
    EXPECT_EQ(get_sound_list_sound(-1, 0), -1);

    const auto* stored = static_cast<const sound_list_definition*>(
        get_definition(&sound_list_definition_group, list));
    EXPECT_EQ(stored->unused[13], 0x11);
    EXPECT_EQ(stored->entries[0].sound, 'gold');
    EXPECT_EQ(stored->entries[0].unused, 0x2222);
    EXPECT_EQ(stored->entries[1].sound, NONE_TAG);
}

// Every dependency a list reports, as "group tag index".
std::vector<std::string> reported_dependencies;

// Is passed as a bare function with no context of its own, so it collects into a variable at
// namespace scope. Each report becomes one string of group, tag, index and flags, which allows the
// whole sequence to be compared at once.
void record_dependency(tag group, tag tag_id, int16_t* definition_index, int32_t flags)
{
    reported_dependencies.push_back(
        std::string(tag_to_string(group)) + " " + tag_to_string(tag_id) + " " +
        std::to_string(*definition_index) + " " + std::to_string(flags));
}

TEST_F(SoundDefinitions, AListReportsTheSoundOfEachEntryAsADependency)
{
    add_tag('soun', 'gold', stored_sound({{1, {0x0080}}}));
    add_tag('soli', 'list', golden_sound_list());
    auto* list = static_cast<sound_list_definition*>(get_definition(
        &sound_list_definition_group, get_definition_index(&sound_list_definition_group, 'list')));
    // The collection outlives a test, so it is emptied before the call.
    reported_dependencies.clear();
    list_sound_list_dependencies(list, record_dependency);
    // Each entry within the count is reported, found or not. The empty entry shows two spaces
    // because its tag has no text, and 'gold' has index 0 as the first sound loaded.
    EXPECT_EQ(reported_dependencies,
              (std::vector<std::string>{"soun gold 0 0", "soun  -1 0", "soun miss -1 0"}));
}

TEST_F(SoundDefinitions, ListCountsBeyondTheRecordAreRefused)
{
    std::string empty = golden_sound_list();
    // Only the count is replaced; the entries stay in the bytes. If the count were ignored, entry
    // 0 would still find 'gold'.
    empty.replace(0, 2, big_endian_16(0));
    std::string overfull = golden_sound_list();
    // One more than the 30 entries a record can hold, so reading by this count would run past its
    // end.
    overfull.replace(0, 2, big_endian_16(31));
    add_tag('soun', 'gold', stored_sound({{1, {0x0080}}}));
    add_tag('soli', 'empt', empty);
    add_tag('soli', 'full', overfull);

    int16_t list = get_definition_index(&sound_list_definition_group, 'empt');
    EXPECT_EQ(get_sound_list_sound(list, 0), -1);
    // An empty list is valid and raises no error, unlike the overfull one below.
    EXPECT_EQ(get_pending_error_kind(), error_none);

    list = get_definition_index(&sound_list_definition_group, 'full');
    EXPECT_EQ(get_pending_error_kind(), error_data_corrupted);
    EXPECT_THAT(collected_errors(), HasSubstr("sound list 'full' has #31 entries (at most #30)."));
    // Even entry 0, which names a sound that exists, gives -1: a refused list is not used up to
    // its limit but not at all.
    for (int16_t n : {0, 30})
        EXPECT_EQ(get_sound_list_sound(list, n), -1);
}

// An ambient sound laid out by hand; its loop and one-shot sounds are given.
std::string golden_ambient_sound(const std::string& loop, const std::string& one_shot)
{
    // Both arguments must be exactly four bytes long, as they are the tags at 12 and 16; any other
    // length would shift the fields behind them. The fields add up to 64 bytes, the last 16 being
    // run-time fields filled with 0x55.
    return std::string("\x00\x00\x00\x09", 4) + // flags
           std::string("\x08\x00", 2) +         // inner radius 2048
           std::string("\x10\x00", 2) +         // outer radius 4096
           std::string("\x00\x5A", 2) +         // one-shot delay base 90
           std::string("\x00\x1E", 2) +         // delay range 30
           loop + one_shot + "fur1fur2fur3fur4" +
           std::string("\x0C\x00", 2) + // one-shot distance range 3072
           std::string(10, '\x44') +    // unused
           std::string(16, '\x55');     // run time
}

TEST_F(SoundDefinitions, AnAmbientSoundFindsItsLoopAndOneShotSounds)
{
    add_tag('soun', 'gold', stored_sound({{1, {0x0080}}}));
    // Four 0xFF bytes form the empty tag, so this sound has a loop and no one-shot. That is
    // allowed and raises no error.
    add_tag('amso', 'ambi', golden_ambient_sound("gold", std::string(4, '\xFF')));
    const ambient_sound_definition* ambient =
        get_ambient_sound_definition(get_definition_index(&ambient_sound_definition_group, 'ambi'));
    ASSERT_NE(ambient, nullptr);
    EXPECT_EQ(get_pending_error_kind(), error_none) << collected_errors();
    EXPECT_EQ(ambient->flags, 9);
    EXPECT_EQ(ambient->inner_radius, 2048);
    EXPECT_EQ(ambient->outer_radius, 4096);
    EXPECT_EQ(ambient->one_shot_delay_base, 90);
    EXPECT_EQ(ambient->one_shot_delay_range, 30);
    // The last of the four further tags, which shows that the byte swap reached the end of that
    // row.
    EXPECT_EQ(ambient->further_sounds[3], 'fur4');
    EXPECT_EQ(ambient->one_shot_distance_range, 3072);
    EXPECT_EQ(ambient->unused[9], 0x44);
    EXPECT_EQ(ambient->loop_sound_index, find_definition_index(&sound_definition_group, 'gold'));
    EXPECT_EQ(ambient->one_shot_sound_index, -1);
    // Both fields are filled with 0x55 in the tag and have to begin at zero, or the first one-shot
    // would be timed from rubbish.
    EXPECT_EQ(ambient->ticks_since_one_shot, 0);
    EXPECT_EQ(ambient->one_shot_delay, 0);

    // A sound that cannot be had fails the definition: its slot is never ready.
    add_tag('amso', 'lost', golden_ambient_sound(std::string(4, '\xFF'), "miss"));
    // Here the loop is empty and the one-shot names a missing sound. An empty tag leaves the index
    // at -1, but a tag that cannot be loaded brings the whole definition down.
    int16_t lost = get_definition_index(&ambient_sound_definition_group, 'lost');
    EXPECT_NE(lost, -1);
    EXPECT_EQ(get_ambient_sound_definition(lost), nullptr);
    EXPECT_THAT(collected_errors(),
                HasSubstr("ambient sound definition postprocess failed on 'lost'."));
}

TEST_F(SoundDefinitions, TheDemoInstallationsSoundsLoadAndPlay)
{
    // The files are copied into the test's own folder and opened from there, so the demo
    // installation is only read.
    for (const std::string file : {"small install", "international small install"})
        folder.write_file("data/tags/" + file,
                          read_file(get_demo_installation() + "/tags/" + file));
    ASSERT_TRUE(open_tag_files(-1));
    int16_t list = get_definition_index(&sound_list_definition_group, 'demo');
    ASSERT_NE(list, -1);
    // The first three entries are expected to be filled; each sound is loaded into a block of its
    // own.
    for (int16_t n = 0; n < 3; n++) {
        SCOPED_TRACE(n);
        int16_t slot = get_sound_list_sound(list, n);
        ASSERT_NE(slot, -1);
        ASSERT_TRUE(load_sound_samples(slot, allocate_block(get_sound_sample_memory_size(slot))));
        const sampled_sound_header* header = get_sound_permutation_header(slot, 0);
        ASSERT_NE(header, nullptr);
        // Every sound is loud somewhere and never at full scale.
        const int16_t* samples = get_sound_permutation_samples(slot, 0);
        int32_t        peak = 0;
        for (int32_t i = 0; i < header->sample_count; i++)
            peak = std::max(peak, std::abs(int32_t{samples[i]}));
        // The two bounds reject silence as well as samples that run to the limits of 16 bits,
        // without fixing the exact waveform.
        EXPECT_GT(peak, 4000);
        EXPECT_LT(peak, 32000);
    }
    const sound_definition* noise = get_sound_definition(get_sound_list_sound(list, 2));
    // first_caption is a position in the caption list, so text and sound are tied together by two
    // fields, the list's index and this one.
    EXPECT_STREQ(get_string_list_text(noise->caption_list_index, noise->first_caption), "hiss");
    const ambient_sound_definition* ambient =
        get_ambient_sound_definition(get_definition_index(&ambient_sound_definition_group, 'wind'));
    ASSERT_NE(ambient, nullptr);
    // The ambient sound and the list name the same sounds and must arrive at the same slots, since
    // a sound is held once however many definitions refer to it.
    EXPECT_EQ(ambient->loop_sound_index, get_sound_list_sound(list, 2));
    EXPECT_EQ(ambient->one_shot_sound_index, get_sound_list_sound(list, 0));
    EXPECT_EQ(get_pending_error_kind(), error_none) << collected_errors();
}

} // namespace
} // namespace sound_tests
