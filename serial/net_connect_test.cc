/*
 * Exercises resolveNetAddress, connectFailureText, connectWithin and TcpConnect against real
 * sockets on the loopback interface, using listeners from the test socket helpers. The tests cover
 * failure texts, a lookup through the name service, a stop that cuts a lookup short in a forked
 * process, and a successful connect with its socket's flags. They also cover refused, unknown and
 * unresponsive servers, and a connect driven by hand with poll, as a program's loop would drive
 * it.
 */
#include "serial/net_connect.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "io/event_wait.h"
#include "serial/test_socket.h"

namespace mvex {
namespace {

using std::chrono::milliseconds;

// A numeric IPv4 host, so resolveNetAddress looks it up at once without forking a child.
NetAddress loopback(const std::string& port) { return {NetProtocol::kRaw, "127.0.0.1", port}; }

// The first two errors have texts of their own; the last two come through strerror lowered, so
// they follow the C library's messages.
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

// localhost is not numeric, so this lookup runs in a forked child and comes back through the pipe
// as raw SocketAddress bytes.
TEST(NetConnectTest, ANameIsLookedUpAsTheNameServiceAnswers) {
  std::vector<SocketAddress> found;
  const OpenResult local = resolveNetAddress({NetProtocol::kRaw, "localhost", "2217"}, found);
  ASSERT_EQ(ErrorNumber::kSuccess, local.status) << local.reason;
  ASSERT_FALSE(found.empty());
  for (const SocketAddress& one : found) {
    const bool inet = one.family == AF_INET && one.length == sizeof(sockaddr_in);
    const bool inet6 = one.family == AF_INET6 && one.length == sizeof(sockaddr_in6);
    EXPECT_TRUE(inet || inet6) << one.family;
    const auto* port = reinterpret_cast<const sockaddr_in*>(&one.storage);
    EXPECT_EQ(2217, ntohs(port->sin_port));  // the same place in both families
  }
  // Names under .invalid never resolve. found must still end empty, because resolveNetAddress
  // clears it before anything else.
  const OpenResult unknown =
      resolveNetAddress({NetProtocol::kRaw, "no-such-host.invalid", "23"}, found);
  EXPECT_NE(ErrorNumber::kSuccess, unknown.status);
  EXPECT_TRUE(found.empty());
  EXPECT_FALSE(unknown.reason.empty());
}

TEST(NetConnectTest, AStopEndsANameLookupAtOnce) {
  // In a process of its own: the stop, once noted, stays for the rest of the process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With a stop noted before the lookup, awaitSource returns kStopped on its first check, so the
    // child is killed and reaped with its answer unread.
    prepareSignalWake();
    stopFromSignal(SIGTERM);
    std::vector<SocketAddress> found;
    const auto start = std::chrono::steady_clock::now();
    const OpenResult result = resolveNetAddress({NetProtocol::kRaw, "localhost", "23"}, found);
    const bool soon = std::chrono::steady_clock::now() - start < std::chrono::seconds(1);
    ::_exit(result.status == ErrorNumber::kCannotOpen && result.reason == "interrupted" &&
                    found.empty() && soon
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  // The child's exit status carries every check: 0 only when all of them held.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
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
  // A numeric IPv4 host gives a single address.
  EXPECT_EQ(1u, found.size());
  EXPECT_TRUE(acceptWithin(listener).valid());
  // Both flags come from the socket() call in tryFrom; TCP_NODELAY is set by connected().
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
  // Each queued socket stays open until the test ends, so it keeps its place in the listener's
  // queue.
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
    // The socket starts valid, as a duplicate of descriptor 0, so the check below shows that
    // connectWithin empties it on every failure.
    UniqueFd socket(dup(0));
    std::vector<SocketAddress> found;
    // The 300 ms bound applies only to the connect: the hanging case ends when the kConnect
    // deadline passes, which gives "timed out".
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
  // Before start, step_ is kFailed, so fd() gives -1.
  EXPECT_EQ(-1, connect.fd());
  ConnectStep step = connect.start(addresses);
  // Up to 100 rounds of at most 50 ms each. advance returns kConnecting unchanged while the socket
  // is not yet writable.
  for (int round = 0; step == ConnectStep::kConnecting && round < 100; ++round) {
    pollfd writable{connect.fd(), POLLOUT, 0};
    ASSERT_GE(poll(&writable, 1, 50), 0);
    step = connect.advance();
  }
  ASSERT_EQ(ConnectStep::kConnected, step);
  EXPECT_EQ(-1, connect.fd());
  UniqueFd socket = connect.takeSocket();
  EXPECT_TRUE(socket.valid());
  // The first takeSocket left the object failed, so a second call returns an empty descriptor.
  EXPECT_FALSE(connect.takeSocket().valid());
  EXPECT_TRUE(acceptWithin(listener).valid());

  // Every address refused: the last reason stays.
  std::vector<SocketAddress> twice;
  ASSERT_EQ(ErrorNumber::kSuccess, resolveNetAddress(loopback(unusedLoopbackPort()), twice).status);
  // Listing the refused address twice forces a second attempt after the first fails. The second
  // attempt fails the same way and leaves its reason.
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
