/*
 * Exercises the search for games on a local network over real loopback sockets, with a test
 * playing either side by hand where it needs exact bytes. The searching side works only inside
 * calls made by the test thread: start reports once, and each idle may send a request, take in
 * answers and report hosts through the callback into one vector. Most steps therefore send
 * datagrams, sleep briefly so they can queue, idle, and then inspect that vector. The fixture aims
 * broadcasts at the loopback network and owns the config, the port and an optional fake host.
 * Idling, binding a found host and ending all need a start first.
 */
#include "network/lan_enumeration.h"

#include "network/configuration_strings.h"
#include "network_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace network_test;

namespace {

// Written in host byte order, like INADDR_LOOPBACK. It keeps the requests on this machine while
// still going through the broadcast path.
const uint32_t loopback_broadcast = 0x7FFFFFFF; // 127.255.255.255

// Holds copies of the item's fields rather than its pointer, so checks made after later idles
// don't depend on how long the item lives.
struct found_host
{
    int32_t     code;
    uint32_t    address;
    std::string name;
};

// The enumeration runs on the main thread, so its callback needs no lock.
void record_host(void* context, int32_t code, NMEnumerationItem* item)
{
    auto* hosts = static_cast<std::vector<found_host>*>(context);
    // A report without an item becomes address 0 and an empty name.
    hosts->push_back({code, item ? item->address : 0, item ? item->name : ""});
}

// The request as it leaves an x86 machine: 0xFDFCFBFA in its own byte order.
std::vector<uint8_t> request_bytes(size_t size = 512)
{
    std::vector<uint8_t> bytes;
    while (bytes.size() < size)
        bytes.insert(bytes.end(), {0xFA, 0xFB, 0xFC, 0xFD});
    // The loop appends whole four-byte words, so it may overshoot. Size 511 grows to 512 bytes and
    // loses its last 0xFD here, giving a request one byte short.
    bytes.resize(size);
    return bytes;
}

// A response as a host sends it, every field big-endian.
std::vector<uint8_t> response_bytes(uint32_t game_id, const char* name, uint32_t tag = 0xAFBFCFDF)
{
    // Twenty bytes are listed and the language zeroes the other 36: 20 + 32 + 4 = 56.
    uint8_t bytes[56] = {
        uint8_t(tag >> 24),
        uint8_t(tag >> 16),
        uint8_t(tag >> 8),
        uint8_t(tag),
        uint8_t(game_id >> 24),
        uint8_t(game_id >> 16),
        uint8_t(game_id >> 8),
        uint8_t(game_id),
        0x00,
        0x00,
        0x01,
        0x00, // version 256
        0x0A,
        0x00,
        0x00,
        0x09, // address, replaced by the source address
        0x12,
        0x34, // port, replaced by the source port
        0x00,
        0x00, // reserved
    };        // then the name in 32 bytes and a data length of 0
    // Copying at most 31 characters leaves the last name byte zero, so even a long name stays
    // terminated.
    std::strncpy(reinterpret_cast<char*>(bytes + 20), name, 31);
    return std::vector<uint8_t>(bytes, bytes + sizeof(bytes));
}

class LanEnumeration : public NetworkTest
{
  protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        // Has to come before any enumeration starts, or a request could leave for the real
        // network.
        set_enumeration_broadcast_address_for_testing(loopback_broadcast);
        port = free_port();
        config = make_config(tcp_mode_stream | tcp_mode_datagram, "", port);
    }

    void TearDown() override
    {
        // The result is ignored because tests that never started an enumeration, or already ended
        // it, pass through here too. Ending comes before disposal, since the config holds the
        // enumeration's socket.
        ProtocolEndEnumeration(config);
        ProtocolDisposeConfig(config);
        if (fake_host >= 0)
            close(fake_host);
        // The address is shared by the whole process, so it is put back for later tests.
        set_enumeration_broadcast_address_for_testing(INADDR_BROADCAST);
        NetworkTest::TearDown();
    }

    TCPConfig* module_config() { return static_cast<TCPConfig*>(config->module_config); }

    // Consumes the report that enumeration has started, so hosts[0] is the first host found
    // afterwards. A failed ASSERT here leaves only this helper, not the calling test.
    void start()
    {
        ASSERT_EQ(NMStartEnumeration(module_config(), record_host, &hosts), 0);
        ASSERT_EQ(hosts.size(), 1u);
        EXPECT_EQ(hosts[0].code, kNMEnumerationStarted);
        hosts.clear();
    }

