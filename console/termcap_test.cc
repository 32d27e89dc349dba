/*
 * Checks Termcap against two descriptions: the built-in ANSI one, whose capabilities are compared
 * case by case before a failed load ends it, and the system's xterm entry, expanded by the
 * library. Each expansion looks a capability up with string(id), then fills in its column and row.
 */
#include "console/termcap.h"

#include <gtest/gtest.h>

#include <string>

namespace mvex {
namespace {

// Capabilities without parameters are given column and row 0.
std::string expanded(const Termcap& termcap, const char* id, int column, int row) {
  return termcap.expanded(termcap.string(id), column, row);
}

TEST(TermcapTest, BuiltInAnsiDescriptionAddressesClearsScrollsAndReadsKeys) {
  Termcap termcap;
  termcap.useBuiltInAnsi();
  // Coordinates count from zero: cm at column 9, row 4 gives ESC[5;10H, row first, each plus one.
  const struct {
    const char* id;
    int column, row;
    std::string bytes;
  } kCases[] = {
      {"cm", 9, 4, "\x1b[5;10H"},
      {"cm", 0, 0, "\x1b[1;1H"},
      {"cs", 23, 0, "\x1b[1;24r"},
      {"cl", 0, 0, "\x1b[H\x1b[2J"},
      {"ho", 0, 0, "\x1b[H"},
      {"vi", 0, 0, "\x1b[?25l"},
      {"ve", 0, 0, "\x1b[?25h"},
      {"me", 0, 0, "\x1b[0m"},
      {"ku", 0, 0, "\x1b[A"},
      {"kD", 0, 0, "\x1b[3~"},
      {"k1", 0, 0, "\x1bOP"},
      {"ks", 0, 0, ""},
      {"ke", 0, 0, ""},
      {"pc", 0, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.bytes, expanded(termcap, c.id, c.column, c.row));
  }
  EXPECT_EQ("\x1b[H\x1b[2J", termcap.padded(termcap.string("cl")));
  EXPECT_TRUE(termcap.flag("am"));
  EXPECT_FALSE(termcap.flag("xn"));
  // Loading an entry, found or not, ends the built-in description.
  EXPECT_FALSE(termcap.load("mvex-no-such-terminal"));
  EXPECT_FALSE(termcap.flag("am"));
}

TEST(TermcapTest, ADatabaseEntryIsExpandedByTheLibraryIntoTheTextOfEachCall) {
  Termcap termcap;
  // The test is skipped, not failed, where the terminal database holds no xterm entry.
  if (!termcap.load("xterm")) GTEST_SKIP() << "no description of xterm";
  termcap.setLibraryVariables(B38400);
  EXPECT_EQ("\x1b[5;10H", expanded(termcap, "cm", 9, 4));
  EXPECT_EQ("\x1b[1;24r", expanded(termcap, "cs", 23, 0));
  EXPECT_EQ("\x1b[?25l", termcap.padded(termcap.string("vi")));
  // An absent capability gives no bytes, and no call leaves bytes for the next one.
  EXPECT_EQ("", termcap.padded(termcap.string("ts")));
  EXPECT_EQ("\x1b[H", termcap.padded(termcap.string("ho")));
}

}  // namespace
}  // namespace mvex
