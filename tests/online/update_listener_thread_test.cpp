// The updater's data listener over loopback: the accepting and data
// notifiers on the select thread fill the download buffer while the main
// thread drains it into the temporary file.
#include "online/update_client.h"

#include "network/tcp_module.h"
#include "network/yarl.h"
#include "online/circular_buffer.h"
#include "platform/zorv_config.h"
#include "support/free_port.h"
#include "support/temporary_folder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace update_listener_thread_test {
namespace {


// A connection to the data port from the source address.
int connect_from(uint32_t source, int port)
{
    // Binding to a source address without a port leaves the port to the system, while the listener
    // sees the chosen address as its peer. The caller owns the returned descriptor; a failed
    // connect gives -1.
    const int   connection = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from = {};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    bind(connection, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(connection, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(connection);
        return -1;
    }
    return connection;
}

// True when the client ended the connection within ten seconds (a loaded
// machine's listener thread can be slow to run).
bool ended_by_client(int connection)
{
    // MSG_NOSIGNAL keeps a send to an already closed connection from killing the test with
    // SIGPIPE. Readable with nothing to receive, or with an error, means the other side ended it.
    // On a connection the client still accepts, these four bytes would join the download, so the
    // probe is only for connections expected to be closed.
    const char probe[4] = {1, 2, 3, 4};
    send(connection, probe, sizeof probe, MSG_NOSIGNAL);
    pollfd waited = {connection, POLLIN, 0};
    char   byte;
    return poll(&waited, 1, 10000) > 0 && recv(connection, &byte, 1, 0) <= 0;
}

// Runs turn before each check, so the condition is judged after the latest work, such as a drain
// of the buffer. It gives up after 20 seconds.
bool wait_until(const std::function<bool()>& holds, const std::function<void()>& turn = {})
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (turn)
            turn();
        if (holds())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class UpdateListener : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The temporary file is created in the current directory, so the test moves into its own
        // folder first. The port setting must also be in place before a listener is opened.
        ASSERT_EQ(chdir(folder.path().c_str()), 0);
        port = free_local_port();
        zorv_insertconfig("update-port", std::to_string(port).c_str());
        ASSERT_TRUE(NMInitialize());
        ASSERT_EQ(ProtocolStartModule('Inet'), 0);
        ASSERT_TRUE(create_update_download_buffer());
    }
    void TearDown() override
    {
        // The listener goes first, and its sockets get up to about two seconds to disappear. Only
        // then are file and buffer released, since a data connection still running would write
        // into the buffer.
        close_update_listener();
        for (int wait = 0; wait < 200 && tcp_registered_socket_count() != 0; wait++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(tcp_registered_socket_count(), 0);
        ProtocolStopModule('Inet');
        NMShutdown();
        close_download_file();
        dispose_update_download_buffer();
        zorv_insertconfig("update-port", "");
    }
    temporary_folder folder;
    int              port = 0;
};

TEST_F(UpdateListener, OnlyTheControlPeerDeliversOneConnectionAtATime)
{
    ASSERT_EQ(get_update_data_port(), port);
    ASSERT_TRUE(open_update_listener(INADDR_LOOPBACK));
    ASSERT_TRUE(open_download_file());

    const int foreign = connect_from(0x7F000002, port);
    ASSERT_GE(foreign, 0);
    EXPECT_TRUE(ended_by_client(foreign));
    close(foreign);
    EXPECT_FALSE(update_data_connection_open());

    const int first = connect_from(INADDR_LOOPBACK, port);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(wait_until([] { return update_data_connection_open(); }));
    // The peer address is right this time, but a download is already running. The newcomer must be
    // dropped without disturbing the first connection.
    const int second = connect_from(INADDR_LOOPBACK, port);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(ended_by_client(second));
    close(second);
    EXPECT_TRUE(update_data_connection_open());

    // Four times the buffer, sent while the main thread drains it.
    std::string bytes(4 * 131072, '\0');
    for (size_t at = 0; at < bytes.size(); at++)
        bytes[at] = static_cast<char>(at * 13 / 7);
    // Sending needs its own thread: with 524288 bytes and a buffer of 131072, send can block until
    // the main thread drains. It may also take only part of the data, so the loop continues from
    // what was accepted. Closing the socket is what ends the wait below.
    std::thread sender([&] {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t sent = send(first, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (sent <= 0)
                break;
            at += static_cast<size_t>(sent);
        }
        close(first);
    });
    EXPECT_TRUE(wait_until([] { return !update_data_connection_open(); },
                           [] { ASSERT_TRUE(write_out_file()); }));
    sender.join();
    // Bytes can reach the buffer between the last drain and the moment the connection is seen as
    // closed, so one more drain is needed before the file is compared.
    ASSERT_TRUE(write_out_file());
    // The total must be exactly 524288, so the probe bytes sent on the two refused connections
    // were not counted.
    EXPECT_EQ(get_update_bytes_received(), static_cast<int64_t>(bytes.size()));
    std::ifstream      file(folder.path() + "/xo94", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // Compared as a plain truth value so that a failure prints the size reached rather than half a
    // megabyte of data.
    EXPECT_TRUE(text.str() == bytes) << text.str().size();
}

TEST_F(UpdateListener, ClosingTheListenerEndsAnOpenDownloadConnection)
{
    ASSERT_TRUE(open_update_listener(INADDR_LOOPBACK));
    const int connection = connect_from(INADDR_LOOPBACK, port);
    ASSERT_GE(connection, 0);
    ASSERT_TRUE(wait_until([] { return update_data_connection_open(); }));
    // Closing has to end the accepted connection as well as the listening socket, and the open
    // flag must be false as soon as the call returns, without waiting.
    close_update_listener();
    EXPECT_FALSE(update_data_connection_open());
    EXPECT_TRUE(ended_by_client(connection));
    close(connection);
    // A connection can still meet the listening socket for a moment after
    // the close; soon nobody answers at the port.
    EXPECT_TRUE(wait_until([&] {
        const int late = connect_from(INADDR_LOOPBACK, port);
        if (late >= 0)
            close(late);
        return late < 0;
    }));
}

} // namespace
} // namespace update_listener_thread_test
