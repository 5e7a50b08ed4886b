/*
 * Tests the update server's protocol core by feeding it raw request bytes and comparing the queued
 * packets and downloads. The expected packets are written out byte by byte, so a mistake in the
 * build functions cannot hide in both sides of a comparison. Downloads are unpacked with zlib to
 * see whether they are whole or damaged. Options have to be set before a peer is built, because
 * the peer keeps its own copy.
 */
#include "update_peer.h"

#include <gtest/gtest.h>
#include <zlib.h>


#include "support/temporary_folder.h"

namespace update_peer_test {
namespace {

// Type 200 with length 8; the peer does not look at the last four bytes.
const peer_bytes hello = {0x00, 0xc8, 0x00, 0x08, 0x00, 0x04, 0x00, 0x01};
const peer_bytes size_request = {0x00, 0xce, 0x00, 0x04};
// Type 205 with length 12: patch number 2 at offset 4, then four bytes that only fill up the
// length.
const peer_bytes patch_request_2 = {0x00, 0xcd, 0x00, 0x0c, 0x00, 0x00,
                                    0x00, 0x02, 0x00, 0x00, 0x00, 0x00};

// The unpacked bytes, or "<damaged>" when zlib refuses the stream.
std::string gunzip(const peer_bytes& packed)
{
    z_stream stream{};
    inflateInit2(&stream, 15 + 16);
    // Room for 64 KiB, far more than the short patch text these tests unpack.
    std::string plain(1 << 16, '\0');
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(plain.data());
    stream.avail_out = static_cast<uInt>(plain.size());
    // Z_STREAM_END comes only after the trailing CRC and length have matched, so a cut stream and
    // a wrong CRC both count as damaged.
    const int result = inflate(&stream, Z_FINISH);
    plain.resize(stream.total_out);
    inflateEnd(&stream);
    return result == Z_STREAM_END ? plain : "<damaged>";
}

class UpdatePeer : public testing::Test
{
protected:
    void SetUp() override
    {
        folder.write_file("patch 2", "the second patch");
        options.patch_folder = folder.path();
        options.last_patch = 3;
        options.first_value = 1;
        options.size = 5000;
    }
    // Gives just the answers to this packet, provided earlier ones were taken, as take_answers
    // empties the queue.
    std::vector<peer_bytes> send(update_peer& peer, const peer_bytes& packet)
    {
        peer.receive(packet.data(), packet.size());
        return peer.take_answers();
    }
    temporary_folder    folder;
    update_peer_options options;
};

TEST_F(UpdatePeer, AnswersHelloAndSizeWithTheirPackets)
{
    update_peer peer(options);
    // 0x012c is type 300 and 0x10 the length of 16; the fields are 1, 0 and 3, with the
    // application version left at its default.
    EXPECT_EQ(send(peer, hello), (std::vector<peer_bytes>{{0x01, 0x2c, 0x00, 0x10, 0, 0, 0, 1, 0,
                                                            0, 0, 0, 0, 0, 0, 3}}));
    // 0x012f is type 303, and 0x1388 is the 5000 set in SetUp.
    EXPECT_EQ(send(peer, size_request),
              (std::vector<peer_bytes>{{0x01, 0x2f, 0x00, 0x08, 0x00, 0x00, 0x13, 0x88}}));
}

TEST_F(UpdatePeer, SendsTheAskedPatchPackedThenItsNameAndDone)
{
    update_peer peer(options);
    // In two pieces, as a stream may bring it.
    peer.receive(patch_request_2.data(), 5);
    // Five bytes hold the header and one byte more, while the length says 12, so nothing may be
    // handled yet.
    EXPECT_TRUE(peer.take_downloads().empty());
    peer.receive(patch_request_2.data() + 5, patch_request_2.size() - 5);
    const std::vector<update_peer_download> downloads = peer.take_downloads();
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].patch_number, 2);
    EXPECT_EQ(gunzip(downloads[0].data), "the second patch");
    // 0x14 is 20: the header, two zero fields of 4 bytes, seven characters and the closing zero.
    const peer_bytes name = {0x01, 0x2d, 0x00, 0x14, 0, 0, 0, 0, 0, 0, 0, 0,
                             'p',  'a',  't',  'c',  'h', ' ', '2', 0};
    const peer_bytes done = {0x01, 0x2e, 0x00, 0x08, 0, 0, 0, 0};
    EXPECT_EQ(downloads[0].follow_up, (std::vector<peer_bytes>{name, done}));
}

TEST_F(UpdatePeer, SwitchesChangeWhatIsAnswered)
{
    options.silent = true;
    update_peer silent(options);
    EXPECT_TRUE(send(silent, hello).empty());
    EXPECT_TRUE(send(silent, size_request).empty());

    // 600 is more than the packet's 16 bytes and 3 is less than a header; 0 shows that zero counts
    // as a set length, unlike the default -1.
    for (int32_t claimed : {600, 0, 3}) {
        options.silent = false;
        options.versions_length = claimed;
        update_peer peer(options);
        const std::vector<peer_bytes> answers = send(peer, hello);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0][2] << 8 | answers[0][3], claimed);
    }
}

TEST_F(UpdatePeer, DownloadFaultsDamageTheStream)
{
    struct fault_case
    {
        update_download_fault fault;
        std::string           unpacked;
        bool                  dropped;
    } cases[] = {{update_download_fault::not_gzip, "<damaged>", false},
                 {update_download_fault::truncated, "<damaged>", false},
                 {update_download_fault::bad_crc, "<damaged>", false},
                 {update_download_fault::drop_half_way, "<damaged>", true},
                 {update_download_fault::none, "the second patch", false}};
    // Half a stream is damaged in the same way for truncated and drop_half_way; only the flag
    // tells them apart.
    for (const fault_case& entry : cases) {
        options.fault = entry.fault;
        update_peer peer(options);
        peer.receive(patch_request_2.data(), patch_request_2.size());
        const std::vector<update_peer_download> downloads = peer.take_downloads();
        ASSERT_EQ(downloads.size(), 1u);
        EXPECT_EQ(gunzip(downloads[0].data), entry.unpacked) << static_cast<int>(entry.fault);
        EXPECT_EQ(downloads[0].drop_half_way, entry.dropped);
    }
}

} // namespace
} // namespace update_peer_test
