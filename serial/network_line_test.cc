#include "serial/network_line.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "serial/test_pty.h"
#include "serial/test_socket.h"

namespace mvex {
namespace {

constexpr char kSettingsRequestStart[] = "\xff\xfa\x2c\x01";  // IAC SB COM-PORT SET-BAUDRATE

// Bytes of every value, 0xFF included, in a pattern that shows lost or doubled bytes.
std::string allByteValues(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i * 7 + i / 256));
  return bytes;
}

// The test plays the server on the accepted socket.
class NetworkLineTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(listenOnLoopback(listener_)); }

  void openLine(NetProtocol protocol) {
    const OpenResult opened = line_.open({protocol, "127.0.0.1", listener_.port}, 9600);
    ASSERT_EQ(ErrorNumber::kSuccess, opened.status) << opened.reason;
    server_ = acceptWithin(listener_);
    ASSERT_TRUE(server_.valid());
  }

  // Reads from the line until `size` board bytes came or an end or the time limit; returns
  // the last event.
  LineEvent readLine(std::string& data, std::size_t size) {
    LineEvent last = LineEvent::kNothing;
    waitUntil([&] {
      pollfd ready{line_.fd(), POLLIN, 0};
      (void)poll(&ready, 1, 20);
      last = line_.read(data).event;
      return data.size() >= size || last == LineEvent::kHungUp || last == LineEvent::kFailed;
    });
    return last;
  }

  TestListener listener_;
  NetworkLine line_;
  UniqueFd server_;
};

TEST_F(NetworkLineTest, RawLineCarriesEveryByteValueBothWaysUnchanged) {
  openLine(NetProtocol::kRaw);
  const std::string block = allByteValues(60000);
  ASSERT_TRUE(writeAllBytes(server_.get(), block));
  std::string data;
  EXPECT_EQ(LineEvent::kBytes, readLine(data, block.size()));
  EXPECT_TRUE(data == block) << "got " << data.size() << " bytes";

  const std::string typed = allByteValues(300);
  ASSERT_EQ(ErrorNumber::kSuccess, line_.write(typed));
  EXPECT_EQ(typed, readBytes(server_.get(), typed.size()));
}

TEST_F(NetworkLineTest, TelnetLineNegotiatesSendsSettingsAndEscapesCommandBytes) {
  openLine(NetProtocol::kRfc2217);
  const std::string opening("\xff\xfb\x00\xff\xfb\x03\xff\xfb\x2c\xff\xfd\x00\xff\xfd\x03", 15);
  EXPECT_EQ(opening, readBytes(server_.get(), opening.size()));

  ASSERT_TRUE(writeAllBytes(server_.get(), std::string("\xff\xfd\x2c"
                                                       "ab\xff\xff"
                                                       "c",
                                                       8)));
  std::string data;
  EXPECT_EQ(LineEvent::kBytes, readLine(data, 4));
  EXPECT_EQ(std::string("ab\xff"
                        "c"),
            data);
  const std::string settings = readBytes(server_.get(), 4);
  EXPECT_EQ(kSettingsRequestStart, settings);

  ASSERT_EQ(ErrorNumber::kSuccess, line_.write(std::string("\xff\r", 2)));
  // What follows the settings request: the rest of the settings, then the typed bytes.
  const std::string rest = readBytes(server_.get(), 6 + 4 * 7 + 3);
  EXPECT_EQ(std::string("\xff\xff\r", 3), rest.substr(rest.size() - 3));
  EXPECT_FALSE(line_.takeSettingsRefused());
}

TEST_F(NetworkLineTest, RefusedSettingsAreReportedOnce) {
  openLine(NetProtocol::kRfc2217);
  ASSERT_TRUE(writeAllBytes(server_.get(), "\xff\xfe\x2cz"));
  std::string data;
  EXPECT_EQ(LineEvent::kBytes, readLine(data, 1));
  EXPECT_EQ("z", data);
  EXPECT_TRUE(line_.takeSettingsRefused());
  EXPECT_FALSE(line_.takeSettingsRefused());
}

TEST_F(NetworkLineTest, ReadTakesNoMoreThanTheLimitAndLeavesTheRestReadable) {
  const struct {
    NetProtocol protocol;
    std::string sent;
    std::string firstRead;
  } kCases[] = {
      {NetProtocol::kRaw, allByteValues(5000), allByteValues(1000)},
      // Doubled 0xFF bytes count twice against the limit: what the socket gave, not the data.
      {NetProtocol::kRfc2217, std::string(3000, '\xff'), std::string(500, '\xff')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.protocol == NetProtocol::kRaw ? "raw" : "telnet");
    line_.close();
    openLine(c.protocol);
    const std::string wire = c.protocol == NetProtocol::kRaw ? c.sent : std::string(6000, '\xff');
    ASSERT_TRUE(writeAllBytes(server_.get(), wire));
    ASSERT_TRUE(waitUntil([&] {
      int waiting = 0;
      return ioctl(line_.waitFd(), FIONREAD, &waiting) == 0 &&
             static_cast<std::size_t>(waiting) >= wire.size();
    }));
    std::string data;
    EXPECT_EQ(LineEvent::kBytes, line_.read(data, 1000).event);
    EXPECT_TRUE(data == c.firstRead) << "got " << data.size() << " bytes";
    pollfd ready{line_.waitFd(), POLLIN, 0};
    EXPECT_EQ(1, poll(&ready, 1, 0));
    readLine(data, c.sent.size());
    EXPECT_TRUE(data == c.sent) << "got " << data.size() << " bytes";
  }
}

