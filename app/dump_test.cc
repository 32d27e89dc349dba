/*
 * Tests the byte rules of a dump and one whole dump to a file. The first tests drive isHexTextByte
 * and dumpStep directly: which bytes count as hex text, the three dropped bytes, where progress
 * marks fall and where they stop, and a count held at the largest 32-bit value. QueueingBoardLine
 * plays a board behind a line that keeps writes until they are flushed. The last test runs
 * dumpToFile over that line with a scripted terminal and checks the request sent and the file
 * written.
 */
#include "app/dump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "app/scripted_parts.h"
#include "io/scratch_dir.h"

namespace mvex {
namespace {

// Of all 256 byte values, only the 20 bytes in accepted are hex text; lower-case hex digits are
// not.
TEST(DumpTest, AcceptsExactlyUpperCaseHexTextBytes) {
  const std::string accepted = " :\r\n0123456789ABCDEF";
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    SCOPED_TRACE(value);
    EXPECT_EQ(accepted.find(byte) != std::string::npos, isHexTextByte(byte));
  }
}

// Dropped bytes are not examined, so even a 0 byte or a valid digit is dropped. The byte that ends
// the capture is not counted, which leaves the count at 4.
TEST(DumpTest, DropsThreeBytesWhateverTheyAreThenEndsAtTheFirstOtherByte) {
  int32_t count = 0;
  EXPECT_EQ(DumpAction::kDropped, dumpStep(count, 'x', 896, 33));
  EXPECT_EQ(DumpAction::kDropped, dumpStep(count, '\0', 896, 33));
  EXPECT_EQ(DumpAction::kDropped, dumpStep(count, 'A', 896, 33));
  EXPECT_EQ(DumpAction::kAccepted, dumpStep(count, 'A', 896, 33));
  EXPECT_EQ(4, count);
  EXPECT_EQ(DumpAction::kEnded, dumpStep(count, 'a', 896, 33));
  EXPECT_EQ(4, count);
}

// Marks follow the count, which already includes the three dropped bytes. The first mark, at count
// 896, comes with the 893rd accepted byte, and the 32nd, at count 28672, comes with accepted byte
// 28669.
TEST(DumpTest, MarksComeAfter893AcceptedBytesAndThenEvery896) {
  int32_t count = 0;
  for (int i = 0; i < 3; ++i) (void)dumpStep(count, '0', 896, 33);
  std::vector<int> marksAfter;
  for (int accepted = 1; accepted <= 32 * 896; ++accepted) {
    if (dumpStep(count, '0', 896, 33) == DumpAction::kAcceptedWithMark)
      marksAfter.push_back(accepted);
  }
  ASSERT_EQ(32u, marksAfter.size());
  EXPECT_EQ(893, marksAfter.front());
  EXPECT_EQ(32 * 896 - 3, marksAfter.back());
  EXPECT_EQ(32 * 896 + 3, count);
}

TEST(DumpTest, MarksStopAfterTheOneOverTheClosingBarWhateverTheLength) {
  const struct {
    int32_t charsPerMark;
    int32_t lastMark;
    int accepted;
    size_t marks;
  } kCases[] = {
      {896, 33, 33 * 896 - 3, 33}, {896, 33, 33 * 896 - 4, 32},
      {896, 33, 100 * 896, 33},    {1, 33, 1000, 30},  // marks 1 to 3 fell on dropped bytes
      {896, 1, 5 * 896, 1},        {0, 33, 5000, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.charsPerMark << " " << c.lastMark << " " << c.accepted);
    // Each case starts after the dropped bytes, at count 3. With one char per mark, counts 4 to
    // 1003 are reached and marks 4 to 33 pass the limit, giving 30. With zero chars per mark there
    // are none.
    int32_t count = 3;
    size_t marks = 0;
    for (int i = 0; i < c.accepted; ++i) {
      if (dumpStep(count, '0', c.charsPerMark, c.lastMark) == DumpAction::kAcceptedWithMark) {
        ++marks;
      }
    }
    EXPECT_EQ(c.marks, marks);
  }
}

// At the largest count a hex byte is accepted without a mark, even with charsPerMark 1, where
// every count is a multiple. The count does not wrap, and a non-hex byte still ends the capture.
TEST(DumpTest, ACountAtItsLargestStaysThereWithoutMarks) {
  const int32_t kLargest = std::numeric_limits<int32_t>::max();
  const int32_t kCharsPerMark[] = {896, 1, 0};
  for (const int32_t charsPerMark : kCharsPerMark) {
    SCOPED_TRACE(charsPerMark);
    int32_t count = kLargest;
    EXPECT_EQ(DumpAction::kAccepted, dumpStep(count, '0', charsPerMark, kLargest));
    EXPECT_EQ(kLargest, count);
    EXPECT_EQ(DumpAction::kAccepted, dumpStep(count, '0', charsPerMark, kLargest));
    EXPECT_EQ(kLargest, count);
    EXPECT_EQ(DumpAction::kEnded, dumpStep(count, 'x', charsPerMark, kLargest));
  }
}

/// A line that keeps what it is given until it is flushed, as a network line whose socket is
/// full does, before a board that answers "Y" with its listing only once the request left.
class QueueingBoardLine final : public Line {
 public:
  // Text written but not yet flushed.
  std::string queued;
  // Everything flushed so far.
  std::string sent;
  // The board's answer, which read hands over once, after a 'Y' has been flushed.
  std::string listing;

