#include "console/termcap.h"

#include <gtest/gtest.h>

#include <string>

namespace mvex {
namespace {

// The bytes of the expansion in progress: the termcap library hands them to a plain function.
std::string gExpanded;

int collect(int byte) {
  gExpanded.push_back(static_cast<char>(byte));
  return byte;
}

std::string expanded(const Termcap& termcap, const char* id, int column, int row) {
  gExpanded.clear();
  termcap.expand(termcap.string(id), column, row, collect);
  return gExpanded;
}

TEST(TermcapTest, BuiltInAnsiDescriptionAddressesClearsScrollsAndReadsKeys) {
  Termcap termcap;
  termcap.useBuiltInAnsi();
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
  gExpanded.clear();
  termcap.plain(termcap.string("cl"), collect);
  EXPECT_EQ("\x1b[H\x1b[2J", gExpanded);
  EXPECT_TRUE(termcap.flag("am"));
  EXPECT_FALSE(termcap.flag("xn"));
  // Loading an entry, found or not, ends the built-in description.
  EXPECT_FALSE(termcap.load("mvex-no-such-terminal"));
  EXPECT_FALSE(termcap.flag("am"));
}

}  // namespace
}  // namespace mvex
