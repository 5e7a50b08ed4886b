/*
 * Exercises the update client from packet bytes up to an installed patch. Built and received
 * packets are compared with literal wire bytes, and a circular queue stands in for the control
 * connection when packets are cut out of a byte stream. For downloads, bytes go through the shared
 * download buffer into the temporary file xo94, which decompress_downloaded_file then checks and
 * unpacks into the plugins folder. Buffer and file are reached through free functions rather than
 * objects, so the fixture has to create the buffer before a download and close both afterwards.
 */
#include "online/update_client.h"

#include "network/circular_queue.h"
#include "online/circular_buffer.h"
#include "tags/tag_test_fixture.h"
#include "update_peer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace update_client_test {
namespace {

using tag_tests::fixture_file;

// Built from a range rather than a C string, so zero bytes inside a packet are kept and a
// comparison covers its full length.
std::string bytes_of(const std::vector<uint8_t>& values)
{
    return std::string(values.begin(), values.end());
}

std::string gzip(const std::string& plain)
{
    const peer_bytes packed = gzip_for_update_peer(peer_bytes(plain.begin(), plain.end()));
    return std::string(packed.begin(), packed.end());
}

// Builds a small tag file whose type and number a test can set apart from what the client expects.
// The tests use type 2 for a patch and type 1 for a plug-in. The explicit length 8 keeps the zero
// byte after the seven letters of "patched".
fixture_file patch_file(int16_t type, int16_t number)
{
    fixture_file file;
    file.type = type;
    file.number = number;
    file.name = "patch " + std::to_string(number);
    file.tags = {{"names", 'str#', 'name', std::string("patched\0", 8)}};
    return file;
}

// Skips every name that starts with a dot, hidden files included. A folder that can't be opened
// gives an empty set, just as an empty folder does, so a caller that must tell them apart has to
// look at the parent folder too.
std::set<std::string> folder_names(const std::string& path)
{
    std::set<std::string> names;
    if (DIR* folder = opendir(path.c_str())) {
        while (dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.')
                names.insert(entry->d_name);
        closedir(folder);
    }
    return names;
}

// A builder fills the packet in machine order and returns its length; byte_swap_update_packet with
// true then turns it to wire order. The patch request with language 5 shows what the one with
// language 0 can't: the language is written twice, as 00 05 00 05, after the four-byte patch
// number. The two application requests share one builder and differ in their type, 0xcb and 0xc9.
TEST(UpdatePackets, BuildersGiveTheWireBytes)
{
    struct builder_case
    {
        const char*                          name;
        std::function<int32_t(void*)>        build;
        std::vector<uint8_t>                 expected;
    } cases[] = {
        {"hello", build_update_hello_packet,
         {0x00, 0xc8, 0x00, 0x08, 0x00, 0x04, 0x00, 0x01}},
        {"patch 2, language 0",
         [](void* packet) { return build_update_patch_request_packet(packet, 2, 0); },
         {0x00, 0xcd, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}},
        {"patch 0x01020304, language 5",
         [](void* packet) { return build_update_patch_request_packet(packet, 0x01020304, 5); },
         {0x00, 0xcd, 0x00, 0x0c, 0x01, 0x02, 0x03, 0x04, 0x00, 0x05, 0x00, 0x05}},
        {"size request", build_update_size_request_packet, {0x00, 0xce, 0x00, 0x04}},
        {"application, language 3",
         [](void* packet) {
             return build_update_application_request_packet(packet,
                                                            update_application_request_packet, 3);
         },
         {0x00, 0xcb, 0x00, 0x08, 0x00, 0x04, 0x00, 0x03}},
        {"temporary application, language 1",
         [](void* packet) {
             return build_update_application_request_packet(
                 packet, update_temporary_application_request_packet, 1);
         },
         {0x00, 0xc9, 0x00, 0x08, 0x00, 0x04, 0x00, 0x01}},
    };
    for (const builder_case& entry : cases) {
        uint8_t packet[16] = {};
        const int32_t length = entry.build(packet);
        byte_swap_update_packet(packet, true);
        // The string is cut at the length the builder returned, so a wrong return value fails here
        // even when the bytes are right.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(packet), static_cast<size_t>(length)),
                  bytes_of(entry.expected))
            << entry.name;
    }
}

// One server packet in both forms: bytes as they come off the wire, header included, and the
// numbers they must turn into.
struct received_case
{
    const char*          name;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> values; // the s32 fields after the header, machine order
};

// Swaps each packet to machine order, checks header and fields, then swaps back and expects the
// first bytes again. In the size packet, 00 01 86 a0 must read as 100000. The second swap starts
// from a machine-order header, so the direction flag has to match the state the packet is in.
TEST(UpdatePackets, ServerPacketsAsReceivedSwapToTheirFieldsAndBack)
{
    const received_case cases[] = {
        {"versions",
         {0x01, 0x2c, 0x00, 0x10,  // 300, 16
          0x00, 0x00, 0x00, 0x03,  // first value
          0x00, 0x00, 0x01, 0x00,  // application version
          0x00, 0x00, 0x00, 0x07}, // last patch
         {3, 256, 7}},
        {"file name",
         {0x01, 0x2d, 0x00, 0x10, // 301, 16
          0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xfe, 'p', '2', 0, 0},
         {0, -2}},
        {"transfer done", {0x01, 0x2e, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00}, {0}},
        {"size", {0x01, 0x2f, 0x00, 0x08, 0x00, 0x01, 0x86, 0xa0}, {100000}},
    };
    for (const received_case& entry : cases) {
        uint8_t packet[32] = {};
        std::memcpy(packet, entry.bytes.data(), entry.bytes.size());
        byte_swap_update_packet(packet, false);
        update_packet_header header;
        std::memcpy(&header, packet, sizeof header);
        EXPECT_EQ(header.type, (entry.bytes[0] << 8) | entry.bytes[1]) << entry.name;
        EXPECT_EQ(header.length, static_cast<int16_t>(entry.bytes.size())) << entry.name;
        for (size_t field = 0; field < entry.values.size(); field++) {
            int32_t value;
            // Fields start after the four-byte header, so field 1 lies at offset 8. memcpy is used
            // because a byte array promises no alignment for an int32_t.
            std::memcpy(&value, packet + 4 + 4 * field, 4);
            EXPECT_EQ(value, entry.values[field]) << entry.name << " field " << field;
        }
        // The name follows the header and two numbers, 4 + 8 = 12 bytes in. It is text, so its
        // bytes must keep their order.
        if (header.type == update_file_name_packet) {
            EXPECT_STREQ(reinterpret_cast<char*>(packet) + 12, "p2");
        }
        byte_swap_update_packet(packet, true);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(packet), entry.bytes.size()),
                  bytes_of(entry.bytes))
            << entry.name;
    }
}

