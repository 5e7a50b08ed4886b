// What the tag file system's tests share: a fresh per-user directory (the
// working directory, as at run time) and data directory per test, and a
// builder of monolithic files that computes its checksums with zlib itself,
// so that the fixtures never come from the code under test.
#pragma once

#include "base/errors.h"
#include "base/machine.h"
#include "platform/zorv_paths.h"
#include "support/environment.h"
#include "support/temporary_folder.h"
#include "tags/local_tags.h"
#include "tags/tag_file_opening.h"
#include "tags/tag_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tag_tests {

// The braces make a string of exactly two characters, so zero bytes are kept: 0x0003 becomes 00
// 03.
inline std::string big_endian_16(uint16_t value)
{
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}

inline std::string big_endian_32(uint32_t value)
{
    return big_endian_16(static_cast<uint16_t>(value >> 16)) +
           big_endian_16(static_cast<uint16_t>(value));
}

// Overwrites in place, so later offsets stay valid. At least four bytes must remain from the
// position on, or the string would grow.
inline void put_big_endian_32(std::string& bytes, size_t at, uint32_t value)
{
    bytes.replace(at, 4, big_endian_32(value));
}

// The casts through unsigned char matter where char is signed: a byte of 0x80 or more would
// otherwise be sign-extended and spoil the higher bytes.
inline uint32_t get_big_endian_32(const std::string& bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<unsigned char>(bytes[at + 3]);
}

// text in a field of size bytes, NUL-padded.
inline std::string padded(const std::string& text, size_t size)
{
    // Longer text is cut to the field. Text that fills the field exactly leaves no terminating
    // NUL, so a 32-byte name field holds at most 31 characters and its end.
    std::string field = text.substr(0, size);
    field.resize(size, '\0');
    return field;
}

// The running CRC-32 as stored in tag files: zlib's CRC without the final
// inversion.
inline uint32_t running_crc(const std::string& bytes)
{
    // For empty input zlib returns 0, so the stored value is 0xFFFFFFFF. A file without tag data
    // carries that as its data checksum.
    return static_cast<uint32_t>(
               crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                     static_cast<uInt>(bytes.size()))) ^
           0xFFFFFFFFu;
}

// Tests fill this by position, so the order of the fields is part of its use. The defaults let
// them stop after the data.
struct fixture_tag
{
    std::string name;
    tag         group;
    tag         tag_id;
    std::string data;
    int16_t     version = 1;
    int32_t     user_data = 0;
    uint8_t     kind = 0;
};

// Takes 112 bytes in the file: id, eight zero bytes and user data make 16, followed by 32 for the
// name and 64 for the description.
struct fixture_entry_point
{
    tag         tag_id;
    std::string name;
    std::string description;
    int32_t     user_data = 0;
};

constexpr size_t header_size = 128;
// The checksum lies inside the 128 bytes it covers, which is why seal has to clear it first.
constexpr size_t header_checksum_offset = 116;

// A monolithic file laid out field by field as the format describes it.
struct fixture_file
{
    // Also copied into the tag headers, so a file and its tags agree on the type. The tests use 3
    // for base files, 2 for a patch and 1 for a plug-in.
    int16_t                          type = 3;
    int16_t                          number = 0;
    std::string                      name = "fixture";
    std::string                      url;
    std::vector<fixture_entry_point> entry_points;
    std::vector<fixture_tag>         tags;

    // Lays out the header, the entry points, the tag headers and then the data. The counts and
    // sizes come from the vectors, so the result is consistent until a test patches it.
    std::string bytes() const
    {
        std::string points;
        for (const fixture_entry_point& point : entry_points)
            points += big_endian_32(static_cast<uint32_t>(point.tag_id)) + std::string(8, '\0') +
                      big_endian_32(static_cast<uint32_t>(point.user_data)) +
                      padded(point.name, 32) + padded(point.description, 64);
        std::string headers;
        std::string data;
        // Where the data begins, counted from the start of the file. Two tags without entry points
        // give 128 + 128 = 256. It has to be known before the loop, because the tag headers store
        // absolute offsets.
        uint32_t    offset = static_cast<uint32_t>(header_size + points.size() + 64 * tags.size());
        for (const fixture_tag& entry : tags) {
            // The data gathered so far gives this tag's place: after a first tag of 8 bytes, the
            // second one's data starts at offset + 8. The data is therefore appended only after
            // the header is built.
            headers += std::string(2, '\0') + '\0' + static_cast<char>(type) +
                       padded(entry.name, 32) + big_endian_32(static_cast<uint32_t>(entry.group)) +
                       big_endian_32(static_cast<uint32_t>(entry.tag_id)) +
                       big_endian_32(offset + static_cast<uint32_t>(data.size())) +
                       big_endian_32(static_cast<uint32_t>(entry.data.size())) +
                       big_endian_32(static_cast<uint32_t>(entry.user_data)) +
                       big_endian_16(static_cast<uint16_t>(entry.version)) +
                       static_cast<char>(entry.kind) + '\0' + "vsk2";
            data += entry.data;
        }
        // Type, number, name and address fill the first 100 bytes. The counts follow at 100 and
        // 102, the data checksum at 104, the total length at 112, the header checksum at 116 and
        // the signature at 124.
        std::string header = big_endian_16(static_cast<uint16_t>(type)) +
                             big_endian_16(static_cast<uint16_t>(number)) + padded(name, 32) +
                             padded(url, 64) +
                             big_endian_16(static_cast<uint16_t>(entry_points.size())) +
                             big_endian_16(static_cast<uint16_t>(tags.size())) +
                             big_endian_32(running_crc(data)) + big_endian_32(0) +
                             big_endian_32(static_cast<uint32_t>(offset + data.size())) +
                             big_endian_32(0) + big_endian_32(0) + "dng2";
        return seal(header + points + headers + data);
    }

