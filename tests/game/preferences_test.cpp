/*
 * Loads, changes, saves and disposes preference records in a temporary folder and checks both the
 * memory and the bytes on disk. Two small records made up here, one with default and validation
 * procedures and one without, go through the general rules together with the real input
 * preferences. The fixture makes a per-user folder the working directory before the tag files are
 * opened, and puts everything back afterwards. Stored files are composed by hand, so that reading
 * and writing are checked against a fixed layout and not just against each other. Records have to
 * be disposed before a load reads the disk again, and the local tag file closed before a test
 * reads its bytes.
 */
#include "game/preferences.h"

#include "interface/keyboard_configurations.h"
#include "support/game_modules.h"
#include "support/temporary_folder.h"
#include "tags/local_tags.h"
#include "tags/tag_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testing::HasSubstr;

// A record with every kind of field.
struct sample_preferences
{
    int16_t volume; // 0 to 10
    int16_t flags;  // only bits 0 and 1 mean anything
    int32_t color;
    char    initials[4];
};
// The fields take 2 + 2 + 4 + 4 bytes. Padding would break the match with the conversion program
// and put undefined bytes into the comparisons of whole records.
static_assert(sizeof(sample_preferences) == 12);
// Two 16-bit fields, one 32-bit field and 4 bytes left as they are for the initials, 12 in all.
const byte_swap_code       sample_codes[] = {_begin_bs_array, 1, _2byte,       _2byte,
                                             _4byte,          4, _end_bs_array};
const byte_swap_definition sample_byte_swap = {"sample preferences", sizeof(sample_preferences),
                                               sample_codes};

// Sets just the first two initials and counts on the caller having zeroed the record, which is
// what ends the text after "AB".
void set_default_sample(void* record)
{
    auto* sample = static_cast<sample_preferences*>(record);
    sample->volume = 5;
    sample->flags = 1;
    sample->color = 0x00FF00;
    std::memcpy(sample->initials, "AB", 2);
}

// Refuses a volume out of range; clears unknown flag bits in place.
bool validate_sample(void* record)
{
    auto* sample = static_cast<sample_preferences*>(record);
    // The mask is applied before the volume is judged, so it changes the record even when the
    // answer is false. 0x7F becomes 3.
    sample->flags &= 3;
    return sample->volume >= 0 && sample->volume <= 10;
}

// Not const, because loading stores the record's address in the definition and disposing clears it
// again.
preferences_definition sample_definition = {
    "sample",        sizeof(sample_preferences), 3,      set_default_sample,
    validate_sample, &sample_byte_swap,          nullptr};

// A record without procedures: its defaults are zeroes and anything stored
// is accepted.
struct counter_preferences
{
    int32_t launches;
    int32_t steps;
};
const byte_swap_code       counter_codes[] = {_begin_bs_array, 1, _4byte, _4byte, _end_bs_array};
const byte_swap_definition counter_byte_swap = {"counters", sizeof(counter_preferences),
                                                counter_codes};
// Having no validation makes this record useful for the version and size tests: nothing but those
// two checks can turn its stored data away.
preferences_definition     counter_definition = {
        "counters", sizeof(counter_preferences), 1, nullptr, nullptr, &counter_byte_swap, nullptr};

// Every record the tests hold to the rules of preference records.
preferences_definition* const all_records[] = {&sample_definition, &counter_definition,
                                                &input_preferences_definition};