// The swap must go by the claimed length as well as by the type. A versions packet of 8 bytes is
// too short for its three numbers, which need 16, so its payload stays as it was. Type 0x0130, or
// 304, has no known layout, and there even the header is left alone.
TEST(UpdatePackets, ShortOrUnknownPacketsKeepTheirPayload)
{
    // A versions packet claiming 8 bytes: only the header turns.
    uint8_t short_versions[16] = {0x01, 0x2c, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, 8};
    byte_swap_update_packet(short_versions, false);
    EXPECT_EQ(reinterpret_cast<int16_t*>(short_versions)[0], 300);
    EXPECT_EQ(reinterpret_cast<int16_t*>(short_versions)[1], 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(short_versions) + 4, 4), "\1\2\3\4");

    uint8_t unknown[8] = {0x01, 0x30, 0x00, 0x08, 1, 2, 3, 4};
    const std::string before(reinterpret_cast<char*>(unknown), sizeof unknown);
    byte_swap_update_packet(unknown, false);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(unknown), sizeof unknown), before);
}

// Gives each test its own empty queue of 4096 bytes, to be filled with raw wire bytes in whatever
// portions the test needs.
class UpdateControlQueue : public testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(new_circular_queue("update control queue", &queue, 4096)); }
    void TearDown() override { dispose_circular_queue(&queue); }
    void put(const std::vector<uint8_t>& bytes)
    {
        ASSERT_TRUE(circular_queue_put(bytes.data(), static_cast<int32_t>(bytes.size()), &queue));
    }
    circular_queue queue{};
};