TEST_F(NetworkLineTest, ServerClosingIsAHangUpAfterTheLastBytes) {
  openLine(NetProtocol::kRaw);
  ASSERT_TRUE(writeAllBytes(server_.get(), "bye"));
  server_.reset();
  std::string data;
  EXPECT_EQ(LineEvent::kHungUp, readLine(data, 1000));
  EXPECT_EQ("bye", data);
  EXPECT_FALSE(line_.isOpen());
  EXPECT_EQ(-1, line_.fd());
  EXPECT_EQ(ErrorNumber::kBadCall, line_.write("x"));
  EXPECT_EQ(LineEvent::kNothing, line_.read(data).event);
}

TEST_F(NetworkLineTest, ResetConnectionIsAFailureWithItsError) {
  openLine(NetProtocol::kRaw);
  resetConnection(server_);
  std::string data;
  LineRead result{LineEvent::kNothing, 0};
  waitUntil([&] {
    result = line_.read(data);
    return result.event != LineEvent::kNothing;
  });
  EXPECT_EQ(LineEvent::kFailed, result.event);
  EXPECT_EQ(ECONNRESET, result.error);
  EXPECT_FALSE(line_.isOpen());
}

TEST_F(NetworkLineTest, KeepsWhatTheServerDoesNotTakeUpToTheBoundAndSendsItLater) {
  openLine(NetProtocol::kRaw);
  const int small = 4096;
  ASSERT_EQ(0, setsockopt(line_.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small));
  ASSERT_EQ(0, setsockopt(server_.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small));
  const std::string block = allByteValues(1000);
  std::string taken;
  while (line_.write(block) == ErrorNumber::kSuccess && taken.size() < 10'000'000) taken += block;
  EXPECT_TRUE(line_.wantsWrite());
  EXPECT_GT(taken.size(), NetworkLine::kMaxPending / 2);

  std::string received;
  waitUntil(
      [&] {
        std::string chunk = readBytes(server_.get(), 1 << 20, std::chrono::milliseconds(10));
        received += chunk;
        line_.flush();
        return received.size() >= taken.size();
      },
      std::chrono::seconds(10));
  EXPECT_EQ(taken.size(), received.size());
  EXPECT_TRUE(received == taken);
  EXPECT_FALSE(line_.wantsWrite());
  EXPECT_EQ(ErrorNumber::kSuccess, line_.write(block));
}

TEST_F(NetworkLineTest, ServerThatKeepsNegotiatingAndNeverReadsLosesTheLineAtTheBound) {
  openLine(NetProtocol::kRfc2217);
  const int small = 4096;
  ASSERT_EQ(0, setsockopt(line_.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small));
  ASSERT_EQ(0, setsockopt(server_.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small));
  // WILL ECHO, WONT ECHO: each pair asks for two answers, DO ECHO and DONT ECHO.
  std::string asking;
  for (int i = 0; i < 4096; ++i) asking += "\xff\xfb\x01\xff\xfc\x01";
  std::size_t sent = 0;
  LineRead last{LineEvent::kNothing, 0};
  std::string data;
  waitUntil(
      [&] {
        const ssize_t wrote = ::send(server_.get(), asking.data(), asking.size(), MSG_NOSIGNAL);
        if (wrote > 0) sent += static_cast<std::size_t>(wrote);
        pollfd ready{line_.fd(), POLLIN, 0};
        (void)poll(&ready, 1, 1);
        last = line_.read(data, 64 * 1024);
        return last.event == LineEvent::kFailed || last.event == LineEvent::kHungUp ||
               sent > std::size_t{64} * 1024 * 1024;
      },
      std::chrono::seconds(20));
  EXPECT_EQ(LineEvent::kFailed, last.event) << sent << " bytes of requests sent";
  EXPECT_EQ(ENOBUFS, last.error);
  EXPECT_FALSE(line_.isOpen());
  EXPECT_EQ("", data) << "the requests carried no board bytes";
  // Answers and written bytes shared the bound: the line was lost soon after it was reached.
  EXPECT_LT(sent, std::size_t{16} * 1024 * 1024);
}