    // Starts enumerating with a fake host on the game's port; returns where the
    // first request came from, which is where answers go.
    sockaddr_in start_with_fake_host()
    {
        fake_host = bound_socket(SOCK_DGRAM, port, INADDR_ANY);
        start();
        EXPECT_EQ(ProtocolIdleEnumeration(config), 0);
        sockaddr_in source = {};
        EXPECT_TRUE(wait_readable(fake_host));
        // Larger than a request, so an overlong one shows up as a wrong length instead of being
        // cut to 512.
        uint8_t   request[600];
        socklen_t length = sizeof(source);
        EXPECT_EQ(recvfrom(fake_host, request, sizeof(request), 0,
                           reinterpret_cast<sockaddr*>(&source), &length),
                  512);
        return source;
    }

    // The sending socket matters: its port becomes the source port, which is part of what tells
    // hosts apart. Requests to a real host are sent through here as well.
    void answer(int socket, const sockaddr_in& to, const std::vector<uint8_t>& bytes)
    {
        sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof(to));
    }

    uint16_t                port = 0;
    // Stays -1 in tests that bind no fake host; otherwise TearDown closes it.
    int                     fake_host = -1;
    NMConfig*               config = nullptr;
    std::vector<found_host> hosts;
};

} // namespace

TEST_F(LanEnumeration, RequestIsSentInTheSendersByteOrderEvery500Milliseconds)
{
    fake_host = bound_socket(SOCK_DGRAM, port, INADDR_ANY);
    start();
    ASSERT_EQ(ProtocolIdleEnumeration(config), 0);
    ASSERT_TRUE(wait_readable(fake_host));
    uint8_t request[600];
    ASSERT_EQ(recv(fake_host, request, sizeof(request), 0), 512);
    EXPECT_EQ(std::vector<uint8_t>(request, request + 512), request_bytes());

    ASSERT_EQ(ProtocolIdleEnumeration(config), 0);
    EXPECT_FALSE(wait_readable(fake_host, 200)); // too soon for the next one
    // With the 200 ms spent waiting above, at least 550 ms have passed since the first request,
    // just over the interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    ASSERT_EQ(ProtocolIdleEnumeration(config), 0);
    EXPECT_TRUE(wait_readable(fake_host));
}

TEST_F(LanEnumeration, HostingEndpointAnswersWithABigEndianResponse)
{
    NMEndpoint* host = nullptr;
    recorder    host_events;
    NMConfig*   host_config =
        make_config(tcp_mode_stream | tcp_mode_datagram, "", port, "Fjord battle");
    // The last argument is 0 for the side that hosts and 1 for the side that joins.
    ASSERT_EQ(ProtocolOpenEndpoint(host_config, recorder::notify, &host_events, &host, 0), 0);

    const int                  player = bound_socket(SOCK_DGRAM);
    const sockaddr_in          to = loopback(port);
    const std::vector<uint8_t> request = request_bytes();
    answer(player, to, request);
    ASSERT_TRUE(wait_readable(player));
    uint8_t response[100];
    ASSERT_EQ(recv(player, response, sizeof(response), 0), 56);
    std::vector<uint8_t> expected = response_bytes('vosk', "Fjord battle");
    std::memset(&expected[12], 0, 4); // bound to any address
    // The port goes high byte first: 3453 is 0x0D7D and becomes 0x0D, 0x7D.
    expected[16] = uint8_t(port >> 8);
    expected[17] = uint8_t(port);
    EXPECT_EQ(std::vector<uint8_t>(response, response + 56), expected);

    // With answering off the request is still taken out, unanswered.
    ASSERT_EQ(ProtocolStopAnsweringEnumeration('Inet'), 0);
    answer(player, to, request);
    EXPECT_FALSE(wait_readable(player, 300));
    ASSERT_EQ(ProtocolAnswerEnumeration('Inet'), 0);
    // Covers both requests so far: neither the answered nor the unanswered one may reach the
    // owner.
    EXPECT_EQ(host_events.count(kNMDatagramReady), 0);

    // Almost-requests are datagrams for the endpoint's owner.
    std::vector<uint8_t> one_word_off = request;
    // Keeps the length at 512, so only a comparison of the contents can tell it from a request.
    // The 511-byte datagram is the opposite case: right contents, wrong length.
    one_word_off[100] = 0;
    for (const auto& datagram : {request_bytes(511), one_word_off})
        answer(player, to, datagram);
    // The wait also gives both datagrams time to reach the owner before they are counted.
    EXPECT_FALSE(wait_readable(player, 300));
    EXPECT_EQ(host_events.count(kNMDatagramReady), 2);

    close(player);
    EXPECT_EQ(ProtocolCloseEndpoint(host, true), 0);
    ProtocolDisposeConfig(host_config);
}