std::string big_endian_16(uint16_t value)
{
    // The braces build a string of two characters, the high byte first. Parentheses would mean a
    // count and a fill character instead.
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string big_endian_32(uint32_t value)
{
    return big_endian_16(static_cast<uint16_t>(value >> 16)) +
           big_endian_16(static_cast<uint16_t>(value));
}

// A stored 'pref' tag, laid out field by field.
std::string stored_preferences(const std::string& name, tag tag_id, int16_t version,
                               const std::string& data)
{
    std::string padded_name = name;
    // The name field is 32 bytes whatever the name's length: shorter names are filled with zeroes,
    // longer ones cut.
    padded_name.resize(32, '\0');
    // The header adds up to 64 bytes, matching the data offset written in it, and the version
    // lands at byte 56. Zero bytes are added as characters, since a "\0" literal would append
    // nothing.
    return std::string(2, '\0') +                          // identifier (run time)
           '\0' +                                          // flags
           '\0' +                                          // file type: local
           padded_name + "pref" +                          // name, group
           big_endian_32(static_cast<uint32_t>(tag_id)) +  // tag id
           big_endian_32(64) +                             // data offset
           big_endian_32(0) +                              // data size: the file's length gives it
           big_endian_32(0) +                              // user data
           big_endian_16(static_cast<uint16_t>(version)) + // version
           '\0' +                                          // kind: small install
           '\xFF' +                                        // file index: local
           "vsk2" + data;
}

// The sample record {7, 2, 0x123456, "XYZ"} as it is stored.
const std::string stored_sample =
    big_endian_16(7) + big_endian_16(2) + big_endian_32(0x123456) + std::string("XYZ\0", 4);

// The record must be loaded, because data is null before a load and after a dispose.
std::string record_bytes(const preferences_definition& definition)
{
    return std::string(static_cast<const char*>(definition.data), size_t(definition.size));
}

// The per-user directory is the working directory, as at run time.
class Preferences : public testing::Test
{
  protected:
    void SetUp() override
    {
        start_game_modules();
        // Several tests end by expecting no pending error, so one left from before must not count.
        clear_error();
        folder.make_folder("user", 0700);
        char working[PATH_MAX];
        saved_folder = getcwd(working, sizeof working) ? working : "/";
        // The preferences are found relative to the working directory, so the change has to come
        // before the tag files are initialised.
        ASSERT_EQ(chdir(folder.join("user").c_str()), 0);
        initialize_tag_files();
    }

    void TearDown() override
    {
        // The definitions are globals and outlive the test. A record still loaded would be carried
        // into the next test in place of a fresh one.
        for (preferences_definition* definition : all_records)
            dispose_preferences(definition);
        close_tag_files();
        // The folder is removed with the fixture's members after this, so the process must have
        // left it by then.
        EXPECT_EQ(chdir(saved_folder.c_str()), 0);
    }

    // Puts a stored record in place as if an earlier run had saved it.
    void store(const std::string& name, const std::string& bytes)
    {
        // The file is replaced while the tag files are closed. Initialising and scanning again
        // afterwards is what makes the new file known to the next load.
        close_tag_files();
        // -1 means that the folder does not exist yet; a test that stores several files makes it
        // once.
        if (get_permissions(user("preferences")) == -1)
            folder.make_folder("user/preferences", 0700);
        folder.write_file("user/preferences/" + name, bytes);
        initialize_tag_files();
        scan_local_tags();
    }

    std::string user(const std::string& relative) const { return folder.join("user/" + relative); }

    // The record's defaults: zeroes, then its default procedure.
    static std::string defaults_of(const preferences_definition& definition)
    {
        // Starting from zeroes gives the whole answer for a record without a default procedure,
        // and the bytes the procedure leaves alone for the others.
        std::string bytes(size_t(definition.size), '\0');
        if (definition.set_defaults)
            definition.set_defaults(bytes.data());
        return bytes;
    }

    temporary_folder folder;
    std::string      saved_folder;
};

TEST_F(Preferences, EveryRecordsConversionProgramCoversIt)
{
    for (const preferences_definition* definition : all_records) {
        SCOPED_TRACE(definition->name);
        EXPECT_EQ(byte_swap_program_size(definition->byte_swap->codes), definition->size);
        EXPECT_EQ(definition->byte_swap->size, definition->size);
    }
}

TEST_F(Preferences, EveryRecordStartsFromItsDefaultsAndSurvivesSaveAndLoad)
{
    for (preferences_definition* definition : all_records) {
        SCOPED_TRACE(definition->name);
        void* record = load_preferences(definition);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(definition->data, record);
        EXPECT_EQ(record_bytes(*definition), defaults_of(*definition));

        // Flipping one bit at each end changes the record whatever its defaults are. The sample
        // must still pass its validation: on a little-endian machine its volume goes from 5 to 4.
        static_cast<char*>(record)[0] ^= 0x01;
        static_cast<char*>(record)[definition->size - 1] ^= 0x02;
        const std::string changed = record_bytes(*definition);
        ASSERT_TRUE(save_preferences(definition));
        // The file is big-endian, but the record in memory has to come out of the save in the
        // machine's own order.
        EXPECT_EQ(record_bytes(*definition), changed);

        // Without this the load below could be answered from memory and would prove nothing about
        // the file.
        dispose_preferences(definition);
        EXPECT_EQ(definition->data, nullptr);
        load_preferences(definition);
        EXPECT_EQ(record_bytes(*definition), changed);
    }
    EXPECT_EQ(get_pending_error_kind(), error_none);
}

TEST_F(Preferences, EveryRecordOfAnotherVersionOrSizeGivesWayToTheDefaults)
{
    for (preferences_definition* definition : all_records) {
        const std::string name = definition->name;
        const tag         tag_id = string_to_tag(definition->name);
        // Bytes of 0x11 differ from the defaults of both sample records, so stored data accepted
        // by mistake would show.
        const std::string data(size_t(definition->size), '\x11');
        // One version too old, one too new, one byte too many and one too few, each with the other
        // property correct.
        const std::string stored_cases[] = {
            stored_preferences(name, tag_id, static_cast<int16_t>(definition->version - 1), data),
            stored_preferences(name, tag_id, static_cast<int16_t>(definition->version + 1), data),
            stored_preferences(name, tag_id, definition->version, data + "x"),
            stored_preferences(name, tag_id, definition->version, data.substr(1))};
        for (const std::string& stored : stored_cases) {
            SCOPED_TRACE(name);
            store(name, stored);
            load_preferences(definition);
            EXPECT_EQ(record_bytes(*definition), defaults_of(*definition));

            // The next save writes the current version and size.
            ASSERT_TRUE(save_preferences(definition));
            dispose_preferences(definition);
            // The file is read directly below, so the tag code has to be finished with it first.
            close_local_tag_file();
            std::string saved = read_file(user("preferences/" + name));
            // For the sample record this is 64 + 12 = 76 bytes, so the odd byte of the stored case
            // is gone or made up.
            EXPECT_EQ(saved.size(), size_t(64 + definition->size));
            EXPECT_EQ(saved.substr(56, 2),
                      big_endian_16(static_cast<uint16_t>(definition->version)));
        }
    }
    EXPECT_EQ(get_pending_error_kind(), error_none);
}

TEST_F(Preferences, ARecordIsStoredBigEndianUnderItsName)
{
    auto* sample = static_cast<sample_preferences*>(load_preferences(&sample_definition));
    *sample = {7, 2, 0x123456, {'X', 'Y', 'Z', '\0'}};
    ASSERT_TRUE(save_preferences(&sample_definition));
    // The colour is stored as 00 12 34 56, yet the caller's pointer still sees the value it wrote.
    EXPECT_EQ(sample->color, 0x123456);
    close_local_tag_file();
    EXPECT_EQ(read_file(user("preferences/sample")),
              stored_preferences("sample", 'samp', 3, stored_sample));

    // The second half reads a file written by hand, so a mistake made alike in saving and loading
    // cannot cancel out.
    dispose_preferences(&sample_definition);
    store("sample", stored_preferences("sample", 'samp', 3, stored_sample));
    sample = static_cast<sample_preferences*>(load_preferences(&sample_definition));
    EXPECT_EQ(sample->volume, 7);
    EXPECT_EQ(sample->flags, 2);
    EXPECT_EQ(sample->color, 0x123456);
    EXPECT_STREQ(sample->initials, "XYZ");
}

struct validation_case
{
    const char* what;
    // Just the record's 12 bytes; the loop adds the header with the right version, so validation
    // alone decides.
    std::string stored;
    int16_t     volume;
    int16_t     flags;
};

TEST_F(Preferences, TheOwnersValidationDecidesAndMayCorrect)
{
    // Volume 11 is one too high, and the whole record falls back to the defaults: the flags are 1,
    // not the stored 2. Volume 10 is the highest allowed, and 0x7F is cut to 3 while the rest is
    // kept.
    const validation_case cases[] = {
        {"rejected volume",
         big_endian_16(11) + big_endian_16(2) + big_endian_32(0x123456) + "XYZ" + '\0', 5, 1},
        {"corrected flags",
         big_endian_16(10) + big_endian_16(0x7F) + big_endian_32(0x123456) + "XYZ" + '\0', 10, 3}};
    for (const validation_case& test : cases) {
        SCOPED_TRACE(test.what);
        store("sample", stored_preferences("sample", 'samp', 3, test.stored));
        auto* sample = static_cast<sample_preferences*>(load_preferences(&sample_definition));
        EXPECT_EQ(sample->volume, test.volume);
        EXPECT_EQ(sample->flags, test.flags);
        // Each case needs its own load from disk, so the record of this one has to go first.
        dispose_preferences(&sample_definition);
    }
}

TEST_F(Preferences, FilesAreForTheUserAlone)
{
    // A file an older run left readable by others is replaced.
    store("sample", stored_preferences("sample", 'samp', 3, stored_sample));
    ASSERT_EQ(chmod(user("preferences/sample").c_str(), 0644), 0);
    load_preferences(&sample_definition);
    ASSERT_TRUE(save_preferences(&sample_definition));
    // This record has no file yet, so the test covers a newly made file beside the replaced one.
    load_preferences(&counter_definition);
    ASSERT_TRUE(save_preferences(&counter_definition));
    EXPECT_EQ(get_permissions(user("preferences/sample")), 0600);
    EXPECT_EQ(get_permissions(user("preferences/counters")), 0600);
    EXPECT_EQ(get_permissions(user("preferences")), 0700);
}

TEST_F(Preferences, AFolderMadeOnTheFirstSaveIsForTheUserAlone)
{
    // Nothing was stored beforehand, so the folder is missing and the save has to make it.
    load_preferences(&counter_definition);
    ASSERT_TRUE(save_preferences(&counter_definition));
    EXPECT_EQ(get_permissions(user("preferences")), 0700);
    EXPECT_EQ(get_permissions(user("preferences/counters")), 0600);
}

TEST_F(Preferences, AFailedSaveIsReportedAndLeavesTheRecordAlone)
{
    // A plain file where the folder should be makes the save fail whatever rights the user running
    // the tests has.
    folder.write_file("user/preferences", "not a folder");
    auto* sample = static_cast<sample_preferences*>(load_preferences(&sample_definition));
    sample->volume = 9;
    // Taken after the edit, so the comparison shows both that the new volume survives and that the
    // failed save did not leave the record in big-endian order.
    const std::string before = record_bytes(sample_definition);
    EXPECT_FALSE(save_preferences(&sample_definition));
    EXPECT_THAT(get_collected_error_text(), HasSubstr("couldn't write sample preferences"));
    EXPECT_EQ(record_bytes(sample_definition), before);
}

TEST_F(Preferences, NothingIsSavedWhileNothingIsLoaded)
{
    // Saving without a load answers false but is not an error: no folder appears and nothing is
    // reported.
    EXPECT_FALSE(save_preferences(&sample_definition));
    EXPECT_EQ(get_permissions(user("preferences")), -1);
    EXPECT_EQ(get_pending_error_kind(), error_none);
}

} // namespace