TEST_F(NetworkLineTest, ReconnectsFromAPollLoopAfterAHangUp) {
  openLine(NetProtocol::kRfc2217);
  EXPECT_EQ(ErrorNumber::kBadCall, line_.open({NetProtocol::kRaw, "127.0.0.1", "1"}, 9600).status);
  // A server that closes with unread bytes resets the connection; read the opening first.
  EXPECT_EQ(15u, readBytes(server_.get(), 15).size());
  server_.reset();
  std::string data;
  ASSERT_EQ(LineEvent::kHungUp, readLine(data, 1));

  const OpenResult started = line_.startReconnect();
  ASSERT_EQ(ErrorNumber::kSuccess, started.status) << started.reason;
  WithReason<ConnectStep> step{line_.isOpen() ? ConnectStep::kConnected : ConnectStep::kConnecting,
                               ""};
  waitUntil([&] {
    if (step.status != ConnectStep::kConnecting) return true;
    EXPECT_TRUE(line_.wantsWrite());
    pollfd writable{line_.fd(), POLLOUT, 0};
    (void)poll(&writable, 1, 20);
    step = line_.continueReconnect();
    return false;
  });
  ASSERT_EQ(ConnectStep::kConnected, step.status) << step.reason;
  server_ = acceptWithin(listener_);
  ASSERT_TRUE(server_.valid());
  // A fresh session: the telnet opening again.
  EXPECT_EQ(std::string("\xff\xfb\x00", 3), readBytes(server_.get(), 15).substr(0, 3));

  listener_.socket.reset();
  server_.reset();
  ASSERT_EQ(LineEvent::kHungUp, readLine(data, 1));
  const OpenResult again = line_.startReconnect();
  std::string reason = again.reason;
  if (again.status == ErrorNumber::kSuccess) {
    waitUntil([&] {
      pollfd writable{line_.fd(), POLLOUT, 0};
      (void)poll(&writable, 1, 20);
      WithReason<ConnectStep> next = line_.continueReconnect();
      reason = next.reason;
      return next.status == ConnectStep::kFailed;
    });
  }
  EXPECT_EQ("connection refused", reason);
  EXPECT_FALSE(line_.isOpen());
  EXPECT_FALSE(line_.isConnecting());
}

TEST(NetworkLineClosedTest, ClosedLineRefusesWorkAndCannotReconnectWithoutAnOpen) {
  NetworkLine line;
  std::string data;
  EXPECT_EQ(LineEvent::kNothing, line.read(data).event);
  EXPECT_EQ(ErrorNumber::kBadCall, line.write("x"));
  EXPECT_EQ(ErrorNumber::kBadCall, line.startReconnect().status);
  EXPECT_FALSE(line.wantsWrite());
  EXPECT_EQ(-1, line.fd());
  const OpenResult opened = line.open({NetProtocol::kRaw, "127.0.0.1", unusedLoopbackPort()}, 9600);
  EXPECT_EQ(ErrorNumber::kCannotOpen, opened.status);
  EXPECT_EQ("connection refused", opened.reason);
}

// Seconds for `rounds` exchanges over a new connection to `listener`: the line sends a byte and
// the server answers with three pieces 300 us apart, as a board echoing a line end as CR LF and
// then its next byte; the line reads until all three came. A server that does not send at once
// (`serverSendsAtOnce` false, TCP's default) holds each piece back until the one before it is
// acknowledged. A large figure when the exchange does not finish within 10 s.
double threePieceExchangeSeconds(const TestListener& listener, bool serverSendsAtOnce, int rounds) {
  NetworkLine line;
  if (line.open({NetProtocol::kRaw, "127.0.0.1", listener.port}, 9600).status !=
      ErrorNumber::kSuccess) {
    return 1e9;
  }
  UniqueFd server = acceptWithin(listener);
  if (!server.valid()) return 1e9;
  const int on = serverSendsAtOnce ? 1 : 0;
  (void)setsockopt(server.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::thread board([&server, rounds] {
    for (int round = 0; round < rounds; ++round) {
      pollfd ready{server.get(), POLLIN, 0};
      char byte = 0;
      if (poll(&ready, 1, 10000) != 1 || ::read(server.get(), &byte, 1) != 1) return;
      for (const char* piece : {"\r", "\n", "x"}) {
        (void)writeAllBytes(server.get(), piece);
        usleep(300);
      }
    }
  });
  const auto start = std::chrono::steady_clock::now();
  bool finished = true;
  for (int round = 0; round < rounds && finished; ++round) {
    finished = line.write("\r") == ErrorNumber::kSuccess;
    std::string echo;
    while (finished && echo.size() < 3) {
      pollfd ready{line.fd(), POLLIN, 0};
      finished = poll(&ready, 1, 10000) == 1 && line.read(echo).event == LineEvent::kBytes;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  line.close();
  board.join();
  return finished ? seconds : 1e9;
}

// Waiting for our delayed acknowledgement (about 40 ms each time) made an echo-paced Load through
// such a server twice as slow: the line acknowledges what it read at once.
TEST_F(NetworkLineTest, PiecesOfAServerThatWaitsForAcknowledgementsComeWithoutDelay) {
  constexpr int kRounds = 40;
  const double atOnce = threePieceExchangeSeconds(listener_, true, kRounds);
  const double heldBack = threePieceExchangeSeconds(listener_, false, kRounds);
  ASSERT_LT(atOnce, 1e9);
  // Acknowledged at once: about as fast as from a server that sends at once (about 40 ms for
  // the rounds); waiting for delayed acknowledgements: 1.6 s or more.
  EXPECT_LT(heldBack, 4 * atOnce + 0.3) << "at once " << atOnce << " s";
}

}  // namespace
}  // namespace mvex