TEST_F(LanEnumeration, PlayerFindsAHostAndJoinsIt)
{
    NMEndpoint* host = nullptr;
    recorder    host_events;
    recorder    accepted;
    // The accepted connection reports to its own recorder, which keeps its events apart from those
    // of the listening endpoint. The cookie identifies the request being accepted.
    host_events.handler = [&accepted](NMEndpoint* endpoint, uint32_t code, void* cookie) {
        if (code == kNMConnectionRequest)
            ProtocolAcceptConnection(endpoint, cookie, recorder::notify, &accepted);
    };
    NMConfig* host_config = make_config(tcp_mode_stream | tcp_mode_datagram, "", port, "Fjord");
    ASSERT_EQ(ProtocolOpenEndpoint(host_config, recorder::notify, &host_events, &host, 0), 0);

    // Called directly instead of through start(), so the report of the start stays at index 0 and
    // the host is expected at index 1.
    ASSERT_EQ(ProtocolStartEnumeration(config, record_host, &hosts, 0), 0);
    // Three seconds leave room for several requests at 500 ms intervals, should the first go
    // unanswered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (hosts.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        ProtocolIdleEnumeration(config);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[1].code, kNMEnumerationHostFound);
    EXPECT_EQ(hosts[1].address, uint32_t{INADDR_LOOPBACK});
    EXPECT_EQ(hosts[1].name, "Fjord");

    // Turns the search result into a config that can be opened: afterwards the same config
    // connects the player to the host found.
    ASSERT_EQ(NMBindEnumerationItem(module_config(), INADDR_LOOPBACK), 0);
    EXPECT_EQ(module_config()->host_name[0], 0);
    EXPECT_EQ(module_config()->port, port);
    recorder    player_events;
    NMEndpoint* player = nullptr;
    ASSERT_EQ(ProtocolOpenEndpoint(config, recorder::notify, &player_events, &player, 1), 0);
    event joined = {};
    ASSERT_TRUE(accepted.wait_for(kNMAcceptComplete, &joined));

    EXPECT_EQ(ProtocolCloseEndpoint(player, true), 0);
    EXPECT_TRUE(accepted.wait_for(kNMEndpointClosed));
    EXPECT_EQ(ProtocolCloseEndpoint(host, false), 0);
    ProtocolDisposeConfig(host_config);
}

