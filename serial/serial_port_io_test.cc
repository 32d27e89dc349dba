/*
 * Tests the byte path of an open SerialPort through a pseudo-terminal pair. The fixture opens the
 * test pty's slave side with the application's settings, and each test writes or reads at the
 * master end, then checks what read and writeText report. readCount waits on the port's descriptor
 * with an EventWait before each non-blocking read, so a test can collect a known count without
 * spinning. The cases cover the stop and start characters, the read limit, a long stream, empty
 * reads, unchanged writes, held output, discarding at close, a hung-up far end and a closed port.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "io/event_wait.h"
#include "serial/serial_port.h"
#include "serial/test_pty.h"

namespace mvex {
namespace {

// The held-output and stop-character tests rely on the port obeying the stop and start characters
// when opened with this text.
constexpr char kApplicationSettings[] = ":9600,N,8,1,CD0,DS,CS,RS";
constexpr char kXoff = 0x13;
constexpr char kXon = 0x11;

// Bytes of every value except the start and stop characters, which the line discipline takes.
std::string lineBytes(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < size; ++i) {
    // Seven and 256 share no factor, so i * 7 % 256 runs through every byte value once per 256
    // steps (0, 7, 14, ...). Two values are skipped per cycle, so 3000 bytes take about 3024
    // steps.
    const char c = static_cast<char>(i * 7 % 256);
    if (c != kXoff && c != kXon) bytes.push_back(c);
  }
  return bytes;
}

class SerialPortIoTest : public testing::Test {
 protected:
  void SetUp() override {
    // Asserting here stops the test before any I/O when the pty or the open fails.
    ASSERT_TRUE(openTestPty(pty_));
    ASSERT_EQ(ErrorNumber::kSuccess, port_.openPort(pty_.slavePath + kApplicationSettings).status);
  }

  // Reads until `count` bytes came or 10 seconds passed, waiting on the port's descriptor.
  std::string readCount(size_t count, size_t limit = 1 << 20) {
    std::string got;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (got.size() < count && Clock::now() < deadline) {
      EventWait wait;
      wait.watch(WaitSource::kLine, port_.waitFd());
      wait.until(WaitDeadline::kAction, deadline);
      (void)wait.run();
      // read never waits, so it is called even after a timed-out wait; the loop condition then
      // ends the loop at the deadline.
      const LineRead result = port_.read(got, limit);
      // A hung-up or failed line ends the loop at once instead of spinning until the deadline; the
      // caller then sees the short string.
      if (result.event == LineEvent::kHungUp || result.event == LineEvent::kFailed) break;
    }
    return got;
  }

  TestPty pty_;
  SerialPort port_;
};

TEST_F(SerialPortIoTest, StopCharacterIsTakenByTheLineAndNeverReachesTheReader) {
  // A, the stop character, B: the line discipline swallows the middle byte, so only two bytes
  // reach read.
  ASSERT_TRUE(writeAllBytes(pty_.master.get(), "\x41\x13\x42"));
  EXPECT_EQ("AB", readCount(2));
  std::string more;
  EXPECT_EQ(LineEvent::kNothing, port_.read(more, 100).event);
  // The byte after the stop character let the output run again.
  EXPECT_EQ(ErrorNumber::kSuccess, port_.writeText("Z"));
  EXPECT_EQ("Z", readBytes(pty_.master.get(), 1));
}

TEST_F(SerialPortIoTest, ReadsEveryWaitingByteInOneCallUpToTheLimit) {
  const std::string sent = lineBytes(3000);
  ASSERT_TRUE(writeAllBytes(pty_.master.get(), sent));
  // Waits until the bytes are readable, so the limited read below cannot come back with nothing.
  ASSERT_TRUE(waitUntil([&] {
    pollfd entry{port_.waitFd(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
  }));
  // A limit takes exactly that many bytes; the rest stays for the next read.
  std::string got;
  // With 3000 bytes waiting, a limit of 10 appends exactly 10 and leaves 2990 for readCount.
  ASSERT_EQ(LineEvent::kBytes, port_.read(got, 10).event);
  ASSERT_EQ(10U, got.size());
  got += readCount(sent.size() - got.size());
  EXPECT_EQ(sent, got);
  std::string more;
  EXPECT_EQ(LineEvent::kNothing, port_.read(more, 100).event) << "more bytes than were sent";
}

TEST_F(SerialPortIoTest, DeliversALongStreamUnchangedAndInOrder) {
  const std::string sent = lineBytes(50000);
  std::string got;
  std::size_t written = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (got.size() < sent.size() && Clock::now() < deadline) {
    if (written < sent.size()) {
      // Writes go in slices of at most 1000 bytes, alternating with reads, so neither side has to
      // hold the whole 50000 bytes at once.
      const ssize_t put = ::write(pty_.master.get(), sent.data() + written,
                                  std::min<std::size_t>(sent.size() - written, 1000));
      // A short or refused write is not fatal: `written` advances only by what was taken, and the
      // rest is tried next round.
      if (put > 0) written += static_cast<std::size_t>(put);
    }
    const LineRead result = port_.read(got, 1 << 20);
    ASSERT_TRUE(result.event == LineEvent::kBytes || result.event == LineEvent::kNothing);
  }
  ASSERT_EQ(sent.size(), got.size());
  EXPECT_TRUE(sent == got) << "the stream arrived changed";
}

TEST_F(SerialPortIoTest, ReadWithNothingReceivedReturnsAtOnceWithNothing) {
  std::string got = "kept";
  EXPECT_EQ(LineEvent::kNothing, port_.read(got, 100).event);
  EXPECT_EQ("kept", got);
}

TEST_F(SerialPortIoTest, WritesTheBytesUnchangedWithNothingAdded) {
  std::string everyByte;
  for (int i = 0; i < 256; ++i) everyByte.push_back(static_cast<char>(i));
  const std::string kCases[] = {"", "Y", "\r\n", "\n", "\r", everyByte};
  for (const std::string& text : kCases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(ErrorNumber::kSuccess, port_.writeText(text));
    // The trailing "!" marks where the text ends, so an empty case reads back as just "!" and any
    // byte added by the port would show.
    ASSERT_EQ(ErrorNumber::kSuccess, port_.writeText("!"));
    EXPECT_EQ(text + "!", readBytes(pty_.master.get(), text.size() + 1));
  }
}

TEST_F(SerialPortIoTest, HeldOutputReportsAShortWriteAndThePortKeepsWorking) {
  // The far end sends the stop character, which holds the port's output.
  ASSERT_TRUE(writeAllBytes(pty_.master.get(), std::string(1, kXoff)));
  ErrorNumber result = ErrorNumber::kSuccess;
  int sentBeforeStop = 0;
  // Writes are retried until the stop takes effect; each write that still succeeds is drained at
  // the master end, so the count holds only bytes really sent.
  ASSERT_TRUE(waitUntil([&] {
    result = port_.writeText("Z");
    if (result == ErrorNumber::kSuccess) {
      ++sentBeforeStop;
      EXPECT_EQ("Z", readBytes(pty_.master.get(), 1));
    }
    return result != ErrorNumber::kSuccess;
  }));
  // Held output is reported as a short write, not waited out.
  EXPECT_EQ(ErrorNumber::kInputOutput, result);
  // Only the stop character can have held the output so soon; the far end read every byte.
  EXPECT_LT(sentBeforeStop, 1000);
  EXPECT_TRUE(port_.isOpen());

  ASSERT_TRUE(writeAllBytes(pty_.master.get(), std::string(1, kXon)));
  // After the start character, writes are retried until the device takes them again.
  ASSERT_TRUE(waitUntil([&] { return port_.writeText("Y") == ErrorNumber::kSuccess; }));
  ASSERT_EQ(ErrorNumber::kSuccess, port_.writeText("!"));
  EXPECT_EQ("Y!", readBytes(pty_.master.get(), 2));
  std::string nothing;
  EXPECT_EQ(LineEvent::kNothing, port_.read(nothing, 100).event);
}

TEST_F(SerialPortIoTest, CloseDiscardsBytesReceivedButNotRead) {
  ASSERT_TRUE(writeAllBytes(pty_.master.get(), "abc"));
  // A limit of 1 reads only "a" and leaves "bc" queued at close.
  ASSERT_EQ("a", readCount(1, 1));
  ASSERT_EQ(ErrorNumber::kSuccess, port_.closePort());
  ASSERT_EQ(ErrorNumber::kSuccess, port_.openPort(pty_.slavePath + kApplicationSettings).status);
  ASSERT_TRUE(writeAllBytes(pty_.master.get(), "d"));
  // Only "d" arrives after the reopen, so "bc" was discarded rather than delivered late.
  EXPECT_EQ("d", readCount(1));
}

TEST_F(SerialPortIoTest, AHungUpLineIsReportedAsLostRefusesWritesAndStaysOpen) {
  // Closing the master end is the hang-up the slave side sees.
  pty_.master.reset();  // the far end hangs up
  std::string got;
  LineRead result{LineEvent::kNothing, 0};
  // read never waits, so the loop is bounded at 100 tries; either a failure or a hang-up ends it.
  for (int i = 0;
       i < 100 && result.event != LineEvent::kFailed && result.event != LineEvent::kHungUp; ++i) {
    result = port_.read(got, 100);
  }
  EXPECT_EQ("", got);
  EXPECT_TRUE(result.event == LineEvent::kFailed || result.event == LineEvent::kHungUp);
  if (result.event == LineEvent::kFailed) {
    EXPECT_EQ(EIO, result.error);
  }
  EXPECT_EQ(ErrorNumber::kInputOutput, port_.writeText("Y"));
  EXPECT_TRUE(port_.isOpen());
  EXPECT_EQ(ErrorNumber::kSuccess, port_.closePort());
}

TEST_F(SerialPortIoTest, AClosedPortReadsAsFailed) {
  ASSERT_EQ(ErrorNumber::kSuccess, port_.closePort());
  std::string got;
  // A closed port fails its reads (EBADF) and offers no descriptor to wait on.
  EXPECT_EQ(LineEvent::kFailed, port_.read(got, 100).event);
  EXPECT_EQ(-1, port_.waitFd());
}

}  // namespace
}  // namespace mvex