// The first put holds 6 of a packet's 8 bytes, so nothing may be taken yet. The second adds the
// missing 2 and a whole further packet, and each read must hand out exactly one. The flag starts
// as true to show that an incomplete packet sets it to false. The type's low byte is found at
// buffer[1], so the packet comes out still in wire order.
TEST_F(UpdateControlQueue, TakesWholePacketsOneAtATime)
{
    uint8_t buffer[512];
    bool    broken = true;
    put({0x01, 0x2e, 0x00, 0x08, 0x00, 0x00});
    EXPECT_FALSE(read_update_packet(&queue, buffer, 512, true, &broken));
    EXPECT_FALSE(broken);
    put({0x00, 0x00, 0x01, 0x2f, 0x00, 0x08, 0x00, 0x00, 0x00, 0x09});
    ASSERT_TRUE(read_update_packet(&queue, buffer, 512, true, &broken));
    EXPECT_EQ(buffer[1], 0x2e);
    ASSERT_TRUE(read_update_packet(&queue, buffer, 512, true, &broken));
    EXPECT_EQ(buffer[1], 0x2f);
    EXPECT_EQ(buffer[7], 0x09);
    EXPECT_FALSE(read_update_packet(&queue, buffer, 512, true, &broken));
    EXPECT_TRUE(circular_queue_is_empty(&queue));
}

// The length bytes 02 58 claim 600, more than the 512-byte buffer can take. Such a packet is
// neither removed nor treated as a break: all 8 bytes remain queued after two reads. The second
// search starts one past the first hit and must find nothing, which proves a single warning.
TEST_F(UpdateControlQueue, AnOversizedPacketStaysAndIsWarnedAboutOnce)
{
    uint8_t buffer[512];
    bool    broken = false;
    put({0x01, 0x2e, 0x02, 0x58, 0x00, 0x00, 0x00, 0x00}); // length 600
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_update_packet(&queue, buffer, 512, true, &broken));
    EXPECT_FALSE(read_update_packet(&queue, buffer, 512, true, &broken));
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(broken);
    EXPECT_EQ(circular_queue_bytes_used(&queue), 8);
    const std::string warning = "received an unusually large packet";
    ASSERT_NE(warnings.find(warning), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find(warning, warnings.find(warning) + 1), std::string::npos) << warnings;
}

// A length counts the header's own four bytes, so 0 to 3 can't describe a packet and there is no
// telling where the next one starts.
TEST_F(UpdateControlQueue, ALengthBelowTheHeaderBreaksTheConnection)
{
    for (uint8_t length = 0; length < 4; length++) {
        // Empties the queue first, or bytes left from the previous length would be read in place
        // of the new ones.
        reset_circular_queue(&queue);
        put({0x01, 0x2e, 0x00, length, 0x00, 0x00, 0x00, 0x00});
        uint8_t buffer[512];
        bool    broken = false;
        EXPECT_FALSE(read_update_packet(&queue, buffer, 512, true, &broken));
        EXPECT_TRUE(broken) << int(length);
    }
}

// Adds the download buffer to a test's user folder. Teardown runs in the reverse order of setup,
// with the file closed before the buffer goes, and it also runs for tests that never opened a
// download.
class UpdateDownload : public tag_tests::TagFilesTest
{
  protected:
    void SetUp() override
    {
        TagFilesTest::SetUp();
        ASSERT_TRUE(create_update_download_buffer());
    }
    void TearDown() override
    {
        close_download_file();
        dispose_update_download_buffer();
        TagFilesTest::TearDown();
    }
    // Passes bytes through the buffer into the temporary file in pieces the
    // buffer can hold, as the data connection and the waits do.
    void download(const std::string& bytes)
    {
        ASSERT_TRUE(open_download_file());
        // Each piece is drained before the next is written, so a download may be larger than the
        // buffer. Empty input skips the loop and leaves an open file without content.
        for (size_t at = 0; at < bytes.size(); at += 100000) {
            const std::string piece = bytes.substr(at, 100000);
            ASSERT_TRUE(write_circular_buffer(get_update_download_buffer(), piece.data(),
                                              static_cast<int32_t>(piece.size())));
            ASSERT_TRUE(write_out_file());
        }
    }
};

TEST_F(UpdateDownload, TheTemporaryFileIsPrivateAndTakesMoreThanTheBuffer)
{
    std::string bytes(300000, '\0');
    // The pattern repeats every 768 bytes, which doesn't divide the buffer size of 131072. A
    // stretch lost or doubled at the buffer's wrap would therefore shift the pattern and show up
    // in the comparison.
    for (size_t at = 0; at < bytes.size(); at++)
        bytes[at] = static_cast<char>(at * 7 / 3);
    download(bytes);
    EXPECT_EQ(read_file(user("xo94")), bytes);
    EXPECT_EQ(get_permissions(user("xo94")), 0600);
    EXPECT_EQ(circular_buffer_bytes_used(get_update_download_buffer()), 0);
    close_download_file();
    EXPECT_EQ(get_permissions(user("xo94")), -1);
}

