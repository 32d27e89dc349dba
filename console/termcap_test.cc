#include "console/termcap.h"

#include <gtest/gtest.h>

#include <string>

namespace mvex {
namespace {

TEST(TermcapTest, BuiltInAnsiDescriptionAddressesClearsScrollsAndReadsKeys) {
  useBuiltInAnsi();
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
    EXPECT_EQ(c.bytes, expandCapability(termString(c.id), c.column, c.row));
  }
  EXPECT_TRUE(termFlag("am"));
  EXPECT_FALSE(termFlag("xn"));
  // Loading an entry, found or not, ends the built-in description.
  EXPECT_FALSE(loadTermEntry("mvex-no-such-terminal"));
  EXPECT_FALSE(termFlag("am"));
}

}  // namespace
}  // namespace mvex