  // Opens a nonblocking pipe whose read end is the wait descriptor. flush writes a byte into it,
  // so a wait on waitFd wakes once the request is out.
  QueueingBoardLine() {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
      readEnd_.reset(ends[0]);
      writeEnd_.reset(ends[1]);
    }
  }
  // Empties the pipe, then gives nothing until a 'Y' has been flushed. The listing is exchanged
  // for an empty string, so it is given only once.
  LineRead read(std::string& out, size_t) override {
    char drain[64];
    while (::read(readEnd_.get(), drain, sizeof drain) > 0) {
    }
    if (sent.find('Y') == std::string::npos || listing.empty()) return {LineEvent::kNothing, 0};
    out += std::exchange(listing, {});
    return {LineEvent::kBytes, 0};
  }
  // Writes only queue, so the request reaches sent only through flush.
  ErrorNumber writeText(std::string_view text) override {
    queued += text;
    return ErrorNumber::kSuccess;
  }
  int waitFd() const override { return readEnd_.get(); }
  // Reports queued bytes, which tells the caller a flush is still owed.
  bool wantsWrite() const override { return !queued.empty(); }
  void flush() override {
    sent += std::exchange(queued, {});
    if (sent.find('Y') != std::string::npos) (void)::write(writeEnd_.get(), "x", 1);
  }

 private:
  UniqueFd readEnd_;
  UniqueFd writeEnd_;
};

// The listing's "Y\r\n" is dropped, "0000: 41\r\n" is written and '>' ends it. The expected file
// has "END\n" after that text, and exactly one "Y" was flushed to the board.
TEST(DumpTest, TheRequestALineKeptQueuedLeavesWhileTheCaptureWaits) {
  ScratchDir scratch;
  AppState app;
  Session session(app);
  const std::string path = scratch.file("dump.hex");
  // Without the line's bytes sent from the capture's wait, the board never answers: the
  // capture would then end at this limit instead.
  session.dump.setPatience(std::chrono::milliseconds(3000));
  ScriptedTerminal terminal;
  QueueingBoardLine line;
  line.listing = "Y\r\n0000: 41\r\n> ";
  DataFile file;
  Channels channels{line, file, terminal};
  EXPECT_EQ(DumpEnd::kComplete, dumpToFile(session, channels, path));
  EXPECT_EQ("Y", line.sent);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ("0000: 41\r\nEND\n", text.str());
}

}  // namespace
}  // namespace mvex
