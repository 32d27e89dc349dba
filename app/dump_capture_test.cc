/*
 * Tests that DumpCapture takes received blocks exactly as dumpStep takes single bytes. Table cases
 * feed blocks to one started capture and compare the joined text, summed marks, final count,
 * running state, end byte and held bytes. A long listing is cut into pieces of several sizes, and
 * each must give the marks and count of a plain dumpStep loop. Further tests check what start and
 * stop reset, and that giveUpAt follows the patience set.
 */
#include "app/dump_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mvex {
namespace {

using std::chrono::milliseconds;

TEST(DumpCaptureTest, TakesBlocksAsDumpStepDoesAndHoldsWhatFollowsTheEnd) {
  // Each case's count includes the three dropped bytes, and endByte 0 means no byte ended the
  // listing or a 0 byte did. Example: "Y\r\n0000: 41\r\n> rest" drops "Y\r\n" (count 3), takes ten
  // hex bytes (count 13), ends at '>' and holds " rest".
  const struct {
    std::string name;
    std::vector<std::string> blocks;
    int32_t charsPerMark;
    std::string text;  // the file's bytes of all blocks
    int32_t marks;
    int32_t count;
    bool ended;
    char endByte;
    std::string held;
  } kCases[] = {
      {"a listing and the prompt",
       {"Y\r\n0000: 41\r\n> rest"},
       0,
       "0000: 41\r\n",
       0,
       13,
       true,
       '>',
       " rest"},
      {"split anywhere",
       {"Y", "\r", "\n00", "00: 41\r\n", ">", " "},
       0,
       "0000: 41\r\n",
       0,
       13,
       true,
       '>',
       ""},
      {"the dropped bytes are not hex text", {"xyz0A>"}, 0, "0A", 0, 5, true, '>', ""},
      {"a mark every 4 bytes", {"Y\r\n0123456789AB"}, 4, "0123456789AB", 3, 15, false, 0, ""},
      {"no end yet", {"Y\r\n0000", ": 41"}, 0, "0000: 41", 0, 11, false, 0, ""},
      {"a 0 byte ends it and is not kept to show",
       {"Y\r\n41", std::string("\0ab", 3)},
       0,
       "41",
       0,
       5,
       true,
       0,
       "ab"},
      {"bytes after the end are not taken", {"Y\r\n4g", "0000"}, 0, "4", 0, 4, true, 'g', ""},
  };
  // In the mark case the count runs from 4 to 15 over the twelve hex bytes, so marks fall at 4, 8
  // and 12: three of them.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DumpCapture capture;
    capture.start();
    std::string text;
    int32_t marks = 0;
    bool ended = false;
    for (const std::string& block : c.blocks) {
      // A lastMark of 100 lies far above any mark these short cases reach, so it never caps them.
      const CapturedBlock taken = capture.take(block, c.charsPerMark, 100);
      // Once a block has ended the capture, later blocks must add no text, because take returns
      // nothing while the capture is not running.
      EXPECT_FALSE(ended && !taken.text.empty()) << "bytes taken after the end";
      text += taken.text;
      marks += taken.marks;
      ended = ended || taken.ended;
    }
    EXPECT_EQ(c.text, text);
    EXPECT_EQ(c.marks, marks);
    EXPECT_EQ(c.count, capture.count());
    EXPECT_EQ(c.ended, ended);
    // A capture keeps running until a byte ends it, so only the cases without an end still run.
    EXPECT_EQ(!c.ended, capture.running());
    EXPECT_EQ(c.endByte, static_cast<char>(capture.endByte()));
    EXPECT_EQ(c.held, capture.takeHeldAfterEnd());
    // Held bytes are handed over once; a second call finds nothing.
    EXPECT_EQ("", capture.takeHeldAfterEnd());
  }
}

