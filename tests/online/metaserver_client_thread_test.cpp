// The service connection's receive path while the main thread does not
// process: the select thread drops the oldest whole packets to make room,
// keeps the newest, and never tears one.
#include "online/metaserver_client.h"

#include "network/tcp_module.h"
#include "network/yarl.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace metaserver_client_thread_file {
namespace {

constexpr int32_t payload_size = 1000;
constexpr int32_t packet_count = 64; // 64 KB, four times the receive queue

// The first payload byte of each whole packet, in order of arrival, and whether any packet came
// with a wrong length or mixed contents.
struct received
{
    std::vector<int32_t> sequence;
    bool                 torn = false;
};

void record_room_data(int16_t event, const void* data, int32_t length, void* context)
{
    received* seen = static_cast<received*>(context);
    if (event != metaserver_event_room_data)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (length != payload_size) {
        seen->torn = true;
        return;
    }
    // Each payload repeats one value, so a packet joined from pieces of two different ones shows
    // up as a byte unlike the first.
    for (int32_t i = 1; i < length; i++)
        if (bytes[i] != bytes[0])
            seen->torn = true;
    seen->sequence.push_back(bytes[0]);
}

// A room data packet in wire order whose payload is the sequence number.
std::vector<uint8_t> room_data_packet(uint8_t sequence)
{
    // The length counts the header too: 1008 is 0x03F0, written high byte first as 03 F0.
    const int32_t        length = 8 + payload_size;
    std::vector<uint8_t> packet(length, sequence);
    const uint8_t        header[8] = {0xDE, 0xAD, 0, 200, 0, 0, uint8_t(length >> 8),
                                      uint8_t(length)};
    std::memcpy(packet.data(), header, sizeof(header));
    return packet;
}

// The test plays the service itself with a bare listening socket, so it decides exactly what is
// sent and when the client processes it.
TEST(MetaserverClientThreads, AFullQueueDropsTheOldestWholePackets)
{
    ASSERT_TRUE(NMInitialize());
    ASSERT_EQ(ProtocolStartModule('Inet'), 0);
    const int   listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at zero, so the system picks a free one; getsockname then reads it back
    // for the host string.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t size = sizeof(address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    const std::string host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    received                seen;
    metaserver_login_record login = {};
    login.product_code = login.login_name = login.build_date = login.build_time = "";
    // This returns before accept is called: the system completes the connection from the listen
    // backlog, which lets one thread hold both ends.
    ASSERT_TRUE(connect_to_metaserver(host.c_str(), record_room_data, &login, &seen));
    const int service = accept(listener, nullptr, nullptr);
    ASSERT_GE(service, 0);
    for (int n = 0; n < packet_count; n++) {
        const std::vector<uint8_t> packet = room_data_packet(uint8_t(n));
        ASSERT_EQ(write(service, packet.data(), packet.size()), ssize_t(packet.size()));
    }
    // The select thread reads all of it while nothing is processed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // One turn hands over everything still queued.
    idle_metaserver_client();

    EXPECT_FALSE(seen.torn);
    ASSERT_FALSE(seen.sequence.empty());
    // Fewer than 64 must arrive, or the queue never overflowed and the test showed nothing. Ending
    // at 63 without gaps means that packets were lost only from the old end.
    EXPECT_LT(seen.sequence.size(), size_t(packet_count));
    EXPECT_EQ(seen.sequence.back(), packet_count - 1);
    for (size_t i = 1; i < seen.sequence.size(); i++)
        EXPECT_EQ(seen.sequence[i], seen.sequence[i - 1] + 1);
    EXPECT_TRUE(metaserver_client_connected());

    close_metaserver_connection();
    close(service);
    close(listener);
    // Checked before the module is stopped, so it shows that closing the connection itself removed
    // the socket from the module.
    EXPECT_EQ(tcp_registered_socket_count(), 0);
    ProtocolStopModule('Inet');
    NMShutdown();
}

} // namespace
} // namespace metaserver_client_thread_file
