// mvexterm against small servers of the test's own: one that keeps negotiating telnet options
// and never reads what mvexterm answers, and one that only listens, for a tcp:// line given a
// rate it cannot set.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "io/unique_fd.h"
#include "tests/harness/deadline.h"
#include "tests/harness/paths.h"
#include "tests/harness/screen_session.h"

namespace mvex {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

/// A listening socket on 127.0.0.1 at a port the system picks; `port` is empty on failure.
struct OwnServer {
  UniqueFd listener;
  std::string port;

  OwnServer() {
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!socket.valid() ||
        ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), 4) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    listener = std::move(socket);
    port = std::to_string(ntohs(address.sin_port));
  }
};

/// The resident memory of process `pid` in KiB, from /proc; 0 when unknown.
long residentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

harness::SessionOptions run(std::vector<std::string> arguments) {
  harness::SessionOptions options;
  options.argv = std::move(arguments);
  return options;
}

/// mvexterm on an rfc2217:// line to a server of the test's own, and the server's end of its
/// connection.
struct ServedSession {
  OwnServer server;
  harness::ScreenSession screen{
      run({harness::kExtermPath, "rfc2217://127.0.0.1:" + server.port, "9600", "2"})};
  UniqueFd client;

  /// Takes mvexterm's connection and waits for the banner's last line.
  testing::AssertionResult connect() {
    if (server.port.empty()) return testing::AssertionFailure() << "no server";
    if (!screen.started()) return testing::AssertionFailure() << "mvexterm did not start";
    client.reset(::accept4(server.listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid()) return testing::AssertionFailure() << "no connection";
    if (!screen.waitForText("Press Esc")) return testing::AssertionFailure() << screen.screen();
    return testing::AssertionSuccess();
  }
};

TEST(OwnServerTest, ServerThatKeepsNegotiatingAndNeverReadsCostsBoundedMemory) {
  ServedSession session;
  ASSERT_TRUE(session.connect());
  harness::ScreenSession& screen = session.screen;
  const UniqueFd& client = session.client;
  const int small = 4096;
  ASSERT_EQ(0, ::setsockopt(client.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small));
  const long before = residentKib(screen.pid());
  // WILL ECHO, WONT ECHO: each pair asks for two answers, which are never read.
  std::string asking;
  for (int i = 0; i < 8192; ++i) asking += "\xff\xfb\x01\xff\xfc\x01";
  const harness::Deadline deadline(seconds(20));
  size_t sent = 0;
  long most = before;
  bool lost = false;
  // A program that grows past 64 MiB has shown the fault; it is not fed further.
  while (!deadline.passed() && !lost && most - before < 64 * 1024) {
    const ssize_t wrote =
        ::send(client.get(), asking.data(), asking.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (wrote > 0) sent += static_cast<size_t>(wrote);
    if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;  // mvexterm let go
    most = std::max(most, residentKib(screen.pid()));
    lost = screen.waitForText("Line lost", milliseconds(5));
  }
  EXPECT_TRUE(lost || screen.waitForText("Line lost")) << sent << " bytes of requests sent\n"
                                                       << screen.screen();
  // The answers kept for the server are bounded by 64 KiB; the rest is the program's own.
  EXPECT_LT(most - before, 32 * 1024) << "grew from " << before << " KiB to " << most << " KiB";
  EXPECT_LT(sent, size_t{256} * 1024 * 1024);
}

TEST(OwnServerTest, AServersQuestionIsAnsweredWhileAMenuWaitsForItsKey) {
  ServedSession session;
  ASSERT_TRUE(session.connect());
  harness::ScreenSession& screen = session.screen;
  const UniqueFd& client = session.client;
  screen.pressEsc();
  ASSERT_TRUE(screen.waitForText("[[[ Quit ]]]")) << screen.screen();
  // Whatever the client said on connecting is read first; then DO TERMINAL-TYPE.
  screen.pump(milliseconds(300));
  std::string heard(4096, '\0');
  while (::recv(client.get(), heard.data(), heard.size(), MSG_DONTWAIT) > 0) {
  }
  ASSERT_EQ(3, ::send(client.get(), "\xff\xfd\x18", 3, MSG_NOSIGNAL));
  const harness::Deadline deadline(seconds(1));
  std::string answer;
  while (!deadline.passed() && answer.find("\xff\xfc\x18") == std::string::npos &&
         answer.find("\xff\xfb\x18") == std::string::npos) {
    char buffer[256];
    const ssize_t got = ::recv(client.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) answer.append(buffer, static_cast<size_t>(got));
    screen.pump(milliseconds(20));
  }
  EXPECT_TRUE(answer.find("\xff\xfc\x18") != std::string::npos ||
              answer.find("\xff\xfb\x18") != std::string::npos)
      << "no answer to DO TERMINAL-TYPE within a second while the menu waits";
  screen.type("q");
  EXPECT_GE(screen.waitExit(), 0);
}

TEST(OwnServerTest, TcpLineGivenARateSaysTheRateIsTheServers) {
  const struct {
    std::vector<std::string> arguments;  // after the port name
    bool said;
  } kCases[] = {{{"9600", "2"}, true}, {{"115200"}, true}, {{}, false}, {{""}, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments.empty() ? "no rate" : "rate '" + c.arguments[0] + "'");
    OwnServer server;
    ASSERT_FALSE(server.port.empty());
    std::vector<std::string> argv = {harness::kExtermPath, "tcp://127.0.0.1:" + server.port};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    harness::ScreenSession screen(run(argv));
    ASSERT_TRUE(screen.waitForText("Press Esc")) << screen.screen();
    screen.pump(milliseconds(300));
    const std::string line = "Rate " + (c.said ? c.arguments[0] : std::string("9600")) +
                             " not set: tcp:// keeps the server's own.";
    EXPECT_EQ(c.said, screen.screen().find(line) != std::string::npos) << screen.screen();
    EXPECT_EQ(c.said ? 1u : 0u, [&] {
      size_t count = 0;
      for (size_t at = screen.output().find("not set"); at != std::string::npos;
           at = screen.output().find("not set", at + 1)) {
        ++count;
      }
      return count;
    }());
  }
}

}  // namespace
}  // namespace mvex
