/*
 * Runs a NetworkLine against a real ser2net server whose device is the board harness's line, over
 * both RFC 2217 telnet and raw TCP. SetUp opens the board and starts the server on the board's
 * device path; openLine then connects line_, and runLineUntil drives it as the program's loop does
 * until a condition holds or ten seconds pass. The tests check that the rate and 8N1 frame asked
 * for reach the device, that long blocks of every byte value cross both ways, that a stopped
 * server reads as a hang-up and a restarted one takes a reconnect, and that refused ports and
 * unknown hosts fail with their own reasons.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>

#include "serial/network_line.h"
#include "tests/harness/board_line.h"
#include "tests/harness/deadline.h"
#include "tests/harness/ser2net_server.h"

namespace mvex {
namespace {

using harness::BoardLine;
using harness::Deadline;
using harness::Ser2netServer;
using std::chrono::seconds;

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

// Bytes of every value in a pattern that shows lost or doubled bytes; with `flowControl` the
// start and stop characters are left out, since the line with XON/XOFF takes them.
std::string blockOfBytes(std::size_t size, bool flowControl) {
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < size; ++i) {
    // Since 7 is odd, i * 7 runs through all 256 values in each 256 steps, and i / 256 shifts each
    // round: i = 256 gives 1793, which is byte 0x01. With flowControl the two skipped values make
    // the loop run more than `size` steps.
    const char c = static_cast<char>(i * 7 + i / 256);
    if (!flowControl || (c != kXon && c != kXoff)) bytes.push_back(c);
  }
  return bytes;
}

class Ser2netTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(board_.ok());
    // The server serves the board's device; when it fails to start, its config and log show why.
    ASSERT_TRUE(server_.start(board_.devicePath())) << server_.config() << server_.log();
  }

  NetAddress address(NetProtocol protocol) const {
    // RFC 2217 goes through the server's telnet port, raw TCP through its raw port.
    return {protocol, "127.0.0.1",
            protocol == NetProtocol::kRfc2217 ? server_.telnetPort() : server_.rawPort()};
  }

  void openLine(NetProtocol protocol, int32_t rate = 9600) {
    const OpenResult opened = line_.open(address(protocol), rate);
    ASSERT_EQ(ErrorNumber::kSuccess, opened.status) << opened.reason;
  }

  // Runs the line as the program's loop does (one poll, then read and flush) until `done`
  // holds or 10 s passed; board bytes go to `data`. Returns the last read's event.
  LineEvent runLineUntil(const std::function<bool()>& done, std::string& data) {
    const Deadline deadline(seconds(10));
    LineEvent last = LineEvent::kNothing;
    while (!done() && !deadline.passed()) {
      // After a hang-up the line is closed; leaving here makes the hang-up the event returned.
      if (!line_.isOpen()) break;
      // POLLOUT is asked for only while output waits, since a writable socket would otherwise end
      // every poll at once.
      pollfd ready{line_.fd(), static_cast<short>(POLLIN | (line_.wantsWrite() ? POLLOUT : 0)), 0};
      (void)poll(&ready, 1, deadline.nextSlice());
      if (ready.revents & POLLOUT) line_.flush();
      last = line_.read(data).event;
      board_.pump();
    }
    return last;
  }

  void exchangeBlocks(NetProtocol protocol);

  BoardLine board_;
  Ser2netServer server_;
  NetworkLine line_;
};

TEST_F(Ser2netTest, RateAndFrameAskedForReachTheDevice) {
  const struct {
    int32_t rate;
    speed_t code;
  } kCases[] = {{115200, B115200}, {4800, B4800}, {57600, B57600}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rate);
    openLine(NetProtocol::kRfc2217, c.rate);
    // Waits until the device reports the asked rate; the checks below then run on the settings it
    // ended with.
    std::string data;
    runLineUntil(
        [&] {
          const termios now = board_.lineSettings();
          return cfgetospeed(&now) == c.code;
        },
        data);
    const termios settings = board_.lineSettings();
    EXPECT_EQ(c.code, cfgetospeed(&settings)) << server_.log();
    // The frame expected is 8 data bits, no parity and one stop bit.
    EXPECT_EQ(static_cast<tcflag_t>(CS8), settings.c_cflag & CSIZE);
    EXPECT_EQ(0u, settings.c_cflag & (PARENB | CSTOPB));
    EXPECT_FALSE(line_.takeSettingsRefused());
    line_.close();
  }
}

// Each protocol gets a server of its own: a second connection right after the first one
// closed may find the device still held by the server's previous session.
void Ser2netTest::exchangeBlocks(NetProtocol protocol) {
  const bool flowControl = protocol == NetProtocol::kRfc2217;
  openLine(protocol);
  std::string data;
  if (flowControl) {
    // The device takes XON/XOFF only once the settings arrived.
    runLineUntil([&] { return (board_.lineSettings().c_iflag & IXON) != 0; }, data);
    ASSERT_NE(0u, board_.lineSettings().c_iflag & IXON) << server_.log();
  }
  // The board's block leaves out XON and XOFF, which the device's flow control takes; the typed
  // block below carries every value.
  const std::string fromBoard = blockOfBytes(30000, flowControl);
  board_.send(fromBoard);
  runLineUntil([&] { return data.size() >= fromBoard.size(); }, data);
  EXPECT_EQ(fromBoard.size(), data.size());
  // EXPECT_TRUE keeps a failure from printing both 30000-byte blocks; the size check above already
  // shows lost or doubled bytes.
  EXPECT_TRUE(data == fromBoard);

  const std::string typed = blockOfBytes(40000, false);
  ASSERT_EQ(ErrorNumber::kSuccess, line_.write(typed));
  // Only bytes the board gets after this point count toward the typed block.
  const std::size_t before = board_.received().size();
  runLineUntil([&] { return board_.received().size() >= before + typed.size(); }, data);
  const std::string got = board_.received().substr(before);
  EXPECT_EQ(typed.size(), got.size());
  EXPECT_TRUE(got == typed);
}

TEST_F(Ser2netTest, EveryByteValueTravelsBothWaysInLongBlocksOverTelnet) {
  exchangeBlocks(NetProtocol::kRfc2217);
}

TEST_F(Ser2netTest, EveryByteValueTravelsBothWaysInLongBlocksOverRawTcp) {
  exchangeBlocks(NetProtocol::kRaw);
}

TEST_F(Ser2netTest, StoppedServerIsAHangUpAndARestartedOneTakesAReconnect) {
  openLine(NetProtocol::kRaw);
  std::string data;
  board_.send("up");
  runLineUntil([&] { return data == "up"; }, data);
  ASSERT_EQ("up", data);

  server_.stop();
  // The condition never holds, so the loop ends when the hang-up closes the line or after 10 s.
  EXPECT_EQ(LineEvent::kHungUp, runLineUntil([] { return false; }, data));
  EXPECT_FALSE(line_.isOpen());

  const OpenResult refused = line_.startReconnect();
  std::string reason = refused.reason;
  // The refusal comes either from startReconnect itself or, while a connection is in progress,
  // from continueReconnect once the socket turns writable; either way `reason` ends with it.
  if (refused.status == ErrorNumber::kSuccess && line_.isConnecting()) {
    const Deadline deadline(seconds(5));
    while (line_.isConnecting() && !deadline.passed()) {
      pollfd writable{line_.fd(), POLLOUT, 0};
      (void)poll(&writable, 1, deadline.nextSlice());
      reason = line_.continueReconnect().reason;
    }
  }
  EXPECT_FALSE(line_.isOpen());
  EXPECT_EQ("connection refused", reason);

  ASSERT_TRUE(server_.restart()) << server_.log();
  // Only kBadCall is ruled out: the reconnect may finish at once or still be in progress.
  ASSERT_NE(ErrorNumber::kBadCall, line_.startReconnect().status);
  const Deadline deadline(seconds(5));
  while (line_.isConnecting() && !deadline.passed()) {
    pollfd writable{line_.fd(), POLLOUT, 0};
    (void)poll(&writable, 1, deadline.nextSlice());
    reason = line_.continueReconnect().reason;
  }
  ASSERT_TRUE(line_.isOpen()) << reason;
  // data still holds "up" from before the stop.
  data.clear();
  // A typed 'Y' and "again" from the board show that both directions work on the new connection.
  ASSERT_EQ(ErrorNumber::kSuccess, line_.write("Y"));
  board_.send("again");
  runLineUntil([&] { return data == "again" && board_.received().find('Y') != std::string::npos; },
               data);
  EXPECT_EQ("again", data);
  EXPECT_NE(std::string::npos, board_.received().find('Y'));
}

TEST_F(Ser2netTest, PortsNobodyServesAndUnknownHostsAreNamedAsSuch) {
  // The port is taken before the stop so that it names a port nobody serves.
  const std::string port = server_.rawPort();
  server_.stop();
  const struct {
    NetAddress address;
    const char* reason;
  } kCases[] = {
      {{NetProtocol::kRaw, "127.0.0.1", port}, "connection refused"},
      {{NetProtocol::kRfc2217, "127.0.0.1", port}, "connection refused"},
      {{NetProtocol::kRfc2217, "no-board.invalid", port}, "no such host"},
  };
  // The .invalid top-level name is reserved and never resolves, which gives the host-lookup
  // failure.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.address.host);
    // A fresh line for each case, so every open starts from a closed line.
    NetworkLine line;
    const OpenResult opened = line.open(c.address, 9600);
    EXPECT_EQ(ErrorNumber::kCannotOpen, opened.status);
    EXPECT_EQ(c.reason, opened.reason);
    EXPECT_FALSE(line.isOpen());
  }
}

}  // namespace
}  // namespace mvex
