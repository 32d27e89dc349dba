/*
 * Table-driven tests of the text helpers: each case pairs an input with its expected result, and
 * SCOPED_TRACE names the case that failed. The cases sit on the edges: empty text, embedded 0x00
 * bytes (built with the s suffix so they are not cut at the first zero), counts and positions
 * below 1 or past the end, and bytes around the UTF-8 and C1 control ranges.
 */
#include "io/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace mvex {
namespace {

using std::string_literals::operator""s;

TEST(ArgumentListTest, GivesEachArgumentUnchangedAndEmptyTextBeyondTheLast) {
  const char* const argv[] = {"mvexterm", " /dev/ttyUSB0 ", "9600"};
  const ArgumentList arguments(3, argv);
  const struct {
    int index;
    std::string text;
  } kCases[] = {
      {0, "mvexterm"}, {1, " /dev/ttyUSB0 "}, {2, "9600"}, {3, ""}, {4, ""}, {-1, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(c.text, arguments.commandArgument(c.index));
  }
  // Index 3 lies beyond the last argument, so the text is empty, and numberValue reads an empty
  // text as 0.
  EXPECT_EQ(0.0, numberValue(arguments.commandArgument(3)));
}

// Worked cases: "&H1F" is 1*16+15 = 31; "&17" has no letter and reads octal, 1*8+7 = 15; "&b1102"
// stops at the 2 after 1, 3, 6; "&9" has no octal digit, so 0; the 17 hex digits of
// "&H10000000000000001" push the leading 1 out of the 64 bits, leaving 1.
TEST(NumberValueTest, ReadsEveryFormTheCommandLineMayUse) {
  const struct {
    std::string text;
    double value;
  } kCases[] = {
      {"25", 25},
      {" 25", 25},
      {"25ms", 25},
      {"abc", 0},
      {"-5", -5},
      {"2.5", 2.5},
      {"1d3", 1000},
      {"1D3", 1000},
      {"&H1F", 31},
      {"&h1f", 31},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&B101", 5},
      {"&b1102", 6},
      {"&", 0},
      {"&H", 0},
      {"&9", 0},
      {"&HFFFFFFFFFFFFFFFF", -1},
      {"&H10000000000000001", 1},
      {"0x10", 16},
      {"", 0},
      {"   ", 0},
      {"\t7", 7},
      {"  &H10", 16},
      {"12\0"
       "34"s,
       12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // "0x10", "\t7" and "12\0 34" take the decimal path: strtod reads the hex prefix and skips the
    // tab itself, and it stops at the 0x00 byte, giving 12.
    EXPECT_EQ(c.value, numberValue(c.text));
  }
}

TEST(NumberValueTest, ReadsTheDecimalPointWhateverTheProcessLocale) {
  // A locale with a decimal comma, if this machine has one; the C locale otherwise.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  // Either setlocale call may fail when the locale is not installed; changed records whether one
  // of them took effect.
  const bool changed = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr ||
                       std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr;
  const double value = numberValue("2.5");
  // The locale is put back before a possible skip, so a skipped test does not leave it changed.
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!changed) GTEST_SKIP() << "no locale with a decimal comma is installed";
  EXPECT_EQ(2.5, value);
}

TEST(IntegerTextTest, WritesPlainDecimalDigits) {
  const struct {
    int32_t n;
    std::string text;
  } kCases[] = {
      {1, "1"},
      {-12, "-12"},
      {0, "0"},
      {2147483647, "2147483647"},
      {-2147483647 - 1, "-2147483648"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, integerText(c.n));
    // integerText writes no blanks, so trimBlanks leaves its text as it is.
    EXPECT_EQ(c.text, trimBlanks(integerText(c.n)));
  }
}

TEST(TrimBlanksTest, DropsTrailingSpacesAndZerosThenLeadingSpacesOnly) {
  const struct {
    std::string text;
    std::string trimmed;
  } kCases[] = {
      {"  name.hex   ", "name.hex"},
      {"\tname ", "\tname"},
      {"name\t", "name\t"},
      {"name \0 \0"s, "name"},
      {" a b ", "a b"},
      {"\0a"s, "\0a"s},
      {"    ", ""},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.trimmed, trimBlanks(c.text));
  }
}

TEST(UpperCaseTest, FoldsOnlyAsciiLetters) {
  const struct {
    std::string text;
    std::string upper;
  } kCases[] = {
      {"q", "Q"}, {"\xE9", "\xE9"}, {"aZ{`@z", "AZ{`@Z"}, {"\0x"s, "\0X"s}, {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.upper, upperCase(c.text));
  }
}

TEST(LeftPartTest, TakesAtMostTheWholeText) {
  const struct {
    std::string text;
    int n;
    std::string left;
  } kCases[] = {
      {"0000: 12", 5, "0000:"}, {"abc", 5, "abc"},    {"abc", 0, ""},
      {"abc", -3, ""},          {"a\0c"s, 2, "a\0"s},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.n));
    EXPECT_EQ(c.left, leftPart(c.text, c.n));
  }
  // A text shorter than n is not padded up to n.
  EXPECT_NE("0000:", leftPart("abc", 5));
}

