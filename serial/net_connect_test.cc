#include "serial/net_connect.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "serial/test_socket.h"

namespace mvex {
namespace {

using std::chrono::milliseconds;

NetAddress loopback(const std::string& port) { return {NetProtocol::kRaw, "127.0.0.1", port}; }

TEST(NetConnectTest, NamesFailuresTheWayTheUserReadsThem) {
  const struct {
    int error;
    const char* text;
  } kCases[] = {
      {ECONNREFUSED, "connection refused"},
      {ETIMEDOUT, "timed out"},
      {ENETUNREACH, "network is unreachable"},
      {EHOSTUNREACH, "no route to host"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, connectFailureText(c.error));
  }
}

TEST(NetConnectTest, ConnectsANonBlockingPrivateSocketWithoutDelayedSending) {
  TestListener listener;
  ASSERT_TRUE(listenOnLoopback(listener));
  UniqueFd socket;
  std::vector<SocketAddress> found;
  const OpenResult connected =
      connectWithin(loopback(listener.port), milliseconds(3000), socket, found);
  ASSERT_EQ(ErrorNumber::kSuccess, connected.status) << connected.reason;
  ASSERT_TRUE(socket.valid());
  EXPECT_EQ(1u, found.size());
  EXPECT_TRUE(acceptWithin(listener).valid());
  EXPECT_NE(0, fcntl(socket.get(), F_GETFL) & O_NONBLOCK);
  EXPECT_NE(0, fcntl(socket.get(), F_GETFD) & FD_CLOEXEC);
  int noDelay = 0;
  socklen_t length = sizeof noDelay;
  ASSERT_EQ(0, getsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length));
  EXPECT_NE(0, noDelay);
}

TEST(NetConnectTest, ReportsRefusedUnknownAndSilentServersWithTheirReason) {
  TestListener full;
  ASSERT_TRUE(listenOnLoopback(full, 0));
  // A listener whose queue is full drops further connection requests: the connect hangs.
  std::vector<UniqueFd> queued;
  for (int i = 0; i < 4; ++i) {
    queued.emplace_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    std::vector<SocketAddress> addresses;
    ASSERT_EQ(ErrorNumber::kSuccess, resolveNetAddress(loopback(full.port), addresses).status);
    (void)connect(queued.back().get(), reinterpret_cast<const sockaddr*>(&addresses[0].storage),
                  addresses[0].length);  // completes, or waits in the queue
  }
  const struct {
    NetAddress address;
    const char* reason;
  } kCases[] = {
      {loopback(unusedLoopbackPort()), "connection refused"},
      {{NetProtocol::kRfc2217, "board.invalid", "2000"}, "no such host"},
      {loopback(full.port), "timed out"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reason);
    UniqueFd socket(dup(0));
    std::vector<SocketAddress> found;
    const OpenResult connected = connectWithin(c.address, milliseconds(300), socket, found);
    EXPECT_EQ(ErrorNumber::kCannotOpen, connected.status);
    EXPECT_EQ(c.reason, connected.reason);
    EXPECT_FALSE(socket.valid());
  }
}

TEST(NetConnectTest, ConnectsStepByStepFromAPollLoop) {
  TestListener listener;
  ASSERT_TRUE(listenOnLoopback(listener));
  std::vector<SocketAddress> addresses;
  ASSERT_EQ(ErrorNumber::kSuccess, resolveNetAddress(loopback(listener.port), addresses).status);
  TcpConnect connect;
  EXPECT_EQ(-1, connect.fd());
  ConnectStep step = connect.start(addresses);
  for (int round = 0; step == ConnectStep::kConnecting && round < 100; ++round) {
    pollfd writable{connect.fd(), POLLOUT, 0};
    ASSERT_GE(poll(&writable, 1, 50), 0);
    step = connect.advance();
  }
  ASSERT_EQ(ConnectStep::kConnected, step);
  EXPECT_EQ(-1, connect.fd());
  UniqueFd socket = connect.takeSocket();
  EXPECT_TRUE(socket.valid());
  EXPECT_FALSE(connect.takeSocket().valid());
  EXPECT_TRUE(acceptWithin(listener).valid());

  // Every address refused: the last reason stays.
  std::vector<SocketAddress> twice;
  ASSERT_EQ(ErrorNumber::kSuccess, resolveNetAddress(loopback(unusedLoopbackPort()), twice).status);
  twice.push_back(twice.front());
  step = connect.start(twice);
  for (int round = 0; step == ConnectStep::kConnecting && round < 100; ++round) {
    pollfd writable{connect.fd(), POLLOUT, 0};
    ASSERT_GE(poll(&writable, 1, 50), 0);
    step = connect.advance();
  }
  EXPECT_EQ(ConnectStep::kFailed, step);
  EXPECT_EQ("connection refused", connect.reason());
}

}  // namespace
}  // namespace mvex
