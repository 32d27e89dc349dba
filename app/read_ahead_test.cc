#include "app/read_ahead.h"

#include <gtest/gtest.h>

#include <string>

namespace mvex {
namespace {

TEST(ReadAheadTest, BytesAreTakenInOrderWithinTheLimitAndTheEndOnlyAfterTheLastOfThem) {
  ReadAhead ahead;
  EXPECT_FALSE(ahead.pending());
  ahead.add("abc");
  ahead.add("def");
  ahead.noteEnd();
  EXPECT_TRUE(ahead.full());  // nothing is read after the line's end
  std::string block = "x";
  EXPECT_FALSE(ahead.take(block, 4));
  EXPECT_EQ("xabcd", block);
  EXPECT_TRUE(ahead.take(block, 4));  // the last bytes, then the end
  EXPECT_EQ("xabcdef", block);
  EXPECT_FALSE(ahead.pending());
  EXPECT_FALSE(ahead.take(block, 4));  // the end is told once
}

TEST(ReadAheadTest, TakingEveryByteLeavesTheEndForTheReader) {
  ReadAhead ahead;
  ahead.add(std::string(ReadAhead::kLimit, 'a'));
  EXPECT_TRUE(ahead.full());
  ahead.noteEnd();
  EXPECT_EQ(ReadAhead::kLimit, ahead.takeBytes().size());
  EXPECT_TRUE(ahead.pending());
  std::string block;
  EXPECT_TRUE(ahead.take(block, 16));
  EXPECT_EQ("", block);
}

}  // namespace
}  // namespace mvex