TEST(DumpCaptureTest, BlocksCountAndMarkAsByteByByteWhereverTheyAreCut) {
  // The 5000 zeros bring the count to 5003, and the CR LF brings it to 5005. With 896 per mark and
  // lastMark 3, marks fall at counts 896, 1792 and 2688, and the fourth is cut off.
  const std::string listing = "Y\r\n" + std::string(5000, '0') + "\r\n> ";
  for (const size_t piece : {size_t{1}, size_t{7}, size_t{896}, size_t{4096}, listing.size()}) {
    SCOPED_TRACE(piece);
    DumpCapture capture;
    capture.start();
    int32_t marks = 0;
    std::string text;
    for (size_t at = 0; at < listing.size(); at += piece) {
      const CapturedBlock taken = capture.take(listing.substr(at, piece), 896, 3);
      marks += taken.marks;
      text += taken.text;
    }
    int32_t count = 0;
    int32_t stepMarks = 0;
    // The reference sends the same listing through dumpStep alone and stops at the end byte, as
    // take does.
    for (const char byte : listing) {
      const DumpAction action = dumpStep(count, byte, 896, 3);
      if (action == DumpAction::kEnded) break;
      stepMarks += action == DumpAction::kAcceptedWithMark ? 1 : 0;
    }
    EXPECT_EQ(stepMarks, marks);
    EXPECT_EQ(3, marks);
    EXPECT_EQ(count, capture.count());
    EXPECT_EQ(std::string(5000, '0') + "\r\n", text);
    EXPECT_EQ('>', static_cast<char>(capture.endByte()));
    // What followed the end in its own block is held; later blocks go to the terminal as they are.
    const size_t end = listing.find('>');
    // blockEnd is where the piece holding '>' (index 5005) stops. With pieces of 1 that is 5006,
    // so nothing is held; each other size here keeps the trailing space in the same piece.
    const size_t blockEnd = std::min((end / piece + 1) * piece, listing.size());
    EXPECT_EQ(listing.substr(end + 1, blockEnd - end - 1), capture.takeHeldAfterEnd());
  }
}

TEST(DumpCaptureTest, AStopLeavesNoEndByteAndANewStartCountsAfresh) {
  DumpCapture capture;
  EXPECT_FALSE(capture.running());
  // Before start nothing runs, so take returns no text.
  EXPECT_TRUE(capture.take("Y\r\n0000", 4, 100).text.empty()) << "nothing runs, nothing taken";
  capture.start();
  (void)capture.take("Y\r\n0000>", 4, 100);
  EXPECT_EQ('>', static_cast<char>(capture.endByte()));
  // A new start clears the count and the end byte left by the finished listing.
  capture.start();
  EXPECT_TRUE(capture.running());
  EXPECT_EQ(0, capture.count());
  EXPECT_EQ(0, capture.endByte());
  (void)capture.take("Y\r\n00", 4, 100);
  // stop keeps the count (5: three dropped, two taken) but leaves no end byte.
  capture.stop();
  EXPECT_FALSE(capture.running());
  EXPECT_EQ(0, capture.endByte());
  EXPECT_EQ(5, capture.count());
  EXPECT_TRUE(capture.take(">", 4, 100).text.empty());
  // Nothing is held, because the '>' of the first listing was the last byte of its block; start
  // does not clear held bytes.
  EXPECT_TRUE(capture.takeHeldAfterEnd().empty());
}

TEST(DumpCaptureTest, GivesUpOnlyWithAPatienceAndThenThatLongAfterProgress) {
  DumpCapture capture;
  const TimePoint now = TimePoint() + std::chrono::hours(3);
  EXPECT_FALSE(capture.giveUpAt(now).has_value());
  capture.setPatience(milliseconds(5000));
  // giveUpAt is the given time plus the patience.
  EXPECT_EQ(capture.giveUpAt(now), now + milliseconds(5000));
  capture.setPatience(std::nullopt);
  EXPECT_FALSE(capture.giveUpAt(now).has_value());
}

}  // namespace
}  // namespace mvex