TEST_F(LanEnumeration, HostsAreListedByAddressAndPortAndDropWhenSilent)
{
    const int         second = bound_socket(SOCK_DGRAM); // same address, another port
    const sockaddr_in player = start_with_fake_host();
    answer(fake_host, player, response_bytes('vosk', "first"));
    answer(second, player, response_bytes('vosk', "second"));
    // A repeat from a known address and port only counts as a sign of life. It causes no second
    // report, and the name reported first stands.
    answer(second, player, response_bytes('vosk', "second again"));
    answer(fake_host, player, response_bytes('othr', "other game"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(ProtocolIdleEnumeration(config), 0);
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0].name, "first");
    EXPECT_EQ(hosts[1].name, "second");
    EXPECT_EQ(module_config()->enumeration.host_count, 2);

    // The first host keeps answering, the second falls silent.
    const auto silent_since = std::chrono::steady_clock::now();
    // Each round refreshes the first host only. The loop ends at the third report, which must be
    // the second host going, between 1.9 and 2.8 seconds after the silence began.
    while (hosts.size() < 3 &&
           std::chrono::steady_clock::now() - silent_since < std::chrono::milliseconds(2800)) {
        answer(fake_host, player, response_bytes('vosk', "first"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(ProtocolIdleEnumeration(config), 0);
    }
    ASSERT_EQ(hosts.size(), 3u);
    EXPECT_EQ(hosts[2].code, kNMEnumerationHostGone);
    EXPECT_EQ(hosts[2].name, "second");
    EXPECT_GE(std::chrono::steady_clock::now() - silent_since, std::chrono::milliseconds(1900));
    EXPECT_EQ(module_config()->enumeration.host_count, 1);
    close(second);
}

TEST_F(LanEnumeration, AtMostTenAnswersAreTakenPerIdle)
{
    const sockaddr_in player = start_with_fake_host();
    std::vector<int>  answering;
    // Each answer comes from its own socket, hence its own port, and counts as a separate host.
    for (int i = 0; i < 11; i++) {
        answering.push_back(bound_socket(SOCK_DGRAM));
        answer(answering.back(), player, response_bytes('vosk', "host"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(ProtocolIdleEnumeration(config), 0);
    EXPECT_EQ(hosts.size(), 10u);
    // Whether the eleventh answer was still queued or not, this one gets that host listed. If both
    // arrive they are the same host, so the total is 11 and not 12.
    answer(answering.back(), player, response_bytes('vosk', "host"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(ProtocolIdleEnumeration(config), 0);
    EXPECT_EQ(hosts.size(), 11u);
    for (int socket : answering)
        close(socket);
}

// Anyone can answer: distinct answering hosts beyond 64 are ignored, so
// spoofed answers cannot grow the list without bound.
TEST_F(LanEnumeration, AtMost64HostsAreKept)
{
    const sockaddr_in player = start_with_fake_host();
    std::vector<int>  answering;
    // Ten answers a round match what one idle takes. Six rounds list 60 hosts; the seventh adds
    // four and its other six are ignored.
    for (int round = 0; round < 7; round++) {
        for (int i = 0; i < 10; i++) {
            answering.push_back(bound_socket(SOCK_DGRAM));
            answer(answering.back(), player, response_bytes('vosk', "spoofed"));
        }
        // Kept short so that all rounds finish before the earliest hosts count as silent, which
        // would add reports and free places.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(ProtocolIdleEnumeration(config), 0);
    }
    EXPECT_EQ(hosts.size(), 64u);
    EXPECT_EQ(module_config()->enumeration.host_count, 64);
    for (int socket : answering)
        close(socket);
}

// Answers come from anyone on the network: short, mistagged or oversized ones
// are read and dropped.
TEST_F(LanEnumeration, MalformedAnswersAreDropped)
{
    const sockaddr_in          player = start_with_fake_host();
    const std::vector<uint8_t> good = response_bytes('vosk', "host");
    std::vector<uint8_t>       unterminated = good;
    // Overwrites all 32 name bytes, terminator included. Such an answer is still accepted, but its
    // name is cut to 31 characters.
    std::memset(&unterminated[20], 'n', 32);
    // In turn: an empty datagram, half a tag, one byte short of 56, a tag off by one in its last
    // byte, and far too long.
    const std::vector<std::vector<uint8_t>> answers = {
        {},
        {0xAF, 0xBF},
        {good.begin(), good.begin() + 55},
        response_bytes('vosk', "host", 0xAFBFCFDE),
        std::vector<uint8_t>(2000, 0xAF),
    };
    for (const auto& bytes : answers)
        answer(fake_host, player, bytes);
    // Sent last, so finding it shows that the bad answers before it did not stop the reading. Six
    // datagrams fit within the ten of one idle.
    answer(fake_host, player, unterminated);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(ProtocolIdleEnumeration(config), 0);
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].name, std::string(31, 'n'));
}

TEST_F(LanEnumeration, CallsNeedARunningEnumeration)
{
    TCPConfig* tcp_config = module_config();
    EXPECT_EQ(NMIdleEnumeration(tcp_config), kNMEnumerationNotStartedErr);
    EXPECT_EQ(NMBindEnumerationItem(tcp_config, INADDR_LOOPBACK), kNMEnumerationNotStartedErr);
    EXPECT_EQ(NMEndEnumeration(tcp_config), kNMEnumerationNotStartedErr);
    start();
    EXPECT_EQ(NMStartEnumeration(tcp_config, record_host, &hosts), kNMEnumerationStartedErr);
    const uint16_t port_before = tcp_config->port;
    EXPECT_EQ(NMBindEnumerationItem(tcp_config, 0x0A000001), kNMBadConfigErr);
    EXPECT_EQ(tcp_config->port, port_before);
    EXPECT_EQ(NMEndEnumeration(tcp_config), 0);
    // A socket of -1 marks the enumeration as ended.
    EXPECT_EQ(tcp_config->enumeration.socket, -1);
}
