/*
 * Tests HeldOutput through its public calls: the order of bytes and own lines, and the dropping of
 * the oldest received bytes beyond a small limit. It also checks that own lines are never dropped,
 * that the keep-every-byte mode reports full instead of dropping, and the text of the dropped
 * line. Each check reads the hold through shown, which also empties it.
 */
#include "app/held_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mvex {
namespace {

// Joins what was held into one text, own lines marked, so that a case compares one string.
std::string shown(HeldOutput& held) {
  std::string text;
  for (const HeldOutput::Piece& piece : held.take()) {
    text += piece.ownLine ? "[" + piece.text + "]" : piece.text;
  }
  return text;
}

TEST(HeldOutputTest, KeepsBytesAndLinesInTheOrderTheyCame) {
  HeldOutput held;
  EXPECT_TRUE(held.empty());
  held.addReceived("ab");
  held.addReceived("c");
  held.addLine("Line lost: x.");
  // The three-byte string carries a zero byte, and the expected length of 21 checks that it is
  // kept rather than cut off.
  held.addReceived(std::string("d\0e", 3));
  EXPECT_FALSE(held.empty());
  EXPECT_EQ(shown(held), std::string("abc[Line lost: x.]d\0e", 21));
  EXPECT_TRUE(held.empty());
}

TEST(HeldOutputTest, DropsTheOldestBytesBeyondItsLimitAndCountsThem) {
  struct Case {
    std::vector<std::string> blocks;
    std::string kept;
    int64_t dropped;
  };
  const std::vector<Case> cases = {
      {{"0123"}, "0123", 0},
      {{"01234"}, "1234", 1},
      {{"01", "23", "45"}, "2345", 2},
      {{"0123456789"}, "6789", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    HeldOutput held(4);
    for (const std::string& block : c.blocks) held.addReceived(block);
    EXPECT_EQ(held.dropped(), c.dropped);
    EXPECT_EQ(shown(held), c.kept);
    // take resets the dropped count along with the pieces.
    EXPECT_EQ(held.dropped(), 0);
  }
}

TEST(HeldOutputTest, NeverDropsTheProgramsOwnLines) {
  HeldOutput held(2);
  held.addReceived("ab");
  held.addLine("Line back: x.");
  // With limit 2, "ab" and "cdef" hold 6 bytes. trim cuts all of "ab" and removes its piece, skips
  // the line, then cuts 2 from "cdef", so 4 are dropped and "ef" stays.
  held.addReceived("cdef");
  EXPECT_EQ(held.dropped(), 4);
  EXPECT_EQ(shown(held), "[Line back: x.]ef");
}

TEST(HeldOutputTest, AHoldThatKeepsEveryByteIsFullAtItsLimitInsteadOfDropping) {
  HeldOutput held(4);
  held.keepEveryByte();
  held.addReceived("012");
  EXPECT_FALSE(held.full());
  held.addReceived("3456");
  EXPECT_TRUE(held.full());
  EXPECT_EQ(held.dropped(), 0);
  EXPECT_EQ(shown(held), "0123456");
  EXPECT_FALSE(held.full());
}

TEST(HeldOutputTest, TheDroppedLineSaysWhereTheBytesAre) {
  EXPECT_EQ(HeldOutput::droppedLine(12, true),
            "[12 bytes not shown while waiting; the log has them]");
  EXPECT_EQ(HeldOutput::droppedLine(3, false), "[3 bytes not shown while waiting]");
}

}  // namespace
}  // namespace mvex