// A symbolic link already stands at the temporary file's path. The download has to replace it:
// writing through it would change the target, which must still read "kept".
TEST_F(UpdateDownload, ALinkInPlaceOfTheTemporaryFileIsNotFollowed)
{
    const std::string target = folder.write_file("target", "kept");
    ASSERT_EQ(symlink(target.c_str(), user("xo94").c_str()), 0);
    download("new bytes");
    EXPECT_EQ(read_file(target), "kept");
    EXPECT_EQ(read_file(user("xo94")), "new bytes");
}

// The installed file must equal the unpacked patch byte for byte. The listing of the user folder
// also shows that xo94 is gone once the patch is installed.
TEST_F(UpdateDownload, AGoodPatchIsInstalledUnderItsName)
{
    const std::string patch = patch_file(2, 2).bytes();
    download(gzip(patch));
    EXPECT_TRUE(decompress_downloaded_file("vosk2 patch 2", 2));
    EXPECT_EQ(read_file(user("plugins/vosk2 patch 2")), patch);
    EXPECT_EQ(folder_names(user("")), (std::set<std::string>{"local", "plugins"}));
}

// Each row spoils one thing and leaves the rest acceptable, so the warning must name that very
// fault. The patch asked for is number 3 throughout, which is why a well-formed patch 4 is
// refused. The rows about names carry a good download, so only the name can be the reason.
TEST_F(UpdateDownload, BadDownloadsAreRefusedAndNothingIsInstalled)
{
    const std::string patch = patch_file(2, 3).bytes();
    std::string       bad_crc = gzip(patch);
    // A gzip stream ends with four bytes of CRC and four of length, low byte first. This flips a
    // bit in the CRC's first byte; the change to the last byte below adds 16777216 to the stated
    // length.
    bad_crc[bad_crc.size() - 8] ^= 0x40;
    std::string bad_length = gzip(patch);
    bad_length[bad_length.size() - 1] ^= 0x01;
    struct bad_case
    {
        const char* name;
        std::string download;
        std::string file_name;
        std::string fault;
    } cases[] = {
        {"plain data", patch, "p3", "no gzip data"},
        {"truncated", gzip(patch).substr(0, gzip(patch).size() / 2), "p3", "cut short"},
        {"no trailer", gzip(patch).substr(0, gzip(patch).size() - 8), "p3", "cut short"},
        {"bad CRC", bad_crc, "p3", "damaged"},
        {"bad length", bad_length, "p3", "damaged"},
        {"empty", "", "p3", "no gzip data"},
        {"not a tag file", gzip("hello there"), "p3", "no sound tag file"},
        {"a plug-in", gzip(patch_file(1, 3).bytes()), "p3", "no patch"},
        {"another number", gzip(patch_file(2, 4).bytes()), "p3", "another patch number"},
        {"a path", gzip(patch), "../p3", "no plain file name"},
        {"a folder", gzip(patch), "sub/p3", "no plain file name"},
        {"dot dot", gzip(patch), "..", "no plain file name"},
        {"no name", gzip(patch), "", "no plain file name"},
    };
    for (const bad_case& entry : cases) {
        download(entry.download);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(decompress_downloaded_file(entry.file_name.c_str(), 3)) << entry.name;
        const std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_NE(warnings.find("patch 3 refused: "), std::string::npos) << entry.name;
        EXPECT_NE(warnings.find(entry.fault), std::string::npos) << entry.name << ": " << warnings;
        // An empty result alone could also mean that plugins is missing; the next check rules that
        // out and shows that the refused download left no temporary file.
        EXPECT_EQ(folder_names(user("plugins")), std::set<std::string>{}) << entry.name;
        EXPECT_EQ(folder_names(user("")), (std::set<std::string>{"local", "plugins"}))
            << entry.name;
        clear_error();
    }
}

// No temporary file was opened here, so the call must fail with its usual warning instead of
// reading something that isn't there.
TEST_F(UpdateDownload, WithoutADownloadNothingIsUnpacked)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(decompress_downloaded_file("p2", 2));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("patch 2 refused"), std::string::npos);
}

TEST(UpdateVersion, ThisBuildReportsApplicationVersionZero)
{
    EXPECT_EQ(get_update_application_version(), 0);
}

} // namespace
} // namespace update_client_test
