/*
 * Tests EchoCheck's verdicts against one table of board answers, fed in every split and every
 * ordering. One checked helper interleaves sends and receives at a single point; the other sends
 * every byte first and cuts the received bytes into pieces. verdictText turns the resulting check
 * into the text that is compared. Further tests cover a byte received while no echo is due, the
 * verdict staying fixed once settled, and how shownByte writes a byte.
 */
#include "app/echo_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mvex {
namespace {

// The check of `sent` against `received`, the first `sentFirst` bytes sent before the first
// `takenFirst` bytes are received, the rest of each after them, as the Load does it: every byte
// sent, then the end.
EchoCheck checked(const std::string& sent, const std::string& received, size_t sentFirst,
                  size_t takenFirst) {
  EchoCheck check;
  for (const char byte : sent.substr(0, sentFirst)) check.sent(byte);
  (void)check.take(std::string_view(received).substr(0, takenFirst));
  // Each of these sends first compares any received bytes held from the take above, because they
  // overran the earlier sends.
  for (const char byte : sent.substr(sentFirst)) check.sent(byte);
  check.lastSent();
  (void)check.take(std::string_view(received).substr(takenFirst));
  return check;
}

// The same with every byte sent first and the received bytes taken in the pieces cut at `cuts`.
EchoCheck checked(const std::string& sent, const std::string& received,
                  const std::vector<size_t>& cuts) {
  EchoCheck check;
  // Because every byte is sent first, received bytes can outrun the awaited echoes only after the
  // last echo, where they are not examined.
  for (const char byte : sent) check.sent(byte);
  check.lastSent();
  size_t from = 0;
  for (const size_t cut : cuts) {
    (void)check.take(std::string_view(received).substr(from, cut - from));
    from = cut;
  }
  (void)check.take(std::string_view(received).substr(from));
  return check;
}

// The awaiting text names the oldest byte still without an echo, counted from 1.
std::string verdictText(const EchoCheck& check) {
  switch (check.verdict()) {
    case EchoVerdict::kAwaiting:
      return "awaiting echo of byte " + std::to_string(check.nextEchoNumber());
    case EchoVerdict::kAllEchoed:
      return "all echoed";
    case EchoVerdict::kUnexpected:
      return surpriseLine(*check.surprise());
  }
  // This is not reached for the three verdicts; it keeps every path returning a value.
  return {};
}

struct Case {
  std::string name;
  std::string sent;
  std::string received;
  std::string verdict;
};

// In "a byte lost", bytes 1 and 2 are echoed and the board's '4' meets the awaited space of byte
// 3. In "two LF after a CR", only the LF right after an echoed CR is skipped, so the second LF
// meets '1'. In "the answer after the last echo", nothing is examined once the final CR is echoed.
const Case kCases[] = {
    {"every echo", "01: A\r", "01: A\r\n", "all echoed"},
    {"a CR echoed alone", "0\r1\r", "0\r1\r", "all echoed"},
    {"the answer after the last echo", "END\r", "END\r\nLoaded 3 bytes\r\n> ", "all echoed"},
    {"echoes still to come", "0123", "01", "awaiting echo of byte 3"},
    {"the last line end lost", "0A\r", "0A", "awaiting echo of byte 3"},
    {"nothing echoed", "0A\r", "", "awaiting echo of byte 1"},
    {"a doubled echo", "01\r", "001\r\n",
     "Upload stopped at byte 2: the board sent \"0\" where the echo of \"1\" was due."},
    {"a byte lost", "0: 4\r", "0:4\r\n",
     "Upload stopped at byte 3: the board sent \"4\" where the echo of \" \" was due."},
    {"a warning with an echo", "01\r", "0Warning: slow\r\n1\r\n",
     "Upload stopped at byte 2: the board sent \"W\" where the echo of \"1\" was due."},
    {"an LF not after a CR", "01", "0\n1",
     "Upload stopped at byte 2: the board sent 0x0A where the echo of \"1\" was due."},
    {"two LF after a CR", "0\r1", "0\r\n\n1",
     "Upload stopped at byte 3: the board sent 0x0A where the echo of \"1\" was due."},
    {"noise", "AB", "A\xff",
     "Upload stopped at byte 2: the board sent 0xFF where the echo of \"B\" was due."},
};

TEST(EchoCheckTest, GivesTheVerdictOfEachBoardWhereverTheReadsWereSplit) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.verdict, verdictText(checked(c.sent, c.received, {})));
    // a and b run over every index, both ends included, so empty pieces and cuts at the very start
    // or end are also tried.
    for (size_t a = 0; a <= c.received.size(); ++a) {
      EXPECT_EQ(c.verdict, verdictText(checked(c.sent, c.received, {a}))) << "cut at " << a;
      for (size_t b = a; b <= c.received.size(); ++b) {
        EXPECT_EQ(c.verdict, verdictText(checked(c.sent, c.received, {a, b})))
            << "cut at " << a << " and " << b;
      }
    }
  }
}

TEST(EchoCheckTest, GivesTheSameVerdictWhetherTheBoardsBytesCameBeforeOrAfterTheNextByteWent) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Sending i bytes before receiving j, for every i and j, covers received bytes that overtake
    // the sends and are held until the next byte goes out.
    for (size_t i = 0; i <= c.sent.size(); ++i) {
      for (size_t j = 0; j <= c.received.size(); ++j) {
        EXPECT_EQ(c.verdict, verdictText(checked(c.sent, c.received, i, j)))
            << i << " sent before " << j << " received";
      }
    }
  }
}

TEST(EchoCheckTest, AByteWhileNoEchoIsAwaitedIsComparedWithTheNextByteSent) {
  EchoCheck check;
  check.sent('0');
  EXPECT_EQ(EchoVerdict::kAwaiting, check.take("0"));
  EXPECT_EQ(1, check.echoed());
  // The echo of '0' leaves nothing awaited, so "> " is held. Sending '1' compares '>' with it, and
  // the surprise is numbered 2, the byte after the single echo.
  EXPECT_EQ(EchoVerdict::kAwaiting, check.take("> "));
  check.sent('1');
  EXPECT_EQ(EchoVerdict::kUnexpected, check.verdict());
  EXPECT_EQ("Upload stopped at byte 2: the board sent \">\" where the echo of \"1\" was due.",
            surpriseLine(*check.surprise()));
  // The verdict stands: later bytes change nothing.
  check.sent('2');
  EXPECT_EQ(EchoVerdict::kUnexpected, check.take("12"));
  // echoed stays 1 because take stops at once after a surprise.
  EXPECT_EQ(1, check.echoed());
}

TEST(EchoCheckTest, ShowsAPrintableByteInQuotesAndAnyOtherInHex) {
  const struct {
    char byte;
    std::string text;
  } kCases[] = {{'A', "\"A\""},   {' ', "\" \""}, {'~', "\"~\""},  {'\r', "0x0D"},
                {'\x7f', "0x7F"}, {'\0', "0x00"}, {'\x80', "0x80"}};
  // Bytes 0x20 to 0x7E are quoted. 0x7F, control bytes and bytes from 0x80 up are written in hex,
  // with '\x80' read as unsigned whatever the sign of char.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, shownByte(c.byte));
  }
}

}  // namespace
}  // namespace mvex