TEST(FindTextTest, GivesOneBasedPositionOrZero) {
  const struct {
    int start;
    std::string text;
    std::string pattern;
    int position;
  } kCases[] = {
      {1, "name.hex", " ", 0}, {1, "abc def", " ", 4}, {4, "abc def", " ", 4},
      {5, "abc def", " ", 0},  {1, "abab", "ab", 1},   {2, "abab", "ab", 3},
      {4, "abab", "b", 4},     {5, "abab", "b", 0},    {0, "abab", "a", 0},
      {-1, "abab", "a", 0},    {1, "", "a", 0},        {1, "abc", "", 0},
      {1, "ab", "abc", 0},     {1, "a\0b"s, "\0"s, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text + "|" + c.pattern + "|" + std::to_string(c.start));
    EXPECT_EQ(c.position, findText(c.start, c.text, c.pattern));
  }
}

TEST(CharTextTest, KeepsTheLowEightBitsAsOneByte) {
  const struct {
    int value;
    std::string text;
  } kCases[] = {
      {65, "A"}, {0, "\0"s}, {255, "\xFF"}, {-1, "\xFF"}, {-23, "\xE9"}, {0x141, "A"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.text, charText(c.value));
  }
}

TEST(BlanksTest, GivesNSpacesOrNothing) {
  EXPECT_EQ("   ", blanks(3));
  EXPECT_EQ("", blanks(0));
  EXPECT_EQ("", blanks(-2));
  EXPECT_EQ(std::string(23, ' '), blanks(23));
}

TEST(EscapeControlsTest, WritesControlBytesAsHexAndKeepsEverythingElse) {
  const struct {
    std::string text;
    // Literals such as "\x9b" "2J" are split because a hex escape would otherwise swallow the hex
    // digit 2 after it. In "\xe2\x82" the cut-off lead E2 is above 0x9F and stays, while the lone
    // 0x82 is escaped; E0 80 is overlong because E0 needs a second byte of at least A0.
    std::string shown;
  } kCases[] = {
      {"ttyUSB0", "ttyUSB0"},
      {"", ""},
      {"a b/c\\d", "a b/c\\d"},
      {"\x1b]0;x\x07\x1b[2J", "\\x1b]0;x\\x07\\x1b[2J"},
      {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
      {"\x00z"s, "\\x00z"},
      {"del\x7f", "del\\x7f"},
      {"\x9b"
       "2J",
       "\\x9b2J"},                 // a raw C1 control
      {"\x80\x9f", "\\x80\\x9f"},  // both ends of the raw C1 range
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},                              // the same control as UTF-8
      {"\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},  // both ends of U+0080 to U+009F
      {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},      // a no-break space and an e acute
      {"\xe2\x82\xac 5", "\xe2\x82\xac 5"},          // a euro sign: 0x82 inside a character
      {"\xf0\x9f\x94\x8c", "\xf0\x9f\x94\x8c"},      // a four-byte character
      {"\xe2\x82", "\xe2\\x82"},                     // cut off: 0x82 stands alone
      {"\xe0\x80\x9b", "\xe0\\x80\\x9b"},            // an overlong form is no character
      {"\xc0\x9b", "\xc0\\x9b"},                     // nor is C0 9B
      {"\xa0\xff", "\xa0\xff"},                      // stray bytes that control nothing
      {"Ma\xc3\x9f"
       "e",
       "Ma\xc3\x9f"
       "e"},  // 0x9F as the end of a character
  };
  for (const auto& c : kCases) {
    // The trace shows the escaped text, so a failing case prints no raw control bytes to the
    // terminal.
    SCOPED_TRACE(escapeControls(c.text));
    EXPECT_EQ(c.shown, escapeControls(c.text));
  }
}

}  // namespace
}  // namespace mvex