    // Stores the header checksum of the first 128 bytes again, after a test
    // changed a field it wants looked at past the checksum.
    static std::string seal(std::string file)
    {
        // The checksum is computed with its own field set to zero. Without this step, sealing a
        // file a second time would include the old value and give a different result.
        put_big_endian_32(file, header_checksum_offset, 0);
        put_big_endian_32(file, header_checksum_offset, running_crc(file.substr(0, header_size)));
        return file;
    }
};

// The plug-in row of the file of that name, or -1.
inline int32_t find_plugin_row(const std::string& name)
{
    // Returns the row that open_game_plugin takes. The name must match exactly, including case.
    plugin_info plugins[32];
    int32_t     count = list_plugins(plugins);
    for (int32_t row = 0; row < count; row++)
        if (name == plugins[row].name)
            return row;
    return -1;
}

inline void start_errors_once()
{
    // The error system is shared by the whole test process while the fixture is set up per test,
    // so the flag has to outlive the fixture object.
    static bool started = false;
    if (!started) {
        read_system_version();
        initialize_errors("Vosk II");
    }
    started = true;
}

struct progress_call
{
    int16_t operation;
    int32_t value;
    bool    operator==(const progress_call&) const = default;
};

// Global because the progress procedures are plain functions without access to the fixture. SetUp
// empties both records, so a test sees only its own calls.
inline std::vector<progress_call> progress_calls;
inline int32_t                    loading_steps = 0;

// Keeps the operation and value but drops the text, so comparisons do not depend on wording.
inline int32_t record_progress(int16_t operation, const char*, int32_t value)
{
    progress_calls.push_back({operation, value});
    return 0;
}

inline void count_loading_step()
{
    loading_steps++;
}

// The per-user directory ".zorv/vosk2" is the working directory, as after
// start-up; the data directory is "data" with "tags" and "plugins".
class TagFilesTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Has to come first, since clear_error and the later calls rely on the error system being
        // set up.
        start_errors_once();
        clear_error();
        folder.make_folder(".zorv", 0700);
        folder.make_folder(".zorv/vosk2", 0700);
        folder.make_folder("data");
        folder.make_folder("data/tags");
        folder.make_folder("data/plugins");
        zorv_setgamename("vosk2");
        zorv_initpaths("vosk2");
        char working[PATH_MAX];
        // The working directory belongs to the process, so it is remembered here and restored in
        // TearDown. If it cannot be read, the root directory stands in.
        saved_folder = getcwd(working, sizeof working) ? working : "/";
        ASSERT_EQ(chdir(user("").c_str()), 0);
        progress_calls.clear();
        loading_steps = 0;
        // Installed before the tag files are initialized, after the counters were reset, so that
        // loading steps are counted from the start.
        set_tag_files_progress_procedures(record_progress, count_loading_step);
        initialize_tag_files();
    }

    void TearDown() override
    {
        close_tag_files();
        set_tag_files_progress_procedures(nullptr, nullptr);
        // Leaves the temporary folder before the member that owns it is destroyed, and keeps the
        // next test from starting inside it.
        EXPECT_EQ(chdir(saved_folder.c_str()), 0);
    }

    std::string user(const std::string& relative) const
    {
        return folder.join(".zorv/vosk2/" + relative);
    }

    std::string data(const std::string& relative) const { return folder.join("data/" + relative); }

    void write_base_file(const std::string& name, const fixture_file& file) const
    {
        folder.write_file("data/tags/" + name, file.bytes());
    }

    void write_plugin(const std::string& name, const fixture_file& file) const
    {
        folder.write_file(".zorv/vosk2/plugins/" + name, file.bytes());
    }

    // The data of the visible tag, or "<none>".
    static std::string read_tag(tag group, tag tag_id)
    {
        // The two failure texts tell a tag that is not visible from one that is listed but whose
        // data cannot be read. The number of bytes read is the size the table reports.
        int32_t  index = find_tag(group, tag_id);
        tag_info info;
        if (index == -1 || !get_tag_info(index, &info))
            return "<none>";
        std::string bytes(static_cast<size_t>(info.size), '\0');
        return tag_file_read(index, 0, info.size, bytes.data()) ? bytes : "<unreadable>";
    }

    static std::string collected_errors() { return get_collected_error_text(); }

    // Has to be declared before the two environment variables, which take their paths from it
    // during construction. Both are therefore set before SetUp initializes the paths.
    temporary_folder            folder;
    scoped_environment_variable home{"HOME", folder.path().c_str()};
    scoped_environment_variable data_directory{"VOSK2_DATA", folder.join("data").c_str()};
    std::string                 saved_folder;
};

} // namespace tag_tests
